// Arc cosines, sines and cosines of runs of floats (kernels/simd_math.h's
// functions of one float, a whole run at a time) on the widest vectors the
// processor runs: one engine, kernels/simd_math_engine.h, compiled per set.
#pragma once

#include <cstdint>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/engines.h"

// ---- runs of floats (n a multiple of 4), in place allowed, on the widest
// vectors the processor runs.

namespace qd::simd {

namespace run_copies {
#define QD_ISA_ENGINE "kernels/simd_math_engine.h"
#include "kernels/isa/copies.h"
} // namespace run_copies

// Always inlined: GCC 11 and 12 take a call of their own, handed a run the
// caller filled in a loop, for a read of memory that may be unset
// (-Wmaybe-uninitialized).
QD_SIMD_INLINE void acos_run(const float* x, float* out, std::int64_t n) {
    QD_ISA_CALL(run_copies, acos_run)(x, out, n);
}

QD_SIMD_INLINE void sincos_run(const float* x, float* sine, float* cosine, std::int64_t n) {
    QD_ISA_CALL(run_copies, sincos_run)(x, sine, cosine, n);
}

} // namespace qd::simd
