// The bridge from iterate to the pool: sizing on first use and the stop flag.
#include "base/after_effects/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/system_paths.h"
#include "util/assert.h"

namespace {

// Checks how a launch hands iterations to the thread pool and treats the stop flag passed along
// with it. An outermost launch clears the flag before its work and again after a normal end, while
// a nested or failed launch leaves it as it is. The pool is sized by its first launch, and a
// launch from inside another runs serially. Counters written by several iterations are atomic
// because these may run on different threads.
TEST(ParallelFor, SizesThePoolToTheHardwareThreadsOnTheFirstLaunch) {
    qd::ThreadPool pool;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> thread_count{0};
    qd::ae::parallel_for(50, pool, [&](const qd::Iteration& it) {
        ++calls;
        thread_count = it.thread_count;
    }, stop);
    EXPECT_EQ(calls.load(), 50);
    EXPECT_EQ(pool.worker_count(), qd::num_threads(-1));
    EXPECT_EQ(thread_count.load(), qd::num_threads(-1));
}

TEST(ParallelFor, ClearsTheStopFlagBeforeAndAfterANormalLaunch) {
    qd::ThreadPool pool;
    std::atomic<bool> stop{true};
    // Starts as true, so the test passes only if the body ran and found the flag cleared.
    bool seen_at_start = true;
    qd::ae::parallel_for(1, pool, [&](const qd::Iteration&) {
        seen_at_start = stop;
        stop = true;
    }, stop);
    EXPECT_FALSE(seen_at_start);
    EXPECT_FALSE(stop.load());
}

TEST(ParallelFor, ANestedLaunchLeavesTheCallsStopFlagAlone) {
    qd::ThreadPool pool;
    std::atomic<bool> stop{false};
    std::atomic<int> inner_saw_stop{0};
    qd::ae::parallel_for(1, pool, [&](const qd::Iteration&) {
        stop = true; // a stop seen by the outer launch's caller
        // Clearing the flag here would hide a stop that the outer launch still has to notice, so
        // both inner iterations must see it raised.
        qd::ae::parallel_for(2, pool, [&](const qd::Iteration&) {
            if (stop) ++inner_saw_stop;
        }, stop);
        EXPECT_TRUE(stop.load());
    }, stop);
    EXPECT_EQ(inner_saw_stop.load(), 2);
}

TEST(ParallelFor, AFailedLaunchKeepsTheFlagAndPassesTheExceptionOn) {
    qd::ThreadPool pool;
    std::atomic<bool> stop{false};
    EXPECT_THROW(qd::ae::parallel_for(16, pool, [&](const qd::Iteration& it) {
        if (it.index == 0) {
            stop = true;
            throw qd::Exception_Abort();
        }
        if (stop) throw qd::Exception_Abort();
    }, stop), qd::Exception_Abort);
    // Only a normal end clears the flag; after an exception it stays raised.
    EXPECT_TRUE(stop.load());
}

TEST(ParallelFor, ALaunchFromInsideALaunchRunsSerially) {
    qd::ThreadPool pool;
    std::atomic<bool> stop{false};
    std::atomic<int> inner{0};
    std::atomic<int> not_serial{0};
    qd::ae::parallel_for(6, pool, [&](const qd::Iteration&) {
        qd::ae::parallel_for(3, pool, [&](const qd::Iteration& it) {
            // A thread count of 1 marks a serial run. Six outer iterations with three inner ones
            // each give the 18 calls expected below.
            if (it.thread_count != 1) ++not_serial;
            ++inner;
        }, stop);
    }, stop);
    EXPECT_EQ(inner.load(), 18);
    EXPECT_EQ(not_serial.load(), 0);
}

} // namespace
