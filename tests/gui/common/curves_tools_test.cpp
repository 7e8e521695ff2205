// The panel's control groups: tools, view controls with the zoom sliders,
// the handle-mode toolbar and the decorations.
#include "gui/common/curves_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "base/gui/widgets.h"
#include "curve_builders.h"
#include "gui/common/curves_artwork.h"
#include "tests/base/gui/page_support.h"

namespace {

using namespace gui_test; // the pages, the events sent and the pixel helpers
using qd::gui::Click_Event_Payload;
using qd::gui::Curves_Layout;
using qd::gui::Drag_Event_Payload;
using qd::gui::View_Block;

// One fixed panel size serves the tests below, so pixel positions such as the lock at (56, 227)
// and the toolbar at (118, 252) hold only for 400 x 300. The tests call the control groups
// directly with hand-built events, then check the view, the curve or the drawn pixels.
const Curves_Layout layout({400, 300});

// The midpoint in whole pixels, used both to aim clicks and to centre the pixel comparisons. The
// division drops a half, so for an odd width or height the point lies up to half a pixel off the
// true middle.
qd::Vector_2<long> centre_of(Curves_Layout::Area area) {
    const qd::Rectangle<long> r = layout.rect(area);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// In order: x from 0 to 1, y from -1 to 1, the edit tool (0), free aspect and the histogram off.
// The ranges match the defaults click_controls passes, so resetting a view gives these ranges
// again.
View_Block default_view() { return {0, 1, -1, 1, 0, false, 0}; }

// Holds the curve and selection that the handlers edit. Each call wraps the curve in a new proxy
// built from its address, so the tests read the results straight from `curve`.
class CurvesToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The neutral slope is a global that outlives a test, and one test below sets it to 1.
        // Setting it here keeps the results independent of the order in which the tests run.
        qd::curve_neutral_slope = 0.0f;
        // The points fill slots 0, 1 and 2 in this order, and the tests address them by slot. The
        // middle one has y = 0.25, which makes a change of sign easy to see.
        curve = qd_test::make_curve({{0, 0, qd::Handle_Mode_Smooth}, {0.5f, 0.25f, qd::Handle_Mode_Smooth},
                                     {1, 1, qd::Handle_Mode_Smooth}});
    }
    // A click on an area through the tools.
    bool click_tools(Curves_Layout::Area area, View_Block& view, const std::function<void(qd::Curve_Proxy)>& reset) {
        const qd::Vector_2<long> at = centre_of(area);
        Sent<Click_Event_Payload> click{click_at(at.x, at.y)};
        qd::gui::curves_tools(click.event, layout, reset, qd::Curve_Proxy(&curve), view);
        return click.event.handled;
    }
    // Takes a point rather than an area, unlike click_tools. The last four arguments are the
    // default view, x from 0 to 1 and y from -1 to 1, which the reset button restores.
    bool click_controls(qd::Vector_2<long> at, View_Block& view) {
        Sent<Click_Event_Payload> click{click_at(at.x, at.y)};
        qd::gui::curves_view_controls(click.event, layout, qd::Curve_Proxy(&curve), selection, view, 0, 1, -1, 1);
        return click.event.handled;
    }
    qd::Curve curve;
    qd::Point_Selection selection;
};

// A callable action that does nothing, for tests that do not press reset. It is not the same as an
// empty std::function, which throws when called.
const auto no_reset = [](qd::Curve_Proxy) {};

TEST_F(CurvesToolsTest, TheToolButtonsChooseTheTool) {
    View_Block view = default_view();
    // The edit tool comes last because the view starts with it. In this order, 0 to 1 to 2 to 0,
    // each click has to change the value to pass.
    for (auto [area, tool] : {std::pair{Curves_Layout::Area_Tool_Pan, 1}, {Curves_Layout::Area_Tool_Zoom, 2},
                              {Curves_Layout::Area_Tool_Edit, 0}}) {
        EXPECT_TRUE(click_tools(area, view, no_reset));
        EXPECT_EQ(view.tool_state, tool);
    }
}

TEST_F(CurvesToolsTest, TheSelectedToolAndAShownHistogramAreDrawnLit) {
    View_Block view = default_view();
    // Pan is tool 1, and a histogram value other than 0 counts as shown. The edit and invert
    // buttons serve as the unlit counterparts in the same drawing.
    view.tool_state = 1;
    view.histogram = 2;
    Page page(400, 300);
    gui_test::draw(page, [&](qd::gui::Event& e) { qd::gui::curves_tools(e, layout, no_reset, qd::Curve_Proxy(&curve), view); });
    // Each button's image, lit or not, on a page of its own.
    auto expect_button = [&](Curves_Layout::Area area, qd::gui::Sheet_Cell cell, bool lit) {
        // The expected image is drawn alone on a page with the same starting background, so partly
        // transparent pixels blend over the same colour in both.
        Page alone(400, 300);
        qd::gui::Rgba_Image image = qd::gui::tool_button_image(lit ? qd::gui::sheet_highlight() : qd::gui::sheet_normal(), cell);
        image.origin_x = layout.rect(area).left;
        image.origin_y = layout.rect(area).top;
        qd::gui::blit(alone.layer, image, 1.0f);
        const qd::Vector_2<long> c = centre_of(area);
        // Compares 21 x 21 pixels around the button's centre, which leaves the outer edge of the
        // area unchecked.
        for (long dy = -10; dy <= 10; ++dy)
            for (long dx = -10; dx <= 10; ++dx) EXPECT_EQ(page(c.x + dx, c.y + dy), alone(c.x + dx, c.y + dy)) << area;
    };
    expect_button(Curves_Layout::Area_Tool_Edit, qd::gui::Cell_Edit, false);
    expect_button(Curves_Layout::Area_Tool_Pan, qd::gui::Cell_Pan, true);
    expect_button(Curves_Layout::Area_Histogram, qd::gui::Cell_Histogram, true);
    expect_button(Curves_Layout::Area_Invert_Curve, qd::gui::Cell_Invert, false);
}

TEST_F(CurvesToolsTest, TheHistogramButtonCyclesOffOneChannelRgbAndLeavesOtherValues) {
    struct Case {
        std::int32_t before, after;
    };
    // The known values go round 0, 1, 2 and back to 0. With 5 or -1 the click is still handled but
    // the stored value stays, so a value the button does not know survives it.
    for (const Case& c : {Case{0, 1}, {1, 2}, {2, 0}, {5, 5}, {-1, -1}}) {
        View_Block view = default_view();
        view.histogram = c.before;
        EXPECT_TRUE(click_tools(Curves_Layout::Area_Histogram, view, no_reset));
        EXPECT_EQ(view.histogram, c.after) << c.before;
    }
}

TEST_F(CurvesToolsTest, ResetRunsTheActionThroughACopyOfTheProxyThenUpdatesTheHandles) {
    View_Block view = default_view();
    int calls = 0;
    // The proxy arrives by value but still points at the fixture's curve, so these edits reach it.
    // Slots 3 and 7 differ from the ones SetUp filled, which shows that the old points are gone
    // and that gaps between slots are allowed.
    const auto reset = [&](qd::Curve_Proxy proxy) {
        ++calls;
        proxy.clear();
        proxy.set_enabled(3, true);
        proxy.set_position(3, 0.5f, 0.5f);
        proxy.set_enabled(7, true);
        proxy.set_position(7, 0.9f, 0.1f);
        proxy.set_mode(7, qd::Handle_Mode_Linear, true);
    };
    EXPECT_TRUE(click_tools(Curves_Layout::Area_Reset_Curve, view, reset));
    EXPECT_EQ(calls, 1);
    // Updating the handles of a copy once more must change nothing. If the click had left out the
    // update after the action, the copy would differ from the curve here.
    qd::Curve expected = curve;
    qd::Curve_Proxy(&expected).update_handles();
    EXPECT_TRUE(curve.equals(expected));
    EXPECT_TRUE(curve.states[3].enabled && curve.states[7].enabled && !curve.states[0].enabled);
    // The empty braces make an std::function with no target. Calling it throws, and the exception
    // passes through the tools to the caller instead of being swallowed.
    EXPECT_THROW(click_tools(Curves_Layout::Area_Reset_Curve, view, {}), std::bad_function_call);
}

TEST_F(CurvesToolsTest, InvertMirrorsTheCurve) {
    View_Block view = default_view();
    EXPECT_TRUE(click_tools(Curves_Layout::Area_Invert_Curve, view, no_reset));
    // At neutral slope 0 inversion changes the sign of y: 0.25 becomes -0.25 and 1 becomes -1.
    EXPECT_FLOAT_EQ(curve.points[1].y, -0.25f);
    EXPECT_FLOAT_EQ(curve.points[2].y, -1.0f);
}

// With neutral slope 1 inversion exchanges x and y: points of equal y would
// stand at one x, and their text would reopen with one of them moved. The
// later slot is held apart as a move would hold it; a y one float apart
// gives an x of its own.
TEST_F(CurvesToolsTest, InvertingAtSlopeOneHoldsApartPointsOfEqualY) {
    qd::curve_neutral_slope = 1.0f;
    // Slots 0 and 2 share y = 0.5, so both would land at x = 0.5. Slot 3 has the next float above
    // 0.5.
    curve = qd_test::make_curve({{0, 0.5f, qd::Handle_Mode_Smooth},
                                 {0.5f, 0.25f, qd::Handle_Mode_Smooth},
                                 {1, 0.5f, qd::Handle_Mode_Smooth},
                                 {1.5f, 0.50000006f, qd::Handle_Mode_Smooth}});
    View_Block view = default_view();
    EXPECT_TRUE(click_tools(Curves_Layout::Area_Invert_Curve, view, no_reset));
    EXPECT_EQ(curve.points[0].x, 0.5f);
    EXPECT_EQ(curve.points[0].y, 0.0f);
    EXPECT_EQ(curve.points[1].x, 0.25f);
    // Slot 0 keeps x = 0.5 and slot 2 moves on by 0.001. Slot 3 lands between them at 0.50000006,
    // so after the inversion the slots are no longer in order of x.
    EXPECT_EQ(curve.points[2].x, 0.5f + 0.001f);
    EXPECT_EQ(curve.points[3].x, 0.50000006f);
    EXPECT_EQ(curve.points[2].y, 1.0f);
    // Writing the curve, reading it back and writing it again must give the same text. Two points
    // left at one x would break this, since reading would move one of them.
    qd::Curve read;
    read.from_text(curve.to_text());
    EXPECT_EQ(read.to_text(), curve.to_text());
}

TEST_F(CurvesToolsTest, FixedAspectTogglesAndShowsTheOpenLockWhileOff) {
    View_Block view = default_view();
    EXPECT_TRUE(click_controls(centre_of(Curves_Layout::Area_Fixed_Aspect), view));
    EXPECT_TRUE(view.fixed_aspect);
    EXPECT_TRUE(click_controls(centre_of(Curves_Layout::Area_Fixed_Aspect), view));
    EXPECT_FALSE(view.fixed_aspect);
    for (bool fixed : {false, true}) {
        view.fixed_aspect = fixed;
        Page page(400, 300);
        gui_test::draw(page, [&](qd::gui::Event& e) {
            qd::gui::curves_view_controls(e, layout, qd::Curve_Proxy(&curve), selection, view, 0, 1, -1, 1);
        });
        Page alone(400, 300);
        qd::gui::Rgba_Image lock =
            qd::gui::sheet_cell(fixed ? qd::gui::sheet_highlight() : qd::gui::sheet_normal(), qd::gui::Cell_Lock);
        // The lock's cell is 14 x 22 pixels, so the loops below cover x from 56 to 69 and y from
        // 227 to 248, ending just left of the graph at x = 70.
        lock.origin_x = 56;
        lock.origin_y = 227;
        qd::gui::blit(alone.layer, lock, 1.0f);
        for (long y = 227; y < 249; ++y)
            for (long x = 56; x < 70; ++x)
                EXPECT_EQ(page(x, y), alone(x, y)) << fixed << " " << x << "," << y;
    }
}

TEST_F(CurvesToolsTest, ResetViewRestoresTheDefaultAndFitViewFitsTheCurve) {
    View_Block view{0.2f, 0.3f, 0.5f, 0.6f, 0, false, 0};
    EXPECT_TRUE(click_controls(centre_of(Curves_Layout::Area_Reset_View), view));
    EXPECT_EQ(view.view_x_start, 0.0f);
    EXPECT_EQ(view.view_x_end, 1.0f);
    EXPECT_EQ(view.view_y_start, -1.0f);
    EXPECT_EQ(view.view_y_end, 1.0f);
    // The reset has just changed the view, so it is set back to the same narrow one that the
    // expected values below start from.
    view = View_Block{0.2f, 0.3f, 0.5f, 0.6f, 0, false, 0};
    float xs = 0.2f, xe = 0.3f, ys = 0.5f, ye = 0.6f;
    // The expected view comes from the proxy's own fit, started from the same numbers. Note the
    // argument order: the end of the y range goes before its start.
    qd::Curve_Proxy(&curve).fit_view(xs, xe, ye, ys);
    EXPECT_TRUE(click_controls(centre_of(Curves_Layout::Area_Fit_View), view));
    EXPECT_EQ(view.view_x_start, xs);
    EXPECT_EQ(view.view_x_end, xe);
    EXPECT_EQ(view.view_y_start, ys);
    EXPECT_EQ(view.view_y_end, ye);
}

// The value is 0.5 at the default span and moves by 0.05 for each factor of 1.4, rising as the
// span narrows. A span of 1/1.4 is one step in, hence 0.55. Eleven steps would give -0.05 or 1.05,
// and the result is held to 0 or 1.
TEST(ZoomSlider, TheDefaultSpanSitsInTheMiddleAndTenStepsAwayAtTheEnds) {
    EXPECT_EQ(qd::gui::zoom_slider_value(1.0f, 1.0f), 0.5f);
    EXPECT_EQ(qd::gui::zoom_slider_value(2.0f, 2.0f), 0.5f);
    EXPECT_NEAR(qd::gui::zoom_slider_value(1.0f / 1.4f, 1.0f), 0.55f, 1e-6);
    EXPECT_EQ(qd::gui::zoom_slider_value(std::pow(1.4f, 11.0f), 1.0f), 0.0f);
    EXPECT_EQ(qd::gui::zoom_slider_value(std::pow(1.4f, -11.0f), 1.0f), 1.0f);
}

// Drags a slider's knob from its drawn place to a point.
void drag_slider(qd::Curve& curve, const qd::Point_Selection& selection, View_Block& view, Curves_Layout::Area area,
                 long to_x, long to_y, float dys = -1, float dye = 1) {
    const bool vertical = area == Curves_Layout::Area_Zoom_Slider_Y;
    const qd::gui::Rgba_Image knob = vertical ? qd::gui::knob_vertical() : qd::gui::knob_horizontal();
    // The knob's place follows from the current span relative to the default one, which is 1 on x
    // and dye - dys on y, or 2 with the default arguments.
    const double value = qd::gui::zoom_slider_value(vertical ? view.view_y_end - view.view_y_start
                                                             : view.view_x_end - view.view_x_start,
                                                    vertical ? dye - dys : 1.0f);
    const qd::Vector_2<long> k = qd::gui::slider_knob_position(layout.rect(area), value, vertical, knob);
    // Two pixels inside the knob's top-left corner, so the click lands on the knob itself and not
    // elsewhere on the track.
    Sent<Click_Event_Payload> click{click_at(k.x + 2, k.y + 2)};
    qd::gui::curves_view_controls(click.event, layout, qd::Curve_Proxy(&curve), selection, view, 0, 1, dys, dye);
    // The click must claim the drag under the slider's own area id, because the drag event below
    // is built from this payload. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(click.payload.drag_id, area);
    Sent<Drag_Event_Payload> drag{drag_of(click.payload, to_x, to_y)};
    qd::gui::curves_view_controls(drag.event, layout, qd::Curve_Proxy(&curve), selection, view, 0, 1, dys, dye);
    EXPECT_TRUE(drag.event.handled);
}

TEST_F(CurvesToolsTest, TheVerticalKnobToTheTopZoomsInLikeTheHorizontalOneToTheRight) {
    View_Block x_view = default_view();
    // The targets 1000 and -1000 lie far beyond the tracks, so both knobs stop at their ends. That
    // is ten steps in: 1.4^-10 is about 0.0346, giving a span of 0.0346 on x and 0.0691 on y.
    drag_slider(curve, selection, x_view, Curves_Layout::Area_Zoom_Slider_X, 1000, 230);
    View_Block y_view = default_view();
    drag_slider(curve, selection, y_view, Curves_Layout::Area_Zoom_Slider_Y, 60, -1000);
    const double zoomed = std::pow(1.4, -10.0);
    EXPECT_NEAR(x_view.view_x_end - x_view.view_x_start, zoomed * 1.0, 1e-6);
    EXPECT_NEAR(y_view.view_y_end - y_view.view_y_start, zoomed * 2.0, 1e-6);
    // Without points selected the view's centre stays.
    EXPECT_NEAR(x_view.view_x_start + x_view.view_x_end, 1.0, 1e-6);
    // Start plus end is twice the centre, so the sums 1 and 0 mean centres of 0.5 and 0. The two
    // checks after this show that, with free aspect, a slider leaves the other axis alone.
    EXPECT_NEAR(y_view.view_y_start + y_view.view_y_end, 0.0, 1e-6);
    EXPECT_EQ(x_view.view_y_start, -1.0f);
    EXPECT_EQ(y_view.view_x_end, 1.0f);
}

TEST_F(CurvesToolsTest, ZoomKeepsTheSelectedPointsCentreInPlaceAndFixedAspectTheDefaultRatio) {
    selection.set_selected(1, true); // (0.5, 0.25)
    selection.set_selected(2, true); // (1, 1): centre (0.75, 0.625)
    View_Block view{0, 1, -1, 1, 0, true, 0};
    // The first argument picks the axis, 0 for x and 1 for y. A value of 0.75 is 0.25 past the
    // middle, five steps of 0.05, so x narrows to 1.4^-5, about 0.186.
    qd::gui::apply_zoom(0, qd::Curve_Proxy(&curve), selection, view, 0.75f, 0, 1, -1, 1);
    // Span 1.4^-5 on x and twice that on y; the centre keeps its relative place.
    const double span = std::pow(1.4, -5.0);
    EXPECT_NEAR(view.view_x_end - view.view_x_start, span, 1e-6);
    EXPECT_NEAR(view.view_y_end - view.view_y_start, 2.0 * span, 1e-6);
    EXPECT_NEAR((0.75 - view.view_x_start) / (view.view_x_end - view.view_x_start), 0.75, 1e-5);
    // Before the zoom the centre's y of 0.625 lay (0.625 + 1) / 2 = 0.8125 of the way up the view,
    // and it must lie there afterwards too.
    EXPECT_NEAR((0.625 - view.view_y_start) / (view.view_y_end - view.view_y_start), 0.8125, 1e-5);

    View_Block tall{0, 1, -1, 1, 0, true, 0};
    // On y the value runs the other way, as the knob zooms in towards the top: 0.25 is five steps
    // in, where on x it would be five steps out. Fixed aspect then makes x follow with half the y
    // span.
    qd::gui::apply_zoom(1, qd::Curve_Proxy(&curve), selection, tall, 0.25f, 0, 1, -1, 1);
    EXPECT_NEAR(tall.view_y_end - tall.view_y_start, 2.0 * span, 1e-6);
    EXPECT_NEAR(tall.view_x_end - tall.view_x_start, span, 1e-6);
}

TEST_F(CurvesToolsTest, AZoomThatWouldLeaveTheBoundsIsNotTaken) {
    // Points far out (as damaged text may leave them) put the centre there.
    curve.points[1].x = 4e5f;
    selection.set_selected(1, true);
    View_Block view = default_view();
    // A value of 0.2 is six steps out, widening x about 7.5 times. Keeping a centre at 400000 in
    // place would put the start near -2.6 million, so the whole change is dropped and the view
    // keeps its old edges.
    qd::gui::apply_zoom(0, qd::Curve_Proxy(&curve), selection, view, 0.2f, 0, 1, -1, 1);
    EXPECT_EQ(view.view_x_start, 0.0f);
    EXPECT_EQ(view.view_x_end, 1.0f);
}

// Adds clicks on the handle-mode toolbar to the same curve and selection. The helper also checks
// that each click is handled, so the tests only look at the states.
class ModeToolbarTest : public CurvesToolsTest {
protected:
    void click_mode(Curves_Layout::Area area, bool double_click = false) {
        const qd::Vector_2<long> at = centre_of(area);
        Sent<Click_Event_Payload> click{click_at(at.x, at.y, 0, double_click)};
        qd::gui::curves_mode_toolbar(click.event, layout, qd::Curve_Proxy(&curve), selection);
        EXPECT_TRUE(click.event.handled);
    }
};

TEST_F(ModeToolbarTest, AModeButtonSetsItsSideOfTheSelectedPointsAndTheOtherSideOfLinkedOnes) {
    // Slot 1 stays linked and slot 2 does not, so one click shows both outcomes: manual on both
    // sides of slot 1, but only on the incoming side of slot 2.
    curve.states[2].linked = false;
    selection.set_selected(1, true);
    selection.set_selected(2, true);
    click_mode(Curves_Layout::Area_In_Manual);
    EXPECT_EQ(curve.states[1].mode_in, qd::Handle_Mode_Manual);
    EXPECT_EQ(curve.states[1].mode_out, qd::Handle_Mode_Manual); // linked
    EXPECT_EQ(curve.states[2].mode_in, qd::Handle_Mode_Manual);
    EXPECT_EQ(curve.states[2].mode_out, qd::Handle_Mode_Smooth); // not linked
    EXPECT_EQ(curve.states[0].mode_in, qd::Handle_Mode_Smooth);  // not selected
    click_mode(Curves_Layout::Area_Out_Linear);
    EXPECT_EQ(curve.states[2].mode_out, qd::Handle_Mode_Linear);
    EXPECT_EQ(curve.states[2].mode_in, qd::Handle_Mode_Manual);
}

TEST_F(ModeToolbarTest, ADoubleClickOnADimmedButtonSetsEveryPointAndLinksThem) {
    // Two points start unlinked so that the check for links below can fail. Nothing is selected,
    // which is what dims the buttons and lets a double click act on all the points.
    curve.states[0].linked = false;
    curve.states[2].linked = false;
    click_mode(Curves_Layout::Area_Out_Linear, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.states[i].mode_in, qd::Handle_Mode_Linear) << i;
        EXPECT_EQ(curve.states[i].mode_out, qd::Handle_Mode_Linear) << i;
        EXPECT_TRUE(curve.states[i].linked) << i;
    }
}

TEST_F(ModeToolbarTest, TheLinkToggleLinksOrUnlinksTheSelectedPoints) {
    curve.states[1].linked = false;
    selection.set_selected(1, true);
    selection.set_selected(2, true); // mixed: every one becomes linked
    click_mode(Curves_Layout::Area_Linked);
    EXPECT_TRUE(curve.states[1].linked);
    EXPECT_TRUE(curve.states[2].linked);
    // Both selected points are linked by now, so the same button unlinks them. Slot 0 is not
    // selected and keeps its link through both clicks.
    click_mode(Curves_Layout::Area_Linked);
    EXPECT_FALSE(curve.states[1].linked);
    EXPECT_FALSE(curve.states[2].linked);
    EXPECT_TRUE(curve.states[0].linked);
}

TEST_F(ModeToolbarTest, DrawsDimmedButtonsWithoutASelectionOverTheBrokenLinkBackground) {
    const long x = 118, y = 252; // the toolbar's top-left
    // The pass without a selection has to come first, because the point selected in the second
    // pass stays selected. That point is linked, so the background changes as well as the button.
    for (bool linked_selection : {false, true}) {
        if (linked_selection) selection.set_selected(1, true);
        Page page(400, 300);
        gui_test::draw(page, [&](qd::gui::Event& e) {
            qd::gui::curves_mode_toolbar(e, layout, qd::Curve_Proxy(&curve), selection);
        });
        Page alone(400, 300);
        qd::gui::Rgba_Image bar = linked_selection ? qd::gui::toolbar_linked() : qd::gui::toolbar_unlinked();
        bar.origin_x = x;
        bar.origin_y = y;
        // The bar goes down before the button because the dimmed button is blended at 0.3 opacity,
        // and its expected pixels depend on what lies beneath.
        qd::gui::blit(alone.layer, bar, 1.0f);
        // The link symbol's middle, which no button covers.
        for (long j = 14; j < 26; ++j)
            for (long i = 98; i < 117; ++i) EXPECT_EQ(page(x + i, y + j), alone(x + i, y + j)) << i << "," << j;
        // In smooth: dimmed without a selection, lit (smooth) with one.
        qd::gui::Rgba_Image button = qd::gui::sheet_cell(linked_selection ? qd::gui::sheet_highlight() : qd::gui::sheet_normal(),
                                                         qd::gui::Cell_In_Smooth);
        // The button sits 12 pixels right and 10 down from the toolbar's corner. The loops below
        // cover its 24 x 19 pixels.
        button.origin_x = x + 12;
        button.origin_y = y + 10;
        qd::gui::blit(alone.layer, button, linked_selection ? 1.0f : 0.3f);
        for (long j = 10; j < 29; ++j)
            for (long i = 12; i < 36; ++i) EXPECT_EQ(page(x + i, y + j), alone(x + i, y + j)) << i << "," << j;
    }
}

TEST(CurvesDecorations, DrawTheRoundedPanelOnTheBackgroundAndTheToolColumnBacking) {
    // The page starts fully transparent, so the opaque colours checked below, the corners
    // included, must come from the decorations themselves.
    Page page(400, 300, argb(0, 0, 0, 0));
    gui_test::draw(page, [&](qd::gui::Event& e) { qd::gui::curves_decorations(e, layout, argb(255, 58, 58, 58)); });
    EXPECT_EQ(page(200, 150), argb(255, 116, 116, 116));
    EXPECT_EQ(page(0, 0), argb(255, 58, 58, 58));       // outside the rounded corner
    EXPECT_EQ(page(399, 299), argb(255, 58, 58, 58));
    EXPECT_EQ(page(28, 60), argb(255, 97, 97, 97));     // inside the tool column's backing
    EXPECT_EQ(page(28, 120), argb(255, 116, 116, 116)); // below it
}

TEST(CurvesDecorations, PanelBackgroundIsReadFromTheEventsContext) {
    qd::gui::Gui_Page context;
    const std::uint8_t bytes[4] = {255, 10, 20, 30};
    // The four bytes are in the order alpha, red, green, blue. They are copied in raw, as the
    // panel fixture does, and must come out as the same colour.
    std::memcpy(&context.background, bytes, 4);
    qd::gui::Event event;
    // The event carries a page but no payload, so reading the background must depend on the page
    // alone.
    event.page = &context;
    EXPECT_EQ(qd::gui::panel_background(event), argb(255, 10, 20, 30));
}

} // namespace
