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

// The panel's default view: all of the input, changes from -1 to 1.
constexpr float default_x_start = 0.0f;
constexpr float default_x_end = 1.0f;
constexpr float default_y_start = -1.0f;
constexpr float default_y_end = 1.0f;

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

bool slot_in_range(std::int32_t slot) { return slot >= 0 && slot < Curve::max_points; }

Ostrova_Data& data_of(const Ostrova_Parameter& handler) {
    return *static_cast<Ostrova_Data*>(handler.host_implementation()->data());
}
Ostrova_Gui_Data& gui_data_of(const Ostrova_Parameter& handler) {
    return *static_cast<Ostrova_Gui_Data*>(handler.host_implementation()->gui_data());
}

} // namespace

void ostrova_default_curve(Curve_Proxy proxy) {
    proxy.clear();
    const Curve_Point start{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    Curve_Point end = start;
    end.x = 1.0f;
    proxy.set_enabled(0, true);
    proxy.set_point(0, start);
    proxy.set_enabled(1, true);
    proxy.set_point(1, end);
    proxy.set_loop(false);
}

std::int32_t ostrova_current_curve(const Ostrova_Gui_Data& gui) {
    return std::clamp(gui.current, std::int32_t{0}, ostrova_curve_count - 1);
}

std::shared_ptr<Custom_Data_Functions> Ostrova_Parameter::data_functions() {
    return std::make_shared<Custom_Data_Functions_Implementation<Ostrova_Data>>();
}

std::shared_ptr<Custom_Data_Functions> Ostrova_Parameter::gui_data_functions() {
    return std::make_shared<Custom_Gui_Data_Functions_Implementation<Ostrova_Gui_Data>>();
}

std::shared_ptr<Custom_Temp_Gui_Data_Functions> Ostrova_Parameter::temp_gui_data_functions() {
    return std::make_shared<Custom_Temp_Gui_Data_Functions_Implementation<Ostrova_Temp_Gui_Data>>();
}

Color_Rgb_32f ostrova_curve_colour(const Ostrova_Data& data, std::int64_t k) {
    if (k < 0 || k >= ostrova_curve_count)
        throw_assert("ASSERT_FAIL", "invalid curve index", "gui/ostrova_parameter", 155);
    const std::int32_t linked = ostrova_linked_curve(data, static_cast<std::int32_t>(k));
    if (linked < 0 || linked >= ostrova_curve_count)
        throw_assert("ASSERT_FAIL", "invalid curve index", "gui/ostrova_parameter", 155);
    return curve_colours[linked];
}

Color_Rgb_32f ostrova_curve_colour(const Ostrova_Parameter& handler, std::int64_t k) {
    return ostrova_curve_colour(data_of(handler), k);
}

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

void Ostrova_Parameter::gui(gui::Event& event, Vector_2<long> size) {
    Custom_Parameter* host = host_implementation();
    auto* temp = static_cast<Ostrova_Temp_Gui_Data*>(host->temp_gui_data());
    // Outside a panel context there is no editor or navigation state to work with.
    if (temp == nullptr) return;
    Ostrova_Gui_Data& gui_data = *static_cast<Ostrova_Gui_Data*>(host->gui_data());
    gui::Curves_Panel_Data<Ostrova_Data> panel_data(static_cast<Ostrova_Data*>(host->data()));
    Ostrova_Data& data = panel_data.data();

    const Curves_Layout layout(size);
    const std::int32_t current = ostrova_current_curve(gui_data);
    const std::int32_t edited = ostrova_linked_curve(data, current);
    const std::int32_t base = ostrova_resolved_base(data, current);
    gui::Curves_Panel_View<Ostrova_Gui_Data> view(gui_data, default_x_start, default_x_end, default_y_start,
                                                  default_y_end);
    const Curve_Proxy proxy(&data.curves[edited]);
    const Point_Selection& selection = gui_data.selection[edited];

    gui::curves_view_controls(event, layout, proxy, selection, view.block, default_x_start, default_x_end,
                              default_y_start, default_y_end);
    gui::curves_tools(
        event, layout, [](Curve_Proxy p) { ostrova_default_curve(p); }, proxy, view.block);
    gui::curves_mode_toolbar(event, layout, proxy, selection);
    make_curve_editor(event, data, edited, size, true, ostrova_curve_colour(data, current), view);

    if (gui::payload_of<gui::Draw_Event_Payload>(event) != nullptr) {
        gui::image_box(event, layout.rect(Curves_Layout::Area_Graph_Frame), Curves_Layout::Area_Graph_Frame, {5, 5},
                       gui::graph_frame_image());
        const gui::Gradient_Function gradient = ostrova_gradient_function(base);
        const Rectangle<float> shown = view.view_rectangle();
        gui::gradient_box(event, layout.rect(Curves_Layout::Area_Input_Bar), Curves_Layout::Area_Input_Bar,
                          [gradient, shown](double p, double t) { return gradient(gui::view_x_at(shown, p), t); });
        gui::gradient_box(event, layout.rect(Curves_Layout::Area_Output_Bar), Curves_Layout::Area_Output_Bar,
                          [](double, double) { return Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f); });
        for (std::int32_t k = ostrova_curve_count - 1; k >= 0; --k) {
            if (k == current) continue;
            make_curve_editor(event, data, ostrova_linked_curve(data, k), size, false, ostrova_curve_colour(data, k),
                              view);
        }
    }

    const Rectangle<float> shown = view.view_rectangle();
    gui::curves_view_navigation(event, layout, true, view.block, temp->navigation, shown.left, shown.right,
                                shown.top, shown.bottom, view.label_scale);
    push_curves_histogram(event, layout.rect(Curves_Layout::Area_Graph_Histogram), Curves_Layout::Area_Graph_Histogram,
                          static_cast<HistogramState>(view.block.histogram), static_cast<Ostrova_Channel>(base),
                          &temp->histogram, shown);
    gui::curves_decorations(event, layout, gui::panel_background(event));

    view.finish(event, gui_data);
    panel_data.finish(event);
}

void Ostrova_Parameter::make_curve_editor(gui::Event& event, Ostrova_Data& data, std::int64_t curve,
                                          Vector_2<long> size, bool active, Color_Rgb_32f colour,
                                          const gui::Curves_Panel_View<Ostrova_Gui_Data>& view) {
    QD_ASSERT(curve >= 0 && curve < ostrova_curve_count);
    Custom_Parameter* host = host_implementation();
    auto* temp = static_cast<Ostrova_Temp_Gui_Data*>(host->temp_gui_data());
    QD_ASSERT(temp != nullptr);
    Ostrova_Gui_Data& gui_data = *static_cast<Ostrova_Gui_Data*>(host->gui_data());
    const Curves_Layout layout(size);
    Curve_Proxy proxy(&data.curves[curve]);
    proxy.update_handles();
    const gui::Spline_1d_Style style = gui::curves_editor_style(layout, colour, 0, 0);
    const Rectangle<float> shown = view.view_rectangle();
    // The widget draws through its own copy in the draw list.
    const auto editor = std::make_shared<gui::Spline_1d>(
        event, layout.rect(Curves_Layout::Area_Graph_Curves), Curves_Layout::Area_Graph_Curves, proxy,
        &gui_data.selection[curve], &temp->edit_state, active, view.block.tool_state != gui::Tool_Edit, style,
        shown.left, shown.right, shown.top, shown.bottom);
    (void)editor;
}

bool Ostrova_Parameter::get_active_point(float* x, float* y) {
    const Ostrova_Data& data = data_of(*this);
    const Ostrova_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t edited = ostrova_linked_curve(data, ostrova_current_curve(gui_data));
    const std::int32_t a = gui_data.selection[edited].active();
    if (!slot_in_range(a)) return false;
    // Read from a copy: a proxy recomputes handles, and reading must not
    // change the stored curve.
    Curve curve = data.curves[edited];
    const Curve_Proxy proxy(&curve);
    if (!proxy.enabled(a)) return false;
    const Curve_Position p = proxy.position(a);
    *x = p.x;
    *y = p.y;
    return true;
}

void Ostrova_Parameter::move_selected_points(float x, float y) {
    Ostrova_Data& data = data_of(*this);
    const Ostrova_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t edited = ostrova_linked_curve(data, ostrova_current_curve(gui_data));
    const Point_Selection& selection = gui_data.selection[edited];
    const std::int32_t a = selection.active();
    if (!slot_in_range(a)) return;
    Curve_Proxy proxy(&data.curves[edited]);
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

Color_Rgb_32f Ostrova_Parameter::active_point_input_colour() {
    const Ostrova_Data& data = data_of(*this);
    const Ostrova_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t k = gui_data.current;
    const Color_Rgb_32f black = Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f);
    if (k < 0 || k >= ostrova_curve_count) return black;
    const std::int32_t a = gui_data.selection[k].active();
    if (!slot_in_range(a)) return black;
    const gui::Gradient_Function gradient = ostrova_gradient_function(ostrova_resolved_base(data, k));
    return gradient(static_cast<double>(data.curves[k].points[a].x), 0.25);
}

void Ostrova_Parameter::set_current_curve(std::int32_t index) {
    gui_data_of(*this).current = std::clamp(index, std::int32_t{0}, ostrova_curve_count - 1);
    host_implementation()->gui_data_changed();
}

void push_curves_histogram(gui::Event& event, Rectangle<long> area, long, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store, Rectangle<float> view) {
    auto* draw = gui::payload_of<gui::Draw_Event_Payload>(event);
    if (draw == nullptr) return;
    gui::queue_draw(*draw, [frames = draw->sequence_access, area, view, state, channel, store](
                               gui::Gui_Layer page, const Render_Context& context) {
        draw_curves_histogram(page, context, frames, area, view, state, channel, store);
    });
}

void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Ostrova_Channel channel, Histogram_Data* store) {
    // Only the one-channel histogram reads the channel, which the panel has
    // resolved to a base channel 0..6.
    std::int32_t selector = 0;
    Color_Rgb_32f colour = Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f);
    if (state == HistogramState_Channel) {
        selector = ostrova_channel_from_index(channel);
        colour = ostrova_histogram_colour(channel);
    }
    count_curves_histogram(context, frames, view, state, selector, store);
    draw_stored_histogram(page, area, state, colour, store);
}

} // namespace qd
