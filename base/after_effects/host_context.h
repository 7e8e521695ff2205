// The host context: which interface and application a call comes from and
// the names of the input and output layers, fixed for one host call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct PF_InData;

namespace qd {

// The interface kind; the After Effects binding is the only one.
enum class Plugin_Api : std::int32_t { After_Effects = 0 };

enum class Plugin_Host : std::int32_t { After_Effects = 0, Premiere = 1, Other = 4 };

struct Host_Context {
    std::function<Plugin_Api()> api;
    std::function<Plugin_Host()> host;
    std::function<std::string()> input_layer_name;
    std::function<std::string()> output_layer_name;
};

} // namespace qd

namespace qd::ae {

// "Source" and "Output": the keys of the effect's own input and output.
std::string input_layer_name();
std::string output_layer_name();

// The host context of a call; without an input record the host is taken
// to be Premiere.
Host_Context host_context(const PF_InData* in_data);

} // namespace qd::ae
