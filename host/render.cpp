// The simulated host's render side: smart-render callbacks, progress with a
// stop request, the device suite and the render driver.
#include "host/render.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "host/host.h"
#include "host/params.h"
#include "sdk/ae_params.h"

namespace qdh {

namespace {

// Callbacks carry only the effect reference, which names the host, not the
// render: the render in progress is the one of the calling thread, where the
// plug-in's render paths run.
thread_local Render_Call* call_of_thread = nullptr;

PF_Err cb_progress(PF_ProgPtr, A_long current, A_long total) {
    return Render::current().progress(current, total);
}
// The three unnamed arguments are the time, step and scale of the check-out. They are dropped, so
// a layer gives the same world whatever time the plug-in asks for.
PF_Err cb_checkout_layer(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* request,
                         A_long, A_long, A_u_long, PF_CheckoutResult* result) {
    return Render::current().checkout_layer(index, checkout_id, request, result);
}
// Accepts whatever the plug-in mixes in and keeps nothing of it, so these bytes have no effect on
// the render.
PF_Err cb_guid_mix_in(PF_ProgPtr, A_u_long, const void*) { return PF_Err_NONE; }
PF_Err cb_checkout_layer_pixels(PF_ProgPtr, A_long checkout_id, PF_EffectWorld** pixels) {
    return Render::current().checkout_layer_pixels(checkout_id, pixels);
}
PF_Err cb_checkin_layer_pixels(PF_ProgPtr, A_long checkout_id) {
    return Render::current().checkin_layer_pixels(checkout_id);
}
PF_Err cb_checkout_output(PF_ProgPtr, PF_EffectWorld** output) {
    return Render::current().checkout_output(output);
}
// Success with a count of 0 tells the plug-in that the suite works but offers no device, which is
// a different answer from an error.
PF_Err cb_device_count(PF_ProgPtr, A_u_long* count) {
    if (count == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *count = 0;
    return PF_Err_NONE;
}
PF_Err cb_create_gpu_world(PF_ProgPtr, A_u_long, A_long, A_long, PF_PixelFormat, PF_Boolean, PF_EffectWorld**) {
    // The simulated host has no device.
    return PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err cb_dispose_gpu_world(PF_ProgPtr, PF_EffectWorld*) { return PF_Err_BAD_CALLBACK_PARAM; }
PF_Err cb_gpu_world_data(PF_ProgPtr, PF_EffectWorld* world, void** pixels) {
    return Render::current().gpu_world_data(world, pixels);
}

std::string text_of(const char* what, A_long id) {
    std::ostringstream text;
    text << what << " " << id;
    return text.str();
}

// Right and bottom are exclusive, so a rectangle whose edges meet, such as left 5 and right 5, is
// empty, and so is an inverted one.
bool empty(const PF_LRect& r) { return r.right <= r.left || r.bottom <= r.top; }

PF_LRect intersection(const PF_LRect& a, const PF_LRect& b) {
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give inverted edges: 0..10 and 20..30 across give left 20, right
    // 10. Zeros replace them, so callers never see a negative width or height.
    if (empty(r)) r = PF_LRect{0, 0, 0, 0};
    return r;
}

// A digest of the bytes of a world's rows, to see afterwards whether it was
// written; a copy of them would hold the frame twice.
std::size_t fingerprint(const PF_EffectWorld& world) {
    const auto* data = static_cast<const char*>(world.data);
    // Rowbytes counts the padding at the end of each row too, so a write into the padding changes
    // the digest as well. Both factors are widened before the product is taken.
    const std::size_t bytes = static_cast<std::size_t>(world.rowbytes) * static_cast<std::size_t>(world.height);
    return std::hash<std::string_view>{}(std::string_view(data, bytes));
}

} // namespace

// Hooks this object into the host: the progress callback, the device suite and a ledger check. The
// broker gets the address of the member gpu_suite, so the suite must be removed before this object
// goes, which the destructor does.
Render::Render(Host& host_) : host(host_) {
    host.inter().progress = &cb_progress;
    gpu_suite.GetDeviceCount = &cb_device_count;
    gpu_suite.CreateGPUWorld = &cb_create_gpu_world;
    gpu_suite.DisposeGPUWorld = &cb_dispose_gpu_world;
    gpu_suite.GetGPUWorldData = &cb_gpu_world_data;
    host.broker().add(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &gpu_suite);
    // Each misuse of the render callbacks is reported once, by the ledger
    // check that runs on the thread of the render right after the call.
    host.add_ledger_check([](std::vector<std::string>& out) {
        // The check captures nothing and looks at the calling thread alone. Run from a thread
        // without a render it adds nothing, and misuse noted in a render on another thread stays
        // there.
        if (call_of_thread == nullptr) return;
        for (auto& problem : call_of_thread->misuse) out.push_back(problem);
        call_of_thread->misuse.clear();
    });
    Current_Service<Render>::set(this);
}

Render::~Render() {
    host.inter().progress = nullptr;
    host.broker().remove(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    Current_Service<Render>::clear(this);
}

Render& Render::current() { return Current_Service<Render>::get("render service"); }

// The count restarts before the limit is set. The other way round, a progress call on another
// thread could compare the old count with the new limit and cancel too early. Values of n below 1
// become 1, because 0 in stop_at means never.
void Render::stop_at_progress_call(std::int64_t n) {
    calls.store(0);
    stop_at.store(std::max<std::int64_t>(n, 1));
}

void Render::never_stop() { stop_at.store(0); }

Render_Call* Render::call_here() { return call_of_thread; }

PF_EffectWorld* Render::layer_here(PF_ParamIndex index) {
    if (call_of_thread == nullptr) return nullptr;
    auto it = call_of_thread->layers.find(index);
    return it == call_of_thread->layers.end() ? nullptr : it->second;
}

// The amounts the plug-in reports are ignored; just the number of calls matters. With a limit of
// 3, calls 1 and 2 answer PF_Err_NONE, and call 3 and those after it answer PF_Interrupt_CANCEL
// until the limit changes. Both counters are atomic because renders on several threads share them.
PF_Err Render::progress(A_long, A_long) {
    const std::int64_t n = calls.fetch_add(1) + 1;
    const std::int64_t limit = stop_at.load();
    return limit > 0 && n >= limit ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

// Answers a pre-render check-out with the bounds of the layer and records the request under its
// id, which checkout_layer_pixels looks up later. No pixels are handed out here.
PF_Err Render::checkout_layer(PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* request,
                              PF_CheckoutResult* result) {
    Render_Call* call = call_of_thread;
    // Without a render on this thread there is no misuse list to write to, so the error code is
    // the whole answer. The other check-out and check-in callbacks do the same.
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (request == nullptr || result == nullptr || index < 0) {
        call->misuse.push_back(text_of("pre-render check-out with a bad argument, id", checkout_id));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // An injected fault answers before anything is recorded, so this id stays unknown and a later
    // pixel check-out of it counts as misuse.
    if (call->faults.checkout_layer != PF_Err_NONE) return call->faults.checkout_layer;
    // A repeated id is reported but still granted and recorded. The pixel check-out searches from
    // the front, so it resolves such an id to the earliest check-out.
    for (const auto& earlier : call->checkouts)
        if (earlier.checkout_id == checkout_id)
            call->misuse.push_back(text_of("pre-render check-out id used twice:", checkout_id));
    call->checkouts.push_back(Pre_Render_Checkout{index, checkout_id, *request});

    *result = PF_CheckoutResult{};
    // The scale is set to 1/1 before the layer is looked up, so a parameter without a layer still
    // gets a valid ratio along with empty rectangles and PF_Err_NONE.
    result->par = PF_RationalScale{1, 1};
    const PF_EffectWorld* world = layer_here(index);
    if (world == nullptr) return PF_Err_NONE; // the parameter names no layer
    const PF_LRect bounds{0, 0, world->width, world->height};
    result->max_result_rect = bounds;
    // The result is the part of the request that the layer covers. A request of left -10, top 0,
    // right 50, bottom 200 on a 100 x 80 layer gives 0, 0, 50, 80, while max_result_rect stays 0,
    // 0, 100, 80.
    result->result_rect = intersection(request->rect, bounds);
    result->par = world->pix_aspect_ratio;
    result->ref_width = world->width;
    result->ref_height = world->height;
    return PF_Err_NONE;
}

// Turns an id from the pre-render back into its parameter index and hands out that layer's world.
// The place for the world is nulled first, so no failure after that leaves an old pointer in it.
PF_Err Render::checkout_layer_pixels(A_long checkout_id, PF_EffectWorld** pixels) {
    Render_Call* call = call_of_thread;
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (pixels == nullptr) {
        call->misuse.push_back(text_of("pixel check-out without a place for the world, id", checkout_id));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixels = nullptr;
    if (call->faults.checkout_layer_pixels != PF_Err_NONE) return call->faults.checkout_layer_pixels;
    auto it = std::find_if(call->checkouts.begin(), call->checkouts.end(),
                           [&](const Pre_Render_Checkout& c) { return c.checkout_id == checkout_id; });
    if (it == call->checkouts.end()) {
        call->misuse.push_back(text_of("pixel check-out of an id the pre-render did not check out:", checkout_id));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The check-out is recorded before the pixels are chosen, so one that yields a null world
    // still counts and can be checked in without being reported as misuse.
    call->pixel_checkouts.push_back(checkout_id);
    call->pixels_out.insert(checkout_id);
    // This injected fault gives success with a null world, which a plug-in must tell apart from an
    // error. It applies to index 0, the input; other layers keep their pixels.
    if (it->index == 0 && call->faults.no_input_pixels) return PF_Err_NONE;
    *pixels = layer_here(it->index);
    return PF_Err_NONE;
}

PF_Err Render::checkin_layer_pixels(A_long checkout_id) {
    Render_Call* call = call_of_thread;
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    auto it = call->pixels_out.find(checkout_id);
    if (it == call->pixels_out.end()) {
        call->misuse.push_back(text_of("pixel check-in of an id not checked out:", checkout_id));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Erasing through the iterator removes one entry. The set may hold the same id twice, and
    // erasing by value would take back both check-outs with one check-in.
    call->pixels_out.erase(it);
    return PF_Err_NONE;
}

PF_Err Render::checkout_output(PF_EffectWorld** output) {
    Render_Call* call = call_of_thread;
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (output == nullptr) {
        call->misuse.push_back("output check-out without a place for the world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *output = nullptr;
    // An injected error leaves output_checkouts as it was, whereas the no_output fault below
    // counts the check-out and answers success with a null world.
    if (call->faults.checkout_output != PF_Err_NONE) return call->faults.checkout_output;
    ++call->output_checkouts;
    if (!call->faults.no_output) *output = call->output;
    return PF_Err_NONE;
}

// Accepts just those worlds for which the worlds service knows a format, so a world structure the
// plug-in filled in itself does not get its pointer passed back as device memory.
PF_Err Render::gpu_world_data(PF_EffectWorld* world, void** pixels) {
    if (world == nullptr || pixels == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The simulated device memory is the world's own memory.
    if (!host.service<Worlds>().format_of(*world)) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = world->data;
    return PF_Err_NONE;
}

PF_PreRenderCallbacks Render::pre_render_callbacks() const {
    PF_PreRenderCallbacks cb{};
    cb.checkout_layer = &cb_checkout_layer;
    cb.guid_mix_in = &cb_guid_mix_in;
    return cb;
}

PF_SmartRenderCallbacks Render::smart_render_callbacks() const {
    PF_SmartRenderCallbacks cb{};
    cb.checkout_layer_pixels = &cb_checkout_layer_pixels;
    cb.checkin_layer_pixels = &cb_checkin_layer_pixels;
    cb.checkout_output = &cb_checkout_output;
    return cb;
}

// The pointer found here is put back by the destructor, so scopes may nest on one thread as long
// as they end in reverse order. The call must outlive the scope, since its address alone is kept.
Render_Call_Scope::Render_Call_Scope(Render_Call& call) : previous(call_of_thread) { call_of_thread = &call; }

Render_Call_Scope::~Render_Call_Scope() { call_of_thread = previous; }

// Each constructor sets either effect or entry and leaves the other null; call() picks its route
// by that. The driver keeps references and pointers, so the host and the effect must outlive it.
Render_Driver::Render_Driver(Effect& effect_) : host(effect_.host()), effect(&effect_) {}

Render_Driver::Render_Driver(Host& host_, PF_EntryPointFunc entry_) : host(host_), entry(entry_) {}

// Sends one command to the plug-in by one of two routes. A loaded effect with ledger checks on
// goes through Effect::call. Otherwise the entry function is called directly, and the problems are
// gathered here, from the host's ledgers or from this render's misuse list alone.
Call_Result Render_Driver::call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                                PF_LayerDef* output, void* extra, bool check_ledgers) {
    if (effect != nullptr && check_ledgers) return effect->call(cmd, in_data, out_data, params, output, extra);
    Call_Result result;
    const PF_EntryPointFunc function = effect != nullptr ? effect->entry() : entry;
    result.err = function(cmd, &in_data, &out_data, params, output, extra);
    if (check_ledgers) {
        result.problems = host.ledger_problems();
    } else if (Render_Call* render_call = Render::call_here()) {
        // The shared ledgers wait for the caller; this render's own misuse
        // is reported here, once.
        result.problems = std::move(render_call->misuse);
        // A moved-from vector has no guaranteed content. Clearing it makes sure that the next
        // command of the same render starts with an empty list.
        render_call->misuse.clear();
    }
    return result;
}

// Starts from the host's own data and replaces the size alone. The driver asks for a new one per
// command, so what a plug-in changes in it during the pre-render does not reach the render.
PF_InData Render_Driver::render_in_data(std::int64_t width, std::int64_t height) {
    PF_InData in_data = host.in_data();
    in_data.width = static_cast<A_long>(width);
    in_data.height = static_cast<A_long>(height);
    return in_data;
}

namespace {

// The worlds of one render, made and disposed of by the host.
struct Render_Worlds {
    explicit Render_Worlds(Worlds& worlds_) : worlds(worlds_) {}
    ~Render_Worlds() {
        // Runs on every way out of a render, early returns and exceptions included, and disposes
        // of whatever dispose_all_but has not already removed from the list.
        for (PF_EffectWorld* world : made) worlds.dispose_world(world);
    }
    Render_Worlds(const Render_Worlds&) = delete;
    Render_Worlds& operator=(const Render_Worlds&) = delete;

    PF_EffectWorld* make(const Picture& picture, World_Format format) {
        made.push_back(worlds.make_world(picture, format));
        return made.back();
    }
    PF_EffectWorld* blank(std::int64_t width, std::int64_t height, World_Format format) {
        made.push_back(worlds.blank_world(width, height, format));
        return made.back();
    }
    // The host is done with every world but the output once the render has
    // returned and its worlds are checked: they go before the output is read
    // back, so that the picture read does not join them.
    void dispose_all_but(const PF_EffectWorld* keep) {
        for (PF_EffectWorld* world : made)
            if (world != keep) worlds.dispose_world(world);
        // The disposed worlds must leave the list as well, or the destructor would dispose of them
        // a second time. The kept world stays in it and goes with the destructor.
        made.erase(std::remove_if(made.begin(), made.end(), [&](const PF_EffectWorld* w) { return w != keep; }),
                   made.end());
    }

    Worlds& worlds;
    std::vector<PF_EffectWorld*> made;
};

// The layers of the render chosen in their layer parameters while it runs,
// so that a check-out of the parameter finds them; what the parameters held
// before comes back afterwards.
class Chosen_Layers {
public:
    Chosen_Layers(Params& params_, const std::map<PF_ParamIndex, PF_EffectWorld*>& layers) : params(params_) {
        const auto count = static_cast<PF_ParamIndex>(params.count());
        for (const auto& [index, world] : layers) {
            // Index 0 is the effect's own input, and an index at or past the count has no
            // registered parameter to hold a layer. With a count of 3, indices 1 and 2 are set;
            // others can still be reached through Render::layer_here.
            if (index < 1 || index >= count) continue;
            // The old layer is copied before set_layer replaces it, since the destructor has no
            // other source for it.
            previous.emplace_back(index, params.value(index).u.ld);
            params.set_layer(index, world);
        }
    }
    ~Chosen_Layers() {
        // A saved layer without data stands for no layer chosen, so null is passed rather than the
        // address of an empty layer record.
        for (const auto& [index, layer] : previous) params.set_layer(index, layer.data != nullptr ? &layer : nullptr);
    }
    Chosen_Layers(const Chosen_Layers&) = delete;
    Chosen_Layers& operator=(const Chosen_Layers&) = delete;

private:
    Params& params;
    std::vector<std::pair<PF_ParamIndex, PF_LayerDef>> previous;
};

// The parameter array after params[0] for one plain render: the caller's, or
// copies of the values the host keeps, as it builds them for each call.
std::vector<PF_ParamDef> kept_values(Params& params) {
    std::vector<PF_ParamDef> values;
    for (int index = 1; index < static_cast<int>(params.count()); ++index) {
        values.push_back(params.value(index));
        values.back().uu.change_flags = 0;
    }
    return values;
}

// The worlds of the input and of every layer the options give, as the call
// lends them; returns the input's.
PF_EffectWorld* lend_layers(Render_Worlds& made, Render_Call& call, const Picture& input,
                            const Render_Options& options, World_Format format) {
    call.faults = options.faults;
    PF_EffectWorld* input_world = made.make(input, format);
    call.layers[0] = input_world;
    for (const auto& [index, picture] : options.layers) call.layers[index] = made.make(picture, format);
    return input_world;
}

// Problems from every command add up, but the error and its command are kept from the first
// failure alone, so a later one cannot hide where the render went wrong.
void note(Render_Result& result, PF_Cmd cmd, Call_Result&& call) {
    for (auto& problem : call.problems) result.problems.push_back(std::move(problem));
    if (result.err == PF_Err_NONE && call.err != PF_Err_NONE) {
        result.err = call.err;
        result.failed_command = cmd;
    }
}

// What the host sees of its worlds after the render: the input untouched and
// nothing written past the pixels of any row of the output.
void check_worlds(Render_Result& result, Worlds& worlds, const PF_EffectWorld& input, std::size_t input_print,
                  const PF_EffectWorld* output) {
    if (fingerprint(input) != input_print) result.problems.push_back("the plug-in wrote into its input world");
    if (output != nullptr && !worlds.padding_intact(*output))
        result.problems.push_back("the plug-in wrote past the pixels of an output row");
}

} // namespace

Render_Result Render_Driver::smart_render(const Picture& input, int depth, const Render_Options& options) {
    return smart_render_of(input, nullptr, depth, options);
}

Render_Result Render_Driver::smart_render(Picture&& input, int depth, const Render_Options& options) {
    return smart_render_of(input, &input, depth, options);
}

// Runs the pre-render, makes an output world of the size it promised, runs the smart render into
// it and reads it back. `owned` is null when the caller keeps the picture; otherwise it points to
// the same picture as `input`.
Render_Result Render_Driver::smart_render_of(const Picture& input, Picture* owned, int depth,
                                             const Render_Options& options) {
    Worlds& worlds = host.service<Worlds>();
    Render& render = host.service<Render>();
    const World_Format format = worlds.host_format(depth);
    // The size is copied now because `input` may be emptied below through `owned`; reading it
    // later would then not give the size of the frame.
    const std::int64_t width = input.width, height = input.height;
    // Order of declaration matters here. Locals go in reverse, so the plug-in's data is freed
    // while the render is still current, then the thread's previous render and the chosen layers
    // come back, and the worlds go last.
    Render_Worlds made(worlds);
    Render_Call render_call;
    PF_EffectWorld* input_world = lend_layers(made, render_call, input, options, format);
    if (owned != nullptr) *owned = Picture();
    // Taken before the plug-in is first called, so that a write during the pre-render shows up as
    // well as one during the render.
    const std::size_t input_print = fingerprint(*input_world);
    Chosen_Layers chosen(host.service<Params>(), render_call.layers);
    Render_Call_Scope scope(render_call);
    Render_Result result;

    PF_PreRenderInput pre_input{};
    pre_input.output_request.rect = PF_LRect{0, 0, static_cast<A_long>(width), static_cast<A_long>(height)};
    pre_input.output_request.field = PF_Field_FRAME;
    pre_input.output_request.channel_mask = PF_ChannelMask_ARGB;
    pre_input.bitdepth = static_cast<A_short>(depth);
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks = render.pre_render_callbacks();
    PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
    {
        PF_InData in_data = render_in_data(width, height);
        PF_OutData out_data{};
        note(result, PF_Cmd_SMART_PRE_RENDER,
             call(PF_Cmd_SMART_PRE_RENDER, in_data, out_data, nullptr, nullptr, &pre_extra, options.check_ledgers));
    }
    result.pre_render = pre_output;
    result.checkouts = render_call.checkouts;
    // What the pre-render kept for the render is the plug-in's to free.
    struct Pre_Render_Data {
        PF_PreRenderOutput& output;
        // The output is held by reference and read at destruction, so this covers both the early
        // return after a failed pre-render and the normal end. Data without a delete function is
        // left alone.
        ~Pre_Render_Data() {
            if (output.pre_render_data != nullptr && output.delete_pre_render_data_func != nullptr)
                output.delete_pre_render_data_func(output.pre_render_data);
        }
    } pre_render_data{pre_output};
    // After a failed pre-render there is no rectangle to rely on, so no output world is made, the
    // second command is not sent and the image stays empty.
    if (result.err != PF_Err_NONE) return result;

    // The output covers what the pre-render promised to render.
    const PF_LRect& rect = pre_output.result_rect;
    const bool has_rect = !empty(rect) && !options.faults.empty_output;
    // A promised rectangle of left 10, top 20, right 110, bottom 70 gives a 100 x 50 world. Its
    // origin, set below, is 10, 20, which tells the plug-in where the world lies in the frame.
    render_call.output = has_rect ? made.blank(rect.right - rect.left, rect.bottom - rect.top, format)
                                  : made.blank(0, 0, format);
    if (has_rect) {
        render_call.output->origin_x = rect.left;
        render_call.output->origin_y = rect.top;
    }

    PF_SmartRenderInput smart_input{};
    smart_input.output_request = pre_input.output_request;
    // The render is asked for what the pre-render promised, not for the whole frame requested at
    // first; field and channel mask stay the same.
    smart_input.output_request.rect = rect;
    smart_input.bitdepth = pre_input.bitdepth;
    smart_input.pre_render_data = pre_output.pre_render_data;
    PF_SmartRenderCallbacks smart_callbacks = render.smart_render_callbacks();
    PF_SmartRenderExtra smart_extra{&smart_input, &smart_callbacks};
    {
        PF_InData in_data = render_in_data(width, height);
        PF_OutData out_data{};
        note(result, options.smart_command,
             call(options.smart_command, in_data, out_data, nullptr, nullptr, &smart_extra, options.check_ledgers));
    }
    // The host takes back every check-out of the render after the command.
    render_call.pixels_out.clear();
    result.pixel_checkouts = render_call.pixel_checkouts;
    result.output_checkouts = render_call.output_checkouts;
    // Comes before the disposal below because it reads the input's pixels again.
    check_worlds(result, worlds, *input_world, input_print, render_call.output);
    made.dispose_all_but(render_call.output);
    // The layer pointers now lead to disposed worlds. With the map empty, a later look-up through
    // layer_here finds nothing instead of one of them.
    render_call.layers.clear();
    // The output is read back even if the render command failed, so the image can hold a partly
    // written frame; result.err tells the two cases apart.
    result.image = worlds.read_world(*render_call.output);
    return result;
}

// Sends the single command PF_Cmd_RENDER. The input goes in as params[0] and the output as a
// direct argument, so the plug-in needs no check-out callbacks to reach them.
Render_Result Render_Driver::plain_render(const Picture& input, int depth, const Render_Options& options) {
    Worlds& worlds = host.service<Worlds>();
    const World_Format format = worlds.host_format(depth);
    Render_Worlds made(worlds);
    Render_Call render_call;
    PF_EffectWorld* input_world = lend_layers(made, render_call, input, options, format);
    render_call.output = options.faults.empty_output ? made.blank(0, 0, format)
                                                     : made.blank(input.width, input.height, format);
    const std::size_t input_print = fingerprint(*input_world);
    Params& kept = host.service<Params>();
    Chosen_Layers chosen(kept, render_call.layers);
    Render_Call_Scope scope(render_call);
    Render_Result result;

    PF_ParamDef input_param{};
    input_param.param_type = PF_Param_LAYER;
    // Copies the layer record, not the pixels: the plug-in works on the same memory that the
    // digest above covers.
    input_param.u.ld = *input_world;
    // The data pointer is removed from this copy alone. The input world keeps its pixels, so the
    // check after the render still has something to compare.
    if (options.faults.no_input_pixels) input_param.u.ld.data = nullptr;
    std::vector<PF_ParamDef> values;
    // Must come after Chosen_Layers, because the copies are to hold the layers chosen for this
    // render. Parameters given by the caller are passed on as they are, by pointer.
    if (options.params.empty()) values = kept_values(kept);
    std::vector<PF_ParamDef*> params;
    params.push_back(&input_param);
    for (PF_ParamDef* param : options.params) params.push_back(param);
    // These pointers lead into `values`, so that vector must not grow or shrink until the command
    // has returned.
    for (PF_ParamDef& value : values) params.push_back(&value);

    PF_InData in_data = render_in_data(input.width, input.height);
    // Counts params[0] too: an effect with two parameters of its own gets 3.
    in_data.num_params = static_cast<A_long>(params.size());
    PF_OutData out_data{};
    // With no_output the plug-in gets null, but the output world still exists, so it is checked
    // and read back like any other and the image has the size of that world.
    PF_LayerDef* output = options.faults.no_output ? nullptr : render_call.output;
    note(result, PF_Cmd_RENDER,
         call(PF_Cmd_RENDER, in_data, out_data, params.data(), output, nullptr, options.check_ledgers));
    check_worlds(result, worlds, *input_world, input_print, render_call.output);
    made.dispose_all_but(render_call.output);
    render_call.layers.clear();
    result.image = worlds.read_world(*render_call.output);
    return result;
}

} // namespace qdh
