// The gradient colour functions of the panels' bars.
#include "base/gui/gradient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares gradient colours channel by channel through one shared helper, whose tolerance is 0 for
// the ramps, where the chosen results are exact in float, and small for the hue wheel, whose
// values are rounded.
void expect_colour(const qd::Color_Rgb_32f& c, double r, double g, double b, double tolerance) {
    EXPECT_NEAR(c.red(), r, tolerance);
    EXPECT_NEAR(c.green(), g, tolerance);
    EXPECT_NEAR(c.blue(), b, tolerance);
}

TEST(Gradients, TheRampsHoldTheirInputToTheUnitRangeAndIgnoreTheShade) {
    expect_colour(qd::gradient_grey(1.5, 0.3), 1, 1, 1, 0);
    expect_colour(qd::gradient_grey(-2.0, 0.0), 0, 0, 0, 0);
    expect_colour(qd::gradient_grey(0.25, 0.9), 0.25, 0.25, 0.25, 0);
    expect_colour(qd::gradient_red(0.5, 1.0), 0.5, 0, 0, 0);
    expect_colour(qd::gradient_green(7.0, 0.0), 0, 1, 0, 0);
    expect_colour(qd::gradient_blue(0.75, 0.5), 0, 0, 0.75, 0);
}

// The wheel from its geometry: a circle of radius (1 - shade) / 2 x sqrt(2/3)
// around grey 0.5, across the grey axis.
TEST(Gradients, TheHueWheelCirclesGreyAcrossTheGreyAxis) {
    expect_colour(qd::gradient_hue(0.0, 0.0), 2.0 / 3, 2.0 / 3, 1.0 / 6, 5e-4);
    expect_colour(qd::gradient_hue(0.25, 0.0), 0.789, 0.211, 0.5, 5e-4);
    expect_colour(qd::gradient_hue(0.5, 0.0), 1.0 / 3, 1.0 / 3, 5.0 / 6, 5e-4);
    expect_colour(qd::gradient_hue(0.75, 0.0), 0.211, 0.789, 0.5, 5e-4);
    // Shade 1 shrinks the radius to 0, so the position no longer matters, not even 3.3, which lies
    // outside the unit range.
    for (double x : {0.0, 0.1, 0.37, 0.5, 0.9, 3.3}) expect_colour(qd::gradient_hue(x, 1.0), 0.5, 0.5, 0.5, 1e-7);
    for (double x : {0.05, 0.4, 0.85}) {
        for (double shade : {0.0, 0.5}) {
            const qd::Color_Rgb_32f c = qd::gradient_hue(x, shade);
            const double r = c.red() - 0.5, g = c.green() - 0.5, b = c.blue() - 0.5;
            // Offsets from grey that sum to zero lie in the plane at right angles to the grey
            // axis. At shade 0.5 their length must be 0.5 x 0.5 x 0.8165 = 0.204.
            EXPECT_NEAR(r + g + b, 0.0, 1e-5);
            EXPECT_NEAR(std::sqrt(r * r + g * g + b * b), (1.0 - shade) * 0.5 * std::sqrt(2.0 / 3.0), 1e-5);
        }
    }
}

} // namespace
