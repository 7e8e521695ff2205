// The widgets of the panel kit: what they queue, which events they take,
// and the pixels their draw functions write.
#include "base/gui/widgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "base/gui/alpha_box.h"
#include "page_support.h"
#include "util/assert.h"

namespace {

using namespace gui_test; // the pages, the events sent and the pixel helpers
using qd::Pixel_Argb_8u;
using qd::Pixel_Rgba_8u;
using qd::Rectangle;
using qd::gui::Click_Event_Payload;
using qd::gui::Drag_Event_Payload;
using qd::gui::Hover_Event_Payload;

// An RGBA image in its own memory whose pixel (i, j) is given by a function.
struct Owned_Image {
    std::vector<Pixel_Rgba_8u> pixels;
    // Points into the vector above, so it is valid only while this object lives, and a copied
    // Owned_Image would still look at the pixels of the original.
    qd::gui::Rgba_Image view;
    Owned_Image(long w, long h, const std::function<Pixel_Rgba_8u(long, long)>& f)
        : pixels(static_cast<std::size_t>(w * h)) {
        // Rows follow each other without padding, which is why row_bytes is 4 x w: in a 5 x 4
        // image, pixel (3, 2) sits at index 2 x 5 + 3 = 13.
        for (long j = 0; j < h; ++j)
            for (long i = 0; i < w; ++i) pixels[static_cast<std::size_t>(j * w + i)] = f(i, j);
        view.width = w;
        view.height = h;
        view.data = pixels.data();
        view.row_bytes = w * 4;
    }
};

// With alpha 255 the grey replaces the page pixel when drawn at full strength, so the tests can
// tell which image was drawn from the red byte alone.
Pixel_Rgba_8u opaque(int grey) {
    const auto g = static_cast<std::uint8_t>(grey);
    return Pixel_Rgba_8u::from_rgba(g, g, g, 255);
}

// The bounds are left, right, top, bottom. The button takes the pointer on columns 10 to 19 and
// rows 5 to 14; 20 and 15 are already outside.
const Rectangle<long> button{10, 20, 5, 15};

// The second flag after the id is the enabled state. It changes how the button is drawn but not
// what it returns for a click, so a caller that must not act while disabled has to test that state
// itself.
TEST(ImageButton, ADisabledButtonStillTakesClicksAndTheHoverId) {
    Owned_Image image(2, 2, [](long, long) { return opaque(200); });
    Sent<Click_Event_Payload> click{click_at(10, 5)};
    EXPECT_TRUE(qd::gui::image_button(click.event, button, 42, false, false, image.view, image.view, true));
    EXPECT_TRUE(click.event.handled);

    // (19, 14) is the last pixel inside. A hover is claimed and leaves the button's id in the page
    // context, but returns false because only a click counts as a press.
    Sent<Hover_Event_Payload> hover{hover_at(19, 14)};
    EXPECT_FALSE(qd::gui::image_button(hover.event, button, 42, false, false, image.view, image.view, true));
    EXPECT_EQ(hover.context.hover_id, 42);
    EXPECT_TRUE(hover.event.handled);
}

TEST(ImageButton, AClickOnTheFarEdgesIsOutside) {
    Owned_Image image(2, 2, [](long, long) { return opaque(200); });
    // The first two points lie exactly on the right and bottom bounds, the other two one step
    // before the left and top ones.
    for (auto [x, y] : {std::pair{20, 5}, {10, 15}, {9, 5}, {10, 4}}) {
        Sent<Click_Event_Payload> click{click_at(x, y)};
        EXPECT_FALSE(qd::gui::image_button(click.event, button, 1, false, true, image.view, image.view, true));
        EXPECT_FALSE(click.event.handled) << x << "," << y;
    }
    // This point is inside the button, but an event marked as handled belongs to another widget
    // and must not count as a press a second time.
    Sent<Click_Event_Payload> handled{click_at(12, 7)};
    handled.event.handled = true;
    EXPECT_FALSE(qd::gui::image_button(handled.event, button, 1, false, true, image.view, image.view, true));
}

TEST(ImageButton, DrawsTheHighlightWhenLitOrHoveredAndDimsWhenDisabled) {
    Owned_Image normal(2, 1, [](long, long) { return opaque(40); });
    Owned_Image bright(2, 1, [](long, long) { return opaque(240); });
    const Pixel_Argb_8u back = argb(255, 100, 100, 100);
    struct Case {
        bool highlighted, enabled, on_hover;
        std::int64_t hover;
        int expected;
    };
    // A disabled button is expected to blend its image at alpha 76 instead of 255: grey 40 over
    // 100 gives trunc(11.92 + 70.20 + 0.5) = 82.
    Pixel_Argb_8u dim = back;
    qd::gui::blend(dim, 40, 40, 40, 76);
    // The bright image appears when the highlighted flag is set, or when on_hover is set and the
    // hover id equals the button's id, 7. The fourth case is hovered with on_hover off and stays
    // at 40.
    const Case cases[] = {
        {false, true, true, -1, 40}, {true, true, false, -1, 240}, {false, true, true, 7, 240},
        {false, true, false, 7, 40}, {false, false, true, -1, dim.red()},
    };
    for (const Case& c : cases) {
        Page page(30, 20, back);
        gui_test::draw(
            page,
            [&](qd::gui::Event& e) {
                qd::gui::image_button(e, button, 7, c.highlighted, c.enabled, normal.view, bright.view, c.on_hover);
            },
            c.hover);
        EXPECT_EQ(page(10, 5).red(), c.expected);
        EXPECT_EQ(page(11, 5).red(), c.expected);
        // Column 12 is still inside the button, yet keeps the background: the 2 x 1 image is
        // placed at the top left corner in its own size, not stretched.
        EXPECT_EQ(page(12, 5), back);
    }
    // A highlight without pixels falls back to the normal image.
    Page page(30, 20, back);
    gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::image_button(e, button, 7, true, true, normal.view, qd::gui::Rgba_Image{}, false);
    });
    EXPECT_EQ(page(10, 5).red(), 40);
}

// gui_test::draw runs the list from front to back and the first widget's pixel survives, so a
// widget called later has to go in ahead of those already queued. Callers therefore list the
// topmost widget first, which also gives it the first chance at an event.
TEST(Widgets, ALaterWidgetIsDrawnBeneathAnEarlierOne) {
    Owned_Image top(1, 1, [](long, long) { return opaque(10); });
    Owned_Image bottom(1, 1, [](long, long) { return opaque(220); });
    Page page(4, 4);
    const std::size_t queued = gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::image(e, {1, 2, 1, 2}, 1, top.view);
        qd::gui::image(e, {1, 2, 1, 2}, 2, bottom.view);
        qd::gui::image(e, {0, 1, 0, 1}, 3, qd::gui::Rgba_Image{});
    });
    // The image without pixels still queues a draw function, hence 3 and not 2; that function
    // leaves (0, 0) at the page's fill.
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(page(1, 1), argb(255, 10, 10, 10));
    EXPECT_EQ(page(0, 0), argb(255, 116, 116, 116));
}

TEST(Slider, DrawsItsKnobAtTheEndsAndInTheMiddle) {
    Owned_Image knob(3, 2, [](long, long) { return opaque(0); });
    const Rectangle<long> track{10, 40, 5, 30};
    // The knob's corner travels the track length minus the knob's size. Across, that is 30 - 3 =
    // 27 columns, so 0.5 gives 10 + 13.5, truncated to 23. Upright, it is 25 - 2 = 23 rows and
    // runs the other way, with value 1 at the top and 0 at row 28.
    EXPECT_EQ(qd::gui::slider_knob_position(track, 0.0, false, knob.view), (qd::Vector_2<long>{10, 5}));
    EXPECT_EQ(qd::gui::slider_knob_position(track, 1.0, false, knob.view), (qd::Vector_2<long>{37, 5}));
    EXPECT_EQ(qd::gui::slider_knob_position(track, 0.5, false, knob.view), (qd::Vector_2<long>{23, 5}));
    EXPECT_EQ(qd::gui::slider_knob_position(track, 1.0, true, knob.view), (qd::Vector_2<long>{10, 5}));
    EXPECT_EQ(qd::gui::slider_knob_position(track, 0.0, true, knob.view), (qd::Vector_2<long>{10, 28}));

    Page page(50, 40);
    gui_test::draw(page, [&](qd::gui::Event& e) {
        // This variable is gone before gui_test::draw runs the queued functions, so the test
        // relies on the slider taking what it needs from the value during the call.
        double v = 1.0;
        qd::gui::slider(e, track, 27, v, false, knob.view);
    });
    EXPECT_EQ(page(37, 5), argb(255, 0, 0, 0));
    EXPECT_EQ(page(39, 6), argb(255, 0, 0, 0));
    EXPECT_EQ(page(36, 5), argb(255, 116, 116, 116));
}

TEST(Slider, AClickBesideTheKnobChangesNothingAndOneOnItClaimsTheDrag) {
    Owned_Image knob(4, 4, [](long, long) { return opaque(0); });
    // With a 4 pixel knob the travel is exactly 100 columns, so a column offset reads directly as
    // hundredths of the value.
    const Rectangle<long> track{0, 104, 0, 4};
    double value = 0.5; // knob at x 50
    Sent<Click_Event_Payload> beside{click_at(60, 1)};
    EXPECT_FALSE(qd::gui::slider(beside.event, track, 27, value, false, knob.view));
    EXPECT_FALSE(beside.event.handled);
    EXPECT_EQ(beside.payload.drag_id, -1);
    EXPECT_EQ(value, 0.5);

    Sent<Click_Event_Payload> on{click_at(52, 3)};
    // Taking hold of the knob changes no value yet, so the result is false. The click only records
    // the slider's id and the knob's corner (50, 0) in the payload, which drag_of then carries
    // into the drag.
    EXPECT_FALSE(qd::gui::slider(on.event, track, 27, value, false, knob.view));
    EXPECT_TRUE(on.event.handled);
    EXPECT_EQ(on.payload.drag_id, 27);
    EXPECT_EQ(on.payload.reference_x, 50);
    EXPECT_EQ(on.payload.reference_y, 0);

    // The knob keeps the offset of the grab: pointer 20 to the right.
    Sent<Drag_Event_Payload> drag{drag_of(on.payload, 72, 3)};
    EXPECT_TRUE(qd::gui::slider(drag.event, track, 27, value, false, knob.view));
    // The corner recorded at the click plus the pointer's move, 50 + (72 - 52) = 70, over a travel
    // of 100 gives 0.7.
    EXPECT_DOUBLE_EQ(value, 0.7);
    Sent<Drag_Event_Payload> other{drag_of(on.payload, 10, 3)};
    // A drag with another id belongs to another widget, so it must be neither claimed nor applied.
    other.payload.drag_id = 28;
    EXPECT_FALSE(qd::gui::slider(other.event, track, 27, value, false, knob.view));
    EXPECT_FALSE(other.event.handled);
    EXPECT_DOUBLE_EQ(value, 0.7);
}

TEST(Slider, AVerticalDragMeasuresFromTheTopAndAPullAwaySetsTheMiddle) {
    Owned_Image knob(4, 4, [](long, long) { return opaque(0); });
    const Rectangle<long> track{0, 6, 0, 104};
    struct Case {
        bool vertical;
        long x, y;
        double expected;
    };
    // Clicks on the knob at value 0.5: (1, 50) on the vertical one, (50, 1)
    // on the horizontal one; then drags to these places.
    const Case cases[] = {
        {true, 1, 0, 0.0},     // to the top: 0, drawn as value 1
        {true, 1, 200, 1.0},   // below the end, clamped
        {true, 14, 20, 0.2},   // the knob 10 from the centre line: less than twice the thickness
        {true, 16, 20, 0.5},   // 12 away, twice the thickness: the middle
        {false, 90, 10, 0.9},  // 7 away
        {false, 90, 11, 0.5},  // 8 away
    };
    for (const Case& c : cases) {
        const Rectangle<long> rect = c.vertical ? track : Rectangle<long>{0, 104, 0, 4};
        double value = 0.5;
        Sent<Click_Event_Payload> on{c.vertical ? click_at(1, 50) : click_at(50, 1)};
        qd::gui::slider(on.event, rect, 28, value, c.vertical, knob.view);
        ASSERT_EQ(on.payload.drag_id, 28);
        // The offset of the grab counts across the track too. Clicked at x 1 and dragged to 14,
        // the knob's corner is at 13, 10 from the centre line at 3; dragged to 16 it is 12 away,
        // which reaches twice the thickness of 6. On the 4 pixel high track the limit is 8: y 10
        // gives 9 - 2 = 7 and y 11 gives 8.
        Sent<Drag_Event_Payload> drag{drag_of(on.payload, c.x, c.y)};
        EXPECT_TRUE(qd::gui::slider(drag.event, rect, 28, value, c.vertical, knob.view));
        EXPECT_DOUBLE_EQ(value, c.expected) << c.x << "," << c.y;
    }
}

// A track no longer than its knob has no positions: a drag on it must not
// write a value that is not a number.
TEST(Slider, ATrackWithoutLengthEditsNothing) {
    Owned_Image knob(13, 29, [](long, long) { return opaque(0); });
    for (bool vertical : {false, true}) {
        // Each track is exactly as long as the knob in its own direction, 29 or 13, so the travel
        // that a position would be divided by is 0.
        const Rectangle<long> rect = vertical ? Rectangle<long>{0, 20, 0, 29} : Rectangle<long>{0, 13, 0, 29};
        double value = 0.25;
        Sent<Click_Event_Payload> on{click_at(2, 2)};
        qd::gui::slider(on.event, rect, 27, value, vertical, knob.view);
        ASSERT_EQ(on.payload.drag_id, 27);
        Sent<Drag_Event_Payload> drag{drag_of(on.payload, 9, 3)};
        EXPECT_FALSE(qd::gui::slider(drag.event, rect, 27, value, vertical, knob.view));
        // The drag carries this slider's id, so it is still claimed although no edit is reported.
        EXPECT_TRUE(drag.event.handled);
        EXPECT_EQ(value, 0.25);
    }
}

TEST(Frame, DarkensTheOuterRectangleOutsideTheInnerOneBothBoundsIncluded) {
    Page page(12, 10, argb(200, 100, 50, 255));
    gui_test::draw(page, [](qd::gui::Event& e) { qd::gui::frame(e, {1, 8, 2, 7}, 4, {3, 5, 4, 5}, true); });
    // This equals black blended at alpha 102, or 0.4: alpha is 200 x 0.6 + 102 = 222, and the
    // colours shrink to 100 x 0.6 = 60, 50 x 0.6 = 30 and 255 x 0.6 = 153.
    const Pixel_Argb_8u dark = argb(222, 60, 30, 153);
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 12; ++x) {
            // Unlike the button's rectangle, the right and bottom bounds belong to the frame, so
            // columns 1 to 8 and rows 2 to 7 are covered.
            const bool outer = x >= 1 && x <= 8 && y >= 2 && y <= 7;
            const bool inner = x >= 3 && x <= 5 && y >= 4 && y <= 5;
            EXPECT_EQ(page(x, y), outer && !inner ? dark : argb(200, 100, 50, 255)) << x << "," << y;
        }
    // Two ways to draw nothing: an inner rectangle that swallows the outer one, and a frame whose
    // last argument is false.
    for (const auto& [inner_rect, shown] : {std::pair{Rectangle<long>{0, 20, 0, 20}, true}, {{3, 5, 4, 5}, false}}) {
        // Before C++20 a lambda may not capture structured bindings, so the pair is copied into
        // plain variables first.
        const Rectangle<long> inner = inner_rect;
        const bool visible = shown;
        Page untouched(12, 10);
        gui_test::draw(untouched, [&](qd::gui::Event& e) { qd::gui::frame(e, {1, 8, 2, 7}, 4, inner, visible); });
        EXPECT_EQ(untouched, Page(12, 10));
    }
}

// Image pixels tell their own column and row apart: red is 10 x column,
// green 10 x row.
Owned_Image labelled(long w, long h) {
    // The object is built directly in the caller's variable, so its view keeps pointing at its own
    // pixels. Widths and heights must stay at 26 or below for 10 x index to fit a byte.
    return Owned_Image(w, h, [](long i, long j) {
        return Pixel_Rgba_8u::from_rgba(static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(10 * j), 7,
                                        255);
    });
}

TEST(ImageBox, PlacesTheCornersStretchesTheMiddleAndLeavesTheInside) {
    // Column 2 and row 1 are the ones stretched. Columns 0 and 1 keep their distance from the left
    // edge, while columns 3 and 4 land at x1 - W - 1 + i = 14 + i, that is on 17 and 18.
    const Owned_Image image = labelled(5, 4); // split (2, 1)
    const Pixel_Argb_8u back = argb(255, 1, 2, 3);
    Page page(30, 20, back);
    gui_test::draw(page, [&](qd::gui::Event& e) { qd::gui::image_box(e, {4, 20, 3, 15}, 1, {2, 1}, image.view); });
    auto from = [](long i, long j) { return argb(255, 10 * i, 10 * j, 7); };
    EXPECT_EQ(page(4, 3), from(0, 0));
    EXPECT_EQ(page(5, 3), from(1, 0));
    EXPECT_EQ(page(18, 3), from(4, 0)); // the last column lands on x1 - 2
    EXPECT_EQ(page(19, 3), back);
    EXPECT_EQ(page(4, 13), from(0, 3)); // the last row on y1 - 2
    EXPECT_EQ(page(4, 14), back);
    EXPECT_EQ(page(6, 3), from(2, 0));  // the middle column from x0 + mx ...
    EXPECT_EQ(page(16, 3), from(2, 0)); // ... to x1 - W + mx - 1
    EXPECT_EQ(page(17, 3), from(3, 0));
    EXPECT_EQ(page(4, 4), from(0, 1));  // the middle row from y0 + my ...
    EXPECT_EQ(page(4, 11), from(0, 1)); // ... to y1 - H + my - 1
    EXPECT_EQ(page(4, 12), from(0, 2));
    for (long y = 4; y <= 11; ++y)
        for (long x = 6; x <= 16; ++x) EXPECT_EQ(page(x, y), back) << x << "," << y; // the centre cell is never drawn
}

TEST(ImageBox, OnARectangleNarrowerThanTheImageDrawsOnlyTheCorners) {
    const Owned_Image image = labelled(5, 4);
    Page page(30, 20, argb(255, 1, 2, 3));
    // The stretched column would run from 4 + 2 = 6 to 8 - 5 + 2 - 1 = 4, which is empty, so only
    // corner pieces reach the top row.
    gui_test::draw(page, [&](qd::gui::Event& e) { qd::gui::image_box(e, {4, 8, 3, 7}, 1, {2, 1}, image.view); });
    // x1 - W - 1 = 2: the far columns 3 and 4 land on 5 and 6, over the near ones.
    EXPECT_EQ(page(5, 3), argb(255, 30, 0, 7));
    EXPECT_EQ(page(6, 3), argb(255, 40, 0, 7));
    EXPECT_EQ(page(4, 3), argb(255, 0, 0, 7));
    EXPECT_EQ(page(7, 3), argb(255, 1, 2, 3));
}

// A mask whose value follows its cell: 7 x column + row + 1.
struct Owned_Mask {
    std::vector<unsigned char> values;
    qd::gui::Mask view;
    // Values start at 1, so even cell (0, 0) leaves a trace when blended. The largest mask used
    // here, 30 x 28, ends at 7 x 29 + 27 + 1 = 231, which still fits a byte.
    Owned_Mask(long w, long h) : values(static_cast<std::size_t>(w * h)) {
        for (long j = 0; j < h; ++j)
            for (long i = 0; i < w; ++i)
                values[static_cast<std::size_t>(j * w + i)] = static_cast<unsigned char>(7 * i + j + 1);
        view.width = w;
        view.height = h;
        view.data = values.data();
        view.row_bytes = w;
    }
};

TEST(AlphaBox, CoversTheRectangleWithNearPartFarPartAndStretchedMiddle) {
    const Owned_Mask mask(30, 28);
    const Pixel_Argb_8u background = argb(255, 58, 58, 58);
    const Pixel_Argb_8u fill = argb(9, 255, 255, 255);
    Page page(100, 60, argb(0, 200, 0, 0));
    gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::alpha_box(e, {0, 100, 0, 60}, 0, {11, 11}, mask.view, fill, background);
    });
    // The expected pixel starts from the background argument and takes the mask value as alpha, so
    // neither the page's earlier red of 200 nor the fill's own alpha of 9 enters the result.
    auto expected = [&](long u, long v) {
        Pixel_Argb_8u p = background;
        qd::gui::blend(p, 255, 255, 255, static_cast<std::uint8_t>(7 * u + v + 1));
        return p;
    };
    for (long y = 0; y < 11; ++y)
        for (long x = 0; x < 11; ++x) EXPECT_EQ(page(x, y), expected(x, y));
    // Rows 0 to 10 use their own mask row, rows 11 to 43 repeat row 11, and from 44 on the far
    // part is aligned to the bottom: 44 - 60 + 28 = 12, up to row 27 at the last pixel.
    for (long y = 0; y < 60; ++y) EXPECT_EQ(page(99, y), expected(29, y < 11 ? y : (y <= 43 ? 11 : y - 60 + 28)));
    for (long x = 0; x < 100; ++x) EXPECT_EQ(page(x, 59), expected(x < 11 ? x : (x <= 81 ? 11 : x - 100 + 30), 27));
    // Here the centre is filled, unlike in image_box: mask cell (11, 11) holds 77 + 11 + 1 = 89,
    // which lifts 58 to 127.
    EXPECT_EQ(page(50, 30), expected(11, 11));
    EXPECT_EQ(page(82, 44), expected(12, 12));
}

TEST(AlphaBox, ASplitPointOutsideTheMaskFailsOnEveryCall) {
    const Owned_Mask mask(30, 28);
    for (qd::Vector_2<long> split : {qd::Vector_2<long>{30, 5}, {5, 28}, {-1, 5}}) {
        Sent<Click_Event_Payload> click{click_at(1, 1)};
        // Even a click that some other widget has taken must fail, so the split is checked
        // whatever the state of the event.
        click.event.handled = true;
        try {
            qd::gui::alpha_box(click.event, {0, 10, 0, 10}, 0, split, mask.view, argb(255, 0, 0, 0),
                               argb(255, 0, 0, 0));
            // Reached only if alpha_box returns normally; the catch below is there to compare the
            // message as well as the type.
            ADD_FAILURE() << "no failure for split " << split.x << "," << split.y;
        } catch (const qd::Exception_Assert& failure) {
            EXPECT_STREQ(failure.what(), "ASSERT()");
        }
    }
}

TEST(TintedImage, BlendsTheColourThroughTheMaskShiftedByItsOrigin) {
    Owned_Mask mask(2, 3);
    // Mask row j lands on page row 3 - 2 + j, so the three rows cover 1 to 3. The whole 2 x 3 mask
    // is drawn although the rectangle is a single pixel.
    mask.view.origin_y = -2;
    Page page(10, 10, argb(255, 0, 0, 0));
    gui_test::draw(page, [&](qd::gui::Event& e) {
        qd::gui::tinted_image(e, {4, 5, 3, 4}, 9, mask.view, argb(0, 255, 100, 0));
    });
    Pixel_Argb_8u expected = argb(255, 0, 0, 0);
    // The mask value 10 alone is the alpha; the tint's own alpha of 0 does not make it vanish.
    qd::gui::blend(expected, 255, 100, 0, 7 * 1 + 2 + 1);
    EXPECT_EQ(page(5, 3), expected);        // mask (1, 2) lands on (4 + 1, 3 - 2 + 2)
    EXPECT_EQ(page(4, 0), argb(255, 0, 0, 0)); // (0, 0) would be at row 1; row 0 stays
    // Mask cell (0, 0) holds 1, which is just enough to raise red from 0 to 1.
    EXPECT_NE(page(4, 1), argb(255, 0, 0, 0));
    EXPECT_EQ(page(4, 4), argb(255, 0, 0, 0));
}

TEST(GradientBox, CallsTheFunctionAtPixelCentresAndWritesOpaqueClampedBytes) {
    std::vector<std::pair<double, double>> calls;
    auto function = [&](double u, double v) {
        calls.emplace_back(u, v);
        // Red above 1 and blue's neighbour green below 0 exercise both ends of the clamp, while
        // blue carries u into the page so that columns can be checked.
        return qd::Color_Rgb_32f::from_rgb(1.2f, -0.1f, static_cast<float>(u));
    };
    Page page(20, 10, argb(0, 9, 9, 9));
    gui_test::draw(page, [&](qd::gui::Event& e) { qd::gui::gradient_box(e, {2, 10, 3, 7}, 8, function); });
    // One call for each pixel of the 8 x 4 rectangle; the test stops here on a mismatch because
    // the next lines read the first entry.
    ASSERT_EQ(calls.size(), 32u);
    EXPECT_DOUBLE_EQ(calls[0].first, 0.5 / 8);
    EXPECT_DOUBLE_EQ(calls[0].second, 0.5 / 4);
    EXPECT_EQ(page(2, 3), argb(255, 255, 0, 16)); // trunc(0.0625 x 255 + 0.5)
    EXPECT_EQ(page(9, 6), argb(255, 255, 0, 239));
    EXPECT_EQ(page(10, 6), argb(0, 9, 9, 9));
    EXPECT_EQ(page(2, 7), argb(0, 9, 9, 9));
    Page other(20, 10);
    // An empty function is not skipped as an image without pixels is: calling it throws, and the
    // exception passes out through gui_test::draw.
    EXPECT_THROW(gui_test::draw(other, [](qd::gui::Event& e) { qd::gui::gradient_box(e, {2, 10, 3, 7}, 8, {}); }),
                 std::bad_function_call);
}

} // namespace
