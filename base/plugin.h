// The contract between the framework and an effect plug-in: the plug-in base
// class with its default operations, the plug-in's description, and the
// set-up of the debug log's folder.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "base/after_effects/host_context.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/parameter.h"

namespace qd {

// Name, maker, version and stage of a plug-in, filled by its entry point.
struct Plugin_Description {
    Plugin_Description(const std::string& name, const std::string& maker, std::int32_t major,
                       std::int32_t minor, std::int32_t fix, std::int32_t stage,
                       const std::string& about_note, const std::string& extra_text);

    std::string name;
    std::string maker;
    std::string title_suffix; // empty; the framework does not use it
    std::int32_t major;
    std::int32_t minor;
    std::int32_t fix;
    std::int32_t stage; // 0 pre-alpha, 1 alpha, 2 beta, 3 release
    std::string about_note;
    std::string extra_text;
};

// Base of every effect plug-in. One object is built for each host call and
// destroyed before the call returns.
class Plugin {
public:
    explicit Plugin(const Host_Context& host_context) : _host_context(host_context) {}
    virtual ~Plugin() = default;

    // The plug-in's parameters in host order (the order of host indices).
    virtual std::list<Parameter*>& parameters() = 0;
    virtual void update_parameter_ui(Plugin_Context context);
    virtual void parameter_changed(Plugin_Context context, Render_Context render_context, std::string key);
    virtual void render(Plugin_Context context, Render_Context render_context, Layer_Typeless input,
                        Layer_Typeless output, std::map<std::string, Layer_Typeless> extra_layers);
    // By default the input layer's geometry.
    virtual Layer_Description output_rectangle(Plugin_Context context,
                                               const std::map<std::string, Layer_Description>& layers);
    // By default the request for the input layer, and any other layer's own
    // rectangle.
    virtual Rectangle<long> input_rectangle(Plugin_Context context, std::string layer_key,
                                            Rectangle<long> request,
                                            const std::map<std::string, Layer_Description>& layers);
    virtual bool reserved_0();
    virtual bool reserved_1();
    virtual bool non_param_vary();

    const Host_Context& host_context() const { return _host_context; }

protected:
    Host_Context _host_context;
};

// Points the debug log at a folder relative to the user's home folder (for
// example "quendrel/ostrova_ae"); the log file is that base followed by ".log".
void set_log_folder(const std::string& folder);

} // namespace qd
