// A plug-in's curve panel over blocks the test holds (curves_blocks.h, with
// the same Plugin), and events delivered to it as the event bridge delivers
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/after_effects/gui_event.h"
#include "gui/common/curve.h"
#include "tests/base/gui/page_support.h"
#include "tests/gui/common/curves_blocks.h"
#include "tests/kernels/render_context_fixture.h"

namespace curves_test {

// The handler with its blocks, on a panel of the plug-in's default width
// and the given size, and the event helpers.
template <class Plugin>
class Panel {
public:
    explicit Panel(qd::Vector_2<long> panel_size = {400, 300}) : size(panel_size) {
        qd::curve_neutral_slope = Plugin::neutral_slope;
        render.fill_blocks = false;
    }

    // A click, as the bridge sends it; the payload comes back with the drag
    // id and references the panel set.
    qd::gui::Click_Event_Payload click(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0,
                                       bool double_click = false) {
        qd::gui::Click_Event_Payload c = gui_test::click_at(x, y, modifiers, double_click);
        send(c);
        return c;
    }
    // A drag of the gesture that `click` began.
    bool drag(const qd::gui::Click_Event_Payload& click, std::int64_t x, std::int64_t y, bool last = false,
              std::int32_t modifiers = 0) {
        qd::gui::Drag_Event_Payload d = gui_test::drag_of(click, x, y, last, modifiers);
        return send(d);
    }
    // Click, drag in steps and release, as a hand does.
    void drag_from_to(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        const qd::gui::Click_Event_Payload c = click(x0, y0);
        ASSERT_NE(c.drag_id, -1) << "nothing took the drag at " << x0 << "," << y0;
        for (int i = 1; i <= 4; ++i) drag(c, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, i == 4);
    }
    qd::gui::Hover_Event_Payload hover(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0) {
        qd::gui::Hover_Event_Payload h = gui_test::hover_at(x, y, modifiers);
        send(h);
        return h;
    }
    // Whether the panel took the event.
    bool send(qd::gui::Event_Payload& payload) {
        qd::gui::Event event;
        event.page = &page_record;
        event.payload = &payload;
        handler.gui(event, size);
        return event.handled;
    }

    // A draw event: the panel's list run on a page in the host's background
    // grey, as the bridge does. The frames are the given ones.
    gui_test::Page draw(const qd::Gui_Sequence_Access& frames = qd::Gui_Sequence_Access{}) {
        gui_test::Page page(size.x, size.y, gui_test::argb(255, 58, 58, 58));
        std::memcpy(&page_record.background, background, 4);
        qd::gui::Draw_Event_Payload payload{frames};
        qd::gui::Event event;
        event.page = &page_record;
        event.payload = &payload;
        handler.gui(event, size);
        const qd::Render_Context context = render.context();
        for (qd::gui::Draw_Function& function : payload.draw_list) function(page.layer, context);
        return page;
    }

    qd::Vector_2<long> size;
    typename Plugin::Handler handler;
    Blocks_Parameter<Plugin> blocks{&handler};
    qd::gui::Gui_Page page_record;
    qd_test::Cpu_Render render;
    const std::uint8_t background[4] = {255, 58, 58, 58};
};

} // namespace curves_test
