// Four-float vectors for the kernels' inner loops, written with the
// compilers' vector extensions so that one source serves every processor the
// plug-ins are built for. Each vector operation is the IEEE operation of its
// lanes, so a lane computes bit for bit what the one-float code computes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
// always inlined: a function compiled for the AVX2 target inlines them, so
// no 32-byte vector ever crosses a call of the baseline ABI.

#define QD_SIMD_INLINE inline __attribute__((always_inline))
// Loops over the vectors of a sample: unrolled, so that arrays of vectors
// stay in registers.
#define QD_SIMD_UNROLL _Pragma("GCC unroll 16")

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

// ---- The instruction set the kernels run with, chosen once per process.

// Whether this processor runs AVX2 code.
inline bool cpu_has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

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

// Set to keep to the baseline code on any processor (tests compare the two).
struct Baseline_Tag {};
inline std::atomic<bool>& baseline_forced() { return forced<Baseline_Tag>(); }

inline bool use_avx2() { return cpu_has_avx2() && !baseline_forced().load(std::memory_order_relaxed); }

// Keeps the kernels on the baseline code for the lifetime of the object.
using Baseline_Scope = Forced_Scope<Baseline_Tag>;

// Set to keep to AVX2 where the processor has AVX-512 too (tests compare the
// two).
struct Avx2_Only_Tag {};
using Avx2_Only_Scope = Forced_Scope<Avx2_Only_Tag>;

// Whether the AVX-512 copies run: the processor has AVX-512 and no test keeps
// to AVX2. Only asked where use_avx2() said yes.
inline bool use_avx512() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && !forced<Avx2_Only_Tag>().load(std::memory_order_relaxed);
#else
    return false;
#endif
}

} // namespace qd::simd

// ---- Instruction sets for the kernels' line engines. Each is a struct of
// vector V (W floats) and its conversions from and to the components of a
// layer; code written once over an Isa is compiled once per set (see
// QD_SIMD_AVX2_BEGIN). The arithmetic on V is the compilers' vector
// operators, so every lane computes the one-float code's IEEE operations.

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(QD_SIMD_NO_INTRINSICS)
#define QD_SIMD_X86 1
#include <immintrin.h>
#else
#define QD_SIMD_X86 0
#endif

// Code between QD_SIMD_TARGET_BEGIN("...") and QD_SIMD_TARGET_END is compiled
// for the instruction sets the string names (as the target attribute spells
// them): the functions there may only run once the processor said it has
// them.
#define QD_SIMD_PRAGMA(text) _Pragma(#text)
#if QD_SIMD_X86 && defined(__clang__)
#define QD_SIMD_TARGET_BEGIN(isa) \
    QD_SIMD_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QD_SIMD_TARGET_END _Pragma("clang attribute pop")
#elif QD_SIMD_X86
#define QD_SIMD_TARGET_BEGIN(isa) _Pragma("GCC push_options") QD_SIMD_PRAGMA(GCC target(isa))
#define QD_SIMD_TARGET_END _Pragma("GCC pop_options")
#endif

// Code between these two marks is compiled for AVX2: the functions there may
// only run once cpu_has_avx2() said yes.
#if QD_SIMD_X86
#define QD_SIMD_AVX2_BEGIN QD_SIMD_TARGET_BEGIN("avx2")
#define QD_SIMD_AVX2_END QD_SIMD_TARGET_END
#endif

namespace qd::simd {

#if QD_SIMD_X86

// Four floats with SSE2, which every x86-64 processor runs.
struct Isa_Sse2 {
    using V = __m128;
    static constexpr int W = 4;
    static QD_SIMD_INLINE V zero() { return _mm_setzero_ps(); }
    static QD_SIMD_INLINE V splat(float x) { return _mm_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
    // v > low ? v : low, and v < high ? v : high (a NaN lands on the bound).
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm_max_ps(v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm_min_ps(v, high); }
    // All ones in the lanes where v > 0 (not where v is not a number).
    static QD_SIMD_INLINE V positive(V v) { return _mm_cmpgt_ps(v, _mm_setzero_ps()); }
    // Whether no lane of a mask of positive() is set.
    static QD_SIMD_INLINE bool none(V mask) { return _mm_movemask_ps(mask) == 0; }
    // The lanes of yes where mask is set and of no elsewhere, bit for bit.
    static QD_SIMD_INLINE V select(V mask, V yes, V no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    }
    // For vector K of four-component pixels (W / 4 pixels), the value of
    // each of its pixels from v (one value per pixel) in that pixel's four
    // lanes; here pixel K.
    template <int K>
    static QD_SIMD_INLINE V spread(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)); }

    // W components from p.
    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        if constexpr (std::is_same_v<T, float>) {
            return _mm_loadu_ps(p);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m128i z = _mm_setzero_si128();
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z));
        } else {
            static_assert(std::is_same_v<T, unsigned char>);
            std::int32_t word;
            std::memcpy(&word, p, 4);
            const __m128i z = _mm_setzero_si128();
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), z), z));
        }
    }
    // 16 components from p into 16 / W vectors.
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i z = _mm_setzero_si128();
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_unpacklo_epi8(x, z), hi = _mm_unpackhi_epi8(x, z);
            out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, z));
            out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, z));
            out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, z));
            out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, z));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m128i z = _mm_setzero_si128();
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * h));
                out[2 * h] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, z));
                out[2 * h + 1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(x, z));
            }
        } else {
            QD_SIMD_UNROLL
            for (int v = 0; v < 4; ++v) out[v] = _mm_loadu_ps(p + 4 * v);
        }
    }
    // Integer components from values already within T's range (whole
    // numbers are not required: they truncate toward zero).
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm_storeu_ps(p, v);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), words(_mm_cvttps_epi32(v), _mm_setzero_si128()));
        } else {
            const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
            const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
            std::memcpy(p, &word, 4);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i a = _mm_packs_epi32(_mm_cvttps_epi32(in[0]), _mm_cvttps_epi32(in[1]));
            const __m128i b = _mm_packs_epi32(_mm_cvttps_epi32(in[2]), _mm_cvttps_epi32(in[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * h),
                                 words(_mm_cvttps_epi32(in[2 * h]), _mm_cvttps_epi32(in[2 * h + 1])));
        } else {
            QD_SIMD_UNROLL
            for (int v = 0; v < 4; ++v) _mm_storeu_ps(p + 4 * v, in[v]);
        }
    }
    // W vectors of W lanes: element i of vector j goes to element j of
    // vector i.
    static QD_SIMD_INLINE void transpose(V* v) { _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]); }

    // Four-component pixels of W / 4 rows side by side (here one row: b is
    // not read): pixels q .. q + 3, and pixel 0 alone.
    template <class T>
    static QD_SIMD_INLINE void widen_pairs4(const T* a, const T*, V* out) { widen16(a, out); }
    template <class T>
    static QD_SIMD_INLINE V widen_pair(const T* a, const T*) { return widen(a); }
    template <class T>
    static QD_SIMD_INLINE void narrow_pairs4(T* a, T*, const V* in) { narrow16(a, in); }
    template <class T>
    static QD_SIMD_INLINE void narrow_pair(T* a, T*, V v) { narrow(a, v); }

private:
    // 0 .. 32768 as unsigned 16-bit words: SSE2 packs only with signed
    // saturation, so the values go down by 32768 and their top bit back up.
    static QD_SIMD_INLINE __m128i words(__m128i a, __m128i b) {
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
        return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
    }
};

using Isa_Baseline = Isa_Sse2;

QD_SIMD_AVX2_BEGIN

// Eight floats with AVX2.
struct Isa_Avx2 {
    using V = __m256;
    static constexpr int W = 8;
    static QD_SIMD_INLINE V zero() { return _mm256_setzero_ps(); }
    static QD_SIMD_INLINE V splat(float x) { return _mm256_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm256_max_ps(v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm256_min_ps(v, high); }
    static QD_SIMD_INLINE V positive(V v) { return _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ); }
    static QD_SIMD_INLINE bool none(V mask) { return _mm256_movemask_ps(mask) == 0; }
    static QD_SIMD_INLINE V select(V mask, V yes, V no) { return _mm256_blendv_ps(no, yes, mask); }
    // Vector K holds pixels 2K and 2K + 1.
    template <int K>
    static QD_SIMD_INLINE V spread(V v) {
        return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(2 * K, 2 * K, 2 * K, 2 * K, 2 * K + 1, 2 * K + 1,
                                                             2 * K + 1, 2 * K + 1));
    }

    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        if constexpr (std::is_same_v<T, float>)
            return _mm256_loadu_ps(p);
        else if constexpr (std::is_same_v<T, unsigned short>)
            return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        else
            return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) {
        out[0] = widen(p);
        out[1] = widen(p + 8);
    }
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm256_storeu_ps(p, v);
        } else {
            const __m256i i = _mm256_cvttps_epi32(v);
            const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
            if constexpr (std::is_same_v<T, unsigned short>)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            // Words of a and b interleave by 128-bit halves; put them back
            // in order before the bytes.
            const __m256i w = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_cvttps_epi32(in[0]), _mm256_cvttps_epi32(in[1])), 0xd8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
        } else {
            narrow(p, in[0]);
            narrow(p + 8, in[1]);
        }
    }
    static QD_SIMD_INLINE void transpose(V* v) {
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
        const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
        const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
        const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xee);
        const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xee);
        const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xee);
        v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
        v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
        v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
        v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
        v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
        v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
        v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
        v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
    }

    // Four-component pixels of two rows a and b side by side: a vector holds
    // pixel q of a in its low half and pixel q of b in its high half.
    // Pixels q .. q + 3:
    template <class T>
    static QD_SIMD_INLINE void widen_pairs4(const T* a, const T* b, V* out) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            const __m128i lo = _mm_unpacklo_epi32(x, y), hi = _mm_unpackhi_epi32(x, y);
            out[0] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(lo));
            out[1] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)));
            out[2] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(hi));
            out[3] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * h));
                const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * h));
                out[2 * h] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpacklo_epi64(x, y)));
                out[2 * h + 1] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpackhi_epi64(x, y)));
            }
        } else {
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) out[q] = widen_pair(a + 4 * q, b + 4 * q);
        }
    }
    // Pixel 0 of a and of b.
    template <class T>
    static QD_SIMD_INLINE V widen_pair(const T* a, const T* b) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            std::int32_t x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y))));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)))));
        } else {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
        }
    }
    // The reverse, from values already within T's range. The packing
    // instructions work within 128-bit halves, which keeps a and b apart.
    template <class T>
    static QD_SIMD_INLINE void narrow_pairs4(T* a, T* b, const V* in) {
        if constexpr (std::is_same_v<T, float>) {
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) narrow_pair(a + 4 * q, b + 4 * q, in[q]);
        } else {
            const __m256i w01 = _mm256_packus_epi32(_mm256_cvttps_epi32(in[0]), _mm256_cvttps_epi32(in[1]));
            const __m256i w23 = _mm256_packus_epi32(_mm256_cvttps_epi32(in[2]), _mm256_cvttps_epi32(in[3]));
            if constexpr (std::is_same_v<T, unsigned short>) {
                store_halves(a, b, w01);
                store_halves(a + 8, b + 8, w23);
            } else {
                store_halves(a, b, _mm256_packus_epi16(w01, w23));
            }
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow_pair(T* a, T* b, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm_storeu_ps(a, _mm256_castps256_ps128(v));
            _mm_storeu_ps(b, _mm256_extractf128_ps(v, 1));
        } else {
            const __m256i i = _mm256_cvttps_epi32(v);
            __m256i w = _mm256_packus_epi32(i, i);
            if constexpr (std::is_same_v<T, unsigned short>) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(w));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(w, 1));
            } else {
                w = _mm256_packus_epi16(w, w);
                const std::int32_t x = _mm_cvtsi128_si32(_mm256_castsi256_si128(w));
                const std::int32_t y = _mm_cvtsi128_si32(_mm256_extracti128_si256(w, 1));
                std::memcpy(a, &x, 4);
                std::memcpy(b, &y, 4);
            }
        }
    }

private:
    template <class T>
    static QD_SIMD_INLINE void store_halves(T* a, T* b, __m256i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
    }
};

QD_SIMD_AVX2_END

QD_SIMD_TARGET_BEGIN("avx2,avx512f")

// Sixteen floats with AVX-512: only what the engines with a copy for it
// use, and only to run once use_avx512() said yes. The bounds are the masked
// forms with every lane set: GCC 12 takes the plain ones' undefined start
// for an uninitialised read.
struct Isa_Avx512 {
    using V = __m512;
    static constexpr int W = 16;
    static QD_SIMD_INLINE V splat(float x) { return _mm512_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm512_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm512_mask_max_ps(v, 0xffff, v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm512_mask_min_ps(v, 0xffff, v, high); }
};

QD_SIMD_TARGET_END

#else

// Four floats with the compilers' vector extensions, conversions one
// component at a time: for processors without SSE2 intrinsics.
struct Isa_Generic {
    using V = F4;
    static constexpr int W = 4;
    static QD_SIMD_INLINE V zero() { return V{}; }
    static QD_SIMD_INLINE V splat(float x) { return V{x, x, x, x}; }
    static QD_SIMD_INLINE V load(const float* p) { V v; load_to(v, p); return v; }
    static QD_SIMD_INLINE void store(float* p, V v) { store_from(p, v); }
    static QD_SIMD_INLINE V at_least(V v, V low) { return v > low ? v : low; }
    static QD_SIMD_INLINE V at_most(V v, V high) { return v < high ? v : high; }
    static QD_SIMD_INLINE V positive(V v) { return bits<V>(v > zero()); }
    static QD_SIMD_INLINE bool none(V mask) {
        const I4 m = bits<I4>(mask);
        return (m[0] | m[1] | m[2] | m[3]) == 0;
    }
    static QD_SIMD_INLINE V select(V mask, V yes, V no) {
        const I4 m = bits<I4>(mask);
        return bits<V>((m & bits<I4>(yes)) | (~m & bits<I4>(no)));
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
        for (int i = 0; i < 4; ++i) t[i] = V{v[0][i], v[1][i], v[2][i], v[3][i]};
        for (int i = 0; i < 4; ++i) v[i] = t[i];
    }

    // Four-component pixels of W / 4 rows side by side (here one row: b is
    // not read): pixels q .. q + 3, and pixel 0 alone.
    template <class T>
    static QD_SIMD_INLINE void widen_pairs4(const T* a, const T*, V* out) { widen16(a, out); }
    template <class T>
    static QD_SIMD_INLINE V widen_pair(const T* a, const T*) { return widen(a); }
    template <class T>
    static QD_SIMD_INLINE void narrow_pairs4(T* a, T*, const V* in) { narrow16(a, in); }
    template <class T>
    static QD_SIMD_INLINE void narrow_pair(T* a, T*, V v) { narrow(a, v); }
};

using Isa_Baseline = Isa_Generic;

#endif

} // namespace qd::simd
