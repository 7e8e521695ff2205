// A test picture the host tool makes when no input is given: grey and colour
// ramps over a hue wheel, so every curve of either effect shows on it.
#pragma once

#include "host/worlds.h"

namespace qdh::tool {

Picture colour_chart(std::int64_t width, std::int64_t height);

} // namespace qdh::tool
