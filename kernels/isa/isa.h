// The kernels' vocabulary of instruction sets: the vector types of each set
// and what the kernels do with them (loads and stores, bounds, conversions
// from and to the components of a layer, transposes, permutes), the marks
// that compile code for a set, and the dispatch that picks the set a kernel's
// copies run with. kernels/isa/README.md tells how a kernel gets its copies.
#pragma once

#include "kernels/isa/marks.h"
#include "kernels/isa/dispatch.h"
#include "kernels/isa/vectors.h"
#include "kernels/isa/sse2.h"
#include "kernels/isa/avx2.h"
#include "kernels/isa/avx512.h"
#include "kernels/isa/generic.h"
