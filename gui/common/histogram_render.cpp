// The smoothed histogram bars.
#include "gui/common/histogram_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/gui/blend.h"
#include "util/assert.h"

namespace qd {

// Turns bin counts into bars one column at a time: a column maps back to a position among the
// bins, a Gaussian window there gives a weighted mean per series, and the mean over `scale`
// becomes a height in rows. The weights depend only on the number of bins, so one table serves the
// whole area. A single series drives all three colour components, while three series drive one
// each and mix where their bars overlap.
void render_histogram(gui::Gui_Layer page, Rectangle<long> area, std::uint64_t pixel_count,
                      Array_View<const std::uint32_t> first, Array_View<const std::uint32_t> second,
                      Array_View<const std::uint32_t> third, float r, float g, float b, float alpha) {
    const long x0 = area.left, x1 = area.right, y0 = area.top, y1 = area.bottom;
    if (x0 + 1 >= x1 || y1 <= y0) return;
    const std::int64_t n = first.size;
    // Fewer bins than taps below the centre leave every column without a mean.
    const std::int64_t half = n / 64;
    if (half < 1) return;
    // One empty view of the two is enough for single mode; the other is then ignored.
    const bool single = second.size == 0 || third.size == 0;
    if (!single) QD_ASSERT(second.size == n && third.size == n);
    // Below four pixels per bin the bars would have no scale.
    const std::uint64_t scale = 4 * pixel_count / static_cast<std::uint64_t>(n);
    // The division drops the fraction: 1000 pixels in 256 bins give 4000 / 256 = 15.
    if (scale == 0) return;
    const double normaliser = static_cast<double>(scale);

    const std::uint8_t a = gui::clamp_to_byte(alpha * 255.0f);
    const std::uint8_t colour[3] = {gui::clamp_to_byte(r * 255.0f), gui::clamp_to_byte(g * 255.0f),
                                    gui::clamp_to_byte(b * 255.0f)};
    const Array_View<const std::uint32_t> views[3] = {first, single ? first : second, single ? first : third};
    const int series = single ? 1 : 3;

    // Taps k = -half .. half - 1 over four standard deviations each way.
    std::vector<double> weights(static_cast<std::size_t>(2 * half));
    // The constant factor cancels out, as the sums are later divided by the total of the same
    // weights.
    for (std::int64_t k = -half; k < half; ++k) {
        const double u = static_cast<double>(k) * 4.0 / static_cast<double>(half);
        weights[static_cast<std::size_t>(k + half)] = std::exp(-u * u / 2.0) * 0.3989422804014327;
    }

    const long h = y1 - y0;
    const double last_bin = static_cast<double>(n - 1);
    const double columns = static_cast<double>(x1 - x0 - 1);
    // Edge x0 maps to bin 0 and x1 - 1 to the last bin; the check on the area's width keeps
    // `columns` at 1 or more.
    auto position = [&](long edge) { return last_bin * static_cast<double>(edge - x0) / columns; };
    // The columns that lie on the page.
    const long first_column = std::max(x0 + 1, 0L);
    const long end_column = std::min(x1, static_cast<long>(page.width));
    for (long c = first_column; c < end_column; ++c) {
        const double centre = (position(c) + position(c + 1)) * 0.5;
        double sums[3] = {0.0, 0.0, 0.0};
        double total = 0.0;
        for (std::int64_t k = -half; k < half; ++k) {
            // The cast truncates towards zero, so -0.6 reads bin 0 while -1.2 becomes -1 and is
            // skipped.
            const auto index = static_cast<std::int64_t>(centre + static_cast<double>(k));
            if (index < 0 || index >= n) continue;
            const double w = weights[static_cast<std::size_t>(k + half)];
            for (int i = 0; i < series; ++i) sums[i] += w * static_cast<double>(views[i][index]);
            total += w;
        }
        // In very narrow areas a column's taps can all miss: with 256 bins and x1 = x0 + 2 the
        // centre is 382.5.
        if (!(total > 0.0)) continue;
        long heights[3];
        for (int i = 0; i < series; ++i) {
            // At most the area's height before it becomes an integer.
            const double bar = sums[i] / total / normaliser * static_cast<double>(h);
            heights[i] = bar < static_cast<double>(h) ? static_cast<long>(bar) : h;
        }
        if (single) heights[1] = heights[2] = heights[0];
        // From the area's bottom row up.
        for (long j = 0; j < h; ++j) {
            if (j >= heights[0] && j >= heights[1] && j >= heights[2]) break;
            const long y = y1 - 1 - j;
            // y falls as j grows, so no later row can return to the page; rows below its bottom
            // are only skipped.
            if (y < 0) break;
            if (y >= page.height) continue;
            gui::blend(page.pixel(c, y), j < heights[0] ? colour[0] : 0, j < heights[1] ? colour[1] : 0,
                       j < heights[2] ? colour[2] : 0, a);
        }
    }
}

} // namespace qd
