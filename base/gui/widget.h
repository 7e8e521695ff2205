// What every widget of the panel's immediate-mode kit shares: finding the
// payload an event carries, queuing a draw function, the hover word and the
// inside test of a rectangle.
#pragma once

#include <cstdint>
#include <utility>

#include "base/after_effects/gui_event.h"

namespace qd::gui {

// The host's modifier bits as the mouse payloads carry them.
inline constexpr std::int32_t modifier_command = 0x100;
inline constexpr std::int32_t modifier_shift = 0x200;
inline constexpr std::int32_t modifier_option = 0x800;

// The payload of the given kind, or null when the event is already handled,
// carries no payload or carries another kind.
template <class Payload>
Payload* payload_of(const Event& event) {
    if (event.handled || event.payload == nullptr) return nullptr;
    return dynamic_cast<Payload*>(event.payload);
}

// Puts the function at the front of the draw list, so that it is painted
// beneath every function queued before it in the same event.
inline void queue_draw(Draw_Event_Payload& payload, Draw_Function function) {
    payload.draw_list.push_front(std::move(function));
}

// The hover word of the event's context; -1 when the event has no page.
inline std::int64_t hover_id(const Event& event) { return event.page != nullptr ? event.page->hover_id : -1; }
inline void set_hover_id(Event& event, std::int64_t id) {
    if (event.page != nullptr) event.page->hover_id = id;
}

// x0 <= x < x1 and y0 <= y < y1.
inline bool is_inside(const Rectangle<long>& r, std::int64_t x, std::int64_t y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

} // namespace qd::gui
