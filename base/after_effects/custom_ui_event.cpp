// The custom-UI event bridge: context set-up and release, clicks, drags,
// cursor moves and draws, the change report and the redraw request.
#include "base/after_effects/custom_ui_event.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "base/after_effects/helper/ae_arbitrary.h"
#include "base/after_effects/helper/ae_gui.h"
#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/host_memory.h"
#include "base/parameter_custom.h"
#include "sdk/ae_drawbot.h"
#include "sdk/ae_param_suites.h"
#include "util/assert.h"
#include "util/log.h"

namespace qd::ae {

namespace {

// Turns the host's custom-UI events into calls of a custom parameter's handler and carries the
// outcome back as flags. A new context gets a page record and, if the handler wants one, an
// instance block, both kept as addresses in plugin_state until the context closes. Click, drag,
// draw and cursor events work on a copy of the record, which handle_event writes back at the end.
// A click leaves its state in the continue_refcon words and the following drags read it there, so
// both must agree on the layout.
const char* const host_file = "base/after_effects/after_effects_host";

constexpr A_long out_flag_refresh_ui = 0x20000;
// continue_refcon[0] of a gesture that resizes the control.
constexpr intptr_t resize_gesture = 9999;
// The background assumed when the host cannot be asked for its colour: the
// mid grey of the host's default panels.
constexpr std::uint8_t fallback_grey = 58;

// Two signed 32-bit values in one gesture word: the first in the low half.
intptr_t pack(std::int64_t low, std::int64_t high) {
    // Each value goes through uint32_t first, so a negative low value cannot spill its sign bits
    // into the high half: pack(-1, 2) gives 0x00000002FFFFFFFF, and low_half turns it back into
    // -1. Values outside the signed 32-bit range lose their upper bits.
    const std::uint64_t word = static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
                               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
    return static_cast<intptr_t>(word);
}
std::int64_t low_half(intptr_t word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(word) & 0xFFFFFFFFu));
}
std::int64_t high_half(intptr_t word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(word) >> 32));
}

void warn(const std::string& text) {
    std::ostringstream line;
    line << "-**### WARNING ###**-: " << text << "\n";
    Log::instance().write(line, 2);
}

// Host memory for one context's record; null when the host has none left.
void* alloc_or_null(long size, const SPBasicSuite* basic) {
    try {
        return host_alloc(size, basic);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Fills two plugin_state slots: 0 with the page record, 1 with the handler's instance block, the
// second only once the first exists. The record is later released without a destructor call, so
// Gui_Page must not gain members that own resources.
void new_context(PF_InData* in_data, PF_EventExtra* extra, Plugin& plugin) {
    PF_Context& context = **extra->contextH;
    const SPBasicSuite* basic = in_data->pica_basicP;
    // The page is built in the host block itself; the context only keeps
    // the block's address.
    void* page_block = alloc_or_null(sizeof(gui::Gui_Page), basic);
    context.plugin_state[0] = reinterpret_cast<intptr_t>(page_block);
    if (page_block == nullptr)
        throw_assert("(**extra->contextH).plugin_state[0] != 0", "failed to alloc memory for gui page", host_file,
                     __LINE__);
    ::new (page_block) gui::Gui_Page{};

    context.plugin_state[1] = 0;
    for (Parameter* parameter : plugin.parameters()) {
        auto* custom = dynamic_cast<Custom_Parameter*>(parameter);
        if (custom == nullptr || custom->handler() == nullptr) continue;
        std::shared_ptr<Custom_Temp_Gui_Data_Functions> table = custom->handler()->temp_gui_data_functions();
        // A second custom parameter replaces the first one's block, which
        // must not be lost on the way.
        host_free(reinterpret_cast<void*>(context.plugin_state[1]), basic);
        // Zeroed at once: if this table asks for no memory, the loop moves on, and the slot must
        // not keep the address of the block just freed.
        context.plugin_state[1] = 0;
        const std::int64_t size = table ? table->size() : 0;
        if (size < 1) continue;
        context.plugin_state[1] = reinterpret_cast<intptr_t>(alloc_or_null(static_cast<long>(size), basic));
        if (context.plugin_state[1] == 0) {
            // The context is left without any of our memory, so nothing
            // depends on the host sending its close.
            host_free(reinterpret_cast<void*>(context.plugin_state[0]), basic);
            context.plugin_state[0] = 0;
            throw_assert("(**extra->contextH).plugin_state[1] != 0", "failed to allos memory for gui instance memory",
                         host_file, __LINE__);
        }
        table->set_default(reinterpret_cast<void*>(context.plugin_state[1]));
    }
}

void close_context(PF_InData* in_data, PF_EventExtra* extra) {
    PF_Context& context = **extra->contextH;
    const SPBasicSuite* basic = in_data->pica_basicP;
    // Slot 1 is released only when slot 0 held a page, since new_context fills it only after the
    // page exists. Both slots are zeroed below, so a repeated close finds no address to free
    // twice.
    void* page = reinterpret_cast<void*>(context.plugin_state[0]);
    host_free(page, basic);
    if (page != nullptr) host_free(reinterpret_cast<void*>(context.plugin_state[1]), basic);
    // A stray event after the close then finds no page instead of freed memory.
    context.plugin_state[0] = 0;
    context.plugin_state[1] = 0;
}

// Everything one click, drag, draw or cursor event works on.
struct Event_Call {
    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;
    PF_EventExtra* extra;
    Plugin& plugin;
    Render_Context const& render_context;
    PF_ParamIndex index;
    Custom_Parameter* parameter;
    Vector_2<long> size;
    // Changes made here reach the stored record only when handle_event gets to its end; if a
    // handler throws, the record in host memory keeps its previous content.
    gui::Gui_Page page; // the working copy
};

void redraw_request(Event_Call& call) {
    if (call.extra->effect_win.area != PF_EA_CONTROL) return;
    // Premiere below 5.0.2 is asked through the refresh flag alone. Other hosts get an invalidated
    // context plus PF_EO_UPDATE_NOW, and newer Premiere versions the refresh flag as well.
    if (host_is_premiere(call.in_data) && !premiere_version_at_least(call.in_data, 5, 0, 2)) {
        call.out_data->out_flags |= out_flag_refresh_ui;
        return;
    }
    {
        Suite<PF_AppSuite6> app(call.in_data->pica_basicP, "PF AE App Suite", 6);
        app->PF_InvalidateRect(call.extra->contextH, nullptr);
    }
    call.extra->evt_out_flags |= PF_EO_UPDATE_NOW;
    if (host_is_premiere(call.in_data)) call.out_data->out_flags |= out_flag_refresh_ui;
}

// Copies of the value and the panel state as they were before the handler ran.
struct Before {
    std::shared_ptr<Custom_Data_Functions> data_table;
    std::shared_ptr<Custom_Data_Functions> gui_table;
    // Raw bytes filled by the table's copy and dropped without a table call, so the data must be
    // plain memory that needs no clean-up.
    std::vector<unsigned char> data;
    std::vector<unsigned char> gui_data;
};

// Has to run before the handler, which may change the parameter's data in place; a later copy
// would compare as equal and hide the edit.
Before copy_before(Custom_Parameter& parameter) {
    Before before;
    Custom_Parameter_Implementation* handler = parameter.handler();
    before.data_table = handler->data_functions();
    before.gui_table = handler->gui_data_functions();
    QD_ASSERT(before.data_table != nullptr && before.gui_table != nullptr);
    before.data.assign(static_cast<std::size_t>(before.data_table->size()), 0);
    before.data_table->copy(parameter.data(), before.data.data());
    before.gui_data.assign(static_cast<std::size_t>(before.gui_table->size()), 0);
    before.gui_table->copy(parameter.gui_data(), before.gui_data.data());
    return before;
}

// Flags value and panel state separately, so a pure panel change does not mark the value as
// edited. compare answers true for equal data. The event counts as handled even if nothing
// changed.
void change_report(Event_Call& call, const Before& before) {
    if (!before.data_table->compare(call.parameter->data(), before.data.data()))
        call.params[call.index]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    // With 4 parameters and the value at index 3, the companion would be index 4: the test 4 < 4
    // fails and a warning is logged instead of reading past the array.
    if (!before.gui_table->compare(call.parameter->gui_data(), before.gui_data.data())) {
        // The panel state lives in the "_gui_data" companion right after the value.
        if (call.index + 1 < call.in_data->num_params && call.params[call.index + 1] != nullptr)
            call.params[call.index + 1]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        else
            warn("custom ui: the panel state changed but its parameter is missing");
    }
    call.extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

bool in_control_of_effect_window(const Event_Call& call) {
    return (**call.extra->contextH).w_type == PF_Window_EFFECT && call.extra->effect_win.area == PF_EA_CONTROL;
}

void click(Event_Call& call, const Before& before) {
    if (!in_control_of_effect_window(call)) return;
    PF_DoClickEventInfo& info = call.extra->u.do_click;
    const PF_Rect& frame = call.extra->effect_win.current_frame;
    const std::int64_t x = static_cast<std::int64_t>(info.screen_point.h) - frame.left;
    const std::int64_t y = static_cast<std::int64_t>(info.screen_point.v) - frame.top;
    // The grip takes precedence over the handler. In a control 200 high with a grip of 10, rows
    // from 190 on resize. A click at y 195 stores 200 - 195 = 5, the distance to the bottom edge,
    // and a drag to y 245 then gives a height of 5 + 245 = 250.
    if (y >= call.size.y - resize_grip_height) {
        info.continue_refcon[0] = resize_gesture;
        info.continue_refcon[1] = static_cast<intptr_t>(call.size.y - y);
        call.extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
        info.send_drag = 1;
        return;
    }
    gui::Click_Event_Payload payload;
    payload.double_click = info.num_clicks > 1;
    payload.x = x;
    payload.y = y;
    payload.modifiers = info.modifiers;
    gui::Event event;
    event.page = &call.page;
    event.payload = &payload;
    call.parameter->handler()->gui(event, call.size);
    // An unhandled click ends here: no change is reported, no redraw is requested and no drag
    // events are asked for. The handler must therefore set handled if it has edited data.
    if (!event.handled) {
        info.send_drag = 0;
        return;
    }
    // Packed after the handler has run, so the drags receive the position and references as it
    // left them. Each value, the drag id included, has to fit in a signed 32-bit half.
    info.continue_refcon[0] = pack(payload.x, payload.y);
    info.continue_refcon[1] = pack(payload.reference_x, payload.reference_y);
    info.continue_refcon[2] = pack(payload.drag_id, 0);
    change_report(call, before);
    info.send_drag = payload.drag_id != -1 ? 1 : 0;
    redraw_request(call);
}

// Continues what click began, with word 0 telling a resize from a handler's drag. The words are
// not rewritten before the last drag, so each step is measured from the original click and not
// from the previous step.
void drag(Event_Call& call, const Before& before) {
    if (!in_control_of_effect_window(call)) return;
    PF_DoClickEventInfo& info = call.extra->u.drag;
    const PF_Rect& frame = call.extra->effect_win.current_frame;
    const std::int64_t y = static_cast<std::int64_t>(info.screen_point.v) - frame.top;
    if (info.continue_refcon[0] == resize_gesture) {
        auto height = static_cast<std::int16_t>(low_half(info.continue_refcon[1]) + y);
        const long minimum = call.parameter->kind_description().ui_size.y;
        if (height < minimum) height = static_cast<std::int16_t>(minimum);
        call.params[call.index]->ui_height = height;
        {
            Suite<PF_ParamUtilsSuite2> utils(call.in_data->pica_basicP, "PF Param Utils Suite", 2);
            utils->PF_UpdateParamUI(call.in_data->effect_ref, call.index, call.params[call.index]);
        }
        redraw_request(call);
    } else {
        gui::Drag_Event_Payload payload;
        payload.drag_id = low_half(info.continue_refcon[2]);
        payload.x = static_cast<std::int64_t>(info.screen_point.h) - frame.left;
        payload.y = y;
        payload.click_x = low_half(info.continue_refcon[0]);
        payload.click_y = high_half(info.continue_refcon[0]);
        payload.reference_x = low_half(info.continue_refcon[1]);
        payload.reference_y = high_half(info.continue_refcon[1]);
        payload.modifiers = info.modifiers;
        payload.last = info.last_time != 0;
        gui::Event event;
        event.page = &call.page;
        event.payload = &payload;
        call.parameter->handler()->gui(event, call.size);
        if (event.handled) {
            change_report(call, before);
            redraw_request(call);
        }
    }
    // Cleared after the handler has seen the last drag, so neither the resize marker nor an old
    // drag id outlives its gesture.
    if (info.last_time)
        for (intptr_t& word : info.continue_refcon) word = 0;
}

void draw(Event_Call& call) {
    if (call.extra->effect_win.area != PF_EA_CONTROL) return;
    call.extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    const std::int64_t width = call.size.x;
    const std::int64_t height = call.size.y;
    // Rows are packed without padding, which lets the fill below run over the pixels in one loop.
    // A 300 by 200 panel takes 1200 bytes per row and 240000 in total.
    const std::int64_t row_bytes = memory_size_multiply(width, 4);
    Memory_Cpu_AE_Lazy buffer(memory_size_multiply(row_bytes, height), call.in_data->pica_basicP);
    auto* pixels = static_cast<unsigned char*>(buffer.data());
    // Host memory comes uncleared: where no draw function paints, the panel
    // shows its background instead of whatever the memory held.
    for (std::int64_t i = 0; i < width * height; ++i) std::memcpy(pixels + i * 4, &call.page.background, 4);

    {
        // The inner block ends before draw_buffer, so the payload with its sequence access and
        // draw functions is gone by then, along with frame views held only by them.
        gui::Draw_Event_Payload payload(
            get_sequence_access(call.in_data, call.extra, &call.plugin, call.render_context));
        gui::Event event;
        event.page = &call.page;
        event.payload = &payload;
        call.parameter->handler()->gui(event, call.size);

        gui::Gui_Layer page;
        page.width = width;
        page.height = height;
        page.data = reinterpret_cast<Pixel_Argb_8u*>(pixels);
        page.row_bytes = row_bytes;
        for (gui::Draw_Function& function : payload.draw_list) function(page, call.render_context);
    }
    draw_buffer(call.in_data, call.extra, pixels, static_cast<std::int32_t>(width),
                static_cast<std::int32_t>(height));
}

void adjust_cursor(Event_Call& call, std::int64_t saved_hover_id) {
    PF_AdjustCursorEventInfo& info = call.extra->u.adjust_cursor;
    const PF_Rect& frame = call.extra->effect_win.current_frame;
    // Reset so that a handler which finds nothing under the pointer can leave it alone and still
    // report none.
    call.page.hover_id = -1;
    gui::Hover_Event_Payload payload;
    payload.x = static_cast<std::int64_t>(info.screen_point.h) - frame.left;
    payload.y = static_cast<std::int64_t>(info.screen_point.v) - frame.top;
    payload.modifiers = info.modifiers;
    gui::Event event;
    event.page = &call.page;
    event.payload = &payload;
    call.parameter->handler()->gui(event, call.size);
    if (payload.cursor != 0)
        info.set_cursor = payload.cursor;
    else
        info.set_cursor = payload.y >= call.size.y - resize_grip_height ? PF_Cursor_RESIZE_VERTICAL : PF_Cursor_NONE;
    call.extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    // After Effects redraws on its own when the pointer moves; Premiere must be asked.
    if (host_is_premiere(call.in_data) && call.page.hover_id != saved_hover_id) redraw_request(call);
}

// The panel size of an event, or false when the host's frame or parameter
// index cannot be served: a frame without height (or upside down) would make
// a page of no or negative size, an index outside the parameter array would
// be read out of bounds.
bool usable_event(PF_InData* in_data, PF_ParamDef* params[], PF_EventExtra* extra) {
    const PF_ParamIndex index = extra->effect_win.index;
    if (params == nullptr || index < 0 || index >= in_data->num_params || params[index] == nullptr) {
        std::ostringstream text;
        text << "custom ui: event for parameter index " << index << " of " << in_data->num_params << " ignored";
        warn(text.str());
        return false;
    }
    const PF_Rect& frame = extra->effect_win.current_frame;
    // Only the height is judged; a narrow or inverted width is left to handle_event, which can
    // widen it to the parameter's own size.
    if (static_cast<std::int64_t>(frame.bottom) <= frame.top) {
        std::ostringstream text;
        text << "custom ui: event in a frame of top " << frame.top << " and bottom " << frame.bottom << " ignored";
        warn(text.str());
        return false;
    }
    return true;
}

} // namespace

void handle_event(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra,
                  Plugin& plugin, Render_Context const& render_context) {
    QD_ASSERT(in_data != nullptr && out_data != nullptr && extra != nullptr);
    if (extra->contextH == nullptr || *extra->contextH == nullptr) return;
    PF_Context& context = **extra->contextH;
    // New and close return from here because they need neither a parameter nor a frame; the four
    // interactive events go on to the checks below.
    switch (extra->e_type) {
    case PF_Event_NEW_CONTEXT: new_context(in_data, extra, plugin); return;
    case PF_Event_CLOSE_CONTEXT: close_context(in_data, extra); return;
    case PF_Event_DO_CLICK:
    case PF_Event_DRAG:
    case PF_Event_DRAW:
    case PF_Event_ADJUST_CURSOR: break;
    default: return;
    }
    auto* stored = reinterpret_cast<gui::Gui_Page*>(context.plugin_state[0]);
    if (stored == nullptr) return;
    if (!usable_event(in_data, params, extra)) return;

    const PF_ParamIndex index = extra->effect_win.index;
    Custom_Parameter* parameter = find_custom_parameter(plugin.parameters(), params[index]->u.arb_d.refconPV);
    const PF_Rect& frame = extra->effect_win.current_frame;
    const long frame_width = static_cast<long>(static_cast<std::int64_t>(frame.right) - frame.left);
    const long frame_height = static_cast<long>(static_cast<std::int64_t>(frame.bottom) - frame.top);
    // The panel is at least as wide as the parameter's description asks: a frame of 180 with a
    // ui_size.x of 240 gives 240. The height follows the frame, which a resize drag may have
    // changed.
    const Vector_2<long> size{std::max(frame_width, parameter->kind_description().ui_size.x), frame_height};
    // The host draws pages of at most 32-bit row lengths.
    if (size.x < 1 || size.x > std::numeric_limits<std::int32_t>::max() / 4 ||
        size.y > std::numeric_limits<std::int32_t>::max()) {
        std::ostringstream text;
        text << "custom ui: event in a panel of width " << size.x << " ignored";
        warn(text.str());
        return;
    }

    Event_Call call{in_data, out_data, params, extra, plugin, render_context, index, parameter, size, *stored};
    call.page.panel = Rectangle<long>{0, size.x, 0, size.y};
    std::uint8_t red = fallback_grey, green = fallback_grey, blue = fallback_grey;
    ui_colors(in_data, &red, &green, &blue);
    const std::uint8_t argb[4] = {255, red, green, blue};
    // Copied as bytes so the memory order stays alpha, red, green, blue on either byte order; the
    // fallback gives the bytes 255, 58, 58, 58.
    std::memcpy(&call.page.background, argb, 4);

    switch (extra->e_type) {
    case PF_Event_DO_CLICK: click(call, copy_before(*parameter)); break;
    case PF_Event_DRAG: drag(call, copy_before(*parameter)); break;
    case PF_Event_DRAW: draw(call); break;
    default: adjust_cursor(call, stored->hover_id); break;
    }
    *stored = call.page;
}

void handle_event(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra,
                  Plugin* plugin, Render_Context const& render_context) {
    QD_ASSERT(plugin != nullptr);
    handle_event(in_data, out_data, params, extra, *plugin, render_context);
}

} // namespace qd::ae
