// What the fuzz targets hold a record read back from its own text to: the
// same floats, bit for bit (the stored texts write every float so that it
// reads back as it was), and a curve the same in every slot.
#pragma once

#include <bit>
#include <cstdint>

#include "gui/common/curve.h"

namespace qd::fuzz {

inline bool same_float(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Loop flag, the enabled slots, and for each of them flags, modes and the
// six values as stored, handles unclamped. (The text holds nothing of a
// disabled slot but that it is disabled.)
inline bool same_curve(const Curve& a, const Curve& b) {
    if (a.loop != b.loop) return false;
    for (std::int64_t i = 0; i < Curve::max_points; ++i) {
        const Curve::State& s = a.states[i];
        const Curve::State& t = b.states[i];
        if (s.enabled != t.enabled) return false;
        if (!s.enabled) continue;
        if (s.linked != t.linked || s.mode_in != t.mode_in || s.mode_out != t.mode_out) return false;
        const Curve::Point& p = a.points[i];
        const Curve::Point& q = b.points[i];
        if (!same_float(p.x, q.x) || !same_float(p.y, q.y) || !same_float(p.in_dx, q.in_dx) ||
            !same_float(p.in_dy, q.in_dy) || !same_float(p.out_dx, q.out_dx) || !same_float(p.out_dy, q.out_dy))
            return false;
    }
    return true;
}

} // namespace qd::fuzz
