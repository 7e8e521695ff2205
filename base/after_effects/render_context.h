// The render context: memory, worker threads, stop checks and timing for
// kernels, as a bundle of callbacks copied by value into every kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/memory.h"
#include "util/thread_pool.h"
#include "util/timing_table.h"

namespace qd {

// The pipeline a render context serves; only the CPU is rendered on.
enum class QD_Render_Pipeline : std::int32_t { Cpu = 0 };

// Every member is a copyable function object; an empty member throws
// std::bad_function_call when called. A context with all members empty
// stands for the GPU command path.
struct Render_Context {
    std::function<QD_Render_Pipeline()> pipeline;
    std::function<std::shared_ptr<Mapped_Memory>(std::shared_ptr<Memory_Cpu>)> map_memory;
    std::function<std::shared_ptr<Mapped_Memory>(long bytes)> allocate;
    std::function<std::shared_ptr<Mapped_Memory_2d>(std::shared_ptr<Memory_2d_Cpu>)> map_memory_2d;
    std::function<std::shared_ptr<Mapped_Memory_2d>(long width_bytes, long height)> allocate_2d;
    // Returns, or throws Exception_Abort when the host asked to stop.
    std::function<void()> abort_check;
    std::function<long(long requested)> thread_count;
    // Calls the job once for each index 0 .. count - 1 (any order, any pool
    // thread) and returns after every call has ended.
    std::function<void(long count, std::function<void(const Iteration&)> job)> iterate;
    std::function<void(std::string)> timing_mark;
    std::function<std::shared_ptr<Timing_Table::Scope_Timer>(std::string name, long workload)>
        timing_entry;
    std::function<std::shared_ptr<Timing_Table::Scope_Section>(std::string)> timing_section;
};

} // namespace qd
