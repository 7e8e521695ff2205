// Kelvaro's plug-in class, instantiated for the host's translation; its six
// render instances are compiled here.
#include "Kelvaro/kelvaro_plugin.h"

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_effect.h"
#include "base/after_effects/pixel_to_template.h"

namespace qd {

template <class Translation>
Kelvaro_Plugin<Translation>::Kelvaro_Plugin(const Host_Context& host_context, Parameter_Factory& factory)
    : Plugin(host_context), parameter_set(factory) {}

template <class Translation>
Kelvaro_Plugin<Translation>::~Kelvaro_Plugin() {
    parameter_set.release();
}

template <class Translation>
std::list<Parameter*>& Kelvaro_Plugin<Translation>::parameters() {
    return parameter_set.parameters;
}

template <class Translation>
void Kelvaro_Plugin<Translation>::render(Plugin_Context context, Render_Context render_context, Layer_Typeless input,
                                         Layer_Typeless output, std::map<std::string, Layer_Typeless> extra_layers) {
    const QD_Render_Pipeline pipeline = render_context.pipeline();
    dispatch_kelvaro_render<Translation>(output.pixel_format, pipeline, context, std::move(render_context),
                                         &parameter_set, output, input, std::move(extra_layers));
}

template <class Translation>
bool Kelvaro_Plugin<Translation>::non_param_vary() {
    const auto* gui = static_cast<const Kelvaro_Gui_Data*>(parameter_set.curve_parameter.host_implementation()->gui_data());
    return gui->histogram != 0;
}

template class Kelvaro_Plugin<Pixel_To_Template_Ae>;

} // namespace qd
