// The panel layout's areas, and the bounds that every view is held to.
#include "gui/common/curves_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/common/curves_view.h"
#include "util/assert.h"

namespace {

using qd::Rectangle;
using qd::gui::Curves_Layout;

TEST(CurvesLayout, GivesTheAreasOfA400By300Panel) {
    // Rectangles are written left, right, top, bottom.
    const Curves_Layout layout({400, 300});
    // X = (400 - 163) / 2 = 118.
    const Rectangle<long> expected[29] = {
        {0, 400, 0, 300},     {55, 384, 8, 249},    {70, 381, 10, 228},   {70, 381, 10, 228},
        {70, 381, 10, 228},   {70, 381, 10, 228},   {70, 381, 10, 228},   {57, 70, 10, 228},
        {70, 381, 228, 246},  {9, 48, 10, 115},     {118, 332, 252, 292}, {9, 48, 10, 42},
        {9, 48, 42, 74},      {9, 48, 74, 106},     {9, 48, 90, 122},     {9, 48, 122, 154},
        {9, 48, 154, 186},    {9, 48, 186, 218},    {9, 48, 218, 250},    {56, 70, 227, 249},
        {130, 154, 262, 281}, {159, 183, 262, 281}, {190, 214, 262, 281}, {210, 240, 252, 282},
        {239, 263, 262, 281}, {264, 288, 262, 281}, {295, 319, 262, 281}, {70, 387, 225, 249},
        {55, 71, 2, 228},
    };
    // The table is indexed by the enumerator's value, so its rows must follow the order of Area;
    // inserting an area shifts every row after it.
    for (int area = 0; area < 29; ++area)
        EXPECT_EQ(layout.rect(static_cast<Curves_Layout::Area>(area)), expected[area]) << "area " << area;
    EXPECT_EQ(layout.size, (qd::Vector_2<long>{400, 300}));
    // Wider than any tool area in the table, which run from 9 to 48. The graph and the two bars
    // below, by contrast, repeat entries of the table.
    EXPECT_EQ(layout.tool_column, (Rectangle<long>{5, 57, 10, 228}));
    EXPECT_EQ(layout.graph, (Rectangle<long>{70, 381, 10, 228}));
    EXPECT_EQ(layout.output_bar, (Rectangle<long>{57, 70, 10, 228}));
    EXPECT_EQ(layout.input_bar, (Rectangle<long>{70, 381, 228, 246}));
    EXPECT_EQ(layout.row_height, 32);
}

TEST(CurvesLayout, CentresTheToolbarTruncatingTowardZero) {
    // Width 162 gives -1 / 2 = 0 and width 100 gives -63 / 2 = -31, where rounding down would give
    // -1 and -32. A narrow panel thus gets a negative left edge; it is not clamped, and the
    // buttons move along with it.
    for (auto [width, x] : {std::pair{162L, 0L}, {163L, 0L}, {165L, 1L}, {164L, 0L}, {100L, -31L}}) {
        const Curves_Layout layout({width, 300});
        EXPECT_EQ(layout.rect(Curves_Layout::Area_Mode_Toolbar).left, x) << width;
        EXPECT_EQ(layout.rect(Curves_Layout::Area_In_Smooth).left, x + 12) << width;
    }
}

TEST(CurvesLayout, AnAreaOutsideTheTwentyNineFailsItsAssertion) {
    const Curves_Layout layout({400, 300});
    // One past the last area, one before the first, and one far off.
    for (int area : {29, -1, 1000}) {
        try {
            layout.rect(static_cast<Curves_Layout::Area>(area));
            ADD_FAILURE() << "no failure for area " << area;
        } catch (const qd::Exception_Assert& failure) {
            // Reached only through the assertion's exception; a call that returns is reported
            // above, and the loop goes on to the next area.
            EXPECT_STREQ(failure.what(), "found something that needs implementation");
        }
    }
}

TEST(CurvesLayout, AGraphOfOnePixelOrLessIsNotEditable) {
    // The graph spans 70 to width - 19 and 10 to height - 72. At 91 by 84 that leaves 2 by 2
    // pixels; width 90 or height 83 leaves a single pixel on one axis, and 10 by 10 makes both
    // spans negative.
    EXPECT_TRUE(Curves_Layout({91, 84}).graph_editable());
    EXPECT_FALSE(Curves_Layout({90, 300}).graph_editable());
    EXPECT_FALSE(Curves_Layout({400, 83}).graph_editable());
    EXPECT_FALSE(Curves_Layout({10, 10}).graph_editable());
}

// The last three values are fixed and differ from zero, so a test can tell if correcting the axes
// disturbs them.
qd::gui::View_Block block(float xs, float xe, float ys, float ye) { return {xs, xe, ys, ye, 1, true, 2}; }

TEST(ViewBounds, ASaneViewIsLeftExactlyAsItIs) {
    // The samples sit near the limits: a span of 0.0011 just above the narrowest of 0.001, one of
    // 9003 below the widest of 10000, and a view far from zero.
    for (const qd::gui::View_Block& sane : {block(0, 1, -1, 1), block(0.1f, 0.1011f, -3, 9000), block(-99000, -98000, 5, 6)}) {
        qd::gui::View_Block view = sane;
        EXPECT_FALSE(qd::gui::make_view_sane(view, 0, 1, -1, 1));
        // Compares bytes, so even a rounding change in a value that was already fine would fail.
        EXPECT_EQ(std::memcmp(&view, &sane, sizeof view), 0);
    }
}

TEST(ViewBounds, BringsEveryAxisWithinTheBounds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float start, end;
        float expected_start, expected_end; // NaN: only checked for sanity
    };
    // The narrowest span is 0.001, so 0.5 to 0.5 becomes 0.5 ± 0.0005; the widest is 10000, so
    // ±1e30 becomes 0 ± 5000. The last case is only 1000 wide and fails purely by its distance
    // from zero.
    const Case cases[] = {
        {nan, 1, 0, 1},           // not finite: the default
        {0, inf, 0, 1},
        {-inf, inf, 0, 1},
        {1, 0, 0, 1},             // the wrong way round: exchanged
        {0.5f, 0.5f, 0.4995f, 0.5005f}, // no span: the narrowest about the centre
        {-1e30f, 1e30f, -5000, 5000},   // too wide: the widest about the centre
        {1e20f, 1e20f + 1e14f, nan, nan}, // too far out: moved in
        {-3e5f, -2.99e5f, nan, nan},
    };
    for (const Case& c : cases) {
        // Both axes get the same input and the same default of 0 to 1, so one expectation serves
        // for both.
        qd::gui::View_Block view = block(c.start, c.end, c.start, c.end);
        EXPECT_TRUE(qd::gui::make_view_sane(view, 0, 1, 0, 1));
        for (auto [s, e] : {std::pair{view.view_x_start, view.view_x_end}, {view.view_y_start, view.view_y_end}}) {
            EXPECT_TRUE(qd::gui::view_axis_sane(s, e)) << c.start << " " << c.end << " -> " << s << " " << e;
            if (!std::isnan(c.expected_start)) {
                // Near 5000 adjacent floats lie about 0.0005 apart, so there this tolerance
                // amounts to equality.
                EXPECT_NEAR(s, c.expected_start, 1e-6) << c.start << " " << c.end;
                EXPECT_NEAR(e, c.expected_end, 1e-6) << c.start << " " << c.end;
            }
        }
        EXPECT_EQ(view.tool_state, 1);
        EXPECT_TRUE(view.fixed_aspect);
        EXPECT_EQ(view.histogram, 2);
        // Sane now, so a second call changes nothing.
        EXPECT_FALSE(qd::gui::make_view_sane(view, 0, 1, 0, 1));
    }
}

// A record shaped like the plug-ins' panel states, fields around the view.
struct Panel_State {
    // Each field starts with a recognisable value, so a copy that mixes up fields shows.
    std::int32_t current = 3;
    float scale = 255;
    float view_x_start = 0.1f, view_x_end = 0.9f, view_y_start = -0.5f, view_y_end = 0.5f;
    std::int32_t tool_state = 2;
    bool fixed_aspect = true;
    std::int32_t histogram = 1;
};

TEST(ViewBlock, IsCopiedOutOfAPanelStateAndBackIntact) {
    Panel_State state;
    qd::gui::View_Block view = qd::gui::view_block_of(state);
    EXPECT_EQ(view.view_x_start, 0.1f);
    EXPECT_EQ(view.view_y_end, 0.5f);
    EXPECT_EQ(view.tool_state, 2);
    EXPECT_TRUE(view.fixed_aspect);
    EXPECT_EQ(view.histogram, 1);
    // Changes only the copy; the state sees it once store_view_block runs.
    view.view_x_end = 0.7f;
    view.histogram = 2;
    qd::gui::store_view_block(view, state);
    EXPECT_EQ(state.view_x_end, 0.7f);
    EXPECT_EQ(state.histogram, 2);
    // Fields outside the view must survive the store.
    EXPECT_EQ(state.current, 3);
    EXPECT_EQ(state.scale, 255.0f);
}

TEST(ViewBounds, TheLabelScaleIsAPositiveFiniteNumberWithinItsRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale, expected;
    };
    // Zero, negative and non-finite scales fall back to 1, while finite positive ones are clamped
    // to 0.001 up to 1e6. So 1e30 becomes 1e6, not 1.
    const Case cases[] = {{1, 1},     {255, 255}, {32768, 32768}, {0, 1},     {-255, 1},
                          {inf, 1},   {std::numeric_limits<float>::quiet_NaN(), 1}, {1e30f, 1e6f}, {1e-9f, 0.001f}};
    for (const Case& c : cases) EXPECT_EQ(qd::gui::sane_label_scale(c.scale), c.expected) << c.scale;
}

} // namespace
