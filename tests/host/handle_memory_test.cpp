// The simulated host's handle memory: both ways in, the ledger, running out.
#include "host/handle_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/after_effects/helper/ae_suite.h"
#include "host/host.h"

namespace {

class HandleMemoryTest : public ::testing::Test {
protected:
    qdh::Handle_Memory& memory() { return host.service<qdh::Handle_Memory>(); }
    qdh::Host host;
};

TEST_F(HandleMemoryTest, TheUtilityCallbacksAndTheSuiteServeTheSameHandles) {
    PF_InData in = host.in_data();
    PF_Handle h = in.utils->host_new_handle(40);
    ASSERT_NE(h, nullptr);
    {
        // The suite lives in an inner block so that it is released before the host's ledger is
        // read at the end. The handle made by the callback must be known to the suite, with its
        // size.
        qd::ae::Suite<PF_HandleSuite2> suite(in.pica_basicP, "PF Handle Suite", 2);
        EXPECT_EQ(suite->host_get_handle_size(h), 40u);
        void* p = suite->host_lock_handle(h);
        // A handle is a pointer to the pointer to its data, so locking must return what *h already
        // holds.
        EXPECT_EQ(p, *h);
        std::memset(p, 1, 40);
        suite->host_unlock_handle(h);
    }
    // Unlocking frees nothing; the 40 bytes stay in use until the dispose.
    EXPECT_EQ(memory().bytes_in_use(), 40);
    in.utils->host_dispose_handle(h);
    EXPECT_EQ(memory().bytes_in_use(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HandleMemoryTest, TheLedgerNamesHandlesNotDisposedOrStillLocked) {
    PF_Handle kept = memory().new_handle(10);
    PF_Handle locked = memory().new_handle(20);
    (void)memory().lock_handle(locked);
    const auto problems = host.ledger_problems();
    // Two handles give two entries: the locked one is reported as locked only, not a second time
    // as not disposed. The sizes differ so the texts can be told apart.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(std::find(problems.begin(), problems.end(), "handle of 10 bytes not disposed"), problems.end());
    EXPECT_NE(std::find(problems.begin(), problems.end(), "handle of 20 bytes still locked"), problems.end());
    memory().unlock_handle(locked);
    memory().dispose_handle(locked);
    // Data the host keeps for the plug-in is no longer the plug-in's to dispose of.
    memory().adopt(kept);
    EXPECT_TRUE(host.ledger_problems().empty());
    // Adopting takes the handle out of the ledger without freeing it, so it still counts as live.
    EXPECT_EQ(memory().live_handles(), 1);
}

TEST_F(HandleMemoryTest, MisuseShowsInTheLedger) {
    PF_Handle h = memory().new_handle(4);
    // The handle was never locked, so this unlock is the first mistake and the second dispose is
    // the other. The dispose between them is valid and adds no entry; mistakes are listed in the
    // order they happened.
    memory().unlock_handle(h);
    memory().dispose_handle(h);
    memory().dispose_handle(h);
    const auto problems = host.ledger_problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "unlock of a handle that is not locked");
    EXPECT_EQ(problems[1], "dispose of an unknown handle");
}

TEST_F(HandleMemoryTest, MemoryRunsOutAfterTheGivenBytes) {
    memory().run_out_after(100);
    PF_Handle a = memory().new_handle(60);
    // 60 + 40 uses up exactly 100 and is still granted, so the limit is inclusive. One byte more
    // is refused, even after 60 were given back.
    PF_Handle b = memory().new_handle(40);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // Giving memory back does not refill the allowance: it counts bytes handed out.
    memory().dispose_handle(a);
    EXPECT_EQ(memory().new_handle(1), nullptr);
    EXPECT_EQ(memory().refused_count(), 1);
    memory().never_run_out();
    PF_Handle c = memory().new_handle(1000);
    EXPECT_NE(c, nullptr);
    memory().dispose_handle(b);
    memory().dispose_handle(c);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(HandleMemoryTest, ARequestBeyondTheHostsMemoryGetsNoHandle) {
    EXPECT_EQ(memory().new_handle(A_u_longlong{1} << 62), nullptr);
    // The largest 64-bit value would wrap round to a small one if anything were added to it, so
    // the size has to be checked before any sum. Both requests must answer null and not throw.
    EXPECT_EQ(memory().new_handle(~A_u_longlong{0}), nullptr);
    EXPECT_EQ(memory().live_handles(), 0);
}

TEST_F(HandleMemoryTest, FreshMemoryIsNotCleared) {
    PF_Handle h = memory().new_handle(8);
    const auto* p = static_cast<const unsigned char*>(memory().lock_handle(h));
    int zeros = 0;
    // Not one of the 8 bytes may be zero, so a plug-in that counts on cleared memory shows its
    // mistake in a test.
    for (int i = 0; i < 8; ++i) zeros += p[i] == 0;
    EXPECT_EQ(zeros, 0);
    memory().unlock_handle(h);
    memory().dispose_handle(h);
}

} // namespace
