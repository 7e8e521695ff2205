// The histogram store and its mutex.
#include "gui/common/histogram_data.h"

#include <algorithm>

#include "util/assert.h"

namespace qd {

// One mutex serves all stores, so writing one store also waits for a panel drawing from another.
std::mutex histogram_data_mutex;

void Histogram_Data::set(std::uint64_t pixel_count, const std::uint32_t* array_0, const std::uint32_t* array_1,
                         const std::uint32_t* array_2) {
    const std::uint32_t* arrays[3] = {array_0, array_1, array_2};
    // The mutex is not recursive: a caller must not already hold it.
    std::lock_guard<std::mutex> lock(histogram_data_mutex);
    pixels = pixel_count;
    for (int i = 0; i < 3; ++i)
        if (arrays[i] != nullptr) std::copy_n(arrays[i], histogram_bin_count, values[i]);
}

void Histogram_Data::set_channel(std::int32_t index, const std::uint32_t* source) {
    // The index is checked before the pointer, so a bad index is reported even with a null source.
    if (!(index >= 0 && index <= 2))
        throw_assert("index >= 0 && index <= 2", "ASSERT()", "gui/common/histogram_data", 52);
    if (source != nullptr) std::copy_n(source, histogram_bin_count, values[index]);
}

} // namespace qd
