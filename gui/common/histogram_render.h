// Stored histograms drawn as smoothed bars growing from the bottom of the
// curve panel's graph.
#pragma once

#include <cstdint>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/layer_typeless.h"
#include "util/views/array_view.h"

namespace qd {

// Draws the histograms `first` (and `second`, `third`, which may be empty)
// over the area's columns x0 + 1 .. x1 - 1, the bins spread evenly over
// them, each column the Gaussian-weighted mean of the bins around it. A bar
// grows from the area's bottom row, a flat distribution over all bins
// reaching a quarter of the area's height; it is blended with the colour
// (r, g, b) and alpha (0..1), each component of a shorter bar turning to 0
// above it. Only pixels inside both the area and the page are written. A
// pixel count too small for the bins (4 x pixel count below the number of
// bins), histograms of fewer than 64 bins, and areas of no width or height
// draw nothing. Non-empty second and third histograms have the first's
// number of bins.
void render_histogram(gui::Gui_Layer page, Rectangle<long> area, std::uint64_t pixel_count,
                      Array_View<const std::uint32_t> first, Array_View<const std::uint32_t> second,
                      Array_View<const std::uint32_t> third, float r, float g, float b, float alpha);

} // namespace qd
