// The CPU binding of the render context: host memory, the call's worker pool,
// the host's stop request and the call's timing table, for the kernels.
#pragma once

#include <pthread.h>

#include <atomic>

#include "base/after_effects/render_context.h"
#include "util/thread_pool.h"
#include "util/timing_table.h"

struct PF_InData;

namespace qd {

// The render context of one host call. Everything it is given must outlive
// every copy of the context: the copies point at the table, the input
// record, the pool and the flag. Only `owner` (the host's calling thread)
// ever asks the host whether to stop; the answer reaches the pool's workers
// through `abort_flag`.
Render_Context render_context_ae_cpu(Timing_Table* timing, const PF_InData* in_data, pthread_t owner,
                                     ThreadPool& pool, std::atomic<bool>& abort_flag);

} // namespace qd
