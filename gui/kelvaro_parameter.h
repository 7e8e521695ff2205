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
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curves_panel.h"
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

class Kelvaro_Parameter : public Custom_Parameter_Implementation {
public:
    // Each call makes a new table; the caller holds it.
    std::shared_ptr<Custom_Data_Functions> data_functions() override;
    std::shared_ptr<Custom_Data_Functions> gui_data_functions() override;
    std::shared_ptr<Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override;

    // The curve panel: one click, drag, hover or draw event on a panel of
    // the given size. It edits a working copy of the curve data, which goes
    // back into the host's block only when a widget changed it: drawing and
    // hovering never change the stored curves.
    void gui(gui::Event& event, Vector_2<long> size) override;

    // The current curve's active point, when its slot is enabled; false also
    // when the stored current channel is outside 0..7.
    bool get_active_point(float* x, float* y);
    // Moves the selected points of the current curve by the offset that puts
    // the active point, from where it is now, on (x, y). Without an enabled
    // active point nothing moves. Reports a data change when a point moved.
    void move_selected_points(float x, float y);
    // The current channel's gradient colour at the active point's x (input)
    // or y (output), at a quarter shade; black without an active index.
    Color_Rgb_32f active_point_input_colour();
    Color_Rgb_32f active_point_output_colour();
    // Makes the channel (held to 0..7) current and reports a panel-state
    // change, also when it was current already.
    void set_current_curve(std::int32_t channel);
    // The display factor of the node values; reports a panel-state change.
    void set_scale(float factor);

    // One curve editor of the panel over the event's working copy of the
    // data: the active one edits, a passive one only draws (at a fifth of
    // its alpha).
    void make_curve_editor(gui::Event& event, Kelvaro_Data& data, std::int64_t channel, Vector_2<long> size,
                           bool active, Color_Rgb_32f colour, const gui::Curves_Panel_View<Kelvaro_Gui_Data>& view);
};

// The line colour of a channel's curve; a channel outside 0..7 fails the
// check.
Color_Rgb_32f kelvaro_curve_colour(std::int64_t channel);

// The gradient of a channel's bars; a channel outside 0..7 fails the check.
gui::Gradient_Function kelvaro_gradient_function(std::int64_t channel);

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
