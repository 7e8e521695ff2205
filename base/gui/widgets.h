// The panel's widgets: image button, image, frame, image box, tinted image,
// gradient box and slider, each with the draw function it queues. A widget
// is called once per event with the event, its rectangle (x1 and y1
// excluded) and its id; it keeps nothing between events.
#pragma once

#include <cstdint>
#include <functional>

#include "base/after_effects/gui_event.h"
#include "base/gui/blend.h"
#include "base/vector.h"

namespace qd::gui {

// A colour of a gradient at a position along the bar (first) and a shade
// (second), both nominally 0..1.
using Gradient_Function = std::function<Color_Rgb_32f(double, double)>;

// Draws the normal or the highlight image; true only for a click inside.
// A disabled button is only dimmed: it takes clicks and hovers all the same.
bool image_button(Event& event, Rectangle<long> rect, std::int64_t id, bool highlighted, bool enabled,
                  Rgba_Image normal, Rgba_Image highlight, bool highlight_on_hover);
void image(Event& event, Rectangle<long> rect, std::int64_t id, Rgba_Image picture);
// Darkens the outer rectangle outside the inner one (both bounds of both
// included) while visible.
void frame(Event& event, Rectangle<long> rect, std::int64_t id, Rectangle<long> inner, bool visible);
// A nine-slice frame from the image, split at the given column and row; the
// inside keeps what was there.
void image_box(Event& event, Rectangle<long> rect, std::int64_t id, Vector_2<long> split, Rgba_Image picture);
// The colour blended through the mask, placed at the rectangle's top-left
// shifted by the mask's origin.
void tinted_image(Event& event, Rectangle<long> rect, std::int64_t id, Mask mask, Colour colour);
// Fills the rectangle opaquely with the function's colours.
void gradient_box(Event& event, Rectangle<long> rect, std::int64_t id, Gradient_Function function);
// A knob on a track; value 0 puts the knob at the left or bottom end, 1 at
// the right or top end. Only a click on the knob starts a drag; the drag
// writes the value and the result is true only for the slider's own drag.
// After a vertical drag the value measures the knob from the top (see
// slider_knob_position). A track no longer than the knob edits nothing.
bool slider(Event& event, Rectangle<long> rect, std::int64_t id, double& value, bool vertical, Rgba_Image knob);

// The knob's top-left for a value; a value that is not a number counts as
// 0.5 and others are held to 0..1, so the position is always on the track.
Vector_2<long> slider_knob_position(Rectangle<long> rect, double value, bool vertical, Rgba_Image knob);

// The bound draw functions; the render context is not used.
void draw_image_button(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, bool highlighted,
                       bool enabled, Rgba_Image normal, Rgba_Image highlight);
void draw_image(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, Rgba_Image picture);
void draw_frame(Gui_Layer page, Render_Context const& context, Rectangle<long> outer, Rectangle<long> inner,
                bool visible);
void draw_image_box(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, Vector_2<long> split,
                    Rgba_Image picture);
void draw_tinted_image(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, Mask mask,
                       Colour colour);
// An empty function throws std::bad_function_call.
void draw_gradient_box(Gui_Layer page, Render_Context const& context, Rectangle<long> rect,
                       Gradient_Function function);
void draw_slider(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, double value, bool vertical,
                 Rgba_Image knob);

} // namespace qd::gui
