// Curve evaluation (Bezier segments solved for t by Cardano's formula or the
// trigonometric form) and the channel values of a colour.
#include "gui/common/curve_evaluation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qd {

namespace {

constexpr float float_max = std::numeric_limits<float>::max();

// A result computed in double, brought back into the finite float range.
float clamp_to_float(double value) {
    if (value > float_max) return float_max;
    if (value < -float_max) return -float_max;
    return static_cast<float>(value);
}

// The line through (node_x, node_y) of the given slope at x, in double and
// brought into the float range. A flat line keeps the node's value out to an
// infinite x, where the product would be no number: grey's hue is minus
// infinity, and a curve keyed on hue must still give grey a value.
float line_in_double(float node_x, float node_y, double slope, float x) {
    if (slope == 0.0) return node_y;
    return clamp_to_float(static_cast<double>(node_y) + (static_cast<double>(x) - static_cast<double>(node_x)) * slope);
}

// The straight continuation beyond an end node along one of its handles. A
// handle of no horizontal extent (two nodes at one x clamp their handles to
// nothing) has no direction, so the curve goes on flat at the node's value.
float line_along_handle(float node_x, float node_y, float handle_x, float handle_y, float x) {
    if (handle_x == 0.0f) return node_y;
    const float value = node_y + (x - node_x) * (handle_y / handle_x);
    if (std::isfinite(value)) return value;
    // Only reached when the float arithmetic overflows or x is infinite.
    return line_in_double(node_x, node_y, static_cast<double>(handle_y) / static_cast<double>(handle_x), x);
}

} // namespace

// The last resort of both solvers when the closed forms break down.
double bezier_bracketed_root(double d, double c, double b, double a, double x) {
    double lo = 0.0;
    double hi = 1.0;
    const double f_lo = bezier_cubic_value(d, c, b, a, lo) - x;
    const double f_hi = bezier_cubic_value(d, c, b, a, hi) - x;
    if (!(f_lo < 0.0 && f_hi >= 0.0) && !(f_lo > 0.0 && f_hi <= 0.0)) {
        return std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
    }
    const bool rising = f_lo < 0.0;
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double f = bezier_cubic_value(d, c, b, a, mid) - x;
        if ((f < 0.0) == rising) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

namespace {

// A cubic term this small against the others carries no information: the
// reduced-cubic formulas then divide by almost nothing and lose every digit
// (a linear segment a few hundredths wide has a of exactly or nearly zero).
constexpr double negligible_cubic_ratio = 1e-3;

bool cubic_term_negligible(double c, double b, double a) {
    return std::fabs(a) <= negligible_cubic_ratio * (std::fabs(b) + std::fabs(c));
}

} // namespace

Lower_Degree_Start bezier_lower_degree_start(double e, double c, double b, double a) {
    double candidates[2];
    int candidate_count = 0;
    if (b != 0.0) {
        const double discriminant = std::max(0.0, c * c - 4.0 * b * e);
        // The numerically stable pair of quadratic roots.
        const double h = -0.5 * (c + std::copysign(std::sqrt(discriminant), c));
        candidates[candidate_count++] = h / b;
        if (h != 0.0) candidates[candidate_count++] = e / h;
    } else if (c != 0.0) {
        candidates[candidate_count++] = -e / c;
    }
    double t = 0.0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < candidate_count; ++i) {
        const double candidate = std::clamp(candidates[i], 0.0, 1.0);
        const double residual = std::fabs(bezier_cubic_value(e, c, b, a, candidate));
        if (residual < best) {
            best = residual;
            t = candidate;
        }
    }
    return {t, best};
}

namespace {

// The lower-degree equation b*t^2 + c*t + (d - x) = 0, with its root then
// refined on the full cubic, so that a tiny cubic term costs no accuracy.
double solve_lower_degree(double d, double c, double b, double a, double x) {
    const double e = d - x;
    const Lower_Degree_Start start = bezier_lower_degree_start(e, c, b, a);
    double t = start.t;
    double best = start.residual;
    for (int i = 0; i < 4 && best > 0.0; ++i) {
        const double derivative = (3.0 * a * t + 2.0 * b) * t + c;
        if (derivative == 0.0 || !std::isfinite(derivative)) break;
        const double next = std::clamp(t - bezier_cubic_value(e, c, b, a, t) / derivative, 0.0, 1.0);
        const double residual = std::fabs(bezier_cubic_value(e, c, b, a, next));
        if (!(residual < best)) break;
        best = residual;
        t = next;
    }
    if (!std::isfinite(t)) return bezier_bracketed_root(d, c, b, a, x);
    return t;
}

bool inside_unit_range(double t) { return t >= -5e-5 && t <= 1.00005; }

} // namespace

float fast_cube_root(float u) {
    if (u == 0.0f) return 0.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(u);
    const std::uint32_t sign = bits & 0x80000000u;
    const std::int32_t difference = static_cast<std::int32_t>(bits & 0x7fffffffu) - 0x3f800000;
    const std::int32_t estimate = (difference >> 10) * 341 + 0x3f800000;
    float r = std::bit_cast<float>(static_cast<std::uint32_t>(estimate) | sign);
    // One Halley step.
    r = r * (r * r * r + 2.0f * u) / (2.0f * r * r * r + u);
    return r;
}

double solve_bezier_cubic(double d, double c, double b, double a, double x) {
    if (cubic_term_negligible(c, b, a)) return solve_lower_degree(d, c, b, a, x);

    // Reduced to y^3 + p*y + q = 0 with t = y - off.
    const double p = c / a - b * b / (3.0 * a * a);
    const double q = (d - x) / a + 2.0 * b * b * b / (27.0 * a * a * a) - c * b / (3.0 * a * a);
    const double discriminant = p * p * p / 27.0 + q * q / 4.0;
    const double off = b / (3.0 * a);

    double t;
    if (discriminant > 0.0) {
        // One real root (Cardano), cube roots in single precision.
        const double w = std::sqrt(discriminant);
        const double s1 = -q / 2.0 + w;
        const double s2 = -q / 2.0 - w;
        if (!(std::fabs(s1) <= float_max && std::fabs(s2) <= float_max)) return bezier_bracketed_root(d, c, b, a, x);
        const float sum = fast_cube_root(static_cast<float>(s1)) + fast_cube_root(static_cast<float>(s2));
        // The single-precision cube roots can land a little outside the
        // segment near its ends.
        t = std::clamp(static_cast<double>(sum) - off, 0.0, 1.0);
    } else if (discriminant < 0.0) {
        // Three real roots (trigonometric form); p < 0 here.
        const double r = std::sqrt(std::fabs(p) / 3.0);
        const double m = q < 0.0 ? 2.0 * r : -2.0 * r;
        // Rounding can push the argument just past 1.
        const double phi = std::acos(std::min(1.0, std::fabs(q) / (2.0 * r * r * r))) / 3.0;
        const double first = m * std::cos(phi + 4.1887902047863905) - off;
        if (inside_unit_range(first)) return first;
        const double second = m * std::cos(phi + 2.0943951023931953) - off;
        if (inside_unit_range(second)) return second;
        t = m * std::cos(phi) - off;
        if (t < -5e-5) t = 0.0;
        if (t > 1.00005) t = 1.0;
    } else if (p == 0.0) {
        // A triple root.
        t = -off;
    } else {
        // A double root and a simple one: take the one that lies in the segment.
        const double double_root = -3.0 * q / (2.0 * p) - off;
        const double simple_root = 3.0 * q / p - off;
        if (inside_unit_range(double_root)) {
            t = double_root;
        } else if (inside_unit_range(simple_root)) {
            t = simple_root;
        } else {
            t = std::clamp(double_root, 0.0, 1.0);
        }
    }
    if (!std::isfinite(t)) return bezier_bracketed_root(d, c, b, a, x);
    return t;
}

float evaluate_curve(const Control_Point* nodes, std::int64_t count, float x, float slope) {
    if (count < 1 || nodes == nullptr) {
        const float value = x * slope;
        return std::isfinite(value) ? value : line_in_double(0.0f, 0.0f, slope, x);
    }
    const Control_Point& first = nodes[0];
    if (count == 1) {
        const float value = first.y + (x - first.x) * slope;
        return std::isfinite(value) ? value : line_in_double(first.x, first.y, slope, x);
    }
    if (x <= first.x) return line_along_handle(first.x, first.y, first.out_x, first.out_y, x);

    std::int64_t k = 0;
    while (k <= count - 2 && !(nodes[k + 1].x >= x)) ++k;
    if (k > count - 2) {
        const Control_Point& last = nodes[count - 1];
        return line_along_handle(last.x, last.y, last.in_x, last.in_y, x);
    }

    // Here x_k < x <= x_{k+1}, so the segment's x(t) runs from below x to at
    // least x.
    const Control_Point& n0 = nodes[k];
    const Control_Point& n1 = nodes[k + 1];
    const float x0 = n0.x;
    const float x1 = n0.x + n0.out_x;
    const float x2 = n1.x + n1.in_x;
    const float x3 = n1.x;
    float a = 3.0f * x1 + (x3 - 3.0f * x2) - x0;
    float b = 3.0f * x0 - 6.0f * x1 + 3.0f * x2;
    float c = 3.0f * x1 - 3.0f * x0;
    double t_wide;
    if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(x1) && std::isfinite(x2)) {
        t_wide = solve_bezier_cubic(x0, c, b, a, x);
    } else {
        // Coordinates near the float limit: the same coefficients in double.
        const double w0 = x0;
        const double w1 = static_cast<double>(n0.x) + static_cast<double>(n0.out_x);
        const double w2 = static_cast<double>(n1.x) + static_cast<double>(n1.in_x);
        const double w3 = x3;
        t_wide = solve_bezier_cubic(w0, 3.0 * w1 - 3.0 * w0, 3.0 * w0 - 6.0 * w1 + 3.0 * w2,
                                    3.0 * w1 + (w3 - 3.0 * w2) - w0, x);
    }
    float t = static_cast<float>(t_wide);
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;

    const float y0 = n0.y;
    const float y1 = n0.y + n0.out_y;
    const float y2 = n1.y + n1.in_y;
    const float y3 = n1.y;
    const float s = 1.0f - t;
    const float value = y3 * t * t * t + (y0 * s * s * s + 3.0f * t * s * s * y1 + 3.0f * t * t * s * y2);
    if (std::isfinite(value)) return value;
    const double wt = t;
    const double ws = 1.0 - wt;
    const double w1 = static_cast<double>(n0.y) + static_cast<double>(n0.out_y);
    const double w2 = static_cast<double>(n1.y) + static_cast<double>(n1.in_y);
    return clamp_to_float(static_cast<double>(y3) * wt * wt * wt +
                          (static_cast<double>(y0) * ws * ws * ws + 3.0 * wt * ws * ws * w1 + 3.0 * wt * wt * ws * w2));
}

float channel_value(std::uint32_t channel, float red, float green, float blue, float alpha, float scale) {
    switch (channel) {
    case 0:
    case 3:
        return (red + green + blue) / 3.0f;
    case 1: {
        const float m = (red + green + blue) / 3.0f;
        float dr = red - m;
        float dg = green - m;
        float db = blue - m;
        const float len = std::sqrt(dr * dr + dg * dg + db * db);
        if (len > 0.0f) {
            dr /= len;
            dg /= len;
            db /= len;
        }
        const float mn = std::min(dr, std::min(dg, db));
        float s;
        if (m == 0.0f || mn >= 0.0f) {
            s = len;
        } else {
            s = len * (mn / (-m));
        }
        return std::min(s, 1.0f) * scale;
    }
    case 2: {
        const float u = 0.408248f * red + 0.408248f * green - 0.816496f * blue;
        const float v = 0.707107f * red - 0.707107f * green + 0.0f * blue;
        const float len = std::sqrt(u * u + v * v);
        if (len == 0.0f) return std::numeric_limits<float>::lowest() * scale;
        // Near the float minimum the rounded length can fall below |u|.
        float h = std::acos(std::clamp(u / len, -1.0f, 1.0f)) / 6.2831855f;
        if (v / len < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        return h * scale;
    }
    case 4:
        return red;
    case 5:
        return green;
    case 6:
        return blue;
    case 7:
        return alpha;
    default:
        return 0.0f;
    }
}

} // namespace qd
