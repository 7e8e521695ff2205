// The curve panel's control groups: the decorations (the rounded panel and
// the tool column's backing), the view controls (fixed aspect, the two zoom
// sliders, reset and fit view), the tools (edit, pan, zoom, reset and invert
// the curve, the histogram display) and the handle-mode toolbar. Each is a
// group of widgets called on every event with the panel's layout.
#pragma once

#include <functional>

#include "base/after_effects/gui_event.h"
#include "base/gui/blend.h"
#include "gui/common/curve.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_view.h"

namespace qd::gui {

// The panel's background colour as the event's context carries it.
Colour panel_background(const Event& event);

// The panel as a grey rounded box on the host's background, with a darker
// backing behind the three tool buttons.
void curves_decorations(Event& event, const Curves_Layout& layout, Colour background);

// Fixed aspect, the zoom sliders, reset view and fit view.
void curves_view_controls(Event& event, const Curves_Layout& layout, Curve_Proxy proxy,
                          const Point_Selection& selection, View_Block& view, float default_x_start,
                          float default_x_end, float default_y_start, float default_y_end);

// Sets the span of one axis (0 x, 1 y) from a zoom slider's value, keeping
// the centre of the selected points (or of the view) where it is; with
// fixed aspect the other axis follows in the default view's ratio. A view
// that would leave the sane bounds is not taken.
void apply_zoom(int axis, const Curve_Proxy& proxy, const Point_Selection& selection, View_Block& view, float value,
                float default_x_start, float default_x_end, float default_y_start, float default_y_end);

// The slider value that shows a span: 0.5 for the default span, toward 1
// (right or top) for smaller spans, 0 or 1 from 1.4^10 times off.
float zoom_slider_value(float span, float default_span);

// Edit, pan and zoom tools, reset curve, invert curve, histogram display.
void curves_tools(Event& event, const Curves_Layout& layout, std::function<void(Curve_Proxy)> reset_curve,
                  Curve_Proxy proxy, View_Block& view);

// The in and out handle modes of the selected points and their link.
void curves_mode_toolbar(Event& event, const Curves_Layout& layout, Curve_Proxy proxy,
                         const Point_Selection& selection);

} // namespace qd::gui
