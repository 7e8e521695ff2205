// Values held inside the finite range of single precision: what a typed or
// stored number becomes before the plug-ins compute with it as a float.
#pragma once

#include <limits>

namespace qd {

inline constexpr float finite_float_max = std::numeric_limits<float>::max();

// A double as the nearest finite float: beyond the float range it stands at
// the largest float of its sign (narrowed as it is, it would be infinite);
// a value that is no number gives `otherwise`.
constexpr float finite_float(double value, float otherwise = 0.0f) noexcept {
    if (!(value == value)) return otherwise;
    if (value > static_cast<double>(finite_float_max)) return finite_float_max;
    if (value < -static_cast<double>(finite_float_max)) return -finite_float_max;
    return static_cast<float>(value);
}

} // namespace qd
