// The separable box blur: a box of any non-negative radius, whole or not,
// applied a number of times along the rows and then along the columns, read
// from running sums at constant cost per sample with mirrored line ends.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "util/assert.h"
#include "kernels/simd.h"
#include "util/views/sum_table_helper.h"

namespace qd {

namespace box_blur {

// An average written back into a destination component. Four-channel integer
// pixels round half up within their range; integer planes are truncated, and
// clamped first so that no conversion leaves the component's range; floats
// pass unclamped. Comparisons are written so that a NaN lands on 0.
template <class T, bool Plane>
inline T to_component(float v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        constexpr float top = std::is_same_v<T, unsigned char> ? 255.0f : 32768.0f;
        if constexpr (!Plane) v = v + 0.5f;
        v = v > 0.0f ? v : 0.0f;
        v = v < top ? v : top;
        return static_cast<T>(static_cast<std::int32_t>(v));
    }
}

using simd::F4;

// A run of samples whose windows lie inside the line (j >= 1, i + 2 <= n)
// and share their shape: for k in [begin, end) the window of k has
// i = k + di, j = k + dj and the weights f and g, exactly as
// sum_table::window_at gives them. Within one binary order of magnitude of
// the window ends, adding the radius to a whole sample index rounds alike,
// so a line has only a few runs, and inside a run the sums are read as they
// stand, in step with the sample.
struct Window_Run {
    std::int64_t begin;
    std::int64_t end;
    std::int64_t di;
    std::int64_t dj;
    float f;
    float g;
};

// Calls run(r) for each run of a line of n samples, in sample order.
template <class F>
inline void for_each_window_run(std::int64_t n, float radius, F run) {
    bool open = false;
    Window_Run current{};
    for (std::int64_t k = 0; k < n; ++k) {
        const sum_table::Window w = sum_table::window_at(k, radius);
        const bool inside = w.j >= 1 && w.i + 2 <= n;
        const bool same = open && inside && w.i - k == current.di && w.j - k == current.dj &&
                          std::memcmp(&w.f, &current.f, sizeof(float)) == 0 &&
                          std::memcmp(&w.g, &current.g, sizeof(float)) == 0;
        if (same) {
            current.end = k + 1;
            continue;
        }
        if (open) run(current);
        open = inside;
        if (inside) current = {k, k + 1, w.i - k, w.j - k, w.f, w.g};
    }
    if (open) run(current);
}

// The runs of one pass, shared read-only by all its lines.
struct Windows {
    const Window_Run* runs = nullptr;
    std::int64_t count = 0;
};

// The runs of a pass over lines of n samples, in memory from the context;
// the returned block holds them for the length of the pass.
inline std::shared_ptr<Mapped_Memory> make_windows(Render_Context& rc, std::int64_t n, float radius,
                                                   Windows& windows) {
    windows = Windows();
    std::int64_t count = 0;
    for_each_window_run(n, radius, [&](const Window_Run&) { ++count; });
    if (count == 0) return nullptr;
    std::shared_ptr<Mapped_Memory> memory =
        rc.allocate(static_cast<long>(memory_size_multiply(count, sizeof(Window_Run))));
    auto* runs = static_cast<Window_Run*>(memory->device_data());
    std::int64_t filled = 0;
    for_each_window_run(n, radius, [&](const Window_Run& r) { runs[filled++] = r; });
    windows = {runs, count};
    return memory;
}

// Samples of a line lie either one after the other (rows) or a row apart
// (column blocks); far apart, the next samples are fetched ahead.
inline constexpr std::int64_t prefetch_distance = 8;

template <class T, int Lanes, bool For_Write>
inline void prefetch_sample(const char* sample, std::int64_t stride) {
    constexpr std::int64_t bytes = Lanes * static_cast<std::int64_t>(sizeof(T));
    constexpr int write = For_Write ? 1 : 0;
    if (stride <= bytes) return;
    // Written out line by line, with the access kind fixed at compile time:
    // otherwise the compiler may merge or drop the prefetches.
    const char* ahead = sample + prefetch_distance * stride;
    __builtin_prefetch(ahead, write);
    if constexpr (bytes > 64) __builtin_prefetch(ahead + 64, write);
    if constexpr (bytes > 128) __builtin_prefetch(ahead + 128, write);
    if constexpr (bytes > 192) __builtin_prefetch(ahead + 192, write);
}

// Samples between two calls of a running-sum sweep's progress callback.
inline constexpr std::int64_t sweep_batch = 16;

// Where a pass keeps its lines: the running sums (plain, or a ring of the
// latest sums_mask + 1 samples) and the averages it writes (plain, or a ring
// of out_mask + 1 samples that only stage the last pass's output).
template <bool Ring>
struct Pass_Lines {
    float* sums;
    std::int64_t sums_mask;
    float* out;
    std::int64_t out_mask;
    // Slots of sample k; plain lines leave the index as it is.
    std::int64_t sum_slot(std::int64_t k) const {
        if constexpr (Ring) return k & sums_mask; else return k;
    }
    std::int64_t out_slot(std::int64_t k) const {
        if constexpr (Ring) return k & out_mask; else return k;
    }
};

// Running sums of a group of Lanes interleaved components per sample: sample
// k starts at source + k * stride and its sums go to slot k & mask. After
// every sweep_batch samples, and at the end, progress(k) is told that the
// sums up to sample k are known.
template <class T, int Lanes, bool Ring, class Progress>
inline void running_sums(const char* source, std::int64_t stride, std::int64_t n,
                         const Pass_Lines<Ring>& lines, Progress progress) {
    float* const sums = lines.sums;
    constexpr int chunk = simd::per_chunk<T>;
    if constexpr (Lanes % chunk == 0) {
        // Whole chunks per sample (column blocks, float pixels).
        constexpr int vectors = Lanes / 4;
        F4 accumulator[vectors];
        for (int v = 0; v < vectors; ++v) accumulator[v] = simd::splat(0.0f);
        for (std::int64_t k = 0; k < n; ++k) {
            const char* sample_bytes = source + k * stride;
            prefetch_sample<T, Lanes, false>(sample_bytes, stride);
            const T* sample = reinterpret_cast<const T*>(sample_bytes);
            float* out = sums + lines.sum_slot(k) * Lanes;
            F4 values[vectors];
            for (int c = 0; c < Lanes / chunk; ++c) simd::widen(sample + c * chunk, values + c * (chunk / 4));
            for (int v = 0; v < vectors; ++v) {
                accumulator[v] += values[v];
                simd::store(out + 4 * v, accumulator[v]);
            }
            if ((k + 1) % sweep_batch == 0) progress(k);
        }
    } else if constexpr (Lanes == 4) {
        // Pixels one after the other in a row: a chunk holds several.
        F4 accumulator = simd::splat(0.0f);
        std::int64_t k = 0;
        if (stride == 4 * static_cast<std::int64_t>(sizeof(T))) {
            constexpr int pixels = chunk / 4;
            for (; k + pixels <= n; k += pixels) {
                F4 values[pixels];
                simd::widen(reinterpret_cast<const T*>(source + k * stride), values);
                for (int q = 0; q < pixels; ++q) {
                    accumulator += values[q];
                    simd::store(sums + lines.sum_slot(k + q) * 4, accumulator);
                }
                if ((k + pixels) % sweep_batch == 0) progress(k + pixels - 1);
            }
        }
        for (; k < n; ++k) {
            const T* sample = reinterpret_cast<const T*>(source + k * stride);
            accumulator += F4{static_cast<float>(sample[0]), static_cast<float>(sample[1]),
                              static_cast<float>(sample[2]), static_cast<float>(sample[3])};
            simd::store(sums + lines.sum_slot(k) * 4, accumulator);
            if ((k + 1) % sweep_batch == 0) progress(k);
        }
    } else {
        float accumulator[Lanes] = {};
        for (std::int64_t k = 0; k < n; ++k) {
            const T* sample = reinterpret_cast<const T*>(source + k * stride);
            float* out = sums + lines.sum_slot(k) * Lanes;
            for (int l = 0; l < Lanes; ++l) {
                accumulator[l] += static_cast<float>(sample[l]);
                out[l] = accumulator[l];
            }
            if ((k + 1) % sweep_batch == 0) progress(k);
        }
    }
    if (n > 0) progress(n - 1);
}

// The averages of samples [from, to) of one run, reading the sums as they
// stand, into slot k & out_mask of the output.
template <int Lanes, bool Reciprocal, bool Ring>
inline void run_averages(const Pass_Lines<Ring>& lines, const Window_Run& run,
                         const sum_table::Divisor& divisor, std::int64_t from, std::int64_t to) {
    // Everything in locals: the stores below must not make the compiler
    // read the run, the divisor or the lines again.
    const float f = run.f, g = run.g;
    const std::int64_t di = run.di, dj = run.dj;
    const float reciprocal = divisor.reciprocal, denominator = divisor.denominator;
    const Pass_Lines<Ring> at = lines;
    const float* sums = at.sums;
    float* const out = at.out;
    std::int64_t k = from;
    if constexpr (Lanes % 4 == 0) {
        for (; k < to; ++k) {
            const float* u0 = sums + at.sum_slot(k + di) * Lanes;
            const float* u1 = sums + at.sum_slot(k + di + 1) * Lanes;
            const float* l0 = sums + at.sum_slot(k + dj - 1) * Lanes;
            const float* l1 = sums + at.sum_slot(k + dj) * Lanes;
            float* v = out + at.out_slot(k) * Lanes;
            for (int q = 0; q < Lanes; q += 4) {
                const F4 a = simd::load<F4>(u0 + q), b = simd::load<F4>(u1 + q);
                const F4 c = simd::load<F4>(l0 + q), d = simd::load<F4>(l1 + q);
                const F4 hi = a + f * (b - a);
                const F4 lo = c + g * (d - c);
                if constexpr (Reciprocal)
                    simd::store(v + q, reciprocal * (hi - lo));
                else
                    simd::store(v + q, (hi - lo) / denominator);
            }
        }
    } else {
        // One lane, on plain lines only: four samples side by side.
        static_assert(Lanes == 1 && !Ring);
        const float* s = sums;
        const std::int64_t du = di, dl = dj - 1;
        for (; k + 4 <= to; k += 4) {
            const F4 a = simd::load<F4>(s + k + du), b = simd::load<F4>(s + k + du + 1);
            const F4 c = simd::load<F4>(s + k + dl), d = simd::load<F4>(s + k + dl + 1);
            const F4 hi = a + f * (b - a);
            const F4 lo = c + g * (d - c);
            if constexpr (Reciprocal)
                simd::store(out + k, reciprocal * (hi - lo));
            else
                simd::store(out + k, (hi - lo) / denominator);
        }
        for (; k < to; ++k) {
            const float hi = s[k + du] + f * (s[k + du + 1] - s[k + du]);
            const float lo = s[k + dl] + g * (s[k + dl + 1] - s[k + dl]);
            if constexpr (Reciprocal)
                out[k] = reciprocal * (hi - lo);
            else
                out[k] = (hi - lo) / denominator;
        }
    }
}

// The averages of samples [from, to) through the reader's continuation.
template <int Lanes, bool Reciprocal, bool Ring>
inline void continued_averages(const Pass_Lines<Ring>& lines, std::int64_t n, float radius,
                               const sum_table::Divisor& divisor, std::int64_t from, std::int64_t to) {
    const sum_table::Sum_Line<Lanes> sums{lines.sums, Ring ? lines.sums_mask : -1};
    for (std::int64_t k = from; k < to; ++k)
        sum_table::average<Lanes, Reciprocal>(sums, n, k, radius, divisor,
                                              lines.out + lines.out_slot(k) * Lanes);
}

// to_component on four lanes.
template <class T, bool Plane>
inline F4 to_range(F4 v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        constexpr float top = std::is_same_v<T, unsigned char> ? 255.0f : 32768.0f;
        if constexpr (!Plane) v = v + 0.5f;
        return simd::at_most(simd::at_least(v, simd::splat(0.0f)), simd::splat(top));
    }
}

// Writes the averages of samples [from, to) (Lanes floats per sample, in
// slot k & mask) into the destination samples, each converted by
// to_component.
template <class T, bool Plane, int Lanes, bool Ring>
inline void store_samples(const Pass_Lines<Ring>& lines, char* destination, std::int64_t stride,
                          std::int64_t from, std::int64_t to) {
    const float* averages = lines.out;
    constexpr int chunk = simd::per_chunk<T>;
    std::int64_t k = from;
    if constexpr (Lanes % chunk == 0) {
        for (; k < to; ++k) {
            char* sample_bytes = destination + k * stride;
            prefetch_sample<T, Lanes, true>(sample_bytes, stride);
            T* sample = reinterpret_cast<T*>(sample_bytes);
            const float* v = averages + lines.out_slot(k) * Lanes;
            for (int c = 0; c < Lanes / chunk; ++c) {
                F4 values[chunk / 4];
                for (int q = 0; q < chunk / 4; ++q)
                    values[q] = to_range<T, Plane>(simd::load<F4>(v + c * chunk + 4 * q));
                simd::narrow(sample + c * chunk, values);
            }
        }
    } else if (!Ring && stride == Lanes * static_cast<std::int64_t>(sizeof(T))) {
        // Samples one after the other: a chunk holds several.
        constexpr int samples = chunk / Lanes;
        for (; k + samples <= to; k += samples) {
            F4 values[chunk / 4];
            for (int q = 0; q < chunk / 4; ++q)
                values[q] = to_range<T, Plane>(simd::load<F4>(averages + k * Lanes + 4 * q));
            simd::narrow(reinterpret_cast<T*>(destination + k * stride), values);
        }
    }
    for (; k < to; ++k) {
        T* sample = reinterpret_cast<T*>(destination + k * stride);
        const float* v = averages + lines.out_slot(k) * Lanes;
        for (int l = 0; l < Lanes; ++l) sample[l] = to_component<T, Plane>(v[l]);
    }
}

// One box pass over a group of lines of n samples, from the input samples
// (type In) into the output averages, and, on the last pass, on into the
// destination. Samples whose windows lie inside the line are averaged while
// the sweep of running sums goes on, as soon as the sums they read are
// known, and written at once. With plain lines the samples near the ends
// follow when the line's total is known; with a ring of sums, the first ones
// are averaged while the ring still holds the line's start, the last ones
// at the end. A sample is only ever written after it has been read into the
// sums, so input, output and destination may share memory.
template <class In, class T, bool Plane, int Lanes, bool Last, bool Ring>
inline void box_pass(const char* input, std::int64_t input_stride, std::int64_t n,
                     const Pass_Lines<Ring>& lines, char* destination, std::int64_t destination_stride,
                     float radius, const Windows& windows) {
    constexpr bool reciprocal = !Plane;
    const sum_table::Divisor divisor(radius);
    // Computes samples [from, to) with compute(a, b), in pieces that fit the
    // output, and writes each piece on the last pass.
    auto emit = [&](std::int64_t from, std::int64_t to, auto compute) {
        const bool staged = Ring && lines.out_mask != -1;
        const std::int64_t piece = staged ? lines.out_mask + 1 : std::max<std::int64_t>(to - from, 1);
        for (std::int64_t a = from; a < to; a += piece) {
            const std::int64_t b = std::min(to, a + piece);
            compute(a, b);
            if constexpr (Last)
                store_samples<T, Plane, Lanes>(lines, destination, destination_stride, a, b);
        }
    };
    auto continued = [&](std::int64_t a, std::int64_t b) {
        continued_averages<Lanes, reciprocal>(lines, n, radius, divisor, a, b);
    };
    const std::int64_t inside_begin = windows.count > 0 ? windows.runs[0].begin : n;
    const std::int64_t inside_end = windows.count > 0 ? windows.runs[windows.count - 1].end : n;
    // The highest sum the samples before the first run read (their windows
    // reach at most 2r + 2 samples in); with a ring they go once it is known.
    const std::int64_t head_known = std::min(n - 1, static_cast<std::int64_t>(radius + radius) + 4);
    bool head_done = false;
    std::int64_t r = 0;               // run in hand
    std::int64_t next = inside_begin; // next sample inside the line to average
    running_sums<In, Lanes>(input, input_stride, n, lines, [&](std::int64_t known) {
        if (Ring && !head_done && known >= head_known) {
            emit(0, inside_begin, continued);
            head_done = true;
        }
        while (r < windows.count) {
            const Window_Run& run = windows.runs[r];
            // Samples of this run whose highest sum, at i + 1, is known.
            const std::int64_t ready = std::min(run.end, known - run.di);
            if (ready > next) {
                emit(next, ready, [&](std::int64_t a, std::int64_t b) {
                    run_averages<Lanes, reciprocal>(lines, run, divisor, a, b);
                });
                next = ready;
            }
            if (next < run.end) break;
            ++r;
        }
    });
    if (!head_done) emit(0, inside_begin, continued);
    emit(std::max(inside_end, inside_begin), n, continued);
}

// The ring of running sums a column block may use: a power of two that
// holds every sum the averages of one sweep step reach back to (the window,
// a sweep batch and some slack), or 0 when the plain line is needed (wide
// windows, short lines). The ring and the 64-sample output ring must fit the
// sums line.
inline std::int64_t sums_ring(std::int64_t n, float radius, const Windows& windows) {
    if (windows.count == 0 || !(radius < static_cast<float>(n))) return 0;
    const std::int64_t reach = static_cast<std::int64_t>(radius + radius) + 2 * sweep_batch + 32;
    std::int64_t size = 64;
    while (size < reach) size *= 2;
    return size + 64 <= n ? size : 0;
}

// Box passes over one group of lines of n samples: from the source group
// into the destination group, through the worker's two scratch lines (sums,
// and averages). Source and destination may be the same memory. Each lane
// is computed on its own, so the result of a lane does not depend on how
// many lanes go together, nor on whether its sums sit in a ring.
template <class T, bool Plane, int Lanes, bool Ring>
void box_passes(const char* source, std::int64_t source_stride, char* destination,
                std::int64_t destination_stride, std::int64_t n, const Pass_Lines<Ring>& between,
                const Pass_Lines<Ring>& final_lines, float* previous, float radius, std::int64_t passes,
                const Windows& windows) {
    const std::int64_t last = passes < 2 ? 1 : passes;
    const std::int64_t float_stride = Lanes * static_cast<std::int64_t>(sizeof(float));
    const char* previous_bytes = reinterpret_cast<const char*>(previous);
    if (last == 1) {
        box_pass<T, T, Plane, Lanes, true>(source, source_stride, n, final_lines, destination,
                                           destination_stride, radius, windows);
        return;
    }
    box_pass<T, T, Plane, Lanes, false>(source, source_stride, n, between, destination,
                                        destination_stride, radius, windows);
    for (std::int64_t p = 2; p < last; ++p)
        box_pass<float, T, Plane, Lanes, false>(previous_bytes, float_stride, n, between, destination,
                                                destination_stride, radius, windows);
    box_pass<float, T, Plane, Lanes, true>(previous_bytes, float_stride, n, final_lines, destination,
                                           destination_stride, radius, windows);
}

// Box passes over one group of lines of n samples: from the source group
// into the destination group, through the worker's two scratch lines (sums,
// and averages). Source and destination may be the same memory. Each lane
// is computed on its own, so the result of a lane does not depend on how
// many lanes go together, nor on whether its sums sit in a ring.
template <class T, bool Plane, int Lanes, bool May_Ring = false>
void blur_group(const char* source, std::int64_t source_stride, char* destination,
                std::int64_t destination_stride, std::int64_t n, float* sums, float* previous,
                float radius, std::int64_t passes, const Windows& windows) {
    if (n < 1) return;
    if constexpr (May_Ring) {
        const std::int64_t ring = sums_ring(n, radius, windows);
        if (ring > 0) {
            // Passes that feed another pass write the whole averages line;
            // the last one stages its averages just behind the ring of sums.
            const Pass_Lines<true> between{sums, ring - 1, previous, -1};
            const Pass_Lines<true> final_lines{sums, ring - 1, sums + ring * Lanes, 63};
            box_passes<T, Plane, Lanes, true>(source, source_stride, destination, destination_stride,
                                              n, between, final_lines, previous, radius, passes, windows);
            return;
        }
    }
    {
        const Pass_Lines<false> lines{sums, -1, previous, -1};
        box_passes<T, Plane, Lanes, false>(source, source_stride, destination, destination_stride, n,
                                           lines, lines, previous, radius, passes, windows);
    }
}

// Source and destination of a pass have one size, and its radius is finite
// and not negative; anything else would read past the line or index nothing
// sensible.
template <class L>
inline void check_pass(const L& source, const L& destination, float radius) {
    QD_ASSERT(source.width == destination.width && source.height == destination.height);
    QD_ASSERT(std::isfinite(radius) && radius >= 0.0f);
}

template <class L>
struct Format {
    using traits = Pixel_Traits<typename L::core_type>;
    using component = typename traits::component_type;
    static constexpr int components = traits::components;
    static constexpr bool plane = components == 1;
    // Columns the vertical pass takes per iteration: 64 floats of running
    // sums per row, and a whole cache line of 8-bit pixels.
    static constexpr std::int64_t block = 64 / components;
    static constexpr int block_lanes = static_cast<int>(block) * components;
};

// The scratch pair of the calling worker: line 2t holds the running sums,
// line 2t + 1 the previous pass.
template <class S>
inline void scratch_lines(const S& scratch, std::int64_t thread_index, std::int64_t floats,
                          float*& sums, float*& previous) {
    QD_ASSERT(thread_index >= 0 && 2 * thread_index + 1 < scratch.height);
    QD_ASSERT(scratch.width * static_cast<std::int64_t>(sizeof(typename S::core_type)) >=
              floats * static_cast<std::int64_t>(sizeof(float)));
    sums = reinterpret_cast<float*>(scratch.row(2 * thread_index));
    previous = reinterpret_cast<float*>(scratch.row(2 * thread_index + 1));
}

} // namespace box_blur

// The blur along the rows: one iteration per destination row.
template <class L, class Implementation>
class KernelBoxBlurHorizontalFull : public Kernel_Implementation<Implementation> {
public:
    using Scratch = Float_Layer_Of<L>;
    struct Parameters_In {
        L source;
        L destination;
        Scratch scratch; // filled by execute
        float radius = 0.0f;
        std::int64_t passes = 1;
        Edge_Mode edge_mode = Edge_Mode::mirror;
        box_blur::Windows windows; // filled by execute
    };

    Parameters_In in;

    std::string name() override { return "horizontal box blur full"; }

    std::int64_t work_size() override {
        return (in.source.width * in.source.height +
                in.destination.width * in.destination.height) *
               L::pixel_size;
    }

    void execute(Render_Context rc) override {
        box_blur::check_pass(in.source, in.destination, in.radius);
        sum_table::check_mode(in.edge_mode);
        const long threads = std::max(rc.thread_count(static_cast<long>(in.source.height)), 1L);
        Layer_Resource<typename Scratch::core_type> scratch(rc, in.source.width, 2 * threads, false,
                                                            {0, 0}, {1.0f, 1.0f}, 1.0f);
        Parameters_In record = in;
        record.scratch = scratch.layer();
        record.radius = std::min(in.radius, sum_table::max_radius);
        const auto windows =
            box_blur::make_windows(rc, in.destination.width, record.radius, record.windows);
        cpu_kernel_launch(in.destination.height, &cpu_row, rc, record);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        const std::int64_t y = iteration.index;
        const std::int64_t n = in.destination.width;
        float* sums;
        float* previous;
        box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::components, sums,
                                previous);
        box_blur::blur_group<typename F::component, F::plane, F::components>(
            reinterpret_cast<const char*>(in.source.row(y)), L::pixel_size,
            reinterpret_cast<char*>(in.destination.row(y)), L::pixel_size, n, sums, previous,
            in.radius, in.passes, in.windows);
        rc.abort_check();
    }
};

// The blur along the columns, in place. An iteration takes a block of
// adjacent columns and walks them row by row; every column is computed
// exactly as on its own.
template <class L, class Implementation>
class KernelBoxBlurVerticalFull : public Kernel_Implementation<Implementation> {
public:
    using Scratch = Float_Layer_Of<L>;
    using Parameters_In = typename KernelBoxBlurHorizontalFull<L, Implementation>::Parameters_In;

    Parameters_In in;

    std::string name() override { return "vertical box blur full"; }

    std::int64_t work_size() override {
        return (in.source.width * in.source.height +
                in.destination.width * in.destination.height) *
               L::pixel_size * 2;
    }

    // Iterations of a layer of the given width.
    static std::int64_t blocks(std::int64_t width) {
        return width < 1 ? 0 : (width + box_blur::Format<L>::block - 1) / box_blur::Format<L>::block;
    }

    void execute(Render_Context rc) override {
        using F = box_blur::Format<L>;
        box_blur::check_pass(in.source, in.destination, in.radius);
        sum_table::check_mode(in.edge_mode);
        const std::int64_t count = blocks(in.destination.width);
        const long threads = std::max(rc.thread_count(static_cast<long>(count)), 1L);
        // One line holds a block's interleaved columns (or the one column of
        // a layer narrower than a block).
        const std::int64_t columns = std::min(F::block, in.source.width);
        const std::int64_t line = in.source.height < 1 || columns < 1
                                      ? 0
                                      : memory_size_multiply(in.source.height, columns);
        Layer_Resource<typename Scratch::core_type> scratch(rc, line, 2 * threads, false, {0, 0},
                                                            {1.0f, 1.0f}, 1.0f);
        Parameters_In record = in;
        record.scratch = scratch.layer();
        record.radius = std::min(in.radius, sum_table::max_radius);
        const auto windows =
            box_blur::make_windows(rc, in.destination.height, record.radius, record.windows);
        cpu_kernel_launch(count, &cpu_column, rc, record);
    }

    static void cpu_column(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        using T = typename F::component;
        const std::int64_t n = in.destination.height;
        const std::int64_t x0 = iteration.index * F::block;
        const std::int64_t x1 = std::min(x0 + F::block, in.destination.width);
        const char* source = reinterpret_cast<const char*>(in.source.data);
        char* destination = reinterpret_cast<char*>(in.destination.data);
        float* sums;
        float* previous;
        if (x1 - x0 == F::block) {
            box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::block_lanes, sums,
                                    previous);
            box_blur::blur_group<T, F::plane, F::block_lanes, true>(
                source + x0 * L::pixel_size, in.source.row_bytes,
                destination + x0 * L::pixel_size, in.destination.row_bytes, n, sums, previous,
                in.radius, in.passes, in.windows);
        } else {
            box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::components, sums,
                                    previous);
            for (std::int64_t x = x0; x < x1; ++x)
                box_blur::blur_group<T, F::plane, F::components>(
                    source + x * L::pixel_size, in.source.row_bytes,
                    destination + x * L::pixel_size, in.destination.row_bytes, n, sums, previous,
                    in.radius, in.passes, in.windows);
        }
        rc.abort_check();
    }
};

// Blurs source into destination (which may be the same layer): the rows with
// the radius scaled by the horizontal downsample factor and divided by the
// pixel aspect, then the columns of the destination in place with the radius
// scaled by the vertical factor.
template <class L, class Implementation>
class Kernel_Box_Blur : public Kernel_Implementation<Implementation> {
public:
    L source;
    L destination;
    float radius = 0.0f;     // in full-resolution pixels
    std::int64_t passes = 1; // in each direction; below 2 means one

    std::string name() override { return "Box Blur"; }

    void execute(Render_Context rc) override {
        const float horizontal = (radius * source.downsample_x) / source.pixel_aspect;
        const float vertical = radius * source.downsample_y;
        // Both passes are checked before the first one writes.
        box_blur::check_pass(source, destination, horizontal);
        box_blur::check_pass(destination, destination, vertical);

        KernelBoxBlurHorizontalFull<L, Implementation> rows;
        rows.in.source = source;
        rows.in.destination = destination;
        rows.in.radius = horizontal;
        rows.in.passes = passes;
        rows.in.edge_mode = Edge_Mode::mirror;
        rows.run(rc);

        KernelBoxBlurVerticalFull<L, Implementation> columns;
        columns.in.source = destination;
        columns.in.destination = destination;
        columns.in.radius = vertical;
        columns.in.passes = passes;
        columns.in.edge_mode = Edge_Mode::mirror;
        columns.run(rc);
    }
};

} // namespace qd
