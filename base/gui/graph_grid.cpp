// The graph grid: its lines, their opacities and labels, and the drawing of
// numbers from a glyph strip.
#include "base/gui/graph_grid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "base/gui/blend.h"
#include "base/gui/widget.h"

namespace qd {

using namespace std::placeholders;

namespace {

// Every loop below counts lines or digits; these bounds keep each of them
// finite whatever the view, even where the panel's own checks were skipped.
constexpr long max_lines_per_axis = 10000;
constexpr std::int64_t max_decimals = 15;
// From here on a double no longer holds every integer digit of a value.
constexpr double largest_number = 1e15;

// trunc(v) held to a range that every pixel loop can cover; not a number
// gives the lower end.
long trunc_long(double v) {
    constexpr double bound = 1e12;
    // The test is negated because a comparison with a NaN is false; this way a NaN returns here
    // and does not reach the cast.
    if (!(v > -bound)) return -static_cast<long>(bound);
    if (v > bound) return static_cast<long>(bound);
    return static_cast<long>(v);
}

// 20 for multiples of 20, 10 for multiples of 10, 2 for even lines, else 1.
double line_weight(double k) {
    if (std::fmod(k, 20.0) == 0.0) return 20.0;
    if (std::fmod(k, 10.0) == 0.0) return 10.0;
    if (std::fmod(k, 2.0) == 0.0) return 2.0;
    return 1.0;
}

// Lines of heavier weight and lines of a zoomed-in view are more opaque; the
// axes and the values 1 (and -1 on the y axis) are opaque.
std::uint8_t line_alpha(double k, double value, double weight, double step, double span, bool y_axis) {
    if (k == 0.0 || value == 1.0 || (y_axis && value == -1.0)) return 255;
    // With step 0.05 and span 1, a line of weight 1 has t = 0.2 and f = 0.864, which gives alpha
    // 34; a line of weight 20 reaches t = 1 and f = 0.4, about alpha 153.
    const double t = std::min(4.0 * weight * step / span, 1.0);
    const double f = 0.4 * t + 0.98 * (1.0 - t);
    return static_cast<std::uint8_t>((1.0 - f) * 255.0);
}

// How often step x scale must be multiplied by 10 to reach 1.
std::int64_t label_decimals(double step, double scale) {
    // Step 0.05 at scale 1 goes 0.05, 0.5, 5 and needs 2 decimals; at scale 100 it starts at 5 and
    // needs none. A scale of zero or below cannot reach 1 and stops at max_decimals.
    double v = step * scale;
    std::int64_t n = 0;
    while (v < 1.0 && n < max_decimals) {
        v *= 10.0;
        ++n;
    }
    return n;
}

void blend_grey(gui::Gui_Layer& page, long x, long y, std::uint8_t grey, std::uint8_t alpha) {
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
    gui::blend(page.pixel(x, y), grey, grey, grey, alpha);
}

// The columns [first, second) that draw_fixed_size_number covers for the
// number at x; none for a number it does not draw.
std::pair<long, long> number_columns(const Fixed_Size_Numbers& digits, long x, std::int64_t decimals,
                                     double value) {
    if (!std::isfinite(value)) return {x, x};
    const std::int64_t n = std::clamp<std::int64_t>(decimals, 0, max_decimals);
    // The offset, the limit and the digit count must match those in draw_fixed_size_number, or the
    // reserved columns would differ from the drawn ones.
    const double v = std::fabs(value) + static_cast<double>(1e-6f);
    if (v >= largest_number) return {x, x};
    std::int64_t m = 1;
    for (double p = 10.0; v >= p; p *= 10.0) ++m;
    // 12.5 with 2 decimals has m = 2 and takes 5 cells, the decimal point included: 35 columns at
    // glyph width 7. A minus sign adds one cell on the left.
    const long glyphs = static_cast<long>(m + n + (n > 0 ? 1 : 0));
    const long first = value < 0.0 ? x - static_cast<long>(digits.glyph_width) : x;
    return {first, x + glyphs * static_cast<long>(digits.glyph_width)};
}

double power_of_ten(std::int64_t n) {
    double p = 1.0;
    for (std::int64_t i = 0; i < n; ++i) p *= 10.0;
    return p;
}

} // namespace

double graph_grid_step(double lo, double hi) {
    // The lower bound also lets the loops end: a span of 0 would stay 0 however often it is
    // multiplied by 10. An infinite span would likewise not shrink, so it is returned at once.
    double s = std::max(std::fabs(hi - lo), 0.001);
    if (std::isinf(s)) return s;
    double d = 1.0;
    if (s >= 1.0) {
        while (s >= 5.0) {
            s /= 10.0;
            d *= 10.0;
        }
    } else {
        while (s <= 0.5) {
            s *= 10.0;
            d /= 10.0;
        }
    }
    // Span 1 gives step 0.05, span 30 gives 0.5 and span 0.2 gives 0.005. The scaled span lies
    // between 0.5 and 5, so a view of at least 0.001 holds between 10 and 100 steps.
    return d / 20.0;
}

void graph_grid(gui::Event& event, Rectangle<long> rect, std::int64_t, bool all_quadrants,
                const Fixed_Size_Numbers& digits, double view_x0, double view_x1, double view_y0, double view_y1,
                double label_scale_x, double label_scale_y, double grey) {
    // The bound call holds copies of its arguments, but the copied digits still point at the same
    // glyph bytes, which must exist until the drawing has run.
    if (auto* draw = gui::payload_of<gui::Draw_Event_Payload>(event))
        gui::queue_draw(*draw, std::bind(&draw_graph_grid, _1, _2, rect,
                                         Rectangle<double>{view_x0, view_x1, view_y0, view_y1}, label_scale_x,
                                         label_scale_y, grey, all_quadrants, digits));
}

void draw_graph_grid(gui::Gui_Layer page, Render_Context const&, Rectangle<long> rect, Rectangle<double> view,
                     double label_scale_x, double label_scale_y, double grey, bool all_quadrants,
                     Fixed_Size_Numbers digits) {
    draw_graph_grid_pass(page, rect, view, label_scale_x, label_scale_y, grey, all_quadrants, digits, false);
    draw_graph_grid_pass(page, rect, view, label_scale_x, label_scale_y, grey, all_quadrants, digits, true);
}

void draw_graph_grid_pass(gui::Gui_Layer page, Rectangle<long> rect, Rectangle<double> view, double label_scale_x,
                          double label_scale_y, double grey, bool all_quadrants, const Fixed_Size_Numbers& digits,
                          bool labels) {
    // The view's top field holds the lowest curve value, which is drawn at the bottom of the
    // rectangle, so vy1 must be the larger one.
    const double vx0 = view.left, vx1 = view.right, vy0 = view.top, vy1 = view.bottom;
    const long w = rect.right - rect.left;
    const long h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    if (!std::isfinite(vx0) || !std::isfinite(vx1) || !std::isfinite(vy0) || !std::isfinite(vy1)) return;
    if (!(vx1 > vx0) || !(vy1 > vy0)) return;
    const double width = static_cast<double>(w);
    const double height = static_cast<double>(h);
    const double sx = width / (vx1 - vx0);
    const double sy = height / (vy1 - vy0);
    const double step_x = graph_grid_step(vx0, vx1);
    const double step_y = graph_grid_step(vy0, vy1);
    // Finite bounds are not enough: a tiny span can make the scale infinite, and a huge one can
    // overflow the subtraction and make the step infinite.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(step_x) || !std::isfinite(step_y)) return;
    const auto line_grey = static_cast<std::uint8_t>(std::clamp(grey, 0.0, 1.0) * 255.0);
    const double glyph_width = static_cast<double>(digits.glyph_width);
    const double glyph_height = static_cast<double>(digits.height);

    std::int64_t decimals_x = label_decimals(step_x, label_scale_x);
    // The quotient is the number of even lines in the view. If labels on all of them would not
    // fit, one decimal is dropped: span 1 with 2 decimals and 7-pixel glyphs needs 10 x 7 x 5 =
    // 350 pixels, so a width of 300 goes down to 1 decimal, still enough for multiples of 0.1.
    if ((width / (2.0 * step_x * sx)) * glyph_width * static_cast<double>(decimals_x + 3) > width && decimals_x > 0)
        --decimals_x;
    const std::int64_t decimals_y = label_decimals(step_y, label_scale_y);

    // Vertical lines, left to right. The columns of their labels, which
    // run along the bottom, are kept for the y labels.
    std::vector<std::pair<long, long>> x_label_columns;
    // k stays a whole number because line_weight depends on it, and each value is k times the
    // step, so rounding errors do not add up from line to line.
    double k = std::floor(vx0 / step_x);
    for (long n = 0; n < max_lines_per_axis; ++n, k += 1.0) {
        const double value = k * step_x;
        const long px = trunc_long((value - vx0) * sx);
        if (px > w) break;
        if (px < 0 || (value < 0.0 && !all_quadrants)) continue;
        const double weight = line_weight(k);
        const long x = rect.left + px;
        if (!labels) {
            // This is the distance from the top edge down to value 0. A view from -0.25 to 1 over
            // 250 pixels has scale 200 and length 200; a view wholly below 0 has a negative length
            // and gets no vertical lines.
            double length = vy0 * sy + height;
            if (all_quadrants || length > height) length = height;
            if (length < 0.0) continue;
            const std::uint8_t alpha = line_alpha(k, value, weight, step_x, vx1 - vx0, false);
            const long last = rect.top + trunc_long(length);
            for (long y = std::max(rect.top, 0L); y <= last && y < page.height; ++y)
                blend_grey(page, x, y, line_grey, alpha);
        } else if ((width / (weight * step_x * sx)) * glyph_width * static_cast<double>(decimals_x + 3) < width) {
            const long left = x - static_cast<long>(digits.glyph_width) - 1;
            draw_fixed_size_number(page, digits, left, rect.bottom - digits.height - 2, 0, decimals_x,
                                   value * label_scale_x);
            // The arguments are those of the drawing call above, so the range matches that label;
            // the loop over horizontal lines relies on this list being complete.
            x_label_columns.push_back(number_columns(digits, left, decimals_x, value * label_scale_x));
        }
    }

    // Horizontal lines, bottom to top.
    k = std::floor(vy0 / step_y);
    for (long n = 0; n < max_lines_per_axis; ++n, k += 1.0) {
        const double value = k * step_y;
        // Rows count downwards, so the value at the view's lower edge lands on row h - 1 and
        // larger values move up; once a row is negative, the remaining lines lie above the
        // rectangle too.
        const long off = h - 1 - trunc_long((value - vy0) * sy);
        if (off < 0) break;
        if (off > h || (value < 0.0 && !all_quadrants)) continue;
        const double weight = line_weight(k);
        const long y = rect.top + off;
        if (!labels) {
            // Without all quadrants, a line starts at the column of x = 0: a view from -0.25 to 1
            // over 250 pixels starts at column 50.
            const long start = all_quadrants || vx0 > 0.0 ? 0 : trunc_long(-vx0 * sx);
            const std::uint8_t alpha = line_alpha(k, value, weight, step_y, vy1 - vy0, true);
            if (y < 0 || y >= page.height) continue;
            for (long x = std::max(rect.left + start, 0L); x <= rect.right && x < page.width; ++x)
                blend_grey(page, x, y, line_grey, alpha);
        } else if ((height / (weight * step_y * sy)) * glyph_height * 2.0 < height) {
            // A label low enough to reach the row of the x labels is left out
            // where it would print over one of them.
            const long left = rect.left + static_cast<long>(digits.glyph_width);
            const std::pair<long, long> columns = number_columns(digits, left, decimals_y, value * label_scale_y);
            // With the rectangle's bottom at 300 and 10-pixel glyphs, x labels fill rows 288 to
            // 297. A y label for a line at 290 ends on row 288 and meets them; one for a line at
            // 289 ends on row 287 and does not.
            const bool low = y > rect.bottom - static_cast<long>(digits.height) - 1;
            const bool covers_x_label =
                low && std::any_of(x_label_columns.begin(), x_label_columns.end(), [&](const auto& c) {
                    return c.first < columns.second && columns.first < c.second;
                });
            if (!covers_x_label)
                draw_fixed_size_number(page, digits, left, y - digits.height - 1, 255, decimals_y,
                                       value * label_scale_y);
        }
    }
}

void draw_fixed_size_number(gui::Gui_Layer page, const Fixed_Size_Numbers& digits, std::int64_t x, std::int64_t y,
                            std::uint8_t q, std::int64_t decimals, double value) {
    if (!std::isfinite(value)) return;
    const std::int64_t n = std::clamp<std::int64_t>(decimals, 0, max_decimals);
    double v = value;
    if (v < 0.0) {
        draw_fixed_size_glyph(page, digits, Fixed_Size_Numbers::minus_sign, x - digits.glyph_width, y, q);
        v = -v;
    }
    // Without this offset, products just below a whole digit would be cut: 0.29 x 100 comes out
    // slightly under 29 in double and would print as 0.28.
    v += static_cast<double>(1e-6f);
    if (v >= largest_number) return;
    // m starts at 1, so a value below 1 still gets a leading 0.
    std::int64_t m = 1;
    for (double p = 10.0; v >= p; p *= 10.0) ++m;
    const std::int64_t count = m + n + (n > 0 ? 1 : 0);
    for (std::int64_t i = 0; i < count; ++i) {
        if (i < m) {
            // For 123.45, m is 3; at i = 1 the value is divided by 10, floored to 12, and the
            // remainder by 10 is the digit 2.
            const double digit = std::fmod(std::floor(v / power_of_ten(m - 1 - i)), 10.0);
            draw_fixed_size_glyph(page, digits, static_cast<std::int64_t>(digit), x + i * digits.glyph_width, y, q);
        } else if (i == m) {
            draw_fixed_size_glyph(page, digits, Fixed_Size_Numbers::decimal_point, x + m * digits.glyph_width, y, q);
        } else {
            // At i = m + 1 the factor is 10, so 123.45 becomes 1234 and gives the digit 4.
            const double digit = std::fmod(std::floor(v * power_of_ten(i - m)), 10.0);
            // Decimals move 3 pixels left to close the gap after the point, which is narrower than
            // its cell in graph_digits; a strip with a wide point would be overprinted.
            draw_fixed_size_glyph(page, digits, static_cast<std::int64_t>(digit), x + i * digits.glyph_width - 3, y,
                                  q);
        }
    }
}

void draw_fixed_size_glyph(gui::Gui_Layer page, const Fixed_Size_Numbers& digits, std::int64_t glyph,
                           std::int64_t x, std::int64_t y, std::uint8_t q) {
    if (digits.data == nullptr || glyph < 0) return;
    const std::int64_t first = glyph * digits.glyph_width;
    // A cell reaching past the strip's right edge is cut there, and a glyph wholly beyond it has
    // no columns left to draw.
    const std::int64_t columns = std::min(digits.glyph_width, digits.width - first);
    for (std::int64_t j = 0; j < digits.height; ++j) {
        const std::int64_t py = y + j;
        if (py < 0 || py >= page.height) continue;
        const std::uint8_t* coverage = digits.data + j * digits.row_bytes + first;
        for (std::int64_t i = 0; i < columns; ++i) {
            const std::int64_t px = x + i;
            if (px < 0 || px >= page.width || coverage[i] == 0) continue;
            gui::blend(page.pixel(px, py), q, q, q, coverage[i]);
        }
    }
}

} // namespace qd
