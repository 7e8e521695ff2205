// Our own declarations of the custom-UI drawing suites: a context's drawing
// reference with its supplier and surface, images made from the plug-in's
// pixels, and the application suite's panel colour and invalidation.
// Declarations only.
#pragma once

#include "sdk/ae_custom_ui.h"

// The host's drawing objects; only the host looks inside them.
struct DRAWBOT_DrawOpaque;
struct DRAWBOT_SupplierOpaque;
struct DRAWBOT_SurfaceOpaque;
struct DRAWBOT_ImageOpaque;
struct DRAWBOT_ObjectOpaque;
typedef DRAWBOT_DrawOpaque* DRAWBOT_DrawRef;
typedef DRAWBOT_SupplierOpaque* DRAWBOT_SupplierRef;
typedef DRAWBOT_SurfaceOpaque* DRAWBOT_SurfaceRef;
typedef DRAWBOT_ImageOpaque* DRAWBOT_ImageRef;
// Any object the supplier made, as ReleaseObject takes it.
typedef DRAWBOT_ObjectOpaque* DRAWBOT_ObjectRef;

struct DRAWBOT_PointF32 {
    float x;
    float y;
};

// How the bytes of one pixel of an image buffer are laid out.
typedef A_long DRAWBOT_PixelLayout;
enum : DRAWBOT_PixelLayout {
    kDRAWBOT_PixelLayout_24RGB = 0,
    kDRAWBOT_PixelLayout_24BGR = 1,
    kDRAWBOT_PixelLayout_32RGB = 2, // four bytes X, R, G, B; the first byte is ignored
    kDRAWBOT_PixelLayout_32BGR = 3, // four bytes B, G, R, X; the last byte is ignored
    kDRAWBOT_PixelLayout_32ARGB_Straight = 4,
    kDRAWBOT_PixelLayout_32ARGB_Premul = 5,
    kDRAWBOT_PixelLayout_32BGRA_Straight = 6,
    kDRAWBOT_PixelLayout_32BGRA_Premul = 7,
};

typedef A_long DRAWBOT_InterpolationPolicy;
enum : DRAWBOT_InterpolationPolicy {
    kDRAWBOT_InterpolationPolicy_None = 0,
    kDRAWBOT_InterpolationPolicy_Med = 1,
    kDRAWBOT_InterpolationPolicy_High = 2,
};

typedef A_long DRAWBOT_AntiAliasPolicy;
enum : DRAWBOT_AntiAliasPolicy {
    kDRAWBOT_AntiAliasPolicy_None = 0,
    kDRAWBOT_AntiAliasPolicy_Medium = 1,
    kDRAWBOT_AntiAliasPolicy_High = 2,
};

// "DRAWBOT Draw Suite", version 1: the parts of a drawing reference.
constexpr const char* kDRAWBOT_DrawSuite = "DRAWBOT Draw Suite";
constexpr int32_t kDRAWBOT_DrawSuite_Version1 = 1;
struct DRAWBOT_DrawbotSuite1 {
    SPErr (*GetSupplier)(DRAWBOT_DrawRef draw_ref, DRAWBOT_SupplierRef* supplier);
    SPErr (*GetSurface)(DRAWBOT_DrawRef draw_ref, DRAWBOT_SurfaceRef* surface);
};

// "DRAWBOT Supplier Suite", version 1: objects made by the host for drawing.
constexpr const char* kDRAWBOT_SupplierSuite = "DRAWBOT Supplier Suite";
constexpr int32_t kDRAWBOT_SupplierSuite_Version1 = 1;
struct DRAWBOT_SupplierSuite1 {
    // The host copies the pixels; the image is the caller's until released.
    SPErr (*NewImageFromBuffer)(DRAWBOT_SupplierRef supplier, int width, int height, int row_bytes,
                                DRAWBOT_PixelLayout layout, const void* pixels,
                                DRAWBOT_ImageRef* image);
    SPErr (*ReleaseObject)(DRAWBOT_ObjectRef object);
};

// "DRAWBOT Surface Suite", version 1: drawing onto the panel.
constexpr const char* kDRAWBOT_SurfaceSuite = "DRAWBOT Surface Suite";
constexpr int32_t kDRAWBOT_SurfaceSuite_Version1 = 1;
struct DRAWBOT_SurfaceSuite1 {
    SPErr (*SetInterpolationPolicy)(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy policy);
    SPErr (*SetAntiAliasPolicy)(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy);
    // Draws the image one to one with its top-left pixel at origin.
    SPErr (*DrawImage)(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                       float opacity);
};

// The asynchronous render manager of a custom-UI context (frame access).
struct PF_AsyncManager;
typedef PF_AsyncManager* PF_AsyncManagerP;

// "PF Effect Custom UI Suite": version 1 for drawing, version 2 adds the
// context's asynchronous render manager.
constexpr const char* kPFEffectCustomUISuite = "PF Effect Custom UI Suite";
constexpr int32_t kPFEffectCustomUISuiteVersion1 = 1;
constexpr int32_t kPFEffectCustomUISuiteVersion2 = 2;
struct PF_EffectCustomUISuite1 {
    PF_Err (*PF_GetDrawingReference)(const PF_ContextH context, DRAWBOT_DrawRef* draw_ref);
};
struct PF_EffectCustomUISuite2 {
    PF_Err (*PF_GetDrawingReference)(const PF_ContextH context, DRAWBOT_DrawRef* draw_ref);
    PF_Err (*PF_GetContextAsyncManager)(PF_InData* in_data, PF_EventExtra* extra,
                                        PF_AsyncManagerP* manager);
};

// A colour of the application's interface, 16 bits a component.
struct PF_App_Color {
    A_u_short red;
    A_u_short green;
    A_u_short blue;
};

// "PF AE App Suite", version 6.
constexpr const char* kPFAppSuite = "PF AE App Suite";
constexpr int32_t kPFAppSuiteVersion6 = 6;
struct PF_AppSuite6 {
    // The background colour of the host's panels.
    PF_Err (*PF_AppGetBgColor)(PF_App_Color* color);
    // Asks the host to redraw the rectangle of the context's control; a null
    // rectangle stands for the whole control.
    PF_Err (*PF_InvalidateRect)(const PF_ContextH context, const PF_Rect* rect);
};
