// Curve evaluation against a double-precision Bezier reference solved by
// bisection, the solver's root choices, and the channel values of colours.
#include "gui/common/curve.h"
#include "gui/common/curve_evaluation.h"
#include "tests/gui/common/curve_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using qd::Control_Point;

// ---------------------------------------------------------------- reference

// The curve's value in double precision: outside the nodes the straight
// continuation along the end handle (flat for a handle of no horizontal
// extent), inside the first segment whose end is at or right of x, solved for
// t by bisection on the monotone x(t).
double reference_value(const std::vector<Control_Point>& nodes, double x, double slope) {
    // With no nodes the curve is the line through the origin, and with one node the line through
    // that node, both at the given slope. The node's handles play no part.
    if (nodes.empty()) return x * slope;
    if (nodes.size() == 1) return nodes[0].y + (x - nodes[0].x) * slope;
    // The continuation starts at node n and follows the handle's direction. A handle of (-0.1,
    // 0.2) has slope -2, so 0.2 to the right of a node at height 0.4 the value is 0. The test for
    // hx == 0 keeps the division from giving infinity or NaN.
    auto line = [&](const Control_Point& n, double hx, double hy) {
        return hx == 0.0 ? static_cast<double>(n.y) : n.y + (x - n.x) * (hy / hx);
    };
    // The left continuation uses the first node's out handle, the one that shapes the curve just
    // inside. At x equal to the node the distance is 0 and the node's y comes back.
    if (x <= nodes[0].x) return line(nodes[0], nodes[0].out_x, nodes[0].out_y);
    std::size_t k = 0;
    while (k + 1 < nodes.size() && !(nodes[k + 1].x >= x)) ++k;
    // The search ran past the last node, so x lies to the right of them all. Otherwise nodes[k].x
    // < x <= nodes[k + 1].x holds here, which the bisection needs to start from. Of two nodes at
    // one x, the search stops at the earlier.
    if (k + 1 == nodes.size()) return line(nodes.back(), nodes.back().in_x, nodes.back().in_y);
    const Control_Point& p = nodes[k];
    const Control_Point& q = nodes[k + 1];
    // Handles are stored as offsets from their node. One operand is widened before each sum so
    // that the addition is done in double and the reference carries no single-precision rounding.
    const double X[4] = {p.x, static_cast<double>(p.x) + p.out_x, static_cast<double>(q.x) + q.in_x, q.x};
    const double Y[4] = {p.y, static_cast<double>(p.y) + p.out_y, static_cast<double>(q.y) + q.in_y, q.y};
    auto bezier = [](const double (&v)[4], double t) {
        const double s = 1.0 - t;
        return s * s * s * v[0] + 3.0 * s * s * t * v[1] + 3.0 * s * t * t * v[2] + t * t * t * v[3];
    };
    double lo = 0.0;
    double hi = 1.0;
    // Each pass halves the interval, so 200 passes go far beyond what a double near 1 can resolve,
    // and the error left comes from rounding and not from stopping early.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        // Keeps x(lo) < x <= x(hi) from pass to pass. On a stretch where x(t) stands still at x,
        // this leads to its left end.
        if (bezier(X, mid) < x) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return bezier(Y, 0.5 * (lo + hi));
}

// The t of one segment by bisection, for the solver's own tests.
double reference_t(double x0, double x1, double x2, double x3, double x) {
    // The same bisection as in reference_value, but it takes absolute control positions instead of
    // offsets and returns the parameter itself. x has to lie between x0 and x3.
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double s = 1.0 - mid;
        const double v = s * s * s * x0 + 3.0 * s * s * mid * x1 + 3.0 * s * mid * mid * x2 + mid * mid * mid * x3;
        if (v < x) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

// Coefficients of d + c t + b t^2 + a t^3, lowest power first, in the order in which
// solve_bezier_cubic takes its arguments.
struct Cubic {
    double d, c, b, a;
};

Cubic segment_cubic(double x0, double x1, double x2, double x3) {
    // Expands the Bezier form into powers of t. Evenly spaced positions 0, 0.25, 0.5, 0.75 give d
    // = 0, c = 0.75, b = 0 and a = 0, a straight line in t.
    return Cubic{x0, 3.0 * x1 - 3.0 * x0, 3.0 * x0 - 6.0 * x1 + 3.0 * x2, x3 - 3.0 * x2 + 3.0 * x1 - x0};
}

// The discriminant of the reduced cubic, from the textbook reduction.
double discriminant(const Cubic& k, double x) {
    // Dividing by a and shifting t by b / (3a) leaves s^3 + p s + q = 0. A positive result means
    // one real root, a negative one three. The divisions need a nonzero a, so this can't be used
    // on segments whose cubic term vanishes.
    const double p = (3.0 * k.a * k.c - k.b * k.b) / (3.0 * k.a * k.a);
    const double q = (2.0 * k.b * k.b * k.b - 9.0 * k.a * k.b * k.c + 27.0 * k.a * k.a * (k.d - x)) /
                     (27.0 * k.a * k.a * k.a);
    return p * p * p / 27.0 + q * q / 4.0;
}

// ---------------------------------------------------------------- curve table

using Point_Spec = qd_test::Curve_Point_Spec;
using qd_test::make_curve;

// One row of the table. The points carry no handles: make_curve has them computed, and the test
// reads the finished nodes back for both the evaluator and the reference.
struct Curve_Case {
    std::string name;
    std::vector<Point_Spec> points;
    bool loop;
    float neutral_slope;
    // Bound on |value - reference|: the single-precision cube roots of the
    // one-root case are good to about 1e-4 of the segment's height.
    double tolerance;
};

constexpr std::int32_t linear = qd::Handle_Mode_Linear;
constexpr std::int32_t smooth = qd::Handle_Mode_Smooth;

// The tolerances differ by shape: 1e-6 where the result is a constant or a plain line, 1e-4 for
// narrow linear segments, and up to 1e-3 for steep or uneven smooth curves.
std::vector<Curve_Case> curve_cases() {
    return {
        {"identity", {{0, 0, smooth}, {1, 1, smooth}}, false, 1.0f, 2e-4},
        {"identity_linear", {{0, 0, linear}, {1, 1, linear}}, false, 1.0f, 2e-4},
        {"steep", {{0, 0, smooth}, {0.45f, 0.02f, smooth}, {0.5f, 0.98f, smooth}, {1, 1, smooth}}, false, 1.0f, 1e-3},
        {"flat", {{0, 0.5f, smooth}, {1, 0.5f, smooth}}, false, 0.0f, 1e-6},
        {"single_node", {{0.5f, 0.2f, smooth}}, false, 1.0f, 1e-6},
        {"five_nodes",
         {{0, 0.1f, smooth}, {0.2f, 0.6f, smooth}, {0.45f, 0.3f, linear}, {0.7f, 0.9f, smooth}, {1, 0.4f, smooth}},
         false, 1.0f, 1e-3},
        {"looping", {{0.1f, 0.2f, smooth}, {0.5f, -0.3f, smooth}, {0.9f, 0.1f, smooth}}, true, 0.0f, 1e-3},
        {"looping_identity", {{0.2f, 0.2f, smooth}, {0.7f, 0.7f, smooth}}, true, 1.0f, 1e-3},
        // A linear segment 0.03 wide has a cubic coefficient of (nearly) zero.
        {"narrow_linear", {{0.4f, 0.2f, linear}, {0.43f, 0.8f, linear}, {1, 1, linear}}, false, 1.0f, 1e-4},
        {"many_narrow_linear",
         {{0.0f, 0.0f, linear}, {0.03f, 0.5f, linear}, {0.06f, 0.1f, linear}, {0.0905f, 0.9f, linear},
          {0.12f, 0.3f, linear}, {0.5f, 0.6f, linear}},
         false, 1.0f, 1e-4},
    };
}

TEST(CurveEvaluation, MatchesTheDoublePrecisionBezierOnATableOfCurves) {
    for (const Curve_Case& c : curve_cases()) {
        SCOPED_TRACE(c.name);
        // This is a global that keeps its value after the case and after the test, so it is set
        // anew for each row, before the curve is built.
        qd::curve_neutral_slope = c.neutral_slope;
        qd::Curve curve = make_curve(c.points, c.loop);
        const std::vector<Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
        // A looping curve yields two nodes more than it has points, so the three points of
        // "looping" become five nodes.
        ASSERT_EQ(nodes.size(), c.points.size() + (c.loop ? 2u : 0u));
        double worst = 0.0;
        // Steps of 0.001 from -0.5 to 1.5, so that the continuations on both sides are compared as
        // well as the segments.
        for (int i = 0; i <= 2000; ++i) {
            const float x = -0.5f + 2.0f * static_cast<float>(i) / 2000.0f;
            const float value = qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), x, 1.0f);
            // This check has to come before the maximum is taken: fmax ignores a NaN argument, so
            // a NaN value would otherwise leave `worst` unchanged and the test would pass.
            ASSERT_TRUE(std::isfinite(value)) << "x " << x;
            worst = std::fmax(worst, std::fabs(value - reference_value(nodes, x, 1.0)));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(CurveEvaluation, WithFewerThanTwoNodesFollowsTheSlope) {
    EXPECT_FLOAT_EQ(qd::evaluate_curve(nullptr, 0, 0.7f, 1.0f), 0.7f);
    EXPECT_FLOAT_EQ(qd::evaluate_curve(nullptr, 0, 0.7f, 0.0f), 0.0f);
    // A negative count is treated like an empty curve: 0.7 times the slope 2 is 1.4.
    EXPECT_FLOAT_EQ(qd::evaluate_curve(nullptr, -3, 0.7f, 2.0f), 1.4f);
    // The fields are x, y, in_x, in_y, out_x, out_y. The handles have slopes -3 and 3, far from
    // the slope of 1 passed in, so an evaluator that followed them would fail: at x = 3 the slope
    // gives 2.7, the out handle 7.7.
    const Control_Point node{0.5f, 0.2f, -0.1f, 0.3f, 0.1f, 0.3f};
    for (const float x : {-1.0f, 0.0f, 0.5f, 0.8f, 3.0f}) {
        EXPECT_FLOAT_EQ(qd::evaluate_curve(&node, 1, x, 1.0f), 0.2f + (x - 0.5f)) << x;
    }
}

TEST(CurveEvaluation, ContinuesAlongTheEndHandlesAndHitsNodesExactly) {
    const std::vector<Control_Point> nodes = {
        {0.2f, 0.3f, -0.1f, -0.05f, 0.1f, 0.05f},
        {0.5f, 0.9f, -0.1f, 0.0f, 0.1f, 0.0f},
        {0.8f, 0.4f, -0.1f, 0.2f, 0.1f, -0.2f},
    };
    const auto n = static_cast<std::int64_t>(nodes.size());
    // Exact equality, because at the first node the distance to continue over is 0 and no rounding
    // may enter.
    EXPECT_EQ(qd::evaluate_curve(nodes.data(), n, 0.2f, 1.0f), 0.3f);
    // The first node's out handle has slope 0.05 / 0.1 = 0.5, so 0.2 to its left the value is 0.3
    // - 0.1 = 0.2. On the right the last node's in handle has slope -2, which gives 0.4 - 0.4 = 0.
    EXPECT_NEAR(qd::evaluate_curve(nodes.data(), n, 0.0f, 1.0f), 0.3f + (-0.2f) * 0.5f, 1e-6);
    EXPECT_NEAR(qd::evaluate_curve(nodes.data(), n, 1.0f, 1.0f), 0.4f + 0.2f * (0.2f / -0.1f), 1e-6);
    // An inner node's x takes the segment that ends there, at t = 1.
    EXPECT_NEAR(qd::evaluate_curve(nodes.data(), n, 0.5f, 1.0f), 0.9f, 1e-6);
}

TEST(CurveEvaluation, AStraightSegmentWithAutomaticLinearHandlesIsAboutTheIdentity) {
    // The handles are 0.3301 wide but 0.33 high, so x(t) and y(t) differ slightly and the curve is
    // only close to y = x. That is why the bound is as wide as 1e-3.
    const std::vector<Control_Point> nodes = {
        {0.0f, 0.0f, -0.3301f, -0.33f, 0.3301f, 0.33f},
        {1.0f, 1.0f, -0.3301f, -0.33f, 0.3301f, 0.33f},
    };
    for (int i = 0; i <= 100; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        EXPECT_NEAR(qd::evaluate_curve(nodes.data(), 2, x, 1.0f), x, 1e-3) << x;
    }
}

TEST(CurveEvaluation, ALinearSegmentWithoutCubicTermStillFollowsTheBezier) {
    // Automatic linear handles on a segment 0.03 wide: the x polynomial's
    // cubic coefficient comes out exactly zero in single precision.
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_curve({{0.0f, 0.2f, linear}, {0.03f, 0.8f, linear}});
    const std::vector<Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
    const float x0 = nodes[0].x;
    const float x1 = nodes[0].x + nodes[0].out_x;
    const float x2 = nodes[1].x + nodes[1].in_x;
    const float x3 = nodes[1].x;
    // Guards the premise of the test. The sum is grouped this way because in single precision
    // another order may round differently. If the automatic handles change and the coefficient is
    // no longer 0, the test stops here instead of passing without reaching the special case.
    ASSERT_EQ(3.0f * x1 + (x3 - 3.0f * x2) - x0, 0.0f);
    for (int i = 0; i <= 300; ++i) {
        const float x = 0.0001f * static_cast<float>(i);
        const float value = qd::evaluate_curve(nodes.data(), 2, x, 1.0f);
        ASSERT_TRUE(std::isfinite(value)) << x;
        EXPECT_NEAR(value, reference_value(nodes, x, 1.0), 1e-5) << x;
    }
}

// Inverting a curve with a flat stretch puts two nodes at one x, and the
// clamped handles beside them have no horizontal extent.
TEST(CurveEvaluation, TwoNodesAtOneXGiveTheNodesValueAndAFlatContinuation) {
    qd::curve_neutral_slope = 1.0f;
    struct Case {
        std::vector<Point_Spec> before_inversion;
        float probe;
        float expected;
    };
    // Inversion swaps x and y. The first curve becomes (0.5, 0), (0.5, 0.4), (1, 1): left of 0.5
    // it stays at 0, and at 0.5 the first node wins over the second. The other becomes (0, 0),
    // (0.5, 0.6), (0.5, 1): at 0.5 the segment ending at the earlier node gives 0.6, and to the
    // right it stays at 1.
    const Case cases[] = {
        // Flat at the start: after inversion the first two nodes share x 0.5.
        {{{0, 0.5f, smooth}, {0.4f, 0.5f, smooth}, {1, 1, smooth}}, 0.2f, 0.0f},
        {{{0, 0.5f, smooth}, {0.4f, 0.5f, smooth}, {1, 1, smooth}}, 0.5f, 0.0f},
        // Flat at the end: after inversion the last two nodes share x 0.5.
        {{{0, 0, smooth}, {0.6f, 0.5f, smooth}, {1, 0.5f, smooth}}, 0.9f, 1.0f},
        {{{0, 0, smooth}, {0.6f, 0.5f, smooth}, {1, 0.5f, smooth}}, 0.5f, 0.6f},
    };
    for (const Case& c : cases) {
        qd::Curve curve = make_curve(c.before_inversion);
        // The proxy works on the curve through its pointer, so the change made by this temporary
        // is seen by the next proxy.
        qd::Curve_Proxy(&curve).invert();
        const std::vector<Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
        const float value = qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), c.probe, 1.0f);
        EXPECT_NEAR(value, c.expected, 1e-5) << "at " << c.probe;
    }
}

TEST(CurveEvaluation, IsFiniteForEveryFiniteInputAndStaysInsideItsNodes) {
    // A fixed seed, so a failing round number leads to the same nodes on the next run with the
    // same library.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float extremes[] = {0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 3e38f, -3e38f, 0.5f};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t count = 1 + round % 6;
        // Exactly `count` nodes on the heap, so that a read past them is
        // caught by the address sanitizer.
        std::vector<Control_Point> nodes(count);
        // Every fifth round uses huge coordinates. Node counts repeat every six rounds, and as 5
        // and 6 share no factor, the huge scale meets each count from 1 to 6.
        const float scale = round % 5 == 0 ? 1e30f : 1.0f;
        float x = -scale * unit(random);
        for (Control_Point& n : nodes) {
            // Equal x now and then, handles of every extent including none.
            if (unit(random) > 0.2f) x += scale * unit(random);
            // x has only grown or stayed the same since the last node, so the nodes are in the
            // sorted order that the segment search relies on.
            n.x = x;
            n.y = scale * (2.0f * unit(random) - 1.0f);
            // In handles point left or have no extent, out handles point right or have none. One
            // in five is given an extent of exactly 0, where a plain hy / hx would divide by zero.
            n.in_x = unit(random) < 0.2f ? 0.0f : -scale * unit(random);
            n.in_y = scale * (2.0f * unit(random) - 1.0f);
            n.out_x = unit(random) < 0.2f ? 0.0f : scale * unit(random);
            n.out_y = scale * (2.0f * unit(random) - 1.0f);
        }
        for (int probe = 0; probe < 12; ++probe) {
            // The first eight probes are the fixed extremes, the last four lie at random within
            // twice the scale on either side of 0.
            const float at = probe < 8 ? extremes[probe] : scale * (4.0f * unit(random) - 2.0f);
            const float value = qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(count), at, 1.0f);
            ASSERT_TRUE(std::isfinite(value)) << "round " << round << " x " << at;
        }
    }
    // 3e38 times 10 is beyond the largest float, about 3.4e38, so the plain product would be
    // infinite.
    EXPECT_TRUE(std::isfinite(qd::evaluate_curve(nullptr, 0, 3e38f, 10.0f)));
}

// Grey's hue is the lowest float times the scale: minus infinity at any scale
// above 1. A flat end then multiplies an infinite distance by a slope of 0.
TEST(CurveEvaluation, AnInfiniteInputGivesAFlatEndsValueOrTheFloatLimit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float limit = std::numeric_limits<float>::max();
    const std::vector<Control_Point> flat_ends = {{0.2f, 0.3f, -0.1f, 0.0f, 0.1f, 0.0f},
                                                  {0.8f, 0.6f, -0.1f, 0.0f, 0.1f, 0.0f}};
    const std::vector<Control_Point> rising_ends = {{0.2f, 0.3f, -0.1f, -0.05f, 0.1f, 0.05f},
                                                    {0.8f, 0.6f, -0.1f, -0.05f, 0.1f, 0.05f}};
    const std::vector<Control_Point> falling_ends = {{0.2f, 0.6f, -0.1f, 0.05f, 0.1f, -0.05f},
                                                     {0.8f, 0.3f, -0.1f, 0.05f, 0.1f, -0.05f}};
    const std::vector<Control_Point> upright_ends = {{0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.2f},
                                                     {0.8f, 0.6f, 0.0f, -0.2f, 0.0f, 0.0f}};
    // The node's handles are flat, yet the expected results follow the slope argument: 0.4 at
    // slope 0, the float limit at slope 1.
    const std::vector<Control_Point> one_node = {{0.5f, 0.4f, -0.1f, 0.0f, 0.1f, 0.0f}};
    const std::vector<Control_Point> none;
    const struct {
        const char* name;
        // A reference, not a copy: the rows refer to the named vectors above, which have to live
        // as long as the table.
        const std::vector<Control_Point>& nodes;
        float slope;
        float x;
        float expected;
    } cases[] = {
        {"flat ends, left", flat_ends, 1.0f, -inf, 0.3f},
        {"flat ends, right", flat_ends, 1.0f, inf, 0.6f},
        {"rising ends, left", rising_ends, 1.0f, -inf, -limit},
        {"rising ends, right", rising_ends, 1.0f, inf, limit},
        {"falling ends, left", falling_ends, 1.0f, -inf, limit},
        {"falling ends, right", falling_ends, 1.0f, inf, -limit},
        {"handles of no horizontal extent", upright_ends, 1.0f, -inf, 0.3f},
        {"one node at slope 0", one_node, 0.0f, -inf, 0.4f},
        {"one node at slope 1", one_node, 1.0f, inf, limit},
        {"no nodes at slope 0", none, 0.0f, -inf, 0.0f},
        {"no nodes at slope 0, right", none, 0.0f, inf, 0.0f},
        {"no nodes at slope 1", none, 1.0f, -inf, -limit},
    };
    for (const auto& c : cases) {
        // data() of an empty vector may or may not be null, so null is passed explicitly to make
        // the case a definite one.
        const float value = qd::evaluate_curve(c.nodes.empty() ? nullptr : c.nodes.data(),
                                               static_cast<std::int64_t>(c.nodes.size()), c.x, c.slope);
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST(CurveEvaluation, AHueCurveGivesGreyAFiniteValue) {
    qd::curve_neutral_slope = 0.0f;
    // Channel 2 is the hue. For grey it is the lowest float times the scale, and times 255 that
    // overflows to minus infinity, the input the curve then has to cope with.
    const float grey_hue = qd::channel_value(2, 120.0f, 120.0f, 120.0f, 255.0f, 255.0f);
    ASSERT_EQ(grey_hue, -std::numeric_limits<float>::infinity());
    // A flat hue curve (every node at one value) keeps its value for grey too.
    const std::vector<Point_Spec> shapes[] = {
        {{0.1f, 0.25f, smooth}, {0.6f, 0.25f, smooth}},
        {{0.1f, 0.2f, smooth}, {0.5f, -0.3f, smooth}, {0.9f, 0.1f, smooth}},
        {{0.3f, 0.5f, linear}, {0.7f, -0.5f, linear}},
    };
    for (const auto& shape : shapes) {
        // The shapes are built as loops, so the ends that grey falls on belong to the nodes added
        // for the loop and not to the points listed above.
        qd::Curve curve = make_curve(shape, true);
        const std::vector<Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
        const float value = qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()),
                                               grey_hue, qd::curve_neutral_slope);
        EXPECT_TRUE(std::isfinite(value)) << shape.size() << " nodes";
        // Comparing addresses picks out the first shape, the one flat curve. There the result is
        // known exactly, while for the others finiteness is all that is asked.
        if (&shape == &shapes[0]) {
            EXPECT_EQ(value, 0.25f);
        }
    }
}

// ---------------------------------------------------------------- the solver

TEST(BezierSolver, MatchesBisectionInTheOneRootAndTheThreeRootCase) {
    // Automatic linear and smooth handles, steep and flat ones, and crossing
    // handles that make x(t) nearly stand still in the middle.
    const double segments[][4] = {{0.0, 0.3301, 0.6699, 1.0}, {0.2, 0.25, 0.3, 0.9}, {0.0, 0.0, 1.0, 1.0},
                                  {0.0, 0.9, 0.1, 1.0},     {0.5, 0.6, 0.95, 1.0}, {0.0, 0.05, 0.2, 0.25}};
    // Counts how often each case of the solver is reached, so that a change to the segments can't
    // leave one of them untested unnoticed.
    int one_root = 0;
    int three_roots = 0;
    for (const auto& s : segments) {
        const Cubic k = segment_cubic(s[0], s[1], s[2], s[3]);
        // 99 positions strictly inside the segment. The ends have a test of their own below.
        for (int i = 1; i <= 99; ++i) {
            const double x = s[0] + (s[3] - s[0]) * i / 100.0;
            const double expected = reference_t(s[0], s[1], s[2], s[3], x);
            const double t = qd::solve_bezier_cubic(k.d, k.c, k.b, k.a, x);
            // The case is decided here from the discriminant, independently of the solver, because
            // the accuracy to expect differs by a factor of 20000 between the two.
            if (discriminant(k, x) > 0.0) {
                ++one_root;
                // Cube roots from a bit-pattern estimate and one Halley step.
                EXPECT_NEAR(t, expected, 2e-3) << s[1] << " " << s[2] << " at " << x;
            } else {
                ++three_roots;
                EXPECT_NEAR(t, expected, 1e-7) << s[1] << " " << s[2] << " at " << x;
            }
        }
    }
    EXPECT_GT(one_root, 50);
    EXPECT_GT(three_roots, 50);
}

// a (t - r1)(t - r2)(t - r3) = 0, as the solver's arguments with x = 0.
double solve_roots(double r1, double r2, double r3) {
    // The product expands to t^3 - (r1 + r2 + r3) t^2 + (r1 r2 + r1 r3 + r2 r3) t - r1 r2 r3.
    // Roots 0.2, 0.5 and 10 give d = -1, c = 7.1, b = -10.7 and a = 1.
    return qd::solve_bezier_cubic(-r1 * r2 * r3, r1 * r2 + r1 * r3 + r2 * r3, -(r1 + r2 + r3), 1.0, 0.0);
}

TEST(BezierSolver, TheThreeRootCaseTakesTheFirstAcceptableCandidateInItsOrder) {
    struct Case {
        double r1, r2, r3, expected;
    };
    // The first two rows have the same two roots inside the segment. With 10 as the third, 0.5 is
    // the middle one by size; with -10 it is 0.2. The rows near 0 and 1 show the tolerance: a root
    // 0.00004 outside is returned unchanged, one 0.01 outside becomes the end itself.
    const Case cases[] = {
        {0.2, 0.5, 10.0, 0.5},      // the middle root comes first
        {0.2, 0.5, -10.0, 0.2},
        {0.5, 1.5, 10.0, 0.5},      // then the far one
        {-0.01, 5.0, 6.0, 0.0},     // the last candidate is pulled into the segment
        {1.01, -5.0, -6.0, 1.0},
        {-0.00004, 5.0, 6.0, -0.00004}, // within the tolerance it stays as it is
        {1.00004, -5.0, -6.0, 1.00004},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(solve_roots(c.r1, c.r2, c.r3), c.expected, 1e-9) << c.r1 << " " << c.r2 << " " << c.r3;
    }
}

// The border between the one-root and three-root cases, where two roots coincide. The arguments
// are the expanded products: the first, t^3 - 4.5 t^2 + 6 t - 2, is passed as -2, 6, -4.5, 1.
TEST(BezierSolver, AZeroDiscriminantTakesTheRootInsideTheSegment) {
    // (t - 2)^2 (t - 0.5): the double root lies outside, the simple one inside.
    EXPECT_DOUBLE_EQ(qd::solve_bezier_cubic(-2.0, 6.0, -4.5, 1.0, 0.0), 0.5);
    // (t - 0.5)^2 (t + 1): the double root is the one inside.
    EXPECT_DOUBLE_EQ(qd::solve_bezier_cubic(0.25, -0.75, 0.0, 1.0, 0.0), 0.5);
    // (t - 0.5)^3: a triple root.
    EXPECT_DOUBLE_EQ(qd::solve_bezier_cubic(-0.125, 0.75, -1.5, 1.0, 0.0), 0.5);
}

TEST(BezierSolver, AVanishingCubicTermSolvesTheLowerDegreeEquation) {
    // Handles with a = 0 exactly: a quadratic, then a straight line.
    const Cubic quadratic = segment_cubic(0.0, 0.1, 0.5, 1.2);
    // Exactly 0 is required: control positions that leave a rounding residue would turn this into
    // a test of a true cubic, so it stops here instead.
    ASSERT_EQ(quadratic.a, 0.0);
    const Cubic straight = segment_cubic(0.0, 0.25, 0.5, 0.75);
    ASSERT_EQ(straight.a, 0.0);
    ASSERT_EQ(straight.b, 0.0);
    for (int i = 1; i <= 9; ++i) {
        const double x = 0.12 * i;
        EXPECT_NEAR(qd::solve_bezier_cubic(quadratic.d, quadratic.c, quadratic.b, quadratic.a, x),
                    reference_t(0.0, 0.1, 0.5, 1.2, x), 1e-12);
        // The straight segment is x = 0.75 t, so t is y / 0.75: the first step, 0.075, gives 0.1.
        const double y = 0.075 * i;
        EXPECT_NEAR(qd::solve_bezier_cubic(straight.d, straight.c, straight.b, straight.a, y), y / 0.75, 1e-12);
    }
    // A cubic term negligible against the others.
    for (const double tiny : {1e-7, -1e-9, 1e-13, 1e-30}) {
        const double d = 0.3;
        const double c = 0.5;
        const double b = 0.2;
        for (int i = 1; i <= 9; ++i) {
            const double t = i / 10.0;
            // Works backwards: chooses t, computes the x that belongs to it and expects the solver
            // to return t. At t = 0.5, x is about 0.3 + 0.25 + 0.05 = 0.6. Dividing by a
            // coefficient this small would produce huge terms that cancel, and the digits of t
            // would be lost.
            const double x = ((tiny * t + b) * t + c) * t + d;
            EXPECT_NEAR(qd::solve_bezier_cubic(d, c, b, tiny, x), t, 1e-9) << tiny << " at " << t;
        }
    }
}

TEST(BezierSolver, StaysInsideTheUnitRangeNearTheSegmentEnds) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 2000; ++round) {
        // Segment widths spread evenly over the powers of ten from 0.001 to 1, so narrow segments
        // come up as often as wide ones.
        const double w = std::pow(10.0, -3.0 * unit(random));
        const double x0 = unit(random);
        // Both inner positions stay between x0 and x3, though they may cross. x(t) then doesn't
        // turn back, and each x has one place on the segment.
        const double x1 = x0 + w * unit(random);
        const double x3 = x0 + w;
        const double x2 = x3 - w * unit(random);
        const Cubic k = segment_cubic(x0, x1, x2, x3);
        // The smallest double above x0 and the end x3 itself. x0 is left out because a node's x
        // belongs to the segment that ends there or to the left continuation.
        for (const double x : {std::nextafter(x0, 2.0), x3}) {
            const double t = qd::solve_bezier_cubic(k.d, k.c, k.b, k.a, x);
            // The bounds allow 0.00005 outside 0 .. 1, in keeping with the candidates that the
            // three-root test expects back unchanged at 0.00004 outside.
            ASSERT_TRUE(t >= -5e-5 && t <= 1.00005) << round << ": " << t;
        }
    }
}

TEST(FastCubeRoot, IsCloseToTheCubeRootAndKeepsZeroAndSign) {
    EXPECT_NEAR(qd::fast_cube_root(8.0f), 2.0f, 2e-4f);
    EXPECT_NEAR(qd::fast_cube_root(-8.0f), -2.0f, 2e-4f);
    // Zero has to come back exactly, not merely close to it.
    EXPECT_EQ(qd::fast_cube_root(0.0f), 0.0f);
    // About 88 values over twelve powers of ten. As 1.37 is no power of two, the steps fall at
    // changing places between powers of two. The ratio below makes the bound relative, so it is
    // equally strict for small and large values.
    for (float u = 1e-6f; u < 1e6f; u *= 1.37f) {
        EXPECT_NEAR(qd::fast_cube_root(u) / std::cbrt(static_cast<double>(u)), 1.0, 2e-4) << u;
    }
}

// ---------------------------------------------------------------- channel values

// Hue in double precision: the angle of the colour in the plane of equal
// brightness, from yellow, as a fraction of a turn.
double reference_hue(double r, double g, double b) {
    // u points towards yellow and v from green towards red. Red has u = 0.408 and v = 0.707, an
    // angle of 60 degrees or 1/6 of a turn. Green comes out at -1/6, and adding a full turn makes
    // it 5/6.
    const double u = (r + g - 2.0 * b) / std::sqrt(6.0);
    const double v = (r - g) / std::sqrt(2.0);
    double h = std::atan2(v, u) / (2.0 * M_PI);
    if (h < 0.0) h += 1.0;
    return h;
}

double reference_saturation(double r, double g, double b) {
    const double m = (r + g + b) / 3.0;
    // For (0.2, 0.4, 0.6) the mean is 0.4 and the result 1 - 0.2 / 0.4 = 0.5. Black has a mean of
    // 0 and is given 0 instead of 0 / 0.
    return m > 0.0 ? std::fmin(1.0, 1.0 - std::fmin(r, std::fmin(g, b)) / m) : 0.0;
}

TEST(ChannelValue, GivesHuesAtTheirPositionsAroundTheCircle) {
    struct Case {
        float r, g, b;
        double hue;
    };
    const Case cases[] = {
        {1, 1, 0, 0.0},           // yellow
        {1, 0, 0, 1.0 / 6.0},     // red
        {1, 0, 1, 1.0 / 3.0},     // magenta
        {0, 0, 1, 0.5},           // blue
        {0, 1, 1, 2.0 / 3.0},     // cyan
        {0, 1, 0, 5.0 / 6.0},     // green
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qd::channel_value(2, c.r, c.g, c.b, 1.0f, 1.0f), c.hue, 1e-5) << c.r << c.g << c.b;
        // With components and scale both at 255, the hue comes back times 255, so red is at 42.5.
        // The tolerance grows by roughly the same factor.
        EXPECT_NEAR(qd::channel_value(2, c.r * 255, c.g * 255, c.b * 255, 255.0f, 255.0f), c.hue * 255.0, 2e-3);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        const float r = unit(random);
        const float g = unit(random);
        const float b = unit(random);
        const double expected = reference_hue(r, g, b);
        const double got = qd::channel_value(2, r, g, b, 1.0f, 1.0f);
        // Hue is a circle: 0 and 1 are the same place.
        EXPECT_NEAR(std::remainder(got - expected, 1.0), 0.0, 2e-5) << r << " " << g << " " << b;
    }
}

TEST(ChannelValue, GreyHasNoSaturationAndAHueBelowEveryOther) {
    EXPECT_EQ(qd::channel_value(1, 0.4f, 0.4f, 0.4f, 1.0f, 1.0f), 0.0f);
    // At scale 1 the product is still the lowest finite float. With 255 on the next line it
    // overflows to minus infinity.
    EXPECT_EQ(qd::channel_value(2, 0.4f, 0.4f, 0.4f, 1.0f, 1.0f), std::numeric_limits<float>::lowest());
    EXPECT_EQ(qd::channel_value(2, 100.0f, 100.0f, 100.0f, 1.0f, 255.0f), -std::numeric_limits<float>::infinity());
    // Black has a mean of 0, so the division by the mean has to be avoided for the result to be 0.
    EXPECT_EQ(qd::channel_value(1, 0.0f, 0.0f, 0.0f, 1.0f, 255.0f), 0.0f);
}

TEST(ChannelValue, SaturationIsOneLessTheSmallestComponentOverTheMean) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        const float r = unit(random);
        const float g = unit(random);
        const float b = unit(random);
        EXPECT_NEAR(qd::channel_value(1, r, g, b, 1.0f, 1.0f), reference_saturation(r, g, b), 2e-5);
        // The same colours with 32768 as full scale. The saturation is multiplied by the scale,
        // and an error of 2 there is about 0.00006 of the range.
        EXPECT_NEAR(qd::channel_value(1, r * 32768, g * 32768, b * 32768, 1.0f, 32768.0f),
                    32768.0 * reference_saturation(r, g, b), 2.0);
    }
    EXPECT_FLOAT_EQ(qd::channel_value(1, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f), 1.0f);
}

TEST(ChannelValue, MeansAndComponentsIgnoreTheScale) {
    const float r = 30.0f, g = 60.0f, b = 120.0f, a = 200.0f;
    for (const float scale : {1.0f, 255.0f}) {
        // (30 + 60 + 120) / 3 is 70: the alpha of 200 isn't part of the mean. Unlike hue and
        // saturation, these channels aren't multiplied by the scale, so both passes expect the
        // same numbers.
        EXPECT_FLOAT_EQ(qd::channel_value(0, r, g, b, a, scale), 70.0f);
        EXPECT_EQ(qd::channel_value(3, r, g, b, a, scale), qd::channel_value(0, r, g, b, a, scale));
        EXPECT_EQ(qd::channel_value(4, r, g, b, a, scale), r);
        EXPECT_EQ(qd::channel_value(5, r, g, b, a, scale), g);
        EXPECT_EQ(qd::channel_value(6, r, g, b, a, scale), b);
        EXPECT_EQ(qd::channel_value(7, r, g, b, a, scale), a);
        // Numbers past the last channel give 0, both directly after it and far beyond.
        EXPECT_EQ(qd::channel_value(8, r, g, b, a, scale), 0.0f);
        EXPECT_EQ(qd::channel_value(1000, r, g, b, a, scale), 0.0f);
    }
}

TEST(ChannelValue, NearlyGreyColoursStillHaveAFiniteHue) {
    // Squares of values this small leave the normal range of a float: 1e-20 squared is 1e-40,
    // already subnormal, and 1e-38 squared is 0. A length taken from such squares can vanish
    // although the colour isn't grey, and a division by it would not be finite.
    for (const float tiny : {1e-20f, 1e-22f, 3e-23f, 1e-38f}) {
        const float hue = qd::channel_value(2, tiny, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_TRUE(std::isfinite(hue)) << tiny;
    }
}

} // namespace
