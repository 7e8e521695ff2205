// A curve editor over the graph of a 400 x 300 panel, with the curve, its
// selection and the editor state it works on, and helpers that deliver one
// click, drag, hover or draw event to a freshly built editor, as the panel
// does on every event.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/after_effects/gui_event.h"
#include "gui/common/curve.h"
#include "gui/common/spline_1d.h"
#include "tests/base/gui/page_support.h"

namespace qd_test {

// A u32 style colour from its bytes.
constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a | (r << 8) | (g << 16) | (b << 24);
}

inline qd::gui::Spline_1d_Style panel_style() {
    qd::gui::Spline_1d_Style s{};
    s.curve_colour = argb(255, 255, 255, 255);
    s.point_colour = argb(255, 255, 255, 255);
    s.selected_colour = argb(255, 255, 179, 0);
    s.outline_colour = argb(255, 51, 51, 51);
    s.auto_handle_colour = argb(255, 179, 179, 179);
    s.manual_handle_colour = argb(255, 255, 179, 0);
    s.mark_x_from = 0;
    s.mark_x_to = 0;
    s.mark_y_from = -3;
    s.mark_y_to = 18;
    s.point_radius = 7.0f;
    s.selected_radius = 8.5f;
    s.knob_radius = 5.0f;
    return s;
}

class Editor_Fixture {
public:
    Editor_Fixture() {
        curve.reset();
        state.rubber_band_visible = false;
        state.drag_mode = qd::gui::Spline_Drag_None;
        state.handle_point = -1;
    }

    // The graph of a 400 x 300 panel: 310 pixels per unit across, 217 up.
    qd::Rectangle<long> graph{70, 381, 10, 228};
    float view_x_start = 0.0f;
    float view_x_end = 1.0f;
    float view_y_start = 0.0f;
    float view_y_end = 1.0f;
    bool active = true;
    bool tool_busy = false;
    qd::gui::Spline_1d_Style style = panel_style();

    qd::Curve curve;
    qd::Point_Selection selection;
    qd::gui::Spline_Edit_State state{};

    qd::gui::Spline_1d editor(qd::gui::Event& event) {
        return qd::gui::Spline_1d(event, graph, 3, qd::Curve_Proxy(&curve), &selection, &state, active, tool_busy,
                                  style, view_x_start, view_x_end, view_y_start, view_y_end);
    }
    // An editor built on an event that nobody answers, for its queries.
    qd::gui::Spline_1d editor() {
        qd::gui::Event none;
        return editor(none);
    }

    // The pixel of a curve position, written out from the mapping's formula
    // for this graph and view.
    long column_of(double x) const {
        const double xs = static_cast<float>(graph.right - graph.left - 1) / (view_x_end - view_x_start);
        return static_cast<long>(std::trunc((x - view_x_start) * xs + graph.left));
    }
    long row_of(double y) const {
        const double ys = static_cast<float>(graph.bottom - graph.top - 1) / (view_y_end - view_y_start);
        return static_cast<long>(std::trunc((graph.bottom - 1) - (y - view_y_start) * ys));
    }

    struct Click_Result {
        qd::gui::Click_Event_Payload payload;
        bool handled;
    };
    Click_Result click(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0, bool double_click = false) {
        qd::gui::Click_Event_Payload payload = gui_test::click_at(x, y, modifiers, double_click);
        const bool handled = deliver(payload);
        last_click = payload;
        return {payload, handled};
    }

    // A drag event of the gesture begun by the latest click.
    bool drag(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0, bool last = false) {
        qd::gui::Drag_Event_Payload payload = gui_test::drag_of(last_click, x, y, last, modifiers);
        return deliver(payload);
    }

    struct Hover_Result {
        std::int32_t cursor;
        bool handled;
    };
    Hover_Result hover(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0) {
        qd::gui::Hover_Event_Payload payload = gui_test::hover_at(x, y, modifiers);
        const bool handled = deliver(payload);
        return {payload.cursor, handled};
    }

    // Builds an editor on an event of the payload; whether it took the event.
    bool deliver(qd::gui::Event_Payload& payload) {
        qd::gui::Event event;
        event.payload = &payload;
        editor(event);
        return event.handled;
    }

    qd::gui::Click_Event_Payload last_click;
};

} // namespace qd_test
