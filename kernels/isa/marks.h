// The marks that compile code for an instruction set wider than the
// baseline. They are the only place the compilers' target attributes are
// written: a kernel gets its copies through kernels/isa/copies.h, and the
// vocabulary's own wider operations sit between these marks in
// kernels/isa/avx2.h and kernels/isa/avx512.h.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(QD_SIMD_NO_INTRINSICS)
#define QD_ISA_X86 1
#include <immintrin.h>
#else
#define QD_ISA_X86 0
#endif

// Code between a BEGIN mark and QD_ISA_END is compiled for the set the mark
// names; its functions may only run once the dispatch (kernels/isa/dispatch.h)
// chose that set.
#define QD_ISA_PRAGMA(text) _Pragma(#text)
#if QD_ISA_X86 && defined(__clang__)
#define QD_ISA_TARGET_BEGIN(features) \
    QD_ISA_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define QD_ISA_END _Pragma("clang attribute pop")
#elif QD_ISA_X86
#define QD_ISA_TARGET_BEGIN(features) _Pragma("GCC push_options") QD_ISA_PRAGMA(GCC target(features))
#define QD_ISA_END _Pragma("GCC pop_options")
#endif

#if QD_ISA_X86
#define QD_ISA_AVX2_BEGIN QD_ISA_TARGET_BEGIN("avx2,fma")
#define QD_ISA_AVX512_BEGIN QD_ISA_TARGET_BEGIN("avx2,fma,avx512f")
// The AVX-512 set with the byte permutes of VBMI, for the byte tables only
// (the dispatch asks the processor for them apart).
#define QD_ISA_BYTE_PERMUTES_BEGIN QD_ISA_TARGET_BEGIN("avx2,fma,avx512f,avx512bw,avx512vbmi")
#endif

// The sanitizer builds read tables lane by lane and store plainly, so that
// they check every load and store: gathers and streaming stores pass them by.
#if !defined(__has_feature)
#define QD_ISA_HAS_FEATURE(x) 0
#else
#define QD_ISA_HAS_FEATURE(x) __has_feature(x)
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || QD_ISA_HAS_FEATURE(address_sanitizer) || \
    QD_ISA_HAS_FEATURE(thread_sanitizer)
#define QD_ISA_CHECKED_MEMORY 1
#else
#define QD_ISA_CHECKED_MEMORY 0
#endif

// The vocabulary's helpers are always inlined: a copy compiled for a wider
// set inlines them, so that no wide vector crosses a call of the baseline
// ABI.
#define QD_SIMD_INLINE inline __attribute__((always_inline))
// Loops over the vectors of a sample: unrolled, so that arrays of vectors
// stay in registers.
#define QD_SIMD_UNROLL _Pragma("GCC unroll 16")
