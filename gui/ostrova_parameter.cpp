// Ostrova's curve parameter handler: its tables, its curve panel, the
// operations on the active point, the histogram pair and the default curve.
#include "gui/ostrova_parameter.h"

#include <algorithm>

#include "base/gui/gradient.h"
#include "base/gui/widget.h"
#include "gui/common/curves_artwork.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_navigation.h"
#include "gui/common/curves_tools.h"
#include "gui/common/histogram_draw.h"
#include "gui/common/spline_1d.h"
#include "util/assert.h"

namespace qd {

namespace {

using gui::Curves_Layout;

// Read by the linked curve's index, so the order must match the curve numbering. The last entry,
// index 7, has a line colour here but no gradient of its own in ostrova_gradient_function.
constexpr Color_Rgb_32f curve_colours[ostrova_curve_count] = {
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 1.0f), // brightness
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 0.0f), // saturation
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 1.0f), // hue
    Color_Rgb_32f::from_rgb(1.0f, 0.0f, 0.0f), // red
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 0.0f), // green
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 1.0f), // blue
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f), // alpha
    Color_Rgb_32f::from_rgb(0.0f, 0.5f, 0.5f), // post blur
};

// The host keeps the block as an untyped pointer and the cast checks nothing, so the handler must
// already have its host implementation with an Ostrova_Data behind it. The result refers to the
// live block, not to a copy.
Ostrova_Data& data_of(const Ostrova_Parameter& handler) {
    return *static_cast<Ostrova_Data*>(handler.host_implementation()->data());
}

} // namespace

void ostrova_default_curve(Curve_Proxy proxy) {
    proxy.clear();
    const Curve_Point start{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    // The end point copies the start and changes only x, so the default is a flat line at 0 from
    // (0, 0) to (1, 0), not the identity.
    Curve_Point end = start;
    end.x = 1.0f;
    proxy.set_enabled(0, true);
    proxy.set_point(0, start);
    proxy.set_enabled(1, true);
    proxy.set_point(1, end);
    proxy.set_loop(false);
}

std::int32_t ostrova_current_curve(const Ostrova_Gui_Data& gui) {
    // Holds a damaged index to the curve table: -1 gives 0 and 9 gives 7.
    return std::clamp(gui.current, std::int32_t{0}, ostrova_curve_count - 1);
}

Color_Rgb_32f ostrova_curve_colour(const Ostrova_Data& data, std::int64_t k) {
    // Tested at 64 bits, before the narrowing below; 2^32 would otherwise become 0 and pass as the
    // first curve.
    if (k < 0 || k >= ostrova_curve_count)
        throw_assert("ASSERT_FAIL", "invalid curve index", "gui/ostrova_parameter", 155);
    const std::int32_t linked = ostrova_linked_curve(data, static_cast<std::int32_t>(k));
    // The linked index is derived from the data block, so it gets its own check before it reads
    // the table. The colour shown is that of the curve k is linked to, which may differ from k's
    // own entry.
    if (linked < 0 || linked >= ostrova_curve_count)
        throw_assert("ASSERT_FAIL", "invalid curve index", "gui/ostrova_parameter", 155);
    return curve_colours[linked];
}

Color_Rgb_32f ostrova_curve_colour(const Ostrova_Parameter& handler, std::int64_t k) {
    return ostrova_curve_colour(data_of(handler), k);
}

// Expects a base channel 0..6, not a curve index. Curve 7 passes the colour lookup but would fail
// here, so the callers in this file go through ostrova_resolved_base first.
gui::Gradient_Function ostrova_gradient_function(std::int64_t base) {
    switch (static_cast<std::uint64_t>(base)) {
    case 0:
    case 1:
    case 6: return gradient_grey;
    case 2: return gradient_hue;
    case 3: return gradient_red;
    case 4: return gradient_green;
    case 5: return gradient_blue;
    default: throw_assert("ASSERT_FAIL", "invalid base", "gui/ostrova_parameter", 100);
    }
}

Color_Rgb_32f Ostrova_Curve_Traits::curve_colour(const Ostrova_Data& data, std::int32_t k) {
    return ostrova_curve_colour(data, k);
}

gui::Gradient_Function Ostrova_Curve_Traits::gradient(const Ostrova_Data& data, std::int32_t k) {
    return ostrova_gradient_function(ostrova_resolved_base(data, k));
}

gui::Spline_1d_Style Ostrova_Curve_Traits::editor_style(const Curves_Layout& layout, Color_Rgb_32f colour) {
    // Both mark offsets are zero, so the marks do not reach out over the output bar.
    return gui::curves_editor_style(layout, colour, 0, 0);
}

void Ostrova_Curve_Traits::draw_panel(gui::Curves_Parameter<Ostrova_Curve_Traits>& handler, gui::Event& event,
                                      const Curves_Layout& layout, Ostrova_Data& data, std::int32_t current,
                                      Vector_2<long> size, const gui::Curves_Panel_View<Ostrova_Gui_Data>& view) {
    // Everything below only queues drawing, so other events have no business here.
    if (gui::payload_of<gui::Draw_Event_Payload>(event) == nullptr) return;
    gui::image_box(event, layout.rect(Curves_Layout::Area_Graph_Frame), Curves_Layout::Area_Graph_Frame, {5, 5},
                   gui::graph_frame_image());
    const gui::Gradient_Function gradient = ostrova_gradient_function(ostrova_resolved_base(data, current));
    const Rectangle<float> shown = view.view_rectangle();
    // Shows the input values alone, without applying the curve. The view rectangle is captured by
    // value, and view_x_at turns the position p into the x value shown there, so the bar follows
    // zoom and pan.
    gui::gradient_box(event, layout.rect(Curves_Layout::Area_Input_Bar), Curves_Layout::Area_Input_Bar,
                      [gradient, shown](double p, double t) { return gradient(gui::view_x_at(shown, p), t); });
    // The output bar is plain black at every position, whichever curve is current.
    gui::gradient_box(event, layout.rect(Curves_Layout::Area_Output_Bar), Curves_Layout::Area_Output_Bar,
                      [](double, double) { return Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f); });
    // Comes after the frame and both bars, so the curves are queued last.
    handler.make_passive_curve_editors(event, data, current, size, view);
}

void push_curves_histogram(gui::Event& event, Rectangle<long> area, long, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store, Rectangle<float> view) {
    // Only queues the work; counting and drawing happen in draw_curves_histogram below.
    gui::queue_curves_histogram(event, area, state, channel, store, view);
}

void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store) {
    // Only the one-channel histogram reads the channel, which the panel has
    // resolved to a base channel 0..6.
    std::int32_t selector = 0;
    // Black and selector 0 are mere fillers for the states that use no channel.
    Color_Rgb_32f colour = Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f);
    // The channel is translated only in this state, so in the others its value is never looked at.
    if (state == HistogramState_Channel) {
        selector = ostrova_channel_from_index(channel);
        colour = ostrova_histogram_colour(channel);
    }
    // Counting must come first, because the draw call takes its numbers from the store and not
    // from the frames. Both calls get the same state, so what is drawn matches what was counted.
    count_curves_histogram(context, frames, view, state, selector, store);
    draw_stored_histogram(page, area, state, colour, store);
}

} // namespace qd
