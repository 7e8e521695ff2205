// Kelvaro's curve parameter handler over blocks the test holds: the
// operations on the active point, the curve colours, gradients and
// histogram colours, the panel's drawing and editing through a working copy
// of the data, its two bars, and the histogram pair. The transient state is
// checked for both plug-ins in curves_parameter_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "base/gui/gradient.h"
#include "gui/common/curves_layout.h"
#include "gui/kelvaro_parameter.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/histogram_frame.h"
#include "tests/gui/kelvaro_panel_fixture.h"

namespace {

using kelvaro_test::Panel;
using Layout = qd::gui::Curves_Layout;

// The graph of a 400 x 300 panel in the default view (x 0..1): 310 pixels
// per unit across.
long column_of(double x) { return static_cast<long>(std::trunc(70.0 + x * 310.0)); }

// A curve holds its slots in a fixed table with an enabled flag on each, so the number of points
// is found by counting flags, not from the table's size.
int enabled_points(const qd::Curve& curve) {
    int n = 0;
    for (const qd::Curve::State& s : curve.states) n += s.enabled ? 1 : 0;
    return n;
}

// Adding a half before the cast rounds a non-negative value to the nearest byte: 0.5 gives 127.5 +
// 0.5 = 128, and 1 gives 255.
int byte_of(float f) { return static_cast<int>(f * 255.0f + 0.5f); }

// ---------------------------------------------------------------- active point

struct KelvaroActivePoint : ::testing::Test {
    void set_curve(int k, const std::vector<qd_test::Curve_Point_Spec>& points) {
        panel.blocks.value.curves[k] = qd_test::make_curve(points);
    }
    // The selection lives in the panel state, apart from the curve data, so replacing a curve with
    // set_curve leaves its active index and selected slots as they were.
    qd::Point_Selection& selection(int k) { return panel.blocks.gui.selection[k]; }
    Panel panel;
};

TEST_F(KelvaroActivePoint, ACurrentChannelOutsideTheCurvesReadsAndWritesNothing) {
    // The last curve gets a point that is both active and selected. If 8 or 40 were held to 7 when
    // read, the point would be found and the move would change the data.
    set_curve(7, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 1}});
    selection(7).set_active(1);
    selection(7).set_selected(1, true);
    const qd::Kelvaro_Data before = panel.blocks.value;
    for (const std::int32_t current : {8, 40, -1}) {
        panel.blocks.gui.current = current;
        float x = 0, y = 0;
        EXPECT_FALSE(panel.handler.get_active_point(&x, &y)) << current;
        panel.handler.move_selected_points(0.2f, 0.2f);
        EXPECT_EQ(panel.handler.active_point_input_colour().red(), 0.0f);
        EXPECT_EQ(panel.handler.active_point_output_colour().red(), 0.0f);
    }
    // The byte compare covers handles and flags as well as positions, so it also notices a curve
    // that was recomputed while its points stayed in place.
    EXPECT_EQ(std::memcmp(&before, &panel.blocks.value, sizeof before), 0);
    // Setting the channel holds it to the curves and reports every time.
    for (const auto& [given, kept] : {std::pair{12, 7}, std::pair{-4, 0}, std::pair{5, 5}, std::pair{5, 5}}) {
        // 12 comes down to the last curve and -4 up to the first. The second 5 changes nothing,
        // yet must still be reported.
        panel.handler.set_current_curve(given);
        EXPECT_EQ(panel.blocks.gui.current, kept) << given;
    }
    // Four calls give four reports, which also shows that the reads and moves with a bad channel
    // above reported no change of the panel state.
    EXPECT_EQ(panel.blocks.gui_data_changes, 4);
    panel.handler.set_scale(255.0f);
    // Repeating the same scale is reported too, which takes the count from 4 to 6.
    panel.handler.set_scale(255.0f);
    EXPECT_EQ(panel.blocks.gui.scale, 255.0f);
    EXPECT_EQ(panel.blocks.gui_data_changes, 6);
}

TEST_F(KelvaroActivePoint, ColoursAreTheChannelsGradientAtTheActivePointsXAndY) {
    panel.blocks.gui.current = qd::Kelvaro_Channel_Blue;
    // X and y differ on purpose: the input colour must give blue 0.25 and the output colour 0.75,
    // so mixing up the two coordinates would fail.
    set_curve(6, {{0, 0, 1}, {0.25f, 0.75f, 1}, {1, 1, 1}});
    EXPECT_EQ(panel.handler.active_point_input_colour().blue(), 0.0f); // no active index
    selection(6).set_active(1);
    const qd::Color_Rgb_32f in = panel.handler.active_point_input_colour();
    const qd::Color_Rgb_32f out = panel.handler.active_point_output_colour();
    EXPECT_EQ(in.red(), 0.0f);
    EXPECT_EQ(in.green(), 0.0f);
    EXPECT_FLOAT_EQ(in.blue(), 0.25f);
    EXPECT_FLOAT_EQ(out.blue(), 0.75f);
    // A slot past the curve's points stands at (0, 0).
    selection(6).set_active(45);
    EXPECT_EQ(panel.handler.active_point_output_colour().blue(), 0.0f);
}

// ---------------------------------------------------------------- colours

TEST(KelvaroColours, CurveColoursGradientsAndHistogramColoursFollowTheChannels) {
    // One row for each channel, at the channel's own index. Except in row 3, colour A is half of
    // colour B plus (0.36, 0.288, 0.12): red in row 4 is 0.8 / 2 + 0.36 = 0.76, while its green is
    // 0 / 2 + 0.288.
    struct Row {
        int r, g, b;     // the editor's curve bytes
        float ar, ag, ab; // histogram colour A
        float br, bg, bb; // histogram colour B
        qd::Color_Rgb_32f (*gradient)(double, double);
    };
    const Row rows[8] = {
        {230, 217, 204, 0.76f, 0.688f, 0.52f, 0.8f, 0.8f, 0.8f, qd::gradient_grey},
        {255, 255, 0, 0.76f, 0.688f, 0.12f, 0.8f, 0.8f, 0.0f, qd::gradient_grey},
        {0, 255, 255, 0.36f, 0.688f, 0.52f, 0.0f, 0.8f, 0.8f, qd::gradient_hue},
        {255, 255, 255, 0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f, qd::gradient_grey},
        {255, 0, 0, 0.76f, 0.288f, 0.12f, 0.8f, 0.0f, 0.0f, qd::gradient_red},
        {0, 255, 0, 0.36f, 0.688f, 0.12f, 0.0f, 0.8f, 0.0f, qd::gradient_green},
        {0, 0, 255, 0.36f, 0.288f, 0.52f, 0.0f, 0.0f, 0.8f, qd::gradient_blue},
        {0, 0, 0, 0.36f, 0.288f, 0.12f, 0.0f, 0.0f, 0.0f, qd::gradient_grey},
    };
    const Layout layout({400, 300});
    for (int k = 0; k < 8; ++k) {
        const Row& row = rows[k];
        // The curve colour is compared after the editor style has packed it into bytes, so the
        // table can hold whole numbers instead of fractions.
        const qd::gui::Spline_1d_Style style = qd::gui::curves_editor_style(layout, qd::kelvaro_curve_colour(k), 0, 0);
        EXPECT_EQ(style.curve_colour, qd::gui::curve_style_colour(row.r, row.g, row.b)) << k;
        const auto ch = static_cast<qd::Kelvaro_Channel>(k);
        const qd::Color_Rgb_32f a = qd::kelvaro_histogram_input_colour(ch);
        const qd::Color_Rgb_32f b = qd::kelvaro_histogram_output_colour(ch);
        EXPECT_NEAR(a.red(), row.ar, 1e-6) << k;
        EXPECT_NEAR(a.green(), row.ag, 1e-6) << k;
        EXPECT_NEAR(a.blue(), row.ab, 1e-6) << k;
        EXPECT_NEAR(b.red(), row.br, 1e-6) << k;
        EXPECT_NEAR(b.green(), row.bg, 1e-6) << k;
        EXPECT_NEAR(b.blue(), row.bb, 1e-6) << k;
        const qd::gui::Gradient_Function g = qd::kelvaro_gradient_function(k);
        // The gradients are compared by their results at four places. Both sides should run the
        // same function on the same arguments, so the match is exact, unlike the tolerance for the
        // histogram colours.
        for (const double x : {0.1, 0.6})
            for (const double t : {0.0, 0.7}) {
                EXPECT_EQ(g(x, t).red(), row.gradient(x, t).red()) << k;
                EXPECT_EQ(g(x, t).green(), row.gradient(x, t).green()) << k;
                EXPECT_EQ(g(x, t).blue(), row.gradient(x, t).blue()) << k;
            }
    }
    // The first index past either end of the eight channels must throw and not be held to the
    // nearest curve, as set_current_curve does.
    for (const std::int64_t bad : {std::int64_t{8}, std::int64_t{-1}}) {
        EXPECT_THROW(qd::kelvaro_curve_colour(bad), std::exception) << bad;
        EXPECT_THROW(qd::kelvaro_gradient_function(bad), std::exception) << bad;
    }
}

// ---------------------------------------------------------------- panel

TEST(KelvaroPanel, TheResetToolWritesTheChannelsDefault) {
    // These channels have different kinds of default: channel 2 is a loop with one point, channel
    // 5 an open curve with two.
    for (const int channel : {2, 5}) {
        Panel panel;
        panel.blocks.value = kelvaro_test::kelvaro_stored_look();
        // The stored look edits curves 3 and 4, so the channel under test needs its own edit;
        // otherwise the reset would have nothing to undo.
        panel.blocks.value.curves[channel] = qd_test::make_curve({{0, 0.3f, 1}, {0.5f, 0.1f, 1}, {1, 0.9f, 1}});
        panel.blocks.gui.current = channel;
        const Layout layout(panel.size);
        const qd::Rectangle<long> reset = layout.rect(Layout::Area_Reset_Curve);
        panel.click((reset.left + reset.right) / 2, (reset.top + reset.bottom) / 2);
        qd::Curve& got = panel.blocks.value.curves[channel];
        EXPECT_EQ(enabled_points(got), channel == 2 ? 1 : 2) << channel;
        EXPECT_EQ(got.loop, channel == 2) << channel;
        EXPECT_TRUE(qd::kelvaro_curve_is_default(panel.blocks.value, channel)) << channel;
    }
}

TEST(KelvaroPanel, TheInputBarShowsTheValuesAndWhatTheCurveMakesOfThem) {
    Panel panel;
    panel.blocks.gui.current = qd::Kelvaro_Channel_Red;
    // 1 - x on red; the view shows x from 0.25 to 0.75.
    panel.blocks.value.curves[4] = qd_test::make_curve({{0, 1, 0}, {1, 0, 0}});
    panel.blocks.gui.view_x_start = 0.25f;
    panel.blocks.gui.view_x_end = 0.75f;
    const Layout layout(panel.size);
    const qd::Rectangle<long> bar = layout.rect(Layout::Area_Input_Bar);
    const gui_test::Page page = panel.draw();
    const long h = bar.bottom - bar.top;
    for (const long column : {bar.left + 40, bar.left + 200})
        for (const long row : {bar.top + 1, bar.bottom - 2}) {
            // The half addresses the pixel's centre. The fraction p then runs across the bar and
            // maps onto the view: p = 0.5 gives x = 0.25 + 0.25 = 0.5.
            const double p = (column - bar.left + 0.5) / (bar.right - bar.left);
            const double t = (row - bar.top + 0.5) / h;
            const double x = 0.25 + p * 0.5;
            // The upper half shows the curve's output and the lower half the input. The gradient's
            // second argument falls from 1 at the top edge to 0 in the middle and rises again to 1
            // at the bottom: t = 0.25 and t = 0.75 both give 0.5.
            const qd::Color_Rgb_32f c = t < 0.5 ? qd::gradient_red(1.0 - x, 1.0 - 2.0 * t) : qd::gradient_red(x, 2.0 * t - 1.0);
            EXPECT_NEAR(page(column, row).red(), byte_of(c.red()), 2) << column << "," << row;
            EXPECT_EQ(page(column, row).green(), byte_of(c.green())) << column << "," << row;
        }
    // The output bar: red 1 at the top to black at the bottom, whatever the view.
    const qd::Rectangle<long> out = layout.rect(Layout::Area_Output_Bar);
    const long c = out.right - 2;
    EXPECT_GT(page(c, out.top + 1).red(), 200);
    EXPECT_LT(page(c, out.bottom - 2).red(), 30);
    // Equal green at both ends shows that the ramp between them is in red.
    EXPECT_EQ(page(c, out.top + 1).green(), page(c, out.bottom - 2).green());
}

// ---------------------------------------------------------------- histogram

using curves_test::Frame;

// The callbacks hold the frames by reference, so both must outlive the draw. Each call makes a new
// layer, and clearing its data pointer leaves the frame itself intact for a later draw.
qd::Gui_Sequence_Access access(Frame& input, Frame& output, bool output_pixels = true) {
    qd::Gui_Sequence_Access a;
    a.input_frame = [&input] { return std::make_shared<qd::Layer_Typeless>(input.view); };
    a.output_frame = [&output, output_pixels] {
        auto frame = std::make_shared<qd::Layer_Typeless>(output.view);
        if (!output_pixels) frame->data = nullptr;
        return frame;
    };
    return a;
}

// Bins run from 0 to 2559 for values from 0 to 1, with the fraction cut off: 60 / 255 x 2559 =
// 602.1 goes to bin 602, and 1 goes to the last bin.
std::size_t bin_of(double v) { return static_cast<std::size_t>(v * 2559.0); }

TEST(KelvaroHistogram, OneChannelCountsTheInputAndTheOutputOfTheChannel) {
    Panel panel;
    panel.blocks.gui.histogram = qd::HistogramState_Channel; // rgb: the mean of red, green and blue
    // Each frame has one colour, so all its pixels share a bin. The means are 60 for the input and
    // 210 for the output, far enough apart to tell the two arrays and their bars.
    Frame input(30, 60, 90);
    Frame output(200, 210, 220);
    const gui_test::Page page = panel.draw(access(input, output));
    const qd::Histogram_Data& store = panel.blocks.temp().histogram;
    // The pixel count is that of one frame, 2560, although two frames were read.
    EXPECT_EQ(store.pixel_count(), 64u * 40u);
    EXPECT_EQ(store.values[0][bin_of(60.0 / 255.0)], 64u * 40u);
    EXPECT_EQ(store.values[1][bin_of(210.0 / 255.0)], 64u * 40u);
    // The input in dark grey, the output in light grey, both rising from the
    // bottom over the graph's own grey.
    const int graph = page(column_of(0.5) + 1, 212).green();
    // The bars are sampled at columns 143 and 326. The graph's grey was taken near x = 0.5, where
    // neither frame has a count.
    const qd::Pixel_Argb_8u in = page(column_of(60.0 / 255.0) + 1, 212);
    const qd::Pixel_Argb_8u out = page(column_of(210.0 / 255.0) + 1, 212);
    EXPECT_LT(in.green(), graph - 20);
    EXPECT_GT(out.green(), graph + 20);
    EXPECT_EQ(in.red(), in.blue());
    EXPECT_EQ(out.red(), out.blue());

    // Without the output's pixels only the input is counted; array 1 is emptied.
    panel.draw(access(input, output, false));
    // The same input drawn twice still gives 2560 and not 5120, so counts do not pile up from draw
    // to draw.
    EXPECT_EQ(store.values[0][bin_of(60.0 / 255.0)], 64u * 40u);
    // The assert stops at the first bin that is not empty, instead of reporting a failure for each
    // one.
    for (std::uint32_t v : store.values[1]) ASSERT_EQ(v, 0u);
}

TEST(KelvaroHistogram, RgbWithoutTheOutputsPixelsKeepsTheLastCount) {
    Panel panel;
    panel.blocks.gui.histogram = qd::HistogramState_Rgb;
    Frame input(10, 20, 30);
    Frame output(100, 150, 250);
    panel.draw(access(input, output));
    const qd::Histogram_Data& store = panel.blocks.temp().histogram;
    // In this mode array 2 holds the output's blue: 250 falls in bin 2508, where the input's blue
    // of 30 could not.
    EXPECT_EQ(store.values[2][bin_of(250.0 / 255.0)], 64u * 40u);
    Frame other(1, 2, 3);
    panel.draw(access(input, other, false));
    // A recount from the new output would have moved the pixels to the bin for 3 and emptied this
    // one. One-channel mode differs: there, missing output pixels empty the output's array.
    EXPECT_EQ(store.values[2][bin_of(250.0 / 255.0)], 64u * 40u);
    panel.blocks.gui.histogram = qd::HistogramState_Off;
    panel.draw(access(input, output));
    // Switching off clears the store even though both frames have pixels, whereas missing pixels
    // alone left the old count standing.
    EXPECT_EQ(store.pixel_count(), 0u);
}

} // namespace
