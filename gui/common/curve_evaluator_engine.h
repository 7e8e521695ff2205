// The curve evaluator's loop over inputs, four at a time, written once for
// each instruction set. gui/common/curve_evaluator.cpp includes this file once
// per set inside a namespace of its own that declares `wide` (AVX2 or not)
// first, with QD_CURVE_EVALUATOR_AVX2 defined to 1 for the AVX2 copy and to 0
// for the other; the AVX2 copy sits between QD_SIMD_AVX2_BEGIN and
// QD_SIMD_AVX2_END.
// No include guard, on purpose.
//
// Each lane does evaluate_curve's operations for its input in the same order
// (vector operations are the IEEE operations of their lanes), except where
// the cubic has three real roots or hardly a cubic term: there Newton steps
// replace the closed forms. Lanes the vector code cannot answer are marked
// and given evaluate_curve's value afterwards. The caller sorts the inputs
// by segment, so that a segment's constants fill whole vectors.

using D4 = double __attribute__((vector_size(32)));
using L4 = std::int64_t __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using Segment = Curve_Evaluator::Segment;

QD_SIMD_INLINE D4 sqrt4(D4 v) {
#if QD_SIMD_X86
    if constexpr (wide) {
        return _mm256_sqrt_pd(v);
    } else {
        __m128d lo = _mm_sqrt_pd(__m128d{v[0], v[1]});
        __m128d hi = _mm_sqrt_pd(__m128d{v[2], v[3]});
        return D4{lo[0], lo[1], hi[0], hi[1]};
    }
#else
    for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
    return v;
#endif
}

QD_SIMD_INLINE bool any4(L4 m) {
#if QD_SIMD_X86
    if constexpr (wide) return _mm256_movemask_pd(_mm256_castsi256_pd(__m256i(m))) != 0;
#endif
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}
QD_SIMD_INLINE L4 widen_mask(I4 m) { return __builtin_convertvector(m, L4); }

// fast_cube_root of each lane.
template <class F, class I>
QD_SIMD_INLINE F cube_root(F u) {
    // Vector casts reinterpret the bits; simd::bits, a function outside the
    // AVX2 region, could not pass an eight-lane vector.
    const I bits = (I)u;
    const I sign = bits & static_cast<std::int32_t>(0x80000000u);
    const I difference = (bits & 0x7fffffff) - 0x3f800000;
    const I estimate = (difference >> 10) * 341 + 0x3f800000;
    F r = (F)(estimate | sign);
    r = r * (r * r * r + 2.0f * u) / (2.0f * r * r * r + u);
    return u == 0.0f ? F{} : r;
}

// fast_cube_root(u) + fast_cube_root(v) of each lane; with AVX2 the two
// cube roots share one vector. Eight-lane vectors appear only in the AVX2
// copy: elsewhere a function passing one would change the vector ABI.
QD_SIMD_INLINE F4 cube_root_sum4(F4 u, F4 v) {
#if QD_CURVE_EVALUATOR_AVX2
    using F8 = float __attribute__((vector_size(32)));
    using I8 = std::int32_t __attribute__((vector_size(32)));
    const F8 w = cube_root<F8, I8>(_mm256_insertf128_ps(_mm256_castps128_ps256(u), v, 1));
    return F4(_mm256_castps256_ps128(w)) + F4(_mm256_extractf128_ps(w, 1));
#else
    return cube_root<F4, I4>(u) + cube_root<F4, I4>(v);
#endif
}

// values[i] for inputs[i], i in 0 .. n - 1 (n a multiple of 4), every input
// inside segment `s` (x_k < x <= x_{k+1}); sets exact[i] where the lane is
// left to evaluate_curve. The segment's constants are the same in every lane.
template <bool One_Root, bool Three_Roots>
inline void evaluate_segment(const Segment& s, const double* starts, const float* inputs, float* values,
                             unsigned char* exact, std::int64_t n) {
    const D4 a = D4{} + s.a, b = D4{} + s.b, c = D4{} + s.c, d = D4{} + s.d;
    const D4 a3 = 3.0 * a, b2 = 2.0 * b;
    const D4 scale = D4{} + s.scale;
    const D4 cells = D4{} + static_cast<double>(s.cells);
    const D4 top = cells - 1.0;
    const double* table = starts + s.table;
    const F4 y0 = F4{} + s.y0, y1 = F4{} + s.y1, y2 = F4{} + s.y2, y3 = F4{} + s.y3;
    constexpr double float_max = std::numeric_limits<float>::max();
    for (std::int64_t i = 0; i < n; i += 4) {
        F4 x;
        std::memcpy(&x, inputs + i, sizeof x);
        const D4 X = __builtin_convertvector(x, D4);
        const D4 lowered = d - X;
        L4 fallback{};
        L4 one_root{};
        D4 q{}, discriminant{};
        if (One_Root) {
            // The one-root test of evaluate_curve.
            q = (lowered / a + s.q_offset) - s.q_term;
            discriminant = s.p_cubed + q * q / 4.0;
            one_root = discriminant > 0.0;
            if (Three_Roots) fallback |= ~(one_root | (discriminant < 0.0));
            else fallback |= ~one_root;
        }
        D4 t{};
        if (One_Root) {
            // Cardano's formula with the cube roots in single precision.
            const D4 w = sqrt4(one_root ? discriminant : D4{});
            const D4 s1 = -q / 2.0 + w;
            const D4 s2 = -q / 2.0 - w;
            const L4 representable = (s1 <= float_max) & (s1 >= -float_max) & (s2 <= float_max) & (s2 >= -float_max);
            fallback |= one_root & ~representable;
            const D4 s1_safe = representable ? s1 : D4{};
            const D4 s2_safe = representable ? s2 : D4{};
            const F4 sum = cube_root_sum4(__builtin_convertvector(s1_safe, F4), __builtin_convertvector(s2_safe, F4));
            D4 root = __builtin_convertvector(sum, D4) - s.off;
            root = root < 0.0 ? D4{} : root;
            root = 1.0 < root ? D4{} + 1.0 : root;
            fallback |= one_root & ~(root == root);
            t = root;
        }
        if (Three_Roots && (!One_Root || any4(~one_root))) {
            // The start: the segment's inverse read off its table, then Newton.
            D4 position = (X - d) * scale;
            position = position > 0.0 ? position : D4{};
            position = position < cells ? position : cells;
            const D4 below = position < top ? position : top;
            const L4 whole = __builtin_convertvector(below, L4);
            const D4 fraction = position - __builtin_convertvector(whole, D4);
            const D4 start{table[whole[0]], table[whole[1]], table[whole[2]], table[whole[3]]};
            const D4 next{table[whole[0] + 1], table[whole[1] + 1], table[whole[2] + 1], table[whole[3] + 1]};
            D4 root = start + (next - start) * fraction;
            for (std::int32_t step = 0; step < s.newton_steps; ++step) {
                const D4 f = ((a * root + b) * root + c) * root + lowered;
                const D4 slope = (a3 * root + b2) * root + c;
                root = root - f / slope;
            }
            t = One_Root ? (one_root ? t : root) : root;
        }

        // The Bezier's y at t in single precision, as evaluate_curve has it.
        F4 tf = __builtin_convertvector(t, F4);
        tf = tf >= 0.0f ? tf : F4{};
        tf = tf > 1.0f ? F4{} + 1.0f : tf;
        const F4 sf = 1.0f - tf;
        const F4 value = y3 * tf * tf * tf + (y0 * sf * sf * sf + 3.0f * tf * sf * sf * y1 + 3.0f * tf * tf * sf * y2);
        const I4 finite = (value - value) == 0.0f;
        fallback |= ~widen_mask(finite);
        std::memcpy(values + i, &value, sizeof value);
        if (!any4(fallback)) {
            std::memset(exact + i, 0, 4);
        } else {
            for (int l = 0; l < 4; ++l) exact[i + l] = fallback[l] != 0 ? 1 : 0;
        }
    }
}

// The segment's inputs by the closed forms it may need.
inline void evaluate_segment_any(const Segment& s, const double* starts, const float* inputs, float* values,
                                 unsigned char* exact, std::int64_t n) {
    switch (s.roots) {
    case Segment::one_root: evaluate_segment<true, false>(s, starts, inputs, values, exact, n); break;
    case Segment::three_roots: evaluate_segment<false, true>(s, starts, inputs, values, exact, n); break;
    default: evaluate_segment<true, true>(s, starts, inputs, values, exact, n); break;
    }
}

#if QD_CURVE_EVALUATOR_LANES == 16
// The inputs the cells left, by evaluate_curve's own operations where they
// allow it, as the exact road would give them: inside the nodes the one-root
// closed form of each input's segment (the constants picked per lane, so that
// no sorting is needed), beyond them the line along the end node's handle.
// Eight inputs at a time in double; values[places[j]] gets the value of
// inputs[j] for each input answered. The others (no number, a segment or an
// input that needs another form, a value that is not finite) move to the
// front of `inputs` and `places`, in order; returns how many.
inline std::int64_t direct_values(const Curve_Evaluator::Direct& r, float* inputs, std::int32_t* places,
                                  float* values, std::int64_t count) {
    using D8 = double __attribute__((vector_size(64)));
    using L8 = std::int64_t __attribute__((vector_size(64)));
    using F8 = float __attribute__((vector_size(32)));
    using I8 = std::int32_t __attribute__((vector_size(32)));
    constexpr double float_max = std::numeric_limits<float>::max();
    // Each table in two vectors, loaded by name: a pair of vectors built
    // outside the target region breaks GCC's unoptimized builds.
    const __m512d a_lo = _mm512_load_pd(r.a), a_hi = _mm512_load_pd(r.a + 8);
    const __m512d d_lo = _mm512_load_pd(r.d), d_hi = _mm512_load_pd(r.d + 8);
    const __m512d qo_lo = _mm512_load_pd(r.q_offset), qo_hi = _mm512_load_pd(r.q_offset + 8);
    const __m512d qt_lo = _mm512_load_pd(r.q_term), qt_hi = _mm512_load_pd(r.q_term + 8);
    const __m512d p_lo = _mm512_load_pd(r.p_cubed), p_hi = _mm512_load_pd(r.p_cubed + 8);
    const __m512d off_lo = _mm512_load_pd(r.off), off_hi = _mm512_load_pd(r.off + 8);
    const __m512d y0_lo = _mm512_load_pd(r.y0), y0_hi = _mm512_load_pd(r.y0 + 8);
    const __m512d y1_lo = _mm512_load_pd(r.y1), y1_hi = _mm512_load_pd(r.y1 + 8);
    const __m512d y2_lo = _mm512_load_pd(r.y2), y2_hi = _mm512_load_pd(r.y2 + 8);
    const __m512d y3_lo = _mm512_load_pd(r.y3), y3_hi = _mm512_load_pd(r.y3 + 8);
    const auto mask_of = [](I8 m) { return static_cast<std::uint32_t>(_mm256_movemask_ps(__m256(m))); };
    // Two vectors side by side, step by step: each one's chain of
    // operations is long, and the processor overlaps two of them.
    constexpr int group = 2;
    std::int64_t kept = 0;
    for (std::int64_t j = 0; j < count; j += 8 * group) {
        F8 xv[group];
        for (int v = 0; v < group; ++v) {
            const std::int64_t at = j + 8 * v;
            if (at + 8 <= count) {
                std::memcpy(&xv[v], inputs + at, sizeof xv[v]);
            } else {
                // The last inputs padded with the first of the group, not stored.
                for (int l = 0; l < 8; ++l) xv[v][l] = inputs[at + l < count ? at + l : j];
            }
        }
        // The segment: the number of inner nodes left of the input (an
        // input on a node belongs to the segment it ends, as in
        // evaluate_curve's search).
        __m512i index[group];
        for (int v = 0; v < group; ++v) {
            I8 k{};
            for (std::int32_t i = 0; i < r.inner_count; ++i) k -= xv[v] > r.inner[i];
            index[v] = __m512i(__builtin_convertvector(k, L8));
        }
        const auto pick = [&](__m512d low, __m512d high, int v) {
            return D8(_mm512_permutex2var_pd(low, index[v], high));
        };
        // The one-root test and Cardano's formula of evaluate_curve.
        D8 q[group], w[group];
        L8 good[group];
        for (int v = 0; v < group; ++v) {
            const D8 lowered = pick(d_lo, d_hi, v) - __builtin_convertvector(xv[v], D8);
            q[v] = (lowered / pick(a_lo, a_hi, v) + pick(qo_lo, qo_hi, v)) - pick(qt_lo, qt_hi, v);
        }
        for (int v = 0; v < group; ++v) {
            const D8 discriminant = pick(p_lo, p_hi, v) + q[v] * q[v] / 4.0;
            good[v] = discriminant > 0.0;
            w[v] = D8(_mm512_maskz_sqrt_pd(0xff, __m512d(good[v] ? discriminant : D8{})));
        }
        F8 sum[group];
        for (int v = 0; v < group; ++v) {
            const D8 s1 = -q[v] / 2.0 + w[v];
            const D8 s2 = -q[v] / 2.0 - w[v];
            const L8 representable = (s1 <= float_max) & (s1 >= -float_max) & (s2 <= float_max) & (s2 >= -float_max);
            good[v] &= representable;
            sum[v] = cube_root<F8, I8>(__builtin_convertvector(representable ? s1 : D8{}, F8)) +
                     cube_root<F8, I8>(__builtin_convertvector(representable ? s2 : D8{}, F8));
        }
        F8 value[group];
        std::uint32_t answered[group];
        for (int v = 0; v < group; ++v) {
            D8 root = __builtin_convertvector(sum[v], D8) - pick(off_lo, off_hi, v);
            root = root < 0.0 ? D8{} : root;
            root = 1.0 < root ? D8{} + 1.0 : root;
            good[v] &= root == root;
            // The Bezier's y at t in single precision, as evaluate_curve has it.
            F8 tf = __builtin_convertvector(root, F8);
            tf = tf >= 0.0f ? tf : F8{};
            tf = tf > 1.0f ? F8{} + 1.0f : tf;
            const F8 sf = 1.0f - tf;
            const F8 y0 = __builtin_convertvector(pick(y0_lo, y0_hi, v), F8);
            const F8 y1 = __builtin_convertvector(pick(y1_lo, y1_hi, v), F8);
            const F8 y2 = __builtin_convertvector(pick(y2_lo, y2_hi, v), F8);
            const F8 y3 = __builtin_convertvector(pick(y3_lo, y3_hi, v), F8);
            const F8 inside_value =
                y3 * tf * tf * tf + (y0 * sf * sf * sf + 3.0f * tf * sf * sf * y1 + 3.0f * tf * tf * sf * y2);
            // Beyond the nodes: the end node's value along its handle.
            const F8 x = xv[v];
            const I8 below = x <= r.first;
            const I8 above = x > r.last;
            const F8 before = r.first_flat ? F8{} + r.first_y : r.first_y + (x - r.first) * r.first_slope;
            const F8 after = r.last_flat ? F8{} + r.last_y : r.last_y + (x - r.last) * r.last_slope;
            value[v] = below ? before : (above ? after : inside_value);
            const std::uint32_t solved = _mm512_test_epi64_mask(__m512i(good[v]), __m512i(good[v]));
            const std::uint32_t outside = mask_of(below | above);
            const std::uint32_t inside = ~outside & mask_of(x == x);
            answered[v] = ((inside & solved) | outside) & mask_of((value[v] - value[v]) == 0.0f);
        }
        for (int v = 0; v < group; ++v) {
            const std::int64_t at = j + 8 * v;
            const std::int64_t here = count - at < 8 ? count - at : 8;
            for (int l = 0; l < here; ++l) {
                if ((answered[v] >> l) & 1u) {
                    values[places[at + l]] = value[v][l];
                } else {
                    places[kept] = places[at + l];
                    inputs[kept++] = xv[v][l];
                }
            }
        }
    }
    return kept;
}
#endif

// The table road: each input's cell on the curve's uniform grid and the
// cell's cubic in the input's position inside it, QD_CURVE_EVALUATOR_LANES
// inputs at a time (sixteen with AVX-512, eight with AVX2, four otherwise).
// Writes values[i] for every input and returns, in
// `special`, the indices of the inputs the table cannot answer (outside
// (first, last], no number, a cell left to the exact road, a value that is
// not finite), in ascending order, and in `left_inputs` those inputs (the
// arrays of inputs and values may be the same). Every lane does the same
// float operations in the same order, so the value of an input does not
// depend on its lane.
inline std::int64_t evaluate_table(const float* cubics, float first, float last, float scale, std::int32_t cells,
                                   const float* inputs, float* values, std::int32_t* special, float* left_inputs,
                                   std::int64_t n, const Curve_Evaluator::Direct* direct) {

    constexpr int lanes = QD_CURVE_EVALUATOR_LANES;
    using FV = float __attribute__((vector_size(4 * lanes)));
    using IV = std::int32_t __attribute__((vector_size(4 * lanes)));
    const FV first_v = FV{} + first, last_v = FV{} + last, scale_v = FV{} + scale;
    const FV width_v = FV{} + 1.0f / scale;
    const IV top = IV{} + (cells - 1);
    std::int64_t count = 0;
    // Lanes of one vector: the values, and one bit for each lane left.
    const auto lanes_of = [&](FV x, FV& y) {
        const IV inside = (x > first_v) & (x <= last_v);
        FV position = (x - first_v) * scale_v;
        position = inside ? position : FV{};
        IV cell = __builtin_convertvector(position, IV);
        cell = cell < top ? cell : top;
        // The place in the cell from the cell's left edge, which lies near
        // the input: the difference is nearly exact, where the position
        // itself has lost the input's last bits.
        const FV u = (x - (first_v + __builtin_convertvector(cell, FV) * width_v)) * scale_v;
        // The cells' offsets read back one by one: loads, where taking
        // each lane out of the vector would keep the shuffle unit busy.
        alignas(4 * lanes) std::int32_t at[lanes];
        const IV offsets = cell * 4;
        std::memcpy(at, &offsets, sizeof at);
        FV c0, c1, c2, c3;
#if QD_CURVE_EVALUATOR_LANES == 16
        // As with AVX2 below, four cells to a vector.
        const auto cells_of = [&](int l) {
            __m512 r = _mm512_zextps128_ps512(_mm_loadu_ps(cubics + at[l]));
            r = _mm512_insertf32x4(r, _mm_loadu_ps(cubics + at[l + 4]), 1);
            r = _mm512_insertf32x4(r, _mm_loadu_ps(cubics + at[l + 8]), 2);
            return _mm512_insertf32x4(r, _mm_loadu_ps(cubics + at[l + 12]), 3);
        };
        const __m512 r0 = cells_of(0), r1 = cells_of(1), r2 = cells_of(2), r3 = cells_of(3);
        // The zero-masked forms with every lane kept: GCC takes the plain
        // ones' undefined pass-through for an uninitialized read.
        constexpr __mmask16 all = 0xffff;
        const __m512 low01 = _mm512_maskz_unpacklo_ps(all, r0, r1), low23 = _mm512_maskz_unpacklo_ps(all, r2, r3);
        const __m512 high01 = _mm512_maskz_unpackhi_ps(all, r0, r1), high23 = _mm512_maskz_unpackhi_ps(all, r2, r3);
        c0 = FV(_mm512_shuffle_ps(low01, low23, 0x44));
        c1 = FV(_mm512_shuffle_ps(low01, low23, 0xee));
        c2 = FV(_mm512_shuffle_ps(high01, high23, 0x44));
        c3 = FV(_mm512_shuffle_ps(high01, high23, 0xee));
#elif QD_CURVE_EVALUATOR_AVX2
        // A cell's four coefficients lie together: one load per lane, two
        // cells to a vector, and one transposition of both halves at once.
        const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(cubics + at[0])),
                                               _mm_loadu_ps(cubics + at[4]), 1);
        const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(cubics + at[1])),
                                               _mm_loadu_ps(cubics + at[5]), 1);
        const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(cubics + at[2])),
                                               _mm_loadu_ps(cubics + at[6]), 1);
        const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(cubics + at[3])),
                                               _mm_loadu_ps(cubics + at[7]), 1);
        const __m256 low01 = _mm256_unpacklo_ps(r0, r1), low23 = _mm256_unpacklo_ps(r2, r3);
        const __m256 high01 = _mm256_unpackhi_ps(r0, r1), high23 = _mm256_unpackhi_ps(r2, r3);
        c0 = FV(_mm256_shuffle_ps(low01, low23, 0x44));
        c1 = FV(_mm256_shuffle_ps(low01, low23, 0xee));
        c2 = FV(_mm256_shuffle_ps(high01, high23, 0x44));
        c3 = FV(_mm256_shuffle_ps(high01, high23, 0xee));
#else
        for (int l = 0; l < lanes; ++l) {
            c0[l] = cubics[at[l]];
            c1[l] = cubics[at[l] + 1];
            c2[l] = cubics[at[l] + 2];
            c3[l] = cubics[at[l] + 3];
        }
#endif
        y = ((c3 * u + c2) * u + c1) * u + c0;
        const IV finite = (y - y) == 0.0f;
        const IV out = ~(inside & finite);
#if QD_CURVE_EVALUATOR_LANES == 16
        const std::uint32_t left = static_cast<std::uint32_t>(_mm512_test_epi32_mask(__m512i(out), __m512i(out)));
        return left;
#elif QD_CURVE_EVALUATOR_AVX2
        return static_cast<std::uint32_t>(_mm256_movemask_ps(__m256(out)));
#else
        std::uint32_t left = 0;
        for (int l = 0; l < lanes; ++l) left |= out[l] != 0 ? 1u << l : 0u;
        return left;
#endif
    };
    const auto note = [&](std::int64_t i, FV x, std::uint32_t left) {
#if QD_CURVE_EVALUATOR_LANES == 16
        // Packed in a register and stored whole: the arrays have a vector's
        // room beyond the n inputs.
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
    std::int64_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        FV x, y;
        std::memcpy(&x, inputs + i, sizeof x);
        const std::uint32_t left = lanes_of(x, y);
        std::memcpy(values + i, &y, sizeof y);
        if (left != 0) note(i, x, left);
    }
    if (i < n) {
        // The last inputs padded with no number, whose lanes are not stored.
        const std::int64_t here = n - i;
        FV x, y;
        for (int l = 0; l < lanes; ++l) x[l] = l < here ? inputs[i + l] : std::numeric_limits<float>::quiet_NaN();
        const std::uint32_t left = lanes_of(x, y) & ((1u << here) - 1u);
        for (int l = 0; l < here; ++l) values[i + l] = y[l];
        note(i, x, left);
    }
#if QD_CURVE_EVALUATOR_LANES == 16
    // A few inputs left (a clipped black on the first node, a cell with a
    // node) cost less on the exact road than a padded group here.
    if (direct != nullptr && count >= 6) count = direct_values(*direct, left_inputs, special, values, count);
#else
    (void)direct; // the sixteen-lane copy alone answers inputs the cells leave
#endif
    return count;
}

// The precise table road (Curve_Evaluator::Precise_Road), lanes as
// evaluate_table's: each input's segment counted from the inner nodes, its
// cell and place in the cell from the segment's own start and scale, and the
// cell's cubic there. The segment's constants and the cells' coefficients
// are read by permutes where they fit a register (Registers 1), two (2) or,
// with AVX-512, four (4), by gathers beyond (0), one by one in the baseline copy; the constants of a
// curve of up to three segments (Blended of them) by selections on the
// comparisons with its inner nodes instead: the same bits in every lane
// whichever way.
template <bool Few_Segments, int Registers, int Blended = 0>
struct Precise_Lanes {
    static constexpr int lanes = QD_CURVE_EVALUATOR_LANES;
    using FV = float __attribute__((vector_size(4 * lanes)));
    using IV = std::int32_t __attribute__((vector_size(4 * lanes)));

    const Curve_Evaluator::Precise_Road& r;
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

    explicit Precise_Lanes(const Curve_Evaluator::Precise_Road& road) : r(road) {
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
    // indices of the inputs the road cannot answer (outside [first, last],
    // no number, a cell left to the exact road, a value that is not finite),
    // in ascending order, and in `left_inputs` those inputs, as
    // evaluate_table does.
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

// The precise road over n inputs, the reading of its tables chosen once.
inline std::int64_t evaluate_precise(const Curve_Evaluator::Precise_Road& r, const float* inputs, float* values,
                                     std::int32_t* special, float* left_inputs, std::int64_t n) {
#if QD_CURVE_EVALUATOR_LANES == 16 || QD_CURVE_EVALUATOR_AVX2
    constexpr int lanes = QD_CURVE_EVALUATOR_LANES;
    const bool few = r.segments <= lanes;
    const int registers =
        r.cells <= lanes ? 1 : (lanes == 16 && r.cells <= 32 ? 2 : (lanes == 16 && r.cells <= 64 ? 4 : 0));
    const auto blended = [&]<int Segments>() {
        if (registers == 1) return Precise_Lanes<true, 1, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        if (registers == 2) return Precise_Lanes<true, 2, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        if constexpr (lanes == 16)
            if (registers == 4)
                return Precise_Lanes<true, 4, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
        return Precise_Lanes<true, 0, Segments>(r).evaluate(inputs, values, special, left_inputs, n);
    };
    if (r.segments == 1) return blended.template operator()<1>();
    if (r.segments == 2) return blended.template operator()<2>();
    if (r.segments == 3) return blended.template operator()<3>();
    if (few && registers == 1) return Precise_Lanes<true, 1>(r).evaluate(inputs, values, special, left_inputs, n);
    if (few && registers == 2) return Precise_Lanes<true, 2>(r).evaluate(inputs, values, special, left_inputs, n);
    if constexpr (lanes == 16)
        if (few && registers == 4) return Precise_Lanes<true, 4>(r).evaluate(inputs, values, special, left_inputs, n);
    if (few) return Precise_Lanes<true, 0>(r).evaluate(inputs, values, special, left_inputs, n);
    return Precise_Lanes<false, 0>(r).evaluate(inputs, values, special, left_inputs, n);
#else
    if (r.segments == 1) return Precise_Lanes<false, 0, 1>(r).evaluate(inputs, values, special, left_inputs, n);
    if (r.segments == 2) return Precise_Lanes<false, 0, 2>(r).evaluate(inputs, values, special, left_inputs, n);
    if (r.segments == 3) return Precise_Lanes<false, 0, 3>(r).evaluate(inputs, values, special, left_inputs, n);
    return Precise_Lanes<false, 0>(r).evaluate(inputs, values, special, left_inputs, n);
#endif
}
