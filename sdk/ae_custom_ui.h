// Our own declarations of the host's custom-UI event records: the context
// handle with its plug-in state words and the event extra of PF_Cmd_EVENT.
// Declarations only.
#pragma once

#include "sdk/ae_effect.h"
#include "sdk/ae_world.h"

#include <cstdint>

enum PF_WindowType : A_long {
    PF_Window_NONE = -1,
    PF_Window_COMP = 0,
    PF_Window_LAYER = 1,
    PF_Window_EFFECT = 2,
    PF_Window_PREVIEW = 3,
};

// One custom-UI context as the host keeps it; the plug-in state words belong
// to the plug-in and come back unchanged with every event of the context.
struct PF_Context {
    A_u_long magic;
    PF_WindowType w_type;
    A_long reserved_flt;
    intptr_t plugin_state[4]; // pointer-sized
    void* reserved_drawref;
    void* reserved_paneP;
};
typedef PF_Context* PF_ContextPtr;
typedef PF_ContextPtr* PF_ContextH;

enum PF_EventType : A_long {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 9,
    PF_Event_KEYDOWN = 10,
    PF_Event_MOUSE_EXITED = 11,
};

typedef A_long PF_Modifiers;

struct PF_Point {
    A_long v;
    A_long h;
};

typedef A_long PF_CursorType;
enum : PF_CursorType { PF_Cursor_NONE = 0, PF_Cursor_RESIZE_VERTICAL = 21 };

struct PF_DoClickEventInfo {
    A_u_long when;
    PF_Point screen_point;
    A_long num_clicks;
    PF_Modifiers modifiers;
    intptr_t continue_refcon[4]; // handed back unchanged with every drag of the gesture
    PF_Boolean send_drag;
    PF_Boolean last_time;
};

struct PF_DrawEventInfo {
    PF_Rect update_rect;
    A_long depth;
};

struct PF_AdjustCursorEventInfo {
    PF_Point screen_point;
    PF_Modifiers modifiers;
    PF_CursorType set_cursor;
};

union PF_EventUnion {
    PF_DoClickEventInfo do_click;
    PF_DoClickEventInfo drag;
    PF_DrawEventInfo draw;
    PF_AdjustCursorEventInfo adjust_cursor;
};

typedef A_long PF_EffectArea;
enum : PF_EffectArea { PF_EA_NONE = 0, PF_EA_TITLE = 1, PF_EA_CONTROL = 2 };

struct PF_EffectWindowInfo {
    PF_ParamIndex index;
    PF_EffectArea area;
    PF_Rect current_frame;
    PF_Rect param_title_frame;
    A_long horiz_offset;
};

typedef A_long PF_EventOutFlags;
enum : PF_EventOutFlags { PF_EO_NONE = 0, PF_EO_HANDLED_EVENT = 1 << 0, PF_EO_UPDATE_NOW = 1 << 3 };

typedef A_long PF_EventInFlags;

struct PF_EventExtra {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    void* cbs;
    PF_EventInFlags evt_in_flags;
    PF_EventOutFlags evt_out_flags;
};
