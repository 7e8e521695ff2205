// A plug-in's custom panel driven through the simulated host, for the
// end-to-end tests of any plug-in: a panel context in the effect controls,
// clicks, drags and pointer moves sent as the host sends them, draws read
// back from the canvas as pages, and what the plug-in reported changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/custom_ui.h"
#include "host/drawing.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "tests/base/gui/page_support.h"

namespace qd_test {

class Panel_Driver {
public:
    // Opens the panel of the custom parameter at `index` (left top at 0, 0).
    Panel_Driver(qdh::Host& host, qdh::Effect& effect, int index, std::int64_t width, std::int64_t height)
        : host(host), effect(effect), ui(host.service<qdh::Custom_Ui>()), index(index) {
        context = ui.open_context(PF_Rect{0, 0, static_cast<A_long>(width), static_cast<A_long>(height)},
                                  PF_Window_EFFECT, width, height);
        PF_EventExtra opened = ui.event(context, PF_Event_NEW_CONTEXT, index);
        expect_clean(ui.send(effect, opened), "new context");
    }
    ~Panel_Driver() {
        PF_EventExtra closing = ui.event(context, PF_Event_CLOSE_CONTEXT, index);
        expect_clean(ui.send(effect, closing), "close context");
        ui.close_context(context);
    }
    Panel_Driver(const Panel_Driver&) = delete;
    Panel_Driver& operator=(const Panel_Driver&) = delete;

    // A click; whether the plug-in asked for the drag that follows.
    bool click(A_long x, A_long y, PF_Modifiers modifiers = 0, A_long clicks = 1) {
        gesture = ui.click(context, index, x, y, clicks, modifiers);
        expect_clean(ui.send(effect, gesture), "click");
        return gesture.u.do_click.send_drag != 0;
    }
    // The next drag of the gesture the last click began.
    void drag(A_long x, A_long y, bool last = false, PF_Modifiers modifiers = 0) {
        gesture = ui.drag(gesture, x, y, last, modifiers);
        expect_clean(ui.send(effect, gesture), "drag");
    }
    // Press, move in four steps, release; false when nothing took the drag.
    bool drag_from_to(A_long x0, A_long y0, A_long x1, A_long y1, PF_Modifiers modifiers = 0) {
        if (!click(x0, y0, modifiers)) return false;
        for (int i = 1; i <= 4; ++i) drag(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, i == 4, modifiers);
        return true;
    }
    // A pointer move; the cursor the plug-in asked for.
    PF_CursorType hover(A_long x, A_long y, PF_Modifiers modifiers = 0) {
        PF_EventExtra moved = ui.cursor(context, index, x, y, modifiers);
        expect_clean(ui.send(effect, moved), "cursor");
        return moved.u.adjust_cursor.set_cursor;
    }
    // A draw; the control's part of the canvas as a page.
    gui_test::Page draw() {
        PF_EventExtra drawn = ui.draw(context, index);
        expect_clean(ui.send(effect, drawn), "draw");
        const qdh::Canvas& canvas = ui.canvas(context);
        gui_test::Page page(canvas.width(), canvas.height());
        for (std::int64_t y = 0; y < canvas.height(); ++y)
            for (std::int64_t x = 0; x < canvas.width(); ++x) {
                const qdh::Rgb8 c = canvas.pixel(x, y);
                page(x, y) = gui_test::argb(255, c.red, c.green, c.blue);
            }
        return page;
    }
    // Whether the latest event's parameter array reported the parameter at
    // `at` changed.
    bool reported_changed(int at) {
        return (host.service<qdh::Params>().array_entry(at).uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) != 0;
    }

private:
    static void expect_clean(const qdh::Call_Result& result, const char* what) {
        EXPECT_EQ(result.err, PF_Err_NONE) << what;
        EXPECT_TRUE(result.problems.empty()) << what << ": " << result.problems.front();
    }

    qdh::Host& host;
    qdh::Effect& effect;
    qdh::Custom_Ui& ui;
    int index;
    PF_ContextH context = nullptr;
    PF_EventExtra gesture{};
};

} // namespace qd_test
