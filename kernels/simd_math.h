// Arc cosine, sine and cosine of floats for the kernels' colour steps, four
// lanes at a time. Each float is taken to double precision, where the
// function is computed to about 1e-15 of its value, and rounded back once:
// the result is the correctly rounded float but for values within that
// error of a rounding boundary, and stays within one unit in the last place
// of the C library's single-precision functions. Lanes the reduction does
// not cover (arguments beyond reduction_limit, values that are no number)
// take the library's own result.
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

#include "kernels/simd.h"

namespace qd::simd {

using D4 = double __attribute__((vector_size(32)));
using L4 = std::int64_t __attribute__((vector_size(32)));
// Eight lanes, for the runs on processors with AVX-512, whose registers hold
// eight doubles: twice the lanes per instruction of AVX2.
using I8 = std::int32_t __attribute__((vector_size(32)));
using D8 = double __attribute__((vector_size(64)));
using L8 = std::int64_t __attribute__((vector_size(64)));

namespace math {

// Sines and cosines are reduced here for arguments of at most this size;
// a multiple of a quarter turn then fits 22 bits, which keeps the products
// of the reduction exact.
inline constexpr double reduction_limit = 4194304.0;

template <class D>
struct Lanes_Of;
template <>
struct Lanes_Of<double> {
    using L = std::int64_t;
};
template <>
struct Lanes_Of<D4> {
    using L = L4;
};
template <>
struct Lanes_Of<D8> {
    using L = L8;
};

// asin(s) = s + s z P(z) for z = s * s in 0 .. 0.25, P fitted in Chebyshev
// nodes (relative error below 4e-15).
template <class D>
QD_SIMD_INLINE void arc_sine_part(const D& s, const D& z, D& out) {
    D p = z * 0.027871289137110143 + -0.006822043980671263;
    p = p * z + 0.015445133336819308;
    p = p * z + 0.0102896411236249;
    p = p * z + 0.014140941807431192;
    p = p * z + 0.017337192543712077;
    p = p * z + 0.022373010066676288;
    p = p * z + 0.030381917485400308;
    p = p * z + 0.044642857578717755;
    p = p * z + 0.07499999999726302;
    p = p * z + 0.1666666666666695;
    out = s + s * (z * p);
}

// acos(x) of x in -1 .. 1. `a` is |x| and `root` the float square root of
// (1 - a) / 2, both exact or correctly rounded in single precision.
template <class D>
QD_SIMD_INLINE void arc_cosine_core(const D& x, const D& a, const D& root, D& out) {
    using L = typename Lanes_Of<D>::L;
    const L big = a > 0.5;
    // For |x| above a half, acos |x| = 2 asin(sqrt((1 - |x|) / 2)); 1 - |x|
    // is exact there. The root is refined once in double precision: its
    // square is exact, and so is the difference to z.
    const D half_gap = (1.0 - a) * 0.5;
    const D refined = root + (half_gap - root * root) / (root + root);
    const D s = big ? (root > 0.0 ? refined : root) : a;
    const D z = big ? half_gap : a * a;
    D asin_s;
    arc_sine_part(s, z, asin_s);
    const L negative = x < 0.0;
    const D twice = asin_s + asin_s;
    const D small_result = negative ? 1.5707963267948966 + asin_s : 1.5707963267948966 - asin_s;
    const D big_result = negative ? 3.141592653589793 - twice : twice;
    out = big ? big_result : small_result;
}

// sin(x) and cos(x) of |x| <= reduction_limit.
template <class D>
QD_SIMD_INLINE void sine_cosine_core(const D& x, D& sine, D& cosine) {
    using L = typename Lanes_Of<D>::L;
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
    const L odd = (quadrant & 1) != 0;
    const L sine_negative = (quadrant & 2) != 0;
    const L cosine_negative = ((quadrant + 1) & 2) != 0;
    const D sv = odd ? c : s;
    const D cv = odd ? s : c;
    sine = sine_negative ? -sv : sv;
    cosine = cosine_negative ? -cv : cv;
}

} // namespace math

// Set to compute every lane with the C library's functions instead (tests
// compare the two).
struct Library_Tag {};
inline std::atomic<bool>& library_forced() { return forced<Library_Tag>(); }

inline bool use_library() { return library_forced().load(std::memory_order_relaxed); }

// Keeps the functions on the C library for the lifetime of the object.
using Library_Scope = Forced_Scope<Library_Tag>;

// ---- one float

QD_SIMD_INLINE float acos_one(float x) {
    if (!(x >= -1.0f && x <= 1.0f) || use_library()) return std::acos(x);
    const float a = std::fabs(x);
    const float root = std::sqrt((1.0f - a) * 0.5f);
    double out;
    math::arc_cosine_core(static_cast<double>(x), static_cast<double>(a), static_cast<double>(root), out);
    return static_cast<float>(out);
}

QD_SIMD_INLINE void sincos_one(float x, float& sine, float& cosine) {
    const double d = x;
    if (!(std::fabs(d) <= math::reduction_limit) || use_library()) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    double s, c;
    math::sine_cosine_core(d, s, c);
    sine = static_cast<float>(s);
    cosine = static_cast<float>(c);
}

// ---- four floats

QD_SIMD_INLINE void acos4(const F4& x, F4& out) {
    const I4 inside = (x >= -1.0f) & (x <= 1.0f) & (use_library() ? 0 : -1);
    const F4 a = bits<F4>(bits<I4>(x) & 0x7fffffff);
    F4 root = at_least((1.0f - a) * 0.5f, splat(0.0f));
#if defined(__SSE2__)
    root = _mm_sqrt_ps(root);
#else
    for (int l = 0; l < 4; ++l) root[l] = std::sqrt(root[l]);
#endif
    const D4 xd = __builtin_convertvector(x, D4);
    const D4 ad = __builtin_convertvector(a, D4);
    const D4 rd = __builtin_convertvector(root, D4);
    D4 result;
    math::arc_cosine_core(xd, ad, rd, result);
    out = __builtin_convertvector(result, F4);
    if (!(inside[0] && inside[1] && inside[2] && inside[3]))
        for (int l = 0; l < 4; ++l)
            if (!inside[l]) out[l] = std::acos(x[l]);
}

QD_SIMD_INLINE void sincos4(const F4& x, F4& sine, F4& cosine) {
    const D4 xd = __builtin_convertvector(x, D4);
    const L4 inside =
        (xd >= -math::reduction_limit) & (xd <= math::reduction_limit) & (use_library() ? std::int64_t{0} : std::int64_t{-1});
    D4 s, c;
    math::sine_cosine_core(xd, s, c);
    sine = __builtin_convertvector(s, F4);
    cosine = __builtin_convertvector(c, F4);
    if (!(inside[0] && inside[1] && inside[2] && inside[3]))
        for (int l = 0; l < 4; ++l)
            if (!inside[l]) {
                sine[l] = std::sin(x[l]);
                cosine[l] = std::cos(x[l]);
            }
}

// ---- runs of floats (n a multiple of 4), in place allowed, on the widest
// vectors the processor runs: the double-precision lanes of AVX2 hold four.

namespace math {

QD_SIMD_INLINE void acos_run_body(const float* x, float* out, std::int64_t n) {
    for (std::int64_t i = 0; i < n; i += 4) {
        F4 v, r;
        load_to(v, x + i);
        acos4(v, r);
        store_from(out + i, r);
    }
}

QD_SIMD_INLINE void sincos_run_body(const float* x, float* sine, float* cosine, std::int64_t n) {
    for (std::int64_t i = 0; i < n; i += 4) {
        F4 v, s, c;
        load_to(v, x + i);
        sincos4(v, s, c);
        store_from(sine + i, s);
        store_from(cosine + i, c);
    }
}

inline void acos_run_baseline(const float* x, float* out, std::int64_t n) { acos_run_body(x, out, n); }
inline void sincos_run_baseline(const float* x, float* sine, float* cosine, std::int64_t n) {
    sincos_run_body(x, sine, cosine, n);
}

#if QD_SIMD_X86
QD_SIMD_AVX2_BEGIN
inline void acos_run_avx2(const float* x, float* out, std::int64_t n) { acos_run_body(x, out, n); }
inline void sincos_run_avx2(const float* x, float* sine, float* cosine, std::int64_t n) {
    sincos_run_body(x, sine, cosine, n);
}
QD_SIMD_AVX2_END

// Compiled for AVX-512: only to run once use_avx512() said yes.
QD_SIMD_TARGET_BEGIN("avx2,avx512f")
// acos4 and sincos4 on eight lanes: the same operations on each lane.
QD_SIMD_INLINE void acos8(const F8& x, F8& out) {
    const I8 inside = (x >= -1.0f) & (x <= 1.0f) & (use_library() ? 0 : -1);
    I8 magnitude;
    std::memcpy(&magnitude, &x, sizeof magnitude);
    magnitude &= 0x7fffffff;
    F8 a;
    std::memcpy(&a, &magnitude, sizeof a);
    const F8 root = _mm256_sqrt_ps(_mm256_max_ps((1.0f - a) * 0.5f, _mm256_setzero_ps()));
    const D8 xd = __builtin_convertvector(x, D8);
    const D8 ad = __builtin_convertvector(a, D8);
    const D8 rd = __builtin_convertvector(root, D8);
    D8 result;
    arc_cosine_core(xd, ad, rd, result);
    out = __builtin_convertvector(result, F8);
    bool all = true;
    for (int l = 0; l < 8; ++l) all = all && inside[l] != 0;
    if (!all)
        for (int l = 0; l < 8; ++l)
            if (!inside[l]) out[l] = std::acos(x[l]);
}

QD_SIMD_INLINE void sincos8(const F8& x, F8& sine, F8& cosine) {
    const D8 xd = __builtin_convertvector(x, D8);
    const L8 inside =
        (xd >= -reduction_limit) & (xd <= reduction_limit) & (use_library() ? std::int64_t{0} : std::int64_t{-1});
    D8 s, c;
    sine_cosine_core(xd, s, c);
    sine = __builtin_convertvector(s, F8);
    cosine = __builtin_convertvector(c, F8);
    bool all = true;
    for (int l = 0; l < 8; ++l) all = all && inside[l] != 0;
    if (!all)
        for (int l = 0; l < 8; ++l)
            if (!inside[l]) {
                sine[l] = std::sin(x[l]);
                cosine[l] = std::cos(x[l]);
            }
}

inline void acos_run_avx512(const float* x, float* out, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        F8 v, r;
        std::memcpy(&v, x + i, sizeof v);
        acos8(v, r);
        std::memcpy(out + i, &r, sizeof r);
    }
    acos_run_body(x + i, out + i, n - i);
}
inline void sincos_run_avx512(const float* x, float* sine, float* cosine, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        F8 v, s, c;
        std::memcpy(&v, x + i, sizeof v);
        sincos8(v, s, c);
        std::memcpy(sine + i, &s, sizeof s);
        std::memcpy(cosine + i, &c, sizeof c);
    }
    sincos_run_body(x + i, sine + i, cosine + i, n - i);
}
QD_SIMD_TARGET_END
#endif

} // namespace math

inline void acos_run(const float* x, float* out, std::int64_t n) {
#if QD_SIMD_X86
    if (use_avx2()) return simd::use_avx512() ? math::acos_run_avx512(x, out, n) : math::acos_run_avx2(x, out, n);
#endif
    math::acos_run_baseline(x, out, n);
}

inline void sincos_run(const float* x, float* sine, float* cosine, std::int64_t n) {
#if QD_SIMD_X86
    if (use_avx2())
        return simd::use_avx512() ? math::sincos_run_avx512(x, sine, cosine, n)
                                      : math::sincos_run_avx2(x, sine, cosine, n);
#endif
    math::sincos_run_baseline(x, sine, cosine, n);
}

} // namespace qd::simd
