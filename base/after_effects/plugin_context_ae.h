// The host binding of the plug-in context: layers, auxiliary channels and
// settings of one host call, and the look-up of a layer parameter by key.
#pragma once

#include <list>
#include <string>

#include "base/after_effects/plugin_context.h"

struct PF_InData;
struct PF_OutData;

namespace qd {

class Parameter;
class Plugin;

// The plug-in context of one host call; the input record and the plug-in
// must outlive every copy of it (the output record is not used).
Plugin_Context plugin_context(PF_InData* in_data, PF_OutData* out_data, Plugin* plugin);

} // namespace qd

namespace qd::ae {

// The host index of the layer a key names: 0 for the effect's own input
// ("Source"), else the index of the first host layer parameter whose key is
// exactly `key`; -1 when none has it.
int layer_parameter_index(const std::list<Parameter*>& parameters, const std::string& key);

} // namespace qd::ae
