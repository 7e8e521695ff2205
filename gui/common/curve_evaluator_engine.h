// The curve evaluator's cells over the inputs, a vector at a time, written
// once over an instruction set: gui/common/curve_evaluator.cpp includes this
// file through kernels/isa/copies.h, once per set, inside a namespace that
// declares `Isa` first. No include guard, on purpose.
//
// Every lane does the same float operations in the same order, whichever
// way its constants are read, so the value of an input depends neither on
// its lane nor on the instruction set.

using V = typename Isa::V;
using VI = typename Isa::VI;
inline constexpr int W = Isa::W;

// The most registers of the set's vectors a small table is read from by
// permutes (see Small_Table_Reader).
inline constexpr int permuted_registers = simd::small_table_registers<Isa>;

// The cells (Curve_Evaluator::Road): each input's segment counted from the
// inner nodes, its cell and place in the cell from the segment's own start
// and scale, and the cell's cubic there. The segments' constants and the
// cells' coefficients are small tables, read from Segment_Registers and
// Cell_Registers registers (or from memory, for 0: see Small_Table_Reader);
// the constants of a curve of up to three segments (Blended of them) by
// selections on the comparisons with its inner nodes instead: the same bits
// in every lane whichever way.
template <int Segment_Registers, int Cell_Registers, int Blended = 0>
struct Road_Lanes {
    using Floats = simd::Small_Table_Reader<Isa, Segment_Registers, float>;
    using Words = simd::Small_Table_Reader<Isa, Segment_Registers, std::int32_t>;
    using Cells = simd::Small_Table_Reader<Isa, Cell_Registers, float>;
    using Lists = simd::Lane_Lists<Isa>;

    const Curve_Evaluator::Road& r;
    // The coefficients, constant term first.
    const Cells c[4];
    V first_v, last_v;
    const Floats start_v, scale_v, width_v;
    const Words base_v, top_v;

    // The constants of each segment of a blended curve, in every lane.
    V start_b[3], scale_b[3], width_b[3];
    VI base_b[3], top_b[3];

    explicit Road_Lanes(const Curve_Evaluator::Road& road)
        : r(road), c{Cells(coefficients(road, 0)), Cells(coefficients(road, 1)), Cells(coefficients(road, 2)),
                     Cells(coefficients(road, 3))},
          first_v(Isa::splat(road.first)), last_v(Isa::splat(road.last)), start_v(road.start.data()),
          scale_v(road.scale.data()), width_v(road.width.data()), base_v(road.base.data()), top_v(road.top.data()) {
        for (int k = 0; k < Blended; ++k) {
            start_b[k] = Isa::splat(r.start[static_cast<std::size_t>(k)]);
            scale_b[k] = Isa::splat(r.scale[static_cast<std::size_t>(k)]);
            width_b[k] = Isa::splat(r.width[static_cast<std::size_t>(k)]);
            base_b[k] = VI{} + r.base[static_cast<std::size_t>(k)];
            top_b[k] = VI{} + r.top[static_cast<std::size_t>(k)];
        }
    }

    static const float* coefficients(const Curve_Evaluator::Road& road, int i) {
        return road.coefficients.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(road.stride);
    }

    // G vectors of inputs at once, step by step: each one's chain of
    // operations is long, and the processor overlaps them. Sets y and, per
    // vector, a bit for each lane left.
    template <int G>
    QD_SIMD_INLINE void run(const V (&x)[G], V (&y)[G], std::uint32_t (&left)[G]) const {
        VI inside[G], k[G];
        V s[G], sc[G], w[G], position[G];
        VI base[G], top[G];
        for (int g = 0; g < G; ++g) {
            inside[g] = (x[g] >= first_v) & (x[g] <= last_v);
            k[g] = VI{};
        }
        if constexpr (Blended > 0) {
            // The inner nodes ascend: the last one left of the input names
            // its segment.
            for (int g = 0; g < G; ++g) {
                s[g] = start_b[0];
                sc[g] = scale_b[0];
                w[g] = width_b[0];
                base[g] = base_b[0];
                top[g] = top_b[0];
            }
            for (int i = 1; i < Blended; ++i) {
                const float node = r.inner[static_cast<std::size_t>(i - 1)];
                for (int g = 0; g < G; ++g) {
                    const VI beyond = x[g] > node;
                    s[g] = beyond ? start_b[i] : s[g];
                    sc[g] = beyond ? scale_b[i] : sc[g];
                    w[g] = beyond ? width_b[i] : w[g];
                    base[g] = beyond ? base_b[i] : base[g];
                    top[g] = beyond ? top_b[i] : top[g];
                }
            }
            for (int g = 0; g < G; ++g) position[g] = (x[g] - s[g]) * sc[g];
        } else {
            for (std::int32_t i = 0; i + 1 < r.segments; ++i) {
                const float node = r.inner[static_cast<std::size_t>(i)];
                for (int g = 0; g < G; ++g) k[g] -= x[g] > node;
            }
            for (int g = 0; g < G; ++g) {
                s[g] = start_v(k[g]);
                sc[g] = scale_v(k[g]);
                w[g] = width_v(k[g]);
                base[g] = base_v(k[g]);
                top[g] = top_v(k[g]);
                position[g] = (x[g] - s[g]) * sc[g];
            }
        }
        V u[G];
        VI index[G];
        for (int g = 0; g < G; ++g) {
            const V p = (inside[g] & (position[g] > 0.0f)) ? position[g] : Isa::zero();
            VI cell = __builtin_convertvector(p, VI);
            cell = cell < top[g] ? cell : top[g];
            u[g] = (x[g] - (s[g] + __builtin_convertvector(cell, V) * w[g])) * sc[g];
            index[g] = base[g] + cell;
        }
        for (int g = 0; g < G; ++g) y[g] = c[3](index[g]) * u[g] + c[2](index[g]);
        for (int g = 0; g < G; ++g) y[g] = y[g] * u[g] + c[1](index[g]);
        for (int g = 0; g < G; ++g) y[g] = y[g] * u[g] + c[0](index[g]);
        for (int g = 0; g < G; ++g) {
            const VI finite = (y[g] - y[g]) == 0.0f;
            left[g] = Lists::bits(~(inside[g] & finite));
        }
    }

    // Writes values[i] for every input and returns, in `special`, the
    // indices of the inputs the cells cannot answer (outside [first, last],
    // no number, a cell left to evaluate_curve_precise, a value that is not
    // finite), in ascending order, and in `left_inputs` those inputs (the
    // arrays of inputs and values may be the same).
    std::int64_t evaluate(const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                          std::int64_t n) const {
        std::int64_t count = 0;
        const auto note = [&](std::int64_t i, V x, std::uint32_t left) {
            const int listed = Lists::indices(special + count, left, static_cast<std::int32_t>(i));
            Lists::values(left_inputs + count, left, x);
            count += listed;
        };
        // Four vectors at a time (two of four lanes): the runs the kernels
        // pass (256 or 768 inputs) then leave no vector over.
        constexpr int group = W == 4 ? 2 : 4;
        std::int64_t i = 0;
        for (; i + group * W <= n; i += group * W) {
            V x[group], y[group];
            std::uint32_t left[group];
            std::memcpy(&x, inputs + i, sizeof x);
            run<group>(x, y, left);
            std::memcpy(values + i, &y, sizeof y);
            for (int g = 0; g < group; ++g)
                if (left[g] != 0) note(i + g * W, x[g], left[g]);
        }
        for (; i < n; i += W) {
            // The last inputs padded with no number, whose lanes are not stored.
            const std::int64_t here = n - i < W ? n - i : W;
            V x[1], y[1];
            std::uint32_t left[1];
            if (here == W) {
                std::memcpy(&x[0], inputs + i, sizeof x[0]);
            } else {
                for (int l = 0; l < W; ++l) x[0][l] = l < here ? inputs[i + l] : std::numeric_limits<float>::quiet_NaN();
            }
            run<1>(x, y, left);
            if (here == W) {
                std::memcpy(values + i, &y[0], sizeof y[0]);
            } else {
                for (int l = 0; l < here; ++l) values[i + l] = y[0][l];
                left[0] &= (1u << here) - 1u;
            }
            if (left[0] != 0) note(i, x[0], left[0]);
        }
        return count;
    }
};

// The cells over n inputs with the coefficients read from `registers`
// registers, a power of two no more than Most and no fewer than the
// segments' (every segment has a cell at least), or 0: from memory.
template <int Segment_Registers, int Blended, int Most = permuted_registers>
std::int64_t evaluate_cells(const Curve_Evaluator::Road& r, int registers, const float* inputs, float* values,
                            std::int32_t* special, float* left_inputs, std::int64_t n) {
    if constexpr (Most >= 1 && Most >= Segment_Registers) {
        if (registers == Most)
            return Road_Lanes<Segment_Registers, Most, Blended>(r).evaluate(inputs, values, special, left_inputs, n);
        return evaluate_cells<Segment_Registers, Blended, Most / 2>(r, registers, inputs, values, special,
                                                                    left_inputs, n);
    } else {
        return Road_Lanes<Segment_Registers, 0, Blended>(r).evaluate(inputs, values, special, left_inputs, n);
    }
}

// The most registers the segments' constants are permuted from, those of
// 32 segments: beyond, eight registers of AVX2 for each of the five
// constants cost more than gathering them (the forty-node zigzag of the
// benchmarks), where four cost less.
inline constexpr int most_segment_registers = permuted_registers < 32 / W ? permuted_registers : 32 / W;

// The cells over n inputs of a curve of more than three segments, its
// segments' constants read from `segment_registers` registers, a power of
// two no more than Most (0: from memory).
template <int Most = most_segment_registers>
std::int64_t evaluate_segments(const Curve_Evaluator::Road& r, int segment_registers, int registers,
                               const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                               std::int64_t n) {
    if constexpr (Most >= 1) {
        if (segment_registers == Most)
            return evaluate_cells<Most, 0>(r, registers, inputs, values, special, left_inputs, n);
        return evaluate_segments<Most / 2>(r, segment_registers, registers, inputs, values, special, left_inputs,
                                           n);
    } else {
        return Road_Lanes<0, 0>(r).evaluate(inputs, values, special, left_inputs, n);
    }
}

// The fewest registers, a power of two up to Most, that hold `entries`, or
// 0 where they do not fit (the table is read from memory).
template <int Most>
int registers_for(std::int64_t entries) {
    for (int k = 1; k <= Most; k *= 2)
        if (entries <= k * W) return k;
    return 0;
}

// The cells over n inputs, the reading of their tables chosen once: the
// coefficients and the segments' constants each from the fewest registers
// that hold them (the constants of up to three segments by selections), or
// from memory beyond.
inline std::int64_t evaluate_road(const Curve_Evaluator::Road& r, const float* inputs, float* values,
                                  std::int32_t* special, float* left_inputs, std::int64_t n) {
    const int registers = registers_for<permuted_registers>(r.cells);
    constexpr int blended_registers = permuted_registers >= 1 ? 1 : 0;
    const auto cells = [&]<int Blended>() {
        return evaluate_cells<blended_registers, Blended>(r, registers, inputs, values, special, left_inputs, n);
    };
    if (r.segments == 1) return cells.template operator()<1>();
    if (r.segments == 2) return cells.template operator()<2>();
    if (r.segments == 3) return cells.template operator()<3>();
    return evaluate_segments(r, registers_for<most_segment_registers>(r.segments), registers, inputs, values,
                             special, left_inputs, n);
}
