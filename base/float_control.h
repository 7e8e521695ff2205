// A float control's value as the plug-ins compute with it.
#pragma once

#include "base/parameter.h"
#include "util/finite_float.h"

namespace qd {

// The host hands any double the user types; narrowed, one beyond the float
// range would be infinite, so it stands at the largest float of its sign (no
// number, which no host should hand, as 0). A control shown in other units
// than it is computed in gives its value divided by `display_factor`, in
// double.
inline float finite_value(Float_Parameter& parameter, double display_factor = 1.0) {
    return finite_float(parameter.value() / display_factor);
}

} // namespace qd
