// The curve editor's drawing, checked pixel by pixel on a page: the curve's
// coverage rows, steep parts, passive curves at a fifth of their alpha,
// point discs, handle lines and knobs, the rubber band, the point marks, a
// curve far off the view, and two reference images of whole editors.
#include "gui/common/spline_1d.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/spline_1d_fixture.h"
#include "tests/base/gui/page_support.h"
#include "tests/kernels/render_context_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using qd::Pixel_Argb_8u;
using qd_test::argb;
using qd_test::make_curve;

constexpr std::int32_t linear = qd::Handle_Mode_Linear;
constexpr std::int32_t smooth = qd::Handle_Mode_Smooth;

// The blend rule written out: the source colour at an 8-bit alpha over a
// page pixel, in single precision.
Pixel_Argb_8u over(Pixel_Argb_8u p, int r, int g, int b, int alpha) {
    const float a = static_cast<float>(alpha) / 255.0f;
    auto mix = [&](int s, int x) {
        const float v = a * static_cast<float>(s) + (1.0f - a) * static_cast<float>(x) + 0.5f;
        return static_cast<unsigned char>(std::fmin(std::fmax(v, 0.0f), 255.0f));
    };
    const float alpha_out = (1.0f - a) * static_cast<float>(p.alpha()) + static_cast<float>(alpha) + 0.5f;
    return Pixel_Argb_8u::from_rgba(mix(r, p.red()), mix(g, p.green()), mix(b, p.blue()),
                                    static_cast<unsigned char>(std::fmin(alpha_out, 255.0f)));
}

const Pixel_Argb_8u background = Pixel_Argb_8u::from_rgba(116, 116, 116, 255);

Pixel_Argb_8u grey(int v, int alpha = 255) {
    return Pixel_Argb_8u::from_rgba(static_cast<unsigned char>(v), static_cast<unsigned char>(v),
                                    static_cast<unsigned char>(v), static_cast<unsigned char>(alpha));
}

class SplineDrawing : public ::testing::Test, public qd_test::Editor_Fixture {
protected:
    void SetUp() override {
        qd::curve_neutral_slope = 0.0f;
        clear_page();
    }

    void clear_page() {
        for (std::int64_t y = 0; y < page.height(); ++y) {
            for (std::int64_t x = 0; x < page.width(); ++x) page(x, y) = background;
        }
    }

    // Builds the editor on a draw event, as the panel does, and runs the
    // draw list on the page.
    void draw() {
        qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
        qd::gui::Event event;
        event.payload = &payload;
        editor(event);
        run(payload);
    }
    void run(qd::gui::Draw_Event_Payload& payload) {
        const qd::Render_Context context = render.context();
        for (const qd::gui::Draw_Function& f : payload.draw_list) f(page.layer, context);
    }

    // Points that lie off the page, so that only the curve shows in the graph.
    void flat_curve_far_away(float y) { curve = make_curve({{-5.0f, y, smooth}, {6.0f, y, smooth}}); }

    Pixel_Argb_8u at(long x, long y) { return page(x, y); }

    gui_test::Page page{400, 300, background};
    qd_test::Cpu_Render render;
};

#define EXPECT_PIXEL(x, y, expected) EXPECT_EQ(at(x, y), (expected)) << "at (" << (x) << ", " << (y) << ")"

// ---------------------------------------------------------------- the curve

TEST_F(SplineDrawing, AFlatCurveIsAThreePixelStrokeAndPassiveCurvesShowAtAFifthOfTheirAlpha) {
    // y 0.5: its row counted from the bottom edge with the half-pixel
    // offset is 228 - 108.5 - 0.5 = 119.
    struct Case {
        bool active;
        int centre_alpha; // trunc(1 x alpha)
        int side_alpha;   // trunc(0.5 x alpha)
    };
    const Case cases[] = {{true, 255, 127}, {false, 51, 25}};
    for (const Case& c : cases) {
        clear_page();
        active = c.active;
        style.curve_colour = argb(255, 255, 200, 0);
        flat_curve_far_away(0.5f);
        draw();
        for (long x = 70; x < 381; ++x) {
            EXPECT_PIXEL(x, 119, over(background, 255, 200, 0, c.centre_alpha));
            EXPECT_PIXEL(x, 118, over(background, 255, 200, 0, c.side_alpha));
            EXPECT_PIXEL(x, 120, over(background, 255, 200, 0, c.side_alpha));
            EXPECT_PIXEL(x, 117, background);
            EXPECT_PIXEL(x, 121, background);
        }
        // Nothing left or right of the graph.
        for (long y = 110; y < 130; ++y) {
            EXPECT_PIXEL(69, y, background);
            EXPECT_PIXEL(381, y, background);
        }
    }
}

TEST_F(SplineDrawing, SteepPartsKeepTheStrokesThickness) {
    // y = x in a view 0.2 high: 3.5 rows per column.
    view_y_start = 0.4f;
    view_y_end = 0.6f;
    curve = make_curve({{-5.0f, -5.0f, linear}, {6.0f, 6.0f, linear}});
    draw();
    for (long row = 40; row < 200; row += 7) {
        int touched = 0;
        int full = 0;
        for (long x = 70; x < 381; ++x) {
            if (at(x, row) != background) ++touched;
            if (at(x, row) == grey(255)) ++full;
        }
        // Within 1.5 pixels of a line this steep lie three columns of each row.
        EXPECT_GE(touched, 3) << row;
        EXPECT_GE(full, 1) << row;
    }
}

TEST_F(SplineDrawing, ACurvePlungingFarOutOfTheViewIsDrawnDownToTheGraphEdge) {
    // Right of x 0.5001 the curve goes on along its last handle toward
    // -1e21: the step from column 225 to 226 spans about 1e23 rows.
    active = false; // the curve alone, at alpha 51
    curve = make_curve({{0.0f, 0.5f, linear}, {0.5f, 0.5f, linear}, {0.5001f, -1e20f, linear}});
    draw();
    const Pixel_Argb_8u stroke = over(background, 255, 255, 255, 51);
    for (long row = 119; row < 228; ++row) EXPECT_PIXEL(225, row, stroke);
    EXPECT_PIXEL(225, 228, background) << "outside the graph";
    // Far right of the plunge nothing is painted.
    for (long row = 10; row < 228; ++row) EXPECT_PIXEL(300, row, background);
}

TEST_F(SplineDrawing, TheCurvesScratchAndColumnTablesComeFromTheRenderContext) {
    flat_curve_far_away(0.5f);
    draw();
    EXPECT_EQ(render.allocations, 2);

    qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
    qd::gui::Event event;
    event.payload = &payload;
    editor(event);
    qd::Render_Context without_memory = render.context();
    without_memory.allocate_2d = nullptr;
    EXPECT_THROW(payload.draw_list.front()(page.layer, without_memory), std::bad_function_call);
}

TEST_F(SplineDrawing, AGraphTooSmallToMapTheViewOntoDrawsNothing) {
    graph = {70, 71, 10, 228};
    curve = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.5f, smooth}, {1.0f, 1.0f, smooth}});
    selection.select_all(true);
    state.rubber_band_visible = true;
    draw();
    for (long y = 0; y < 300; ++y) {
        for (long x = 0; x < 400; ++x) ASSERT_EQ(at(x, y), background) << x << ", " << y;
    }
}

// ---------------------------------------------------------------- points and handles

TEST_F(SplineDrawing, PointDiscsShowSelectionActivityAndLinking) {
    style.curve_colour = argb(0, 255, 255, 255); // an invisible curve
    const Pixel_Argb_8u black = Pixel_Argb_8u::from_rgba(0, 0, 0, 255);
    struct Case {
        const char* what;
        bool selected, is_active, linked;
        int r, g, b, alpha;
        std::vector<std::pair<long, long>> fill_only; // offsets within r - 2
        long ring;                                    // offset of full ring coverage (r - 1)
        long outside;                                 // first offset of no coverage (r)
    };
    const Case cases[] = {
        {"unselected, linked", false, false, true, 255, 255, 255, 127, {{3, 0}, {0, -5}, {-4, 0}}, 6, 7},
        {"selected and active", true, true, true, 255, 179, 0, 255, {{5, 0}, {0, 6}, {-4, -3}}, -1, 9},
        {"selected, not active, unlinked", true, false, false, 255, 179, 0, 127, {{0, 0}, {6, 0}}, -1, 9},
    };
    for (const Case& c : cases) {
        clear_page();
        curve = make_curve({{0.5f, 0.5f, linear}, {6.0f, 0.5f, linear}});
        curve.states[0].linked = c.linked;
        selection = qd::Point_Selection();
        selection.set_selected(0, c.selected);
        selection.set_active(c.is_active ? 0 : 1);
        draw();
        const long cx = 225;
        const long cy = 118;
        const Pixel_Argb_8u filled = over(background, c.r, c.g, c.b, c.alpha);
        for (const auto& [dx, dy] : c.fill_only) EXPECT_PIXEL(cx + dx, cy + dy, filled) << c.what;
        EXPECT_PIXEL(cx, cy, c.linked ? black : filled) << c.what;
        if (c.ring > 0) {
            EXPECT_PIXEL(cx + c.ring, cy, over(background, 51, 51, 51, 255)) << c.what;
        }
        EXPECT_PIXEL(cx + c.outside, cy, background) << c.what;
        EXPECT_PIXEL(cx, cy - c.outside, background) << c.what;
    }
    // The ring over the fill where both cover, at (4, 4): 5.66 pixels out,
    // ring coverage 1 - |5.66 - 6| = 0.657.
    clear_page();
    curve = make_curve({{0.5f, 0.5f, linear}, {6.0f, 0.5f, linear}});
    selection = qd::Point_Selection();
    draw();
    EXPECT_PIXEL(229, 122, over(over(background, 255, 255, 255, 127), 51, 51, 51, 167));
    // Selected radius 8.5: 8 pixels out only the ring, at half coverage.
    clear_page();
    selection.set_selected(0, true);
    selection.set_active(0);
    draw();
    EXPECT_PIXEL(233, 118, over(background, 51, 51, 51, 127));
    EXPECT_PIXEL(232, 118, over(over(background, 255, 179, 0, 255), 51, 51, 51, 127));
}

TEST_F(SplineDrawing, ADiscCentredInsideTheGraphSpillsOverItsEdgeAndOneCentredOutsideIsCut) {
    style.curve_colour = argb(0, 255, 255, 255);
    const Pixel_Argb_8u filled = over(background, 255, 255, 255, 127);
    curve = make_curve({{0.0f, 0.5f, linear}, {6.0f, 0.5f, linear}}); // column 70
    draw();
    EXPECT_PIXEL(65, 118, filled);
    EXPECT_PIXEL(70, 123, filled);

    clear_page();
    curve = make_curve({{-0.01f, 0.5f, linear}, {6.0f, 0.5f, linear}}); // column 66
    draw();
    EXPECT_PIXEL(69, 118, background);
    EXPECT_PIXEL(70, 118, filled);
}

TEST_F(SplineDrawing, HandlesAreDrawnInTheColourOfTheirModeAndOnlyWhereVisible) {
    style.curve_colour = argb(0, 255, 255, 255);
    const Pixel_Argb_8u manual_colour = Pixel_Argb_8u::from_rgba(255, 179, 0, 255);
    const Pixel_Argb_8u auto_colour = grey(179);
    curve = make_curve({{0.2f, 0.5f, smooth}, {0.5f, 0.5f, smooth}, {0.8f, 0.5f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    proxy.set_linked(1, false);
    proxy.set_handle(1, false, 0.1f, 0.0f); // manual, 31 pixels: knob at 256
    const double in_dx = proxy.point(1).in_dx;
    const long in_knob = static_cast<long>(std::ceil(225.0 - 310.0 * in_dx));
    ASSERT_EQ(in_knob, 195);
    draw();
    // Lines of full coverage along the row, knob discs at their ends.
    EXPECT_PIXEL(240, 118, manual_colour);
    EXPECT_PIXEL(256, 118, manual_colour);
    EXPECT_PIXEL(210, 118, auto_colour);
    EXPECT_PIXEL(195, 118, auto_colour);
    EXPECT_PIXEL(256, 114, over(background, 51, 51, 51, 255)) << "the knob's ring";
    // The first point's in handle and the last point's out handle: none.
    EXPECT_PIXEL(115, 118, background);
    EXPECT_PIXEL(102, 118, background);
    EXPECT_PIXEL(335, 118, background);
    EXPECT_PIXEL(349, 118, background);
    // The first point's out handle is there.
    EXPECT_PIXEL(150, 118, auto_colour);

    // Linear handles are not drawn unless the curve loops.
    for (bool loop : {false, true}) {
        clear_page();
        curve = make_curve({{0.2f, 0.5f, linear}, {0.5f, 0.5f, linear}, {0.8f, 0.5f, linear}}, loop);
        draw();
        EXPECT_EQ(at(250, 118) == auto_colour, loop) << loop;
        EXPECT_EQ(at(200, 118) == auto_colour, loop) << loop;
    }
}

TEST_F(SplineDrawing, AHandleLineOfNoLengthDrawsNothing) {
    const qd::gui::Spline_1d e = editor();
    const qd::Vector_2<long> columns{70, 399};
    const qd::Vector_2<long> rows{0, 227};
    e.draw_line(page.layer, 200, 100, 200, 100, columns, rows, argb(255, 255, 0, 0));
    for (long y = 95; y < 105; ++y) {
        for (long x = 195; x < 205; ++x) EXPECT_PIXEL(x, y, background);
    }
    // One pixel long: both ends painted.
    e.draw_line(page.layer, 200, 100, 201, 100, columns, rows, argb(255, 255, 0, 0));
    EXPECT_PIXEL(200, 100, Pixel_Argb_8u::from_rgba(255, 0, 0, 255));
    EXPECT_PIXEL(201, 100, Pixel_Argb_8u::from_rgba(255, 0, 0, 255));
}

TEST_F(SplineDrawing, AHandleOfNoLengthShowsItsKnobNinePixelsOut) {
    style.curve_colour = argb(0, 255, 255, 255);
    curve = make_curve({{0.2f, 0.5f, smooth}, {0.5f, 0.5f, smooth}, {0.8f, 0.5f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    proxy.set_linked(1, false);
    proxy.set_handle(1, false, 0.0f, 0.0f);
    draw();
    // The point's disc (radius 7) covers the line; the knob's centre lies at 234.
    EXPECT_PIXEL(234, 118, Pixel_Argb_8u::from_rgba(255, 179, 0, 255));
}

// ---------------------------------------------------------------- rubber band and marks

TEST_F(SplineDrawing, TheRubberBandIsDrawnOnlyInsideTheGraphWithAnOpaqueBorder) {
    style.curve_colour = argb(0, 255, 255, 255);
    flat_curve_far_away(0.5f);
    state.rubber_band_visible = true;
    const Pixel_Argb_8u border = grey(255);
    const Pixel_Argb_8u inside = over(background, 255, 255, 255, 77);

    state.band_x0 = 100; // dragged from right to left, beyond the graph
    state.band_y0 = 50;
    state.band_x1 = 60;
    state.band_y1 = 20;
    draw();
    EXPECT_PIXEL(69, 30, background);
    EXPECT_PIXEL(70, 30, border);
    EXPECT_PIXEL(80, 30, inside);
    EXPECT_PIXEL(100, 30, border);
    EXPECT_PIXEL(101, 30, background);
    EXPECT_PIXEL(80, 19, background);
    EXPECT_PIXEL(80, 20, border);
    EXPECT_PIXEL(80, 50, border);
    EXPECT_PIXEL(80, 51, background);

    clear_page();
    state.band_x0 = 350;
    state.band_y0 = 200;
    state.band_x1 = 500;
    state.band_y1 = 260;
    draw();
    EXPECT_PIXEL(350, 210, border);
    EXPECT_PIXEL(380, 210, inside);
    EXPECT_PIXEL(381, 210, background);
    EXPECT_PIXEL(360, 227, inside);
    EXPECT_PIXEL(360, 228, background);

    // A passive editor draws no band.
    clear_page();
    active = false;
    draw();
    EXPECT_PIXEL(360, 210, background);
    EXPECT_PIXEL(350, 210, background);
}

TEST_F(SplineDrawing, EveryNodeMarksItsColumnBelowTheGraphAndItsRowBesideIt) {
    style.curve_colour = argb(0, 255, 255, 255);
    style.mark_x_from = -13;
    style.mark_x_to = 0;
    view_x_start = -0.5f;
    view_x_end = 1.5f; // 155 pixels per unit
    curve = make_curve({{0.31f, 0.5f, smooth}, {0.71f, 0.5f, smooth}}, true);
    draw();
    // White laid over at alpha 179: 116 becomes 214, 255 stays.
    const Pixel_Argb_8u light = Pixel_Argb_8u::from_rgba(214, 214, 214, 255);
    // The wrap copies at -0.2901 and 1.3101 are marked too.
    const long marked[] = {102, 195, 257, 350};
    for (long x : marked) {
        EXPECT_PIXEL(x, 224, background);
        for (long y = 225; y < 246; ++y) EXPECT_PIXEL(x, y, light);
        EXPECT_PIXEL(x, 246, background);
    }
    for (long x : {101L, 103L, 150L, 300L}) EXPECT_PIXEL(x, 240, background);
    // Row 118 of the nodes: columns 57 to 69 beside the graph, lightened
    // once for each of the four nodes: 116, 214, 243, 251, 254.
    EXPECT_PIXEL(56, 118, background);
    for (long x = 57; x < 70; ++x) EXPECT_PIXEL(x, 118, grey(254));
    EXPECT_PIXEL(57, 117, background);
    // A passive editor marks nothing.
    clear_page();
    active = false;
    draw();
    EXPECT_PIXEL(195, 240, background);
    EXPECT_PIXEL(60, 118, background);
}

// ---------------------------------------------------------------- whole editors

using SplineReference = SplineDrawing;

TEST_F(SplineReference, AnActiveEditorOverPassiveCurves) {
    view_y_start = -0.2f;
    view_y_end = 1.2f;
    curve = make_curve({{0.0f, 0.1f, smooth}, {0.3f, 0.65f, smooth}, {0.6f, 0.35f, smooth}, {1.0f, 0.95f, smooth}});
    qd::Curve_Proxy proxy(&curve);
    proxy.set_handle(1, false, 0.08f, 0.2f); // manual, and its linked partner too
    curve.states[2].linked = false;
    selection.set_selected(1, true);
    selection.set_selected(2, true);
    selection.set_active(2);
    state.rubber_band_visible = true;
    state.band_x0 = 230;
    state.band_y0 = 60;
    state.band_x1 = 330;
    state.band_y1 = 140;

    qd::Curve passive_red = make_curve({{0.0f, 0.0f, smooth}, {0.5f, 0.8f, smooth}, {1.0f, 1.0f, smooth}});
    qd::Curve passive_blue = make_curve({{0.0f, 1.0f, linear}, {1.0f, 0.0f, linear}});
    qd::Point_Selection other;

    // The panel's order: the active editor first, then the passive ones,
    // each put at the front of the list and so drawn beneath.
    qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
    qd::gui::Event event;
    event.payload = &payload;
    editor(event);
    for (auto [c, colour] : {std::pair{&passive_red, argb(255, 255, 0, 0)}, std::pair{&passive_blue, argb(255, 0, 0, 255)}}) {
        qd::gui::Spline_1d_Style s = style;
        s.curve_colour = colour;
        qd::gui::Spline_1d(event, graph, 3, qd::Curve_Proxy(c), &other, &state, false, false, s, view_x_start,
                           view_x_end, view_y_start, view_y_end);
    }
    run(payload);
    gui_test::expect_matches_reference(page, "gui/common", "spline_1d_active");
}

TEST_F(SplineReference, ALoopingCurveInAWideView) {
    view_x_start = -0.5f;
    view_x_end = 1.5f;
    view_y_start = -1.0f;
    view_y_end = 1.0f;
    style.curve_colour = argb(255, 0, 255, 255);
    curve = make_curve({{0.15f, 0.4f, smooth}, {0.5f, -0.5f, linear}, {0.85f, 0.2f, smooth}}, true);
    selection.set_selected(0, true);
    selection.set_active(0);
    draw();
    gui_test::expect_matches_reference(page, "gui/common", "spline_1d_loop");
}

} // namespace
