// The gradient colour functions with which the panels colour their bars:
// (position or input value, shade) -> red, green, blue.
#pragma once

#include "kernels/pixel.h"

namespace qd {

// (t, t, t) and the single channels, t = first held to 0..1; the shade is
// not used.
Color_Rgb_32f gradient_grey(double first, double second);
Color_Rgb_32f gradient_red(double first, double second);
Color_Rgb_32f gradient_green(double first, double second);
Color_Rgb_32f gradient_blue(double first, double second);

// The hue wheel: a circle around grey 0.5 in the plane across the grey axis,
// first turning once around it (0 yellow, a quarter pink-red, a half blue,
// three quarters green), the shade 0 giving the full ring and 1 grey.
// Nothing is clamped.
Color_Rgb_32f gradient_hue(double first, double shade);

} // namespace qd
