// The simulated host's frame access: effect handles, render options,
// asynchronous render managers and frame receipts.
#include "host/frame_access.h"

#include <atomic>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

namespace qdh {

namespace {

// Hands frames to a plug-in through a chain of handles. An effect handle yields render options for
// the input or the rendered side; options plus a manager token yield a receipt; the receipt yields
// a world whose record can be copied out, and check-in ends it. Handles are addresses of heap
// objects kept in maps, so an unknown or returned one is found out by lookup and logged as misuse.
// One mutex guards this state, while the pixel worlds come from the Worlds service. Whatever is
// not given back appears in problems().
A_Err cb_dispose_effect(AEGP_EffectRefH effect) { return Frame_Access::current().dispose_effect(effect); }
A_Err cb_upstream(AEGP_PluginID id, AEGP_EffectRefH effect, AEGP_LayerRenderOptionsH* options) {
    return Frame_Access::current().new_options(true, id, effect, options);
}
A_Err cb_downstream(AEGP_PluginID id, AEGP_EffectRefH effect, AEGP_LayerRenderOptionsH* options) {
    return Frame_Access::current().new_options(false, id, effect, options);
}
A_Err cb_dispose_options(AEGP_LayerRenderOptionsH options) {
    return Frame_Access::current().dispose_options(options);
}
A_Err cb_new_effect(AEGP_PluginID id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect) {
    return Frame_Access::current().get_new_effect(id, effect_ref, effect);
}
A_Err cb_checkout_or_render(PF_AsyncManagerP manager, AEGP_AsyncFrameRequestPurposeID purpose,
                            AEGP_LayerRenderOptionsH options, AEGP_FrameReceiptH* receipt) {
    return Frame_Access::current().checkout_or_render(manager, purpose, options, receipt);
}
A_Err cb_fill_out(AEGP_WorldH world, PF_EffectWorld* effect_world) {
    return Frame_Access::current().fill_out_world(world, effect_world);
}
A_Err cb_receipt_world(AEGP_FrameReceiptH receipt, AEGP_WorldH* world) {
    return Frame_Access::current().receipt_world(receipt, world);
}
A_Err cb_checkin(AEGP_FrameReceiptH receipt) { return Frame_Access::current().checkin(receipt); }

} // namespace

// Fills the tables before registering their addresses, and makes this object current last. The
// callbacks above find it only through that current pointer.
Frame_Access::Frame_Access(Host& host_) : host(host_), input(16, 16) {
    effect_suite.AEGP_DisposeEffect = &cb_dispose_effect;
    options_suite.AEGP_NewFromUpstreamOfEffect = &cb_upstream;
    options_suite.AEGP_NewFromDownstreamOfEffect = &cb_downstream;
    options_suite.AEGP_Dispose = &cb_dispose_options;
    interface_suite.AEGP_GetNewEffectForEffect = &cb_new_effect;
    manager_suite.AEGP_CheckoutOrRender_LayerFrame_AsyncManager = &cb_checkout_or_render;
    world_suite.AEGP_FillOutPFEffectWorld = &cb_fill_out;
    render_suite.AEGP_GetReceiptWorld = &cb_receipt_world;
    render_suite.AEGP_CheckinFrame = &cb_checkin;
    // A default input: a ramp, so a frame handed out is never blank.
    for (std::int64_t y = 0; y < input.height; ++y)
        for (std::int64_t x = 0; x < input.width; ++x) {
            float* c = input.at(x, y);
            // Dividing by 15, the last index of the 16-pixel side, makes the ramp run from 0 to
            // exactly 1; column 3 holds 0.2.
            c[0] = static_cast<float>(x) / 15.0f;
            c[1] = static_cast<float>(y) / 15.0f;
            c[2] = 0.5f;
            c[3] = 1.0f;
        }
    // Premiere has no AEGP layer: its panels reach frames through their own
    // check-out instead.
    served = host.app() == App::after_effects;
    // The flag is kept in a member so that the destructor withdraws exactly what was added here.
    if (served) {
        Suite_Broker& broker = host.broker();
        broker.add(kAEGPEffectSuite, kAEGPEffectSuiteVersion3, &effect_suite);
        broker.add(kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion1, &options_suite);
        // Both versions of the options suite are served by the same table.
        broker.add(kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion2, &options_suite);
        broker.add(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &interface_suite);
        broker.add(kAEGPRenderAsyncManagerSuite, kAEGPRenderAsyncManagerSuiteVersion1, &manager_suite);
        broker.add(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &world_suite);
        broker.add(kAEGPRenderSuite, kAEGPRenderSuiteVersion5, &render_suite);
    }
    host.service<Worlds>();
    // The check goes through problems(), which locks the mutex, so it must not run while a method
    // here holds it.
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Frame_Access>::set(this);
}

Frame_Access::~Frame_Access() {
    if (served) {
        Suite_Broker& broker = host.broker();
        broker.remove(kAEGPEffectSuite, kAEGPEffectSuiteVersion3);
        broker.remove(kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion1);
        broker.remove(kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion2);
        broker.remove(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        broker.remove(kAEGPRenderAsyncManagerSuite, kAEGPRenderAsyncManagerSuiteVersion1);
        broker.remove(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        broker.remove(kAEGPRenderSuite, kAEGPRenderSuiteVersion5);
    }
    Current_Service<Frame_Access>::clear(this);
}

Frame_Access& Frame_Access::current() { return Current_Service<Frame_Access>::get("frame access"); }

// Affects later checkouts only: each world is made from a copy of the picture taken at that
// moment.
void Frame_Access::set_input(Picture picture) {
    std::lock_guard<std::mutex> lock(mutex);
    input = std::move(picture);
}

// Only frames asked for through downstream options pass through this function. An empty one makes
// them equal to the input.
void Frame_Access::set_render(std::function<Picture(const Picture&)> render_) {
    std::lock_guard<std::mutex> lock(mutex);
    render = std::move(render_);
}

void Frame_Access::set_depth(int bits) {
    // Refused before the lock and the assignment, so a bad value leaves the previous depth in
    // force.
    if (bits != 8 && bits != 16 && bits != 32) throw std::invalid_argument("depth must be 8, 16 or 32");
    std::lock_guard<std::mutex> lock(mutex);
    depth = bits;
}

PF_AsyncManagerP Frame_Access::manager_for(const void* context_key) {
    std::lock_guard<std::mutex> lock(mutex);
    // The key is only compared, never followed. The same key gets the same token each time, and a
    // new key first creates an empty slot that the next line fills.
    auto& token = managers[context_key];
    if (!token) token = std::make_unique<char>(0);
    return reinterpret_cast<PF_AsyncManagerP>(token.get());
}

// The name must match the string a suite method passes to failure(); the upstream and downstream
// options calls have separate names and fail separately.
void Frame_Access::fail(const std::string& function, A_Err code) {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == A_Err_NONE)
        failures.erase(function);
    else
        failures[function] = code;
}

void Frame_Access::give_no_receipt(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    no_receipt = on;
}

void Frame_Access::give_receipts_without_world(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    without_world = on;
}

// Read when a world is filled out, not at checkout, so a change also reaches receipts that are
// already out.
void Frame_Access::set_world_pixel_aspect(PF_RationalScale ratio) {
    std::lock_guard<std::mutex> lock(mutex);
    world_aspect = ratio;
}

// Expects the caller to hold the mutex; locking here again would deadlock.
A_Err Frame_Access::failure(const char* function) const {
    auto it = failures.find(function);
    return it == failures.end() ? A_Err_NONE : it->second;
}

std::vector<AEGP_AsyncFrameRequestPurposeID> Frame_Access::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Holds every request in order of arrival, including those that then failed, because the
    // purpose is logged before any check.
    return purpose_log;
}

std::vector<AEGP_PluginID> Frame_Access::plugin_ids() const {
    std::lock_guard<std::mutex> lock(mutex);
    // One list for both calls that take a plug-in id, the new effect handle and the new render
    // options, in the order they came.
    return plugin_id_log;
}

std::int64_t Frame_Access::checkins() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Counts successful check-ins only; refused ones leave it alone.
    return checkin_count;
}

std::int64_t Frame_Access::live_receipts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int64_t>(receipts.size());
}

std::int64_t Frame_Access::live_effects() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int64_t>(effects.size());
}

std::int64_t Frame_Access::live_options() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int64_t>(options.size());
}

std::vector<std::string> Frame_Access::problems() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Misuse is copied and not cleared, so it returns in every later answer, whereas the texts for
    // live handles vanish once those are given back.
    std::vector<std::string> out = misuse;
    for (std::size_t i = 0; i < effects.size(); ++i) out.push_back("AEGP effect handle not disposed");
    for (const auto& entry : options)
        out.push_back(entry.second->upstream ? "upstream render options not disposed"
                                             : "downstream render options not disposed");
    for (std::size_t i = 0; i < receipts.size(); ++i) out.push_back("frame receipt not checked in");
    return out;
}

A_Err Frame_Access::get_new_effect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect) {
    std::lock_guard<std::mutex> lock(mutex);
    // Logged ahead of the fault and argument checks, so the id of a refused call can still be
    // inspected.
    plugin_id_log.push_back(plugin_id);
    if (A_Err err = failure("AEGP_GetNewEffectForEffect")) return err;
    if (effect == nullptr || effect_ref == nullptr) {
        misuse.push_back("AEGP_GetNewEffectForEffect without an effect");
        return A_Err_GENERIC;
    }
    // Each call makes a token of its own, so asking twice for the same effect gives two handles,
    // and both must be disposed. The effect reference is only tested for null.
    auto token = std::make_unique<char>(0);
    *effect = reinterpret_cast<AEGP_EffectRefH>(token.get());
    // get() is read while the pointer still owns the token: std::move is merely a cast, and
    // ownership passes inside emplace.
    effects.emplace(token.get(), std::move(token));
    return A_Err_NONE;
}

A_Err Frame_Access::dispose_effect(AEGP_EffectRefH effect) {
    std::lock_guard<std::mutex> lock(mutex);
    if (A_Err err = failure("AEGP_DisposeEffect")) return err;
    // Options made from this handle stay usable, because they keep no link to it. A second
    // disposal finds nothing and counts as misuse.
    if (effects.erase(effect) == 0) {
        misuse.push_back("AEGP_DisposeEffect of an unknown effect handle");
        return A_Err_GENERIC;
    }
    return A_Err_NONE;
}

A_Err Frame_Access::new_options(bool upstream, AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                AEGP_LayerRenderOptionsH* out) {
    std::lock_guard<std::mutex> lock(mutex);
    plugin_id_log.push_back(plugin_id);
    if (A_Err err = failure(upstream ? "AEGP_NewFromUpstreamOfEffect" : "AEGP_NewFromDownstreamOfEffect"))
        return err;
    // The effect handle must still be live at this point; it may be disposed once the options
    // exist.
    if (out == nullptr || effects.find(effect) == effects.end()) {
        misuse.push_back("render options asked of an unknown effect handle");
        return A_Err_GENERIC;
    }
    auto record = std::make_unique<Options>();
    // The direction is all the options remember. It decides at checkout whether the render
    // function applies, and in problems() which text is reported.
    record->upstream = upstream;
    *out = reinterpret_cast<AEGP_LayerRenderOptionsH>(record.get());
    options.emplace(record.get(), std::move(record));
    return A_Err_NONE;
}

A_Err Frame_Access::dispose_options(AEGP_LayerRenderOptionsH handle) {
    std::lock_guard<std::mutex> lock(mutex);
    if (A_Err err = failure("AEGP_Dispose")) return err;
    // Receipts hold no link to their options, so these may be disposed before the frame is checked
    // in.
    if (options.erase(handle) == 0) {
        misuse.push_back("AEGP_Dispose of unknown render options");
        return A_Err_GENERIC;
    }
    return A_Err_NONE;
}

A_Err Frame_Access::checkout_or_render(PF_AsyncManagerP manager, AEGP_AsyncFrameRequestPurposeID purpose,
                                       AEGP_LayerRenderOptionsH handle, AEGP_FrameReceiptH* receipt) {
    // Frame and format are filled under the first lock and used after it is released, so a change
    // of input or a disposal of the options in between cannot disturb this request.
    Picture frame;
    World_Format format;
    {
        std::lock_guard<std::mutex> lock(mutex);
        purpose_log.push_back(purpose);
        if (A_Err err = failure("AEGP_CheckoutOrRender_LayerFrame_AsyncManager")) return err;
        bool known_manager = false;
        // The map is keyed by context, not by token, hence the scan over its values. Only a token
        // that manager_for() gave out passes.
        for (const auto& entry : managers)
            if (entry.second.get() == static_cast<const void*>(manager)) known_manager = true;
        auto it = options.find(handle);
        if (!known_manager || it == options.end() || receipt == nullptr) {
            misuse.push_back("frame asked with an unknown manager or unknown render options");
            return A_Err_GENERIC;
        }
        // Reports success but leaves the caller's receipt variable unwritten, so a plug-in that
        // does not clear it beforehand reads its old value.
        if (no_receipt) return A_Err_NONE;
        auto record = std::make_unique<Receipt>();
        // This receipt is live like any other and must be checked in, although receipt_world()
        // will answer it with a null world.
        if (without_world) {
            *receipt = reinterpret_cast<AEGP_FrameReceiptH>(record.get());
            receipts.emplace(record.get(), std::move(record));
            return A_Err_NONE;
        }
        // The condition groups as (upstream or no render function): either one gives the plain
        // input. The render function runs with the mutex held, so it must not call methods of this
        // class that lock.
        frame = it->second->upstream || !render ? input : render(input);
        format = host.service<Worlds>().host_format(depth);
    }
    // Worlds takes its own lock; the receipt is recorded once its world exists.
    PF_EffectWorld* world = host.service<Worlds>().make_world(frame, format);
    // Locked afresh, since the first lock ended with its block. The receipt becomes visible to the
    // other calls only together with its world.
    std::lock_guard<std::mutex> lock(mutex);
    auto record = std::make_unique<Receipt>();
    record->world = world;
    *receipt = reinterpret_cast<AEGP_FrameReceiptH>(record.get());
    receipts.emplace(record.get(), std::move(record));
    return A_Err_NONE;
}

// The world handle is the address of a tag inside the receipt, so it is recognised only until that
// receipt is checked in. A receipt without a world answers success and a null handle.
A_Err Frame_Access::receipt_world(AEGP_FrameReceiptH receipt, AEGP_WorldH* world) {
    std::lock_guard<std::mutex> lock(mutex);
    if (A_Err err = failure("AEGP_GetReceiptWorld")) return err;
    auto it = receipts.find(receipt);
    if (it == receipts.end() || world == nullptr) {
        misuse.push_back("AEGP_GetReceiptWorld of an unknown receipt");
        return A_Err_GENERIC;
    }
    *world = it->second->world == nullptr ? nullptr : reinterpret_cast<AEGP_WorldH>(&it->second->world_tag);
    return A_Err_NONE;
}

A_Err Frame_Access::fill_out_world(AEGP_WorldH world, PF_EffectWorld* effect_world) {
    std::lock_guard<std::mutex> lock(mutex);
    if (A_Err err = failure("AEGP_FillOutPFEffectWorld")) return err;
    // A world handle does not lead back to its receipt, so every live receipt is compared. Handles
    // of returned receipts match none and end in the misuse text below.
    for (const auto& entry : receipts) {
        if (static_cast<const void*>(&entry.second->world_tag) != static_cast<const void*>(world) ||
            entry.second->world == nullptr)
            continue;
        // A null destination leaves the loop and is reported with the same text as an unknown
        // world.
        if (effect_world == nullptr) break;
        *effect_world = *entry.second->world;
        // Changed in the caller's copy only. That copy still points at the receipt's pixels, so it
        // must not be used after check-in.
        effect_world->pix_aspect_ratio = world_aspect;
        return A_Err_NONE;
    }
    misuse.push_back("AEGP_FillOutPFEffectWorld of an unknown world");
    return A_Err_GENERIC;
}

A_Err Frame_Access::checkin(AEGP_FrameReceiptH receipt) {
    PF_EffectWorld* world = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (A_Err err = failure("AEGP_CheckinFrame")) return err;
        auto it = receipts.find(receipt);
        if (it == receipts.end()) {
            misuse.push_back("AEGP_CheckinFrame of an unknown or returned receipt");
            return A_Err_GENERIC;
        }
        // Taken out before the erase destroys the receipt that holds it.
        world = it->second->world;
        receipts.erase(it);
        ++checkin_count;
    }
    // Done after the lock is released, since Worlds locks for itself. Receipts given without a
    // world have nothing to dispose. After an injected fault this is not reached, and the receipt
    // stays live with its world.
    if (world != nullptr) host.service<Worlds>().dispose_world(world);
    return A_Err_NONE;
}

} // namespace qdh
