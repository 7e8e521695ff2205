// The curve evaluator: each segment's cells fitted once to the curve in
// double precision, then the inputs a vector at a time on the widest
// instruction set allowed (the same bits on each).
#include "gui/common/curve_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kernels/finite_limits.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/isa.h"
#include "kernels/isa/lane_lists.h"
#include "kernels/isa/tables.h"
#include "kernels/simd_math.h"

namespace qd {

namespace {

namespace road_copies {
#define QD_ISA_ENGINE "gui/common/curve_evaluator_engine.h"
#include "kernels/isa/copies.h"
} // namespace road_copies

// Floats in a vector of the widest set, and the most registers of them its
// copy reads a small table from (Small_Table_Reader): the road's tables, of
// the segments and of the cells, are padded to whole registers of it.
constexpr std::int64_t widest_lanes = 16;
constexpr std::int64_t most_table_registers = 4;

// Room the arrays of inputs the cells leave need beyond the inputs: the
// widest copy stores whole vectors.
constexpr std::int64_t road_room = widest_lanes;

// n rounded up to whole vectors of the widest set.
constexpr std::int64_t whole_vectors(std::int64_t n) { return (n + widest_lanes - 1) / widest_lanes * widest_lanes; }

// Entries of a table of n: the fewest whole registers of the permutes'
// tables that hold them, or whole vectors beyond.
constexpr std::int64_t table_entries(std::int64_t n) {
    std::int64_t entries = whole_vectors(n);
    for (std::int64_t registers = most_table_registers; registers >= 1; registers /= 2)
        if (n <= registers * widest_lanes) entries = registers * widest_lanes;
    return entries;
}

} // namespace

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

// Newton steps on the full cubic from t, held to [0, 1], each kept only
// while it lowers the residual and moves t by at most `reach`: after a closed
// form they sharpen its root without moving to another one.
double polished(double e, double c, double b, double a, double t, double reach) {
    double best = std::fabs(bezier_cubic_value(e, c, b, a, t));
    for (int i = 0; i < 4 && best > 0.0; ++i) {
        const double derivative = (3.0 * a * t + 2.0 * b) * t + c;
        if (derivative == 0.0 || !std::isfinite(derivative)) break;
        const double next = std::clamp(t - bezier_cubic_value(e, c, b, a, t) / derivative, 0.0, 1.0);
        const double residual = std::fabs(bezier_cubic_value(e, c, b, a, next));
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
        // The lower-degree equation, its root refined on the full cubic as
        // solve_bezier_cubic refines it, however far.
        const double t = polished(e, c, b, a, bezier_lower_degree_start(e, c, b, a).t, 1.0);
        return std::isfinite(t) ? t : bezier_bracketed_root(d, c, b, a, x);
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
    if (!std::isfinite(t)) return bezier_bracketed_root(d, c, b, a, x);
    return t < 0.0 || t > 1.0 ? t : polished(e, c, b, a, t, 1e-6);
}

// solve, with bisection where its root misses x: next to a double root
// (a segment standing upright at its end) the discriminant's rounding can
// make the closed forms take the other root, outside the segment.
double solve_checked(double d, double c, double b, double a, double x) {
    const double e = d - x;
    double t = solve(d, c, b, a, x);
    const double clamped = std::clamp(t, 0.0, 1.0);
    const double residual = std::fabs(bezier_cubic_value(e, c, b, a, clamped));
    const double size = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(e);
    if (!(residual <= 1e-9 * size)) {
        const double other = bezier_bracketed_root(d, c, b, a, x);
        if (std::fabs(bezier_cubic_value(e, c, b, a, other)) < residual) t = other;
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

// The cells: the share of the tolerance a checked point may use, points
// checked inside each cell, the most cells a segment and a curve take, and
// the largest value a cell's cubic gives.
constexpr double cell_budget = 0.3 * curve_evaluator_tolerance;
constexpr int cell_checks = 16;
constexpr std::int32_t most_segment_cells = 2048;
constexpr std::int64_t most_cells = 8192;
// Cells fitted in all while preparing, trial counts included: past this the
// segments still missing go to evaluate_curve_precise, however many and
// steep they are, so that preparing stays quick.
constexpr std::int64_t most_fitted = 32768;
constexpr double largest_value = 1e30;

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

void Curve_Evaluator::prepare() {
    if (nodes_ == nullptr || count_ < 2) return;
    for (std::int64_t k = 0; k < count_; ++k) {
        if (!std::isfinite(nodes_[k].x)) return;
        if (k > 0 && !(nodes_[k - 1].x <= nodes_[k].x)) return;
    }
    const std::int64_t segments = count_ - 1;
    const float first = nodes_[0].x;
    const float last = nodes_[count_ - 1].x;
    if (!(first < last) || !std::isfinite(last - first)) return;
    Road r;
    r.segments = static_cast<std::int32_t>(segments);
    r.first = first;
    r.last = last;
    const std::size_t padded = static_cast<std::size_t>(table_entries(segments));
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
                fits = fits && std::isfinite(ys[j]) && std::fabs(ys[j]) <= largest_value;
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
            float checked[4 + cell_checks + 4];
            int count = 0;
            for (const float x : xs) checked[count++] = x;
            for (int j = 0; j < cell_checks; ++j) checked[count++] = at(cell, (j + 0.5) / cell_checks);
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
                                    (cell_budget * std::max(1.0, std::fabs(want)));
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
        // most a segment takes; cells that missed then go to
        // evaluate_curve_precise.
        std::int32_t n = 1;
        for (;;) {
            fit(k, n);
            fitted += n;
            // Cells whose cubic could not even be formed (values beyond
            // largest_value, no number) do not tell the count; a few of
            // them are left to evaluate_curve_precise. From 256 cells on,
            // so are the worst sixty-fourth, cells at an upright end of the
            // segment, which no count would fit.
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
    r.stride = static_cast<std::int32_t>(table_entries(total));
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

Curve_Evaluator::Curve_Evaluator(const Control_Point* nodes, std::int64_t count, float slope)
    : nodes_(nodes), count_(count), slope_(slope) {
    prepare();
}

float Curve_Evaluator::operator()(float x) const {
    float value;
    evaluate(&x, &value, 1);
    return value;
}

void Curve_Evaluator::evaluate(const float* inputs, float* values, std::int64_t n) const {
    if (road_.cells == 0) {
        for (std::int64_t i = 0; i < n; ++i) values[i] = evaluate_curve_precise(nodes_, count_, inputs[i], slope_);
        return;
    }
    // The cells hand back the inputs they left along with their places: the
    // arrays may be the same, and they write a value for every input.
    constexpr std::int64_t block = 256;
    float x[block + road_room];
    std::int32_t special[block + road_room];
    for (std::int64_t begin = 0; begin < n; begin += block) {
        const std::int64_t m = std::min(block, n - begin);
        float* out = values + begin;
        const std::int64_t left = road_values(inputs + begin, out, special, x, m);
        for (std::int64_t j = 0; j < left; ++j) out[special[j]] = evaluate_curve_precise(nodes_, count_, x[j], slope_);
    }
}

std::int64_t Curve_Evaluator::road_values(const float* inputs, float* values, std::int32_t* special,
                                          float* left_inputs, std::int64_t n) const {
    return QD_ISA_CALL(road_copies, evaluate_road)(road_, inputs, values, special, left_inputs, n);
}

} // namespace qd
