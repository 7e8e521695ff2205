// Ostrova's per-pixel kernel and effect against a reference of the per-pixel
// formulas written here in double precision, in every pixel format, and the
// behaviours that must hold exactly: default curves, grey ramps, the post blur
// of a uniform picture, master, and the lookups between table entries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_effect.h"
#include "Ostrova/ostrova_kernel.h"
#include "gui/common/curve.h"
#include "gui/common/curve_table.h"
#include "kernels/box_blur.h"
#include "kernels/isa/isa.h"
#include "kernels/simd_math.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/curve_in_double.h"
#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using qd_test::Image;

// ---------------------------------------------------------------- reference

struct Ref_Curve {
    bool active = false;
    bool add = false;
    int source = 0;      // control value 0..6
    double factor = 1.0;
    std::function<double(double)> y; // the curve's value at a control value (component units)
};

struct Ref_Setup {
    Ref_Curve curves[8];
    bool post_blur = false;
    double master = 1.0;
    int show = 0;
    qd::Ostrova_Node_Range range;
    int base_channel = 0; // channel_value selector
    double max = 255.0;
    bool is_float = false;
};

struct Argb {
    double a, r, g, b;
};

double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Saturation and hue of a colour, as fractions (hue of grey: none).
double ref_saturation(double r, double g, double b) {
    const double m = (r + g + b) / 3.0;
    double d[3] = {r - m, g - m, b - m};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0) for (double& c : d) c /= len;
    const double mn = std::min({d[0], d[1], d[2]});
    const double s = (m == 0 || mn >= 0) ? len : len * (mn / -m);
    return std::min(s, 1.0);
}

double ref_hue(double r, double g, double b) {
    const double u = 0.408248 * r + 0.408248 * g - 0.816496 * b;
    const double w = 0.707107 * r - 0.707107 * g;
    const double len = std::sqrt(u * u + w * w);
    double h = std::acos(clampd(u / len, -1, 1)) / (2 * M_PI);
    if (w < 0) h = 1 - h;
    if (h < 0) h += 1;
    return h;
}

double ref_channel(int channel, double r, double g, double b, double a, double max) {
    switch (channel) {
    case 0: case 3: return (r + g + b) / 3.0;
    case 1: return ref_saturation(r, g, b) * max;
    case 2: return (r == g && g == b) ? -INFINITY : ref_hue(r, g, b) * max;
    case 4: return r;
    case 5: return g;
    case 6: return b;
    case 7: return a;
    default: return 0;
    }
}

// The result of the per-pixel formulas before packing, with the weight of the
// post blur.
Argb reference(const Ref_Setup& s, Argb src, Argb control, double* weight_out = nullptr) {
    const double max = s.max;
    double A = src.a, R = src.r, G = src.g, B = src.b;
    double keep = 1;
    double weight = 0;
    const double r = control.r, g = control.g, b = control.b, a = control.a;
    if (s.show == 1) {
        const double p = ref_channel(s.base_channel, r, g, b, a, max) / max;
        const auto& n = s.range;
        double q = 0, z = 0;
        if (n.left <= p && p <= n.point) q = (p - n.left) / (n.point - n.left);
        if (n.point <= p && p <= n.right) z = (n.right - p) / (n.right - n.point);
        R = q * max, G = z * max, B = 0, A = max;
    } else {
        const bool grey = r == g && g == b;
        double cv[7] = {(r + g + b) / 3.0, clampd(ref_saturation(r, g, b) * max, 0, max),
                        grey ? 0.0 : clampd(ref_hue(r, g, b) * max, 0, max), r, g, b, a};
        auto value = [&](int k, double& v) {
            const Ref_Curve& c = s.curves[k];
            if (!c.active || (c.source == 2 && grey)) return false;
            v = c.y(cv[c.source]) * c.factor;
            keep *= 1 - std::min(std::fabs(v), 1.0);
            return true;
        };
        auto change = [&](double x, double v, bool add) { return add ? x + v * max : x * (1 + v); };
        double v;
        if (value(6, v)) A = clampd(change(A, v, s.curves[6].add), 0, max);
        if (value(5, v)) B = change(B, v, s.curves[5].add);
        if (value(4, v)) G = change(G, v, s.curves[4].add);
        if (value(3, v)) R = change(R, v, s.curves[3].add);
        if (value(2, v)) {
            // Rotate the colour about the grey axis by v turns.
            const double u = 0.408248 * R + 0.408248 * G - 0.816496 * B;
            const double w = 0.707107 * R - 0.707107 * G;
            const double len = std::sqrt(u * u + w * w);
            const double angle = std::atan2(w, u) + v * 2 * M_PI;
            const double grey_level = (R + G + B) / 3.0;
            const double P = len * std::cos(angle), Q = len * std::sin(angle);
            R = std::max(grey_level + 0.408248 * P + 0.707107 * Q, 0.0);
            G = std::max(grey_level + 0.408248 * P - 0.707107 * Q, 0.0);
            B = std::max(grey_level - 0.816496 * P, 0.0);
        }
        if (s.curves[1].active && !(R == G && G == B)) {
            const double luma = 0.2126 * R + 0.7152 * G + 0.0722 * B;
            const double mn = std::min({R, G, B}) - luma;
            if (luma != 0 && mn < 0 && value(1, v)) {
                // Saturation is 1 - min / luma; scale the distances from luma.
                const double sat = -mn / luma;
                const double changed = clampd(s.curves[1].add ? sat + v : sat * (1 + v), 0, 1);
                const double f = changed / sat;
                R = luma + (R - luma) * f;
                G = luma + (G - luma) * f;
                B = luma + (B - luma) * f;
            }
        }
        if (value(0, v)) {
            const double m = (R + G + B) / 3;
            const double changed = change(m, v, s.curves[0].add);
            const double f = m != 0 ? changed / m : changed;
            R *= f, G *= f, B *= f;
        }
        if (s.post_blur) {
            const Ref_Curve& c = s.curves[7];
            if (!(c.source == 2 && grey)) weight = std::min(std::fabs(c.y(cv[c.source])), 1.0);
            keep *= 1 - weight;
        }
    }
    if (weight_out) *weight_out = weight;
    if (s.show == 2) return {max, (1 - keep) * max, (1 - keep) * max, (1 - keep) * max};
    if (s.show == 3) return {(1 - keep) * max, src.r, src.g, src.b};
    const bool mix = s.master != 1.0;
    if (mix) {
        A = src.a + (A - src.a) * s.master;
        R = src.r + (R - src.r) * s.master;
        G = src.g + (G - src.g) * s.master;
        B = src.b + (B - src.b) * s.master;
    }
    if (!s.is_float || mix) A = clampd(A, 0, max), R = clampd(R, 0, max), G = clampd(G, 0, max), B = clampd(B, 0, max);
    return {A, R, G, B};
}

// ---------------------------------------------------------------- images

template <class L>
using Component = typename qd::Pixel_Traits<typename L::core_type>::component_type;

template <class L>
constexpr bool is_float_layer = std::is_same_v<Component<L>, float>;

template <class L>
constexpr double max_of = qd::Pixel_Traits<typename L::core_type>::max_value;

template <class L>
Argb argb(const typename L::core_type& p) {
    return {static_cast<double>(p.alpha()), static_cast<double>(p.red()), static_cast<double>(p.green()),
            static_cast<double>(p.blue())};
}

template <class L>
typename L::core_type make_pixel(double a, double r, double g, double b) {
    using T = Component<L>;
    return L::core_type::from_rgba(static_cast<T>(r), static_cast<T>(g), static_cast<T>(b), static_cast<T>(a));
}

template <class L>
Image<L> random_image(std::int64_t w, std::int64_t h, unsigned seed) {
    Image<L> image(w, h);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            double c[4];
            for (double& v : c) {
                v = unit(random) * max_of<L>;
                if constexpr (!is_float_layer<L>) v = std::floor(v + 0.5);
            }
            image(x, y) = make_pixel<L>(c[0], c[1], c[2], c[3]);
        }
    return image;
}

// ---------------------------------------------------------------- effect runs

struct Settings {
    float pre_blur = 0.0f;
    bool post_blur = false; // with |change factor| of the post-blur curve
    float master = 1.0f;
    std::int32_t show = 0;
    std::int32_t current = 0;
    qd::Ostrova_Node_Range range;
};

template <class L>
Image<L> render(const Image<L>& input, const qd::Ostrova_Data& data, const Settings& settings,
                const L* base_layer = nullptr) {
    Image<L> output(input.view.width, input.view.height);
    qd_test::Cpu_Render cpu;
    qd::Effect_Ostrova<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    if (base_layer) effect.base_layer = *base_layer;
    effect.data = data;
    effect.pre_blur = settings.pre_blur;
    effect.post_blur = settings.post_blur ? std::fabs(data.change_factor[7]) : 0.0f;
    effect.master = settings.master;
    effect.show = settings.show;
    effect.current_curve = settings.current;
    effect.base_channel = qd::ostrova_channel_from_index(qd::ostrova_resolved_base(data, settings.current));
    effect.node_range = settings.range;
    effect.run(cpu.context());
    return output;
}

qd::Ostrova_Data default_data() {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    return data;
}

// A few curves of varied shape, as amounts of change.
qd::Curve test_curve(int which) {
    using P = qd_test::Curve_Point_Spec;
    switch (which % 4) {
    case 0: return qd_test::make_curve({P{0.0f, 0.3f, 1}, P{0.5f, -0.4f, 1}, P{1.0f, 0.5f, 1}});
    case 1: return qd_test::make_curve({P{0.0f, -0.5f, 1}, P{0.3f, 0.2f, 1}, P{1.0f, 0.6f, 1}});
    case 2: return qd_test::make_curve({P{0.0f, 0.8f, 0}, P{1.0f, -0.7f, 0}});
    default: return qd_test::make_curve({P{0.0f, 0.1f, 1}, P{0.25f, 0.9f, 1}, P{0.6f, -0.2f, 1}, P{1.0f, 0.0f, 1}});
    }
}

// The curve the kernel reads for curve k: its own, or the channel-based curve
// its link names.
int table_curve(const qd::Ostrova_Data& data, int k) {
    const int b = qd::ostrova_based_on(data, k);
    if (b >= 8 && qd::ostrova_based_on(data, b - 8) <= 6) return b - 8;
    return k;
}

// The reference's view of the data: the curve values as the kernel may read
// them, the integer instances through tables of i / max samples read between
// entries, the float instances at the control value itself (rounded to a
// float, as the kernel computes it), on the curve in double precision.
template <class L>
Ref_Setup reference_setup(const qd::Ostrova_Data& data_in, const Settings& settings) {
    qd::Ostrova_Data data = data_in;
    Ref_Setup s;
    s.max = max_of<L>;
    s.is_float = is_float_layer<L>;
    s.master = settings.master;
    s.show = settings.show;
    s.range = settings.range;
    s.post_blur = settings.post_blur && data.change_factor[7] != 0.0f;
    static const int selectors[7] = {0, 1, 2, 4, 5, 6, 7};
    s.base_channel = selectors[qd::ostrova_resolved_base(data, settings.current)];
    for (int k = 0; k < 8; ++k) {
        const int t = table_curve(data, k);
        Ref_Curve& c = s.curves[k];
        c.active = !qd::ostrova_curve_is_default(data, t);
        c.add = data.change_by[k] != 0;
        c.source = qd::ostrova_resolved_base(data, t);
        c.factor = data.change_factor[k];
        const auto nodes = std::make_shared<std::vector<qd::Control_Point>>(qd::Curve_Proxy(&data.curves[t]).control_points());
        const auto count = static_cast<std::int64_t>(nodes->size());
        if constexpr (is_float_layer<L>) {
            c.y = [nodes](double x) { return qd_test::curve_in_double(*nodes, static_cast<float>(x), 0.0); };
        } else {
            const std::int64_t entries = std::is_same_v<Component<L>, unsigned char> ? 256 : 65536;
            auto table = std::make_shared<std::vector<double>>(entries);
            for (std::int64_t i = 0; i < entries; ++i) {
                const float x = entries == 256 ? static_cast<float>(i) / 255.0f : static_cast<float>(i) * (1.0f / 32768.0f);
                (*table)[i] = qd::evaluate_curve(nodes->data(), count, x, 1.0f);
            }
            c.y = [table](double position) {
                const auto entries = static_cast<std::int64_t>(table->size());
                const double p = clampd(position, 0, static_cast<double>(entries - 1));
                const auto i = static_cast<std::int64_t>(std::floor(p));
                const std::int64_t j = std::min(i + 1, entries - 1);
                return (*table)[i] + ((*table)[j] - (*table)[i]) * (p - static_cast<double>(i));
            };
        }
    }
    if (!s.post_blur) s.curves[7].active = false;
    if (s.post_blur && !s.curves[7].active) s.post_blur = false;
    return s;
}

// Integer formats within one level; floats within 2e-5 (of the value's
// magnitude beyond 1): the curves' evaluators lie up to 1e-6 off the curve,
// carried through the change factors and the colour steps, and the
// reference's rotation constants have six digits.
template <class L>
void expect_matches_reference(const Image<L>& input, const Image<L>& output, const Ref_Setup& s,
                              const std::string& what, const L* base_layer = nullptr) {
    const double tolerance = is_float_layer<L> ? 2e-5 : 1.0;
    int failures = 0;
    for (std::int64_t y = 0; y < input.view.height && failures < 5; ++y)
        for (std::int64_t x = 0; x < input.view.width && failures < 5; ++x) {
            const Argb src = argb<L>(input(x, y));
            Argb control = src;
            if (base_layer) {
                const std::int64_t cx = input.view.origin_x + x - base_layer->origin_x;
                const std::int64_t cy = input.view.origin_y + y - base_layer->origin_y;
                control = base_layer->is_inside({cx, cy}) ? argb<L>(base_layer->pixel(cx, cy)) : Argb{0, 0, 0, 0};
            }
            const Argb want = reference(s, src, control);
            const Argb got = argb<L>(output(x, y));
            const double w[4] = {want.a, want.r, want.g, want.b};
            const double g[4] = {got.a, got.r, got.g, got.b};
            for (int c = 0; c < 4; ++c) {
                const double expected = is_float_layer<L> ? w[c] : clampd(w[c], 0, s.max);
                const double allowed = tolerance * (is_float_layer<L> ? std::max(1.0, std::fabs(expected)) : 1.0);
                if (!(std::fabs(g[c] - expected) <= allowed)) {
                    ADD_FAILURE() << what << " at (" << x << ", " << y << ") component " << "argb"[c] << ": got "
                                  << g[c] << ", reference " << w[c] << "; source (" << src.a << ", " << src.r << ", "
                                  << src.g << ", " << src.b << ")";
                    ++failures;
                    break;
                }
            }
        }
}

// ---------------------------------------------------------------- cases

template <class L>
class OstrovaKernel : public ::testing::Test {};

using Layer_Types = ::testing::Types<qd::Layer_Argb_8u, qd::Layer_Argb_16u, qd::Layer_Argb_32f, qd::Layer_Bgra_8u,
                                     qd::Layer_Bgra_16u, qd::Layer_Bgra_32f>;
TYPED_TEST_SUITE(OstrovaKernel, Layer_Types);

struct Curve_Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> curves; // curve k and its based_on
    std::int32_t change_by;
    float factor;
};

TYPED_TEST(OstrovaKernel, EveryPropertyFollowsTheReference) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(41, 13, 7);
    const Curve_Case cases[] = {
        {"alpha on alpha", {{6, 6}}, 0, 1.0f},
        {"each component on itself", {{3, 3}, {4, 4}, {5, 5}, {6, 6}}, 0, 0.7f},
        {"blue on blue", {{5, 5}}, 0, 1.0f},
        {"green on red", {{4, 3}}, 0, 0.8f},
        {"red on brightness", {{3, 0}}, 0, 1.5f},
        {"hue on hue", {{2, 2}}, 0, 0.4f},
        {"hue on saturation", {{2, 1}}, 0, -1.0f},
        {"saturation on green", {{1, 4}}, 0, 1.0f},
        {"saturation on hue", {{1, 2}}, 0, 0.7f},
        {"brightness on alpha", {{0, 6}}, 0, 1.0f},
        {"brightness on saturation", {{0, 1}}, 0, 1.2f},
        {"every colour curve", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, 0, 0.6f},
        {"red on green curve", {{3, 12}, {4, 2}}, 0, 1.0f},
        {"blue linked to itself", {{5, 13}}, 0, 1.0f},
        {"a chain: red on green curve on blue curve", {{3, 12}, {4, 13}, {5, 1}}, 0, 1.0f},
    };
    for (const Curve_Case& c : cases)
        for (std::int32_t change_by : {0, 1}) {
            qd::Ostrova_Data data = default_data();
            int which = 0;
            for (const auto& [k, based_on] : c.curves) {
                data.curves[k] = test_curve(which++);
                data.based_on[k] = based_on;
                data.change_by[k] = change_by;
                data.change_factor[k] = change_by ? c.factor * 0.3f : c.factor;
            }
            const Settings settings;
            const Image<L> output = render(input, data, settings);
            expect_matches_reference(input, output, reference_setup<L>(data, settings),
                                     std::string(c.what) + (change_by ? " (addition)" : " (multiplication)"));
        }
}

TYPED_TEST(OstrovaKernel, ViewsAndMasterFollowTheReference) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(37, 11, 8);
    qd::Ostrova_Data data = default_data();
    for (int k = 0; k < 8; ++k) {
        data.curves[k] = test_curve(k);
        data.based_on[k] = (k * 3) % 7;
        data.change_by[k] = k % 2;
        data.change_factor[k] = k % 2 ? 0.25f : 0.9f;
    }
    data.change_factor[7] = 4.0f;
    struct View_Case {
        std::int32_t show;
        float master;
        bool post_blur;
    };
    for (const View_Case v : {View_Case{0, 0.0f, false}, View_Case{0, 0.5f, false}, View_Case{0, 0.9f, false},
                              View_Case{2, 1.0f, false}, View_Case{2, 0.5f, true}, View_Case{3, 1.0f, true},
                              View_Case{3, 0.3f, false}}) {
        Settings settings;
        settings.show = v.show;
        settings.master = v.master;
        settings.post_blur = v.post_blur;
        const Image<L> output = render(input, data, settings);
        expect_matches_reference(input, output, reference_setup<L>(data, settings),
                                 "show " + std::to_string(v.show) + " master " + std::to_string(v.master) +
                                     (v.post_blur ? " with post blur" : ""));
    }
}

TYPED_TEST(OstrovaKernel, TheNodeRangeViewShowsTheRampsAroundThePoint) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(29, 7, 9);
    qd::Ostrova_Data data = default_data();
    data.based_on[3] = 2; // the current curve, red, based on hue
    struct Range_Case {
        qd::Ostrova_Node_Range range;
        float master;
        std::int32_t current;
    };
    const Range_Case cases[] = {
        {{0.25f, 0.5f, 0.75f, true, true}, 1.0f, 0},
        {{0.25f, 0.5f, 0.75f, true, true}, 1.0f, 3},
        {{-1e11f, 0.3f, 0.6f, true, true}, 0.5f, 0},
        {{0.1f, 0.9f, 1e11f, true, true}, 1.0f, 3},
        {qd::Ostrova_Node_Range{}, 1.0f, 0}, // no active point: the whole input range
    };
    for (const Range_Case& c : cases) {
        Settings settings;
        settings.show = 1;
        settings.range = c.range;
        settings.master = c.master;
        settings.current = c.current;
        const Image<L> output = render(input, data, settings);
        expect_matches_reference(input, output, reference_setup<L>(data, settings),
                                 "node range of curve " + std::to_string(c.current));
    }
    // The Part's example: 0.375 lies on the left ramp, 0.625 on the right one.
    Image<L> two(2, 1);
    const double m = max_of<L>;
    two(0, 0) = make_pixel<L>(m, 0.375 * m, 0.375 * m, 0.375 * m);
    two(1, 0) = make_pixel<L>(m, 0.625 * m, 0.625 * m, 0.625 * m);
    Settings settings;
    settings.show = 1;
    settings.range = {0.25f, 0.5f, 0.75f, true, true};
    const Image<L> out = render(two, default_data(), settings);
    const double low = argb<L>(two(0, 0)).r / m, high = argb<L>(two(1, 0)).r / m; // as stored
    const double tolerance = is_float_layer<L> ? 1e-6 : 0.5;
    EXPECT_NEAR(argb<L>(out(0, 0)).r, (low - 0.25) / 0.25 * m, tolerance);
    EXPECT_EQ(argb<L>(out(0, 0)).g, 0.0);
    EXPECT_EQ(argb<L>(out(1, 0)).r, 0.0);
    EXPECT_NEAR(argb<L>(out(1, 0)).g, (0.75 - high) / 0.25 * m, tolerance);
    EXPECT_EQ(argb<L>(out(1, 0)).b, 0.0);
    EXPECT_EQ(argb<L>(out(1, 0)).a, m);
}

TYPED_TEST(OstrovaKernel, AControlImageKeysThePixelsAndReadsZeroOutsideIt) {
    using L = TypeParam;
    Image<L> input = random_image<L>(23, 9, 10);
    input.view.origin_x = 5;
    input.view.origin_y = -2;
    Image<L> control = random_image<L>(20, 8, 11);
    control.view.origin_x = 8; // covers input x 3 .. 22, y 1 .. 8
    control.view.origin_y = -1;
    qd::Ostrova_Data data = default_data();
    data.curves[3] = test_curve(0);
    data.based_on[3] = 0;
    data.curves[1] = test_curve(1);
    data.based_on[1] = 2;
    const Settings settings;
    const Image<L> output = render(input, data, settings, &control.view);
    expect_matches_reference(input, output, reference_setup<L>(data, settings), "with a control image",
                             &control.view);
}

TYPED_TEST(OstrovaKernel, PreBlurKeysThePixelsOnTheBlurredInput) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(31, 17, 12);
    qd::Ostrova_Data data = default_data();
    data.curves[0] = test_curve(3);
    data.based_on[0] = 3;
    Settings settings;
    settings.pre_blur = 6.0f;
    const Image<L> output = render(input, data, settings);

    Image<L> blurred(31, 17);
    qd_test::Cpu_Render cpu;
    qd::Kernel_Box_Blur<L, qd::Implementation_Cpu> blur;
    blur.source = input.view;
    blur.destination = blurred.view;
    blur.radius = 3.0f;
    blur.passes = 2;
    blur.run(cpu.context());
    const Image<L> keyed = render(input, data, Settings{}, &blurred.view);
    EXPECT_EQ(output.pixel_bytes(), keyed.pixel_bytes());
    EXPECT_NE(output.pixel_bytes(), render(input, data, Settings{}).pixel_bytes());
}

TYPED_TEST(OstrovaKernel, DefaultCurvesGiveTheInputBackExactly) {
    using L = TypeParam;
    Image<L> input = random_image<L>(64, 9, 13);
    if constexpr (is_float_layer<L>) {
        input(0, 0) = make_pixel<L>(1.5, -0.25, 3.0, 1e-30); // floats outside 0..1 pass too
    }
    qd::Ostrova_Data data = default_data();
    for (int k = 0; k < 8; ++k) data.based_on[k] = (k * 5) % 16; // links and channels alike
    for (float pre_blur : {0.0f, 6.0f}) {
        Settings settings;
        settings.pre_blur = pre_blur;
        settings.post_blur = true;
        EXPECT_EQ(render(input, data, settings).pixel_bytes(), input.pixel_bytes()) << pre_blur;
    }
    // A text round trip leaves every curve at its default.
    qd::Ostrova_Data read;
    qd::ostrova_data_unflatten(read, qd::ostrova_data_flatten(data));
    EXPECT_EQ(render(input, read, Settings{}).pixel_bytes(), input.pixel_bytes());
}

TYPED_TEST(OstrovaKernel, GreyRampsKeepTheirGreyUnderSaturationAndHue) {
    using L = TypeParam;
    if constexpr (!is_float_layer<L>) {
        const std::int64_t levels = static_cast<std::int64_t>(max_of<L>) + 1;
        const std::int64_t width = 256;
        Image<L> ramp(width, (levels + width - 1) / width);
        for (std::int64_t i = 0; i < ramp.view.width * ramp.view.height; ++i) {
            const double v = static_cast<double>(std::min(i, levels - 1));
            ramp(i % width, i / width) = make_pixel<L>(max_of<L>, v, v, v);
        }
        const qd::Curve lift = qd_test::make_curve({{0.0f, 0.5f, 1}, {1.0f, 0.5f, 1}});
        for (int k : {1, 2})
            for (std::int32_t change_by : {0, 1}) {
                qd::Ostrova_Data data = default_data();
                data.curves[k] = lift;
                data.change_by[k] = change_by;
                EXPECT_EQ(render(ramp, data, Settings{}).pixel_bytes(), ramp.pixel_bytes())
                    << "curve " << k << " change by " << change_by;
            }
    }
}

TYPED_TEST(OstrovaKernel, AGreyControlPixelHasNoHueToKeyOn) {
    using L = TypeParam;
    const double m = max_of<L>;
    Image<L> input(2, 1);
    input(0, 0) = make_pixel<L>(m, 128.0 / 255 * m, 128.0 / 255 * m, 128.0 / 255 * m);
    input(1, 0) = make_pixel<L>(m, 0.75 * m, 0.5 * m, 0.5 * m);
    // Brightness raised by half on yellows (hue 0), nowhere else.
    qd::Ostrova_Data data = default_data();
    data.curves[0] = qd_test::make_curve({{0.0f, 0.5f, 0}, {0.1f, 0.0f, 0}, {1.0f, 0.0f, 0}});
    data.based_on[0] = 2;
    for (std::int32_t show : {0, 2}) {
        Settings settings;
        settings.show = show;
        const Image<L> output = render(input, data, settings);
        if (show == 0) {
            EXPECT_EQ(std::memcmp(&output(0, 0), &input(0, 0), sizeof input(0, 0)), 0);
        } else {
            EXPECT_EQ(argb<L>(output(0, 0)).r, 0.0); // nothing in the matte
        }
        expect_matches_reference(input, output, reference_setup<L>(data, settings), "grey control");
    }
}

TYPED_TEST(OstrovaKernel, ASteepHueKeyFollowsASmoothRampSmoothly) {
    using L = TypeParam;
    if constexpr (!is_float_layer<L>) {
        using F = std::conditional_t<std::is_same_v<L, qd::Layer_Argb_8u> || std::is_same_v<L, qd::Layer_Argb_16u>,
                                     qd::Layer_Argb_32f, qd::Layer_Bgra_32f>;
        // Orange towards yellow: the hue runs smoothly over the ramp.
        const std::int64_t n = 64;
        Image<L> ramp(n, 1);
        Image<F> ramp_float(n, 1);
        const double m = max_of<L>;
        for (std::int64_t i = 0; i < n; ++i) {
            const double green = std::floor((0.45 + 0.25 * static_cast<double>(i) / n) * m);
            ramp(i, 0) = make_pixel<L>(m, m, green, 0);
            ramp_float(i, 0) = make_pixel<F>(1.0, 1.0, green / m, 0.0);
        }
        qd::Ostrova_Data data = default_data();
        data.curves[0] = qd_test::make_curve({{0.0f, 0.0f, 0}, {0.02f, 0.0f, 0}, {0.12f, -0.9f, 0}, {1.0f, -0.9f, 0}});
        data.based_on[0] = 2;
        const Image<L> out = render(ramp, data, Settings{});
        const Image<F> out_float = render(ramp_float, data, Settings{});
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_NEAR(argb<L>(out(i, 0)).g, argb<F>(out_float(i, 0)).g * m, 1.0) << i;
    }
}

TYPED_TEST(OstrovaKernel, ThePostBlurOfAUniformPictureChangesNothing) {
    using L = TypeParam;
    const double m = max_of<L>;
    for (double alpha : {1.0, 128.0 / 255.0, 0.0}) {
        Image<L> input(33, 21);
        for (std::int64_t y = 0; y < 21; ++y)
            for (std::int64_t x = 0; x < 33; ++x)
                input(x, y) = make_pixel<L>(alpha * m, 200.0 / 255 * m, 100.0 / 255 * m, 50.0 / 255 * m);
        if constexpr (!is_float_layer<L>) {
            for (std::int64_t y = 0; y < 21; ++y)
                for (std::int64_t x = 0; x < 33; ++x)
                    input(x, y) = make_pixel<L>(std::floor(alpha * m), std::floor(200.0 / 255 * m),
                                                std::floor(100.0 / 255 * m), std::floor(50.0 / 255 * m));
        }
        qd::Ostrova_Data data = default_data();
        data.curves[7] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 1.0f, 1}});
        Settings settings;
        settings.post_blur = true;
        const Image<L> output = render(input, data, settings);
        if constexpr (is_float_layer<L>) {
            for (std::int64_t y = 0; y < 21; ++y)
                for (std::int64_t x = 0; x < 33; ++x)
                    for (int c = 0; c < 4; ++c) ASSERT_NEAR(output(x, y)[c], input(x, y)[c], 1e-5) << alpha;
        } else {
            EXPECT_EQ(output.pixel_bytes(), input.pixel_bytes()) << alpha;
        }
    }
}

// Whatever the weight, the post blur of a picture that the curves leave
// uniform is that picture: exactly in the integer formats, where rounding
// the weighted colour could move it by a level; in float to the rounding of
// the blur's running sums.
TYPED_TEST(OstrovaKernel, ThePostBlurGivesAUniformPictureBackAtEveryWeight) {
    using L = TypeParam;
    const double m = max_of<L>;
    struct Colour {
        double r, g, b, a;
    };
    for (const Colour colour : {Colour{0.6, 0.6, 0.1, 0.1}, Colour{0.3, 0.9, 0.45, 0.55}, Colour{1.0, 0.0, 0.5, 1.0}}) {
        Image<L> input(48, 32);
        auto level = [&](double v) { return is_float_layer<L> ? v * m : std::floor(v * m + 0.5); };
        for (std::int64_t y = 0; y < 32; ++y)
            for (std::int64_t x = 0; x < 48; ++x)
                input(x, y) = make_pixel<L>(level(colour.a), level(colour.r), level(colour.g), level(colour.b));
        for (const float weight : {0.5f, 1.0f, 0.3f, 0.77f, 0.01f})
            for (const bool red_curve : {false, true}) {
                qd::Ostrova_Data data = default_data();
                data.curves[7] = qd_test::make_curve({{0.0f, weight, 1}, {1.0f, weight, 1}});
                if (red_curve) data.curves[3] = test_curve(1);
                const Image<L> unblurred = render(input, data, Settings{});
                Settings settings;
                settings.post_blur = true;
                const Image<L> output = render(input, data, settings);
                std::int64_t moved = 0;
                double worst = 0.0;
                for (std::int64_t y = 0; y < 32; ++y)
                    for (std::int64_t x = 0; x < 48; ++x)
                        for (int c = 0; c < 4; ++c) {
                            const double d = std::fabs(static_cast<double>(output(x, y)[c]) -
                                                       static_cast<double>(unblurred(x, y)[c]));
                            moved += d > (is_float_layer<L> ? 4e-6 : 0.0) ? 1 : 0;
                            worst = std::max(worst, d);
                        }
                EXPECT_EQ(moved, 0) << "by up to " << worst << ", colour " << colour.r << "," << colour.g << "," << colour.b << "," << colour.a
                                    << " weight " << weight << (red_curve ? " with a red curve" : "");
            }
    }
}

TYPED_TEST(OstrovaKernel, MasterGovernsThePostBlurToo) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(40, 20, 14);
    qd::Ostrova_Data data = default_data();
    data.curves[7] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 1.0f, 1}});
    data.curves[3] = test_curve(0);
    Settings settings;
    settings.post_blur = true;
    settings.master = 0.0f;
    const Image<L> none = render(input, data, settings);
    if constexpr (is_float_layer<L>) {
        for (std::int64_t y = 0; y < 20; ++y)
            for (std::int64_t x = 0; x < 40; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(none(x, y)[c], input(x, y)[c], 1e-6);
    } else {
        EXPECT_EQ(none.pixel_bytes(), input.pixel_bytes());
    }
    settings.master = 1.0f;
    EXPECT_NE(render(input, data, settings).pixel_bytes(), input.pixel_bytes());
}

// "master" can be typed in beyond its slider: the post-blur amount it scales
// is held to 0..max, so a master above 1 blurs fully and one below 0 not at
// all (an integer amount must not wrap around).
TYPED_TEST(OstrovaKernel, APostBlurAmountScaledByMasterStaysInsideItsRange) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(40, 20, 17);
    qd::Ostrova_Data data = default_data();
    data.curves[7] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 1.0f, 1}});
    Settings settings;
    settings.post_blur = true;
    const Image<L> full = render(input, data, settings);
    ASSERT_NE(full.pixel_bytes(), input.pixel_bytes());
    for (const float master : {2.0f, 1e12f}) {
        settings.master = master;
        const Image<L> above = render(input, data, settings);
        for (std::int64_t y = 0; y < 20; ++y)
            for (std::int64_t x = 0; x < 40; ++x)
                for (int c = 0; c < 4; ++c)
                    // The mix by master rounds its own way: one level apart at most.
                    ASSERT_NEAR(above(x, y)[c], full(x, y)[c], is_float_layer<L> ? 1e-6 : 1.0)
                        << "master " << master << " at " << x << "," << y;
    }
    settings.master = -1.0f;
    const Image<L> below = render(input, data, settings);
    for (std::int64_t y = 0; y < 20; ++y)
        for (std::int64_t x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(below(x, y)[c], input(x, y)[c], is_float_layer<L> ? 1e-6 : 0.0) << x << "," << y;
}

TYPED_TEST(OstrovaKernel, TheOutputMustHaveTheInputsSize) {
    using L = TypeParam;
    const Image<L> input = random_image<L>(8, 8, 15);
    Image<L> output(7, 8);
    qd_test::Cpu_Render cpu;
    qd::Effect_Ostrova<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.data = default_data();
    EXPECT_THROW(effect.run(cpu.context()), qd::Exception_Assert);
}

// What one render of the effect ran (the kernels inside "Ostrova Effect", in
// order) and how many blocks and images it took.
struct Run_Record {
    std::vector<std::string> steps;
    std::int64_t allocations = 0;
};

Run_Record record_run(const qd::Ostrova_Data& data, const Settings& settings) {
    using L = qd::Layer_Argb_8u;
    const Image<L> input = random_image<L>(16, 8, 16);
    Image<L> output(16, 8);
    qd_test::Cpu_Render cpu;
    qd::Effect_Ostrova<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.data = data;
    effect.pre_blur = settings.pre_blur;
    effect.post_blur = std::fabs(data.change_factor[7]);
    effect.show = settings.show;
    effect.run(cpu.context());
    Run_Record record;
    record.allocations = cpu.allocations;
    const auto root = cpu.table.root();
    EXPECT_EQ(root->children.size(), 1u);
    if (root->children.empty()) return record;
    EXPECT_EQ(root->children[0]->name, "Ostrova Effect (Cpu)");
    for (const auto& child : root->children[0]->children) record.steps.push_back(child->name);
    return record;
}

TEST(OstrovaEffect, RunsAndAllocatesOnlyWhatTheViewReads) {
    const std::vector<std::string> kernel_only{"Ostrova (Cpu)"};
    const std::vector<std::string> with_pre_blur{"Box Blur (Cpu)", "Ostrova (Cpu)"};
    const std::vector<std::string> with_post_blur{"Ostrova (Cpu)", "Box Blur (Cpu)", "Box Blur (Cpu)",
                                                  "Post Blur Mixin (Cpu)"};
    const qd::Curve changed = test_curve(1);
    struct Case {
        const char* what;
        std::function<void(qd::Ostrova_Data&, Settings&)> set;
        std::vector<std::string> steps;
        std::int64_t allocations; // -1: not counted (the blurs take their own)
    };
    const Case cases[] = {
        // Counts, sources and pointers are always made.
        {"every curve at its default", [](qd::Ostrova_Data&, Settings&) {}, kernel_only, 3},
        {"defaults with pre blur: nothing reads the control image",
         [](qd::Ostrova_Data&, Settings& s) { s.pre_blur = 6.0f; }, kernel_only, 3},
        {"red changed: nodes and one table", [&](qd::Ostrova_Data& d, Settings&) { d.curves[3] = changed; },
         kernel_only, 5},
        // Red on red alone: also a table of the results per component value.
        {"red on red", [&](qd::Ostrova_Data& d, Settings&) { d.curves[3] = changed; d.based_on[3] = 3; },
         kernel_only, 6},
        {"red changed, node range: no curve is read",
         [&](qd::Ostrova_Data& d, Settings& s) { d.curves[3] = changed; s.show = 1; }, kernel_only, 3},
        {"red changed with pre blur", [&](qd::Ostrova_Data& d, Settings& s) { d.curves[3] = changed; s.pre_blur = 6.0f; },
         with_pre_blur, -1},
        {"red linked to a changed green: green's nodes and table only",
         [&](qd::Ostrova_Data& d, Settings&) { d.curves[3] = changed; d.curves[4] = changed; d.based_on[3] = 12; },
         kernel_only, 5},
        {"post blur changed, factor 0",
         [&](qd::Ostrova_Data& d, Settings&) { d.curves[7] = changed; d.change_factor[7] = 0.0f; }, kernel_only, 3},
        {"post blur changed, factor -4",
         [&](qd::Ostrova_Data& d, Settings&) { d.curves[7] = changed; d.change_factor[7] = -4.0f; },
         with_post_blur, -1},
        {"post blur changed, matte: written, not blurred",
         [&](qd::Ostrova_Data& d, Settings& s) { d.curves[7] = changed; s.show = 2; }, kernel_only, 8},
        {"post blur on a changed red, itself untouched",
         [&](qd::Ostrova_Data& d, Settings&) { d.curves[3] = changed; d.based_on[7] = 11; }, with_post_blur, -1},
        {"post blur changed but on an untouched red",
         [&](qd::Ostrova_Data& d, Settings&) { d.curves[7] = changed; d.based_on[7] = 11; }, kernel_only, 3},
    };
    for (const Case& c : cases) {
        qd::Ostrova_Data data = default_data();
        Settings settings;
        c.set(data, settings);
        const Run_Record record = record_run(data, settings);
        EXPECT_EQ(record.steps, c.steps) << c.what;
        if (c.allocations >= 0) {
            EXPECT_EQ(record.allocations, c.allocations) << c.what;
        }
    }
}

// ---------------------------------------------------------------- the kernel alone

template <class L>
struct Kernel_Fixture {
    using K = qd::Kernel_Ostrova<L, qd::Implementation_Cpu>;
    std::int32_t counts[8] = {};
    std::int32_t sources[8] = {};
    std::vector<float> table = std::vector<float>(K::table_entries);
    const float* tables[8] = {};
    std::vector<qd::Control_Point> nodes;
    const qd::Control_Point* node_pointers[8] = {};
    typename K::ParametersIn in;

    // Curve k, based on the control value `source`, as the flat curve y.
    Kernel_Fixture(int k, int source, float y) {
        qd::Curve curve = qd_test::make_curve({{0.0f, y, 1}, {1.0f, y, 1}});
        nodes = qd::Curve_Proxy(&curve).control_points();
        for (float& v : table) v = y;
        for (int c = 0; c < 8; ++c) in.table_index[c] = c;
        counts[k] = static_cast<std::int32_t>(nodes.size());
        sources[k] = source;
        tables[k] = table.data();
        node_pointers[k] = nodes.data();
        in.counts = counts;
        in.source_channel = sources;
        in.tables = tables;
        in.control_points = node_pointers;
        in.needed[source] = source < 3;
        for (float& f : in.change_factor) f = 1.0f;
    }
};

// The record the effect would build for data, put together here.
template <class L>
struct Full_Record {
    using K = qd::Kernel_Ostrova<L, qd::Implementation_Cpu>;
    std::int32_t counts[8] = {};
    std::int32_t sources[8] = {};
    std::vector<std::vector<float>> tables = std::vector<std::vector<float>>(8);
    const float* table_pointers[8] = {};
    std::vector<std::vector<qd::Control_Point>> nodes = std::vector<std::vector<qd::Control_Point>>(8);
    const qd::Control_Point* node_pointers[8] = {};
    typename K::ParametersIn in;

    Full_Record(qd::Ostrova_Data data, float post_blur, float master, std::int32_t show) {
        for (int k = 0; k < 8; ++k) {
            sources[k] = qd::ostrova_resolved_base(data, k);
            in.table_index[k] = table_curve(data, k);
            in.needed[k] = true;
            in.change_by[k] = data.change_by[k];
            in.change_factor[k] = data.change_factor[k];
            if (qd::ostrova_curve_is_default(data, k)) continue;
            nodes[k] = qd::Curve_Proxy(&data.curves[k]).control_points();
            counts[k] = static_cast<std::int32_t>(nodes[k].size());
            node_pointers[k] = nodes[k].data();
            tables[k].resize(K::table_entries);
            for (std::int64_t i = 0; i < K::table_entries; ++i)
                tables[k][i] = qd::evaluate_curve(nodes[k].data(), counts[k], qd::curve_table_input(i, K::table_entries), 1.0f);
            table_pointers[k] = tables[k].data();
        }
        in.counts = counts;
        in.source_channel = sources;
        in.tables = table_pointers;
        in.control_points = node_pointers;
        in.post_blur = post_blur;
        in.master = master;
        in.show = show;
    }
};

// The kernel run over the rows of `input` into `rows` and the post blur's
// planes; returns its parameters for the one-pixel code, which writes those
// planes into `colour_single` and `mask_single` instead.
template <class L, class K = qd::Kernel_Ostrova<L, qd::Implementation_Cpu>>
typename K::ParametersIn run_rows(const typename K::ParametersIn& in, Image<L>& input, Image<L>& rows,
                                  Image<L>& colour_rows, Image<qd::Plane_Of<L>>& mask_rows, Image<L>& colour_single,
                                  Image<qd::Plane_Of<L>>& mask_single) {
    K kernel;
    kernel.in = in;
    kernel.in.input = input.view;
    kernel.in.output = rows.view;
    kernel.in.blur_colour = colour_rows.view;
    kernel.in.blur_mask = mask_rows.view;
    qd_test::Cpu_Render cpu;
    kernel.run(cpu.context());

    typename K::ParametersIn one = kernel.in;
    one.blur_colour = colour_single.view;
    one.blur_mask = mask_single.view;
    return one;
}

// The rows of every case on the set the dispatch allows now against the
// one-pixel code, bit for bit.
template <class L>
void expect_rows_give_what_the_one_pixel_code_gives(const char* format) {
    SCOPED_TRACE(format);
    using Plane = qd::Plane_Of<L>;
    using K = qd::Kernel_Ostrova<L, qd::Implementation_Cpu>;
    constexpr std::int64_t w = 31;
    Image<L> input = random_image<L>(w, 5, 17);
    input.view.origin_x = 3;
    // Greys (no hue, no saturation) and near-greys here and there; floats
    // beyond 0..1 too, huge, tiny and infinite.
    const double m = max_of<L>;
    for (std::int64_t x = 0; x < w; x += 3) {
        const double v = std::floor(static_cast<double>(x) / w * m);
        input(x, x % 5) = make_pixel<L>(m, v, v, v);
        input(x, (x + 2) % 5) = make_pixel<L>(m, v, v + 1, v);
    }
    if constexpr (is_float_layer<L>) {
        input(1, 0) = make_pixel<L>(0.5, 1e30, 3e30, -2e30);
        input(5, 1) = make_pixel<L>(2.0, -0.5, 1.5, 0.25);
        input(9, 2) = make_pixel<L>(0.5, 1e-40, 3e-41, 0.0);
        input(13, 3) = make_pixel<L>(0.5, INFINITY, 0.5, 0.25);
        input(17, 4) = make_pixel<L>(0.5, 0.75, -INFINITY, 0.5);
        input(20, 0) = make_pixel<L>(0.5, 0.5, 0.5, 0.5 + 1e-7);
    }
    // Covers x 3 .. 22 of the input's 3 .. 33: the group of sixteen lies
    // inside it, the second group of eight (with AVX-512 the first) and the
    // sixth of four half outside it.
    const Image<L> control = random_image<L>(20, 5, 18);
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::int32_t>> curves;
        float post_blur, master;
        std::int32_t show;
        bool control_image;
    };
    const Case cases[] = {
        {"red on red", {{3, 3}}, 0.0f, 1.0f, 0, false},
        {"components on themselves, master", {{3, 3}, {5, 5}, {6, 6}}, 0.0f, 0.6f, 0, false},
        {"every curve", {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 2}, {5, 1}, {6, 6}, {7, 2}}, 0.0f, 1.0f, 0, false},
        {"every curve, post blur, master", {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 0}, {7, 2}}, 3.0f, 0.7f, 0,
         false},
        {"control image and post blur", {{0, 0}, {2, 1}, {7, 3}}, 5.0f, 1.0f, 0, true},
        {"control image, matte", {{1, 2}, {7, 0}}, 5.0f, 1.0f, 2, true},
        {"colored matte", {{0, 6}, {4, 2}}, 0.0f, 1.0f, 3, false},
        // Alpha takes the saturation control value to the output as it is,
        // whatever the colour steps do to huge and infinite components.
        {"alpha on saturation", {{6, 1}}, 0.0f, 1.0f, 0, false},
        {"alpha on hue", {{6, 2}}, 0.0f, 1.0f, 0, false},
    };
    for (const Case& c : cases) {
        qd::Ostrova_Data data = default_data();
        int which = 0;
        for (const auto& [k, based_on] : c.curves) {
            data.curves[k] = test_curve(which++);
            data.based_on[k] = based_on;
            data.change_by[k] = k % 2;
            data.change_factor[k] = k % 2 ? 0.3f : 1.1f;
        }
        Full_Record<L> record(data, c.post_blur, c.master, c.show);
        if (c.control_image) {
            record.in.base_layer = control.view;
            record.in.base_layer.origin_x = 3;
        }
        Image<L> rows(w, 5), colour_rows(w, 5), single(w, 5), colour_single(w, 5);
        Image<Plane> mask_rows(w, 5), mask_single(w, 5);
        for (auto* bytes : {&rows.bytes, &colour_rows.bytes, &single.bytes, &colour_single.bytes})
            std::fill(bytes->begin(), bytes->end(), 0);
        std::fill(mask_rows.bytes.begin(), mask_rows.bytes.end(), 0);
        std::fill(mask_single.bytes.begin(), mask_single.bytes.end(), 0);

        typename K::ParametersIn one =
            run_rows<L>(record.in, input, rows, colour_rows, mask_rows, colour_single, mask_single);
        // Float rows read the curves through evaluators prepared as the
        // render prepares them; the one-pixel code reads the same ones (how
        // far they may lie from the curve is the next test's).
        std::vector<qd::Curve_Evaluator> evaluators(8);
        if constexpr (K::is_float) {
            for (int t = 0; t < 8; ++t)
                if (one.counts[t] >= 1)
                    evaluators[static_cast<std::size_t>(t)] =
                        qd::Curve_Evaluator(one.control_points[t], one.counts[t], 0.0f);
            one.evaluators = evaluators.data();
        }
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < w; ++x) single(x, y) = K::cpu_pixel(x, y, one);
        EXPECT_EQ(rows.pixel_bytes(), single.pixel_bytes()) << c.what;
        EXPECT_EQ(colour_rows.pixel_bytes(), colour_single.pixel_bytes()) << c.what;
        EXPECT_EQ(mask_rows.pixel_bytes(), mask_single.pixel_bytes()) << c.what;
    }
}

class OstrovaRowsOnEachSet : public ::testing::TestWithParam<qd::simd::Set> {};

// Every processor runs the baseline's four pixels at a time; with AVX2 the
// rows take eight at a time first (31 = three groups of eight, one of four
// and three single pixels), with AVX-512 sixteen first (then one group of
// eight, one of four and three single pixels).
TEST_P(OstrovaRowsOnEachSet, RowsGiveWhatTheOnePixelCodeGivesBitForBit) {
    const qd::simd::Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Argb_8u>("Argb_8u");
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Argb_16u>("Argb_16u");
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Argb_32f>("Argb_32f");
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Bgra_8u>("Bgra_8u");
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Bgra_16u>("Bgra_16u");
    expect_rows_give_what_the_one_pixel_code_gives<qd::Layer_Bgra_32f>("Bgra_32f");
    // The rows ran this set's copy, and no wider set's.
    const unsigned ran = qd::simd::take_ran_record();
    const unsigned bit = 1u << static_cast<unsigned>(set);
    EXPECT_NE(ran & bit, 0u) << "the rows never ran " << qd::simd::name_of(set);
    EXPECT_EQ(ran & ~(2 * bit - 1), 0u) << "a set wider than " << qd::simd::name_of(set) << " ran";
}

INSTANTIATE_TEST_SUITE_P(Sets, OstrovaRowsOnEachSet, ::testing::ValuesIn(qd_test::every_set), qd_test::Set_Name());

// Float renders evaluate the curves through prepared evaluators, a run of
// 256 pixels of a row at a time; every output, post-blur colour and weight
// stays within 2e-5 of the one-pixel code on evaluate_curve_precise, the
// curve in double precision, which the evaluators follow (1e-6 of a
// curve's value, times change factors up to 1.1 and the hue turn's 2 pi, then
// carried through the saturation and brightness changes, which may scale a
// component up to about twice).
// Random pixels, greys and near-greys; rows of one short run and of two
// whole runs, a part of one and a pixel past the groups of four; a control
// image that leaves some groups of four half outside it.
TEST(OstrovaKernelCases, FloatRowsStayWithinToleranceOfTheOnePixelCodeOnTheCurveInDoublePrecision) {
    using L = qd::Layer_Argb_32f;
    using Plane = qd::Plane_Of<L>;
    using K = qd::Kernel_Ostrova<L, qd::Implementation_Cpu>;
    struct Case {
        std::int64_t w;
        float post_blur;
        bool control_image;
    };
    for (const Case& c : {Case{41, 0.0f, false}, Case{41, 4.0f, false}, Case{521, 0.0f, false}, Case{521, 4.0f, true},
                          Case{521, 0.0f, true}}) {
        const std::int64_t w = c.w, h = 9;
        Image<L> input = random_image<L>(w, h, 23);
        std::mt19937 random(24);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = (y % 3) * 2; x < w; x += 3) {
                const float v = unit(random);
                const float near = std::nextafter(v, 2.0f);
                input(x, y) = x % 2 ? make_pixel<L>(unit(random), v, v, v) : make_pixel<L>(unit(random), v, near, v);
            }
        // Covers x 2 .. w - 8 of the input.
        const Image<L> control = random_image<L>(w - 9, h, 25);
        qd::Ostrova_Data data = default_data();
        const std::int32_t bases[8] = {0, 1, 2, 4, 3, 5, 6, 2};
        for (int k = 0; k < 8; ++k) {
            data.curves[k] = test_curve(k);
            data.based_on[k] = bases[k];
            data.change_by[k] = k % 2;
            data.change_factor[k] = k % 2 ? 0.3f : 1.1f;
        }
        Full_Record<L> record(data, c.post_blur, 1.0f, 0);
        if (c.control_image) {
            record.in.base_layer = control.view;
            record.in.base_layer.origin_x = 2;
        }
        Image<L> rows(w, h), colour_rows(w, h), single(w, h), colour_single(w, h);
        Image<Plane> mask_rows(w, h), mask_single(w, h);
        const typename K::ParametersIn one =
            run_rows<L>(record.in, input, rows, colour_rows, mask_rows, colour_single, mask_single);
        double worst = 0.0;
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                single(x, y) = K::cpu_pixel(x, y, one);
                for (int k = 0; k < 4; ++k) {
                    worst = std::max(worst, std::fabs(double{rows(x, y)[k]} - single(x, y)[k]));
                    if (c.post_blur > 0.0f)
                        worst = std::max(worst, std::fabs(double{colour_rows(x, y)[k]} - colour_single(x, y)[k]));
                }
                if (c.post_blur > 0.0f) worst = std::max(worst, std::fabs(double{mask_rows(x, y)} - mask_single(x, y)));
            }
        EXPECT_LE(worst, 2e-5) << "width " << w << ", post blur " << c.post_blur << ", control image "
                               << c.control_image;
    }
}

TYPED_TEST(OstrovaKernel, ThePostBlurOutputsAreTheColourWeightedAndTheWeight) {
    using L = TypeParam;
    using Plane = qd::Plane_Of<L>;
    const double m = max_of<L>;
    for (float y : {1.0f, 0.5f, -0.25f}) {
        Kernel_Fixture<L> f(7, 3, y);
        Image<L> input(1, 1), output(1, 1), colour(1, 1);
        Image<Plane> mask(1, 1);
        input(0, 0) = make_pixel<L>(std::floor(0.5 * m), std::floor(0.8 * m), std::floor(0.4 * m), std::floor(0.2 * m));
        f.in.input = input.view;
        f.in.output = output.view;
        f.in.blur_colour = colour.view;
        f.in.blur_mask = mask.view;
        f.in.post_blur = 3.0f;
        output(0, 0) = decltype(f)::K::cpu_pixel(0, 0, f.in);
        // The integer formats weight by the weight as the mask stores it.
        const double w = is_float_layer<L> ? std::fabs(y) : std::floor(std::fabs(y) * m) / m;
        const Argb src = argb<L>(input(0, 0));
        const Argb c = argb<L>(colour(0, 0));
        const double tolerance = is_float_layer<L> ? 1e-6 : 0.5;
        EXPECT_NEAR(c.a, src.a * w, tolerance) << y;
        EXPECT_NEAR(c.r, src.r * w, tolerance) << y;
        EXPECT_NEAR(c.g, src.g * w, tolerance) << y;
        EXPECT_NEAR(c.b, src.b * w, tolerance) << y;
        const double expected_mask = is_float_layer<L> ? w : std::floor(std::fabs(y) * m);
        EXPECT_EQ(static_cast<double>(mask(0, 0)), expected_mask) << y;
        EXPECT_EQ(std::memcmp(&output(0, 0), &input(0, 0), sizeof input(0, 0)), 0) << y;
    }
}

TYPED_TEST(OstrovaKernel, AlphaAndBlackPixelsAtTheLimits) {
    using L = TypeParam;
    const double m = max_of<L>;
    struct Case {
        int k;
        std::int32_t change_by;
        float y;
        Argb source, expected;
    };
    const Case cases[] = {
        {6, 0, -1.0f, {m, m, m, m}, {0, m, m, m}},              // alpha times (1 - 1)
        {6, 1, 1.0f, {0, m, 0, 0}, {m, m, 0, 0}},               // alpha plus max
        {0, 1, 0.5f, {m, 0, 0, 0}, {m, 0, 0, 0}},               // black stays black
    };
    for (const Case& c : cases) {
        Kernel_Fixture<L> f(c.k, 6, c.y);
        f.in.change_by[c.k] = c.change_by;
        Image<L> input(1, 1), output(1, 1);
        input(0, 0) = make_pixel<L>(c.source.a, c.source.r, c.source.g, c.source.b);
        f.in.input = input.view;
        f.in.output = output.view;
        const Argb got = argb<L>(decltype(f)::K::cpu_pixel(0, 0, f.in));
        EXPECT_EQ(got.a, c.expected.a) << c.k;
        EXPECT_EQ(got.r, c.expected.r) << c.k;
        EXPECT_EQ(got.g, c.expected.g) << c.k;
        EXPECT_EQ(got.b, c.expected.b) << c.k;
    }
}

TYPED_TEST(OstrovaKernel, AHueTurnNearTheFloatMinimumGivesNoNumberNoLonger) {
    using L = TypeParam;
    if constexpr (is_float_layer<L>) {
        // Here the rounded length of the hue vector falls below its first
        // component, so the arc cosine's argument lies above 1.
        const float tiny = 1.02530536e-22f;
        Kernel_Fixture<L> f(2, 6, 0.0f);
        Image<L> input(1, 1), output(1, 1);
        input(0, 0) = make_pixel<L>(1.0, tiny, tiny, 0.0);
        f.in.input = input.view;
        f.in.output = output.view;
        const Argb got = argb<L>(decltype(f)::K::cpu_pixel(0, 0, f.in));
        EXPECT_GT(got.r, 0.5 * tiny);
        EXPECT_GT(got.g, 0.5 * tiny);
    }
}

// ---------------------------------------------------------------- the hue's arc cosine

// The hue control value takes simd_math's arc cosine (within one unit of
// the correctly rounded float, the same bits on every width) where
// channel_value takes the library's: the hue fraction stays within 4e-7 of
// channel_value's (two units of acos, divided by 2 pi, and a unit of the
// fraction), grey keeps the lowest float, and no number stays no number.
// Components as the three formats hold them, greys and near-greys, floats
// outside 0..1, huge, tiny and infinite.
TEST(OstrovaHue, TheHueFractionFollowsTheLibrarysArcCosine) {
    using Engine = qd::ostrova::Engine<float>;
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = {0.0f, 1e-40f, 1e-30f, 1.0f, 255.0f, 32768.0f, 65535.0f, 1e30f, -0.5f, 3.0e38f,
                              INFINITY, -INFINITY, NAN};
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        float c[3];
        const int kind = i % 6;
        for (float& v : c) {
            if (kind == 0) v = std::floor(unit(random) * 256.0f);
            else if (kind == 1) v = std::floor(unit(random) * 65536.0f);
            else if (kind == 2) v = 2.0f * unit(random) - 0.5f;
            else v = unit(random);
        }
        if (kind == 3) c[1] = c[2] = c[0];                      // grey
        if (kind == 4) c[1] = std::nextafter(c[0], 2.0f), c[2] = c[0]; // near-grey
        if (kind == 5 && i % 7 == 0) c[i % 3] = specials[(i / 7) % std::size(specials)];
        const float exact = qd::channel_value(2, c[0], c[1], c[2], 0.0f, 1.0f);
        const float fast = Engine::hue_fraction(c[0], c[1], c[2]);
        if (std::isnan(exact) || std::isnan(fast)) {
            ASSERT_TRUE(std::isnan(exact) && std::isnan(fast)) << c[0] << " " << c[1] << " " << c[2];
            continue;
        }
        if (exact == std::numeric_limits<float>::lowest() || fast == std::numeric_limits<float>::lowest()) {
            ASSERT_EQ(fast, exact) << c[0] << " " << c[1] << " " << c[2];
            continue;
        }
        const double d = std::fabs(double{fast} - double{exact});
        worst = std::max(worst, d);
        ASSERT_LE(d, 4e-7) << c[0] << " " << c[1] << " " << c[2] << ": " << fast << " against " << exact;
    }
    EXPECT_GT(worst, 0.0); // the two arc cosines do differ somewhere
}

// Renders with curves keyed on hue against the same renders with the
// library's arc cosine, sine and cosine (simd::Library_Scope): random
// curves, looping as hue curves do (with nodes beyond 0..1), with steep
// segments (a rise of up to 0.4 over 0.01); random pixels with greys and
// near-greys. The hue moves by a few units of its last place at most, so the
// integer formats stay within one level and floats within 1e-4 (of the
// value's magnitude beyond 1): slopes up to 40 times the change factors,
// and the float curves' evaluators, which may each lie 1e-6 off.
TYPED_TEST(OstrovaKernel, HueKeyedRendersStayCloseToTheLibrarysArcCosine) {
    using L = TypeParam;
    Image<L> input = random_image<L>(67, 13, 41);
    std::mt19937 random(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const double m = max_of<L>;
    for (std::int64_t y = 0; y < 13; ++y)
        for (std::int64_t x = y % 4; x < 67; x += 4) {
            const double v = is_float_layer<L> ? unit(random) * m : std::floor(unit(random) * m);
            const double near = is_float_layer<L> ? std::nextafter(static_cast<float>(v), 2.0f) : v + 1.0;
            input(x, y) = x % 8 < 4 ? make_pixel<L>(m, v, v, v) : make_pixel<L>(m, v, near, v);
        }
    if constexpr (is_float_layer<L>) {
        input(3, 2) = make_pixel<L>(1.0, 1.7, -0.3, 0.4);
        input(9, 5) = make_pixel<L>(1.0, 2.5, 2.25, 3.0);
    }
    auto random_curve = [&]() {
        std::vector<qd_test::Curve_Point_Spec> points;
        float x = 0.05f * unit(random);
        const int count = 3 + static_cast<int>(random() % 3);
        for (int i = 0; i < count && x < 0.99f; ++i) {
            points.push_back({x, 0.6f * unit(random) - 0.3f, static_cast<std::int32_t>(random() % 2)});
            x += random() % 3 == 0 ? 0.01f : 0.1f + 0.3f * unit(random);
        }
        return qd_test::make_curve(points, true);
    };
    for (int round = 0; round < 6; ++round) {
        qd::Ostrova_Data data = default_data();
        for (int k : {0, 3, 6, 7}) {
            data.curves[k] = random_curve();
            data.based_on[k] = 2;
            data.change_by[k] = round % 2;
            data.change_factor[k] = 1.0f;
        }
        if (round >= 3) {
            data.curves[2] = random_curve(); // a hue curve keyed on hue turns the colours too
            data.based_on[2] = 2;
        }
        data.change_factor[7] = 3.0f;
        Settings settings;
        settings.post_blur = round % 3 == 2;
        const Image<L> fast = render(input, data, settings);
        const Image<L> exact = [&] {
            const qd::simd::Library_Scope library;
            return render(input, data, settings);
        }();
        double worst = 0.0;
        for (std::int64_t y = 0; y < 13; ++y)
            for (std::int64_t x = 0; x < 67; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double e = exact(x, y)[c], f = fast(x, y)[c];
                    const double allowed = is_float_layer<L> ? 1e-4 * std::max(1.0, std::fabs(e)) : 1.0;
                    worst = std::max(worst, std::fabs(f - e));
                    ASSERT_LE(std::fabs(f - e), allowed) << "round " << round << " at " << x << "," << y << " component "
                                                         << c << ": " << f << " against " << e;
                }
    }
}

} // namespace

// A float picture of 1e27 everywhere, or at one pixel only (0 elsewhere),
// under a post blur of every pixel (the curve far above 1) of a radius up to
// the largest the render holds: far beyond the frame the blur's continued
// running sums pass the float range, and the output held no number where
// the box averages are finite. It must be finite and inside the picture's
// range, at every instruction set and thread count, in both channel orders.
class OstrovaHugePostBlurOnEachSet : public ::testing::TestWithParam<qd::simd::Set> {};

TEST_P(OstrovaHugePostBlurOnEachSet, AHugePostBlurOfAHugeFloatPictureStaysFinite) {
    const qd::simd::Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    struct Case {
        bool every_pixel;
        std::int64_t width, height;
        float factor; // of the post-blur curve; the radius is half of it
    };
    const Case cases[] = {
        {true, 17, 9, 1e12f},  {true, 1, 9, 1e12f},  {true, 3, 3, 1e12f},   {true, 17, 9, 3e38f},
        {true, 17, 9, 1270.0f}, {true, 3, 3, 1270.0f}, {true, 17, 9, 400.0f}, {true, 17, 9, 40.0f},
        {false, 1, 1, 1e12f},  {false, 3, 5, 1e12f}, {false, 17, 9, 1e12f},  {false, 3, 5, 1270.0f},
        {false, 17, 9, 40.0f},
    };
    constexpr double huge = 1e27;
    const auto run = [&](const Case& c, long threads, auto layer) {
        using L = decltype(layer);
        Image<L> input(c.width, c.height);
        for (std::int64_t y = 0; y < c.height; ++y)
            for (std::int64_t x = 0; x < c.width; ++x) {
                const double v = c.every_pixel || (x == c.width / 2 && y == c.height / 2) ? huge : 0.0;
                input(x, y) = make_pixel<L>(v, v, v, v);
            }
        qd::Ostrova_Data data = default_data();
        data.curves[7] = qd_test::make_curve({{0.0f, 1e12f, 1}, {1.0f, 1e12f, 1}});
        data.change_factor[7] = c.factor;
        Image<L> output(c.width, c.height);
        qd_test::Cpu_Render cpu;
        cpu.threads = threads;
        qd::Effect_Ostrova<L, qd::Implementation_Cpu> effect;
        effect.input = input.view;
        effect.output = output.view;
        effect.data = data;
        effect.post_blur = std::fmin(std::fabs(c.factor), 1e12f); // as the render holds it
        effect.run(cpu.context());
        std::int64_t off = 0;
        for (std::int64_t y = 0; y < c.height; ++y)
            for (std::int64_t x = 0; x < c.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    const double v = output(x, y)[k];
                    // A uniform picture stays itself; one bright pixel spreads.
                    const bool right = c.every_pixel ? std::fabs(v - huge) <= 1e-3 * huge
                                                     : (v >= 0.0 && v <= huge * (1.0 + 1e-3));
                    off += right ? 0 : 1;
                }
        return off;
    };
    const qd_test::Set_Scope scope(set);
    for (long threads : {1L, 3L, 0L})
        for (const Case& c : cases) {
            char what[160];
            std::snprintf(what, sizeof what, "%ld threads, %s of %lldx%lld, factor %g", threads,
                          c.every_pixel ? "every pixel" : "one pixel", static_cast<long long>(c.width),
                          static_cast<long long>(c.height), static_cast<double>(c.factor));
            EXPECT_EQ(run(c, threads, qd::Layer_Argb_32f{}), 0) << what << ", argb";
            EXPECT_EQ(run(c, threads, qd::Layer_Bgra_32f{}), 0) << what << ", bgra";
        }
}

INSTANTIATE_TEST_SUITE_P(Sets, OstrovaHugePostBlurOnEachSet, ::testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());
