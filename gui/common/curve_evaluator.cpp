// The curve evaluator: each segment's constants and Newton start table worked
// out once, then the inputs four at a time (AVX2 where the processor has it).
#include "gui/common/curve_evaluator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernels/simd.h"

namespace qd {

namespace {

namespace baseline {
constexpr bool wide = false;
#define QD_CURVE_EVALUATOR_AVX2 0
#define QD_CURVE_EVALUATOR_LANES 4
#include "gui/common/curve_evaluator_engine.h"
#undef QD_CURVE_EVALUATOR_LANES
#undef QD_CURVE_EVALUATOR_AVX2
} // namespace baseline

#if QD_SIMD_X86
QD_SIMD_AVX2_BEGIN
namespace avx2 {
constexpr bool wide = true;
#define QD_CURVE_EVALUATOR_AVX2 1
#define QD_CURVE_EVALUATOR_LANES 8
#include "gui/common/curve_evaluator_engine.h"
#undef QD_CURVE_EVALUATOR_LANES
#undef QD_CURVE_EVALUATOR_AVX2
} // namespace avx2
QD_SIMD_AVX2_END

// The table road alone in sixteen lanes, where the processor has AVX-512:
// the same float operations as the AVX2 copy's, so the same values.
QD_SIMD_TARGET_BEGIN("avx512f")
namespace avx512 {
constexpr bool wide = true;
#define QD_CURVE_EVALUATOR_AVX2 1
#define QD_CURVE_EVALUATOR_LANES 16
#include "gui/common/curve_evaluator_engine.h"
#undef QD_CURVE_EVALUATOR_LANES
#undef QD_CURVE_EVALUATOR_AVX2
} // namespace avx512
QD_SIMD_TARGET_END
#endif

// The Newton steps work on t in [-margin, 1 + margin]: the segment's x(t)
// must rise all through it, so that its root there is the only one and
// evaluate_curve's closed forms find that same root.
constexpr double margin = 1e-3;
// The Newton root's error this small in t, and the value's difference from
// evaluate_curve within this share of the tolerance, or the segment is left
// to evaluate_curve.
constexpr double root_error = 1e-13;
constexpr double value_budget = 0.4 * curve_evaluator_tolerance;

double cubic(const Curve_Evaluator::Segment& s, double t) { return ((s.a * t + s.b) * t + s.c) * t + s.d; }
double cubic_slope(const Curve_Evaluator::Segment& s, double t) { return (3.0 * s.a * t + 2.0 * s.b) * t + s.c; }

// The root of x(t) = x in [-margin, 1 + margin], where x(t) rises: bisection,
// then Newton steps while they stay inside the bracket.
double rising_root(const Curve_Evaluator::Segment& s, double x) {
    double lo = -margin;
    double hi = 1.0 + margin;
    if (!(cubic(s, lo) < x)) return lo;
    if (!(cubic(s, hi) > x)) return hi;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (cubic(s, mid) < x ? lo : hi) = mid;
    }
    double t = 0.5 * (lo + hi);
    for (int i = 0; i < 3; ++i) {
        const double next = t - (cubic(s, t) - x) / cubic_slope(s, t);
        if (!(next >= lo && next <= hi)) break;
        t = next;
    }
    return t;
}

// The least slope of x(t) over [-margin, 1 + margin] (at its ends or its
// vertex), and of the quadratic that evaluate_curve solves first where the
// cubic term is negligible.
double least_slope(const Curve_Evaluator::Segment& s) {
    const double lo = -margin;
    const double hi = 1.0 + margin;
    double least = std::min(cubic_slope(s, lo), cubic_slope(s, hi));
    if (s.a != 0.0) {
        const double vertex = -s.b / (3.0 * s.a);
        if (vertex > lo && vertex < hi) least = std::min(least, cubic_slope(s, vertex));
    }
    if (s.negligible != 0) least = std::min(least, std::min(s.c + 2.0 * s.b * lo, s.c + 2.0 * s.b * hi));
    return least;
}

// Whether x(t) rises through the margin: then the segment's root is its only
// one there, and evaluate_curve's value moves with x without jumps.
bool rises(const Curve_Evaluator::Segment& s) {
    const double least = least_slope(s);
    return least > 0.0 && std::isfinite(least);
}

// The table: cells over the nodes' range, points checked in each cell, the
// share of the tolerance a checked point may use (the rest covers the
// rounding of inputs between the checked ones), and the largest value a
// cubic takes.
constexpr std::int32_t table_cells = 1024;
constexpr int check_points = 8;
constexpr double table_budget = 0.3 * curve_evaluator_tolerance;
constexpr float largest_value = 1e30f;
constexpr std::int32_t missed_share = 8; // one cell in this many
// Room the table road's arrays of inputs left need beyond the inputs: the
// widest copy stores whole vectors.
constexpr std::int64_t table_room = 16;

// Sets newton_steps, cells, scale and the table of a segment whose x(t)
// rises through the margin, when the bound allows; leaves newton_steps 0
// otherwise.
void prepare_newton(Curve_Evaluator::Segment& s, float node_end, std::vector<double>& starts) {
    const double lo = -margin;
    const double hi = 1.0 + margin;
    const double least = least_slope(s);
    if (!(least > 0.0) || !std::isfinite(least)) return;
    // evaluate_curve's three-root form takes no root beyond 1.00005: where
    // the float coefficients put the end node's root near that (a narrow
    // segment), it may fall back to an end of the segment.
    if (!(rising_root(s, node_end) <= 1.0 + 1e-5)) return;
    const double curvature = std::max(std::fabs(6.0 * s.a * lo + 2.0 * s.b), std::fabs(6.0 * s.a * hi + 2.0 * s.b));
    const double contraction = curvature / (2.0 * least); // Newton: e' <= contraction * e^2
    const double span = s.a + s.b + s.c;
    // Inputs reach the node's x, which the float coefficients may miss by
    // a little.
    const double beyond = std::fabs(static_cast<double>(node_end) - cubic(s, 1.0)) / least;
    // Rounding of x(t) in the last step.
    const double size = std::fabs(s.a) + std::fabs(s.b) + std::fabs(s.c) + 2.0 * std::fabs(s.d) + std::fabs(span);
    const double rounding = 8.0 * std::numeric_limits<double>::epsilon() * size / least;
    const double rise = 3.0 * std::max({std::fabs(s.y1 - s.y0), std::fabs(s.y2 - s.y1), std::fabs(s.y3 - s.y2)});
    const double magnitude =
        std::max({1.0, std::fabs(double{s.y0}), std::fabs(double{s.y1}), std::fabs(double{s.y2}), std::fabs(double{s.y3})});
    // The table with the fewest Newton steps, the smallest of those.
    std::int32_t best_cells = 0;
    std::int32_t best_steps = 5;
    double best_error = 0.0;
    for (const std::int32_t cells : {64, 256, 1024, 4096}) {
        const double h = span / cells;
        // Linear interpolation of the inverse t(x), whose second derivative
        // is at most curvature / least^3.
        double error = h * h / 8.0 * curvature / (least * least * least) + beyond;
        std::int32_t steps = 0;
        while (error > root_error && steps < 4) {
            if (error > margin || contraction * error > 0.5) break;
            error = contraction * error * error;
            ++steps;
        }
        if (error > root_error || steps == 0 || steps >= best_steps) continue;
        best_cells = cells;
        best_steps = steps;
        best_error = error;
    }
    if (best_cells == 0) return;
    // One step of single precision in t either way, and the root's error.
    const double value_error = rise * (best_error + rounding + std::ldexp(1.0, -24));
    if (!(value_error <= value_budget * magnitude)) return;
    s.newton_steps = best_steps;
    s.cells = best_cells;
    s.scale = best_cells / span;
    s.table = static_cast<std::int32_t>(starts.size());
    for (std::int32_t i = 0; i <= best_cells; ++i) starts.push_back(rising_root(s, s.d + i / s.scale));
}

} // namespace

Curve_Evaluator::Curve_Evaluator(const Control_Point* nodes, std::int64_t count, float slope, Reference reference)
    : nodes_(nodes), count_(count), slope_(slope), precise_(reference == Reference::precise) {
    if (precise_) {
        prepare_precise();
        return;
    }
    if (nodes == nullptr || count < 2) return;
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(nodes[k].x)) return;
        if (k > 0 && !(nodes[k - 1].x <= nodes[k].x)) return;
    }
    node_x_.resize(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) node_x_[static_cast<std::size_t>(k)] = nodes[k].x;
    segments_.resize(static_cast<std::size_t>(count - 1));
    for (std::int64_t k = 0; k + 1 < count; ++k) {
        const Control_Point& n0 = nodes[k];
        const Control_Point& n1 = nodes[k + 1];
        Segment& s = segments_[static_cast<std::size_t>(k)];
        // evaluate_curve's coefficients, operation for operation.
        const float x0 = n0.x;
        const float x1 = n0.x + n0.out_x;
        const float x2 = n1.x + n1.in_x;
        const float x3 = n1.x;
        const float a = 3.0f * x1 + (x3 - 3.0f * x2) - x0;
        const float b = 3.0f * x0 - 6.0f * x1 + 3.0f * x2;
        const float c = 3.0f * x1 - 3.0f * x0;
        s.y0 = n0.y;
        s.y1 = n0.y + n0.out_y;
        s.y2 = n1.y + n1.in_y;
        s.y3 = n1.y;
        if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(x1) && std::isfinite(x2)) ||
            !(std::isfinite(s.y1) && std::isfinite(s.y2) && std::isfinite(n0.y) && std::isfinite(n1.y)) ||
            !(x0 < x3)) {
            continue;
        }
        s.a = a;
        s.b = b;
        s.c = c;
        s.d = x0;
        s.negligible = std::fabs(s.a) <= 1e-3 * (std::fabs(s.b) + std::fabs(s.c)) ? 1 : 0;
        if (s.negligible == 0) {
            const double p = s.c / s.a - s.b * s.b / (3.0 * s.a * s.a);
            s.p_cubed = p * p * p / 27.0;
            s.q_offset = 2.0 * s.b * s.b * s.b / (27.0 * s.a * s.a * s.a);
            s.q_term = s.c * s.b / (3.0 * s.a * s.a);
            s.off = s.b / (3.0 * s.a);
            if (!(std::isfinite(s.p_cubed) && std::isfinite(s.q_offset) && std::isfinite(s.q_term) &&
                  std::isfinite(s.off))) {
                continue;
            }
        }
        // Where the discriminant is positive throughout, the one-root form
        // answers every input and no Newton start table is needed.
        if (s.negligible != 0 || !(s.p_cubed > 0.0)) prepare_newton(s, x3, starts_);
        const bool newton = s.newton_steps > 0;
        if (s.negligible != 0) {
            s.roots = newton ? Segment::three_roots : Segment::exact;
        } else if (s.p_cubed > 0.0) {
            s.roots = Segment::one_root; // the discriminant is positive at every x
        } else {
            // The discriminant is negative where |q| is below this; q is
            // linear in x, so the ends tell the whole segment.
            const double limit = 4.0 * -s.p_cubed * (1.0 - 1e-6);
            const double q0 = (0.0 / s.a + s.q_offset) - s.q_term;
            const double q3 = ((s.d - static_cast<double>(x3)) / s.a + s.q_offset) - s.q_term;
            const bool all_three = q0 * q0 < limit && q3 * q3 < limit;
            if (all_three)
                s.roots = newton ? Segment::three_roots : Segment::exact;
            else
                s.roots = newton ? Segment::mixed : Segment::one_root; // one-root form, the rest exactly
        }
    }
    // A table read that no segment owns stays inside the block.
    starts_.push_back(0.0);
    starts_.push_back(0.0);
    prepared_ = true;
    prepare_table();
    prepare_direct();
}

void Curve_Evaluator::prepare_direct() {
    const std::int64_t segments = count_ - 1;
    if (cubics_.empty() || segments > Direct::most_segments) return;
    Direct r;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int64_t k = 0; k < Direct::most_segments; ++k) {
        r.a[k] = nan;
        if (k >= segments) continue;
        const Segment& s = segments_[static_cast<std::size_t>(k)];
        // The one-root lanes of a segment whose other lanes take Newton
        // steps come out as the exact road's; segments of no one-root form
        // keep no number in `a`, so that no lane passes the test.
        if (s.roots == Segment::one_root || s.roots == Segment::mixed) r.a[k] = s.a;
        r.d[k] = s.d;
        r.q_offset[k] = s.q_offset;
        r.q_term[k] = s.q_term;
        r.p_cubed[k] = s.p_cubed;
        r.off[k] = s.off;
        r.y0[k] = s.y0;
        r.y1[k] = s.y1;
        r.y2[k] = s.y2;
        r.y3[k] = s.y3;
    }
    r.inner_count = static_cast<std::int32_t>(segments - 1);
    for (std::int64_t j = 1; j < segments; ++j) r.inner[j - 1] = node_x_[static_cast<std::size_t>(j)];
    const Control_Point& first = nodes_[0];
    const Control_Point& last = nodes_[count_ - 1];
    r.first = first.x;
    r.last = last.x;
    r.first_y = first.y;
    r.last_y = last.y;
    r.first_flat = first.out_x == 0.0f;
    r.last_flat = last.in_x == 0.0f;
    r.first_slope = r.first_flat ? 0.0f : first.out_y / first.out_x;
    r.last_slope = r.last_flat ? 0.0f : last.in_y / last.in_x;
    direct_.assign(1, r);
}

void Curve_Evaluator::prepare_table() {
    const float first = node_x_.front();
    const float last = node_x_.back();
    const float scale = static_cast<float>(table_cells) / (last - first);
    if (!(first < last) || !std::isfinite(scale) || !(scale > 0.0f)) return;
    const std::int32_t cells = table_cells;
    // The cell the table reads for an input inside (first, last], by the
    // table's own operations.
    const auto cell_of = [&](float x) {
        const float position = (x - first) * scale;
        return std::min(static_cast<std::int32_t>(position), cells - 1);
    };
    const float width = 1.0f / scale;
    const auto fraction = [&](float x, std::int32_t cell) {
        return (x - (first + static_cast<float>(cell) * width)) * scale;
    };
    const auto at = [&](std::int32_t cell, double part) {
        return static_cast<float>(static_cast<double>(first) + (cell + part) / static_cast<double>(scale));
    };
    const auto exact = [&](float x) { return evaluate_curve(nodes_, count_, x, slope_); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Cells that hold a node other than the ends: the curve bends there.
    std::vector<unsigned char> open(static_cast<std::size_t>(cells), 1);
    for (std::size_t k = 1; k + 1 < node_x_.size(); ++k) open[static_cast<std::size_t>(cell_of(node_x_[k]))] = 0;
    std::vector<unsigned char> usable(segments_.size());
    for (std::size_t k = 0; k < segments_.size(); ++k)
        usable[k] = segments_[k].roots != Segment::exact && rises(segments_[k]) ? 1 : 0;

    cubics_.assign(4 * static_cast<std::size_t>(cells), nan);
    first_bits_ = std::bit_cast<std::uint32_t>(first);
    first_value_ = exact(first);
    table_first_ = first;
    table_last_ = last;
    table_scale_ = scale;
    table_cells_ = cells;
    std::vector<std::int32_t> segment_of_cell(static_cast<std::size_t>(cells), -1);
    // The first node itself is the exact road's (evaluate_curve takes the
    // node's value there, not the segment's formula): the first cell starts
    // on the float after it.
    float edge_x = std::nextafter(first, last);
    float edge_y = exact(edge_x);
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        // The last cell ends on the last node itself, the steepest input
        // there may be.
        float xs[4] = {edge_x, at(cell, 1.0 / 3.0), at(cell, 2.0 / 3.0), cell + 1 == cells ? last : at(cell + 1, 0.0)};
        float ys[4] = {edge_y, 0.0f, 0.0f, 0.0f};
        ys[3] = exact(xs[3]);
        edge_x = xs[3];
        edge_y = ys[3];
        if (open[static_cast<std::size_t>(cell)] == 0) continue;
        // The segment of the cell's inputs, which no inner node divides.
        const float middle = at(cell, 0.5);
        std::size_t k = 0;
        while (k + 2 < node_x_.size() && !(node_x_[k + 1] >= middle)) ++k;
        if (usable[k] == 0) continue;
        segment_of_cell[static_cast<std::size_t>(cell)] = static_cast<std::int32_t>(k);
        ys[1] = exact(xs[1]);
        ys[2] = exact(xs[2]);
        double u[4];
        bool fits = true;
        for (int j = 0; j < 4; ++j) {
            u[j] = fraction(xs[j], cell);
            fits = fits && std::isfinite(ys[j]) && std::fabs(ys[j]) <= largest_value;
            if (j > 0) fits = fits && u[j] - u[j - 1] >= 0.1;
        }
        if (!fits) continue;
        // Newton's divided differences, then the power form in u.
        double d[4] = {ys[0], ys[1], ys[2], ys[3]};
        for (int level = 1; level < 4; ++level)
            for (int j = 3; j >= level; --j) d[j] = (d[j] - d[j - 1]) / (u[j] - u[j - level]);
        double power[4] = {d[3], 0.0, 0.0, 0.0}; // power[i]: coefficient of u^i after the loop
        int degree = 0;
        for (int j = 2; j >= 0; --j) {
            // power = power * (u - u[j]) + d[j]
            for (int i = degree + 1; i >= 1; --i) power[i] = power[i - 1] - u[j] * power[i];
            power[0] = -u[j] * power[0] + d[j];
            ++degree;
        }
        float* cubic = cubics_.data() + 4 * cell;
        for (int i = 0; i < 4; ++i) {
            cubic[i] = static_cast<float>(power[i]);
            if (!std::isfinite(cubic[i])) fits = false;
        }
        if (!fits) {
            cubic[0] = nan;
            continue;
        }
        // The table's own values at the sampled inputs and at points between
        // them; a cell that misses evaluate_curve at any of them by more than
        // the budget, or gives no finite value there, goes to the exact road.
        // An input the table reads from another cell is checked there.
        constexpr int checks = 4 + check_points;
        float checked[checks];
        float wanted[checks];
        for (int j = 0; j < 4; ++j) {
            checked[j] = xs[j];
            wanted[j] = ys[j];
        }
        for (int j = 0; j < check_points; ++j) {
            checked[4 + j] = at(cell, (j + 0.5) / check_points);
            wanted[4 + j] = exact(checked[4 + j]);
        }
        float got[checks];
        std::int32_t special[checks + table_room];
        float left[checks + table_room];
        table_values(checked, got, special, left, checks, false);
        for (int j = 0; j < checks; ++j) {
            const float x = checked[j];
            if (!(x > first && x <= last)) continue; // the exact road's anyway
            const std::int32_t read = cell_of(x);
            if (read > cell) continue;
            const double exact_value = wanted[j];
            const double difference = std::fabs(static_cast<double>(got[j]) - exact_value);
            if (!(difference <= table_budget * std::max(1.0, std::fabs(exact_value))))
                cubics_[4 * static_cast<std::size_t>(read)] = nan;
        }
    }
    // A segment where many cells missed has rounding noise in
    // evaluate_curve's values near the tolerance, which the checked points
    // need not have caught in the cells that passed: all of it goes to the
    // exact road.
    std::vector<std::int32_t> tried(segments_.size()), missed(segments_.size());
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        const std::int32_t k = segment_of_cell[static_cast<std::size_t>(cell)];
        if (k < 0) continue;
        ++tried[static_cast<std::size_t>(k)];
        if (std::isnan(cubics_[4 * static_cast<std::size_t>(cell)])) ++missed[static_cast<std::size_t>(k)];
    }
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        const std::int32_t k = segment_of_cell[static_cast<std::size_t>(cell)];
        if (k >= 0 && tried[static_cast<std::size_t>(k)] < missed_share * missed[static_cast<std::size_t>(k)])
            cubics_[4 * static_cast<std::size_t>(cell)] = nan;
    }
}

// ---------------------------------------------------------------- precise

namespace {

// evaluate_curve's steps in double precision.
namespace exact_curve {

constexpr double float_max = std::numeric_limits<float>::max();

// A double result held to the finite float range and rounded once; no
// number stays no number.
float to_float(double value) {
    if (value > float_max) return std::numeric_limits<float>::max();
    if (value < -float_max) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

// The line through (node_x, node_y) along a handle; a handle of no
// horizontal extent, or a flat one, keeps the node's value out to an
// infinite x.
double line(double node_x, double node_y, double handle_x, double handle_y, double x) {
    if (handle_x == 0.0) return node_y;
    const double slope = handle_y / handle_x;
    if (slope == 0.0) return node_y;
    return node_y + (x - node_x) * slope;
}

double value_at(double d, double c, double b, double a, double t) { return ((a * t + b) * t + c) * t + d; }

// Root of a cubic that changes sign over [0, 1] by bisection; the end nearer
// to zero when it does not.
double bracketed(double d, double c, double b, double a, double x) {
    double lo = 0.0, hi = 1.0;
    const double f_lo = value_at(d, c, b, a, lo) - x;
    const double f_hi = value_at(d, c, b, a, hi) - x;
    if (!(f_lo < 0.0 && f_hi >= 0.0) && !(f_lo > 0.0 && f_hi <= 0.0)) return std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
    const bool rising = f_lo < 0.0;
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        ((value_at(d, c, b, a, mid) - x < 0.0) == rising ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Newton steps on the full cubic from t, held to [0, 1], each kept only
// while it lowers the residual and moves t by at most `reach`: after a closed
// form they sharpen its root without moving to another one.
double polished(double e, double c, double b, double a, double t, double reach) {
    double best = std::fabs(value_at(e, c, b, a, t));
    for (int i = 0; i < 4 && best > 0.0; ++i) {
        const double derivative = (3.0 * a * t + 2.0 * b) * t + c;
        if (derivative == 0.0 || !std::isfinite(derivative)) break;
        const double next = std::clamp(t - value_at(e, c, b, a, t) / derivative, 0.0, 1.0);
        const double residual = std::fabs(value_at(e, c, b, a, next));
        if (!(residual < best) || !(std::fabs(next - t) <= reach)) break;
        best = residual;
        t = next;
    }
    return t;
}

bool inside_unit_range(double t) { return t >= -5e-5 && t <= 1.00005; }

// solve_bezier_cubic with exact cube roots in double.
double solve(double d, double c, double b, double a, double x) {
    const double e = d - x;
    if (std::fabs(a) <= 1e-3 * (std::fabs(b) + std::fabs(c))) {
        // The lower-degree equation, its root refined on the full cubic.
        double candidates[2];
        int count = 0;
        if (b != 0.0) {
            const double discriminant = std::max(0.0, c * c - 4.0 * b * e);
            const double h = -0.5 * (c + std::copysign(std::sqrt(discriminant), c));
            candidates[count++] = h / b;
            if (h != 0.0) candidates[count++] = e / h;
        } else if (c != 0.0) {
            candidates[count++] = -e / c;
        }
        double t = 0.0;
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            const double candidate = std::clamp(candidates[i], 0.0, 1.0);
            const double residual = std::fabs(value_at(e, c, b, a, candidate));
            if (residual < best) {
                best = residual;
                t = candidate;
            }
        }
        // As solve_bezier_cubic refines it, however far.
        t = polished(e, c, b, a, t, 1.0);
        return std::isfinite(t) ? t : bracketed(d, c, b, a, x);
    }
    const double p = c / a - b * b / (3.0 * a * a);
    const double q = e / a + 2.0 * b * b * b / (27.0 * a * a * a) - c * b / (3.0 * a * a);
    const double discriminant = p * p * p / 27.0 + q * q / 4.0;
    const double off = b / (3.0 * a);
    double t;
    if (discriminant > 0.0) {
        // Cardano's formula; the smaller of the two cube roots' arguments
        // from their product, -p^3 / 27, where their difference would cancel.
        const double w = std::sqrt(discriminant);
        const double big = q < 0.0 ? -q / 2.0 + w : -q / 2.0 - w;
        const double small = big != 0.0 ? -(p * p * p / 27.0) / big : 0.0;
        t = std::clamp(std::cbrt(big) + std::cbrt(small) - off, 0.0, 1.0);
    } else if (discriminant < 0.0) {
        const double r = std::sqrt(std::fabs(p) / 3.0);
        const double m = q < 0.0 ? 2.0 * r : -2.0 * r;
        const double phi = std::acos(std::min(1.0, std::fabs(q) / (2.0 * r * r * r))) / 3.0;
        const double first = m * std::cos(phi + 4.1887902047863905) - off;
        const double second = m * std::cos(phi + 2.0943951023931953) - off;
        if (inside_unit_range(first)) {
            t = first;
        } else if (inside_unit_range(second)) {
            t = second;
        } else {
            t = m * std::cos(phi) - off;
            if (t < -5e-5) t = 0.0;
            if (t > 1.00005) t = 1.0;
        }
    } else if (p == 0.0) {
        t = -off;
    } else {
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
    if (!std::isfinite(t)) return bracketed(d, c, b, a, x);
    return t < 0.0 || t > 1.0 ? t : polished(e, c, b, a, t, 1e-6);
}

// solve, with bisection where its root misses x: next to a double root
// (a segment standing upright at its end) the discriminant's rounding can
// make the closed forms take the other root, outside the segment.
double solve_checked(double d, double c, double b, double a, double x) {
    const double e = d - x;
    double t = solve(d, c, b, a, x);
    const double clamped = std::clamp(t, 0.0, 1.0);
    const double residual = std::fabs(value_at(e, c, b, a, clamped));
    const double size = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(e);
    if (!(residual <= 1e-9 * size)) {
        const double other = bracketed(d, c, b, a, x);
        if (std::fabs(value_at(e, c, b, a, other)) < residual) t = other;
    }
    return t;
}

} // namespace exact_curve

} // namespace

float evaluate_curve_precise(const Control_Point* nodes, std::int64_t count, float x, float slope) {
    using namespace exact_curve;
    const double wx = x;
    if (count < 1 || nodes == nullptr) return to_float(slope == 0.0f ? 0.0 : wx * slope);
    const Control_Point& first = nodes[0];
    if (count == 1) return to_float(slope == 0.0f ? first.y : first.y + (wx - first.x) * slope);
    if (x <= first.x) return to_float(line(first.x, first.y, first.out_x, first.out_y, wx));
    std::int64_t k = 0;
    while (k <= count - 2 && !(nodes[k + 1].x >= x)) ++k;
    if (k > count - 2) {
        const Control_Point& last = nodes[count - 1];
        return to_float(line(last.x, last.y, last.in_x, last.in_y, wx));
    }
    const Control_Point& n0 = nodes[k];
    const Control_Point& n1 = nodes[k + 1];
    const double x0 = n0.x;
    const double x1 = x0 + n0.out_x;
    const double x2 = static_cast<double>(n1.x) + n1.in_x;
    const double x3 = n1.x;
    const double a = 3.0 * x1 + (x3 - 3.0 * x2) - x0;
    const double b = 3.0 * x0 - 6.0 * x1 + 3.0 * x2;
    const double c = 3.0 * x1 - 3.0 * x0;
    double t = solve_checked(x0, c, b, a, wx);
    if (!(t >= 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double y0 = n0.y;
    const double y1 = y0 + n0.out_y;
    const double y2 = static_cast<double>(n1.y) + n1.in_y;
    const double y3 = n1.y;
    const double s = 1.0 - t;
    return to_float(y3 * t * t * t + (y0 * s * s * s + 3.0 * t * s * s * y1 + 3.0 * t * t * s * y2));
}

namespace {

// The precise table: the share of the tolerance a checked point may use,
// points checked inside each cell, the most cells a segment and a curve
// take, and the largest value a cell's cubic gives.
constexpr double precise_budget = 0.3 * curve_evaluator_tolerance;
constexpr int precise_checks = 16;
constexpr std::int32_t most_segment_cells = 2048;
constexpr std::int64_t most_cells = 8192;
// Cells fitted in all while preparing, trial counts included: past this the
// segments still missing take the exact road, however many and steep they
// are, so that preparing stays quick.
constexpr std::int64_t most_fitted = 32768;
constexpr double precise_largest = 1e30;

// Whether x(t) of the segment rises all through [0, 1] (its derivative,
// a quadratic, is positive at its vertex inside and at least 0 at both ends,
// where a handle of no horizontal extent stands the curve upright): then the
// root is the only one and the value moves with x without jumps.
bool rises_through(double x0, double x1, double x2, double x3) {
    const double a = 3.0 * x1 + (x3 - 3.0 * x2) - x0;
    const double b = 3.0 * x0 - 6.0 * x1 + 3.0 * x2;
    const double c = 3.0 * x1 - 3.0 * x0;
    const auto slope = [&](double t) { return (3.0 * a * t + 2.0 * b) * t + c; };
    const double ends = std::min(slope(0.0), slope(1.0));
    double inside = std::numeric_limits<double>::infinity();
    if (a != 0.0) {
        const double vertex = -b / (3.0 * a);
        if (vertex > 0.0 && vertex < 1.0) inside = slope(vertex);
    }
    return ends >= 0.0 && inside > 0.0 && std::isfinite(ends) && std::isfinite(a) && std::isfinite(b);
}

// The power form in u of the cubic through (u[j], y[j]), constant term first.
void cubic_through(const double (&u)[4], const double (&y)[4], double (&power)[4]) {
    double d[4] = {y[0], y[1], y[2], y[3]};
    for (int level = 1; level < 4; ++level)
        for (int j = 3; j >= level; --j) d[j] = (d[j] - d[j - 1]) / (u[j] - u[j - level]);
    power[0] = d[3];
    power[1] = power[2] = power[3] = 0.0;
    int degree = 0;
    for (int j = 2; j >= 0; --j) {
        for (int i = degree + 1; i >= 1; --i) power[i] = power[i - 1] - u[j] * power[i];
        power[0] = -u[j] * power[0] + d[j];
        ++degree;
    }
}

} // namespace

void Curve_Evaluator::prepare_precise() {
    if (nodes_ == nullptr || count_ < 2) return;
    for (std::int64_t k = 0; k < count_; ++k) {
        if (!std::isfinite(nodes_[k].x)) return;
        if (k > 0 && !(nodes_[k - 1].x <= nodes_[k].x)) return;
    }
    const std::int64_t segments = count_ - 1;
    const float first = nodes_[0].x;
    const float last = nodes_[count_ - 1].x;
    if (!(first < last) || !std::isfinite(last - first)) return;
    Precise_Road r;
    r.segments = static_cast<std::int32_t>(segments);
    r.first = first;
    r.last = last;
    const std::size_t padded = static_cast<std::size_t>((segments + 15) / 16 * 16);
    r.start.assign(padded, 0.0f);
    r.scale.assign(padded, 0.0f);
    r.width.assign(padded, 0.0f);
    r.base.assign(padded, 0);
    r.top.assign(padded, 0);
    for (std::int64_t k = 1; k < segments; ++k) r.inner.push_back(nodes_[k].x);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto exact = [&](float x) { return evaluate_curve_precise(nodes_, count_, x, slope_); };
    // Cells per segment: one where the segment cannot have any (its x(t)
    // turns back, or it has no width), that cell holding no number.
    std::vector<std::int32_t> cells(static_cast<std::size_t>(segments), 1);
    std::vector<unsigned char> smooth(static_cast<std::size_t>(segments), 0);
    for (std::int64_t k = 0; k < segments; ++k) {
        const Control_Point& n0 = nodes_[k];
        const Control_Point& n1 = nodes_[k + 1];
        const double x0 = n0.x, x3 = n1.x;
        const double x1 = x0 + n0.out_x, x2 = static_cast<double>(n1.x) + n1.in_x;
        const float width = n1.x - n0.x;
        smooth[static_cast<std::size_t>(k)] =
            n0.x < n1.x && std::isfinite(width) && rises_through(x0, x1, x2, x3) ? 1 : 0;
    }
    // Cells of one segment at a trial count, and the worst miss among them
    // in units of the budget (no number for a cell that cannot hold).
    std::vector<float> trial;
    std::vector<double> misses;
    const auto fit = [&](std::int64_t k, std::int32_t n) {
        const float x0 = nodes_[k].x;
        const float x3 = nodes_[k + 1].x;
        const float scale = static_cast<float>(static_cast<double>(n) / (static_cast<double>(x3) - x0));
        const float width = 1.0f / scale;
        trial.assign(4 * static_cast<std::size_t>(n), nan);
        misses.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::infinity());
        if (!(scale > 0.0f) || !std::isfinite(scale) || !(width > 0.0f) || !std::isfinite(width)) return;
        // The road's own place in the cell of an input, and the input at a
        // place, in the road's operations.
        const auto place = [&](float x, std::int32_t cell) {
            return (x - (x0 + static_cast<float>(cell) * width)) * scale;
        };
        const auto cell_of = [&](float x) {
            float position = (x - x0) * scale;
            position = position > 0.0f ? position : 0.0f;
            const auto cell = static_cast<std::int32_t>(position);
            return cell < n - 1 ? cell : n - 1;
        };
        const auto at = [&](std::int32_t cell, double part) {
            const double x = static_cast<double>(x0) + (cell + part) * (static_cast<double>(x3) - x0) / n;
            return std::clamp(static_cast<float>(x), x0, x3);
        };
        for (std::int32_t cell = 0; cell < n; ++cell) {
            // The cell's inputs run from its left edge (the segment's first
            // node itself for the first cell: the segment's formula gives the
            // node's value there) to the next cell's, or the last node.
            const float left = cell == 0 ? x0 : at(cell, 0.0);
            const float right = cell + 1 == n ? x3 : at(cell + 1, 0.0);
            const float xs[4] = {left, at(cell, 1.0 / 3.0), at(cell, 2.0 / 3.0), right};
            double u[4], ys[4];
            bool fits = true;
            for (int j = 0; j < 4; ++j) {
                u[j] = place(xs[j], cell);
                ys[j] = exact(xs[j]);
                fits = fits && std::isfinite(ys[j]) && std::fabs(ys[j]) <= precise_largest;
                if (j > 0) fits = fits && u[j] - u[j - 1] >= 0.1;
            }
            if (!fits) continue;
            double power[4];
            cubic_through(u, ys, power);
            float coefficient[4];
            for (int i = 0; i < 4; ++i) {
                coefficient[i] = static_cast<float>(power[i]);
                fits = fits && std::isfinite(coefficient[i]);
            }
            if (!fits) continue;
            // The cubic as the road computes it, at the points it went
            // through, between them, and at the floats around the cell's
            // edges; inputs the road reads from another cell are checked
            // there.
            float checked[4 + precise_checks + 4];
            int count = 0;
            for (const float x : xs) checked[count++] = x;
            for (int j = 0; j < precise_checks; ++j) checked[count++] = at(cell, (j + 0.5) / precise_checks);
            checked[count++] = std::nextafter(left, x3);
            checked[count++] = std::nextafter(right, x0);
            checked[count++] = std::nextafter(left, x0);
            checked[count++] = std::nextafter(right, x3);
            double worst = 0.0;
            for (int j = 0; j < count && fits; ++j) {
                const float x = checked[j];
                if (!(x >= x0 && x <= x3) || cell_of(x) != cell || (x == x0 && k > 0)) continue;
                const float v = place(x, cell);
                const float y = ((coefficient[3] * v + coefficient[2]) * v + coefficient[1]) * v + coefficient[0];
                const double want = exact(x);
                const double miss = std::fabs(static_cast<double>(y) - want) /
                                    (precise_budget * std::max(1.0, std::fabs(want)));
                if (!(miss <= 1e300)) fits = false;
                worst = std::max(worst, miss);
            }
            if (!fits) continue;
            misses[static_cast<std::size_t>(cell)] = worst;
            for (int i = 0; i < 4; ++i) trial[4 * static_cast<std::size_t>(cell) + i] = coefficient[i];
        }
    };
    std::vector<std::vector<float>> kept(static_cast<std::size_t>(segments));
    std::int64_t total = 0;
    std::int64_t fitted = 0;
    for (std::int64_t k = 0; k < segments; ++k) {
        std::vector<float>& cubics = kept[static_cast<std::size_t>(k)];
        cubics.assign(4, nan);
        if (smooth[static_cast<std::size_t>(k)] == 0) continue;
        // The interpolation error falls with the fourth power of the cell's
        // width: from the worst miss at one count, the count that should
        // meet the budget, until every cell meets it or the count is the
        // most a segment takes; cells that missed then go to the exact road.
        std::int32_t n = 1;
        for (;;) {
            fit(k, n);
            fitted += n;
            // Cells whose cubic could not even be formed (values beyond
            // precise_largest, no number) do not tell the count; a few of
            // them are left to the exact road. From 256 cells on, so are the
            // worst sixty-fourth, cells at an upright end of the segment,
            // which no count would fit.
            std::vector<double> formed;
            std::int32_t unformed = 0;
            for (const double m : misses) {
                if (std::isfinite(m))
                    formed.push_back(m);
                else
                    ++unformed;
            }
            double worst = 0.0;
            if (!formed.empty()) {
                const std::size_t spared = n >= 256 ? formed.size() / 64 : 0;
                std::nth_element(formed.begin(), formed.end() - 1 - spared, formed.end());
                worst = formed[formed.size() - 1 - spared];
            }
            if ((worst <= 1.0 && unformed * 8 <= n) || n >= most_segment_cells || fitted >= most_fitted) break;
            const double grow = std::isfinite(worst) ? std::pow(worst, 0.25) * 1.25 : 2.0;
            std::int32_t next = n * 2;
            while (next < most_segment_cells && next < n * grow) next *= 2;
            n = std::min(next, most_segment_cells);
        }
        for (std::int32_t cell = 0; cell < n; ++cell)
            if (!(misses[static_cast<std::size_t>(cell)] <= 1.0)) trial[4 * static_cast<std::size_t>(cell)] = nan;
        cells[static_cast<std::size_t>(k)] = n;
        cubics = trial;
    }
    for (std::int64_t k = 0; k < segments; ++k) total += cells[static_cast<std::size_t>(k)];
    if (total > most_cells) {
        // Too many cells for the caches: the steepest segments give theirs up.
        while (total > most_cells) {
            std::size_t widest = 0;
            for (std::size_t k = 1; k < cells.size(); ++k)
                if (cells[k] > cells[widest]) widest = k;
            total -= cells[widest] - 1;
            cells[widest] = 1;
            kept[widest].assign(4, nan);
        }
    }
    r.cells = static_cast<std::int32_t>(total);
    // Whole registers of the permutes' tables (up to 64 cells), whole
    // vectors beyond.
    r.stride = static_cast<std::int32_t>(total <= 64 ? (total <= 32 ? (total <= 16 ? 16 : 32) : 64) : (total + 15) / 16 * 16);
    r.coefficients.assign(4 * static_cast<std::size_t>(r.stride), nan);
    std::int32_t base = 0;
    for (std::int64_t k = 0; k < segments; ++k) {
        const std::int32_t n = cells[static_cast<std::size_t>(k)];
        const float x0 = nodes_[k].x;
        const float x3 = nodes_[k + 1].x;
        float scale = static_cast<float>(static_cast<double>(n) / (static_cast<double>(x3) - x0));
        float width = 1.0f / scale;
        if (!(scale > 0.0f) || !std::isfinite(scale) || !(width > 0.0f) || !std::isfinite(width)) {
            // No cell: every input reads the segment's one cell, which
            // holds no number.
            scale = 0.0f;
            width = 0.0f;
        }
        const auto k_index = static_cast<std::size_t>(k);
        r.start[k_index] = x0;
        r.scale[k_index] = scale;
        r.width[k_index] = width;
        r.base[k_index] = base;
        r.top[k_index] = n - 1;
        const std::vector<float>& cubics = kept[k_index];
        for (std::int32_t cell = 0; cell < n; ++cell)
            for (int i = 0; i < 4; ++i)
                r.coefficients[static_cast<std::size_t>(i) * static_cast<std::size_t>(r.stride) +
                               static_cast<std::size_t>(base + cell)] = cubics[4 * static_cast<std::size_t>(cell) + i];
        base += n;
    }
    road_ = std::move(r);
}

float Curve_Evaluator::operator()(float x) const {
    float value;
    evaluate(&x, &value, 1);
    return value;
}

void Curve_Evaluator::evaluate(const float* inputs, float* values, std::int64_t n) const {
    if (precise_) {
        if (road_.cells == 0) {
            for (std::int64_t i = 0; i < n; ++i) values[i] = evaluate_curve_precise(nodes_, count_, inputs[i], slope_);
            return;
        }
        constexpr std::int64_t block = 256;
        float x[block + table_room];
        std::int32_t special[block + table_room];
        for (std::int64_t begin = 0; begin < n; begin += block) {
            const std::int64_t m = std::min(block, n - begin);
            float* out = values + begin;
            const std::int64_t left = precise_values(inputs + begin, out, special, x, m);
            for (std::int64_t j = 0; j < left; ++j) out[special[j]] = evaluate_curve_precise(nodes_, count_, x[j], slope_);
        }
        return;
    }
    if (cubics_.empty()) {
        evaluate_exact(inputs, values, n);
        return;
    }
    // The table hands back the inputs it left along with their places: the
    // arrays may be the same, and it writes a value for every input.
    constexpr std::int64_t block = 256;
    float x[block + table_room];
    std::int32_t special[block + table_room];
    for (std::int64_t begin = 0; begin < n; begin += block) {
        const std::int64_t m = std::min(block, n - begin);
        float* out = values + begin;
        const std::int64_t left = table_values(inputs + begin, out, special, x, m, true);
        if (left == 0) continue;
        // The first node itself, the commonest of the inputs left in
        // pictures (a curve from 0 and clipped black), takes its value
        // worked out once; the others go to the exact road together.
        std::int64_t kept = 0;
        for (std::int64_t j = 0; j < left; ++j) {
            const float v = x[j];
            if (std::bit_cast<std::uint32_t>(v) == first_bits_) {
                out[special[j]] = first_value_;
                continue;
            }
            special[kept] = special[j];
            x[kept++] = v;
        }
        if (kept == 0) continue;
        evaluate_exact(x, x, kept);
        for (std::int64_t j = 0; j < kept; ++j) out[special[j]] = x[j];
    }
}

std::int64_t Curve_Evaluator::table_values(const float* inputs, float* values, std::int32_t* special,
                                           float* left_inputs, std::int64_t n, bool direct) const {
#if QD_SIMD_X86
    if (simd::use_avx2()) {
        if (simd::use_avx512())
            return avx512::evaluate_table(cubics_.data(), table_first_, table_last_, table_scale_, table_cells_, inputs,
                                          values, special, left_inputs, n,
                                          direct && !direct_.empty() ? direct_.data() : nullptr);
        return avx2::evaluate_table(cubics_.data(), table_first_, table_last_, table_scale_, table_cells_, inputs,
                                    values, special, left_inputs, n, nullptr);
    }
#endif
    (void)direct;
    return baseline::evaluate_table(cubics_.data(), table_first_, table_last_, table_scale_, table_cells_, inputs,
                                    values, special, left_inputs, n, nullptr);
}

std::int64_t Curve_Evaluator::precise_values(const float* inputs, float* values, std::int32_t* special,
                                             float* left_inputs, std::int64_t n) const {
#if QD_SIMD_X86
    if (simd::use_avx2()) {
        if (simd::use_avx512()) return avx512::evaluate_precise(road_, inputs, values, special, left_inputs, n);
        return avx2::evaluate_precise(road_, inputs, values, special, left_inputs, n);
    }
#endif
    return baseline::evaluate_precise(road_, inputs, values, special, left_inputs, n);
}

void Curve_Evaluator::evaluate_exact(const float* inputs, float* values, std::int64_t n) const {
    if (!prepared_) {
        for (std::int64_t i = 0; i < n; ++i) values[i] = evaluate_curve(nodes_, count_, inputs[i], slope_);
        return;
    }
    const std::int64_t segments = count_ - 1;
    const float first = node_x_[0];
    const float last = node_x_[static_cast<std::size_t>(count_ - 1)];
    // Inputs sorted by segment, each segment's run padded to whole vectors;
    // inputs outside the nodes (or no number) are left to evaluate_curve.
    // A few segments are sorted by one pass over the block each, which
    // keeps every count in a register; more by a count and a scatter.
    constexpr std::int64_t block = 256;
    constexpr std::int64_t most_segments = 64;
    constexpr std::int64_t few_segments = 8;
    const bool sortable = segments <= most_segments;
    // Each segment's own number, or -1 for one whose inputs all go to
    // evaluate_curve.
    std::int32_t usable[most_segments];
    if (sortable)
        for (std::int32_t k = 0; k < segments; ++k)
            usable[k] = segments_[static_cast<std::size_t>(k)].roots == Segment::exact ? -1 : k;
    std::int32_t segment_of[block];
    std::int32_t start[most_segments + 1];
    std::int32_t fill[most_segments];
    // One more than the runs fill: a pass stores every input, counted or not.
    constexpr std::int64_t room = block + 4 * most_segments + 1;
    std::int32_t order[room];
    float x[room];
    float y[room];
    unsigned char exact[room];
    const bool avx2 = simd::use_avx2();
    for (std::int64_t begin = 0; begin < n; begin += block) {
        const std::int64_t m = std::min(block, n - begin);
        const float* in = inputs + begin;
        if (!sortable) {
            for (std::int64_t i = 0; i < m; ++i) values[begin + i] = evaluate_curve(nodes_, count_, in[i], slope_);
            continue;
        }
        std::int64_t left_out = 0;
        for (std::int64_t i = 0; i < m; ++i) {
            const float v = in[i];
            // Nodes are sorted: the segment is the number of inner nodes left of v.
            std::int32_t k = 0;
            for (std::int64_t j = 1; j < segments; ++j) k += v > node_x_[static_cast<std::size_t>(j)] ? 1 : 0;
            k = v > first && v <= last ? usable[k] : -1;
            segment_of[i] = k;
            left_out += k < 0 ? 1 : 0;
        }
        if (left_out != 0)
            for (std::int64_t i = 0; i < m; ++i)
                if (segment_of[i] < 0) values[begin + i] = evaluate_curve(nodes_, count_, in[i], slope_);
        std::int32_t at = 0;
        if (segments <= few_segments) {
            for (std::int32_t k = 0; k < segments; ++k) {
                start[k] = at;
                std::int32_t j = at;
                if (segments_[static_cast<std::size_t>(k)].roots != Segment::exact) {
                    for (std::int64_t i = 0; i < m; ++i) {
                        x[j] = in[i];
                        order[j] = static_cast<std::int32_t>(i);
                        j += segment_of[i] == k ? 1 : 0;
                    }
                }
                fill[k] = j;
                at += (j - at + 3) / 4 * 4;
            }
        } else {
            std::int32_t tally[most_segments] = {};
            for (std::int64_t i = 0; i < m; ++i)
                if (segment_of[i] >= 0) ++tally[segment_of[i]];
            for (std::int64_t k = 0; k < segments; ++k) {
                start[k] = at;
                fill[k] = at;
                at += (tally[k] + 3) / 4 * 4;
            }
            for (std::int64_t i = 0; i < m; ++i) {
                const std::int32_t k = segment_of[i];
                if (k < 0) continue;
                const std::int32_t j = fill[k]++;
                x[j] = in[i];
                order[j] = static_cast<std::int32_t>(i);
            }
        }
        start[segments] = at;
        for (std::int64_t k = 0; k < segments; ++k) {
            if (fill[k] == start[k]) continue;
            // Padding lanes repeat the segment's first input and are never stored.
            for (std::int32_t j = fill[k]; j < start[k + 1]; ++j) x[j] = x[start[k]];
            const Segment& s = segments_[static_cast<std::size_t>(k)];
            const std::int64_t length = start[k + 1] - start[k];
#if QD_SIMD_X86
            if (avx2)
                avx2::evaluate_segment_any(s, starts_.data(), x + start[k], y + start[k], exact + start[k], length);
            else
#endif
                baseline::evaluate_segment_any(s, starts_.data(), x + start[k], y + start[k], exact + start[k], length);
            for (std::int32_t j = start[k]; j < fill[k]; ++j)
                values[begin + order[j]] = exact[j] != 0 ? evaluate_curve(nodes_, count_, x[j], slope_) : y[j];
        }
    }
#if !QD_SIMD_X86
    (void)avx2;
#endif
}

} // namespace qd
