// Kelvaro's curve parameter handler over blocks held by the test instead of
// host handles: the curve data, the panel state and a transient state made
// by the handler's own table, with the change reports counted; and events
// delivered to the panel as the event bridge delivers them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Kelvaro/kelvaro_data.h"
#include "base/after_effects/gui_event.h"
#include "gui/kelvaro_parameter.h"
#include "tests/base/gui/page_support.h"
#include "tests/kernels/render_context_fixture.h"

namespace kelvaro_test {

class Blocks_Parameter : public qd::Custom_Parameter {
public:
    explicit Blocks_Parameter(qd::Kelvaro_Parameter* handler)
        : qd::Custom_Parameter(handler, qd::Custom_Parameter_Description("curve", "", 6, 19)) {
        handler->_host_implementation = this;
        qd::kelvaro_data_defaults(value);
        qd::kelvaro_gui_data_defaults(gui);
        // The transient block as the bridge makes it: uncleared memory given
        // its default by the handler's table.
        auto table = handler->temp_gui_data_functions();
        temp_block.reset(static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(table->size()))));
        std::memset(temp_block.get(), 0xab, static_cast<std::size_t>(table->size()));
        table->set_default(temp_block.get());
    }
    void* data() override { return &value; }
    void* gui_data() override { return &gui; }
    void* temp_gui_data() override { return with_temp ? temp_block.get() : nullptr; }
    void data_changed() override { ++data_changes; }
    void gui_data_changed() override { ++gui_data_changes; }
    void update_ui() override { ++ui_updates; }
    void set_expanded(bool) override {}
    void set_enabled(bool) override {}
    void set_visible(bool) override {}

    qd::Kelvaro_Temp_Gui_Data& temp() { return *reinterpret_cast<qd::Kelvaro_Temp_Gui_Data*>(temp_block.get()); }

    qd::Kelvaro_Data value;
    qd::Kelvaro_Gui_Data gui;
    bool with_temp = true;
    int data_changes = 0;
    int gui_data_changes = 0;
    int ui_updates = 0;

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> temp_block;
};

// The handler with its blocks, on a panel of the plug-in's default width
// and the given size, and the event helpers.
class Panel {
public:
    explicit Panel(qd::Vector_2<long> panel_size = {400, 300}) : size(panel_size) {
        qd::curve_neutral_slope = 1.0f;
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
    qd::Kelvaro_Parameter handler;
    Blocks_Parameter blocks{&handler};
    qd::gui::Gui_Page page_record;
    qd_test::Cpu_Render render;
    const std::uint8_t background[4] = {255, 58, 58, 58};
};

} // namespace kelvaro_test
