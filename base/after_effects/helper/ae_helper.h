// Small questions about the host of the current call (application, versions,
// a one-line description, pixel aspect, suite presence) and host resources
// handed out as shared pointers (auxiliary channels, layer pixels), plus the
// working space's gamma.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "sdk/ae_param_suites.h"

namespace qd::ae {

// The process-wide AEGP plug-in id: 0 until the global set-up in After
// Effects registers the plug-in with the host's plug-in manager.
AEGP_PluginID& aegp_plugin_id();

bool host_is_after_effects(const PF_InData* in_data);
bool host_is_premiere(const PF_InData* in_data);

// The interface version the host declares is at least major.minor.
bool api_version_at_least(const PF_InData* in_data, unsigned major, unsigned minor);

// Premiere's application version; asking another host fails the check.
void premiere_version(const PF_InData* in_data, A_u_long* major, A_u_long* minor, A_u_long* patch);
// False at once in any other host.
bool premiere_version_at_least(const PF_InData* in_data, unsigned major, unsigned minor, unsigned patch);

// "Premiere v5.0.2(app id: PrMr)", "After Effects v13.28(app id: FXTC)", or
// only the application id part for any other host.
std::string host_description(const PF_InData* in_data);

float pixel_aspect_ratio(const PF_InData* in_data);

// The suite can be acquired (it is released again at once).
bool suite_available(const SPBasicSuite* basic, const std::string& name, int version);

// The Premiere suite error standing for a host error code.
std::uint32_t premiere_error_code(std::int32_t error);

// An auxiliary channel of the layer chosen in the layer parameter at `index`
// (0: the effect's input), checked back in when the last holder lets go.
// Empty when the channel suite is missing or the layer does not carry the
// channel with that sample type.
std::shared_ptr<Layer_Typeless> checkout_channel(PF_InData* in_data, int index, Channel::Category category,
                                                 Channel::Type type);

// The pixels of the layer parameter at `index` at the current time, checked
// back in when the last holder lets go. Empty when no layer is chosen.
std::shared_ptr<Layer_Typeless> checkout_layer(PF_InData* in_data, int index);

// The approximate gamma of the project's working colour space.
float working_space_gamma(const SPBasicSuite* basic);

// The bit depth of the host's first project: 8, 16, 32, or 0 when unknown.
long project_bit_depth(PF_InData* in_data);

} // namespace qd::ae
