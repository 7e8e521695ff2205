// The bounds the kernels hold their values to, so that finite input and
// finite curves give finite output: a product or a sum that overflows
// stands at the largest float of its sign, and the steps that combine
// components (brightness, saturation, hue) take them held to a sixteenth of
// that, where their sums and rotations stay finite. Ordinary values pass
// unchanged. Their forms on the lanes of a vector are in
// kernels/isa/lane_steps.h.
#pragma once

#include "util/finite_float.h"

namespace qd {

inline constexpr float combine_limit = finite_float_max / 16.0f;

// v held to low .. high, a value that is no number landing on low (so that
// positions built from such values always index inside their table).
inline float limit(float v, float low, float high) {
    v = v > low ? v : low;
    return v < high ? v : high;
}
inline float finite(float v) { return limit(v, -finite_float_max, finite_float_max); }
inline float combinable(float v) { return limit(v, -combine_limit, combine_limit); }

} // namespace qd
