// The simulated host's custom-UI contexts, event records and suites.
#include "host/custom_ui.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"

namespace qdh {

namespace {

// The record's magic word, as a host marks its own contexts.
constexpr A_u_long context_magic = 0x43545854u; // 'CTXT'

// The suite tables hold plain function pointers with no room for an object, so each entry looks up
// the current Custom_Ui and forwards to its member. One must therefore be registered as current
// whenever the plug-in calls.
PF_Err cb_drawing_reference(const PF_ContextH context, DRAWBOT_DrawRef* draw_ref) {
    return Custom_Ui::current().get_drawing_reference(context, draw_ref);
}
PF_Err cb_async_manager(PF_InData* in_data, PF_EventExtra* extra, PF_AsyncManagerP* manager) {
    return Custom_Ui::current().get_async_manager(in_data, extra, manager);
}
PF_Err cb_background(PF_App_Color* colour) { return Custom_Ui::current().get_background(colour); }
PF_Err cb_invalidate(const PF_ContextH context, const PF_Rect* rect) {
    return Custom_Ui::current().invalidate(context, rect);
}

} // namespace

// Both versions of the custom-UI suite share one drawing-reference entry; the async manager is set
// only in version 2. The broker is given the addresses of member tables, so they must stay in
// place until the destructor withdraws them.
Custom_Ui::Custom_Ui(Host& host_) : host(host_) {
    ui_suite1.PF_GetDrawingReference = &cb_drawing_reference;
    ui_suite2.PF_GetDrawingReference = &cb_drawing_reference;
    ui_suite2.PF_GetContextAsyncManager = &cb_async_manager;
    app_suite.PF_AppGetBgColor = &cb_background;
    app_suite.PF_InvalidateRect = &cb_invalidate;
    // Both services are asked for before the suites go on offer, as the callbacks lean on them:
    // drawing references come from Drawing, async managers from Frame_Access.
    host.service<Drawing>();
    host.service<Frame_Access>();
    host.broker().add(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &ui_suite1);
    host.broker().add(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2, &ui_suite2);
    host.broker().add(kPFAppSuite, kPFAppSuiteVersion6, &app_suite);
    Current_Service<Custom_Ui>::set(this);
}

// Withdraws the suites before the tables they point to are destroyed, then stops being the
// instance the callbacks find.
Custom_Ui::~Custom_Ui() {
    host.broker().remove(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    host.broker().remove(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2);
    host.broker().remove(kPFAppSuite, kPFAppSuiteVersion6);
    Current_Service<Custom_Ui>::clear(this);
}

Custom_Ui& Custom_Ui::current() { return Current_Service<Custom_Ui>::get("custom UI"); }

PF_ContextH Custom_Ui::open_context(PF_Rect frame, PF_WindowType type, std::int64_t canvas_width,
                                    std::int64_t canvas_height) {
    // A negative size means one derived from the frame, with 8 to spare: a right edge of 200 gives
    // a width of 208, and a negative edge gives 8.
    if (canvas_width < 0) canvas_width = std::max<std::int64_t>(frame.right, 0) + 8;
    if (canvas_height < 0) canvas_height = std::max<std::int64_t>(frame.bottom, 0) + 8;
    Rgb8 fill{58, 58, 58};
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Each 16-bit channel keeps its high byte, so 65535 becomes 255 and 32768 becomes 128.
        // With no background set, the grey above stays.
        if (background)
            fill = Rgb8{static_cast<std::uint8_t>(background->red >> 8),
                        static_cast<std::uint8_t>(background->green >> 8),
                        static_cast<std::uint8_t>(background->blue >> 8)};
    }
    auto context = std::make_unique<Context>();
    context->record.magic = context_magic;
    context->record.w_type = type;
    context->pointer = &context->record;
    context->frame = frame;
    context->canvas = &host.service<Drawing>().new_canvas(canvas_width, canvas_height, fill);
    // The handle is the address of a field inside the heap-allocated Context, so it stays valid
    // when the owning pointer moves into the map. Following it twice reaches the record.
    PF_ContextH handle = &context->pointer;
    std::lock_guard<std::mutex> lock(mutex);
    contexts.emplace(handle, std::move(context));
    return handle;
}

// Sends no event; a close event has to go through send beforehand, while the context is still
// kept.
void Custom_Ui::close_context(PF_ContextH handle) {
    Canvas* canvas = nullptr;
    std::unique_ptr<Context> closed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = contexts.find(handle);
        if (it == contexts.end()) throw std::logic_error("close of a context the host does not keep");
        canvas = it->second->canvas;
        // Holding the context here keeps its address, the key for memory kept on its behalf, from
        // being reused before let_go has run. The other services are called with the mutex
        // released.
        closed = std::move(it->second);
        contexts.erase(it);
    }
    // Whatever the plug-in still keeps for the context is its own from now on.
    host.service<Handle_Memory>().let_go(closed.get());
    host.service<Drawing>().forget(*canvas);
}

bool Custom_Ui::is_open(PF_ContextH handle) const {
    std::lock_guard<std::mutex> lock(mutex);
    return contexts.find(handle) != contexts.end();
}

// The caller must already hold the mutex. It is not recursive, so locking here would hang the
// methods that lock and then call this.
Custom_Ui::Context& Custom_Ui::find(PF_ContextH handle) {
    auto it = contexts.find(handle);
    if (it == contexts.end()) throw std::logic_error("a context the host does not keep");
    return *it->second;
}

const Custom_Ui::Context& Custom_Ui::find(PF_ContextH handle) const {
    auto it = contexts.find(handle);
    if (it == contexts.end()) throw std::logic_error("a context the host does not keep");
    return *it->second;
}

PF_Context& Custom_Ui::record(PF_ContextH handle) {
    std::lock_guard<std::mutex> lock(mutex);
    return find(handle).record;
}

Canvas& Custom_Ui::canvas(PF_ContextH handle) {
    std::lock_guard<std::mutex> lock(mutex);
    return *find(handle).canvas;
}

// Changing the frame through this reference affects events built later; those already built carry
// their own copy.
PF_Rect& Custom_Ui::frame(PF_ContextH handle) {
    std::lock_guard<std::mutex> lock(mutex);
    return find(handle).frame;
}

std::int64_t Custom_Ui::invalidations(PF_ContextH handle) const {
    std::lock_guard<std::mutex> lock(mutex);
    return find(handle).invalidations;
}

std::int64_t Custom_Ui::whole_invalidations(PF_ContextH handle) const {
    std::lock_guard<std::mutex> lock(mutex);
    return find(handle).whole_invalidations;
}

// The common start of the event builders: a zeroed record with the context, type, target and
// current frame. It takes the mutex itself, so a caller must not hold it.
PF_EventExtra Custom_Ui::event(PF_ContextH handle, PF_EventType type, PF_ParamIndex index, PF_EffectArea area) {
    std::lock_guard<std::mutex> lock(mutex);
    const Context& context = find(handle);
    PF_EventExtra extra{};
    extra.contextH = handle;
    extra.e_type = type;
    extra.effect_win.index = index;
    extra.effect_win.area = area;
    extra.effect_win.current_frame = context.frame;
    return extra;
}

PF_EventExtra Custom_Ui::click(PF_ContextH handle, PF_ParamIndex index, A_long x, A_long y, A_long clicks,
                               PF_Modifiers modifiers) {
    PF_EventExtra extra = event(handle, PF_Event_DO_CLICK, index);
    extra.u.do_click.when = 1;
    // x and y count from the frame's corner: with left at 10, an x of 5 gives 15.
    extra.u.do_click.screen_point.h = extra.effect_win.current_frame.left + x;
    extra.u.do_click.screen_point.v = extra.effect_win.current_frame.top + y;
    extra.u.do_click.num_clicks = clicks;
    extra.u.do_click.modifiers = modifiers;
    return extra;
}

// Continues a gesture from the record the plug-in last answered, so pass the event as it came back
// from send, not a fresh copy.
PF_EventExtra Custom_Ui::drag(const PF_EventExtra& previous, A_long x, A_long y, bool last,
                              PF_Modifiers modifiers) {
    if (previous.e_type != PF_Event_DO_CLICK && previous.e_type != PF_Event_DRAG)
        throw std::logic_error("a drag follows a click or another drag");
    PF_EventExtra extra = event(previous.contextH, PF_Event_DRAG, previous.effect_win.index,
                                previous.effect_win.area);
    // Hands the plug-in back the four values it left in the previous event. They are read through
    // do_click even after a drag, which relies on both records laying these fields out alike.
    for (int i = 0; i < 4; ++i) extra.u.drag.continue_refcon[i] = previous.u.do_click.continue_refcon[i];
    // The click has time 1, so the first drag gets 2 and the next 3.
    extra.u.drag.when = previous.u.do_click.when + 1;
    extra.u.drag.screen_point.h = extra.effect_win.current_frame.left + x;
    extra.u.drag.screen_point.v = extra.effect_win.current_frame.top + y;
    extra.u.drag.num_clicks = 1;
    extra.u.drag.modifiers = modifiers;
    extra.u.drag.last_time = last ? 1 : 0;
    return extra;
}

PF_EventExtra Custom_Ui::draw(PF_ContextH handle, PF_ParamIndex index, PF_EffectArea area) {
    PF_EventExtra extra = event(handle, PF_Event_DRAW, index, area);
    // The whole frame is marked for redrawing, never a part of it.
    extra.u.draw.update_rect = extra.effect_win.current_frame;
    extra.u.draw.depth = 32;
    return extra;
}

PF_EventExtra Custom_Ui::cursor(PF_ContextH handle, PF_ParamIndex index, A_long x, A_long y,
                                PF_Modifiers modifiers) {
    PF_EventExtra extra = event(handle, PF_Event_ADJUST_CURSOR, index);
    extra.u.adjust_cursor.screen_point.h = extra.effect_win.current_frame.left + x;
    extra.u.adjust_cursor.screen_point.v = extra.effect_win.current_frame.top + y;
    extra.u.adjust_cursor.modifiers = modifiers;
    // Starts at no cursor, so a choice made by the plug-in shows in the record after send.
    extra.u.adjust_cursor.set_cursor = PF_Cursor_NONE;
    return extra;
}

// Delivers one event with either the caller's parameter array or, when params is null, the host's
// own. Only in the second case are the plug-in's changes taken back into Params. An event whose
// context is not open throws before the plug-in is called.
Call_Result Custom_Ui::send(Effect& effect, PF_EventExtra& extra, PF_ParamDef* params[], PF_OutData* out_data) {
    if (!is_open(extra.contextH)) throw std::logic_error("an event of a context the host does not keep");
    const void* keeper = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The Context's address identifies it to Handle_Memory, and close_context uses the same
        // key. The lock ends with this block because the plug-in may call the suites during the
        // event, and they take the same mutex.
        keeper = &find(extra.contextH);
    }
    Params& kept = host.service<Params>();
    PF_InData in_data = host.in_data();
    in_data.num_params = static_cast<A_long>(kept.count());
    PF_OutData local{};
    PF_OutData& out = out_data != nullptr ? *out_data : local;
    const bool own_array = params == nullptr;
    if (own_array) params = kept.array();
    Handle_Memory& memory = host.service<Handle_Memory>();
    // What the plug-in hangs on the context when it opens may stay until the
    // context closes; from the close on it must all be given back.
    if (extra.e_type == PF_Event_CLOSE_CONTEXT) memory.let_go(keeper);
    Call_Result result;
    {
        struct Keeper_Scope {
            Handle_Memory& memory;
            // Runs even if the call throws, so later allocations are not credited to this context.
            ~Keeper_Scope() { memory.set_keeper(nullptr); }
        } scope{memory};
        if (extra.e_type == PF_Event_NEW_CONTEXT) memory.set_keeper(keeper);
        result = effect.call(PF_Cmd_EVENT, in_data, out, params, nullptr, &extra);
    }
    if (own_array) {
        // The host keeps what the plug-in reported: changed values and the
        // control heights a resize set.
        kept.take_changes();
        for (std::size_t i = 0; i < kept.count(); ++i)
            kept.value(static_cast<int>(i)).ui_height = kept.array_entry(static_cast<int>(i)).ui_height;
    }
    return result;
}

// Contexts already open keep their canvas fill, as the colour is read when a context opens. An
// empty value brings back the default grey for new ones.
void Custom_Ui::set_background(std::optional<PF_App_Color> colour) {
    std::lock_guard<std::mutex> lock(mutex);
    background = colour;
}

// Makes the named suite function answer with code on every call until PF_Err_NONE clears it. The
// name must match the string its callback looks up, such as "PF_InvalidateRect".
void Custom_Ui::fail(const std::string& function, PF_Err code) {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == PF_Err_NONE)
        failures.erase(function);
    else
        failures[function] = code;
}

// Reads the map without locking, so the caller must hold the mutex.
PF_Err Custom_Ui::failure(const char* function) const {
    auto it = failures.find(function);
    return it == failures.end() ? PF_Err_NONE : it->second;
}

PF_Err Custom_Ui::get_drawing_reference(const PF_ContextH handle, DRAWBOT_DrawRef* draw_ref) {
    Canvas* canvas = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A set failure wins over the argument checks, so it is returned even for a bad handle.
        if (PF_Err err = failure("PF_GetDrawingReference")) return err;
        auto it = contexts.find(handle);
        // Looks in the map directly instead of using find, which would throw into the plug-in;
        // here an unknown context is an error code.
        if (it == contexts.end() || draw_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        canvas = it->second->canvas;
    }
    *draw_ref = host.service<Drawing>().draw_ref(*canvas);
    return PF_Err_NONE;
}

PF_Err Custom_Ui::get_async_manager(PF_InData*, PF_EventExtra* extra, PF_AsyncManagerP* manager) {
    const void* key = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (PF_Err err = failure("PF_GetContextAsyncManager")) return err;
        if (extra == nullptr || manager == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        auto it = contexts.find(extra->contextH);
        if (it == contexts.end()) return PF_Err_BAD_CALLBACK_PARAM;
        // The context's address serves as the key, so the manager is asked for under the same key
        // each time while the context is open.
        key = it->second.get();
    }
    *manager = host.service<Frame_Access>().manager_for(key);
    return PF_Err_NONE;
}

PF_Err Custom_Ui::get_background(PF_App_Color* colour) {
    std::lock_guard<std::mutex> lock(mutex);
    if (PF_Err err = failure("PF_AppGetBgColor")) return err;
    if (colour == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // With no background set, the call succeeds and leaves the caller's colour as it was.
    if (background) *colour = *background;
    return PF_Err_NONE;
}

PF_Err Custom_Ui::invalidate(const PF_ContextH handle, const PF_Rect* rect) {
    std::lock_guard<std::mutex> lock(mutex);
    if (PF_Err err = failure("PF_InvalidateRect")) return err;
    auto it = contexts.find(handle);
    if (it == contexts.end()) return PF_Err_BAD_CALLBACK_PARAM;
    ++it->second->invalidations;
    // A null rectangle means the whole context and counts in both totals: two calls with a
    // rectangle and one without give 3 and 1.
    if (rect == nullptr) ++it->second->whole_invalidations;
    return PF_Err_NONE;
}

} // namespace qdh
