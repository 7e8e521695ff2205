// The handler of Ostrova's custom parameter "curve": the function tables of
// its three blocks, its curve panel with the histogram behind the graph,
// the operations on the current curve's active point that the parameter
// handling uses, and the default curve that both the data defaults and the
// panel's reset action write.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Ostrova/ostrova_channel.h"
#include "Ostrova/ostrova_data.h"
#include "base/gui/widgets.h"
#include "gui/common/curve.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_panel.h"
#include "gui/common/curves_parameter.h"
#include "gui/common/histogram_data.h"
#include "kernels/pixel.h"

namespace qd {

// Writes the default curve through the proxy: the flat line from (0, 0) to
// (1, 0), a change of nothing, with both handles of its two points zero (the
// next handle update recomputes them).
void ostrova_default_curve(Curve_Proxy proxy);

// The panel's transient state between two custom-UI events: the editor's
// and the navigation's drag state and the histogram store.
struct Ostrova_Temp_Gui_Data : Curves_Temp_Gui_Data {};

static_assert(std::is_trivially_copyable_v<Ostrova_Temp_Gui_Data>,
              "the event bridge keeps and copies the transient state as plain bytes");

// The curve the panel and the parameter handling treat as current: the
// stored index held to 0..7, so that no index from a damaged block reaches
// the per-curve arrays.
std::int32_t ostrova_current_curve(const Ostrova_Gui_Data& gui);

// What Ostrova's curve handler does in its own way: the curve edited for the
// current one is where its links lead, its bars follow the curve's base
// channel, and its view shows changes from -1 to 1.
struct Ostrova_Curve_Traits : gui::Curves_Blocks<Ostrova_Data, Ostrova_Gui_Data, Ostrova_Temp_Gui_Data> {
    // The panel's default view: all of the input, changes from -1 to 1.
    static constexpr Rectangle<float> default_view{0.0f, 1.0f, -1.0f, 1.0f};
    static constexpr bool all_quadrants = true;

    static std::int32_t current_curve(const Ostrova_Gui_Data& gui) { return ostrova_current_curve(gui); }
    static std::int32_t linked_curve(const Ostrova_Data& data, std::int32_t k) { return ostrova_linked_curve(data, k); }
    // The active-point edits work on where the current curve's links lead.
    static std::int32_t point_curve(const Ostrova_Data& data, const Ostrova_Gui_Data& gui) {
        return ostrova_linked_curve(data, ostrova_current_curve(gui));
    }
    // Colours and bars follow the curve's links and its base channel.
    static Color_Rgb_32f curve_colour(const Ostrova_Data& data, std::int32_t k);
    static gui::Gradient_Function gradient(const Ostrova_Data& data, std::int32_t k);
    static void default_curve(std::int32_t, Curve_Proxy proxy) { ostrova_default_curve(proxy); }
    static gui::Spline_1d_Style editor_style(const gui::Curves_Layout& layout, Color_Rgb_32f colour);
    static Ostrova_Channel histogram_channel(const Ostrova_Data& data, std::int32_t k) {
        return static_cast<Ostrova_Channel>(ostrova_resolved_base(data, k));
    }
    static void draw_panel(gui::Curves_Parameter<Ostrova_Curve_Traits>& handler, gui::Event& event,
                           const gui::Curves_Layout& layout, Ostrova_Data& data, std::int32_t current,
                           Vector_2<long> size, const gui::Curves_Panel_View<Ostrova_Gui_Data>& view);
};

// The tables, the panel and the active-point operations are the shared
// handler's (gui/common/curves_parameter.h) over Ostrova's traits.
class Ostrova_Parameter : public gui::Curves_Parameter<Ostrova_Curve_Traits> {};

// The line colour of the curve that curve k is shown as (where its links
// lead); k outside 0..7 fails the check.
Color_Rgb_32f ostrova_curve_colour(const Ostrova_Data& data, std::int64_t k);
Color_Rgb_32f ostrova_curve_colour(const Ostrova_Parameter& handler, std::int64_t k);

// The input bar's gradient for a base channel 0..6; any other fails.
gui::Gradient_Function ostrova_gradient_function(std::int64_t base);

// On a draw event not yet handled, queues the histogram's draw function,
// bound to the event's frames and the store (which must outlive the draw
// list: it lives in the transient state). `channel` holds the base-channel
// index 0..6 of the current curve, not a channel_value selector.
void push_curves_histogram(gui::Event& event, Rectangle<long> area, long id, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store, Rectangle<float> view);

// The draw function: counts the frame the state asks for over the view's x
// range into the store, then draws the store: the base channel of the input
// in that channel's colour, or red, green and blue of the output.
void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store);

} // namespace qd
