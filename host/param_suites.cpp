// The simulated host's parameter and query suites.
#include "host/param_suites.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "host/host.h"
#include "host/params.h"

namespace qdh {

namespace {

// channel_ref writes this into the first word of a reference, and checkout_channel refuses
// references without it, such as a zeroed one.
constexpr A_longlong channel_magic = 0x4348414E; // marks a reference this host made

// Short access for the callbacks below; throws std::logic_error when no Param_Suites is
// registered.
Param_Suites& S() { return Param_Suites::current(); }

PF_Err cb_update_ui(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    return S().update_param_ui(index, def);
}
PF_Err cb_float_colour(PF_ProgPtr, const PF_ParamDef* def, PF_PixelFloat* colour) {
    return S().float_colour(def, colour);
}
// The count and the lookup by position report no channels, whatever add_channel has set up.
// Channels are found by type, through cb_channel_typed.
PF_Err cb_channel_count(PF_ProgPtr, PF_ParamIndex, A_long* count) {
    if (count) *count = 0;
    return PF_Err_NONE;
}
PF_Err cb_channel_indexed(PF_ProgPtr, PF_ParamIndex, A_long, PF_Boolean* found, PF_ChannelRef*, PF_ChannelDesc*) {
    if (found) *found = 0;
    return PF_Err_NONE;
}
PF_Err cb_channel_typed(PF_ProgPtr, PF_ParamIndex index, PF_ChannelType type, PF_Boolean* found,
                        PF_ChannelRef* ref, PF_ChannelDesc* desc) {
    return S().channel_ref(index, type, found, ref, desc);
}
PF_Err cb_channel_checkout(PF_ProgPtr, PF_ChannelRefPtr ref, A_long, A_long, A_u_long, PF_DataType data_type,
                           PF_ChannelChunk* chunk) {
    return S().checkout_channel(ref, data_type, chunk);
}
PF_Err cb_channel_checkin(PF_ProgPtr, PF_ChannelRefPtr ref, PF_ChannelChunk* chunk) {
    return S().checkin_channel(ref, chunk);
}
prSuiteError cb_app_info(PrAppInfoSelector selector, void* info) { return S().app_info(selector, info); }
A_Err cb_register(AEGP_GlobalRefcon, const char* name, AEGP_PluginID* id) { return S().register_with_aegp(name, id); }
// One project, matching project_by_index, which accepts index 0 alone. The count is written even
// when a fault code is set for this call.
A_Err cb_num_projects(A_long* n) {
    if (n) *n = 1;
    return S().code("AEGP_GetNumProjects");
}
A_Err cb_project(A_long index, AEGP_ProjectH* project) { return S().project_by_index(index, project); }
A_Err cb_bit_depth(AEGP_ProjectH project, AEGP_ProjBitDepth* depth) { return S().project_bit_depth(project, depth); }
A_Err cb_first_item(AEGP_ProjectH project, AEGP_ItemH* item) { return S().first_item(project, item); }
A_Err cb_next_item(AEGP_ProjectH project, AEGP_ItemH item, AEGP_ItemH* next) {
    return S().next_item(project, item, next);
}
A_Err cb_item_type(AEGP_ItemH item, AEGP_ItemType* type) { return S().item_type(item, type); }
A_Err cb_comp(AEGP_ItemH item, AEGP_CompH* comp) { return S().comp_from_item(item, comp); }
A_Err cb_new_profile(AEGP_PluginID id, AEGP_CompH comp, AEGP_ColorProfileP* profile) {
    return S().new_working_space_profile(id, comp, profile);
}
A_Err cb_gamma(AEGP_ConstColorProfileP profile, A_FpShort* gamma) { return S().profile_gamma(profile, gamma); }
A_Err cb_dispose_profile(AEGP_ColorProfileP profile) { return S().dispose_profile(profile); }

// Eight bytes for doubles, four for any other type. The buffer size in add_channel and the row
// bytes in checkout_channel both come from here, so they must keep using the same figure.
std::int64_t sample_bytes(PF_DataType type) { return type == PF_DataType_DOUBLE ? 8 : 4; }

} // namespace

Param_Suites::Param_Suites(Host& host_) : host(host_) {
    param_utils.PF_UpdateParamUI = &cb_update_ui;
    colour_param.PF_GetFloatingPointColorFromColorDef = &cb_float_colour;
    channel.PF_GetLayerChannelCount = &cb_channel_count;
    channel.PF_GetLayerChannelIndexedRefAndDesc = &cb_channel_indexed;
    channel.PF_GetLayerChannelTypedRefAndDesc = &cb_channel_typed;
    channel.PF_CheckoutLayerChannel = &cb_channel_checkout;
    channel.PF_CheckinLayerChannel = &cb_channel_checkin;
    app_info_suite.GetAppInfo = &cb_app_info;
    utility.AEGP_RegisterWithAEGP = &cb_register;
    proj.AEGP_GetNumProjects = &cb_num_projects;
    proj.AEGP_GetProjectByIndex = &cb_project;
    proj.AEGP_GetProjectBitDepth = &cb_bit_depth;
    item.AEGP_GetFirstProjItem = &cb_first_item;
    item.AEGP_GetNextProjItem = &cb_next_item;
    item.AEGP_GetItemType = &cb_item_type;
    comp.AEGP_GetCompFromItem = &cb_comp;
    colour_settings.AEGP_GetNewWorkingSpaceColorProfile = &cb_new_profile;
    colour_settings.AEGP_GetColorProfileApproximateGamma = &cb_gamma;
    colour_settings.AEGP_DisposeColorProfile = &cb_dispose_profile;
    // Item handles are addresses of slots in `comps`, so it needs one slot per entry of `items`
    // before the first query.
    comps.assign(items.size(), 0);

    // Every suite added here is removed in the destructor under the same name and version; keep
    // the two lists in step, since the broker is given pointers to members of this object.
    Suite_Broker& broker = host.broker();
    broker.add(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &param_utils);
    broker.add(kPFColorParamSuite, kPFColorParamSuiteVersion1, &colour_param);
    broker.add(kPFChannelSuite, kPFChannelSuiteVersion1, &channel);
    broker.add(kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion2, &app_info_suite);
    broker.add(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7, &utility);
    broker.add(kAEGPProjSuite, kAEGPProjSuiteVersion8, &proj);
    broker.add(kAEGPItemSuite, kAEGPItemSuiteVersion10, &item);
    broker.add(kAEGPCompSuite, kAEGPCompSuiteVersion9, &comp);
    broker.add(kPFColorSettingsSuite, kPFColorSettingsSuiteVersion3, &colour_settings);
    // Lets the host's ledger query report channels and colour profiles the plug-in still holds.
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Param_Suites>::set(this);
}

Param_Suites::~Param_Suites() {
    Suite_Broker& broker = host.broker();
    broker.remove(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
    broker.remove(kPFColorParamSuite, kPFColorParamSuiteVersion1);
    broker.remove(kPFChannelSuite, kPFChannelSuiteVersion1);
    broker.remove(kPrSDKAppInfoSuite, kPrSDKAppInfoSuiteVersion2);
    broker.remove(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7);
    broker.remove(kAEGPProjSuite, kAEGPProjSuiteVersion8);
    broker.remove(kAEGPItemSuite, kAEGPItemSuiteVersion10);
    broker.remove(kAEGPCompSuite, kAEGPCompSuiteVersion9);
    broker.remove(kPFColorSettingsSuite, kPFColorSettingsSuiteVersion3);
    Current_Service<Param_Suites>::clear(this);
}

Param_Suites& Param_Suites::current() { return Current_Service<Param_Suites>::get("parameter suites"); }

// Entry points look their code up by exact function name, so a name that none of them asks for is
// stored without effect. A code of 0 removes the entry, which code() then reads as no fault.
void Param_Suites::fail(const std::string& function, std::int32_t c) {
    std::lock_guard<std::mutex> guard(mutex);
    if (c == 0)
        failures.erase(function);
    else
        failures[function] = c;
}

// Takes the mutex itself, and std::mutex is not recursive. Entry points therefore call it before
// they lock; calling it with the mutex held would deadlock.
std::int32_t Param_Suites::code(const char* function) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = failures.find(function);
    return found == failures.end() ? 0 : found->second;
}

// ---- parameter UI ----

std::vector<Param_Suites::Ui_Update> Param_Suites::ui_updates() const {
    // The result is a copy made under the lock, so a test can walk it while the plug-in goes on
    // adding updates.
    std::lock_guard<std::mutex> guard(mutex);
    return updates;
}

void Param_Suites::clear_ui_updates() {
    std::lock_guard<std::mutex> guard(mutex);
    updates.clear();
}

PF_Err Param_Suites::update_param_ui(PF_ParamIndex index, const PF_ParamDef* def) {
    // A forced failure returns before anything is logged or shown, so ui_updates() lists accepted
    // calls only.
    if (const PF_Err err = code("PF_UpdateParamUI")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    updates.push_back({index, *def});
    // Runs with this object's mutex held, so Params::show must not call back into a method here
    // that locks.
    host.service<Params>().show(index, *def);
    return PF_Err_NONE;
}

// ---- colour ----

void Param_Suites::set_float_colour(PF_PixelFloat colour) {
    std::lock_guard<std::mutex> guard(mutex);
    has_float_colour = true;
    float_colour_value = colour;
}

// Only the flag is cleared; float_colour then goes back to converting the parameter's own 8-bit
// value.
void Param_Suites::clear_float_colour() {
    std::lock_guard<std::mutex> guard(mutex);
    has_float_colour = false;
}

PF_Err Param_Suites::float_colour(const PF_ParamDef* def, PF_PixelFloat* colour) {
    if (const PF_Err err = code("PF_GetFloatingPointColorFromColorDef")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    // Checked before the preset colour is considered, so a parameter of another type fails even
    // when set_float_colour has been called.
    if (def == nullptr || colour == nullptr || def->param_type != PF_Param_COLOR) return PF_Err_BAD_CALLBACK_PARAM;
    // The preset colour is given for any colour parameter, whichever one is asked about. It is
    // passed on unscaled, so values above 1 reach the plug-in as they are.
    if (has_float_colour) {
        *colour = float_colour_value;
        return PF_Err_NONE;
    }
    // Maps 0..255 to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
    colour->alpha = def->u.cd.value.alpha / 255.0f;
    colour->red = def->u.cd.value.red / 255.0f;
    colour->green = def->u.cd.value.green / 255.0f;
    colour->blue = def->u.cd.value.blue / 255.0f;
    return PF_Err_NONE;
}

// ---- channels ----

void Param_Suites::add_channel(int index, PF_ChannelType type, PF_DataType data_type, A_long width, A_long height) {
    std::lock_guard<std::mutex> guard(mutex);
    Channel c{type, data_type, width, height, {}};
    // Samples start at zero, packed without row padding. A 10 by 4 channel of doubles takes 10 * 4
    // * 8 = 320 bytes.
    c.samples.assign(static_cast<std::size_t>(width * height * sample_bytes(data_type)), 0);
    // Channels are appended per layer index, and their position in this list becomes part of the
    // references channel_ref hands out. Removing or reordering entries would make older references
    // name another channel.
    channels[index].push_back(std::move(c));
}

std::int64_t Param_Suites::channels_out() const {
    std::lock_guard<std::mutex> guard(mutex);
    return channels_checked_out - channels_checked_in;
}

std::int64_t Param_Suites::channel_checkins() const {
    std::lock_guard<std::mutex> guard(mutex);
    return channels_checked_in;
}

// Finding no channel is a success with `found` at 0, not an error; `ref` and `desc` are then left
// untouched. When a layer has several channels of one type, the first one added wins.
PF_Err Param_Suites::channel_ref(PF_ParamIndex index, PF_ChannelType type, PF_Boolean* found, PF_ChannelRef* ref,
                                 PF_ChannelDesc* desc) {
    if (const PF_Err err = code("PF_GetLayerChannelTypedRefAndDesc")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (found == nullptr || ref == nullptr || desc == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *found = 0;
    auto layer = channels.find(index);
    if (layer == channels.end()) return PF_Err_NONE;
    for (std::size_t i = 0; i < layer->second.size(); ++i) {
        const Channel& c = layer->second[i];
        if (c.type != type) continue;
        *found = 1;
        // Cleared first so that words and fields not set below read as zero instead of whatever
        // the plug-in's memory held.
        std::memset(ref, 0, sizeof *ref);
        ref->opaque[0] = channel_magic;
        // The reference carries the layer index and the list position, which checkout_channel uses
        // to find the channel again. The second channel added to layer 3 gets 3 and 1.
        ref->opaque[1] = index;
        ref->opaque[2] = static_cast<A_longlong>(i);
        std::memset(desc, 0, sizeof *desc);
        desc->channel_type = c.type;
        desc->data_type = c.data_type;
        desc->dimension = 1;
        return PF_Err_NONE;
    }
    return PF_Err_NONE;
}

PF_Err Param_Suites::checkout_channel(PF_ChannelRef* ref, PF_DataType data_type, PF_ChannelChunk* chunk) {
    if (const PF_Err err = code("PF_CheckoutLayerChannel")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    // The magic is read only after the null tests, and the remaining words only once the magic
    // matches.
    if (ref == nullptr || chunk == nullptr || ref->opaque[0] != channel_magic) return PF_Err_BAD_CALLBACK_PARAM;
    auto layer = channels.find(static_cast<int>(ref->opaque[1]));
    // The position comes back from the plug-in, so it is checked against the list before use; the
    // sign test comes first because a negative value would turn huge in the unsigned cast.
    if (layer == channels.end() || ref->opaque[2] < 0 ||
        static_cast<std::size_t>(ref->opaque[2]) >= layer->second.size())
        return PF_Err_BAD_CALLBACK_PARAM;
    Channel& c = layer->second[static_cast<std::size_t>(ref->opaque[2])];
    // Samples are not converted: the plug-in must ask for the type that channel_ref put in the
    // description.
    if (c.data_type != data_type) return PF_Err_BAD_CALLBACK_PARAM;
    std::memset(chunk, 0, sizeof *chunk);
    chunk->channel_ref = *ref;
    chunk->widthL = c.width;
    chunk->heightL = c.height;
    chunk->dimensionL = 1;
    // Rows follow each other without padding, as add_channel laid them out: 10 doubles give 80
    // bytes.
    chunk->row_bytesL = static_cast<A_long>(c.width * sample_bytes(c.data_type));
    chunk->data_type = c.data_type;
    // Points straight at the channel's own samples, not at a copy, so writes by the plug-in show
    // up in later check-outs. A channel without samples gives null.
    chunk->dataPV = c.samples.empty() ? nullptr : c.samples.data();
    // Counted last, so a check-out that failed leaves nothing for the plug-in to check in.
    ++channels_checked_out;
    return PF_Err_NONE;
}

PF_Err Param_Suites::checkin_channel(PF_ChannelRef*, PF_ChannelChunk* chunk) {
    std::lock_guard<std::mutex> guard(mutex);
    if (chunk == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Counted before the fault is looked up, so a check-in told to fail still balances its
    // check-out. The reference is ignored: the ledger compares totals and does not match
    // individual channels.
    ++channels_checked_in;
    // Reads `failures` directly because code() would lock the mutex this method already holds.
    auto found = failures.find("PF_CheckinLayerChannel");
    return found == failures.end() ? PF_Err_NONE : found->second;
}

// ---- Premiere version and AEGP registration ----

void Param_Suites::set_app_version(A_u_long major, A_u_long minor, A_u_long patch) {
    std::lock_guard<std::mutex> guard(mutex);
    app_version = {major, minor, patch};
}

prSuiteError Param_Suites::app_info(PrAppInfoSelector selector, void* info) {
    if (const std::int32_t err = code("GetAppInfo")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    // The version is the one selector answered, and the cast below relies on it: `info` must then
    // point at a PrAppVersion.
    if (selector != kAppInfo_Version || info == nullptr) return suiteError_InvalidParms;
    *static_cast<PrAppVersion*>(info) = app_version;
    return suiteError_NoError;
}

void Param_Suites::set_plugin_id(AEGP_PluginID id) {
    std::lock_guard<std::mutex> guard(mutex);
    plugin_id = id;
}

std::vector<std::string> Param_Suites::registered_names() const {
    std::lock_guard<std::mutex> guard(mutex);
    return names;
}

A_Err Param_Suites::register_with_aegp(const char* name, AEGP_PluginID* id) {
    if (const A_Err err = code("AEGP_RegisterWithAEGP")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (name == nullptr || id == nullptr) return A_Err_GENERIC;
    // Only registrations that succeed are recorded, repeats included. Each gets the same id, the
    // one last set with set_plugin_id.
    names.emplace_back(name);
    *id = plugin_id;
    return A_Err_NONE;
}

// ---- project, items, composition, colour settings ----

void Param_Suites::set_items(const std::vector<AEGP_ItemType>& types) {
    std::lock_guard<std::mutex> guard(mutex);
    items = types;
    // Keeps `comps` as long as `items`; item_type and comp_from_item use a position found in one
    // to index the other.
    comps.assign(items.size(), 0);
}

void Param_Suites::set_bit_depth(AEGP_ProjBitDepth depth) {
    std::lock_guard<std::mutex> guard(mutex);
    bit_depth = depth;
}

void Param_Suites::set_gamma(A_FpShort g) {
    std::lock_guard<std::mutex> guard(mutex);
    gamma = g;
}

// The composition passed to the latest successful new_working_space_profile call, so a test can
// compare it with comp_of_item.
AEGP_CompH Param_Suites::profile_comp() const {
    std::lock_guard<std::mutex> guard(mutex);
    return last_comp;
}

AEGP_PluginID Param_Suites::profile_plugin_id() const {
    std::lock_guard<std::mutex> guard(mutex);
    return last_plugin_id;
}

// Gives the handle comp_from_item would hand out for item i, without checking that the item is a
// composition. An index past the end throws std::out_of_range. The const_cast only serves to form
// the handle; nothing is written through it here.
AEGP_CompH Param_Suites::comp_of_item(std::size_t i) const {
    std::lock_guard<std::mutex> guard(mutex);
    return reinterpret_cast<AEGP_CompH>(const_cast<int*>(&comps.at(i)));
}

// Counts profiles created and not yet disposed of, as problems() does.
std::int64_t Param_Suites::profiles_out() const {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<std::int64_t>(profiles.size());
}

// The caller must hold the mutex. Addresses are only compared and the handle is never
// dereferenced, so a null or made-up handle simply gives -1.
int Param_Suites::item_position(AEGP_ItemH handle) const {
    // Item handles are the addresses of the items' composition slots.
    for (std::size_t i = 0; i < comps.size(); ++i)
        if (reinterpret_cast<const void*>(&comps[i]) == reinterpret_cast<const void*>(handle))
            return static_cast<int>(i);
    return -1;
}

A_Err Param_Suites::project_by_index(A_long index, AEGP_ProjectH* out) {
    if (const A_Err err = code("AEGP_GetProjectByIndex")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    // The handle is the address of a member, so it stays the same for the life of this object, and
    // the other calls recognise it by comparing addresses.
    if (index != 0 || out == nullptr) return A_Err_GENERIC;
    *out = reinterpret_cast<AEGP_ProjectH>(&project);
    return A_Err_NONE;
}

A_Err Param_Suites::project_bit_depth(AEGP_ProjectH p, AEGP_ProjBitDepth* depth) {
    if (const A_Err err = code("AEGP_GetProjectBitDepth")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (p != reinterpret_cast<AEGP_ProjectH>(&project) || depth == nullptr) return A_Err_GENERIC;
    *depth = bit_depth;
    return A_Err_NONE;
}

// An empty project answers success with a null item, which is how a plug-in's walk ends before it
// starts.
A_Err Param_Suites::first_item(AEGP_ProjectH p, AEGP_ItemH* out) {
    if (const A_Err err = code("AEGP_GetFirstProjItem")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (p != reinterpret_cast<AEGP_ProjectH>(&project) || out == nullptr) return A_Err_GENERIC;
    *out = comps.empty() ? nullptr : reinterpret_cast<AEGP_ItemH>(&comps[0]);
    return A_Err_NONE;
}

A_Err Param_Suites::next_item(AEGP_ProjectH p, AEGP_ItemH current_item, AEGP_ItemH* next) {
    if (const A_Err err = code("AEGP_GetNextProjItem")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    const int position = item_position(current_item);
    // A null current item is an error, because item_position gives -1 for it; a walk has to stop
    // at the first null it receives.
    if (p != reinterpret_cast<AEGP_ProjectH>(&project) || position < 0 || next == nullptr) return A_Err_GENERIC;
    // With three items, the walk gets slot 0 from first_item, then slots 1 and 2, then null with
    // success.
    const auto following = static_cast<std::size_t>(position + 1);
    *next = following < comps.size() ? reinterpret_cast<AEGP_ItemH>(&comps[following]) : nullptr;
    return A_Err_NONE;
}

A_Err Param_Suites::item_type(AEGP_ItemH handle, AEGP_ItemType* type) {
    if (const A_Err err = code("AEGP_GetItemType")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    const int position = item_position(handle);
    if (position < 0 || type == nullptr) return A_Err_GENERIC;
    *type = items[static_cast<std::size_t>(position)];
    return A_Err_NONE;
}

A_Err Param_Suites::comp_from_item(AEGP_ItemH handle, AEGP_CompH* out) {
    if (const A_Err err = code("AEGP_GetCompFromItem")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    const int position = item_position(handle);
    // The position is tested before it indexes `items`, so the order of these conditions matters.
    // Items that are not compositions get an error, not a null handle.
    if (position < 0 || out == nullptr || items[static_cast<std::size_t>(position)] != AEGP_ItemType_COMP)
        return A_Err_GENERIC;
    *out = reinterpret_cast<AEGP_CompH>(&comps[static_cast<std::size_t>(position)]);
    return A_Err_NONE;
}

// The composition and plug-in id are not validated, only remembered for profile_comp() and
// profile_plugin_id(). A forced failure returns earlier and leaves the remembered values alone.
A_Err Param_Suites::new_working_space_profile(AEGP_PluginID id, AEGP_CompH c, AEGP_ColorProfileP* profile) {
    if (const A_Err err = code("AEGP_GetNewWorkingSpaceColorProfile")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    if (profile == nullptr) return A_Err_GENERIC;
    last_comp = c;
    last_plugin_id = id;
    // Each profile is its own heap object, so growth of the vector does not move it.
    // dispose_profile leaves the object here, so its address is not given to a later profile and a
    // stale handle stays recognisable.
    profile_storage.push_back(std::make_unique<int>(static_cast<int>(next_profile++)));
    *profile = reinterpret_cast<AEGP_ColorProfileP>(profile_storage.back().get());
    // `profiles` holds the live handles only; being in it is what makes a handle valid for
    // profile_gamma and dispose_profile.
    profiles[*profile] = *profile_storage.back();
    return A_Err_NONE;
}

A_Err Param_Suites::profile_gamma(AEGP_ConstColorProfileP profile, A_FpShort* g) {
    if (const A_Err err = code("AEGP_GetColorProfileApproximateGamma")) return err;
    std::lock_guard<std::mutex> guard(mutex);
    // Disposed and unknown profiles are refused. Every live profile reports the same gamma, the
    // one last set with set_gamma.
    if (profiles.count(profile) == 0 || g == nullptr) return A_Err_GENERIC;
    *g = gamma;
    return A_Err_NONE;
}

A_Err Param_Suites::dispose_profile(AEGP_ColorProfileP profile) {
    std::lock_guard<std::mutex> guard(mutex);
    // A second dispose of the same profile finds nothing to erase and answers an error, leaving
    // the count of live profiles unchanged.
    if (profiles.erase(profile) == 0) return A_Err_GENERIC;
    return A_Err_NONE;
}

// Gives at most two texts, each with a total: after three channel check-outs and one check-in, the
// first reads "2 auxiliary channel(s) not checked in". Both describe the present state, so they
// vanish once everything is handed back.
std::vector<std::string> Param_Suites::problems() const {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> result;
    if (channels_checked_out > channels_checked_in)
        result.push_back(std::to_string(channels_checked_out - channels_checked_in) +
                         " auxiliary channel(s) not checked in");
    if (!profiles.empty()) result.push_back(std::to_string(profiles.size()) + " colour profile(s) not disposed of");
    return result;
}

} // namespace qdh
