// A curve prepared once for evaluating many float inputs: the value of
// evaluate_curve at each input, without the trigonometric cubic solution and
// with each segment's constants worked out ahead of the pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/common/curve_evaluation.h"

namespace qd {

// Gives, for every input x, evaluate_curve(nodes, count, x, slope) within
// curve_evaluator_tolerance (absolute for values of magnitude up to 1,
// relative beyond). Most inputs between the first and the last node are
// answered by a table: the nodes' range cut into equal cells, each with the
// cubic in the input's place in the cell through four of evaluate_curve's
// own values there, kept only where it met evaluate_curve at further points
// of the cell with a margin. Cells that hold a node, lie on a segment whose
// x(t) does not rise throughout, or missed, and inputs outside the nodes, go
// to the exact road that follows. Segments whose cubic has one real root at x
// are solved by the same operations as evaluate_curve and give its value bit
// for bit; where the cubic has three real roots (or hardly a cubic term), the
// segment's root is found by Newton steps from a start read off a table of
// the segment's inverse, the number of steps chosen per segment from a bound
// on the start's error. Segments for which no such bound holds (steep or
// turning back in x, values too large for the bound) and inputs outside the
// nodes go to evaluate_curve itself. The value at an input depends on that
// input alone.
// With Reference::precise it gives evaluate_curve_precise(nodes, count, x,
// slope) within the same tolerance instead: the cells then follow the smooth
// curve itself, where evaluate_curve's single-precision cube roots jitter
// by more than the tolerance, so far fewer and wider cells hold; inputs they
// leave go to evaluate_curve_precise.
// Holds a pointer to the nodes, which must outlive it.
class Curve_Evaluator {
public:
    // The values an evaluator follows: evaluate_curve's own (its
    // single-precision cube roots and roundings included), or the curve
    // itself as evaluate_curve_precise gives it.
    enum class Reference { evaluate_curve, precise };

    Curve_Evaluator() = default;
    Curve_Evaluator(const Control_Point* nodes, std::int64_t count, float slope,
                    Reference reference = Reference::evaluate_curve);

    // The value at one input.
    float operator()(float x) const;

    // values[i] = the value at inputs[i], for i in 0 .. n - 1; the arrays may
    // be the same.
    void evaluate(const float* inputs, float* values, std::int64_t n) const;

    // Segment data, one record per segment; public for the engine's
    // translation unit only.
    struct Segment {
        // The cubic x(t) = a t^3 + b t^2 + c t + d in evaluate_curve's
        // coefficients.
        double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
        // The one-root solution's constants, as evaluate_curve computes them.
        double p_cubed = 0.0, q_offset = 0.0, q_term = 0.0, off = 0.0;
        // Newton start table: entries [table, table + cells], at x = d + i /
        // scale.
        double scale = 0.0;
        std::int32_t table = 0;
        std::int32_t cells = 0;
        std::int32_t newton_steps = 0; // 0: no bound, three-root inputs go to evaluate_curve
        std::int32_t negligible = 0;   // the cubic term is dropped first
        // Which closed forms evaluate_curve takes over the segment: none
        // here (every input goes to evaluate_curve), the one-root form only,
        // the three-root (or lower-degree) form only, or either by input.
        enum Roots : std::int32_t { exact = 0, one_root, three_roots, mixed };
        Roots roots = exact;
        float y0 = 0.0f, y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
    };

    // What the widest copy of the table road (AVX-512) answers itself among
    // the inputs its cells leave, by evaluate_curve's own operations: inside
    // the nodes the one-root closed form of the input's segment (constants
    // by segment number; no number in `a` for a segment it leaves), beyond
    // them the straight line along the end node's handle. Public for the
    // engine's translation unit only.
    struct Direct {
        static constexpr int most_segments = 16;
        alignas(64) double a[most_segments] = {};
        alignas(64) double d[most_segments] = {};
        alignas(64) double q_offset[most_segments] = {};
        alignas(64) double q_term[most_segments] = {};
        alignas(64) double p_cubed[most_segments] = {};
        alignas(64) double off[most_segments] = {};
        // The segments' y control values (floats), in double for the picking.
        alignas(64) double y0[most_segments] = {};
        alignas(64) double y1[most_segments] = {};
        alignas(64) double y2[most_segments] = {};
        alignas(64) double y3[most_segments] = {};
        float inner[most_segments] = {}; // the inner nodes' x, inner_count of them
        std::int32_t inner_count = 0;
        float first = 0.0f, last = 0.0f;
        // The lines beyond the end nodes: value, slope as evaluate_curve
        // divides it, and whether the handle has no horizontal extent.
        float first_y = 0.0f, first_slope = 0.0f, last_y = 0.0f, last_slope = 0.0f;
        bool first_flat = true, last_flat = true;
    };

    // The precise table road: each segment between two nodes cut into its
    // own equal cells, each cell with the cubic in the input's place in the
    // cell through four of evaluate_curve_precise's values there, kept only
    // where it met evaluate_curve_precise at further points of the cell with
    // a margin. An input's segment is the number of inner nodes left of it,
    // its cell (x - start) * scale truncated and held to the segment's last
    // cell; a cell left to the exact road holds no number. Public for the
    // engine's translation unit only.
    struct Precise_Road {
        std::int32_t segments = 0;
        std::int32_t cells = 0;
        float first = 0.0f, last = 0.0f;
        // Per segment, padded to a multiple of sixteen: the segment's first x,
        // cells per unit of x and its inverse, the first cell's number and
        // the number of its last cell within the segment.
        std::vector<float> start, scale, width;
        std::vector<std::int32_t> base, top;
        std::vector<float> inner; // the inner nodes' x, segments - 1 of them
        // The coefficients, constant term first, each in its own array of
        // `stride` floats (16, 32 or 64 for up to that many cells, else a
        // multiple of sixteen).
        std::int32_t stride = 0;
        std::vector<float> coefficients;
    };

private:
    void prepare_precise();
    // The precise table road over n inputs with the widest instruction set
    // the processor has (the values are the same in each); as table_values.
    std::int64_t precise_values(const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                                std::int64_t n) const;
    void prepare_direct();
    // The exact road for inputs the table does not answer.
    void evaluate_exact(const float* inputs, float* values, std::int64_t n) const;
    void prepare_table();
    // The table road over n inputs with the widest instruction set the
    // processor has (the values are the same in each); returns how many
    // inputs it left, their indices in `special` and themselves in
    // `left_inputs` (both with room for 16 more than n). With `direct`, the
    // widest copy answers what it can of the inputs the cells leave (the
    // values are evaluate_curve's, as the exact road's).
    std::int64_t table_values(const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                              std::int64_t n, bool direct) const;

    const Control_Point* nodes_ = nullptr;
    std::int64_t count_ = 0;
    float slope_ = 0.0f;
    bool prepared_ = false; // sorted nodes, two or more: the segment road applies
    std::vector<float> node_x_;
    std::vector<Segment> segments_;
    std::vector<double> starts_;
    // The table: cells equal cells over (first, last], at position
    // (x - first) * scale; per cell the cubic's four coefficients in the
    // position's fraction, constant term first, no number for a cell left to
    // the exact road. Empty: no table.
    std::vector<float> cubics_;
    float table_first_ = 0.0f;
    float table_last_ = 0.0f;
    float table_scale_ = 0.0f;
    std::int32_t table_cells_ = 0;
    // Empty: the widest copy hands every input the cells leave back.
    std::vector<Direct> direct_;
    // The first node's x, bit for bit, and evaluate_curve's value there.
    std::uint32_t first_bits_ = 0;
    float first_value_ = 0.0f;
    bool precise_ = false;
    // Empty (no cells): every input goes to evaluate_curve_precise.
    Precise_Road road_;
};

// evaluate_curve's steps in double precision: each segment's control points
// summed, its cubic solved and its value at t computed in double, the
// one-root case with exact cube roots and without the narrowing to single
// precision, the lines beyond the end nodes in double; the result held to
// the finite float range and rounded once.
float evaluate_curve_precise(const Control_Point* nodes, std::int64_t count, float x, float slope);

// The largest difference from its reference (evaluate_curve, or
// evaluate_curve_precise) the evaluator allows itself, absolute for values of
// magnitude up to 1, relative beyond.
inline constexpr double curve_evaluator_tolerance = 1e-6;

} // namespace qd
