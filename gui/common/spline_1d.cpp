// The curve editor's mapping, hit tests and mouse behaviour: selection,
// insertion (splitting a segment where the curve is smooth), moving points
// with snapping and removal by dragging out, handles, the rubber band and
// the hover cursors.
#include "gui/common/spline_1d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/gui/widget.h"

namespace qd::gui {

namespace {

// Pixel coordinates beyond this lie far outside any page; clamping to it
// keeps the integer conversion and the pixel arithmetic defined for points
// at any finite position.
constexpr double pixel_bound = 1e9;

// The first test is negated so that NaN, which fails every comparison, takes the lower bound
// instead of reaching the integer conversion. Values inside the bounds are cut towards zero, so
// both 0.7 and -0.7 become 0.
long to_pixel_coordinate(double value) {
    if (!(value > -pixel_bound)) return static_cast<long>(-pixel_bound); // NaN too
    if (value > pixel_bound) return static_cast<long>(pixel_bound);
    return static_cast<long>(std::trunc(value));
}

// The subtraction happens in long. Coordinates from to_pixel_coordinate differ by at most 2e9,
// which still fits a 32-bit long; the squares would not, so they are formed in double.
double pixel_distance(Vector_2<long> a, Vector_2<long> b) {
    const double dx = static_cast<double>(a.x - b.x);
    const double dy = static_cast<double>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// Handles on a screen are at least this long, so a short or flat handle can
// still be grabbed away from its point.
constexpr double min_knob_distance = 9.0;
// Inclusive: a pointer exactly 8 pixels from the knob still grabs it, whereas the point test
// rejects a pointer exactly at its own limit.
constexpr double knob_hit_distance = 8.0;
constexpr float curve_hit_rows = 20.0f;
constexpr float snap_pixels = 7.0f;
// How far outside the graph a point drag may go before the moved points are
// taken out of the curve.
constexpr long drag_out_columns = 35;
constexpr long drag_out_rows = 25;
// The band appears once the pointer is 3 pixels away in either direction: a move of (2, 2) keeps
// it hidden, (3, 0) shows it.
constexpr long band_dead_zone = 3;

struct Point2 {
    float x;
    float y;
};

Point2 lerp(Point2 a, Point2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

} // namespace

Spline_1d::Spline_1d(Event& event, Rectangle<long> graph_, std::int64_t drag_id_, Curve_Proxy proxy_,
                     Point_Selection* selection_, Spline_Edit_State* edit_state_, bool active_, bool tool_busy_,
                     Spline_1d_Style style_, float view_x_start_, float view_x_end_, float view_y_start_,
                     float view_y_end_)
    : proxy(std::move(proxy_)),
      selection(selection_),
      edit_state(edit_state_),
      view_x_start(view_x_start_),
      view_x_end(view_x_end_),
      view_y_start(view_y_start_),
      view_y_end(view_y_end_),
      active(active_),
      tool_busy(tool_busy_),
      graph(graph_),
      drag_id(drag_id_),
      style(style_) {
    if (auto* draw_payload = payload_of<Draw_Event_Payload>(event)) {
        // The queued function runs after this short-lived widget is gone, so it holds a copy. The
        // copy shares the selection and edit_state pointers, so both objects must live until the
        // draw list has run, and drawing sees their values at that time.
        const Spline_1d copy = *this;
        queue_draw(*draw_payload, [copy](Gui_Layer page, const Render_Context& context) { copy.draw(page, context); });
    }
    handle_event(event);
}

// The last column is right - 1, hence the extra 1: view_x_start falls on graph.left and view_x_end
// on right - 1. With left 10, right 111 and a view of 0 to 1 this gives 100 pixels per unit. An
// empty view range divides by zero; mapping_usable turns that result down.
float Spline_1d::x_scale() const {
    return static_cast<float>(graph.right - graph.left - 1) / (view_x_end - view_x_start);
}

float Spline_1d::y_scale() const {
    return static_cast<float>(graph.bottom - graph.top - 1) / (view_y_end - view_y_start);
}

// Precondition for code that divides by a scale. A graph one pixel wide or high has scale 0, a
// reversed view has a negative one and an empty view a non-finite one; each of them is refused
// here.
bool Spline_1d::mapping_usable() const {
    const float xs = x_scale();
    const float ys = y_scale();
    return std::isfinite(view_x_start) && std::isfinite(view_x_end) && std::isfinite(view_y_start) &&
           std::isfinite(view_y_end) && std::isfinite(xs) && std::isfinite(ys) && xs > 0.0f && ys > 0.0f;
}

bool Spline_1d::inside_graph(Vector_2<long> p) const { return is_inside(graph, p.x, p.y); }

// Curve y grows upwards and rows grow downwards, so y is subtracted from the last row. With bottom
// 101, 100 pixels per unit and a view starting at 0, y = 0 lands on row 100 and y = 1 on row 0.
// The work is done in double so that large float positions do not overflow before the clamp.
Vector_2<long> Spline_1d::to_pixel(float x, float y) const {
    const double xs = x_scale();
    const double ys = y_scale();
    const double column = (static_cast<double>(x) - static_cast<double>(view_x_start)) * xs +
                          static_cast<double>(graph.left);
    const double row = static_cast<double>(graph.bottom - 1) -
                       (static_cast<double>(y) - static_cast<double>(view_y_start)) * ys;
    return {to_pixel_coordinate(column), to_pixel_coordinate(row)};
}

Vector_2<long> Spline_1d::point_position(std::int64_t slot) const {
    const Curve_Position p = proxy.position(slot);
    return to_pixel(p.x, p.y);
}

// Handle offsets are stored with in_dx counted to the left, out_dx to the right, and both dy
// values upwards. The in handle therefore ends at (x - in_dx, y + in_dy) and the out handle at (x
// + out_dx, y + out_dy). insert_point and drag_handle_to rely on the same signs.
Vector_2<long> Spline_1d::knob_position(std::int64_t slot, bool in) const {
    const Curve_Point p = proxy.point(slot);
    const Vector_2<long> centre = to_pixel(p.x, p.y);
    const float xs = x_scale();
    const float ys = y_scale();
    double vx = in ? static_cast<double>(xs * -p.in_dx) : static_cast<double>(xs * p.out_dx);
    double vy = in ? static_cast<double>(ys * -p.in_dy) : static_cast<double>(ys * -p.out_dy);
    if (!std::isfinite(vx) || !std::isfinite(vy)) {
        // Overflowed on screen: only the direction matters, the length is
        // far beyond any page.
        vx = std::isfinite(vx) ? vx : std::copysign(pixel_bound, vx);
        vy = std::isfinite(vy) ? vy : std::copysign(pixel_bound, vy);
    }
    const double length = std::sqrt(vx * vx + vy * vy);
    if (!(length > 0.0)) {
        vx = in ? -min_knob_distance : min_knob_distance;
        vy = 0.0;
    } else if (length < min_knob_distance) {
        // Stretches a short handle to 9 pixels without turning it: an offset of (3, 4) has length
        // 5, is scaled by 1.8 to (5.4, 7.2), and the ceil in the return puts the knob at (6, 8)
        // from the point.
        vx *= min_knob_distance / length;
        vy *= min_knob_distance / length;
    }
    return {to_pixel_coordinate(std::ceil(static_cast<double>(centre.x) + vx)),
            to_pixel_coordinate(std::ceil(static_cast<double>(centre.y) + vy))};
}

// Inverse of the column part of to_pixel, giving the x at which a column starts. Columns outside
// the graph are extrapolated rather than clamped; draw_curve uses that for the column just left of
// the graph.
float Spline_1d::column_x(long column) const {
    return view_x_start + static_cast<float>(column - graph.left) / x_scale();
}

// The distance limit uses selected_radius for unselected points too, and is strict: with a radius
// of 4, a pointer exactly 7 pixels away misses. Points at equal distance resolve to the earlier
// one in sorted order. A point scrolled out of the graph cannot be hit, though the pointer itself
// may lie slightly outside.
std::int64_t Spline_1d::point_hit(Vector_2<long> pixel) const {
    std::int64_t best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::int64_t slot : proxy.sorted_indices()) {
        if (!proxy.enabled(slot)) continue;
        const Vector_2<long> p = point_position(slot);
        if (!inside_graph(p)) continue;
        const double distance = pixel_distance(p, pixel);
        if (distance < best_distance) {
            best_distance = distance;
            best = slot;
        }
    }
    if (best < 0 || best_distance >= static_cast<double>(style.selected_radius + 3.0f)) return -1;
    return best;
}

// `in` is overwritten while the search runs, even when the nearest knob turns out to be too far
// away, so it means something only if a slot is returned. Knobs outside the graph take part as
// well, and at equal distance the in handle of a slot wins.
std::int64_t Spline_1d::handle_hit(Vector_2<long> pixel, bool& in) const {
    std::int64_t best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::int64_t slot : proxy.sorted_indices()) {
        if (!proxy.enabled(slot)) continue;
        for (bool side_in : {true, false}) {
            if (!proxy.handle_visible(slot, side_in)) continue;
            const double distance = pixel_distance(knob_position(slot, side_in), pixel);
            if (distance < best_distance) {
                best_distance = distance;
                best = slot;
                in = side_in;
            }
        }
    }
    if (best < 0 || best_distance > knob_hit_distance) return -1;
    return best;
}

// The distance is measured along the pointer's column, not to the nearest piece of the curve, so
// beside a steep stretch the pointer has to be closer sideways. A NaN curve value makes the final
// comparison false and counts as a miss.
bool Spline_1d::curve_hit(Vector_2<long> pixel, const std::vector<Control_Point>& nodes) const {
    if (!inside_graph(pixel)) return false;
    const float y = evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), column_x(pixel.x), 1.0f);
    // Counted from the bottom edge itself, a row below the point mapping.
    const float row = std::trunc(static_cast<float>(graph.bottom) - (y - view_y_start) * y_scale());
    return std::fabs(static_cast<float>(pixel.y) - row) < curve_hit_rows;
}

bool Spline_1d::click_select(Vector_2<long> pixel, bool toggle) {
    const std::int64_t j = point_hit(pixel);
    if (j < 0) return false;
    selection->set_active(static_cast<std::int32_t>(j));
    if (toggle) {
        selection->set_selected(j, !selection->is_selected(j));
        // With no active point left, a drag that follows this click moves nothing, because drag
        // leaves early when the active slot is negative.
        if (!selection->is_selected(j)) selection->set_active(-1);
    } else if (!selection->is_selected(j)) {
        // Reached only for a point that was not selected. A plain click on a selected point keeps
        // the whole selection, so that a group can be grabbed by any of its members.
        selection->select_all(false);
        selection->set_selected(j, true);
    }
    return true;
}

// The extent is counted outwards from the point on the handle's own side, so it is positive for
// both sides. With the point at column 100 and 200 pixels per unit, an in handle dragged to column
// 60 gets dx 0.2; dragged to column 130 its extent is -30, which becomes 1 pixel, or 0.005. The
// caller must have a usable mapping, since both scales are divisors.
void Spline_1d::drag_handle_to(std::int64_t slot, bool in, long x, long y) {
    const Vector_2<long> p = point_position(slot);
    double extent = in ? static_cast<double>(p.x - x) : static_cast<double>(x - p.x);
    // A handle never points to the wrong side and never has zero extent.
    if (extent < 2.0) extent = 1.0;
    const float dx = static_cast<float>(extent) / x_scale();
    const float dy = static_cast<float>(p.y - y) / y_scale();
    if (!finite(dx, dy)) return;
    proxy.set_handle(slot, in, dx, dy);
}

void Spline_1d::handle_event(Event& event) {
    // The handlers divide by the scales without testing them, so the mapping check has to come
    // before any of them runs.
    if (!active || tool_busy || !mapping_usable()) return;
    if (auto* c = payload_of<Click_Event_Payload>(event)) {
        click(event, *c);
    } else if (auto* d = payload_of<Drag_Event_Payload>(event)) {
        drag(event, *d);
    } else if (auto* h = payload_of<Hover_Event_Payload>(event)) {
        hover(event, *h);
    }
}

// Drags are computed from these saved positions and not from the previous step, so snapping and
// clamping do not add up over a gesture. The loop covers each slot, because a flag left over from
// an earlier drag, perhaps of another curve, would move a point that is not selected.
void Spline_1d::save_selected_positions() {
    for (std::int64_t slot = 0; slot < Curve::max_points; ++slot) {
        edit_state->saved[slot] = false;
        if (proxy.enabled(slot) && selection->is_selected(slot)) {
            edit_state->saved_position[slot] = proxy.position(slot);
            edit_state->saved[slot] = true;
        }
    }
}

void Spline_1d::click(Event& event, Click_Event_Payload& c) {
    const Vector_2<long> pointer{static_cast<long>(c.x), static_cast<long>(c.y)};
    // Runs before the knob test and changes the selection even if a knob then takes the gesture.
    // The toggle needs command as the sole modifier. A point just outside whose disc the pointer
    // touches is still a hit, so only a miss outside the graph ends the click below.
    const bool hit = click_select(pointer, c.modifiers == modifier_command);
    if (!hit && !inside_graph(pointer)) return;

    bool knob_in = false;
    const std::int64_t knob = handle_hit(pointer, knob_in);

    // Toggling requires command alone, so with option held click_select has left the hit point
    // active, and active() names the point to remove. This test comes ahead of the knob test, so
    // option-click deletes even where a knob overlaps the point.
    if ((c.modifiers & modifier_option) != 0 && hit) {
        // Option-click removes the point, first and last ones included.
        proxy.set_enabled(selection->active(), false);
        selection->set_active(-1);
        event.handled = true;
        return;
    }
    if (knob >= 0) {
        edit_state->drag_mode = knob_in ? Spline_Drag_In_Handle : Spline_Drag_Out_Handle;
        edit_state->handle_point = static_cast<std::int32_t>(knob);
        // The knob's own pixel goes into the reference fields, from which drag works out the grab
        // offset: with the knob at column 120 and the click at 117, a pointer at 150 later puts
        // the knob at 153.
        const Vector_2<long> k = knob_position(knob, knob_in);
        c.drag_id = drag_id;
        c.reference_x = k.x;
        c.reference_y = k.y;
        event.handled = true;
        return;
    }
    if (hit) {
        // A double click only selects; it claims no drag_id, so it does not start a move of the
        // whole curve.
        if (c.double_click) {
            selection->select_all(true);
        } else {
            edit_state->drag_mode = Spline_Drag_Points;
            c.drag_id = drag_id;
            c.reference_x = 0;
            c.reference_y = 0;
            // Must follow click_select, so that the saved set matches the selection this click has
            // just produced.
            save_selected_positions();
        }
        event.handled = true;
        return;
    }
    // Shift alone inserts anywhere in the graph, other clicks only near the curve. insert_point
    // may give up, for instance when no slot is free; the event then stays unhandled and no rubber
    // band starts either.
    if (curve_hit(pointer, proxy.control_points()) || c.modifiers == modifier_shift) {
        insert_point(event, c);
        return;
    }
    // The selection is cleared at once, so a plain click on empty ground deselects everything. The
    // band itself stays hidden until drag_rubber_band sees enough movement and supplies its second
    // corner.
    if (c.modifiers == 0) {
        selection->set_active(-1);
        selection->select_all(false);
        edit_state->band_x0 = static_cast<std::int32_t>(c.x);
        edit_state->band_y0 = static_cast<std::int32_t>(c.y);
        c.drag_id = drag_id;
        c.reference_x = 0;
        c.reference_y = 0;
        edit_state->drag_mode = Spline_Drag_Rubber_Band;
        event.handled = true;
    }
}

// Adds a point in one of two ways. Beyond the ends, with shift, or between automatic handles of
// the kinds tested below, a point with automatic handles is dropped in and the curve may change
// shape; otherwise the segment is split. The new point then becomes the sole selected one and the
// drag goes on with it.
void Spline_1d::insert_point(Event& event, Click_Event_Payload& c) {
    const std::int64_t slot = proxy.first_free_slot();
    if (slot < 0) return;

    const std::vector<Control_Point> nodes = proxy.control_points();
    const float vx = column_x(static_cast<long>(c.x));
    const float vy = evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), vx, 1.0f);

    std::int64_t left = -1;
    std::int64_t right = -1;
    float left_x = -1e11f;
    float right_x = 1e11f;
    std::int64_t point_count = 0;
    for (std::int64_t i : proxy.sorted_indices()) {
        if (!proxy.enabled(i)) continue;
        ++point_count;
        const float x = proxy.position(i).x;
        // Both comparisons with vx are strict, so a point exactly at the clicked x is neither
        // neighbour. The slots stay -1 when the click lies beyond the first or last point.
        if (x < vx && x > left_x) {
            left_x = x;
            left = i;
        }
        if (x > vx && x < right_x) {
            right_x = x;
            right = i;
        }
    }
    const Curve_Point l = proxy.point(left);
    const Curve_Point r = proxy.point(right);

    Curve_Point added{};
    added.linked = true;
    bool append = true;
    std::int32_t mode = Handle_Mode_Smooth;
    // Decides between dropping in and splitting. Two linear handles facing each other give a
    // linear point, which stays on the straight segment. The all-smooth case counts only for a
    // curve of exactly two points; with three smooth points, a click between two of them splits
    // the segment.
    if (left < 0 || right < 0 || c.modifiers == modifier_shift) {
        mode = Handle_Mode_Smooth;
    } else if (l.mode_out == Handle_Mode_Linear && r.mode_in == Handle_Mode_Linear) {
        mode = Handle_Mode_Linear;
    } else if (point_count == 2 && l.mode_in == Handle_Mode_Smooth && l.mode_out == Handle_Mode_Smooth &&
               r.mode_in == Handle_Mode_Smooth && r.mode_out == Handle_Mode_Smooth) {
        mode = Handle_Mode_Smooth;
    } else {
        append = false;
    }

    if (append) {
        added.x = vx;
        // With shift the point goes on the neutral line instead of on the curve: at a slope of 1,
        // a click at x = 0.25 gives y = 0.25, whatever the pointer's row.
        added.y = (c.modifiers & modifier_shift) != 0 ? vx * curve_neutral_slope.load() : vy;
        added.mode_in = mode;
        added.mode_out = mode;
        // Placeholders: the automatic handles are recomputed when the next
        // proxy is made over the curve.
        if (right >= 0) {
            // The out handle is mirrored for the in side, so both lie on one line through the
            // point: out (0.1, 0.2) gives in (0.1, -0.2), which ends at (x - 0.1, y - 0.2).
            added.in_dx = r.out_dx;
            added.in_dy = -r.out_dy;
            added.out_dx = r.out_dx;
            added.out_dy = r.out_dy;
        } else {
            added.in_dx = l.in_dx;
            added.in_dy = l.in_dy;
            added.out_dx = l.in_dx;
            added.out_dy = l.in_dy;
        }
    } else {
        // Split the segment at the clicked x (de Casteljau): the curve keeps
        // its shape, the new point and the facing handles become manual.
        const Point2 p0{l.x, l.y};
        // The two inner control points in absolute coordinates, using the handle signs described
        // at knob_position.
        const Point2 p1{l.x + l.out_dx, l.y + l.out_dy};
        const Point2 p2{r.x - r.in_dx, r.y + r.in_dy};
        const Point2 p3{r.x, r.y};
        // Coefficients of x(t) = a t^3 + b t^2 + cc t + p0.x, which is solved for x(t) = vx. With
        // control points at x = 0, 1/3, 2/3 and 1, a and b vanish and cc is 1, so t equals vx.
        const float a = 3.0f * p1.x + (p3.x - 3.0f * p2.x) - p0.x;
        const float b = 3.0f * p0.x - 6.0f * p1.x + 3.0f * p2.x;
        const float cc = 3.0f * p1.x - 3.0f * p0.x;
        const float t = static_cast<float>(solve_bezier_cubic(p0.x, cc, b, a, vx));
        const Point2 pa = lerp(p0, p1, t);
        const Point2 pb = lerp(p1, p2, t);
        const Point2 pc = lerp(p2, p3, t);
        const Point2 pd = lerp(pa, pb, t);
        const Point2 pe = lerp(pb, pc, t);
        // For control heights 0, 0, 1, 1 and t = 0.5, pa, pb and pc have y = 0, 0.5 and 1, pd and
        // pe 0.25 and 0.75, and m 0.5. The left half is p0, pa, pd, m and the right half m, pe,
        // pc, p3.
        const Point2 m = lerp(pd, pe, t);
        // Tested before the neighbours are touched: set_handle changes the curve at once, and
        // returning after it would leave the handles shortened with no point between them.
        if (!finite(m.x, m.y) || !finite(pd.x, pd.y) || !finite(pe.x, pe.y) || !finite(pa.x, pa.y) ||
            !finite(pc.x, pc.y)) {
            return;
        }
        // The left point's out handle shrinks to t of its length and the right point's in handle
        // to 1 - t. Without this the two halves would not retrace the old segment.
        proxy.set_handle(left, false, pa.x - p0.x, pa.y - p0.y);
        proxy.set_handle(right, true, r.x - pc.x, pc.y - r.y);
        added.x = m.x;
        added.y = m.y;
        added.in_dx = m.x - pd.x;
        added.in_dy = pd.y - m.y;
        added.out_dx = pe.x - m.x;
        added.out_dy = pe.y - m.y;
        added.mode_in = Handle_Mode_Manual;
        added.mode_out = Handle_Mode_Manual;
    }
    if (!finite(added.x, added.y) || !finite(added.in_dx, added.in_dy) || !finite(added.out_dx, added.out_dy)) {
        return;
    }

    proxy.set_point(slot, added);
    proxy.set_enabled(slot, true);
    selection->select_all(false);
    selection->set_selected(slot, true);
    selection->set_active(static_cast<std::int32_t>(slot));
    // The same gesture goes on to move the new point. The proxy's sorted
    // slots do not know it yet, so it is saved by hand.
    edit_state->drag_mode = Spline_Drag_Points;
    c.drag_id = drag_id;
    c.reference_x = 0;
    c.reference_y = 0;
    for (bool& s : edit_state->saved) s = false;
    edit_state->saved_position[slot] = proxy.position(slot);
    edit_state->saved[slot] = true;
    event.handled = true;
}

void Spline_1d::drag(Event& event, const Drag_Event_Payload& d) {
    // The editor state is shared by several curves, so without this comparison a drag begun in one
    // editor would also move the points of another.
    if (d.drag_id != drag_id) return;
    switch (edit_state->drag_mode) {
    case Spline_Drag_Rubber_Band:
        drag_rubber_band(d);
        event.handled = true;
        break;
    case Spline_Drag_Points: {
        const std::int32_t a = selection->active();
        // The active slot indexes the saved arrays in drag_points, so it is checked against their
        // size first. The event stays unhandled if no point is active.
        if (a < 0 || a >= Curve::max_points) return;
        drag_points(d);
        event.handled = true;
        break;
    }
    case Spline_Drag_In_Handle:
    case Spline_Drag_Out_Handle: {
        const std::int32_t slot = edit_state->handle_point;
        if (slot < 0 || slot >= Curve::max_points) return;
        const bool in = edit_state->drag_mode == Spline_Drag_In_Handle;
        // The knob keeps the offset it had from the pointer at the click.
        const long tx = static_cast<long>(d.x + (d.reference_x - d.click_x));
        long ty = static_cast<long>(d.y + (d.reference_y - d.click_y));
        // Shift keeps the knob on its point's row, which gives dy = 0 and a flat handle.
        if ((d.modifiers & modifier_shift) != 0) ty = point_position(slot).y;
        drag_handle_to(slot, in, tx, ty);
        event.handled = true;
        break;
    }
    default:
        break;
    }
}

// The selection is worked out afresh from the whole band at each step, so points the band no
// longer covers lose their flag again. Once shown, the band stays visible even if the pointer
// returns to its start.
void Spline_1d::drag_rubber_band(const Drag_Event_Payload& d) {
    Spline_Edit_State& s = *edit_state;
    s.band_x1 = static_cast<std::int32_t>(d.x);
    s.band_y1 = static_cast<std::int32_t>(d.y);
    const bool small = std::abs(static_cast<long>(s.band_x1) - s.band_x0) < band_dead_zone &&
                       std::abs(static_cast<long>(s.band_y1) - s.band_y0) < band_dead_zone;
    if (!small || s.rubber_band_visible) {
        if (!s.rubber_band_visible) {
            selection->select_all(false);
            s.rubber_band_visible = true;
        }
        const long x0 = std::min(s.band_x0, s.band_x1);
        const long x1 = std::max(s.band_x0, s.band_x1);
        const long y0 = std::min(s.band_y0, s.band_y1);
        const long y1 = std::max(s.band_y0, s.band_y1);
        bool any = false;
        for (std::int64_t slot : proxy.sorted_indices()) {
            if (!proxy.enabled(slot)) continue;
            const Vector_2<long> p = point_position(slot);
            // The left and top edges belong to the band, the right and bottom ones do not: a band
            // from column 10 to 20 catches columns 10 to 19.
            const bool inside = p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
            selection->set_selected(slot, inside);
            if (inside) {
                any = true;
                if (selection->active() < 0) selection->set_active(static_cast<std::int32_t>(slot));
            }
        }
        if (!any) selection->set_active(-1);
    }
    if (d.last) s.rubber_band_visible = false;
}

void Spline_1d::drag_points(const Drag_Event_Payload& d) {
    const Spline_Edit_State& s = *edit_state;
    const std::int32_t a = selection->active();
    // The whole movement is measured from the active point's saved position, so without one there
    // is nothing to measure from.
    if (!s.saved[a]) return;
    const float xs = x_scale();
    const float ys = y_scale();
    const long mx = std::clamp(static_cast<long>(d.x), graph.left, graph.right - 1);
    const long my = std::clamp(static_cast<long>(d.y), graph.top, graph.bottom - 1);
    // Judged by the raw pointer, not the clamped one, which could never leave the graph. Up to 35
    // columns or 25 rows outside, the points simply rest at the edge.
    const bool outside = d.x < graph.left - drag_out_columns || d.x > graph.right + drag_out_columns ||
                         d.y < graph.top - drag_out_rows || d.y > graph.bottom + drag_out_rows;

    // The active point follows the clamped pointer; the group moves with it.
    const Vector_2<long> pa = to_pixel(s.saved_position[a].x, s.saved_position[a].y);
    // Measured from the active point's pixel and not from the click, so that point jumps under the
    // pointer and the grab offset is dropped. dy counts downwards, which is why it is subtracted
    // from y below.
    const float dx = static_cast<float>(mx - pa.x) / xs;
    const float dy = static_cast<float>(my - pa.y) / ys;

    // Snap the group so that the point nearest to x = 0 or 1 (and y = 0 or
    // 1) within 7 pixels lands on that line.
    const float threshold_x = snap_pixels / xs;
    const float threshold_y = snap_pixels / ys;
    // sx and sy start at the limit and then hold the smallest correction found so far. At 100
    // pixels per unit the limit is 0.07; points at x = 0.96 and x = 0.03 offer 0.04 and -0.03, and
    // -0.03 wins.
    float sx = threshold_x;
    float sy = threshold_y;
    for (std::int64_t slot = 0; slot < Curve::max_points; ++slot) {
        if (!s.saved[slot]) continue;
        const float x = s.saved_position[slot].x + dx;
        const float y = s.saved_position[slot].y - dy;
        if (std::fabs(x) < std::fabs(sx)) sx = -x;
        if (std::fabs(x - 1.0f) < std::fabs(sx)) sx = 1.0f - x;
        if (std::fabs(y) < std::fabs(sy)) sy = -y;
        if (std::fabs(y - 1.0f) < std::fabs(sy)) sy = 1.0f - y;
    }
    // A value still at the limit means no point was near a line, so the group is not shifted.
    // Otherwise every saved point gets the same shift, which keeps the spacing of the group.
    if (!(std::fabs(sx) < threshold_x)) sx = 0.0f;
    if (!(std::fabs(sy) < threshold_y)) sy = 0.0f;

    for (std::int64_t slot = 0; slot < Curve::max_points; ++slot) {
        if (!s.saved[slot]) continue;
        const float x = s.saved_position[slot].x + dx + sx;
        const float y = s.saved_position[slot].y - dy + sy;
        if (!finite(x, y)) continue;
        proxy.set_position(slot, x, y);
        // Dragging points out of the graph removes them; dragging back
        // brings them back.
        proxy.set_enabled(slot, !outside);
    }
}

// Points are tested before knobs here, while click does it the other way round. The cursor still
// agrees: without option both show the same pen, and with option the click deletes the point
// before it looks at knobs. Where nothing applies, the event is left unhandled.
void Spline_1d::hover(Event& event, Hover_Event_Payload& h) {
    const Vector_2<long> pointer{static_cast<long>(h.x), static_cast<long>(h.y)};
    if (!inside_graph(pointer)) return;
    const bool option = (h.modifiers & modifier_option) != 0;
    bool knob_in = false;
    if (point_hit(pointer) >= 0) {
        h.cursor = option ? cursor_pen_delete : cursor_pen_drag;
    } else if (handle_hit(pointer, knob_in) >= 0) {
        h.cursor = cursor_pen_drag;
    } else if (curve_hit(pointer, proxy.control_points())) {
        h.cursor = cursor_pen_add;
    } else if (option) {
        h.cursor = cursor_crosshairs;
    } else {
        return;
    }
    event.handled = true;
}

} // namespace qd::gui
