// Copies past the caches: streaming stores, which need not read each line of
// the destination first, for output that leaves the caches before anyone
// reads it again. The sanitizer builds copy plainly, so that they check
// every store; processors without the SSE2 intrinsics too.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/isa/isa.h"

namespace qd::simd {

#if QD_ISA_X86 && !QD_ISA_CHECKED_MEMORY

namespace streams {

// The 16-byte chunks of every x86-64 processor, from d on while d is not on
// a multiple of `boundary` (0: to the end).
inline constexpr std::int64_t chunk = 16;
QD_SIMD_INLINE void chunks(unsigned char*& d, const unsigned char*& s, std::int64_t& bytes, std::uintptr_t boundary) {
    for (; bytes >= chunk && (boundary == 0 || (reinterpret_cast<std::uintptr_t>(d) & (boundary - 1)) != 0);
         bytes -= chunk, d += chunk, s += chunk)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}

// The bytes before the first chunk boundary plainly, then `lines` (which
// streams what it takes from a chunk boundary on), the chunks left, and the
// bytes after the last chunk plainly.
template <class Lines>
QD_SIMD_INLINE void copy(void* destination, const void* source, std::int64_t bytes, const Lines& lines) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    std::int64_t head = static_cast<std::int64_t>((chunk - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15);
    if (head > bytes) head = bytes;
    std::memcpy(d, s, static_cast<std::size_t>(head));
    d += head;
    s += head;
    bytes -= head;
    lines(d, s, bytes);
    chunks(d, s, bytes, 0);
    std::memcpy(d, s, static_cast<std::size_t>(bytes));
}

} // namespace streams

#endif

// Streams<Isa>::copy(destination, source, bytes): the bytes of source at
// destination, the middle that whole 16-byte chunks of destination cover
// (and, where the set has them, whole lines of its widest streaming store)
// with streaming stores. Their stores are visible to other threads once
// finish_streams() has run.
template <class Isa>
struct Streams {
    static QD_SIMD_INLINE void copy(void* destination, const void* source, std::int64_t bytes) {
#if QD_ISA_X86 && !QD_ISA_CHECKED_MEMORY
        streams::copy(destination, source, bytes, [](unsigned char*&, const unsigned char*&, std::int64_t&) {});
#else
        std::memcpy(destination, source, static_cast<std::size_t>(bytes));
#endif
    }
};

#if QD_ISA_X86 && !QD_ISA_CHECKED_MEMORY
QD_ISA_AVX512_BEGIN
// Whole 64-byte lines at once, from the first line boundary on.
template <>
struct Streams<Isa_Avx512> {
    static QD_SIMD_INLINE void copy(void* destination, const void* source, std::int64_t bytes) {
        streams::copy(destination, source, bytes, [](unsigned char*& d, const unsigned char*& s, std::int64_t& n) {
            streams::chunks(d, s, n, 64);
            for (; n >= 64; n -= 64, d += 64, s += 64)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(d), _mm512_loadu_si512(s));
        });
    }
};
QD_ISA_END
#endif

// Makes the streaming stores of this thread visible before it reports its
// work done.
inline void finish_streams() {
#if QD_ISA_X86
    _mm_sfence();
#endif
}

} // namespace qd::simd
