// Host questions and host resources of the current call. A view handed out
// here owns its host check-out; its deleter gives it back and never lets a
// failure out (a failed check-in is logged and dropped).
#include "base/after_effects/helper/ae_helper.h"

#include <cstring>
#include <mutex>
#include <new>
#include <sstream>

#include "base/after_effects/after_effects_channel.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/layer_from_host.h"
#include "util/assert.h"

namespace qd::ae {

namespace {

// Answers questions about the running host and wraps layers and channels the host has checked out
// in Layer_Typeless views. Both check-outs take the same path: a heap record receives what the
// host fills in, a view is built from it, and the record then moves into the view's deleter, which
// checks it in. Each record also keeps the in_data pointer, so a view must be released while that
// in_data is still valid. Failed host calls throw on the way in, but are only logged once a
// release is running.
const char* const helper_file = "base/after_effects/helper/ae_helper";
constexpr const char* pf_error = "After Effects api Error (PF_Err)";
constexpr const char* aegp_error = "After Effects Suite Error (A_Err)";

// Held through every channel check-out and check-in. Recursive, because a
// view that cannot be handed out is checked in again while the lock is held.
std::recursive_mutex& channel_lock() {
    // A function-local static is built on first use and shared by all callers, so channel traffic
    // of every effect instance in the process goes through one lock.
    static std::recursive_mutex lock;
    return lock;
}

// The casts come before the division: 10 over 11 gives about 0.909, where integer division would
// give 0 and would turn a negative numerator into a huge unsigned one.
float ratio(A_long numerator, A_u_long denominator) {
    return static_cast<float>(numerator) / static_cast<float>(denominator);
}

void throw_pf(PF_Err err, std::int32_t line) { throw Exception_After_Effects(pf_error, err, helper_file, line); }

// The caller passes its own __LINE__, since one taken in here would name this helper in every
// report.
void check_aegp(A_Err err, std::int32_t line) {
    if (err != A_Err_NONE) throw Exception_After_Effects(aegp_error, err, helper_file, line);
}

// Builds the warning of a failed check-in (its constructor writes it to the
// log) and drops it; nothing leaves a release.
void log_failed_checkin(PF_Err err, std::int32_t line) noexcept {
    try {
        Exception_After_Effects report(pf_error, err, helper_file, line);
    } catch (...) {
    }
}

// Check-in needs the same ref and chunk that check-out filled, so they are stored together for as
// long as the view lives.
struct Channel_Checkout {
    PF_ChannelRef ref;
    PF_ChannelChunk chunk;
    PF_InData* in_data;
};

// Acquires the suite afresh, because the one checkout_channel used is gone by the time a view is
// released. The lock comes first, so the suite is also taken and given back under it.
void checkin_channel(Channel_Checkout& record) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> guard(channel_lock());
        Suite<PF_ChannelSuite1> suite(record.in_data->pica_basicP, "PF AE Channel Suite", 1);
        // The record starts out zeroed, so a null pointer here means that the host supplied no
        // pixels, and the check-in call is skipped.
        if (record.chunk.dataPV != nullptr) {
            const PF_Err err = suite->PF_CheckinLayerChannel(record.in_data->effect_ref, &record.ref, &record.chunk);
            if (err != PF_Err_NONE) log_failed_checkin(err, __LINE__);
        }
    } catch (...) {
        // A missing suite has logged its own warning.
    }
}

struct Layer_Checkout {
    PF_ParamDef def;
    PF_InData* in_data;
};

// Goes through the callback in in_data and needs neither a suite nor the channel lock, so nothing
// here throws and no try block is needed.
void checkin_layer(Layer_Checkout& record) noexcept {
    const PF_Err err = record.in_data->inter.checkin_param(record.in_data->effect_ref, &record.def);
    if (err != PF_Err_NONE) log_failed_checkin(err, __LINE__);
}

} // namespace

// Returned by reference so that an assignment to the result stores the id for all later suite
// calls; it reads 0 until then.
AEGP_PluginID& aegp_plugin_id() {
    static AEGP_PluginID id = 0;
    return id;
}

bool host_is_after_effects(const PF_InData* in_data) { return in_data->appl_id == PF_APPL_ID_AFTER_EFFECTS; }

bool host_is_premiere(const PF_InData* in_data) { return in_data->appl_id == PF_APPL_ID_PREMIERE; }

// The minor number counts only when the majors are equal: host 13.0 satisfies a request for 12.5,
// while host 12.4 does not.
bool api_version_at_least(const PF_InData* in_data, unsigned major, unsigned minor) {
    const unsigned host_major = static_cast<std::uint16_t>(in_data->version.major);
    const unsigned host_minor = static_cast<std::uint16_t>(in_data->version.minor);
    return host_major > major || (host_major == major && host_minor >= minor);
}

// The outputs are written only after the host has answered, so a failure that throws leaves the
// caller's values as they were.
void premiere_version(const PF_InData* in_data, A_u_long* major, A_u_long* minor, A_u_long* patch) {
    if (!host_is_premiere(in_data)) throw_assert("host_is_premiere(in_data)", "ASSERT()", helper_file, __LINE__);
    Suite<PrSDKAppInfoSuite2> suite(in_data->pica_basicP, "MediaCore App Info Suite", 2);
    PrAppVersion version{};
    const prSuiteError err = suite->GetAppInfo(kAppInfo_Version, &version);
    if (err != suiteError_NoError)
        throw Exception_Premiere("Premiere Api Error (prSuiteError)", err, helper_file, __LINE__);
    *major = version.major;
    *minor = version.minor;
    *patch = version.patch;
}

// False in every other host too, so a negated result does not by itself mean an old Premiere;
// ui_colors therefore tests host_is_premiere as well.
bool premiere_version_at_least(const PF_InData* in_data, unsigned major, unsigned minor, unsigned patch) {
    if (!host_is_premiere(in_data)) return false;
    A_u_long ma = 0, mi = 0, pa = 0;
    premiere_version(in_data, &ma, &mi, &pa);
    // Compared part by part: 5.1.0 passes for 5.0.2 because its minor is greater, although its
    // patch is smaller.
    return ma > major || (ma == major && mi > minor) || (ma == major && mi == minor && pa >= patch);
}

std::string host_description(const PF_InData* in_data) {
    std::ostringstream text;
    if (host_is_premiere(in_data)) {
        A_u_long ma = 0, mi = 0, pa = 0;
        premiere_version(in_data, &ma, &mi, &pa);
        text << "Premiere v" << ma << "." << mi << "." << pa;
    } else if (host_is_after_effects(in_data)) {
        text << "After Effects v" << in_data->version.major << "." << in_data->version.minor;
    }
    const auto id = static_cast<std::uint32_t>(in_data->appl_id);
    // The id is four characters packed into 32 bits, highest byte first, and each cast keeps the
    // low byte: 0x41424344 prints as ABCD. In a host that is neither of the two above, this is the
    // whole description.
    text << "(app id: " << static_cast<char>(id >> 24) << static_cast<char>(id >> 16) << static_cast<char>(id >> 8)
         << static_cast<char>(id) << ")";
    return text.str();
}

float pixel_aspect_ratio(const PF_InData* in_data) {
    return ratio(in_data->pixel_aspect_ratio.num, in_data->pixel_aspect_ratio.den);
}

// A probe that does not throw, for callers that can do without the suite. The acquired reference
// is given back at once, so a caller that goes on must acquire its own.
bool suite_available(const SPBasicSuite* basic, const std::string& name, int version) {
    const void* suite = nullptr;
    const SPErr err = basic->AcquireSuite(name.c_str(), version, &suite);
    if (err != kSPNoError || suite == nullptr) return false;
    basic->ReleaseSuite(name.c_str(), version);
    return true;
}

// Only success and lack of memory keep their meaning; every other error becomes the general
// failure code.
std::uint32_t premiere_error_code(std::int32_t error) {
    if (error == PF_Err_NONE) return static_cast<std::uint32_t>(suiteError_NoError);
    if (error == PF_Err_OUT_OF_MEMORY) return static_cast<std::uint32_t>(suiteError_OutOfMemory);
    return static_cast<std::uint32_t>(suiteError_Fail);
}

// Returns null when the suite is missing or the layer has no channel of this category and data
// type, and throws when a host call fails. The lock covers this call only, not the life of the
// view; the deleter takes it again for the check-in.
std::shared_ptr<Layer_Typeless> checkout_channel(PF_InData* in_data, int index, Channel::Category category,
                                                 Channel::Type type) {
    std::lock_guard<std::recursive_mutex> guard(channel_lock());
    const PF_ChannelType channel_code = channel_type_code(category);
    const PF_DataType data_code = channel_data_type_code(type);

    // Held by pointer so that the try block covers the acquisition alone while the suite stays
    // usable for the rest of the function.
    std::unique_ptr<Suite<PF_ChannelSuite1>> suite;
    try {
        suite = std::make_unique<Suite<PF_ChannelSuite1>>(in_data->pica_basicP, "PF AE Channel Suite", 1);
    } catch (const Exception_Ae_Suite&) {
        return nullptr; // its warning is in the log already
    }

    auto record = std::make_unique<Channel_Checkout>();
    record->in_data = in_data;
    PF_Boolean found = 0;
    PF_ChannelDesc desc{};
    PF_Err err = (*suite)->PF_GetLayerChannelTypedRefAndDesc(in_data->effect_ref, index, channel_code, &found,
                                                             &record->ref, &desc);
    if (err != PF_Err_NONE) throw_pf(err, __LINE__);
    // Runs before the check-out, so returning here leaves nothing to give back. The data type must
    // match exactly because the view's bit width is derived from the requested code.
    if (!found || desc.channel_type != channel_code || desc.data_type != data_code) return nullptr;

    err = (*suite)->PF_CheckoutLayerChannel(in_data->effect_ref, &record->ref, in_data->current_time,
                                            in_data->time_step, in_data->time_scale, data_code, &record->chunk);
    if (err != PF_Err_NONE) throw_pf(err, __LINE__);

    // The channel is now checked out, and whoever holds the record owes the check-in: the catch
    // block while record is set, the view's deleter after the move.
    try {
        const auto factors = downsample(in_data);
        auto view = std::make_unique<Layer_Typeless>();
        view->width = record->chunk.widthL;
        view->height = record->chunk.heightL;
        view->origin_x = 0;
        view->origin_y = 0;
        view->downsample_x = factors.first;
        view->downsample_y = factors.second;
        view->pixel_aspect = 1.0f;
        view->flag = false;
        // The view points straight at the host's chunk without copying, so the channel has to stay
        // checked out until the view is released.
        view->data = record->chunk.dataPV;
        view->row_bytes = record->chunk.row_bytesL;
        view->pixel_format.kind = Pixel_Format::kind_one_channel;
        view->pixel_format.bits_per_channel = data_code == PF_DataType_FLOAT ? 32 : 64;
        view->pixel_format.channel_order = {2, -1, -1, -1};

        // If allocating the control block throws, the move has not happened and record is still
        // set, so the catch block checks the channel in.
        std::shared_ptr<Channel_Checkout> owned(std::move(record));
        // Should the control block fail, the deleter has already given the
        // channel back.
        return std::shared_ptr<Layer_Typeless>(view.release(), [owned](Layer_Typeless* v) {
            checkin_channel(*owned);
            delete v;
        });
    } catch (...) {
        if (record) checkin_channel(*record);
        throw;
    }
}

// Returns null for a parameter that names no layer and throws when the host refuses. Index 0 is
// the effect's own input, which is how the panel code asks for it.
std::shared_ptr<Layer_Typeless> checkout_layer(PF_InData* in_data, int index) {
    if (!api_version_at_least(in_data, 12, 5))
        throw_assert("ASSERT_FAIL", "this version of the After Effects api is to old and not supported",
                     helper_file, __LINE__);
    auto record = std::make_unique<Layer_Checkout>();
    // Clears the whole definition, its union included, so the layer pointer tested below is null
    // unless the host sets it.
    std::memset(&record->def, 0, sizeof record->def);
    record->in_data = in_data;
    PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &record->def);
    if (err != PF_Err_NONE) throw_pf(err, __LINE__);

    // A layer parameter naming no layer is given back at once.
    if (record->def.u.ld.data == nullptr) {
        // No view exists yet, so a failed check-in can still be thrown to the caller here, unlike
        // in checkin_layer.
        err = in_data->inter.checkin_param(in_data->effect_ref, &record->def);
        if (err != PF_Err_NONE) throw_pf(err, __LINE__);
        return nullptr;
    }

    // From here on the parameter is checked out: every way out gives it back,
    // a layer whose pixel format cannot be read included.
    try {
        const PF_LayerDef& ld = record->def.u.ld;
        const Pixel_Format format = pixel_format(&ld, in_data);
        auto view = std::make_unique<Layer_Typeless>(layer_from_world(&ld, format, downsample(in_data)));
        std::shared_ptr<Layer_Checkout> owned(std::move(record));
        return std::shared_ptr<Layer_Typeless>(view.release(), [owned](Layer_Typeless* v) {
            checkin_layer(*owned);
            delete v;
        });
    } catch (...) {
        // Empty once the deleter has taken over, which keeps the parameter from being checked in
        // twice.
        if (record) checkin_layer(*record);
        throw;
    }
}

// Reads the approximate gamma of the working space belonging to the first composition in the
// project's item order. All four suites are acquired first, so a missing one throws before there
// is a profile to dispose of.
float working_space_gamma(const SPBasicSuite* basic) {
    Suite<AEGP_ProjSuite8> projects(basic, "AEGP Proj Suite", 8);
    Suite<AEGP_ItemSuite10> items(basic, "AEGP Item Suite", 10);
    Suite<PF_ColorSettingsSuite3> colour(basic, "PF Color Settings Suite", 3);
    Suite<AEGP_CompSuite9> comps(basic, "AEGP Comp Suite", 9);

    AEGP_ProjectH project = nullptr;
    check_aegp(projects->AEGP_GetProjectByIndex(0, &project), __LINE__);

    AEGP_ItemH item = nullptr;
    check_aegp(items->AEGP_GetFirstProjItem(project, &item), __LINE__);
    AEGP_CompH comp = nullptr;
    // Stops at the first composition: with a footage item, then comp A, then comp B, A decides and
    // B is never looked at.
    while (item != nullptr) {
        AEGP_ItemType type = AEGP_ItemType_NONE;
        check_aegp(items->AEGP_GetItemType(item, &type), __LINE__);
        if (type == AEGP_ItemType_COMP) {
            check_aegp(comps->AEGP_GetCompFromItem(item, &comp), __LINE__);
            break;
        }
        AEGP_ItemH next = nullptr;
        check_aegp(items->AEGP_GetNextProjItem(project, item, &next), __LINE__);
        item = next;
    }

    AEGP_ColorProfileP profile = nullptr;
    check_aegp(colour->AEGP_GetNewWorkingSpaceColorProfile(aegp_plugin_id(), comp, &profile), __LINE__);
    // The profile is the caller's: it is disposed of on every way out.
    struct Profile_Owner {
        const PF_ColorSettingsSuite3* suite;
        AEGP_ColorProfileP profile;
        // Runs after the gamma has been read, or while a failed read is being thrown. The suite
        // pointer is still valid then, because colour was declared earlier and is destroyed later.
        // The disposal result is ignored, since a destructor must not throw.
        ~Profile_Owner() {
            if (profile) suite->AEGP_DisposeColorProfile(profile);
        }
    } owner{colour.get(), profile};
    A_FpShort gamma = 0.0f;
    check_aegp(colour->AEGP_GetColorProfileApproximateGamma(profile, &gamma), __LINE__);
    return gamma;
}

// Translates the host's enumerator into bits per channel. A depth the switch does not know gives
// 0, which callers must tell apart from a real depth; failed host calls throw instead.
long project_bit_depth(PF_InData* in_data) {
    Suite<AEGP_ProjSuite8> projects(in_data->pica_basicP, "AEGP Proj Suite", 8);
    AEGP_ProjectH project = nullptr;
    check_aegp(projects->AEGP_GetProjectByIndex(0, &project), __LINE__);
    AEGP_ProjBitDepth depth = 0;
    check_aegp(projects->AEGP_GetProjectBitDepth(project, &depth), __LINE__);
    switch (depth) {
    case AEGP_ProjBitDepth_8: return 8;
    case AEGP_ProjBitDepth_16: return 16;
    case AEGP_ProjBitDepth_32: return 32;
    default: return 0;
    }
}

} // namespace qd::ae
