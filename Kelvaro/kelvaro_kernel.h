// The colour-curves kernel of Kelvaro: eight input-to-output curves applied to
// every pixel one after the other (or, for "invert all", their inverses in the
// opposite order), mixed with the input by "master". Rows run in one band per
// worker thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_table.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "util/memory.h"
#include "util/thread_iteration.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__has_feature)
#define QD_KELVARO_HAS_FEATURE(x) 0
#else
#define QD_KELVARO_HAS_FEATURE(x) __has_feature(x)
#endif
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !QD_KELVARO_HAS_FEATURE(address_sanitizer) && !QD_KELVARO_HAS_FEATURE(thread_sanitizer)
#define QD_KELVARO_STREAMING 1
#else
#define QD_KELVARO_STREAMING 0
#endif

namespace qd {

namespace kelvaro {

// Channel numbers: the order of the effect's "channel" items.
inline constexpr int brightness = 0;
inline constexpr int saturation = 1;
inline constexpr int hue = 2;
inline constexpr int rgb = 3;
inline constexpr int red = 4;
inline constexpr int green = 5;
inline constexpr int blue = 6;
inline constexpr int alpha = 7;
inline constexpr int channels = 8;

// Hue values beyond this many turns keep no fraction of a turn in single
// precision; holding the hue table inside it keeps every angle, and every
// difference between neighbouring entries, finite.
inline constexpr float hue_limit = 16777216.0f;

// v limited to low .. high, a NaN landing on low: positions built from such
// values always index inside their table.
inline float clamp_low_first(float v, float low, float high) {
    v = v > low ? v : low;
    return v < high ? v : high;
}

// A hue curve's value made finite and held inside hue_limit.
inline float bounded_hue(float y) {
    if (!(y == y)) return 0.0f;
    return y < -hue_limit ? -hue_limit : (y > hue_limit ? hue_limit : y);
}

// The table read at a position between entries: the two neighbouring
// entries interpolated linearly, the upper one held inside the table. At a
// whole position this is the entry itself.
inline float table_lookup(const float* table, float position, std::int64_t entries) {
    const float p = clamp_low_first(position, 0.0f, static_cast<float>(entries - 1));
    const auto i = static_cast<std::int64_t>(p);
    const std::int64_t j = i + 1 < entries ? i + 1 : entries - 1;
    const float frac = p - static_cast<float>(i);
    return table[i] + (table[j] - table[i]) * frac;
}

// Output rows beyond this many bytes are written past the caches: a frame
// that large leaves them before anyone reads it again, and the stores then
// need not read each line of the output first.
inline constexpr std::int64_t stream_output_bytes = std::int64_t{1} << 20;

// Copies a computed run of output bytes into the output row, with streaming
// stores for its 16-byte aligned middle when `stream` is set. The sanitizer
// builds copy plainly, so that they check every store.
inline void write_output(void* destination, const void* source, std::int64_t bytes, bool stream) {
#if QD_KELVARO_STREAMING
    if (stream) {
        auto* d = static_cast<unsigned char*>(destination);
        const auto* s = static_cast<const unsigned char*>(source);
        std::int64_t head = static_cast<std::int64_t>((16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15);
        if (head > bytes) head = bytes;
        std::memcpy(d, s, static_cast<std::size_t>(head));
        d += head;
        s += head;
        bytes -= head;
        for (; bytes >= 16; bytes -= 16, d += 16, s += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        std::memcpy(d, s, static_cast<std::size_t>(bytes));
        return;
    }
#else
    (void)stream;
#endif
    std::memcpy(destination, source, static_cast<std::size_t>(bytes));
}

// Makes a band's streaming stores visible before the band is reported done.
inline void finish_output() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace kelvaro

template <class L, class Implementation>
class Kernel_Kelvaro;

template <class L>
class Kernel_Kelvaro<L, Implementation_Cpu> : public Kernel_Implementation<Implementation_Cpu> {
public:
    using Core = typename L::core_type;
    using Traits = Pixel_Traits<Core>;
    using T = typename Traits::component_type;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    // Entries of each curve table: every value a component can hold.
    static constexpr std::int64_t entries =
        is_float ? 0 : (sizeof(T) == 1 ? curve_table_entries_8 : curve_table_entries_16);
    // The output pixel of the integer instances, packed in stored order.
    using Packed = std::conditional_t<sizeof(T) == 1, std::uint32_t, std::uint64_t>;
    using Pixel = float[4];

    // Places of the components in the stored pixel.
    static constexpr int ia = Core::layout::alpha;
    static constexpr int ir = Core::layout::red;
    static constexpr int ig = Core::layout::green;
    static constexpr int ib = Core::layout::blue;

    struct ParametersIn {
        L input;
        L output; // the input's width and height
        bool invert_all = false;
        // Indexed by channel (kelvaro::brightness .. kelvaro::alpha).
        const Control_Point* control_points[kelvaro::channels] = {};
        std::int64_t control_point_count[kelvaro::channels] = {}; // 0 switches a channel off
        float* lut[kelvaro::channels] = {};                       // set by execute (8 and 16 bits)
        float master = 1.0f; // share of the curves' result; 1 = no mix with the input
        // Set by execute (8 and 16 bits), indexed by stored component: the
        // curves that act on one component alone, run ahead of time for
        // every value it can take. With no brightness, saturation or hue
        // curve, output_lut holds each component's whole result; otherwise
        // component_lut holds its red/green/blue/rgb/alpha chain (applied to
        // the stored value, or in the inverse order to the rounded one).
        const T* output_lut[4] = {};
        const float* component_lut[4] = {};
        bool stream_output = false;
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
        const std::int64_t iterations = rc.thread_count(in.output.height);
        Tables tables;
        tables.in = in;
        if constexpr (!is_float) {
            auto timing = rc.timing_entry("init lut", 0);
            tables = build_tables(rc, in);
        }
        tables.in.stream_output = in.output.height * in.output.width * L::pixel_size >= kelvaro::stream_output_bytes;
        cpu_kernel_launch(iterations, in.invert_all ? &cpu_row_inverse : &cpu_row, rc, tables.in);
    }

    // The curve tables of every active channel and the component tables,
    // the large ones built on the context's workers.
    static Tables build_tables(const Render_Context& rc, const ParametersIn& source)
        requires(!is_float)
    {
        Tables tables;
        tables.in = source;
        ParametersIn& p = tables.in;
        tables.curve_block = rc.allocate(kelvaro::channels * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* luts = static_cast<float*>(tables.curve_block->cpu_data());
        for (int k = 0; k < kelvaro::channels; ++k) {
            float* table = luts + k * entries;
            if (p.control_point_count[k] > 0) {
                auto map = [k](float y) {
                    if (k == kelvaro::hue) return kelvaro::bounded_hue(y);
                    const float c = kelvaro::clamp_low_first(y, 0.0f, 1.0f);
                    return k == kelvaro::saturation ? c : c * max;
                };
                fill_curve_table(rc, p.control_points[k], p.control_point_count[k], 1.0f, table, entries, map);
            }
            p.lut[k] = table;
        }

        // Components whose curves compute one function share a table: those
        // that no curve acts on, and colours reached by rgb alone.
        const int place[4] = {ia, ir, ig, ib};
        int key[4];
        key[0] = active(p, kelvaro::alpha) ? 10 : 0;
        const int own[4] = {kelvaro::alpha, kelvaro::red, kelvaro::green, kelvaro::blue};
        for (int c = 1; c < 4; ++c)
            key[c] = active(p, own[c]) ? 10 + c : (active(p, kelvaro::rgb) ? 1 : 0);
        int owner[4]; // the component whose table component c reads
        for (int c = 0; c < 4; ++c) {
            owner[c] = c;
            for (int d = 0; d < c; ++d)
                if (key[d] == key[c]) {
                    owner[c] = d;
                    break;
                }
        }

        const bool per_component =
            !active(p, kelvaro::brightness) && !active(p, kelvaro::saturation) && !active(p, kelvaro::hue);
        tables.component_block = rc.allocate(4 * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* block = static_cast<unsigned char*>(tables.component_block->cpu_data());
        T* outputs[4] = {};
        float* chains[4] = {};
        for (int c = 0; c < 4; ++c) {
            outputs[c] = reinterpret_cast<T*>(block) + owner[c] * entries;
            chains[c] = reinterpret_cast<float*>(block) + owner[c] * entries;
        }
        const ParametersIn& q = tables.in;
        if (per_component) {
            // A grey pixel of value i runs every component through its own
            // chain at i, which is all a pixel's result depends on here.
            fill_table_in_blocks(rc, entries, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const T v = static_cast<T>(i);
                    const Core grey = Core::from_rgba(v, v, v, v);
                    const Packed result = q.invert_all ? pixel_inverse(grey, q) : pixel(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (owner[c] == c) outputs[c][i] = component(result, place[c]);
                }
            });
            for (int c = 0; c < 4; ++c) p.output_lut[place[c]] = outputs[c];
        } else {
            // The inverse order reaches these curves with values rounded to
            // 0 .. max, the forward order with every stored value.
            const std::int64_t count = source.invert_all ? static_cast<std::int64_t>(max) + 1 : entries;
            fill_table_in_blocks(rc, count, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const float v = static_cast<float>(i);
                    Pixel grey = {v, v, v, v};
                    if (q.invert_all)
                        component_steps_inverse(grey, q);
                    else
                        component_steps(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (owner[c] == c) chains[c][i] = grey[place[c]];
                }
            });
            for (int c = 0; c < 4; ++c) p.component_lut[place[c]] = chains[c];
        }
        return tables;
    }

    // --- the colour cores, step by step ------------------------------------

    static bool active(const ParametersIn& in, int channel) { return in.control_point_count[channel] > 0; }

    // One curve applied to one component value.
    static float curve(const ParametersIn& in, int channel, float value) {
        if constexpr (is_float)
            return evaluate_curve(in.control_points[channel], in.control_point_count[channel], value, 1.0f);
        else
            return kelvaro::table_lookup(in.lut[channel], value, entries);
    }

    // Alpha, blue, green, red, then rgb on red, green and blue.
    static void component_steps(Pixel& p, const ParametersIn& in) {
        if (active(in, kelvaro::alpha)) p[ia] = curve(in, kelvaro::alpha, p[ia]);
        if (active(in, kelvaro::blue)) p[ib] = curve(in, kelvaro::blue, p[ib]);
        if (active(in, kelvaro::green)) p[ig] = curve(in, kelvaro::green, p[ig]);
        if (active(in, kelvaro::red)) p[ir] = curve(in, kelvaro::red, p[ir]);
        if (active(in, kelvaro::rgb)) {
            p[ir] = curve(in, kelvaro::rgb, p[ir]);
            p[ig] = curve(in, kelvaro::rgb, p[ig]);
            p[ib] = curve(in, kelvaro::rgb, p[ib]);
        }
    }

    // rgb on red, green and blue, then red, green, blue, alpha.
    static void component_steps_inverse(Pixel& p, const ParametersIn& in) {
        if (active(in, kelvaro::rgb)) {
            p[ir] = curve(in, kelvaro::rgb, p[ir]);
            p[ig] = curve(in, kelvaro::rgb, p[ig]);
            p[ib] = curve(in, kelvaro::rgb, p[ib]);
        }
        if (active(in, kelvaro::red)) p[ir] = curve(in, kelvaro::red, p[ir]);
        if (active(in, kelvaro::green)) p[ig] = curve(in, kelvaro::green, p[ig]);
        if (active(in, kelvaro::blue)) p[ib] = curve(in, kelvaro::blue, p[ib]);
        if (active(in, kelvaro::alpha)) p[ia] = curve(in, kelvaro::alpha, p[ia]);
    }

    // The mean moves to the curve's value; the proportions stay.
    static void brighten(Pixel& p, const ParametersIn& in) {
        if (!active(in, kelvaro::brightness)) return;
        float& R = p[ir];
        float& G = p[ig];
        float& B = p[ib];
        const float m = ((R + G) + B) / 3.0f;
        float f;
        if constexpr (is_float) {
            f = curve(in, kelvaro::brightness, m);
            if (m != 0.0f) f = f / m;
        } else {
            const float mc = kelvaro::clamp_low_first(m, 0.0f, max);
            f = curve(in, kelvaro::brightness, mc);
            if (mc != 0.0f) f = f / mc;
        }
        R = R * f;
        G = G * f;
        B = B * f;
    }

    // The distance from the grey level moves to the curve's value, as a share
    // of the largest that keeps every component at or above 0.
    static void saturate(Pixel& p, const ParametersIn& in) {
        if (!active(in, kelvaro::saturation)) return;
        float& R = p[ir];
        float& G = p[ig];
        float& B = p[ib];
        // Grey has no direction to saturate in. Its mean can differ from its
        // components by rounding, so grey is told by the components.
        if (R == G && G == B) return;
        const float m = ((R + G) + B) / 3.0f;
        float dR = R - m;
        float dG = G - m;
        float dB = B - m;
        const float len = std::sqrt(dB * dB + (dG * dG + dR * dR));
        if (len > 0.0f) {
            dR = dR / len;
            dG = dG / len;
            dB = dB / len;
        }
        if (m == 0.0f) return;
        const float mn = std::min(dB, std::min(dG, dR));
        if (!(mn < 0.0f)) return;
        const float t = len * (mn / (-m));
        float s;
        if constexpr (is_float)
            s = kelvaro::clamp_low_first(curve(in, kelvaro::saturation, t), 0.0f, 1.0f);
        else
            s = curve(in, kelvaro::saturation, kelvaro::clamp_low_first(t, 0.0f, 1.0f) * max);
        const float k = ((-m) / mn) * s;
        R = dR * k + m;
        G = dG * k + m;
        B = dB * k + m;
    }

    // Turns the hue to the curve's value at it, keeping the grey level and
    // the chroma length. The integer instances read `table`, the float ones
    // evaluate the points.
    static void rotate_hue(Pixel& p, std::int64_t count, const Control_Point* points, const float* table) {
        if (count <= 0) return;
        float& R = p[ir];
        float& G = p[ig];
        float& B = p[ib];
        // Grey keeps its level exactly (the formula below only comes close).
        if (R == G && G == B) return;
        float u = (0.408248f * G + 0.408248f * R) - 0.816496f * B;
        float v = 0.707107f * R - 0.707107f * G;
        const float l2 = u * u + v * v;
        float len = 0.0f;
        if (l2 != 0.0f) {
            len = std::sqrt(l2);
            u = u / len;
            v = v / len;
        }
        // Rounding can put u just outside -1 .. 1.
        float h = std::acos(u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u)) / 6.2831855f;
        if (v < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        float to; // the new hue
        if constexpr (is_float) {
            (void)table;
            to = kelvaro::bounded_hue(evaluate_curve(points, count, h, 1.0f));
        } else {
            (void)points;
            if (h > 1.0f) h = 1.0f;
            to = kelvaro::table_lookup(table, max * h, entries);
        }
        const float a = ((to - h) + h) * 6.2831855f;
        const float su = len * std::sin(a);
        const float cv = len * std::cos(a);
        const float grey = ((R + G) + B) * 0.57735026f * 0.57735026f;
        R = 0.707107f * su + (0.408248f * cv + grey);
        G = (0.408248f * cv + grey) - 0.707107f * su;
        B = -0.816496f * cv + grey;
        if (R < 0.0f) R = 0.0f;
        if (G < 0.0f) G = 0.0f;
        if (B < 0.0f) B = 0.0f;
    }

    static void hue_step(Pixel& p, const ParametersIn& in) {
        rotate_hue(p, in.control_point_count[kelvaro::hue], in.control_points[kelvaro::hue], in.lut[kelvaro::hue]);
    }

    // Each value a whole number in 0 .. max, for the lookups that follow.
    static void round_whole(Pixel& p) {
        for (float& v : p) v = static_cast<float>(static_cast<std::int32_t>(kelvaro::clamp_low_first(v + 0.5f, 0.0f, max)));
    }

    // Forward core: alpha, blue, green, red, rgb, hue, saturation, brightness.
    static void apply_curves(Pixel& p, const ParametersIn& in) {
        component_steps(p, in);
        hue_step(p, in);
        saturate(p, in);
        brighten(p, in);
    }

    // Inverse core: brightness, saturation, hue, (rounding,) rgb, red, green,
    // blue, alpha.
    static void apply_curves_inverse(Pixel& p, const ParametersIn& in) {
        brighten(p, in);
        saturate(p, in);
        hue_step(p, in);
        if constexpr (!is_float) round_whole(p);
        component_steps_inverse(p, in);
    }

    // --- pixels ---------------------------------------------------------------

    static void mix(Pixel& v, const Pixel& source, float master) {
        if (master != 1.0f)
            for (int c = 0; c < 4; ++c) v[c] = source[c] + master * (v[c] - source[c]);
    }

    static T to_component(float v) {
        return static_cast<T>(static_cast<std::int32_t>(
            kelvaro::clamp_low_first(kelvaro::clamp_low_first(v, 0.0f, max) + 0.5f, 0.0f, max)));
    }

    static Packed pack(const Pixel& v) {
        Packed out = 0;
        for (int c = 0; c < 4; ++c) out |= static_cast<Packed>(to_component(v[c])) << (8 * sizeof(T) * c);
        return out;
    }

    static T component(Packed packed, int c) { return static_cast<T>(packed >> (8 * sizeof(T) * c)); }

    static void load(const Core& stored, Pixel& p) {
        for (int c = 0; c < 4; ++c) p[c] = static_cast<float>(stored[c]);
    }

    static Packed pixel(const Core& stored, const ParametersIn& in)
        requires(!is_float)
    {
        Pixel source, v;
        load(stored, source);
        load(stored, v);
        apply_curves(v, in);
        mix(v, source, in.master);
        return pack(v);
    }

    static Packed pixel_inverse(const Core& stored, const ParametersIn& in)
        requires(!is_float)
    {
        Pixel source, v;
        load(stored, source);
        load(stored, v);
        apply_curves_inverse(v, in);
        mix(v, source, in.master);
        return pack(v);
    }

    // The output pixel at (x, y), packed in stored order (component k in
    // bits 8k or 16k on), from the curve tables alone.
    static Packed cpu_pixel(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!is_float)
    {
        return pixel(in.input.pixel(x, y), in);
    }
    static Packed cpu_pixel_inverse(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!is_float)
    {
        return pixel_inverse(in.input.pixel(x, y), in);
    }

    // --- rows -----------------------------------------------------------------

    static void cpu_row(const Iteration& iteration, Render_Context rc, const ParametersIn& in) {
        rows<false>(iteration, rc, in);
    }
    static void cpu_row_inverse(const Iteration& iteration, Render_Context rc, const ParametersIn& in) {
        rows<true>(iteration, rc, in);
    }

private:
    // Pixels computed per run before they go to the output row.
    static constexpr std::int64_t run_pixels = 64;

    template <bool Inverse>
    static void rows(const Iteration& iteration, Render_Context& rc, const ParametersIn& in) {
        const auto [begin, end] = iteration_range(iteration, in.output.height);
        if (begin >= end) return;
        // Only what both layers hold is read and written.
        const std::int64_t width = in.input.width < in.output.width ? in.input.width : in.output.width;
        const std::int64_t last = end < in.input.height ? end : in.input.height;
        for (std::int64_t y = begin; y < end; ++y) {
            if (y < last) row<Inverse>(in.input.row(y), in.output.row(y), width, in);
            kelvaro::finish_output();
            rc.abort_check();
        }
    }

    template <bool Inverse>
    static void row(const Core* source, Core* destination, std::int64_t width, const ParametersIn& in) {
        Core results[run_pixels];
        for (std::int64_t x0 = 0; x0 < width; x0 += run_pixels) {
            const std::int64_t n = width - x0 < run_pixels ? width - x0 : run_pixels;
            const Core* s = source + x0;
            if constexpr (is_float) {
                for (std::int64_t i = 0; i < n; ++i) {
                    Pixel src, v;
                    load(s[i], src);
                    load(s[i], v);
                    if constexpr (Inverse)
                        apply_curves_inverse(v, in);
                    else
                        apply_curves(v, in);
                    if (in.master != 1.0f) {
                        mix(v, src, in.master);
                        for (float& c : v) c = kelvaro::clamp_low_first(c, 0.0f, 1.0f);
                    }
                    for (int c = 0; c < 4; ++c) results[i][c] = v[c];
                }
            } else if (in.output_lut[0] != nullptr) {
                const T* t0 = in.output_lut[0];
                const T* t1 = in.output_lut[1];
                const T* t2 = in.output_lut[2];
                const T* t3 = in.output_lut[3];
                for (std::int64_t i = 0; i < n; ++i) {
                    results[i][0] = t0[s[i][0]];
                    results[i][1] = t1[s[i][1]];
                    results[i][2] = t2[s[i][2]];
                    results[i][3] = t3[s[i][3]];
                }
            } else {
                for (std::int64_t i = 0; i < n; ++i) {
                    Pixel src, v;
                    load(s[i], src);
                    if constexpr (Inverse) {
                        load(s[i], v);
                        brighten(v, in);
                        saturate(v, in);
                        hue_step(v, in);
                        round_whole(v);
                        for (int c = 0; c < 4; ++c) v[c] = in.component_lut[c][static_cast<std::int32_t>(v[c])];
                    } else {
                        for (int c = 0; c < 4; ++c) v[c] = in.component_lut[c][s[i][c]];
                        hue_step(v, in);
                        saturate(v, in);
                        brighten(v, in);
                    }
                    mix(v, src, in.master);
                    const Packed packed = pack(v);
                    std::memcpy(&results[i], &packed, sizeof packed);
                }
            }
            kelvaro::write_output(destination + x0, results, n * L::pixel_size, in.stream_output);
        }
    }
};

} // namespace qd
