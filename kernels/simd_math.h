// Arc cosine, sine and cosine of floats for the kernels' colour steps, on
// one float or on vectors of 4, 8 and 16. They run in single precision and
// stay within one unit in the last place of the correctly rounded float
// (checked for every argument in -1 .. 1 and -128 .. 128), so within two of
// the C library's single-precision functions. Sines and cosines
// of arguments beyond fast_sine_limit, rare in colour work, are computed in
// double precision instead and rounded once; lanes neither covers (arguments
// beyond reduction_limit, values that are no number) take the library's own
// result.
//
// A lane computes the same IEEE operations whether it runs alone (the
// `_one` functions), in a vector of the baseline instruction set, in an
// AVX2 one or in an AVX-512 one, so every caller gets the same bits for the
// same argument.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/isa/isa.h"

namespace qd::simd {

namespace math {

// Sines and cosines are reduced here for arguments of at most this size;
// a multiple of a quarter turn then fits 22 bits, which keeps the products
// of the reduction exact.
inline constexpr double reduction_limit = 4194304.0;

// sin(x) and cos(x) from s and c, the sine and cosine of x less n quarter
// turns, by the quadrant n mod 4 (lanes of a vector or one number).
template <class V, class Q>
QD_SIMD_INLINE void by_quadrant(const Q& quadrant, const V& s, const V& c, V& sine, V& cosine) {
    const auto odd = (quadrant & 1) != 0;
    const auto sine_negative = (quadrant & 2) != 0;
    const auto cosine_negative = ((quadrant + 1) & 2) != 0;
    const V sv = odd ? c : s;
    const V cv = odd ? s : c;
    sine = sine_negative ? -sv : sv;
    cosine = cosine_negative ? -cv : cv;
}

// sin(x) and cos(x) of |x| <= reduction_limit, in double precision.
QD_SIMD_INLINE void sine_cosine_core(double x, double& sine, double& cosine) {
    using D = double;
    using L = std::int64_t;
    // n = x / (pi / 2) rounded to the nearest whole number: the sum with
    // 1.5 * 2^52 holds it in its low mantissa bits.
    constexpr double shift = 6755399441055744.0;
    const D shifted = x * 0.6366197723675814 + shift;
    const D n = shifted - shift;
    L quadrant;
    std::memcpy(&quadrant, &shifted, sizeof quadrant);
    quadrant = quadrant & 3;
    // x - n pi / 2 with pi / 2 in three parts, the first two of 31 bits, so
    // that their products with n are exact.
    const D r = ((x - n * 1.5707963267341256) - n * 6.07710050359346e-11) - n * 2.912732056093356e-20;
    const D r2 = r * r;
    D s = r2 * -7.647163731819816e-13 + 1.6059043836821613e-10;
    s = s * r2 + -2.505210838544172e-08;
    s = s * r2 + 2.7557319223985893e-06;
    s = s * r2 + -0.0001984126984126984;
    s = s * r2 + 0.008333333333333333;
    s = s * r2 + -0.16666666666666666;
    s = r + r * (r2 * s);
    D c = r2 * 4.779477332387385e-14 + -1.1470745597729725e-11;
    c = c * r2 + 2.08767569878681e-09;
    c = c * r2 + -2.755731922398589e-07;
    c = c * r2 + 2.48015873015873e-05;
    c = c * r2 + -0.001388888888888889;
    c = c * r2 + 0.041666666666666664;
    c = (1.0 - r2 * 0.5) + (r2 * r2) * c;
    by_quadrant(quadrant, s, c, sine, cosine);
}

} // namespace math

// Set to compute every lane with the C library's functions instead (tests
// compare the two).
struct Library_Tag {};
inline std::atomic<bool>& library_forced() { return forced<Library_Tag>(); }

inline bool use_library() { return library_forced().load(std::memory_order_relaxed); }

// Keeps the functions on the C library for the lifetime of the object.
using Library_Scope = Forced_Scope<Library_Tag>;

// ---- single precision, on a float or on a vector V of floats (with I its
// lanes as 32-bit integers)

namespace math {

// Up to here the nearest multiple n of a quarter turn fits 7 bits, and the
// single-precision reduction below is exact where it needs to be.
inline constexpr float fast_sine_limit = 128.0f;

// sin(x) and cos(x) of |x| <= fast_sine_limit. x - n pi / 2 takes pi / 2 in
// three parts, the first two short enough that their products with n are
// exact; the rounding of the one subtraction that can round is carried
// along in `low`, so the remainder is held to about twice the precision
// of a float even next to the zeros of sine and cosine.
template <class V, class I>
QD_SIMD_INLINE void sine_cosine_float(const V& x, V& sine, V& cosine) {
    // Added to a number well below 2^22, 1.5 * 2^23 leaves it rounded to a
    // whole number in the low bits of the sum.
    constexpr float shift = 12582912.0f;
    const V shifted = x * 0.636619747f + shift;
    const V n = shifted - shift;
    I quadrant;
    std::memcpy(&quadrant, &shifted, sizeof quadrant);
    quadrant = quadrant & 3;
    const V t1 = x - n * 1.57080078125f; // exact: n fits 7 bits and the part 13
    const V p = n * -4.45445766672492e-06f; // exact: this part has 17 bits
    const V t2 = t1 - p;
    const V back = t2 - t1;
    const V error = (t1 - (t2 - back)) + ((-p) - back); // t1 - p = t2 + error exactly
    const V q = n * 2.5633440682570896e-12f;
    const V r = t2 - q;
    const V low = ((t2 - r) - q) + error;
    const V r2 = r * r;
    // The Taylor series: on |r| <= pi / 4 its terms beyond these stay below
    // a twentieth of a unit in the last place.
    V sp = r2 * 2.75573188e-06f + -1.98412701e-04f;
    sp = sp * r2 + 8.33333377e-03f;
    sp = sp * r2 + -1.66666672e-01f;
    const V s = r + (low + r * (r2 * sp));
    V cp = r2 * -2.75573200e-07f + 2.48015876e-05f;
    cp = cp * r2 + -1.38888892e-03f;
    cp = cp * r2 + 4.16666679e-02f;
    // 1 - r2 / 2 with its rounding error put back, which alone would cost
    // up to half a unit.
    const V h = r2 * 0.5f;
    const V w = 1.0f - h;
    const V c = w + ((((1.0f - w) - h) + (r2 * r2) * cp) - r * low);
    by_quadrant(quadrant, s, c, sine, cosine);
}

// acos(x) of x in -1 .. 1. `root` is the correctly rounded square root of
// (1 - |x|) / 2 (or of 0 where that is below 0), which the callers take with
// their own instruction.
template <class V>
QD_SIMD_INLINE void arc_cosine_float(const V& x, const V& root, V& out) {
    const auto negative = x < 0.0f;
    const V a = negative ? -x : x;
    const auto big = a > 0.5f;
    // For |x| above a half, acos |x| = 2 asin(sqrt((1 - |x|) / 2)), where
    // 1 - |x| is exact; the rounding of the root alone keeps the result
    // within one unit of the correctly rounded float (checked for every
    // float). Every arm of a selection below is computed first: GCC does
    // not compute an operation that could raise a floating-point exception
    // for lanes that do not select it, and splits the vector into single
    // lanes for it.
    const V half_gap = (1.0f - a) * 0.5f;
    const V square = a * a;
    const V s = big ? root : a;
    const V z = big ? half_gap : square;
    // asin(s) = s + s z P(z) for z in 0 .. 0.25: P fitted in Chebyshev
    // nodes, relative error of the whole below 3e-9.
    V pz = z * 0.0336848311f + 0.0171530005f;
    pz = pz * z + 0.0310998391f;
    pz = pz * z + 0.0445994735f;
    pz = pz * z + 0.0750009418f;
    pz = pz * z + 0.166666657f;
    const V asin_s = s + s * (z * pz);
    // pi / 2 and pi as a float and its remainder.
    constexpr float half_pi = 1.57079637f, half_pi_low = -4.37113883e-08f;
    constexpr float pi = 3.14159274f, pi_low = -8.74227766e-08f;
    const V twice = asin_s + asin_s;
    const V small_negative = half_pi + (asin_s + half_pi_low);
    const V small_positive = half_pi - (asin_s - half_pi_low);
    const V big_negative = pi - (twice - pi_low);
    const V small_result = negative ? small_negative : small_positive;
    const V big_result = negative ? big_negative : twice;
    out = big ? big_result : small_result;
}

// The double-precision sine and cosine of one float of any size.
QD_SIMD_INLINE void sincos_wide(float x, float& sine, float& cosine) {
    const double d = x;
    if (!(std::fabs(d) <= reduction_limit) || use_library()) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    double s, c;
    sine_cosine_core(d, s, c);
    sine = static_cast<float>(s);
    cosine = static_cast<float>(c);
}

// Lanes of a vector that the single-precision sine leaves out, or that an
// arc cosine has no value for, computed one by one.
template <class V, class M>
QD_SIMD_INLINE void sincos_rest(const V& x, const M& fast, V& sine, V& cosine) {
    constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(float));
    for (int l = 0; l < lanes; ++l)
        if (!fast[l]) {
            float s, c;
            sincos_wide(x[l], s, c);
            sine[l] = s;
            cosine[l] = c;
        }
}
template <class V, class M>
QD_SIMD_INLINE void acos_rest(const V& x, const M& inside, V& out) {
    constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(float));
    for (int l = 0; l < lanes; ++l)
        if (!inside[l]) out[l] = std::acos(x[l]);
}

} // namespace math

// ---- one float

QD_SIMD_INLINE float acos_one(float x) {
    if (!(x >= -1.0f && x <= 1.0f) || use_library()) return std::acos(x);
    const float gap = (1.0f - std::fabs(x)) * 0.5f;
    const float root = std::sqrt(gap > 0.0f ? gap : 0.0f);
    float out;
    math::arc_cosine_float(x, root, out);
    return out;
}

QD_SIMD_INLINE void sincos_one(float x, float& sine, float& cosine) {
    if (std::fabs(x) <= math::fast_sine_limit && !use_library())
        return math::sine_cosine_float<float, std::int32_t>(x, sine, cosine);
    math::sincos_wide(x, sine, cosine);
}

// ---- four floats

QD_SIMD_INLINE void acos4(const F4& x, F4& out) {
    const I4 inside = (x >= -1.0f) & (x <= 1.0f) & (use_library() ? 0 : -1);
    const F4 a = bits<F4>(bits<I4>(x) & 0x7fffffff);
    const F4 root = Isa_Baseline::root(at_least((1.0f - a) * 0.5f, splat(0.0f)));
    math::arc_cosine_float(x, root, out);
    if (!Isa_Baseline::every(inside)) math::acos_rest(x, inside, out);
}

QD_SIMD_INLINE void sincos4(const F4& x, F4& sine, F4& cosine) {
    const I4 fast = (x >= -math::fast_sine_limit) & (x <= math::fast_sine_limit) & (use_library() ? 0 : -1);
    math::sine_cosine_float<F4, I4>(x, sine, cosine);
    if (!Isa_Baseline::every(fast)) math::sincos_rest(x, fast, sine, cosine);
}

} // namespace qd::simd
