// The worker pool of one host call: spreads the iterations of a kernel launch
// over the hardware threads, with the calling thread working as worker 0.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace qd {

// One unit of parallel work: a row, a column or a chunk of rows.
struct Iteration {
    std::int64_t index = 0;        // 0 .. count - 1
    std::int64_t count = 0;        // iterations of the launch
    std::int64_t thread_index = 0; // worker running the call; 0 is the caller of run
    std::int64_t thread_count = 1; // workers of the pool (1 on the serial path)
};

// The CPUs this process may run on: those of the calling thread's affinity
// mask where the system keeps one (a taskset or a container's share can be
// far fewer than the machine's cores), else the hardware thread count; at
// least 1.
long usable_cpu_count();

class ThreadPool {
public:
    using Job = std::function<void(const Iteration&)>;

    // An empty pool owned by the constructing thread; threads start on the
    // first resize.
    ThreadPool();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Makes the pool have cpus workers: the owner plus cpus - 1 threads.
    // Asked from a thread that does not own the pool, or from inside a run,
    // it changes nothing, so a running launch never loses its threads.
    void resize(long cpus);

    // Calls job once for each index 0 .. count - 1 and returns when every call
    // has returned. On the owner thread outside a run the calls are spread
    // over the workers; anywhere else (another thread, or a job that launches
    // again) they run serially on the calling thread, in index order.
    // The first exception any call throws stops the hand-out of further
    // indices and is rethrown here once every worker has finished.
    void run(long count, Job job);

    // Workers including the calling thread; 0 before the first resize.
    std::int64_t worker_count() const { return worker_total; }

    // True when run would spread the work: the caller owns the pool and no
    // run of it is in progress on this thread.
    bool parallel_here() const;

private:
    struct Worker {
        explicit Worker(std::int64_t index_, ThreadPool* pool_) : index(index_), pool(pool_) {}
        std::int64_t index;
        std::counting_semaphore<> start{0};
        std::counting_semaphore<> done{0};
        ThreadPool* pool;
    };

    void shutdown_locked();
    void worker_loop(Worker& worker);
    void job_loop(std::int64_t worker_index);
    static void run_serial(long count, const Job& job);

    std::int64_t worker_total = 0;
    std::int64_t count = 0;
    std::int64_t next = 0;
    bool stop = false;
    Job job;
    std::mutex index_mutex;
    std::mutex run_mutex;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Worker>> workers;
    std::thread::id owner;

    // Set by the owner thread for the length of a parallel run; read only by
    // the owner thread, so a launch from inside one of its own jobs is seen.
    bool running = false;
    // The first exception of the run in progress (guarded by index_mutex).
    std::exception_ptr failure;
};

} // namespace qd
