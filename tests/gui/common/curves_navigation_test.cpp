// The graph's navigation: the grid it queues, panning with its snapping,
// the zoom tool, the zoom rectangle, the cursors, and graphs too small to
// edit in.
#include "gui/common/curves_navigation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/base/gui/page_support.h"

namespace {

using namespace gui_test; // the pages, the events sent and the pixel helpers
using qd::gui::Click_Event_Payload;
using qd::gui::Curves_Layout;
using qd::gui::Drag_Event_Payload;
using qd::gui::Hover_Event_Payload;
using qd::gui::View_Block;
using qd::gui::View_Navigation_State;

// 400 x 300: the graph is (70, 381, 10, 228), 311 x 218 pixels; the
// default view (0, 1, -1, 1) has 311 pixels per unit on x and 109 on y.
class NavigationTest : public ::testing::Test {
protected:
    template <class Payload>
    bool send(Sent<Payload>& sent) {
        qd::gui::curves_view_navigation(sent.event, layout, true, view, navigation, view.view_x_start,
                                        view.view_x_end, view.view_y_start, view.view_y_end, 1.0f);
        return sent.event.handled;
    }
    Click_Event_Payload click(long x, long y, std::int32_t modifiers = 0) {
        Sent<Click_Event_Payload> c{click_at(x, y, modifiers)};
        send(c);
        return c.payload;
    }
    bool drag(const Click_Event_Payload& from, long x, long y, bool last = false, std::int32_t modifiers = 0) {
        Sent<Drag_Event_Payload> d{drag_of(from, x, y, last, modifiers)};
        return send(d);
    }
    std::int32_t cursor(long x, long y, std::int32_t modifiers = 0) {
        Sent<Hover_Event_Payload> h{hover_at(x, y, modifiers)};
        send(h);
        return h.payload.cursor;
    }

    Curves_Layout layout{{400, 300}};
    View_Block view{0, 1, -1, 1, qd::gui::Tool_Edit, false, 0};
    View_Navigation_State navigation{};
};

void expect_view(const View_Block& view, double xs, double xe, double ys, double ye, double tolerance = 1e-5) {
    EXPECT_NEAR(view.view_x_start, xs, tolerance);
    EXPECT_NEAR(view.view_x_end, xe, tolerance);
    EXPECT_NEAR(view.view_y_start, ys, tolerance);
    EXPECT_NEAR(view.view_y_end, ye, tolerance);
}

TEST_F(NavigationTest, QueuesTheGridOfTheViewItIsGiven) {
    Page page(400, 300, argb(255, 116, 116, 116));
    const std::size_t queued = gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::curves_view_navigation(e, layout, true, view, navigation, 0, 1, -1, 1, 1.0f);
    });
    EXPECT_EQ(queued, 2u); // the grid and the zoom frame
    // The x axis: off 217 - 109 = 108, row 118, opaque grey 51.
    EXPECT_EQ(page(300, 118), argb(255, 51, 51, 51));
    EXPECT_EQ(page(300, 117), argb(255, 116, 116, 116));
}

TEST_F(NavigationTest, APanClickInTheGraphClaimsTheDragAndKeepsTheView) {
    view.tool_state = qd::gui::Tool_Pan;
    const Click_Event_Payload outside = click(60, 100);
    EXPECT_EQ(outside.drag_id, -1);
    const Click_Event_Payload inside = click(200, 100);
    EXPECT_EQ(inside.drag_id, Curves_Layout::Area_Graph_Pan);
    EXPECT_EQ(inside.reference_x, 0);
    EXPECT_EQ(inside.reference_y, 0);
    EXPECT_EQ(navigation.pan_start_view[0], 0.0f);
    EXPECT_EQ(navigation.pan_start_view[3], 1.0f);
}

TEST_F(NavigationTest, APanDragMovesTheViewSoThatTheCurveFollowsThePointer) {
    view.tool_state = qd::gui::Tool_Pan;
    const Click_Event_Payload c = click(200, 100);
    EXPECT_TRUE(drag(c, 231, 80));
    const double dx = -31.0 / 311.0, dy = 20.0 / 109.0;
    expect_view(view, dx, 1 + dx, -1 - dy, 1 - dy);
    // Each drag event places the view anew from the view at the click.
    EXPECT_TRUE(drag(c, 200, 100, true));
    expect_view(view, 0, 1, -1, 1, 0);
}

TEST_F(NavigationTest, WithShiftOnlyTheAxisOfTheLargerMoveCounts) {
    const Click_Event_Payload c = click(200, 100, qd::gui::modifier_command); // the edit tool with command
    ASSERT_EQ(c.drag_id, Curves_Layout::Area_Graph_Pan);
    drag(c, 230, 110, false, qd::gui::modifier_shift);
    expect_view(view, -30.0 / 311.0, 1 - 30.0 / 311.0, -1, 1, 1e-6);
    drag(c, 210, 130, false, qd::gui::modifier_shift);
    expect_view(view, 0, 1, -1 + 30.0 / 109.0, 1 + 30.0 / 109.0, 1e-6);
}

TEST_F(NavigationTest, ThePanSnapsTheBottomToMinusOneOrZeroAndTheLeftEdgeToZero) {
    view.tool_state = qd::gui::Tool_Pan;
    const Click_Event_Payload c = click(200, 100);
    drag(c, 192, 105); // 8 right and 5 down: both within 10 pixels of the lines
    EXPECT_EQ(view.view_x_start, 0.0f);
    EXPECT_EQ(view.view_x_end, 1.0f);
    EXPECT_EQ(view.view_y_start, -1.0f);
    EXPECT_EQ(view.view_y_end, 1.0f);
    drag(c, 188, 100); // 12 pixels: no snap
    EXPECT_NEAR(view.view_x_start, 12.0 / 311.0, 1e-6);
    // Panned down by a whole unit and 4 pixels, the bottom comes within 10
    // pixels of 0.
    drag(c, 200, 100 + 109 + 4);
    EXPECT_EQ(view.view_y_start, 0.0f);
    EXPECT_EQ(view.view_y_end, 2.0f);
}

TEST_F(NavigationTest, WhenAUnitIsUnderTenPixelsHighTheBottomSnapsOnToZero) {
    view = View_Block{0, 1, -1, 99, qd::gui::Tool_Pan, false, 0}; // 2.18 pixels a unit
    const Click_Event_Payload c = click(200, 100);
    drag(c, 200, 103);
    EXPECT_EQ(view.view_y_start, 0.0f);
    EXPECT_EQ(view.view_y_end, 100.0f);
}

TEST_F(NavigationTest, HoversSetTheHandOverAPannableGraphAndTheMagnifierForTheZoomTool) {
    EXPECT_EQ(cursor(200, 100), 0);
    EXPECT_EQ(cursor(200, 100, qd::gui::modifier_command), qd::gui::cursor_hand);
    EXPECT_EQ(cursor(60, 100, qd::gui::modifier_command), 0);
    view.tool_state = qd::gui::Tool_Pan;
    EXPECT_EQ(cursor(200, 100), qd::gui::cursor_hand);
    view.tool_state = qd::gui::Tool_Zoom;
    EXPECT_EQ(cursor(200, 100), qd::gui::cursor_magnify);
    EXPECT_EQ(cursor(380, 227), qd::gui::cursor_magnify);
    EXPECT_EQ(cursor(381, 100), 0);
    EXPECT_EQ(cursor(200, 228), 0);
}

// The zoom tool's update, twice, in double precision.
void zoom_reference(double& xs, double& xe, double& ys, double& ye, double fx, double fy, double dx, double dy) {
    for (int i = 0; i < 2; ++i) {
        xs = xs - fx * dx * (xe - xs);
        xe = xe + (1 - fx) * dx * (xe - xs);
        ys = ys + (1 - fy) * dy * (ye - ys);
        ye = ye - fy * dy * (ye - ys);
    }
}

TEST_F(NavigationTest, TheZoomToolZoomsInAboutTheClickWhenDraggedRightOrUp) {
    view.tool_state = qd::gui::Tool_Zoom;
    const Click_Event_Payload c = click(148, 64);
    ASSERT_EQ(c.drag_id, Curves_Layout::Area_Graph_Zoom);
    EXPECT_EQ(navigation.zoom_last_x, 148);
    EXPECT_TRUE(drag(c, 179, 54));
    double xs = 0, xe = 1, ys = -1, ye = 1;
    const double fx = 78.0 / 311.0, fy = 54.0 / 218.0;
    zoom_reference(xs, xe, ys, ye, fx, fy, -31.0 / 311.0, 10.0 / 218.0);
    expect_view(view, xs, xe, ys, ye);
    EXPECT_LT(view.view_x_end - view.view_x_start, 1.0f);
    EXPECT_EQ(navigation.zoom_last_x, 179);
    // The next event goes on from there; to the left and down zooms out.
    EXPECT_TRUE(drag(c, 139, 74));
    zoom_reference(xs, xe, ys, ye, fx, fy, 40.0 / 311.0, -20.0 / 218.0);
    expect_view(view, xs, xe, ys, ye);
}

TEST_F(NavigationTest, WithFixedAspectTheZoomToolZoomsBothAxesAlike) {
    view.tool_state = qd::gui::Tool_Zoom;
    view.fixed_aspect = true;
    const Click_Event_Payload c = click(148, 64);
    drag(c, 179, 90);
    double xs = 0, xe = 1, ys = -1, ye = 1;
    zoom_reference(xs, xe, ys, ye, 78.0 / 311.0, 54.0 / 218.0, -31.0 / 311.0, 31.0 / 311.0);
    expect_view(view, xs, xe, ys, ye);
}

TEST_F(NavigationTest, TheZoomToolStopsAtTheNarrowestAndTheWidestView) {
    view.tool_state = qd::gui::Tool_Zoom;
    Click_Event_Payload c = click(200, 100);
    // 600 pixels right in one event would narrow x below 0.001 (the update
    // applied twice gives 0.00057): the view stays.
    EXPECT_TRUE(drag(c, 200 + 600, 100));
    expect_view(view, 0, 1, -1, 1, 0);
    EXPECT_EQ(navigation.zoom_last_x, 800);
    // However many gestures zoom out, the view ends at the widest span.
    for (int gesture = 0; gesture < 60; ++gesture) {
        c = click(200, 100);
        drag(c, 0, 300, true);
        ASSERT_TRUE(qd::gui::view_axis_sane(view.view_x_start, view.view_x_end)) << gesture;
        ASSERT_TRUE(qd::gui::view_axis_sane(view.view_y_start, view.view_y_end)) << gesture;
    }
    EXPECT_GT(view.view_x_end - view.view_x_start, 0.2f * qd::gui::view_max_span);
    // And however many zoom in, at the narrowest.
    for (int gesture = 0; gesture < 200; ++gesture) {
        c = click(200, 100);
        drag(c, 240, 80, true);
        ASSERT_GE(view.view_x_end - view.view_x_start, qd::gui::view_min_span) << gesture;
        ASSERT_GE(view.view_y_end - view.view_y_start, qd::gui::view_min_span) << gesture;
    }
    EXPECT_LT(view.view_x_end - view.view_x_start, 0.01f);
}

TEST_F(NavigationTest, TheZoomRectangleOfTheEditToolBecomesTheViewAtRelease) {
    EXPECT_EQ(click(100, 50).drag_id, -1); // no option key: the edit tool's editor may take it
    const Click_Event_Payload c = click(140, 80, qd::gui::modifier_option);
    ASSERT_EQ(c.drag_id, Curves_Layout::Area_Graph_Zoom);
    EXPECT_TRUE(drag(c, 101, 62));
    EXPECT_TRUE(navigation.zoom_rect_visible);
    EXPECT_TRUE(drag(c, 100, 50, true));
    EXPECT_FALSE(navigation.zoom_rect_visible);
    EXPECT_EQ(navigation.zoom_rect_x0, 100);
    EXPECT_EQ(navigation.zoom_rect_x1, 140);
    EXPECT_EQ(navigation.zoom_rect_y0, 50);
    EXPECT_EQ(navigation.zoom_rect_y1, 80);
    expect_view(view, 30.0 / 311.0, 70.0 / 311.0, -1 + 148.0 / 109.0, -1 + 178.0 / 109.0);
}

TEST_F(NavigationTest, AZoomRectangleUnderThreePixelsZoomsNothing) {
    for (auto [x, y] : {std::pair{102L, 90L}, {130L, 52L}}) {
        const Click_Event_Payload c = click(100, 50, qd::gui::modifier_option);
        drag(c, x, y);
        EXPECT_TRUE(navigation.zoom_rect_visible) << x << "," << y; // shown: 3 pixels away on one axis
        drag(c, x, y, true);
        EXPECT_FALSE(navigation.zoom_rect_visible);
        expect_view(view, 0, 1, -1, 1, 0);
    }
}

TEST_F(NavigationTest, WithFixedAspectTheZoomRectangleHasEqualSpans) {
    view.fixed_aspect = true;
    const Click_Event_Payload c = click(100, 50, qd::gui::modifier_option);
    drag(c, 162, 52, true); // 62 pixels: 62 x 109 / 311 = 21.7 rows
    EXPECT_EQ(navigation.zoom_rect_y1, 71);
    EXPECT_NEAR(view.view_x_end - view.view_x_start, 62.0 / 311.0, 1e-6);
    EXPECT_NEAR(view.view_y_end - view.view_y_start, 21.0 / 109.0, 1e-6);
}

TEST_F(NavigationTest, TheShownZoomRectangleDarkensTheGraphAroundIt) {
    navigation.zoom_rect_visible = true;
    navigation.zoom_rect_x0 = 150;
    navigation.zoom_rect_x1 = 100;
    navigation.zoom_rect_y0 = 40;
    navigation.zoom_rect_y1 = 60;
    Page page(400, 300, argb(255, 200, 200, 200));
    gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::curves_view_navigation(e, layout, true, view, navigation, 0, 1, -1, 1, 1.0f);
    });
    EXPECT_EQ(page(125, 39).red(), 120); // 0.6 x 200, over the grid
    EXPECT_EQ(page(125, 50).red(), 200);
    EXPECT_EQ(page(99, 50).red(), 120);
    EXPECT_EQ(page(150, 60).red(), 200); // the inner edges are kept
    EXPECT_EQ(page(69, 50).red(), 200);  // outside the graph
}

TEST_F(NavigationTest, AHandledEventIsLeftAlone) {
    view.tool_state = qd::gui::Tool_Pan;
    Sent<Click_Event_Payload> c{click_at(200, 100)};
    c.event.handled = true;
    send(c);
    EXPECT_EQ(c.payload.drag_id, -1);
}

// A panel 90 wide has a graph one column wide: no scale between pixels and
// curve units, so neither panning nor zooming may change the view.
TEST(NavigationOfATinyGraph, EditsNothing) {
    for (qd::Vector_2<long> size : {qd::Vector_2<long>{90, 300}, {89, 300}, {400, 83}}) {
        const Curves_Layout layout(size);
        View_Block view{0, 1, -1, 1, qd::gui::Tool_Pan, false, 0};
        View_Navigation_State navigation{};
        auto send = [&](auto& sent) {
            qd::gui::curves_view_navigation(sent.event, layout, true, view, navigation, 0, 1, -1, 1, 1.0f);
        };
        Sent<Click_Event_Payload> pan{click_at(70, 10)};
        send(pan);
        EXPECT_EQ(pan.payload.drag_id, -1);
        for (std::int64_t id : {Curves_Layout::Area_Graph_Pan, Curves_Layout::Area_Graph_Zoom}) {
            for (std::int32_t tool : {qd::gui::Tool_Edit, qd::gui::Tool_Zoom}) {
                view.tool_state = tool;
                Click_Event_Payload claimed = click_at(70, 10);
                claimed.drag_id = id;
                Sent<Drag_Event_Payload> d{drag_of(claimed, 75, 15, true)};
                send(d);
                EXPECT_EQ(view.view_x_start, 0.0f);
                EXPECT_EQ(view.view_x_end, 1.0f);
                EXPECT_EQ(view.view_y_start, -1.0f);
                EXPECT_EQ(view.view_y_end, 1.0f);
            }
        }
        Page page(std::max(size.x, 1L), size.y);
        gui_test::draw(page, [&](qd::gui::Event& e) {
            qd::gui::curves_view_navigation(e, layout, true, view, navigation, 0, 1, -1, 1, 1.0f);
        });
    }
}

} // namespace
