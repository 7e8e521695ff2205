// The parameter descriptions' common constructor and the key rule.
#include "base/parameter.h"

namespace qd {

std::string parameter_key(const std::string& name, const std::string& key) {
    // Plug-in code and the dispatch name parameters by key; a key never
    // holds a blank, so it can serve as one word in texts and look-ups.
    std::string result = key.empty() ? name : key;
    for (char& c : result)
        if (c == ' ') c = '_';
    return result;
}

Parameter_Description::Parameter_Description(const std::string& name_, const std::string& key_,
                                             std::int64_t id_)
    : name(name_), key(parameter_key(name_, key_)), id(id_) {}

} // namespace qd
