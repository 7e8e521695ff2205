// The curve editor's drawing: the rubber band, the curve as an anti-aliased
// three-pixel stroke, and for the active editor the point discs, the handle
// lines and knobs, and the marks of the points beside the graph.
#include "gui/common/spline_1d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/gui/blend.h"

namespace qd::gui {

namespace {

// Style colours hold alpha in the low byte, then red, green and blue.
Colour unpack(std::uint32_t c) {
    // For 0x30201080 this gives alpha 0x80, red 0x10, green 0x20 and blue 0x30.
    return argb(static_cast<std::uint8_t>(c & 0xffu), static_cast<std::uint8_t>((c >> 8) & 0xffu),
                static_cast<std::uint8_t>((c >> 16) & 0xffu), static_cast<std::uint8_t>((c >> 24) & 0xffu));
}

// Exact inverse of unpack. It lets draw_points change a colour's alpha and still hand draw_disc
// the packed form that the style uses.
std::uint32_t pack(Colour c) {
    return static_cast<std::uint32_t>(c.alpha()) | (static_cast<std::uint32_t>(c.red()) << 8) |
           (static_cast<std::uint32_t>(c.green()) << 16) | (static_cast<std::uint32_t>(c.blue()) << 24);
}

// An alpha made from a coverage: truncated, and kept to a byte.
std::uint8_t alpha_of(double coverage, std::uint8_t alpha) {
    // Half coverage of alpha 255 is 127.5 and becomes 127. The clamp comes before the conversion,
    // because turning an out-of-range double into a byte is undefined; negative coverage ends up
    // as 0.
    const double a = std::trunc(coverage * static_cast<double>(alpha));
    return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0));
}

void paint(Gui_Layer& page, long x, long y, Colour colour, std::uint8_t alpha) {
    // Pixels off the page are dropped silently, so callers may pass coordinates next to its edge.
    if (!page.is_inside({x, y})) return;
    blend(page.pixel(x, y), colour, alpha);
}

// White laid over at alpha 179, the alpha byte included.
void lighten(Pixel_Argb_8u& pixel) {
    for (int k = 0; k < 4; ++k) {
        // The factor is 76/255, the share left over by 179/255, and 0.5 rounds the result: 0
        // becomes 179, 100 becomes 209, and 255 reaches 255.5 and is held at 255. A pixel treated
        // twice gets lighter still, 0 going to 179 and then to 232.
        pixel[k] = static_cast<unsigned char>(std::min(static_cast<float>(pixel[k]) * 0.2980392f + 179.0f + 0.5f, 255.0f));
    }
}

// base + offset kept to lo..hi, for offsets of any size.
long offset_within(long base, std::int64_t offset, long lo, long hi) {
    // The offset is cut to 2^40 first, so that adding the base cannot overflow 64 bits; the second
    // clamp then brings the sum into lo..hi, which must not be reversed. For base 200, offset 12
    // and the range 0..210 the result is 210.
    const std::int64_t bounded = std::clamp<std::int64_t>(offset, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
    return static_cast<long>(std::clamp<std::int64_t>(base + bounded, lo, hi));
}

} // namespace

// Later layers cover earlier ones: the band lies under the curve, the curve under the points, and
// the marks come last. A passive editor draws just its curve.
void Spline_1d::draw(Gui_Layer page, const Render_Context& context) const {
    // A graph with no pixel per curve unit shows nothing to draw.
    if (!mapping_usable() || page.width <= 0 || page.height <= 0 || page.data == nullptr) return;
    if (active && edit_state->rubber_band_visible) {
        const Spline_Edit_State& s = *edit_state;
        // The band's corners come in any order and may lie outside the graph. They are sorted and
        // cut to it here; a band wholly to one side ends up with left above right, or top above
        // bottom, and draw_rubber_band skips it.
        draw_rubber_band(page, Rectangle<long>{std::max<long>(graph.left, std::min(s.band_x0, s.band_x1)),
                                               std::min<long>(graph.right, std::max(s.band_x0, s.band_x1)),
                                               std::max<long>(graph.top, std::min(s.band_y0, s.band_y1)),
                                               std::min<long>(graph.bottom, std::max(s.band_y0, s.band_y1))});
    }
    const std::vector<Control_Point> nodes = proxy.control_points();
    draw_curve(page, context, nodes);
    if (active) {
        draw_points(page);
        draw_point_marks(page, nodes);
    }
}

void Spline_1d::draw_rubber_band(Gui_Layer page, Rectangle<long> r) const {
    if (r.left > r.right || r.top > r.bottom) return;
    const Colour white = argb(255, 255, 255, 255);
    const long x0 = std::max({r.left, graph.left, 0L});
    const long x1 = std::min({r.right, graph.right - 1, static_cast<long>(page.width) - 1});
    const long y0 = std::max({r.top, graph.top, 0L});
    const long y1 = std::min({r.bottom, graph.bottom - 1, static_cast<long>(page.height) - 1});
    for (long y = y0; y <= y1; ++y) {
        for (long x = x0; x <= x1; ++x) {
            // Compared with the rectangle passed in and not with the loop bounds, so where the
            // loop is cut short by the page no false border appears along the cut.
            const bool border = x == r.left || x == r.right || y == r.top || y == r.bottom;
            paint(page, x, y, white, border ? 255 : 77);
        }
    }
}

// Coverage is first gathered in a scratch page of floats and blended afterwards. Neighbouring
// steps overlap, and blending each of them directly would darken or thicken the stroke where a
// translucent colour is laid down twice. Each step measures distance to the straight line through
// this column's row and the previous one's.
void Spline_1d::draw_curve(Gui_Layer page, const Render_Context& context,
                           const std::vector<Control_Point>& nodes) const {
    const long width = static_cast<long>(page.width);
    const long height = static_cast<long>(page.height);
    const std::shared_ptr<Mapped_Memory_2d> scratch_block = context.allocate_2d(width * 4, height);
    // Two 64-bit numbers per column: the first half of the block holds the lowest touched row
    // index, the second half the highest.
    const std::shared_ptr<Mapped_Memory> bounds_block = context.allocate(width * 16);
    auto* scratch_bytes = static_cast<unsigned char*>(scratch_block->cpu_data());
    const std::int64_t pitch = scratch_block->cpu_pitch();
    // Cleared row by row because the pitch may exceed the row's own bytes. The clearing is needed,
    // since coverage is merged with max and would otherwise compete with old contents.
    for (long y = 0; y < height; ++y) std::memset(scratch_bytes + y * pitch, 0, static_cast<std::size_t>(width) * 4);
    auto scratch = [&](long x, long y) -> float& { return reinterpret_cast<float*>(scratch_bytes + y * pitch)[x]; };
    auto* low = static_cast<std::int64_t*>(bounds_block->cpu_data());
    std::int64_t* high = low + width;
    // Low above high marks a column as untouched. On a page one row high both are 0, so the column
    // is visited, but its zero coverage blends nothing.
    std::fill(low, low + width, height - 1);
    std::fill(high, high + width, 0);

    const Colour colour = unpack(style.curve_colour);
    // Passive curves show at a fifth of their alpha.
    const std::uint8_t alpha =
        active ? colour.alpha() : static_cast<std::uint8_t>(static_cast<float>(colour.alpha()) * 0.2f);
    // Blends one column's touched rows once each, with the strongest
    // coverage any step gave them, and leaves the column empty.
    auto composite = [&](long column) {
        const long top = std::max<long>(static_cast<long>(low[column]), 0);
        const long bottom = std::min<long>(static_cast<long>(high[column]), height - 1);
        for (long row = top; row <= bottom; ++row) {
            float& v = scratch(column, row);
            if (v != 0.0f) {
                blend(page.pixel(column, row), colour, static_cast<std::uint8_t>(v * static_cast<float>(alpha)));
                // Clearing the coverage and then the bounds makes a second call for the same
                // column harmless, which the closing loop over the columns depends on.
                v = 0.0f;
            }
        }
        low[column] = height - 1;
        high[column] = 0;
    };

    const float ys = y_scale();
    const auto count = static_cast<std::int64_t>(nodes.size());
    auto row_of = [&](long column) {
        const float y = evaluate_curve(nodes.data(), count, column_x(column), 1.0f);
        // An unrounded row, half a row below the unrounded one to_pixel starts from: with bottom
        // 101 and y at view_y_start this is 100.5 against 100.
        return static_cast<float>(graph.bottom) - (y - view_y_start) * ys - 0.5f;
    };
    // Rows are clamped to just outside the graph before they become
    // integers: only rows inside it are painted, and a curve far off the
    // view must not overflow the conversion.
    const double row_min = static_cast<double>(graph.top) - 1.0;
    const double row_max = static_cast<double>(graph.bottom);
    // With a graph from row 0 to 101, a curve row of 1e12 becomes 101 and one of -1e12 becomes -1,
    // both just outside the painted rows.
    auto clamped_row = [&](double row) { return static_cast<long>(std::trunc(std::clamp(row, row_min, row_max))); };

    // Starting one column early gives the first column a slope like the others.
    float previous = row_of(graph.left - 1);
    for (long c = graph.left; c < graph.right; ++c) {
        const float r = row_of(c);
        // An undefined value on either side leaves no line to draw, so the stroke has a gap there.
        // The skipped step also skips its composite call; the closing loop picks that column up.
        if (std::isnan(r) || std::isnan(previous)) {
            previous = r;
            continue;
        }
        // A steep line is wide sideways, so it paints two extra columns on each side; a flat one
        // is thick vertically and gets two extra rows instead. From row 47 to 50, a steep step
        // covers rows 47 to 51 in columns c - 2 to c + 2. At the ends of the graph such a step
        // reaches up to two columns beyond it.
        const bool steep = std::fabs(static_cast<double>(r) - static_cast<double>(previous)) >= 1.1;
        const long margin = steep ? 0 : 2;
        const long first_column = std::max(steep ? c - 2 : c, 0L);
        const long last_column = std::min(steep ? c + 2 : c, width - 1);
        const long first_row = clamped_row(static_cast<double>(std::min(r, previous)) - margin);
        const long last_row = clamped_row(static_cast<double>(std::max(r, previous)) + margin + 1.0);

        const float delta = r - previous;
        const float length = std::sqrt(delta * delta + 1.0f);
        for (long column = first_column; column <= last_column; ++column) {
            low[column] = std::min<std::int64_t>(low[column], first_row);
            high[column] = std::max<std::int64_t>(high[column], last_row);
            for (long row = std::max(first_row, graph.top); row <= last_row && row < graph.bottom; ++row) {
                if (row < 0 || row >= height) continue;
                // Perpendicular distance from the pixel to the line through (c, r) with slope
                // delta; dividing by length turns the vertical gap into the true one.
                const float d = (-delta * static_cast<float>(column - c) + (static_cast<float>(row) - r)) / length;
                // Full up to half a pixel from the line, then falling to nothing at 1.5 pixels,
                // hence the three-pixel stroke. On a flat line the rows directly above and below
                // get 0.5. Values below zero lose against the cleared scratch in the max that
                // follows.
                const float coverage = std::min(1.5f - std::fabs(d), 1.0f);
                float& v = scratch(column, row);
                v = std::max(v, coverage);
            }
        }
        // No later step reaches two columns back.
        if (c - 2 >= 0 && c - 2 < width) composite(c - 2);
        previous = r;
    }
    // The last columns, and any to their right that a steep step reached.
    for (long column = std::max(graph.left - 2, 0L); column < width; ++column) {
        // Columns already blended in the main loop are marked empty and are passed over here.
        if (low[column] <= high[column]) composite(column);
    }
}

// Two passes over the same order: first the discs, then the handles, so that no disc hides another
// point's handle. Within a pass, later points cover earlier ones.
void Spline_1d::draw_points(Gui_Layer page) const {
    const std::vector<std::int64_t> order = proxy.sorted_indices();
    const Colour selected = unpack(style.selected_colour);
    const Colour unselected = unpack(style.point_colour);
    for (std::int64_t slot : order) {
        if (!proxy.enabled(slot)) continue;
        const bool is_selected = selection->is_selected(slot);
        Colour c = is_selected ? selected : unselected;
        // Points other than the active one show at half alpha, 255 becoming 127, which tells the
        // active point apart within a selected group.
        if (slot != selection->active()) c.alpha() = static_cast<std::uint8_t>(static_cast<float>(c.alpha()) * 0.5f);
        const std::uint32_t colour = pack(c);
        const Vector_2<long> p = point_position(slot);
        draw_disc(page, static_cast<float>(p.x), static_cast<float>(p.y), colour, proxy.point(slot).linked,
                  is_selected ? style.selected_radius : style.point_radius, 1.0f);
    }

    // These ranges limit how far draw_line walks, not what it paints; the graph test inside it
    // does that. A knob can lie as far as 1e9 pixels away, and without the limits the loop would
    // step through all of them.
    const Vector_2<long> columns{graph.left, static_cast<long>(page.width) - 1};
    const Vector_2<long> rows{0, graph.bottom - 1};
    for (std::int64_t slot : order) {
        if (!proxy.enabled(slot)) continue;
        const Curve_Point point = proxy.point(slot);
        const Vector_2<long> p = point_position(slot);
        const bool show_in = proxy.handle_visible(slot, true);
        const bool show_out = proxy.handle_visible(slot, false);
        const std::uint32_t in_colour =
            point.mode_in == Handle_Mode_Manual ? style.manual_handle_colour : style.auto_handle_colour;
        const std::uint32_t out_colour =
            point.mode_out == Handle_Mode_Manual ? style.manual_handle_colour : style.auto_handle_colour;
        const Vector_2<long> in_knob = knob_position(slot, true);
        const Vector_2<long> out_knob = knob_position(slot, false);
        // Both lines are drawn before either knob, so the knobs cover the line ends.
        if (show_in) draw_line(page, p.x, p.y, in_knob.x, in_knob.y, columns, rows, in_colour);
        if (show_out) draw_line(page, p.x, p.y, out_knob.x, out_knob.y, columns, rows, out_colour);
        if (show_in) {
            draw_disc(page, static_cast<float>(in_knob.x), static_cast<float>(in_knob.y), in_colour, false,
                      style.knob_radius, 1.0f);
        }
        if (show_out) {
            draw_disc(page, static_cast<float>(out_knob.x), static_cast<float>(out_knob.y), out_colour, false,
                      style.knob_radius, 1.0f);
        }
    }
}

void Spline_1d::draw_disc(Gui_Layer page, float cx, float cy, std::uint32_t colour_bits, bool centre, float radius,
                          float ring_width) const {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !std::isfinite(ring_width)) return;
    // A disc whose centre is inside the graph may spill over its edge.
    Rectangle<long> clip = graph;
    if (cx >= static_cast<float>(graph.left) && cx < static_cast<float>(graph.right) &&
        cy >= static_cast<float>(graph.top) && cy < static_cast<float>(graph.bottom)) {
        // The clip grows by the radius rounded up on each side, so a point on the graph's edge
        // shows its full disc. A centre outside the graph keeps the plain clip, and only the part
        // of the disc reaching inside appears.
        const long e = static_cast<long>(std::ceil(std::max(radius, 0.0f)));
        clip = {graph.left - e, graph.right + e, graph.top - e, graph.bottom + e};
    }
    clip.left = std::max(clip.left, 0L);
    clip.top = std::max(clip.top, 0L);
    clip.right = std::min(clip.right, static_cast<long>(page.width));
    clip.bottom = std::min(clip.bottom, static_cast<long>(page.height));

    const double box_left = std::trunc(static_cast<double>(cx) - radius);
    const double box_right = std::trunc(static_cast<double>(cx) + radius + 1.0);
    const double box_top = std::trunc(static_cast<double>(cy) - radius);
    const double box_bottom = std::trunc(static_cast<double>(cy) + radius + 1.0);
    // The limits are compared as doubles and converted only afterwards, so a centre far outside
    // the page yields an empty loop rather than an overflowing conversion.
    const long x0 = static_cast<long>(std::max(box_left, static_cast<double>(clip.left)));
    const long x1 = static_cast<long>(std::min(box_right, static_cast<double>(clip.right)));
    const long y0 = static_cast<long>(std::max(box_top, static_cast<double>(clip.top)));
    const long y1 = static_cast<long>(std::min(box_bottom, static_cast<double>(clip.bottom)));

    const Colour fill = unpack(colour_bits);
    const Colour outline = unpack(style.outline_colour);
    const double r = radius;
    const double w = ring_width;
    // Each pixel takes its fill, then the ring over it.
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            const double dx = static_cast<double>(x) - cx;
            const double dy = static_cast<double>(y) - cy;
            const double dist = std::sqrt(dx * dx + dy * dy);
            Pixel_Argb_8u& pixel = page.pixel(x, y);
            // With radius 5 and ring width 1, the fill covers distances below 4. The ring is full
            // at 4, half at 3.5 and 4.5, and gone at 5, so its outer half softens the disc's edge
            // and its inner half blends over the fill.
            if ((r - w / 2.0) - w / 2.0 > dist) blend(pixel, fill, fill.alpha());
            const double k = w - std::fabs(dist - (r - w));
            if (k > 0.0) blend(pixel, outline, alpha_of(std::min(k, 1.0), outline.alpha()));
        }
    }
    if (centre) {
        const long x = static_cast<long>(cx);
        const long y = static_cast<long>(cy);
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) {
            // The dot overwrites the pixel instead of blending, so it stays opaque black even on a
            // disc drawn at half alpha.
            page.pixel(x, y) = Pixel_Argb_8u::from_rgba(0, 0, 0, 255);
        }
    }
}

void Spline_1d::draw_line(Gui_Layer page, long x0, long y0, long x1, long y1, Vector_2<long> columns,
                          Vector_2<long> rows, std::uint32_t colour_bits) const {
    // A line of no length has no direction to step along.
    if (x0 == x1 && y0 == y1) return;
    const Colour colour = unpack(colour_bits);
    auto put = [&](long x, long y, float coverage) {
        if (x < graph.left || x >= graph.right || y < graph.top || y >= graph.bottom) return;
        paint(page, x, y, colour, alpha_of(coverage, colour.alpha()));
    };
    // Stepping along the longer axis keeps the slope within -1..1, so the line has no gaps. Equal
    // lengths are walked by rows.
    const bool along_x = std::labs(x0 - x1) > std::labs(y0 - y1);
    // Walks the major axis from `from` to `to` with the minor coordinate
    // starting at `minor`; `plot` takes (major, minor row or column, coverage).
    auto walk = [&](long from, long to, long minor, float m, long limit_low, long limit_high, auto plot) {
        float start_minor = static_cast<float>(minor);
        if (from < limit_low) {
            // Jumps over the part before the limit. The minor shift is cut to a whole number: with
            // slope 0.255 and 100 skipped steps, 25.5 becomes 25, so the line may sit a fraction
            // of a pixel off its exact course.
            start_minor += std::trunc(m * static_cast<float>(limit_low - from));
            from = limit_low;
        }
        to = std::min(to, limit_high);
        // If the line ends before the lower limit or starts beyond the upper one, `to` is below
        // `from` and nothing is plotted.
        for (long i = 0; i <= to - from; ++i) {
            // Computed from i each time instead of by repeated addition, so rounding errors do not
            // pile up along a long line.
            const float f = m * static_cast<float>(i) + start_minor;
            const float whole = std::floor(f);
            const long fi = static_cast<long>(whole);
            // The two pixels on either side of the exact position share one unit of coverage: at
            // 10.25, pixel 10 gets 0.75 and pixel 11 gets 0.25. floor keeps both shares within
            // 0..1 for negative positions too.
            plot(from + i, fi, 1.0f - (f - whole));
            plot(from + i, fi + 1, f - whole);
        }
    };
    if (along_x) {
        // walk only counts upwards, so the ends are swapped as pairs, which leaves the slope
        // unchanged.
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const float m = static_cast<float>(y1 - y0) / static_cast<float>(x1 - x0);
        walk(x0, x1, y0, m, columns.x, columns.y, [&](long x, long y, float k) { put(x, y, k); });
    } else {
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const float m = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
        // Rows are the major axis here, so the callback receives (row, column) and swaps them back
        // for put.
        walk(y0, y1, x0, m, rows.x, rows.y, [&](long y, long x, float k) { put(x, y, k); });
    }
}

void Spline_1d::draw_point_marks(Gui_Layer page, const std::vector<Control_Point>& nodes) const {
    const long width = static_cast<long>(page.width);
    const long height = static_cast<long>(page.height);
    // Mark ranges are cut to the page once, because page.pixel is called below without a further
    // test. With bottom 200, offsets 2 and 6 and a page 210 rows high, rows 202 to 205 are marked.
    const long mark_rows_from = offset_within(graph.bottom, style.mark_y_from, 0, height);
    const long mark_rows_to = offset_within(graph.bottom, style.mark_y_to, 0, height);
    const long mark_columns_from = offset_within(graph.left, style.mark_x_from, 0, width);
    const long mark_columns_to = offset_within(graph.left, style.mark_x_to, 0, width);
    for (const Control_Point& node : nodes) {
        const Vector_2<long> p = to_pixel(node.x, node.y);
        // The column is checked against the graph, so points scrolled out of view leave no mark,
        // and against the page, since the graph may extend past it. The row and column tests are
        // separate: a point above the view still gets its column mark.
        if (p.x >= graph.left && p.x <= graph.right && p.x >= 0 && p.x < width) {
            for (long y = mark_rows_from; y < mark_rows_to; ++y) lighten(page.pixel(p.x, y));
        }
        if (p.y >= graph.top && p.y <= graph.bottom && p.y >= 0 && p.y < height) {
            for (long x = mark_columns_from; x < mark_columns_to; ++x) lighten(page.pixel(x, p.y));
        }
    }
}

} // namespace qd::gui
