// A pair of coordinates (x, y): points, sizes and per-axis factors.
#pragma once

namespace qd {

template <typename T>
struct Vector_2 {
    T x{};
    T y{};

    bool operator==(const Vector_2&) const = default;
};

} // namespace qd
