// What both effect plug-ins' classes share: the parameter set made for one
// host call and released with the plug-in, whether the output follows the
// frames, and the render call through the host's pixel-type translation.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "base/after_effects/host_context.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/parameter.h"
#include "base/plugin.h"

namespace qd {

// Parameters is the effect's parameter set, with its handler of "curve";
// Gui_Data is that handler's panel state.
template <class Parameters, class Gui_Data>
class Effect_Plugin : public Plugin {
public:
    Effect_Plugin(const Host_Context& host_context, Parameter_Factory& factory)
        : Plugin(host_context), parameter_set(factory) {}
    ~Effect_Plugin() override { parameter_set.release(); }

    std::list<Parameter*>& parameters() override { return parameter_set.parameters; }
    // True while the panel shows a histogram, which follows the frames.
    bool non_param_vary() override {
        const auto* gui =
            static_cast<const Gui_Data*>(parameter_set.curve_parameter.host_implementation()->gui_data());
        return gui->histogram != 0;
    }

    Parameters parameter_set;
};

// An effect's render call through the host's pixel-type translation:
// Instances::call<L> for the layer type of the format.
template <class Translation, class Instances, class Parameters>
void dispatch_render(const Pixel_Format& format, QD_Render_Pipeline pipeline, Plugin_Context context,
                     Render_Context rc, Parameters* parameters, Layer_Typeless output, Layer_Typeless input,
                     std::map<std::string, Layer_Typeless> extra) {
    Translation::template translate<Instances>(format, pipeline, context, std::move(rc), parameters, output, input,
                                               std::move(extra));
}

} // namespace qd
