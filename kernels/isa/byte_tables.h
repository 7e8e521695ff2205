// Byte tables of 256 entries applied to runs of four-byte pixels with the
// byte permutes of AVX-512 VBMI: four 64-byte permutes and three blends
// answer 64 bytes where sixty-four loads did. Compiled within their marks,
// to run once the dispatch allowed them (byte_permutes_allowed()); the
// sanitizer builds have none of it and keep to the callers' plain loops, so
// that they check every load and store.
#pragma once

#include <cstdint>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/marks.h"

#if QD_ISA_X86 && !QD_ISA_CHECKED_MEMORY
#define QD_ISA_BYTE_TABLES 1
#else
#define QD_ISA_BYTE_TABLES 0
#endif

#if QD_ISA_BYTE_TABLES

namespace qd::simd {

QD_ISA_BYTE_PERMUTES_BEGIN

// Byte k of every pixel of source through tables[k] into destination, 64
// bytes at a time; returns how many leading bytes it wrote (a multiple of
// 64), the caller does the rest.
inline std::int64_t permute_bytes(const unsigned char* source, unsigned char* destination, std::int64_t bytes,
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

QD_ISA_END

} // namespace qd::simd

#endif
