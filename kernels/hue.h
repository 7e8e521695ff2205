// The hue plane: a colour's hue is the angle of (u, v), with
// u = hue_u_rg (r + g) - hue_u_b b and v = hue_v (r - g), and the grey axis
// (1, 1, 1) / sqrt 3 along which a hue turns. The constants are the
// single-precision roundings of 1 / sqrt 6, 2 / sqrt 6, 1 / sqrt 2 and
// 1 / sqrt 3 that every hue of both effects is computed with.
#pragma once

namespace qd {

inline constexpr float hue_u_rg = 0.408248f;
inline constexpr float hue_u_b = 0.816496f;
inline constexpr float hue_v = 0.707107f;
inline constexpr float grey_axis = 0.57735026f;
// A whole turn in radians, as a float.
inline constexpr float turn = 6.2831855f;

} // namespace qd
