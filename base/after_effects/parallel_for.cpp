// The bridge from a render context's iterate to the call's worker pool.
#include "base/after_effects/parallel_for.h"

#include "base/system_paths.h"

namespace qd::ae {

void parallel_for(long count, ThreadPool& pool, ThreadPool::Job job, std::atomic<bool>& abort_flag) {
    // A launch made inside a running one (or off the owner thread) runs
    // serially and must not clear a stop the enclosing launch has seen.
    if (!pool.parallel_here()) {
        pool.run(count, std::move(job));
        return;
    }
    abort_flag.store(false);
    // The pool is started on the first launch of a call and keeps its threads
    // until the call ends; resizing to the same count does nothing.
    pool.resize(num_threads(-1));
    pool.run(count, std::move(job));
    abort_flag.store(false);
}

} // namespace qd::ae
