// The only export of kelvaro_ae: every host call builds the parameter
// factory, the plug-in object and its description, runs the guarded
// dispatch and frees them all again on every path.
#include "Kelvaro/kelvaro_plugin.h"
#include "base/after_effects/entry_point.h"
#include "base/after_effects/pixel_to_template.h"

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data,
                                                                        PF_OutData* out_data, PF_ParamDef* params[],
                                                                        PF_LayerDef* output, void* extra) {
    static const qd::Plugin_Description description("Kelvaro", "Quendrel", 1, 1, 6, 3, "", "");
    return qd::ae::entry_point<qd::Kelvaro_Plugin<qd::Pixel_To_Template_Ae>>(
        cmd, in_data, out_data, params, output, extra, description, "quendrel/kelvaro_ae");
}
