// Kelvaro's plug-in class: its parameter set for one host call, the effect
// controls kept in step with the current curve and the panel state, its
// render through the host's pixel-type translation, and whether its output
// may change without a parameter change.
#pragma once

#include <list>
#include <map>
#include <string>

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_parameters.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/effect_plugin.h"
#include "base/parameter.h"

namespace qd {

// Translation is the host's pixel-type translation (Pixel_To_Template_Ae).
template <class Translation>
class Kelvaro_Plugin : public Effect_Plugin<Kelvaro_Parameters, Kelvaro_Gui_Data> {
public:
    using Effect_Plugin<Kelvaro_Parameters, Kelvaro_Gui_Data>::Effect_Plugin;

    // Refreshes the control-only mirrors of the current curve's active
    // point: the node values in the display scale and the picked colours.
    void update_parameter_ui(Plugin_Context context) override;
    // Carries a change made in the effect controls, named by its key, into
    // the panel state or the current curve.
    void parameter_changed(Plugin_Context context, Render_Context render_context, std::string key) override;
    void render(Plugin_Context context, Render_Context render_context, Layer_Typeless input, Layer_Typeless output,
                std::map<std::string, Layer_Typeless> extra_layers) override;
};

} // namespace qd
