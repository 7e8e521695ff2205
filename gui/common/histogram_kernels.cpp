// The curve panel's instances of the translation's histogram shape.
#include "gui/common/histogram_kernels.h"

namespace qd {

// Hands each count to translate_histogram, which picks the kernel for the frame's pixel format and
// reaches it through the Invoke type given as template argument. The bin count is widened to the
// 64 bits the kernels take, and the counter pointers pass straight through, so the caller's arrays
// must each hold bin_count entries.
void dispatch_curves_histogram(const Pixel_Format& format, QD_Render_Pipeline pipeline, const Layer_Typeless& frame,
                               const Render_Context& context, std::int32_t channel, std::int32_t bin_count,
                               std::uint32_t* histogram, float range_min, float range_max) {
    translate_histogram<Invoke_Curves_Histogram>(format, pipeline, frame, context, channel,
                                                 static_cast<std::int64_t>(bin_count), histogram, range_min,
                                                 range_max);
}

void dispatch_curves_histogram_rgb(const Pixel_Format& format, QD_Render_Pipeline pipeline,
                                   const Layer_Typeless& frame, const Render_Context& context, std::int32_t bin_count,
                                   std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue, float range_min,
                                   float range_max) {
    // Red, green and blue share one pointer type, so a swapped order here would still compile and
    // mix up the channels.
    translate_histogram<Invoke_Curves_Histogram_Rgb>(format, pipeline, frame, context,
                                                     static_cast<std::int64_t>(bin_count), red, green, blue,
                                                     range_min, range_max);
}

QD_HOST_LAYER_INSTANCES(, Kernel_Curves_Histogram)
QD_HOST_LAYER_INSTANCES(, Kernel_Curves_Histogram_Rgb)

} // namespace qd
