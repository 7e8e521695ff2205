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
#include "tests/kernels/ran_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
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
// A curve prepared for the tests, once for all of a test's cases on each
// instruction set (preparing an evaluator and the reference are slow, and
// neither depends on the set): its nodes, its evaluator, the inputs it is
// tested at and, unless the test only compares the sets, at each the
// curve's values in double precision (the one value at an input that is no
// number).
struct Prepared_Curve {
    Prepared_Curve(std::vector<Control_Point> curve, float slope, std::vector<float> at, std::string name,
                   bool reference = true)
        : nodes(std::move(curve)), slope(slope), inputs(std::move(at)), name(std::move(name)),
          evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), slope) {
        if (reference)
            for (const float x : inputs)
                wanted.push_back(std::isnan(x) ? std::vector<double>{qd_test::curve_in_double(nodes, x, slope)}
                                               : qd_test::curve_values_in_double(nodes, x, slope));
    }
    Prepared_Curve(const Prepared_Curve&) = delete;
    Prepared_Curve& operator=(const Prepared_Curve&) = delete;

    const std::vector<Control_Point> nodes;
    const float slope;
    const std::vector<float> inputs;
    const std::string name;
    const qd::Curve_Evaluator evaluator;
    std::vector<std::vector<double>> wanted;
};
using Prepared_Curves = std::vector<std::unique_ptr<Prepared_Curve>>;

// Worst difference from the nearest of the curve's values over the inputs,
// in units of the allowed difference, for the evaluator (over the inputs at
// once and one by one) and evaluate_curve_precise; at an input that is no
// number (which no segment holds: the last node's line) they must give the
// curve's value exactly.
double worst_share(const Prepared_Curve& curve, std::string& where) {
    const std::vector<Control_Point>& nodes = curve.nodes;
    const std::vector<float>& inputs = curve.inputs;
    const qd::Curve_Evaluator& evaluator = curve.evaluator;
    const auto count = static_cast<std::int64_t>(nodes.size());
    std::vector<float> values(inputs.size());
    evaluator.evaluate(inputs.data(), values.data(), static_cast<std::int64_t>(inputs.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float got[3] = {values[i], evaluator(inputs[i]),
                              qd::evaluate_curve_precise(nodes.data(), count, inputs[i], curve.slope)};
        const std::vector<double>& wanted = curve.wanted[i];
        if (std::isnan(inputs[i])) {
            const double exact = wanted[0];
            for (const float g : got)
                if (std::isnan(exact) != std::isnan(g) || (!std::isnan(g) && g != exact)) worst = 1e9, where = "x NaN";
            continue;
        }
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

// Random curves of the curve model (some looping) and raw nodes, slopes 0
// and 1: two rounds of 300.
Prepared_Curves model_and_raw_curves() {
    Prepared_Curves curves;
    std::mt19937 random(30);
    for (int made = 0; made < 600; ++made) {
        const int trial = made % 300;
        const bool raw = trial % 2 == 1;
        std::vector<Control_Point> nodes = raw ? raw_curve(random) : model_curve(random);
        const float slope = trial % 3 == 0 ? 0.0f : 1.0f;
        std::vector<float> inputs = inputs_for(nodes, random, 1000); // the reference is slow
        curves.push_back(std::make_unique<Prepared_Curve>(std::move(nodes), slope, std::move(inputs),
                                                          (raw ? "raw curve " : "model curve ") + std::to_string(made)));
    }
    return curves;
}

// Raw curves with values in the millions and nodes far from 0 .. 1, of a
// few and of many segments: two rounds of 40.
Prepared_Curves huge_and_distant_curves() {
    Prepared_Curves curves;
    std::mt19937 random(31);
    for (int made = 0; made < 80; ++made) {
        const int trial = made % 40;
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
        curves.push_back(std::make_unique<Prepared_Curve>(std::move(nodes), 1.0f, std::move(inputs),
                                                          std::to_string(count) + " nodes, curve " +
                                                              std::to_string(made)));
    }
    return curves;
}

// Raw curves of nine to eighty nodes.
Prepared_Curves curves_of_many_segments() {
    Prepared_Curves curves;
    std::mt19937 random(23);
    for (const int count : {9, 10, 17, 33, 64, 65, 66, 80}) {
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<Control_Point> nodes = raw_curve(random, count);
            std::vector<float> inputs = inputs_for(nodes, random, 1000);
            curves.push_back(std::make_unique<Prepared_Curve>(std::move(nodes), 1.0f, std::move(inputs),
                                                              std::to_string(count) + " nodes, curve " +
                                                                  std::to_string(trial)));
        }
    }
    return curves;
}

using qd::simd::Set;

// Every curve within the tolerance, on one instruction set.
void expect_within_tolerance(Set set, const Prepared_Curves& curves) {
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    for (const auto& curve : curves) {
        std::string where;
        EXPECT_LE(worst_share(*curve, where), 1.0) << curve->name << ": " << where;
    }
    qd_test::expect_ran_no_wider_than(set, "the curve evaluator");
}

// One case per instruction set: a set the processor lacks is a skipped
// case that names it.
class Curve_Evaluator_On_Each_Set : public testing::TestWithParam<Set> {};
} // namespace

// The evaluator and evaluate_curve_precise against the curve in double
// precision: random curves of the curve model (some looping) and raw
// nodes (steep segments, handles turning back in x, values up to 40), on
// every instruction set, at inputs inside and far outside 0 .. 1.
// Tolerance: curve_evaluator_tolerance, absolute up to 1, relative beyond.
TEST_P(Curve_Evaluator_On_Each_Set, StaysWithinItsToleranceOfTheCurveInDoublePrecision) {
    QD_SKIP_WITHOUT(GetParam());
    static const Prepared_Curves curves = model_and_raw_curves();
    expect_within_tolerance(GetParam(), curves);
}

// Values in the millions (a relative tolerance), nodes far from 0 .. 1, and
// curves of many segments: beyond 32 the segments' constants are gathered
// rather than permuted, and beyond 64 cells so are the cells' coefficients.
TEST_P(Curve_Evaluator_On_Each_Set, StaysWithinItsToleranceOnHugeValuesDistantNodesAndManySegments) {
    QD_SKIP_WITHOUT(GetParam());
    static const Prepared_Curves curves = huge_and_distant_curves();
    expect_within_tolerance(GetParam(), curves);
}

// Curves of many segments on every instruction set: beyond 32 segments
// their constants are gathered, and past the cells a curve may fit
// while preparing the segments still missing go to evaluate_curve_precise;
// same tolerance.
TEST_P(Curve_Evaluator_On_Each_Set, StaysWithinItsToleranceOnCurvesOfManySegments) {
    QD_SKIP_WITHOUT(GetParam());
    static const Prepared_Curves curves = curves_of_many_segments();
    expect_within_tolerance(GetParam(), curves);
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
// three segments (constants selected), a few, eleven and nineteen (permuted
// from one, two and four registers of AVX2) and seventy (gathered, with
// segments left to evaluate_curve_precise). Each set against the baseline,
// and against itself at other places.
TEST_P(Curve_Evaluator_On_Each_Set, GivesTheBaselinesBitsWhateverTheInputsPlace) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const auto bits_of = [](float v) { return std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v); };
    // The curves and their values on the baseline set.
    static const auto curves = [] {
        std::vector<std::pair<std::unique_ptr<Prepared_Curve>, std::vector<float>>> made;
        std::mt19937 random(33);
        const qd::simd::Baseline_Scope baseline;
        for (int trial = 0; trial < 150; ++trial) {
            const int count = trial % 5 == 4 ? std::vector<int>{70, 20, 12}[trial % 3] : 0;
            std::vector<Control_Point> nodes = trial % 2 == 1 ? raw_curve(random, count) : model_curve(random);
            std::vector<float> inputs = inputs_for(nodes, random);
            auto curve = std::make_unique<Prepared_Curve>(std::move(nodes), 1.0f, std::move(inputs),
                                                          "curve " + std::to_string(trial), false);
            std::vector<float> values(curve->inputs.size());
            curve->evaluator.evaluate(curve->inputs.data(), values.data(), static_cast<std::int64_t>(values.size()));
            made.emplace_back(std::move(curve), std::move(values));
        }
        return made;
    }();
    const qd_test::Set_Scope scope(set);
    for (const auto& [curve, baseline] : curves) {
        const std::vector<float>& inputs = curve->inputs;
        const auto n = static_cast<std::int64_t>(inputs.size());
        std::vector<float> values(inputs.size());
        curve->evaluator.evaluate(inputs.data(), values.data(), n);
        std::vector<float> shifted(inputs.begin() + 3, inputs.end());
        curve->evaluator.evaluate(shifted.data(), shifted.data(), n - 3);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(bits_of(values[i]), bits_of(baseline[i])) << curve->name << " x " << inputs[i];
            if (i % 5 == 0) {
                EXPECT_EQ(bits_of(curve->evaluator(inputs[i])), bits_of(values[i])) << curve->name;
            }
            if (i >= 3) {
                EXPECT_EQ(bits_of(shifted[i - 3]), bits_of(values[i])) << curve->name << " in place";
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
        const Prepared_Curve curve(cases[i], 1.0f, inputs, "case " + std::to_string(i));
        EXPECT_LE(worst_share(curve, where), 1.0) << curve.name << ": " << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, Curve_Evaluator_On_Each_Set, testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());
