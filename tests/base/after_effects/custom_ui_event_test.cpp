// The custom-UI event bridge against the simulated host: contexts and their
// memory, clicks and drags with their gestures and change reports, the
// resize grip, cursor events, drawing and the records it refuses.
#include "base/after_effects/custom_ui_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "custom_ui_fixture.h"
#include "host/drawing.h"
#include "host/handle_memory.h"
#include "host/param_suites.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

using ui_test::Event_Fixture;
using ui_test::Seen;

// A test opens a context, builds an event with ui and passes it through send(). The outcome is
// then read in three places: the answer fields of the event record, handler.seen with what reached
// the handler, and the host's own records of memory, invalidations and drawing. Where
// handler.script is set, it plays the handler's reaction and may change the event, the page or the
// parameter values.
class EventBridgeTest : public ::testing::Test, public Event_Fixture {
protected:
    void SetUp() override { qd::Log::instance().reset(); }
    qdh::Handle_Memory& memory() { return host.service<qdh::Handle_Memory>(); }
};

TEST_F(EventBridgeTest, ANewContextKeepsItsPageAndTransientBlockInTheStateWordsUntilItCloses) {
    PF_ContextH context = open();
    const PF_Context& record = ui.record(context);
    // The first state word belongs to the page, the second to the handler's transient block.
    ASSERT_NE(record.plugin_state[0], 0);
    ASSERT_NE(record.plugin_state[1], 0);
    const qd::gui::Gui_Page& fresh = page(context);
    EXPECT_EQ(fresh.hover_id, -1);
    EXPECT_EQ(fresh.panel, (qd::Rectangle<long>{0, 0, 0, 0}));
    EXPECT_EQ(fresh.background, 0u);
    // The state word is the address of the block itself. Its starting values -1 and 7 are not
    // zero, which shows that the block was initialised and not merely cleared.
    const auto* transient = reinterpret_cast<const ui_test::Transient*>(record.plugin_state[1]);
    EXPECT_EQ(transient->hover, -1);
    EXPECT_EQ(transient->presses, 7);
    EXPECT_EQ(memory().live_handles(), 2);

    PF_EventExtra close = ui.event(context, PF_Event_CLOSE_CONTEXT, ui_test::custom_index);
    send(close);
    // Closing frees both blocks and also zeroes the words, so an event that arrives later finds no
    // page instead of a freed one.
    EXPECT_EQ(memory().live_handles(), 0);
    EXPECT_EQ(ui.record(context).plugin_state[0], 0);
    EXPECT_EQ(ui.record(context).plugin_state[1], 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(EventBridgeTest, AHandlerWithoutTransientStateGetsNoInstanceBlock) {
    plugin.handler.with_transient = false;
    PF_ContextH context = open();
    EXPECT_NE(ui.record(context).plugin_state[0], 0);
    // A zero second word is a valid state and simply means that the handler keeps nothing; only
    // the page is allocated.
    EXPECT_EQ(ui.record(context).plugin_state[1], 0);
    EXPECT_EQ(memory().live_handles(), 1);
}

TEST_F(EventBridgeTest, AFailedAllocationFailsItsCheckAndLeavesNoMemoryInTheContext) {
    struct Case {
        std::int64_t bytes_left; // what the host still hands out
        const char* message;
    };
    // Host memory asks for a handle of the block plus alignment and the
    // stored handle: the second case has room for the page only.
    const Case cases[] = {{0, "failed to alloc memory for gui page"},
                          {static_cast<std::int64_t>(sizeof(qd::gui::Gui_Page)) + 64 + 8,
                           "failed to allos memory for gui instance memory"}};
    for (const Case& c : cases) {
        // Opens the context in the host only, because the new-context event itself is what should
        // fail.
        PF_ContextH context = ui.open_context(PF_Rect{0, 0, 100, 60});
        memory().run_out_after(c.bytes_left);
        PF_EventExtra extra = ui.event(context, PF_Event_NEW_CONTEXT, ui_test::custom_index);
        try {
            send(extra);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const qd::Exception_Assert& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Lifts the limit before the next case sets its own.
        memory().never_run_out();
        EXPECT_EQ(ui.record(context).plugin_state[0], 0);
        // In the second case the page was already allocated when the instance block failed, so it
        // has to be freed again and its word must stay zero.
        EXPECT_EQ(memory().live_handles(), 0) << c.message;
    }
}

TEST_F(EventBridgeTest, EventsOfAContextWithoutAPageAreLeftUnanswered) {
    // This context did not get its new-context event, so its first state word is still zero.
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 100, 60});
    PF_EventExtra events[] = {ui.click(context, ui_test::custom_index, 5, 5), ui.draw(context, ui_test::custom_index),
                              ui.cursor(context, ui_test::custom_index, 5, 5)};
    for (PF_EventExtra& extra : events) {
        send(extra);
        EXPECT_EQ(extra.evt_out_flags, 0);
    }
    EXPECT_TRUE(plugin.handler.seen.empty());
    // The bridge gives up before it acquires the app suite, and it does not allocate a page late.
    EXPECT_EQ(host.broker().acquire_count(kPFAppSuite, 6), 0);
    EXPECT_EQ(memory().new_count(), 0);
}

TEST_F(EventBridgeTest, AClickOnTheBottomTenPixelsStartsAResizeInsteadOfReachingTheHandler) {
    PF_ContextH context = open(); // a frame 200 x 100
    struct Case {
        A_long y;
        bool resize;
    };
    // The frame is 100 high, so the grip covers y from 90 to 99. 90 is its first row, and 89 is
    // the last that belongs to the handler.
    for (const Case c : {Case{90, true}, Case{99, true}, Case{89, false}}) {
        plugin.handler.seen.clear();
        PF_EventExtra click = ui.click(context, ui_test::custom_index, 30, c.y, 2, 0x40);
        send(click);
        if (c.resize) {
            EXPECT_TRUE(plugin.handler.seen.empty()) << c.y;
            // 9999 in the first word marks the drag as a resize, which later drag events have to
            // recognise. The second holds the distance from the pointer to the lower edge, 10 for
            // y = 90 and 1 for y = 99, so that the edge keeps that distance while it is dragged.
            EXPECT_EQ(click.u.do_click.continue_refcon[0], 9999);
            EXPECT_EQ(click.u.do_click.continue_refcon[1], 100 - c.y);
            EXPECT_EQ(click.u.do_click.send_drag, 1);
            EXPECT_EQ(click.evt_out_flags & PF_EO_HANDLED_EVENT, PF_EO_HANDLED_EVENT);
        } else {
            ASSERT_EQ(plugin.handler.seen.size(), 1u) << c.y;
            const Seen& s = plugin.handler.seen[0];
            EXPECT_EQ(s.kind, Seen::Kind::click);
            EXPECT_EQ(s.click.x, 30);
            EXPECT_EQ(s.click.y, 89);
            EXPECT_TRUE(s.click.double_click);
            EXPECT_EQ(s.click.modifiers, 0x40);
            // A click arrives without a gesture; the handler has to set an id of its own if it
            // wants the drag.
            EXPECT_EQ(s.click.drag_id, -1);
            EXPECT_EQ(s.size, (qd::Vector_2<long>{200, 100}));
            EXPECT_EQ(click.u.do_click.send_drag, 0);
            EXPECT_EQ(click.evt_out_flags, 0);
        }
    }
}

TEST_F(EventBridgeTest, ATakenClickStoresItsGestureAndEveryDragOfItHandsTheGestureBack) {
    PF_ContextH context = open();
    // The click changes only the parameter's value, the last drag only the panel state, so the two
    // change flags can be told apart.
    plugin.handler.script = [this](qd::gui::Event& event, qd::Vector_2<long>) {
        event.handled = true;
        if (auto* click = dynamic_cast<qd::gui::Click_Event_Payload*>(event.payload)) {
            click->drag_id = 5;
            click->reference_x = 3;
            click->reference_y = -4;
            plugin.parameter.value.level = 9;
        }
        if (auto* drag = dynamic_cast<qd::gui::Drag_Event_Payload*>(event.payload); drag && drag->last)
            plugin.parameter.panel.zoom = 4;
    };
    PF_EventExtra click = ui.click(context, ui_test::custom_index, 20, 30);
    send(click);
    EXPECT_EQ(click.u.do_click.send_drag, 1);
    EXPECT_EQ(click.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW);
    // Only the parameter whose content differs after the handler is reported, here index 1; index
    // 2 follows the panel state.
    EXPECT_EQ(params.defs[1].uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
    EXPECT_EQ(params.defs[2].uu.change_flags, 0);
    EXPECT_EQ(ui.whole_invalidations(context), 1);

    // Each drag is built from the event before it, as the gesture lives in the reference words
    // handed from one event to the next.
    PF_EventExtra first = ui.drag(click, 25, -7, false, 0x10);
    send(first);
    PF_EventExtra last = ui.drag(first, 26, 31, true);
    send(last);
    ASSERT_EQ(plugin.handler.seen.size(), 3u);
    const qd::gui::Drag_Event_Payload& d = plugin.handler.seen[1].drag;
    EXPECT_EQ(plugin.handler.seen[1].kind, Seen::Kind::drag);
    EXPECT_EQ(d.drag_id, 5);
    EXPECT_EQ(d.x, 25);
    EXPECT_EQ(d.y, -7);
    // The place of the original click, 20, 30, comes with each drag beside the current position,
    // so the handler need not remember it.
    EXPECT_EQ(d.click_x, 20);
    EXPECT_EQ(d.click_y, 30);
    EXPECT_EQ(d.reference_x, 3);
    EXPECT_EQ(d.reference_y, -4);
    EXPECT_EQ(d.modifiers, 0x10);
    EXPECT_FALSE(d.last);
    EXPECT_TRUE(plugin.handler.seen[2].drag.last);
    // The last drag changed the panel state only, and cleared the gesture.
    EXPECT_EQ(params.defs[1].uu.change_flags, 0);
    EXPECT_EQ(params.defs[2].uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
    // Cleared words keep an old gesture from being taken for part of the next one.
    for (intptr_t word : last.u.drag.continue_refcon) EXPECT_EQ(word, 0);
}

TEST_F(EventBridgeTest, OnlyATakenClickWithADragIdAsksForTheDrag) {
    PF_ContextH context = open();
    struct Case {
        bool handled;
        std::int64_t drag_id;
        PF_Boolean send_drag;
        PF_EventOutFlags flags;
    };
    // Both conditions count. Id 3 without handled gives no drag, handled with id -1 gives a redraw
    // but no drag, and id 0 is a valid gesture.
    const Case cases[] = {{false, 3, 0, 0}, {true, -1, 0, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW},
                          {true, 0, 1, PF_EO_HANDLED_EVENT | PF_EO_UPDATE_NOW}};
    for (const Case& c : cases) {
        plugin.handler.script = [c](qd::gui::Event& event, qd::Vector_2<long>) {
            event.handled = c.handled;
            static_cast<qd::gui::Click_Event_Payload*>(event.payload)->drag_id = c.drag_id;
        };
        PF_EventExtra click = ui.click(context, ui_test::custom_index, 10, 10);
        // Set beforehand, so the bridge has to write the zero and may not just leave the field
        // alone.
        click.u.do_click.send_drag = 1;
        send(click);
        EXPECT_EQ(click.u.do_click.send_drag, c.send_drag) << c.handled << " " << c.drag_id;
        EXPECT_EQ(click.evt_out_flags, c.flags);
        // The handler took the event but altered no value, and so no change is reported.
        EXPECT_EQ(params.defs[1].uu.change_flags, 0);
    }
}

TEST_F(EventBridgeTest, ClicksOutsideTheEffectWindowsControlAreaNeverReachTheHandler) {
    PF_ContextH context = open();
    PF_EventExtra title = ui.event(context, PF_Event_DO_CLICK, ui_test::custom_index, PF_EA_TITLE);
    send(title);
    // The second event does lie in the control area, so here the window type alone keeps it from
    // the handler.
    ui.record(context).w_type = PF_Window_COMP;
    PF_EventExtra comp = ui.click(context, ui_test::custom_index, 10, 10);
    send(comp);
    EXPECT_TRUE(plugin.handler.seen.empty());
    EXPECT_EQ(comp.evt_out_flags, 0);
}

TEST_F(EventBridgeTest, DraggingTheGripResizesTheControlButNeverBelowItsDescription) {
    PF_ContextH context = open(); // frame height 100, description height 50
    PF_EventExtra grip = ui.click(context, ui_test::custom_index, 10, 95);
    send(grip);
    auto& suites = host.service<qdh::Param_Suites>();
    struct Case {
        A_long y;
        A_short height;
    };
    PF_EventExtra previous = grip;
    // The click at 95 stored a distance of 5, so the new height is y + 5: 150 gives 155 and 60
    // gives 65. 20 would give 25 and is raised to the description's 50. Since 60 still gives 65
    // afterwards, the limit does not alter the stored distance.
    for (const Case c : {Case{150, 155}, Case{20, 50}, Case{60, 65}}) {
        suites.clear_ui_updates();
        PF_EventExtra drag = ui.drag(previous, 10, c.y, false);
        send(drag);
        EXPECT_EQ(params.defs[1].ui_height, c.height) << c.y;
        // Setting the height in the parameter array is not enough; the host is also told, once for
        // each drag.
        ASSERT_EQ(suites.ui_updates().size(), 1u);
        EXPECT_EQ(suites.ui_updates()[0].index, ui_test::custom_index);
        EXPECT_EQ(suites.ui_updates()[0].def.ui_height, c.height);
        previous = drag;
    }
    EXPECT_TRUE(plugin.handler.seen.empty());
    PF_EventExtra release = ui.drag(previous, 10, 60, true);
    send(release);
    EXPECT_EQ(release.u.drag.continue_refcon[0], 0);
    EXPECT_EQ(release.u.drag.continue_refcon[1], 0);
}

TEST_F(EventBridgeTest, TheCursorIsTheHandlersOrElseTheResizeCursorOverTheGrip) {
    PF_ContextH context = open();
    struct Case {
        A_long y;
        std::int32_t handler_cursor;
        PF_CursorType expected;
    };
    // The handler's choice wins: 7 is kept even over the grip. 0 means it chose none, and then y =
    // 95 shows the resize cursor and y = 89 no special one.
    for (const Case c : {Case{95, 0, PF_Cursor_RESIZE_VERTICAL}, Case{89, 0, PF_Cursor_NONE}, Case{95, 7, 7}}) {
        plugin.handler.script = [c](qd::gui::Event& event, qd::Vector_2<long>) {
            static_cast<qd::gui::Hover_Event_Payload*>(event.payload)->cursor = c.handler_cursor;
        };
        PF_EventExtra cursor = ui.cursor(context, ui_test::custom_index, 4, c.y, 0x8);
        send(cursor);
        EXPECT_EQ(cursor.u.adjust_cursor.set_cursor, c.expected) << c.y << " " << c.handler_cursor;
        EXPECT_EQ(cursor.evt_out_flags, PF_EO_HANDLED_EVENT);
        EXPECT_EQ(plugin.handler.seen.back().hover.modifiers, 0x8);
    }
}

TEST_F(EventBridgeTest, TheHoverIdStartsAtMinusOneAndSurvivesToTheNextEvent) {
    PF_ContextH context = open();
    ui.set_background(PF_App_Color{0x3A80, 0x1234, 0xFF00});
    // Stored so that the reset can be seen: the handler must find -1 here and not 4.
    page(context).hover_id = 4;
    plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) { event.page->hover_id = 11; };
    PF_EventExtra cursor = ui.cursor(context, ui_test::custom_index, 4, 4);
    send(cursor);
    EXPECT_EQ(plugin.handler.seen[0].page.hover_id, -1);
    EXPECT_EQ(plugin.handler.seen[0].page.panel, (qd::Rectangle<long>{0, 200, 0, 100}));
    // The host's colour has 16 bits a channel and the page keeps the high byte, so 0x3A80 becomes
    // 0x3A. Copying the four bytes gives the expected word whatever the machine's byte order.
    const std::uint8_t argb[4] = {255, 0x3A, 0x12, 0xFF};
    std::uint32_t expected;
    std::memcpy(&expected, argb, 4);
    EXPECT_EQ(plugin.handler.seen[0].page.background, expected);
    // In After Effects a change of the hover id alone asks for no redraw.
    EXPECT_EQ(ui.invalidations(context), 0);

    plugin.handler.script = nullptr;
    PF_EventExtra click = ui.click(context, ui_test::custom_index, 4, 4);
    send(click);
    // The reset belongs to the cursor event: a click finds the id that the last event left behind.
    EXPECT_EQ(plugin.handler.seen[1].page.hover_id, 11);
    EXPECT_EQ(page(context).hover_id, 11);
}

TEST_F(EventBridgeTest, AFailingHandlerLeavesThePageAsItWas) {
    PF_ContextH context = open();
    page(context).hover_id = 3;
    plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) {
        event.page->hover_id = 8;
        throw std::runtime_error("handler failed");
    };
    PF_EventExtra click = ui.click(context, ui_test::custom_index, 4, 4);
    EXPECT_THROW(send(click), std::runtime_error);
    // Neither the handler's 8 nor the panel that the bridge fills in for the event may reach the
    // stored page when the handler throws. The page changes as a whole or not at all.
    EXPECT_EQ(page(context).hover_id, 3);
    EXPECT_EQ(page(context).panel, (qd::Rectangle<long>{0, 0, 0, 0}));
}

TEST_F(EventBridgeTest, AnEventForAParameterOfAnotherHandlerFailsTheParameterCheck) {
    PF_ContextH context = open();
    PF_EventExtra click = ui.click(context, ui_test::custom_index, 4, 4);
    in_data = host.in_data();
    in_data.num_params = ui_test::num_params;
    // Gives the parameter a reference word that is not this handler's; the bridge goes by that
    // word and not by the index. It is called directly, so that the altered parameter reaches it
    // as it is.
    params.defs[1].u.arb_d.refconPV = reinterpret_cast<void*>(intptr_t{0x51585858});
    const qd::Render_Context rc = ui_test::host_render_context(in_data.pica_basicP);
    try {
        qd::ae::handle_event(&in_data, &out_data, params.pointers, &click, plugin, rc);
        ADD_FAILURE() << "no failure";
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "recieved arb or ui event for unknown parameter type.");
    }
}

TEST_F(EventBridgeTest, FramesWithoutHeightAndIndicesOutsideTheArrayAreRefused) {
    PF_ContextH context = open();
    struct Case {
        PF_Rect frame;
        PF_ParamIndex index;
    };
    const Case cases[] = {
        {PF_Rect{12, 40, 212, 40}, ui_test::custom_index},  // zero height
        {PF_Rect{12, 140, 212, 40}, ui_test::custom_index}, // bottom above top
        {PF_Rect{12, 40, 212, 140}, 3},                     // past the array
        {PF_Rect{12, 40, 212, 140}, -1},
        {PF_Rect{12, 40, 212, 140}, 90000},
    };
    for (const Case& c : cases) {
        // Changes the frame in place, so one open context serves all the cases.
        ui.frame(context) = c.frame;
        for (PF_EventExtra extra : {ui.click(context, c.index, 5, 5), ui.draw(context, c.index),
                                    ui.cursor(context, c.index, 5, 5)}) {
            send(extra);
            EXPECT_EQ(extra.evt_out_flags, 0) << c.index;
        }
    }
    EXPECT_TRUE(plugin.handler.seen.empty());
    EXPECT_EQ(host.service<qdh::Drawing>().images_made(), 0);
    EXPECT_EQ(memory().live_handles(), 2); // the page and the transient block only
    // A refusal is not an exception, but it leaves at least one line in the log.
    EXPECT_FALSE(qd::Log::instance().kept_lines().empty());
}

TEST_F(EventBridgeTest, TheDrawListRunsFrontToBackOnAPageClearedToTheBackground) {
    ui.set_background(PF_App_Color{0x2000, 0x4000, 0x6000});
    // The page takes the larger width, the description's 100 over the frame's 30, but the frame's
    // height of 20.
    PF_ContextH context = open(PF_Rect{12, 40, 42, 60}); // 30 x 20, narrower than the description's 100
    plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) {
        auto* draw = dynamic_cast<qd::gui::Draw_Event_Payload*>(event.payload);
        ASSERT_NE(draw, nullptr);
        // A stripe over the page's left columns, then a square over part of it.
        draw->draw_list.push_back([](qd::gui::Gui_Layer layer, const qd::Render_Context&) {
            // Alpha is 0 and the stripe must show all the same: the colour goes to the screen as
            // it is, without blending.
            for (std::int64_t y = 0; y < layer.height; ++y)
                for (std::int64_t x = 0; x < 10; ++x) layer.pixel(x, y) = qd::Pixel_Argb_8u::from_rgba(200, 0, 0, 0);
        });
        // Columns 8 and 9 overlap the stripe, so they show which function had the last word: the
        // later one draws over the earlier.
        draw->draw_list.push_back([](qd::gui::Gui_Layer layer, const qd::Render_Context&) {
            for (std::int64_t y = 2; y < 4; ++y)
                for (std::int64_t x = 8; x < 12; ++x) layer.pixel(x, y) = qd::Pixel_Argb_8u::from_rgba(0, 0, 250, 255);
        });
    };
    PF_EventExtra draw = ui.draw(context, ui_test::custom_index);
    send(draw);
    EXPECT_EQ(draw.evt_out_flags, PF_EO_HANDLED_EVENT);
    ASSERT_EQ(plugin.handler.seen.size(), 1u);
    EXPECT_EQ(plugin.handler.seen[0].size, (qd::Vector_2<long>{100, 20}));

    const qdh::Canvas& canvas = ui.canvas(context);
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].width, 100);
    // 100 pixels of four bytes.
    EXPECT_EQ(canvas.drawn[0].row_bytes, 400);
    const qdh::Rgb8 background{0x20, 0x40, 0x60};
    for (std::int64_t y = 0; y < canvas.height(); ++y)
        for (std::int64_t x = 0; x < canvas.width(); ++x) {
            // The frame's corner lies at 12, 40 on the canvas, so canvas pixel 20, 42 is page
            // pixel 8, 2, the first one of the square.
            const std::int64_t px = x - 12, py = y - 40;
            qdh::Rgb8 expected = background;
            if (px >= 0 && py >= 0 && py < 20) {
                if (px >= 8 && px < 12 && py >= 2 && py < 4)
                    expected = qdh::Rgb8{0, 0, 250};
                else if (px < 10)
                    expected = qdh::Rgb8{200, 0, 0};
            }
            ASSERT_EQ(canvas.pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(EventBridgeTest, ADrawEventOutsideTheControlAreaDrawsNothing) {
    PF_ContextH context = open();
    PF_EventExtra draw = ui.draw(context, ui_test::custom_index, PF_EA_TITLE);
    send(draw);
    EXPECT_EQ(draw.evt_out_flags, 0);
    EXPECT_TRUE(plugin.handler.seen.empty());
    EXPECT_TRUE(ui.canvas(context).drawn.empty());
}

TEST_F(EventBridgeTest, AnEmptyDrawFunctionFailsAndGivesEverythingBack) {
    PF_ContextH context = open();
    plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) {
        // Adds an empty std::function, which throws when called. That happens in the middle of
        // drawing, so whatever was taken from the host has to go back while the exception passes.
        static_cast<qd::gui::Draw_Event_Payload*>(event.payload)->draw_list.emplace_back();
    };
    PF_EventExtra draw = ui.draw(context, ui_test::custom_index);
    EXPECT_THROW(send(draw), std::bad_function_call);
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Holds nothing itself, because each case needs a host of its own with its own version and builds
// its Event_Fixture in the loop.
class PremiereEventBridgeTest : public ::testing::Test {};

TEST_F(PremiereEventBridgeTest, RedrawsAreAskedTheWayThePremiereVersionUnderstands) {
    struct Case {
        A_u_long major, minor, patch;
        bool invalidates;
    };
    // The border lies between 5.0.1 and 5.0.2. 4.9.9 shows that the major number decides before
    // minor and patch do, as both of those are higher than in 5.0.2.
    for (const Case c : {Case{5, 0, 1, false}, Case{4, 9, 9, false}, Case{5, 0, 2, true}, Case{6, 0, 0, true}}) {
        Event_Fixture f(qdh::App::premiere);
        f.host.service<qdh::Param_Suites>().set_app_version(c.major, c.minor, c.patch);
        PF_ContextH context = f.open();
        f.plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) {
            event.handled = true;
            event.page->hover_id = 2;
        };
        PF_EventExtra click = f.ui.click(context, ui_test::custom_index, 5, 5);
        f.send(click);
        // This bit is set for old and new versions alike, while the invalidation and the update
        // flag come only from 5.0.2 on.
        EXPECT_EQ(f.out_data.out_flags & 0x20000, 0x20000);
        EXPECT_EQ(f.ui.invalidations(context), c.invalidates ? 1 : 0);
        EXPECT_EQ(click.evt_out_flags & PF_EO_UPDATE_NOW, c.invalidates ? PF_EO_UPDATE_NOW : 0);

        // In Premiere a change of the hover id alone asks for a redraw too.
        f.plugin.handler.script = [](qd::gui::Event& event, qd::Vector_2<long>) { event.page->hover_id = 6; };
        PF_EventExtra cursor = f.ui.cursor(context, ui_test::custom_index, 5, 5);
        f.send(cursor);
        EXPECT_EQ(f.out_data.out_flags & 0x20000, 0x20000);
        // The count runs on from the click, so 2 means that the cursor event added one.
        EXPECT_EQ(f.ui.invalidations(context), c.invalidates ? 2 : 0);
    }
}

} // namespace
