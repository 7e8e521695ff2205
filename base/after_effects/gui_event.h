// One custom-UI event as a custom parameter's handler receives it: the
// context's page record, the click, drag, hover and draw payloads, and the
// callbacks through which draw functions reach the effect's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/render_context.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"

namespace qd {

// The effect's input and output frames at the current time, for panel
// drawing. A callback may answer a null pointer or a view without pixels:
// both mean there is no frame. A view releases its frame when dropped, which
// must happen before the host call that made the callbacks returns.
struct Gui_Sequence_Access {
    std::function<std::shared_ptr<Layer_Typeless>()> input_frame;
    std::function<std::shared_ptr<Layer_Typeless>()> output_frame;
};

} // namespace qd

namespace qd::gui {

// The record of one custom-UI context, kept in host memory between calls.
struct Gui_Page {
    // The widget under the pointer as the handler last reported it; -1 for none.
    std::int64_t hover_id = -1;
    // (0, width, 0, height) of the latest event.
    Rectangle<long> panel{};
    // The panel background as one 8-bit ARGB pixel: in memory alpha (255),
    // red, green, blue.
    std::uint32_t background = 0;
};

// The page's pixels: 8-bit ARGB, as the host shows them.
using Gui_Layer = Layer<Pixel_Argb_8u>;
using Draw_Function = std::function<void(Gui_Layer, Render_Context const&)>;

// The base of the payloads; the handler finds the kind by a dynamic cast.
class Event_Payload {
public:
    virtual ~Event_Payload() = default;
};

// Positions are pixels from the top-left corner of the control's frame;
// modifiers are the host's modifier bits.
class Click_Event_Payload : public Event_Payload {
public:
    ~Click_Event_Payload() override = default;

    bool double_click = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int32_t modifiers = 0;
    // To take the drag that follows, the handler sets a value other than -1
    // and may set the two references; the drag events hand them back.
    std::int64_t drag_id = -1;
    std::int64_t reference_x = 0;
    std::int64_t reference_y = 0;
};

class Drag_Event_Payload : public Event_Payload {
public:
    ~Drag_Event_Payload() override = default;

    std::int64_t drag_id = -1;
    std::int64_t x = 0; // current position
    std::int64_t y = 0;
    std::int64_t click_x = 0; // where the click that began the drag was
    std::int64_t click_y = 0;
    std::int64_t reference_x = 0;
    std::int64_t reference_y = 0;
    std::int32_t modifiers = 0;
    bool last = false; // the button has been released
};

class Hover_Event_Payload : public Event_Payload {
public:
    ~Hover_Event_Payload() override = default;

    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int32_t modifiers = 0;
    // A non-zero value written by the handler is the host cursor to show.
    std::int32_t cursor = 0;
};

class Draw_Event_Payload : public Event_Payload {
public:
    explicit Draw_Event_Payload(Gui_Sequence_Access const& access) : sequence_access(access) {}
    ~Draw_Event_Payload() override = default;

    // Filled by the handler; run front to back after it has returned, so a
    // later function paints over an earlier one.
    std::list<Draw_Function> draw_list;
    Gui_Sequence_Access sequence_access;
};

class Event {
public:
    virtual ~Event() = default;

    Gui_Page* page = nullptr;
    Event_Payload* payload = nullptr;
    // Set by the handler when it used a click or drag.
    bool handled = false;
};

} // namespace qd::gui
