// Grid, panning and zooming of the curve panel's graph.
#include "gui/common/curves_navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/gui/graph_grid.h"
#include "base/gui/widget.h"
#include "base/gui/widgets.h"

namespace qd::gui {

namespace {

using Area = Curves_Layout::Area;

// Moves the axis, keeping its span, so that its start lands on `target`.
void move_start_to(float& start, float& end, float target) {
    // The end moves first because the offset needs the old start: 0.2 to 1.2 with target 0 becomes
    // 0 to 1.
    end += target - start;
    start = target;
}

// Each event rebuilds the view from pan_start_view, saved at the click, and not from the previous
// event. Snapping therefore never accumulates, and the view leaves a snap once the pointer has
// moved far enough. sx and sy are pixels per curve unit.
void pan(const Drag_Event_Payload& drag, View_Block& view, const View_Navigation_State& navigation, float sx,
         float sy) {
    const float dx_pixels = static_cast<float>(drag.click_x - drag.x);
    const float dy_pixels = static_cast<float>(drag.click_y - drag.y);
    // Dragging 50 pixels right at sx = 100 gives dx = -0.5, so the view's start drops by half a
    // unit and the curve follows the pointer.
    float dx = dx_pixels / sx;
    float dy = dy_pixels / sy;
    // With shift only the axis along which the pointer moved farther counts.
    if ((drag.modifiers & modifier_shift) != 0) {
        // Compared in pixels, since the two axes may have different scales; a tie keeps the
        // vertical movement.
        if (std::fabs(dx_pixels) > std::fabs(dy_pixels))
            dy = 0.0f;
        else
            dx = 0.0f;
    }
    View_Block v = view;
    v.view_x_start = navigation.pan_start_view[0] + dx;
    v.view_x_end = navigation.pan_start_view[1] + dx;
    // Pixel rows grow downward and curve values upward, hence the minus: dragging down makes dy
    // negative and raises the view's start.
    v.view_y_start = navigation.pan_start_view[2] - dy;
    v.view_y_end = navigation.pan_start_view[3] - dy;
    // The bottom snaps to -1 or 0 and the left edge to 0 within 10 pixels.
    if (std::fabs(sy * (v.view_y_start + 1.0f)) < 10.0f) {
        // -1 is tested first, so at sy = 15 a start of -0.5, 7.5 pixels from both targets, goes to
        // -1. Below 10 pixels per unit, -1 itself lies within reach of 0, and the next line moves
        // it on to 0.
        move_start_to(v.view_y_start, v.view_y_end, -1.0f);
        if (std::fabs(sy) < 10.0f) move_start_to(v.view_y_start, v.view_y_end, 0.0f);
    } else if (std::fabs(sy * v.view_y_start) < 10.0f) {
        move_start_to(v.view_y_start, v.view_y_end, 0.0f);
    }
    if (std::fabs(sx * v.view_x_start) < 10.0f) move_start_to(v.view_x_start, v.view_x_end, 0.0f);
    // Both axes are accepted or neither is. After a refusal the view stays at its last accepted
    // place, and dragging back resumes from the same saved start.
    if (view_axis_sane(v.view_x_start, v.view_x_end) && view_axis_sane(v.view_y_start, v.view_y_end)) view = v;
}

// The zoom tool: dragging right or up zooms in about the click point.
void zoom_by_drag(const Drag_Event_Payload& drag, View_Block& view, View_Navigation_State& navigation,
                  const Rectangle<long>& graph) {
    const float w = static_cast<float>(graph.right - graph.left);
    const float h = static_cast<float>(graph.bottom - graph.top);
    // The click point as fractions of the graph, from its left and top edges, sets how much of the
    // change each end of the view takes. The caller has already checked that w and h are positive.
    const float fx = static_cast<float>(drag.click_x - graph.left) / w;
    const float fy = static_cast<float>(drag.click_y - graph.top) / h;
    const float dx = static_cast<float>(navigation.zoom_last_x - drag.x) / w;
    // Zooming in makes dx negative but dy positive, so -dx zooms both axes the same way; with a
    // fixed aspect, vertical pointer movement is ignored.
    const float dy = view.fixed_aspect ? -dx : static_cast<float>(navigation.zoom_last_y - drag.y) / h;
    // Each line works from the ends the line before it left, so the order matters. For a view 0 to
    // 1 clicked in its middle with dx = -0.1, the two passes shrink the x span to about 0.81.
    for (int twice = 0; twice < 2; ++twice) {
        view.view_x_start = view.view_x_start - fx * dx * (view.view_x_end - view.view_x_start);
        view.view_x_end = view.view_x_end + (1.0f - fx) * dx * (view.view_x_end - view.view_x_start);
        view.view_y_start = view.view_y_start + (1.0f - fy) * dy * (view.view_y_end - view.view_y_start);
        view.view_y_end = view.view_y_end - fy * dy * (view.view_y_end - view.view_y_start);
    }
    // The next event zooms the current view by its own step only, so the pointer is kept even if
    // the caller then restores an axis.
    navigation.zoom_last_x = static_cast<std::int32_t>(drag.x);
    navigation.zoom_last_y = static_cast<std::int32_t>(drag.y);
}

// The edit tool's zoom rectangle: shown once the drag has moved 3 pixels,
// taken as the new view when the button comes up.
void zoom_rectangle(const Drag_Event_Payload& drag, View_Block& view, View_Navigation_State& nav,
                    const Rectangle<long>& graph, float sx, float sy) {
    nav.zoom_rect_x1 = static_cast<std::int32_t>(drag.x);
    if (view.fixed_aspect) {
        // Equal spans in curve units; held to a range a pixel index can take.
        const float y = static_cast<float>(nav.zoom_rect_y0) + static_cast<float>(drag.x - nav.zoom_rect_x0) * sy / sx;
        // clamp lets NaN through, and converting NaN to an integer is undefined, so the starting
        // row replaces it. With sx = 100 and sy = 50, dragging 40 pixels right puts the corner 20
        // rows lower.
        nav.zoom_rect_y1 = std::isnan(y) ? nav.zoom_rect_y0 : static_cast<std::int32_t>(std::clamp(y, -1e9f, 1e9f));
    } else {
        nav.zoom_rect_y1 = static_cast<std::int32_t>(drag.y);
    }
    // The flag latches: once shown, the rectangle stays until the button comes up, even if the
    // pointer returns to its start.
    if (std::abs(drag.x - nav.zoom_rect_x0) > 2 || std::abs(drag.y - nav.zoom_rect_y0) >= 3) nav.zoom_rect_visible = true;
    if (!drag.last) return;
    // The size at release is tested again, so a rectangle dragged back to under 3 pixels in either
    // direction leaves the view alone. The height comes from the stored corner, which with a fixed
    // aspect is not the pointer's row.
    if (nav.zoom_rect_visible && std::abs(drag.x - nav.zoom_rect_x0) >= 3 &&
        std::abs(nav.zoom_rect_y1 - nav.zoom_rect_y0) >= 3) {
        // A drag to the left or upward leaves the corners reversed; sorting them keeps the new
        // view's starts below its ends.
        if (nav.zoom_rect_x1 < nav.zoom_rect_x0) std::swap(nav.zoom_rect_x0, nav.zoom_rect_x1);
        if (nav.zoom_rect_y1 < nav.zoom_rect_y0) std::swap(nav.zoom_rect_y0, nav.zoom_rect_y1);
        // The old starts are copied because both ends of an axis are measured from them, after the
        // start has been overwritten.
        const float xs = view.view_x_start, ys = view.view_y_start;
        const float left = static_cast<float>(graph.left), bottom = static_cast<float>(graph.bottom);
        view.view_x_start = xs + (static_cast<float>(nav.zoom_rect_x0) - left) / sx;
        view.view_x_end = xs + (static_cast<float>(nav.zoom_rect_x1) - left) / sx;
        // The lower edge on screen is the smaller curve value, so y1 gives the start. With bottom
        // 228, sy 218 and ys 0, rows 10 and 119 give a view from 0.5 to 1.
        view.view_y_start = ys + (bottom - static_cast<float>(nav.zoom_rect_y1)) / sy;
        view.view_y_end = ys + (bottom - static_cast<float>(nav.zoom_rect_y0)) / sy;
    }
    nav.zoom_rect_visible = false;
}

} // namespace

void curves_view_navigation(Event& event, const Curves_Layout& layout, bool all_quadrants, View_Block& view,
                            View_Navigation_State& navigation, float view_x_start, float view_x_end,
                            float view_y_start, float view_y_end, float label_scale) {
    const Rectangle<long> graph = layout.rect(Curves_Layout::Area_Graph_Grid);
    // Scales of the live block, which may differ from the view passed in for the grid. They are
    // used only behind the editable checks.
    const float sx = static_cast<float>(graph.right - graph.left) / (view.view_x_end - view.view_x_start);
    const float sy = static_cast<float>(graph.bottom - graph.top) / (view.view_y_end - view.view_y_start);
    const bool editable = layout.graph_editable();

    graph_grid(event, graph, Curves_Layout::Area_Graph_Grid, all_quadrants, graph_digits, view_x_start, view_x_end,
               view_y_start, view_y_end, label_scale, label_scale, 0.2);

    // Panning.
    if (editable && !event.handled) {
        if (auto* click = dynamic_cast<Click_Event_Payload*>(event.payload)) {
            // With the command key, a click pans whatever tool is chosen.
            if (is_inside(graph, click->x, click->y) &&
                (view.tool_state == Tool_Pan || (click->modifiers & modifier_command) != 0)) {
                navigation.pan_start_view[0] = view.view_x_start;
                navigation.pan_start_view[1] = view.view_x_end;
                navigation.pan_start_view[2] = view.view_y_start;
                navigation.pan_start_view[3] = view.view_y_end;
                // Later drag events are recognised by this id alone, so the pan continues when the
                // pointer leaves the graph.
                click->drag_id = Curves_Layout::Area_Graph_Pan;
                click->reference_x = 0;
                click->reference_y = 0;
                event.handled = true;
            }
        } else if (auto* drag = dynamic_cast<Drag_Event_Payload*>(event.payload)) {
            if (drag->drag_id == Curves_Layout::Area_Graph_Pan) {
                pan(*drag, view, navigation, sx, sy);
                event.handled = true;
            }
        } else if (auto* hover = dynamic_cast<Hover_Event_Payload*>(event.payload)) {
            if (is_inside(graph, hover->x, hover->y) &&
                (view.tool_state == Tool_Pan ||
                 (view.tool_state == Tool_Edit && (hover->modifiers & modifier_command) != 0))) {
                hover->cursor = cursor_hand;
                event.handled = true;
            }
        }
    }

    // The zoom rectangle darkens the graph around it while shown.
    const Rectangle<long> inner{std::min(navigation.zoom_rect_x0, navigation.zoom_rect_x1),
                                std::max(navigation.zoom_rect_x0, navigation.zoom_rect_x1),
                                std::min(navigation.zoom_rect_y0, navigation.zoom_rect_y1),
                                std::max(navigation.zoom_rect_y0, navigation.zoom_rect_y1)};
    // The corners are ordered for display because they are sorted in the state only at release.
    // The call comes before the return below, so handled events and small graphs reach it too.
    frame(event, layout.rect(Curves_Layout::Area_Graph_Zoom), Curves_Layout::Area_Graph_Zoom, inner,
          navigation.zoom_rect_visible);

    // An event that panning took must not start a zoom as well.
    if (event.handled || !editable) return;

    // Zooming.
    const Rectangle<long> zoom_area = layout.rect(Curves_Layout::Area_Graph_Zoom);
    if (auto* click = dynamic_cast<Click_Event_Payload*>(event.payload)) {
        if (is_inside(zoom_area, click->x, click->y) &&
            (view.tool_state == Tool_Zoom ||
             (view.tool_state == Tool_Edit && (click->modifiers & modifier_option) != 0))) {
            // One click seeds both gestures: the fixed corner of the zoom rectangle and the
            // previous pointer of the zoom tool. The opposite corner is written by the first drag,
            // before the rectangle can become visible.
            navigation.zoom_rect_x0 = navigation.zoom_last_x = static_cast<std::int32_t>(click->x);
            navigation.zoom_rect_y0 = navigation.zoom_last_y = static_cast<std::int32_t>(click->y);
            click->drag_id = Curves_Layout::Area_Graph_Zoom;
            click->reference_x = 0;
            click->reference_y = 0;
            event.handled = true;
        }
    } else if (auto* drag = dynamic_cast<Drag_Event_Payload*>(event.payload)) {
        if (drag->drag_id == Curves_Layout::Area_Graph_Zoom) {
            // Kept so that each axis can be restored separately: one axis at its limit does not
            // stop the other.
            const View_Block before = view;
            if (view.tool_state == Tool_Zoom)
                zoom_by_drag(*drag, view, navigation, zoom_area);
            else
                zoom_rectangle(*drag, view, navigation, zoom_area, sx, sy);
            // Zooming stops at the narrowest and the widest view: an axis that
            // would leave the bounds keeps its ends of the event's start.
            if (!view_axis_sane(view.view_x_start, view.view_x_end)) {
                view.view_x_start = before.view_x_start;
                view.view_x_end = before.view_x_end;
            }
            if (!view_axis_sane(view.view_y_start, view.view_y_end)) {
                view.view_y_start = before.view_y_start;
                view.view_y_end = before.view_y_end;
            }
            event.handled = true;
        }
    } else if (auto* hover = dynamic_cast<Hover_Event_Payload*>(event.payload)) {
        if (is_inside(zoom_area, hover->x, hover->y) && view.tool_state == Tool_Zoom) {
            hover->cursor = cursor_magnify;
            event.handled = true;
        }
    }
}

} // namespace qd::gui
