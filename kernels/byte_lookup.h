// Byte tables applied to runs of 8-bit pixels, for the kernels whose 8-bit
// output is a table lookup of each component: with the processor's byte
// permutes where the dispatch allows them (kernels/isa/byte_tables.h), else
// left to the callers' plain loops.
#pragma once

#include <cstdint>

#include "kernels/isa/byte_tables.h"
#include "kernels/isa/dispatch.h"

namespace qd::simd {

// Byte k of every pixel of a run of 8-bit pixels through tables[k] (each of
// 256 entries), 64 bytes at a time. Returns how many leading bytes it wrote
// (a multiple of 64; 0 where the byte permutes may not run, and in the
// sanitizer builds); the caller does the rest.
inline std::int64_t lookup_bytes(const unsigned char* source, unsigned char* destination, std::int64_t bytes,
                                 const unsigned char* const tables[4]) {
#if QD_ISA_BYTE_TABLES
    if (byte_permutes_allowed()) {
        note_ran(Set::avx512);
        return permute_bytes(source, destination, bytes, tables);
    }
#else
    (void)source;
    (void)destination;
    (void)bytes;
    (void)tables;
#endif
    return 0;
}

} // namespace qd::simd
