// The simulated host's broker, input records and ledgers.
#include "host/host.h"

#include <gtest/gtest.h>

namespace {

// Plays the plug-in's side against a simulated host: suites are registered by name and version,
// then acquired and released through the function table from basic(). What was acquired and
// released shows up in ledger_problems(), which is empty when the two balance. Only the address of
// `table` matters, as a recognisable suite pointer; its value is not read.
const int table = 0;

TEST(SuiteBroker, ServesBySuiteNameAndVersionOnly) {
    qdh::Host host;
    host.broker().add("PF Handle Suite", 2, &table);
    const SPBasicSuite* basic = host.broker().basic();
    const void* got = nullptr;
    EXPECT_EQ(basic->AcquireSuite("PF Handle Suite", 2, &got), kSPNoError);
    EXPECT_EQ(got, &table);
    // `got` still holds &table from the acquire above, so the null check that follows proves a
    // failed acquire clears the caller's pointer.
    EXPECT_EQ(basic->AcquireSuite("PF Handle Suite", 1, &got), kSPSuiteNotFoundError);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(basic->AcquireSuite("No Such Suite", 2, &got), kSPSuiteNotFoundError);
    // One release is enough to balance the ledger: of the three acquires only the first succeeded,
    // and failed ones are not counted.
    EXPECT_EQ(basic->ReleaseSuite("PF Handle Suite", 2), kSPNoError);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(SuiteBroker, ReportsSuitesStillHeldAndStrayReleases) {
    qdh::Host host;
    host.broker().add("A", 1, &table);
    const void* got = nullptr;
    host.broker().basic()->AcquireSuite("A", 1, &got);
    auto problems = host.ledger_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"A\" version 1 acquired 1 times but released 0"), std::string::npos);
    host.broker().basic()->ReleaseSuite("A", 1);
    EXPECT_TRUE(host.ledger_problems().empty());
    EXPECT_EQ(host.broker().basic()->ReleaseSuite("A", 1), kSPSuiteAlreadyReleasedError);
    problems = host.ledger_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("without being acquired"), std::string::npos);
}

TEST(SuiteBroker, ATestCanRemoveBreakAndRestoreASuite) {
    qdh::Host host;
    host.broker().add("A", 1, &table);
    const void* got = nullptr;
    host.broker().remove("A", 1);
    EXPECT_EQ(host.broker().basic()->AcquireSuite("A", 1, &got), kSPSuiteNotFoundError);
    host.broker().fail("A", 1, kSPBadParameterError);
    EXPECT_EQ(host.broker().basic()->AcquireSuite("A", 1, &got), kSPBadParameterError);
    host.broker().serve_null("A", 1);
    EXPECT_EQ(host.broker().basic()->AcquireSuite("A", 1, &got), kSPNoError);
    EXPECT_EQ(got, nullptr);
    host.broker().restore("A", 1);
    EXPECT_EQ(host.broker().basic()->AcquireSuite("A", 1, &got), kSPNoError);
    EXPECT_EQ(got, &table);
    host.broker().basic()->ReleaseSuite("A", 1);
    // Two acquires succeeded, the null one and the restored one, but there was one release. Zero
    // outstanding therefore shows that a null served as success is not counted as held.
    EXPECT_EQ(host.broker().outstanding(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(Host, BuildsInputRecordsForEitherApplicationAndVersion) {
    {
        // The inner scope destroys this host before the Premiere one is built, since a second live
        // Host throws.
        qdh::Host host(qdh::App::after_effects, {13, 25});
        PF_InData in = host.in_data();
        EXPECT_EQ(in.appl_id, 0x46585443); // 'FXTC'
        EXPECT_EQ(in.version.major, 13);
        EXPECT_EQ(in.version.minor, 25);
        EXPECT_EQ(in.pica_basicP, host.broker().basic());
        EXPECT_NE(in.utils, nullptr);
    }
    qdh::Host host(qdh::App::premiere, {13, 4});
    EXPECT_EQ(host.in_data().appl_id, 0x50724D72); // 'PrMr'
    EXPECT_EQ(&qdh::Host::current(), &host);
}

TEST(Host, OnlyOneExistsAtATime) {
    qdh::Host host;
    EXPECT_THROW(qdh::Host second, std::logic_error);
    EXPECT_EQ(&qdh::Host::current(), &host);
}

} // namespace
