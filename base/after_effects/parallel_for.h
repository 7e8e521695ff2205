// The bridge from a render context's iterate to the call's worker pool: sizes
// the pool on first use and clears the call's stop flag around each launch.
#pragma once

#include <atomic>

#include "util/thread_pool.h"

namespace qd::ae {

// Runs job for 0 .. count - 1 on pool. The stop flag is cleared before the
// launch and after a launch that returns normally; when the launch throws,
// the flag keeps its value and the exception passes on.
void parallel_for(long count, ThreadPool& pool, ThreadPool::Job job, std::atomic<bool>& abort_flag);

} // namespace qd::ae
