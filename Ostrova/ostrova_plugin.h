// Ostrova's plug-in class: its parameter set for one host call, the effect
// controls kept in step with the curve data and the panel state, its render
// through the host's pixel-type translation, and whether its output may
// change without a parameter change.
#pragma once

#include <list>
#include <map>
#include <string>

#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_parameters.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/effect_plugin.h"
#include "base/parameter.h"

namespace qd {

// Translation is the host's pixel-type translation (Pixel_To_Template_Ae).
template <class Translation>
class Ostrova_Plugin : public Effect_Plugin<Ostrova_Parameters, Ostrova_Gui_Data> {
public:
    using Effect_Plugin<Ostrova_Parameters, Ostrova_Gui_Data>::Effect_Plugin;

    // Refreshes the control-only mirrors of the current curve and its active
    // point ("change factor", the node controls, the input colour) and the
    // controls that depend on the curve shown by "change".
    void update_parameter_ui(Plugin_Context context) override;
    // Carries a change made in the effect controls, named by its key, into
    // the curve data or the panel state.
    void parameter_changed(Plugin_Context context, Render_Context render_context, std::string key) override;
    void render(Plugin_Context context, Render_Context render_context, Layer_Typeless input, Layer_Typeless output,
                std::map<std::string, Layer_Typeless> extra_layers) override;
};

} // namespace qd
