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
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curves_panel.h"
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

class Ostrova_Parameter : public Custom_Parameter_Implementation {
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

    // The edited curve's active point, when its slot is enabled.
    bool get_active_point(float* x, float* y);
    // Moves the selected points of the edited curve by the offset that puts
    // the active point, from where it is now, on (x, y). Without an enabled
    // active point nothing moves. Reports a data change when a point moved.
    void move_selected_points(float x, float y);
    // The input bar's colour at the x of the current curve's active point;
    // black without an active index.
    Color_Rgb_32f active_point_input_colour();
    // Makes the curve (held to 0..7) current and reports a panel-state change.
    void set_current_curve(std::int32_t index);

    // One curve editor of the panel over the event's working copy of the
    // data: the active one edits, a passive one only draws (at a fifth of
    // its alpha).
    void make_curve_editor(gui::Event& event, Ostrova_Data& data, std::int64_t curve, Vector_2<long> size,
                           bool active, Color_Rgb_32f colour,
                           const gui::Curves_Panel_View<Ostrova_Gui_Data>& view);
};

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
