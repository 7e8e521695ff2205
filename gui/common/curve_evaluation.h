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

// Steps that solve_bezier_cubic and the curve evaluator's exact path share,
// for the curve code only.

// a*t^3 + b*t^2 + c*t + d at t, in Horner's order.
inline double bezier_cubic_value(double d, double c, double b, double a, double t) {
    return ((a * t + b) * t + c) * t + d;
}

// The root in [0, 1] of a cubic minus x that changes sign there, by
// bisection; the end nearer to zero when it does not. Always finite.
double bezier_bracketed_root(double d, double c, double b, double a, double x);

// The start for a cubic whose cubic term is negligible: of the roots of the
// lower-degree equation b*t^2 + c*t + e = 0, held to [0, 1], the one of least
// residual on the full cubic (constant term e), with that residual; t 0 and
// an infinite residual where there is none.
struct Lower_Degree_Start {
    double t;
    double residual;
};
Lower_Degree_Start bezier_lower_degree_start(double e, double c, double b, double a);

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
