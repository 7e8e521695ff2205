// Defines the vocabulary's templates written once over `Isa` once for each
// instruction set, within that set's marks: includes the file that
// QD_ISA_EACH_SET_FILE names (a quoted path) once per set, with
// QD_ISA_THIS_SET naming the set. The file constrains each of its templates
// to its set (`requires(Isa::set == QD_ISA_THIS_SET)`), so that a copy
// compiled for a set finds the one defined for it (kernels/isa/pixels.h:
// Component_Pixels of the sets of four and eight lanes).
//
// Why: a function takes its instruction set from where it is defined, not
// from where it is used. A template over `Isa` defined once, outside every
// set's marks, can neither inline the wider sets' operations nor take or
// give their vectors by value, and so cannot serve their copies.
//
// Include this outside every namespace: the file opens its templates' own.
// No include guard, on purpose; it undefines its macros again.

#include "kernels/isa/dispatch.h"
#include "kernels/isa/marks.h"

#define QD_ISA_THIS_SET ::qd::simd::Set::baseline
#include QD_ISA_EACH_SET_FILE
#undef QD_ISA_THIS_SET

#if QD_ISA_X86
QD_ISA_AVX2_BEGIN
#define QD_ISA_THIS_SET ::qd::simd::Set::avx2
#include QD_ISA_EACH_SET_FILE
#undef QD_ISA_THIS_SET
QD_ISA_END

QD_ISA_AVX512_BEGIN
#define QD_ISA_THIS_SET ::qd::simd::Set::avx512
#include QD_ISA_EACH_SET_FILE
#undef QD_ISA_THIS_SET
QD_ISA_END
#endif

#undef QD_ISA_EACH_SET_FILE
