// One plug-in as the host tool drives it: loaded into a simulated host, set
// up as a host sets an effect up (global set-up, parameter set-up), then
// asked for its about text, rendered, or drawn.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/effect.h"
#include "host/host.h"
#include "host/worlds.h"
#include "sdk/ae_params.h"

namespace qdh::tool {

struct Parameter_Info {
    int index = 0;
    std::string name;
    std::string key; // the name with blanks turned into underscores
    PF_ParamType type = PF_Param_RESERVED;
    std::string value; // the current value as text
};

// Failures the tool reports as one line and a non-zero exit.
struct Tool_Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Session {
public:
    Session(const std::string& plugin_path, App app);

    const PF_OutData& global_setup() const { return setup_out; }
    std::string about();
    std::vector<Parameter_Info> parameters();

    // Sets the parameter named by key (its name, or the name with blanks
    // turned into underscores; case does not matter) from text.
    void set(const std::string& key, const std::string& value);
    // The first custom parameter's value from its flattened text.
    void set_data(const std::string& flattened);

    Picture render(const Picture& input, int depth);
    // The custom panel of the first custom parameter, after the clicks, as a
    // picture of the control.
    Picture panel(std::int64_t width, std::int64_t height,
                  const std::vector<std::pair<int, int>>& clicks);

private:
    int find(const std::string& key);
    int first_custom();
    void check(const Call_Result& result, const char* what);

    Host host;
    Effect effect;
    PF_OutData setup_out{};
};

std::string type_name(PF_ParamType type);

} // namespace qdh::tool
