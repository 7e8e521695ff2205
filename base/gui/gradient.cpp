// The gradient colour functions.
#include "base/gui/gradient.h"

#include <algorithm>
#include <cmath>

namespace qd {

namespace {

// Clamping happens in double before the narrowing, so 1.7 gives 1 and -0.2 gives 0; a NaN passes
// through.
float unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

} // namespace

Color_Rgb_32f gradient_grey(double first, double) {
    const float t = unit(first);
    return Color_Rgb_32f::from_rgb(t, t, t);
}

Color_Rgb_32f gradient_red(double first, double) { return Color_Rgb_32f::from_rgb(unit(first), 0.0f, 0.0f); }

Color_Rgb_32f gradient_green(double first, double) { return Color_Rgb_32f::from_rgb(0.0f, unit(first), 0.0f); }

Color_Rgb_32f gradient_blue(double first, double) { return Color_Rgb_32f::from_rgb(0.0f, 0.0f, unit(first)); }

Color_Rgb_32f gradient_hue(double first, double shade) {
    // Unit vectors of the plane across the grey axis, as single-precision
    // constants: sqrt(2/3), sqrt(1/6) and sqrt(1/2).
    const double k1 = static_cast<double>(0.816496f);
    const double k2 = static_cast<double>(0.408248f);
    const double k3 = static_cast<double>(0.707107f);
    // One unit of first is a full turn, so first may run past 1 and repeats the ring.
    const double theta = first * 6.283185307179586;
    const double radius = (1.0 - shade) * 0.5;
    const double u = radius * std::cos(theta);
    const double w = radius * std::sin(theta);
    // The three offsets from 0.5 cancel, so the channels add up to about 1.5 at any angle. With
    // first 0 and shade 0, u is 0.5 and w is 0, which gives about (0.667, 0.667, 0.167).
    return Color_Rgb_32f::from_rgb(static_cast<float>(0.5 + u * k1 * k2 + w * k1 * k3),
                                   static_cast<float>(0.5 + u * k1 * k2 - w * k1 * k3),
                                   static_cast<float>(0.5 - u * k1 * k1));
}

} // namespace qd
