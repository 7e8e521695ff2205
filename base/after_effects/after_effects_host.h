// The framework's side of every host call: the guarded dispatch that turns
// failures into the host's return codes, and the command dispatch.
#pragma once

#include <cstdint>

#include "base/plugin.h"
#include "sdk/ae_effect.h"

namespace qd::ae {

// Runs the command and answers the host: 0, 4 (out of memory), 517 (stop
// requested), a host error's own code, or 512 after any other failure, which
// is logged and opens the crash file.
PF_Err guarded_dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra,
                        const Plugin_Description& description, Plugin* plugin) noexcept;

// Answers one command; every failure leaves as an exception.
void dispatch_command(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra, const Plugin_Description& description,
                      Plugin* plugin);

// After a failure of an unknown kind: the ERROR line, the crash file, and
// the code the host is answered with (512).
PF_Err report_unknown_exception() noexcept;

// The host's version word for a description (build number 0).
A_u_long version_word(const Plugin_Description& description);

} // namespace qd::ae
