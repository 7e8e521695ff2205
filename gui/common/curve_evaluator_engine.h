// The curve evaluator's loop over inputs, four at a time, written once for
// each instruction set. gui/common/curve_evaluator.cpp includes this file once
// per set inside a namespace of its own that declares `wide` (AVX2 or not)
// first; the AVX2 copy sits between QD_SIMD_AVX2_BEGIN and QD_SIMD_AVX2_END.
// No include guard, on purpose.
//
// Each lane does evaluate_curve's operations for its input in the same order
// (vector operations are the IEEE operations of their lanes), except where
// the cubic has three real roots or hardly a cubic term: there Newton steps
// replace the closed forms. Lanes the vector code cannot answer are marked
// and given evaluate_curve's value afterwards.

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

QD_SIMD_INLINE bool any4(L4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
QD_SIMD_INLINE L4 widen_mask(I4 m) { return __builtin_convertvector(m, L4); }

// fast_cube_root of each lane.
QD_SIMD_INLINE F4 cube_root4(F4 u) {
    const I4 bits = simd::bits<I4>(u);
    const I4 sign = bits & static_cast<std::int32_t>(0x80000000u);
    const I4 difference = (bits & 0x7fffffff) - 0x3f800000;
    const I4 estimate = (difference >> 10) * 341 + 0x3f800000;
    F4 r = simd::bits<F4>(I4(estimate | sign));
    r = r * (r * r * r + 2.0f * u) / (2.0f * r * r * r + u);
    return u == 0.0f ? F4{} : r;
}

// values[i] for inputs[i], i in 0 .. n - 1, where n is a multiple of 4; sets
// exact[i] where the lane is left to evaluate_curve.
inline void evaluate_groups(const Evaluator_View& e, const float* inputs, float* values, unsigned char* exact,
                            std::int64_t n) {
    const float first = e.node_x[0];
    const float last = e.node_x[e.count - 1];
    for (std::int64_t i = 0; i < n; i += 4) {
        F4 x;
        std::memcpy(&x, inputs + i, sizeof x);
        const I4 inside = (x > first) & (x <= last);
        // Nodes are sorted: the segment is the number of inner nodes left of x.
        I4 k = {0, 0, 0, 0};
        for (std::int64_t j = 1; j + 1 < e.count; ++j) k -= x > e.node_x[j];
        k = inside ? k : I4{0, 0, 0, 0};
        const Segment* s[4] = {e.segments + k[0], e.segments + k[1], e.segments + k[2], e.segments + k[3]};
        const D4 a{s[0]->a, s[1]->a, s[2]->a, s[3]->a};
        const D4 b{s[0]->b, s[1]->b, s[2]->b, s[3]->b};
        const D4 c{s[0]->c, s[1]->c, s[2]->c, s[3]->c};
        const D4 d{s[0]->d, s[1]->d, s[2]->d, s[3]->d};
        const L4 negligible = L4{s[0]->negligible, s[1]->negligible, s[2]->negligible, s[3]->negligible} != 0;
        L4 fallback = ~widen_mask(inside) | (L4{s[0]->exact, s[1]->exact, s[2]->exact, s[3]->exact} != 0);

        const D4 X = __builtin_convertvector(x, D4);
        const D4 lowered = d - X;
        // The one-root test of evaluate_curve, on the lanes with a cubic term.
        const D4 q = (lowered / a + D4{s[0]->q_offset, s[1]->q_offset, s[2]->q_offset, s[3]->q_offset}) -
                     D4{s[0]->q_term, s[1]->q_term, s[2]->q_term, s[3]->q_term};
        const D4 discriminant = D4{s[0]->p_cubed, s[1]->p_cubed, s[2]->p_cubed, s[3]->p_cubed} + q * q / 4.0;
        const L4 one_root = ~negligible & (discriminant > 0.0) & ~fallback;
        const L4 newton = (negligible | (discriminant < 0.0)) & ~fallback;
        fallback |= ~(one_root | newton);

        D4 t{};
        if (any4(one_root)) {
            // Cardano's formula with the cube roots in single precision.
            const D4 w = sqrt4(one_root ? discriminant : D4{});
            const D4 s1 = -q / 2.0 + w;
            const D4 s2 = -q / 2.0 - w;
            constexpr double float_max = std::numeric_limits<float>::max();
            const L4 representable = (s1 <= float_max) & (s1 >= -float_max) & (s2 <= float_max) & (s2 >= -float_max);
            fallback |= one_root & ~representable;
            const D4 s1_safe = representable ? s1 : D4{};
            const D4 s2_safe = representable ? s2 : D4{};
            const F4 sum = cube_root4(__builtin_convertvector(s1_safe, F4)) + cube_root4(__builtin_convertvector(s2_safe, F4));
            D4 root = __builtin_convertvector(sum, D4) - D4{s[0]->off, s[1]->off, s[2]->off, s[3]->off};
            root = root < 0.0 ? D4{} : root;
            root = 1.0 < root ? D4{1.0, 1.0, 1.0, 1.0} : root;
            fallback |= one_root & ~(root == root);
            t = one_root ? root : t;
        }
        if (any4(newton)) {
            const L4 steps = L4{s[0]->newton_steps, s[1]->newton_steps, s[2]->newton_steps, s[3]->newton_steps};
            fallback |= newton & (steps == 0);
            const L4 use = newton & (steps != 0);
            if (any4(use)) {
                // The start: the segment's inverse read off its table.
                const D4 scale{s[0]->scale, s[1]->scale, s[2]->scale, s[3]->scale};
                const D4 cells = __builtin_convertvector(
                    (I4{s[0]->cells, s[1]->cells, s[2]->cells, s[3]->cells}), D4);
                D4 position = (X - d) * scale;
                position = position > 0.0 ? position : D4{};
                position = position < cells ? position : cells;
                const D4 top = cells - 1.0;
                const D4 below = position < top ? position : top;
                const L4 whole = __builtin_convertvector(below, L4);
                const D4 fraction = position - __builtin_convertvector(whole, D4);
                D4 start{}, next{};
                std::int64_t most = 0;
                for (int l = 0; l < 4; ++l) {
                    if (!use[l]) continue;
                    const double* table = e.starts + s[l]->table + whole[l];
                    start[l] = table[0];
                    next[l] = table[1];
                    most = steps[l] > most ? steps[l] : most;
                }
                D4 root = start + (next - start) * fraction;
                const D4 a3 = 3.0 * a, b2 = 2.0 * b;
                for (std::int64_t step = 0; step < most; ++step) {
                    const D4 f = ((a * root + b) * root + c) * root + lowered;
                    const D4 slope = (a3 * root + b2) * root + c;
                    root = root - f / slope;
                }
                t = use ? root : t;
            }
        }

        // The Bezier's y at t in single precision, as evaluate_curve has it.
        F4 tf = __builtin_convertvector(t, F4);
        tf = tf >= 0.0f ? tf : F4{};
        tf = tf > 1.0f ? F4{1.0f, 1.0f, 1.0f, 1.0f} : tf;
        const F4 y0{s[0]->y0, s[1]->y0, s[2]->y0, s[3]->y0};
        const F4 y1{s[0]->y1, s[1]->y1, s[2]->y1, s[3]->y1};
        const F4 y2{s[0]->y2, s[1]->y2, s[2]->y2, s[3]->y2};
        const F4 y3{s[0]->y3, s[1]->y3, s[2]->y3, s[3]->y3};
        const F4 sf = 1.0f - tf;
        const F4 value = y3 * tf * tf * tf + (y0 * sf * sf * sf + 3.0f * tf * sf * sf * y1 + 3.0f * tf * tf * sf * y2);
        const I4 finite = (value - value) == 0.0f;
        fallback |= ~widen_mask(finite);
        std::memcpy(values + i, &value, sizeof value);
        for (int l = 0; l < 4; ++l) exact[i + l] = fallback[l] != 0 ? 1 : 0;
    }
}
