// Four floats with the compilers' vector extensions, for processors without
// the SSE2 intrinsics: the baseline set there, and the only one.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/vectors.h"

#if !QD_ISA_X86

namespace qd::simd {

// Four floats with the compilers' vector extensions, conversions one
// component at a time: for processors without SSE2 intrinsics.
struct Isa_Generic {
    static constexpr Set set = Set::baseline;
    using V = F4;
    static constexpr int W = 4;
    using VI = I4;
    using VU = std::uint32_t __attribute__((vector_size(16)));
    static QD_SIMD_INLINE bool every(VI mask) { return mask[0] && mask[1] && mask[2] && mask[3]; }
    static QD_SIMD_INLINE bool any(VI mask) { return mask[0] || mask[1] || mask[2] || mask[3]; }
    static QD_SIMD_INLINE V root(V v) {
        for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
        return v;
    }
    static QD_SIMD_INLINE V zero() { return V{}; }
    static QD_SIMD_INLINE V splat(float x) { return V{x, x, x, x}; }
    static QD_SIMD_INLINE V load(const float* p) { V v; load_to(v, p); return v; }
    static QD_SIMD_INLINE void store(float* p, V v) { store_from(p, v); }
    // Copied as bytes, so p needs room for four words but no 16-byte alignment.
    static QD_SIMD_INLINE void store_words(std::int32_t* p, VI v) { std::memcpy(p, &v, sizeof v); }
    // A NaN in v fails the comparison and gives low, so bounding with at_least before at_most
    // lands NaN on the low bound.
    static QD_SIMD_INLINE V at_least(V v, V low) { return v > low ? v : low; }
    // A NaN still in v here would give high instead.
    static QD_SIMD_INLINE V at_most(V v, V high) { return v < high ? v : high; }
    // a + b (the wider sets add on the units that multiply).
    static QD_SIMD_INLINE V add_on_multipliers(V a, V b) { return a + b; }
    // Zero, -0.0 and NaN lanes all give an empty mask.
    static QD_SIMD_INLINE V positive(V v) { return bits<V>(v > zero()); }
    static QD_SIMD_INLINE bool none(V mask) {
        const I4 m = bits<I4>(mask);
        return (m[0] | m[1] | m[2] | m[3]) == 0;
    }
    // Blends bit by bit, so each mask lane must be all zeros or all ones; a partly set lane would
    // mix bits of both values.
    static QD_SIMD_INLINE V select(V mask, V yes, V no) {
        const I4 m = bits<I4>(mask);
        return bits<V>((m & bits<I4>(yes)) | (~m & bits<I4>(no)));
    }
    static QD_SIMD_INLINE V floor_small(V y) {
        // 1.5 * 2^23: floats near it lie 1 apart, so the sum rounds y to a whole number. This
        // holds for y within about 2^22 either way.
        const V magic = splat(12582912.0f);
        const V r = (y + magic) - magic;
        // Rounding may have gone up, which this takes back: 2.7 rounds to 3, 3 - 2.7 is positive,
        // giving 2; 2.3 rounds to 2 and stays.
        return select(positive(r - y), r - splat(1.0f), r);
    }
    template <int K>
    static QD_SIMD_INLINE V spread(V v) { return splat(v[K]); }
    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        return V{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                 static_cast<float>(p[3])};
    }
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) {
        for (int v = 0; v < 4; ++v) out[v] = widen(p + 4 * v);
    }
    // Integer types truncate toward zero (254.9 gives 254) without saturating, so callers must
    // bound v to T's range first.
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        for (int l = 0; l < 4; ++l) {
            if constexpr (std::is_same_v<T, float>)
                p[l] = v[l];
            else
                p[l] = static_cast<T>(static_cast<std::int32_t>(v[l]));
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) {
        for (int v = 0; v < 4; ++v) narrow(p + 4 * v, in[v]);
    }
    static QD_SIMD_INLINE void transpose(V* v) {
        V t[4];
        // Gathered in t first, since writing v[0] in place would destroy lanes the later rows
        // still read.
        for (int i = 0; i < 4; ++i) t[i] = V{v[0][i], v[1][i], v[2][i], v[3][i]};
        for (int i = 0; i < 4; ++i) v[i] = t[i];
    }
};

using Isa_Baseline = Isa_Generic;

} // namespace qd::simd

#endif
