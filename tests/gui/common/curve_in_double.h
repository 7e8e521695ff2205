// The curve's values in double precision, written apart from the code under
// test, for the tests that hold float curve values to the curve itself.
#pragma once

#include "gui/common/curve_evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qd_test {

// A value held to the finite float range, as the float results are.
inline double held_to_float_range(double v) {
    constexpr double float_max = std::numeric_limits<float>::max();
    return v > float_max ? float_max : (v < -float_max ? -float_max : v);
}

// The Bernstein form of a cubic Bezier coordinate at t.
inline double bezier(const double (&v)[4], double t) {
    const double s = 1.0 - t;
    return s * s * s * v[0] + 3.0 * s * s * t * v[1] + 3.0 * s * t * t * v[2] + t * t * t * v[3];
}

// The curve's values at x: with fewer than two nodes the line of `slope`
// (through the origin, or through the one node; slope 0 keeps its value);
// beyond the nodes the end handles' lines (flat for a handle of no
// horizontal extent); inside, the first segment that ends at or right of x,
// its control points summed in double, x(t) = x solved by bisection where
// x(t) rises through [0, 1] (one value), and otherwise every root found
// along the segment (a value for each, evaluate_curve's rule choosing among
// them) and the segment's end values (where the rule may clamp a root a hair
// outside the segment, or miss x). Every value held to the float range.
inline std::vector<double> curve_values_in_double(const std::vector<qd::Control_Point>& nodes, double x,
                                                  double slope) {
    const auto hold = held_to_float_range;
    if (nodes.empty()) return {hold(slope == 0.0 ? 0.0 : x * slope)};
    if (nodes.size() == 1) return {hold(slope == 0.0 ? nodes[0].y : nodes[0].y + (x - nodes[0].x) * slope)};
    const auto line = [&](const qd::Control_Point& n, double hx, double hy) {
        return hold(hx == 0.0 || hy == 0.0 ? static_cast<double>(n.y) : n.y + (x - n.x) * (hy / hx));
    };
    if (x <= nodes[0].x) return {line(nodes[0], nodes[0].out_x, nodes[0].out_y)};
    std::size_t k = 0;
    while (k + 1 < nodes.size() && !(nodes[k + 1].x >= x)) ++k;
    if (k + 1 == nodes.size()) return {line(nodes.back(), nodes.back().in_x, nodes.back().in_y)};
    const qd::Control_Point& p = nodes[k];
    const qd::Control_Point& q = nodes[k + 1];
    const double X[4] = {p.x, static_cast<double>(p.x) + p.out_x, static_cast<double>(q.x) + q.in_x, q.x};
    const double Y[4] = {p.y, static_cast<double>(p.y) + p.out_y, static_cast<double>(q.y) + q.in_y, q.y};
    const auto root_between = [&](double lo, double hi) {
        const bool rising = bezier(X, lo) < x;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((bezier(X, mid) < x) == rising ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // x(t) is monotone between the zeros of its derivative, a quadratic in
    // Bernstein form: at most one root in each piece.
    const double d0 = X[1] - X[0], d1 = X[2] - X[1], d2 = X[3] - X[2];
    const double qa = d0 - 2.0 * d1 + d2, qb = 2.0 * (d1 - d0), qc = d0;
    std::vector<double> edges = {0.0};
    if (qa != 0.0) {
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0)
            for (const double sign : {-1.0, 1.0}) edges.push_back((-qb + sign * std::sqrt(disc)) / (2.0 * qa));
    } else if (qb != 0.0) {
        edges.push_back(-qc / qb);
    }
    edges.push_back(1.0);
    std::sort(edges.begin() + 1, edges.end() - 1);
    std::vector<double> pieces;
    for (const double e : edges)
        if (e >= 0.0 && e <= 1.0 && (pieces.empty() || e > pieces.back())) pieces.push_back(e);
    std::vector<double> values;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const double lo = pieces[i], hi = pieces[i + 1];
        const double f_lo = bezier(X, lo) - x, f_hi = bezier(X, hi) - x;
        if (f_lo == 0.0) values.push_back(hold(bezier(Y, lo)));
        if (f_hi == 0.0) values.push_back(hold(bezier(Y, hi)));
        if ((f_lo < 0.0) != (f_hi < 0.0) && f_lo != 0.0 && f_hi != 0.0)
            values.push_back(hold(bezier(Y, root_between(lo, hi))));
    }
    if (pieces.size() == 2 && values.size() == 1) return values; // x(t) monotone: the one root
    values.push_back(hold(Y[0]));
    values.push_back(hold(Y[3]));
    return values;
}

// The curve's value at x, for curves whose x(t) rises through every segment
// (the curve model's): the one value above; no number where x(t) turns back
// at x, so that a test on such a curve fails rather than pick a root.
inline double curve_in_double(const std::vector<qd::Control_Point>& nodes, double x, double slope) {
    const std::vector<double> values = curve_values_in_double(nodes, x, slope);
    return values.size() == 1 ? values.front() : std::numeric_limits<double>::quiet_NaN();
}

} // namespace qd_test
