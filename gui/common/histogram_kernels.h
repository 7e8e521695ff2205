// The histogram kernels behind the curve panel's graph: one property of every
// pixel, or its red, green and blue, counted into equal bins over a range, on
// the workers of the host call; and the translation that picks the kernel of
// an untyped frame's pixel format.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/pixel_to_template.h"
#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"
#include "kernels/simd.h"
#include "util/assert.h"
#include "util/memory.h"

namespace qd {

namespace histogram_detail {

// Where a value falls among `count` equal bins over [low, high]: bin
// ((v - low) x (count - 1)) / (high - low) in single precision, truncated, or
// -1 for a value outside the range or not a number. The quotient is kept
// within 0 .. count - 1 before it becomes an integer, which changes no value
// of a countable range and keeps an overflowing product defined.
class Bin_Map {
public:
    Bin_Map(float low, float high, std::int64_t count)
        : low(low), high(high), top(static_cast<float>(count - 1)), span(high - low) {}

    // Whether any value can be counted. A range of equal or infinite ends, or
    // one too wide for its span to be a number, has no bins of any width.
    static bool countable(float low, float high) {
        return std::isfinite(low) && std::isfinite(high) && low < high && std::isfinite(high - low);
    }

    std::int32_t operator()(float v) const {
        if (!(v >= low && v <= high)) return -1;
        float q = ((v - low) * top) / span;
        q = q > 0.0f ? q : 0.0f;
        q = q < top ? q : top;
        return static_cast<std::int32_t>(q);
    }

    // The same for four values, lane by lane.
    simd::I4 operator()(simd::F4 v) const {
        const simd::I4 inside = (v >= simd::splat(low)) & (v <= simd::splat(high));
        simd::F4 q = ((v - simd::splat(low)) * simd::splat(top)) / simd::splat(span);
        q = simd::at_most(simd::at_least(q, simd::splat(0.0f)), simd::splat(top));
        const simd::I4 bin = __builtin_convertvector(q, simd::I4);
        // inside is -1 (all bits) where counted, 0 elsewhere.
        return (bin & inside) | ~inside;
    }

    float low_end() const { return low; }
    float high_end() const { return high; }
    float top_bin() const { return top; }
    float span_width() const { return span; }

private:
    float low;
    float high;
    float top;
    float span;
};

// Red, green, blue and alpha of four consecutive pixels as floats in their
// own units, one vector per component.
template <class Core>
struct Four_Pixels {
    simd::F4 red, green, blue, alpha;

    explicit Four_Pixels(const Core* p) {
        if constexpr (std::is_same_v<typename Core::component_type, unsigned char>) {
            // Each pixel is one 32-bit word; a component is one byte of it.
            const simd::I4 words = simd::load<simd::I4>(p);
            red = component<Core::layout::red>(words);
            green = component<Core::layout::green>(words);
            blue = component<Core::layout::blue>(words);
            alpha = component<Core::layout::alpha>(words);
        } else if constexpr (std::is_same_v<typename Core::component_type, float>) {
            // Four pixels are four vectors of components; transposed, each
            // vector holds one component of the four. The lanes are moved
            // as integers, bit for bit.
            static_assert(sizeof(Core) == sizeof(simd::I4));
            const simd::I4 q0 = simd::load<simd::I4>(p), q1 = simd::load<simd::I4>(p + 1);
            const simd::I4 q2 = simd::load<simd::I4>(p + 2), q3 = simd::load<simd::I4>(p + 3);
            const simd::I4 t0 = QD_SIMD_SHUFFLE(q0, q1, 0, 4, 1, 5), t1 = QD_SIMD_SHUFFLE(q0, q1, 2, 6, 3, 7);
            const simd::I4 t2 = QD_SIMD_SHUFFLE(q2, q3, 0, 4, 1, 5), t3 = QD_SIMD_SHUFFLE(q2, q3, 2, 6, 3, 7);
            const simd::F4 c[4] = {simd::bits<simd::F4>(simd::I4(QD_SIMD_SHUFFLE(t0, t2, 0, 1, 4, 5))),
                                   simd::bits<simd::F4>(simd::I4(QD_SIMD_SHUFFLE(t0, t2, 2, 3, 6, 7))),
                                   simd::bits<simd::F4>(simd::I4(QD_SIMD_SHUFFLE(t1, t3, 0, 1, 4, 5))),
                                   simd::bits<simd::F4>(simd::I4(QD_SIMD_SHUFFLE(t1, t3, 2, 3, 6, 7)))};
            red = c[Core::layout::red];
            green = c[Core::layout::green];
            blue = c[Core::layout::blue];
            alpha = c[Core::layout::alpha];
        } else {
            red = gather<Core::layout::red>(p);
            green = gather<Core::layout::green>(p);
            blue = gather<Core::layout::blue>(p);
            alpha = gather<Core::layout::alpha>(p);
        }
    }

private:
    template <int k>
    static simd::F4 component(simd::I4 words) {
        // Bytes in memory order are the word's bytes from the lowest up.
        static_assert(std::endian::native == std::endian::little);
        return __builtin_convertvector((words >> (8 * k)) & 0xff, simd::F4);
    }
    template <int k>
    static simd::F4 gather(const Core* p) {
        return simd::F4{static_cast<float>(p[0][k]), static_cast<float>(p[1][k]),
                        static_cast<float>(p[2][k]), static_cast<float>(p[3][k])};
    }
};

// Adds one to the counter of every lane that has a bin.
inline void count_lanes(std::uint32_t* counts, simd::I4 bins) {
    for (int lane = 0; lane < 4; ++lane)
        if (bins[lane] >= 0) ++counts[bins[lane]];
}

// histogram[b] = the sum over the workers of their counter of bin b.
inline void sum_partials(const std::uint32_t* partials, std::int64_t workers, std::int64_t stride,
                         std::int64_t count, std::uint32_t* histogram) {
    for (std::int64_t b = 0; b < count; ++b) {
        std::uint32_t sum = 0;
        for (std::int64_t t = 0; t < workers; ++t) sum += partials[t * stride + b];
        histogram[b] = sum;
    }
}

// 8-bit frames hold few distinct values. Their rows count how often each
// value occurs and then add those counts to the value's bin, which the
// execution finds once per launch: the bins are the ones each pixel would
// get on its own, at a fraction of the work per pixel.
template <class Core>
inline constexpr bool counts_levels = std::is_same_v<typename Core::component_type, unsigned char>;

// Levels of one 8-bit component, and of the sum of three.
inline constexpr std::int64_t component_levels = 256;
inline constexpr std::int64_t sum_levels = 766;

// The bin of every level; level_value(l) is the value a pixel of level l is
// counted by.
template <class Value>
void fill_level_bins(std::int32_t* level_bins, std::int64_t levels, const Bin_Map& bins, Value level_value) {
    for (std::int64_t l = 0; l < levels; ++l) level_bins[l] = bins(level_value(static_cast<float>(l)));
}

// Adds the counts of a row's levels to the bins of the levels.
inline void add_levels(std::uint32_t* counts, const std::uint32_t* level_counts, const std::int32_t* level_bins,
                       std::int64_t levels) {
    for (std::int64_t l = 0; l < levels; ++l)
        if (level_counts[l] != 0 && level_bins[l] >= 0) counts[level_bins[l]] += level_counts[l];
}

// The workers a launch counts on, or 0 when its range has no bins to
// count into (or the context no workers): the outputs are then all 0.
inline std::int64_t launch_workers(Render_Context& rc, float low, float high) {
    const std::int64_t workers = rc.thread_count(-1);
    return workers >= 1 && Bin_Map::countable(low, high) ? workers : 0;
}

// One block from the context per launch: the per-worker partials, zeroed,
// then the bin of each of `levels` levels (none where the rows compute every
// pixel's value). The rows get the device addresses; the block goes back to
// the host when the launch is over, also after a failure.
class Launch_Scratch {
public:
    template <class Level_Value>
    Launch_Scratch(Render_Context& rc, std::int64_t counters, std::int64_t levels, const Bin_Map& bins,
                   Level_Value level_value)
        : memory(rc.allocate(static_cast<long>(
              memory_size_multiply(memory_size_add(counters, levels), sizeof(std::uint32_t))))) {
        auto* cpu = static_cast<std::uint32_t*>(memory->cpu_data());
        std::memset(cpu, 0, static_cast<std::size_t>(counters) * sizeof(std::uint32_t));
        fill_level_bins(reinterpret_cast<std::int32_t*>(cpu + counters), levels, bins, level_value);
        memory->upload();
        partials = static_cast<std::uint32_t*>(memory->device_data());
        if (levels > 0) level_bins = reinterpret_cast<const std::int32_t*>(partials + counters);
    }

    std::shared_ptr<Mapped_Memory> memory;
    std::uint32_t* partials = nullptr;
    const std::int32_t* level_bins = nullptr;
};

// The bound of the saturation and hue rows' arc cosine: its distance from
// std::acos(float) over [-1, 1] (about 3e-7 at most) with a wide margin.
inline constexpr float acos_error = 4e-6f;

namespace baseline {
using V = simd::F4;
using VI = simd::I4;
inline constexpr int W = 4;
QD_SIMD_INLINE V root(V v) {
#if defined(__SSE2__)
    return _mm_sqrt_ps(v);
#else
    return V{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}
#include "gui/common/histogram_lanes.h"
} // namespace baseline

#if QD_SIMD_X86
QD_SIMD_AVX2_BEGIN
namespace avx2 {
using V = simd::F8;
using VI = simd::Width<8>::I;
inline constexpr int W = 8;
QD_SIMD_INLINE V root(V v) { return _mm256_sqrt_ps(v); }
#include "gui/common/histogram_lanes.h"
} // namespace avx2
QD_SIMD_AVX2_END
#endif

// A histogram needs at least one bin; this refusal is the single-channel
// kernel's own and both kernels share it.
inline void check_bin_count(std::int64_t count) {
    if (count < 1) throw_assert("in.histogram_count > 0", "ASSERT()", "gui/common/kernel_curves_histogram_cpu", 35);
}

} // namespace histogram_detail

template <class L, class Implementation>
class Kernel_Curves_Histogram;

// One property of every pixel (a selector of channel_value: 0 brightness, 1
// saturation, 2 hue, 3 rgb, 4 red, 5 green, 6 blue, 7 alpha), divided by the
// format's full intensity, counted into histogram_count bins over
// [range_min, range_max].
template <class L>
class Kernel_Curves_Histogram<L, Implementation_Cpu> : public Kernel_Implementation<Implementation_Cpu> {
public:
    using Core = typename L::core_type;
    static constexpr float max = Pixel_Traits<Core>::max_value;

    struct ParametersIn {
        L input;
        std::int32_t channel = 0;
        std::int64_t histogram_count = 0;
        float range_min = 0.0f;
        float range_max = 1.0f;
        std::uint32_t* histogram = nullptr; // histogram_count counters, the caller's
    };

    ParametersIn in;

    std::string name() override { return "Curves Histogram"; }
    std::int64_t work_size() override { return in.input.width * in.input.height * L::pixel_size; }

    void execute(Render_Context rc) override {
        histogram_detail::check_bin_count(in.histogram_count);
        const std::int64_t n = in.histogram_count;
        const std::int64_t workers = histogram_detail::launch_workers(rc, in.range_min, in.range_max);
        if (workers == 0) {
            std::memset(in.histogram, 0, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            return;
        }
        const std::int64_t levels = level_count(in.channel);
        const histogram_detail::Bin_Map bins(in.range_min, in.range_max, n);
        // The 8-bit means are counted by the sum of the three components.
        const histogram_detail::Launch_Scratch scratch(
            rc, memory_size_multiply(workers, n), levels, bins, [levels](float level) {
                return levels == histogram_detail::sum_levels ? level / 3.0f / max : level / max;
            });
        cpu_kernel_launch(in.input.height, &cpu_row, rc, in, scratch.partials, scratch.level_bins);
        histogram_detail::sum_partials(scratch.partials, workers, n, n, in.histogram);
    }

    // level_bins: the bin of every level when the pixels are counted by
    // level (see level_count), else null.
    static void cpu_row(const Iteration& iteration, Render_Context rc, ParametersIn& in, std::uint32_t* partials,
                        const std::int32_t* level_bins) {
        std::uint32_t* counts = partials + iteration.thread_index * in.histogram_count;
        const Core* row = in.input.row(iteration.index);
        const std::int64_t width = in.input.width;
        const auto channel = static_cast<std::uint32_t>(in.channel);
        if constexpr (histogram_detail::counts_levels<Core>) {
            if (level_bins != nullptr) {
                count_row_levels(row, width, channel, counts, level_bins);
                rc.abort_check();
                return;
            }
        }
        const histogram_detail::Bin_Map bins(in.range_min, in.range_max, in.histogram_count);
        std::int64_t x = 0;
        // The means and the components four pixels at a time, each lane
        // computing what channel_value and the division below compute.
        if (channel == 0 || channel == 3) {
            for (; x + 4 <= width; x += 4) {
                const histogram_detail::Four_Pixels<Core> p(row + x);
                histogram_detail::count_lanes(counts, bins(((p.red + p.green) + p.blue) / 3.0f / max));
            }
        } else if (channel >= 4 && channel <= 7) {
            for (; x + 4 <= width; x += 4) {
                const histogram_detail::Four_Pixels<Core> p(row + x);
                const simd::F4 v = channel == 4 ? p.red : channel == 5 ? p.green : channel == 6 ? p.blue : p.alpha;
                histogram_detail::count_lanes(counts, bins(v / max));
            }
        } else if (channel == 1) {
#if QD_SIMD_X86
            if (simd::use_avx2())
                x = histogram_detail::avx2::count_saturation(row, width, bins, max, counts);
            else
#endif
                x = histogram_detail::baseline::count_saturation(row, width, bins, max, counts);
        } else if (channel == 2) {
            const std::int32_t grey_bin = bins(channel_value(2, 0.0f, 0.0f, 0.0f, 0.0f, max) / max);
            const auto exact = [&bins](const Core& p) { return exact_bin(bins, 2, p); };
#if QD_SIMD_X86
            if (simd::use_avx2())
                x = histogram_detail::avx2::count_hue(row, width, bins, max, grey_bin, counts, exact);
            else
#endif
                x = histogram_detail::baseline::count_hue(row, width, bins, max, grey_bin, counts, exact);
        }
        for (; x < width; ++x) {
            const std::int32_t bin = exact_bin(bins, channel, row[x]);
            if (bin >= 0) ++counts[bin];
        }
        rc.abort_check();
    }

private:
    // The bin of one pixel from channel_value itself.
    static std::int32_t exact_bin(const histogram_detail::Bin_Map& bins, std::uint32_t channel, const Core& p) {
        return bins(channel_value(channel, static_cast<float>(p.red()), static_cast<float>(p.green()),
                                  static_cast<float>(p.blue()), static_cast<float>(p.alpha()), max) /
                    max);
    }

    // Levels that the rows count by: the 8-bit means by the sum of the
    // components, the 8-bit components by their own level; 0 where every
    // pixel's value is computed on its own.
    static std::int64_t level_count(std::int32_t channel) {
        if constexpr (!histogram_detail::counts_levels<Core>) return 0;
        if (channel == 0 || channel == 3) return histogram_detail::sum_levels;
        if (channel >= 4 && channel <= 7) return histogram_detail::component_levels;
        return 0;
    }

    static void count_row_levels(const Core* row, std::int64_t width, std::uint32_t channel, std::uint32_t* counts,
                                 const std::int32_t* level_bins) {
        std::uint32_t level_counts[histogram_detail::sum_levels] = {};
        if (channel == 0 || channel == 3) {
            for (std::int64_t x = 0; x < width; ++x) {
                const Core& p = row[x];
                ++level_counts[p.red() + p.green() + p.blue()];
            }
            histogram_detail::add_levels(counts, level_counts, level_bins, histogram_detail::sum_levels);
            return;
        }
        const int k = channel == 4   ? Core::layout::red
                      : channel == 5 ? Core::layout::green
                      : channel == 6 ? Core::layout::blue
                                     : Core::layout::alpha;
        for (std::int64_t x = 0; x < width; ++x) ++level_counts[row[x][k]];
        histogram_detail::add_levels(counts, level_counts, level_bins, histogram_detail::component_levels);
    }
};

template <class L, class Implementation>
class Kernel_Curves_Histogram_Rgb;

// Red, green and blue of every pixel, each divided by the format's full
// intensity, counted into three histograms of histogram_count bins over
// [range_min, range_max].
template <class L>
class Kernel_Curves_Histogram_Rgb<L, Implementation_Cpu> : public Kernel_Implementation<Implementation_Cpu> {
public:
    using Core = typename L::core_type;
    static constexpr float max = Pixel_Traits<Core>::max_value;

    struct ParametersIn {
        L input;
        std::int64_t histogram_count = 0;
        float range_min = 0.0f;
        float range_max = 1.0f;
        std::uint32_t* histogram_r = nullptr;
        std::uint32_t* histogram_g = nullptr;
        std::uint32_t* histogram_b = nullptr;
    };

    ParametersIn in;

    std::string name() override { return "Curves Histogram Rgb"; }
    std::int64_t work_size() override { return in.input.width * in.input.height * L::pixel_size; }

    void execute(Render_Context rc) override {
        // Without bins every pixel would land before the first counter.
        histogram_detail::check_bin_count(in.histogram_count);
        const std::int64_t n = in.histogram_count;
        std::uint32_t* outputs[3] = {in.histogram_r, in.histogram_g, in.histogram_b};
        const std::int64_t workers = histogram_detail::launch_workers(rc, in.range_min, in.range_max);
        if (workers == 0) {
            for (std::uint32_t* output : outputs)
                std::memset(output, 0, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            return;
        }
        constexpr std::int64_t levels = histogram_detail::counts_levels<Core> ? histogram_detail::component_levels : 0;
        const histogram_detail::Launch_Scratch scratch(rc, memory_size_multiply(memory_size_multiply(workers, 3), n),
                                                       levels, histogram_detail::Bin_Map(in.range_min, in.range_max, n),
                                                       [](float level) { return level / max; });
        cpu_kernel_launch(in.input.height, &cpu_row, rc, in, scratch.partials, scratch.level_bins);
        for (std::int64_t c = 0; c < 3; ++c)
            histogram_detail::sum_partials(scratch.partials + c * n, workers, 3 * n, n, outputs[c]);
    }

    // level_bins: the bin of every 8-bit level in 8-bit frames, else null.
    static void cpu_row(const Iteration& iteration, Render_Context rc, ParametersIn& in, std::uint32_t* partials,
                        const std::int32_t* level_bins) {
        const std::int64_t n = in.histogram_count;
        std::uint32_t* red = partials + 3 * iteration.thread_index * n;
        std::uint32_t* green = red + n;
        std::uint32_t* blue = green + n;
        const Core* row = in.input.row(iteration.index);
        const std::int64_t width = in.input.width;
        if constexpr (histogram_detail::counts_levels<Core>) {
            constexpr std::int64_t levels = histogram_detail::component_levels;
            std::uint32_t level_counts[3][levels] = {};
            for (std::int64_t x = 0; x < width; ++x) {
                const Core& p = row[x];
                ++level_counts[0][p.red()];
                ++level_counts[1][p.green()];
                ++level_counts[2][p.blue()];
            }
            histogram_detail::add_levels(red, level_counts[0], level_bins, levels);
            histogram_detail::add_levels(green, level_counts[1], level_bins, levels);
            histogram_detail::add_levels(blue, level_counts[2], level_bins, levels);
        } else {
            const histogram_detail::Bin_Map bins(in.range_min, in.range_max, n);
            std::int64_t x = 0;
            for (; x + 4 <= width; x += 4) {
                const histogram_detail::Four_Pixels<Core> p(row + x);
                const simd::I4 r = bins(p.red / max), g = bins(p.green / max), b = bins(p.blue / max);
                histogram_detail::count_lanes(red, r);
                histogram_detail::count_lanes(green, g);
                histogram_detail::count_lanes(blue, b);
            }
            for (; x < width; ++x) {
                const Core& p = row[x];
                const std::int32_t r = bins(static_cast<float>(p.red()) / max);
                const std::int32_t g = bins(static_cast<float>(p.green()) / max);
                const std::int32_t b = bins(static_cast<float>(p.blue()) / max);
                if (r >= 0) ++red[r];
                if (g >= 0) ++green[g];
                if (b >= 0) ++blue[b];
            }
        }
        rc.abort_check();
    }
};

// Counts one property of the frame (see Kernel_Curves_Histogram) into
// histogram[0 .. bin_count - 1] through the kernel's run.
template <class L>
void run_curves_histogram(L view, Render_Context context, std::int32_t channel, std::int64_t bin_count,
                          std::uint32_t* histogram, float range_min, float range_max) {
    Kernel_Curves_Histogram<L, Implementation_Cpu> kernel;
    kernel.in = {view, channel, bin_count, range_min, range_max, histogram};
    kernel.run(context);
}

// Counts red, green and blue of the frame into three histograms.
template <class L>
void run_curves_histogram_rgb(L view, Render_Context context, std::int64_t bin_count, std::uint32_t* red,
                              std::uint32_t* green, std::uint32_t* blue, float range_min, float range_max) {
    Kernel_Curves_Histogram_Rgb<L, Implementation_Cpu> kernel;
    kernel.in = {view, bin_count, range_min, range_max, red, green, blue};
    kernel.run(context);
}

// The per-format functions that the translation's histogram shape calls: they
// read the untyped frame as the chosen layer type.
struct Invoke_Curves_Histogram {
    template <class L>
    static void call(Layer_Typeless frame, const Render_Context& context, std::int32_t channel,
                     std::int64_t bin_count, std::uint32_t* histogram, float range_min, float range_max) {
        run_curves_histogram<L>(typed_layer<L>(frame), context, channel, bin_count, histogram, range_min, range_max);
    }
};

struct Invoke_Curves_Histogram_Rgb {
    template <class L>
    static void call(Layer_Typeless frame, const Render_Context& context, std::int64_t bin_count, std::uint32_t* red,
                     std::uint32_t* green, std::uint32_t* blue, float range_min, float range_max) {
        run_curves_histogram_rgb<L>(typed_layer<L>(frame), context, bin_count, red, green, blue, range_min,
                                    range_max);
    }
};

// Counts one property of an untyped frame with the kernel of its pixel
// format, logging the format's name; fails on a pipeline other than the CPU
// or a format that is not one of the six host formats.
void dispatch_curves_histogram(const Pixel_Format& format, QD_Render_Pipeline pipeline, const Layer_Typeless& frame,
                               const Render_Context& context, std::int32_t channel, std::int32_t bin_count,
                               std::uint32_t* histogram, float range_min, float range_max);

// The same for red, green and blue.
void dispatch_curves_histogram_rgb(const Pixel_Format& format, QD_Render_Pipeline pipeline,
                                   const Layer_Typeless& frame, const Render_Context& context, std::int32_t bin_count,
                                   std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue, float range_min,
                                   float range_max);

} // namespace qd
