// The worker pool of one host call: parked threads woken per launch, one
// index handed out at a time, the caller working as worker 0.
#include "util/thread_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>

#include "util/assert.h"

namespace qd {

long usable_cpu_count() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    return std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
}

ThreadPool::ThreadPool() : owner(std::this_thread::get_id()) {}

ThreadPool::~ThreadPool() {
    std::lock_guard<std::mutex> lock(run_mutex);
    shutdown_locked();
}

bool ThreadPool::parallel_here() const {
    return std::this_thread::get_id() == owner && !running;
}

void ThreadPool::shutdown_locked() {
    stop = true;
    for (std::size_t k = 1; k < workers.size(); ++k) workers[k]->start.release();
    for (std::size_t k = 1; k < threads.size(); ++k)
        if (threads[k].joinable()) threads[k].join();
    threads.clear();
    workers.clear();
    worker_total = 0;
}

void ThreadPool::resize(long cpus) {
    if (cpus < 1) throw_assert("cpus > 0", "ASSERT()", "util/thread_pool", 107);
    // A resize from another thread or from inside a job would pull the
    // threads out from under a running launch (or wait on the run lock this
    // very thread holds); such a caller runs its launches serially anyway.
    if (!parallel_here()) return;
    std::lock_guard<std::mutex> lock(run_mutex);
    if (worker_total == cpus) return;
    shutdown_locked();
    worker_total = 1;
    threads.resize(static_cast<std::size_t>(cpus));
    workers.resize(static_cast<std::size_t>(cpus));
    for (long k = 0; k < cpus; ++k) workers[static_cast<std::size_t>(k)] = std::make_unique<Worker>(k, this);
    for (long k = 1; k < cpus; ++k) {
        Worker* worker = workers[static_cast<std::size_t>(k)].get();
        threads[static_cast<std::size_t>(k)] = std::thread([this, worker] { worker_loop(*worker); });
        ++worker_total;
    }
}

void ThreadPool::worker_loop(Worker& worker) {
    for (;;) {
        worker.start.acquire();
        if (stop) return;
        job_loop(worker.index);
        worker.done.release();
    }
}

void ThreadPool::job_loop(std::int64_t worker_index) {
    for (;;) {
        std::int64_t i;
        {
            std::lock_guard<std::mutex> lock(index_mutex);
            i = next;
            ++next;
        }
        if (i >= count) return;
        try {
            job(Iteration{i, count, worker_index, worker_total});
        } catch (...) {
            // Keep the first failure for the caller and hand out no further
            // indices: the launch has failed, its remaining rows are wasted work.
            std::lock_guard<std::mutex> lock(index_mutex);
            if (!failure) failure = std::current_exception();
            next = count;
            return;
        }
    }
}

void ThreadPool::run_serial(long count, const Job& job) {
    for (long i = 0; i < count; ++i) job(Iteration{i, count, 0, 1});
}

void ThreadPool::run(long count_, Job job_) {
    // Not the owner, inside one of its own jobs, or never sized: the calls
    // run here, one after the other, as a pool of one.
    if (!parallel_here() || worker_total < 1) {
        run_serial(count_, job_);
        return;
    }
    std::lock_guard<std::mutex> lock(run_mutex);
    const std::int64_t iterations = std::max<std::int64_t>(count_, 0);
    {
        std::lock_guard<std::mutex> index_lock(index_mutex);
        count = iterations;
        next = 0;
        failure = nullptr;
    }
    job = std::move(job_);
    stop = false;
    running = true;
    const std::int64_t taking_part = std::min(worker_total, iterations);
    for (std::int64_t k = 1; k < taking_part; ++k) workers[static_cast<std::size_t>(k)]->start.release();
    job_loop(0);
    for (std::int64_t k = 1; k < taking_part; ++k) workers[static_cast<std::size_t>(k)]->done.acquire();
    job = nullptr;
    running = false;
    std::exception_ptr first;
    {
        std::lock_guard<std::mutex> index_lock(index_mutex);
        first = failure;
        failure = nullptr;
    }
    if (first) std::rethrow_exception(first);
}

} // namespace qd
