// The render paths: smart pre-render, smart render (CPU and device memory),
// plain render, and the timing report of a render command.
#include "base/after_effects/after_effects_render.h"

#include <memory>
#include <sstream>

#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/layer_from_host.h"
#include "base/after_effects/parameter_ae.h"
#include "base/plugin.h"
#include "sdk/ae_params.h"
#include "sdk/ae_smart_render.h"
#include "util/assert.h"
#include "util/log.h"

namespace qd::ae {

namespace {

constexpr A_long geometry_checkout_base = 10000;

void check_host(PF_Err err, std::int32_t line) {
    if (err != PF_Err_NONE)
        throw Exception_After_Effects("After Effects api Error (PF_Err)", err, __FILE__, line);
}

// The device render runs on a context without callbacks; its steps are then
// simply not timed.
std::shared_ptr<Timing_Table::Scope_Timer> open_entry(const Render_Context& context,
                                                      const std::string& name) {
    if (!context.timing_entry) return nullptr;
    return context.timing_entry(name, 0);
}

// The device address of a world's pixels; the suite is held for this call only.
void* device_data(const PF_InData* in_data, PF_EffectWorld* world) {
    Suite<PF_GPUDeviceSuite1> suite(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    void* pixels = nullptr;
    check_host(suite->GetGPUWorldData(in_data->effect_ref, world, &pixels), __LINE__);
    return pixels;
}

bool has_pixels(const PF_EffectWorld* world) { return world->width > 0 && world->height > 0; }

// A world a render can read or write: present, with pixels, and on the CPU
// with a data pointer (device worlds carry theirs in device memory).
bool usable_world(const PF_EffectWorld* world, bool device) {
    return world != nullptr && has_pixels(world) && (device || world->data != nullptr);
}

PF_RenderRequest pre_render_request() {
    PF_RenderRequest request{};
    request.rect = PF_LRect{0, 0, 0, 0};
    request.field = PF_Field_FRAME;
    request.channel_mask = PF_ChannelMask_ARGB;
    request.preserve_rgb_of_zero_alpha = 1;
    return request;
}

void checkout_for_pre_render(const PF_InData* in_data, PF_PreRenderExtra* extra, int index,
                             A_long checkout_id, const PF_RenderRequest& request,
                             PF_CheckoutResult& result) {
    result = PF_CheckoutResult{};
    check_host(extra->cb->checkout_layer(in_data->effect_ref, index, checkout_id, &request,
                                         in_data->current_time, in_data->time_step, in_data->time_scale,
                                         &result),
               __LINE__);
}

// One axis of the request moved inside [min, max], low edge first: an edge
// that lies wholly outside drags the other edge with it, so the span is never
// inverted.
void clamp_span(long& low, long& high, long min, long max) {
    if (low < min) {
        low = min;
        if (high < min) high = min;
    }
    if (high > max) {
        high = max;
        if (low > max) low = max;
    }
}

Rectangle<long> clamp_to_bounds(Rectangle<long> r, const Rectangle<long>& bounds) {
    clamp_span(r.left, r.right, bounds.left, bounds.right);
    clamp_span(r.top, r.bottom, bounds.top, bounds.bottom);
    return r;
}

} // namespace

void log_timing_report(Timing_Table* table) noexcept {
    if (table == nullptr) return;
    try {
        std::ostringstream line;
        line << table->report() << "\n";
        Log::instance().write(line, 1);
    } catch (...) {
        // A report that cannot be written (memory ran out) is dropped: this
        // runs while the render's own failure may be unwinding.
    }
}

std::vector<Extra_Layer_Parameter> extra_layer_parameters(Plugin* plugin) {
    std::vector<Extra_Layer_Parameter> layers;
    for (Parameter* parameter : plugin->parameters()) {
        const auto* layer = dynamic_cast<const Layer_Parameter_AE*>(parameter);
        if (layer == nullptr) continue;
        if (layer->host_index() < 1) break;
        layers.push_back(Extra_Layer_Parameter{parameter->description().key, layer->host_index()});
    }
    return layers;
}

Layer_Typeless empty_layer() {
    Layer_Typeless layer;
    layer.pixel_format = Pixel_Format{Pixel_Format::kind_none, -1, {0, 0, 0, 0}};
    return layer;
}

void smart_pre_render(PF_InData* in_data, PF_PreRenderExtra* extra, Plugin* plugin,
                      Plugin_Context plugin_context) {
    // A host that hands no records has asked for nothing.
    if (extra == nullptr || extra->input == nullptr || extra->output == nullptr || extra->cb == nullptr)
        return;
    const std::vector<Extra_Layer_Parameter> layers = extra_layer_parameters(plugin);
    const std::string source = input_layer_name();
    PF_RenderRequest request = pre_render_request();
    PF_CheckoutResult result{};
    std::map<std::string, Layer_Description> geometry;

    checkout_for_pre_render(in_data, extra, 0, geometry_checkout_base, request, result);
    geometry[source] = layer_description_from_checkout(&result, in_data);
    for (const Extra_Layer_Parameter& layer : layers) {
        checkout_for_pre_render(in_data, extra, layer.index, geometry_checkout_base + layer.index,
                                request, result);
        geometry[layer.key] = layer_description_from_checkout(&result, in_data);
    }

    const Rectangle<long> wanted = rectangle_from_host(extra->input->output_request.rect);
    request.rect = rectangle_to_host(plugin->input_rectangle(plugin_context, source, wanted, geometry));
    checkout_for_pre_render(in_data, extra, 0, 0, request, result);
    for (const Extra_Layer_Parameter& layer : layers) {
        request.rect = rectangle_to_host(plugin->input_rectangle(plugin_context, layer.key, wanted, geometry));
        checkout_for_pre_render(in_data, extra, layer.index, layer.index, request, result);
    }

    // The description's four integers carry left, right, top, bottom here.
    const Layer_Description bounds_description = plugin->output_rectangle(plugin_context, geometry);
    const Rectangle<long> bounds{bounds_description.width, bounds_description.height,
                                 bounds_description.origin_x, bounds_description.origin_y};
    extra->output->max_result_rect = rectangle_to_host(bounds);
    extra->output->result_rect = rectangle_to_host(clamp_to_bounds(wanted, bounds));
    extra->output->solid = 0;
}

void smart_render(PF_InData* in_data, PF_SmartRenderExtra* extra, Plugin* plugin,
                  Render_Context render_context, Plugin_Context plugin_context, bool device) {
    if (extra == nullptr || extra->cb == nullptr) return;
    PF_SmartRenderCallbacks* cb = extra->cb;
    const auto factors = downsample(in_data);

    Layer_Typeless input;
    {
        auto entry = open_entry(render_context, "getting input layer");
        PF_EffectWorld* world = nullptr;
        check_host(cb->checkout_layer_pixels(in_data->effect_ref, 0, &world), __LINE__);
        // Nothing to read from: the host keeps its output as it is.
        if (!usable_world(world, device)) return;
        if (entry)
            entry->set_workload(static_cast<std::int64_t>(world->rowbytes) *
                                static_cast<std::int64_t>(world->height));
        input = layer_from_world(world, pixel_format(world, in_data), factors);
        if (device) input.data = device_data(in_data, world);
    }

    Layer_Typeless output;
    {
        auto entry = open_entry(render_context, "getting output layer");
        PF_EffectWorld* world = nullptr;
        check_host(cb->checkout_output(in_data->effect_ref, &world), __LINE__);
        // No output, or an empty result rectangle: nothing to write into.
        if (!usable_world(world, device)) return;
        output = layer_from_world(world, input.pixel_format, factors);
        if (device) output.data = device_data(in_data, world);
    }

    std::map<std::string, Layer_Typeless> extra_layers;
    {
        auto entry = open_entry(render_context, "getting extra layers");
        for (const Extra_Layer_Parameter& layer : extra_layer_parameters(plugin)) {
            PF_EffectWorld* world = nullptr;
            check_host(cb->checkout_layer_pixels(in_data->effect_ref, layer.index, &world), __LINE__);
            Layer_Typeless view = empty_layer();
            if (world != nullptr) {
                view = layer_from_world(world, input.pixel_format, factors);
                view.origin_x = 0;
                view.origin_y = 0;
                if (device) view.data = device_data(in_data, world);
            }
            extra_layers[layer.key] = view;
        }
    }

    input.pixel_aspect = pixel_aspect_ratio(in_data);
    plugin->render(plugin_context, render_context, input, output, extra_layers);
}

void plain_render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output_world, Plugin* plugin,
                  Render_Context render_context, Plugin_Context plugin_context) {
    // Without an input layer or an output image with pixels there is
    // nothing to render and nothing may be touched.
    if (params == nullptr || params[0] == nullptr || !usable_world(output_world, false)) return;
    const PF_LayerDef* input_world = &params[0]->u.ld;
    if (input_world->data == nullptr || !has_pixels(input_world)) return;

    const auto factors = downsample(in_data);
    const Pixel_Format format = pixel_format(output_world, in_data);
    const Layer_Typeless input = layer_from_world(input_world, format, factors);

    Layer_Typeless output;
    {
        auto entry = open_entry(render_context, "getting output layer");
        output = layer_from_world(output_world, format, factors);
    }

    // The checked-out layers stay out until the plug-in's render is done.
    std::vector<std::shared_ptr<Layer_Typeless>> held;
    std::map<std::string, Layer_Typeless> extra_layers;
    {
        auto entry = open_entry(render_context, "getting extra layers");
        for (const Extra_Layer_Parameter& layer : extra_layer_parameters(plugin)) {
            std::shared_ptr<Layer_Typeless> checked_out = checkout_layer(in_data, layer.index);
            Layer_Typeless view = empty_layer();
            if (checked_out) {
                held.push_back(checked_out);
                view = *checked_out;
                // Centred on the output; the divisions truncate toward zero.
                view.origin_x = (static_cast<std::int64_t>(output_world->width) - view.width) / 2;
                view.origin_y = (static_cast<std::int64_t>(output_world->height) - view.height) / 2;
                view.pixel_aspect = pixel_aspect_ratio(in_data);
            }
            extra_layers[layer.key] = view;
        }
    }

    plugin->render(plugin_context, render_context, input, output, extra_layers);
}

} // namespace qd::ae
