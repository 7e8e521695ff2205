// The simulated host's frame access for custom-UI panels in After Effects:
// effect handles, render options up- and downstream of the effect, the
// asynchronous render managers and the frame receipts whose worlds it renders
// from the input picture, with a ledger of everything not given back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/worlds.h"
#include "sdk/ae_aegp_render.h"

namespace qdh {

class Host;

class Frame_Access {
public:
    // Serves the AEGP suites of frame access, in After Effects only.
    explicit Frame_Access(Host& host);
    ~Frame_Access();
    Frame_Access(const Frame_Access&) = delete;
    Frame_Access& operator=(const Frame_Access&) = delete;

    static Frame_Access& current();

    // The layer entering the effect.
    void set_input(Picture picture);
    // How the frame leaving the effect is made from the input; by default it
    // is the input unchanged.
    void set_render(std::function<Picture(const Picture&)> render);
    // The bit depth of the worlds handed out (8, 16 or 32; 8 by default).
    void set_depth(int bits);

    // The manager of one custom-UI context: the same address for the same key
    // as long as the host lives.
    PF_AsyncManagerP manager_for(const void* context_key);

    // Faults.
    // The named call ("AEGP_GetNewEffectForEffect", "AEGP_CheckinFrame", ...)
    // answers `code` and hands nothing out; 0 restores.
    void fail(const std::string& function, A_Err code);
    // The manager answers success without a receipt.
    void give_no_receipt(bool on);
    // Receipts hold no world.
    void give_receipts_without_world(bool on);
    // The pixel aspect ratio AEGP_FillOutPFEffectWorld writes (1/1 by default).
    void set_world_pixel_aspect(PF_RationalScale ratio);

    // What the plug-in asked for: purpose ids of frame requests, oldest first,
    // and the plug-in ids it passed.
    std::vector<AEGP_AsyncFrameRequestPurposeID> requests() const;
    std::vector<AEGP_PluginID> plugin_ids() const;
    std::int64_t checkins() const;
    std::int64_t live_receipts() const;
    std::int64_t live_effects() const;
    std::int64_t live_options() const;
    // One text per effect handle, render options or receipt not given back,
    // and per misuse (an unknown handle, a second check-in).
    std::vector<std::string> problems() const;

    // Suite entry points.
    A_Err get_new_effect(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect);
    A_Err dispose_effect(AEGP_EffectRefH effect);
    A_Err new_options(bool upstream, AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                      AEGP_LayerRenderOptionsH* options);
    A_Err dispose_options(AEGP_LayerRenderOptionsH options);
    A_Err checkout_or_render(PF_AsyncManagerP manager, AEGP_AsyncFrameRequestPurposeID purpose,
                             AEGP_LayerRenderOptionsH options, AEGP_FrameReceiptH* receipt);
    A_Err receipt_world(AEGP_FrameReceiptH receipt, AEGP_WorldH* world);
    A_Err fill_out_world(AEGP_WorldH world, PF_EffectWorld* effect_world);
    A_Err checkin(AEGP_FrameReceiptH receipt);

private:
    struct Options {
        bool upstream = true;
    };
    struct Receipt {
        PF_EffectWorld* world = nullptr; // owned by Worlds, disposed at check-in
        char world_tag = 0;              // the address that stands for its AEGP world
    };

    A_Err failure(const char* function) const;

    Host& host;
    bool served = false;
    AEGP_EffectSuite3 effect_suite{};
    AEGP_LayerRenderOptionsSuite2 options_suite{};
    AEGP_PFInterfaceSuite1 interface_suite{};
    AEGP_RenderAsyncManagerSuite1 manager_suite{};
    AEGP_WorldSuite3 world_suite{};
    AEGP_RenderSuite5 render_suite{};

    mutable std::mutex mutex;
    Picture input;
    std::function<Picture(const Picture&)> render;
    int depth = 8;
    std::map<const void*, std::unique_ptr<char>> managers;
    std::map<const void*, std::unique_ptr<char>> effects;
    std::map<const void*, std::unique_ptr<Options>> options;
    std::map<const void*, std::unique_ptr<Receipt>> receipts;
    std::map<std::string, A_Err> failures;
    bool no_receipt = false;
    bool without_world = false;
    PF_RationalScale world_aspect{1, 1};
    std::vector<AEGP_AsyncFrameRequestPurposeID> purpose_log;
    std::vector<AEGP_PluginID> plugin_id_log;
    std::vector<std::string> misuse;
    std::int64_t checkin_count = 0;
};

} // namespace qdh
