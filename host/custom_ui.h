// The simulated host's custom UI: contexts of the effect controls with the
// plug-in's state words kept across calls, the event records of clicks,
// drags, cursor moves and draws, the custom-UI and application suites, and
// the one road that sends an event through the effect's entry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/drawing.h"
#include "host/effect.h"
#include "sdk/ae_drawbot.h"

namespace qdh {

class Host;

class Custom_Ui {
public:
    // Serves "PF Effect Custom UI Suite" 1 and 2 and "PF AE App Suite" 6.
    explicit Custom_Ui(Host& host);
    ~Custom_Ui();
    Custom_Ui(const Custom_Ui&) = delete;
    Custom_Ui& operator=(const Custom_Ui&) = delete;

    static Custom_Ui& current();

    // A new context whose control occupies `frame` (left, top, right, bottom)
    // of a canvas of the given size (by default the frame's right and bottom
    // edges plus a margin of 8). The canvas starts in the background colour.
    PF_ContextH open_context(PF_Rect frame, PF_WindowType type = PF_Window_EFFECT,
                             std::int64_t canvas_width = -1, std::int64_t canvas_height = -1);
    // The host forgets the context and its canvas.
    void close_context(PF_ContextH context);
    bool is_open(PF_ContextH context) const;

    PF_Context& record(PF_ContextH context);
    Canvas& canvas(PF_ContextH context);
    // The control's frame in the canvas; a test may move or resize it.
    PF_Rect& frame(PF_ContextH context);
    // Redraw requests through PF_InvalidateRect, and how many named the whole control.
    std::int64_t invalidations(PF_ContextH context) const;
    std::int64_t whole_invalidations(PF_ContextH context) const;

    // Event records of the parameter at `index`. Positions are relative to
    // the control's frame; the record carries them as the host does, in
    // canvas coordinates.
    PF_EventExtra event(PF_ContextH context, PF_EventType type, PF_ParamIndex index,
                        PF_EffectArea area = PF_EA_CONTROL);
    PF_EventExtra click(PF_ContextH context, PF_ParamIndex index, A_long x, A_long y, A_long clicks = 1,
                        PF_Modifiers modifiers = 0);
    // The next drag of the gesture that `previous` (the click or the latest
    // drag, as the plug-in left it) belongs to; the gesture memory carries over.
    PF_EventExtra drag(const PF_EventExtra& previous, A_long x, A_long y, bool last,
                       PF_Modifiers modifiers = 0);
    PF_EventExtra draw(PF_ContextH context, PF_ParamIndex index, PF_EffectArea area = PF_EA_CONTROL);
    PF_EventExtra cursor(PF_ContextH context, PF_ParamIndex index, A_long x, A_long y,
                         PF_Modifiers modifiers = 0);

    // Sends the event through the effect's entry with a fresh input record.
    // Without a parameter array the host builds one from its parameters and
    // afterwards keeps the values the plug-in marked as changed and the
    // control heights it set. Memory the plug-in takes while a context opens
    // may stay with the context until it closes; whatever is left after the
    // close is reported.
    Call_Result send(Effect& effect, PF_EventExtra& extra, PF_ParamDef* params[] = nullptr,
                     PF_OutData* out_data = nullptr);

    // What PF_AppGetBgColor writes; nullopt leaves the caller's record as it is.
    void set_background(std::optional<PF_App_Color> colour);
    // Faults: the named call ("PF_GetDrawingReference", "PF_AppGetBgColor",
    // "PF_InvalidateRect", "PF_GetContextAsyncManager") answers `code`; 0 restores.
    void fail(const std::string& function, PF_Err code);

    // Suite entry points.
    PF_Err get_drawing_reference(const PF_ContextH context, DRAWBOT_DrawRef* draw_ref);
    PF_Err get_async_manager(PF_InData* in_data, PF_EventExtra* extra, PF_AsyncManagerP* manager);
    PF_Err get_background(PF_App_Color* colour);
    PF_Err invalidate(const PF_ContextH context, const PF_Rect* rect);

private:
    struct Context {
        PF_Context record{};
        PF_ContextPtr pointer = nullptr; // the handle points at this field
        PF_Rect frame{};
        Canvas* canvas = nullptr;        // kept by Drawing
        std::int64_t invalidations = 0;
        std::int64_t whole_invalidations = 0;
    };

    Context& find(PF_ContextH context);
    const Context& find(PF_ContextH context) const;
    PF_Err failure(const char* function) const;

    Host& host;
    PF_EffectCustomUISuite1 ui_suite1{};
    PF_EffectCustomUISuite2 ui_suite2{};
    PF_AppSuite6 app_suite{};
    mutable std::mutex mutex;
    std::map<PF_ContextH, std::unique_ptr<Context>> contexts;
    std::optional<PF_App_Color> background = PF_App_Color{0x3A80, 0x3A80, 0x3A80};
    std::map<std::string, PF_Err> failures;
};

} // namespace qdh
