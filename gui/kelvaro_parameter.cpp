// Kelvaro's curve parameter handler: its tables, its curve panel, the
// operations on the active point, the histogram pair and the default curves.
#include "gui/kelvaro_parameter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "Kelvaro/kelvaro_channel.h"
#include "base/gui/gradient.h"
#include "base/gui/widget.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curves_artwork.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_navigation.h"
#include "gui/common/curves_tools.h"
#include "gui/common/histogram_draw.h"
#include "gui/common/histogram_kernels.h"
#include "gui/common/histogram_render.h"
#include "gui/common/spline_1d.h"
#include "util/assert.h"

namespace qd {

namespace {

using gui::Curves_Layout;

// The panel's default view: every value in and out.
constexpr float default_x_start = 0.0f;
constexpr float default_x_end = 1.0f;
constexpr float default_y_start = 0.0f;
constexpr float default_y_end = 1.0f;

constexpr Color_Rgb_32f curve_colours[kelvaro_channel_count] = {
    Color_Rgb_32f::from_rgb(0.9f, 0.85f, 0.8f), // brightness
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 0.0f),  // saturation
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 1.0f),  // hue
    Color_Rgb_32f::from_rgb(1.0f, 1.0f, 1.0f),  // rgb
    Color_Rgb_32f::from_rgb(1.0f, 0.0f, 0.0f),  // red
    Color_Rgb_32f::from_rgb(0.0f, 1.0f, 0.0f),  // green
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 1.0f),  // blue
    Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f),  // alpha
};

const Color_Rgb_32f black = Color_Rgb_32f::from_rgb(0.0f, 0.0f, 0.0f);

bool channel_in_range(std::int32_t k) { return k >= 0 && k < kelvaro_channel_count; }
bool slot_in_range(std::int32_t slot) { return slot >= 0 && slot < Curve::max_points; }

Kelvaro_Data& data_of(const Kelvaro_Parameter& handler) {
    return *static_cast<Kelvaro_Data*>(handler.host_implementation()->data());
}
Kelvaro_Gui_Data& gui_data_of(const Kelvaro_Parameter& handler) {
    return *static_cast<Kelvaro_Gui_Data*>(handler.host_implementation()->gui_data());
}

// A smooth, linked point with zero handles.
Curve_Point plain_point(float x, float y) {
    return Curve_Point{x, y, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
}

bool has_pixels(const std::shared_ptr<Layer_Typeless>& frame) { return frame && frame->data != nullptr; }

} // namespace

void kelvaro_default_curve(Curve_Proxy proxy) {
    proxy.clear();
    proxy.set_enabled(0, true);
    proxy.set_point(0, plain_point(0.0f, 0.0f));
    proxy.set_enabled(1, true);
    proxy.set_point(1, plain_point(1.0f, 1.0f));
    proxy.set_loop(false);
}

void kelvaro_default_hue_curve(Curve_Proxy proxy) {
    proxy.clear();
    proxy.set_enabled(0, true);
    proxy.set_point(0, plain_point(0.5f, 0.5f));
    proxy.set_loop(true);
}

std::int32_t kelvaro_current_channel(const Kelvaro_Gui_Data& gui) {
    return std::clamp(gui.current, std::int32_t{0}, kelvaro_channel_count - 1);
}

std::shared_ptr<Custom_Data_Functions> Kelvaro_Parameter::data_functions() {
    return std::make_shared<Custom_Data_Functions_Implementation<Kelvaro_Data>>();
}

std::shared_ptr<Custom_Data_Functions> Kelvaro_Parameter::gui_data_functions() {
    return std::make_shared<Custom_Gui_Data_Functions_Implementation<Kelvaro_Gui_Data>>();
}

std::shared_ptr<Custom_Temp_Gui_Data_Functions> Kelvaro_Parameter::temp_gui_data_functions() {
    return std::make_shared<Custom_Temp_Gui_Data_Functions_Implementation<Kelvaro_Temp_Gui_Data>>();
}

Color_Rgb_32f kelvaro_curve_colour(std::int64_t channel) {
    if (static_cast<std::uint64_t>(channel) >= static_cast<std::uint64_t>(kelvaro_channel_count))
        throw_assert("ASSERT_FAIL", "invalid channel", "gui/kelvaro_parameter", 185);
    return curve_colours[channel];
}

gui::Gradient_Function kelvaro_gradient_function(std::int64_t channel) {
    switch (static_cast<std::uint64_t>(channel)) {
    case Kelvaro_Channel_Brightness:
    case Kelvaro_Channel_Saturation:
    case Kelvaro_Channel_Rgb:
    case Kelvaro_Channel_Alpha: return gradient_grey;
    case Kelvaro_Channel_Hue: return gradient_hue;
    case Kelvaro_Channel_Red: return gradient_red;
    case Kelvaro_Channel_Green: return gradient_green;
    case Kelvaro_Channel_Blue: return gradient_blue;
    default: throw_assert("ASSERT_FAIL", "invalid channel", "gui/kelvaro_parameter", 130);
    }
}

Color_Rgb_32f kelvaro_histogram_input_colour(Kelvaro_Channel channel) {
    QD_ASSERT(channel_in_range(channel));
    if (channel == Kelvaro_Channel_Rgb) return Color_Rgb_32f::from_rgb(0.2f, 0.2f, 0.2f);
    const Color_Rgb_32f base = kelvaro_histogram_colours[channel];
    const float f = 1.0f - 0.6f; // 0.39999998 in single precision
    return Color_Rgb_32f::from_rgb(f * base.red() + 0.36f, f * base.green() + 0.288f, f * base.blue() + 0.12f);
}

Color_Rgb_32f kelvaro_histogram_output_colour(Kelvaro_Channel channel) {
    QD_ASSERT(channel_in_range(channel));
    const Color_Rgb_32f base = kelvaro_histogram_colours[channel];
    return Color_Rgb_32f::from_rgb(0.8f * base.red(), 0.8f * base.green(), 0.8f * base.blue());
}

void Kelvaro_Parameter::gui(gui::Event& event, Vector_2<long> size) {
    Custom_Parameter* host = host_implementation();
    auto* temp = static_cast<Kelvaro_Temp_Gui_Data*>(host->temp_gui_data());
    // Outside a panel context there is no editor or navigation state to work with.
    if (temp == nullptr) return;
    Kelvaro_Gui_Data& gui_data = *static_cast<Kelvaro_Gui_Data*>(host->gui_data());
    gui::Curves_Panel_Data<Kelvaro_Data> panel_data(static_cast<Kelvaro_Data*>(host->data()));
    Kelvaro_Data& data = panel_data.data();

    const Curves_Layout layout(size);
    const std::int32_t current = kelvaro_current_channel(gui_data);
    gui::Curves_Panel_View<Kelvaro_Gui_Data> view(gui_data, default_x_start, default_x_end, default_y_start,
                                                  default_y_end);
    const Curve_Proxy proxy(&data.curves[current]);
    const Point_Selection& selection = gui_data.selection[current];

    gui::curves_view_controls(event, layout, proxy, selection, view.block, default_x_start, default_x_end,
                              default_y_start, default_y_end);
    const bool hue = current == Kelvaro_Channel_Hue;
    gui::curves_tools(
        event, layout,
        [hue](Curve_Proxy p) {
            if (hue)
                kelvaro_default_hue_curve(p);
            else
                kelvaro_default_curve(p);
        },
        proxy, view.block);
    gui::curves_mode_toolbar(event, layout, proxy, selection);
    make_curve_editor(event, data, current, size, true, kelvaro_curve_colour(current), view);

    const Rectangle<float> shown = view.view_rectangle();
    if (gui::payload_of<gui::Draw_Event_Payload>(event) != nullptr && !event.handled) {
        gui::image_box(event, layout.rect(Curves_Layout::Area_Graph_Frame), Curves_Layout::Area_Graph_Frame, {5, 5},
                       gui::graph_frame_image());
        for (std::int32_t k = kelvaro_channel_count - 1; k >= 0; --k) {
            if (k == current) continue;
            make_curve_editor(event, data, k, size, false, kelvaro_curve_colour(k), view);
        }
        const gui::Gradient_Function gradient = kelvaro_gradient_function(current);
        // The bar keeps its own copy of the curve as it is now.
        const std::vector<Control_Point> points = Curve_Proxy(&data.curves[current]).control_points();
        gui::gradient_box(event, layout.rect(Curves_Layout::Area_Input_Bar), Curves_Layout::Area_Input_Bar,
                          [gradient, points, shown](double p, double t) {
                              const double x = gui::view_x_at(shown, p);
                              // The lower half shows the input values, the
                              // upper half what the curve makes of them.
                              if (!(t < 0.5)) return gradient(x, 2.0 * t - 1.0);
                              const float y = evaluate_curve(points.data(), static_cast<std::int64_t>(points.size()),
                                                             static_cast<float>(x), 1.0f);
                              return gradient(static_cast<double>(y), 1.0 - 2.0 * t);
                          });
        gui::gradient_box(event, layout.rect(Curves_Layout::Area_Output_Bar), Curves_Layout::Area_Output_Bar,
                          [gradient](double p, double t) { return gradient(1.0 - t, p); });
    }

    gui::curves_view_navigation(event, layout, false, view.block, temp->navigation, shown.left, shown.right,
                                shown.top, shown.bottom, view.label_scale);
    push_curves_histogram(event, layout.rect(Curves_Layout::Area_Graph_Histogram), Curves_Layout::Area_Graph_Histogram,
                          static_cast<HistogramState>(view.block.histogram), static_cast<Kelvaro_Channel>(current),
                          &temp->histogram, shown);
    gui::curves_decorations(event, layout, gui::panel_background(event));

    view.finish(event, gui_data);
    panel_data.finish(event);
}

void Kelvaro_Parameter::make_curve_editor(gui::Event& event, Kelvaro_Data& data, std::int64_t channel,
                                          Vector_2<long> size, bool active, Color_Rgb_32f colour,
                                          const gui::Curves_Panel_View<Kelvaro_Gui_Data>& view) {
    QD_ASSERT(channel >= 0 && channel < kelvaro_channel_count);
    Custom_Parameter* host = host_implementation();
    auto* temp = static_cast<Kelvaro_Temp_Gui_Data*>(host->temp_gui_data());
    QD_ASSERT(temp != nullptr);
    Kelvaro_Gui_Data& gui_data = *static_cast<Kelvaro_Gui_Data*>(host->gui_data());
    const Curves_Layout layout(size);
    Curve_Proxy proxy(&data.curves[channel]);
    proxy.update_handles();
    // A mark at each point's y from the output bar's left edge to 3 pixels
    // inside the graph.
    const Rectangle<long> output_bar = layout.rect(Curves_Layout::Area_Output_Bar);
    const gui::Spline_1d_Style style =
        gui::curves_editor_style(layout, colour, -(output_bar.right - output_bar.left), 3);
    const Rectangle<float> shown = view.view_rectangle();
    // The widget draws through its own copy in the draw list.
    const auto editor = std::make_shared<gui::Spline_1d>(
        event, layout.rect(Curves_Layout::Area_Graph_Curves), Curves_Layout::Area_Graph_Curves, proxy,
        &gui_data.selection[channel], &temp->edit_state, active, view.block.tool_state != gui::Tool_Edit, style,
        shown.left, shown.right, shown.top, shown.bottom);
    (void)editor;
}

bool Kelvaro_Parameter::get_active_point(float* x, float* y) {
    const Kelvaro_Data& data = data_of(*this);
    const Kelvaro_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t k = gui_data.current;
    if (!channel_in_range(k)) return false;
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

void Kelvaro_Parameter::move_selected_points(float x, float y) {
    Kelvaro_Data& data = data_of(*this);
    const Kelvaro_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t k = gui_data.current;
    if (!channel_in_range(k)) return;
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

Color_Rgb_32f Kelvaro_Parameter::active_point_input_colour() {
    const Kelvaro_Data& data = data_of(*this);
    const Kelvaro_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t k = gui_data.current;
    if (!channel_in_range(k)) return black;
    const std::int32_t a = gui_data.selection[k].active();
    if (!slot_in_range(a)) return black;
    return kelvaro_gradient_function(k)(static_cast<double>(data.curves[k].points[a].x), 0.25);
}

Color_Rgb_32f Kelvaro_Parameter::active_point_output_colour() {
    const Kelvaro_Data& data = data_of(*this);
    const Kelvaro_Gui_Data& gui_data = gui_data_of(*this);
    const std::int32_t k = gui_data.current;
    if (!channel_in_range(k)) return black;
    const std::int32_t a = gui_data.selection[k].active();
    if (a < 0) return black;
    // A slot past the curve's points stands at (0, 0).
    const float y = slot_in_range(a) ? data.curves[k].points[a].y : 0.0f;
    return kelvaro_gradient_function(k)(static_cast<double>(y), 0.25);
}

void Kelvaro_Parameter::set_current_curve(std::int32_t channel) {
    gui_data_of(*this).current = std::clamp(channel, std::int32_t{0}, kelvaro_channel_count - 1);
    host_implementation()->gui_data_changed();
}

void Kelvaro_Parameter::set_scale(float factor) {
    gui_data_of(*this).scale = factor;
    host_implementation()->gui_data_changed();
}

void push_curves_histogram(gui::Event& event, Rectangle<long> area, long, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store, Rectangle<float> view) {
    auto* draw = gui::payload_of<gui::Draw_Event_Payload>(event);
    if (draw == nullptr) return;
    gui::queue_draw(*draw, [frames = draw->sequence_access, area, view, state, channel, store](
                               gui::Gui_Layer page, const Render_Context& context) {
        draw_curves_histogram(page, context, frames, area, view, state, channel, store);
    });
}

void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store) {
    if (state != HistogramState_Channel) {
        // Off empties the store; RGB counts the output's red, green and blue
        // when it carries pixels, and keeps the last count otherwise.
        count_curves_histogram(context, frames, view, state, 0, store);
        std::lock_guard<std::mutex> lock(histogram_data_mutex);
        if (state != HistogramState_Rgb || store->pixel_count() == 0) return;
        render_histogram(page, area, store->pixel_count(), store->bins_0(), store->bins_1(), store->bins_2(), 0.84f,
                         0.9f, 1.0f, 0.7f);
        return;
    }
    // A damaged block may hold any channel; the panel shows its current one
    // held to 0..7, and so does the histogram.
    const auto shown = static_cast<Kelvaro_Channel>(std::clamp(static_cast<std::int32_t>(channel), std::int32_t{0},
                                                               kelvaro_channel_count - 1));
    const auto selector = static_cast<std::int32_t>(kelvaro_channel_from_index(shown));
    {
        const std::shared_ptr<Layer_Typeless> input = frames.input_frame();
        const std::shared_ptr<Layer_Typeless> output = frames.output_frame();
        if (has_pixels(input) && output) {
            // The store is written only after a whole count, so a failure keeps it.
            std::vector<std::uint32_t> counts(2 * histogram_bin_count, 0u);
            constexpr auto bins = static_cast<std::int32_t>(histogram_bin_count);
            dispatch_curves_histogram(input->pixel_format, context.pipeline(), *input, context, selector, bins,
                                      counts.data(), view.left, view.right);
            if (output->data != nullptr)
                dispatch_curves_histogram(output->pixel_format, context.pipeline(), *output, context, selector, bins,
                                          counts.data() + histogram_bin_count, view.left, view.right);
            const std::uint64_t pixels =
                static_cast<std::uint64_t>(input->width) * static_cast<std::uint64_t>(input->height);
            store->set(pixels, counts.data(), counts.data() + histogram_bin_count, nullptr);
        }
    }
    std::lock_guard<std::mutex> lock(histogram_data_mutex);
    if (store->pixel_count() == 0) return;
    const Array_View<const std::uint32_t> none;
    const Color_Rgb_32f a = kelvaro_histogram_input_colour(shown);
    const Color_Rgb_32f b = kelvaro_histogram_output_colour(shown);
    render_histogram(page, area, store->pixel_count(), store->bins_0(), none, none, a.red(), a.green(), a.blue(), 0.5f);
    render_histogram(page, area, store->pixel_count(), store->bins_1(), none, none, b.red(), b.green(), b.blue(), 0.5f);
}

} // namespace qd
