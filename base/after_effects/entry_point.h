// The body every plug-in's EntryPointFunc shares: build the call's factory,
// host context and plug-in object, run the guarded dispatch, point the log
// at the per-user folder after global set-up, and free everything on every
// path. No exception ever reaches the host.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "base/after_effects/after_effects_host.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/parameter_ae.h"
#include "base/plugin.h"
#include "util/assert.h"

namespace qd::ae {

// Plugin_Type is built from the call's host context and parameter factory,
// through which its parameter set creates its parameter objects.
template <typename Plugin_Type>
PF_Err entry_point(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output, void* extra, const Plugin_Description& description,
                   const std::string& log_folder) noexcept {
    try {
        PF_EventExtra* event_extra = cmd == PF_Cmd_EVENT ? static_cast<PF_EventExtra*>(extra) : nullptr;
        Parameter_Factory_After_Effects factory(in_data, params, event_extra);
        const Host_Context host = host_context(in_data);
        std::unique_ptr<Plugin> plugin = std::make_unique<Plugin_Type>(host, factory);
        const PF_Err result = guarded_dispatch(cmd, in_data, out_data, params, output, extra,
                                               description, plugin.get());
        if (cmd == PF_Cmd_GLOBAL_SETUP) set_log_folder(log_folder);
        return result;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (const Exception_After_Effects& e) {
        return e.code;
    } catch (...) {
        // Building the call's objects failed in a way no code of the host's
        // describes.
        return report_unknown_exception();
    }
}

} // namespace qd::ae
