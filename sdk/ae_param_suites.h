// Our own declarations of the suites behind parameters and host queries: the
// parameter utilities, the colour parameter suite, auxiliary channels, the
// Premiere application information, AEGP registration and the project, item,
// composition and colour-settings suites of the working-space gamma query.
// Declarations only.
#pragma once

#include "sdk/ae_params.h"

// "PF Param Utils Suite", version 2.
constexpr const char* kPFParamUtilsSuite = "PF Param Utils Suite";
constexpr int32_t kPFParamUtilsSuiteVersion2 = 2;
struct PF_ParamUtilsSuite2 {
    // Redraws a control from the given parameter array entry.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* param);
};

// "PF ColorParamSuite", version 1 (no blank before "Suite").
constexpr const char* kPFColorParamSuite = "PF ColorParamSuite";
constexpr int32_t kPFColorParamSuiteVersion1 = 1;
struct PF_ColorParamSuite1 {
    // The colour of a checked-out colour parameter at full precision.
    PF_Err (*PF_GetFloatingPointColorFromColorDef)(PF_ProgPtr effect_ref, const PF_ParamDef* color_def,
                                                   PF_PixelFloat* color);
};

// Auxiliary channels ("PF AE Channel Suite", version 1).
typedef A_long PF_ChannelType;
typedef A_long PF_DataType;
constexpr PF_ChannelType PF_ChannelType_DEPTH = PF_FOURCC('D', 'P', 'T', 'H');
constexpr PF_DataType PF_DataType_FLOAT = PF_FOURCC('F', 'L', 'T', '4');
constexpr PF_DataType PF_DataType_DOUBLE = PF_FOURCC('D', 'B', 'L', '8');

struct PF_ChannelRef {
    A_longlong opaque[8];
};
typedef PF_ChannelRef* PF_ChannelRefPtr;

struct PF_ChannelDesc {
    PF_ChannelType channel_type;
    A_char name[64];
    PF_DataType data_type;
    A_long dimension;
};

struct PF_ChannelChunk {
    PF_ChannelRef channel_ref;
    A_long widthL;
    A_long heightL;
    A_long dimensionL;
    A_long row_bytesL;
    PF_DataType data_type;
    PF_Handle dataH;
    void* dataPV;
};

constexpr const char* kPFChannelSuite = "PF AE Channel Suite";
constexpr int32_t kPFChannelSuiteVersion1 = 1;
struct PF_ChannelSuite1 {
    PF_Err (*PF_GetLayerChannelCount)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, A_long* num_channels);
    PF_Err (*PF_GetLayerChannelIndexedRefAndDesc)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                                  A_long channel_index, PF_Boolean* found,
                                                  PF_ChannelRef* channel_ref, PF_ChannelDesc* channel_desc);
    PF_Err (*PF_GetLayerChannelTypedRefAndDesc)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                                                PF_ChannelType channel_type, PF_Boolean* found,
                                                PF_ChannelRef* channel_ref, PF_ChannelDesc* channel_desc);
    PF_Err (*PF_CheckoutLayerChannel)(PF_ProgPtr effect_ref, PF_ChannelRefPtr channel_ref, A_long what_time,
                                      A_long duration, A_u_long time_scale, PF_DataType data_type,
                                      PF_ChannelChunk* channel_chunk);
    PF_Err (*PF_CheckinLayerChannel)(PF_ProgPtr effect_ref, PF_ChannelRefPtr channel_ref,
                                     PF_ChannelChunk* channel_chunk);
};

// Premiere's application information ("MediaCore App Info Suite", version 2).
typedef A_long PrAppInfoSelector;
enum : PrAppInfoSelector { kAppInfo_AppFourCC = 0, kAppInfo_Version = 1 };

struct PrAppVersion {
    A_u_long major;
    A_u_long minor;
    A_u_long patch;
};

constexpr const char* kPrSDKAppInfoSuite = "MediaCore App Info Suite";
constexpr int32_t kPrSDKAppInfoSuiteVersion2 = 2;
struct PrSDKAppInfoSuite2 {
    // For kAppInfo_Version the record is a PrAppVersion.
    prSuiteError (*GetAppInfo)(PrAppInfoSelector selector, void* app_info);
};

// AEGP values.
typedef A_long AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;
struct AEGP_Project;
struct AEGP_Item;
struct AEGP_Comp;
struct AEGP_ColorProfile;
typedef AEGP_Project* AEGP_ProjectH;
typedef AEGP_Item* AEGP_ItemH;
typedef AEGP_Comp* AEGP_CompH;
typedef AEGP_ColorProfile* AEGP_ColorProfileP;
typedef const AEGP_ColorProfile* AEGP_ConstColorProfileP;

typedef A_short AEGP_ProjBitDepth;
enum : AEGP_ProjBitDepth { AEGP_ProjBitDepth_8 = 0, AEGP_ProjBitDepth_16 = 1, AEGP_ProjBitDepth_32 = 2 };

typedef A_short AEGP_ItemType;
enum : AEGP_ItemType {
    AEGP_ItemType_NONE = 0,
    AEGP_ItemType_FOLDER = 1,
    AEGP_ItemType_COMP = 2,
    AEGP_ItemType_SOLID = 3,
    AEGP_ItemType_FOOTAGE = 4,
};

// "AEGP Utility Suite", version 7: registration with the plug-in manager.
constexpr const char* kAEGPUtilitySuite = "AEGP Utility Suite";
constexpr int32_t kAEGPUtilitySuiteVersion7 = 7;
struct AEGP_UtilitySuite7 {
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const char* plugin_name,
                                   AEGP_PluginID* plugin_id);
};

// "AEGP Proj Suite", version 8.
constexpr const char* kAEGPProjSuite = "AEGP Proj Suite";
constexpr int32_t kAEGPProjSuiteVersion8 = 8;
struct AEGP_ProjSuite8 {
    A_Err (*AEGP_GetNumProjects)(A_long* num_projects);
    A_Err (*AEGP_GetProjectByIndex)(A_long project_index, AEGP_ProjectH* project);
    A_Err (*AEGP_GetProjectBitDepth)(AEGP_ProjectH project, AEGP_ProjBitDepth* bit_depth);
};

// "AEGP Item Suite", version 10.
constexpr const char* kAEGPItemSuite = "AEGP Item Suite";
constexpr int32_t kAEGPItemSuiteVersion10 = 10;
struct AEGP_ItemSuite10 {
    A_Err (*AEGP_GetFirstProjItem)(AEGP_ProjectH project, AEGP_ItemH* item);
    // A null next item marks the end of the list.
    A_Err (*AEGP_GetNextProjItem)(AEGP_ProjectH project, AEGP_ItemH item, AEGP_ItemH* next_item);
    A_Err (*AEGP_GetItemType)(AEGP_ItemH item, AEGP_ItemType* type);
};

// "AEGP Comp Suite", version 9.
constexpr const char* kAEGPCompSuite = "AEGP Comp Suite";
constexpr int32_t kAEGPCompSuiteVersion9 = 9;
struct AEGP_CompSuite9 {
    A_Err (*AEGP_GetCompFromItem)(AEGP_ItemH item, AEGP_CompH* comp);
};

// "PF Color Settings Suite", version 3: the working space of a composition.
constexpr const char* kPFColorSettingsSuite = "PF Color Settings Suite";
constexpr int32_t kPFColorSettingsSuiteVersion3 = 3;
struct PF_ColorSettingsSuite3 {
    // The profile belongs to the caller, who disposes of it.
    A_Err (*AEGP_GetNewWorkingSpaceColorProfile)(AEGP_PluginID plugin_id, AEGP_CompH comp,
                                                 AEGP_ColorProfileP* profile);
    A_Err (*AEGP_GetColorProfileApproximateGamma)(AEGP_ConstColorProfileP profile, A_FpShort* gamma);
    A_Err (*AEGP_DisposeColorProfile)(AEGP_ColorProfileP profile);
};
