// Our own declarations of the effect entry, its commands and the input and
// output records, as far as the plug-ins use them.
#pragma once

#include "sdk/ae_types.h"

// Records declared in their own headers as the plug-ins come to use them.
struct PF_ParamDef;
struct PF_LayerDef;
// Layers and worlds are one type under two names, so a pointer to either passes without a cast.
// The type stays incomplete here, which is enough for pointers but not for members or sizeof.
typedef PF_LayerDef PF_EffectWorld;
struct PF_CustomUIInfo;

// The numbers are the contract with the host, so each is written out; 30 has no name here, and
// PF_Cmd_SMART_RENDER_GPU must stay at 31.
enum PF_Cmd : int32_t {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_RESERVED1 = 25,
    PF_Cmd_RESERVED2 = 26,
    PF_Cmd_RESERVED3 = 27,
    PF_Cmd_GET_FLATTENED_SEQUENCE_DATA = 28,
    PF_Cmd_TRANSLATE_PARAMS_TO_PREFS = 29,
    PF_Cmd_SMART_RENDER_GPU = 31,
    PF_Cmd_GPU_DEVICE_SETUP = 32,
    PF_Cmd_GPU_DEVICE_SETDOWN = 33,
};

// Application ids in PF_InData::appl_id.
constexpr A_long PF_APPL_ID_AFTER_EFFECTS = PF_FOURCC('F', 'X', 'T', 'C');
constexpr A_long PF_APPL_ID_PREMIERE = PF_FOURCC('P', 'r', 'M', 'r');

struct PF_SpecVersion {
    A_short major;
    A_short minor;
};

// The numerator is signed and the denominator unsigned: convert both to floating point before
// dividing, or a negative numerator may turn into a large unsigned value.
struct PF_RationalScale {
    A_long num;
    A_u_long den;
};

// The host fills this table and calls go by position, so members must keep their order and
// signatures. Each successful checkout_param needs its checkin_param.
struct PF_InteractCallbacks {
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
    // A nonzero result means the render is to stop; the plug-in passes it on as its own return
    // value.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* info);
};

struct PF_ANSICallbacks {
    A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dest, const A_char* src);
};

// The ANSI table is embedded by value, so a member added there would shift every handle callback
// below.
struct PF_UtilCallbacks {
    PF_ANSICallbacks ansi;
    PF_Handle (*host_new_handle)(A_u_longlong size);
    // The returned pointer is to be used only until the matching unlock.
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    A_u_longlong (*host_get_handle_size)(PF_Handle handle);
};

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long appl_id;
    PF_SpecVersion version;
    const SPBasicSuite* pica_basicP;
    // Times are counted in units of 1/time_scale second: 48 at a scale of 24 is 2 seconds.
    A_long current_time;
    A_long time_step;
    A_u_long time_scale;
    A_long width;
    A_long height;
    A_long output_origin_x;
    A_long output_origin_y;
    // Scale from full to current resolution: at 1/2, a distance of 100 pixels becomes 50.
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    A_long num_params;
};

constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

struct PF_OutData {
    A_u_long my_version;
    A_long out_flags;
    A_long out_flags2;
    A_long num_params;
    // The extra byte holds the terminating null after at most 255 characters.
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
};

// The one function a plug-in exports.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// Version word as the host expects it in PF_OutData::my_version.
constexpr A_u_long PF_VERSION(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage,
                              A_u_long build) {
    // The major number is split: its low three bits go to bit 19 and the next four to bit 26, so
    // major 9 alone gives (1 << 26) | (1 << 19) = 67633152. Fields are masked, not checked: major
    // holds up to 127, minor and bug 15, stage 3 and build 511, and a minor of 16 silently becomes
    // 0.
    return (((major >> 3) & 0xFu) << 26) | ((major & 0x7u) << 19) | ((minor & 0xFu) << 15) |
           ((bug & 0xFu) << 11) | ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

// Extra record of PF_Cmd_USER_CHANGED_PARAM: the host index of the changed
// parameter.
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

// "PF Utility Suite", version 4 (Premiere): only the call the plug-ins make.
struct PF_UtilitySuite4 {
    PF_Err (*EffectWantsCheckedOutFramesToMatchRenderPixelFormat)(PF_ProgPtr effect_ref);
};
