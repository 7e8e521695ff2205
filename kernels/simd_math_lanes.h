// The arc cosine, sine and cosine of kernels/simd_math.h on the W floats of
// an Isa::V, for the set QD_ISA_THIS_SET: included once per set by
// kernels/isa/each_set.h. Each lane computes acos_one's and sincos_one's
// operations, so every set gives the same bits.
//
// No include guard: each inclusion is its set's own.

namespace qd::simd {

template <class Isa>
    requires(Isa::set == QD_ISA_THIS_SET)
QD_SIMD_INLINE typename Isa::V arc_cosine(const typename Isa::V& x) {
    using V = typename Isa::V;
    const typename Isa::VI inside = (x >= -1.0f) & (x <= 1.0f) & (use_library() ? 0 : -1);
    const V a = x < 0.0f ? -x : x;
    const V root = Isa::root(Isa::at_least((1.0f - a) * 0.5f, Isa::zero()));
    V out;
    math::arc_cosine_float(x, root, out);
    if (!Isa::every(inside)) math::acos_rest(x, inside, out);
    return out;
}

template <class Isa>
    requires(Isa::set == QD_ISA_THIS_SET)
QD_SIMD_INLINE void sine_cosine(const typename Isa::V& x, typename Isa::V& sine, typename Isa::V& cosine) {
    using VI = typename Isa::VI;
    const VI fast = (x >= -math::fast_sine_limit) & (x <= math::fast_sine_limit) & (use_library() ? 0 : -1);
    math::sine_cosine_float<typename Isa::V, VI>(x, sine, cosine);
    if (!Isa::every(fast)) math::sincos_rest(x, fast, sine, cosine);
}

} // namespace qd::simd
