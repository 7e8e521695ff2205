// A curve prepared once for evaluating many float inputs: the curve's value
// in double precision at each input (evaluate_curve_precise), read off
// cubics fitted ahead of the pixels where they hold.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/common/curve_evaluation.h"

namespace qd {

// Gives, for every input x, evaluate_curve_precise(nodes, count, x, slope)
// within curve_evaluator_tolerance (absolute for values of magnitude up to
// 1, relative beyond). Each segment between two nodes is cut into its own
// equal cells, each with the cubic in the input's place in the cell through
// four of evaluate_curve_precise's values there, kept only where it met
// evaluate_curve_precise at further points of the cell with a margin; the
// curve is smooth in double precision, so few and wide cells hold. Cells
// that missed, segments whose x(t) turns back, inputs outside the nodes and
// no number go to evaluate_curve_precise itself. The value at an input
// depends on that input alone, and is the same bits on every instruction
// set. Holds a pointer to the nodes, which must outlive it.
class Curve_Evaluator {
public:
    // The one reference an evaluator follows, the curve in double precision;
    // a caller may name it (Kelvaro's kernel does).
    enum class Reference { precise };

    Curve_Evaluator() = default;
    Curve_Evaluator(const Control_Point* nodes, std::int64_t count, float slope);
    Curve_Evaluator(const Control_Point* nodes, std::int64_t count, float slope, Reference)
        : Curve_Evaluator(nodes, count, slope) {}

    // The value at one input.
    float operator()(float x) const;

    // values[i] = the value at inputs[i], for i in 0 .. n - 1; the arrays may
    // be the same.
    void evaluate(const float* inputs, float* values, std::int64_t n) const;

    // The cells, the road most inputs take: an input's segment is the number
    // of inner nodes left of it, its cell (x - start) * scale truncated and
    // held to the segment's last cell; a cell left to evaluate_curve_precise
    // holds no number. Public for the engine's translation unit only.
    struct Road {
        std::int32_t segments = 0;
        std::int32_t cells = 0;
        float first = 0.0f, last = 0.0f;
        // Per segment, padded as the coefficients are: the segment's first x,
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
    void prepare();
    // The cells over n inputs with the widest instruction set the processor
    // has (the values are the same in each): writes values[i] for every
    // input and returns how many it left, their indices in `special` and
    // themselves in `left_inputs` (both with room for 16 more than n).
    std::int64_t road_values(const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                             std::int64_t n) const;

    const Control_Point* nodes_ = nullptr;
    std::int64_t count_ = 0;
    float slope_ = 0.0f;
    // No cells: every input goes to evaluate_curve_precise.
    Road road_;
};

// evaluate_curve's steps in double precision: each segment's control points
// summed, its cubic solved and its value at t computed in double, the
// one-root case with exact cube roots and without the narrowing to single
// precision, the lines beyond the end nodes in double; the result held to
// the finite float range and rounded once.
float evaluate_curve_precise(const Control_Point* nodes, std::int64_t count, float x, float slope);

// The largest difference from evaluate_curve_precise the evaluator allows
// itself, absolute for values of magnitude up to 1, relative beyond.
inline constexpr double curve_evaluator_tolerance = 1e-6;

} // namespace qd
