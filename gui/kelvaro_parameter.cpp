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

// Read by plain channel index, so the entries must stay in the order of Kelvaro_Channel. These
// colours are for the curve lines only. The histograms take theirs from kelvaro_histogram_colours,
// where brightness for instance is pure white instead of (0.9, 0.85, 0.8).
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

bool channel_in_range(std::int32_t k) { return k >= 0 && k < kelvaro_channel_count; }

// A smooth, linked point with zero handles.
Curve_Point plain_point(float x, float y) {
    return Curve_Point{x, y, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
}

// A frame can exist and still carry no pixel memory, so the handle is tested first and its data
// pointer second.
bool has_pixels(const std::shared_ptr<Layer_Typeless>& frame) { return frame && frame->data != nullptr; }

} // namespace

void kelvaro_default_curve(Curve_Proxy proxy) {
    // A reset may run over an edited curve, so the proxy is cleared before slots 0 and 1 are
    // enabled and written. The loop flag is then set explicitly in both defaults.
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
    // A stored index of -3 gives 0 and one of 12 gives 7. Kelvaro_Curve_Traits::point_curve treats
    // the same values differently and answers -1, so the panel still shows a channel where the
    // point operations find no curve.
    return std::clamp(gui.current, std::int32_t{0}, kelvaro_channel_count - 1);
}

Color_Rgb_32f kelvaro_curve_colour(std::int64_t channel) {
    // The unsigned cast lets one comparison refuse both ends: -1 becomes 2^64 - 1, far above the
    // channel count.
    if (static_cast<std::uint64_t>(channel) >= static_cast<std::uint64_t>(kelvaro_channel_count))
        throw_assert("ASSERT_FAIL", "invalid channel", "gui/kelvaro_parameter", 185);
    return curve_colours[channel];
}

gui::Gradient_Function kelvaro_gradient_function(std::int64_t channel) {
    // A negative channel turns into a huge unsigned value, matches no case and ends in the default
    // branch with the channels above 7.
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
    // This has to come before the mix below: the rgb base is white and would give (0.76, 0.688,
    // 0.52), the colour brightness gets, instead of a neutral grey.
    if (channel == Kelvaro_Channel_Rgb) return Color_Rgb_32f::from_rgb(0.2f, 0.2f, 0.2f);
    const Color_Rgb_32f base = kelvaro_histogram_colours[channel];
    const float f = 1.0f - 0.6f; // 0.39999998 in single precision
    // The added offsets keep even a black base visible: alpha gives (0.36, 0.288, 0.12). A white
    // base reaches 0.76 at most, so no component passes 1.
    return Color_Rgb_32f::from_rgb(f * base.red() + 0.36f, f * base.green() + 0.288f, f * base.blue() + 0.12f);
}

Color_Rgb_32f kelvaro_histogram_output_colour(Kelvaro_Channel channel) {
    QD_ASSERT(channel_in_range(channel));
    const Color_Rgb_32f base = kelvaro_histogram_colours[channel];
    return Color_Rgb_32f::from_rgb(0.8f * base.red(), 0.8f * base.green(), 0.8f * base.blue());
}

void Kelvaro_Curve_Traits::default_curve(std::int32_t k, Curve_Proxy proxy) {
    if (k == Kelvaro_Channel_Hue)
        kelvaro_default_hue_curve(proxy);
    else
        kelvaro_default_curve(proxy);
}

gui::Spline_1d_Style Kelvaro_Curve_Traits::editor_style(const Curves_Layout& layout, Color_Rgb_32f colour) {
    // A mark at each point's y from the output bar's left edge to 3 pixels
    // inside the graph.
    const Rectangle<long> output_bar = layout.rect(Curves_Layout::Area_Output_Bar);
    // The bar's width goes in negated, as a distance to the left: a bar from 10 to 26 gives -16.
    return gui::curves_editor_style(layout, colour, -(output_bar.right - output_bar.left), 3);
}

void Kelvaro_Curve_Traits::draw_panel(gui::Curves_Parameter<Kelvaro_Curve_Traits>& handler, gui::Event& event,
                                      const Curves_Layout& layout, Kelvaro_Data& data, std::int32_t current,
                                      Vector_2<long> size, const gui::Curves_Panel_View<Kelvaro_Gui_Data>& view) {
    // Leaves before anything is built unless this is a draw event that nobody has handled yet.
    if (gui::payload_of<gui::Draw_Event_Payload>(event) == nullptr || event.handled) return;
    const Rectangle<float> shown = view.view_rectangle();
    gui::image_box(event, layout.rect(Curves_Layout::Area_Graph_Frame), Curves_Layout::Area_Graph_Frame, {5, 5},
                   gui::graph_frame_image());
    handler.make_passive_curve_editors(event, data, current, size, view);
    const gui::Gradient_Function gradient = kelvaro_gradient_function(current);
    // The bar keeps its own copy of the curve as it is now.
    const std::vector<Control_Point> points = Curve_Proxy(&data.curves[current]).control_points();
    // The function captures the gradient, the points and the view rectangle by value, so it refers
    // neither to the data block nor to this call's locals.
    gui::gradient_box(event, layout.rect(Curves_Layout::Area_Input_Bar), Curves_Layout::Area_Input_Bar,
                      [gradient, points, shown](double p, double t) {
                          const double x = gui::view_x_at(shown, p);
                          // The lower half shows the input values, the
                          // upper half what the curve makes of them.
                          if (!(t < 0.5)) return gradient(x, 2.0 * t - 1.0);
                          const float y = evaluate_curve(points.data(), static_cast<std::int64_t>(points.size()),
                                                         static_cast<float>(x), 1.0f);
                          // The upper half runs the other way: t = 0 gives shade 1, t = 0.25 gives
                          // 0.5, and both halves meet near shade 0 in the middle.
                          return gradient(static_cast<double>(y), 1.0 - 2.0 * t);
                      });
    // This bar is upright, so the two arguments swap roles: the value is 1 - t, with 1 at the top,
    // and p is the shade. It spans 0..1 whatever the view shows, unlike the input bar.
    gui::gradient_box(event, layout.rect(Curves_Layout::Area_Output_Bar), Curves_Layout::Area_Output_Bar,
                      [gradient](double p, double t) { return gradient(1.0 - t, p); });
}

Color_Rgb_32f Kelvaro_Parameter::active_point_output_colour() {
    const Kelvaro_Data& data = stored_data();
    const Kelvaro_Gui_Data& gui_data = stored_gui_data();
    const std::int32_t k = gui_data.current;
    // The stored index is used here without clamping, so it must pass this check before it indexes
    // the selection and curve arrays.
    if (!curve_in_range(k)) return black();
    const std::int32_t a = gui_data.selection[k].active();
    if (a < 0) return black();
    // A slot past the curve's points stands at (0, 0).
    const float y = slot_in_range(a) ? data.curves[k].points[a].y : 0.0f;
    // The y value picks the place along the gradient, and the shade stays fixed at 0.25. For the
    // hue channel the result is therefore the hue the point outputs.
    return kelvaro_gradient_function(k)(static_cast<double>(y), 0.25);
}

void push_curves_histogram(gui::Event& event, Rectangle<long> area, long, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store, Rectangle<float> view) {
    // Nothing is counted or drawn at this point; that work belongs to draw_curves_histogram, which
    // takes the same state, channel, store and view.
    gui::queue_curves_histogram(event, area, state, channel, store, view);
}

void draw_curves_histogram(gui::Gui_Layer page, const Render_Context& context, const Gui_Sequence_Access& frames,
                           Rectangle<long> area, Rectangle<float> view, HistogramState state,
                           Kelvaro_Channel channel, Histogram_Data* store) {
    if (state != HistogramState_Channel) {
        // Off empties the store; RGB counts the output's red, green and blue
        // when it carries pixels, and keeps the last count otherwise.
        count_curves_histogram(context, frames, view, state, 0, store);
        // Taken once the count has returned and held through the render, because the render reads
        // the bins straight from the store.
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
        // Both frame handles and the temporary counts live only in this block, so they are gone
        // before the lock is taken and drawing starts.
        const std::shared_ptr<Layer_Typeless> input = frames.input_frame();
        const std::shared_ptr<Layer_Typeless> output = frames.output_frame();
        // Input pixels are required, but the output frame only has to exist. If either condition
        // fails, the store is left alone and the previous count is drawn again.
        if (has_pixels(input) && output) {
            // The store is written only after a whole count, so a failure keeps it.
            std::vector<std::uint32_t> counts(2 * histogram_bin_count, 0u);
            constexpr auto bins = static_cast<std::int32_t>(histogram_bin_count);
            dispatch_curves_histogram(input->pixel_format, context.pipeline(), *input, context, selector, bins,
                                      counts.data(), view.left, view.right);
            // An output frame without pixels leaves the second half of the counts at zero, so the
            // input histogram is still shown, next to an empty output one.
            if (output->data != nullptr)
                dispatch_curves_histogram(output->pixel_format, context.pipeline(), *output, context, selector, bins,
                                          counts.data() + histogram_bin_count, view.left, view.right);
            // Each side is widened before multiplying, since 70000 by 70000 is 4.9 billion and
            // does not fit in 32 bits. The total is that of the whole input frame, even when the
            // view covers a narrower x range, and it serves both histograms.
            const std::uint64_t pixels =
                static_cast<std::uint64_t>(input->width) * static_cast<std::uint64_t>(input->height);
            // The first half of the counts becomes array 0 and the second half array 1. The third
            // array belongs to the RGB state, hence the null.
            store->set(pixels, counts.data(), counts.data() + histogram_bin_count, nullptr);
        }
    }
    std::lock_guard<std::mutex> lock(histogram_data_mutex);
    // A zero total means that no count has filled the store yet, so there is nothing to draw.
    if (store->pixel_count() == 0) return;
    const Array_View<const std::uint32_t> none;
    const Color_Rgb_32f a = kelvaro_histogram_input_colour(shown);
    const Color_Rgb_32f b = kelvaro_histogram_output_colour(shown);
    // Each call passes one array and two empty views, which gives a single-colour histogram. The
    // output follows the input so that it lies on top.
    render_histogram(page, area, store->pixel_count(), store->bins_0(), none, none, a.red(), a.green(), a.blue(), 0.5f);
    render_histogram(page, area, store->pixel_count(), store->bins_1(), none, none, b.red(), b.green(), b.blue(), 0.5f);
}

} // namespace qd
