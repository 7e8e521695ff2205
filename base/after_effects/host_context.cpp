// The host context of one call, read from its input record.
#include "base/after_effects/host_context.h"

#include "sdk/ae_effect.h"

namespace qd::ae {

// Turns the application id of one call's input record into a set of callbacks describing the host,
// with the two layer name functions plugged in as they are.
std::string input_layer_name() { return "Source"; }

std::string output_layer_name() { return "Output"; }

Host_Context host_context(const PF_InData* in_data) {
    Plugin_Host host = Plugin_Host::Premiere;
    if (in_data != nullptr) {
        if (in_data->appl_id == PF_APPL_ID_AFTER_EFFECTS)
            host = Plugin_Host::After_Effects;
        else if (in_data->appl_id == PF_APPL_ID_PREMIERE)
            host = Plugin_Host::Premiere;
        else
            host = Plugin_Host::Other;
    }
    Host_Context context;
    context.api = [] { return Plugin_Api::After_Effects; };
    // The host is captured by value, so the answer does not depend on the input record staying
    // alive.
    context.host = [host] { return host; };
    context.input_layer_name = &input_layer_name;
    context.output_layer_name = &output_layer_name;
    return context;
}

} // namespace qd::ae
