// The graph grid with its numeric labels, and the fixed-size number glyphs
// it writes them with.
#pragma once

#include <cstdint>

#include "base/after_effects/gui_event.h"

namespace qd {

// A strip of twelve glyphs side by side, one coverage byte per pixel: glyph
// g occupies the columns g x glyph_width to (g + 1) x glyph_width - 1;
// glyphs 0 to 9 are the digits, 10 the decimal point, 11 the minus sign.
struct Fixed_Size_Numbers {
    static constexpr std::int64_t decimal_point = 10;
    static constexpr std::int64_t minus_sign = 11;

    std::int64_t width = 0;
    std::int64_t height = 0; // also the glyph height
    const std::uint8_t* data = nullptr;
    std::int64_t row_bytes = 0;
    std::int64_t glyph_width = 0;
};

// The panel's strip: 100 x 10, glyph width 7; its decimal point lies in the
// first three columns of its cell.
extern const Fixed_Size_Numbers graph_digits;

// The distance between neighbouring grid lines for a view axis from lo to
// hi: a twentieth of the power of ten d for which the span (at least 0.001)
// over d lies in (0.5, 5).
double graph_grid_step(double lo, double hi);

// Queues the grid of the view (curve units: x0 at the left, x1 at the right,
// y0 at the bottom, y1 at the top) over the rectangle. Without all_quadrants
// only lines of values 0 and above are drawn and the vertical lines stop at
// the x axis.
void graph_grid(gui::Event& event, Rectangle<long> rect, std::int64_t id, bool all_quadrants,
                const Fixed_Size_Numbers& digits, double view_x0, double view_x1, double view_y0, double view_y1,
                double label_scale_x, double label_scale_y, double grey);

// All lines first, then all labels, so that the labels lie over the lines.
// A view that is not finite or has no positive span on an axis draws nothing.
void draw_graph_grid(gui::Gui_Layer page, Render_Context const& context, Rectangle<long> rect,
                     Rectangle<double> view, double label_scale_x, double label_scale_y, double grey,
                     bool all_quadrants, Fixed_Size_Numbers digits);
// One of the two passes: the lines, or the labels.
void draw_graph_grid_pass(gui::Gui_Layer page, Rectangle<long> rect, Rectangle<double> view, double label_scale_x,
                          double label_scale_y, double grey, bool all_quadrants, const Fixed_Size_Numbers& digits,
                          bool labels);

// Writes the value with the given decimals, its first digit's cell at
// (x, y) (a minus sign goes one cell to the left of it), in the grey q
// (0 black, 255 white). A value that is not finite, or too large to have
// its digits counted exactly, draws nothing.
void draw_fixed_size_number(gui::Gui_Layer page, const Fixed_Size_Numbers& digits, std::int64_t x, std::int64_t y,
                            std::uint8_t q, std::int64_t decimals, double value);
// Blends the grey through the glyph's coverage; only pixels on the page.
void draw_fixed_size_glyph(gui::Gui_Layer page, const Fixed_Size_Numbers& digits, std::int64_t glyph,
                           std::int64_t x, std::int64_t y, std::uint8_t q);

} // namespace qd
