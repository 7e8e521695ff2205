// One plug-in as the host tool drives it: loaded into a simulated host, set
// up as a host sets an effect up (global set-up, parameter set-up), then
// asked for its about text, rendered, or drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/effect.h"
#include "host/host.h"
#include "host/tool/panel_events.h"
#include "host/worlds.h"
#include "sdk/ae_params.h"

namespace qdh::tool {

struct Parameter_Info {
    int index = 0;
    std::string name;
    std::string key; // the name with blanks turned into underscores
    PF_ParamType type = PF_Param_RESERVED;
    std::string default_value; // the registered default as --set writes it ("1 normal" for a pop-up)
    std::string takes;         // what a value may be: range, choices, form
};

// Failures the tool reports as one line and a non-zero exit.
struct Tool_Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the custom panel is shown with: its size, what the user does to it
// before it is drawn, and the frame entering the effect (for the panel's
// histogram) at a bit depth of 8, 16 or 32. The width is by default that of
// the effect controls; a height of 0 is the one the plug-in registered.
struct Panel_Request {
    std::int64_t width = 400;
    std::int64_t height = 0;
    std::vector<Panel_Event> events;
    std::optional<Picture> image;
    int depth = 8;
};

class Session {
public:
    Session(const std::string& plugin_path, App app);

    const PF_OutData& global_setup() const { return setup_out; }
    std::string about();
    // The effect's name as a host shows it.
    std::string plugin_name();
    // Every parameter the plug-in registered, as it registered them.
    std::vector<Parameter_Info> parameters();

    // Sets the parameter named by key (its name, or the name with blanks
    // turned into underscores; case does not matter) from text. A pop-up
    // takes an item's name, written the same way, or its number.
    void set(const std::string& key, const std::string& value);
    // The first custom parameter's value from its flattened text.
    void set_data(const std::string& flattened);
    // That value's flattened text, as the project would store it.
    std::string data_text();
    // The same for the custom parameter named by key.
    void set_data(const std::string& key, const std::string& flattened);
    std::string data_text(const std::string& key);
    // The same for the second custom parameter, where a plug-in keeps its
    // panel's state beside its data (both effects' "curve_gui_data").
    void set_panel_state(const std::string& flattened);
    std::string panel_state_text();

    // What a project keeps of the effect: the value of every parameter but
    // the layers and the custom ones as the host holds it, and each custom
    // parameter's flattened text.
    struct Project {
        std::vector<std::pair<int, PF_ParamDefUnion>> values;
        std::vector<std::pair<int, std::string>> texts;
    };
    Project save();
    // A saved project read into a new effect, as a host opens it: the
    // values, then the custom parameters from their texts.
    void open(const Project& project);

    // The input is the host's from here: freed once the plug-in's world of
    // it is made, so a render holds a frame less.
    Picture render(Picture input, int depth);
    // The custom panel of the first custom parameter after the request's
    // events, as a picture of the control. With an image, the host hands
    // the panel that frame as the effect's input and (in After Effects) its
    // render through the plug-in as the effect's output, as a host renders
    // them for a panel.
    Picture panel(const Panel_Request& request);
    // The height the plug-in registered for the first custom parameter's
    // control.
    std::int64_t panel_height();

    // A change of an effect control as the user makes it: the value, then
    // the host's parameter-changed and user-interface update calls.
    void change(const std::string& key, const std::string& value);

private:
    int find(const std::string& key);
    int first_custom();
    int second_custom();
    // Throws unless index names a custom parameter.
    void check_custom(int index);
    void read_text(int index, const std::string& flattened);
    std::string text_of(int index);
    void check(const Call_Result& result, const char* what);
    // A command with the parameter array; the host keeps the values the
    // plug-in marks as changed.
    void call_with_params(PF_Cmd cmd, void* extra, const char* what);

    std::string plugin_path;
    Host host;
    Effect effect;
    PF_OutData setup_out{};
};

std::string type_name(PF_ParamType type);

} // namespace qdh::tool
