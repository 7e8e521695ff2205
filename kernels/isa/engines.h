// Everything an engine compiled through kernels/isa/copies.h may use beyond
// its set's own vocabulary: the bounds, the vector math the copies' lane
// steps build on, and the sets themselves. A file that includes copies.h
// includes this first, at its top: copies.h is included inside the engine's
// own namespace, where no header may be read for the first time.
#pragma once

#include "kernels/finite_limits.h"
#include "kernels/isa/isa.h"
#include "kernels/simd_math.h"

#define QD_ISA_ENGINES_READY 1
