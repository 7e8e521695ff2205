// Ostrova's per-pixel kernel: the eight curves applied to every pixel (alpha,
// blue, green, red, hue, saturation, brightness, in this order), the weighted
// colour and weight of the post blur, the master mix and the four views.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"
#include "util/assert.h"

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

template <class L, class Implementation>
class Kernel_Ostrova : public Kernel_Implementation<Implementation> {
public:
    using Core = typename L::core_type;
    using Traits = Pixel_Traits<Core>;
    using T = typename Traits::component_type;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    // Entries of a curve table of the integer instances: one per value i / max
    // of a component (a 16-bit component may hold up to 65535).
    static constexpr std::int64_t table_entries = std::is_same_v<T, unsigned char> ? 256 : 65536;

    struct ParametersIn {
        L input;
        L output; // its height is the number of rows
        L base_layer; // the control image; without data each pixel is its own
        L blur_colour;
        Plane blur_mask;
        const Control_Point* const* control_points = nullptr; // per curve; the float instances read them
        const std::int32_t* counts = nullptr;                 // per curve; below 1: off
        std::int32_t table_index[8]{};  // the curve whose table, nodes and source curve k uses
        bool needed[8]{};               // control values to compute (brightness, saturation, hue)
        const std::int32_t* source_channel = nullptr; // per curve: the control value 0..6 indexing it
        std::int32_t change_by[8]{};    // 0 multiplication, other values addition
        float change_factor[8]{};
        const float* const* tables = nullptr; // per curve, table_entries values; integer instances
        float pre_blur = 0.0f;                // not read here
        float post_blur = 0.0f;               // 0: no post-blur outputs
        float master = 1.0f;
        std::int32_t base_channel = 0; // channel_value selector of the current curve's base
        std::int32_t current_curve = 0; // not read here
        std::int32_t show = Ostrova_Show_Normal;
        Ostrova_Node_Range node_range;
    };

    ParametersIn in;

    std::string name() override { return "Ostrova"; }

    std::int64_t work_size() override {
        return (in.input.width * in.input.height + in.output.width * in.output.height) * L::pixel_size;
    }

    void execute(Render_Context rc) override {
        check(in);
        cpu_kernel_launch(in.output.height, &cpu_row, rc, in);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, const ParametersIn& in) {
        const Setup setup(in);
        const std::int64_t row = iteration.index;
        Core* out = in.output.row(row);
        for (std::int64_t x = 0; x < in.input.width; ++x) out[x] = pixel(setup, in, x, row);
        rc.abort_check();
    }

    // The output pixel (x, row); with the post blur on, also writes the two
    // post-blur pixels there.
    static Core cpu_pixel(std::int64_t x, std::int64_t row, const ParametersIn& in) {
        return pixel(Setup(in), in, x, row);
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

private:
    // One curve as this render's pixels use it.
    struct Curve_Use {
        bool active = false;
        bool add = false;
        std::int32_t source = 0;
        float factor = 0.0f;
        const float* table = nullptr;
        const Control_Point* nodes = nullptr;
        std::int64_t count = 0;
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
                if constexpr (is_float) c.nodes = in.control_points[t];
                else c.table = in.tables[t];
            }
            post_blur = post_blur_on(in);
            show = in.show;
            matte = show == Ostrova_Show_Matte || show == Ostrova_Show_Colored_Matte;
            mix = in.master != 1.0f;
            control_image = in.base_layer.data != nullptr;
            for (int c = 0; c < 3; ++c) needed[c] = in.needed[c];
        }
        Curve_Use curves[8];
        bool post_blur;
        std::int32_t show;
        bool matte;
        bool mix;
        bool control_image;
        bool needed[3];
    };

    // A curve's value at a control value: the table read at that position,
    // between two entries linearly (a whole position reads its entry), or for
    // floats the curve itself. Every position is held inside the table, a
    // position that is no number reads entry 0.
    static float curve_at(const Curve_Use& c, float position) {
        if constexpr (is_float) {
            return evaluate_curve(c.nodes, c.count, position, 0.0f);
        } else {
            constexpr float top = static_cast<float>(table_entries - 1);
            if (!(position > 0.0f)) position = 0.0f;
            if (position > top) position = top;
            const auto i = static_cast<std::int32_t>(position);
            const float fraction = position - static_cast<float>(i);
            if (fraction == 0.0f) return c.table[i];
            const float low = c.table[i];
            return low + (c.table[i + 1] - low) * fraction;
        }
    }

    static float limit(float v, float low, float high) {
        v = v > low ? v : low; // a value that is no number becomes low
        return v < high ? v : high;
    }

    static T pack(float v) {
        if constexpr (is_float) {
            return v;
        } else {
            return static_cast<T>(static_cast<std::int32_t>(limit(v + 0.5f, 0.0f, max)));
        }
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

    static Core pixel(const Setup& s, const ParametersIn& in, std::int64_t x, std::int64_t row) {
        const Core& source = in.input.row(row)[x];
        const float src_a = static_cast<float>(source.alpha());
        const float src_r = static_cast<float>(source.red());
        const float src_g = static_cast<float>(source.green());
        const float src_b = static_cast<float>(source.blue());

        // The control pixel.
        float r = src_r, g = src_g, b = src_b, a = src_a;
        if (s.control_image) {
            const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
            const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
            if (cx >= 0 && cx < in.base_layer.width && cy >= 0 && cy < in.base_layer.height) {
                const Core& c = in.base_layer.pixel(cx, cy);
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

        if (s.show == Ostrova_Show_Node_Range) {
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
            if (s.needed[0]) cv[0] = (r + g + b) / 3.0f;
            if (s.needed[1]) cv[1] = limit(channel_value(1, r, g, b, a, 1.0f) * max, 0.0f, max);
            if (s.needed[2]) {
                no_hue = r == g && g == b;
                cv[2] = no_hue ? 0.0f : limit(channel_value(2, r, g, b, a, 1.0f) * max, 0.0f, max);
            }
            cv[3] = r;
            cv[4] = g;
            cv[5] = b;
            cv[6] = a;

            // Whether curve k changes this pixel, and its value (with factor).
            auto value = [&](int k, float& v) {
                const Curve_Use& c = s.curves[k];
                if (!c.active || (c.source == 2 && no_hue)) return false;
                v = curve_at(c, cv[c.source]) * c.factor;
                if (s.matte) keep *= 1.0f - limit(std::fabs(v), 0.0f, 1.0f);
                return true;
            };
            auto change = [](float component, float v, bool add) {
                return add ? component + v * max : component * (1.0f + v);
            };

            float v;
            if (value(6, v)) A = limit(change(A, v, s.curves[6].add), 0.0f, max);
            if (value(5, v)) B = change(B, v, s.curves[5].add);
            if (value(4, v)) G = change(G, v, s.curves[4].add);
            if (value(3, v)) R = change(R, v, s.curves[3].add);

            if (value(2, v)) {
                // The colour turns by v full turns about the grey axis: its
                // coordinates (u, w) in the plane of equal brightness are
                // rotated. Rotating them directly, rather than through their
                // angle's arc cosine, keeps the precision of the angle near
                // the u axis (an arc cosine near 1 keeps only half of it) and
                // needs no square root; grey (u = w = 0) stays grey.
                const float u = 0.408248f * R + 0.408248f * G - 0.816496f * B;
                const float w = 0.707107f * R - 0.707107f * G;
                const float angle = v * 6.2831855f;
                const float c = std::cos(angle), sn = std::sin(angle);
                const float P = u * c - w * sn;
                const float Q = w * c + u * sn;
                const float grey = (R + G + B) * 0.57735026f * 0.57735026f;
                R = limit(grey + 0.408248f * P + 0.707107f * Q, 0.0f, INFINITY);
                G = limit(grey + 0.408248f * P - 0.707107f * Q, 0.0f, INFINITY);
                B = limit(grey - 0.816496f * P, 0.0f, INFINITY);
            }

            // A grey pixel has no saturation to change; it is told by its
            // components, not by its luma, which rounding can move off them.
            const Curve_Use& saturation = s.curves[1];
            if (saturation.active && !(R == G && G == B)) {
                const float luma = 0.2126f * R + 0.7152f * G + 0.0722f * B;
                float dr = R - luma, dg = G - luma, db = B - luma;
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
                    const float f = (-luma / mn) * changed;
                    R = luma + dr * f;
                    G = luma + dg * f;
                    B = luma + db * f;
                }
            }

            if (value(0, v)) {
                const float m = (R + G + B) / 3.0f;
                const float changed = change(m, v, s.curves[0].add);
                const float f = m != 0.0f ? changed / m : changed;
                R *= f;
                G *= f;
                B *= f;
            }

            if (s.post_blur) {
                const Curve_Use& c = s.curves[7];
                if (!(c.source == 2 && no_hue)) weight = limit(std::fabs(curve_at(c, cv[c.source])), 0.0f, 1.0f);
                if (s.matte) keep *= 1.0f - weight;
                // The colour is weighted by the weight alone, as its alpha is,
                // and by the weight as the mask stores it (truncated in the
                // integer formats): the mixer divides the blurred colour by
                // the blurred mask, which then gives the colour back.
                Core& colour = in.blur_colour.pixel(x, row);
                if constexpr (is_float) {
                    colour = Core::from_rgba(R * weight, G * weight, B * weight, A * weight);
                    in.blur_mask.pixel(x, row) = weight;
                } else {
                    const auto stored = static_cast<std::int32_t>(weight * max);
                    const float w = static_cast<float>(stored) / max;
                    colour = Core::from_rgba(pack(R * w), pack(G * w), pack(B * w), pack(A * w));
                    in.blur_mask.pixel(x, row) = static_cast<T>(stored);
                }
            }
        }

        if (s.matte) {
            const float m = 1.0f - keep;
            if (s.show == Ostrova_Show_Matte) return Core::from_rgba(pack(m * max), pack(m * max), pack(m * max), pack(max));
            return Core::from_rgba(pack(src_r), pack(src_g), pack(src_b), pack(m * max));
        }

        if (s.mix) {
            const float t = in.master;
            A = src_a + (A - src_a) * t;
            R = src_r + (R - src_r) * t;
            G = src_g + (G - src_g) * t;
            B = src_b + (B - src_b) * t;
        }
        if (!is_float || s.mix) {
            A = limit(A, 0.0f, max);
            R = limit(R, 0.0f, max);
            G = limit(G, 0.0f, max);
            B = limit(B, 0.0f, max);
        }
        return Core::from_rgba(pack(R), pack(G), pack(B), pack(A));
    }
};

} // namespace qd
