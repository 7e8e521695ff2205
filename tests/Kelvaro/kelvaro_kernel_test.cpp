// The Kelvaro colour-curves kernel: its two cores against a double-precision
// reference, identity and straight-line curves, greys, extreme curves, the
// fast row paths against the plain pixel function, and its row bands.
#include "Kelvaro/kelvaro_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gui/common/curve.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/curve_in_double.h"
#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using Points = std::vector<qd::Control_Point>;
using Spec = std::vector<qd_test::Curve_Point_Spec>;

enum Channel { brightness, saturation, hue, rgb, red, green, blue, alpha };

constexpr std::int32_t linear = qd::Handle_Mode_Linear;
constexpr std::int32_t smooth = qd::Handle_Mode_Smooth;

// The evaluator's nodes of a curve through the given points, optionally
// turned into its inverse the way "invert all" turns it.
Points curve_points(const Spec& spec, bool inverse = false) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = qd_test::make_curve(spec);
    if (inverse) qd::Curve_Proxy(&curve).invert();
    return qd::Curve_Proxy(&curve).control_points();
}

// The straight line from (0, y0) to (1, y1), its handles a third of the way
// along it, so that the curve is the line itself (automatic linear handles
// bend it by a level in 16 bits).
Points straight(float y0, float y1) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = qd_test::make_curve({{0.0f, y0, qd::Handle_Mode_Manual}, {1.0f, y1, qd::Handle_Mode_Manual}});
    qd::Curve_Proxy proxy(&curve);
    const float third = (y1 - y0) / 3.0f;
    proxy.set_handle(0, false, 1.0f / 3.0f, third);
    proxy.set_handle(1, true, 1.0f / 3.0f, -third);
    return qd::Curve_Proxy(&curve).control_points();
}

struct Curve_Set {
    std::array<Points, 8> points;
};

// Every channel bent, lifted or turned; none is near the identity.
Curve_Set all_eight(bool inverse = false) {
    Curve_Set set;
    set.points[brightness] = curve_points({{0.0f, 0.05f, smooth}, {0.5f, 0.6f, smooth}, {1.0f, 0.95f, smooth}}, inverse);
    set.points[saturation] = curve_points({{0.0f, 0.0f, smooth}, {0.5f, 0.7f, smooth}, {1.0f, 0.9f, smooth}}, inverse);
    set.points[hue] = curve_points({{0.0f, 0.1f, smooth}, {0.5f, 0.55f, smooth}, {1.0f, 1.1f, smooth}}, inverse);
    set.points[rgb] = curve_points({{0.0f, 0.0f, smooth}, {0.4f, 0.5f, smooth}, {1.0f, 1.0f, smooth}}, inverse);
    set.points[red] = curve_points({{0.0f, 0.1f, linear}, {1.0f, 0.9f, linear}}, inverse);
    set.points[green] = curve_points({{0.0f, 0.0f, smooth}, {0.6f, 0.5f, smooth}, {1.0f, 1.0f, smooth}}, inverse);
    set.points[blue] = curve_points({{0.0f, 0.05f, smooth}, {0.5f, 0.45f, smooth}, {1.0f, 1.0f, smooth}}, inverse);
    set.points[alpha] = curve_points({{0.0f, 0.0f, linear}, {1.0f, 0.8f, linear}}, inverse);
    return set;
}

Curve_Set identity_curves() {
    Curve_Set set;
    for (auto& p : set.points) p = straight(0.0f, 1.0f);
    return set;
}

template <class L>
using Component = typename qd::Pixel_Traits<typename L::core_type>::component_type;
template <class L>
constexpr bool is_float = std::is_same_v<Component<L>, float>;
template <class L>
constexpr double max_of = qd::Pixel_Traits<typename L::core_type>::max_value;
template <class L>
using Kernel = qd::Kernel_Kelvaro<L, qd::Implementation_Cpu>;

using qd::simd::Set;

// Checks that the copies that ran since the record was last taken are of
// `set` and of none wider.
void expect_ran_up_to(Set set) {
    const unsigned ran = qd::simd::take_ran_record();
    const unsigned bit = 1u << static_cast<unsigned>(set);
    EXPECT_NE(ran & bit, 0u) << qd::simd::name_of(set) << " did not run";
    EXPECT_EQ(ran & ~(bit | (bit - 1)), 0u) << "a set wider than " << qd::simd::name_of(set) << " ran";
}

// Tests over the instruction sets: one case per set, each compared with the
// plain one-pixel code, or (the wider sets) with the baseline copies.
class KelvaroKernelOnEachSet : public ::testing::TestWithParam<Set> {};
class KelvaroKernelOnWiderSets : public ::testing::TestWithParam<Set> {};

struct Rgba {
    double r, g, b, a;
};

template <class L>
void put(qd_test::Image<L>& image, std::int64_t x, std::int64_t y, Rgba c) {
    using T = Component<L>;
    image(x, y) = L::core_type::from_rgba(static_cast<T>(c.r), static_cast<T>(c.g), static_cast<T>(c.b),
                                          static_cast<T>(c.a));
}

template <class L>
Rgba get(const qd_test::Image<L>& image, std::int64_t x, std::int64_t y) {
    const auto& p = image(x, y);
    return {static_cast<double>(p.red()), static_cast<double>(p.green()), static_cast<double>(p.blue()),
            static_cast<double>(p.alpha())};
}

template <class L>
qd_test::Image<L> image_of(const std::vector<Rgba>& pixels, std::int64_t width) {
    const auto n = static_cast<std::int64_t>(pixels.size());
    qd_test::Image<L> image(width, (n + width - 1) / width, 40);
    for (std::int64_t i = 0; i < image.view.width * image.view.height; ++i)
        put(image, i % width, i / width, pixels[static_cast<std::size_t>(i < n ? i : n - 1)]);
    return image;
}

// Random pixels over the format's nominal range.
template <class L>
qd_test::Image<L> random_image(std::int64_t width, std::int64_t height, unsigned seed) {
    std::mt19937 random(seed);
    qd_test::Image<L> image(width, height, 40);
    auto component = [&] {
        if constexpr (is_float<L>)
            return static_cast<double>(random() % 100001) / 100000.0;
        else
            return static_cast<double>(random() % (static_cast<unsigned>(max_of<L>) + 1));
    };
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const double r = component(), g = component(), b = component(), a = component();
            put(image, x, y, {r, g, b, a});
        }
    return image;
}

template <class L>
void set_curves(Kernel<L>& kernel, const Curve_Set& curves) {
    for (int k = 0; k < 8; ++k) {
        const Points& p = curves.points[static_cast<std::size_t>(k)];
        kernel.in.control_points[k] = p.empty() ? nullptr : p.data();
        kernel.in.control_point_count[k] = static_cast<std::int64_t>(p.size());
    }
}

// The kernel's record for a render of input with these curves.
template <class L>
void set_up(Kernel<L>& kernel, const qd_test::Image<L>& input, const Curve_Set& curves, bool invert, float master) {
    kernel.in.input = input.view;
    kernel.in.invert_all = invert;
    kernel.in.master = master;
    set_curves(kernel, curves);
}

template <class L>
qd_test::Image<L> render(const qd_test::Image<L>& input, const Curve_Set& curves, bool invert, float master,
                         long threads = 0) {
    qd_test::Image<L> output(input.view.width, input.view.height, 24);
    qd_test::Cpu_Render cpu;
    cpu.threads = threads;
    Kernel<L> kernel;
    set_up(kernel, input, curves, invert, master);
    kernel.in.output = output.view;
    kernel.run(cpu.context());
    return output;
}

// --- the reference ------------------------------------------------------------

// The two cores in double precision, from the curves and the format alone:
// the integer formats read tables of the curves sampled at every component
// value (by evaluate_curve, as the effect builds them), interpolated
// linearly between entries; the float format evaluates the curves
// themselves in double precision.
class Reference {
public:
    Reference(const Curve_Set& curves, bool integer, double max, std::int64_t entries)
        : curves(curves), integer(integer), max(max), entries(entries) {
        if (!integer) return;
        for (int k = 0; k < 8; ++k) {
            const Points& p = curves.points[static_cast<std::size_t>(k)];
            auto& table = tables[static_cast<std::size_t>(k)];
            table.resize(static_cast<std::size_t>(entries));
            for (std::int64_t i = 0; i < entries; ++i) {
                const float x = entries == 256 ? static_cast<float>(i) / 255.0f : static_cast<float>(i) / 32768.0f;
                const double y = qd::evaluate_curve(p.data(), static_cast<std::int64_t>(p.size()), x, 1.0f);
                table[static_cast<std::size_t>(i)] = k == hue ? y : (k == saturation ? clamp(y, 0, 1) : clamp(y, 0, 1) * max);
            }
        }
    }

    Rgba pixel(Rgba in, bool inverse, double master) const {
        double p[4] = {in.r, in.g, in.b, in.a};
        if (inverse) {
            brighten(p);
            saturate(p);
            turn_hue(p);
            if (integer)
                for (double& v : p) v = clamp(std::floor(v + 0.5), 0, max);
            if (on(rgb))
                for (int c = 0; c < 3; ++c) p[c] = value(rgb, p[c]);
            if (on(red)) p[0] = value(red, p[0]);
            if (on(green)) p[1] = value(green, p[1]);
            if (on(blue)) p[2] = value(blue, p[2]);
            if (on(alpha)) p[3] = value(alpha, p[3]);
        } else {
            if (on(alpha)) p[3] = value(alpha, p[3]);
            if (on(blue)) p[2] = value(blue, p[2]);
            if (on(green)) p[1] = value(green, p[1]);
            if (on(red)) p[0] = value(red, p[0]);
            if (on(rgb))
                for (int c = 0; c < 3; ++c) p[c] = value(rgb, p[c]);
            turn_hue(p);
            saturate(p);
            brighten(p);
        }
        const double source[4] = {in.r, in.g, in.b, in.a};
        for (int c = 0; c < 4; ++c) {
            if (master != 1.0) p[c] = clamp(source[c] + master * (p[c] - source[c]), 0, max);
            if (integer) p[c] = std::floor(clamp(p[c], 0, max) + 0.5) > max ? max : std::floor(clamp(p[c], 0, max) + 0.5);
        }
        return {p[0], p[1], p[2], p[3]};
    }

private:
    static double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

    bool on(int k) const { return !curves.points[static_cast<std::size_t>(k)].empty(); }

    double evaluate(int k, double x) const {
        return qd_test::curve_in_double(curves.points[static_cast<std::size_t>(k)], static_cast<float>(x), 1.0);
    }

    double lookup(int k, double position) const {
        const auto& t = tables[static_cast<std::size_t>(k)];
        const double pos = clamp(position, 0, static_cast<double>(entries - 1));
        const auto i = static_cast<std::size_t>(std::floor(pos));
        const std::size_t j = i + 1 < t.size() ? i + 1 : i;
        return t[i] + (t[j] - t[i]) * (pos - static_cast<double>(i));
    }

    // A component curve: table value (component units) or curve value.
    double value(int k, double x) const { return integer ? lookup(k, x) : evaluate(k, x); }

    void brighten(double* p) const {
        if (!on(brightness)) return;
        const double m = (p[0] + p[1] + p[2]) / 3;
        double f;
        if (integer) {
            const double mc = clamp(m, 0, max);
            f = lookup(brightness, mc);
            if (mc != 0) f /= mc;
        } else {
            f = evaluate(brightness, m);
            if (m != 0) f /= m;
        }
        for (int c = 0; c < 3; ++c) p[c] *= f;
    }

    void saturate(double* p) const {
        if (!on(saturation) || (p[0] == p[1] && p[1] == p[2])) return;
        const double m = (p[0] + p[1] + p[2]) / 3;
        double d[3] = {p[0] - m, p[1] - m, p[2] - m};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& v : d) v /= len;
        const double mn = std::min(d[0], std::min(d[1], d[2]));
        if (m == 0 || mn >= 0) return;
        const double t = len * (mn / -m);
        const double s = integer ? lookup(saturation, clamp(t, 0, 1) * max) : clamp(evaluate(saturation, t), 0, 1);
        const double k = (-m / mn) * s;
        for (int c = 0; c < 3; ++c) p[c] = d[c] * k + m;
    }

    void turn_hue(double* p) const {
        if (!on(hue)) return;
        if (p[0] == p[1] && p[1] == p[2]) { // grey keeps its level, held at 0 from below
            for (int c = 0; c < 3; ++c) p[c] = std::max(0.0, p[c]);
            return;
        }
        const double pi = 3.14159265358979323846;
        const double u = (p[0] + p[1] - 2 * p[2]) / std::sqrt(6.0);
        const double v = (p[0] - p[1]) / std::sqrt(2.0);
        const double len = std::sqrt(u * u + v * v);
        double h = std::acos(clamp(u / len, -1, 1)) / (2 * pi);
        if (v < 0) h = 1 - h;
        const double to = integer ? lookup(hue, max * std::min(h, 1.0)) : evaluate(hue, h);
        const double su = len * std::sin(2 * pi * to), cv = len * std::cos(2 * pi * to);
        const double grey = (p[0] + p[1] + p[2]) / 3;
        p[0] = std::max(0.0, grey + cv / std::sqrt(6.0) + su / std::sqrt(2.0));
        p[1] = std::max(0.0, grey + cv / std::sqrt(6.0) - su / std::sqrt(2.0));
        p[2] = std::max(0.0, grey - 2 * cv / std::sqrt(6.0));
    }

    Curve_Set curves;
    bool integer;
    double max;
    std::int64_t entries;
    std::array<std::vector<double>, 8> tables;
};

template <class L>
Reference reference_for(const Curve_Set& curves) {
    return Reference(curves, !is_float<L>, max_of<L>, is_float<L> ? 0 : (sizeof(Component<L>) == 1 ? 256 : 65536));
}

// --- typed tests over the six host formats -----------------------------------

template <class L>
class KelvaroKernel : public ::testing::Test {};

using Formats = ::testing::Types<qd::Layer_Argb_8u, qd::Layer_Bgra_8u, qd::Layer_Argb_16u, qd::Layer_Bgra_16u,
                                 qd::Layer_Argb_32f, qd::Layer_Bgra_32f>;
TYPED_TEST_SUITE(KelvaroKernel, Formats);

TYPED_TEST(KelvaroKernel, BothCoresMatchADoublePrecisionReferenceOnRandomPixels) {
    using L = TypeParam;
    const auto input = random_image<L>(97, 61, 11);
    for (bool inverse : {false, true}) {
        const Curve_Set curves = all_eight(inverse);
        const Reference reference = reference_for<L>(curves);
        for (float master : {1.0f, 0.6f}) {
            const auto output = render(input, curves, inverse, master);
            std::int64_t exact = 0, total = 0;
            double worst = 0;
            for (std::int64_t y = 0; y < input.view.height; ++y)
                for (std::int64_t x = 0; x < input.view.width; ++x) {
                    const Rgba want = reference.pixel(get(input, x, y), inverse, master);
                    const Rgba got = get(output, x, y);
                    const double w[4] = {want.r, want.g, want.b, want.a};
                    const double g[4] = {got.r, got.g, got.b, got.a};
                    for (int c = 0; c < 4; ++c) {
                        const double d = std::fabs(w[c] - g[c]);
                        worst = std::max(worst, d);
                        exact += d == 0 ? 1 : 0;
                        ++total;
                    }
                }
            const std::string what = std::string(inverse ? "inverse" : "forward") + " order, master " +
                                     std::to_string(master);
            if constexpr (is_float<L>) {
                EXPECT_LE(worst, 2e-4) << what;
            } else {
                // Single and double precision may round a value next to a
                // half differently, and rarely more where a curve is steep.
                EXPECT_LE(worst, 2.0) << what;
                EXPECT_GE(static_cast<double>(exact) / static_cast<double>(total), 0.99) << what;
            }
        }
    }
}

TYPED_TEST(KelvaroKernel, WithEveryCurveOffTheInputComesBackOrIsOnlyClamped) {
    using L = TypeParam;
    const double max = max_of<L>;
    std::vector<Rgba> pixels;
    auto base = random_image<L>(64, 8, 5);
    for (std::int64_t i = 0; i < 512; ++i) pixels.push_back(get(base, i % 64, i / 64));
    const double outside = is_float<L> ? 1.5 : max;
    pixels.push_back({is_float<L> ? -0.5 : 0.0, outside, 0.25 * max, max});
    const auto input = image_of<L>(pixels, 37);
    for (bool inverse : {false, true})
        for (float master : {1.0f, 0.25f, 0.0f}) {
            const auto output = render(input, Curve_Set{}, inverse, master);
            for (std::int64_t y = 0; y < input.view.height; ++y)
                for (std::int64_t x = 0; x < input.view.width; ++x) {
                    const Rgba in = get(input, x, y), out = get(output, x, y);
                    const bool clamped = is_float<L> && master != 1.0f;
                    auto expect = [&](double v) { return clamped ? std::min(1.0, std::max(0.0, v)) : v; };
                    ASSERT_EQ(out.r, expect(in.r)) << x << "," << y << " master " << master << " inverse " << inverse;
                    ASSERT_EQ(out.g, expect(in.g));
                    ASSERT_EQ(out.b, expect(in.b));
                    ASSERT_EQ(out.a, expect(in.a));
                }
        }
}

// The pixels that once showed where lookups were truncated: every grey, the
// ramp from red to yellow, pure red and blue, and random colours.
template <class L>
std::vector<Rgba> telling_pixels() {
    const double max = max_of<L>;
    const int steps = is_float<L> ? 1024 : static_cast<int>(max);
    const double unit = is_float<L> ? 1.0 / 1024 : 1.0;
    std::vector<Rgba> pixels;
    for (int i = 0; i <= steps; i += (steps > 4096 ? 7 : 1)) pixels.push_back({i * unit, i * unit, i * unit, max});
    for (int i = 0; i <= steps; i += (steps > 4096 ? 7 : 1)) pixels.push_back({max, i * unit, 0, max});
    pixels.push_back({max, 0, 0, max});
    pixels.push_back({0, 0, max, max});
    pixels.push_back({max, max, max, 0});
    auto base = random_image<L>(64, 16, 9);
    for (std::int64_t i = 0; i < 1024; ++i) pixels.push_back(get(base, i % 64, i / 64));
    return pixels;
}

TYPED_TEST(KelvaroKernel, IdentityCurvesGiveTheIntegerInputBackBitForBit) {
    using L = TypeParam;
    if constexpr (is_float<L>) {
        GTEST_SKIP() << "float pixels carry the curves' own rounding";
    } else {
        const auto input = image_of<L>(telling_pixels<L>(), 61);
        const std::vector<unsigned char> want = input.pixel_bytes();
        for (bool inverse : {false, true})
            for (float master : {1.0f, 0.5f, 0.0f}) {
                // Every curve at once, and each alone (a lookup at a table's
                // value is then not hidden by a later one).
                std::vector<Curve_Set> sets = {identity_curves()};
                for (int k = 0; k < 8; ++k) {
                    Curve_Set one;
                    one.points[static_cast<std::size_t>(k)] = straight(0.0f, 1.0f);
                    sets.push_back(one);
                }
                Curve_Set red_rgb;
                red_rgb.points[red] = straight(0.0f, 1.0f);
                red_rgb.points[rgb] = straight(0.0f, 1.0f);
                sets.push_back(red_rgb);
                for (std::size_t s = 0; s < sets.size(); ++s) {
                    const auto output = render(input, sets[s], inverse, master);
                    const bool turns_hue = !sets[s].points[hue].empty();
                    std::int64_t first = -1;
                    double worst = 0;
                    for (std::int64_t y = 0; y < input.view.height; ++y)
                        for (std::int64_t x = 0; x < input.view.width; ++x) {
                            const Rgba a = get(input, x, y), b = get(output, x, y);
                            const double d = std::max(std::max(std::fabs(a.r - b.r), std::fabs(a.g - b.g)),
                                                      std::max(std::fabs(a.b - b.b), std::fabs(a.a - b.a)));
                            if (d > 0 && first < 0) first = y * input.view.width + x;
                            worst = std::max(worst, d);
                        }
                    const std::string what = "set " + std::to_string(s) + (inverse ? ", inverse" : "") +
                                             ", master " + std::to_string(master) +
                                             ", first pixel differing: " + std::to_string(first);
                    if (sizeof(Component<L>) == 2 && turns_hue) {
                        // The hue angle comes from a single-precision arc
                        // cosine of the colour's direction, which cannot
                        // tell a 16-bit colour a few levels from yellow or
                        // blue from yellow or blue itself.
                        EXPECT_LE(worst, 8.0) << what;
                    } else {
                        EXPECT_EQ(worst, 0.0) << what;
                    }
                }
            }
    }
}

TYPED_TEST(KelvaroKernel, AGreyStaysExactlyGreyThroughSaturationAndHue) {
    using L = TypeParam;
    const double max = max_of<L>;
    std::vector<Rgba> greys;
    if constexpr (is_float<L>) {
        for (int i = 0; i <= 4096; ++i) greys.push_back({i / 4096.0, i / 4096.0, i / 4096.0, 1});
        // Tenths and the like do not add up to three times themselves.
        for (int i = 0; i <= 1000; ++i) {
            const float v = static_cast<float>(i) * 0.001f;
            greys.push_back({v, v, v, 1});
        }
    } else {
        for (int i = 0; i <= static_cast<int>(max); ++i) greys.push_back({double(i), double(i), double(i), max});
    }
    const auto input = image_of<L>(greys, 256);
    Curve_Set lift; // lifts saturation 0: any residue would get a colour
    lift.points[saturation] = curve_points({{0.0f, 0.3f, linear}, {1.0f, 1.0f, linear}});
    Curve_Set turn;
    turn.points[hue] = straight(0.25f, 1.25f);
    for (const Curve_Set* set : {&lift, &turn})
        for (bool inverse : {false, true}) {
            const auto output = render(input, *set, inverse, 1.0f);
            EXPECT_EQ(output.pixel_bytes(), input.pixel_bytes())
                << (set == &lift ? "saturation" : "hue") << (inverse ? ", inverse order" : "");
        }
}

TYPED_TEST(KelvaroKernel, CurvesAtTheEdgeOfTheFloatRangeGiveFiniteOutputInRange) {
    using L = TypeParam;
    const double max = max_of<L>;
    const auto input = random_image<L>(40, 30, 3);
    // "invert all" on a curve with a flat stretch has a vertical stretch.
    const Points flat_inverted =
        curve_points({{0.0f, 0.0f, linear}, {0.1f, 0.0f, linear}, {1.0f, 1.0f, linear}}, true);
    const Points huge = curve_points({{0.0f, 3e38f, smooth}, {0.5f, -3e38f, smooth}, {1.0f, 3e38f, smooth}});
    std::vector<Curve_Set> sets;
    Curve_Set huge_hue = all_eight();
    huge_hue.points[hue] = huge;
    sets.push_back(huge_hue);
    Curve_Set flat;
    for (auto& p : flat.points) p = flat_inverted;
    sets.push_back(flat);
    if constexpr (!is_float<L>) {
        // Float pixels take such values as they come; tables clamp them.
        Curve_Set all_huge;
        for (auto& p : all_huge.points) p = huge;
        sets.push_back(all_huge);
    }
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (bool inverse : {false, true})
            for (float master : {1.0f, 0.5f}) {
                const auto output = render(input, sets[s], inverse, master);
                for (std::int64_t y = 0; y < input.view.height; ++y)
                    for (std::int64_t x = 0; x < input.view.width; ++x) {
                        const Rgba o = get(output, x, y);
                        for (double v : {o.r, o.g, o.b, o.a}) {
                            ASSERT_TRUE(std::isfinite(v)) << "set " << s << " at " << x << "," << y;
                            if constexpr (!is_float<L>) {
                                ASSERT_LE(v, max);
                            }
                        }
                    }
            }
    if constexpr (!is_float<L>) {
        for (const Curve_Set& set : sets) {
            qd_test::Cpu_Render cpu;
            Kernel<L> kernel;
            set_curves(kernel, set);
            const auto tables = Kernel<L>::build_tables(cpu.context(), kernel.in);
            for (int k = 0; k < 8; ++k)
                for (std::int64_t i = 0; i < Kernel<L>::entries; ++i)
                    ASSERT_TRUE(std::isfinite(tables.in.lut[k][i])) << "channel " << k << " entry " << i;
        }
    }
}

// A hue curve whose value is no number turns every colour to hue 0, in the
// tables of the integer formats and in the float formats' own evaluation.
TYPED_TEST(KelvaroKernel, AHueCurveOfNoNumberTurnsToHueZero) {
    using L = TypeParam;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto input = random_image<L>(37, 9, 29);
    Curve_Set no_number, zero;
    no_number.points[hue] = {{0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f}};
    zero.points[hue] = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    for (bool inverse : {false, true}) {
        const auto want = render(input, zero, inverse, 1.0f);
        ASSERT_NE(want.pixel_bytes(), input.pixel_bytes());
        EXPECT_EQ(render(input, no_number, inverse, 1.0f).pixel_bytes(), want.pixel_bytes()) << "inverse " << inverse;
    }
}

// The rows of an integer format on one instruction set against the plain
// pixel function.
template <class L>
void check_fast_rows(Set set) {
    // Large enough for the output to be written with streaming stores.
    const std::int64_t width = 301;
    const std::int64_t height = qd::kelvaro::stream_output_bytes / (width * L::pixel_size) + 3;
    const auto input = random_image<L>(width, height, 17);
    std::vector<Curve_Set> sets;
    Curve_Set rgb_only;
    rgb_only.points[rgb] = all_eight().points[rgb];
    sets.push_back(rgb_only);
    Curve_Set red_alpha;
    red_alpha.points[red] = all_eight().points[green];
    red_alpha.points[alpha] = all_eight().points[blue];
    sets.push_back(red_alpha);
    Curve_Set hue_green;
    hue_green.points[hue] = all_eight().points[hue];
    hue_green.points[green] = all_eight().points[green];
    sets.push_back(hue_green);
    sets.push_back(all_eight());
    // The plain pixel function's picture, once for each setting, against
    // the rows on the set.
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (bool inverse : {false, true})
            for (float master : {1.0f, 0.7f}) {
                qd_test::Cpu_Render cpu;
                Kernel<L> kernel;
                set_up(kernel, input, sets[s], inverse, master);
                const auto tables = Kernel<L>::build_tables(cpu.context(), kernel.in);
                using Packed = decltype(Kernel<L>::cpu_pixel(0, 0, tables.in));
                std::vector<Packed> want;
                want.reserve(static_cast<std::size_t>(width * height));
                for (std::int64_t y = 0; y < height; ++y)
                    for (std::int64_t x = 0; x < width; ++x)
                        want.push_back(inverse ? Kernel<L>::cpu_pixel_inverse(x, y, tables.in)
                                               : Kernel<L>::cpu_pixel(x, y, tables.in));
                {
                    qd::simd::take_ran_record();
                    const auto output = [&] {
                        const qd_test::Set_Scope scope(set);
                        return render(input, sets[s], inverse, master);
                    }();
                    expect_ran_up_to(set);
                    std::int64_t wrong = 0;
                    for (std::int64_t y = 0; y < height; ++y)
                        for (std::int64_t x = 0; x < width; ++x)
                            wrong += std::memcmp(&want[static_cast<std::size_t>(y * width + x)], &output(x, y),
                                                 sizeof(Packed)) != 0
                                         ? 1
                                         : 0;
                    EXPECT_EQ(wrong, 0) << L::pixel_size << "-byte pixels, set " << s << " inverse " << inverse
                                        << " master " << master;
                }
            }
}

TEST_P(KelvaroKernelOnEachSet, FastRowsGiveTheBitsOfThePlainPixelFunction) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    check_fast_rows<qd::Layer_Argb_8u>(set);
    check_fast_rows<qd::Layer_Bgra_8u>(set);
    check_fast_rows<qd::Layer_Argb_16u>(set);
    check_fast_rows<qd::Layer_Bgra_16u>(set);
}

// Every value a 16-bit component can hold in memory, above the nominal
// range too, in each component: the rows of table lookups alone (a component
// no curve changes held to the range without its table) against the plain
// pixel function.
TEST(KelvaroKernelCases, SixteenBitTableRowsGiveThePlainPixelFunctionOnEveryStoredValue) {
    using L = qd::Layer_Argb_16u;
    // Rows of an odd width, so that they start at every 8-byte place of a
    // 16-byte line, and enough of them for the output to be streamed.
    const std::int64_t width = 509;
    const std::int64_t height = qd::kelvaro::stream_output_bytes / (width * L::pixel_size) + 3;
    qd_test::Image<L> input(width, height, 40);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const auto i = static_cast<std::uint32_t>(y * width + x);
            const std::uint16_t v[4] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i * 7 + 3),
                                        static_cast<std::uint16_t>(i * 13 + 5), static_cast<std::uint16_t>(i * 31 + 11)};
            std::memcpy(&input(x, y), v, sizeof v);
        }
    Curve_Set rgb_only, red_alpha, none_but_blue;
    rgb_only.points[rgb] = all_eight().points[rgb];
    red_alpha.points[red] = all_eight().points[green];
    red_alpha.points[alpha] = all_eight().points[blue];
    none_but_blue.points[blue] = all_eight().points[red];
    for (const Curve_Set& curves : {rgb_only, red_alpha, none_but_blue})
        for (bool inverse : {false, true})
            for (float master : {1.0f, 0.7f}) {
                qd_test::Cpu_Render cpu;
                Kernel<L> kernel;
                set_up(kernel, input, curves, inverse, master);
                const auto tables = Kernel<L>::build_tables(cpu.context(), kernel.in);
                ASSERT_NE(tables.in.output_lut[0], nullptr);
                const auto output = render(input, curves, inverse, master);
                std::int64_t wrong = 0;
                for (std::int64_t y = 0; y < height; ++y)
                    for (std::int64_t x = 0; x < width; ++x) {
                        const std::uint64_t want = inverse ? Kernel<L>::cpu_pixel_inverse(x, y, tables.in)
                                                           : Kernel<L>::cpu_pixel(x, y, tables.in);
                        wrong += std::memcmp(&want, &output(x, y), sizeof want) != 0 ? 1 : 0;
                    }
                EXPECT_EQ(wrong, 0) << "inverse " << inverse << " master " << master;
            }
}

// The curve tables of the integer formats, built together on the workers:
// entry i of each active channel's table is the curve at the entry's input,
// made finite and held to its range (hue), to 0 .. 1 (saturation) or to
// 0 .. max, for every entry.
TEST(KelvaroKernelCases, CurveTablesHoldEachActiveCurveAtEveryEntry) {
    Curve_Set some;
    some.points[saturation] = all_eight().points[saturation];
    some.points[rgb] = all_eight().points[rgb];
    some.points[blue] = all_eight().points[blue];
    some.points[hue] = curve_points({{0.0f, 0.0f, smooth}, {0.3f, 3e38f, smooth}, {1.0f, -2.0f, smooth}});
    const auto check = [](auto layer, const Curve_Set& curves) {
        using L = decltype(layer);
        const std::int64_t entries = Kernel<L>::entries;
        const float max = static_cast<float>(max_of<L>);
        for (long threads : {1L, 3L}) {
            qd_test::Cpu_Render cpu;
            cpu.threads = threads;
            Kernel<L> kernel;
            set_curves(kernel, curves);
            const auto tables = Kernel<L>::build_tables(cpu.context(), kernel.in);
            for (int k = 0; k < 8; ++k) {
                const Points& p = curves.points[static_cast<std::size_t>(k)];
                if (p.empty()) continue;
                std::int64_t wrong = 0;
                for (std::int64_t i = 0; i < entries; ++i) {
                    const float y = qd::evaluate_curve(p.data(), static_cast<std::int64_t>(p.size()),
                                                       qd::curve_table_input(i, entries), 1.0f);
                    // Held from below first: no number and -0 land on 0.
                    float want = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
                    if (k == hue) want = std::isnan(y) ? 0.0f : std::clamp(y, -16777216.0f, 16777216.0f);
                    if (k != hue && k != saturation) want *= max;
                    wrong += std::memcmp(&want, &tables.in.lut[k][i], sizeof want) != 0 ? 1 : 0;
                }
                EXPECT_EQ(wrong, 0) << "channel " << k << " of " << entries << " entries, " << threads << " threads";
            }
        }
    };
    for (const Curve_Set& curves : {all_eight(), some}) {
        check(qd::Layer_Argb_8u{}, curves);
        check(qd::Layer_Bgra_16u{}, curves);
    }
}

// The pixels of a render, and whether each is the plain pixel function's on
// tables built afresh for the render's settings.
template <class L>
std::int64_t pixels_off_fresh_tables(const qd_test::Image<L>& input, const Curve_Set& curves, bool inverse,
                                     float master) {
    qd_test::Cpu_Render cpu;
    Kernel<L> kernel;
    set_up(kernel, input, curves, inverse, master);
    const auto tables = Kernel<L>::build_tables(cpu.context(), kernel.in);
    const auto output = render(input, curves, inverse, master);
    using Packed = decltype(Kernel<L>::cpu_pixel(0, 0, tables.in));
    std::int64_t wrong = 0;
    for (std::int64_t y = 0; y < input.view.height; ++y)
        for (std::int64_t x = 0; x < input.view.width; ++x) {
            const Packed want =
                inverse ? Kernel<L>::cpu_pixel_inverse(x, y, tables.in) : Kernel<L>::cpu_pixel(x, y, tables.in);
            wrong += std::memcmp(&want, &output(x, y), sizeof want) != 0 ? 1 : 0;
        }
    return wrong;
}

// Renders keep their tables for later renders with the same curves: each of
// a sequence of renders, each differing from the one before in one thing
// the tables depend on (a node, "invert all", master where the tables hold
// the mix, the channel order), or coming back to earlier settings, gives
// its own settings' pixels.
TEST(KelvaroKernelCases, RendersOneAfterAnotherGiveTheirOwnSettingsPixels) {
    Curve_Set rgb_only, rgb_moved, all;
    rgb_only.points[rgb] = all_eight().points[rgb];
    rgb_moved.points[rgb] = all_eight().points[rgb];
    rgb_moved.points[rgb][1].y += 0.05f;
    all = all_eight();
    struct Step {
        const Curve_Set* curves;
        bool inverse;
        float master;
    };
    // Steps 2, 7 and 8 come back to settings that are still kept (those
    // of steps 0, 6 and 5: master changes no table of the colour-wide
    // curves), and each component type keeps the last few sets of both
    // channel orders.
    const Step steps[] = {{&rgb_only, false, 1.0f}, {&rgb_only, false, 0.7f}, {&rgb_only, false, 1.0f},
                          {&rgb_only, true, 0.7f},  {&rgb_moved, true, 0.7f}, {&all, false, 1.0f},
                          {&all, true, 1.0f},       {&all, true, 0.6f},       {&all, false, 1.0f},
                          {&rgb_moved, true, 0.7f}};
    const auto argb8 = random_image<qd::Layer_Argb_8u>(37, 11, 5);
    const auto bgra8 = random_image<qd::Layer_Bgra_8u>(37, 11, 5);
    const auto argb16 = random_image<qd::Layer_Argb_16u>(37, 11, 5);
    const auto bgra16 = random_image<qd::Layer_Bgra_16u>(37, 11, 5);
    for (std::size_t s = 0; s < std::size(steps); ++s) {
        const Step& step = steps[s];
        // Both channel orders of a component type share the kept tables.
        EXPECT_EQ(pixels_off_fresh_tables(argb8, *step.curves, step.inverse, step.master), 0) << "step " << s;
        EXPECT_EQ(pixels_off_fresh_tables(bgra8, *step.curves, step.inverse, step.master), 0) << "step " << s;
        EXPECT_EQ(pixels_off_fresh_tables(argb16, *step.curves, step.inverse, step.master), 0) << "step " << s;
        EXPECT_EQ(pixels_off_fresh_tables(bgra16, *step.curves, step.inverse, step.master), 0) << "step " << s;
    }
}

// A render of random pixels in one of the formats whose tables are kept.
enum class Kept_Format { argb8, bgra8, argb16, bgra16 };

struct Kept_Render {
    Kept_Format format;
    const Curve_Set* curves;
    bool inverse;
    float master;
};

std::int64_t pixels_off_fresh_tables(const Kept_Render& r) {
    const auto off = [&r](auto layer) {
        using L = decltype(layer);
        return pixels_off_fresh_tables(random_image<L>(37, 11, 5), *r.curves, r.inverse, r.master);
    };
    switch (r.format) {
    case Kept_Format::argb8: return off(qd::Layer_Argb_8u{});
    case Kept_Format::bgra8: return off(qd::Layer_Bgra_8u{});
    case Kept_Format::argb16: return off(qd::Layer_Argb_16u{});
    case Kept_Format::bgra16: return off(qd::Layer_Bgra_16u{});
    }
    return -1;
}

// The kept tables are found by what they were built from, field by field:
// each curve's nodes, which channel a curve is on, "invert all", master
// where the tables hold the mix, the channel order (a 16-bit set names the
// stored places no curve changes) and the depth (each keeps its own sets). A
// render that follows another and differs from it in one of these alone must
// give what a process that kept nothing gives: the pixels of tables built
// afresh.
TEST(KelvaroKernelCases, ARenderDifferingFromTheLastInOneThingItsTablesHoldGetsItsOwnTables) {
    const Curve_Set all = all_eight();
    // all_eight with one node of curve k raised.
    std::array<Curve_Set, 8> raised;
    for (std::size_t k = 0; k < raised.size(); ++k) {
        raised[k] = all;
        raised[k].points[k][1].y += 0.05f;
    }
    Curve_Set on_red, on_green, red_and_rgb;
    on_red.points[red] = all.points[green];
    on_green.points[green] = all.points[green];
    red_and_rgb.points[red] = all.points[red];
    red_and_rgb.points[rgb] = all.points[rgb];
    const char* const curve_names[] = {"brightness", "saturation", "hue", "rgb", "red", "green", "blue", "alpha"};
    struct Case {
        std::string what;
        Kept_Render first, second;
    };
    std::vector<Case> cases;
    for (const Kept_Format depth : {Kept_Format::argb8, Kept_Format::argb16}) {
        const std::string bits = depth == Kept_Format::argb8 ? ", 8 bits" : ", 16 bits";
        for (std::size_t k = 0; k < raised.size(); ++k)
            cases.push_back({std::string("a node of the ") + curve_names[k] + " curve" + bits,
                             {depth, &all, false, 1.0f}, {depth, &raised[k], false, 1.0f}});
        cases.push_back({"the same curve on another channel" + bits, {depth, &on_red, false, 1.0f},
                         {depth, &on_green, false, 1.0f}});
        cases.push_back({"invert all" + bits, {depth, &red_and_rgb, false, 1.0f}, {depth, &red_and_rgb, true, 1.0f}});
        cases.push_back({"invert all with the colour-wide curves" + bits, {depth, &all, true, 1.0f},
                         {depth, &all, false, 1.0f}});
        cases.push_back({"master where the tables hold the mix" + bits, {depth, &red_and_rgb, false, 1.0f},
                         {depth, &red_and_rgb, false, 0.7f}});
    }
    cases.push_back({"the channel order, 8 bits", {Kept_Format::argb8, &on_red, false, 1.0f},
                     {Kept_Format::bgra8, &on_red, false, 1.0f}});
    cases.push_back({"the channel order, 16 bits", {Kept_Format::bgra16, &on_red, true, 0.7f},
                     {Kept_Format::argb16, &on_red, true, 0.7f}});
    cases.push_back({"the depth", {Kept_Format::argb16, &red_and_rgb, false, 1.0f},
                     {Kept_Format::argb8, &red_and_rgb, false, 1.0f}});
    cases.push_back({"the depth, the other way", {Kept_Format::bgra8, &all, true, 1.0f},
                     {Kept_Format::bgra16, &all, true, 1.0f}});
    for (const Case& c : cases) {
        ASSERT_EQ(pixels_off_fresh_tables(c.first), 0) << c.what << ", first render";
        EXPECT_EQ(pixels_off_fresh_tables(c.second), 0) << c.what;
    }
}

// Renders on several threads at once, with settings that each of them
// builds, keeps and finds again in turn, give their own settings' pixels
// (and, with the thread sanitizer, share the kept tables without a race).
TEST(KelvaroKernelCases, RendersAtOnceShareTheKeptTables) {
    Curve_Set rgb_only, lifted;
    rgb_only.points[rgb] = all_eight().points[rgb];
    lifted = all_eight();
    lifted.points[red] = straight(0.2f, 0.9f);
    const Curve_Set* sets[] = {&rgb_only, &lifted};
    const auto input = random_image<qd::Layer_Argb_16u>(45, 7, 9);
    std::atomic<std::int64_t> wrong{0};
    std::vector<std::thread> renders;
    for (int t = 0; t < 3; ++t)
        renders.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const Curve_Set& curves = *sets[(t + i) % 2];
                wrong += pixels_off_fresh_tables(input, curves, i % 3 == 0, i % 2 == 0 ? 1.0f : 0.5f);
            }
        });
    for (std::thread& render : renders) render.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Output rows that start anywhere in a 64-byte line, streamed: the 16-bit
// colour runs write their pixels straight into such rows or through their
// own buffer, and must give the plain pixel function either way.
TEST(KelvaroKernelCases, SixteenBitColourRowsAtEveryLinePlaceGiveThePlainPixelFunction) {
    using L = qd::Layer_Bgra_16u;
    // Rows of 311 pixels and 24 bytes more: each row starts 16 bytes on in
    // its line from the one before.
    const std::int64_t width = 311;
    const std::int64_t height = qd::kelvaro::stream_output_bytes / (width * L::pixel_size) + 3;
    const auto input = random_image<L>(width, height, 29);
    for (bool inverse : {false, true})
        for (float master : {1.0f, 0.6f})
            EXPECT_EQ(pixels_off_fresh_tables(input, all_eight(inverse), inverse, master), 0)
                << "inverse " << inverse << " master " << master;
}

TYPED_TEST(KelvaroKernel, OneThreadAndManyGiveTheSameBits) {
    using L = TypeParam;
    const std::int64_t width = is_float<L> ? 120 : 311;
    const std::int64_t height = is_float<L> ? 90 : qd::kelvaro::stream_output_bytes / (width * L::pixel_size) + 5;
    const auto input = random_image<L>(width, height, 23);
    for (bool inverse : {false, true}) {
        const Curve_Set curves = all_eight(inverse);
        const auto one = render(input, curves, inverse, 0.8f, 1).pixel_bytes();
        for (long threads : {3L, 8L})
            EXPECT_EQ(render(input, curves, inverse, 0.8f, threads).pixel_bytes(), one)
                << threads << " threads, inverse " << inverse;
    }
}

// Random hue and saturation curves: three to five points anywhere in x,
// values beyond 0 .. 1 for the hue, steep segments now and then.
Curve_Set random_colour_curves(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Curve_Set set;
    for (int k : {hue, saturation}) {
        const int count = 3 + static_cast<int>(random() % 3);
        Spec spec;
        for (int i = 0; i < count; ++i) {
            const float x = i == 0 ? 0.0f : (i == count - 1 ? 1.0f : (static_cast<float>(i) + unit(random) * 0.9f - 0.45f) / static_cast<float>(count - 1));
            const float y = k == hue ? unit(random) * 1.6f - 0.3f : unit(random);
            spec.push_back({x, y, random() % 3 == 0 ? linear : smooth});
        }
        set.points[static_cast<std::size_t>(k)] = curve_points(spec);
    }
    return set;
}

// Random colours, greys, and near-greys one level off in one component.
template <class L>
std::vector<Rgba> colours_and_greys(std::mt19937& random, int count) {
    const double max = max_of<L>;
    const double step = is_float<L> ? 1.0 / 4096 : 1.0;
    std::vector<Rgba> pixels;
    for (int i = 0; i < count; ++i) {
        const double v = is_float<L> ? static_cast<double>(random() % 4097) * step : static_cast<double>(random() % (static_cast<unsigned>(max) + 1));
        double c[3] = {v, v, v};
        switch (i % 4) {
        case 0: break; // grey
        case 1: c[random() % 3] += v + step <= max ? step : -step; break;
        default:
            for (double& x : c)
                x = is_float<L> ? static_cast<double>(random() % 4097) * step : static_cast<double>(random() % (static_cast<unsigned>(max) + 1));
        }
        pixels.push_back({c[0], c[1], c[2], max});
    }
    return pixels;
}

TYPED_TEST(KelvaroKernel, TheVectorTrigonometryStaysWithinALevelOfTheLibraryFunctions) {
    // Tolerance: one level of the 8/16-bit output, 5e-5 of a float one (a
    // saturation curve stretches a near-grey's chroma, and with it the last
    // place of its hue, by up to a few hundred);
    // greys come back unchanged; and where the library functions give the
    // correctly rounded level, the vector ones give it too but for at most
    // one component in 10^4.
    using L = TypeParam;
    std::mt19937 random(41);
    std::int64_t kept = 0, lost = 0;
    for (int round = 0; round < 6; ++round) {
        const Curve_Set curves = random_colour_curves(random);
        const std::vector<Rgba> pixels = colours_and_greys<L>(random, 4000);
        const auto input = image_of<L>(pixels, 97);
        const Reference reference = reference_for<L>(curves);
        for (bool inverse : {false, true}) {
            const auto fast = render(input, curves, inverse, 1.0f);
            qd_test::Image<L> library = [&] {
                qd::simd::Library_Scope scope;
                return render(input, curves, inverse, 1.0f);
            }();
            for (std::int64_t y = 0; y < input.view.height; ++y)
                for (std::int64_t x = 0; x < input.view.width; ++x) {
                    const Rgba in = get(input, x, y), f = get(fast, x, y), l = get(library, x, y);
                    const Rgba want = reference.pixel(in, inverse, 1.0);
                    const double fs[4] = {f.r, f.g, f.b, f.a}, ls[4] = {l.r, l.g, l.b, l.a};
                    const double ws[4] = {want.r, want.g, want.b, want.a};
                    if (in.r == in.g && in.g == in.b) {
                        ASSERT_TRUE(f.r == in.r && f.g == in.g && f.b == in.b) << "a grey changed, round " << round;
                    }
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_LE(std::fabs(fs[c] - ls[c]), is_float<L> ? 5e-5 : 1.0)
                            << "round " << round << " inverse " << inverse << " at " << x << "," << y;
                        if (!is_float<L> && ls[c] == ws[c]) (fs[c] == ws[c] ? kept : lost) += 1;
                    }
                }
        }
    }
    if constexpr (!is_float<L>) {
        EXPECT_LE(static_cast<double>(lost), 1e-4 * static_cast<double>(kept + lost)) << lost << " of " << kept + lost;
        std::printf("correctly rounded with the library, not with the vector functions: %lld of %lld\n",
                    static_cast<long long>(lost), static_cast<long long>(kept + lost));
    }
}

// Raw nodes for every channel: sorted x starting anywhere in -0.2 .. 0.2,
// some segments a million times narrower than their rise, handles reaching
// past the next node (x turning back), values up to 40 in magnitude; or a
// looping curve of the model. A channel is off now and then.
Curve_Set random_raw_curves(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Curve_Set set;
    for (Points& nodes : set.points) {
        if (random() % 8 == 0) continue;
        if (random() % 5 == 0) {
            Spec spec;
            const int count = 2 + static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i)
                spec.push_back({(static_cast<float>(i) + 0.9f * unit(random)) / static_cast<float>(count),
                                1.4f * unit(random) - 0.2f, random() % 2 == 0 ? linear : smooth});
            qd::curve_neutral_slope = 1.0f;
            qd::Curve curve = qd_test::make_curve(spec, true);
            nodes = qd::Curve_Proxy(&curve).control_points();
            continue;
        }
        // Gaps of 0.05 .. 0.45.
        nodes = qd_test::random_raw_nodes(random, 2 + static_cast<int>(random() % 5), 0.5f);
    }
    return set;
}

// The float runs of a format on one instruction set against the one-pixel
// cores.
template <class L>
void check_float_runs(Set set) {
    // Tolerance: none. The runs evaluate each curve over many pixels at once
    // and compute the colour steps lanes wide; each output component must be
    // the bits of the one-pixel cores reading the same prepared evaluators
    // (whose own distance from the curve their test bounds), on every
    // instruction set. Random raw curves on every channel; random pixels in
    // and beyond 0 .. 1, greys and near-greys; a width that leaves a partial
    // run; both orders, with and without master.
    std::mt19937 random(53);
    std::uniform_real_distribution<float> wide(-0.3f, 1.3f);
    for (int round = 0; round < 12; ++round) {
        const Curve_Set curves = random_raw_curves(random);
        std::vector<Rgba> pixels = colours_and_greys<L>(random, 1200);
        for (int i = 0; i < 400; ++i) {
            const float v = wide(random);
            switch (i % 3) {
            case 0: pixels.push_back({wide(random), wide(random), wide(random), wide(random)}); break;
            case 1: pixels.push_back({v, v, v, 1.0}); break;
            default: pixels.push_back({v, std::nextafter(v, 2.0f), v, 1.0});
            }
        }
        const auto input = image_of<L>(pixels, 263);
        std::vector<qd::Curve_Evaluator> evaluators(8);
        for (int k = 0; k < 8; ++k) {
            const Points& p = curves.points[static_cast<std::size_t>(k)];
            if (!p.empty()) {
                Kernel<L> prepared;
                set_curves(prepared, curves);
                evaluators[static_cast<std::size_t>(k)] = Kernel<L>::curve_evaluator(prepared.in, k);
            }
        }
        for (bool inverse : {false, true})
            for (float master : {1.0f, 0.7f})
                {
                    qd::simd::take_ran_record();
                    const auto output = [&] {
                        const qd_test::Set_Scope scope(set);
                        return render(input, curves, inverse, master);
                    }();
                    expect_ran_up_to(set);
                    Kernel<L> one;
                    set_curves(one, curves);
                    one.in.master = master;
                    one.in.evaluators = evaluators.data();
                    std::int64_t wrong = 0;
                    std::string first;
                    for (std::int64_t y = 0; y < input.view.height; ++y)
                        for (std::int64_t x = 0; x < input.view.width; ++x) {
                            float src[4], v[4];
                            for (int c = 0; c < 4; ++c) src[c] = v[c] = input(x, y)[c];
                            if (inverse)
                                Kernel<L>::apply_curves_inverse(v, one.in);
                            else
                                Kernel<L>::apply_curves(v, one.in);
                            if (master != 1.0f) {
                                Kernel<L>::mix(v, src, master);
                                for (float& c : v) c = qd::limit(c, 0.0f, 1.0f);
                            }
                            if (std::memcmp(v, &output(x, y), sizeof v) != 0) {
                                if (wrong++ == 0)
                                    first = "at " + std::to_string(x) + "," + std::to_string(y) + " want " +
                                            std::to_string(v[0]) + " got " + std::to_string(output(x, y)[0]);
                            }
                        }
                    EXPECT_EQ(wrong, 0) << "round " << round << " inverse " << inverse << " master " << master
                                        << ": " << first;
                }
    }
}

TEST_P(KelvaroKernelOnEachSet, FloatRunsGiveTheBitsOfTheOnePixelCoresOnTheSameEvaluators) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    check_float_runs<qd::Layer_Argb_32f>(set);
    check_float_runs<qd::Layer_Bgra_32f>(set);
}

// --- cases in numbers ---------------------------------------------------------

struct Line_Case {
    const char* what;
    std::vector<std::pair<int, Points>> curves;
    bool inverse;
    Rgba in8, out8;
    Rgba in16, out16;
};

template <class L>
void check_case(const Line_Case& c) {
    Curve_Set set;
    for (const auto& [k, p] : c.curves) set.points[static_cast<std::size_t>(k)] = p;
    const bool eight = sizeof(Component<L>) == 1;
    const auto input = image_of<L>({eight ? c.in8 : c.in16}, 1);
    const Rgba o = get(render(input, set, c.inverse, 1.0f), 0, 0);
    const Rgba w = eight ? c.out8 : c.out16;
    EXPECT_EQ(o.r, w.r) << c.what;
    EXPECT_EQ(o.g, w.g) << c.what;
    EXPECT_EQ(o.b, w.b) << c.what;
    EXPECT_EQ(o.a, w.a) << c.what;
}

// Float renders evaluate the curves through prepared evaluators; each output
// component stays within 5e-6 of the same pixel through the cores on the
// curves in double precision (evaluate_curve_precise, which the evaluators
// follow: 1e-6 of a curve's value, carried through up to three curves in a
// row of slopes up to about 1.5: 1 + 1.5 + 2.25 < 5). Random pixels, greys
// and near-greys (components a few units of 1e-7 apart), in both orders,
// with and without master.
TEST(KelvaroKernelCases, FloatRendersStayWithinToleranceOfTheCoresOnTheCurvesInDoublePrecision) {
    using L = qd::Layer_Argb_32f;
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Rgba> pixels;
    for (int i = 0; i < 600; ++i) {
        const double v = unit(random);
        const double r = unit(random), g = unit(random), b = unit(random), a = unit(random);
        switch (i % 3) {
        case 0: pixels.push_back({r, g, b, a}); break;
        case 1: pixels.push_back({v, v, v, a}); break;
        default: {
            const float f = static_cast<float>(v);
            pixels.push_back({f, std::nextafter(f, 2.0f), std::nextafter(std::nextafter(f, -1.0f), -1.0f), a});
        }
        }
    }
    const auto input = image_of<L>(pixels, 37);
    for (bool inverse : {false, true}) {
        Curve_Set sets[2] = {all_eight(inverse), {}};
        sets[1].points[rgb] = sets[0].points[rgb];
        sets[1].points[green] = sets[0].points[green];
        for (const Curve_Set& curves : sets)
            for (float master : {1.0f, 0.6f}) {
                const auto output = render(input, curves, inverse, master);
                Kernel<L> exact; // no evaluators: the cores take evaluate_curve_precise
                set_curves(exact, curves);
                exact.in.master = master;
                double worst = 0.0;
                for (std::int64_t y = 0; y < input.view.height; ++y)
                    for (std::int64_t x = 0; x < input.view.width; ++x) {
                        float src[4], v[4];
                        for (int c = 0; c < 4; ++c) src[c] = v[c] = input(x, y)[c];
                        if (inverse)
                            Kernel<L>::apply_curves_inverse(v, exact.in);
                        else
                            Kernel<L>::apply_curves(v, exact.in);
                        if (master != 1.0f) {
                            Kernel<L>::mix(v, src, master);
                            for (float& c : v) c = std::clamp(c, 0.0f, 1.0f);
                        }
                        for (int c = 0; c < 4; ++c)
                            worst = std::max(worst, std::fabs(static_cast<double>(output(x, y)[c]) - v[c]));
                    }
                EXPECT_LE(worst, 5e-6) << (inverse ? "inverse" : "forward") << " master " << master;
            }
    }
}

TEST(KelvaroKernelCases, StraightLineCurvesGiveTheirStraightLines) {
    const std::vector<Line_Case> cases = {
        {"red through (0, 0) and (1, 0.5)", {{red, straight(0, 0.5f)}}, false,
         {200, 100, 50, 255}, {100, 100, 50, 255}, {20000, 10000, 5000, 32768}, {10000, 10000, 5000, 32768}},
        {"brightness through (0, 0) and (1, 0.5)", {{brightness, straight(0, 0.5f)}}, false,
         {200, 100, 50, 255}, {100, 50, 25, 255}, {20000, 10000, 5000, 32768}, {10000, 5000, 2500, 32768}},
        {"saturation through (0, 0) and (1, 0.5) halves the distance from grey",
         {{saturation, straight(0, 0.5f)}}, false,
         {200, 100, 50, 255}, {158, 108, 83, 255}, {20000, 10000, 5000, 32768}, {15833, 10833, 8333, 32768}},
        {"rgb reads red's table value between entries",
         {{red, straight(0, 0.75f)}, {rgb, straight(0, 1)}}, false,
         {201, 201, 201, 255}, {151, 201, 201, 255}, {20001, 20001, 20001, 32768}, {15001, 20001, 20001, 32768}},
        {"red reads rgb's table value between entries in the inverse order",
         {{rgb, straight(0, 0.75f)}, {red, straight(0, 1)}}, true,
         {201, 0, 0, 255}, {151, 0, 0, 255}, {20001, 0, 0, 32768}, {15001, 0, 0, 32768}},
        {"pure red keeps its hue under the identity hue curve", {{hue, straight(0, 1)}}, false,
         {255, 0, 0, 255}, {255, 0, 0, 255}, {32768, 0, 0, 32768}, {32768, 0, 0, 32768}},
        {"black stays black whatever the brightness curve gives 0", {{brightness, straight(0.5f, 1)}}, false,
         {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 32768}, {0, 0, 0, 32768}},
        {"a 16-bit value above full intensity indexes its table; the output is limited",
         {{red, straight(0, 0.5f)}}, false,
         {200, 0, 0, 255}, {100, 0, 0, 255}, {40000, 0, 0, 50000}, {20000, 0, 0, 32768}},
    };
    for (const Line_Case& c : cases) {
        check_case<qd::Layer_Argb_8u>(c);
        check_case<qd::Layer_Bgra_8u>(c);
        check_case<qd::Layer_Argb_16u>(c);
        check_case<qd::Layer_Bgra_16u>(c);
    }
}

TEST(KelvaroKernelCases, FloatOutputLeavesTheRangeOnlyAtFullMaster) {
    Curve_Set set;
    set.points[red] = straight(0, 2);
    const auto input = image_of<qd::Layer_Argb_32f>({{0.75, 0.25, 0.5, 1}}, 1);
    EXPECT_NEAR(get(render(input, set, false, 1.0f), 0, 0).r, 1.5, 1e-5);
    EXPECT_EQ(get(render(input, set, false, 0.999f), 0, 0).r, 1.0);
}

// The hue step holds every component at 0 from below; a grey, which it keeps
// exactly, is no exception.
TEST(KelvaroKernelCases, TheHueStepHoldsANegativeGreyAtZero) {
    // The inverse of a brightness curve from 0.2 to 1 takes a mean of 0.1 to
    // -0.125, a mean of 0.6 to 0.5.
    Curve_Set lifted;
    lifted.points[brightness] = curve_points({{0.0f, 0.2f, linear}, {1.0f, 1.0f, linear}}, true);
    lifted.points[hue] = straight(0.0f, 1.0f);
    Curve_Set turn;
    turn.points[hue] = straight(0.25f, 1.25f);
    struct Case {
        const char* what;
        const Curve_Set* curves;
        bool inverse;
        Rgba in, out;
    };
    const Case cases[] = {
        {"a negative grey in the input", &turn, false, {-0.25, -0.25, -0.25, 1}, {0, 0, 0, 1}},
        {"a grey made negative by the inverse brightness", &lifted, true, {0.1, 0.1, 0.1, 0.5}, {0, 0, 0, 0.5}},
        {"a grey kept positive", &lifted, true, {0.6, 0.6, 0.6, 1}, {0.5, 0.5, 0.5, 1}},
    };
    for (const Case& c : cases) {
        auto check = [&](auto format) {
            using L = decltype(format);
            const Rgba o = get(render(image_of<L>({c.in}, 1), *c.curves, c.inverse, 1.0f), 0, 0);
            EXPECT_NEAR(o.r, c.out.r, 1e-6) << c.what;
            EXPECT_EQ(o.g, o.r) << c.what;
            EXPECT_EQ(o.b, o.r) << c.what;
            EXPECT_EQ(o.a, c.out.a) << c.what;
        };
        check(qd::Layer_Argb_32f{});
        check(qd::Layer_Bgra_32f{});
    }
}

// The position of the last entry reads that entry and nothing past it,
// whatever lies there; positions beyond either end read the end entries.
TEST(KelvaroKernelCases, TableLookupsStayInsideTheirTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::int64_t entries : {std::int64_t{256}, std::int64_t{65536}}) {
        const auto last = static_cast<float>(entries - 1);
        // The table with a float that is no number right behind it, as the
        // next table of a shared block might hold.
        std::vector<float> block(static_cast<std::size_t>(entries) + 1);
        for (std::int64_t i = 0; i < entries; ++i) block[static_cast<std::size_t>(i)] = static_cast<float>(i % 7) * 0.5f;
        block.back() = nan;
        const float* table = block.data();
        const float first_entry = table[0], last_entry = table[entries - 1];
        struct Case {
            float position, expected;
        };
        const Case cases[] = {
            {last, last_entry},      {last + 0.5f, last_entry}, {1e30f, last_entry},
            {inf, last_entry},       {0.0f, first_entry},       {-3.0f, first_entry},
            {-inf, first_entry},     {nan, first_entry},        {2.0f, table[2]},
            {2.5f, 0.5f * (table[2] + table[3])}, {last - 0.5f, 0.5f * (table[entries - 2] + last_entry)},
        };
        for (const Case& c : cases)
            EXPECT_EQ(qd::kelvaro::table_lookup(table, c.position, entries), c.expected)
                << entries << " entries, position " << c.position;
        // A table that ends its own allocation: a read past it is one the
        // address sanitizer sees.
        const std::vector<float> alone(block.begin(), block.end() - 1);
        EXPECT_EQ(qd::kelvaro::table_lookup(alone.data(), last, entries), last_entry) << entries << " entries";
    }
}

// The run lookups (permutes or gathers where the processor has them): each
// value must be table_lookup's bits, on every instruction set, with a number behind
// the table that would show if a read past the last entry reached a result.
TEST_P(KelvaroKernelOnEachSet, RunLookupsGiveTheBitsOfTableLookup) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    std::mt19937 random(61);
    for (const std::int64_t entries : {std::int64_t{256}, std::int64_t{65536}}) {
        const auto last = static_cast<float>(entries - 1);
        std::vector<float> block(static_cast<std::size_t>(entries) + 1);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (float& v : block) v = value(random);
        block.back() = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> positions;
        std::uniform_real_distribution<float> anywhere(-0.5f, last + 0.5f);
        for (int i = 0; i < 4000; ++i) positions.push_back(anywhere(random));
        for (const float p : {last, std::nextafter(last, 0.0f), last - 0.5f, last + 1.0f, 0.0f, -0.0f, -1.0f, 0.5f,
                              1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            for (int k = 0; k < 9; ++k) positions.push_back(p); // in every lane of a vector
        const auto n = static_cast<std::int64_t>(positions.size());
        // Whole positions, as floats and as integers, for the entries runs.
        std::vector<std::int32_t> whole;
        std::uniform_int_distribution<std::int32_t> entry(0, static_cast<std::int32_t>(entries - 1));
        for (int i = 0; i < 1001; ++i) whole.push_back(entry(random));
        for (const std::int32_t w : {0, static_cast<std::int32_t>(entries - 1), 31, 32, 63, 64, 127, 128, 255})
            if (w < entries) whole.push_back(w);
        const std::vector<float> whole_floats(whole.begin(), whole.end());
        {
            qd::simd::take_ran_record();
            const qd_test::Set_Scope scope(set);
            std::vector<float> values(positions.size());
            qd::kelvaro::lookup_run(block.data(), positions.data(), values.data(), n, entries);
            std::int64_t wrong = 0;
            for (std::size_t i = 0; i < positions.size(); ++i) {
                const float want = qd::kelvaro::table_lookup(block.data(), positions[i], entries);
                wrong += std::memcmp(&want, &values[i], sizeof want) != 0 ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0) << entries << " entries";
            std::vector<float> from_floats(whole.size()), from_integers(whole.size());
            const auto m = static_cast<std::int64_t>(whole.size());
            qd::kelvaro::entries_run(block.data(), whole_floats.data(), from_floats.data(), m, entries);
            qd::kelvaro::entries_run(block.data(), whole.data(), from_integers.data(), m, entries);
            wrong = 0;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const float want = block[static_cast<std::size_t>(whole[i])];
                wrong += std::memcmp(&want, &from_floats[i], sizeof want) != 0 ? 1 : 0;
                wrong += std::memcmp(&want, &from_integers[i], sizeof want) != 0 ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0) << entries << " entries, whole positions";
            expect_ran_up_to(set);
        }
    }
}

// The colour-wide steps of the 8 and 16-bit runs: on each wider instruction
// set each lane must be the baseline copy's bits, on runs of every length they
// take (the widest copy leaves the last eight lanes of a run of 16k + 8 to a
// narrower one), in arrays of just the run's length so that the address
// sanitizer sees any access past it. Random colours, greys, near-greys one
// step off, black, a zero or negative component, and components large enough
// for their squares or sums to overflow; random tables beyond 0 .. 1.
TEST_P(KelvaroKernelOnWiderSets, ColourStepsGiveTheBaselineBits) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    using Step = void (*)(float*, float*, float*, std::int64_t, const float*, std::int64_t, float);
    struct Named_Step {
        const char* name;
        Step step;
    };
    const Named_Step steps[] = {{"brighten_run", qd::kelvaro::brighten_run},
                                {"saturate_run", qd::kelvaro::saturate_run},
                                {"rotate_hue_run", qd::kelvaro::rotate_hue_run}};
    std::mt19937 random(71);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::int64_t changed = 0; // runs the baseline copy changed at all
    for (const std::int64_t entries : {std::int64_t{256}, qd::curve_table_entries_16}) {
        const float max = entries == 256 ? 255.0f : 32768.0f;
        std::vector<float> table(static_cast<std::size_t>(entries));
        for (int round = 0; round < 8; ++round) {
            for (const Named_Step& s : steps) {
                // Brightness tables hold levels, the others shares.
                const float scale = s.step == steps[0].step ? max : 1.0f;
                for (float& v : table) v = (unit(random) * 1.6f - 0.3f) * scale;
                for (std::int64_t n = 8; n <= qd::kelvaro::colour_run_capacity; n += 8) {
                    std::vector<float> in[3];
                    for (auto& c : in) c.resize(static_cast<std::size_t>(n));
                    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                        float c[3];
                        for (float& x : c) x = unit(random) * max;
                        switch (random() % 8) {
                        case 0: c[1] = c[2] = c[0]; break; // grey
                        case 1: c[1] = c[2] = c[0]; c[random() % 3] = std::nextafter(c[0], 2.0f * max); break;
                        case 2: c[0] = c[1] = c[2] = 0.0f; break;
                        case 3: c[random() % 3] = 0.0f; break;
                        case 4: c[random() % 3] = -0.2f * c[0]; break;
                        case 5: c[random() % 3] = 3e19f * (1.0f + unit(random)); break; // its square overflows
                        case 6: for (float& x : c) x = 1.5e38f * (1.0f + unit(random)); break; // the sums too
                        default: break;
                        }
                        for (int k = 0; k < 3; ++k) in[k][i] = c[k];
                    }
                    std::vector<float> want[3];
                    for (const Set on : {Set::baseline, set}) {
                        qd::simd::take_ran_record();
                        const qd_test::Set_Scope scope(on);
                        std::vector<float> out[3] = {in[0], in[1], in[2]};
                        s.step(out[0].data(), out[1].data(), out[2].data(), n, table.data(), entries, max);
                        expect_ran_up_to(on);
                        if (on == Set::baseline) {
                            for (int k = 0; k < 3; ++k) {
                                want[k] = out[k];
                                changed += std::memcmp(out[k].data(), in[k].data(), sizeof(float) * in[k].size()) != 0;
                            }
                            continue;
                        }
                        std::int64_t wrong = 0;
                        for (int k = 0; k < 3; ++k)
                            for (std::size_t i = 0; i < want[k].size(); ++i)
                                wrong += std::memcmp(&out[k][i], &want[k][i], sizeof(float)) != 0 ? 1 : 0;
                        EXPECT_EQ(wrong, 0) << s.name << ", " << entries << " entries, " << n << " lanes, round "
                                            << round;
                    }
                }
            }
        }
    }
    EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, KelvaroKernelOnEachSet, ::testing::ValuesIn(qd_test::every_set), qd_test::Set_Name());
INSTANTIATE_TEST_SUITE_P(Sets, KelvaroKernelOnWiderSets, ::testing::ValuesIn(qd_test::wider_sets), qd_test::Set_Name());

TEST(KelvaroKernelCases, ChecksForAStopAfterEveryRowAndTimesItsTables) {
    const auto input = random_image<qd::Layer_Argb_8u>(16, 10, 1);
    qd_test::Image<qd::Layer_Argb_8u> output(16, 10);
    qd_test::Cpu_Render cpu;
    cpu.threads = 4;
    Kernel<qd::Layer_Argb_8u> kernel;
    kernel.in.input = input.view;
    kernel.in.output = output.view;
    const Curve_Set curves = all_eight();
    set_curves(kernel, curves);
    kernel.run(cpu.context());
    // One check before the kernel, one per row, one after the launch.
    EXPECT_EQ(cpu.abort_checks.load(), 1 + 10 + 1);
    const auto root = cpu.table.root();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->name, "Kelvaro (Cpu)");
    ASSERT_EQ(root->children[0]->children.size(), 1u);
    EXPECT_EQ(root->children[0]->children[0]->name, "init lut (Cpu)");
    EXPECT_EQ(root->children[0]->workload, 2 * 16 * 10 * 4);

    qd_test::Cpu_Render stopping;
    stopping.threads = 1;
    stopping.stop_after = 3; // the third row's check
    EXPECT_THROW(kernel.run(stopping.context()), qd::Exception_Abort);
}

TEST(KelvaroKernelCases, AnEmptyOutputProcessesNoRow) {
    qd_test::Image<qd::Layer_Argb_16u> input(8, 0), output(8, 0);
    qd_test::Cpu_Render cpu;
    Kernel<qd::Layer_Argb_16u> kernel;
    kernel.in.input = input.view;
    kernel.in.output = output.view;
    const Curve_Set curves = all_eight();
    set_curves(kernel, curves);
    kernel.run(cpu.context());
    EXPECT_EQ(cpu.abort_checks.load(), 2);
}

} // namespace
