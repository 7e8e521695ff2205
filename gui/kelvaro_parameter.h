// The handler of Kelvaro's custom parameter "curve": the function tables of
// its three blocks, its curve panel with the histogram pair behind the
// graph, the operations on the current curve's active point that the
// parameter handling uses, and the two default curves that both the data
// defaults and the panel's reset action write.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Kelvaro/kelvaro_data.h"
#include "base/gui/widgets.h"
#include "gui/common/curve.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_panel.h"
#include "gui/common/curves_parameter.h"
#include "gui/common/histogram_data.h"
#include "kernels/pixel.h"

namespace qd {

// Writes the identity through the proxy: (0, 0) to (1, 1), smooth and
// linked, both handles of both points zero; only the next handle update
// recomputes them.
void kelvaro_default_curve(Curve_Proxy proxy);

// Writes the hue default through the proxy: one looping point at
// (0.5, 0.5), smooth and linked, with zero handles. With this plug-in's
// neutral slope 1 it stands for the line y = x.
void kelvaro_default_hue_curve(Curve_Proxy proxy);

// The panel's transient state between two custom-UI events: the editor's
// and the navigation's drag state and the histogram store.
struct Kelvaro_Temp_Gui_Data : Curves_Temp_Gui_Data {};

static_assert(std::is_trivially_copyable_v<Kelvaro_Temp_Gui_Data>,
              "the event bridge keeps and copies the transient state as plain bytes");

// The channel the panel shows and edits: the stored index held to 0..7, so
// that no index from a damaged block reaches the per-curve arrays.
std::int32_t kelvaro_current_channel(const Kelvaro_Gui_Data& gui);

// The line colour of a channel's curve; a channel outside 0..7 fails the
// check.
Color_Rgb_32f kelvaro_curve_colour(std::int64_t channel);

// The gradient of a channel's bars; a channel outside 0..7 fails the check.
gui::Gradient_Function kelvaro_gradient_function(std::int64_t channel);

// What Kelvaro's curve handler does in its own way: each channel edits its
// own curve, the reset of the hue curve is a looping point, its bars show
// what the curve makes of the input, and its view shows every value in and
// out.
struct Kelvaro_Curve_Traits : gui::Curves_Blocks<Kelvaro_Data, Kelvaro_Gui_Data, Kelvaro_Temp_Gui_Data> {
    // The panel's default view: every value in and out.
    static constexpr Rectangle<float> default_view{0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr bool all_quadrants = false;

    static std::int32_t current_curve(const Kelvaro_Gui_Data& gui) { return kelvaro_current_channel(gui); }
    static std::int32_t linked_curve(const Kelvaro_Data&, std::int32_t k) { return k; }
    // The stored current channel itself, and no curve outside 0..7.
    static std::int32_t point_curve(const Kelvaro_Data&, const Kelvaro_Gui_Data& gui) {
        return gui.current >= 0 && gui.current < kelvaro_channel_count ? gui.current : -1;
    }
    static Color_Rgb_32f curve_colour(const Kelvaro_Data&, std::int32_t k) { return kelvaro_curve_colour(k); }
    static gui::Gradient_Function gradient(const Kelvaro_Data&, std::int32_t k) {
        return kelvaro_gradient_function(k);
    }
    // The hue curve resets to its looping default, every other to the identity.
    static void default_curve(std::int32_t k, Curve_Proxy proxy);
    static gui::Spline_1d_Style editor_style(const gui::Curves_Layout& layout, Color_Rgb_32f colour);
    static Kelvaro_Channel histogram_channel(const Kelvaro_Data&, std::int32_t k) {
        return static_cast<Kelvaro_Channel>(k);
    }
    static void draw_panel(gui::Curves_Parameter<Kelvaro_Curve_Traits>& handler, gui::Event& event,
                           const gui::Curves_Layout& layout, Kelvaro_Data& data, std::int32_t current,
                           Vector_2<long> size, const gui::Curves_Panel_View<Kelvaro_Gui_Data>& view);
};

// The tables, the panel and the active-point operations are the shared
// handler's (gui/common/curves_parameter.h) over Kelvaro's traits; the output
// colour is Kelvaro's own.
class Kelvaro_Parameter : public gui::Curves_Parameter<Kelvaro_Curve_Traits> {
public:
    // The current channel's gradient colour at the active point's y, at a
    // quarter shade; black without an active index.
    Color_Rgb_32f active_point_output_colour();
};

// The base colour of a channel's one-channel histogram pair, and the two
// colours drawn from it: A for the input frame (grey 0.2 for rgb, otherwise
// 0.4 of the base plus (0.36, 0.288, 0.12)), B for the output frame (0.8 of
// the base).
inline constexpr Color_Rgb_32f kelvaro_histogram_colours[kelvaro_channel_count] = {
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 1.0f), // brightness
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 0.0f), // saturation
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 1.0f), // hue
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 1.0f), // rgb
    Color_Rgb_32f::from_rgb(1.0f, 0.0f, 0.0f), // red
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 0.0f), // green
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 1.0f), // blue
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f), // alpha
};
Color_Rgb_32f kelvaro_histogram_input_colour(Kelvaro_Channel channel);
Color_Rgb_32f kelvaro_histogram_output_colour(Kelvaro_Channel channel);

// On a draw event, queues the histogram's draw function, bound to the
// event's frames and the store (which must outlive the draw list: it lives
// in the transient state). The channel is a Kelvaro_Channel 0..7.
void push_curves_histogram(gui::Event& event, Rectangle<long> area, long id, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store, Rectangle<float> view);

// The draw function: counts what the state asks for over the view's x range
// into the store, then draws the store. One channel counts the channel's
// property of the input frame into array 0 and, when the output frame
// carries pixels, of the output frame into array 1, and draws the two over
// each other; RGB counts and draws the output's red, green and blue.
void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store);

} // namespace qd
