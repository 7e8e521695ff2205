// Host memory through the simulated host: aligned blocks from handles, lazy
// blocks, running out of memory and sizes that cannot be served.
#include "base/after_effects/host_memory.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "host/handle_memory.h"
#include "host/host.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// Runs the plug-in's host allocations against a simulated host and reads the outcome from its
// counters. Tests take memory either directly, with host_alloc and host_free, or through lazy
// blocks that allocate on the first data() and free in their destructor. Both routes end in the
// handle memory service, whose counts of requests, live handles and locks show what reached the
// host. Failure tests first make that service or its suite refuse, then check the exception and
// that nothing stays allocated.
class HostMemoryTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so a line kept from an earlier test could otherwise
    // satisfy log_mentions.
    void SetUp() override { qd::Log::instance().reset(); }
    const SPBasicSuite* basic() { return host.broker().basic(); }
    qdh::Handle_Memory& memory() { return host.service<qdh::Handle_Memory>(); }
    bool log_mentions(const std::string& text) {
        for (const auto& line : qd::Log::instance().kept_lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // The framework builds a new fixture for each test, so the counters and the ledger start
    // fresh.
    qdh::Host host;
};

TEST_F(HostMemoryTest, ABlockIsAlignedCarvedFromOneLockedHandleAndGivenBack) {
    void* block = qd::ae::host_alloc(100, basic());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    // The request is 172 bytes for a block of 100: 64 give room to move the start up to a multiple
    // of 64, and 8 more come on top.
    EXPECT_EQ(memory().last_request(), 100 + 64 + 8);
    EXPECT_EQ(memory().live_handles(), 1);
    // Host memory may move while its handle is unlocked, so the lock has to last as long as the
    // block is in use.
    EXPECT_EQ(memory().locked_handles(), 1);
    EXPECT_EQ(host.broker().outstanding(), 0); // the suite is released at once
    // The whole block is usable.
    std::vector<unsigned char> pattern(100, 0x3C);
    std::memcpy(block, pattern.data(), 100);
    qd::ae::host_free(block, basic());
    EXPECT_EQ(memory().live_handles(), 0);
    EXPECT_EQ(memory().dispose_count(), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, FreeingNullDoesNothing) {
    qd::ae::host_free(nullptr, basic());
    EXPECT_EQ(memory().dispose_count(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, ANegativeSizeFailsTheSizeAssertion) {
    // The size is checked before the host is asked for anything, which is why no handle request is
    // counted below.
    EXPECT_THROW(qd::ae::host_alloc(-1, basic()), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions("(size >= 0) in base/after_effects/helper/ae_helper line 350"));
    EXPECT_EQ(memory().new_count(), 0);
}

TEST_F(HostMemoryTest, HostMemoryRunningOutIsBadAllocWithNothingLeftBehind) {
    memory().run_out_after(100);
    EXPECT_THROW(qd::ae::host_alloc(100, basic()), std::bad_alloc); // needs 172 bytes
    EXPECT_EQ(memory().refused_count(), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
    // 20 + 72 = 92 still fits under the limit of 100, so the refused request has not used any of
    // it up.
    void* fits = qd::ae::host_alloc(20, basic()); // 92 bytes
    qd::ae::host_free(fits, basic());
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, AHandleThatCannotBeLockedIsDisposedOfBeforeBadAlloc) {
    memory().refuse_locks(true);
    // The handle already exists when the lock fails. The caller gets no pointer to free, so the
    // allocation has to dispose of it before throwing.
    EXPECT_THROW(qd::ae::host_alloc(10, basic()), std::bad_alloc);
    EXPECT_EQ(memory().live_handles(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, ASizeThatCannotBeAddressedIsBadAllocWithoutAHostCall) {
    // Adding the 72 extra bytes to a value 10 below the maximum would overflow, so the size is
    // refused before the sum reaches the host.
    EXPECT_THROW(qd::ae::host_alloc(std::numeric_limits<long>::max() - 10, basic()), std::bad_alloc);
    EXPECT_EQ(memory().new_count(), 0);
    // The width is 2^57 - 1 and rounds up to a pitch of 2^57, which still fits, so construction
    // succeeds. Times 128 rows that is 2^64, which does not fit, so data() throws.
    qd::Memory_2d_Cpu_AE_Lazy rows(std::numeric_limits<std::int64_t>::max() / 64, 128, basic());
    EXPECT_THROW(rows.data(), std::bad_alloc);
    // Here rounding the width up to a multiple of 64 already overflows, so the constructor itself
    // throws.
    EXPECT_THROW(qd::Memory_2d_Cpu_AE_Lazy(std::numeric_limits<std::int64_t>::max() - 1, 1, basic()),
                 std::bad_alloc);
    EXPECT_EQ(memory().new_count(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, AMissingHandleSuiteIsASuiteError) {
    host.broker().remove("PF Handle Suite", 2);
    EXPECT_THROW(qd::ae::host_alloc(10, basic()), qd::Exception_Ae_Suite);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, ALazyBlockTakesHostMemoryOnlyOnFirstData) {
    {
        qd::Memory_Cpu_AE_Lazy block(256, basic());
        EXPECT_EQ(block.size(), 256);
        EXPECT_EQ(memory().new_count(), 0);
        void* first = block.data();
        EXPECT_EQ(memory().new_count(), 1);
        // The second call returns the stored pointer; a new handle would show in the count below.
        EXPECT_EQ(block.data(), first);
        EXPECT_EQ(memory().new_count(), 1);
        EXPECT_EQ(memory().last_request(), 256 + 72);
    }
    EXPECT_EQ(memory().live_handles(), 0);
    { qd::Memory_Cpu_AE_Lazy untouched(256, basic()); }
    // A block that was never touched neither allocates nor frees, so both counts stay at the 1
    // left by the first block.
    EXPECT_EQ(memory().new_count(), 1);
    EXPECT_EQ(memory().dispose_count(), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, LazyBlocksRefuseNegativeSizes) {
    EXPECT_THROW(qd::Memory_Cpu_AE_Lazy(-1, basic()), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions("(size >= 0) in base/after_effects/after_effects_memory line 15"));
    EXPECT_THROW(qd::Memory_2d_Cpu_AE_Lazy(3, -1, basic()), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions(
        "(width >= 0 && height >= 0) in base/after_effects/after_effects_memory line 41"));
}

TEST_F(HostMemoryTest, A2dBlockPadsRowsToTheAlignmentAndAsksForHeightTimesPitch) {
    struct Case {
        std::int64_t width, height, pitch, handle_request;
    } cases[] = {
        {1, 3, 64, 192 + 72},
        {64, 3, 64, 192 + 72},
        {65, 2, 128, 256 + 72},
        {0, 5, 0, 0 + 72},
        {10, 2, 64, 128 + 72},
    };
    // The pitch is the width rounded up to a multiple of 64. A width of 65 gives 128, two rows
    // take 256 and the handle request is 328. A width of 0 gives pitch 0, yet the 72 extra bytes
    // are still requested.
    for (const auto& c : cases) {
        qd::Memory_2d_Cpu_AE_Lazy rows(c.width, c.height, basic());
        EXPECT_EQ(rows.pitch(), c.pitch) << c.width;
        EXPECT_EQ(rows.width(), c.width);
        EXPECT_EQ(rows.height(), c.height);
        void* data = rows.data();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
        EXPECT_EQ(memory().last_request(), c.handle_request) << c.width;
    }
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, RunningOutShowsAtFirstDataNotAtConstruction) {
    memory().run_out_after(50);
    // The pitch is known without any allocation. The 10 * 128 + 72 = 1352 bytes exceed the limit
    // of 50 only once data() asks for them.
    qd::Memory_2d_Cpu_AE_Lazy rows(100, 10, basic());
    EXPECT_EQ(rows.pitch(), 128);
    EXPECT_THROW(rows.data(), std::bad_alloc);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HostMemoryTest, AFreeThatFailsInADestructorIsLoggedNotThrown) {
    auto block = std::make_unique<qd::Memory_Cpu_AE_Lazy>(16, basic());
    (void)block->data();
    // The suite disappears after the allocation, so the release in the destructor is the step that
    // fails.
    host.broker().remove("PF Handle Suite", 2);
    // An exception leaving a destructor would end the process, so the failure may only reach the
    // log.
    EXPECT_NO_THROW(block.reset());
    host.broker().restore("PF Handle Suite", 2);
    // The host still holds the handle the plug-in could not give back.
    EXPECT_EQ(memory().live_handles(), 1);
    EXPECT_TRUE(log_mentions("host memory could not be released"));
}

// Every worker of a launch may be the first to touch a temporary block: they
// must all get one block, see each other's writes and leave one host handle.
TEST_F(HostMemoryTest, WorkersMayTouchFreshBlocksForTheFirstTimeAtOnce) {
    constexpr int workers = 8;
    for (int round = 0; round < 50; ++round) {
        // A block can be touched for the first time just once, so each round needs new ones to
        // repeat the race.
        qd::Memory_2d_Cpu_AE_Lazy rows(100, 4, basic());
        qd::Memory_Cpu_AE_Lazy line(64, basic());
        std::vector<void*> rows_seen(workers);
        std::vector<void*> line_seen(workers);
        std::barrier start(workers);
        std::vector<std::thread> threads;
        for (int t = 0; t < workers; ++t)
            threads.emplace_back([&, t] {
                // All workers wait here and are let go together, which makes their first data()
                // calls overlap.
                start.arrive_and_wait();
                auto* r = static_cast<unsigned char*>(rows.data());
                // Each worker writes its own byte, so the threads compete for the allocation and
                // not for the contents.
                r[t] = static_cast<unsigned char>(t + 1);
                rows_seen[static_cast<std::size_t>(t)] = r;
                auto* l = static_cast<unsigned char*>(line.data());
                l[t] = static_cast<unsigned char>(t + 101);
                line_seen[static_cast<std::size_t>(t)] = l;
            });
        for (auto& thread : threads) thread.join();
        // One handle for each of the two blocks. A worker that lost the race and kept its own
        // allocation would add a third.
        ASSERT_EQ(memory().live_handles(), 2) << "round " << round;
        const auto* r = static_cast<const unsigned char*>(rows.data());
        const auto* l = static_cast<const unsigned char*>(line.data());
        for (int t = 0; t < workers; ++t) {
            ASSERT_EQ(rows_seen[static_cast<std::size_t>(t)], r) << "round " << round;
            ASSERT_EQ(line_seen[static_cast<std::size_t>(t)], l) << "round " << round;
            ASSERT_EQ(r[t], t + 1) << "round " << round;
            ASSERT_EQ(l[t], t + 101) << "round " << round;
        }
    }
    EXPECT_EQ(memory().live_handles(), 0);
    // 50 rounds with 2 blocks each make 100 requests, so no worker allocated a spare handle even
    // for a moment.
    EXPECT_EQ(memory().new_count(), 100);
    EXPECT_TRUE(host.ledger_problems().empty());
}

} // namespace
