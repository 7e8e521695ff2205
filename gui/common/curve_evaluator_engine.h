// The curve evaluator's cells over the inputs, a vector at a time, written
// once for each instruction set. gui/common/curve_evaluator.cpp includes this
// file once per set inside a namespace of its own, with
// QD_CURVE_EVALUATOR_LANES defined to 16 (AVX-512), 8 (AVX2) or 4 (no wide
// set) and QD_CURVE_EVALUATOR_AVX2 to 1 for the first two and 0 for the
// other; the wide copies sit between the target regions' macros.
// No include guard, on purpose.
//
// Every lane does the same float operations in the same order, whichever
// way its constants are read, so the value of an input depends neither on
// its lane nor on the instruction set.

// The cells (Curve_Evaluator::Road): each input's segment counted from the
// inner nodes, its cell and place in the cell from the segment's own start
// and scale, and the cell's cubic there. The segment's constants and the
// cells' coefficients are read by permutes where they fit a register
// (Registers 1), two (2) or, with AVX-512, four (4), by gathers beyond (0),
// one by one in the baseline copy; the constants of a curve of up to three
// segments (Blended of them) by selections on the comparisons with its inner
// nodes instead: the same bits in every lane whichever way.
template <bool Few_Segments, int Registers, int Blended = 0>
struct Road_Lanes {
    static constexpr int lanes = QD_CURVE_EVALUATOR_LANES;
    using FV = float __attribute__((vector_size(4 * lanes)));
    using IV = std::int32_t __attribute__((vector_size(4 * lanes)));

    const Curve_Evaluator::Road& r;
    const float* c[4];
    FV first_v, last_v;
#if QD_CURVE_EVALUATOR_LANES == 16
    __m512 table_lo[4], table_hi[4], table_lo2[4], table_hi2[4];
    __m512 start_v, scale_v, width_v;
    __m512i base_v, top_v;
#elif QD_CURVE_EVALUATOR_AVX2
    __m256 table[4];
    __m256 start_v, scale_v, width_v;
    __m256i base_v, top_v;
#endif

    // The constants of each segment of a blended curve, in every lane.
    FV start_b[3], scale_b[3], width_b[3];
    IV base_b[3], top_b[3];

    explicit Road_Lanes(const Curve_Evaluator::Road& road) : r(road) {
        for (int k = 0; k < Blended; ++k) {
            start_b[k] = FV{} + r.start[static_cast<std::size_t>(k)];
            scale_b[k] = FV{} + r.scale[static_cast<std::size_t>(k)];
            width_b[k] = FV{} + r.width[static_cast<std::size_t>(k)];
            base_b[k] = IV{} + r.base[static_cast<std::size_t>(k)];
            top_b[k] = IV{} + r.top[static_cast<std::size_t>(k)];
        }
        for (int i = 0; i < 4; ++i) c[i] = r.coefficients.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(r.stride);
        first_v = FV{} + r.first;
        last_v = FV{} + r.last;
#if QD_CURVE_EVALUATOR_LANES == 16
        for (int i = 0; i < 4; ++i) {
            table_lo[i] = Registers >= 1 ? _mm512_loadu_ps(c[i]) : _mm512_setzero_ps();
            table_hi[i] = Registers >= 2 ? _mm512_loadu_ps(c[i] + 16) : _mm512_setzero_ps();
            table_lo2[i] = Registers == 4 ? _mm512_loadu_ps(c[i] + 32) : _mm512_setzero_ps();
            table_hi2[i] = Registers == 4 ? _mm512_loadu_ps(c[i] + 48) : _mm512_setzero_ps();
        }
        start_v = _mm512_loadu_ps(r.start.data());
        scale_v = _mm512_loadu_ps(r.scale.data());
        width_v = _mm512_loadu_ps(r.width.data());
        base_v = _mm512_loadu_si512(r.base.data());
        top_v = _mm512_loadu_si512(r.top.data());
#elif QD_CURVE_EVALUATOR_AVX2
        for (int i = 0; i < 4; ++i) table[i] = Registers == 1 ? _mm256_loadu_ps(c[i]) : _mm256_setzero_ps();
        start_v = _mm256_loadu_ps(r.start.data());
        scale_v = _mm256_loadu_ps(r.scale.data());
        width_v = _mm256_loadu_ps(r.width.data());
        base_v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.base.data()));
        top_v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.top.data()));
#endif
    }

#if QD_CURVE_EVALUATOR_LANES == 16
    static constexpr __mmask16 all = 0xffff;
    QD_SIMD_INLINE static FV gather(const float* t, IV index) {
        return FV(_mm512_mask_i32gather_ps(_mm512_setzero_ps(), all, __m512i(index), t, 4));
    }
    QD_SIMD_INLINE static IV gather(const std::int32_t* t, IV index) {
        return IV(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), all, __m512i(index), t, 4));
    }
    QD_SIMD_INLINE static FV permute(__m512 t, IV index) { return FV(_mm512_maskz_permutexvar_ps(all, __m512i(index), t)); }
    QD_SIMD_INLINE static IV permute(__m512i t, IV index) {
        return IV(_mm512_maskz_permutexvar_epi32(all, __m512i(index), t));
    }
    QD_SIMD_INLINE FV coefficient(int i, IV index) const {
        if constexpr (Registers == 1) return permute(table_lo[i], index);
        if constexpr (Registers == 2) return FV(_mm512_permutex2var_ps(table_lo[i], __m512i(index), table_hi[i]));
        if constexpr (Registers == 4) {
            // The permutes read the index's low five bits; the sixth picks
            // the pair of registers.
            const FV low = FV(_mm512_permutex2var_ps(table_lo[i], __m512i(index), table_hi[i]));
            const FV high = FV(_mm512_permutex2var_ps(table_lo2[i], __m512i(index), table_hi2[i]));
            return (index & 32) != 0 ? high : low;
        }
        return gather(c[i], index);
    }
#elif QD_CURVE_EVALUATOR_AVX2
    QD_SIMD_INLINE static FV gather(const float* t, IV index) {
        const __m256i every = _mm256_set1_epi32(-1);
        return FV(_mm256_mask_i32gather_ps(_mm256_setzero_ps(), t, __m256i(index), _mm256_castsi256_ps(every), 4));
    }
    QD_SIMD_INLINE static IV gather(const std::int32_t* t, IV index) {
        const __m256i every = _mm256_set1_epi32(-1);
        return IV(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), t, __m256i(index), every, 4));
    }
    QD_SIMD_INLINE static FV permute(__m256 t, IV index) { return FV(_mm256_permutevar8x32_ps(t, __m256i(index))); }
    QD_SIMD_INLINE static IV permute(__m256i t, IV index) { return IV(_mm256_permutevar8x32_epi32(t, __m256i(index))); }
    QD_SIMD_INLINE FV coefficient(int i, IV index) const {
        if constexpr (Registers == 1) return permute(table[i], index);
        return gather(c[i], index);
    }
#else
    template <class T>
    QD_SIMD_INLINE static auto gather(const T* t, IV index) {
        using V = std::conditional_t<std::is_same_v<T, float>, FV, IV>;
        V v;
        for (int l = 0; l < lanes; ++l) v[l] = t[index[l]];
        return v;
    }
    QD_SIMD_INLINE FV coefficient(int i, IV index) const { return gather(c[i], index); }
#endif

    // G vectors of inputs at once, step by step: each one's chain of
    // operations is long, and the processor overlaps them. Sets y and, per
    // vector, a bit for each lane left.
    template <int G>
    QD_SIMD_INLINE void run(const FV (&x)[G], FV (&y)[G], std::uint32_t (&left)[G]) const {
        IV inside[G], k[G];
        FV s[G], sc[G], w[G], position[G];
        IV base[G], top[G];
        for (int g = 0; g < G; ++g) {
            inside[g] = (x[g] >= first_v) & (x[g] <= last_v);
            k[g] = IV{};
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
                    const IV beyond = x[g] > node;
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
#if QD_CURVE_EVALUATOR_LANES == 16 || QD_CURVE_EVALUATOR_AVX2
            if constexpr (Few_Segments) {
                s[g] = permute(start_v, k[g]);
                sc[g] = permute(scale_v, k[g]);
                w[g] = permute(width_v, k[g]);
                base[g] = permute(base_v, k[g]);
                top[g] = permute(top_v, k[g]);
            } else
#endif
            {
                s[g] = gather(r.start.data(), k[g]);
                sc[g] = gather(r.scale.data(), k[g]);
                w[g] = gather(r.width.data(), k[g]);
                base[g] = gather(r.base.data(), k[g]);
                top[g] = gather(r.top.data(), k[g]);
            }
            position[g] = (x[g] - s[g]) * sc[g];
        }
        }
        FV u[G];
        IV index[G];
        for (int g = 0; g < G; ++g) {
            const FV p = (inside[g] & (position[g] > 0.0f)) ? position[g] : FV{};
            IV cell = __builtin_convertvector(p, IV);
            cell = cell < top[g] ? cell : top[g];
            u[g] = (x[g] - (s[g] + __builtin_convertvector(cell, FV) * w[g])) * sc[g];
            index[g] = base[g] + cell;
        }
        for (int g = 0; g < G; ++g) y[g] = coefficient(3, index[g]) * u[g] + coefficient(2, index[g]);
        for (int g = 0; g < G; ++g) y[g] = y[g] * u[g] + coefficient(1, index[g]);
        for (int g = 0; g < G; ++g) y[g] = y[g] * u[g] + coefficient(0, index[g]);
        for (int g = 0; g < G; ++g) {
            const IV finite = (y[g] - y[g]) == 0.0f;
            const IV out = ~(inside[g] & finite);
#if QD_CURVE_EVALUATOR_LANES == 16
            left[g] = static_cast<std::uint32_t>(_mm512_test_epi32_mask(__m512i(out), __m512i(out)));
#elif QD_CURVE_EVALUATOR_AVX2
            left[g] = static_cast<std::uint32_t>(_mm256_movemask_ps(__m256(out)));
#else
            std::uint32_t bits = 0;
            for (int l = 0; l < lanes; ++l) bits |= out[l] != 0 ? 1u << l : 0u;
            left[g] = bits;
#endif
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
        const auto note = [&](std::int64_t i, FV x, std::uint32_t left) {
#if QD_CURVE_EVALUATOR_LANES == 16
            const __mmask16 m = static_cast<__mmask16>(left);
            const __m512i places = _mm512_add_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(i)),
                                                    _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            _mm512_storeu_si512(special + count, _mm512_maskz_compress_epi32(m, places));
            _mm512_storeu_ps(left_inputs + count, _mm512_maskz_compress_ps(m, __m512(x)));
            count += __builtin_popcount(left);
            return;
#endif
            for (; left != 0; left &= left - 1) {
                const int l = __builtin_ctz(left);
                special[count] = static_cast<std::int32_t>(i + l);
                left_inputs[count++] = x[l];
            }
        };
        // Four vectors at a time: the runs the kernels pass (256 or 768
        // inputs) then leave no vector over.
        constexpr int group = lanes == 4 ? 2 : 4;
        std::int64_t i = 0;
        for (; i + group * lanes <= n; i += group * lanes) {
            FV x[group], y[group];
            std::uint32_t left[group];
            std::memcpy(&x, inputs + i, sizeof x);
            run<group>(x, y, left);
            std::memcpy(values + i, &y, sizeof y);
            for (int g = 0; g < group; ++g)
                if (left[g] != 0) note(i + g * lanes, x[g], left[g]);
        }
        for (; i < n; i += lanes) {
            // The last inputs padded with no number, whose lanes are not stored.
            const std::int64_t here = n - i < lanes ? n - i : lanes;
            FV x[1], y[1];
            std::uint32_t left[1];
            if (here == lanes) {
                std::memcpy(&x[0], inputs + i, sizeof x[0]);
            } else {
                for (int l = 0; l < lanes; ++l)
                    x[0][l] = l < here ? inputs[i + l] : std::numeric_limits<float>::quiet_NaN();
            }
            run<1>(x, y, left);
            if (here == lanes) {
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

// The cells over n inputs, the reading of their tables chosen once.
inline std::int64_t evaluate_road(const Curve_Evaluator::Road& r, const float* inputs, float* values,
                                     std::int32_t* special, float* left_inputs, std::int64_t n) {
#if QD_CURVE_EVALUATOR_LANES == 16 || QD_CURVE_EVALUATOR_AVX2
    constexpr int lanes = QD_CURVE_EVALUATOR_LANES;
    const bool few = r.segments <= lanes;
    const int registers =
        r.cells <= lanes ? 1 : (lanes == 16 && r.cells <= 32 ? 2 : (lanes == 16 && r.cells <= 64 ? 4 : 0));
    const auto blended = [&]<int Segments>() {
        if (registers == 1) return Road_Lanes<true, 1, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        if (registers == 2) return Road_Lanes<true, 2, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        if constexpr (lanes == 16)
            if (registers == 4)
                return Road_Lanes<true, 4, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        return Road_Lanes<true, 0, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
    };
    if (r.segments == 1) return blended.template operator()<1>();
    if (r.segments == 2) return blended.template operator()<2>();
    if (r.segments == 3) return blended.template operator()<3>();
    if (few && registers == 1) return Road_Lanes<true, 1>(r).evaluate(inputs, values, special, left_inputs, n);
    if (few && registers == 2) return Road_Lanes<true, 2>(r).evaluate(inputs, values, special, left_inputs, n);
    if constexpr (lanes == 16)
        if (few && registers == 4) return Road_Lanes<true, 4>(r).evaluate(inputs, values, special, left_inputs, n);
    if (few) return Road_Lanes<true, 0>(r).evaluate(inputs, values, special, left_inputs, n);
    return Road_Lanes<false, 0>(r).evaluate(inputs, values, special, left_inputs, n);
#else
    if (r.segments == 1) return Road_Lanes<false, 0, 1>(r).evaluate(inputs, values, special, left_inputs, n);
    if (r.segments == 2) return Road_Lanes<false, 0, 2>(r).evaluate(inputs, values, special, left_inputs, n);
    if (r.segments == 3) return Road_Lanes<false, 0, 3>(r).evaluate(inputs, values, special, left_inputs, n);
    return Road_Lanes<false, 0>(r).evaluate(inputs, values, special, left_inputs, n);
#endif
}
