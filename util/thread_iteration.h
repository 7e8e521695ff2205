// Row bands of a launch that runs one iteration per worker thread: each
// iteration takes one contiguous range of rows.
#pragma once

#include <cstdint>
#include <utility>

#include "util/thread_pool.h"

namespace qd {

// The rows [begin, end) of the iteration: every iteration but the last takes
// rows / count rows, the last one takes the rest as well. An index not below
// the count fails the assertion "index < iterations".
std::pair<std::int64_t, std::int64_t> iteration_range(const Iteration& iteration, std::int64_t rows);

} // namespace qd
