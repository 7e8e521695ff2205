// A test picture the host tool makes when no input is given: grey and colour
// ramps over a hue wheel, so every curve of either effect shows on it.
#pragma once

#include "host/worlds.h"

namespace qdh::tool {

// The chart's size both where an input is "chart" and as `qdhost chart`
// writes it by default.
constexpr std::int64_t chart_width = 640;
constexpr std::int64_t chart_height = 480;

Picture colour_chart(std::int64_t width, std::int64_t height);

} // namespace qdh::tool
