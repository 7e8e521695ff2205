// Four-float vectors for the kernels' one-set code, written with the
// compilers' vector extensions so that one source serves every processor the
// plug-ins are built for. Each vector operation is the IEEE operation of its
// lanes, so a lane computes bit for bit what the one-float code computes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qd::simd {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U8x16 = unsigned char __attribute__((vector_size(16)));
using U16x8 = unsigned short __attribute__((vector_size(16)));

template <class V, class T>
inline V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T>
inline void store(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

template <class To, class From>
inline To bits(const From& v) {
    static_assert(sizeof(To) == sizeof(From));
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

inline F4 splat(float v) { return F4{v, v, v, v}; }

// Picks lanes of a and b (index n >= lanes picks b[n - lanes]). Clang and GCC
// from 12 take constant indices; older GCC takes them as a mask vector of the
// operands' own type, which every shuffle here (unsigned lanes) can be.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define QD_SIMD_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define QD_SIMD_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, decltype(a){__VA_ARGS__})
#endif

// Components of type T in one 16-byte chunk: 16, 8 or 4.
template <class T>
inline constexpr int per_chunk = 16 / static_cast<int>(sizeof(T));

// The components of one 16-byte chunk as floats: per_chunk<T> / 4 vectors.
template <class T>
inline void widen(const T* p, F4* out) {
    if constexpr (std::is_same_v<T, float>) {
        out[0] = load<F4>(p);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        const U16x8 v = load<U16x8>(p);
        const U16x8 z = {};
        out[0] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(v, z, 0, 8, 1, 9, 2, 10, 3, 11)), F4);
        out[1] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(v, z, 4, 12, 5, 13, 6, 14, 7, 15)), F4);
    } else {
        static_assert(std::is_same_v<T, unsigned char>);
        const U8x16 v = load<U8x16>(p);
        const U8x16 z = {};
        const U16x8 lo = bits<U16x8>(
            QD_SIMD_SHUFFLE(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        const U16x8 hi = bits<U16x8>(
            QD_SIMD_SHUFFLE(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
        const U16x8 z16 = {};
        out[0] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(lo, z16, 0, 8, 1, 9, 2, 10, 3, 11)), F4);
        out[1] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(lo, z16, 4, 12, 5, 13, 6, 14, 7, 15)), F4);
        out[2] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(hi, z16, 0, 8, 1, 9, 2, 10, 3, 11)), F4);
        out[3] = __builtin_convertvector(bits<I4>(QD_SIMD_SHUFFLE(hi, z16, 4, 12, 5, 13, 6, 14, 7, 15)), F4);
    }
}

// Writes per_chunk<T> / 4 vectors as one chunk of T. The values must already
// lie within T's range (whole numbers are not required: they truncate).
template <class T>
inline void narrow(T* p, const F4* in) {
    if constexpr (std::is_same_v<T, float>) {
        store(p, in[0]);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        const U16x8 a = bits<U16x8>(__builtin_convertvector(in[0], I4));
        const U16x8 b = bits<U16x8>(__builtin_convertvector(in[1], I4));
        store(p, U16x8(QD_SIMD_SHUFFLE(a, b, 0, 2, 4, 6, 8, 10, 12, 14)));
    } else {
        static_assert(std::is_same_v<T, unsigned char>);
        const U16x8 a = bits<U16x8>(__builtin_convertvector(in[0], I4));
        const U16x8 b = bits<U16x8>(__builtin_convertvector(in[1], I4));
        const U16x8 c = bits<U16x8>(__builtin_convertvector(in[2], I4));
        const U16x8 d = bits<U16x8>(__builtin_convertvector(in[3], I4));
        const U8x16 ab = bits<U8x16>(U16x8(QD_SIMD_SHUFFLE(a, b, 0, 2, 4, 6, 8, 10, 12, 14)));
        const U8x16 cd = bits<U8x16>(U16x8(QD_SIMD_SHUFFLE(c, d, 0, 2, 4, 6, 8, 10, 12, 14)));
        store(p, U8x16(QD_SIMD_SHUFFLE(ab, cd, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24,
                                               26, 28, 30)));
    }
}

// max(v, low) and min(v, high) with the scalar code's rule, v > low ? v :
// low (so a NaN lands on the bound). The SSE instructions compute exactly
// that, operand order included; elsewhere the selection is written out.
inline F4 at_least(F4 v, F4 low) {
#if defined(__SSE2__)
    return _mm_max_ps(v, low);
#else
    return v > low ? v : low;
#endif
}
inline F4 at_most(F4 v, F4 high) {
#if defined(__SSE2__)
    return _mm_min_ps(v, high);
#else
    return v < high ? v : high;
#endif
}

// ---- Vectors of W floats (4 everywhere, 8 with AVX2), for code written once
// for both widths. The helpers take and give vectors by reference and are
// always inlined (QD_SIMD_INLINE).

using F8 = float __attribute__((vector_size(32)));

template <int W>
struct Width;
template <>
struct Width<4> {
    using F = F4;
    using I = I4;
};
template <>
struct Width<8> {
    using F = F8;
    using I = std::int32_t __attribute__((vector_size(32)));
};

// Loads and stores of W floats at any float boundary. Through memcpy: clang
// drops a lowered alignment on a vector type and would read and write
// these with the aligned instructions.
QD_SIMD_INLINE void load_to(F4& v, const float* p) { std::memcpy(&v, p, sizeof v); }
QD_SIMD_INLINE void load_to(F8& v, const float* p) { std::memcpy(&v, p, sizeof v); }
QD_SIMD_INLINE void store_from(float* p, const F4& v) { std::memcpy(p, &v, sizeof v); }
QD_SIMD_INLINE void store_from(float* p, const F8& v) { std::memcpy(p, &v, sizeof v); }

// A process-wide switch, one per Tag, that tests set to run the plainer of
// two ways of computing the same thing, and the scope that holds it set.
template <class Tag>
inline std::atomic<bool>& forced() {
    static std::atomic<bool> flag{false};
    return flag;
}

template <class Tag>
class Forced_Scope {
public:
    Forced_Scope() : before(forced<Tag>().exchange(true)) {}
    ~Forced_Scope() { forced<Tag>().store(before); }
    Forced_Scope(const Forced_Scope&) = delete;
    Forced_Scope& operator=(const Forced_Scope&) = delete;

private:
    bool before;
};

} // namespace qd::simd
