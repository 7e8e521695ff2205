// The bounds the kernels hold their values to, for one float and for the
// lanes of an instruction set's vector alike, so that finite input and
// finite curves give finite output: a product or a sum that overflows
// stands at the largest float of its sign, and the steps that combine
// components (brightness, saturation, hue) take them held to a sixteenth of
// that, where their sums and rotations stay finite. Ordinary values pass
// unchanged.
#pragma once

#include "kernels/isa/marks.h"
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

namespace simd {

// The same on every lane of an Isa::V (kernels/isa/isa.h): the bounds'
// instructions land a value that is no number on the bound.
template <class Isa, class V>
QD_SIMD_INLINE V limit(const V& v, const V& low, const V& high) {
    return Isa::at_most(Isa::at_least(v, low), high);
}
template <class Isa, class V>
QD_SIMD_INLINE V limit(const V& v, float low, float high) {
    return limit<Isa>(v, Isa::splat(low), Isa::splat(high));
}
template <class Isa, class V>
QD_SIMD_INLINE V finite(const V& v) {
    return limit<Isa>(v, -finite_float_max, finite_float_max);
}
template <class Isa, class V>
QD_SIMD_INLINE V combinable(const V& v) {
    return limit<Isa>(v, -combine_limit, combine_limit);
}

} // namespace simd

} // namespace qd
