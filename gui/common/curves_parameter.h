// The curve parameter handler both plug-ins share: the tables of its three
// blocks, the panel event around the plug-in's own bars and passive curves,
// the curve editors, and the edits of the current curve's active point that
// the effect controls make. A small traits type says what differs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "base/gui/widget.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curves_artwork.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_navigation.h"
#include "gui/common/curves_panel.h"
#include "gui/common/curves_tools.h"
#include "gui/common/histogram_data.h"
#include "gui/common/spline_1d.h"
#include "kernels/pixel.h"
#include "util/assert.h"

namespace qd::gui {

// On a draw event, queues the plug-in's histogram draw function for the
// channel's type (its draw_curves_histogram), bound to the event's frames and
// the store, which must outlive the draw list: it lives in the transient
// state.
template <class Channel>
void queue_curves_histogram(Event& event, Rectangle<long> area, HistogramState state, Channel channel,
                            Histogram_Data* store, Rectangle<float> view) {
    auto* draw = payload_of<Draw_Event_Payload>(event);
    if (draw == nullptr) return;
    queue_draw(*draw, [frames = draw->sequence_access, area, view, state, channel, store](
                          Gui_Layer page, const Render_Context& context) {
        draw_curves_histogram(page, context, frames, area, view, state, channel, store);
    });
}

// The three blocks of a plug-in's curve parameter, which its traits name by
// deriving from this; the number of curves is that of the data's array.
template <class Data_, class Gui_Data_, class Temp_Gui_Data_>
struct Curves_Blocks {
    using Data = Data_;
    using Gui_Data = Gui_Data_;
    using Temp_Gui_Data = Temp_Gui_Data_;
    static constexpr auto curve_count = static_cast<std::int32_t>(std::extent_v<decltype(Data_::curves)>);
};

// Traits names the plug-in's blocks (a Curves_Blocks) and what its panel
// does in its own way:
//   default_view: the panel's default view (x from left to right, y from
//     top to bottom);
//   all_quadrants: whether the navigation labels negative changes;
//   current_curve(gui): the stored current curve held to the curves;
//   linked_curve(data, k): the curve that curve k is edited as;
//   point_curve(data, gui): the curve the active-point edits work on, or
//     -1 for none;
//   curve_colour(data, k), gradient(data, k): curve k's line colour and the
//     gradient of its bars;
//   default_curve(k, proxy): the reset of curve k;
//   editor_style(layout, colour): the look of an editor;
//   histogram_channel(data, k): the channel of curve k's histogram;
//   draw_panel(handler, event, layout, data, current, size, view): the
//     frame, the bars and the passive curves of a draw event.
template <class Traits>
class Curves_Parameter : public Custom_Parameter_Implementation {
public:
    using Data = typename Traits::Data;
    using Gui_Data = typename Traits::Gui_Data;
    using Temp_Gui_Data = typename Traits::Temp_Gui_Data;

    // Each call makes a new table; the caller holds it.
    std::shared_ptr<Custom_Data_Functions> data_functions() override {
        return std::make_shared<Custom_Data_Functions_Implementation<Data>>();
    }
    std::shared_ptr<Custom_Data_Functions> gui_data_functions() override {
        return std::make_shared<Custom_Gui_Data_Functions_Implementation<Gui_Data>>();
    }
    std::shared_ptr<Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override {
        return std::make_shared<Custom_Temp_Gui_Data_Functions_Implementation<Temp_Gui_Data>>();
    }

    // The curve panel: one click, drag, hover or draw event on a panel of
    // the given size. It edits a working copy of the curve data, which goes
    // back into the host's block only when a widget changed it: drawing and
    // hovering never change the stored curves.
    void gui(Event& event, Vector_2<long> size) override {
        Custom_Parameter* host = host_implementation();
        auto* temp = static_cast<Temp_Gui_Data*>(host->temp_gui_data());
        // Outside a panel context there is no editor or navigation state to work with.
        if (temp == nullptr) return;
        Gui_Data& gui_data = *static_cast<Gui_Data*>(host->gui_data());
        Curves_Panel_Data<Data> panel_data(static_cast<Data*>(host->data()));
        Data& data = panel_data.data();

        const Curves_Layout layout(size);
        const std::int32_t current = Traits::current_curve(gui_data);
        const std::int32_t edited = Traits::linked_curve(data, current);
        constexpr Rectangle<float> home = Traits::default_view;
        Curves_Panel_View<Gui_Data> view(gui_data, home.left, home.right, home.top, home.bottom);
        const Curve_Proxy proxy(&data.curves[edited]);
        const Point_Selection& selection = gui_data.selection[edited];

        curves_view_controls(event, layout, proxy, selection, view.block, home.left, home.right, home.top,
                             home.bottom);
        curves_tools(
            event, layout, [current](Curve_Proxy p) { Traits::default_curve(current, p); }, proxy, view.block);
        curves_mode_toolbar(event, layout, proxy, selection);
        make_curve_editor(event, data, edited, size, true, Traits::curve_colour(data, current), view);
        Traits::draw_panel(*this, event, layout, data, current, size, view);

        const Rectangle<float> shown = view.view_rectangle();
        curves_view_navigation(event, layout, Traits::all_quadrants, view.block, temp->navigation, shown.left,
                               shown.right, shown.top, shown.bottom, view.label_scale);
        push_curves_histogram(event, layout.rect(Curves_Layout::Area_Graph_Histogram),
                              Curves_Layout::Area_Graph_Histogram, static_cast<HistogramState>(view.block.histogram),
                              Traits::histogram_channel(data, current), &temp->histogram, shown);
        curves_decorations(event, layout, panel_background(event));

        view.finish(event, gui_data);
        panel_data.finish(event);
    }

    // The edited curve's active point, when its slot is enabled.
    bool get_active_point(float* x, float* y) {
        const Data& data = stored_data();
        const Gui_Data& gui_data = stored_gui_data();
        const std::int32_t k = Traits::point_curve(data, gui_data);
        if (k < 0) return false;
        const std::int32_t a = gui_data.selection[k].active();
        if (!slot_in_range(a)) return false;
        // Read from a copy: a proxy recomputes handles, and reading must not
        // change the stored curve.
        Curve curve = data.curves[k];
        const Curve_Proxy proxy(&curve);
        if (!proxy.enabled(a)) return false;
        const Curve_Position p = proxy.position(a);
        *x = p.x;
        *y = p.y;
        return true;
    }

    // Moves the selected points of the edited curve by the offset that puts
    // the active point, from where it is now, on (x, y). Without an enabled
    // active point nothing moves. Reports a data change when a point moved.
    void move_selected_points(float x, float y) {
        Data& data = stored_data();
        const Gui_Data& gui_data = stored_gui_data();
        const std::int32_t k = Traits::point_curve(data, gui_data);
        if (k < 0) return;
        const Point_Selection& selection = gui_data.selection[k];
        const std::int32_t a = selection.active();
        if (!slot_in_range(a)) return;
        Curve_Proxy proxy(&data.curves[k]);
        // The offset is taken from where the active point is now; a disabled
        // slot keeps a stale position that no longer stands for any point.
        if (!proxy.enabled(a)) return;
        const Curve_Position from = proxy.position(a);
        const float dx = x - from.x;
        const float dy = y - from.y;
        bool moved = false;
        for (std::int64_t i = 0; i < Curve::max_points; ++i) {
            if (!selection.is_selected(i)) continue;
            const Curve_Position p = proxy.position(i);
            proxy.set_position(i, p.x + dx, p.y + dy);
            moved = true;
        }
        proxy.update_handles();
        if (moved) host_implementation()->data_changed();
    }

    // The input bar's colour at the x of the stored current curve's active
    // point, at a quarter shade; black without an active index or with a
    // current curve outside the curves.
    Color_Rgb_32f active_point_input_colour() {
        const Data& data = stored_data();
        const Gui_Data& gui_data = stored_gui_data();
        const std::int32_t k = gui_data.current;
        if (!curve_in_range(k)) return black();
        const std::int32_t a = gui_data.selection[k].active();
        if (!slot_in_range(a)) return black();
        return Traits::gradient(data, k)(static_cast<double>(data.curves[k].points[a].x), 0.25);
    }

    // Makes the curve (held to the curves) current and reports a panel-state
    // change, also when it was current already.
    void set_current_curve(std::int32_t index) {
        stored_gui_data().current = std::clamp(index, std::int32_t{0}, Traits::curve_count - 1);
        host_implementation()->gui_data_changed();
    }

    // The display factor of the node values; reports a panel-state change.
    void set_scale(float factor) {
        stored_gui_data().scale = factor;
        host_implementation()->gui_data_changed();
    }

    // One curve editor of the panel over the event's working copy of the
    // data: the active one edits, a passive one only draws (at a fifth of
    // its alpha).
    void make_curve_editor(Event& event, Data& data, std::int64_t curve, Vector_2<long> size, bool active,
                           Color_Rgb_32f colour, const Curves_Panel_View<Gui_Data>& view) {
        QD_ASSERT(curve >= 0 && curve < Traits::curve_count);
        Custom_Parameter* host = host_implementation();
        auto* temp = static_cast<Temp_Gui_Data*>(host->temp_gui_data());
        QD_ASSERT(temp != nullptr);
        Gui_Data& gui_data = *static_cast<Gui_Data*>(host->gui_data());
        const Curves_Layout layout(size);
        Curve_Proxy proxy(&data.curves[curve]);
        proxy.update_handles();
        const Spline_1d_Style style = Traits::editor_style(layout, colour);
        const Rectangle<float> shown = view.view_rectangle();
        // The widget draws through its own copy in the draw list.
        const auto editor = std::make_shared<Spline_1d>(
            event, layout.rect(Curves_Layout::Area_Graph_Curves), Curves_Layout::Area_Graph_Curves, proxy,
            &gui_data.selection[curve], &temp->edit_state, active, view.block.tool_state != Tool_Edit, style,
            shown.left, shown.right, shown.top, shown.bottom);
        (void)editor;
    }

    // The passive editors of every curve but the current one, from the last
    // curve down, each drawing the curve it is edited as in its own colour.
    void make_passive_curve_editors(Event& event, Data& data, std::int32_t current, Vector_2<long> size,
                                    const Curves_Panel_View<Gui_Data>& view) {
        for (std::int32_t k = Traits::curve_count - 1; k >= 0; --k) {
            if (k == current) continue;
            make_curve_editor(event, data, Traits::linked_curve(data, k), size, false, Traits::curve_colour(data, k),
                              view);
        }
    }

protected:
    Data& stored_data() const { return *static_cast<Data*>(host_implementation()->data()); }
    Gui_Data& stored_gui_data() const { return *static_cast<Gui_Data*>(host_implementation()->gui_data()); }

    static bool curve_in_range(std::int32_t k) { return k >= 0 && k < Traits::curve_count; }
    static bool slot_in_range(std::int32_t slot) { return slot >= 0 && slot < Curve::max_points; }
    static Color_Rgb_32f black() { return Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f); }
};

} // namespace qd::gui
