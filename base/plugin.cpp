// Defaults of the plug-in base, the description's constructor and the log
// folder set-up.
#include "base/plugin.h"

#include "base/system_paths.h"
#include "util/log.h"

namespace qd {

Plugin_Description::Plugin_Description(const std::string& name_, const std::string& maker_,
                                       std::int32_t major_, std::int32_t minor_, std::int32_t fix_,
                                       std::int32_t stage_, const std::string& about_note_,
                                       const std::string& extra_text_)
    : name(name_), maker(maker_), major(major_), minor(minor_), fix(fix_), stage(stage_),
      about_note(about_note_), extra_text(extra_text_) {}

void Plugin::update_parameter_ui(Plugin_Context) {}

void Plugin::parameter_changed(Plugin_Context, Render_Context, std::string) {}

void Plugin::render(Plugin_Context, Render_Context, Layer_Typeless, Layer_Typeless,
                    std::map<std::string, Layer_Typeless>) {}

Layer_Description Plugin::output_rectangle(Plugin_Context,
                                           const std::map<std::string, Layer_Description>& layers) {
    return layers.at(_host_context.input_layer_name());
}

Rectangle<long> Plugin::input_rectangle(Plugin_Context, std::string layer_key, Rectangle<long> request,
                                        const std::map<std::string, Layer_Description>& layers) {
    if (layer_key == _host_context.input_layer_name()) return request;
    const Layer_Description& layer = layers.at(layer_key);
    // Outside the pre-render step's descriptions the four numbers are
    // width, height and origin; the pre-render step stores left, right, top,
    // bottom in them, which is what is handed back here.
    return Rectangle<long>{layer.width, layer.height, layer.origin_x, layer.origin_y};
}

bool Plugin::reserved_0() { return false; }

bool Plugin::reserved_1() { return false; }

bool Plugin::non_param_vary() { return false; }

void set_log_folder(const std::string& folder) {
    Log& log = Log::instance();
    log.set_path(home_folder() + folder);
    log.set_active(false);
}

} // namespace qd
