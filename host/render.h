// The simulated host's render side: the smart-render callbacks (pre-render
// check-outs, pixel and output check-outs), the progress callback with a
// stop request at the N-th call, "PF GPU Device Suite", and the render
// driver that runs pre-render and render (or a plain render) on a picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/effect.h"
#include "host/worlds.h"
#include "sdk/ae_smart_render.h"

struct PF_ParamDef;

namespace qdh {

class Host;

// One check-out the plug-in made in a pre-render, as the host received it.
struct Pre_Render_Checkout {
    PF_ParamIndex index = 0;
    A_long checkout_id = 0;
    PF_RenderRequest request{};
};

// Faults the host injects into one render.
struct Render_Faults {
    PF_Err checkout_layer = PF_Err_NONE;        // every pre-render check-out answers this
    PF_Err checkout_layer_pixels = PF_Err_NONE; // every pixel check-out answers this
    PF_Err checkout_output = PF_Err_NONE;
    bool no_input_pixels = false; // the input gives no pixels (plain render: params[0] without data)
    bool no_output = false;       // the output check-out gives no world
    bool empty_output = false;    // the output world has no pixels (0 x 0)
};

// The state of one render (pre-render and render, or a plain render), owned
// by the driver and reached by the callbacks on the calling thread.
struct Render_Call {
    std::map<PF_ParamIndex, PF_EffectWorld*> layers; // by host index; 0 is the input
    PF_EffectWorld* output = nullptr;
    Render_Faults faults;

    std::vector<Pre_Render_Checkout> checkouts;   // pre-render, in call order
    std::vector<A_long> pixel_checkouts;          // render, in call order
    std::multiset<A_long> pixels_out;             // checked out and not yet checked in
    std::int64_t output_checkouts = 0;
    std::vector<std::string> misuse;              // callbacks used against the rules
};

// The render service of a host: serves the callbacks and the device suite.
class Render {
public:
    explicit Render(Host& host);
    ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    static Render& current();

    // From the n-th progress call on (counted from now, host-wide, n >= 1)
    // the host answers PF_Interrupt_CANCEL, as after the user pressed stop.
    void stop_at_progress_call(std::int64_t n);
    void never_stop();
    std::int64_t progress_calls() const { return calls.load(); }

    // The render running on this thread, or null. The parameter service uses
    // it to hand out a layer parameter's world in a plain render.
    static Render_Call* call_here();
    // The world of a layer parameter in the render running on this thread;
    // null when there is none or the parameter names no layer.
    static PF_EffectWorld* layer_here(PF_ParamIndex index);

    // Callback entry points.
    PF_Err progress(A_long current, A_long total);
    PF_Err checkout_layer(PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* request,
                          PF_CheckoutResult* result);
    PF_Err checkout_layer_pixels(A_long checkout_id, PF_EffectWorld** pixels);
    PF_Err checkin_layer_pixels(A_long checkout_id);
    PF_Err checkout_output(PF_EffectWorld** output);
    PF_Err gpu_world_data(PF_EffectWorld* world, void** pixels);

    PF_PreRenderCallbacks pre_render_callbacks() const;
    PF_SmartRenderCallbacks smart_render_callbacks() const;

private:
    Host& host;
    PF_GPUDeviceSuite1 gpu_suite{};
    std::atomic<std::int64_t> calls{0};
    std::atomic<std::int64_t> stop_at{0}; // 0: never
};

// Makes `call` the render of this thread while it lives.
class Render_Call_Scope {
public:
    explicit Render_Call_Scope(Render_Call& call);
    ~Render_Call_Scope();
    Render_Call_Scope(const Render_Call_Scope&) = delete;
    Render_Call_Scope& operator=(const Render_Call_Scope&) = delete;

private:
    Render_Call* previous;
};

struct Render_Options {
    // Layers of the effect's layer parameters by host index; an index not
    // listed names no layer. While the render runs they are also the layers
    // chosen in the registered layer parameters (Params), so renders at once
    // on several threads must not both give layers.
    std::map<PF_ParamIndex, Picture> layers;
    // Plain render: the parameter array after params[0] (the input layer),
    // in host order. Left empty, it is built from the values the host keeps
    // for the registered parameters (Params).
    std::vector<PF_ParamDef*> params;
    // PF_Cmd_SMART_RENDER or PF_Cmd_SMART_RENDER_GPU.
    PF_Cmd smart_command = PF_Cmd_SMART_RENDER;
    Render_Faults faults;
    // Off when several renders run at once: the host's ledgers are shared,
    // so they are checked once after all of them (Host::ledger_problems).
    bool check_ledgers = true;
};

struct Render_Result {
    PF_Err err = PF_Err_NONE;                // the first non-zero answer
    PF_Cmd failed_command = PF_Cmd_ABOUT;    // the command that gave it
    std::vector<std::string> problems;       // ledgers and the host's checks of the worlds
    Picture image;                           // the output read back (empty without output)
    PF_PreRenderOutput pre_render{};         // the pre-render's answer
    std::vector<Pre_Render_Checkout> checkouts;
    std::vector<A_long> pixel_checkouts;
    std::int64_t output_checkouts = 0;
};

// Runs renders the way the host does. The entry is either a loaded effect
// (Effect::call, which checks the ledgers) or an entry function linked into
// the caller (then the ledgers are checked here).
class Render_Driver {
public:
    explicit Render_Driver(Effect& effect);
    Render_Driver(Host& host, PF_EntryPointFunc entry);

    // PF_Cmd_SMART_PRE_RENDER asking for the whole input, then the smart
    // render into an output world of the pre-render's result rectangle, at
    // depth 8, 16 or 32 in this host's channel order (ARGB in After Effects,
    // BGRA in Premiere).
    Render_Result smart_render(const Picture& input, int depth, const Render_Options& options = {});
    // The same with the input the host's: it frees the picture as soon as
    // the input world is made, as a host holds a frame once.
    Render_Result smart_render(Picture&& input, int depth, const Render_Options& options = {});
    // PF_Cmd_RENDER with params[0] holding the input and an output world of
    // the input's size.
    Render_Result plain_render(const Picture& input, int depth, const Render_Options& options = {});

private:
    Call_Result call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                     PF_LayerDef* output, void* extra, bool check_ledgers);
    Render_Result smart_render_of(const Picture& input, Picture* owned, int depth, const Render_Options& options);
    PF_InData render_in_data(std::int64_t width, std::int64_t height);

    Host& host;
    Effect* effect = nullptr;
    PF_EntryPointFunc entry = nullptr;
};

} // namespace qdh
