// The panel's artwork: sizes, cells and roles, what each image leaves clear,
// and reference pictures of the panel and of every image, compared exactly.
#include "gui/common/curves_artwork.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/gui/gradient.h"
#include "base/gui/widgets.h"
#include "curve_builders.h"
#include "gui/common/curves_navigation.h"
#include "gui/common/curves_tools.h"
#include "tests/base/gui/page_support.h"

namespace {

using gui_test::argb;
using gui_test::Page;
using namespace qd::gui;

// Whether every pixel of the image outside the rectangle is transparent.
bool clear_outside(const Rgba_Image& image, long x0, long y0, long x1, long y1) {
    // The rectangle is half-open: column x1 and row y1 already count as outside. With 0, 0, 14,
    // 22, for instance, column 14 and row 22 must be transparent. Coordinates start at the image's
    // own corner, and an empty picture passes, so callers pair this with covered() where a blank
    // result would be wrong.
    for (long y = 0; y < image.height; ++y)
        for (long x = 0; x < image.width; ++x)
            if ((x < x0 || x >= x1 || y < y0 || y >= y1) && image.pixel(x, y).alpha() != 0) return false;
    return true;
}

long covered(const Rgba_Image& image) {
    // Any alpha above zero counts, so a faint edge pixel weighs as much as an opaque one.
    long n = 0;
    for (long y = 0; y < image.height; ++y)
        for (long x = 0; x < image.width; ++x) n += image.pixel(x, y).alpha() != 0 ? 1 : 0;
    return n;
}

bool same_pixels(const Rgba_Image& a, const Rgba_Image& b) {
    // Goes row by row because a cell is a window into a wider sheet, so its rows need not be
    // adjacent in memory. The bounds come from a alone, so b must be at least as large. Colour
    // bytes under zero alpha are compared too.
    for (long y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width * 4)) != 0) return false;
    return true;
}

TEST(CurvesArtwork, TheImagesHaveTheirSizesAndOrigins) {
    EXPECT_EQ(sheet_normal().width, 48);
    EXPECT_EQ(sheet_normal().height, 912);
    EXPECT_EQ(sheet_highlight().width, 48);
    EXPECT_EQ(sheet_highlight().height, 912);
    EXPECT_EQ(mask_tool_column().width, 39);
    EXPECT_EQ(mask_tool_column().height, 105);
    EXPECT_EQ(mask_tool_column().origin_x, 0);
    EXPECT_EQ(mask_tool_column().origin_y, -2);
    EXPECT_EQ(mask_panel_frame().width, 30);
    EXPECT_EQ(mask_panel_frame().height, 28);
    EXPECT_EQ(toolbar_linked().width, 214);
    EXPECT_EQ(toolbar_linked().height, 40);
    EXPECT_EQ(toolbar_unlinked().width, 214);
    EXPECT_EQ(toolbar_unlinked().height, 40);
    EXPECT_EQ(graph_frame_image().width, 11);
    EXPECT_EQ(graph_frame_image().height, 11);
    const Rgba_Image tool = tool_button_image(sheet_normal(), Cell_Pan);
    EXPECT_EQ(tool.width, 44);
    EXPECT_EQ(tool.height, 40);
    // A tool button is a view into the sheet, not a copy. Its cell starts at row 2 * 48 = 96, and
    // the first 8 rows and 4 columns are skipped, which leaves the 44 by 40 pixels checked above.
    EXPECT_EQ(tool.data, sheet_normal().row(2 * 48 + 8) + 4);
    EXPECT_EQ(knob_vertical().width, 18);
    EXPECT_EQ(knob_vertical().height, 13);
    // The knobs start at the corner of their cells with no margin: 816 is 17 * 48, and 864 below
    // is 18 * 48, the last 48 rows of the 912.
    EXPECT_EQ(knob_vertical().data, sheet_normal().row(816));
    EXPECT_EQ(knob_horizontal().width, 13);
    EXPECT_EQ(knob_horizontal().height, 29);
    EXPECT_EQ(knob_horizontal().data, sheet_normal().row(864));
}

// What a button shows must lie in the part of its cell that is drawn, and
// every button must look different when lit.
TEST(CurvesArtwork, EachCellKeepsToThePartItsButtonShows) {
    // Walks the enumerators by number, so these cells must stay consecutive. The rectangle is the
    // crop that tool_button_image makes, so ink in the first 4 columns or 8 rows would never be
    // seen. The count then rules out an empty cell: over 400 of the 44 * 40 = 1760 pixels.
    for (int c = Cell_Blank; c <= Cell_Histogram; ++c)
        for (const Rgba_Image* sheet : {&sheet_normal(), &sheet_highlight()}) {
            const Rgba_Image cell = sheet_cell(*sheet, static_cast<Sheet_Cell>(c));
            EXPECT_TRUE(clear_outside(cell, 4, 8, 48, 48)) << c;
            EXPECT_GT(covered(cell), 400) << c;
        }
    // The smaller buttons start at the cell's corner and show 24 by 19 pixels, the size of their
    // areas in the panel layout. Their lower limit of 40 covered pixels is out of 456.
    for (int c = Cell_In_Smooth; c <= Cell_Out_Smooth; ++c)
        for (const Rgba_Image* sheet : {&sheet_normal(), &sheet_highlight()}) {
            const Rgba_Image cell = sheet_cell(*sheet, static_cast<Sheet_Cell>(c));
            EXPECT_TRUE(clear_outside(cell, 0, 0, 24, 19)) << c;
            EXPECT_GT(covered(cell), 40) << c;
        }
    for (const Rgba_Image* sheet : {&sheet_normal(), &sheet_highlight()}) {
        EXPECT_TRUE(clear_outside(sheet_cell(*sheet, Cell_Lock), 0, 0, 14, 22));
        EXPECT_TRUE(clear_outside(sheet_cell(*sheet, Cell_Knob_Vertical), 0, 0, 18, 13));
        EXPECT_TRUE(clear_outside(sheet_cell(*sheet, Cell_Knob_Horizontal), 0, 0, 13, 29));
    }
    for (int c = Cell_Blank; c <= Cell_Out_Smooth; ++c) {
        // Cell_Link is exempt: its normal and highlighted cells may be identical.
        if (c == Cell_Link) continue;
        EXPECT_FALSE(same_pixels(sheet_cell(sheet_normal(), static_cast<Sheet_Cell>(c)),
                                 sheet_cell(sheet_highlight(), static_cast<Sheet_Cell>(c))))
            << c;
    }
    // Icons differ from one another.
    for (int a = Cell_Edit; a <= Cell_Histogram; ++a)
        for (int b = a + 1; b <= Cell_Histogram; ++b)
            EXPECT_FALSE(same_pixels(sheet_cell(sheet_normal(), static_cast<Sheet_Cell>(a)),
                                     sheet_cell(sheet_normal(), static_cast<Sheet_Cell>(b))));
    // The knobs are opaque where the pointer grabs them.
    EXPECT_EQ(knob_vertical().pixel(9, 6).alpha(), 255);
    // Both points are the middle of their knob: (9, 6) in 18 by 13 and (6, 14) in 13 by 29.
    EXPECT_EQ(knob_horizontal().pixel(6, 14).alpha(), 255);
}

TEST(CurvesArtwork, ThePanelFrameMaskIsFullAroundItsSplitAndFadesToTheFarEdges) {
    const Mask& m = mask_panel_frame();
    // A block of three by three around (11, 11) must be full. The edge checks below walk along row
    // 11 and column 11, which pass through it, so what they see is the profile of one edge and not
    // a corner.
    for (long y = 10; y <= 12; ++y)
        for (long x = 10; x <= 12; ++x) EXPECT_EQ(m.pixel(x, y), 255) << x << "," << y;
    EXPECT_EQ(m.pixel(0, 0), 0);    // the rounded corner
    EXPECT_EQ(m.pixel(29, 11), 0);  // the panel meets the background at its edges
    EXPECT_EQ(m.pixel(11, 27), 0);
    EXPECT_EQ(m.pixel(0, 11), 0);
    // Toward the right and bottom the edge is soft: several partial steps.
    int partial_right = 0, partial_bottom = 0;
    // Only values strictly between 0 and 255 count. The walk starts on a full pixel and ends on an
    // empty one, so a hard edge would give 0 or 1 and fail the minimum of 3.
    for (long x = 12; x < 30; ++x) partial_right += m.pixel(x, 11) > 0 && m.pixel(x, 11) < 255 ? 1 : 0;
    for (long y = 12; y < 28; ++y) partial_bottom += m.pixel(11, y) > 0 && m.pixel(11, y) < 255 ? 1 : 0;
    int partial_left = 0;
    // The left side is the opposite case: from 0 at x = 0 to 255 at x = 10 with one partial pixel
    // at most, so the mask is deliberately lopsided.
    for (long x = 0; x < 11; ++x) partial_left += m.pixel(x, 11) > 0 && m.pixel(x, 11) < 255 ? 1 : 0;
    EXPECT_GE(partial_right, 3);
    EXPECT_GE(partial_bottom, 3);
    EXPECT_LE(partial_left, 1);
}

TEST(CurvesArtwork, TheToolColumnMaskIsARoundedRectangle) {
    const Mask& m = mask_tool_column();
    // The middle of the 39 by 105 mask. The points at x = 0 below share its row, so they test the
    // straight side, while the two opposite corners must be fully empty.
    EXPECT_EQ(m.pixel(19, 52), 255);
    EXPECT_GT(m.pixel(0, 52), 0); // an anti-aliased edge
    EXPECT_LT(m.pixel(0, 52), 255);
    EXPECT_EQ(m.pixel(0, 0), 0);
    EXPECT_EQ(m.pixel(38, 104), 0);
}

TEST(CurvesArtwork, TheGraphFrameIsALightAndDarkRingOpenInside) {
    const Rgba_Image& f = graph_frame_image();
    // The middle pixel is also the split that draw_panel passes to image_box with this image.
    // Together with (3, 5) it shows that the ring leaves the inside open, so the graph beneath
    // stays visible.
    EXPECT_EQ(f.pixel(5, 5).alpha(), 0);
    EXPECT_EQ(f.pixel(3, 5).alpha(), 0);
    EXPECT_GT(f.pixel(5, 1).alpha(), 200);
    EXPECT_GT(f.pixel(5, 9).alpha(), 200);
    // Red stands in for brightness. The left side is held to the light limit and the right side to
    // the dark one, like the top and bottom.
    EXPECT_GT(f.pixel(5, 1).red(), 140); // light at the top ...
    EXPECT_LT(f.pixel(5, 9).red(), 60);  // ... dark at the bottom
    EXPECT_GT(f.pixel(1, 5).red(), 140);
    EXPECT_LT(f.pixel(9, 5).red(), 60);
}

// ------------------------------------------------------------ references

// An RGBA image's bytes, as a page (a page pixel holds A, R, G, B).
Page page_of(const Rgba_Image& image) {
    Page page(image.width, image.height, argb(0, 0, 0, 0));
    for (long y = 0; y < image.height; ++y)
        for (long x = 0; x < image.width; ++x) {
            const qd::Pixel_Rgba_8u& p = image.pixel(x, y);
            page(x, y) = argb(p.alpha(), p.red(), p.green(), p.blue());
        }
    return page;
}

Page page_of(const Mask& mask) {
    Page page(mask.width, mask.height, argb(0, 0, 0, 0));
    // The mask value becomes an opaque grey, so 0 is written as black and not as a transparent
    // pixel.
    for (long y = 0; y < mask.height; ++y)
        for (long x = 0; x < mask.width; ++x) page(x, y) = argb(255, mask.pixel(x, y), mask.pixel(x, y), mask.pixel(x, y));
    return page;
}

TEST(CurvesReference, TheArtworkMatchesItsReferencePictures) {
    // Tool buttons and knobs have no picture of their own, since their pixels lie in the two
    // sheets.
    gui_test::expect_matches_reference(page_of(sheet_normal()), "gui/common", "sheet_normal");
    gui_test::expect_matches_reference(page_of(sheet_highlight()), "gui/common", "sheet_highlight");
    gui_test::expect_matches_reference(page_of(toolbar_linked()), "gui/common", "toolbar_linked");
    gui_test::expect_matches_reference(page_of(toolbar_unlinked()), "gui/common", "toolbar_unlinked");
    gui_test::expect_matches_reference(page_of(mask_tool_column()), "gui/common", "mask_tool_column");
    gui_test::expect_matches_reference(page_of(mask_panel_frame()), "gui/common", "mask_panel_frame");
    gui_test::expect_matches_reference(page_of(graph_frame_image()), "gui/common", "graph_frame");
}

// The groups of this folder composed as a plug-in panel composes them (the
// curve editors and the histogram left out), on a page that starts as the
// host's background.
struct Panel_State {
    qd::Vector_2<long> size;
    View_Block view;
    View_Navigation_State navigation;
    bool select_first;
    std::int64_t hover;
};

Page draw_panel(const Panel_State& state) {
    // This is a global, so it is set before the curve is made; otherwise the picture could depend
    // on what an earlier test left there.
    qd::curve_neutral_slope = 0.0f;
    qd::Curve curve = qd_test::make_curve({{0, 0, qd::Handle_Mode_Smooth}, {0.4f, 0.7f, qd::Handle_Mode_Manual},
                                           {1, 1, qd::Handle_Mode_Smooth}});
    qd::Point_Selection selection;
    // Index 1 is the middle point, at (0.4, 0.7).
    if (state.select_first) selection.set_selected(1, true);
    // Working copies, so that nothing the controls write reaches the caller's state.
    View_Block view = state.view;
    View_Navigation_State navigation = state.navigation;
    const Curves_Layout layout(state.size);
    Page page(state.size.x, state.size.y, argb(255, 58, 58, 58));
    gui_test::draw(
        page,
        [&](Event& e) {
            // The same A, R, G, B bytes as the page's fill above. The two must change together, or
            // the decorations, which are given the panel background, could stand out from the
            // page.
            const std::uint8_t background[4] = {255, 58, 58, 58};
            std::memcpy(&e.page->background, background, 4);
            const qd::Curve_Proxy proxy(&curve);
            // Layout areas overlap, so the order of these calls is part of what the pictures
            // record.
            curves_view_controls(e, layout, proxy, selection, view, 0, 1, -1, 1);
            curves_tools(e, layout, [](qd::Curve_Proxy) {}, proxy, view);
            curves_mode_toolbar(e, layout, proxy, selection);
            image_box(e, layout.rect(Curves_Layout::Area_Graph_Frame), 1, {5, 5}, graph_frame_image());
            gradient_box(e, layout.rect(Curves_Layout::Area_Input_Bar), 8, [&](double p, double t) {
                // Maps the position along the bar to the visible part of the x axis. For a view
                // from 0.25 to 0.75, p = 0.5 gives 0.25 + 0.5 * 0.5 = 0.5, so zooming in spreads
                // fewer hues over the bar.
                return qd::gradient_hue(view.view_x_start + p * (view.view_x_end - view.view_x_start), t);
            });
            gradient_box(e, layout.rect(Curves_Layout::Area_Output_Bar), 7,
                         [](double, double) { return qd::Color_Rgb_32f::from_rgb(0, 0, 0); });
            curves_view_navigation(e, layout, true, view, navigation, view.view_x_start, view.view_x_end,
                                   view.view_y_start, view.view_y_end, 1.0f);
            curves_decorations(e, layout, panel_background(e));
        },
        state.hover);
    return page;
}

// In each state the view lists x start, x end, y start, y end, tool state, fixed aspect and
// histogram. The hover value is an area number of the layout, or -1 for none.
TEST(CurvesReference, APanelMatchesItsReferencePictures) {
    View_Navigation_State hidden{};
    View_Navigation_State shown{true, 200, 120, 40, 150, 0, 0, {0, 0, 0, 0}};
    // A fresh panel: the edit tool, one point selected, nothing hovered.
    gui_test::expect_matches_reference(draw_panel({{400, 340}, {0, 1, -1, 1, 0, false, 0}, hidden, true, -1}),
                                       "gui/common", "panel_400x340");
    // The smallest panel: pan tool, fixed aspect, the RGB histogram, a zoomed
    // view, the zoom rectangle shown and the pointer over fit view.
    gui_test::expect_matches_reference(
        draw_panel({{280, 340}, {0.25f, 0.75f, -0.2f, 0.8f, 1, true, 2}, shown, false, Curves_Layout::Area_Fit_View}),
        "gui/common", "panel_280x340");
}

} // namespace
