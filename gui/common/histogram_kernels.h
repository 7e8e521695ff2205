// The histogram kernels behind the curve panel's graph: one property of every
// pixel, or its red, green and blue, counted into equal bins over a range, on
// the workers of the host call; and the translation that picks the kernel of
// an untyped frame's pixel format.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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
#include "kernels/finite_limits.h"
#include "kernels/hue.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/estimates.h"
#include "kernels/isa/isa.h"
#include "kernels/isa/lane_lists.h"
#include "kernels/isa/pixels.h"
#include "kernels/simd_math.h"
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

// histogram[b] = the sum over the workers of their counter of bin b.
inline void sum_partials(const std::uint32_t* partials, std::int64_t workers, std::int64_t stride,
                         std::int64_t count, std::uint32_t* histogram) {
    for (std::int64_t b = 0; b < count; ++b) {
        std::uint32_t sum = 0;
        for (std::int64_t t = 0; t < workers; ++t) sum += partials[t * stride + b];
        histogram[b] = sum;
    }
}

// 8-bit frames hold few distinct values. Each worker counts how often each
// value occurs over all its rows, and the launch then adds those counts to
// the value's bin, which it finds once: the bins are the ones each pixel
// would get on its own, at a fraction of the work per pixel.
template <class Core>
inline constexpr bool counts_levels = std::is_same_v<typename Core::component_type, unsigned char>;

// Levels of one 8-bit component, and of the sum of three.
inline constexpr std::int64_t component_levels = 256;
inline constexpr std::int64_t sum_levels = 766;

// 16-bit red, green and blue: a component's bin depends only on its value,
// so each launch finds the bin of every value once and the rows look each
// component's up in that table. Three counts per pixel go quicker so than
// through the arithmetic; one count does not (the table's misses in the
// first-level cache cost more than the arithmetic they save).
template <class Core>
inline constexpr bool looks_up_bins = std::is_same_v<typename Core::component_type, unsigned short>;

// Values of one 16-bit component.
inline constexpr std::int64_t short_levels = 65536;

// Pixels whose bins the rows look up before they count any of them.
inline constexpr std::int64_t look_up_batch = 16;

// Counts `width` pixels into Channels histograms: pixel x's value in channel
// c is value_bins[index(x, c)], a bin of -1 into counts[c][spare]. The table
// outgrows the first-level cache, so a batch's look-ups are all issued before
// its counts, which the counters' stores would otherwise hold back.
template <int Channels, class Index>
inline void look_up_counts(std::int64_t width, const std::int32_t* value_bins, std::int32_t spare,
                           std::uint32_t* const* counts, const Index& index) {
    std::int64_t x = 0;
    std::int32_t slots[Channels][look_up_batch];
    for (; x + look_up_batch <= width; x += look_up_batch) {
        for (std::int64_t i = 0; i < look_up_batch; ++i)
            for (int c = 0; c < Channels; ++c) {
                const std::int32_t bin = value_bins[index(x + i, c)];
                slots[c][i] = bin >= 0 ? bin : spare;
            }
        for (std::int64_t i = 0; i < look_up_batch; ++i)
            for (int c = 0; c < Channels; ++c) ++counts[c][slots[c][i]];
    }
    for (; x < width; ++x)
        for (int c = 0; c < Channels; ++c) {
            const std::int32_t bin = value_bins[index(x, c)];
            ++counts[c][bin >= 0 ? bin : spare];
        }
}

// Consecutive pixels count into separate copies of a worker's level
// counters, so that a run of equal pixels does not wait on its own count.
inline constexpr std::int64_t level_copies = 4;

// The bin of every level; level_value(l) is the value a pixel of level l is
// counted by.
template <class Value>
void fill_level_bins(std::int32_t* level_bins, std::int64_t levels, const Bin_Map& bins, Value level_value) {
    for (std::int64_t l = 0; l < levels; ++l) level_bins[l] = bins(level_value(static_cast<float>(l)));
}

// Calls count(x, copy) for every pixel x of a row of `width`, consecutive
// pixels with consecutive copies.
template <class Count>
inline void each_pixel(std::int64_t width, const Count& count) {
    std::int64_t x = 0;
    for (; x + level_copies <= width; x += level_copies) {
        count(x, 0);
        count(x + 1, 1);
        count(x + 2, 2);
        count(x + 3, 3);
    }
    for (; x < width; ++x) count(x, 0);
}

// histogram[0 .. count - 1] from the level counters of the workers, each
// worker's `stride` apart and holding level_copies copies of `levels`
// counters: each level's count added to the level's bin.
inline void add_level_partials(const std::uint32_t* partials, std::int64_t workers, std::int64_t stride,
                               std::int64_t levels, const std::int32_t* level_bins, std::int64_t count,
                               std::uint32_t* histogram) {
    std::memset(histogram, 0, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    for (std::int64_t l = 0; l < levels; ++l) {
        std::uint32_t sum = 0;
        for (std::int64_t t = 0; t < workers; ++t)
            for (std::int64_t c = 0; c < level_copies; ++c) sum += partials[t * stride + c * levels + l];
        if (level_bins[l] >= 0) histogram[level_bins[l]] += sum;
    }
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

// The bound of the hue rows' arc cosine: its distance from std::acos(float)
// over [-1, 1] (about 3e-7 at most) with a wide margin.
inline constexpr float acos_error = 4e-6f;

// The bounds of the 8-bit saturation and hue rows (see saturation_level_bins
// and hue_level_bins): each at least four times the largest distance any
// 8-bit colour shows, which the tests check on every colour.
inline constexpr float saturation_error = 8e-7f;
inline constexpr float hue_error_base = 4.2e-7f;
inline constexpr float hue_error_spread = 1.05e-7f;

// The selector of the rows that count red, green and blue at once.
inline constexpr std::uint32_t rgb_channels = 0xffffffffu;

// The rows' counts that compute each pixel's value, a vector of pixels at a
// time (gui/common/histogram_lanes.h), in two sets of copies. The 8-bit
// rows' have an AVX-512 copy, for the saturation and hue only (the only
// 8-bit counts that come here): their rows spend most of their time on
// arithmetic, which takes half the instructions at that width. The other
// formats' rows have copies up to AVX2 only, so that the build compiles no
// sixteen-lane copy of theirs.
namespace byte_lane_counts {
#define QD_ISA_ENGINE "gui/common/histogram_lanes.h"
#include "kernels/isa/copies.h"
} // namespace byte_lane_counts

namespace lane_counts {
#define QD_ISA_ENGINE "gui/common/histogram_lanes.h"
#define QD_ISA_ENGINE_UP_TO_AVX2
#include "kernels/isa/copies.h"
} // namespace lane_counts

// The rows' counts on the widest instruction set allowed, sixteen lanes for
// the 8-bit saturation and hue only (see count_lanes); returns how many
// pixels of the row they counted.
template <class Core, class Exact>
std::int64_t count_vectors(const Core* row, std::int64_t width, std::uint32_t channel, const Bin_Map& bins, float max,
                           std::int32_t spare, std::uint32_t* const* counts, const Exact& exact) {
    if constexpr (counts_levels<Core>) {
        const simd::Set widest = channel == 1 || channel == 2 ? simd::Set::avx512 : simd::Set::avx2;
        return QD_ISA_CALL_UP_TO(widest, byte_lane_counts, count_lanes)(row, width, channel, bins, max, spare, counts,
                                                                         exact);
    } else {
        return QD_ISA_CALL(lane_counts, count_lanes)(row, width, channel, bins, max, spare, counts, exact);
    }
}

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
            rc, memory_size_multiply(workers, worker_counters(levels, n)), levels, bins, [levels](float level) {
                return levels == histogram_detail::sum_levels ? level / 3.0f / max : level / max;
            });
        cpu_kernel_launch(in.input.height, &cpu_row, rc, in, scratch.partials, scratch.level_bins);
        if (levels > 0)
            histogram_detail::add_level_partials(scratch.partials, workers, worker_counters(levels, n), levels,
                                                 scratch.level_bins, n, in.histogram);
        else
            histogram_detail::sum_partials(scratch.partials, workers, n + 1, n, in.histogram);
    }

    // level_bins: the bin of every level when the pixels are counted by
    // level (see level_count), else null.
    static void cpu_row(const Iteration& iteration, Render_Context rc, ParametersIn& in, std::uint32_t* partials,
                        const std::int32_t* level_bins) {
        const std::int64_t n = in.histogram_count;
        const Core* row = in.input.row(iteration.index);
        const std::int64_t width = in.input.width;
        const auto channel = static_cast<std::uint32_t>(in.channel);
        if constexpr (histogram_detail::counts_levels<Core>) {
            if (level_bins != nullptr) {
                const std::int64_t levels = level_count(in.channel);
                count_row_levels(row, width, channel, partials + iteration.thread_index * worker_counters(levels, n));
                rc.abort_check();
                return;
            }
        }
        // Each worker's bins and, past them, the counter of values outside
        // the range.
        std::uint32_t* counts = partials + iteration.thread_index * (n + 1);
        const auto spare = static_cast<std::int32_t>(n);
        const histogram_detail::Bin_Map bins(in.range_min, in.range_max, n);
        const auto exact = [&bins, channel](const Core& p) { return exact_bin(bins, channel, p); };
        std::uint32_t* const all[3] = {counts, counts, counts};
        std::int64_t x = histogram_detail::count_vectors(row, width, channel, bins, max, spare, all, exact);
        for (; x < width; ++x) {
            const std::int32_t bin = exact_bin(bins, channel, row[x]);
            ++counts[bin >= 0 ? bin : spare];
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

    // A worker's counters: the copies of its level counters, or its bins
    // and the spare counter.
    static std::int64_t worker_counters(std::int64_t levels, std::int64_t n) {
        return levels > 0 ? histogram_detail::level_copies * levels : memory_size_add(n, 1);
    }

    // A template, so that the instances that count no levels leave it out
    // when the class is compiled whole.
    template <class Pixel>
    static void count_row_levels(const Pixel* row, std::int64_t width, std::uint32_t channel,
                                 std::uint32_t* level_counts) {
        if (channel == 0 || channel == 3) {
            constexpr std::int64_t levels = histogram_detail::sum_levels;
            histogram_detail::each_pixel(width, [row, level_counts](std::int64_t x, std::int64_t copy) {
                const Pixel& p = row[x];
                ++level_counts[copy * levels + p.red() + p.green() + p.blue()];
            });
            return;
        }
        const int k = channel == 4   ? Core::layout::red
                      : channel == 5 ? Core::layout::green
                      : channel == 6 ? Core::layout::blue
                                     : Core::layout::alpha;
        constexpr std::int64_t levels = histogram_detail::component_levels;
        histogram_detail::each_pixel(width, [row, level_counts, k](std::int64_t x, std::int64_t copy) {
            ++level_counts[copy * levels + row[x][k]];
        });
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
        // The 16-bit rows look each component's bin up.
        constexpr std::int64_t table = histogram_detail::looks_up_bins<Core> ? histogram_detail::short_levels : 0;
        const std::int64_t counters = channel_counters(n);
        const histogram_detail::Launch_Scratch scratch(rc, memory_size_multiply(memory_size_multiply(workers, 3), counters),
                                                       levels + table,
                                                       histogram_detail::Bin_Map(in.range_min, in.range_max, n),
                                                       [](float level) { return level / max; });
        cpu_kernel_launch(in.input.height, &cpu_row, rc, in, scratch.partials, scratch.level_bins);
        for (std::int64_t c = 0; c < 3; ++c) {
            if constexpr (levels > 0)
                histogram_detail::add_level_partials(scratch.partials + c * counters, workers, 3 * counters, levels,
                                                     scratch.level_bins, n, outputs[c]);
            else
                histogram_detail::sum_partials(scratch.partials + c * counters, workers, 3 * counters, n, outputs[c]);
        }
    }

    // level_bins: the bin of every 8-bit level in 8-bit frames, of every
    // component value in 16-bit ones, else null.
    static void cpu_row(const Iteration& iteration, Render_Context rc, ParametersIn& in, std::uint32_t* partials,
                        const std::int32_t* level_bins) {
        const std::int64_t n = in.histogram_count;
        const std::int64_t counters = channel_counters(n);
        std::uint32_t* red = partials + 3 * iteration.thread_index * counters;
        std::uint32_t* green = red + counters;
        std::uint32_t* blue = green + counters;
        const Core* row = in.input.row(iteration.index);
        const std::int64_t width = in.input.width;
        if constexpr (histogram_detail::counts_levels<Core>) {
            constexpr std::int64_t levels = histogram_detail::component_levels;
            histogram_detail::each_pixel(width, [=](std::int64_t x, std::int64_t copy) {
                const Core& p = row[x];
                ++red[copy * levels + p.red()];
                ++green[copy * levels + p.green()];
                ++blue[copy * levels + p.blue()];
            });
        } else if constexpr (histogram_detail::looks_up_bins<Core>) {
            std::uint32_t* const counts[3] = {red, green, blue};
            histogram_detail::look_up_counts<3>(width, level_bins, static_cast<std::int32_t>(n), counts,
                                                [row](std::int64_t x, int c) {
                                                    const Core& p = row[x];
                                                    return c == 0 ? p.red() : c == 1 ? p.green() : p.blue();
                                                });
        } else {
            const histogram_detail::Bin_Map bins(in.range_min, in.range_max, n);
            const auto spare = static_cast<std::int32_t>(n);
            std::uint32_t* const counts[3] = {red, green, blue};
            std::int64_t x = histogram_detail::count_vectors(row, width, histogram_detail::rgb_channels, bins, max,
                                                             spare, counts, [](const Core&) { return -1; });
            for (; x < width; ++x) {
                const Core& p = row[x];
                const std::int32_t r = bins(static_cast<float>(p.red()) / max);
                const std::int32_t g = bins(static_cast<float>(p.green()) / max);
                const std::int32_t b = bins(static_cast<float>(p.blue()) / max);
                ++red[r >= 0 ? r : spare];
                ++green[g >= 0 ? g : spare];
                ++blue[b >= 0 ? b : spare];
            }
        }
        rc.abort_check();
    }

private:
    // One channel's counters of a worker: the copies of the 8-bit level
    // counters, or the bins and the spare counter of values outside the
    // range.
    static std::int64_t channel_counters(std::int64_t n) {
        if constexpr (histogram_detail::counts_levels<Core>)
            return histogram_detail::level_copies * histogram_detail::component_levels;
        else
            return memory_size_add(n, 1);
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

// The counts of the host formats are compiled once, in histogram_kernels.cpp.
QD_HOST_LAYER_INSTANCES(extern, Kernel_Curves_Histogram)
QD_HOST_LAYER_INSTANCES(extern, Kernel_Curves_Histogram_Rgb)

} // namespace qd
