// Ostrova's engine: the eight curves applied to every pixel (alpha, blue,
// green, red, hue, saturation, brightness, in this order), the weighted
// colour and weight of the post blur, the master mix and the four views, for
// one component type, on layers read as argb. The rows of the normal view go
// many pixels at a time (Ostrova/ostrova_rows_engine.h, a copy per
// instruction set); everything else, one pixel at a time, here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/byte_lookup.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"
#include "kernels/finite_limits.h"
#include "kernels/hue.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/pixels.h"
#include "kernels/isa/tables.h"
#include "kernels/simd_math.h"
#include "util/assert.h"
#include "util/finite_float.h"
#include "util/memory.h"

namespace qd {

// Where the current curve's active point lies among its neighbours, for the
// "node range" view.
struct Ostrova_Node_Range {
    float left = -1e11f;
    float point = 0.0f;
    float right = 1e11f;
    bool has_left = true;
    bool has_right = true;
};

// The views of "show".
enum Ostrova_Show : std::int32_t {
    Ostrova_Show_Normal = 0,
    Ostrova_Show_Node_Range = 1,
    Ostrova_Show_Matte = 2,
    Ostrova_Show_Colored_Matte = 3,
};

// Everything of the kernel's record but the layers.
struct Ostrova_Settings {
    const Control_Point* const* control_points = nullptr; // per curve; the float instances read them
    const std::int32_t* counts = nullptr;                 // per curve; below 1: off
    std::int32_t table_index[8]{};  // the curve whose table, nodes and source curve k uses
    bool needed[8]{};               // control values to compute (brightness, saturation, hue)
    const std::int32_t* source_channel = nullptr; // per curve: the control value 0..6 indexing it
    std::int32_t change_by[8]{};    // 0 multiplication, other values addition
    float change_factor[8]{};
    const float* const* tables = nullptr; // per curve, table_entries values; integer instances
    const Curve_Evaluator* evaluators = nullptr; // per curve, set by execute; float instances
    float pre_blur = 0.0f;                // not read here
    float post_blur = 0.0f;               // 0: no post-blur outputs
    float master = 1.0f;
    std::int32_t base_channel = 0; // channel_value selector of the current curve's base
    std::int32_t current_curve = 0; // not read here
    std::int32_t show = Ostrova_Show_Normal;
    Ostrova_Node_Range node_range;
    // The layers' pixels hold blue, green, red, alpha in memory, the reverse
    // of the layer type's order (argb): one compiled kernel serves both host
    // orders, turning each pixel round as it is read and written.
    bool reversed = false;
};

// The layers of the kernel's record.
template <class L>
struct Ostrova_Layers {
    L input;
    L output; // its height is the number of rows
    L base_layer; // the control image; without data each pixel is its own
    L blur_colour;
    Plane_Of<L> blur_mask;
};

namespace ostrova {

// The rows of the normal view, compiled once per instruction set.
namespace rows {
#define QD_ISA_ENGINE "Ostrova/ostrova_rows_engine.h"
#include "kernels/isa/copies.h"
} // namespace rows

// The kernel's work for one component type; its layers are read as argb
// and `reversed` says whether they hold bgra.
template <class T>
class Engine {
public:
    using Core = Pixel_Argb_Of<T>;
    using L = Layer<Core>;
    using Traits = Pixel_Traits<Core>;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    // Entries of a curve table of the integer instances: one per value i / max
    // of a component (a 16-bit component may hold up to 65535).
    static constexpr std::int64_t table_entries = std::is_same_v<T, unsigned char> ? 256 : 65536;

    struct ParametersIn : Ostrova_Settings, Ostrova_Layers<L> {};

    static void execute_frame(Render_Context rc, const ParametersIn& in) {
        check(in);
        if constexpr (!is_float) {
            if (Setup(in).per_component) {
                // Every component's result depends on that component alone:
                // the per-pixel code runs once for each value a component
                // can hold, and the rows only look the results up.
                const std::int64_t values = table_entries;
                auto block = rc.allocate(memory_size_multiply(4 * values, sizeof(T)));
                T* lut = static_cast<T*>(block->cpu_data());
                fill_component_tables(rc, in, lut);
                block->upload();
                const T* device = static_cast<const T*>(block->device_data());
                cpu_kernel_launch(in.output.height, &cpu_row_per_component<T>, rc, in, device);
                return;
            }
        }
        if constexpr (is_float) {
            // Each curve prepared once for the whole frame.
            std::vector<Curve_Evaluator> evaluators(8);
            for (int t = 0; t < 8; ++t)
                if (in.counts[t] >= 1) evaluators[t] = Curve_Evaluator(in.control_points[t], in.counts[t], 0.0f);
            ParametersIn prepared = in;
            prepared.evaluators = evaluators.data();
            cpu_kernel_launch(in.output.height, &cpu_row, rc, prepared);
            return;
        }
        cpu_kernel_launch(in.output.height, &cpu_row, rc, in);
    }

    // A template, so that the float instance, which never reads tables,
    // leaves it out when the class is compiled whole.
    template <class Entry>
    static void cpu_row_per_component(const Iteration& iteration, Render_Context rc, const ParametersIn& in,
                                      const Entry* lut) {
        constexpr std::int64_t values = table_entries;
        const T* from = &in.input.row(iteration.index)[0][0];
        T* to = &in.output.row(iteration.index)[0][0];
        const T* c0 = lut;
        const T* c1 = lut + values;
        const T* c2 = lut + 2 * values;
        const T* c3 = lut + 3 * values;
        std::int64_t x = 0;
        if constexpr (sizeof(T) == 1) {
            const unsigned char* tables[4] = {c0, c1, c2, c3};
            x = simd::lookup_bytes(from, to, in.input.width * 4, tables) / 4;
            from += x * 4;
            to += x * 4;
        }
        for (; x < in.input.width; ++x, from += 4, to += 4) {
            to[0] = c0[from[0]];
            to[1] = c1[from[1]];
            to[2] = c2[from[2]];
            to[3] = c3[from[3]];
        }
        rc.abort_check();
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, const ParametersIn& in) {
        const Setup setup(in);
        const std::int64_t row = iteration.index;
        const Core* source = in.input.row(row);
        Core* out = in.output.row(row);
        const std::int64_t width = in.input.width;
        if (setup.unchanged) {
            // Nothing changes a pixel: the packing's clamp is all that is left.
            copy_row(source, out, width);
        } else if (setup.simple || setup.show == Ostrova_Show_Normal) {
            // The curves' values a run of pixels at a time, each curve over
            // the whole run, then the pixels' steps over it.
            Run_Values values;
            const std::int64_t whole = width / 4 * 4;
            QD_ISA_CALL(rows, pixel_groups<Engine>)(setup, in, row, std::int64_t{0}, whole, values);
            pixels(setup, in, whole, width, row);
        } else {
            pixels(setup, in, 0, width, row);
        }
        rc.abort_check();
    }

    // The output pixel (x, row); with the post blur on, also writes the two
    // post-blur pixels there.
    static Core cpu_pixel(std::int64_t x, std::int64_t row, const ParametersIn& in) {
        return pixel<false>(Setup(in), in, x, row);
    }

    // What the kernel reads of the record: sizes, indices and blocks.
    static void check(const ParametersIn& in) {
        QD_ASSERT(in.output.width == in.input.width && in.output.height == in.input.height);
        QD_ASSERT(in.counts != nullptr && in.source_channel != nullptr);
        for (int k = 0; k < 8; ++k) {
            const std::int32_t t = in.table_index[k];
            QD_ASSERT(t >= 0 && t < 8);
            if (in.counts[t] < 1) continue;
            QD_ASSERT(in.source_channel[t] >= 0 && in.source_channel[t] <= 6);
            if constexpr (is_float) QD_ASSERT(in.control_points != nullptr && in.control_points[t] != nullptr);
            else QD_ASSERT(in.tables != nullptr && in.tables[t] != nullptr);
        }
        if (post_blur_on(in)) {
            QD_ASSERT(in.blur_colour.data != nullptr && in.blur_colour.width >= in.output.width &&
                      in.blur_colour.height >= in.output.height);
            QD_ASSERT(in.blur_mask.data != nullptr && in.blur_mask.width >= in.output.width &&
                      in.blur_mask.height >= in.output.height);
        }
    }

    static bool post_blur_on(const ParametersIn& in) {
        return in.post_blur != 0.0f && in.counts[in.table_index[7]] >= 1;
    }

    // The rest is the rows' own, public for their vector code
    // (Ostrova/ostrova_rows_engine.h).

    // One curve as this render's pixels use it.
    struct Curve_Use {
        bool active = false;
        bool add = false;
        bool whole = false; // the integer instances' components: whole table positions
        std::int32_t source = 0;
        float factor = 0.0f;
        const float* table = nullptr;
        const Control_Point* nodes = nullptr;
        std::int64_t count = 0;
        const Curve_Evaluator* evaluator = nullptr; // floats, when execute prepared one
    };

    // The record digested once per row: which curves are on and where their
    // values come from.
    struct Setup {
        explicit Setup(const ParametersIn& in) {
            for (int k = 0; k < 8; ++k) {
                const std::int32_t t = in.table_index[k];
                Curve_Use& c = curves[k];
                c.active = in.counts[t] >= 1;
                if (!c.active) continue;
                c.add = in.change_by[k] != 0;
                c.source = in.source_channel[t];
                c.factor = in.change_factor[k];
                c.count = in.counts[t];
                if constexpr (is_float) {
                    c.nodes = in.control_points[t];
                    if (in.evaluators != nullptr) c.evaluator = in.evaluators + t;
                } else {
                    c.table = in.tables[t];
                }
                c.whole = !is_float && c.source >= 3;
            }
            post_blur = post_blur_on(in);
            show = in.show;
            matte = show == Ostrova_Show_Matte || show == Ostrova_Show_Colored_Matte;
            mix = in.master != 1.0f;
            master = in.master;
            control_image = in.base_layer.data != nullptr;
            for (int c = 0; c < 3; ++c) needed[c] = in.needed[c];
            bool any = post_blur;
            for (int k = 0; k < 7; ++k) any = any || curves[k].active;
            simple = show == Ostrova_Show_Normal && !post_blur && !control_image;
            unchanged = simple && !any && !mix;
            // Only red, green, blue and alpha curves, each based on its own
            // component: a component's result is a function of itself.
            per_component = simple && !unchanged && !curves[0].active && !curves[1].active && !curves[2].active;
            for (int k = 3; k < 7; ++k) per_component = per_component && (!curves[k].active || curves[k].source == k);
        }
        Curve_Use curves[8];
        bool simple;    // the normal view without control image and post blur
        bool unchanged; // and no curve on, master 1: every pixel stays
        bool per_component;
        bool post_blur;
        std::int32_t show;
        bool matte;
        bool mix;
        float master;
        bool control_image;
        bool needed[3];
    };

    // A curve's value at a control value: the table read at that position,
    // between two entries linearly (a whole position reads its entry), or for
    // floats the curve itself. An integer instance's position is a stored
    // component, the mean of three, or a control value limit() held to
    // 0 .. max (a NaN landing on 0): never negative and never NaN.
    [[gnu::always_inline]] static inline float curve_at(const Curve_Use& c, float position) {
        if constexpr (is_float) {
            return c.evaluator != nullptr ? (*c.evaluator)(position)
                                          : evaluate_curve_precise(c.nodes, c.count, position, 0.0f);
        } else {
            constexpr float top = static_cast<float>(table_entries - 1);
            if (position > top) position = top;
            const auto i = static_cast<std::int32_t>(position);
            const float fraction = position - static_cast<float>(i);
            if (fraction == 0.0f) return c.table[i];
            const float low = c.table[i];
            return low + (c.table[i + 1] - low) * fraction;
        }
    }

    // channel_value(2, r, g, b, a, 1) (the hue as a fraction of a turn, the
    // lowest float for grey) with simd::acos_one for the library's arc
    // cosine, whose lanes give the same bits on every width.
    static float hue_fraction(float r, float g, float b) {
        const float u = hue_u_rg * r + hue_u_rg * g - hue_u_b * b;
        const float v = hue_v * r - hue_v * g + 0.0f * b;
        const float len = std::sqrt(u * u + v * v);
        if (len == 0.0f) return std::numeric_limits<float>::lowest();
        // Near the float minimum the rounded length can fall below |u|.
        float h = simd::acos_one(std::clamp(u / len, -1.0f, 1.0f)) / turn;
        if (v / len < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        return h;
    }

    // The float post blur sums whole lines of weighted colours and divides
    // by the blurred weights: colours held here keep every sum over a line a
    // frame can have finite, and a weight below `least_weight`, which
    // carries nothing a picture shows, counts as none, so that no blurred
    // weight is too small to divide by.
    static constexpr float blur_limit = 0x1p100f;
    static constexpr float least_weight = 0x1p-60f;
    static float blurrable(float v) { return limit(v, -blur_limit, blur_limit); }

    static T pack(float v) {
        if constexpr (is_float) {
            return v;
        } else {
            return static_cast<T>(static_cast<std::int32_t>(limit(v + 0.5f, 0.0f, max)));
        }
    }

    // A component of the post blur's colour in the integer instances: the
    // level the output stores, times the weight as the mask stores it,
    // rounded half down. The mixer takes the level times the same weight off
    // the blurred colour and rounds what is left half up, so that a uniform
    // picture comes back exactly.
    static T weighted(float v, float w) {
        return static_cast<T>(static_cast<std::int32_t>(std::ceil(static_cast<float>(pack(v)) * w - 0.5f)));
    }

    // The ramps of the "node range" view at base value p (0..1 scale).
    static void node_range_ramps(const Ostrova_Node_Range& n, float p, float& q, float& z) {
        q = 0.0f;
        if (n.has_left) {
            if (n.left <= p && p <= n.point) q = (p - n.left) / (n.point - n.left);
        } else {
            const float span = n.left + 1.0f - n.point;
            if (p <= n.left) q = (p + 1.0f - n.point) / span;
            if (p >= n.point) q = (p - n.point) / span;
        }
        z = 0.0f;
        if (n.has_right) {
            if (n.point <= p && p <= n.right) z = (n.right - p) / (n.right - n.point);
        } else {
            const float span = n.point + 1.0f - n.right;
            if (p <= n.point) z = (p + 1.0f - n.right) / span;
            if (p >= n.right) z = (p - n.right) / span;
        }
    }

    // One pixel in the reverse order where `reversed` is set: a stored pixel
    // read as argb, and an argb pixel as it is stored.
    [[gnu::always_inline]] static inline Core oriented(const Ostrova_Settings& in, const Core& p) {
        if (!in.reversed) return p;
        Core q;
        q[0] = p[3];
        q[1] = p[2];
        q[2] = p[1];
        q[3] = p[0];
        return q;
    }

    // The curve values over a run of pixels: value[k][i] is curve k's value
    // at pixel begin + i's control value (curve 7 only with the post blur
    // on). Each step over a run is a short loop of its own, whose vectors
    // the processor overlaps far better than one long loop over every step
    // of the pixels.
    static constexpr std::int64_t run_length = 256;
    struct Run_Values {
        std::int64_t begin = 0;
        float value[8][run_length];
    };

    // Whether curve k's values are taken a run at a time.
    static bool evaluated_in_runs(const Setup& s, int k) { return s.curves[k].active && (k < 7 || s.post_blur); }

    // The pixels begin .. end - 1 of the row one at a time: the views other
    // than the normal one, the last pixels of a row past its groups of four
    // and the groups whose control pixels lie partly outside the control
    // image. One copy of the one-pixel code serves them all, out of line.
    [[gnu::noinline]] static void pixels(const Setup& s, const ParametersIn& in, std::int64_t begin, std::int64_t end,
                                         std::int64_t row) {
        Core* out = in.output.row(row);
        for (std::int64_t x = begin; x < end; ++x) out[x] = pixel<false>(s, in, x, row);
    }

    // The output of every value of each component (memory order) under the
    // per-component case: the one-pixel code on a pixel whose components
    // all hold that value. A template, as cpu_row_per_component is, so that
    // the float instance leaves it out.
    template <class Entry>
    static void fill_component_tables(const Render_Context& rc, const ParametersIn& in, Entry* lut) {
        constexpr std::int64_t values = table_entries;
        constexpr std::int64_t block = 4096;
        const Setup setup(in);
        auto fill = [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t v = begin; v < end; ++v) {
                Core probe;
                for (int c = 0; c < 4; ++c) probe[c] = static_cast<T>(v);
                ParametersIn one = in;
                one.input.data = &probe;
                one.input.width = 1;
                one.input.height = 1;
                one.input.row_bytes = sizeof(Core);
                const Core result = pixel<true>(setup, one, 0, 0);
                for (int c = 0; c < 4; ++c) lut[c * values + v] = result[c];
            }
        };
        if (values <= block) {
            fill(0, values);
        } else {
            rc.iterate(values / block, [&](const Iteration& it) { fill(it.index * block, (it.index + 1) * block); });
        }
    }

    // The clamped copy of a row that no curve changes.
    static void copy_row(const Core* source, Core* out, std::int64_t width) {
        if constexpr (std::is_same_v<T, unsigned short>) {
            // A 16-bit component may hold more than full intensity.
            const T* from = &source[0][0];
            T* to = &out[0][0];
            for (std::int64_t i = 0; i < width * Traits::components; ++i)
                to[i] = from[i] < static_cast<T>(max) ? from[i] : static_cast<T>(max);
        } else {
            std::memcpy(out, source, static_cast<std::size_t>(width) * sizeof(Core));
        }
    }

    // Simple: the caller knows the row is in the normal view without control
    // image and post blur, so those branches fall away.
    template <bool Simple>
    [[gnu::always_inline]] static inline Core pixel(const Setup& s, const ParametersIn& in, std::int64_t x,
                                                    std::int64_t row) {
        const Core source = oriented(in, in.input.row(row)[x]);
        const float src_a = static_cast<float>(source.alpha());
        const float src_r = static_cast<float>(source.red());
        const float src_g = static_cast<float>(source.green());
        const float src_b = static_cast<float>(source.blue());

        // The control pixel.
        float r = src_r, g = src_g, b = src_b, a = src_a;
        if (!Simple && s.control_image) {
            const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
            const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
            if (cx >= 0 && cx < in.base_layer.width && cy >= 0 && cy < in.base_layer.height) {
                const Core c = oriented(in, in.base_layer.pixel(cx, cy));
                r = static_cast<float>(c.red());
                g = static_cast<float>(c.green());
                b = static_cast<float>(c.blue());
                a = static_cast<float>(c.alpha());
            } else {
                r = g = b = a = 0.0f;
            }
        }

        float A = src_a, R = src_r, G = src_g, B = src_b;
        // 1 - the product of (1 - |v|) over the curves, for the matte views.
        float keep = 1.0f;
        float weight = 0.0f; // the post blur's

        if (!Simple && s.show == Ostrova_Show_Node_Range) {
            const float p = channel_value(static_cast<std::uint32_t>(in.base_channel), r, g, b, a, max) / max;
            float q, z;
            node_range_ramps(in.node_range, p, q, z);
            R = q * max;
            G = z * max;
            B = 0.0f;
            A = max;
        } else {
            float cv[7];
            // Grey has no hue: a curve based on hue leaves a grey control pixel alone.
            bool no_hue = false;
            if (s.needed[0]) cv[0] = (combinable(r) + combinable(g) + combinable(b)) / 3.0f;
            if (s.needed[1]) cv[1] = limit(channel_value(1, r, g, b, a, 1.0f) * max, 0.0f, max);
            if (s.needed[2]) {
                no_hue = r == g && g == b;
                cv[2] = no_hue ? 0.0f : limit(hue_fraction(r, g, b) * max, 0.0f, max);
            }
            cv[3] = r;
            cv[4] = g;
            cv[5] = b;
            cv[6] = a;

            // Whether curve k changes this pixel, and its value (with factor).
            auto value = [&](int k, float& v) __attribute__((always_inline)) {
                const Curve_Use& c = s.curves[k];
                if (!c.active || (c.source == 2 && no_hue)) return false;
                v = finite(curve_at(c, cv[c.source]) * c.factor);
                if (!Simple && s.matte) keep *= 1.0f - limit(std::fabs(v), 0.0f, 1.0f);
                return true;
            };
            auto change = [](float component, float v, bool add) __attribute__((always_inline)) {
                return add ? component + v * max : component * (1.0f + v);
            };

            float v;
            if (value(6, v)) A = limit(change(A, v, s.curves[6].add), 0.0f, max);
            if (value(5, v)) B = finite(change(B, v, s.curves[5].add));
            if (value(4, v)) G = finite(change(G, v, s.curves[4].add));
            if (value(3, v)) R = finite(change(R, v, s.curves[3].add));

            if (value(2, v)) {
                // The colour turns by v full turns about the grey axis: its
                // coordinates (u, w) in the plane of equal brightness are
                // rotated. Rotating them directly, rather than through their
                // angle's arc cosine, keeps the precision of the angle near
                // the u axis (an arc cosine near 1 keeps only half of it) and
                // needs no square root; grey (u = w = 0) stays grey.
                const float Rh = combinable(R), Gh = combinable(G), Bh = combinable(B);
                const float u = hue_u_rg * Rh + hue_u_rg * Gh - hue_u_b * Bh;
                const float w = hue_v * Rh - hue_v * Gh;
                const float angle = v * turn;
                float c, sn;
                simd::sincos_one(angle, sn, c);
                const float P = u * c - w * sn;
                const float Q = w * c + u * sn;
                const float grey = (Rh + Gh + Bh) * grey_axis * grey_axis;
                R = limit(grey + hue_u_rg * P + hue_v * Q, 0.0f, finite_float_max);
                G = limit(grey + hue_u_rg * P - hue_v * Q, 0.0f, finite_float_max);
                B = limit(grey - hue_u_b * P, 0.0f, finite_float_max);
            }

            // A grey pixel has no saturation to change; it is told by its
            // components, not by its luma, which rounding can move off them.
            const Curve_Use& saturation = s.curves[1];
            if (saturation.active && !(R == G && G == B)) {
                const float Rs = combinable(R), Gs = combinable(G), Bs = combinable(B);
                const float luma = 0.2126f * Rs + 0.7152f * Gs + 0.0722f * Bs;
                float dr = Rs - luma, dg = Gs - luma, db = Bs - luma;
                const float len = std::sqrt(dr * dr + dg * dg + db * db);
                if (len > 0.0f) {
                    dr /= len;
                    dg /= len;
                    db /= len;
                }
                const float mn = dr < dg ? (dr < db ? dr : db) : (dg < db ? dg : db);
                if (luma != 0.0f && mn < 0.0f && value(1, v)) {
                    const float sat = len * (mn / -luma);
                    const float changed = limit(saturation.add ? sat + v : sat * (1.0f + v), 0.0f, 1.0f);
                    const float f = finite(-luma / mn) * changed;
                    R = finite(luma + dr * f);
                    G = finite(luma + dg * f);
                    B = finite(luma + db * f);
                }
            }

            if (value(0, v)) {
                const float m = (combinable(R) + combinable(G) + combinable(B)) / 3.0f;
                const float changed = finite(change(m, v, s.curves[0].add));
                const float f = finite(m != 0.0f ? changed / m : changed);
                R = finite(R * f);
                G = finite(G * f);
                B = finite(B * f);
            }

            if (!Simple && s.post_blur) {
                const Curve_Use& c = s.curves[7];
                if (!(c.source == 2 && no_hue)) weight = limit(std::fabs(curve_at(c, cv[c.source])), 0.0f, 1.0f);
                if constexpr (is_float) {
                    if (weight < least_weight) weight = 0.0f;
                }
                if (s.matte) keep *= 1.0f - weight;
                // The colour is weighted by the weight alone, as its alpha is,
                // and by the weight as the mask stores it (truncated in the
                // integer formats): the mixer divides the blurred colour by
                // the blurred mask, which then gives the colour back.
                Core& colour = in.blur_colour.pixel(x, row);
                if constexpr (is_float) {
                    A = combinable(A);
                    R = combinable(R);
                    G = combinable(G);
                    B = combinable(B);
                    colour = oriented(in, Core::from_rgba(blurrable(R * weight), blurrable(G * weight),
                                                          blurrable(B * weight), blurrable(A * weight)));
                    in.blur_mask.pixel(x, row) = weight;
                } else {
                    const auto stored = static_cast<std::int32_t>(weight * max);
                    const float w = static_cast<float>(stored) / max;
                    colour = oriented(in, Core::from_rgba(weighted(R, w), weighted(G, w), weighted(B, w), weighted(A, w)));
                    in.blur_mask.pixel(x, row) = static_cast<T>(stored);
                }
            }
        }

        if (!Simple && s.matte) {
            const float m = 1.0f - keep;
            if (s.show == Ostrova_Show_Matte)
                return oriented(in, Core::from_rgba(pack(m * max), pack(m * max), pack(m * max), pack(max)));
            return oriented(in, Core::from_rgba(pack(src_r), pack(src_g), pack(src_b), pack(m * max)));
        }

        if (s.mix) {
            const float t = in.master;
            A = src_a + finite(A - src_a) * t;
            R = src_r + finite(R - src_r) * t;
            G = src_g + finite(G - src_g) * t;
            B = src_b + finite(B - src_b) * t;
        }
        if (!is_float || s.mix) {
            A = limit(A, 0.0f, max);
            R = limit(R, 0.0f, max);
            G = limit(G, 0.0f, max);
            B = limit(B, 0.0f, max);
        }
        return oriented(in, Core::from_rgba(pack(R), pack(G), pack(B), pack(A)));
    }
};

} // namespace ostrova

} // namespace qd
