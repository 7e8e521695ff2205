// Our own declarations of the AEGP suites behind custom-UI frame access: an
// effect's handle, render options up- or downstream of it, the asynchronous
// render manager, frame receipts and the worlds they hold. Declarations only.
#pragma once

#include "sdk/ae_drawbot.h"
#include "sdk/ae_param_suites.h"
#include "sdk/ae_world.h"

// The host's objects; only the host looks inside them.
struct AEGP_EffectRefOpaque;
struct AEGP_LayerRenderOptionsOpaque;
struct AEGP_FrameReceiptOpaque;
struct AEGP_WorldOpaque;
typedef AEGP_EffectRefOpaque* AEGP_EffectRefH;
typedef AEGP_LayerRenderOptionsOpaque* AEGP_LayerRenderOptionsH;
typedef AEGP_FrameReceiptOpaque* AEGP_FrameReceiptH;
typedef AEGP_WorldOpaque* AEGP_WorldH;

// What a frame request is for; the manager keeps one frame per purpose.
typedef A_u_longlong AEGP_AsyncFrameRequestPurposeID;

// "AEGP Effect Suite", version 3.
constexpr const char* kAEGPEffectSuite = "AEGP Effect Suite";
constexpr int32_t kAEGPEffectSuiteVersion3 = 3;
struct AEGP_EffectSuite3 {
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
};

// "AEGP Layer Render Options Suite": the plug-ins probe version 1 and use
// version 2, whose table starts with the same calls.
constexpr const char* kAEGPLayerRenderOptionsSuite = "AEGP Layer Render Options Suite";
constexpr int32_t kAEGPLayerRenderOptionsSuiteVersion1 = 1;
constexpr int32_t kAEGPLayerRenderOptionsSuiteVersion2 = 2;
struct AEGP_LayerRenderOptionsSuite2 {
    // The options belong to the caller, who disposes of them.
    A_Err (*AEGP_NewFromUpstreamOfEffect)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                          AEGP_LayerRenderOptionsH* options);
    A_Err (*AEGP_NewFromDownstreamOfEffect)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                            AEGP_LayerRenderOptionsH* options);
    A_Err (*AEGP_Dispose)(AEGP_LayerRenderOptionsH options);
};

// "AEGP PF Interface Suite", version 1.
constexpr const char* kAEGPPFInterfaceSuite = "AEGP PF Interface Suite";
constexpr int32_t kAEGPPFInterfaceSuiteVersion1 = 1;
struct AEGP_PFInterfaceSuite1 {
    // The handle belongs to the caller, who disposes of it.
    A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                        AEGP_EffectRefH* effect);
};

// "AEGP Render Asyc Manager Suite", version 1 (the host's spelling).
constexpr const char* kAEGPRenderAsyncManagerSuite = "AEGP Render Asyc Manager Suite";
constexpr int32_t kAEGPRenderAsyncManagerSuiteVersion1 = 1;
struct AEGP_RenderAsyncManagerSuite1 {
    // The receipt, when one is given, belongs to the caller until checked in.
    A_Err (*AEGP_CheckoutOrRender_LayerFrame_AsyncManager)(PF_AsyncManagerP manager,
                                                           AEGP_AsyncFrameRequestPurposeID purpose_id,
                                                           AEGP_LayerRenderOptionsH options,
                                                           AEGP_FrameReceiptH* receipt);
};

// "AEGP World Suite", version 3.
constexpr const char* kAEGPWorldSuite = "AEGP World Suite";
constexpr int32_t kAEGPWorldSuiteVersion3 = 3;
struct AEGP_WorldSuite3 {
    // Describes the world as an effect world; the pixels stay the world's.
    A_Err (*AEGP_FillOutPFEffectWorld)(AEGP_WorldH world, PF_EffectWorld* effect_world);
};

// "AEGP Render Suite", version 5.
constexpr const char* kAEGPRenderSuite = "AEGP Render Suite";
constexpr int32_t kAEGPRenderSuiteVersion5 = 5;
struct AEGP_RenderSuite5 {
    // The world stays the receipt's; a receipt may hold none.
    A_Err (*AEGP_GetReceiptWorld)(AEGP_FrameReceiptH receipt, AEGP_WorldH* world);
    A_Err (*AEGP_CheckinFrame)(AEGP_FrameReceiptH receipt);
};
