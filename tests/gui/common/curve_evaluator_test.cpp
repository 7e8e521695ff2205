// The prepared curve evaluator and evaluate_curve_precise against the curve
// in double precision, written apart in tests/gui/common/curve_in_double.h:
// on random curves of the curve model (some looping) and on raw nodes (steep
// segments, handles that turn back in x), at inputs inside and far outside
// 0..1, on every instruction set.
#include "gui/common/curve.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "kernels/isa/isa.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/curve_in_double.h"
#include "tests/kernels/instruction_sets.h"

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

// Inputs: `spread` of them uniform over -0.5 .. 1.5, every node's x and its
// neighbouring floats, a few edges of the cells the evaluator may cut each
// segment into (a power of two of them, up to 2048) and their neighbouring
// floats, and a few extremes.
std::vector<float> inputs_for(const std::vector<Control_Point>& nodes, std::mt19937& random, int spread = 3000) {
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
    std::vector<float> inputs(static_cast<std::size_t>(spread));
    for (float& x : inputs) x = wide(random);
    for (const Control_Point& n : nodes)
        for (const float x : {n.x, std::nextafter(n.x, -1e30f), std::nextafter(n.x, 1e30f)}) inputs.push_back(x);
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
        const double x0 = nodes[k].x, x3 = nodes[k + 1].x;
        if (!(x0 < x3) || !std::isfinite(x3 - x0)) continue;
        for (int cells = 2; cells <= 2048; cells *= 2) {
            const int i = 1 + static_cast<int>(random() % static_cast<unsigned>(cells - 1));
            const float edge = static_cast<float>(x0 + i * (x3 - x0) / cells);
            for (const float x : {edge, std::nextafter(edge, -1e30f), std::nextafter(edge, 1e30f)}) inputs.push_back(x);
        }
    }
    for (const float x : {0.0f, 1.0f, -0.0f, 1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        inputs.push_back(x);
    return inputs;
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
// Worst difference from the nearest of the curve's values over the inputs,
// in units of the allowed difference, for the evaluator (over the inputs at
// once and one by one) and evaluate_curve_precise; at an input that is no
// number (which no segment holds: the last node's line) they must give the
// curve's value exactly. The evaluator is the nodes' own, prepared by the
// caller.
double worst_share(const qd::Curve_Evaluator& evaluator, const std::vector<Control_Point>& nodes, float slope,
                   const std::vector<float>& inputs, std::string& where) {
    const auto count = static_cast<std::int64_t>(nodes.size());
    std::vector<float> values(inputs.size());
    evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float got[3] = {values[i], evaluator(inputs[i]), qd::evaluate_curve_precise(nodes.data(), count, inputs[i], slope)};
        if (std::isnan(inputs[i])) {
            const double exact = qd_test::curve_in_double(nodes, inputs[i], slope);
            for (const float g : got)
                if (std::isnan(exact) != std::isnan(g) || (!std::isnan(g) && g != exact)) worst = 1e9, where = "x NaN";
            continue;
        }
        const std::vector<double> wanted = qd_test::curve_values_in_double(nodes, inputs[i], slope);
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

double worst_share(const std::vector<Control_Point>& nodes, float slope, const std::vector<float>& inputs,
                   std::string& where) {
    const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), slope);
    return worst_share(evaluator, nodes, slope, inputs, where);
}
} // namespace

// The evaluator and evaluate_curve_precise against the curve in double
// precision: random curves of the curve model (some looping) and raw
// nodes (steep segments, handles turning back in x, values up to 40), with
// and without the wide instruction sets, at inputs inside and far outside
// 0 .. 1. Tolerance: curve_evaluator_tolerance, absolute up to 1, relative
// beyond.
TEST(CurveEvaluator, StaysWithinItsToleranceOfTheCurveInDoublePrecision) {
    std::mt19937 random(30);
    for (bool baseline : {false, true}) {
        std::unique_ptr<qd::simd::Baseline_Scope> scope;
        if (baseline) scope = std::make_unique<qd::simd::Baseline_Scope>();
        for (int trial = 0; trial < 300; ++trial) {
            const bool raw = trial % 2 == 1;
            const std::vector<Control_Point> nodes = raw ? raw_curve(random) : model_curve(random);
            const float slope = trial % 3 == 0 ? 0.0f : 1.0f;
            const std::vector<float> inputs = inputs_for(nodes, random, 1000); // the reference is slow
            std::string where;
            EXPECT_LE(worst_share(nodes, slope, inputs, where), 1.0)
                << (raw ? "raw" : "model") << " curve " << trial << (baseline ? " (baseline)" : "") << ": " << where;
        }
    }
}

// Values in the millions (a relative tolerance), nodes far from 0 .. 1, and
// curves of many segments: beyond 8 and 16 the segments' constants are
// gathered rather than permuted, and beyond 16 and 32 cells so are the
// cells' coefficients.
TEST(CurveEvaluator, StaysWithinItsToleranceOnHugeValuesDistantNodesAndManySegments) {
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
            std::vector<float> inputs = inputs_for(nodes, random, 1000);
            for (float& x : inputs) x += shift;
            std::string where;
            EXPECT_LE(worst_share(nodes, 1.0f, inputs, where), 1.0)
                << count << " nodes, curve " << trial << (avx2 ? " (AVX2)" : "") << ": " << where;
        }
    }
}

// Curves of many segments, each with and without the wide instruction sets:
// beyond sixteen segments their constants are gathered, and past the cells a
// curve may fit while preparing the segments still missing go to
// evaluate_curve_precise; same tolerance.
TEST(CurveEvaluator, StaysWithinItsToleranceOnCurvesOfManySegments) {
    std::mt19937 random(23);
    for (const int count : {9, 10, 17, 33, 64, 65, 66, 80}) {
        for (int trial = 0; trial < 6; ++trial) {
            const std::vector<Control_Point> nodes = raw_curve(random, count);
            const qd::Curve_Evaluator evaluator(nodes.data(), count, 1.0f);
            const std::vector<float> inputs = inputs_for(nodes, random, 1000);
            for (bool baseline : {false, true}) {
                std::unique_ptr<qd::simd::Baseline_Scope> scope;
                if (baseline) scope = std::make_unique<qd::simd::Baseline_Scope>();
                std::string where;
                EXPECT_LE(worst_share(evaluator, nodes, 1.0f, inputs, where), 1.0)
                    << count << " nodes, curve " << trial << (baseline ? " (baseline)" : "") << ": " << where;
            }
        }
    }
}

TEST(CurveEvaluator, FollowsTheCurveOnTheSpecialNodeSets) {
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
            const qd::Curve_Evaluator evaluator(cases[i].data(), count, slope);
            std::vector<float> inputs = inputs_for(cases[i], random, 300);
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

// The cells read in sixteen lanes (AVX-512), eight (AVX2) and four give the
// same bits, and a value depends on its input alone: on curves of one to
// three segments (constants selected), a few (permuted), twenty and seventy
// (gathered, the last with segments left to evaluate_curve_precise).
TEST(CurveEvaluator, GivesTheSameBitsOnEveryInstructionSetAndPlace) {
    std::mt19937 random(33);
    const auto bits_of = [](float v) { return std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v); };
    for (int trial = 0; trial < 150; ++trial) {
        const int count = trial % 5 == 4 ? (trial % 3 == 0 ? 70 : 20) : 0;
        const std::vector<Control_Point> nodes = trial % 2 == 1 ? raw_curve(random, count) : model_curve(random);
        const std::vector<float> inputs = inputs_for(nodes, random);
        const auto n = static_cast<std::int64_t>(inputs.size());
        const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
        std::vector<float> widest(inputs.size()), avx2(inputs.size()), baseline(inputs.size());
        for (const qd_test::Instruction_Set set : qd_test::instruction_sets) {
            const qd_test::Instruction_Set_Scope scope(set);
            std::vector<float>& values = set == qd_test::Instruction_Set::widest ? widest
                                         : set == qd_test::Instruction_Set::avx2 ? avx2
                                                                                   : baseline;
            evaluator.evaluate(inputs.data(), values.data(), n);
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
// curve and leave it to evaluate_curve_precise, the rest of the segment keeps its
// cells. Inputs spread over the nodes and crowded towards the upright ends.
TEST(CurveEvaluator, StaysWithinItsToleranceWhereASegmentStandsUpright) {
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
        EXPECT_LE(worst_share(cases[i], 1.0f, inputs, where), 1.0) << "case " << i << ": " << where;
    }
}
