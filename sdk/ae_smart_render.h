// Our own declarations of the smart-render records and callbacks (pre-render
// request and answer, render check-outs) and of "PF GPU Device Suite" v1.
// Declarations only.
#pragma once

#include "sdk/ae_effect.h"
#include "sdk/ae_world.h"

// Which field of an interlaced frame is asked for.
typedef A_long PF_Field;
enum : PF_Field { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

// Which channels a request needs.
typedef A_long PF_ChannelMask;
enum : PF_ChannelMask {
    PF_ChannelMask_ALPHA = 0x1,
    PF_ChannelMask_RED = 0x2,
    PF_ChannelMask_GREEN = 0x4,
    PF_ChannelMask_BLUE = 0x8,
    PF_ChannelMask_ARGB = 0xF,
};

// One request for pixels of a layer: the rectangle in layer coordinates and
// how it is to be delivered.
struct PF_RenderRequest {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    A_char unused1[3];
    A_long unused2[4];
};

// The device framework a render runs on; the plug-ins render on none.
typedef A_long PF_GPU_Framework;
enum : PF_GPU_Framework { PF_GPU_Framework_NONE = 0, PF_GPU_Framework_OPENCL = 1, PF_GPU_Framework_METAL = 2 };

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef A_long PF_RenderOutputFlags;
enum : PF_RenderOutputFlags { PF_RenderOutputFlag_NONE = 0, PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1 };

struct PF_PreRenderInput {
    PF_RenderRequest output_request; // what the host wants of the effect's output
    A_short bitdepth;                // 8, 16 or 32
    const void* gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
};

// What the effect answers in the pre-render.
struct PF_PreRenderOutput {
    PF_LRect result_rect;     // the part of the request the effect will render
    PF_LRect max_result_rect; // everything the effect could render
    PF_Boolean solid;         // every pixel of result_rect opaque
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    void* pre_render_data;
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};

struct PF_PreRenderCallbacks {
    // Asks for a rectangle of layer parameter `index` (0 is the effect's
    // input) under the plug-in's own check-out id; the host answers what it
    // will deliver in `checkout_result`.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                             const PF_RenderRequest* request, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
    PF_Err (*guid_mix_in)(PF_ProgPtr effect_ref, A_u_long buf_size, const void* buf);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
    PF_RenderRequest output_request; // the result_rect of the pre-render
    A_short bitdepth;
    void* pre_render_data;
    const void* gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
    // The pixels of a check-out made in the pre-render under `checkout_id`;
    // null when that layer parameter names no layer.
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
    // Gives a check-out back early; the host takes every one back after the
    // command in any case.
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};

// "PF GPU Device Suite", version 1: device memory behind a world.
constexpr const char* kPFGPUDeviceSuite = "PF GPU Device Suite";
constexpr int32_t kPFGPUDeviceSuiteVersion1 = 1;
struct PF_GPUDeviceSuite1 {
    PF_Err (*GetDeviceCount)(PF_ProgPtr effect_ref, A_u_long* device_count);
    PF_Err (*CreateGPUWorld)(PF_ProgPtr effect_ref, A_u_long device_index, A_long width, A_long height,
                             PF_PixelFormat pixel_format, PF_Boolean clear_pix, PF_EffectWorld** world);
    PF_Err (*DisposeGPUWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    // The device address of a world's pixels.
    PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* world, void** pixels);
};
