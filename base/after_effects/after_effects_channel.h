// The host codes of the auxiliary channel kinds and sample types that the
// plug-in context asks for.
#pragma once

#include "base/after_effects/plugin_context.h"
#include "sdk/ae_param_suites.h"
#include "util/assert.h"

namespace qd::ae {

// Only the depth channel is asked for.
inline PF_ChannelType channel_type_code(Channel::Category c) {
    if (c != Channel::Category::Depth)
        throw_assert("c == Channel::Category::Depth", "not implemented", "./base/after_effects/after_effects_channel",
                     __LINE__);
    return PF_ChannelType_DEPTH;
}

inline PF_DataType channel_data_type_code(Channel::Type t) {
    if (t != Channel::Type::Double && t != Channel::Type::Float)
        throw_assert("t == Channel::Type::Double || t == Channel::Type::Float", " not implemented",
                     "./base/after_effects/after_effects_channel", __LINE__);
    return t == Channel::Type::Float ? PF_DataType_FLOAT : PF_DataType_DOUBLE;
}

} // namespace qd::ae
