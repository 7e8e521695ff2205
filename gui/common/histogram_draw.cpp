// Counting a panel's histogram into its store.
#include "gui/common/histogram_draw.h"

#include <memory>

#include "gui/common/histogram_kernels.h"
#include "gui/common/histogram_render.h"
#include "util/assert.h"

namespace qd {

namespace {

// Counts a frame's pixels into a Histogram_Data store, and in a separate step draws that store
// behind the graph. The counting half takes frames from the access object, lets the kernel of the
// frame's pixel format fill local arrays, then hands them to the store. The drawing half reads no
// frame, only the store. The pixel count links the two: while it is 0, nothing is drawn.
bool present(const std::shared_ptr<Layer_Typeless>& frame) { return frame && frame->data != nullptr; }

std::uint64_t pixels_of(const Layer_Typeless& frame) {
    // Both sides are widened before the multiply, so 70000 x 70000 gives 4900000000, which 32 bits
    // could not hold.
    return static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
}

} // namespace

void count_curves_histogram(const Render_Context& context, const Gui_Sequence_Access& frames,
                            Rectangle<float> view, HistogramState state, std::int32_t selector,
                            Histogram_Data* store) {
    // The store is written only after a whole count, so a failure keeps it.
    std::uint32_t counts[3][histogram_bin_count] = {};
    constexpr auto bins = static_cast<std::int32_t>(histogram_bin_count);
    switch (state) {
    case HistogramState_Off: store->set(0, counts[0], counts[1], counts[2]); break;
    case HistogramState_Channel: {
        const std::shared_ptr<Layer_Typeless> input = frames.input_frame();
        // The output is fetched as well: outside After Effects that renders
        // the effect, which the host expects of every panel draw.
        const std::shared_ptr<Layer_Typeless> output = frames.output_frame();
        if (!present(input) || !present(output)) break;
        dispatch_curves_histogram(input->pixel_format, context.pipeline(), *input, context, selector, bins, counts[0],
                                  view.left, view.right);
        // The pixel count covers the whole frame, while values outside view.left to view.right
        // land in no bin, so the bins can add up to less than it.
        store->set(pixels_of(*input), counts[0], nullptr, nullptr);
        break;
    }
    case HistogramState_Rgb: {
        const std::shared_ptr<Layer_Typeless> output = frames.output_frame();
        if (!present(output)) break;
        dispatch_curves_histogram_rgb(output->pixel_format, context.pipeline(), *output, context, bins, counts[0],
                                      counts[1], counts[2], view.left, view.right);
        store->set(pixels_of(*output), counts[0], counts[1], counts[2]);
        break;
    }
    default: break;
    }
}

Color_Rgb_32f ostrova_histogram_colour(std::int32_t base) {
    QD_ASSERT(base >= 0 && base <= 6);
    return ostrova_histogram_colours[base];
}

void draw_stored_histogram(gui::Gui_Layer page, Rectangle<long> area, HistogramState state,
                           Color_Rgb_32f channel_colour, const Histogram_Data* store) {
    // Held until the drawing ends, so the pixel count and the bins cannot change in between
    // through a writer that takes the same mutex.
    std::lock_guard<std::mutex> lock(histogram_data_mutex);
    if (store->pixel_count() == 0) return;
    const Array_View<const std::uint32_t> none;
    switch (state) {
    case HistogramState_Channel:
        render_histogram(page, area, store->pixel_count(), store->bins_0(), none, none, channel_colour.red(),
                         channel_colour.green(), channel_colour.blue(), 0.5f);
        break;
    case HistogramState_Rgb:
        // The fixed colour is used here, and channel_colour is ignored.
        render_histogram(page, area, store->pixel_count(), store->bins_0(), store->bins_1(), store->bins_2(), 0.36f,
                         0.6f, 1.0f, 0.7f);
        break;
    default: break;
    }
}

} // namespace qd
