// Curve evaluation and channel values: the value of a Bezier curve at an input
// x, the Bezier parameter of one segment, and the properties of a colour.
#pragma once

#include <cstdint>

namespace qd {

// One node of an evaluable curve. A curve is a contiguous array of nodes in
// ascending x; between node k and node k+1 runs the cubic Bezier segment
// (x_k, y_k), (x_k + out_x_k, y_k + out_y_k),
// (x_{k+1} + in_x_{k+1}, y_{k+1} + in_y_{k+1}), (x_{k+1}, y_{k+1}).
struct Control_Point {
    float x;
    float y;
    float in_x;  // x offset to the incoming handle's control point (zero or negative)
    float in_y;
    float out_x; // x offset to the outgoing handle's control point (zero or positive)
    float out_y;
};

// The value of the curve at x. With fewer than two nodes, `slope` stands for
// the curve: a line of that slope through the origin, or through the single
// node. Left of the first node the curve continues along the first node's
// outgoing handle, right of the last node along the last node's incoming
// handle; a handle of no horizontal extent continues flat. The result is
// finite for finite nodes and any x but NaN: at an infinite x a flat
// continuation gives its end value, any other the float limit on its side.
float evaluate_curve(const Control_Point* nodes, std::int64_t count, float x, float slope);

// The Bezier parameter t at which a*t^3 + b*t^2 + c*t + d = x (constant term
// first), in [0, 1] for an x inside the segment.
double solve_bezier_cubic(double d, double c, double b, double a, double x);

// Cube root from a bit-pattern estimate and one Halley step, in single
// precision; 0 gives 0.
float fast_cube_root(float u);

// One property of a colour, selected by `channel`: 0 brightness, 1
// saturation, 2 hue, 3 rgb, 4 red, 5 green, 6 blue, 7 alpha; 8 and above
// give 0. Components are in the caller's units and `scale` is the value of
// full intensity in those units: saturation and hue, which have no units,
// come back times scale (hue as a fraction of a turn), the means and the
// components come back in the components' units. Grey has the lowest finite
// float times scale as its hue, so it lies below every hue.
float channel_value(std::uint32_t channel, float red, float green, float blue, float alpha, float scale);

} // namespace qd
