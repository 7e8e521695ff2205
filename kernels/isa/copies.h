// Compiles the engine file that QD_ISA_ENGINE names (a quoted path) once for
// each instruction set, each copy in a namespace of its own that declares
// `Isa` (the set's vocabulary), `narrower` (the copies of the next
// narrower set, for the lanes a copy leaves; the baseline's own in the
// baseline copy) and `lanes` (the steps of kernels/isa/lane_steps.h) before
// the engine:
// `baseline`, and where the processor family has them `avx2` and `avx512`.
// QD_ISA_CALL (kernels/isa/dispatch.h) then calls the copy of the set
// allowed. Define QD_ISA_ENGINE_UP_TO_AVX2 to leave out the AVX-512 copy of
// an engine that has no use for it (`avx512` then names the AVX2 copy).
//
// Include this inside a namespace of the engine's own: a namespace holds the
// copies of one engine. No include guard, on purpose; it undefines its
// macros again.

#include "kernels/finite_limits.h"
#include "kernels/isa/isa.h"
#include "kernels/simd_math.h"

namespace baseline {
using Isa = ::qd::simd::Isa_Baseline;
// The narrowest set: its `narrower` is itself, so that an engine's code for
// the tail of a run, taken only where Isa::set is wider than the baseline,
// compiles in every copy.
namespace narrower = baseline;
#include "kernels/isa/lane_steps.h"
#include QD_ISA_ENGINE
} // namespace baseline

#if QD_ISA_X86
QD_ISA_AVX2_BEGIN
namespace avx2 {
using Isa = ::qd::simd::Isa_Avx2;
namespace narrower = baseline;
#include "kernels/isa/lane_steps.h"
#include QD_ISA_ENGINE
} // namespace avx2
QD_ISA_END

#if defined(QD_ISA_ENGINE_UP_TO_AVX2)
namespace avx512 = avx2;
#else
QD_ISA_AVX512_BEGIN
namespace avx512 {
using Isa = ::qd::simd::Isa_Avx512;
namespace narrower = avx2;
#include "kernels/isa/lane_steps.h"
#include QD_ISA_ENGINE
} // namespace avx512
QD_ISA_END
#endif
#else
namespace avx2 = baseline;
namespace avx512 = baseline;
#endif

#undef QD_ISA_ENGINE
#undef QD_ISA_ENGINE_UP_TO_AVX2
