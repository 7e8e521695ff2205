// The custom parameter handler's access to its host parameter, and the check
// of panel-state tables.
#include "base/parameter_custom.h"

#include "util/assert.h"

namespace qd {

Custom_Parameter* Custom_Parameter_Implementation::host_implementation() const {
    if (!_host_implementation) throw_assert("_host_implementation", "ASSERT()", "./base/parameter_custom", 21);
    return _host_implementation;
}

namespace detail {
void gui_data_interpolated() {
    throw_assert("false",
                 "There is only supposed to be one instance of gui data. If this function was called we "
                 "have a problem",
                 "base/parameter_data_functions", 92);
}
} // namespace detail

} // namespace qd
