// Byte tables applied to runs of 8-bit pixels with the processor's byte
// permutes, for the kernels whose 8-bit output is a table lookup of each
// component. The sanitizer builds keep to the callers' plain loops, so that
// they check every load and store.
#pragma once

#include <cstdint>

#include "kernels/isa/isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if !defined(__has_feature)
#define QD_BYTE_LOOKUP_HAS_FEATURE(x) 0
#else
#define QD_BYTE_LOOKUP_HAS_FEATURE(x) __has_feature(x)
#endif
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !QD_BYTE_LOOKUP_HAS_FEATURE(address_sanitizer) && !QD_BYTE_LOOKUP_HAS_FEATURE(thread_sanitizer)
#define QD_BYTE_LOOKUP_PLAIN 0
#else
#define QD_BYTE_LOOKUP_PLAIN 1
#endif

namespace qd::simd {

// Byte tables applied to a run of 8-bit pixels, byte k of every pixel
// through tables[k], 64 bytes at a time where the processor has byte
// permutes (AVX-512 VBMI): four 64-byte permutes and three blends replace
// sixty-four loads. Returns how many leading bytes it wrote (a multiple of
// 64, 0 without those instructions); the caller does the rest.
#if QD_BYTE_LOOKUP_PLAIN == 0 && defined(__x86_64__)
#define QD_BYTE_PERMUTES 1
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline std::int64_t
lookup_bytes_vbmi(const unsigned char* source, unsigned char* destination, std::int64_t bytes,
                  const unsigned char* const tables[4]) {
    // Byte k of each pixel.
    const __mmask64 at1 = 0x2222222222222222ull, at2 = 0x4444444444444444ull, at3 = 0x8888888888888888ull;
    const __m512i a0 = _mm512_loadu_si512(tables[0]), a1 = _mm512_loadu_si512(tables[0] + 64),
                  a2 = _mm512_loadu_si512(tables[0] + 128), a3 = _mm512_loadu_si512(tables[0] + 192);
    const __m512i b0 = _mm512_loadu_si512(tables[1]), b1 = _mm512_loadu_si512(tables[1] + 64),
                  b2 = _mm512_loadu_si512(tables[1] + 128), b3 = _mm512_loadu_si512(tables[1] + 192);
    std::int64_t done = 0;
    if (tables[1] == tables[2] && tables[2] == tables[3]) {
        // Red, green and blue share a table (the rgb curve alone).
        for (; done + 64 <= bytes; done += 64) {
            const __m512i index = _mm512_loadu_si512(source + done);
            const __mmask64 upper = _mm512_movepi8_mask(index); // entries 128 .. 255
            const __m512i first = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(a0, index, a1),
                                                         _mm512_permutex2var_epi8(a2, index, a3));
            const __m512i rest = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(b0, index, b1),
                                                        _mm512_permutex2var_epi8(b2, index, b3));
            _mm512_storeu_si512(destination + done, _mm512_mask_blend_epi8(at1 | at2 | at3, first, rest));
        }
        return done;
    }
    const __m512i c0 = _mm512_loadu_si512(tables[2]), c1 = _mm512_loadu_si512(tables[2] + 64),
                  c2 = _mm512_loadu_si512(tables[2] + 128), c3 = _mm512_loadu_si512(tables[2] + 192);
    const __m512i d0 = _mm512_loadu_si512(tables[3]), d1 = _mm512_loadu_si512(tables[3] + 64),
                  d2 = _mm512_loadu_si512(tables[3] + 128), d3 = _mm512_loadu_si512(tables[3] + 192);
    for (; done + 64 <= bytes; done += 64) {
        const __m512i index = _mm512_loadu_si512(source + done);
        const __mmask64 upper = _mm512_movepi8_mask(index);
        __m512i out = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(a0, index, a1),
                                             _mm512_permutex2var_epi8(a2, index, a3));
        out = _mm512_mask_blend_epi8(at1, out,
                                     _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(b0, index, b1),
                                                            _mm512_permutex2var_epi8(b2, index, b3)));
        out = _mm512_mask_blend_epi8(at2, out,
                                     _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(c0, index, c1),
                                                            _mm512_permutex2var_epi8(c2, index, c3)));
        out = _mm512_mask_blend_epi8(at3, out,
                                     _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(d0, index, d1),
                                                            _mm512_permutex2var_epi8(d2, index, d3)));
        _mm512_storeu_si512(destination + done, out);
    }
    return done;
}
#else
#define QD_BYTE_PERMUTES 0
#endif

inline std::int64_t lookup_bytes(const unsigned char* source, unsigned char* destination, std::int64_t bytes,
                                 const unsigned char* const tables[4]) {
#if QD_BYTE_PERMUTES
    if (byte_permutes_allowed()) return lookup_bytes_vbmi(source, destination, bytes, tables);
#else
    (void)source;
    (void)destination;
    (void)bytes;
    (void)tables;
#endif
    return 0;
}

} // namespace qd::simd
