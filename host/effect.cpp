// The one road of a host call.
#include "host/effect.h"

namespace qdh {

// Runs the plug-in's entry point on the caller's records, then gathers the ledger problems
// whatever error came back, so a failing call still shows its leaks.
Effect::Effect(Host& host, const std::string& library_path)
    : host_(host), module_(library_path) {}

Call_Result Effect::call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data,
                         PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    Call_Result result;
    result.err = module_.entry()(cmd, &in_data, &out_data, params, output, extra);
    result.problems = host_.ledger_problems();
    return result;
}

} // namespace qdh
