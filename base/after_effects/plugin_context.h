// The plug-in context: layers, auxiliary channels and settings of one host
// call, as callbacks the framework fills for the plug-in operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/after_effects/layer_typeless.h"

namespace qd {

struct Channel {
    // The kind of auxiliary channel asked for.
    enum class Category : std::int32_t { Depth = 0 };
    // The sample type of an auxiliary channel.
    enum class Type : std::int32_t { Float = 0, Double = 1 };
};

// Every member is a copyable function object; an empty member throws
// std::bad_function_call when called.
struct Plugin_Context {
    std::function<std::shared_ptr<Layer_Typeless>(std::string layer_key, Channel::Category,
                                                  Channel::Type)>
        channel;
    std::function<double()> working_space_gamma;
    std::function<std::shared_ptr<Layer_Typeless>(std::string layer_key)> layer;
    std::function<Layer_Description()> default_layer_description;
};

} // namespace qd
