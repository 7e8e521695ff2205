// The colour-curves kernel of Kelvaro: eight input-to-output curves applied to
// every pixel one after the other (or, for "invert all", their inverses in the
// opposite order), mixed with the input by "master". Rows run in one band per
// worker thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "gui/common/curve_table.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/isa/isa.h"
#include "kernels/byte_lookup.h"
#include "kernels/simd_math.h"
#include "util/finite_float.h"
#include "util/memory.h"
#include "util/thread_iteration.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if !defined(__has_feature)
#define QD_KELVARO_HAS_FEATURE(x) 0
#else
#define QD_KELVARO_HAS_FEATURE(x) __has_feature(x)
#endif
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !QD_KELVARO_HAS_FEATURE(address_sanitizer) && !QD_KELVARO_HAS_FEATURE(thread_sanitizer)
#define QD_KELVARO_STREAMING 1
#else
#define QD_KELVARO_STREAMING 0
#endif

namespace qd {

namespace kelvaro {

// Channel numbers: the order of the effect's "channel" items.
inline constexpr int brightness = 0;
inline constexpr int saturation = 1;
inline constexpr int hue = 2;
inline constexpr int rgb = 3;
inline constexpr int red = 4;
inline constexpr int green = 5;
inline constexpr int blue = 6;
inline constexpr int alpha = 7;
inline constexpr int channels = 8;

// Hue values beyond this many turns keep no fraction of a turn in single
// precision; holding the hue table inside it keeps every angle, and every
// difference between neighbouring entries, finite.
inline constexpr float hue_limit = 16777216.0f;

// v limited to low .. high, a NaN landing on low: positions built from such
// values always index inside their table.
inline float clamp_low_first(float v, float low, float high) {
    v = v > low ? v : low;
    return v < high ? v : high;
}

// Finite input and finite curves give finite output: a product or a sum
// that overflows stands at the largest float of its sign, and the steps that
// combine components (brightness, saturation, hue) take them held to a
// sixteenth of that, where their sums and rotations stay finite. Ordinary
// values pass both unchanged.
inline constexpr float combine_limit = finite_float_max / 16.0f;
inline float finite(float v) { return clamp_low_first(v, -finite_float_max, finite_float_max); }
inline float combinable(float v) { return clamp_low_first(v, -combine_limit, combine_limit); }

// The length of (a, b, c), in double where the squares overflow a float.
inline float finite_length(float a, float b, float c) {
    const float length = std::sqrt(c * c + (b * b + a * a));
    if (length <= finite_float_max) return length;
    const double wa = a, wb = b, wc = c;
    return finite_float(std::sqrt(wc * wc + (wb * wb + wa * wa)));
}

// A hue curve's value made finite and held inside hue_limit.
inline float bounded_hue(float y) {
    if (!(y == y)) return 0.0f;
    return y < -hue_limit ? -hue_limit : (y > hue_limit ? hue_limit : y);
}

// The table read at a position between entries: the two neighbouring
// entries interpolated linearly, the upper one held inside the table. At a
// whole position this is the entry itself.
inline float table_lookup(const float* table, float position, std::int64_t entries) {
    const float p = clamp_low_first(position, 0.0f, static_cast<float>(entries - 1));
    const auto i = static_cast<std::int64_t>(p);
    const std::int64_t j = i + 1 < entries ? i + 1 : entries - 1;
    const float frac = p - static_cast<float>(i);
    return table[i] + (table[j] - table[i]) * frac;
}

// table_lookup of n positions, and the entries at n whole positions given
// as floats or as integers: eight lanes at a time with the AVX2 gathers,
// each lane computing table_lookup's operations. The sanitizer builds read
// the tables plainly, so that they check every load.
#if QD_KELVARO_STREAMING && QD_SIMD_X86
#define QD_KELVARO_GATHERS 1
QD_SIMD_AVX2_BEGIN
inline void lookup_run_avx2(const float* table, const float* positions, float* values, std::int64_t n,
                            std::int64_t entries) {
    const __m256 top = _mm256_set1_ps(static_cast<float>(entries - 1));
    const __m256i last = _mm256_set1_epi32(static_cast<std::int32_t>(entries - 1));
    const __m256i one = _mm256_set1_epi32(1);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 p = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(positions + i), _mm256_setzero_ps()), top);
        const __m256i low = _mm256_cvttps_epi32(p);
        const __m256i high = _mm256_min_epi32(_mm256_add_epi32(low, one), last);
        const __m256 a = _mm256_i32gather_ps(table, low, 4);
        const __m256 b = _mm256_i32gather_ps(table, high, 4);
        const __m256 frac = _mm256_sub_ps(p, _mm256_cvtepi32_ps(low));
        _mm256_storeu_ps(values + i, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), frac)));
    }
    for (; i < n; ++i) values[i] = table_lookup(table, positions[i], entries);
}
inline void entries_run_avx2(const float* table, const float* whole, float* values, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(values + i, _mm256_i32gather_ps(table, _mm256_cvttps_epi32(_mm256_loadu_ps(whole + i)), 4));
    for (; i < n; ++i) values[i] = table[static_cast<std::int32_t>(whole[i])];
}
inline void entries_run_avx2(const float* table, const std::int32_t* whole, float* values, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(values + i, _mm256_i32gather_ps(
                                         table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(whole + i)), 4));
    for (; i < n; ++i) values[i] = table[whole[i]];
}

// The components of n pixels (n a multiple of 8; 8 or 16 bits, in stored
// order) as floats by stored place, and, where `chains` is set, the entry of
// each component's chain: the widening and entries_run of the four-lane
// code, eight pixels at a time.
template <class T>
inline void load_components_avx2(const T* pixels, std::int64_t n, float* const stored[4], const float* const* chains,
                                 float* const values[4]) {
    for (std::int64_t i = 0; i < n; i += 8) {
        __m256i c[4];
        if constexpr (sizeof(T) == 1) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * i));
            const __m256i byte = _mm256_set1_epi32(0xff);
            c[0] = _mm256_and_si256(v, byte);
            c[1] = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
            c[2] = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
            c[3] = _mm256_srli_epi32(v, 24);
        } else {
            // Each pixel is two double words: components 0 and 1, then 2 and 3.
            const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            const __m256i low = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * i)), order);
            const __m256i high = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * i + 16)), order);
            const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
            const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
            const __m256i word = _mm256_set1_epi32(0xffff);
            c[0] = _mm256_and_si256(first, word);
            c[1] = _mm256_srli_epi32(first, 16);
            c[2] = _mm256_and_si256(second, word);
            c[3] = _mm256_srli_epi32(second, 16);
        }
        for (int k = 0; k < 4; ++k) {
            _mm256_storeu_ps(stored[k] + i, _mm256_cvtepi32_ps(c[k]));
            if (chains != nullptr) _mm256_storeu_ps(values[k] + i, _mm256_i32gather_ps(chains[k], c[k], 4));
        }
    }
}

// n pixels (n a multiple of 8) from their results by stored place, mixed
// with the stored components by master and held to whole numbers in
// 0 .. max: the four-lane output code, eight pixels at a time.
template <class T>
inline void store_components_avx2(const float* const values[4], const float* const stored[4], float master,
                                  float max, T* pixels, std::int64_t n) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(max);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 share = _mm256_set1_ps(master);
    for (std::int64_t i = 0; i < n; i += 8) {
        __m256i c[4];
        for (int k = 0; k < 4; ++k) {
            __m256 v = _mm256_loadu_ps(values[k] + i);
            if (master != 1.0f) {
                const __m256 source = _mm256_loadu_ps(stored[k] + i);
                v = _mm256_add_ps(source, _mm256_mul_ps(share, _mm256_sub_ps(v, source)));
            }
            v = _mm256_min_ps(_mm256_max_ps(v, zero), top);
            v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, half), zero), top);
            c[k] = _mm256_cvttps_epi32(v);
        }
        if constexpr (sizeof(T) == 1) {
            const __m256i v = _mm256_or_si256(_mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 8)),
                                              _mm256_or_si256(_mm256_slli_epi32(c[2], 16), _mm256_slli_epi32(c[3], 24)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 4 * i), v);
        } else {
            const __m256i first = _mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 16));
            const __m256i second = _mm256_or_si256(c[2], _mm256_slli_epi32(c[3], 16));
            const __m256i low = _mm256_unpacklo_epi32(first, second);
            const __m256i high = _mm256_unpackhi_epi32(first, second);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 4 * i), _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 4 * i + 16),
                                _mm256_permute2x128_si256(low, high, 0x31));
        }
    }
}
QD_SIMD_AVX2_END

// With AVX-512, a table of 256 entries (the 8-bit curves and chains) fits in
// sixteen registers, and eight two-register permutes with seven blends read
// sixteen entries at once, far sooner than gathers do. The entries move as
// bits and the interpolation is lookup_run_avx2's, so the values are the same.
#define QD_KELVARO_AVX512 __attribute__((target("avx2,avx512f")))
inline constexpr std::int64_t permuted_entries = 256;

inline bool use_permutes(std::int64_t entries) { return entries == permuted_entries && simd::use_avx512(); }

QD_KELVARO_AVX512 QD_SIMD_INLINE __m512 permuted_entries_at(const __m512 t[16], __m512i index) {
    const __mmask16 bit5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
    const __mmask16 bit6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
    const __mmask16 bit7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
    // Written out, so that the table stays in registers. q_k: entries 64k .. 64k + 63.
    const __m512 q0 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(t[0], index, t[1]),
                                           _mm512_permutex2var_ps(t[2], index, t[3]));
    const __m512 q1 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(t[4], index, t[5]),
                                           _mm512_permutex2var_ps(t[6], index, t[7]));
    const __m512 q2 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(t[8], index, t[9]),
                                           _mm512_permutex2var_ps(t[10], index, t[11]));
    const __m512 q3 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(t[12], index, t[13]),
                                           _mm512_permutex2var_ps(t[14], index, t[15]));
    return _mm512_mask_blend_ps(bit7, _mm512_mask_blend_ps(bit6, q0, q1), _mm512_mask_blend_ps(bit6, q2, q3));
}

QD_KELVARO_AVX512 QD_SIMD_INLINE void load_permuted(const float* table, __m512 t[16]) {
    QD_SIMD_UNROLL
    for (int k = 0; k < 16; ++k) t[k] = _mm512_loadu_ps(table + 16 * k);
}

// lookup_run_avx2 and entries_run_avx2 of a 256-entry table, sixteen lanes
// at a time; the rest of the run goes to them.
QD_KELVARO_AVX512 inline void lookup_run_avx512(const float* table, const float* positions, float* values,
                                               std::int64_t n) {
    __m512 t[16];
    load_permuted(table, t);
    const __m512 top = _mm512_set1_ps(static_cast<float>(permuted_entries - 1));
    const __m512i last = _mm512_set1_epi32(static_cast<std::int32_t>(permuted_entries - 1));
    const __m512i one = _mm512_set1_epi32(1);
    // The masked forms with every lane set: GCC 12 takes the plain ones'
    // undefined start for an uninitialised read.
    const __mmask16 all = 0xffff;
    const __m512 zero = _mm512_setzero_ps();
    const __m512i none = _mm512_setzero_si512();
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 p =
            _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, _mm512_loadu_ps(positions + i), zero), top);
        const __m512i low = _mm512_mask_cvttps_epi32(none, all, p);
        const __m512i high = _mm512_mask_min_epi32(none, all, _mm512_add_epi32(low, one), last);
        const __m512 a = permuted_entries_at(t, low);
        const __m512 b = permuted_entries_at(t, high);
        const __m512 frac = _mm512_sub_ps(p, _mm512_mask_cvtepi32_ps(zero, all, low));
        _mm512_storeu_ps(values + i, _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), frac)));
    }
    if (i < n) lookup_run_avx2(table, positions + i, values + i, n - i, permuted_entries);
}
// lookup_run_avx2 of a larger table, sixteen lanes at a time: each lane's
// two neighbouring entries come in one 64-bit element of a gather, half the
// elements of gathering them apart. The pair read for the last entry starts
// one before it, so that it stays inside the table.
QD_KELVARO_AVX512 inline void lookup_pairs_run_avx512(const float* table, const float* positions, float* values,
                                                     std::int64_t n, std::int64_t entries) {
    const __mmask16 all = 0xffff; // see lookup_run_avx512
    const __m512 zero = _mm512_setzero_ps();
    const __m512i none = _mm512_setzero_si512();
    const __m512 top = _mm512_set1_ps(static_cast<float>(entries - 1));
    const __m512i last = _mm512_set1_epi32(static_cast<std::int32_t>(entries - 1));
    const __m512i before_last = _mm512_set1_epi32(static_cast<std::int32_t>(entries - 2));
    // Lanes 0 .. 7 of the pairs in the first register, 8 .. 15 in the second:
    // first and second entries of every pair.
    const __m512i firsts = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i seconds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const auto* pairs = reinterpret_cast<const long long*>(table);
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 p =
            _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, _mm512_loadu_ps(positions + i), zero), top);
        const __m512i low = _mm512_mask_cvttps_epi32(none, all, p);
        const __m512i start = _mm512_mask_min_epi32(none, all, low, before_last);
        const __m256i start_high = _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), 0xf, start, 1);
        const __m256i start_low = _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), 0xf, start, 0);
        const __m512i lower = _mm512_mask_i32gather_epi64(none, 0xff, start_low, pairs, 4);
        const __m512i upper = _mm512_mask_i32gather_epi64(none, 0xff, start_high, pairs, 4);
        const __m512 first = _mm512_castsi512_ps(_mm512_permutex2var_epi32(lower, firsts, upper));
        const __m512 b = _mm512_castsi512_ps(_mm512_permutex2var_epi32(lower, seconds, upper));
        // At the last entry the pair starts one early: both neighbours are
        // its second entry.
        const __m512 a = _mm512_mask_blend_ps(_mm512_cmpeq_epi32_mask(low, last), first, b);
        const __m512 frac = _mm512_sub_ps(p, _mm512_mask_cvtepi32_ps(zero, all, low));
        _mm512_storeu_ps(values + i, _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), frac)));
    }
    if (i < n) lookup_run_avx2(table, positions + i, values + i, n - i, entries);
}
QD_KELVARO_AVX512 QD_SIMD_INLINE __m512i whole_lanes(const float* whole) {
    return _mm512_mask_cvttps_epi32(_mm512_setzero_si512(), 0xffff, _mm512_loadu_ps(whole));
}
QD_KELVARO_AVX512 QD_SIMD_INLINE __m512i whole_lanes(const std::int32_t* whole) { return _mm512_loadu_si512(whole); }
template <class Index>
QD_KELVARO_AVX512 inline void entries_run_avx512(const float* table, const Index* whole, float* values,
                                                std::int64_t n) {
    __m512 t[16];
    load_permuted(table, t);
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(values + i, permuted_entries_at(t, whole_lanes(whole + i)));
    if (i < n) entries_run_avx2(table, whole + i, values + i, n - i);
}
// entries_run_avx2 of a larger table, sixteen lanes at a time.
template <class Index>
QD_KELVARO_AVX512 inline void gathered_entries_run_avx512(const float* table, const Index* whole, float* values,
                                                         std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(values + i,
                         _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, whole_lanes(whole + i), table, 4));
    if (i < n) entries_run_avx2(table, whole + i, values + i, n - i);
}
// store_components_avx2 of 8-bit pixels, sixteen at a time; the rest of
// the run goes to it.
QD_KELVARO_AVX512 inline void store_bytes_avx512(const float* const values[4], const float* const stored[4],
                                                float master, float max, unsigned char* pixels, std::int64_t n) {
    const __mmask16 all = 0xffff; // see lookup_run_avx512
    const __m512 zero = _mm512_setzero_ps();
    const __m512 top = _mm512_set1_ps(max);
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 share = _mm512_set1_ps(master);
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i c[4];
        for (int k = 0; k < 4; ++k) {
            __m512 v = _mm512_loadu_ps(values[k] + i);
            if (master != 1.0f) {
                const __m512 source = _mm512_loadu_ps(stored[k] + i);
                v = _mm512_add_ps(source, _mm512_mul_ps(share, _mm512_sub_ps(v, source)));
            }
            v = _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, v, zero), top);
            v = _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, _mm512_add_ps(v, half), zero), top);
            c[k] = _mm512_mask_cvttps_epi32(_mm512_setzero_si512(), all, v);
        }
        const __m512i none = _mm512_setzero_si512();
        const __m512i v = _mm512_or_si512(
            _mm512_or_si512(c[0], _mm512_mask_slli_epi32(none, all, c[1], 8)),
            _mm512_or_si512(_mm512_mask_slli_epi32(none, all, c[2], 16), _mm512_mask_slli_epi32(none, all, c[3], 24)));
        _mm512_storeu_si512(pixels + 4 * i, v);
    }
    if (i < n) {
        const float* const rest_values[4] = {values[0] + i, values[1] + i, values[2] + i, values[3] + i};
        const float* const rest_stored[4] = {stored[0] + i, stored[1] + i, stored[2] + i, stored[3] + i};
        store_components_avx2(rest_values, rest_stored, master, max, pixels + 4 * i, n - i);
    }
}

// Sixteen 16-bit pixels as four vectors of double words, one for each
// stored component. Each pixel is two double words: components 0 and 1,
// then 2 and 3.
QD_KELVARO_AVX512 QD_SIMD_INLINE void split_words(const std::uint16_t* pixels, __m512i c[4]) {
    const __m512i a = _mm512_loadu_si512(pixels);
    const __m512i b = _mm512_loadu_si512(pixels + 32);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i first = _mm512_permutex2var_epi32(a, even, b);
    const __m512i second = _mm512_permutex2var_epi32(a, odd, b);
    const __m512i word = _mm512_set1_epi32(0xffff);
    // The masked forms with every lane set: see lookup_run_avx512.
    const __m512i none = _mm512_setzero_si512();
    c[0] = _mm512_and_si512(first, word);
    c[1] = _mm512_mask_srli_epi32(none, 0xffff, first, 16);
    c[2] = _mm512_and_si512(second, word);
    c[3] = _mm512_mask_srli_epi32(none, 0xffff, second, 16);
}

// split_words the other way: sixteen 16-bit pixels from two vectors of
// double words, `first` holding components 0 and 1 of each pixel (low word,
// high word), `second` components 2 and 3, stored at `pixels`, with
// streaming stores where `stream` is set (`pixels` then on a 64-byte
// boundary).
QD_KELVARO_AVX512 QD_SIMD_INLINE void store_word_pairs(__m512i first, __m512i second, std::uint16_t* pixels,
                                                       bool stream) {
    const __m512i low_order = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high_order = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512i low = _mm512_permutex2var_epi32(first, low_order, second);
    const __m512i high = _mm512_permutex2var_epi32(first, high_order, second);
    if (stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels), low);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels + 32), high);
    } else {
        _mm512_storeu_si512(pixels, low);
        _mm512_storeu_si512(pixels + 32, high);
    }
}

// load_components_avx2 of 16-bit pixels, sixteen at a time (n a multiple
// of 16).
QD_KELVARO_AVX512 inline void load_words_avx512(const std::uint16_t* pixels, std::int64_t n, float* const stored[4],
                                               const float* const* chains, float* const values[4]) {
    const __m512 zero = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < n; i += 16) {
        __m512i c[4];
        split_words(pixels + 4 * i, c);
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) {
            _mm512_storeu_ps(stored[k] + i, _mm512_mask_cvtepi32_ps(zero, 0xffff, c[k]));
            if (chains != nullptr)
                _mm512_storeu_ps(values[k] + i, _mm512_mask_i32gather_ps(zero, 0xffff, c[k], chains[k], 4));
        }
    }
}

// n 16-bit pixels (n a multiple of 16), each component through its table
// (a gather of the double word at the entry, of which the low word is the
// entry: every table is followed by at least one more word), those at the
// places set in `plain` held to 0 .. top instead. Written with streaming
// stores where `stream` is set (`destination` then on a 64-byte boundary).
QD_KELVARO_AVX512 inline void table_pixels_avx512(const std::uint16_t* source, std::uint16_t* destination,
                                                 std::int64_t n, const std::uint16_t* const tables[4],
                                                 unsigned plain, std::uint32_t top, bool stream) {
    const __m512i none = _mm512_setzero_si512();
    const __m512i word = _mm512_set1_epi32(0xffff);
    const __m512i limit = _mm512_set1_epi32(static_cast<std::int32_t>(top));
    for (std::int64_t i = 0; i < n; i += 16) {
        __m512i c[4];
        split_words(source + 4 * i, c);
        __m512i o[4];
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k)
            o[k] = (plain >> k & 1) != 0 ? _mm512_mask_min_epu32(none, 0xffff, c[k], limit)
                                         : _mm512_mask_i32gather_epi32(none, 0xffff, c[k], tables[k], 2);
        const __m512i first =
            _mm512_or_si512(_mm512_and_si512(o[0], word), _mm512_mask_slli_epi32(none, 0xffff, o[1], 16));
        const __m512i second =
            _mm512_or_si512(_mm512_and_si512(o[2], word), _mm512_mask_slli_epi32(none, 0xffff, o[3], 16));
        store_word_pairs(first, second, destination + 4 * i, stream);
    }
}

// store_components_avx2 of 16-bit pixels, sixteen at a time (n a multiple
// of 16), with streaming stores where `stream` is set (`pixels` then on a
// 64-byte boundary).
QD_KELVARO_AVX512 inline void store_words_avx512(const float* const values[4], const float* const stored[4],
                                                float master, float max, std::uint16_t* pixels, std::int64_t n,
                                                bool stream) {
    const __mmask16 all = 0xffff; // see lookup_run_avx512
    const __m512 zero = _mm512_setzero_ps();
    const __m512i none = _mm512_setzero_si512();
    const __m512 top = _mm512_set1_ps(max);
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 share = _mm512_set1_ps(master);
    for (std::int64_t i = 0; i < n; i += 16) {
        __m512i c[4];
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) {
            __m512 v = _mm512_loadu_ps(values[k] + i);
            if (master != 1.0f) {
                const __m512 source = _mm512_loadu_ps(stored[k] + i);
                v = _mm512_add_ps(source, _mm512_mul_ps(share, _mm512_sub_ps(v, source)));
            }
            v = _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, v, zero), top);
            v = _mm512_mask_min_ps(zero, all, _mm512_mask_max_ps(zero, all, _mm512_add_ps(v, half), zero), top);
            c[k] = _mm512_mask_cvttps_epi32(none, all, v);
        }
        const __m512i first = _mm512_or_si512(c[0], _mm512_mask_slli_epi32(none, all, c[1], 16));
        const __m512i second = _mm512_or_si512(c[2], _mm512_mask_slli_epi32(none, all, c[3], 16));
        store_word_pairs(first, second, pixels + 4 * i, stream);
    }
}

// The streaming middle of write_output, a 64-byte line at a time: bytes
// from `source` to `destination` (on a line boundary) in whole lines.
// Returns how many it wrote.
QD_KELVARO_AVX512 inline std::int64_t stream_lines_avx512(unsigned char* destination, const unsigned char* source,
                                                         std::int64_t bytes) {
    std::int64_t done = 0;
    for (; done + 64 <= bytes; done += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(destination + done), _mm512_loadu_si512(source + done));
    return done;
}
#undef QD_KELVARO_AVX512
#else
#define QD_KELVARO_GATHERS 0
#endif

inline void lookup_run(const float* table, const float* positions, float* values, std::int64_t n,
                       std::int64_t entries) {
#if QD_KELVARO_GATHERS
    if (simd::use_avx2()) {
        if (use_permutes(entries)) return lookup_run_avx512(table, positions, values, n);
        if (entries > permuted_entries && simd::use_avx512())
            return lookup_pairs_run_avx512(table, positions, values, n, entries);
        return lookup_run_avx2(table, positions, values, n, entries);
    }
#endif
    for (std::int64_t i = 0; i < n; ++i) values[i] = table_lookup(table, positions[i], entries);
}

// The entries at n whole positions of a table of `entries` entries.
template <class Index>
inline void entries_run(const float* table, const Index* whole, float* values, std::int64_t n, std::int64_t entries) {
#if QD_KELVARO_GATHERS
    if (simd::use_avx2()) {
        if (use_permutes(entries)) return entries_run_avx512(table, whole, values, n);
        if (entries > permuted_entries && simd::use_avx512())
            return gathered_entries_run_avx512(table, whole, values, n);
        return entries_run_avx2(table, whole, values, n);
    }
#else
    (void)entries;
#endif
    for (std::int64_t i = 0; i < n; ++i) values[i] = table[static_cast<std::int32_t>(whole[i])];
}

// The colour-wide steps of the 8 and 16-bit runs, on the widest vectors the
// processor runs (Kelvaro/kelvaro_colour_engine.h).
inline constexpr std::int64_t colour_run_capacity = 256;
// And those of the float runs, on the same vectors.
inline constexpr std::int64_t float_run_capacity = 256;

#define QD_SIMD_ENGINE "Kelvaro/kelvaro_colour_engine.h"
#include "kernels/simd_engines.h"

#if QD_SIMD_X86
// Sixteen lanes where the processor has AVX-512; not among the engines of
// every kernel, as the other engines have no use for it.
QD_SIMD_TARGET_BEGIN("avx2,avx512f")
namespace avx512 {
using Isa = simd::Isa_Avx512;
#include "Kelvaro/kelvaro_colour_engine.h"
} // namespace avx512
QD_SIMD_TARGET_END

// The AVX-512 copy takes the whole vectors of sixteen, the AVX2 copy the
// eight lanes after them of a run that ends halfway through one: each lane
// computes on its own, so the split changes no bit.
#define QD_KELVARO_COLOUR_STEP(step)                                                                       \
    inline void step(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries, \
                     float max) {                                                                          \
        if (simd::use_avx2()) {                                                                            \
            if (!simd::use_avx512()) return avx2::step(R, G, B, n, table, entries, max);                   \
            const std::int64_t wide = n / 16 * 16;                                                         \
            if (wide > 0) avx512::step(R, G, B, wide, table, entries, max);                                \
            if (wide < n) avx2::step(R + wide, G + wide, B + wide, n - wide, table, entries, max);         \
            return;                                                                                        \
        }                                                                                                  \
        baseline::step(R, G, B, n, table, entries, max);                                                   \
    }
#else
#define QD_KELVARO_COLOUR_STEP(step)                                                                       \
    inline void step(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries, \
                     float max) {                                                                          \
        baseline::step(R, G, B, n, table, entries, max);                                                   \
    }
#endif
QD_KELVARO_COLOUR_STEP(brighten_run)
QD_KELVARO_COLOUR_STEP(saturate_run)
QD_KELVARO_COLOUR_STEP(rotate_hue_run)
#undef QD_KELVARO_COLOUR_STEP

// The float runs' steps, n a multiple of 16: each lane computes on its own,
// so the instruction set changes no bit.
#if QD_SIMD_X86
#define QD_KELVARO_FLOAT_STEP(step)                                                                        \
    inline void step(float* R, float* G, float* B, std::int64_t n, const Curve_Evaluator& curve) {        \
        if (simd::use_avx2()) return simd::use_avx512() ? avx512::step(R, G, B, n, curve)                   \
                                                        : avx2::step(R, G, B, n, curve);                    \
        baseline::step(R, G, B, n, curve);                                                                 \
    }
#else
#define QD_KELVARO_FLOAT_STEP(step)                                                                        \
    inline void step(float* R, float* G, float* B, std::int64_t n, const Curve_Evaluator& curve) {        \
        baseline::step(R, G, B, n, curve);                                                                 \
    }
#endif
QD_KELVARO_FLOAT_STEP(float_brighten_run)
QD_KELVARO_FLOAT_STEP(float_saturate_run)
QD_KELVARO_FLOAT_STEP(float_hue_run)
#undef QD_KELVARO_FLOAT_STEP

#if QD_SIMD_X86
// The float runs' pixels apart into their components by stored place and
// back, sixteen pixels at a time (n a multiple of 16), where the processor
// has AVX-512: the components move as bits, and the mix with master is the
// four-lane code's operations, so the values are the same.
QD_SIMD_TARGET_BEGIN("avx2,avx512f")
inline void split_float_pixels_avx512(const float* pixels, std::int64_t n, float* const places[4]) {
    // Components 0 and 1, and 2 and 3, of eight pixels in two registers.
    const __m512i low = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i high = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    constexpr __mmask16 all = 0xffff; // masked forms: see Isa_Avx512
    for (std::int64_t i = 0; i < n; i += 16) {
        const float* p = pixels + 4 * i;
        const __m512 a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16);
        const __m512 c = _mm512_loadu_ps(p + 32), d = _mm512_loadu_ps(p + 48);
        const __m512 ab01 = _mm512_permutex2var_ps(a, low, b), ab23 = _mm512_permutex2var_ps(a, high, b);
        const __m512 cd01 = _mm512_permutex2var_ps(c, low, d), cd23 = _mm512_permutex2var_ps(c, high, d);
        _mm512_storeu_ps(places[0] + i, _mm512_maskz_shuffle_f32x4(all, ab01, cd01, 0x44));
        _mm512_storeu_ps(places[1] + i, _mm512_maskz_shuffle_f32x4(all, ab01, cd01, 0xee));
        _mm512_storeu_ps(places[2] + i, _mm512_maskz_shuffle_f32x4(all, ab23, cd23, 0x44));
        _mm512_storeu_ps(places[3] + i, _mm512_maskz_shuffle_f32x4(all, ab23, cd23, 0xee));
    }
}
inline void join_float_pixels_avx512(const float* const values[4], const float* const sources[4], float master,
                                     std::int64_t n, float* pixels) {
    // Pixel j's component k from the two registers of split's layout.
    const __m512i first = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
    const __m512i second = _mm512_setr_epi32(4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31);
    constexpr __mmask16 all = 0xffff; // masked forms: see Isa_Avx512
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 lowest = _mm512_set1_ps(-finite_float_max), highest = _mm512_set1_ps(finite_float_max);
    const __m512 m = _mm512_set1_ps(master);
    for (std::int64_t i = 0; i < n; i += 16) {
        __m512 v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm512_loadu_ps(values[k] + i);
            if (master != 1.0f) {
                const __m512 source = _mm512_loadu_ps(sources[k] + i);
                __m512 change = _mm512_sub_ps(v[k], source);
                change = _mm512_mask_min_ps(change, all, _mm512_mask_max_ps(change, all, change, lowest), highest);
                const __m512 mixed = _mm512_add_ps(source, _mm512_mul_ps(m, change));
                v[k] = _mm512_mask_min_ps(mixed, all, _mm512_mask_max_ps(mixed, all, mixed, zero), one);
            }
        }
        const __m512 ab01 = _mm512_maskz_shuffle_f32x4(all, v[0], v[1], 0x44);
        const __m512 cd01 = _mm512_maskz_shuffle_f32x4(all, v[0], v[1], 0xee);
        const __m512 ab23 = _mm512_maskz_shuffle_f32x4(all, v[2], v[3], 0x44);
        const __m512 cd23 = _mm512_maskz_shuffle_f32x4(all, v[2], v[3], 0xee);
        float* p = pixels + 4 * i;
        _mm512_storeu_ps(p, _mm512_permutex2var_ps(ab01, first, ab23));
        _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(ab01, second, ab23));
        _mm512_storeu_ps(p + 32, _mm512_permutex2var_ps(cd01, first, cd23));
        _mm512_storeu_ps(p + 48, _mm512_permutex2var_ps(cd01, second, cd23));
    }
}
QD_SIMD_TARGET_END
#endif

// Output rows beyond this many bytes are written past the caches: a frame
// that large leaves them before anyone reads it again, and the stores then
// need not read each line of the output first.
inline constexpr std::int64_t stream_output_bytes = std::int64_t{1} << 20;

// Copies a computed run of output bytes into the output row, with streaming
// stores for its 16-byte aligned middle when `stream` is set (whole 64-byte
// lines of it at once with AVX-512). The sanitizer builds copy plainly, so
// that they check every store.
inline void write_output(void* destination, const void* source, std::int64_t bytes, bool stream) {
#if QD_KELVARO_STREAMING
    if (stream) {
        auto* d = static_cast<unsigned char*>(destination);
        const auto* s = static_cast<const unsigned char*>(source);
        std::int64_t head = static_cast<std::int64_t>((16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15);
        if (head > bytes) head = bytes;
        std::memcpy(d, s, static_cast<std::size_t>(head));
        d += head;
        s += head;
        bytes -= head;
#if QD_KELVARO_GATHERS
        if (simd::use_avx2() && simd::use_avx512()) {
            for (; bytes >= 16 && (reinterpret_cast<std::uintptr_t>(d) & 63) != 0; bytes -= 16, d += 16, s += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            const std::int64_t lines = stream_lines_avx512(d, s, bytes);
            d += lines;
            s += lines;
            bytes -= lines;
        }
#endif
        for (; bytes >= 16; bytes -= 16, d += 16, s += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        std::memcpy(d, s, static_cast<std::size_t>(bytes));
        return;
    }
#else
    (void)stream;
#endif
    std::memcpy(destination, source, static_cast<std::size_t>(bytes));
}

// Byte tables applied to runs of 8-bit pixels (kernels/byte_lookup.h).
using simd::lookup_bytes;

// Makes a band's streaming stores visible before the band is reported done.
inline void finish_output() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace kelvaro

namespace kelvaro {

// The kernel's work for one component type, compiled once for both host
// channel orders: pixels are read by stored place, and the order (which
// place holds red, green, blue and alpha) comes with the settings.
template <class T>
class Engine {
public:
    // The memory type of a stored pixel; its components mean what the order
    // says.
    using Core = Pixel_Argb_Of<T>;
    using Traits = Pixel_Traits<Core>;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    static constexpr std::int64_t max_whole = static_cast<std::int64_t>(Traits::max_value);
    static constexpr std::int64_t pixel_size = sizeof(Core);
    // Entries of each curve table: every value a component can hold.
    static constexpr std::int64_t entries =
        is_float ? 0 : (sizeof(T) == 1 ? curve_table_entries_8 : curve_table_entries_16);
    // The output pixel of the integer instances, packed in stored order.
    using Packed = std::conditional_t<sizeof(T) == 1, std::uint32_t, std::uint64_t>;
    using Pixel = float[4];

    // Everything of a run but the layers.
    struct Settings {
        Channel_Order order; // the places of the components in the stored pixel
        bool invert_all = false;
        // Indexed by channel (kelvaro::brightness .. kelvaro::alpha).
        const Control_Point* control_points[kelvaro::channels] = {};
        std::int64_t control_point_count[kelvaro::channels] = {}; // 0 switches a channel off
        float* lut[kelvaro::channels] = {};                       // set by execute (8 and 16 bits)
        float master = 1.0f; // share of the curves' result; 1 = no mix with the input
        // Set by execute (8 and 16 bits), indexed by stored component: the
        // curves that act on one component alone, run ahead of time for
        // every value it can take. With no brightness, saturation or hue
        // curve, output_lut holds each component's whole result; otherwise
        // component_lut holds its red/green/blue/rgb/alpha chain (applied to
        // the stored value, or in the inverse order to the rounded one).
        const T* output_lut[4] = {};
        // The stored place whose output_lut holds every value held to
        // 0 .. max (a component no curve changes), -1 for none; and all
        // such places, bit c for place c.
        int plain_component = -1;
        unsigned plain_components = 0;
        const float* component_lut[4] = {};
        bool stream_output = false;
        // Set by execute (floats), indexed by channel: each active curve
        // prepared for many inputs (curve_evaluator).
        const Curve_Evaluator* evaluators = nullptr;
    };

    // Where the component tables of a set lie in their block: table c of
    // four slots serves component c (alpha, red, green, blue) and those
    // whose curves compute the same function; `written` entries of each.
    struct Table_Layout {
        bool per_component = false; // tables of components, else of floats
        int owner[4] = {};          // the slot whose table component c reads
        std::int64_t written = 0;
    };

    // Tables of one execute in blocks of the render's memory, held until
    // execute returns, and the record that refers to them.
    struct Tables {
        std::shared_ptr<Mapped_Memory> curve_block;
        std::shared_ptr<Mapped_Memory> component_block;
        Table_Layout layout;
        Settings in;
    };

    // What each row call reads: the settings and the two layers.
    struct Frame {
        Settings in;
        Layer<Core> input;
        Layer<Core> output; // the input's width and height
    };

    // The kernel on input and output.
    static void execute_frame(Render_Context rc, const Settings& in, const Layer<Core>& input,
                              const Layer<Core>& output) {
        const std::int64_t iterations = rc.thread_count(output.height);
        Tables tables;
        tables.in = in;
        std::vector<Curve_Evaluator> evaluators;
        if constexpr (!is_float) {
            auto timing = rc.timing_entry("init lut", 0);
            tables = kept_tables(rc, in);
        } else {
            // Each curve prepared on a worker of its own: each depends on its
            // curve alone.
            evaluators.resize(kelvaro::channels);
            int curves[kelvaro::channels];
            long count = 0;
            for (int k = 0; k < kelvaro::channels; ++k)
                if (active(in, k)) curves[count++] = k;
            const auto prepare = [&](const Iteration& it) {
                const int k = curves[it.index];
                evaluators[static_cast<std::size_t>(k)] = curve_evaluator(in, k);
            };
            if (count > 1 && rc.iterate) {
                rc.iterate(count, prepare);
            } else {
                for (long i = 0; i < count; ++i) {
                    Iteration it{};
                    it.index = i;
                    prepare(it);
                }
            }
            tables.in.evaluators = evaluators.data();
        }
        tables.in.stream_output = output.height * output.width * pixel_size >= kelvaro::stream_output_bytes;
        cpu_kernel_launch(iterations, in.invert_all ? &cpu_row_inverse : &cpu_row, rc, Frame{tables.in, input, output});
    }

    // A float render's curve prepared for many inputs: it follows the
    // curve in double precision (evaluate_curve_precise), which its cells
    // fit far better than evaluate_curve's single-precision cube roots.
    static Curve_Evaluator curve_evaluator(const Settings& in, int channel) {
        return Curve_Evaluator(in.control_points[channel], in.control_point_count[channel], 1.0f,
                               Curve_Evaluator::Reference::precise);
    }

    // The tables of the few table sets built last, for the renders that
    // follow with the same curves (a clip's frames one after another):
    // building them is a large share of a 16-bit render. A set is found by
    // all its tables depend on, the nodes compared bit for bit.
    static constexpr std::size_t kept_table_sets = 4;

    struct Table_Key {
        Channel_Order order;
        bool invert_all = false;
        std::uint32_t master = 0; // its bits, where the tables hold the mix
        std::int64_t counts[kelvaro::channels] = {};
        std::vector<Control_Point> nodes; // every active channel's, in turn

        bool operator==(const Table_Key& other) const {
            return order == other.order && invert_all == other.invert_all && master == other.master &&
                   std::memcmp(counts, other.counts, sizeof counts) == 0 && nodes.size() == other.nodes.size() &&
                   (nodes.empty() ||
                    std::memcmp(nodes.data(), other.nodes.data(), nodes.size() * sizeof nodes[0]) == 0);
        }
    };

    static Table_Key table_key(const Settings& in) {
        Table_Key key;
        key.order = in.order;
        key.invert_all = in.invert_all;
        if (!active(in, kelvaro::brightness) && !active(in, kelvaro::saturation) && !active(in, kelvaro::hue))
            std::memcpy(&key.master, &in.master, sizeof key.master);
        for (int k = 0; k < kelvaro::channels; ++k) {
            if (!active(in, k)) continue;
            key.counts[k] = in.control_point_count[k];
            key.nodes.insert(key.nodes.end(), in.control_points[k], in.control_points[k] + key.counts[k]);
        }
        return key;
    }

    // A table set kept for later renders, in the plug-in's own memory: the
    // active channels' curve tables one after another, and the component
    // tables' written entries slot after slot.
    struct Kept_Tables {
        Table_Key key;
        Table_Layout layout;
        int plain_component = -1;
        unsigned plain_components = 0;
        std::vector<float> curves;
        std::vector<unsigned char> components;
    };

    // The bytes of the component tables' slot c that a set writes.
    static std::int64_t slot_bytes(const Table_Layout& layout) {
        return layout.written * static_cast<std::int64_t>(layout.per_component ? sizeof(T) : sizeof(float));
    }

    // The tables for `in`, in blocks of the render's memory: copied from a
    // set kept from an earlier render with the same key, or built and kept.
    template <class Self = Engine>
    static Tables kept_tables(const Render_Context& rc, const Settings& in)
        requires(!is_float)
    {
        static std::mutex lock;
        static std::vector<std::shared_ptr<const Kept_Tables>> kept; // the most recent first
        Table_Key key = table_key(in);
        std::shared_ptr<const Kept_Tables> found;
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if ((*it)->key == key) {
                    std::rotate(kept.begin(), it, it + 1);
                    found = kept.front();
                    break;
                }
        }
        if (found) {
            Tables tables = place_tables(rc, in);
            const Table_Layout& layout = found->layout;
            const std::int64_t bytes = slot_bytes(layout);
            const std::int64_t tables_count = static_cast<std::int64_t>(found->curves.size()) / entries;
            auto* curves = static_cast<float*>(tables.curve_block->cpu_data());
            auto* components = static_cast<unsigned char*>(tables.component_block->cpu_data());
            std::int64_t slots = 0;
            std::int64_t slot_of[4] = {};
            for (int c = 0; c < 4; ++c)
                if (layout.owner[c] == c) slot_of[slots++] = c;
            int channel_of[kelvaro::channels] = {};
            for (int k = 0, t = 0; k < kelvaro::channels; ++k)
                if (active(in, k)) channel_of[t++] = k;
            const auto copy = [&](std::int64_t t) {
                if (t < tables_count) {
                    std::memcpy(curves + channel_of[t] * entries, found->curves.data() + t * entries,
                                static_cast<std::size_t>(entries) * sizeof(float));
                } else {
                    const std::int64_t c = slot_of[t - tables_count];
                    std::memcpy(components + c * table_bytes_of(layout),
                                found->components.data() + (t - tables_count) * bytes, static_cast<std::size_t>(bytes));
                }
            };
            // A table at a time, the large ones on the workers.
            if (entries > curve_table_entries_8)
                rc.iterate(static_cast<long>(tables_count + slots), [&](const Iteration& it) { copy(it.index); });
            else
                for (std::int64_t t = 0; t < tables_count + slots; ++t) copy(t);
            tables.in.plain_component = found->plain_component;
            tables.in.plain_components = found->plain_components;
            return tables;
        }
        Tables built = build_tables(rc, in);
        // Keeping the set is left out where the plug-in's memory runs out:
        // the render needs only its own blocks.
        try {
            auto keep = std::make_shared<Kept_Tables>();
            keep->key = std::move(key);
            keep->layout = built.layout;
            keep->plain_component = built.in.plain_component;
            keep->plain_components = built.in.plain_components;
            for (int k = 0; k < kelvaro::channels; ++k)
                if (active(in, k))
                    keep->curves.insert(keep->curves.end(), built.in.lut[k], built.in.lut[k] + entries);
            const auto* components = static_cast<const unsigned char*>(built.component_block->cpu_data());
            const std::int64_t bytes = slot_bytes(built.layout);
            for (int c = 0; c < 4; ++c)
                if (built.layout.owner[c] == c) {
                    const unsigned char* table = components + c * table_bytes_of(built.layout);
                    keep->components.insert(keep->components.end(), table, table + bytes);
                }
            const std::lock_guard<std::mutex> guard(lock);
            // A render at the same time may have kept the same set.
            if (std::none_of(kept.begin(), kept.end(), [&](const auto& set) { return set->key == keep->key; })) {
                kept.insert(kept.begin(), std::move(keep));
                if (kept.size() > kept_table_sets) kept.pop_back();
            }
        } catch (const std::bad_alloc&) {
        }
        return built;
    }

    // The bytes from one slot of the component tables to the next.
    static std::int64_t table_bytes_of(const Table_Layout& layout) {
        return entries * static_cast<std::int64_t>(layout.per_component ? sizeof(T) : sizeof(float));
    }

    // The two blocks of a table set, taken from the render's memory, and
    // the settings pointing into them: every channel's curve table at its
    // place in the first block (only the active ones are filled), and each
    // component's table in the second. Tables of components are followed
    // by a word that the wide lookups read past an entry, and that a slot
    // no component reads starts with: zeros.
    template <class Self = Engine>
    static Tables place_tables(const Render_Context& rc, const Settings& source)
        requires(!is_float)
    {
        Tables tables;
        tables.in = source;
        Settings& p = tables.in;
        tables.curve_block = rc.allocate(kelvaro::channels * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* luts = static_cast<float*>(tables.curve_block->cpu_data());
        for (int k = 0; k < kelvaro::channels; ++k) p.lut[k] = luts + k * entries;

        // Components whose curves compute one function share a table: those
        // that no curve acts on, and colours reached by rgb alone.
        Table_Layout& layout = tables.layout;
        int key[4];
        key[0] = active(p, kelvaro::alpha) ? 10 : 0;
        const int own[4] = {kelvaro::alpha, kelvaro::red, kelvaro::green, kelvaro::blue};
        for (int c = 1; c < 4; ++c)
            key[c] = active(p, own[c]) ? 10 + c : (active(p, kelvaro::rgb) ? 1 : 0);
        for (int c = 0; c < 4; ++c) {
            layout.owner[c] = c;
            for (int d = 0; d < c; ++d)
                if (key[d] == key[c]) {
                    layout.owner[c] = d;
                    break;
                }
        }
        layout.per_component =
            !active(p, kelvaro::brightness) && !active(p, kelvaro::saturation) && !active(p, kelvaro::hue);
        // The inverse order reaches the chains with values rounded to
        // 0 .. max, the forward order with every stored value.
        layout.written = layout.per_component || !source.invert_all ? entries : static_cast<std::int64_t>(max) + 1;

        tables.component_block = rc.allocate(4 * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* block = static_cast<unsigned char*>(tables.component_block->cpu_data());
        const std::int64_t table_bytes = table_bytes_of(layout);
        const int place[4] = {p.order.alpha, p.order.red, p.order.green, p.order.blue};
        for (int c = 0; c < 4; ++c) {
            unsigned char* table = block + layout.owner[c] * table_bytes;
            if (layout.per_component)
                p.output_lut[place[c]] = reinterpret_cast<const T*>(table);
            else
                p.component_lut[place[c]] = reinterpret_cast<const float*>(table);
            if (layout.per_component && layout.owner[c] != c) std::memset(block + c * table_bytes, 0, 64);
        }
        if (layout.per_component) std::memset(block + 4 * table_bytes, 0, 64);
        return tables;
    }

    // The curve tables of every active channel and the component tables,
    // the large ones built on the context's workers.
    // This and the other integer-only members below are templates, so that
    // the float instances leave them out when the class is compiled whole.
    template <class Self = Engine>
    static Tables build_tables(const Render_Context& rc, const Settings& source)
        requires(!is_float)
    {
        Tables tables = place_tables(rc, source);
        Settings& p = tables.in;
        int channel_of[kelvaro::channels] = {}; // of each active channel in turn
        std::int64_t curves = 0;
        for (int k = 0; k < kelvaro::channels; ++k)
            if (active(p, k)) channel_of[curves++] = k;
        // Every table in one launch: the entries past the last node cost
        // far less than those before it, and the blocks of all the tables
        // together keep the workers evenly busy.
        fill_table_in_blocks(rc, curves * entries, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t at = begin; at < end;) {
                const std::int64_t t = at / entries;
                const std::int64_t stop = end < (t + 1) * entries ? end : (t + 1) * entries;
                const int k = channel_of[t];
                const Control_Point* points = p.control_points[k];
                const std::int64_t count = p.control_point_count[k];
                float* table = p.lut[k];
                for (; at < stop; ++at) {
                    const std::int64_t i = at - t * entries;
                    const float y = evaluate_curve(points, count, curve_table_input(i, entries), 1.0f);
                    if (k == kelvaro::hue) {
                        table[i] = kelvaro::bounded_hue(y);
                    } else {
                        const float c = kelvaro::clamp_low_first(y, 0.0f, 1.0f);
                        table[i] = k == kelvaro::saturation ? c : c * max;
                    }
                }
            }
        });

        const Table_Layout& layout = tables.layout;
        const int place[4] = {p.order.alpha, p.order.red, p.order.green, p.order.blue};
        auto* block = static_cast<unsigned char*>(tables.component_block->cpu_data());
        const std::int64_t table_bytes = table_bytes_of(layout);
        const Settings& q = tables.in;
        if (layout.per_component) {
            // A grey pixel of value i runs every component through its own
            // chain at i, which is all a pixel's result depends on here.
            fill_table_in_blocks(rc, layout.written, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const T v = static_cast<T>(i);
                    const Core grey{{v, v, v, v}};
                    const Packed result = q.invert_all ? pixel<true>(grey, q) : pixel<false>(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (layout.owner[c] == c)
                            reinterpret_cast<T*>(block + c * table_bytes)[i] = component(result, place[c]);
                }
            });
            for (int c = 0; c < 4; ++c) {
                const T* table = p.output_lut[c];
                std::int64_t i = 0;
                while (i < entries && table[i] == static_cast<T>(i < max_whole ? i : max_whole)) ++i;
                if (i < entries) continue;
                if (p.plain_component < 0) p.plain_component = c;
                p.plain_components |= 1u << c;
            }
        } else {
            fill_table_in_blocks(rc, layout.written, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const float v = static_cast<float>(i);
                    Pixel grey = {v, v, v, v};
                    if (q.invert_all)
                        component_steps_inverse(grey, q);
                    else
                        component_steps(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (layout.owner[c] == c) reinterpret_cast<float*>(block + c * table_bytes)[i] = grey[place[c]];
                }
            });
        }
        return tables;
    }

    // --- the colour cores, step by step ------------------------------------

    static bool active(const Settings& in, int channel) { return in.control_point_count[channel] > 0; }

    // One curve applied to one component value: for floats without
    // prepared evaluators the curve in double precision, which they follow.
    static float curve(const Settings& in, int channel, float value) {
        if constexpr (is_float)
            return in.evaluators != nullptr
                       ? in.evaluators[channel](value)
                       : evaluate_curve_precise(in.control_points[channel], in.control_point_count[channel], value,
                                                1.0f);
        else
            return kelvaro::table_lookup(in.lut[channel], value, entries);
    }

    // Alpha, blue, green, red, then rgb on red, green and blue.
    static void component_steps(Pixel& p, const Settings& in) {
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        if (active(in, kelvaro::alpha)) p[ia] = curve(in, kelvaro::alpha, p[ia]);
        if (active(in, kelvaro::blue)) p[ib] = curve(in, kelvaro::blue, p[ib]);
        if (active(in, kelvaro::green)) p[ig] = curve(in, kelvaro::green, p[ig]);
        if (active(in, kelvaro::red)) p[ir] = curve(in, kelvaro::red, p[ir]);
        if (active(in, kelvaro::rgb)) {
            p[ir] = curve(in, kelvaro::rgb, p[ir]);
            p[ig] = curve(in, kelvaro::rgb, p[ig]);
            p[ib] = curve(in, kelvaro::rgb, p[ib]);
        }
    }

    // rgb on red, green and blue, then red, green, blue, alpha.
    static void component_steps_inverse(Pixel& p, const Settings& in) {
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        if (active(in, kelvaro::rgb)) {
            p[ir] = curve(in, kelvaro::rgb, p[ir]);
            p[ig] = curve(in, kelvaro::rgb, p[ig]);
            p[ib] = curve(in, kelvaro::rgb, p[ib]);
        }
        if (active(in, kelvaro::red)) p[ir] = curve(in, kelvaro::red, p[ir]);
        if (active(in, kelvaro::green)) p[ig] = curve(in, kelvaro::green, p[ig]);
        if (active(in, kelvaro::blue)) p[ib] = curve(in, kelvaro::blue, p[ib]);
        if (active(in, kelvaro::alpha)) p[ia] = curve(in, kelvaro::alpha, p[ia]);
    }

    // The mean moves to the curve's value; the proportions stay.
    static void brighten(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::brightness)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        const float m = ((kelvaro::combinable(R) + kelvaro::combinable(G)) + kelvaro::combinable(B)) / 3.0f;
        float f;
        if constexpr (is_float) {
            f = curve(in, kelvaro::brightness, m);
            if (m != 0.0f) f = kelvaro::finite(f / m);
        } else {
            const float mc = kelvaro::clamp_low_first(m, 0.0f, max);
            f = curve(in, kelvaro::brightness, mc);
            if (mc != 0.0f) f = f / mc;
        }
        R = kelvaro::finite(R * f);
        G = kelvaro::finite(G * f);
        B = kelvaro::finite(B * f);
    }

    // The distance from the grey level moves to the curve's value, as a share
    // of the largest that keeps every component at or above 0.
    static void saturate(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::saturation)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        // Grey has no direction to saturate in. Its mean can differ from its
        // components by rounding, so grey is told by the components.
        if (R == G && G == B) return;
        const float hR = kelvaro::combinable(R), hG = kelvaro::combinable(G), hB = kelvaro::combinable(B);
        const float m = ((hR + hG) + hB) / 3.0f;
        float dR = hR - m;
        float dG = hG - m;
        float dB = hB - m;
        const float len = kelvaro::finite_length(dR, dG, dB);
        if (len > 0.0f) {
            dR = dR / len;
            dG = dG / len;
            dB = dB / len;
        }
        if (m == 0.0f) return;
        const float mn = std::min(dB, std::min(dG, dR));
        if (!(mn < 0.0f)) return;
        const float t = len * (mn / (-m));
        float s;
        if constexpr (is_float)
            s = kelvaro::clamp_low_first(curve(in, kelvaro::saturation, t), 0.0f, 1.0f);
        else
            s = curve(in, kelvaro::saturation, kelvaro::clamp_low_first(t, 0.0f, 1.0f) * max);
        const float k = kelvaro::finite((-m) / mn) * s;
        R = kelvaro::finite(dR * k + m);
        G = kelvaro::finite(dG * k + m);
        B = kelvaro::finite(dB * k + m);
    }

    // Turns the hue to the curve's value at it, keeping the grey level and
    // the chroma length, through the hue curve's table or its points.
    static void hue_step(Pixel& p, const Settings& in) {
        if (!active(in, kelvaro::hue)) return;
        float& R = p[in.order.red];
        float& G = p[in.order.green];
        float& B = p[in.order.blue];
        // Grey keeps its level exactly (the formula below only comes close),
        // held at 0 from below as every result of this step is.
        if (R == G && G == B) {
            if (R < 0.0f) R = G = B = 0.0f;
            return;
        }
        const float hR = kelvaro::combinable(R), hG = kelvaro::combinable(G), hB = kelvaro::combinable(B);
        float u = (0.408248f * hG + 0.408248f * hR) - 0.816496f * hB;
        float v = 0.707107f * hR - 0.707107f * hG;
        const float l2 = u * u + v * v;
        float len = 0.0f;
        if (l2 != 0.0f) {
            len = std::sqrt(l2);
            if (!(len <= finite_float_max)) {
                const double wu = u, wv = v;
                len = finite_float(std::sqrt(wu * wu + wv * wv));
            }
            u = u / len;
            v = v / len;
        }
        // Rounding can put u just outside -1 .. 1.
        float h = simd::acos_one(kelvaro::clamp_low_first(u, -1.0f, 1.0f)) / 6.2831855f;
        if (v < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        float to; // the new hue
        if constexpr (is_float) {
            to = kelvaro::bounded_hue(curve(in, kelvaro::hue, h));
        } else {
            h = h < 1.0f ? h : 1.0f;
            to = curve(in, kelvaro::hue, max * h);
        }
        const float a = ((to - h) + h) * 6.2831855f;
        float sine, cosine;
        simd::sincos_one(a, sine, cosine);
        const float su = len * sine;
        const float cv = len * cosine;
        const float grey = ((hR + hG) + hB) * 0.57735026f * 0.57735026f;
        R = 0.707107f * su + (0.408248f * cv + grey);
        G = (0.408248f * cv + grey) - 0.707107f * su;
        B = -0.816496f * cv + grey;
        if (R < 0.0f) R = 0.0f;
        if (G < 0.0f) G = 0.0f;
        if (B < 0.0f) B = 0.0f;
    }

    // Each value a whole number in 0 .. max, for the lookups that follow.
    static void round_whole(Pixel& p) {
        for (float& v : p) v = static_cast<float>(static_cast<std::int32_t>(kelvaro::clamp_low_first(v + 0.5f, 0.0f, max)));
    }

    // Forward core: alpha, blue, green, red, rgb, hue, saturation, brightness.
    static void apply_curves(Pixel& p, const Settings& in) {
        component_steps(p, in);
        hue_step(p, in);
        saturate(p, in);
        brighten(p, in);
    }

    // Inverse core: brightness, saturation, hue, (rounding,) rgb, red, green,
    // blue, alpha.
    static void apply_curves_inverse(Pixel& p, const Settings& in) {
        brighten(p, in);
        saturate(p, in);
        hue_step(p, in);
        if constexpr (!is_float) round_whole(p);
        component_steps_inverse(p, in);
    }

    // --- pixels ---------------------------------------------------------------

    static void mix(Pixel& v, const Pixel& source, float master) {
        if (master != 1.0f)
            for (int c = 0; c < 4; ++c) v[c] = source[c] + master * kelvaro::finite(v[c] - source[c]);
    }

    static T to_component(float v) {
        return static_cast<T>(static_cast<std::int32_t>(
            kelvaro::clamp_low_first(kelvaro::clamp_low_first(v, 0.0f, max) + 0.5f, 0.0f, max)));
    }

    static Packed pack(const Pixel& v) {
        Packed out = 0;
        for (int c = 0; c < 4; ++c) out |= static_cast<Packed>(to_component(v[c])) << (8 * sizeof(T) * c);
        return out;
    }

    static T component(Packed packed, int c) { return static_cast<T>(packed >> (8 * sizeof(T) * c)); }

    static void load(const Core& stored, Pixel& p) {
        for (int c = 0; c < 4; ++c) p[c] = static_cast<float>(stored[c]);
    }

    // One stored pixel through the core of either order, mixed and packed.
    template <bool Inverse>
    static Packed pixel(const Core& stored, const Settings& in)
        requires(!is_float)
    {
        Pixel source, v;
        load(stored, source);
        load(stored, v);
        if constexpr (Inverse)
            apply_curves_inverse(v, in);
        else
            apply_curves(v, in);
        mix(v, source, in.master);
        return pack(v);
    }

    // The output pixel at (x, y), packed in stored order (component k in
    // bits 8k or 16k on), from the curve tables alone.
    template <class Self = Engine>
    static Packed cpu_pixel(const Layer<Core>& input, std::int64_t x, std::int64_t y, const Settings& in)
        requires(!is_float)
    {
        return pixel<false>(input.pixel(x, y), in);
    }
    template <class Self = Engine>
    static Packed cpu_pixel_inverse(const Layer<Core>& input, std::int64_t x, std::int64_t y, const Settings& in)
        requires(!is_float)
    {
        return pixel<true>(input.pixel(x, y), in);
    }

    // --- rows -----------------------------------------------------------------

    static void cpu_row(const Iteration& iteration, Render_Context rc, const Frame& frame) {
        rows<false>(iteration, rc, frame);
    }
    static void cpu_row_inverse(const Iteration& iteration, Render_Context rc, const Frame& frame) {
        rows<true>(iteration, rc, frame);
    }

private:
    // Pixels computed per run before they go to the output row; the
    // colour-wide steps take a run in parts, one step after the other.
    static constexpr std::int64_t run_pixels = 256;
    // Float pixels per run: the curves' evaluator sorts each run by segment,
    // which pays off over longer runs.
    static constexpr std::int64_t float_run_pixels = 256;

    template <bool Inverse>
    static void rows(const Iteration& iteration, Render_Context& rc, const Frame& frame) {
        const Layer<Core>& input = frame.input;
        const Layer<Core>& output = frame.output;
        const auto [begin, end] = iteration_range(iteration, output.height);
        if (begin >= end) return;
        // Only what both layers hold is read and written.
        const std::int64_t width = input.width < output.width ? input.width : output.width;
        const std::int64_t last = end < input.height ? end : input.height;
        for (std::int64_t y = begin; y < end; ++y) {
            if (y < last) row<Inverse>(input.row(y), output.row(y), width, frame.in);
            kelvaro::finish_output();
            rc.abort_check();
        }
    }

    template <bool Inverse>
    static void row(const Core* source, Core* destination, std::int64_t width, const Settings& in) {
        if constexpr (!is_float) {
            if (in.output_lut[0] != nullptr) {
                if constexpr (sizeof(T) == 2) {
                    component_row(source, destination, width, in);
                    return;
                }
                // Table lookups alone: longer runs, so that setting up the
                // wide lookups is paid rarely.
                constexpr std::int64_t long_run = 1024;
                Core results[long_run];
                for (std::int64_t x0 = 0; x0 < width; x0 += long_run) {
                    const std::int64_t n = width - x0 < long_run ? width - x0 : long_run;
                    component_run(source + x0, results, n, in);
                    kelvaro::write_output(destination + x0, results, n * pixel_size, in.stream_output);
                }
                return;
            }
        }
        constexpr std::int64_t run = is_float ? float_run_pixels : run_pixels;
        Core results[run];
        for (std::int64_t x0 = 0; x0 < width; x0 += run) {
            const std::int64_t n = width - x0 < run ? width - x0 : run;
            const Core* s = source + x0;
            std::int64_t direct = 0; // pixels written to the output row already
            if constexpr (is_float) {
                float_run<Inverse>(s, results, n, in);
            } else {
                direct = colour_run<Inverse>(s, results, n, in, destination + x0);
            }
            kelvaro::write_output(destination + x0 + direct, results + direct, (n - direct) * pixel_size,
                                  in.stream_output);
        }
    }

    // A 16-bit pixel's four components through their tables, packed in
    // stored order: one load of the pixel and four of the tables.
    // The component at place `Plain`, whose table holds each value held to
    // 0 .. max, is held there without a lookup.
    template <int C, int Plain>
    static std::uint64_t component_at(std::uint64_t p, const T* const t[4]) {
        constexpr std::uint64_t top = max_whole;
        const std::uint64_t v = (p >> (16 * C)) & 0xffff;
        if constexpr (C == Plain)
            return (v < top ? v : top) << (16 * C);
        else
            return static_cast<std::uint64_t>(t[C][v]) << (16 * C);
    }
    template <int Plain>
    static std::uint64_t component_pixel(const Core* s, const T* const t[4]) {
        std::uint64_t p;
        std::memcpy(&p, s, sizeof p);
        return component_at<0, Plain>(p, t) | component_at<1, Plain>(p, t) | component_at<2, Plain>(p, t) |
               component_at<3, Plain>(p, t);
    }

    // A row of 16-bit pixels through their tables, straight into the output:
    // two pixels a 16-byte streaming store where the output is streamed. Each
    // pixel is read before it is written, so the row may be its own output.
    template <class Self = Engine>
    static void component_row(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
#if QD_KELVARO_GATHERS
        if (simd::use_avx2() && simd::use_avx512()) {
            // Sixteen pixels at a time with gathers, from a 64-byte line of
            // the output on where it is streamed; the pixels before and
            // after as below.
            std::int64_t head = 0;
            if (in.stream_output)
                while (head < n && (reinterpret_cast<std::uintptr_t>(d + head) & 63) != 0) ++head;
            component_row_plain(s, d, head, in);
            const std::int64_t wide = (n - head) / 16 * 16;
            kelvaro::table_pixels_avx512(&s[head][0], &d[head][0], wide, in.output_lut, in.plain_components,
                                         static_cast<std::uint32_t>(max_whole), in.stream_output);
            s += head + wide;
            d += head + wide;
            n -= head + wide;
        }
#endif
        component_row_plain(s, d, n, in);
    }
    template <class Self = Engine>
    static void component_row_plain(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
        switch (in.plain_component) {
        case 0: return component_row<0>(s, d, n, in);
        case 1: return component_row<1>(s, d, n, in);
        case 2: return component_row<2>(s, d, n, in);
        case 3: return component_row<3>(s, d, n, in);
        default: return component_row<-1>(s, d, n, in);
        }
    }
    template <int Plain>
    static void component_row(const Core* s, Core* d, std::int64_t n, const Settings& in)
        requires(sizeof(T) == 2)
    {
        const T* const t[4] = {in.output_lut[0], in.output_lut[1], in.output_lut[2], in.output_lut[3]};
        std::int64_t i = 0;
#if QD_KELVARO_STREAMING
        if (in.stream_output) {
            for (; i < n && (reinterpret_cast<std::uintptr_t>(d + i) & 15) != 0; ++i) {
                const std::uint64_t o = component_pixel<Plain>(s + i, t);
                std::memcpy(d + i, &o, sizeof o);
            }
            for (; i + 2 <= n; i += 2) {
                const std::uint64_t first = component_pixel<Plain>(s + i, t);
                const std::uint64_t second = component_pixel<Plain>(s + i + 1, t);
                _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                                 _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first)));
            }
        }
#endif
        for (; i < n; ++i) {
            const std::uint64_t o = component_pixel<Plain>(s + i, t);
            std::memcpy(d + i, &o, sizeof o);
        }
    }

    // Every component through its own table.
    template <class Self = Engine>
    static void component_run(const Core* s, Core* results, std::int64_t n, const Settings& in) {
        std::int64_t i = 0;
        if constexpr (sizeof(T) == 1) {
            const unsigned char* tables[4] = {in.output_lut[0], in.output_lut[1], in.output_lut[2], in.output_lut[3]};
            i = kelvaro::lookup_bytes(reinterpret_cast<const unsigned char*>(s), reinterpret_cast<unsigned char*>(results),
                                      n * 4, tables) / 4;
        }
        const T* t0 = in.output_lut[0];
        const T* t1 = in.output_lut[1];
        const T* t2 = in.output_lut[2];
        const T* t3 = in.output_lut[3];
        for (; i < n; ++i) {
            const Core p = s[i];
            Core o;
            o[0] = t0[p[0]];
            o[1] = t1[p[1]];
            o[2] = t2[p[2]];
            o[3] = t3[p[3]];
            results[i] = o;
        }
    }

    // --- runs of pixels in arrays, four lanes at a time (the colour-wide
    // steps of 8 and 16 bits eight with AVX2, sixteen with AVX-512). Each
    // lane computes, operation for operation, what the one-pixel steps
    // above compute; the table reads run lane by lane in between, the arc
    // cosines, sines and cosines on the vector functions that the one-pixel
    // steps call a lane of.

    using F4 = simd::F4;
    using I4 = simd::I4;
    static constexpr std::int64_t lanes = 4;
    using Run = float[run_pixels];

    static F4 clamp4(F4 v, float low, float high) {
        return simd::at_most(simd::at_least(v, simd::splat(low)), simd::splat(high));
    }

    static F4 sqrt4(F4 v) {
#if defined(__SSE2__)
        return _mm_sqrt_ps(v);
#else
        for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
        return v;
#endif
    }

    // std::min's rule: b when b < a, else a.
    static F4 min4(F4 a, F4 b) { return b < a ? b : a; }

    static F4 at(const float* run, std::int64_t i) { return simd::load<F4>(run + i); }
    static void put(float* run, std::int64_t i, F4 v) { simd::store(run + i, v); }

    // Hue, saturation and brightness (or the other way round) on runs of
    // red, green and blue (8 and 16 bits), each step over the whole run in
    // the parts the steps take before the next step.
    template <bool Inverse>
    static void colour_steps(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        constexpr std::int64_t part = kelvaro::colour_run_capacity;
        const auto step = [&](int channel) {
            if (!active(in, channel)) return;
            const float* table = in.lut[channel];
            for (std::int64_t o = 0; o < n; o += part) {
                const std::int64_t m = n - o < part ? n - o : part;
                if (channel == kelvaro::brightness) kelvaro::brighten_run(R + o, G + o, B + o, m, table, entries, max);
                if (channel == kelvaro::saturation) kelvaro::saturate_run(R + o, G + o, B + o, m, table, entries, max);
                if (channel == kelvaro::hue) kelvaro::rotate_hue_run(R + o, G + o, B + o, m, table, entries, max);
            }
        };
        for (const int channel : {kelvaro::brightness, kelvaro::saturation, kelvaro::hue})
            step(Inverse ? channel : kelvaro::hue - channel);
    }

    // The runs of pixels when a brightness, saturation or hue curve is on:
    // the component tables, then the colour-wide steps. Returns how many of
    // the first pixels went straight to `destination`, the run's place in
    // the output row (written once every pixel is read), rather than to
    // `results`.
    template <bool Inverse>
    static std::int64_t colour_run(const Core* s, Core* results, std::int64_t n, const Settings& in,
                                   [[maybe_unused]] Core* destination) {
        // The stored components and the results, by stored place: the
        // loads and stores move components by place alone, and the order
        // only picks which runs the colour-wide steps see as red, green
        // and blue.
        alignas(64) Run C[4], S[4]; // whole 64-byte lines for the widest loads
        const float* const* chains = in.component_lut;
        static_assert(run_pixels % kelvaro::colour_run_capacity == 0 && kelvaro::colour_run_capacity % 16 == 0);
        const std::int64_t padded = (n + 7) / 8 * 8; // whole vectors of either width
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        float* const stored[4] = {S[0], S[1], S[2], S[3]};
        float* const by_place[4] = {C[0], C[1], C[2], C[3]}; // the results
        float* const A = C[ia];
        float* const R = C[ir];
        float* const G = C[ig];
        float* const B = C[ib];
        const float* const SA = S[ia];
        // Pixels read eight at a time (and their chains, forward).
        std::int64_t done = 0;
        // The chains' entries read after the loads, from `chained` on.
        std::int64_t chained = 0;
#if QD_KELVARO_GATHERS
        const bool wide = simd::use_avx2();
        if (wide) {
            done = n / 8 * 8;
            const bool gathered = !Inverse && !kelvaro::use_permutes(entries);
            const float* const* read = gathered ? chains : nullptr;
            std::int64_t sixteens = 0;
            if constexpr (sizeof(T) == 2) {
                if (simd::use_avx512()) {
                    sixteens = n / 16 * 16;
                    kelvaro::load_words_avx512(&s[0][0], sixteens, stored, read, by_place);
                }
            }
            if (sixteens < done) {
                float* const stored_rest[4] = {stored[0] + sixteens, stored[1] + sixteens, stored[2] + sixteens,
                                               stored[3] + sixteens};
                float* const values_rest[4] = {by_place[0] + sixteens, by_place[1] + sixteens, by_place[2] + sixteens,
                                               by_place[3] + sixteens};
                kelvaro::load_components_avx2(&s[sixteens][0], done - sixteens, stored_rest, read, values_rest);
            }
            chained = gathered ? done : 0;
        }
#endif
        const std::int64_t whole_groups = n / lanes * lanes;
        for (std::int64_t i = done; i < whole_groups; i += lanes) {
            F4 p[4];
            constexpr int per = simd::per_chunk<T> / 4; // pixels per 16 bytes
            for (int c = 0; c < 4 / per; ++c) simd::widen(&s[i + c * per][0], p + c * per);
            transpose4(p[0], p[1], p[2], p[3]);
            for (int k = 0; k < 4; ++k) put(stored[k], i, p[k]);
        }
        for (std::int64_t i = whole_groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) stored[k][i] = static_cast<float>(s[i][k]);
        // Lanes past the run compute on black and are not stored.
        for (std::int64_t i = n; i < padded; ++i)
            for (int k = 0; k < 4; ++k) S[k][i] = C[k][i] = 0.0f;
        if constexpr (!Inverse) {
            // Each stored component, a whole number, indexes its chain.
            for (int k = 0; k < 4; ++k)
                kelvaro::entries_run(chains[k], stored[k] + chained, by_place[k] + chained, n - chained, entries);
        }
        if constexpr (Inverse) {
            std::memcpy(R, S[ir], sizeof(Run));
            std::memcpy(G, S[ig], sizeof(Run));
            std::memcpy(B, S[ib], sizeof(Run));
            colour_steps<true>(R, G, B, padded, in);
            alignas(16) std::int32_t wa[run_pixels], wr[run_pixels], wg[run_pixels], wb[run_pixels];
            for (std::int64_t i = 0; i < padded; i += lanes) {
                simd::store(wa + i, __builtin_convertvector(clamp4(at(SA, i) + 0.5f, 0.0f, max), I4));
                simd::store(wr + i, __builtin_convertvector(clamp4(at(R, i) + 0.5f, 0.0f, max), I4));
                simd::store(wg + i, __builtin_convertvector(clamp4(at(G, i) + 0.5f, 0.0f, max), I4));
                simd::store(wb + i, __builtin_convertvector(clamp4(at(B, i) + 0.5f, 0.0f, max), I4));
            }
            kelvaro::entries_run(chains[ia], wa, A, padded, entries);
            kelvaro::entries_run(chains[ir], wr, R, padded, entries);
            kelvaro::entries_run(chains[ig], wg, G, padded, entries);
            kelvaro::entries_run(chains[ib], wb, B, padded, entries);
        } else {
            colour_steps<false>(R, G, B, padded, in);
        }
        const float master = in.master;
        float* const* outputs = by_place;
        std::int64_t written = 0;
        std::int64_t direct = 0;
#if QD_KELVARO_GATHERS
        if (wide) {
            written = n / 8 * 8;
            if constexpr (sizeof(T) == 1) {
                if (simd::use_avx512())
                    kelvaro::store_bytes_avx512(by_place, stored, master, max, &results[0][0], written);
                else
                    kelvaro::store_components_avx2(by_place, stored, master, max, &results[0][0], written);
            } else {
                std::int64_t sixteens = 0;
                if (simd::use_avx512()) {
                    // Straight to the output where it can take the stores.
                    sixteens = n / 16 * 16;
                    const bool stream = in.stream_output;
                    if (!stream || (reinterpret_cast<std::uintptr_t>(destination) & 63) == 0) {
                        kelvaro::store_words_avx512(by_place, stored, master, max, &destination[0][0], sixteens,
                                                    stream);
                        direct = sixteens;
                    } else {
                        kelvaro::store_words_avx512(by_place, stored, master, max, &results[0][0], sixteens, false);
                    }
                }
                if (sixteens < written) {
                    const float* const values_rest[4] = {by_place[0] + sixteens, by_place[1] + sixteens,
                                                         by_place[2] + sixteens, by_place[3] + sixteens};
                    const float* const stored_rest[4] = {stored[0] + sixteens, stored[1] + sixteens,
                                                         stored[2] + sixteens, stored[3] + sixteens};
                    kelvaro::store_components_avx2(values_rest, stored_rest, master, max, &results[sixteens][0],
                                                   written - sixteens);
                }
            }
        }
#endif
        for (std::int64_t i = written; i < padded; i += lanes) {
            F4 v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = at(outputs[k], i);
                if (master != 1.0f) {
                    const F4 source = at(stored[k], i);
                    v[k] = source + master * (v[k] - source);
                }
                // Whole numbers in 0 .. max once truncated.
                v[k] = clamp4(clamp4(v[k], 0.0f, max) + 0.5f, 0.0f, max);
            }
            transpose4(v[0], v[1], v[2], v[3]);
            if (i + lanes <= n) {
                constexpr int per = simd::per_chunk<T> / 4;
                for (int c = 0; c < 4 / per; ++c) simd::narrow(&results[i + c * per][0], v + c * per);
            } else {
                for (std::int64_t l = 0; l < n - i; ++l)
                    for (int k = 0; k < 4; ++k) results[i + l][k] = static_cast<T>(static_cast<std::int32_t>(v[l][k]));
            }
        }
        return direct;
    }

    // --- float runs: the one-pixel cores above, a lane per pixel, each
    // curve evaluated over the whole run at once. Every lane computes the
    // one-pixel steps' operations on the same evaluator values, so a run
    // gives the bits of the one-pixel cores on the evaluators.

    using Float_Run = float[float_run_pixels];

    static F4 finite4(F4 v) { return clamp4(v, -finite_float_max, finite_float_max); }
    static F4 combinable4(F4 v) { return clamp4(v, -kelvaro::combine_limit, kelvaro::combine_limit); }

    static void evaluate_run(const Settings& in, int channel, const float* x, float* y, std::int64_t n) {
        in.evaluators[channel].evaluate(x, y, n);
    }

    // hue_step, saturate and brighten over a run (floats), lanes as wide
    // as the processor runs.
    template <class Self = Engine>
    static void float_hue_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        kelvaro::float_hue_run(R, G, B, n, in.evaluators[kelvaro::hue]);
    }
    template <class Self = Engine>
    static void float_saturate_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        kelvaro::float_saturate_run(R, G, B, n, in.evaluators[kelvaro::saturation]);
    }
    template <class Self = Engine>
    static void float_brighten_run(float* R, float* G, float* B, std::int64_t n, const Settings& in) {
        kelvaro::float_brighten_run(R, G, B, n, in.evaluators[kelvaro::brightness]);
    }

    // The cores of either order over a run of float pixels, mixed and
    // stored.
    template <bool Inverse>
    static void float_run(const Core* s, Core* results, std::int64_t n, const Settings& in) {
        // The components by stored place, as they were read (S) and as the
        // curves change them (C). Both host orders keep red, green and
        // blue side by side, so that the rgb curve reads them in one go.
        alignas(16) float C[4][float_run_pixels];
        alignas(16) float S[4][float_run_pixels];
        const int ia = in.order.alpha, ir = in.order.red, ig = in.order.green, ib = in.order.blue;
        float* const R = C[ir];
        float* const G = C[ig];
        float* const B = C[ib];
        const int first_colour = ir < ib ? ir : ib;
        const bool side_by_side = (first_colour == 0 || first_colour == 1) && ig == first_colour + 1 &&
                                  (ir == first_colour + 2 || ib == first_colour + 2);
        // Whole vectors of the widest steps.
        static_assert(float_run_pixels <= kelvaro::float_run_capacity && float_run_pixels % 16 == 0);
        const std::int64_t padded = (n + 15) / 16 * 16;
        float* const by_place[4] = {S[0], S[1], S[2], S[3]};
        const std::int64_t whole_groups = n / lanes * lanes;
        std::int64_t wide = 0;
#if QD_SIMD_X86
        if (simd::use_avx512()) {
            wide = n / 16 * 16;
            if (wide > 0) kelvaro::split_float_pixels_avx512(&s[0][0], wide, by_place);
        }
#endif
        for (std::int64_t i = wide; i < whole_groups; i += lanes) {
            F4 p[4];
            for (int c = 0; c < 4; ++c) p[c] = simd::load<F4>(&s[i + c][0]);
            transpose4(p[0], p[1], p[2], p[3]);
            for (int k = 0; k < 4; ++k) put(by_place[k], i, p[k]);
        }
        for (std::int64_t i = whole_groups; i < n; ++i)
            for (int k = 0; k < 4; ++k) by_place[k][i] = s[i][k];
        // Lanes past the run compute on black and are not stored.
        for (std::int64_t i = n; i < padded; ++i) S[0][i] = S[1][i] = S[2][i] = S[3][i] = 0.0f;
        // Where each place's current value lies: as read (S) until a step
        // writes it into C. A curve reads S and writes C; the colour-wide
        // steps change red, green and blue in C.
        const float* now[4] = {S[0], S[1], S[2], S[3]};
        const auto own = [&](int place) {
            if (now[place] == C[place]) return;
            std::memcpy(C[place], S[place], sizeof(float) * static_cast<std::size_t>(padded));
            now[place] = C[place];
        };
        const auto curve_on = [&](int channel, int place) {
            evaluate_run(in, channel, now[place], C[place], padded);
            now[place] = C[place];
        };
        const auto rgb_curve = [&] {
            if (!active(in, kelvaro::rgb)) return;
            const int first = first_colour;
            if (padded == float_run_pixels && side_by_side && now[first] == now[first + 1] - float_run_pixels &&
                now[first + 1] == now[first + 2] - float_run_pixels) {
                evaluate_run(in, kelvaro::rgb, now[first], C[first], 3 * float_run_pixels);
                for (int place = first; place < first + 3; ++place) now[place] = C[place];
            } else {
                for (const int place : {ir, ig, ib}) curve_on(kelvaro::rgb, place);
            }
        };
        const auto own_curves = [&] {
            const std::pair<int, int> places[4] = {
                {kelvaro::alpha, ia}, {kelvaro::blue, ib}, {kelvaro::green, ig}, {kelvaro::red, ir}};
            for (const auto& [channel, place] : places)
                if (active(in, channel)) curve_on(channel, place);
        };
        const auto colours = [&] {
            own(ir);
            own(ig);
            own(ib);
        };
        if constexpr (Inverse) {
            if (active(in, kelvaro::brightness) || active(in, kelvaro::saturation) || active(in, kelvaro::hue))
                colours();
            if (active(in, kelvaro::brightness)) float_brighten_run(R, G, B, padded, in);
            if (active(in, kelvaro::saturation)) float_saturate_run(R, G, B, padded, in);
            if (active(in, kelvaro::hue)) float_hue_run(R, G, B, padded, in);
            rgb_curve();
            own_curves();
        } else {
            own_curves();
            rgb_curve();
            if (active(in, kelvaro::brightness) || active(in, kelvaro::saturation) || active(in, kelvaro::hue))
                colours();
            if (active(in, kelvaro::hue)) float_hue_run(R, G, B, padded, in);
            if (active(in, kelvaro::saturation)) float_saturate_run(R, G, B, padded, in);
            if (active(in, kelvaro::brightness)) float_brighten_run(R, G, B, padded, in);
        }
        const float master = in.master;
        const float* const outputs[4] = {now[0], now[1], now[2], now[3]};
#if QD_SIMD_X86
        if (wide > 0) kelvaro::join_float_pixels_avx512(outputs, by_place, master, wide, &results[0][0]);
#endif
        for (std::int64_t i = wide; i < padded; i += lanes) {
            F4 v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = at(outputs[k], i);
                if (master != 1.0f) {
                    const F4 source = at(by_place[k], i);
                    v[k] = clamp4(source + master * finite4(v[k] - source), 0.0f, 1.0f);
                }
            }
            transpose4(v[0], v[1], v[2], v[3]);
            // Whole groups by a fixed count: a loop of unknown length
            // becomes a string copy of the group, slow to start each time.
            if (n - i >= lanes) {
                for (int l = 0; l < lanes; ++l) simd::store(&results[i + l][0], v[l]);
                continue;
            }
            for (std::int64_t l = 0; l < n - i; ++l) simd::store(&results[i + l][0], v[l]);
        }
    }

    // Rows of a 4 x 4 block become its columns. The lanes move as integers,
    // which every compiler's shuffle takes.
    static void transpose4(F4& a, F4& b, F4& c, F4& d) {
        using simd::bits;
        const I4 ia4 = bits<I4>(a), ib4 = bits<I4>(b), ic4 = bits<I4>(c), id4 = bits<I4>(d);
        const I4 ab_low = QD_SIMD_SHUFFLE(ia4, ib4, 0, 4, 1, 5);
        const I4 ab_high = QD_SIMD_SHUFFLE(ia4, ib4, 2, 6, 3, 7);
        const I4 cd_low = QD_SIMD_SHUFFLE(ic4, id4, 0, 4, 1, 5);
        const I4 cd_high = QD_SIMD_SHUFFLE(ic4, id4, 2, 6, 3, 7);
        a = bits<F4>(I4(QD_SIMD_SHUFFLE(ab_low, cd_low, 0, 1, 4, 5)));
        b = bits<F4>(I4(QD_SIMD_SHUFFLE(ab_low, cd_low, 2, 3, 6, 7)));
        c = bits<F4>(I4(QD_SIMD_SHUFFLE(ab_high, cd_high, 0, 1, 4, 5)));
        d = bits<F4>(I4(QD_SIMD_SHUFFLE(ab_high, cd_high, 2, 3, 6, 7)));
    }
};

} // namespace kelvaro

template <class L, class Implementation>
class Kernel_Kelvaro;

// The kernel on layers of type L: the settings and the layers, handed to the
// one engine of L's component type with L's channel order.
template <class L>
class Kernel_Kelvaro<L, Implementation_Cpu>
    : public Kernel_Implementation<Implementation_Cpu>,
      public kelvaro::Engine<typename Pixel_Traits<typename L::core_type>::component_type> {
public:
    using Engine = kelvaro::Engine<typename Pixel_Traits<typename L::core_type>::component_type>;
    using Stored_Layer = Layer<typename Engine::Core>;
    using typename Engine::Packed;
    static_assert(Pixel_Traits<typename L::core_type>::components == 4);

    struct ParametersIn : Engine::Settings {
        L input;
        L output; // the input's width and height
        ParametersIn() { this->order = channel_order_of<typename L::core_type>; }
    };

    // Tables of one execute, and the record that refers to them.
    struct Tables {
        std::shared_ptr<Mapped_Memory> curve_block;
        std::shared_ptr<Mapped_Memory> component_block;
        ParametersIn in;
    };

    ParametersIn in;

    std::string name() override { return "Kelvaro"; }

    std::int64_t work_size() override {
        return (in.input.width * in.input.height + in.output.width * in.output.height) * L::pixel_size;
    }

    void execute(Render_Context rc) override {
        Engine::execute_frame(std::move(rc), in, layer_as<Stored_Layer>(in.input), layer_as<Stored_Layer>(in.output));
    }

    template <class Self = Kernel_Kelvaro>
    static Tables build_tables(const Render_Context& rc, const ParametersIn& source)
        requires(!Engine::is_float)
    {
        auto built = Engine::build_tables(rc, source);
        Tables tables{std::move(built.curve_block), std::move(built.component_block), source};
        static_cast<typename Engine::Settings&>(tables.in) = built.in;
        return tables;
    }

    // The output pixel at (x, y), packed in stored order (component k in
    // bits 8k or 16k on), from the curve tables alone.
    template <class Self = Kernel_Kelvaro>
    static Packed cpu_pixel(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!Engine::is_float)
    {
        return Engine::cpu_pixel(layer_as<Stored_Layer>(in.input), x, y, in);
    }
    template <class Self = Kernel_Kelvaro>
    static Packed cpu_pixel_inverse(std::int64_t x, std::int64_t y, const ParametersIn& in)
        requires(!Engine::is_float)
    {
        return Engine::cpu_pixel_inverse(layer_as<Stored_Layer>(in.input), x, y, in);
    }
};

} // namespace qd
