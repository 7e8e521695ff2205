// The host binding of the plug-in context.
#include "base/after_effects/plugin_context_ae.h"

#include <cmath>

#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/layer_from_host.h"
#include "base/after_effects/parameter_ae.h"
#include "base/plugin.h"
#include "sdk/ae_effect.h"

namespace qd {

namespace {

// Binds the context's callbacks to one host call, so that plug-in code can ask for layers,
// channels, gamma and the default layer size without touching the host's records. Nothing is
// fetched when the context is built; each callback does its work when called. Layer and channel
// requests first turn their key into a host index through layer_parameter_index.
Layer_Description default_layer_description(const PF_InData* in_data) {
    const auto [dx, dy] = ae::downsample(in_data);
    Layer_Description description;
    // Single-precision products, truncated toward zero.
    description.width = static_cast<std::int64_t>(dx * static_cast<float>(in_data->width));
    description.height = static_cast<std::int64_t>(dy * static_cast<float>(in_data->height));
    description.origin_x = in_data->output_origin_x;
    description.origin_y = in_data->output_origin_y;
    description.downsample_x = dx;
    description.downsample_y = dy;
    description.pixel_aspect = ae::pixel_aspect_ratio(in_data);
    return description;
}

} // namespace

Plugin_Context plugin_context(PF_InData* in_data, PF_OutData*, Plugin* plugin) {
    Plugin_Context context;
    // Captures raw pointers and searches the parameter list anew on each call; an unknown key
    // passes -1 on to the checkout.
    context.channel = [in_data, plugin](std::string key, Channel::Category category, Channel::Type type) {
        return ae::checkout_channel(in_data, ae::layer_parameter_index(plugin->parameters(), key),
                                    category, type);
    };
    context.working_space_gamma = [in_data] {
        return static_cast<double>(ae::working_space_gamma(in_data->pica_basicP));
    };
    context.layer = [in_data, plugin](std::string key) {
        return ae::checkout_layer(in_data, ae::layer_parameter_index(plugin->parameters(), key));
    };
    context.default_layer_description = [in_data] { return default_layer_description(in_data); };
    return context;
}

} // namespace qd

namespace qd::ae {

int layer_parameter_index(const std::list<Parameter*>& parameters, const std::string& key) {
    // The effect's own input is host parameter 0 and has no entry to search for, so its name is
    // tested first.
    if (key == input_layer_name()) return 0;
    for (Parameter* parameter : parameters) {
        // Parameters of other kinds are skipped even if their key matches.
        const auto* layer = dynamic_cast<const Layer_Parameter_AE*>(parameter);
        if (layer != nullptr && parameter->description().key == key) return layer->host_index();
    }
    return -1;
}

} // namespace qd::ae
