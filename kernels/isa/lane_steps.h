// Steps written once over a copy's `Isa` for every set: the bounds of
// kernels/finite_limits.h and the arc cosine, sine and cosine of
// kernels/simd_math.h on the lanes of an Isa::V. kernels/isa/copies.h
// includes this inside each copy, in its namespace `lanes`, before the
// engine, so that each is compiled for the copy's set and its operations
// inline there. No include guard, on purpose.

namespace lanes {

using V = typename Isa::V;
using VI = typename Isa::VI;

// v held to low .. high, a value that is no number landing on low (the
// bounds' instructions land it on the bound).
QD_SIMD_INLINE V limit(const V& v, const V& low, const V& high) { return Isa::at_most(Isa::at_least(v, low), high); }
QD_SIMD_INLINE V limit(const V& v, float low, float high) { return limit(v, Isa::splat(low), Isa::splat(high)); }
QD_SIMD_INLINE V finite(const V& v) { return limit(v, -::qd::finite_float_max, ::qd::finite_float_max); }
QD_SIMD_INLINE V combinable(const V& v) { return limit(v, -::qd::combine_limit, ::qd::combine_limit); }

// simd::acos_one and simd::sincos_one on every lane: the same operations.
QD_SIMD_INLINE V arc_cosine(const V& x) {
    namespace math = ::qd::simd::math;
    const VI inside = (x >= -1.0f) & (x <= 1.0f) & (::qd::simd::use_library() ? 0 : -1);
    const V a = x < 0.0f ? -x : x;
    const V root = Isa::root(Isa::at_least((1.0f - a) * 0.5f, Isa::zero()));
    V out;
    math::arc_cosine_float(x, root, out);
    if (!Isa::every(inside)) math::acos_rest(x, inside, out);
    return out;
}
QD_SIMD_INLINE void sine_cosine(const V& x, V& sine, V& cosine) {
    namespace math = ::qd::simd::math;
    const VI fast = (x >= -math::fast_sine_limit) & (x <= math::fast_sine_limit) &
                    (::qd::simd::use_library() ? 0 : -1);
    math::sine_cosine_float<V, VI>(x, sine, cosine);
    if (!Isa::every(fast)) math::sincos_rest(x, fast, sine, cosine);
}

} // namespace lanes
