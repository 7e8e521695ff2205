// The curve editor's mouse behaviour: the mapping and hit tests, selection
// clicks, removal, insertion and splitting, moving points with snapping and
// dragging out, handles, the rubber band, cursors, and a graph too small to
// edit in.
#include "gui/common/spline_1d.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/spline_1d_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using qd_test::Curve_Point_Spec;
using qd_test::make_curve;
using qd_test::make_slotted_curve;

constexpr std::int32_t linear = qd::Handle_Mode_Linear;
constexpr std::int32_t smooth = qd::Handle_Mode_Smooth;
constexpr std::int32_t manual = qd::Handle_Mode_Manual;
// Modifier bits as the event payloads carry them. They can be combined with |, and the tests do so
// to show where an extra key changes the meaning of a click.
constexpr std::int32_t command = 0x100;
constexpr std::int32_t shift = 0x200;
constexpr std::int32_t option = 0x800;

// A gesture lives in the fixture, not in an editor: click() keeps its payload in last_click,
// drag() derives its own from that, and curve, selection and state carry the rest from event to
// event. A test therefore has to click before it drags, or set up those fields by hand.
class SplineEditor : public ::testing::Test, public qd_test::Editor_Fixture {
protected:
    // The neutral slope is a global that one test below sets to 1. Resetting it on both sides of
    // each test keeps that value out of tests that expect new points at y 0.
    void SetUp() override { qd::curve_neutral_slope = 0.0f; }
    void TearDown() override { qd::curve_neutral_slope = 0.0f; }

    // Three points on a flat line at y 0.1, at columns 147, 225 and 302 of row 205.
    void three_flat_points() { curve = make_curve({{0.25f, 0.1f, smooth}, {0.5f, 0.1f, smooth}, {0.75f, 0.1f, smooth}}); }

    // Reads the curve through a copy, because Curve_Proxy takes a mutable pointer and the tests
    // compare the curve itself byte by byte. The result is the height the evaluator gives at x,
    // used as the expected value around insertions.
    float value_at(float x) {
        qd::Curve copy = curve;
        const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&copy).control_points();
        return qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), x, 1.0f);
    }
};

// ---------------------------------------------------------------- mapping and hit tests

TEST_F(SplineEditor, MapsCurvePositionsToPixelsWithTheGraphsScales) {
    // The view's ends stay at 1, so it is 1.5 wide and 2 high. Position (0, 0) then lies at 70 +
    // 0.5 x 206.67 = 173.3, column 173, and at 227 - 1 x 108.5 = 118.5, row 118: both are cut, not
    // rounded.
    view_x_start = -0.5f;
    view_y_start = -1.0f;
    const qd::gui::Spline_1d e = editor();
    EXPECT_FLOAT_EQ(e.x_scale(), 310.0f / 1.5f);
    EXPECT_FLOAT_EQ(e.y_scale(), 217.0f / 2.0f);
    const float positions[][2] = {{-0.5f, -1.0f}, {0.0f, 0.0f}, {0.3f, 0.7f}, {1.0f, 1.0f}, {-2.0f, 3.0f}};
    for (const auto& p : positions) {
        const qd::Vector_2<long> pixel = e.to_pixel(p[0], p[1]);
        EXPECT_EQ(pixel.x, column_of(p[0])) << p[0];
        EXPECT_EQ(pixel.y, row_of(p[1])) << p[1];
    }
    // The view's bottom-left corner is the graph's bottom-left pixel.
    EXPECT_EQ(e.to_pixel(-0.5f, -1.0f), (qd::Vector_2<long>{70, 227}));
    // A position no page could show lands far away instead of overflowing.
    const qd::Vector_2<long> far = e.to_pixel(3e38f, -3e38f);
    EXPECT_GT(far.x, 100000000);
    // Rows grow down the page, so a hugely negative y gives a large positive row.
    EXPECT_GT(far.y, 100000000);
}

TEST_F(SplineEditor, AKnobLiesAtLeastNinePixelsFromItsPointAlongTheHandle) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    const qd::Curve_Point middle = proxy.point(1);
    const qd::gui::Spline_1d e = editor();
    // Long handles: the knob sits at the handle's end, rounded up.
    const long px = 225;
    // Position (0.5, 0.5) maps to 70 + 155 = 225 and 227 - 108.5 = 118.5, which is cut to 118.
    // Knobs are placed from these whole pixels, not from the exact position.
    const long py = 118;
    ASSERT_EQ(e.point_position(1), (qd::Vector_2<long>{px, py}));
    // in_dx counts to the left of the point and out_dx to the right, hence the different signs in
    // the two column formulas. Both dy values count upward, so both are subtracted from the row.
    EXPECT_EQ(e.knob_position(1, true),
              (qd::Vector_2<long>{static_cast<long>(std::ceil(px - 310.0 * middle.in_dx)),
                                  static_cast<long>(std::ceil(py - 217.0 * middle.in_dy))}));
    EXPECT_EQ(e.knob_position(1, false),
              (qd::Vector_2<long>{static_cast<long>(std::ceil(px + 310.0 * middle.out_dx)),
                                  static_cast<long>(std::ceil(py - 217.0 * middle.out_dy))}));

    struct Case {
        float dx, dy;
        bool in;
        double expect_x, expect_y; // before rounding up
    };
    // An extent of 0.01 by 0.01 is 3.1 by 2.17 pixels, 3.78 long, so it is stretched by 9 / 3.78 =
    // 2.38. The in knob lands 7.37 columns left and 5.16 rows up, at 217.63 and 112.84, which
    // round up to (218, 113).
    const double diagonal = 9.0 / std::hypot(3.1, 2.17);
    const Case cases[] = {
        {0.01f, 0.0f, true, px - 9.0, py},           // 3.1 pixels long: lengthened to 9
        {0.01f, 0.01f, true, px - 3.1 * diagonal, py - 2.17 * diagonal},
        {0.01f, 0.01f, false, px + 3.1 * diagonal, py - 2.17 * diagonal},
        {0.0f, 0.0f, true, px - 9.0, py},            // no direction: straight left
        {0.0f, 0.0f, false, px + 9.0, py},           // and straight right
    };
    for (const Case& c : cases) {
        // The link is cut first, since setting one handle of a linked point changes its partner
        // too.
        qd::Curve_Proxy(&curve).set_linked(1, false);
        qd::Curve_Proxy(&curve).set_handle(1, c.in, c.dx, c.dy);
        const qd::gui::Spline_1d short_handles = editor();
        const qd::Vector_2<long> knob = short_handles.knob_position(1, c.in);
        // Taking off 1e-9 keeps a rounding error just above a whole pixel from pushing the
        // expected value up to the next one.
        EXPECT_EQ(knob.x, static_cast<long>(std::ceil(c.expect_x - 1e-9))) << c.dx << " " << c.dy << " " << c.in;
        EXPECT_EQ(knob.y, static_cast<long>(std::ceil(c.expect_y - 1e-9))) << c.dx << " " << c.dy << " " << c.in;
    }
}

TEST_F(SplineEditor, APointIsHitWithinItsSelectedRadiusPlusThreePixels) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    const qd::gui::Spline_1d e = editor();
    struct Case {
        long x, y;
        std::int64_t slot;
    };
    // The points stand at (70, 227), (225, 118) and (380, 10). The graph's right and bottom
    // values, 381 and 228, are exclusive, so x 1 falls on the last column and y 0 on the last row.
    const Case cases[] = {
        {225, 118, 1}, {236, 118, 1}, {237, 118, -1},  // 11 pixels hit, 12 do not (8.5 + 3)
        {225, 129, 1}, {233, 126, 1}, {234, 126, -1},  // 11.3 hits, 12.04 does not
        {70, 227, 0},  {380, 10, 2},                   // the corner points
    };
    for (const Case& c : cases) EXPECT_EQ(e.point_hit({c.x, c.y}), c.slot) << c.x << ", " << c.y;

    // Nearest wins; on a tie the earlier point in x order.
    curve = make_slotted_curve({{0, 0.0f, 0.0f, smooth}, {1, 0.5f, 0.5f, smooth}, {2, 0.52f, 0.5f, smooth}});
    const qd::gui::Spline_1d close = editor();
    // Columns 225 and 231.
    EXPECT_EQ(close.point_hit({229, 118}), 2);
    EXPECT_EQ(close.point_hit({227, 118}), 1);
    // Column 228 is 3 pixels from both points, while 229 is nearer to column 231 and 227 nearer to
    // column 225.
    EXPECT_EQ(close.point_hit({228, 118}), 1);

    // A point outside the graph cannot be hit, not even at its own pixel.
    curve = make_curve({{0.0f, 0.0f, smooth}, {1.02f, 0.5f, smooth}});
    // x 1.02 maps to column 386, beyond the last graph column 380, so the point is refused
    // although the distance is zero.
    EXPECT_EQ(editor().point_hit({column_of(1.02), row_of(0.5)}), -1);
}

TEST_F(SplineEditor, AKnobIsHitWithinEightPixelsAndOnlyWhenItsHandleIsVisible) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, linear}});
    const qd::gui::Spline_1d e = editor();
    bool in = false;
    const qd::Vector_2<long> knob = e.knob_position(1, true);
    // handle_hit returns the slot and reports through its second argument which of the two handles
    // was hit. The tests read that argument only after a hit.
    EXPECT_EQ(e.handle_hit(knob, in), 1);
    EXPECT_TRUE(in);
    // The limit of 8 pixels is inclusive.
    EXPECT_EQ(e.handle_hit({knob.x + 8, knob.y}, in), 1);
    EXPECT_EQ(e.handle_hit({knob.x + 6, knob.y + 6}, in), -1); // 8.49 pixels
    const qd::Vector_2<long> out = e.knob_position(1, false);
    EXPECT_EQ(e.handle_hit(out, in), 1);
    EXPECT_FALSE(in);
    // The first point's in handle and a linear handle are not shown.
    EXPECT_EQ(e.handle_hit(e.knob_position(0, true), in), -1);
    // Slot 2 is the last point, so its in handle faces the curve; it is the linear mode that hides
    // it. The out handle of slot 0 below is smooth, faces the curve and can be hit.
    EXPECT_EQ(e.handle_hit(e.knob_position(2, true), in), -1);
    EXPECT_EQ(e.handle_hit(e.knob_position(0, false), in), 0);
}

TEST_F(SplineEditor, TheCurveIsHitWithinTwentyRowsCountedFromTheBottomEdge) {
    // A flat curve at y 0.5: its row counted from the bottom edge is 228 - 108.5 -> 119.
    curve = make_curve({{0.0f, 0.5f, smooth}, {1.0f, 0.5f, smooth}});
    const qd::gui::Spline_1d e = editor();
    qd::Curve copy = curve;
    const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&copy).control_points();
    // The reach is even around row 119: rows 100 and 138 are 19 away and hit, rows 99 and 139 are
    // 20 away and miss. The points of the same curve sit on row 118, because they are mapped from
    // the last row, 227, and not from the edge, 228.
    EXPECT_TRUE(e.curve_hit({200, 119}, nodes));
    EXPECT_TRUE(e.curve_hit({200, 100}, nodes));
    EXPECT_FALSE(e.curve_hit({200, 99}, nodes));
    EXPECT_TRUE(e.curve_hit({200, 138}, nodes));
    EXPECT_FALSE(e.curve_hit({200, 139}, nodes));
    EXPECT_FALSE(e.curve_hit({381, 119}, nodes)); // right of the graph
}

// ---------------------------------------------------------------- selection, removal

TEST_F(SplineEditor, SelectionClicksSetToggleAndKeepFlags) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    struct Case {
        const char* what;
        bool before[3];
        bool toggle;
        bool after[3];
        std::int32_t active;
    };
    // A plain click on a selected point has to keep the rest of the selection, since the same
    // press may go on to drag the whole group. Only a click on an unselected point starts a new
    // selection.
    const Case cases[] = {
        {"plain click selects only the point", {true, false, true}, false, {false, true, false}, 1},
        {"plain click on a selected point keeps the others", {true, true, false}, false, {true, true, false}, 1},
        {"toggle adds an unselected point", {true, false, false}, true, {true, true, false}, 1},
        {"toggle removes a selected point and leaves no active point", {true, true, false}, true,
         {true, false, false}, -1},
    };
    for (const Case& c : cases) {
        selection = qd::Point_Selection();
        // Slot 2 is not the expected active point of any case, so a click that left the active
        // index alone would be noticed.
        selection.set_active(2);
        for (int i = 0; i < 3; ++i) selection.set_selected(i, c.before[i]);
        qd::gui::Spline_1d e = editor();
        EXPECT_TRUE(e.click_select({225, 118}, c.toggle)) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(selection.is_selected(i), c.after[i]) << c.what << " " << i;
        EXPECT_EQ(selection.active(), c.active) << c.what;
    }
    // A miss changes nothing.
    selection = qd::Point_Selection();
    selection.set_active(2);
    selection.set_selected(2, true);
    EXPECT_FALSE(editor().click_select({150, 30}, false));
    EXPECT_EQ(selection.active(), 2);
    EXPECT_TRUE(selection.is_selected(2));
}

TEST_F(SplineEditor, CommandClickTogglesThePointThroughTheEvent) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    // This selects slot 0 alone; the command click that follows has to add slot 1 without dropping
    // it.
    click(70, 227);
    EXPECT_TRUE(click(225, 118, command).handled);
    EXPECT_TRUE(selection.is_selected(0));
    EXPECT_TRUE(selection.is_selected(1));
    EXPECT_EQ(selection.active(), 1);
    click(225, 118, command);
    EXPECT_FALSE(selection.is_selected(1));
    EXPECT_EQ(selection.active(), -1);
    // Only the command key alone toggles; with shift as well it is a plain click.
    click(225, 118, command | shift);
    // Slot 1 was toggled off just before, so the plain click finds it unselected and clears slot 0
    // while selecting it.
    EXPECT_FALSE(selection.is_selected(0));
    EXPECT_TRUE(selection.is_selected(1));
    EXPECT_EQ(selection.active(), 1);
}

TEST_F(SplineEditor, OptionClickRemovesAnyPointEvenTheFirstOrLast) {
    for (std::int64_t slot : {0, 1, 2}) {
        curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
        selection = qd::Point_Selection();
        const long x[] = {70, 225, 380};
        const long y[] = {227, 118, 10};
        const auto result = click(x[slot], y[slot], option);
        EXPECT_TRUE(result.handled);
        EXPECT_EQ(result.payload.drag_id, -1) << "a removal starts no drag";
        // Removal clears the enabled flag of one slot and leaves the other points in theirs, so
        // slot numbers held elsewhere still name the same points.
        for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(curve.states[i].enabled, i != slot) << slot;
        EXPECT_EQ(selection.active(), -1);
        EXPECT_TRUE(selection.is_selected(slot)) << "the flag stays as the click left it";
    }
}

TEST_F(SplineEditor, ADoubleClickOnAPointSelectsEveryPoint) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    const auto result = click(225, 118, 0, true);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.payload.drag_id, -1);
    // The flags of unused slots are set as well. A set flag therefore does not mean that a point
    // exists there; the enabled state has to be asked separately.
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) EXPECT_TRUE(selection.is_selected(i)) << i;
    EXPECT_EQ(selection.active(), 1);
}

TEST_F(SplineEditor, AKnobNearThePointerWinsOverThePointUnderIt) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    qd::Curve_Proxy(&curve).set_handle(1, false, 0.01f, 0.0f); // knob 9 pixels right, at (234, 118)
    // Column 232 is 7 pixels from the point and 2 from the knob, so both are within their reach
    // and the knob has to take the click.
    const auto result = click(232, 118);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(state.drag_mode, qd::gui::Spline_Drag_Out_Handle);
    EXPECT_EQ(state.handle_point, 1);
    // 3 is the id the fixture gives its editors; drag events are matched to an editor by it.
    EXPECT_EQ(result.payload.drag_id, 3);
    // The reference is the knob's centre, not the clicked column 232.
    EXPECT_EQ(result.payload.reference_x, 234);
    EXPECT_EQ(result.payload.reference_y, 118);
}

// ---------------------------------------------------------------- insertion

TEST_F(SplineEditor, AClickOnTheCurveBetweenSmoothPointsSplitsTheSegmentWithoutChangingItsShape) {
    curve = make_curve({{0.0f, 0.2f, smooth}, {0.4f, 0.8f, smooth}, {1.0f, 0.3f, smooth}});
    std::vector<float> before;
    for (int i = 0; i <= 100; ++i) before.push_back(value_at(i / 100.0f));

    const long column = 70 + 217; // x 0.7, between slots 1 and 2
    // Column 287 is 217 of 310 pixels into the view, which is x 0.7, so before[70] holds the
    // height of the curve at the click.
    const float x = 217.0f / 310.0f;
    const long row = row_of(value_at(x));
    const auto result = click(column, row);
    ASSERT_TRUE(result.handled);
    ASSERT_TRUE(curve.states[3].enabled);
    // At the clicked x, up to the single-precision solution for t.
    EXPECT_NEAR(curve.points[3].x, x, 1e-5);
    EXPECT_NEAR(curve.points[3].y, before[70], 1e-3);
    // The new point's handles and the two neighbouring handles that face it become manual.
    // Automatic handles would be worked out again from the new neighbours and bend the curve, and
    // the 101 samples below would no longer match.
    EXPECT_EQ(curve.states[3].mode_in, manual);
    EXPECT_EQ(curve.states[3].mode_out, manual);
    EXPECT_TRUE(curve.states[3].linked);
    EXPECT_EQ(curve.states[1].mode_out, manual);
    EXPECT_EQ(curve.states[2].mode_in, manual);
    for (int i = 0; i <= 100; ++i) EXPECT_NEAR(value_at(i / 100.0f), before[i], 2e-4) << i;

    // The new point is the only selected and the active one, and the same
    // gesture goes on to move it.
    EXPECT_EQ(selection.active(), 3);
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) EXPECT_EQ(selection.is_selected(i), i == 3);
    EXPECT_EQ(state.drag_mode, qd::gui::Spline_Drag_Points);
    EXPECT_EQ(result.payload.drag_id, 3);
    const qd::Curve_Position saved = state.saved_position[3];
    // The move is counted from the pixel of the saved position. That pixel can differ from the
    // clicked one by rounding, so the expected values use start rather than column and row.
    const qd::Vector_2<long> start = editor().to_pixel(saved.x, saved.y);
    EXPECT_TRUE(drag(column, row - 31));
    EXPECT_FLOAT_EQ(curve.points[3].x, saved.x + static_cast<float>(column - start.x) / 310.0f);
    EXPECT_FLOAT_EQ(curve.points[3].y, saved.y - static_cast<float>(row - 31 - start.y) / 217.0f);
}

TEST_F(SplineEditor, InsertionAppendsAPointWhereTheSegmentIsLinearOrTheCurveIsTheDefaultOne) {
    struct Case {
        const char* what;
        std::vector<Curve_Point_Spec> points;
        std::int32_t mode;
    };
    // The click at x 0.3 falls in the first segment in both cases. The new point gets automatic
    // handles here: linear between two linear points, smooth on the two-point curve, which is not
    // split although both its points are smooth.
    const Case cases[] = {
        {"two smooth points", {{0.0f, 0.0f, smooth}, {1.0f, 1.0f, smooth}}, smooth},
        {"a linear segment", {{0.0f, 0.0f, linear}, {0.5f, 0.5f, linear}, {1.0f, 1.0f, smooth}}, linear},
    };
    for (const Case& c : cases) {
        curve = make_curve(c.points);
        selection = qd::Point_Selection();
        const long column = 70 + 93; // x 0.3
        const float x = 93.0f / 310.0f;
        const float y = value_at(x);
        // make_curve fills the slots from 0 upward, so the number of points is also the first free
        // slot.
        const std::int64_t slot = static_cast<std::int64_t>(c.points.size());
        ASSERT_TRUE(click(column, row_of(y)).handled) << c.what;
        ASSERT_TRUE(curve.states[slot].enabled) << c.what;
        EXPECT_FLOAT_EQ(curve.points[slot].x, x) << c.what;
        EXPECT_FLOAT_EQ(curve.points[slot].y, y) << c.what;
        EXPECT_EQ(curve.states[slot].mode_in, c.mode) << c.what;
        EXPECT_EQ(curve.states[slot].mode_out, c.mode) << c.what;
        EXPECT_TRUE(curve.states[slot].linked) << c.what;
        // The neighbours keep their automatic handles.
        EXPECT_EQ(curve.states[0].mode_out, c.points[0].mode) << c.what;
        EXPECT_EQ(selection.active(), slot) << c.what;
    }
}

TEST_F(SplineEditor, ShiftClickInEmptySpaceAppendsAPointOnTheNeutralLine) {
    for (float slope : {0.0f, 1.0f}) {
        qd::curve_neutral_slope = slope;
        curve = make_curve({{0.0f, 0.5f, smooth}, {0.5f, 0.9f, smooth}, {1.0f, 0.5f, smooth}});
        const long column = 70 + 93;
        // Row 220 stands for y 7 / 217 = 0.032, while the expected heights are 0 and 0.3. The new
        // point thus takes its column from the pointer but its height from the neutral slope.
        const float x = 93.0f / 310.0f;
        ASSERT_TRUE(click(column, 220, shift).handled) << slope;
        ASSERT_TRUE(curve.states[3].enabled);
        EXPECT_FLOAT_EQ(curve.points[3].x, x);
        EXPECT_FLOAT_EQ(curve.points[3].y, x * slope);
        EXPECT_EQ(curve.states[3].mode_in, smooth);
        EXPECT_EQ(curve.states[3].mode_out, smooth);
    }
}

TEST_F(SplineEditor, InsertionTakesTheFirstFreeSlotAndAFullCurveGetsNone) {
    std::vector<qd_test::Slot_Point> points;
    // Slots 1 and up are filled and slot 0 stays free, so the first insertion has one slot to find
    // and the second has none. The points start at x 0.025, column 77, and the click at column 75
    // falls to their left.
    for (std::int64_t slot = 1; slot < qd::Curve::max_points; ++slot) {
        points.push_back({slot, static_cast<float>(slot) / 40.0f, 0.5f, smooth});
    }
    curve = make_slotted_curve(points);
    EXPECT_TRUE(click(70 + 5, 220, shift).handled);
    EXPECT_TRUE(curve.states[0].enabled);
    EXPECT_EQ(selection.active(), 0);

    // Settle the new point's automatic handles, as any next event does.
    qd::Curve_Proxy(&curve).refresh();
    // The copy is taken after the refresh because memcmp also covers the handle extents. Copied
    // earlier, the curve would differ from it as soon as the next event settled those handles.
    const qd::Curve full = curve;
    selection = qd::Point_Selection();
    const auto result = click(70 + 300, 220, shift);
    EXPECT_FALSE(result.handled);
    EXPECT_EQ(std::memcmp(&curve, &full, sizeof curve), 0);
    EXPECT_EQ(selection.active(), -1);
}

// ---------------------------------------------------------------- rubber band

TEST_F(SplineEditor, TheRubberBandSelectsPointsOnItsLeftAndTopEdgeButNotItsRightOrBottomEdge) {
    three_flat_points();
    // No point stands in slot 7. Its flag and the active index must still be cleared when the band
    // starts, so clearing cannot stop at the slots in use.
    selection.set_selected(7, true);
    selection.set_active(7);
    const auto started = click(147, 30); // far above the curve
    ASSERT_TRUE(started.handled);
    EXPECT_EQ(state.drag_mode, qd::gui::Spline_Drag_Rubber_Band);
    EXPECT_EQ(started.payload.drag_id, 3);
    EXPECT_EQ(selection.active(), -1);
    EXPECT_FALSE(selection.any_selected());

    // Within two pixels in both directions nothing shows.
    EXPECT_TRUE(drag(149, 32));
    EXPECT_FALSE(state.rubber_band_visible);
    // Three columns from the start at (147, 30) are enough to show the band, even with no vertical
    // movement.
    EXPECT_TRUE(drag(150, 30));
    EXPECT_TRUE(state.rubber_band_visible);

    // Columns 147 and 225 are inside [147, 302); the point at 302 is not.
    EXPECT_TRUE(drag(302, 206));
    EXPECT_TRUE(selection.is_selected(0));
    EXPECT_TRUE(selection.is_selected(1));
    EXPECT_FALSE(selection.is_selected(2));
    EXPECT_EQ(selection.active(), 0);
    EXPECT_EQ(state.band_x1, 302);
    EXPECT_EQ(state.band_y1, 206);

    // Row 205 is the bottom edge now: nothing inside, no active point.
    EXPECT_TRUE(drag(303, 205));
    EXPECT_FALSE(selection.any_selected());
    EXPECT_EQ(selection.active(), -1);

    // Back and released: the band selects once more and hides.
    EXPECT_TRUE(drag(303, 206, 0, true));
    // One column wider, the band covers [147, 303) and takes in the point at 302. Its rows reach
    // 206 again, so row 205 is inside.
    EXPECT_TRUE(selection.is_selected(2));
    EXPECT_EQ(selection.active(), 0);
    EXPECT_FALSE(state.rubber_band_visible);
}

TEST_F(SplineEditor, ABandReleasedInsideItsDeadZoneNeverShows) {
    three_flat_points();
    // Row 160 is 45 rows above the points, out of reach of the point, knob and curve tests, so the
    // click starts a band. Both drags stay within 2 pixels of it in each direction.
    click(224, 160);
    ASSERT_EQ(state.drag_mode, qd::gui::Spline_Drag_Rubber_Band);
    EXPECT_TRUE(drag(226, 162));
    EXPECT_FALSE(state.rubber_band_visible);
    EXPECT_TRUE(drag(222, 158, 0, true));
    EXPECT_FALSE(state.rubber_band_visible);
    EXPECT_FALSE(selection.any_selected());
}

TEST_F(SplineEditor, AModifiedClickInEmptySpaceIsLeftToTheViewNavigation) {
    three_flat_points();
    // Shift alone is absent because it inserts a point in empty space; combined with command it
    // does not. An unhandled click keeps drag id -1, so this editor claims no drag after it.
    for (std::int32_t modifiers : {command, option, command | shift}) {
        const auto result = click(200, 40, modifiers);
        EXPECT_FALSE(result.handled) << modifiers;
        EXPECT_EQ(result.payload.drag_id, -1) << modifiers;
    }
}

// ---------------------------------------------------------------- moving points

TEST_F(SplineEditor, DraggingMovesTheSelectedPointsWithTheActiveOneFollowingThePointer) {
    three_flat_points();
    click(147, 205);
    click(225, 205, command);
    // Slot 1 is already selected, so this plain click keeps slot 0 in the group. It also records
    // the start positions of the selected points, which every later drag event reads.
    const auto started = click(225, 205);
    ASSERT_EQ(state.drag_mode, qd::gui::Spline_Drag_Points);
    EXPECT_EQ(started.payload.drag_id, 3);
    EXPECT_TRUE(state.saved[0] && state.saved[1] && !state.saved[2]);

    // 31 columns are 0.1 in x and 43 rows are 0.198 in y. Slot 2 is not selected and stays.
    EXPECT_TRUE(drag(225 + 31, 205 - 43));
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f + 31.0f / 310.0f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.1f + 43.0f / 217.0f);
    EXPECT_FLOAT_EQ(curve.points[0].x, 0.25f + 31.0f / 310.0f);
    EXPECT_FLOAT_EQ(curve.points[0].y, 0.1f + 43.0f / 217.0f);
    EXPECT_FLOAT_EQ(curve.points[2].x, 0.75f);

    // Each event places the group anew from where the drag began.
    EXPECT_TRUE(drag(225 - 31, 205, 0, true));
    // Counted from the start at 0.5, this gives 0.4. Adding the step to the result of the previous
    // event, 0.6, would give 0.5.
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f - 31.0f / 310.0f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.1f);
}

TEST_F(SplineEditor, APointDraggedBeyondTheGraphEdgeStaysOnTheEdge) {
    // The first plug-in's default view, whose bottom edge (y -1) is no snap line.
    view_y_start = -1.0f;
    three_flat_points();
    const long row = row_of(0.1); // 107
    click(225, row);
    // Row 248 is past the last row, 227, but not far enough out to remove the point. The move is
    // cut to 227 - 107 = 120 rows, so y becomes 0.1 - 120 / 108.5 = -1.006, which still maps to
    // row 227.
    EXPECT_TRUE(drag(225, 228 + 20));
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.1f - static_cast<float>(227 - row) / 108.5f);
    EXPECT_EQ(editor().point_position(1).y, 227);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f);
}

TEST_F(SplineEditor, MovingNearZeroOrOneSnapsTheWholeGroupByTheSameOffset) {
    three_flat_points();
    click(147, 205);
    click(225, 205, command);
    click(225, 205);
    // 72 pixels left: the point at x 0.25 comes 5.5 pixels from x 0, within 7.
    EXPECT_TRUE(drag(225 - 72, 205));
    EXPECT_FLOAT_EQ(curve.points[0].x, 0.0f);
    // The group moves by 0.25 instead of 72 / 310 = 0.232, so the snap keeps the distance between
    // the two points.
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.25f);
    // 8 pixels away nothing snaps.
    EXPECT_TRUE(drag(225 - 69, 205));
    EXPECT_FLOAT_EQ(curve.points[0].x, 0.25f - 69.0f / 310.0f);

    // Up to the top row: y 0.1 + 195 / 217 lies 0.3 pixels below 1.
    EXPECT_TRUE(drag(225, 205 - 196));
    // The pointer is on row 9, above the graph's first row 10, so the move counts 195 rows and not
    // 196. Both points share the height 0.1 and snap together.
    EXPECT_FLOAT_EQ(curve.points[1].y, 1.0f);
    EXPECT_FLOAT_EQ(curve.points[0].y, 1.0f);
}

TEST_F(SplineEditor, WhenTwoMovedPointsAreNearALineTheNearerOneDecides) {
    // Linear handles show no knobs that could take the click.
    curve = make_curve({{0.3f, 0.1f, linear}, {0.31f, 0.1f, linear}, {0.9f, 0.1f, linear}});
    selection.select_all(false);
    // With both flags set beforehand, the plain click on slot 1 makes it active without dropping
    // slot 0 from the group.
    selection.set_selected(0, true);
    selection.set_selected(1, true);
    click(column_of(0.31), row_of(0.1));
    ASSERT_EQ(selection.active(), 1);
    // 90 pixels left: x' of slot 0 is 0.3 - 0.2903 = 0.0097, of slot 1 0.0197;
    // both lie within 7 pixels (0.0226) of 0, slot 0 is nearer and decides.
    const long start = column_of(0.31);
    EXPECT_TRUE(drag(start - 90, row_of(0.1)));
    const float dx = static_cast<float>((start - 90) - start) / 310.0f;
    EXPECT_FLOAT_EQ(curve.points[0].x, 0.0f);
    // The expected value works out to 0.01, the original gap between the points. Had slot 1
    // decided the snap, it would stand at 0 and slot 0 at -0.01.
    EXPECT_NEAR(curve.points[1].x, 0.31 + dx - (0.3 + dx), 1e-6);
}

TEST_F(SplineEditor, DraggingPointsFarOutsideTheGraphRemovesThemAndDraggingBackRestoresThem) {
    three_flat_points();
    click(225, 205);
    struct Step {
        long x, y;
        bool enabled;
    };
    // The pointer may leave the graph by 35 columns to the left or right and by 25 rows above or
    // below; one pixel more removes the point. All steps belong to one gesture, so the start
    // position recorded by the click has to outlast the removal for the point to return.
    const Step steps[] = {
        {70 - 35, 205, true}, {70 - 36, 205, false}, {150, 205, true},   // left
        {381 + 35, 205, true}, {381 + 36, 205, false},                  // right
        {150, 10 - 25, true}, {150, 10 - 26, false},                    // top
        {150, 228 + 25, true}, {150, 228 + 26, false}, {200, 100, true}, // bottom and back
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(drag(s.x, s.y));
        EXPECT_EQ(curve.states[1].enabled, s.enabled) << s.x << ", " << s.y;
        EXPECT_TRUE(curve.states[0].enabled && curve.states[2].enabled);
    }
}

TEST_F(SplineEditor, APointDragWithoutAnActivePointMovesNothing) {
    three_flat_points();
    click(225, 205);
    // The click made slot 1 active. Without an active point there is none to follow the pointer,
    // and the drag event has to be left unhandled.
    selection.set_active(-1);
    const qd::Curve before = curve;
    EXPECT_FALSE(drag(100, 100));
    EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0);
}

TEST_F(SplineEditor, DragsOfAnotherWidgetAreIgnored) {
    three_flat_points();
    click(225, 205);
    // The next drag is derived from last_click, so it now carries id 5 while the editor answers to
    // 3.
    last_click.drag_id = 5;
    const qd::Curve before = curve;
    EXPECT_FALSE(drag(100, 100));
    EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0);
}

// ---------------------------------------------------------------- handles

TEST_F(SplineEditor, DraggingAKnobSetsItsHandleAndTurnsTheLinkedPartner) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    const qd::gui::Spline_1d e = editor();
    const qd::Vector_2<long> knob = e.knob_position(1, true);
    // The length is in curve units, where a pixel is not equally long on both axes, and is taken
    // before the drag because the partner may turn but not stretch.
    const float out_length = std::hypot(curve.points[1].out_dx, curve.points[1].out_dy);
    // Grab the knob 2 pixels off its centre: the knob keeps that offset.
    click(knob.x + 2, knob.y + 1);
    ASSERT_EQ(state.drag_mode, qd::gui::Spline_Drag_In_Handle);
    EXPECT_TRUE(drag(knob.x + 2 - 40, knob.y + 1 - 10));
    // The 2 and 1 pixels between the pointer and the knob's centre cancel out, so the target is
    // the old knob position moved by the drag distance alone.
    const long tx = knob.x - 40;
    const long ty = knob.y - 10;
    // The extent runs from the point's pixel (225, 118) to the knob's, divided by the scale of
    // each axis.
    EXPECT_FLOAT_EQ(curve.points[1].in_dx, static_cast<float>(225 - tx) / 310.0f);
    EXPECT_FLOAT_EQ(curve.points[1].in_dy, static_cast<float>(118 - ty) / 217.0f);
    EXPECT_EQ(curve.states[1].mode_in, manual);
    EXPECT_EQ(curve.states[1].mode_out, manual);
    // The partner points the opposite way and keeps its length.
    const double in_angle = std::atan2(curve.points[1].in_dy, -curve.points[1].in_dx);
    const double out_angle = std::atan2(curve.points[1].out_dy, curve.points[1].out_dx);
    EXPECT_NEAR(std::remainder(in_angle - out_angle + M_PI, 2 * M_PI), 0.0, 1e-5);
    EXPECT_NEAR(std::hypot(curve.points[1].out_dx, curve.points[1].out_dy), out_length, 1e-6);
}

TEST_F(SplineEditor, AHandleDraggedPastItsPointStaysOnePixelOnItsOwnSideAndShiftKeepsItLevel) {
    struct Case {
        bool in;
        long target_x; // where the knob is dragged
        std::int32_t modifiers;
        float dx;      // expected extent
        bool level;
    };
    const Case cases[] = {
        {true, 300, 0, 1.0f / 310.0f, false},   // in handle right of its point
        {true, 224, 0, 1.0f / 310.0f, false},   // 1 pixel: below 2, becomes 1
        {true, 223, 0, 2.0f / 310.0f, false},
        {false, 150, shift, 1.0f / 310.0f, true}, // out handle left of its point
        {false, 260, shift, 35.0f / 310.0f, true},
    };
    for (const Case& c : cases) {
        // The curve is built anew for each case, so every drag starts from automatic handles and
        // not from the handle left by the case before.
        curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
        const qd::Vector_2<long> knob = editor().knob_position(1, c.in);
        // Grabbed at its centre, the knob has no offset to the pointer, so target_x is the column
        // the knob itself is taken to.
        click(knob.x, knob.y);
        ASSERT_EQ(state.drag_mode, c.in ? qd::gui::Spline_Drag_In_Handle : qd::gui::Spline_Drag_Out_Handle);
        EXPECT_TRUE(drag(c.target_x, 60, c.modifiers));
        const float dx = c.in ? curve.points[1].in_dx : curve.points[1].out_dx;
        const float dy = c.in ? curve.points[1].in_dy : curve.points[1].out_dy;
        EXPECT_FLOAT_EQ(dx, c.dx) << c.target_x;
        // Row 60 is 58 rows above the point, an extent of 58 / 217 = 0.267. A handle held at one
        // pixel in x still follows the pointer in y, unless shift sets that extent to 0.
        EXPECT_FLOAT_EQ(dy, c.level ? 0.0f : (118 - 60) / 217.0f) << c.target_x;
    }
}

// ---------------------------------------------------------------- cursors and gating

TEST_F(SplineEditor, HoverShowsThePenCursorsInsideTheGraphOnly) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    const qd::Vector_2<long> knob = editor().knob_position(1, false);
    struct Case {
        const char* what;
        long x, y;
        std::int32_t modifiers;
        std::int32_t cursor;
        bool handled;
    };
    // Option changes the cursor over a point and over empty space, but not over a knob. The curve
    // row is 5 rows off the line, within the curve's reach. The last row continues the diagonal
    // beyond the graph's corner, about 15 pixels from the first point, and must show nothing.
    const Case cases[] = {
        {"point with option", 225, 118, option, 17, true},
        {"point", 225, 118, 0, 19, true},
        {"point with shift", 225, 118, shift, 19, true},
        {"knob", knob.x, knob.y, 0, 19, true},
        {"knob with option", knob.x, knob.y, option, 19, true},
        {"curve", 300, row_of(230.0 / 310.0) + 5, 0, 16, true},
        {"empty with option", 120, 30, option, 8, true},
        {"empty", 120, 30, 0, 0, false},
        {"outside with option", 40, 30, option, 0, false},
        {"outside on the curve's line", 60, 238, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto result = hover(c.x, c.y, c.modifiers);
        EXPECT_EQ(result.cursor, c.cursor) << c.what;
        EXPECT_EQ(result.handled, c.handled) << c.what;
    }
}

TEST_F(SplineEditor, APassiveEditorOrABusyViewToolIgnoresTheMouse) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    const qd::Curve before = curve;
    // The first pass is passive with no tool busy, the second active with a busy tool, so each
    // condition has to block the mouse by itself. The clicks are ones that would otherwise remove
    // and insert a point.
    for (int gate = 0; gate < 2; ++gate) {
        active = gate != 0;
        tool_busy = gate != 0;
        EXPECT_FALSE(click(225, 118, option).handled);
        EXPECT_FALSE(click(100, 200, shift).handled);
        EXPECT_FALSE(hover(225, 118).handled);
        EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0);
        EXPECT_EQ(selection.active(), -1);
    }
}

TEST_F(SplineEditor, AnEventAlreadyHandledIsLeftAlone) {
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    // The event is built by hand because deliver() starts each one unhandled. An option click at
    // this place would remove slot 1 if the editor acted on it.
    qd::gui::Click_Event_Payload payload;
    payload.x = 225;
    payload.y = 118;
    payload.modifiers = option;
    qd::gui::Event event;
    event.payload = &payload;
    event.handled = true;
    editor(event);
    EXPECT_TRUE(curve.states[1].enabled);
    EXPECT_EQ(selection.active(), -1);
}

TEST_F(SplineEditor, AGraphTooSmallToMapTheViewOntoEditsNothing) {
    // Panels 90 pixels wide (or 83 high) leave a graph of one column (or
    // row): no pixel per curve unit.
    const qd::Rectangle<long> graphs[] = {{70, 71, 10, 228}, {70, 60, 10, 228}, {70, 381, 10, 11}};
    // The scales are built from right - left - 1 and bottom - top - 1, which give 0 and -11
    // columns and 0 rows for these graphs. Dividing a mouse distance by such a scale would write
    // infinite, undefined or mirrored positions into the curve.
    for (const qd::Rectangle<long>& g : graphs) {
        graph = g;
        curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
        selection = qd::Point_Selection();
        const qd::Curve before = curve;
        for (long x = 60; x < 80; ++x) {
            for (long y : {5L, 10L, 11L, 100L, 227L}) {
                for (std::int32_t modifiers : {0, shift, option, command}) {
                    EXPECT_FALSE(click(x, y, modifiers).handled);
                    EXPECT_FALSE(hover(x, y, modifiers).handled);
                }
                // Drags of every kind, as if an earlier click had begun them.
                for (std::int32_t mode = 1; mode <= 4; ++mode) {
                    state.drag_mode = mode;
                    state.handle_point = 1;
                    state.saved[1] = true;
                    state.saved_position[1] = {0.5f, 0.5f};
                    selection.set_active(1);
                    // The refused click left no drag id, so the editor's own id is put in by hand.
                    // Otherwise the drag would be ignored for its id and not for the size of the
                    // graph.
                    last_click.drag_id = 3;
                    EXPECT_FALSE(drag(x + 5, y + 5));
                    // The active index is put back so that the check after the loops sees only
                    // what the editor itself changed.
                    selection.set_active(-1);
                }
            }
        }
        EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0) << g.left << " " << g.right << " " << g.bottom;
        EXPECT_EQ(selection.active(), -1);
    }
}

TEST_F(SplineEditor, ADrawEventQueuesTheDrawingAtTheFrontUnlessItIsHandled) {
    qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
    payload.draw_list.push_back([](qd::gui::Gui_Layer, const qd::Render_Context&) {});
    qd::gui::Event event;
    event.payload = &payload;
    editor(event);
    EXPECT_EQ(payload.draw_list.size(), 2u);
    // Drawing does not take the event, so several editors built on one draw event can each queue
    // their part.
    EXPECT_FALSE(event.handled);
    event.handled = true;
    editor(event);
    EXPECT_EQ(payload.draw_list.size(), 2u);
}

} // namespace
