// The colour-curves kernel of Kelvaro: eight input-to-output curves applied to
// every pixel one after the other (or, for "invert all", their inverses in the
// opposite order), mixed with the input by "master". Rows run in one band per
// worker thread, in runs of pixels through the tables (Kelvaro/kelvaro_kept_tables.h)
// and the colour-wide steps (Kelvaro/kelvaro_runs.h); the one-pixel cores
// (Kelvaro/kelvaro_pixel_steps.h) are what every run computes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kelvaro/kelvaro_kept_tables.h"
#include "Kelvaro/kelvaro_pixel_steps.h"
#include "Kelvaro/kelvaro_runs.h"
#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluator.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "util/thread_iteration.h"

namespace qd {

namespace kelvaro {

// The kernel's work for one component type, compiled once for both host
// channel orders: pixels are read by stored place, and the order (which
// place holds red, green, blue and alpha) comes with the settings.
template <class T>
class Engine : public Table_Sets<T> {
    using Steps = Pixel_Steps<T>;
    using Sets = Table_Sets<T>;

public:
    using typename Steps::Core;
    using typename Steps::Packed;
    using typename Steps::Pixel;
    using typename Steps::Settings;
    using typename Sets::Tables;
    using Steps::active;
    using Steps::entries;
    using Steps::is_float;
    using Steps::max;
    using Steps::max_whole;
    using Steps::pixel_size;

    // What each row call reads: the settings and the two layers.
    struct Frame {
        Settings in;
        Layer<Core> input;
        Layer<Core> output; // the input's width and height
    };

    // The kernel on input and output.
    static void execute_frame(Render_Context rc, const Settings& in, const Layer<Core>& input,
                              const Layer<Core>& output) {
        const std::int64_t iterations = rc.thread_count(output.height);
        Tables tables;
        tables.in = in;
        std::vector<Curve_Evaluator> evaluators;
        if constexpr (!is_float) {
            auto timing = rc.timing_entry("init lut", 0);
            tables = Sets::kept_tables(rc, in);
        } else {
            // Each curve prepared on a worker of its own: each depends on its
            // curve alone.
            evaluators.resize(kelvaro::channels);
            int curves[kelvaro::channels];
            long count = 0;
            for (int k = 0; k < kelvaro::channels; ++k)
                if (active(in, k)) curves[count++] = k;
            const auto prepare = [&](const Iteration& it) {
                const int k = curves[it.index];
                evaluators[static_cast<std::size_t>(k)] = curve_evaluator(in, k);
            };
            if (count > 1 && rc.iterate) {
                rc.iterate(count, prepare);
            } else {
                for (long i = 0; i < count; ++i) {
                    Iteration it{};
                    it.index = i;
                    prepare(it);
                }
            }
            tables.in.evaluators = evaluators.data();
        }
        tables.in.stream_output = output.height * output.width * pixel_size >= kelvaro::stream_output_bytes;
        cpu_kernel_launch(iterations, in.invert_all ? &cpu_row_inverse : &cpu_row, rc, Frame{tables.in, input, output});
    }

    // A float render's curve prepared for many inputs: it follows the
    // curve in double precision (evaluate_curve_precise), which its cells
    // fit far better than evaluate_curve's single-precision cube roots.
    static Curve_Evaluator curve_evaluator(const Settings& in, int channel) {
        return Curve_Evaluator(in.control_points[channel], in.control_point_count[channel], 1.0f,
                               Curve_Evaluator::Reference::precise);
    }

    // The output pixel at (x, y), packed in stored order (component k in
    // bits 8k or 16k on), from the curve tables alone.
    template <class Self = Engine>
    static Packed cpu_pixel(const Layer<Core>& input, std::int64_t x, std::int64_t y, const Settings& in)
        requires(!is_float)
    {
        return Steps::template pixel<false>(input.pixel(x, y), in);
    }
    template <class Self = Engine>
    static Packed cpu_pixel_inverse(const Layer<Core>& input, std::int64_t x, std::int64_t y, const Settings& in)
        requires(!is_float)
    {
        return Steps::template pixel<true>(input.pixel(x, y), in);
    }

    // --- rows -----------------------------------------------------------------

    static void cpu_row(const Iteration& iteration, Render_Context rc, const Frame& frame) {
        rows<false>(iteration, rc, frame);
    }
    static void cpu_row_inverse(const Iteration& iteration, Render_Context rc, const Frame& frame) {
        rows<true>(iteration, rc, frame);
    }

private:
    // Pixels computed per run before they go to the output row; the
    // colour-wide steps take a run in parts, one step after the other.
    static constexpr std::int64_t run_pixels = 256;
    // Float pixels per run: the curves' evaluator sorts each run by segment,
    // which pays off over longer runs.
    static constexpr std::int64_t float_run_pixels = 256;

    template <bool Inverse>
    static void rows(const Iteration& iteration, Render_Context& rc, const Frame& frame) {
        const Layer<Core>& input = frame.input;
        const Layer<Core>& output = frame.output;
        const auto [begin, end] = iteration_range(iteration, output.height);
        if (begin >= end) return;
        // Only what both layers hold is read and written.
        const std::int64_t width = input.width < output.width ? input.width : output.width;
        const std::int64_t last = end < input.height ? end : input.height;
        for (std::int64_t y = begin; y < end; ++y) {
            if (y < last) row<Inverse>(input.row(y), output.row(y), width, frame.in);
            kelvaro::finish_output();
            rc.abort_check();
        }
    }

    template <bool Inverse>
    static void row(const Core* source, Core* destination, std::int64_t width, const Settings& in) {
        if constexpr (!is_float) {
            if (in.output_lut[0] != nullptr) {
                if constexpr (sizeof(T) == 2) {
                    component_row(source, destination, width, in);
                    return;
                }
                // Table lookups alone: longer runs, so that setting up the
                // wide lookups is paid rarely.
                constexpr std::int64_t long_run = 1024;
                Core results[long_run];
                for (std::int64_t x0 = 0; x0 < width; x0 += long_run) {
                    const std::int64_t n = width - x0 < long_run ? width - x0 : long_run;
                    component_run(source + x0, results, n, in);
                    kelvaro::write_output(destination + x0, results, n * pixel_size, in.stream_output);
                }
                return;
            }
        }
        constexpr std::int64_t run = is_float ? float_run_pixels : run_pixels;
        Core results[run];
        for (std::int64_t x0 = 0; x0 < width; x0 += run) {
            const std::int64_t n = width - x0 < run ? width - x0 : run;
            const Core* s = source + x0;
            std::int64_t direct = 0; // pixels written to the output row already
            if constexpr (is_float) {
                float_run<Inverse>(s, results, n, in);
            } else {
                direct = colour_run<Inverse>(s, results, n, in, destination + x0);
            }
            kelvaro::write_output(destination + x0 + direct, results + direct, (n - direct) * pixel_size,
                                  in.stream_output);
        }
    }

    // A 16-bit pixel's four components through their tables, packed in
    // stored order: one load of the pixel and four of the tables.
    // The component at place `Plain`, whose table holds each value held to
    // 0 .. max, is held there without a lookup.
    template <int C, int Plain>
    static std::uint64_t component_at(std::uint64_t p, const T* const t[4]) {
        constexpr std::uint64_t top = max_whole;
        const std::uint64_t v = (p >> (16 * C)) & 0xffff;
        if constexpr (C == Plain)
            return (v < top ? v : top) << (16 * C);
        else
            return static_cast<std::uint64_t>(t[C][v]) << (16 * C);
    }
    template <int Plain>
    static std::uint64_t component_pixel(const Core* s, const T* const t[4]) {
        std::uint64_t p;
        std::memcpy(&p, s, sizeof p);
        return component_at<0, Plain>(p, t) | component_at<1, Plain>(p, t) | component_at<2, Plain>(p, t) |
               component_at<3, Plain>(p, t);
    }

    // A row of 16-bit pixels through their tables, straight into the output:
    // whole vectors, from the output's first vector boundary on where it is
    // streamed, and the pixels before and after them one at a time. Each
    // pixel is read before it is written, so the row may be its own output.
    template <class Self = Engine>
    static void component_row(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
        const auto lanes = [&](std::int64_t from, std::int64_t count) {
            component_pixels(s + from, d + from, count, in);
        };
        QD_ISA_CALL(run_copies, table_row)(reinterpret_cast<const std::uint16_t*>(s),
                                           reinterpret_cast<std::uint16_t*>(d), n, in.output_lut,
                                           in.plain_components, static_cast<std::uint32_t>(max_whole),
                                           in.stream_output, lanes);
    }
    template <class Self = Engine>
    static void component_pixels(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
        switch (in.plain_component) {
        case 0: return component_pixels<0>(s, d, n, in);
        case 1: return component_pixels<1>(s, d, n, in);
        case 2: return component_pixels<2>(s, d, n, in);
        case 3: return component_pixels<3>(s, d, n, in);
        default: return component_pixels<-1>(s, d, n, in);
        }
    }
    template <int Plain>
    static void component_pixels(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
        const T* const t[4] = {in.output_lut[0], in.output_lut[1], in.output_lut[2], in.output_lut[3]};
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint64_t o = component_pixel<Plain>(s + i, t);
            std::memcpy(d + i, &o, sizeof o);
        }
    }

    // Every component through its own table.
    template <class Self = Engine>
    static void component_run(const Core* s, Core* results, std::int64_t n, const Settings& in) {
        std::int64_t i = 0;
        if constexpr (sizeof(T) == 1) {
            const unsigned char* tables[4] = {in.output_lut[0], in.output_lut[1], in.output_lut[2], in.output_lut[3]};
            i = kelvaro::lookup_bytes(reinterpret_cast<const unsigned char*>(s), reinterpret_cast<unsigned char*>(results),
                                      n * 4, tables) / 4;
        }
        const T* t0 = in.output_lut[0];
        const T* t1 = in.output_lut[1];
        const T* t2 = in.output_lut[2];
        const T* t3 = in.output_lut[3];
        for (; i < n; ++i) {
            const Core p = s[i];
            Core o;
            o[0] = t0[p[0]];
            o[1] = t1[p[1]];
            o[2] = t2[p[2]];
            o[3] = t3[p[3]];
            results[i] = o;
        }
    }

    // --- runs of pixels in arrays, on the widest vectors the dispatch
    // allows (Kelvaro/kelvaro_runs.h), the last lanes of a run that is not
    // a multiple of four one at a time. Each lane computes, operation for
    // operation, what the one-pixel steps above compute.

    using F4 = simd::F4;
    using I4 = simd::I4;
    static constexpr std::int64_t lanes = 4;
    using Run = float[run_pixels];

    static F4 clamp4(F4 v, float low, float high) {
        return simd::at_most(simd::at_least(v, simd::splat(low)), simd::splat(high));
    }
    static F4 at(const float* run, std::int64_t i) { return simd::load<F4>(run + i); }

    // Hue, saturation and brightness (or the other way round) on runs of
    // red, green and blue (8 and 16 bits), each step over the whole run in
    // the parts the steps take before the next step.
    template <bool Inverse>
    static void colour_steps(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        constexpr std::int64_t part = kelvaro::colour_run_capacity;
        const auto step = [&](int channel) {
            if (!active(in, channel)) return;
            const float* table = in.lut[channel];
            for (std::int64_t o = 0; o < n; o += part) {
                const std::int64_t m = n - o < part ? n - o : part;
                if (channel == kelvaro::brightness) kelvaro::brighten_run(R + o, G + o, B + o, m, table, entries, max);
                if (channel == kelvaro::saturation) kelvaro::saturate_run(R + o, G + o, B + o, m, table, entries, max);
                if (channel == kelvaro::hue) kelvaro::rotate_hue_run(R + o, G + o, B + o, m, table, entries, max);
            }
        };
        for (const int channel : {kelvaro::brightness, kelvaro::saturation, kelvaro::hue})
            step(Inverse ? channel : kelvaro::hue - channel);
    }

    // The runs of pixels when a brightness, saturation or hue curve is on:
    // the component tables, then the colour-wide steps. Returns how many of
    // the first pixels went straight to `destination`, the run's place in
    // the output row (written once every pixel is read), rather than to
    // `results`.
    template <bool Inverse>
    static std::int64_t colour_run(const Core* s, Core* results, std::int64_t n, const Settings& in,
                                   Core* destination) {
        // The stored components and the results, by stored place: the
        // loads and stores move components by place alone, and the order
        // only picks which runs the colour-wide steps see as red, green
        // and blue.
        alignas(64) Run C[4], S[4]; // whole 64-byte lines for the widest loads
        const float* const* chains = in.component_lut;
        static_assert(run_pixels % kelvaro::colour_run_capacity == 0 && kelvaro::colour_run_capacity % 16 == 0);
        const std::int64_t padded = (n + 7) / 8 * 8; // whole vectors of either width
        const std::int64_t groups = kelvaro::groups_of(n);
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        float* const stored[4] = {S[0], S[1], S[2], S[3]};
        float* const by_place[4] = {C[0], C[1], C[2], C[3]}; // the results
        float* const A = C[ia];
        float* const R = C[ir];
        float* const G = C[ig];
        float* const B = C[ib];
        const float* const SA = S[ia];
        // Forward, each stored component, a whole number, indexes its
        // chain: a table of 256 entries in a run of its own after the loads,
        // so that a set that holds it in registers reads it from there; a
        // larger one as the pixels are read.
        const bool gathered = !Inverse && entries != 256;
        const auto* pixels = reinterpret_cast<const T*>(s);
        QD_ISA_CALL(run_copies, load_run)(pixels, groups, stored, gathered ? chains : nullptr, by_place);
        for (std::int64_t i = groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) {
                stored[k][i] = static_cast<float>(s[i][k]);
                if (gathered) by_place[k][i] = chains[k][s[i][k]];
            }
        // Lanes past the run compute on black and are not stored.
        for (std::int64_t i = n; i < padded; ++i)
            for (int k = 0; k < 4; ++k) S[k][i] = C[k][i] = 0.0f;
        if constexpr (!Inverse) {
            if (!gathered)
                for (int k = 0; k < 4; ++k) kelvaro::entries_run(chains[k], stored[k], by_place[k], n, entries);
        }
        if constexpr (Inverse) {
            std::memcpy(R, S[ir], sizeof(Run));
            std::memcpy(G, S[ig], sizeof(Run));
            std::memcpy(B, S[ib], sizeof(Run));
            colour_steps<true>(R, G, B, padded, in);
            alignas(16) std::int32_t wa[run_pixels], wr[run_pixels], wg[run_pixels], wb[run_pixels];
            for (std::int64_t i = 0; i < padded; i += lanes) {
                simd::store(wa + i, __builtin_convertvector(clamp4(at(SA, i) + 0.5f, 0.0f, max), I4));
                simd::store(wr + i, __builtin_convertvector(clamp4(at(R, i) + 0.5f, 0.0f, max), I4));
                simd::store(wg + i, __builtin_convertvector(clamp4(at(G, i) + 0.5f, 0.0f, max), I4));
                simd::store(wb + i, __builtin_convertvector(clamp4(at(B, i) + 0.5f, 0.0f, max), I4));
            }
            kelvaro::entries_run(chains[ia], wa, A, padded, entries);
            kelvaro::entries_run(chains[ir], wr, R, padded, entries);
            kelvaro::entries_run(chains[ig], wg, G, padded, entries);
            kelvaro::entries_run(chains[ib], wb, B, padded, entries);
        } else {
            colour_steps<false>(R, G, B, padded, in);
        }
        // 16-bit results straight to the output where it can take the
        // stores.
        const float master = in.master;
        const bool direct =
            QD_ISA_CALL(run_copies, store_run_into)(by_place, stored, master, max, reinterpret_cast<T*>(results),
                                                    reinterpret_cast<T*>(destination), groups, in.stream_output);
        for (std::int64_t i = groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) {
                float v = by_place[k][i];
                if (master != 1.0f) {
                    const float source = stored[k][i];
                    v = source + master * (v - source);
                }
                // A whole number in 0 .. max once truncated.
                v = qd::limit(qd::limit(v, 0.0f, max) + 0.5f, 0.0f, max);
                results[i][k] = static_cast<T>(static_cast<std::int32_t>(v));
            }
        return direct ? groups : 0;
    }

    // --- float runs: the one-pixel cores above, a lane per pixel, each
    // curve evaluated over the whole run at once. Every lane computes the
    // one-pixel steps' operations on the same evaluator values, so a run
    // gives the bits of the one-pixel cores on the evaluators.

    static void evaluate_run(const Settings& in, int channel, const float* x, float* y, std::int64_t n) {
        in.evaluators[channel].evaluate(x, y, n);
    }

    // hue_step, saturate and brighten over a run (floats), n a multiple of
    // sixteen.
    template <class Self = Engine>
    static void float_hue_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        QD_ISA_CALL(run_copies, float_hue_run)(R, G, B, n, in.evaluators[kelvaro::hue]);
    }
    template <class Self = Engine>
    static void float_saturate_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        QD_ISA_CALL(run_copies, float_saturate_run)(R, G, B, n, in.evaluators[kelvaro::saturation]);
    }
    template <class Self = Engine>
    static void float_brighten_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        QD_ISA_CALL(run_copies, float_brighten_run)(R, G, B, n, in.evaluators[kelvaro::brightness]);
    }

    // The cores of either order over a run of float pixels, mixed and
    // stored.
    template <bool Inverse>
    static void float_run(const Core* s, Core* results, std::int64_t n, const Settings& in) {
        // The components by stored place, as they were read (S) and as the
        // curves change them (C). Both host orders keep red, green and
        // blue side by side, so that the rgb curve reads them in one go.
        alignas(16) float C[4][float_run_pixels];
        alignas(16) float S[4][float_run_pixels];
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        float* const R = C[ir];
        float* const G = C[ig];
        float* const B = C[ib];
        const int first_colour = ir < ib ? ir : ib;
        const bool side_by_side = (first_colour == 0 || first_colour == 1) && ig == first_colour + 1 &&
                                  (ir == first_colour + 2 || ib == first_colour + 2);
        // Whole vectors of the widest steps.
        static_assert(float_run_pixels <= kelvaro::float_run_capacity && float_run_pixels % 16 == 0);
        const std::int64_t padded = (n + 15) / 16 * 16;
        float* const by_place[4] = {S[0], S[1], S[2], S[3]};
        const std::int64_t groups = kelvaro::groups_of(n);
        QD_ISA_CALL(run_copies, split_float_run)(&s[0][0], groups, by_place);
        for (std::int64_t i = groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) by_place[k][i] = s[i][k];
        // Lanes past the run compute on black and are not stored.
        for (std::int64_t i = n; i < padded; ++i) S[0][i] = S[1][i] = S[2][i] = S[3][i] = 0.0f;
        // Where each place's current value lies: as read (S) until a step
        // writes it into C. A curve reads S and writes C; the colour-wide
        // steps change red, green and blue in C.
        const float* now[4] = {S[0], S[1], S[2], S[3]};
        const auto own = [&](int place) {
            if (now[place] == C[place]) return;
            std::memcpy(C[place], S[place], sizeof(float) * static_cast<std::size_t>(padded));
            now[place] = C[place];
        };
        const auto curve_on = [&](int channel, int place) {
            evaluate_run(in, channel, now[place], C[place], padded);
            now[place] = C[place];
        };
        const auto rgb_curve = [&] {
            if (!active(in, kelvaro::rgb)) return;
            const int first = first_colour;
            if (padded == float_run_pixels && side_by_side && now[first] == now[first + 1] - float_run_pixels &&
                now[first + 1] == now[first + 2] - float_run_pixels) {
                evaluate_run(in, kelvaro::rgb, now[first], C[first], 3 * float_run_pixels);
                for (int place = first; place < first + 3; ++place) now[place] = C[place];
            } else {
                for (const int place : {ir, ig, ib}) curve_on(kelvaro::rgb, place);
            }
        };
        const auto own_curves = [&] {
            const std::pair<int, int> places[4] = {
                {kelvaro::alpha, ia}, {kelvaro::blue, ib}, {kelvaro::green, ig}, {kelvaro::red, ir}};
            for (const auto& [channel, place] : places)
                if (active(in, channel)) curve_on(channel, place);
        };
        const auto colours = [&] {
            own(ir);
            own(ig);
            own(ib);
        };
        if constexpr (Inverse) {
            if (active(in, kelvaro::brightness) || active(in, kelvaro::saturation) || active(in, kelvaro::hue))
                colours();
            if (active(in, kelvaro::brightness)) float_brighten_run(R, G, B, padded, in);
            if (active(in, kelvaro::saturation)) float_saturate_run(R, G, B, padded, in);
            if (active(in, kelvaro::hue)) float_hue_run(R, G, B, padded, in);
            rgb_curve();
            own_curves();
        } else {
            own_curves();
            rgb_curve();
            if (active(in, kelvaro::brightness) || active(in, kelvaro::saturation) || active(in, kelvaro::hue))
                colours();
            if (active(in, kelvaro::hue)) float_hue_run(R, G, B, padded, in);
            if (active(in, kelvaro::saturation)) float_saturate_run(R, G, B, padded, in);
            if (active(in, kelvaro::brightness)) float_brighten_run(R, G, B, padded, in);
        }
        const float master = in.master;
        const float* const outputs[4] = {now[0], now[1], now[2], now[3]};
        QD_ISA_CALL(run_copies, join_float_run)(outputs, by_place, master, groups, &results[0][0]);
        for (std::int64_t i = groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) {
                const float v = outputs[k][i];
                const float source = by_place[k][i];
                results[i][k] = master != 1.0f ? qd::limit(source + master * qd::finite(v - source), 0.0f, 1.0f) : v;
            }
    }
};

} // namespace kelvaro


template <class L, class Implementation>
class Kernel_Kelvaro;

// The kernel on layers of type L: the settings and the layers, handed to the
// one engine of L's component type with L's channel order.
template <class L>
class Kernel_Kelvaro<L, Implementation_Cpu>
    : public Kernel_Implementation<Implementation_Cpu>,
      public kelvaro::Engine<typename Pixel_Traits<typename L::core_type>::component_type> {
public:
    using Engine = kelvaro::Engine<typename Pixel_Traits<typename L::core_type>::component_type>;
    using Stored_Layer = Layer<typename Engine::Core>;
    using typename Engine::Packed;
    static_assert(Pixel_Traits<typename L::core_type>::components == 4);

    struct ParametersIn : Engine::Settings {
        L input;
        L output; // the input's width and height
        ParametersIn() { this->order = channel_order_of<typename L::core_type>; }
    };

    // Tables of one execute, and the record that refers to them.
    struct Tables {
        std::shared_ptr<Mapped_Memory> curve_block;
        std::shared_ptr<Mapped_Memory> component_block;
        ParametersIn in;
    };

    ParametersIn in;

    std::string name() override { return "Kelvaro"; }

    std::int64_t work_size() override {
        return (in.input.width * in.input.height + in.output.width * in.output.height) * L::pixel_size;
    }

    void execute(Render_Context rc) override {
        Engine::execute_frame(std::move(rc), in, layer_as<Stored_Layer>(in.input), layer_as<Stored_Layer>(in.output));
    }

    template <class Self = Kernel_Kelvaro>
    static Tables build_tables(const Render_Context& rc, const ParametersIn& source)
        requires(!Engine::is_float)
    {
        auto built = Engine::build_tables(rc, source);
        Tables tables{std::move(built.curve_block), std::move(built.component_block), source};
        static_cast<typename Engine::Settings&>(tables.in) = built.in;
        return tables;
    }

    // The output pixel at (x, y), packed in stored order (component k in
    // bits 8k or 16k on), from the curve tables alone.
    template <class Self = Kernel_Kelvaro>
    static Packed cpu_pixel(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!Engine::is_float)
    {
        return Engine::cpu_pixel(layer_as<Stored_Layer>(in.input), x, y, in);
    }
    template <class Self = Kernel_Kelvaro>
    static Packed cpu_pixel_inverse(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!Engine::is_float)
    {
        return Engine::cpu_pixel_inverse(layer_as<Stored_Layer>(in.input), x, y, in);
    }
};

} // namespace qd
