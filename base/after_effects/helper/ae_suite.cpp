// The one place a failed suite acquisition is reported from.
#include "base/after_effects/helper/ae_suite.h"

namespace qd::ae {

void throw_suite_error(const std::string& name, std::int32_t version, SPErr code) {
    // The report names this file and line whichever holder failed, so log
    // lines of a failed acquisition are alike.
    throw Exception_Ae_Suite("Can't AcquireSuite (" + name + ", " + std::to_string(version) + ")",
                             code, "base/after_effects/helper/ae_suite", 24);
}

} // namespace qd::ae
