// The simulated host's suites behind parameters and host queries: parameter
// UI refresh, the colour parameter suite, auxiliary channels, Premiere's
// application version, AEGP registration and the project, item, composition
// and colour-settings suites of the working-space gamma query.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ae_param_suites.h"

namespace qdh {

class Host;

class Param_Suites {
public:
    explicit Param_Suites(Host& host);
    ~Param_Suites();
    Param_Suites(const Param_Suites&) = delete;
    Param_Suites& operator=(const Param_Suites&) = delete;

    static Param_Suites& current();

    // A suite function (by its name, e.g. "PF_UpdateParamUI",
    // "AEGP_GetItemType") answers `code` from now on; 0 restores.
    void fail(const std::string& function, std::int32_t code);

    // ---- "PF Param Utils Suite" ----
    struct Ui_Update {
        PF_ParamIndex index;
        PF_ParamDef def;
    };
    std::vector<Ui_Update> ui_updates() const;
    void clear_ui_updates();

    // ---- "PF ColorParamSuite" ----
    // The full-precision colour the host answers for every colour; without
    // one it answers the record's bytes over 255.
    void set_float_colour(PF_PixelFloat colour);
    void clear_float_colour();

    // ---- "PF AE Channel Suite" ----
    // A channel the layer at `index` carries: width x height samples of the
    // given data type, one row of row_bytes bytes after the other.
    void add_channel(int index, PF_ChannelType type, PF_DataType data_type, A_long width, A_long height);
    std::int64_t channels_out() const;
    std::int64_t channel_checkins() const;

    // ---- "MediaCore App Info Suite" ----
    void set_app_version(A_u_long major, A_u_long minor, A_u_long patch);

    // ---- "AEGP Utility Suite" ----
    void set_plugin_id(AEGP_PluginID id);
    std::vector<std::string> registered_names() const;

    // ---- project, items, composition, colour settings ----
    // The first project's items in order (types such as AEGP_ItemType_COMP).
    void set_items(const std::vector<AEGP_ItemType>& types);
    void set_bit_depth(AEGP_ProjBitDepth depth);
    void set_gamma(A_FpShort gamma);
    // The composition the working-space profile was last asked for (null:
    // none), and the plug-in id it came with.
    AEGP_CompH profile_comp() const;
    AEGP_PluginID profile_plugin_id() const;
    // The composition handle of the item at position i.
    AEGP_CompH comp_of_item(std::size_t i) const;
    std::int64_t profiles_out() const;

    // One text per channel or colour profile the plug-in still holds.
    std::vector<std::string> problems() const;

    // The suite functions.
    std::int32_t code(const char* function) const;
    PF_Err update_param_ui(PF_ParamIndex index, const PF_ParamDef* def);
    PF_Err float_colour(const PF_ParamDef* def, PF_PixelFloat* colour);
    PF_Err channel_ref(PF_ParamIndex index, PF_ChannelType type, PF_Boolean* found, PF_ChannelRef* ref,
                       PF_ChannelDesc* desc);
    PF_Err checkout_channel(PF_ChannelRef* ref, PF_DataType data_type, PF_ChannelChunk* chunk);
    PF_Err checkin_channel(PF_ChannelRef* ref, PF_ChannelChunk* chunk);
    prSuiteError app_info(PrAppInfoSelector selector, void* info);
    A_Err register_with_aegp(const char* name, AEGP_PluginID* id);
    A_Err project_by_index(A_long index, AEGP_ProjectH* project);
    A_Err project_bit_depth(AEGP_ProjectH project, AEGP_ProjBitDepth* depth);
    A_Err first_item(AEGP_ProjectH project, AEGP_ItemH* item);
    A_Err next_item(AEGP_ProjectH project, AEGP_ItemH item, AEGP_ItemH* next);
    A_Err item_type(AEGP_ItemH item, AEGP_ItemType* type);
    A_Err comp_from_item(AEGP_ItemH item, AEGP_CompH* comp);
    A_Err new_working_space_profile(AEGP_PluginID id, AEGP_CompH comp, AEGP_ColorProfileP* profile);
    A_Err profile_gamma(AEGP_ConstColorProfileP profile, A_FpShort* gamma);
    A_Err dispose_profile(AEGP_ColorProfileP profile);

private:
    struct Channel {
        PF_ChannelType type;
        PF_DataType data_type;
        A_long width;
        A_long height;
        std::vector<unsigned char> samples;
    };
    int item_position(AEGP_ItemH item) const;

    Host& host;
    mutable std::mutex mutex;
    std::map<std::string, std::int32_t> failures;
    std::vector<Ui_Update> updates;
    bool has_float_colour = false;
    PF_PixelFloat float_colour_value{};
    std::map<int, std::vector<Channel>> channels;
    std::int64_t channels_checked_out = 0;
    std::int64_t channels_checked_in = 0;
    PrAppVersion app_version{5, 0, 2};
    AEGP_PluginID plugin_id = 7;
    std::vector<std::string> names;
    int project = 0;                       // its address is the project handle
    std::vector<AEGP_ItemType> items{AEGP_ItemType_FOLDER, AEGP_ItemType_COMP};
    std::vector<int> comps;                // one per item; addresses are the handles
    AEGP_ProjBitDepth bit_depth = AEGP_ProjBitDepth_16;
    A_FpShort gamma = 2.2f;
    AEGP_CompH last_comp = nullptr;
    AEGP_PluginID last_plugin_id = 0;
    std::map<const void*, int> profiles;   // live profiles
    std::int64_t next_profile = 1;
    std::vector<std::unique_ptr<int>> profile_storage;

    // Suite tables served through the broker.
    PF_ParamUtilsSuite2 param_utils{};
    PF_ColorParamSuite1 colour_param{};
    PF_ChannelSuite1 channel{};
    PrSDKAppInfoSuite2 app_info_suite{};
    AEGP_UtilitySuite7 utility{};
    AEGP_ProjSuite8 proj{};
    AEGP_ItemSuite10 item{};
    AEGP_CompSuite9 comp{};
    PF_ColorSettingsSuite3 colour_settings{};
};

} // namespace qdh
