// The curve panel's decorations, view controls, tools and handle-mode
// toolbar.
#include "gui/common/curves_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/gui/alpha_box.h"
#include "base/gui/widget.h"
#include "base/gui/widgets.h"
#include "gui/common/curves_artwork.h"

namespace qd::gui {

namespace {

using Area = Curves_Layout::Area;

// ln 1.4 as a float: a slider step of 1/20 zooms by 1.4.
constexpr float ln_zoom_step = 0.33647221f;

Colour colour(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) { return argb(a, r, g, b); }

// A round button of the tool column, its normal and lit looks.
bool tool_button(Event& event, const Curves_Layout& layout, Area area, Sheet_Cell cell, bool highlighted) {
    // The area value picks the rectangle and is also handed to the widget as its identifier, so
    // one area must not serve two buttons. The result is true on the event in which the button was
    // pressed, which is when callers act.
    return image_button(event, layout.rect(area), area, highlighted, true, tool_button_image(sheet_normal(), cell),
                        tool_button_image(sheet_highlight(), cell), true);
}

} // namespace

Colour panel_background(const Event& event) {
    // This grey stands when the event carries no page.
    Colour c = argb(255, 58, 58, 58);
    // The bytes are copied as they lie, so the page's background must have the same size and
    // channel order as Colour.
    if (event.page != nullptr) std::memcpy(&c, &event.page->background, sizeof c);
    return c;
}

// What is called first lies on top, as with the mode toolbar's background, so the tool column's
// backing has to come before the panel box.
void curves_decorations(Event& event, const Curves_Layout& layout, Colour background) {
    tinted_image(event, layout.rect(Curves_Layout::Area_Tool_Column), Curves_Layout::Area_Tool_Column,
                 mask_tool_column(), colour(255, 97, 97, 97));
    alpha_box(event, layout.rect(Curves_Layout::Area_Panel), Curves_Layout::Area_Panel, {11, 11}, mask_panel_frame(),
              colour(255, 116, 116, 116), background);
}

// Counts how many factors of 1.4 the span is away from the default and maps -10..10 of them onto
// 1..0. A span of 1.4 times the default gives zoom 0.1 and value 0.45; half the default gives
// about -0.206 and 0.603. The ratio of the two spans must be positive, or the logarithm has no
// finite value.
float zoom_slider_value(float span, float default_span) {
    const float zoom = std::log(span / default_span) / ln_zoom_step / 10.0f;
    return (1.0f - std::clamp(zoom, -1.0f, 1.0f)) * 0.5f;
}

void curves_view_controls(Event& event, const Curves_Layout& layout, Curve_Proxy proxy,
                          const Point_Selection& selection, View_Block& view, float default_x_start,
                          float default_x_end, float default_y_start, float default_y_end) {
    // The open lock shows while fixed aspect is off, the closed one while on.
    if (image_button(event, layout.rect(Curves_Layout::Area_Fixed_Aspect), Curves_Layout::Area_Fixed_Aspect,
                     !view.fixed_aspect, true, sheet_cell(sheet_highlight(), Cell_Lock),
                     sheet_cell(sheet_normal(), Cell_Lock), false))
        view.fixed_aspect = !view.fixed_aspect;

    // The knob's position is derived from the view on every event rather than stored, so it
    // follows reset, fit and any other change of the view. The slider writes the dragged position
    // back into x_value.
    double x_value = zoom_slider_value(view.view_x_end - view.view_x_start, default_x_end - default_x_start);
    if (slider(event, layout.rect(Curves_Layout::Area_Zoom_Slider_X), Curves_Layout::Area_Zoom_Slider_X, x_value,
               false, knob_horizontal()))
        apply_zoom(0, proxy, selection, view, static_cast<float>(x_value), default_x_start, default_x_end,
                   default_y_start, default_y_end);

    // Computed only after the x slider has been handled: with fixed aspect, a drag there has
    // already changed the y span.
    double y_value = zoom_slider_value(view.view_y_end - view.view_y_start, default_y_end - default_y_start);
    if (slider(event, layout.rect(Curves_Layout::Area_Zoom_Slider_Y), Curves_Layout::Area_Zoom_Slider_Y, y_value,
               true, knob_vertical()))
        apply_zoom(1, proxy, selection, view, static_cast<float>(y_value), default_x_start, default_x_end,
                   default_y_start, default_y_end);

    // Only the four bounds return to the defaults; the tool, the fixed-aspect switch and the
    // histogram setting stay.
    if (tool_button(event, layout, Curves_Layout::Area_Reset_View, Cell_Reset_View, false)) {
        view.view_x_start = default_x_start;
        view.view_x_end = default_x_end;
        view.view_y_start = default_y_start;
        view.view_y_end = default_y_end;
    }
    if (tool_button(event, layout, Curves_Layout::Area_Fit_View, Cell_Fit_View, false))
        proxy.fit_view(view.view_x_start, view.view_x_end, view.view_y_end, view.view_y_start);
}

void apply_zoom(int axis, const Curve_Proxy& proxy, const Point_Selection& selection, View_Block& view, float value,
                float default_x_start, float default_x_end, float default_y_start, float default_y_end) {
    // The centre of the selected points, or of the view without them.
    float x_min = std::numeric_limits<float>::max(), x_max = std::numeric_limits<float>::lowest();
    // The limits start reversed, so the first selected point replaces all four. They mean nothing
    // until any is true.
    float y_min = x_min, y_max = x_max;
    bool any = false;
    for (std::int64_t i : proxy.sorted_indices()) {
        if (!selection.is_selected(i)) continue;
        const Curve_Point p = proxy.point(i);
        x_min = std::min(x_min, p.x);
        x_max = std::max(x_max, p.x);
        y_min = std::min(y_min, p.y);
        y_max = std::max(y_max, p.y);
        any = true;
    }
    // The work is done on a copy, so a refused zoom leaves every field of the caller's view as it
    // was.
    View_Block v = view;
    const float cx = any ? (x_min + x_max) * 0.5f : (v.view_x_start + v.view_x_end) * 0.5f;
    const float cy = any ? (y_min + y_max) * 0.5f : (v.view_y_start + v.view_y_end) * 0.5f;
    // The centre keeps its relative place in the view.
    const float fx = (cx - v.view_x_start) / (v.view_x_end - v.view_x_start);
    // The fraction may lie outside 0..1 when the selected points are out of sight; the formulas
    // below still hold. A current span of 0 makes it non-finite, and the check at the end then
    // refuses the result.
    const float fy = (cy - v.view_y_start) / (v.view_y_end - v.view_y_start);
    // Height over width of the default view. With defaults of 0..1 in x and -1..1 in y it is 2, so
    // an x span of 0.5 goes with a y span of 1.
    const float ratio = (default_y_end - default_y_start) / (default_x_end - default_x_start);
    if (axis == 0) {
        // The inverse of zoom_slider_value: 0.5 gives the default span, 0 about 28.9 times it and
        // 1 about 0.035 times it. For a default and current view of 0..1, a centre at 0.25 and
        // value 0.55, the span is 1 / 1.4 = 0.714 and the view becomes 0.071..0.786, with 0.25
        // still a quarter of the way in.
        const float span = std::pow(1.4f, (value - 0.5f) * -20.0f) * std::fabs(default_x_end - default_x_start);
        v.view_x_start = cx - span * fx;
        v.view_x_end = cx + span * (1.0f - fx);
        if (v.fixed_aspect) {
            v.view_y_start = cy - ratio * (span * fy);
            v.view_y_end = cy + ratio * (span * (1.0f - fy));
        }
    } else {
        const float span = std::pow(1.4f, (value - 0.5f) * 20.0f) * std::fabs(default_y_end - default_y_start);
        if (v.fixed_aspect) {
            v.view_x_start = cx - span * fx / ratio;
            v.view_x_end = cx + (1.0f - fx) * span / ratio;
        }
        v.view_y_start = cy - span * fy;
        v.view_y_end = cy + span * (1.0f - fy);
    }
    // Both axes are taken or neither. With fixed aspect, an axis pushed out of bounds by the ratio
    // therefore also stops the one being dragged, and the proportions survive.
    if (view_axis_sane(v.view_x_start, v.view_x_end) && view_axis_sane(v.view_y_start, v.view_y_end)) view = v;
}

void curves_tools(Event& event, const Curves_Layout& layout, std::function<void(Curve_Proxy)> reset_curve,
                  Curve_Proxy proxy, View_Block& view) {
    if (tool_button(event, layout, Curves_Layout::Area_Tool_Edit, Cell_Edit, view.tool_state == Tool_Edit))
        view.tool_state = Tool_Edit;
    if (tool_button(event, layout, Curves_Layout::Area_Tool_Pan, Cell_Pan, view.tool_state == Tool_Pan))
        view.tool_state = Tool_Pan;
    if (tool_button(event, layout, Curves_Layout::Area_Tool_Zoom, Cell_Zoom, view.tool_state == Tool_Zoom))
        view.tool_state = Tool_Zoom;
    if (tool_button(event, layout, Curves_Layout::Area_Reset_Curve, Cell_Reset_Curve, false)) {
        // The callback supplies the default curve and must not be empty, since calling an empty
        // std::function throws. The handles are updated afterwards, from the points it leaves.
        reset_curve(proxy);
        proxy.update_handles();
    }
    if (tool_button(event, layout, Curves_Layout::Area_Invert_Curve, Cell_Invert, false)) {
        // Points of equal y would stand at one x, and their text would not
        // reopen as the curve shown.
        proxy.invert();
        proxy.hold_points_apart();
    }
    if (tool_button(event, layout, Curves_Layout::Area_Histogram, Cell_Histogram, view.histogram != 0)) {
        // Off, one channel, RGB, off; a stored value outside them stays.
        if (view.histogram == 0 || view.histogram == 1)
            ++view.histogram;
        else if (view.histogram == 2)
            view.histogram = 0;
    }
}

void curves_mode_toolbar(Event& event, const Curves_Layout& layout, Curve_Proxy proxy,
                         const Point_Selection& selection) {
    const bool any = selection.any_selected();
    // With nothing selected there is no common mode to ask for, so both sides show Manual. The
    // modes are read before any click is applied.
    const std::int32_t in = any ? proxy.common_in_mode(selection) : Handle_Mode_Manual;
    const std::int32_t out = any ? proxy.common_out_mode(selection) : Handle_Mode_Manual;
    bool double_click = false;
    if (auto* click = payload_of<Click_Event_Payload>(event)) double_click = click->double_click;

    // One row per button: in_side decides both which common mode lights it and which side of the
    // points a click writes.
    struct Mode_Button {
        Area area;
        Sheet_Cell cell;
        bool in_side;
        std::int32_t mode;
    };
    const Mode_Button buttons[] = {
        {Curves_Layout::Area_In_Smooth, Cell_In_Smooth, true, Handle_Mode_Smooth},
        {Curves_Layout::Area_In_Linear, Cell_In_Linear, true, Handle_Mode_Linear},
        {Curves_Layout::Area_In_Manual, Cell_In_Manual, true, Handle_Mode_Manual},
        {Curves_Layout::Area_Out_Manual, Cell_Out_Manual, false, Handle_Mode_Manual},
        {Curves_Layout::Area_Out_Linear, Cell_Out_Linear, false, Handle_Mode_Linear},
        {Curves_Layout::Area_Out_Smooth, Cell_Out_Smooth, false, Handle_Mode_Smooth},
    };
    // -1 means no button was pressed. The choice is only noted in the loop and applied after it,
    // so all six buttons are drawn from the same state.
    std::int32_t chosen = -1;
    bool chosen_in = true;
    for (const Mode_Button& b : buttons) {
        const bool lit = (b.in_side ? in : out) == b.mode;
        if (image_button(event, layout.rect(b.area), b.area, lit, any, sheet_cell(sheet_normal(), b.cell),
                         sheet_cell(sheet_highlight(), b.cell), true)) {
            chosen = b.mode;
            chosen_in = b.in_side;
        }
    }
    // Beneath the buttons: the background with the link symbol.
    image(event, layout.rect(Curves_Layout::Area_Mode_Toolbar), Curves_Layout::Area_Mode_Toolbar,
          proxy.common_linked(selection) == 1 ? toolbar_linked() : toolbar_unlinked());

    if (chosen != -1) {
        // A double click sets the mode on both sides of every point and links them all.
        if (double_click)
            for (std::int64_t i = 0; i < Curve::max_points; ++i) {
                if (!proxy.enabled(i)) continue;
                proxy.set_mode(i, chosen, true);
                proxy.set_mode(i, chosen, false);
                proxy.set_linked(i, true);
            }
        // A linked point takes the mode on both sides, an unlinked one only on the side clicked:
        // In Linear leaves an unlinked point's out side alone. After a double click this pass
        // merely repeats what is already set.
        for (std::int64_t i = 0; i < Curve::max_points; ++i) {
            if (!proxy.enabled(i) || !selection.is_selected(i)) continue;
            proxy.set_mode(i, chosen, chosen_in);
            if (proxy.point(i).linked) proxy.set_mode(i, chosen, !chosen_in);
        }
        proxy.update_handles();
    }

    // The link symbol is part of the background: the toggle has no images.
    if (image_button(event, layout.rect(Curves_Layout::Area_Linked), Curves_Layout::Area_Linked, false, true,
                     Rgba_Image{}, Rgba_Image{}, true)) {
        // A selection that is not uniformly linked is linked first; only the next press unlinks
        // it. Without a selection the loop changes nothing.
        const bool link = proxy.common_linked(selection) != 1;
        for (std::int64_t i = 0; i < Curve::max_points; ++i)
            if (proxy.enabled(i) && selection.is_selected(i)) proxy.set_linked(i, link);
    }
}

} // namespace qd::gui
