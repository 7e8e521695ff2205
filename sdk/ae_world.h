// Our own declarations of the host's image records, pixel-format codes and
// the world, pixel-format and handle suites. Declarations only.
#pragma once

#include "sdk/ae_effect.h"

struct PF_LRect {
    A_long left;
    A_long top;
    A_long right;
    A_long bottom;
};
typedef PF_LRect PF_Rect;
typedef PF_LRect PF_UnionableRect;

enum : A_long {
    PF_WorldFlag_DEEP = 1L << 0,     // 16 bits a channel
    PF_WorldFlag_WRITEABLE = 1L << 1,
};

// One image as the host lends it: rows of rowbytes bytes (rowbytes may exceed
// width times the pixel size; the host pads rows to its own alignment).
struct PF_LayerDef {
    A_long reserved0;
    A_long world_flags;
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_UnionableRect extent_hint;
    void* platform_ref;
    PF_RationalScale pix_aspect_ratio;
    A_long origin_x;
    A_long origin_y;
    A_long dephault;
};
typedef PF_LayerDef PF_EffectWorld;

// Pixel formats in the After Effects world suite.
typedef A_long PF_PixelFormat;
enum : PF_PixelFormat {
    PF_PixelFormat_ARGB32 = PF_FOURCC('b', 'g', 'r', 'a'),      // 0x62677261, 8-bit ARGB
    PF_PixelFormat_ARGB64 = PF_FOURCC('6', '1', 'e', 'a'),      // 0x36316561, 16-bit ARGB (0..32768)
    PF_PixelFormat_ARGB128 = PF_FOURCC('2', '3', 'e', 'a'),     // 0x32336561, float ARGB
    PF_PixelFormat_GPU_BGRA128 = PF_FOURCC('A', 'D', 'C', '@'), // 0x41444340, float BGRA on a device
    PF_PixelFormat_INVALID = PF_FOURCC('b', 'a', 'd', 'f'),
};

// Pixel formats in the Premiere pixel-format suite.
typedef A_long PrPixelFormat;
enum : PrPixelFormat {
    PrPixelFormat_BGRA_4444_8u = PF_FOURCC('a', 'r', 'g', 'b'),  // 0x61726762
    PrPixelFormat_BGRA_4444_16u = PF_FOURCC('a', 'r', 'g', 'B'), // 0x61726742
    PrPixelFormat_BGRA_4444_32f = PF_FOURCC('a', 'r', 'G', 'B'), // 0x61724742
    PrPixelFormat_ARGB_4444_8u = PF_FOURCC('b', 'g', 'r', 'a'),  // 0x62677261
    PrPixelFormat_VUYA_4444_8u = PF_FOURCC('a', 'y', 'u', 'v'),  // a YUV format the plug-ins do not render
};

// "PF World Suite", version 2.
constexpr const char* kPFWorldSuite = "PF World Suite";
constexpr int32_t kPFWorldSuiteVersion2 = 2;
struct PF_WorldSuite2 {
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                          PF_PixelFormat pixel_format, PF_EffectWorld* world);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// "PF Pixel Format Suite", version 1 (Premiere).
constexpr const char* kPFPixelFormatSuite = "PF Pixel Format Suite";
constexpr int32_t kPFPixelFormatSuiteVersion1 = 1;
struct PF_PixelFormatSuite1 {
    PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat pixel_format);
    PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
    PF_Err (*NewWorldOfPixelFormat)(PF_ProgPtr effect_ref, A_u_long width, A_u_long height,
                                    A_long flags, PrPixelFormat pixel_format, PF_EffectWorld* world);
    PF_Err (*DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_Err (*GetPixelFormat)(PF_EffectWorld* world, PrPixelFormat* pixel_format);
};

// "PF Handle Suite", version 2: the host's movable memory.
constexpr const char* kPFHandleSuite = "PF Handle Suite";
constexpr int32_t kPFHandleSuiteVersion2 = 2;
struct PF_HandleSuite2 {
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    A_u_longlong (*host_get_handle_size)(PF_Handle handle);
};

// What a smart-render check-out of a layer reports about it.
struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    PF_Boolean opaque;
    A_long ref_width;
    A_long ref_height;
};
