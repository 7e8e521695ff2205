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
template <class T, bool Plane, int Lanes>
void blur_group(const char* source, std::int64_t source_stride, char* destination,
                std::int64_t destination_stride, std::int64_t n, float* sums, float* previous,
                float radius, std::int64_t passes, const Windows& windows) {
    if (n < 1) return;
    {
        const Pass_Lines<false> lines{sums, -1, previous, -1};
        box_passes<T, Plane, Lanes, false>(source, source_stride, destination, destination_stride, n,
                                           lines, lines, previous, radius, passes, windows);
    }
}

// ---- The streaming engine: every pass of a group of lines at once, the
// running sums of each pass in a ring of its latest samples.
//
// A group is Lanes floats per sample (a block of columns, or a few rows side
// by side). Pass p adds its input samples, in line order, into its ring of
// running sums; its averages become known in line order too (the head once
// the sums 2r + 4 samples in are known, the inside as the upper window end
// arrives, the tail when the line's total is known), and feed pass p + 1, or,
// after the last pass, the destination. A pass only takes more input while
// it has no average ready, so its ring holds every sum its pending averages
// still read: the ring's samples span at most the window, a piece of input
// and a little slack. The arithmetic of a lane is that of the single line:
// the same sums in the same order, and the averages of the running-sum
// reader operation for operation.

// Samples a piece of input or output holds.
inline constexpr int stream_piece = 16;
// Passes the engine streams at once; more passes go line by line.
inline constexpr std::int64_t max_stream_passes = 8;

// The ring of running sums a pass streams through for lines of n samples,
// or 0 when the line has no samples whose windows lie inside it.
inline std::int64_t stream_ring(std::int64_t n, float radius, const Windows& windows) {
    if (windows.count == 0 || !(radius < static_cast<float>(n))) return 0;
    const std::int64_t reach = static_cast<std::int64_t>(radius + radius) + 2 * stream_piece + 8;
    std::int64_t size = 32;
    while (size < reach) size *= 2;
    return size;
}

// Floats of a worker's scratch for streaming a group of lanes: a piece of
// input, a piece of output and one ring per pass.
inline std::int64_t stream_floats(std::int64_t lanes, std::int64_t ring, std::int64_t passes) {
    return 2 * stream_piece * lanes + passes * ring * lanes;
}

// Where the engine stands in one pass.
struct Stream_Stage {
    float* sums;             // the ring
    std::int64_t known = -1; // highest sample summed
    std::int64_t next = 0;   // next average to give
    std::int64_t run = 0;    // the window run of next, once inside
};

// The box average of sample m from the ring through the reader's
// continuation of the line, vectors of W lanes at a time; the operations of
// sum_table::prefix and sum_table::average, lane by lane.
template <class V, int Lanes>
QD_SIMD_INLINE void stream_prefix(const float* ring, std::int64_t mask, std::int64_t n, std::int64_t m,
                                  float* out) {
    constexpr int w = static_cast<int>(sizeof(V) / sizeof(float));
    const bool negative = m < 0;
    if (negative) m = -m;
    const std::int64_t period = n + n;
    // Within the first mirrored copy (always, for the lines that stream)
    // no division is needed.
    const std::int64_t q = m < period ? 0 : m / period;
    const std::int64_t r = m < period ? m : m % period;
    const float* total = ring + ((n - 1) & mask) * Lanes;
    for (int l = 0; l < Lanes; l += w) {
        V v;
        if (r == 0) {
            v = V{};
        } else if (r <= n) {
            simd::load_to(v, ring + ((r - 1) & mask) * Lanes + l);
        } else {
            V t, s;
            simd::load_to(t, total + l);
            simd::load_to(s, ring + ((period - r - 1) & mask) * Lanes + l);
            v = (t + t) - s;
        }
        if (q != 0) {
            V t;
            simd::load_to(t, total + l);
            v = static_cast<float>(q) * (t + t) + v;
        }
        if (negative) v = -v;
        simd::store_from(out + l, v);
    }
}

template <class V, int Lanes, bool Reciprocal>
QD_SIMD_INLINE void stream_continued(const float* ring, std::int64_t mask, std::int64_t n, std::int64_t m,
                                     float radius, const sum_table::Divisor& divisor, float* out) {
    constexpr int w = static_cast<int>(sizeof(V) / sizeof(float));
    const sum_table::Window win = sum_table::window_at(m, radius);
    alignas(32) float fu0[Lanes], fu1[Lanes], fl0[Lanes], fl1[Lanes];
    const float *u0, *u1, *l0, *l1;
    const bool zero_low = win.j == 0 && win.i + 2 <= n;
    if (win.j >= 0 && win.i + 2 <= n) {
        u0 = ring + (win.i & mask) * Lanes;
        u1 = ring + ((win.i + 1) & mask) * Lanes;
        l0 = zero_low ? nullptr : ring + ((win.j - 1) & mask) * Lanes;
        l1 = ring + (win.j & mask) * Lanes;
    } else {
        stream_prefix<V, Lanes>(ring, mask, n, win.i + 1, fu0);
        stream_prefix<V, Lanes>(ring, mask, n, win.i + 2, fu1);
        stream_prefix<V, Lanes>(ring, mask, n, win.j, fl0);
        stream_prefix<V, Lanes>(ring, mask, n, win.j + 1, fl1);
        u0 = fu0;
        u1 = fu1;
        l0 = fl0;
        l1 = fl1;
    }
    for (int l = 0; l < Lanes; l += w) {
        V a, b, c, d;
        simd::load_to(a, u0 + l);
        simd::load_to(b, u1 + l);
        if (zero_low)
            c = V{};
        else
            simd::load_to(c, l0 + l);
        simd::load_to(d, l1 + l);
        const V hi = a + win.f * (b - a);
        const V lo = c + win.g * (d - c);
        V v;
        if constexpr (Reciprocal)
            v = divisor.reciprocal * (hi - lo);
        else
            v = (hi - lo) / divisor.denominator;
        simd::store_from(out + l, v);
    }
}

// The averages of samples [from, to) of one run, into out.
template <class V, int Lanes, bool Reciprocal>
QD_SIMD_INLINE void stream_run(const float* ring, std::int64_t mask, const Window_Run& run,
                               const sum_table::Divisor& divisor, std::int64_t from, std::int64_t to,
                               float* out) {
    constexpr int w = static_cast<int>(sizeof(V) / sizeof(float));
    const float f = run.f, g = run.g;
    const std::int64_t di = run.di, dj = run.dj;
    const float reciprocal = divisor.reciprocal, denominator = divisor.denominator;
    for (std::int64_t m = from; m < to; ++m) {
        const float* u0 = ring + ((m + di) & mask) * Lanes;
        const float* u1 = ring + ((m + di + 1) & mask) * Lanes;
        const float* l0 = ring + ((m + dj - 1) & mask) * Lanes;
        const float* l1 = ring + ((m + dj) & mask) * Lanes;
        float* o = out + (m - from) * Lanes;
        for (int l = 0; l < Lanes; l += w) {
            V a, b, c, d;
            simd::load_to(a, u0 + l);
            simd::load_to(b, u1 + l);
            simd::load_to(c, l0 + l);
            simd::load_to(d, l1 + l);
            const V hi = a + f * (b - a);
            const V lo = c + g * (d - c);
            V v;
            if constexpr (Reciprocal)
                v = reciprocal * (hi - lo);
            else
                v = (hi - lo) / denominator;
            simd::store_from(o + l, v);
        }
    }
}

// Adds count samples of input (Lanes floats each) to the running sums of a
// stage. The ring slot each one takes must no longer be read.
template <class V, int Lanes>
QD_SIMD_INLINE void stream_push(Stream_Stage& stage, std::int64_t mask, const float* input, int count,
                                std::int64_t lowest_needed) {
    constexpr int w = static_cast<int>(sizeof(V) / sizeof(float));
    constexpr int vectors = Lanes / w;
    QD_ASSERT(stage.known + count - (mask + 1) < lowest_needed);
    // The sums run on from the last one in the ring (zeros before the
    // first sample).
    alignas(32) static constexpr float zeros[Lanes] = {};
    const float* last = stage.known < 0 ? zeros : stage.sums + (stage.known & mask) * Lanes;
    for (int q = 0; q < count; ++q) {
        float* out = stage.sums + ((stage.known + 1 + q) & mask) * Lanes;
        for (int v = 0; v < vectors; ++v) {
            V sum, x;
            simd::load_to(sum, last + v * w);
            simd::load_to(x, input + q * Lanes + v * w);
            sum += x;
            simd::store_from(out + v * w, sum);
        }
        last = out;
    }
    stage.known += count;
}

// The end (exclusive) of the averages of a stage that can be given now,
// from its next sample on, all of one kind (head, one run, or tail).
inline std::int64_t stream_ready(Stream_Stage& stage, std::int64_t n, std::int64_t head_known,
                                 const Windows& windows) {
    const std::int64_t m = stage.next;
    if (m >= n) return m;
    const std::int64_t inside_begin = windows.runs[0].begin;
    const std::int64_t inside_end = windows.runs[windows.count - 1].end;
    if (m < inside_begin) return stage.known >= head_known ? inside_begin : m;
    if (m < inside_end) {
        while (windows.runs[stage.run].end <= m) ++stage.run;
        const Window_Run& run = windows.runs[stage.run];
        return std::max(m, std::min(run.end, stage.known - run.di));
    }
    return stage.known == n - 1 ? n : m;
}

// The lowest sum that the pending averages of a stage still read.
inline std::int64_t stream_lowest(const Stream_Stage& stage, std::int64_t n, float radius,
                                  const Windows& windows) {
    if (stage.next < windows.runs[0].begin) return 0;
    if (stage.next >= n) return n;
    return std::max<std::int64_t>(0, sum_table::window_at(stage.next, radius).j - 1);
}

// Streams one group of lines of n samples through the given passes. Lines
// fetches input samples (fetch<W>(k, count, floats)) and puts the last
// pass's averages (put<W>(k, count, floats)). Scratch holds stream_floats.
template <int W, int Lanes, bool Reciprocal, class Lines>
QD_SIMD_INLINE void stream_group(const Lines& lines, std::int64_t n, float radius, std::int64_t passes,
                                 const Windows& windows, std::int64_t ring, float* scratch) {
    using V = typename simd::Width<W>::F;
    static_assert(Lanes % W == 0);
    if (n < 1) return;
    QD_ASSERT(windows.count > 0 && passes >= 1 && passes <= max_stream_passes);
    const std::int64_t mask = ring - 1;
    const sum_table::Divisor divisor(radius);
    const std::int64_t head_known = std::min(n - 1, static_cast<std::int64_t>(radius + radius) + 4);
    float* const input = scratch;
    float* const output = scratch + stream_piece * Lanes;
    Stream_Stage stages[max_stream_passes];
    for (std::int64_t p = 0; p < passes; ++p)
        stages[p].sums = scratch + 2 * stream_piece * Lanes + p * ring * Lanes;
    std::int64_t fed = 0;
    for (;;) {
        // Give every average that is ready, the later passes first, a pass
        // only while the one it feeds has nothing ready.
        bool progressed;
        do {
            progressed = false;
            for (std::int64_t p = passes - 1; p >= 0; --p) {
                Stream_Stage& stage = stages[p];
                if (p + 1 < passes &&
                    stream_ready(stages[p + 1], n, head_known, windows) > stages[p + 1].next)
                    continue;
                const std::int64_t ready = stream_ready(stage, n, head_known, windows);
                if (ready <= stage.next) continue;
                const std::int64_t from = stage.next;
                const std::int64_t to = std::min(ready, from + stream_piece);
                if (from >= windows.runs[0].begin && from < windows.runs[windows.count - 1].end)
                    stream_run<V, Lanes, Reciprocal>(stage.sums, mask, windows.runs[stage.run], divisor,
                                                     from, to, output);
                else
                    for (std::int64_t m = from; m < to; ++m)
                        stream_continued<V, Lanes, Reciprocal>(stage.sums, mask, n, m, radius, divisor,
                                                               output + (m - from) * Lanes);
                const int count = static_cast<int>(to - from);
                if (p + 1 == passes) {
                    lines.template put<W>(from, count, output);
                } else {
                    Stream_Stage& after = stages[p + 1];
                    stream_push<V, Lanes>(after, mask, output, count,
                                          stream_lowest(after, n, radius, windows));
                }
                stage.next = to;
                progressed = true;
            }
        } while (progressed);
        if (fed == n) break;
        const int count = static_cast<int>(std::min<std::int64_t>(stream_piece, n - fed));
        lines.template fetch<W>(fed, count, input);
        stream_push<V, Lanes>(stages[0], mask, input, count, stream_lowest(stages[0], n, radius, windows));
        fed += count;
    }
    QD_ASSERT(stages[passes - 1].next == n);
}

// count components of type T from p as floats into out: whole 16-byte
// chunks in vectors, the rest one by one (the same conversion).
template <class T>
QD_SIMD_INLINE void widen_floats(float* out, const T* p, int count) {
    constexpr int chunk = simd::per_chunk<T>;
    int l = 0;
    for (; l + chunk <= count; l += chunk) {
        F4 values[chunk / 4];
        simd::widen(p + l, values);
        for (int v = 0; v < chunk / 4; ++v) simd::store(out + l + 4 * v, values[v]);
    }
    for (; l < count; ++l) out[l] = static_cast<float>(p[l]);
}

// count averages into components of type T, each converted by to_component.
template <class T, bool Plane>
QD_SIMD_INLINE void narrow_floats(T* p, const float* in, int count) {
    constexpr int chunk = simd::per_chunk<T>;
    int l = 0;
    for (; l + chunk <= count; l += chunk) {
        F4 values[chunk / 4];
        for (int v = 0; v < chunk / 4; ++v) values[v] = to_range<T, Plane>(simd::load<F4>(in + l + 4 * v));
        simd::narrow(p + l, values);
    }
    for (; l < count; ++l) p[l] = to_component<T, Plane>(in[l]);
}

// A block of adjacent columns, Lanes components wide, of which the first
// valid lie in the layer: sample k is row k of the block.
template <class T, bool Plane, int Lanes>
struct Column_Block {
    const char* source;
    std::int64_t source_stride;
    char* destination;
    std::int64_t destination_stride;
    int valid;

    template <int W>
    QD_SIMD_INLINE void fetch(std::int64_t k, int count, float* in) const {
        for (int q = 0; q < count; ++q) {
            const char* row = source + (k + q) * source_stride;
            __builtin_prefetch(row + stream_piece * source_stride);
            if constexpr (Lanes * sizeof(T) > 64) __builtin_prefetch(row + stream_piece * source_stride + 64);
            if constexpr (Lanes * sizeof(T) > 128) {
                __builtin_prefetch(row + stream_piece * source_stride + 128);
                __builtin_prefetch(row + stream_piece * source_stride + 192);
            }
            float* o = in + q * Lanes;
            widen_floats(o, reinterpret_cast<const T*>(row), valid);
            for (int l = valid; l < Lanes; ++l) o[l] = 0.0f;
        }
    }

    template <int W>
    QD_SIMD_INLINE void put(std::int64_t k, int count, const float* out) const {
        for (int q = 0; q < count; ++q)
            narrow_floats<T, Plane>(reinterpret_cast<T*>(destination + (k + q) * destination_stride),
                                    out + q * Lanes, valid);
    }
};

// Rows side by side: lane g * Components + c of sample k is component c of
// pixel k of row g; the first valid rows lie in the layer.
template <class T, bool Plane, int Components, int Lanes>
struct Row_Group {
    static constexpr int rows = Lanes / Components;
    const char* source;
    std::int64_t source_stride;
    char* destination;
    std::int64_t destination_stride;
    int valid;

    template <int W>
    QD_SIMD_INLINE void fetch(std::int64_t k, int count, float* in) const {
        for (int g = 0; g < valid; ++g) {
            const T* s = reinterpret_cast<const T*>(source + g * source_stride) + k * Components;
            if constexpr (Components == 4) {
                // A pixel is one vector: straight to its lanes.
                constexpr int pixels = simd::per_chunk<T> / 4;
                int q = 0;
                for (; q + pixels <= count; q += pixels) {
                    F4 values[pixels];
                    simd::widen(s + q * 4, values);
                    for (int i = 0; i < pixels; ++i) simd::store(in + (q + i) * Lanes + g * 4, values[i]);
                }
                for (; q < count; ++q) widen_floats(in + q * Lanes + g * 4, s + q * 4, 4);
            } else {
                alignas(32) float line[stream_piece];
                widen_floats(line, s, count);
                for (int q = 0; q < count; ++q) in[q * Lanes + g] = line[q];
            }
        }
        if (valid < rows)
            for (int q = 0; q < count; ++q)
                std::memset(in + q * Lanes + valid * Components, 0,
                            sizeof(float) * Components * static_cast<std::size_t>(rows - valid));
    }

    template <int W>
    QD_SIMD_INLINE void put(std::int64_t k, int count, const float* out) const {
        alignas(32) float line[stream_piece * Components];
        for (int g = 0; g < valid; ++g) {
            T* d = reinterpret_cast<T*>(destination + g * destination_stride) + k * Components;
            for (int q = 0; q < count; ++q)
                std::memcpy(line + q * Components, out + q * Lanes + g * Components, sizeof(float) * Components);
            narrow_floats<T, Plane>(d, line, count * Components);
        }
    }
};

// One group of lines with the widest vectors this processor runs.
template <int Lanes, bool Reciprocal, class Lines>
__attribute__((target("avx2"))) void stream_group_avx2(const Lines& lines, std::int64_t n, float radius,
                                                        std::int64_t passes, const Windows& windows,
                                                        std::int64_t ring, float* scratch) {
    stream_group<8, Lanes, Reciprocal>(lines, n, radius, passes, windows, ring, scratch);
}

template <int Lanes, bool Reciprocal, class Lines>
void stream_group_baseline(const Lines& lines, std::int64_t n, float radius, std::int64_t passes,
                           const Windows& windows, std::int64_t ring, float* scratch) {
    stream_group<4, Lanes, Reciprocal>(lines, n, radius, passes, windows, ring, scratch);
}

template <int Lanes, bool Reciprocal, class Lines>
void stream(const Lines& lines, std::int64_t n, float radius, std::int64_t passes, const Windows& windows,
            std::int64_t ring, float* scratch) {
    if (simd::use_avx2())
        stream_group_avx2<Lanes, Reciprocal>(lines, n, radius, passes, windows, ring, scratch);
    else
        stream_group_baseline<Lanes, Reciprocal>(lines, n, radius, passes, windows, ring, scratch);
}

// How a pass goes: lines streamed in groups of lanes (wide or narrow) with
// their rings, or, where no ring serves or it would take more memory than
// four times a worker's two plain lines, one line at a time through the two
// plain lines.
struct Plan {
    int lanes = 0;            // lanes per group; 0 = one line at a time
    std::int64_t ring = 0;    // slots of each pass's ring
    std::int64_t floats = 0;  // scratch floats per worker
    std::int64_t lines = 0;   // lines of the layer per iteration (for groups)
};

// n samples per line, components per sample, a group of wide or narrow
// lanes holding lines_of(lanes) lines.
inline Plan plan_pass(std::int64_t n, int components, float radius, std::int64_t passes,
                      const Windows& windows, int wide, int narrow, std::int64_t wide_lines,
                      std::int64_t narrow_lines) {
    const std::int64_t stages = passes < 2 ? 1 : passes;
    const std::int64_t plain = 2 * memory_size_multiply(n, components);
    const std::int64_t ring = stream_ring(n, radius, windows);
    if (ring > 0 && stages <= max_stream_passes) {
        const std::int64_t budget = 4 * plain;
        if (stream_floats(wide, ring, stages) <= budget)
            return {wide, ring, stream_floats(wide, ring, stages), wide_lines};
        if (stream_floats(narrow, ring, stages) <= budget)
            return {narrow, ring, stream_floats(narrow, ring, stages), narrow_lines};
    }
    return {0, 0, plain, 1};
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
    // Lanes of a group of columns: 64 floats (a cache line of 8-bit
    // pixels per row), or 16 where the rings of 64 would take too much.
    static constexpr int column_wide = 64;
    static constexpr int column_narrow = 16;
    // Lanes of a group of rows: 16 or 4 rows of pixels, 16 or 8 rows of a
    // plane.
    static constexpr int row_wide = plane ? 16 : 64;
    static constexpr int row_narrow = plane ? 8 : 16;
};

// The scratch of the calling worker: row t of the scratch layer, as floats.
template <class S>
inline float* worker_scratch(const S& scratch, std::int64_t thread_index, std::int64_t floats) {
    QD_ASSERT(thread_index >= 0 && thread_index < scratch.height);
    QD_ASSERT(scratch.width * static_cast<std::int64_t>(sizeof(typename S::core_type)) >=
              floats * static_cast<std::int64_t>(sizeof(float)));
    return reinterpret_cast<float*>(scratch.row(thread_index));
}

// The plan of a pass of L along its rows or its columns, lines of n samples.
template <class L>
inline Plan plan_for(std::int64_t n, float radius, std::int64_t passes, const Windows& windows, bool rows) {
    using F = Format<L>;
    const int wide = rows ? F::row_wide : F::column_wide;
    const int narrow = rows ? F::row_narrow : F::column_narrow;
    // A group of rows holds lanes / components rows, a block of columns as
    // many columns.
    return plan_pass(n, F::components, radius, passes, windows, wide, narrow, wide / F::components,
                     narrow / F::components);
}

// The plan of a pass over lines of n samples and its scratch: one row of
// the plan's floats for each worker. Returns the iteration count.
template <class L, class Record>
inline std::int64_t prepare_pass(Render_Context& rc, Record& record, std::int64_t n, std::int64_t lines,
                                 bool rows, std::shared_ptr<Mapped_Memory>& windows_memory,
                                 std::shared_ptr<Mapped_Memory_2d>& scratch_memory) {
    using F = Format<L>;
    record.radius = std::min(record.radius, sum_table::max_radius);
    windows_memory = make_windows(rc, n, record.radius, record.windows);
    record.plan = plan_for<L>(n, record.radius, record.passes, record.windows, rows);
    const std::int64_t count = lines < 1 || n < 1 ? 0 : (lines + record.plan.lines - 1) / record.plan.lines;
    const long threads = std::max(rc.thread_count(static_cast<long>(count)), 1L);
    Layer_Resource<typename Float_Layer_Of<L>::core_type> scratch(
        rc, count == 0 ? 0 : record.plan.floats / F::components, threads, false, {0, 0}, {1.0f, 1.0f},
        1.0f);
    record.scratch = scratch.layer();
    scratch_memory = scratch.memory;
    return count;
}

} // namespace box_blur

// The blur along the rows. An iteration takes a group of adjacent rows and
// walks them pixel by pixel (or, where its plan says so, one row); every row
// is computed exactly as on its own.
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
        box_blur::Plan plan;       // filled by execute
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
        Parameters_In record = in;
        std::shared_ptr<Mapped_Memory> windows;
        std::shared_ptr<Mapped_Memory_2d> scratch;
        const std::int64_t count = box_blur::prepare_pass<L>(rc, record, in.destination.width,
                                                             in.destination.height, true, windows, scratch);
        cpu_kernel_launch(count, &cpu_row, rc, record);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        using T = typename F::component;
        const std::int64_t n = in.destination.width;
        float* scratch = box_blur::worker_scratch(in.scratch, iteration.thread_index, in.plan.floats);
        const std::int64_t y = iteration.index * in.plan.lines;
        const char* source = reinterpret_cast<const char*>(in.source.row(y));
        char* destination = reinterpret_cast<char*>(in.destination.row(y));
        if (in.plan.lanes == 0) {
            box_blur::blur_group<T, F::plane, F::components>(source, L::pixel_size, destination,
                                                             L::pixel_size, n, scratch,
                                                             scratch + n * F::components, in.radius,
                                                             in.passes, in.windows);
        } else {
            const int valid = static_cast<int>(std::min(in.plan.lines, in.destination.height - y));
            const std::int64_t passes = in.passes < 2 ? 1 : in.passes;
            if (in.plan.lanes == F::row_wide) {
                const box_blur::Row_Group<T, F::plane, F::components, F::row_wide> group{
                    source, in.source.row_bytes, destination, in.destination.row_bytes, valid};
                box_blur::stream<F::row_wide, !F::plane>(group, n, in.radius, passes, in.windows,
                                                         in.plan.ring, scratch);
            } else {
                const box_blur::Row_Group<T, F::plane, F::components, F::row_narrow> group{
                    source, in.source.row_bytes, destination, in.destination.row_bytes, valid};
                box_blur::stream<F::row_narrow, !F::plane>(group, n, in.radius, passes, in.windows,
                                                           in.plan.ring, scratch);
            }
        }
        rc.abort_check();
    }
};

// The blur along the columns, in place. An iteration takes a block of
// adjacent columns and walks them row by row (or, where its plan says so,
// one column); every column is computed exactly as on its own.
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

    void execute(Render_Context rc) override {
        box_blur::check_pass(in.source, in.destination, in.radius);
        sum_table::check_mode(in.edge_mode);
        Parameters_In record = in;
        std::shared_ptr<Mapped_Memory> windows;
        std::shared_ptr<Mapped_Memory_2d> scratch;
        const std::int64_t count = box_blur::prepare_pass<L>(rc, record, in.destination.height,
                                                             in.destination.width, false, windows, scratch);
        cpu_kernel_launch(count, &cpu_column, rc, record);
    }

    static void cpu_column(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        using T = typename F::component;
        const std::int64_t n = in.destination.height;
        float* scratch = box_blur::worker_scratch(in.scratch, iteration.thread_index, in.plan.floats);
        const std::int64_t x = iteration.index * in.plan.lines;
        const char* source = reinterpret_cast<const char*>(in.source.data) + x * L::pixel_size;
        char* destination = reinterpret_cast<char*>(in.destination.data) + x * L::pixel_size;
        if (in.plan.lanes == 0) {
            box_blur::blur_group<T, F::plane, F::components>(source, in.source.row_bytes, destination,
                                                             in.destination.row_bytes, n, scratch,
                                                             scratch + n * F::components, in.radius,
                                                             in.passes, in.windows);
        } else {
            const int valid =
                static_cast<int>(std::min(in.plan.lines, in.destination.width - x) * F::components);
            const std::int64_t passes = in.passes < 2 ? 1 : in.passes;
            if (in.plan.lanes == F::column_wide) {
                const box_blur::Column_Block<T, F::plane, F::column_wide> block{
                    source, in.source.row_bytes, destination, in.destination.row_bytes, valid};
                box_blur::stream<F::column_wide, !F::plane>(block, n, in.radius, passes, in.windows,
                                                            in.plan.ring, scratch);
            } else {
                const box_blur::Column_Block<T, F::plane, F::column_narrow> block{
                    source, in.source.row_bytes, destination, in.destination.row_bytes, valid};
                box_blur::stream<F::column_narrow, !F::plane>(block, n, in.radius, passes, in.windows,
                                                              in.plan.ring, scratch);
            }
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
