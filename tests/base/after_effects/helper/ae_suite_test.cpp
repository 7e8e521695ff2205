// The suite holder against the simulated host's broker.
#include "base/after_effects/helper/ae_suite.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "util/log.h"

namespace {

// Exercises the scoped suite holder with a one-function table registered at a simulated broker.
// Building a holder acquires the suite, the arrow operator reaches the table, and leaving the
// scope releases it; the broker counts both sides so that the tests can compare them. The failure
// tests make the broker refuse, return an error or hand out a null table, then check the
// exception, the logged warning and that nothing was released.
struct Test_Suite {
    int (*answer)();
};
int forty_two() { return 42; }
const Test_Suite test_suite{forty_two};

class AeSuiteTest : public ::testing::Test {
protected:
    // The log is a process-wide instance, so it is emptied before each test; checks on its last
    // line would otherwise see lines left by an earlier test.
    void SetUp() override {
        qd::Log::instance().reset();
        host.broker().add("PF World Suite", 2, &test_suite);
    }
    const SPBasicSuite* broker() { return host.broker().basic(); }
    qdh::Host host;
};

// The inner scope ends the holder's life before the counts are read; inside it one acquisition is
// still outstanding.
TEST_F(AeSuiteTest, AcquiresOnBuildAndReleasesOnceOnLeavingScope) {
    {
        qd::ae::Suite<Test_Suite> suite(broker(), "PF World Suite", 2);
        EXPECT_EQ(suite->answer(), 42);
        EXPECT_EQ(host.broker().outstanding(), 1);
    }
    EXPECT_EQ(host.broker().acquire_count("PF World Suite", 2), 1);
    EXPECT_EQ(host.broker().release_count("PF World Suite", 2), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(AeSuiteTest, LeavingByAnExceptionStillReleasesExactlyOnce) {
    try {
        qd::ae::Suite<Test_Suite> suite(broker(), "PF World Suite", 2);
        // Unwinding destroys the holder before the handler is entered, so the release has already
        // happened when the count is read.
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(host.broker().release_count("PF World Suite", 2), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Two live holders of the same name and version do not share an acquisition: two acquires must be
// matched by two releases.
TEST_F(AeSuiteTest, EachHolderAcquiresAfresh) {
    {
        qd::ae::Suite<Test_Suite> a(broker(), "PF World Suite", 2);
        qd::ae::Suite<Test_Suite> b(broker(), "PF World Suite", 2);
    }
    EXPECT_EQ(host.broker().acquire_count("PF World Suite", 2), 2);
    EXPECT_EQ(host.broker().release_count("PF World Suite", 2), 2);
}

TEST_F(AeSuiteTest, AMissingSuiteThrowsTheSuiteErrorWithItsWarningLine) {
    host.broker().remove("PF World Suite", 2);
    try {
        qd::ae::Suite<Test_Suite> suite(broker(), "PF World Suite", 2);
        // Reached only if the constructor did not throw, which would otherwise let the test pass
        // without checking anything.
        FAIL();
    } catch (const qd::Exception_Ae_Suite& e) {
        EXPECT_EQ(e.code, 0x53214664);
        EXPECT_STREQ(e.what(), "Can't AcquireSuite (PF World Suite, 2)");
    }
    // The whole line is compared, with its source path and line number, so moving the throwing
    // statement changes the expected text. The decimal 1394689636 is the code 0x53214664.
    EXPECT_EQ(qd::Log::instance().kept_lines().back(),
              "-**### WARNING ###**-: After Effects Suite Error: kSPSuiteNotFoundError "
              "(1394689636). Thrown in file base/after_effects/helper/ae_suite line 24. "
              "Can't AcquireSuite (PF World Suite, 2)\n");
    // An object whose constructor throws is not destroyed, so a failed acquire must not lead to a
    // release.
    EXPECT_EQ(host.broker().release_count("PF World Suite", 2), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(AeSuiteTest, AnUnknownVersionIsNotFound) {
    EXPECT_THROW(qd::ae::Suite<Test_Suite>(broker(), "PF World Suite", 3), qd::Exception_Ae_Suite);
}

// Success is judged by the table as well as by the error code: a null table with code 0 still
// throws, and the log then shows the odd-looking name kSPNoError.
TEST_F(AeSuiteTest, ANullTableWithoutErrorThrowsWithCodeZeroAndIsNotReleased) {
    host.broker().serve_null("PF World Suite", 2);
    try {
        qd::ae::Suite<Test_Suite> suite(broker(), "PF World Suite", 2);
        FAIL();
    } catch (const qd::Exception_Ae_Suite& e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_STREQ(e.what(), "Can't AcquireSuite (PF World Suite, 2)");
    }
    EXPECT_NE(qd::Log::instance().kept_lines().back().find("kSPNoError (0)"), std::string::npos);
    EXPECT_EQ(host.broker().release_count("PF World Suite", 2), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(AeSuiteTest, AFailingBrokerPassesItsCodeOn) {
    host.broker().fail("PF World Suite", 2, kSPBadParameterError);
    try {
        qd::ae::Suite<Test_Suite> suite(broker(), "PF World Suite", 2);
        FAIL();
    } catch (const qd::Exception_Ae_Suite& e) {
        // The broker's own code arrives unchanged in the exception, not replaced by the code for a
        // missing suite.
        EXPECT_EQ(e.code, kSPBadParameterError);
    }
    EXPECT_NE(qd::Log::instance().kept_lines().back().find("kSPBadParameterError"), std::string::npos);
}

} // namespace
