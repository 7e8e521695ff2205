// The curve record and its proxy: default, unique x, automatic, clamped and
// linked handles, inversion, keyframe blend, view fitting and the curve text.
#include "gui/common/curve.h"
#include "tests/gui/common/curve_builders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using qd_test::make_slotted_curve;

constexpr std::int32_t linear = qd::Handle_Mode_Linear;
constexpr std::int32_t smooth = qd::Handle_Mode_Smooth;
constexpr std::int32_t manual = qd::Handle_Mode_Manual;

// Every value of a point, as bits: equal floats, minus zero apart from zero.
void expect_same_point(const qd::Curve& read, const qd::Curve& written, std::int64_t i, const std::string& what) {
    const qd::Curve::Point& r = read.points[i];
    const qd::Curve::Point& w = written.points[i];
    const float pairs[6][2] = {{r.x, w.x}, {r.y, w.y}, {r.in_dx, w.in_dx}, {r.in_dy, w.in_dy}, {r.out_dx, w.out_dx},
                               {r.out_dy, w.out_dy}};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(pairs[k][0]), std::bit_cast<std::uint32_t>(pairs[k][1]))
            << what << ": slot " << i << " value " << k << " read " << std::hexfloat << pairs[k][0] << " written "
            << pairs[k][1];
    EXPECT_EQ(read.states[i].enabled, written.states[i].enabled) << what << ": slot " << i;
    EXPECT_EQ(read.states[i].linked, written.states[i].linked) << what << ": slot " << i;
    EXPECT_EQ(read.states[i].mode_in, written.states[i].mode_in) << what << ": slot " << i;
    EXPECT_EQ(read.states[i].mode_out, written.states[i].mode_out) << what << ": slot " << i;
}

// The curve its text reads back as holds every enabled point as it was.
void expect_reopens_as_written(const qd::Curve& curve, const std::string& what) {
    qd::Curve read;
    read.from_text(curve.to_text());
    EXPECT_EQ(read.loop, curve.loop) << what;
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i)
        if (curve.states[i].enabled || read.states[i].enabled) expect_same_point(read, curve, i, what);
}

class CurveModel : public ::testing::Test {
protected:
    void SetUp() override { qd::curve_neutral_slope = 1.0f; }
    void TearDown() override { qd::curve_neutral_slope = 0.0f; }
};

// ---------------------------------------------------------------- default and handles

TEST_F(CurveModel, ResetGivesTwoSmoothLinkedPointsWithHandlesAlongTheChord) {
    qd::Curve curve;
    std::memset(&curve, 0x5a, sizeof curve);
    curve.reset();
    EXPECT_FALSE(curve.loop);
    qd::Curve_Proxy proxy(&curve);
    EXPECT_EQ(proxy.sorted_indices(), (std::vector<std::int64_t>{0, 1}));
    for (std::int64_t i = 2; i < qd::Curve::max_points; ++i) {
        EXPECT_FALSE(curve.states[i].enabled);
        EXPECT_EQ(curve.points[i].in_dx, 1.0f);
        EXPECT_EQ(curve.points[i].out_dx, 1.0f);
    }
    const qd::Curve::Point& first = curve.points[0];
    // Smooth: along the chord (1.0001, 1), as long as the linear handle.
    const double chord_angle = std::atan2(1.0, 1.0001);
    EXPECT_NEAR(std::atan2(first.out_dy, first.out_dx), chord_angle, 1e-6);
    EXPECT_NEAR(std::hypot(first.out_dx, first.out_dy), std::hypot(0.3301, 0.33), 1e-6);
    // An open curve's first in handle mirrors its out handle.
    EXPECT_EQ(first.in_dx, first.out_dx);
    EXPECT_EQ(first.in_dy, -first.out_dy);
    EXPECT_TRUE(curve.states[0].linked);
    EXPECT_EQ(curve.states[0].mode_in, smooth);
}

TEST_F(CurveModel, LinearHandlesReachAboutAThirdOfTheWayPlusATenThousandth) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, linear}, {1, 1, 1, linear}});
    EXPECT_FLOAT_EQ(curve.points[0].out_dx, 0.3301f);
    EXPECT_FLOAT_EQ(curve.points[0].out_dy, 0.33f);
    EXPECT_FLOAT_EQ(curve.points[1].in_dx, 0.3301f);
    EXPECT_FLOAT_EQ(curve.points[1].in_dy, -0.33f);
}

TEST_F(CurveModel, SmoothHandlesOfAnInnerPointLieAlongTheChordOfItsNeighbours) {
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {5, 0.4f, 0.8f, smooth}, {2, 1.0f, 0.2f, smooth}});
    const qd::Curve::Point& p = curve.points[5];
    const double chord = std::atan2(0.2 - 0.0, 1.0 + 0.0001);
    EXPECT_NEAR(std::atan2(p.out_dy, p.out_dx), chord, 1e-6);
    EXPECT_NEAR(std::atan2(-p.in_dy, p.in_dx), chord, 1e-6);
    EXPECT_NEAR(std::hypot(p.in_dx, p.in_dy), std::hypot(0.4 * 0.33 + 0.0001, 0.8 * 0.33), 1e-6);
    EXPECT_NEAR(std::hypot(p.out_dx, p.out_dy), std::hypot(0.6 * 0.33 + 0.0001, 0.6 * 0.33), 1e-6);
}

TEST_F(CurveModel, OpenCurveEndsMirrorTheirInnerHandleEvenWhenManual) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 1, 1, smooth}});
    qd::Curve_Proxy proxy(&curve);
    proxy.set_linked(0, false);
    proxy.set_handle(0, false, 0.2f, 0.4f);
    proxy.set_handle(0, true, 0.7f, 0.7f);
    proxy.update_handles();
    EXPECT_EQ(curve.points[0].in_dx, 0.2f);
    EXPECT_EQ(curve.points[0].in_dy, -0.4f);
    EXPECT_EQ(curve.states[0].mode_in, manual);
}

TEST_F(CurveModel, ASinglePointOfAnOpenCurveKeepsItsHandles) {
    qd::Curve curve = make_slotted_curve({{3, 0.5f, 0.5f, smooth}});
    curve.points[3].in_dx = 0.7f;
    curve.points[3].out_dy = -0.2f;
    qd::Curve_Proxy(&curve).update_handles();
    EXPECT_EQ(curve.points[3].in_dx, 0.7f);
    EXPECT_EQ(curve.points[3].out_dy, -0.2f);
}

TEST_F(CurveModel, ALoopingCurveTakesItsEndNeighboursAcrossThePeriod) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.2f, 0.2f, linear}, {1, 0.7f, 0.7f, linear}}, true);
    // The first point's previous neighbour is the last one at (0.7 - 1, 0.7 - 1).
    EXPECT_FLOAT_EQ(curve.points[0].in_dx, (0.2f - (0.7f - 1.0f)) * 0.33f + 0.0001f);
    EXPECT_FLOAT_EQ(curve.points[0].in_dy, ((0.7f - 1.0f) - 0.2f) * 0.33f);
    // The last point's next neighbour is the first one at (0.2 + 1, 0.2 + 1).
    EXPECT_FLOAT_EQ(curve.points[1].out_dx, ((0.2f + 1.0f) - 0.7f) * 0.33f + 0.0001f);
    EXPECT_FLOAT_EQ(curve.points[1].out_dy, ((0.2f + 1.0f) - 0.7f) * 0.33f);
}

TEST_F(CurveModel, ClampedHandlesStopAtTheNearestNeighbourAndTextKeepsThemWhole) {
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 0.3f, 0.5f, smooth}, {2, 1.0f, 1.0f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    proxy.set_linked(1, false);
    proxy.set_handle(1, true, 0.6f, -0.3f);  // reaches 0.3 past the left neighbour
    proxy.set_handle(1, false, 0.35f, 0.1f); // inside the 0.7 to the right
    const qd::Curve_Handles h = curve.clamped_handles(1);
    EXPECT_FLOAT_EQ(h.in_dx, 0.3f);
    EXPECT_FLOAT_EQ(h.in_dy, -0.15f);
    EXPECT_FLOAT_EQ(h.out_dx, 0.35f);
    EXPECT_FLOAT_EQ(h.out_dy, 0.1f);
    EXPECT_EQ(curve.points[1].in_dx, 0.6f);
    EXPECT_NE(curve.to_text().find("point 0.3 0.5 0.6 -0.3 0.35 0.1 0 2 2\n"), std::string::npos);
    // The proxy's record carries the clamped values.
    EXPECT_FLOAT_EQ(proxy.point(1).in_dx, 0.3f);
}

TEST_F(CurveModel, ClampedHandlesOnALoopingCurveSeeNeighboursAcrossThePeriod) {
    qd::Curve curve = make_slotted_curve({{0, 0.1f, 0.0f, smooth}, {1, 0.8f, 0.0f, smooth}}, true);
    curve.points[0].in_dx = 0.5f;
    curve.points[0].in_dy = 0.5f;
    // The nearest point on the left is 0.8 one period back, 0.3 away.
    const qd::Curve_Handles h = curve.clamped_handles(0);
    EXPECT_FLOAT_EQ(h.in_dx, 0.3f);
    EXPECT_FLOAT_EQ(h.in_dy, 0.3f);
}

TEST_F(CurveModel, LinkedHandlesTurnThePartnerOppositeAndKeepItsLength) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 0.5f, 0.5f, smooth}, {2, 1, 1, smooth}});
    const float partner_length = std::hypot(curve.points[1].out_dx, curve.points[1].out_dy);
    qd::Curve_Proxy proxy(&curve);
    proxy.set_handle(1, true, 0.3f, 0.4f);
    const qd::Curve::Point& p = curve.points[1];
    EXPECT_EQ(p.in_dx, 0.3f);
    EXPECT_EQ(p.in_dy, 0.4f);
    EXPECT_FLOAT_EQ(p.out_dx, partner_length * 0.6f);
    EXPECT_FLOAT_EQ(p.out_dy, -partner_length * 0.8f);
    EXPECT_EQ(curve.states[1].mode_in, manual);
    EXPECT_EQ(curve.states[1].mode_out, manual);
    // A zero vector leaves the partner as it was instead of dividing by zero.
    proxy.set_handle(1, false, 0.0f, 0.0f);
    EXPECT_EQ(p.in_dx, 0.3f);
    EXPECT_EQ(p.in_dy, 0.4f);
}

// A node typed beyond the float range stands at a sixteenth of it, and its
// neighbours' handles reach toward it: their squares overflow a float. The
// turned partner still keeps its length and the opposite direction, in
// finite values, and the point is written as numbers a reader takes.
TEST_F(CurveModel, ALinkedHandleTurnsAPartnerOfHugeLengthIntoFiniteValues) {
    const struct {
        bool in;
        float partner_dx, partner_dy, dx, dy;
    } cases[] = {{true, 0.0275f, -7.01832e36f, 0.01f, 0.02f},
                 {false, 1e37f, 1e37f, 0.0f, -0.5f},
                 {false, 2e37f, -2e37f, 0.3f, 0.0f}};
    for (const auto& c : cases) {
        qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 0.5f, 0.5f, smooth}, {2, 1, 1, smooth}});
        qd::Curve_Proxy proxy(&curve);
        qd::Curve::Point& p = curve.points[1];
        (c.in ? p.out_dx : p.in_dx) = c.partner_dx;
        (c.in ? p.out_dy : p.in_dy) = c.partner_dy;
        proxy.set_handle(1, c.in, c.dx, c.dy);
        const double length = std::hypot(static_cast<double>(c.partner_dx), static_cast<double>(c.partner_dy));
        const double unit = std::hypot(static_cast<double>(c.dx), static_cast<double>(c.dy));
        const float turned_dx = c.in ? p.out_dx : p.in_dx;
        const float turned_dy = c.in ? p.out_dy : p.in_dy;
        EXPECT_NEAR(turned_dx, length * c.dx / unit, 1e-6 * length) << c.partner_dx;
        EXPECT_NEAR(turned_dy, -length * c.dy / unit, 1e-6 * length) << c.partner_dx;
        qd::Curve read;
        read.from_text(curve.to_text());
        EXPECT_TRUE(read.states[1].enabled) << curve.to_text().substr(0, 120);
    }
}

TEST_F(CurveModel, HandlesAreVisibleExceptLinearOnesAndTheOuterOnesOfAnOpenCurve) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 0.5f, 0.5f, smooth}, {2, 1, 1, linear}});
    qd::Curve_Proxy proxy(&curve);
    EXPECT_FALSE(proxy.handle_visible(0, true));
    EXPECT_TRUE(proxy.handle_visible(0, false));
    EXPECT_TRUE(proxy.handle_visible(1, true));
    EXPECT_TRUE(proxy.handle_visible(1, false));
    EXPECT_FALSE(proxy.handle_visible(2, true));
    proxy.set_loop(true);
    EXPECT_TRUE(proxy.handle_visible(0, true));
    EXPECT_TRUE(proxy.handle_visible(2, true));
}

// ---------------------------------------------------------------- the text's floats

// Finite floats of every kind: a stride through all bit patterns (both
// signs, denormals among them), the floats around each power of ten and
// each number one off it in the sixth digit, the smallest denormals and the
// ends of the float range.
std::vector<float> float_sweep() {
    std::vector<float> values;
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 160001) {
        const auto b = static_cast<std::uint32_t>(bits);
        float v;
        std::memcpy(&v, &b, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    std::vector<float> anchors = {0.0f, FLT_MAX, FLT_MIN, 0.25f, 0.083871f, 1000.5f};
    for (int e = -45; e <= 38; ++e) {
        const double p = std::pow(10.0, e);
        for (const double m : {1.0, 9.99999, 5.0, 1.00001})
            if (m * p <= FLT_MAX) anchors.push_back(static_cast<float>(m * p));
    }
    for (const float a : anchors)
        for (const float sign : {1.0f, -1.0f}) {
            float up = sign * a, down = sign * a;
            for (int k = 0; k < 8; ++k) {
                values.push_back(up);
                values.push_back(down);
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, -INFINITY);
            }
        }
    return values;
}

// Every float a point may hold comes back from the curve text bit for bit,
// in each of its six values. (A point's values stay inside a sixteenth of
// the float range, where the reader holds them.)
TEST(CurveText, EveryFloatOfAPointReadsBackBitForBit) {
    int checked = 0;
    for (const float v : float_sweep()) {
        if (!(std::fabs(v) <= FLT_MAX / 16)) continue;
        qd::Curve curve;
        curve.reset();
        curve.states[1].enabled = false;
        curve.points[0] = qd::Curve::Point{v, v, v, v, v, v};
        qd::Curve read;
        read.from_text(curve.to_text());
        const qd::Curve::Point& p = read.points[0];
        for (const float r : {p.x, p.y, p.in_dx, p.in_dy, p.out_dx, p.out_dy})
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(v))
                << std::hexfloat << v << " read as " << r;
        ++checked;
    }
    EXPECT_GT(checked, 25000);
}

// ---------------------------------------------------------------- unique x

TEST_F(CurveModel, MovingOntoAnotherPointsXStepsRightByAThousandth) {
    const float next = 0.2f + 0.001f;
    qd::Curve curve = make_slotted_curve({{0, 0.2f, 0, smooth}, {1, next, 0, smooth}, {2, 0.9f, 0, smooth}});
    curve.states[3].enabled = false;
    curve.points[3].x = 0.9f;
    curve.set_position(2, 0.2f, 0.5f);
    EXPECT_EQ(curve.points[2].x, next + 0.001f);
    EXPECT_EQ(curve.points[2].y, 0.5f);
    // A disabled slot at the same x does not count.
    curve.set_position(0, 0.9f, 0.1f);
    EXPECT_EQ(curve.points[0].x, 0.9f);
}

TEST_F(CurveModel, TheUniqueXRuleEndsWhereAThousandthNoLongerChangesX) {
    const float big = 1e9f;
    for (const float x : {big, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()}) {
        qd::Curve curve = make_slotted_curve({{0, x, 0, smooth}, {1, 0.5f, 0, smooth}});
        curve.set_position(1, x, 0.5f);
        if (x != std::numeric_limits<float>::max() && std::isfinite(x)) {
            EXPECT_GT(curve.points[1].x, x);
        }
    }
    qd::Curve curve = make_slotted_curve({{0, 0.5f, 0, smooth}, {1, 0.2f, 0, smooth}});
    curve.set_position(1, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    SUCCEED();
}

TEST_F(CurveModel, OnALoopingCurveAMoveWrapsIntoTheUnitRangeAndYFollowsTheSlope) {
    struct Case {
        float requested;
        float stored_x;
        float y_change;
    };
    const Case cases[] = {{1.25f, 0.25f, -1.0f}, {-0.25f, 0.75f, 1.0f}, {1.0f, 1.0f, 0.0f}, {3.5f, 0.5f, -3.0f}};
    for (const Case& c : cases) {
        qd::Curve curve = make_slotted_curve({{0, 0.1f, 0, smooth}, {1, 0.6f, 0, smooth}}, true);
        curve.set_position(1, c.requested, 0.5f);
        EXPECT_FLOAT_EQ(curve.points[1].x, c.stored_x) << c.requested;
        EXPECT_FLOAT_EQ(curve.points[1].y, 0.5f + c.y_change) << c.requested;
    }
    // The wrapped position is tested for uniqueness, and with slope 0 y stays.
    qd::curve_neutral_slope = 0.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.25f, 0, smooth}, {1, 0.6f, 0, smooth}}, true);
    curve.set_position(1, 1.25f, 0.5f);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.251f);
    EXPECT_EQ(curve.points[1].y, 0.5f);
}

// Only an equal x is taken (0 and -0 being one x): one float beside
// another point's x is free, and the text keeps it apart from that point.
TEST_F(CurveModel, OnlyAnEqualXIsTaken) {
    const struct {
        float neighbour, requested, stored;
    } cases[] = {
        {0.2f, std::nextafter(0.2f, 1.0f), std::nextafter(0.2f, 1.0f)},
        {0.2f, std::nextafter(0.2f, 0.0f), std::nextafter(0.2f, 0.0f)},
        {1.0f, 0.99999994f, 0.99999994f},
        {0.083871f, 0.08387101f, 0.08387101f},
        {0.2f, 0.2f, 0.2f + 0.001f},
        {0.0f, -0.0f, 0.001f},
        {-0.0f, 0.0f, 0.001f},
    };
    for (const auto& c : cases) {
        qd::Curve curve =
            make_slotted_curve({{0, -0.5f, 0, smooth}, {1, c.neighbour, 0, smooth}, {2, 0.5f, 0, smooth}});
        curve.set_position(2, c.requested, 0.25f);
        EXPECT_EQ(curve.points[2].x, c.stored) << c.neighbour << " " << c.requested;
        EXPECT_EQ(curve.points[2].y, 0.25f);
        expect_reopens_as_written(curve, "requested " + std::to_string(c.requested));
    }
}

// From 32768 on a thousandth no longer changes a float: the nudge then goes
// on to the next float, and the points stay apart in the text too.
TEST_F(CurveModel, WhereAThousandthNoLongerMovesXTheNudgeGoesToTheNextFloat) {
    const struct {
        float x, second;
    } cases[] = {
        {1000.5f, 1000.501f},     {20000.0f, 20000.002f},          {32768.0f, 32768.004f},
        {1e5f, 100000.0078125f},  {-1e5f, -99999.9921875f},        {1e9f, 1000000064.0f},
        {1e37f, std::nextafter(1e37f, INFINITY)},
    };
    for (const auto& c : cases) {
        qd::Curve curve = make_slotted_curve({{0, c.x, 0, smooth}, {1, 0.5f, 0, smooth}, {2, 0.7f, 0, smooth}});
        curve.set_position(1, c.x, 0.5f);
        curve.set_position(2, c.x, 0.5f);
        EXPECT_EQ(curve.points[1].x, c.second) << c.x;
        EXPECT_GT(curve.points[2].x, curve.points[1].x) << c.x;
        expect_reopens_as_written(curve, "at " + std::to_string(c.x));
    }
}

// Far out, where the reader holds a stored value at a sixteenth of the float
// range, points moved onto one x are nudged a float apart each and still
// stand inside what the reader holds: the text reopens each in its slot.
TEST_F(CurveModel, PointsMovedOntoOneXBeyondTheFloatRangeReopenWhereTheyStand) {
    qd::Curve curve = make_slotted_curve(
        {{0, 0.0f, 0, smooth}, {1, 0.2f, 0, smooth}, {2, 0.4f, 0, smooth}, {3, 0.6f, 0, smooth}});
    for (const std::int64_t slot : {3, 2, 1}) curve.set_position(slot, FLT_MAX, 0.5f);
    EXPECT_LT(curve.points[3].x, curve.points[2].x);
    EXPECT_LT(curve.points[2].x, curve.points[1].x);
    EXPECT_LE(curve.points[1].x, FLT_MAX / 16);
    expect_reopens_as_written(curve, "moved beyond the float range");
}

// A typed x stops one float inside the neighbours.
TEST_F(CurveModel, ATypedXStaysOneFloatInsideItsNeighbours) {
    // Slot 1 between 0.25 (slot 0) and 1 (slot 2); slot 3 is the last point.
    qd::Curve curve = make_slotted_curve(
        {{0, 0.25f, 0, smooth}, {1, 0.5f, 0, smooth}, {2, 1.0f, 0, smooth}, {3, 1.5f, 0, smooth}});
    const struct {
        std::int64_t slot;
        float typed, x;
    } cases[] = {
        {1, 1e38f, 0.99999994f},      {1, 1.0f, 0.99999994f},      {1, 0.99999994f, 0.99999994f},
        {1, 0.999999f, 0.999999f},    {1, 0.7f, 0.7f},             {1, -1e38f, 0.25000003f},
        {1, 0.25f, 0.25000003f},      {1, 0.25000003f, 0.25000003f}, {1, 0.5f, 0.5f},
        // Without a neighbour on a side, 0 .. 1 or as far as the point stands.
        {0, -1e38f, 0.0f},            {0, 0.7f, 0.49999997f},      {3, 1e38f, 1.5f},
        {3, 1.0f, 1.0000001f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curve.typed_x(c.slot, c.typed), c.x) << "slot " << c.slot << " typed " << c.typed;
        qd::Curve moved = curve;
        moved.set_position(c.slot, curve.typed_x(c.slot, c.typed), 0.5f);
        EXPECT_EQ(moved.points[c.slot].x, c.x) << "slot " << c.slot << " typed " << c.typed;
        expect_reopens_as_written(moved, "slot " + std::to_string(c.slot) + " typed " + std::to_string(c.typed));
    }
    // Between neighbours two floats apart there is one place.
    qd::Curve tight =
        make_slotted_curve({{0, 0.5f, 0, smooth}, {1, 0.50000006f, 0, smooth}, {2, 0.50000012f, 0, smooth}});
    EXPECT_EQ(tight.typed_x(1, 0.9f), 0.50000006f);
    EXPECT_EQ(tight.typed_x(1, 0.1f), 0.50000006f);
}

// ---------------------------------------------------------------- proxy

TEST_F(CurveModel, TheProxySortsEnabledSlotsByXWithEqualXInSlotOrder) {
    qd::Curve curve = make_slotted_curve({{7, 0.9f, 0, smooth}, {2, 0.5f, 0, smooth}, {30, 0.1f, 0, smooth},
                                  {4, 0.5f, 0, smooth}, {11, 0.3f, 0, smooth}});
    qd::Curve_Proxy proxy(&curve);
    EXPECT_EQ(proxy.sorted_indices(), (std::vector<std::int64_t>{30, 11, 2, 4, 7}));
    const std::vector<qd::Control_Point> nodes = proxy.control_points();
    ASSERT_EQ(nodes.size(), 5u);
    for (std::size_t k = 1; k < nodes.size(); ++k) EXPECT_LE(nodes[k - 1].x, nodes[k].x);
    // Nodes carry the clamped handles, the in offset negated.
    const qd::Curve_Handles h = curve.clamped_handles(11);
    EXPECT_EQ(nodes[1].in_x, -h.in_dx);
    EXPECT_EQ(nodes[1].out_y, h.out_dy);
    EXPECT_EQ(proxy.first_free_slot(), 0);
}

TEST_F(CurveModel, ALoopingCurvesNodesGetWrapCopiesAtBothEnds) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.2f, 0.3f, smooth}, {1, 0.7f, 0.6f, smooth}}, true);
    const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_FLOAT_EQ(nodes.front().x, 0.7f - 1.0001f);
    EXPECT_FLOAT_EQ(nodes.front().y, 0.6f - 1.0001f);
    EXPECT_FLOAT_EQ(nodes.back().x, 0.2f + 1.0001f);
    EXPECT_FLOAT_EQ(nodes.back().y, 0.3f + 1.0001f);
    EXPECT_EQ(nodes.front().out_x, nodes[2].out_x);
    // The curve continues across the period: one period on, one slope higher.
    const float value = qd::evaluate_curve(nodes.data(), 4, 0.95f, 1.0f);
    const float wrapped = qd::evaluate_curve(nodes.data(), 4, -0.05f, 1.0f);
    EXPECT_NEAR(value - wrapped, 1.0f, 2e-3f);
}

TEST_F(CurveModel, PointAndPositionOutsideTheSlotsAreZeroed) {
    qd::Curve curve = make_slotted_curve({{0, 0.25f, 0.75f, linear}});
    qd::Curve_Proxy proxy(&curve);
    for (const std::int64_t i : {std::int64_t{-1}, std::int64_t{40}, std::int64_t{1} << 40}) {
        const qd::Curve_Point p = proxy.point(i);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.in_dx, 0.0f);
        EXPECT_EQ(p.in_dy, 0.0f);
        EXPECT_EQ(p.out_dx, 0.0f);
        EXPECT_EQ(p.out_dy, 0.0f);
        EXPECT_TRUE(p.linked);
        EXPECT_EQ(p.mode_in, smooth);
        EXPECT_EQ(p.mode_out, smooth);
        EXPECT_EQ(proxy.position(i).x, 0.0f);
        EXPECT_EQ(proxy.position(i).y, 0.0f);
    }
    EXPECT_EQ(proxy.point(0).mode_in, linear);
    EXPECT_EQ(proxy.position(0).y, 0.75f);
}

TEST_F(CurveModel, SetPointMovesThePointThenWritesItsHandlesUnclamped) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 1, 1, smooth}, {2, 0.5f, 0.5f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    const qd::Curve_Point record{0.4f, 0.2f, 2.0f, 0.1f, 0.05f, -0.1f, false, manual, linear};
    proxy.set_point(2, record);
    const qd::Curve::Point& p = curve.points[2];
    EXPECT_EQ(p.x, 0.4f);
    EXPECT_EQ(p.y, 0.2f);
    EXPECT_EQ(p.in_dx, 2.0f);
    EXPECT_EQ(p.out_dy, -0.1f);
    EXPECT_FALSE(curve.states[2].linked);
    EXPECT_EQ(curve.states[2].mode_out, linear);
}

TEST_F(CurveModel, ClearEmptiesEverySlotButKeepsTheLoopFlag) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 1, 1, smooth}}, true);
    qd::Curve_Proxy proxy(&curve);
    proxy.clear();
    EXPECT_TRUE(proxy.loop());
    EXPECT_EQ(proxy.first_free_slot(), 0);
    EXPECT_TRUE(qd::Curve_Proxy(&curve).control_points().empty());
    for (std::int64_t i = 0; i < 40; ++i) proxy.set_enabled(i, true);
    EXPECT_EQ(proxy.first_free_slot(), -1);
}

TEST_F(CurveModel, CommonModesAndLinkingOverTheSelectedFlags) {
    qd::Curve curve = make_slotted_curve({{0, 0, 0, smooth}, {1, 0.5f, 0, linear}, {2, 1, 1, smooth}});
    qd::Curve_Proxy proxy(&curve);
    qd::Point_Selection selection;
    EXPECT_EQ(proxy.common_in_mode(selection), -1);
    EXPECT_EQ(proxy.common_linked(selection), -1);
    selection.set_selected(0, true);
    selection.set_selected(2, true);
    EXPECT_EQ(proxy.common_in_mode(selection), smooth);
    EXPECT_EQ(proxy.common_linked(selection), 1);
    selection.set_selected(1, true);
    EXPECT_EQ(proxy.common_out_mode(selection), -1);
    proxy.set_linked(1, false);
    EXPECT_EQ(proxy.common_linked(selection), -1);
    proxy.set_linked(0, false);
    proxy.set_linked(2, false);
    EXPECT_EQ(proxy.common_linked(selection), 0);
    // The flag alone counts, also on a disabled slot.
    qd::Point_Selection disabled_only;
    disabled_only.set_selected(20, true);
    EXPECT_EQ(proxy.common_in_mode(disabled_only), smooth);
}

// ---------------------------------------------------------------- inversion

TEST_F(CurveModel, InversionAtSlopeZeroMirrorsTheCurve) {
    qd::curve_neutral_slope = 0.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.2f, smooth}, {1, 0.5f, -0.4f, smooth}, {2, 1.0f, 0.3f, smooth}});
    const qd::Curve before = curve;
    qd::Curve_Proxy(&curve).invert();
    for (std::int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.points[i].x, before.points[i].x);
        EXPECT_EQ(curve.points[i].y, -before.points[i].y);
        EXPECT_EQ(curve.points[i].in_dy, -before.points[i].in_dy);
        EXPECT_EQ(curve.points[i].out_dy, -before.points[i].out_dy);
        EXPECT_EQ(curve.points[i].in_dx, before.points[i].in_dx);
    }
}

TEST_F(CurveModel, InversionAtSlopeOneGivesTheInverseFunction) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 0.4f, 0.7f, smooth}, {2, 1.0f, 1.0f, smooth}});
    const qd::Curve before = curve;
    qd::Curve_Proxy(&curve).invert();
    const qd::Curve::Point& p = curve.points[1];
    const qd::Curve::Point& q = before.points[1];
    EXPECT_EQ(p.x, q.y);
    EXPECT_EQ(p.y, q.x);
    ASSERT_LT(q.in_dy, 0.0f);
    EXPECT_EQ(p.in_dx, -q.in_dy);
    EXPECT_EQ(p.in_dy, -q.in_dx);
    EXPECT_EQ(p.out_dx, q.out_dy);
    EXPECT_EQ(p.out_dy, q.out_dx);
    // Evaluating the inverse after the original gives the identity.
}

TEST_F(CurveModel, TheInverseOfACurveUndoesItWhenItsHandlesStayAsReflected) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 0.4f, 0.7f, smooth}, {2, 1.0f, 1.0f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    for (std::int64_t i = 0; i < 3; ++i) {
        proxy.set_mode(i, manual, true);
        proxy.set_mode(i, manual, false);
    }
    qd::Curve original = curve;
    const std::vector<qd::Control_Point> forward = qd::Curve_Proxy(&original).control_points();
    proxy.invert();
    const std::vector<qd::Control_Point> backward = qd::Curve_Proxy(&curve).control_points();
    for (int i = 0; i <= 20; ++i) {
        const float x = static_cast<float>(i) / 20.0f;
        const float y = qd::evaluate_curve(forward.data(), 3, x, 1.0f);
        EXPECT_NEAR(qd::evaluate_curve(backward.data(), 3, y, 1.0f), x, 2e-3f) << x;
    }
}

TEST_F(CurveModel, InversionGivesAMinimalExtentToAHandleThatPointsTheWrongWay) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, manual}, {1, 1.0f, 1.0f, manual}});
    curve.points[0].in_dy = 0.2f;
    curve.points[0].out_dy = -0.1f;
    qd::Curve_Proxy(&curve).invert();
    EXPECT_EQ(curve.points[0].in_dx, 0.001f);
    EXPECT_EQ(curve.points[0].out_dx, 0.001f);
}

// ---------------------------------------------------------------- keyframe blend

TEST_F(CurveModel, BlendingAtTheEndsGivesEachCurveUnchanged) {
    qd::Curve a = make_slotted_curve({{0, 0, 0, smooth}, {1, 1, 1, smooth}});
    qd::Curve b = make_slotted_curve({{0, 0, 0.5f, linear}, {3, 0.6f, 0.1f, smooth}, {1, 1, 0.2f, smooth}});
    b.points[3].out_dx = 5.0f; // unclamped handles survive as they are
    qd::Curve out;
    qd::Curve::interpolate(a, b, out, 0.0);
    EXPECT_TRUE(out.equals(a));
    qd::Curve::interpolate(a, b, out, 1.0);
    EXPECT_TRUE(out.equals(b));
    // Not even the automatic handles are recomputed.
    EXPECT_EQ(out.points[3].out_dx, 5.0f);
}

TEST_F(CurveModel, BlendingMixesSlotBySlotAndMarksDisagreeingModesManual) {
    qd::Curve a = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 1.0f, 1.0f, smooth}, {4, 0.5f, 0.2f, linear}});
    qd::Curve b = make_slotted_curve({{0, 0.0f, 0.4f, smooth}, {1, 1.0f, 0.6f, linear}, {6, 0.3f, 0.9f, smooth}});
    qd::Curve out;
    qd::Curve::interpolate(a, b, out, 0.25);
    EXPECT_FLOAT_EQ(out.points[0].y, 0.75f * 0.0f + 0.25f * 0.4f);
    EXPECT_FLOAT_EQ(out.points[1].y, 0.75f * 1.0f + 0.25f * 0.6f);
    EXPECT_EQ(out.states[0].mode_in, smooth);
    EXPECT_EQ(out.states[1].mode_in, manual);
    // Slots enabled on one side only come from that side.
    EXPECT_TRUE(out.states[4].enabled);
    EXPECT_EQ(out.points[4].x, 0.5f);
    EXPECT_TRUE(out.states[6].enabled);
    EXPECT_EQ(out.points[6].y, 0.9f);
    // The output may be one of the inputs.
    qd::Curve::interpolate(a, b, a, 0.25);
    EXPECT_TRUE(a.equals(out));
}

TEST_F(CurveModel, BlendingLoopingCurvesGoesTheShortWayThroughThePeriodBoundary) {
    qd::Curve a = make_slotted_curve({{0, 0.9f, 0.0f, smooth}, {1, 0.5f, 0.0f, smooth}}, true);
    qd::Curve b = make_slotted_curve({{0, 0.2f, 0.0f, smooth}, {1, 0.5f, 0.0f, smooth}});
    qd::Curve out;
    qd::Curve::interpolate(a, b, out, 0.5);
    EXPECT_NEAR(out.points[0].x, 0.05f, 1e-6f);
    EXPECT_TRUE(out.loop);
    qd::Curve::interpolate(b, a, out, 0.75);
    EXPECT_NEAR(out.points[0].x, 0.25f * 0.2f + 0.75f * -0.1f + 1.0f, 1e-6f);
}

// ---------------------------------------------------------------- equality and view

TEST_F(CurveModel, EqualityComparesDisabledSlotsToo) {
    qd::Curve a;
    a.reset();
    qd::Curve b = a;
    EXPECT_TRUE(a.equals(b));
    b.points[17].y = 0.5f;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.states[17].mode_out = manual;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.loop = true;
    EXPECT_FALSE(a.equals(b));
}

TEST_F(CurveModel, EqualityAsKeptLeavesOutWhatTheTextDoesNotWrite) {
    qd::Curve a;
    a.reset();
    struct Case {
        const char* what;
        void (*change)(qd::Curve&);
        bool kept_alike; // the curve text writes both alike
    };
    const Case cases[] = {
        {"a disabled slot's position", [](qd::Curve& c) { c.points[17].x = 0.5f, c.points[17].y = 0.25f; }, true},
        {"a disabled slot's handles and modes",
         [](qd::Curve& c) { c.points[17].out_dx = 3.0f, c.states[17].mode_out = manual, c.states[17].linked = false; },
         true},
        {"a slot enabled", [](qd::Curve& c) { c.states[17].enabled = true; }, false},
        {"an enabled point moved", [](qd::Curve& c) { c.points[1].y = 0.5f; }, false},
        {"an enabled point's mode", [](qd::Curve& c) { c.states[0].mode_out = manual; }, false},
        {"an enabled point's link", [](qd::Curve& c) { c.states[1].linked = false; }, false},
        {"the loop flag", [](qd::Curve& c) { c.loop = true; }, false},
    };
    for (const Case& c : cases) {
        qd::Curve b = a;
        c.change(b);
        EXPECT_FALSE(a.equals(b)) << c.what;
        EXPECT_EQ(a.equals_as_kept(b), c.kept_alike) << c.what;
        EXPECT_EQ(b.equals_as_kept(a), c.kept_alike) << c.what;
        // What is kept alike reads back as one curve.
        qd::Curve read_a, read_b;
        read_a.from_text(a.to_text());
        read_b.from_text(b.to_text());
        EXPECT_EQ(read_a.equals(read_b), c.kept_alike) << c.what;
    }
}

TEST_F(CurveModel, FitViewCentresPointsThatFitAndWidensAroundPointsThatDoNot) {
    qd::Curve curve = make_slotted_curve({{0, 0.4f, 0.4f, linear}, {1, 0.6f, 0.5f, linear}});
    qd::Curve_Proxy proxy(&curve);
    float xs = 2.0f, xe = 3.0f, ye = 1.0f, ys = 0.0f;
    proxy.fit_view(xs, xe, ye, ys);
    EXPECT_FLOAT_EQ(xs, 0.0f);
    EXPECT_FLOAT_EQ(xe, 1.0f);
    EXPECT_FLOAT_EQ(ys, -0.05f);
    EXPECT_FLOAT_EQ(ye, 0.95f);

    qd::Curve wide = make_slotted_curve({{0, -1.0f, 0.0f, linear}, {1, 2.0f, 0.5f, linear}});
    float wx0 = 0.0f, wx1 = 1.0f, wy1 = 1.0f, wy0 = 0.0f;
    qd::Curve_Proxy(&wide).fit_view(wx0, wx1, wy1, wy0);
    EXPECT_FLOAT_EQ(wx0, -1.0f);
    EXPECT_FLOAT_EQ(wx1, 2.0f);
    EXPECT_FLOAT_EQ(wy0, -0.25f);
    EXPECT_FLOAT_EQ(wy1, 0.75f);
}

TEST_F(CurveModel, FitViewTakesInTheVisibleHandleEnds) {
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 0.5f, 0.5f, manual}, {2, 1.0f, 1.0f, smooth}});
    curve.points[1].out_dx = 0.2f;
    curve.points[1].out_dy = 3.0f;
    float xs = 0.0f, xe = 1.0f, ye = 1.0f, ys = 0.0f;
    qd::Curve_Proxy(&curve).fit_view(xs, xe, ye, ys);
    EXPECT_FLOAT_EQ(ye, 3.5f);
}

TEST_F(CurveModel, NeighbourRangeReportsTheNearestEnabledXOnEachSide) {
    qd::Curve curve = make_slotted_curve({{0, 0.1f, 0, smooth}, {1, 0.4f, 0, smooth}, {2, 0.8f, 0, smooth}});
    qd::Curve_Proxy proxy(&curve);
    float left = 0, x = 0, right = 0;
    bool has_left = false, has_right = false;
    proxy.neighbour_range(1, left, x, right, has_left, has_right);
    EXPECT_EQ(left, 0.1f);
    EXPECT_EQ(x, 0.4f);
    EXPECT_EQ(right, 0.8f);
    EXPECT_TRUE(has_left && has_right);
    proxy.neighbour_range(0, left, x, right, has_left, has_right);
    EXPECT_EQ(left, -1e11f);
    EXPECT_TRUE(has_left);

    x = 7.0f;
    has_left = false;
    proxy.neighbour_range(-1, left, x, right, has_left, has_right);
    EXPECT_EQ(left, -1e11f);
    EXPECT_EQ(right, 1e11f);
    EXPECT_EQ(x, 7.0f);
    EXPECT_FALSE(has_left);

    proxy.clear();
    proxy.neighbour_range(3, left, x, right, has_left, has_right);
    EXPECT_EQ(left, 1.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(x, 0.5f);
}

// ---------------------------------------------------------------- curve text

TEST_F(CurveModel, TheCurveTextHasAVersionALoopFlagAndFortySlotLines) {
    qd::Curve curve = make_slotted_curve({{0, 0.25f, 0.5f, manual}, {2, 1.0f, 0.000015f, smooth}}, true);
    curve.points[0] = qd::Curve::Point{0.25f, 0.5f, 0.0826f, -0.0413f, 0.0826f, 0.0413f};
    curve.states[0].mode_out = linear;
    const std::string text = curve.to_text();
    EXPECT_EQ(text.substr(0, 17), "version 0\nloop 1\n");
    EXPECT_NE(text.find("\npoint 0.25 0.5 0.0826 -0.0413 0.0826 0.0413 1 2 0\npoint_disabled\npoint 1 1.5e-05 "),
              std::string::npos);
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 42u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(CurveModel, ACurveSurvivesItsTextRoundTrip) {
    qd::Curve curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {5, 0.25f, 0.75f, manual}, {1, 1.0f, 1.0f, linear},
                                  {39, 0.5f, 0.125f, smooth}},
                                 true);
    // Values that six significant digits carry and values they do not.
    curve.points[0] = qd::Curve::Point{0.0f, 0.0f, 0.5f, 0.25f, 0.125f, -0.0f};
    curve.points[1] = qd::Curve::Point{1.0f, 1.0f, 0.33010432f, -0.123456789f, 2.0f, 1e-7f};
    curve.points[5] = qd::Curve::Point{0.2500001f, 0.7654321f, 0.125f, -0.5f, 0.0625f, 1234567.0f};
    curve.points[39] = qd::Curve::Point{0.99999994f, 0.125f, 1e-5f, 3e6f, -0.00390625f, 1.4e-45f};
    curve.states[5].linked = false;
    curve.states[39].mode_in = 17; // unknown modes pass through as they are
    qd::Curve read;
    EXPECT_EQ(read.from_text(curve.to_text()), -1);
    EXPECT_TRUE(read.equals(curve));
    for (const std::int64_t i : {0, 1, 5, 39}) expect_same_point(read, curve, i, "round trip");
    EXPECT_EQ(read.states[39].mode_in, 17);
    // The reader takes handles as written, without recomputing them.
    EXPECT_EQ(read.points[5].in_dy, -0.5f);
}

TEST_F(CurveModel, TheDefaultCurveReadBackTestsEqualToTheDefault) {
    qd::Curve curve;
    curve.reset();
    qd::Curve read;
    read.from_text(curve.to_text());
    // The automatic handles come back as they were, not rounded.
    EXPECT_TRUE(read.equals(curve));
    for (std::int64_t i = 0; i < 2; ++i) expect_same_point(read, curve, i, "default");
}

TEST_F(CurveModel, TheCurveReaderBoundsSlotsAndSkipsWhatItDoesNotKnow) {
    std::string text = "version 0\nloop 0\n";
    for (int i = 0; i < 41; ++i) text += "point " + std::to_string(i) + " 0 0.1 0 0.1 0 1 1 1\n";
    qd::Curve curve;
    curve.from_text(text);
    for (std::int64_t i = 0; i < 40; ++i) {
        EXPECT_TRUE(curve.states[i].enabled);
        EXPECT_EQ(curve.points[i].x, static_cast<float>(i));
    }

    curve.from_text("version 0");
    EXPECT_TRUE(qd::Curve_Proxy(&curve).control_points().empty());
    EXPECT_FALSE(curve.loop);

    curve.from_text("colour red\nloop 1\nunknown 1 2 3\npoint_disabled\npoint 0.5 0.5 0.1 0 0.1 0 0 2 2\n");
    EXPECT_TRUE(curve.loop);
    EXPECT_FALSE(curve.states[0].enabled);
    EXPECT_TRUE(curve.states[1].enabled);
    EXPECT_EQ(curve.states[1].mode_in, manual);
}

TEST_F(CurveModel, TheCurveReaderRefusesPointsThatAreNotAllFiniteNumbers) {
    const char* damaged[] = {
        "point nan 0.5 0.1 0 0.1 0 1 1 1\n",  "point 0.5 inf 0.1 0 0.1 0 1 1 1\n",
        "point 0.5 0.5 1e999 0 0.1 0 1 1 1\n", "point 0.5 0.5 0.1 abc 0.1 0 1 1 1\n",
        "point 0.5 0.5 0.1 0 0.1 0 x 1 1\n",  "point 0.5 0.5 0.1 0 0.1 0 1 1.5 1\n",
        "point 0.5 0.5 0.1 0 0.1 0.0.1 1 1 1\n",
    };
    for (const char* line : damaged) {
        qd::Curve curve;
        curve.from_text(std::string("version 0\nloop 0\n") + line + "point 0.75 0.25 0.1 0 0.1 0 1 1 1\n");
        EXPECT_FALSE(curve.states[0].enabled) << line;
        // The damaged line still owns its slot; the next point keeps its own.
        EXPECT_TRUE(curve.states[1].enabled) << line;
        EXPECT_EQ(curve.points[1].x, 0.75f) << line;
    }
}

// A number near or beyond the end of the float range is held at a sixteenth
// of the largest float, of its sign: the point and every value on its line
// are kept, and the curve still evaluates to finite numbers.
TEST_F(CurveModel, TheCurveReaderHoldsNumbersBeyondTheFloatRange) {
    qd::Curve curve;
    curve.from_text("version 0\nloop 0\npoint 0.25 -1e39 1e39 0 0.1 -1e300 1 1 1\npoint 0.75 0.25 0.1 0 0.1 0 1 1 1\n");
    ASSERT_TRUE(curve.states[0].enabled);
    EXPECT_EQ(curve.points[0].x, 0.25f);
    EXPECT_EQ(curve.points[0].y, -FLT_MAX / 16);
    EXPECT_EQ(curve.points[0].in_dx, FLT_MAX / 16);
    EXPECT_EQ(curve.points[0].out_dy, -FLT_MAX / 16);
    EXPECT_TRUE(curve.states[1].enabled);
}

// The smooth handles of point c between p and nx, in double: each as long
// as its linear handle (0.33 of the way to the neighbour, plus a
// ten-thousandth in x), along the chord from p to nx.
struct Reference_Handles {
    double in_dx, in_dy, out_dx, out_dy;
};
Reference_Handles smooth_handles(double px, double py, double cx, double cy, double nx, double ny) {
    const double length_in = std::hypot((cx - px) * 0.33 + 0.0001, (py - cy) * 0.33);
    const double length_out = std::hypot((nx - cx) * 0.33 + 0.0001, (ny - cy) * 0.33);
    const double chord_x = nx - px + 0.0001;
    const double chord_y = ny - py;
    const double chord = std::hypot(chord_x, chord_y);
    return {chord_x * length_in / chord, -chord_y * length_in / chord, chord_x * length_out / chord,
            chord_y * length_out / chord};
}

// Values a project's text may hold, however far from any real curve: squared
// in single precision they overflow, which must not make handles, and with
// them every value of the curve, no number.
TEST_F(CurveModel, HugeFiniteValuesInACurveTextGiveFiniteHandlesAndValues) {
    const struct {
        const char* name;
        const char* points;
        bool loop;
    } cases[] = {
        {"huge y", "point 0 0 0.1 0 0.1 0 1 1 1\npoint 1 1e20 0.1 0 0.1 0 1 1 1\n", false},
        {"huge x", "point 0 0 0.1 0 0.1 0 1 1 1\npoint 1e20 1 0.1 0 0.1 0 1 1 1\n", false},
        {"float limits", "point -3e38 -3e38 0.1 0 0.1 0 1 1 1\npoint 3e38 3e38 0.1 0 0.1 0 1 1 1\n", false},
        {"huge middle",
         "point 0 0 0.1 0 0.1 0 1 1 1\npoint 0.5 3e38 0.1 0 0.1 0 1 1 1\npoint 1 -3e38 0.1 0 0.1 0 1 0 0\n", false},
        {"looping", "point 0.2 -2e30 0.1 0 0.1 0 1 1 1\npoint 0.7 3e38 0.1 0 0.1 0 1 1 1\n", true},
    };
    for (const auto& c : cases) {
        for (const float slope : {0.0f, 1.0f}) {
            qd::curve_neutral_slope = slope;
            qd::Curve curve;
            curve.from_text(std::string("version 0\nloop ") + (c.loop ? "1\n" : "0\n") + c.points);
            const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
            ASSERT_FALSE(nodes.empty()) << c.name;
            for (const qd::Control_Point& n : nodes) {
                for (const float v : {n.in_x, n.in_y, n.out_x, n.out_y})
                    ASSERT_TRUE(std::isfinite(v)) << c.name << ", node at " << n.x;
            }
            const auto count = static_cast<std::int64_t>(nodes.size());
            std::vector<float> probes = {-1e30f, -1.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 1e30f};
            for (const qd::Control_Point& n : nodes) probes.push_back(n.x);
            for (const float x : probes) {
                EXPECT_TRUE(std::isfinite(qd::evaluate_curve(nodes.data(), count, x, slope)))
                    << c.name << " at " << x << ", slope " << slope;
            }
        }
    }

    // The first text's handles against the formula in double: along the
    // chord, almost straight up; each end's outer handle mirrors its inner.
    qd::Curve curve;
    curve.from_text("version 0\nloop 0\npoint 0 0 0.1 0 0.1 0 1 1 1\npoint 1 1e20 0.1 0 0.1 0 1 1 1\n");
    qd::Curve_Proxy proxy(&curve);
    const Reference_Handles first = smooth_handles(0, 0, 0, 0, 1, 1e20);
    const Reference_Handles last = smooth_handles(0, 0, 1, 1e20, 1, 1e20);
    const struct {
        float value;
        double expected;
    } handles[] = {
        {curve.points[0].out_dx, first.out_dx}, {curve.points[0].out_dy, first.out_dy},
        {curve.points[0].in_dx, first.out_dx},  {curve.points[0].in_dy, -first.out_dy},
        {curve.points[1].in_dx, last.in_dx},    {curve.points[1].in_dy, last.in_dy},
        {curve.points[1].out_dx, last.in_dx},   {curve.points[1].out_dy, -last.in_dy},
    };
    for (const auto& h : handles) EXPECT_NEAR(h.value, h.expected, 1e-5 * std::fabs(h.expected));
    const std::vector<qd::Control_Point> nodes = proxy.control_points();
    const float middle = qd::evaluate_curve(nodes.data(), 2, 0.5f, 1.0f);
    EXPECT_GT(middle, 0.0f);
    EXPECT_LT(middle, 1e20f);
}

// Texts written with six significant digits wrote points a float step apart
// at one x. The reader holds apart each point written at an earlier slot's x as
// a move would (0.001 to the right, past any point there too), keeping its
// y and its handles as written.
TEST_F(CurveModel, TheReaderHoldsApartPointsAnOlderTextWroteAtOneX) {
    qd::Curve curve;
    curve.from_text("version 0\nloop 0\n"
                    "point 0 0 0.33 0.07 0.33 0.07 1 1 1\n"
                    "point 1 1 3.3e-05 -0.26 3.3e-05 0.26 1 1 1\n"
                    "point 1 0.2 0.24 -0.24 0.19 0.19 1 2 2\n"
                    "point_disabled\n"
                    "point 0.5 0.5 0.1 0 0.1 0 1 1 1\n"
                    "point 0.5 0.6 0.1 0 0.1 0 1 1 1\n"
                    "point 0.501 0.7 0.1 0 0.1 0 1 1 1\n");
    const struct {
        std::int64_t slot;
        float x, y;
    } expected[] = {{0, 0.0f, 0.0f}, {1, 1.0f, 1.0f},
                    {2, 1.0f + 0.001f, 0.2f},
                    {4, 0.5f, 0.5f}, {5, 0.5f + 0.001f + 0.001f, 0.6f},
                    {6, 0.501f, 0.7f}};
    for (const auto& e : expected) {
        EXPECT_TRUE(curve.states[e.slot].enabled) << e.slot;
        EXPECT_EQ(curve.points[e.slot].x, e.x) << e.slot;
        EXPECT_EQ(curve.points[e.slot].y, e.y) << e.slot;
    }
    EXPECT_EQ(curve.points[2].in_dx, 0.24f);
    EXPECT_EQ(curve.points[2].out_dy, 0.19f);
    EXPECT_EQ(curve.states[2].mode_in, manual);

    // On a looping curve a point held apart across the period boundary
    // takes its y along, as a move does (neutral slope 1 here).
    curve.from_text("version 0\nloop 1\npoint 1 0.9 0.1 0 0.1 0 1 1 1\npoint 1 1 0.1 0 0.1 0 1 1 1\n");
    EXPECT_EQ(curve.points[0].x, 1.0f);
    const float wrapped = std::fmod(1.0f + 0.001f, 1.0f);
    EXPECT_EQ(curve.points[1].x, wrapped);
    EXPECT_EQ(curve.points[1].y, 1.0f + (wrapped - 1.0f));

    // One held apart from a point far out wraps by as far; its y stays
    // inside the range a coordinate is held to, where the text keeps it.
    curve.from_text("version 0\nloop 1\npoint -3e38 3e38 0.1 0 0.1 0 1 1 1\npoint -3e38 3e38 0.1 0 0.1 0 1 1 1\n");
    EXPECT_EQ(curve.points[0].x, -FLT_MAX / 16);
    EXPECT_EQ(curve.points[1].x, 0.0f);
    EXPECT_EQ(curve.points[1].y, FLT_MAX / 16);
    qd::Curve again;
    again.from_text(curve.to_text());
    EXPECT_EQ(again.to_text(), curve.to_text());

    // What the writer writes comes back unchanged: points one float apart
    // (which six digits wrote as one number) stay where they are.
    qd::Curve apart = make_slotted_curve({{0, 0.0f, 0, smooth},
                                          {1, 1.0f, 1, smooth},
                                          {2, 0.99999994f, 0.5f, smooth},
                                          {3, 0.9999999f, 0.4f, smooth}});
    qd::Curve read;
    read.from_text(apart.to_text());
    EXPECT_EQ(read.to_text(), apart.to_text());
    for (std::int64_t i = 0; i < 4; ++i) expect_same_point(read, apart, i, "one float apart");
    // 0 and -0 are one x: the later slot is held apart.
    read.from_text("version 0\nloop 0\npoint 0 0 0.1 0 0.1 0 1 1 1\npoint -0 0.5 0.1 0 0.1 0 1 1 1\n");
    EXPECT_EQ(read.points[1].x, 0.001f);
}

TEST_F(CurveModel, TheCurveReaderStopsCleanlyWhereTheTextEnds) {
    qd::Curve curve;
    EXPECT_EQ(curve.from_text("version 0\nloop 1\npoint 0.2 0.3 0.1 0 0.1 0 1 1 1\npoint 0.5 0.6 0.1"), -1);
    EXPECT_TRUE(curve.loop);
    EXPECT_TRUE(curve.states[0].enabled);
    EXPECT_FALSE(curve.states[1].enabled);
    EXPECT_EQ(curve.from_text(""), -1);
    EXPECT_EQ(curve.from_text("loop"), -1);
    // Modes beyond 32 bits are held at the limit rather than overflowing.
    curve.from_text("point 0.5 0.5 0.1 0 0.1 0 1 99999999999999999999 -99999999999999999999\n");
    EXPECT_EQ(curve.states[0].mode_in, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(curve.states[0].mode_out, std::numeric_limits<std::int32_t>::min());
    // Huge words are split, never overrun.
    // (Appended in steps: GCC 12 warns falsely on the chained operator+.)
    std::string huge(5000, '7');
    huge.append(" point ").append(3000, '1').append(" 0 0 0 0 0 1 1 1");
    curve.from_text(huge);
    EXPECT_FALSE(curve.states[0].enabled);
    // Zero bytes inside the text are just characters.
    const char with_zero[] = "point 0.5\0 0.5 0.1 0 0.1 0 1 1 1\npoint 0.5 0.5 0.1 0 0.1 0 1 1 1";
    curve.from_text(std::string(with_zero, sizeof with_zero - 1));
    EXPECT_FALSE(curve.states[0].enabled);
    EXPECT_TRUE(curve.states[1].enabled);
}

} // namespace
