// Row bands of a launch that runs one iteration per worker thread.
#include "util/thread_iteration.h"

#include "util/assert.h"

namespace qd {

std::pair<std::int64_t, std::int64_t> iteration_range(const Iteration& iteration, std::int64_t rows) {
    const std::int64_t index = iteration.index;
    const std::int64_t iterations = iteration.count;
    if (!(index < iterations)) throw_assert("index < iterations", "ASSERT()", "util/thread_iteration", 34);
    const std::int64_t chunk = rows / iterations;
    const std::int64_t begin = chunk * index;
    const std::int64_t end = index == iterations - 1 ? rows : begin + chunk;
    return {begin, end};
}

} // namespace qd
