// Kelvaro's plug-in class: its parameter set for one host call, its render
// through the host's pixel-type translation, and whether its output may
// change without a parameter change.
#pragma once

#include <list>
#include <map>
#include <string>

#include "Kelvaro/kelvaro_parameters.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/parameter.h"
#include "base/plugin.h"

namespace qd {

// Translation is the host's pixel-type translation (Pixel_To_Template_Ae).
template <class Translation>
class Kelvaro_Plugin : public Plugin {
public:
    Kelvaro_Plugin(const Host_Context& host_context, Parameter_Factory& factory);
    ~Kelvaro_Plugin() override;

    std::list<Parameter*>& parameters() override;
    void render(Plugin_Context context, Render_Context render_context, Layer_Typeless input, Layer_Typeless output,
                std::map<std::string, Layer_Typeless> extra_layers) override;
    // True while the panel shows a histogram, which follows the frames.
    bool non_param_vary() override;

    Kelvaro_Parameters parameter_set;
};

} // namespace qd
