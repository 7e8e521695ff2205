// The custom-UI event bridge: keeps a page record per custom-UI context in
// the host's context handle, turns host events into events of the custom
// parameter's handler, reports changes and draws the handler's page.
#pragma once

#include "base/after_effects/gui_event.h"
#include "base/after_effects/render_context.h"
#include "base/plugin.h"
#include "sdk/ae_custom_ui.h"
#include "sdk/ae_params.h"

namespace qd::ae {

// Serves one PF_Cmd_EVENT with the CPU render context of the call.
void handle_event(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra,
                  Plugin& plugin, Render_Context const& render_context);
void handle_event(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_EventExtra* extra,
                  Plugin* plugin, Render_Context const& render_context);

// The bottom rows of the control that resize it when dragged.
constexpr long resize_grip_height = 10;

} // namespace qd::ae
