// The prepared curve evaluator against evaluate_curve itself, on random
// curves of the curve model and on raw nodes (steep segments, handles that
// turn back in x, looping curves), at inputs inside and far outside 0..1.
#include "gui/common/curve.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "kernels/simd.h"
#include "tests/gui/common/curve_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qd::Control_Point;

// The allowed difference: 1e-6 for values up to 1 in magnitude, 1e-6 of the
// value beyond.
double allowed(double exact) { return qd::curve_evaluator_tolerance * std::max(1.0, std::fabs(exact)); }

// Inputs: uniform over -0.5 .. 1.5, every node's x and its neighbouring
// floats, and a few extremes.
std::vector<float> inputs_for(const std::vector<Control_Point>& nodes, std::mt19937& random) {
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
    std::vector<float> inputs(3000);
    for (float& x : inputs) x = wide(random);
    for (const Control_Point& n : nodes)
        for (const float x : {n.x, std::nextafter(n.x, -1e30f), std::nextafter(n.x, 1e30f)}) inputs.push_back(x);
    // Edges of the evaluator's table cells (1024 over the nodes' range) and
    // their neighbouring floats.
    if (nodes.size() >= 2 && nodes.front().x < nodes.back().x) {
        const double first = nodes.front().x;
        const double width = (static_cast<double>(nodes.back().x) - first) / 1024.0;
        for (int i = 0; i <= 1024; i += 1 + static_cast<int>(random() % 61)) {
            const float edge = static_cast<float>(first + i * width);
            for (const float x : {edge, std::nextafter(edge, -1e30f), std::nextafter(edge, 1e30f)}) inputs.push_back(x);
        }
    }
    for (const float x : {0.0f, 1.0f, -0.0f, 1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        inputs.push_back(x);
    return inputs;
}

// Worst difference over the inputs, in units of the allowed difference; NaN
// must meet NaN.
double worst_share(const std::vector<Control_Point>& nodes, float slope, const std::vector<float>& inputs,
                   std::string& where) {
    const auto count = static_cast<std::int64_t>(nodes.size());
    const qd::Curve_Evaluator evaluator(nodes.data(), count, slope);
    std::vector<float> values(inputs.size());
    evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float exact = qd::evaluate_curve(nodes.data(), count, inputs[i], slope);
        const float one = evaluator(inputs[i]);
        double share;
        if (std::isnan(exact) || std::isnan(values[i]) || std::isnan(one))
            share = std::isnan(exact) && std::isnan(values[i]) && std::isnan(one) ? 0.0 : 1e9;
        else if (std::isinf(exact) || std::isinf(values[i]))
            share = exact == values[i] && exact == one ? 0.0 : 1e9;
        else
            share = std::max(std::fabs(double{values[i]} - exact), std::fabs(double{one} - exact)) / allowed(exact);
        if (share > worst) {
            worst = share;
            where = "x " + std::to_string(inputs[i]) + " exact " + std::to_string(exact) + " got " +
                    std::to_string(values[i]);
        }
    }
    return worst;
}

// Curves the curve model makes: two to seven points, smooth or linear,
// some looping, values a little beyond 0..1.
std::vector<Control_Point> model_curve(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int points = 2 + static_cast<int>(random() % 6);
    std::vector<qd_test::Curve_Point_Spec> spec;
    for (int i = 0; i < points; ++i)
        spec.push_back({(static_cast<float>(i) + 0.9f * unit(random)) / static_cast<float>(points),
                        1.4f * unit(random) - 0.2f, static_cast<std::int32_t>(random() % 2)});
    const bool loop = random() % 4 == 0;
    qd::Curve curve = qd_test::make_curve(spec, loop);
    return qd::Curve_Proxy(&curve).control_points();
}

// Raw nodes: sorted x, some segments a hundred or a million times narrower
// than their rise, handles of any length (some reaching past the next node,
// so that x(t) turns back), values up to 40 in magnitude.
// Two to seven nodes, or `count` of them in about the same width.
std::vector<Control_Point> raw_curve(std::mt19937& random, int count = 0) {
    const float spread = count == 0 ? 0.5f : 2.5f / static_cast<float>(count);
    if (count == 0) count = 2 + static_cast<int>(random() % 6);
    return qd_test::random_raw_nodes(random, count, spread);
}

TEST(CurveEvaluator, StaysWithinItsToleranceOfEvaluateCurveOnRandomCurves) {
    std::mt19937 random(20);
    for (bool baseline : {false, true}) {
        std::unique_ptr<qd::simd::Baseline_Scope> scope;
        if (baseline) scope = std::make_unique<qd::simd::Baseline_Scope>();
        for (int trial = 0; trial < 400; ++trial) {
            const bool raw = trial % 2 == 1;
            const std::vector<Control_Point> nodes = raw ? raw_curve(random) : model_curve(random);
            const float slope = trial % 3 == 0 ? 0.0f : 1.0f;
            const std::vector<float> inputs = inputs_for(nodes, random);
            std::string where;
            EXPECT_LE(worst_share(nodes, slope, inputs, where), 1.0)
                << (raw ? "raw" : "model") << " curve " << trial << (baseline ? " (baseline)" : "") << ": " << where;
        }
    }
}

// Values in the millions, where the tolerance is relative, and a curve whose
// x range lies far from 0..1.
TEST(CurveEvaluator, StaysWithinItsToleranceOnHugeValuesAndDistantNodes) {
    std::mt19937 random(24);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Control_Point> nodes = raw_curve(random);
        const float grow = trial % 2 == 0 ? 3e6f : 1.0f;
        const float shift = trial % 2 == 1 ? 250.0f : 0.0f;
        for (Control_Point& n : nodes) {
            n.y *= grow, n.in_y *= grow, n.out_y *= grow;
            n.x += shift;
        }
        std::vector<float> inputs = inputs_for(nodes, random);
        for (float& x : inputs) x += shift;
        std::string where;
        EXPECT_LE(worst_share(nodes, 1.0f, inputs, where), 1.0) << "curve " << trial << ": " << where;
    }
}

// Beyond eight segments the inputs are sorted by a count and a scatter, and
// beyond 64 they go to evaluate_curve one by one; same tolerance.
TEST(CurveEvaluator, StaysWithinItsToleranceOnCurvesOfManySegments) {
    std::mt19937 random(23);
    for (bool baseline : {false, true}) {
        std::unique_ptr<qd::simd::Baseline_Scope> scope;
        if (baseline) scope = std::make_unique<qd::simd::Baseline_Scope>();
        for (const int count : {9, 10, 17, 33, 64, 65, 66, 80}) {
            for (int trial = 0; trial < 6; ++trial) {
                const std::vector<Control_Point> nodes = raw_curve(random, count);
                const std::vector<float> inputs = inputs_for(nodes, random);
                std::string where;
                EXPECT_LE(worst_share(nodes, 1.0f, inputs, where), 1.0)
                    << count << " nodes, curve " << trial << (baseline ? " (baseline)" : "") << ": " << where;
            }
        }
    }
}

TEST(CurveEvaluator, FollowsEvaluateCurveOnTheSpecialNodeSets) {
    const float big = 3e38f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<Control_Point>> cases = {
        {},
        {{0.4f, 0.3f, -0.1f, 0.0f, 0.1f, 0.0f}},
        // Two nodes at one x, a node at the float limit, unsorted nodes and
        // a node that is no number.
        {{0.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, -0.1f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, big, big}, {big, big, -big, -big, 0.0f, 0.0f}},
        {{0.6f, 0.0f, -0.1f, 0.0f, 0.1f, 0.1f}, {0.2f, 1.0f, -0.1f, 0.0f, 0.1f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f}, {nan, 1.0f, -0.3f, 0.0f, 0.0f, 0.0f}},
        // A straight segment whose cubic term vanishes, and a flat one.
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.25f}, {0.75f, 0.75f, -0.25f, -0.25f, 0.0f, 0.0f}},
        {{0.0f, 0.5f, 0.0f, 0.0f, 0.3f, 0.0f}, {1.0f, 0.5f, -0.3f, 0.0f, 0.0f, 0.0f}},
    };
    std::mt19937 random(21);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string where;
        for (const float slope : {0.0f, 1.0f, 2.5f})
            EXPECT_LE(worst_share(cases[i], slope, inputs_for(cases[i], random), where), 1.0) << "case " << i << ": " << where;
    }
}

TEST(CurveEvaluator, AValueDependsOnItsInputAloneNotOnItsNeighboursOrPlace) {
    std::mt19937 random(22);
    const std::vector<Control_Point> nodes = model_curve(random);
    const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
    std::vector<float> inputs = inputs_for(nodes, random);
    std::vector<float> whole(inputs.size());
    evaluator.evaluate(inputs.data(), whole.data(), static_cast<std::int64_t>(inputs.size()));
    for (std::size_t i = 0; i < inputs.size(); i += 7) {
        const float one = evaluator(inputs[i]);
        EXPECT_TRUE(one == whole[i] || (std::isnan(one) && std::isnan(whole[i]))) << inputs[i];
    }
    // In place, from an odd start.
    std::vector<float> shifted(inputs.begin() + 3, inputs.end());
    evaluator.evaluate(shifted.data(), shifted.data(), static_cast<std::int64_t>(shifted.size()));
    for (std::size_t i = 0; i < shifted.size(); ++i)
        EXPECT_TRUE(shifted[i] == whole[i + 3] || (std::isnan(shifted[i]) && std::isnan(whole[i + 3])));
}

// The table road in sixteen lanes (AVX-512), eight (AVX2) and four gives the
// same bits: which one a processor takes changes no value.
TEST(CurveEvaluator, GivesTheSameBitsOnEveryInstructionSet) {
    std::mt19937 random(23);
    const auto bits_of = [](float v) { return std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v); };
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<Control_Point> nodes = trial % 2 == 1 ? raw_curve(random) : model_curve(random);
        const std::vector<float> inputs = inputs_for(nodes, random);
        const auto n = static_cast<std::int64_t>(inputs.size());
        const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
        std::vector<float> widest(inputs.size()), avx2(inputs.size()), baseline(inputs.size());
        evaluator.evaluate(inputs.data(), widest.data(), n);
        {
            const qd::simd::Avx2_Only_Scope scope;
            evaluator.evaluate(inputs.data(), avx2.data(), n);
        }
        {
            const qd::simd::Baseline_Scope scope;
            evaluator.evaluate(inputs.data(), baseline.data(), n);
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(bits_of(widest[i]), bits_of(avx2[i])) << "curve " << trial << " x " << inputs[i];
            EXPECT_EQ(bits_of(avx2[i]), bits_of(baseline[i])) << "curve " << trial << " x " << inputs[i];
        }
    }
}

} // namespace

// Inputs the table cells leave are answered by evaluate_curve's own
// operations: beyond the end nodes the line along the end handle, and on a
// segment whose one-root solution has rounding noise too large for cells
// (cube roots of about 2 that cancel to a t in 0..1) the closed form itself.
// Exact: the same bits as evaluate_curve, with every instruction set.
TEST(CurveEvaluator, GivesEvaluateCurvesBitsWhereTheCellsLeaveTheInput) {
    const auto bits_of = [](float v) { return std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v); };
    const auto check = [&](const std::vector<Control_Point>& nodes, const std::vector<float>& inputs,
                           const std::string& name) {
        const auto count = static_cast<std::int64_t>(nodes.size());
        const qd::Curve_Evaluator evaluator(nodes.data(), count, 1.0f);
        for (const bool avx2_only : {false, true}) {
            std::unique_ptr<qd::simd::Avx2_Only_Scope> scope;
            if (avx2_only) scope = std::make_unique<qd::simd::Avx2_Only_Scope>();
            std::vector<float> values(inputs.size());
            evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
            int wrong = 0;
            for (std::size_t i = 0; i < inputs.size() && wrong < 5; ++i) {
                const float exact = qd::evaluate_curve(nodes.data(), count, inputs[i], 1.0f);
                if (bits_of(values[i]) == bits_of(exact)) continue;
                ++wrong;
                ADD_FAILURE() << name << (avx2_only ? " (AVX2)" : "") << ": x " << inputs[i] << " exact " << exact
                              << " got " << values[i];
            }
        }
    };
    std::mt19937 random(25);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<Control_Point> nodes = trial % 2 == 1 ? raw_curve(random) : model_curve(random);
        const float first = nodes.front().x, last = nodes.back().x;
        std::uniform_real_distribution<float> reach(0.0f, 2.0f);
        std::vector<float> inputs = {first, last, std::nextafter(last, 1e30f), -1e30f, 1e30f};
        for (int i = 0; i < 200; ++i) inputs.push_back(i % 2 == 0 ? first - reach(random) : last + reach(random));
        check(nodes, inputs, "curve " + std::to_string(trial) + " beyond its nodes");
    }
    // The blue curve of Kelvaro's benchmark, as the effect builds it.
    const float neutral = qd::curve_neutral_slope.exchange(1.0f);
    qd::Curve curve = qd_test::make_curve({{0.0f, 0.05f, 1}, {0.5f, 0.45f, 1}, {1.0f, 1.0f, 1}});
    qd::curve_neutral_slope = neutral;
    const std::vector<Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
    std::uniform_real_distribution<float> right_segment(0.5f, 1.0f);
    std::vector<float> inputs(20000);
    for (float& x : inputs) x = right_segment(random);
    check(nodes, inputs, "noisy segment");
}

// ---------------------------------------------------------------- precise

namespace {

constexpr double float_max = std::numeric_limits<float>::max();

double held(double v) { return v > float_max ? float_max : (v < -float_max ? -float_max : v); }

double bezier(const double (&v)[4], double t) {
    const double s = 1.0 - t;
    return s * s * s * v[0] + 3.0 * s * s * t * v[1] + 3.0 * s * t * t * v[2] + t * t * t * v[3];
}

// The curve's values at x in double precision, written apart from the
// evaluator: beyond the nodes the end handles' lines (flat for a handle of
// no horizontal extent); inside, the first segment that ends at or right of
// x, its control points summed in double, x(t) = x solved by bisection where
// x(t) rises through [0, 1] (one value), and otherwise every root found
// along the segment (a value for each, the evaluator's choice among them
// being evaluate_curve's rule), or the nearer end where x(t) misses x.
std::vector<double> curve_values(const std::vector<Control_Point>& nodes, double x, double slope) {
    if (nodes.empty()) return {held(slope == 0.0 ? 0.0 : x * slope)};
    if (nodes.size() == 1) return {held(slope == 0.0 ? nodes[0].y : nodes[0].y + (x - nodes[0].x) * slope)};
    const auto line = [&](const Control_Point& n, double hx, double hy) {
        return held(hx == 0.0 || hy == 0.0 ? static_cast<double>(n.y) : n.y + (x - n.x) * (hy / hx));
    };
    if (x <= nodes[0].x) return {line(nodes[0], nodes[0].out_x, nodes[0].out_y)};
    std::size_t k = 0;
    while (k + 1 < nodes.size() && !(nodes[k + 1].x >= x)) ++k;
    if (k + 1 == nodes.size()) return {line(nodes.back(), nodes.back().in_x, nodes.back().in_y)};
    const Control_Point& p = nodes[k];
    const Control_Point& q = nodes[k + 1];
    const double X[4] = {p.x, static_cast<double>(p.x) + p.out_x, static_cast<double>(q.x) + q.in_x, q.x};
    const double Y[4] = {p.y, static_cast<double>(p.y) + p.out_y, static_cast<double>(q.y) + q.in_y, q.y};
    const auto root_between = [&](double lo, double hi) {
        const bool rising = bezier(X, lo) < x;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((bezier(X, mid) < x) == rising ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // x(t) is monotone between the zeros of its derivative, a quadratic in
    // Bernstein form: at most one root in each piece.
    const double d0 = X[1] - X[0], d1 = X[2] - X[1], d2 = X[3] - X[2];
    const double qa = d0 - 2.0 * d1 + d2, qb = 2.0 * (d1 - d0), qc = d0;
    std::vector<double> edges = {0.0};
    if (qa != 0.0) {
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0)
            for (const double sign : {-1.0, 1.0}) edges.push_back((-qb + sign * std::sqrt(disc)) / (2.0 * qa));
    } else if (qb != 0.0) {
        edges.push_back(-qc / qb);
    }
    edges.push_back(1.0);
    std::sort(edges.begin() + 1, edges.end() - 1);
    std::vector<double> pieces;
    for (const double e : edges)
        if (e >= 0.0 && e <= 1.0 && (pieces.empty() || e > pieces.back())) pieces.push_back(e);
    std::vector<double> values;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const double lo = pieces[i], hi = pieces[i + 1];
        const double f_lo = bezier(X, lo) - x, f_hi = bezier(X, hi) - x;
        if (f_lo == 0.0) values.push_back(held(bezier(Y, lo)));
        if (f_hi == 0.0) values.push_back(held(bezier(Y, hi)));
        if ((f_lo < 0.0) != (f_hi < 0.0) && f_lo != 0.0 && f_hi != 0.0)
            values.push_back(held(bezier(Y, root_between(lo, hi))));
    }
    if (pieces.size() == 2 && values.size() == 1) return values; // x(t) monotone: the one root
    // Where x(t) turns back the rule may take a root a hair outside the
    // segment, clamped to its end, or miss x: the ends' values count too.
    values.push_back(held(Y[0]));
    values.push_back(held(Y[3]));
    return values;
}

// Worst difference from the nearest of the curve's values over the inputs,
// in units of the allowed difference, for the precise evaluator (over the
// inputs at once and one by one) and evaluate_curve_precise; NaN must meet
// NaN.
double worst_precise_share(const std::vector<Control_Point>& nodes, float slope, const std::vector<float>& inputs,
                           std::string& where) {
    const auto count = static_cast<std::int64_t>(nodes.size());
    const qd::Curve_Evaluator evaluator(nodes.data(), count, slope, qd::Curve_Evaluator::Reference::precise);
    std::vector<float> values(inputs.size());
    evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float got[3] = {values[i], evaluator(inputs[i]), qd::evaluate_curve_precise(nodes.data(), count, inputs[i], slope)};
        if (std::isnan(inputs[i])) {
            for (const float g : got) {
                const float exact = qd::evaluate_curve(nodes.data(), count, inputs[i], slope);
                if (std::isnan(exact) != std::isnan(g) || (!std::isnan(g) && g != exact)) worst = 1e9, where = "x NaN";
            }
            continue;
        }
        const std::vector<double> wanted = curve_values(nodes, inputs[i], slope);
        for (int which = 0; which < 3; ++which) {
            const float g = got[which];
            double share = 1e9;
            for (const double w : wanted) {
                if (std::isnan(w) || std::isnan(g)) {
                    if (std::isnan(w) && std::isnan(g)) share = 0.0;
                    continue;
                }
                share = std::min(share, std::fabs(double{g} - w) / allowed(w));
            }
            if (share > worst) {
                worst = share;
                where = "x " + std::to_string(inputs[i]) + " want " + std::to_string(wanted[0]) + " got " +
                        std::to_string(g) + (which == 2 ? " (evaluate_curve_precise)" : " (evaluator)") +
                        " of " + std::to_string(wanted.size()) + " values";
            }
        }
    }
    return worst;
}

} // namespace

// The precise evaluator and evaluate_curve_precise against the curve in
// double precision: random curves of the curve model (some looping) and raw
// nodes (steep segments, handles turning back in x, values up to 40), with
// and without the wide instruction sets, at inputs inside and far outside
// 0 .. 1. Tolerance: curve_evaluator_tolerance, absolute up to 1, relative
// beyond.
TEST(CurveEvaluatorPrecise, StaysWithinItsToleranceOfTheCurveInDoublePrecision) {
    std::mt19937 random(30);
    for (bool baseline : {false, true}) {
        std::unique_ptr<qd::simd::Baseline_Scope> scope;
        if (baseline) scope = std::make_unique<qd::simd::Baseline_Scope>();
        for (int trial = 0; trial < 300; ++trial) {
            const bool raw = trial % 2 == 1;
            const std::vector<Control_Point> nodes = raw ? raw_curve(random) : model_curve(random);
            const float slope = trial % 3 == 0 ? 0.0f : 1.0f;
            std::vector<float> inputs = inputs_for(nodes, random);
            inputs.resize(inputs.size() / 3); // the reference is slow
            for (const Control_Point& n : nodes) inputs.push_back(n.x);
            std::string where;
            EXPECT_LE(worst_precise_share(nodes, slope, inputs, where), 1.0)
                << (raw ? "raw" : "model") << " curve " << trial << (baseline ? " (baseline)" : "") << ": " << where;
        }
    }
}

// Values in the millions (a relative tolerance), nodes far from 0 .. 1, and
// curves of many segments: beyond 8 and 16 the segments' constants are
// gathered rather than permuted, and beyond 16 and 32 cells so are the
// cells' coefficients.
TEST(CurveEvaluatorPrecise, StaysWithinItsToleranceOnHugeValuesDistantNodesAndManySegments) {
    std::mt19937 random(31);
    for (bool avx2 : {false, true}) {
        std::unique_ptr<qd::simd::Avx2_Only_Scope> scope;
        if (avx2) scope = std::make_unique<qd::simd::Avx2_Only_Scope>();
        for (int trial = 0; trial < 40; ++trial) {
            const int count = trial < 20 ? 0 : std::vector<int>{5, 9, 10, 17, 18, 33, 41, 42}[trial % 8];
            std::vector<Control_Point> nodes = raw_curve(random, count);
            const float grow = trial % 2 == 0 ? 3e6f : 1.0f;
            const float shift = trial % 4 == 1 ? 250.0f : 0.0f;
            for (Control_Point& n : nodes) {
                n.y *= grow, n.in_y *= grow, n.out_y *= grow;
                n.x += shift;
            }
            std::vector<float> inputs = inputs_for(nodes, random);
            inputs.resize(inputs.size() / 3);
            for (float& x : inputs) x += shift;
            std::string where;
            EXPECT_LE(worst_precise_share(nodes, 1.0f, inputs, where), 1.0)
                << count << " nodes, curve " << trial << (avx2 ? " (AVX2)" : "") << ": " << where;
        }
    }
}

TEST(CurveEvaluatorPrecise, FollowsTheCurveOnTheSpecialNodeSets) {
    const float big = 3e38f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<Control_Point>> cases = {
        {},
        {{0.4f, 0.3f, -0.1f, 0.0f, 0.1f, 0.0f}},
        // Two nodes at one x, nodes at the float limit, unsorted nodes, a
        // node x and a node y that are no number, an infinite value.
        {{0.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, -0.1f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, big, big}, {big, big, -big, -big, 0.0f, 0.0f}},
        {{-big, -big, 0.0f, 0.0f, big, big}, {big, big, -big, -big, 0.0f, 0.0f}},
        {{0.0f, big, 0.0f, 0.0f, 0.3f, big}, {1.0f, -big, -0.3f, -big, 0.0f, 0.0f}},
        {{0.6f, 0.0f, -0.1f, 0.0f, 0.1f, 0.1f}, {0.2f, 1.0f, -0.1f, 0.0f, 0.1f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f}, {nan, 1.0f, -0.3f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, nan, 0.0f, 0.0f, 0.3f, 0.0f}, {1.0f, nan, -0.3f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, inf, 0.0f, 0.0f, 0.3f, 0.0f}, {1.0f, 0.5f, -0.3f, 0.0f, 0.0f, 0.0f}},
        // A straight segment whose cubic term vanishes, a flat one, and one
        // with no handles (x(t) stands still at both ends).
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.25f}, {0.75f, 0.75f, -0.25f, -0.25f, 0.0f, 0.0f}},
        {{0.0f, 0.5f, 0.0f, 0.0f, 0.3f, 0.0f}, {1.0f, 0.5f, -0.3f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    std::mt19937 random(32);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto count = static_cast<std::int64_t>(cases[i].size());
        for (const float slope : {0.0f, 1.0f, 2.5f}) {
            const qd::Curve_Evaluator evaluator(cases[i].data(), count, slope, qd::Curve_Evaluator::Reference::precise);
            std::vector<float> inputs = inputs_for(cases[i], random);
            inputs.resize(300);
            for (const float x : {0.0f, 0.5f, 1.0f, 1e30f, -1e30f, inf, -inf, nan}) inputs.push_back(x);
            std::vector<float> values(inputs.size());
            evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
            bool sorted = true;
            for (std::size_t k = 1; k < cases[i].size(); ++k) sorted = sorted && cases[i][k - 1].x <= cases[i][k].x;
            const bool finite_nodes = i != 7 && i != 8 && i != 9;
            for (std::size_t j = 0; j < inputs.size(); ++j) {
                const float precise = qd::evaluate_curve_precise(cases[i].data(), count, inputs[j], slope);
                // Finite nodes give a finite value at any input but no number.
                if (finite_nodes && !std::isnan(inputs[j])) {
                    EXPECT_TRUE(std::isfinite(precise)) << "case " << i << " x " << inputs[j];
                    EXPECT_TRUE(std::isfinite(values[j])) << "case " << i << " x " << inputs[j];
                }
                if (!sorted || std::isnan(precise)) {
                    EXPECT_TRUE(values[j] == precise || (std::isnan(values[j]) && std::isnan(precise)))
                        << "case " << i << " x " << inputs[j];
                    continue;
                }
                EXPECT_LE(std::fabs(double{values[j]} - precise), allowed(precise)) << "case " << i << " x " << inputs[j];
            }
        }
    }
}

// The precise road in sixteen lanes (AVX-512), eight (AVX2) and four gives
// the same bits, and a value depends on its input alone.
TEST(CurveEvaluatorPrecise, GivesTheSameBitsOnEveryInstructionSetAndPlace) {
    std::mt19937 random(33);
    const auto bits_of = [](float v) { return std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v); };
    for (int trial = 0; trial < 150; ++trial) {
        const int count = trial % 5 == 4 ? 20 : 0;
        const std::vector<Control_Point> nodes = trial % 2 == 1 ? raw_curve(random, count) : model_curve(random);
        const std::vector<float> inputs = inputs_for(nodes, random);
        const auto n = static_cast<std::int64_t>(inputs.size());
        const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f,
                                            qd::Curve_Evaluator::Reference::precise);
        std::vector<float> widest(inputs.size()), avx2(inputs.size()), baseline(inputs.size());
        evaluator.evaluate(inputs.data(), widest.data(), n);
        {
            const qd::simd::Avx2_Only_Scope scope;
            evaluator.evaluate(inputs.data(), avx2.data(), n);
        }
        {
            const qd::simd::Baseline_Scope scope;
            evaluator.evaluate(inputs.data(), baseline.data(), n);
        }
        std::vector<float> shifted(inputs.begin() + 3, inputs.end());
        evaluator.evaluate(shifted.data(), shifted.data(), n - 3);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(bits_of(widest[i]), bits_of(avx2[i])) << "curve " << trial << " x " << inputs[i];
            EXPECT_EQ(bits_of(avx2[i]), bits_of(baseline[i])) << "curve " << trial << " x " << inputs[i];
            if (i % 5 == 0) {
                EXPECT_EQ(bits_of(evaluator(inputs[i])), bits_of(widest[i])) << "curve " << trial;
            }
            if (i >= 3) {
                EXPECT_EQ(bits_of(shifted[i - 3]), bits_of(widest[i])) << "curve " << trial << " in place";
            }
        }
    }
}

// Handles of no horizontal extent stand a segment upright at its end (an
// inverted curve that starts flat): the cells near that end cannot fit the
// curve and leave it to the exact road, the rest of the segment keeps its
// cells. Inputs spread over the nodes and crowded towards the upright ends.
TEST(CurveEvaluatorPrecise, StaysWithinItsToleranceWhereASegmentStandsUpright) {
    const std::vector<std::vector<Control_Point>> cases = {
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f}, {1.0f, 1.0f, -0.3f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f}, {1.0f, 1.0f, 0.0f, -0.3f, 0.0f, 0.0f}},
        {{0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.4f}, {0.5f, 0.6f, -0.1f, -0.1f, 0.1f, 0.1f}, {1.0f, 0.9f, 0.0f, -0.2f, 0.0f, 0.0f}},
    };
    std::mt19937 random(34);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<float> inputs;
        for (int j = 0; j < 600; ++j) inputs.push_back(unit(random));
        for (int j = 0; j < 200; ++j) {
            const float near = std::pow(10.0f, -9.0f * unit(random));
            inputs.push_back(near);
            inputs.push_back(1.0f - near);
            inputs.push_back(0.5f + near);
            inputs.push_back(0.5f - near);
        }
        std::string where;
        EXPECT_LE(worst_precise_share(cases[i], 1.0f, inputs, where), 1.0) << "case " << i << ": " << where;
    }
}
