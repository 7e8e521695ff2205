// Ostrova's curve parameter handler over blocks the test holds: the
// operations on the active point, the curve colours and gradients, the
// panel's drawing and editing through a working copy of the data, and the
// histogram pair. The transient state is checked for both plug-ins in
// curves_parameter_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "base/gui/gradient.h"
#include "gui/common/curves_layout.h"
#include "gui/ostrova_parameter.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/histogram_frame.h"
#include "tests/gui/ostrova_panel_fixture.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using ostrova_test::Panel;
using Layout = qd::gui::Curves_Layout;

// The graph of a 400 x 300 panel in the default view (x 0..1, y -1..1):
// 310 pixels per unit across, 108.5 up.
long column_of(double x) { return static_cast<long>(std::trunc(70.0 + x * 310.0)); }
long row_of(double y) { return static_cast<long>(std::trunc(227.0 - (y + 1.0) * 108.5)); }

// ---------------------------------------------------------------- active point

struct OstrovaActivePoint : ::testing::Test {
    OstrovaActivePoint() { qd::curve_neutral_slope = 0.0f; }
    void set_curve(int k, const std::vector<qd_test::Curve_Point_Spec>& points) {
        panel.blocks.value.curves[k] = qd_test::make_curve(points);
    }
    qd::Point_Selection& selection(int k) { return panel.blocks.gui.selection[k]; }
    qd::Curve_Position position(int k, int slot) {
        const qd::Curve::Point& p = panel.blocks.value.curves[k].points[slot];
        return {p.x, p.y};
    }
    Panel panel;
};

TEST_F(OstrovaActivePoint, AFreshPanelHasNoActivePointAndABlackInputColour) {
    float x = 7.0f, y = 7.0f;
    EXPECT_FALSE(panel.handler.get_active_point(&x, &y));
    EXPECT_EQ(x, 7.0f);
    const qd::Color_Rgb_32f c = panel.handler.active_point_input_colour();
    EXPECT_EQ(c.red(), 0.0f);
    EXPECT_EQ(c.green(), 0.0f);
    EXPECT_EQ(c.blue(), 0.0f);
}

TEST_F(OstrovaActivePoint, PointsMoveOneByOneInSlotOrder) {
    set_curve(0, {{0.2f, 0, 1}, {0.5f, 0, 1}});
    selection(0).set_active(0);
    selection(0).set_selected(0, true);
    selection(0).set_selected(1, true);
    panel.handler.move_selected_points(0.5f, 0.0f);
    // A lands on B's old x, still taken, and is nudged on.
    EXPECT_NEAR(position(0, 0).x, 0.501f, 1e-6);
    EXPECT_NEAR(position(0, 1).x, 0.8f, 1e-6);
}

TEST_F(OstrovaActivePoint, AnActiveIndexAloneMovesNothingAndReportsNothing) {
    set_curve(0, {{0, 0, 1}, {0.2f, 0.1f, 1}, {1, 0, 1}});
    selection(0).set_active(1);
    panel.handler.move_selected_points(0.6f, 0.6f);
    EXPECT_EQ(position(0, 1).x, 0.2f);
    EXPECT_EQ(panel.blocks.data_changes, 0);
}

TEST_F(OstrovaActivePoint, ALinkedCurveIsEditedWhereItsLinkLeads) {
    // Red based on the brightness curve: the panel edits curve 0 with its
    // selection; the input colour still reads the red curve's own.
    panel.blocks.gui.current = qd::Ostrova_Curve_Red;
    panel.blocks.value.based_on[qd::Ostrova_Curve_Red] = 8;
    set_curve(0, {{0, 0, 1}, {0.25f, 0.5f, 1}, {1, 0, 1}});
    set_curve(3, {{0, 0, 1}, {0.75f, 0.1f, 1}, {1, 0, 1}});
    selection(0).set_active(1);
    selection(0).set_selected(1, true);
    selection(3).set_active(1);
    float x = 0, y = 0;
    ASSERT_TRUE(panel.handler.get_active_point(&x, &y));
    EXPECT_EQ(x, 0.25f);
    panel.handler.move_selected_points(0.3f, 0.5f);
    EXPECT_FLOAT_EQ(position(0, 1).x, 0.3f);
    EXPECT_EQ(position(3, 1).x, 0.75f);
    // The red curve resolves to brightness through the link: grey at 0.75.
    const qd::Color_Rgb_32f c = panel.handler.active_point_input_colour();
    EXPECT_FLOAT_EQ(c.red(), 0.75f);
    EXPECT_FLOAT_EQ(c.blue(), 0.75f);
}

TEST_F(OstrovaActivePoint, TheInputColourIsTheBarsColourAtTheActiveX) {
    panel.blocks.value.based_on[0] = 3; // red
    set_curve(0, {{0, 0, 1}, {0.5f, 0.2f, 1}, {1, 0, 1}});
    selection(0).set_active(1);
    const qd::Color_Rgb_32f c = panel.handler.active_point_input_colour();
    EXPECT_FLOAT_EQ(c.red(), 0.5f);
    EXPECT_EQ(c.green(), 0.0f);
    EXPECT_EQ(c.blue(), 0.0f);
}

TEST_F(OstrovaActivePoint, SettingTheCurrentCurveHoldsItToTheCurvesAndReportsEveryTime) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{9, 7}, {-2, 0}, {3, 3}, {3, 3}};
    int reports = 0;
    for (const auto& [asked, got] : cases) {
        panel.handler.set_current_curve(asked);
        EXPECT_EQ(panel.blocks.gui.current, got) << asked;
        EXPECT_EQ(panel.blocks.gui_data_changes, ++reports);
    }
}

TEST_F(OstrovaActivePoint, ReadingTheActivePointLeavesTheStoredCurveAsItIs) {
    // Handles as a project text stores them, rounded: making a proxy would
    // recompute them.
    set_curve(0, {{0, 0, 1}, {0.3f, 0.2f, 1}, {1, 0, 1}});
    panel.blocks.value.curves[0].points[1].out_dx = 0.1f;
    selection(0).set_active(1);
    const qd::Ostrova_Data before = panel.blocks.value;
    float x = 0, y = 0;
    EXPECT_TRUE(panel.handler.get_active_point(&x, &y));
    EXPECT_EQ(std::memcmp(&before, &panel.blocks.value, sizeof before), 0);
}

// ---------------------------------------------------------------- colours

TEST(OstrovaColours, CurvesShowTheColourOfTheCurveTheyLinkTo) {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    data.based_on[4] = 8 + 7; // green linked to the post-blur curve
    struct Case {
        int k;
        float r, g, b;
    };
    for (const Case& c : {Case{0, 1, 1, 1}, Case{1, 1, 1, 0}, Case{2, 0, 1, 1}, Case{3, 1, 0, 0}, Case{4, 0, 0.5f, 0.5f},
                          Case{5, 0, 0, 1}, Case{6, 0, 0, 0}, Case{7, 0, 0.5f, 0.5f}}) {
        const qd::Color_Rgb_32f colour = qd::ostrova_curve_colour(data, c.k);
        EXPECT_EQ(colour.red(), c.r) << c.k;
        EXPECT_EQ(colour.green(), c.g) << c.k;
        EXPECT_EQ(colour.blue(), c.b) << c.k;
    }
    for (std::int64_t bad : {-1, 8, 1000}) EXPECT_THROW(qd::ostrova_curve_colour(data, bad), qd::Exception_Assert);
}

TEST(OstrovaColours, EachBaseChannelHasItsGradientAndNoOtherIndexHasOne) {
    struct Case {
        int base;
        qd::Color_Rgb_32f (*expected)(double, double);
    };
    for (const Case& c : {Case{0, qd::gradient_grey}, Case{1, qd::gradient_grey}, Case{2, qd::gradient_hue},
                          Case{3, qd::gradient_red}, Case{4, qd::gradient_green}, Case{5, qd::gradient_blue},
                          Case{6, qd::gradient_grey}}) {
        const auto g = qd::ostrova_gradient_function(c.base);
        for (double p : {0.1, 0.6})
            EXPECT_TRUE(g(p, 0.3) == c.expected(p, 0.3)) << c.base << " at " << p;
    }
    for (std::int64_t bad : {-1, 7, 8}) EXPECT_THROW(qd::ostrova_gradient_function(bad), qd::Exception_Assert);
}

TEST(OstrovaColours, TheEditorStyleTakesTheCurveColourRounded) {
    const Layout layout({400, 300});
    const qd::gui::Spline_1d_Style s =
        qd::gui::curves_editor_style(layout, qd::Color_Rgb_32f::from_rgb(0.0f, 0.5f, 1.0f), 0, 0);
    // 0.5 x 255 + 0.5 = 128 (trunc), A in the low byte.
    EXPECT_EQ(s.curve_colour, 255u | (0u << 8) | (128u << 16) | (255u << 24));
    EXPECT_EQ(s.mark_y_from, -3);
    EXPECT_EQ(s.mark_y_to, 18);
    EXPECT_EQ(s.selected_radius, 8.5f);
}

// ---------------------------------------------------------------- the panel

// A project's data as its text was read: handles rounded to what the text
// holds, so every proxy made over it would change its bytes.
qd::Ostrova_Data data_from_text(const std::string& text) {
    qd::Ostrova_Data data;
    qd::ostrova_data_unflatten(data, text);
    return data;
}

// The look as its stored text gives it back.
std::string stored_look() { return qd::ostrova_data_flatten(ostrova_test::ostrova_look()); }

TEST(OstrovaPanel, AClickOnAToolChangesTheToolAndNoCurve) {
    Panel panel;
    panel.blocks.value = data_from_text(stored_look());
    const qd::Ostrova_Data data = panel.blocks.value;
    const Layout layout(panel.size);
    const qd::Rectangle<long> pan = layout.rect(Layout::Area_Tool_Pan);
    panel.click((pan.left + pan.right) / 2, (pan.top + pan.bottom) / 2);
    EXPECT_EQ(panel.blocks.gui.tool_state, qd::gui::Tool_Pan);
    EXPECT_EQ(std::memcmp(&data, &panel.blocks.value, sizeof data), 0);
}

TEST(OstrovaPanel, ALinkedCurveIsShownAsTheCurveItLinksTo) {
    // Red (flat at 0.5) based on the brightness curve: the graph shows the
    // brightness curve in white and nothing of the red curve.
    Panel panel;
    panel.blocks.value = data_from_text(stored_look());
    panel.blocks.value.curves[3] = qd_test::make_curve({{0, 0.5f, 0}, {1, 0.5f, 0}});
    panel.blocks.gui.current = 3;
    const gui_test::Page alone = panel.draw();
    panel.blocks.value.based_on[3] = 8;
    const gui_test::Page linked = panel.draw();
    const long red_row = row_of(0.5);
    const long c = column_of(0.45);
    auto reddish = [](const qd::Pixel_Argb_8u& p) { return p.red() > p.green() + 40; };
    EXPECT_TRUE(reddish(alone(c, red_row)) || reddish(alone(c, red_row - 1)));
    for (long r = red_row - 2; r <= red_row + 2; ++r) EXPECT_FALSE(reddish(linked(c, r))) << r;
    // The brightness curve's node at (0.3, -0.3) now has the active editor's disc.
    const qd::Pixel_Argb_8u node = linked(column_of(0.3), row_of(-0.3));
    EXPECT_GT(node.red(), 150);
    EXPECT_EQ(node.red(), node.blue());
}

TEST(OstrovaPanel, TheInputBarSpansTheViewInTheBaseChannelsGradient) {
    Panel panel;
    panel.blocks.value.based_on[0] = 2; // hue
    const Layout layout(panel.size);
    const qd::Rectangle<long> bar = layout.rect(Layout::Area_Input_Bar);
    struct View {
        float x0, x1;
    };
    for (const View v : {View{0.0f, 1.0f}, View{0.25f, 0.75f}}) {
        panel.blocks.gui.view_x_start = v.x0;
        panel.blocks.gui.view_x_end = v.x1;
        const gui_test::Page page = panel.draw();
        for (const long column : {bar.left + 40, bar.left + 200})
            for (const long row : {bar.top, bar.top + 9}) {
                const double p = (column - bar.left + 0.5) / (bar.right - bar.left);
                const double t = (row - bar.top + 0.5) / (bar.bottom - bar.top);
                const double x = v.x0 + p * (v.x1 - v.x0);
                const qd::Color_Rgb_32f c = qd::gradient_hue(x, t);
                const qd::Pixel_Argb_8u& got = page(column, row);
                EXPECT_EQ(got.red(), static_cast<int>(c.red() * 255.0f + 0.5f)) << v.x0 << " " << column << "," << row;
                EXPECT_EQ(got.green(), static_cast<int>(c.green() * 255.0f + 0.5f)) << column << "," << row;
                EXPECT_EQ(got.blue(), static_cast<int>(c.blue() * 255.0f + 0.5f)) << column << "," << row;
            }
    }
}

// ---------------------------------------------------------------- histogram

using curves_test::Frame;

TEST(OstrovaHistogram, OneChannelCountsTheBaseChannelOfTheInputOverTheView) {
    Panel panel;
    panel.blocks.value.based_on[0] = 3; // red
    panel.blocks.gui.histogram = qd::HistogramState_Channel;
    Frame frame(64, 0, 255);
    const gui_test::Page page = panel.draw(frame.access());
    const qd::Histogram_Data& store = panel.blocks.temp().histogram;
    EXPECT_EQ(store.pixel_count(), 64u * 40u);
    // Red 64/255 in bins 0 .. 2559 over 0..1.
    const auto bin = static_cast<std::size_t>(64.0f / 255.0f * 2559.0f);
    EXPECT_EQ(store.values[0][bin], 64u * 40u);
    // A bar in the red channel's colour grows from the graph's bottom (above
    // the grid line of its last row, beside the one at 0.25).
    const qd::Pixel_Argb_8u& p = page(column_of(64.0 / 255.0) + 1, 222);
    EXPECT_GT(p.red(), p.green() + 30);
    EXPECT_GT(p.red(), p.blue() + 30);
}

TEST(OstrovaHistogram, OffEmptiesTheStoreAndRgbNeedsNoChannel) {
    Panel panel;
    Frame frame(10, 20, 30);
    panel.blocks.gui.histogram = qd::HistogramState_Rgb;
    panel.draw(frame.access());
    EXPECT_EQ(panel.blocks.temp().histogram.pixel_count(), 64u * 40u);
    panel.blocks.gui.histogram = qd::HistogramState_Off;
    panel.draw(frame.access());
    EXPECT_EQ(panel.blocks.temp().histogram.pixel_count(), 0u);
    for (const auto& bins : panel.blocks.temp().histogram.values)
        for (std::uint32_t v : bins) ASSERT_EQ(v, 0u);
}

TEST(OstrovaHistogram, AHandledEventOrAnotherPayloadQueuesNothing) {
    qd::Histogram_Data store;
    qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
    qd::gui::Event event;
    event.payload = &payload;
    event.handled = true;
    qd::push_curves_histogram(event, {70, 381, 10, 228}, 6, qd::HistogramState_Rgb, qd::Ostrova_Channel_Brightness,
                              &store, {0, 1, -1, 1});
    EXPECT_TRUE(payload.draw_list.empty());
    qd::gui::Click_Event_Payload click;
    event.payload = &click;
    event.handled = false;
    qd::push_curves_histogram(event, {70, 381, 10, 228}, 6, qd::HistogramState_Rgb, qd::Ostrova_Channel_Brightness,
                              &store, {0, 1, -1, 1});
    event.payload = &payload;
    qd::push_curves_histogram(event, {70, 381, 10, 228}, 6, qd::HistogramState_Rgb, qd::Ostrova_Channel_Brightness,
                              &store, {0, 1, -1, 1});
    EXPECT_EQ(payload.draw_list.size(), 1u);
}

} // namespace
