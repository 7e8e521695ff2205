// Includes the engine file that QD_SIMD_ENGINE names (a quoted path) once
// for each instruction set, each copy in a namespace of its own (baseline,
// and avx2 where the processor family has it) that declares `Isa` first,
// so that a kernel picks the widest copy at run time. Include this inside
// the kernel's own namespace; it undefines QD_SIMD_ENGINE again. No include
// guard, on purpose.

namespace baseline {
using Isa = simd::Isa_Baseline;
#include QD_SIMD_ENGINE
} // namespace baseline

#if QD_ISA_X86
QD_ISA_AVX2_BEGIN
namespace avx2 {
using Isa = simd::Isa_Avx2;
#include QD_SIMD_ENGINE
} // namespace avx2
QD_ISA_END
#endif

#undef QD_SIMD_ENGINE
