// The worker pool: index hand-out, the serial paths, failures on any worker.
#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/assert.h"
#include "util/log.h"

namespace {

class ThreadPoolTest : public ::testing::Test {
protected:
    void SetUp() override { qd::Log::instance().reset(); }
};

bool log_mentions(const std::string& text) {
    for (const auto& line : qd::Log::instance().kept_lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(ThreadPoolTest, RunWithCountZeroOnTheOwnerCallsNothing) {
    qd::ThreadPool pool;
    pool.resize(4);
    std::atomic<int> calls{0};
    pool.run(0, [&](const qd::Iteration&) { ++calls; });
    pool.run(-5, [&](const qd::Iteration&) { ++calls; });
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(ThreadPoolTest, FewerIterationsThanWorkersStillReportTheFullWorkerCount) {
    qd::ThreadPool pool;
    pool.resize(8);
    std::mutex mutex;
    std::vector<qd::Iteration> seen;
    pool.run(3, [&](const qd::Iteration& it) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(it);
    });
    ASSERT_EQ(seen.size(), 3u);
    std::set<std::int64_t> indices;
    for (const auto& it : seen) {
        indices.insert(it.index);
        EXPECT_EQ(it.count, 3);
        EXPECT_EQ(it.thread_count, 8);
        EXPECT_GE(it.thread_index, 0);
        EXPECT_LT(it.thread_index, 3);
    }
    EXPECT_EQ(indices, (std::set<std::int64_t>{0, 1, 2}));
}

TEST_F(ThreadPoolTest, EveryIndexIsProcessedExactlyOnceOverRepeatedRuns) {
    qd::ThreadPool pool;
    pool.resize(6);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> hits(997);
        pool.run(997, [&](const qd::Iteration& it) {
            EXPECT_LT(it.thread_index, it.thread_count);
            ++hits[static_cast<std::size_t>(it.index)];
        });
        for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
    }
}

TEST_F(ThreadPoolTest, TheCallerWorksAsWorkerZeroAndEveryWorkerTakesPart) {
    constexpr int workers = 4;
    qd::ThreadPool pool;
    pool.resize(workers);
    // Each call waits for all the others, so every worker must take exactly one.
    std::barrier all(workers);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::int64_t> thread_indices;
    std::thread::id caller_as_zero;
    pool.run(workers, [&](const qd::Iteration& it) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            thread_indices.insert(it.thread_index);
            if (it.thread_index == 0) caller_as_zero = std::this_thread::get_id();
        }
        all.arrive_and_wait();
    });
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(workers));
    EXPECT_EQ(thread_indices, (std::set<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(caller_as_zero, std::this_thread::get_id());
}

TEST_F(ThreadPoolTest, ResizingToTheCurrentCountKeepsTheSameThreads) {
    constexpr int workers = 3;
    qd::ThreadPool pool;
    pool.resize(workers);
    auto threads_of_a_run = [&] {
        std::barrier all(workers);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        pool.run(workers, [&](const qd::Iteration&) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            all.arrive_and_wait();
        });
        return threads;
    };
    const auto before = threads_of_a_run();
    pool.resize(workers);
    EXPECT_EQ(pool.worker_count(), workers);
    EXPECT_EQ(threads_of_a_run(), before);
}

TEST_F(ThreadPoolTest, ResizingToAnotherCountChangesTheWorkerCount) {
    qd::ThreadPool pool;
    EXPECT_EQ(pool.worker_count(), 0);
    pool.resize(5);
    EXPECT_EQ(pool.worker_count(), 5);
    pool.resize(2);
    EXPECT_EQ(pool.worker_count(), 2);
    std::atomic<std::int64_t> reported{0};
    pool.run(4, [&](const qd::Iteration& it) { reported = it.thread_count; });
    EXPECT_EQ(reported.load(), 2);
}

TEST_F(ThreadPoolTest, ResizeBelowOneFailsTheCpusAssertion) {
    for (long cpus : {0L, -1L}) {
        qd::Log::instance().reset();
        qd::ThreadPool pool;
        EXPECT_THROW(pool.resize(cpus), qd::Exception_Assert) << cpus;
        EXPECT_TRUE(log_mentions("(cpus > 0) in util/thread_pool line 107")) << cpus;
        EXPECT_EQ(pool.worker_count(), 0);
    }
}

TEST_F(ThreadPoolTest, ARunFromAnotherThreadIsSerialInOrderOnThatThread) {
    qd::ThreadPool pool;
    pool.resize(4);
    std::vector<qd::Iteration> seen;
    std::vector<std::thread::id> on;
    std::thread::id other;
    std::thread t([&] {
        other = std::this_thread::get_id();
        pool.run(3, [&](const qd::Iteration& it) {
            seen.push_back(it);
            on.push_back(std::this_thread::get_id());
        });
    });
    t.join();
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].index, static_cast<std::int64_t>(i));
        EXPECT_EQ(seen[i].count, 3);
        EXPECT_EQ(seen[i].thread_index, 0);
        EXPECT_EQ(seen[i].thread_count, 1);
        EXPECT_EQ(on[i], other);
    }
}

TEST_F(ThreadPoolTest, AResizeFromAnotherThreadChangesNothing) {
    qd::ThreadPool pool;
    pool.resize(3);
    std::thread t([&] { pool.resize(7); });
    t.join();
    EXPECT_EQ(pool.worker_count(), 3);
}

TEST_F(ThreadPoolTest, ARunOnAPoolNeverSizedIsSerialOnTheOwner) {
    qd::ThreadPool pool;
    std::vector<qd::Iteration> seen;
    pool.run(2, [&](const qd::Iteration& it) { seen.push_back(it); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].index, 1);
    EXPECT_EQ(seen[1].thread_count, 1);
}

TEST_F(ThreadPoolTest, ALaunchFromInsideAJobRunsSeriallyWithoutDeadlock) {
    qd::ThreadPool pool;
    pool.resize(4);
    std::atomic<int> inner_calls{0};
    std::atomic<int> bad_inner{0};
    pool.run(8, [&](const qd::Iteration&) {
        // A nested kernel: asks for a resize (as every launch does), then runs.
        pool.resize(2);
        std::int64_t expected = 0;
        pool.run(5, [&](const qd::Iteration& inner) {
            if (inner.index != expected++ || inner.thread_index != 0 || inner.thread_count != 1)
                ++bad_inner;
            ++inner_calls;
        });
    });
    EXPECT_EQ(inner_calls.load(), 40);
    EXPECT_EQ(bad_inner.load(), 0);
    EXPECT_EQ(pool.worker_count(), 4);
    // The pool is still whole for the next launch.
    std::atomic<int> calls{0};
    pool.run(10, [&](const qd::Iteration&) { ++calls; });
    EXPECT_EQ(calls.load(), 10);
}

// Counts calls in flight, so a test can see that run returned only after all.
struct In_Flight {
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
};

TEST_F(ThreadPoolTest, RethrowsAWorkersFailureAfterAllWorkersFinish) {
    qd::ThreadPool pool;
    pool.resize(4);
    In_Flight flight;
    std::barrier all(4);
    bool thrown = false;
    try {
        pool.run(4, [&](const qd::Iteration& it) {
            ++flight.running;
            all.arrive_and_wait();
            if (it.thread_index == 2) {
                --flight.running;
                throw std::runtime_error("row failed on a worker");
            }
            // The others are still busy when the failure happens.
            for (int i = 0; i < 20000; ++i) std::this_thread::yield();
            --flight.running;
            ++flight.finished;
        });
    } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "row failed on a worker");
        EXPECT_EQ(flight.running.load(), 0);
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(flight.finished.load(), 3);
}

TEST_F(ThreadPoolTest, RethrowsTheCallersFailureAfterAllWorkersFinish) {
    qd::ThreadPool pool;
    pool.resize(3);
    In_Flight flight;
    std::barrier all(3);
    try {
        pool.run(3, [&](const qd::Iteration& it) {
            ++flight.running;
            all.arrive_and_wait();
            if (it.thread_index == 0) {
                --flight.running;
                throw std::logic_error("row failed on the caller");
            }
            for (int i = 0; i < 20000; ++i) std::this_thread::yield();
            --flight.running;
        });
        ADD_FAILURE() << "run returned normally";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "row failed on the caller");
        EXPECT_EQ(flight.running.load(), 0);
    }
}

TEST_F(ThreadPoolTest, AFailureStopsTheHandOutOfFurtherIndices) {
    qd::ThreadPool pool;
    pool.resize(1);
    std::vector<std::int64_t> called;
    EXPECT_THROW(pool.run(100,
                          [&](const qd::Iteration& it) {
                              called.push_back(it.index);
                              if (it.index == 5) throw std::runtime_error("row 5");
                          }),
                 std::runtime_error);
    EXPECT_EQ(called, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

// Sets its flag when it is destroyed, which for one made in a failing row is
// while the failure unwinds out of the row.
struct Set_On_Destruction {
    std::atomic<bool>& flag;
    ~Set_On_Destruction() { flag = true; }
};

// Only the caller's row fails, by an error or by the stop it saw, while the
// other workers still have most of a long launch ahead of them: they stop
// within a few rows instead of running the launch to its end.
TEST_F(ThreadPoolTest, AFailureOfTheCallersRowAloneStopsTheOtherWorkersWithinAFewRows) {
    constexpr int workers = 4;
    constexpr long rows = 1000;
    const std::function<void()> failures[] = {
        [] { throw std::runtime_error("the caller's row failed"); },
        [] { throw qd::Exception_Abort(); },
    };
    for (std::size_t kind = 0; kind < std::size(failures); ++kind) {
        qd::ThreadPool pool;
        pool.resize(workers);
        std::barrier all_busy(workers);
        std::atomic<bool> first_row_done[workers] = {};
        std::atomic<bool> failed{false};
        std::atomic<int> started{0};
        std::atomic<int> started_after_failure{0};
        bool thrown = false;
        try {
            pool.run(rows, [&](const qd::Iteration& it) {
                ++started;
                if (failed) ++started_after_failure;
                if (!first_row_done[it.thread_index].exchange(true)) {
                    // Every worker holds its first row until all are busy,
                    // and the others until the caller's failure is on its
                    // way out of the row, so that the pool hears of it at
                    // once, whatever the machine's load.
                    all_busy.arrive_and_wait();
                    if (it.thread_index == 0) {
                        const Set_On_Destruction unwinding{failed};
                        failures[kind]();
                    }
                    while (!failed) std::this_thread::yield();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        } catch (...) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << kind;
        // Each other worker may take a row or two while the pool records the
        // failure; the launch had 996 more.
        EXPECT_LE(started_after_failure.load(), 5 * (workers - 1)) << kind;
        EXPECT_LT(started.load(), rows / 10) << kind;
    }
}

TEST_F(ThreadPoolTest, AStopRequestEndsTheRunAsAbortWhicheverWorkerSeesItFirst) {
    for (std::int64_t requester : {0, 1}) {
        qd::ThreadPool pool;
        pool.resize(4);
        std::atomic<bool> stop{false};
        std::atomic<int> rows{0};
        // Every other worker stays in its first row until the stop is
        // requested, then sees it at the row's end, as a row's abort check does.
        EXPECT_THROW(pool.run(400,
                              [&](const qd::Iteration& it) {
                                  ++rows;
                                  if (it.thread_index == requester)
                                      stop = true;
                                  else
                                      while (!stop) std::this_thread::yield();
                                  if (stop) throw qd::Exception_Abort();
                              }),
                     qd::Exception_Abort)
            << requester;
        // At most one row per worker; rows not handed out before the stop never run.
        EXPECT_GE(rows.load(), 1) << requester;
        EXPECT_LE(rows.load(), 4) << requester;
    }
}

TEST_F(ThreadPoolTest, AnEmptyJobThrowsBadFunctionCall) {
    qd::ThreadPool pool;
    pool.resize(2);
    EXPECT_THROW(pool.run(2, qd::ThreadPool::Job{}), std::bad_function_call);
    // The pool survives the failed run.
    std::atomic<int> calls{0};
    pool.run(3, [&](const qd::Iteration&) { ++calls; });
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(ThreadPoolTest, ConcurrentSerialRunsFromOtherThreadsLeaveTheOwnersRunAlone) {
    qd::ThreadPool pool;
    pool.resize(3);
    std::atomic<int> owner_calls{0};
    std::atomic<int> other_calls{0};
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t)
        others.emplace_back([&] { pool.run(50, [&](const qd::Iteration&) { ++other_calls; }); });
    pool.run(500, [&](const qd::Iteration&) { ++owner_calls; });
    for (auto& t : others) t.join();
    EXPECT_EQ(owner_calls.load(), 500);
    EXPECT_EQ(other_calls.load(), 150);
}

} // namespace
