// One effect instance as the simulated host drives it: the loaded module and
// the one road of every host call (build records, call EntryPointFunc, check
// the ledgers). Command drivers (set-up, render, events, data) build on call().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/loader.h"

namespace qdh {

// What one call returned and what the plug-in failed to give back.
struct Call_Result {
    PF_Err err = PF_Err_NONE;
    std::vector<std::string> problems; // empty when every ledger balanced
};

class Effect {
public:
    Effect(Host& host, const std::string& library_path);

    Host& host() { return host_; }
    PF_EntryPointFunc entry() const { return module_.entry(); }
    const std::string& path() const { return module_.path(); }

    // Calls the entry point with the given records, then checks every ledger
    // of the host. The caller builds the records (in_data from host().in_data()).
    Call_Result call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                     PF_LayerDef* output, void* extra);

private:
    Host& host_;
    Plugin_Module module_;
};

} // namespace qdh
