// A non-owning view of one line of elements: a scratch line of running sums,
// a histogram's bins.
#pragma once

#include <cstdint>

namespace qd {

template <class T>
struct Array_View {
    std::int64_t size = 0;
    T* data = nullptr;

    // Tested as unsigned, so a negative index is outside.
    bool is_inside(std::int64_t x) const {
        return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(size);
    }
    T& operator[](std::int64_t x) const { return data[x]; }
};

} // namespace qd
