// Kelvaro's colour cores, one pixel at a time: each curve applied to the
// components of a stored pixel, the colour-wide steps of brightness,
// saturation and hue, and the mix with the input by master. The runs of
// pixels compute, lane for lane, what these compute.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Kelvaro/kelvaro_runs.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "gui/common/curve_table.h"
#include "kernels/finite_limits.h"
#include "kernels/hue.h"
#include "kernels/layer.h"
#include "kernels/simd_math.h"
#include "util/finite_float.h"

namespace qd::kelvaro {

// The settings and the one-pixel cores of one component type, for both host
// channel orders: pixels are read by stored place, and the order (which
// place holds red, green, blue and alpha) comes with the settings.
template <class T>
class Pixel_Steps {
public:
    // The memory type of a stored pixel; its components mean what the order
    // says.
    using Core = Pixel_Argb_Of<T>;
    using Traits = Pixel_Traits<Core>;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    static constexpr std::int64_t max_whole = static_cast<std::int64_t>(Traits::max_value);
    static constexpr std::int64_t pixel_size = sizeof(Core);
    // Entries of each curve table: every value a component can hold.
    static constexpr std::int64_t entries =
        is_float ? 0 : (sizeof(T) == 1 ? curve_table_entries_8 : curve_table_entries_16);
    // The output pixel of the integer instances, packed in stored order.
    using Packed = std::conditional_t<sizeof(T) == 1, std::uint32_t, std::uint64_t>;
    using Pixel = float[4];

    // Everything of a run but the layers.
    struct Settings {
        Channel_Order order; // the places of the components in the stored pixel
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
        // The stored place whose output_lut holds every value held to
        // 0 .. max (a component no curve changes), -1 for none; and all
        // such places, bit c for place c.
        int plain_component = -1;
        unsigned plain_components = 0;
        const float* component_lut[4] = {};
        bool stream_output = false;
        // Set by execute (floats), indexed by channel: each active curve
        // prepared for many inputs (curve_evaluator).
        const Curve_Evaluator* evaluators = nullptr;
    };

    // --- the colour cores, step by step ------------------------------------

    static bool active(const Settings& in, int channel) { return in.control_point_count[channel] > 0; }

    // One curve applied to one component value: for floats without
    // prepared evaluators the curve in double precision, which they follow.
    static float curve(const Settings& in, int channel, float value) {
        if constexpr (is_float)
            return in.evaluators != nullptr
                       ? in.evaluators[channel](value)
                       : evaluate_curve_precise(in.control_points[channel], in.control_point_count[channel], value,
                                                1.0f);
        else
            return kelvaro::table_lookup(in.lut[channel], value, entries);
    }

    // Alpha, blue, green, red, then rgb on red, green and blue.
    static void component_steps(Pixel& p, const Settings& in) {
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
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
    static void component_steps_inverse(Pixel& p, const Settings& in) {
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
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
    static void brighten(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::brightness)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        const float m = ((qd::combinable(R) + qd::combinable(G)) + qd::combinable(B)) / 3.0f;
        float f;
        if constexpr (is_float) {
            f = curve(in, kelvaro::brightness, m);
            if (m != 0.0f) f = qd::finite(f / m);
        } else {
            const float mc = qd::limit(m, 0.0f, max);
            f = curve(in, kelvaro::brightness, mc);
            if (mc != 0.0f) f = f / mc;
        }
        R = qd::finite(R * f);
        G = qd::finite(G * f);
        B = qd::finite(B * f);
    }

    // The distance from the grey level moves to the curve's value, as a share
    // of the largest that keeps every component at or above 0.
    static void saturate(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::saturation)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        // Grey has no direction to saturate in. Its mean can differ from its
        // components by rounding, so grey is told by the components.
        if (R == G && G == B) return;
        const float hR = qd::combinable(R), hG = qd::combinable(G), hB = qd::combinable(B);
        const float m = ((hR + hG) + hB) / 3.0f;
        float dR = hR - m;
        float dG = hG - m;
        float dB = hB - m;
        const float len = kelvaro::finite_length(dR, dG, dB);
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
            s = qd::limit(curve(in, kelvaro::saturation, t), 0.0f, 1.0f);
        else
            s = curve(in, kelvaro::saturation, qd::limit(t, 0.0f, 1.0f) * max);
        const float k = qd::finite((-m) / mn) * s;
        R = qd::finite(dR * k + m);
        G = qd::finite(dG * k + m);
        B = qd::finite(dB * k + m);
    }

    // Turns the hue to the curve's value at it, keeping the grey level and
    // the chroma length, through the hue curve's table or its points.
    static void hue_step(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::hue)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        // Grey keeps its level exactly (the formula below only comes close),
        // held at 0 from below as every result of this step is.
        if (R == G && G == B) {
            if (R < 0.0f) R = G = B = 0.0f;
            return;
        }
        const float hR = qd::combinable(R), hG = qd::combinable(G), hB = qd::combinable(B);
        float u = (hue_u_rg * hG + hue_u_rg * hR) - hue_u_b * hB;
        float v = hue_v * hR - hue_v * hG;
        const float l2 = u * u + v * v;
        float len = 0.0f;
        if (l2 != 0.0f) {
            len = std::sqrt(l2);
            if (!(len <= finite_float_max)) {
                const double wu = u, wv = v;
                len = finite_float(std::sqrt(wu * wu + wv * wv));
            }
            u = u / len;
            v = v / len;
        }
        // Rounding can put u just outside -1 .. 1.
        float h = simd::acos_one(qd::limit(u, -1.0f, 1.0f)) / turn;
        if (v < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        float to; // the new hue
        if constexpr (is_float) {
            to = kelvaro::bounded_hue(curve(in, kelvaro::hue, h));
        } else {
            h = h < 1.0f ? h : 1.0f;
            to = curve(in, kelvaro::hue, max * h);
        }
        const float a = ((to - h) + h) * turn;
        float sine, cosine;
        simd::sincos_one(a, sine, cosine);
        const float su = len * sine;
        const float cv = len * cosine;
        const float grey = ((hR + hG) + hB) * grey_axis * grey_axis;
        R = hue_v * su + (hue_u_rg * cv + grey);
        G = (hue_u_rg * cv + grey) - hue_v * su;
        B = -hue_u_b * cv + grey;
        if (R < 0.0f) R = 0.0f;
        if (G < 0.0f) G = 0.0f;
        if (B < 0.0f) B = 0.0f;
    }

    // Each value a whole number in 0 .. max, for the lookups that follow.
    static void round_whole(Pixel& p) {
        for (float& v : p) v = static_cast<float>(static_cast<std::int32_t>(qd::limit(v + 0.5f, 0.0f, max)));
    }

    // Forward core: alpha, blue, green, red, rgb, hue, saturation, brightness.
    static void apply_curves(Pixel& p, const Settings& in) {
        component_steps(p, in);
        hue_step(p, in);
        saturate(p, in);
        brighten(p, in);
    }

    // Inverse core: brightness, saturation, hue, (rounding,) rgb, red, green,
    // blue, alpha.
    static void apply_curves_inverse(Pixel& p, const Settings& in) {
        brighten(p, in);
        saturate(p, in);
        hue_step(p, in);
        if constexpr (!is_float) round_whole(p);
        component_steps_inverse(p, in);
    }

    // --- pixels ---------------------------------------------------------------

    static void mix(Pixel& v, const Pixel& source, float master) {
        if (master != 1.0f)
            for (int c = 0; c < 4; ++c) v[c] = source[c] + master * qd::finite(v[c] - source[c]);
    }

    static T to_component(float v) {
        return static_cast<T>(static_cast<std::int32_t>(
            qd::limit(qd::limit(v, 0.0f, max) + 0.5f, 0.0f, max)));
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

    // One stored pixel through the core of either order, mixed and packed.
    template <bool Inverse>
    static Packed pixel(const Core& stored, const Settings& in)
        requires(!is_float)
    {
        Pixel source, v;
        load(stored, source);
        load(stored, v);
        if constexpr (Inverse)
            apply_curves_inverse(v, in);
        else
            apply_curves(v, in);
        mix(v, source, in.master);
        return pack(v);
    }
};

} // namespace qd::kelvaro
