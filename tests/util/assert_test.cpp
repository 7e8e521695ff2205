// Failed checks and host errors: what they throw and the reports they log.
#include "util/assert.h"

#include <gtest/gtest.h>

#include "util/log.h"

namespace {

// Gives the newest entry the log kept, or an empty string when it kept none, so a missing report
// shows up as a failed text comparison and back() is not called on an empty list.
std::string last_log_text() {
    auto lines = qd::Log::instance().kept_lines();
    return lines.empty() ? std::string() : lines.back();
}

// The newline stays in the result, which is why the expected texts end in "\n". In a text without
// a newline, find gives npos, npos + 1 wraps to 0, and the result is empty.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

class AssertTest : public ::testing::Test {
protected:
    // The log is one instance shared by the whole process. Without the reset, a test could read an
    // entry left by an earlier one, and AbortLogsNothing could not expect an empty list.
    void SetUp() override { qd::Log::instance().reset(); }
};

TEST_F(AssertTest, ATestedConditionReportsItselfThePlaceAndASSERTMessage) {
    const int size = -1;
    int line = 0;
    try {
        // __LINE__ and the check must stay on one source line: the report carries the line of the
        // macro, and the expected text below is built from this number.
        line = __LINE__; QD_ASSERT(size >= 0);
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "ASSERT()");
    }
    EXPECT_EQ(first_line(last_log_text()),
              "-**###  ERROR  ###**-: -**### ASSERTION FAILED ###** (size >= 0) in "
              "tests/util/assert_test.cpp line " + std::to_string(line) + ". ASSERT()\n");
}

TEST_F(AssertTest, AnIncompleteCaseNamesItselfAndTheNeedForImplementation) {
    try {
        QD_ASSERT_INCOMPLETE();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "found something that needs implementation");
    }
    // The stack trace follows in the same entry, so only the first line can be compared with a
    // fixed ending. Had nothing been thrown, the log would be empty and the searches below would
    // fail.
    const std::string first = first_line(last_log_text());
    EXPECT_NE(first.find("-**### ASSERTION FAILED ###** (ASSERT_INCOMPLETE) in "), std::string::npos);
    EXPECT_TRUE(first.ends_with(". found something that needs implementation\n")) << first;
}

TEST_F(AssertTest, AnExplanatoryMessageIsComposedWithStreamOutput) {
    const bool recursive = true;
    EXPECT_THROW(QD_ASSERT_MSG(recursive == false, "feature " << "not implemented"), qd::Exception_Assert);
    EXPECT_TRUE(first_line(last_log_text()).ends_with(". feature not implemented\n"));
    try {
        // No condition is tested here, so the report shows ASSERT_FAIL in the brackets where the
        // other checks show their expression. The number is streamed into the text: 41 gives
        // "invalid curve index 41".
        QD_ASSERT_FAIL("invalid curve index " << 41);
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "invalid curve index 41");
    }
    EXPECT_NE(last_log_text().find("(ASSERT_FAIL)"), std::string::npos);
}

TEST_F(AssertTest, TheReportEndsWithTheTraceThenAnEmptyLine) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(qd::throw_assert("c", "m", "f", 1), qd::Exception_Assert);
    ::testing::internal::GetCapturedStdout();
    const std::string report = last_log_text();
    EXPECT_TRUE(report.ends_with("\n\n"));
    // The first frame shown is the one that made the check: frame 3.
    const std::string second = report.substr(report.find('\n') + 1);
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(second.rfind("3   ", 0), 0u) << second;
}

struct Warning_Case {
    int kind; // 0 After Effects, 1 suite, 2 Premiere
    std::int32_t code;
    // The whole entry with its newline, compared for equality: a host error logs one line and no
    // stack trace.
    std::string expected;
};

TEST_F(AssertTest, HostErrorsLogTheirWarningLine) {
    // Each kind has a known and an unknown code. An unknown Premiere code leaves the name blank,
    // hence the two spaces before "(1)". Codes print as signed decimals: 0x80000002 becomes
    // -2147483646.
    const Warning_Case cases[] = {
        {0, 4, "-**### WARNING ###**-: After Effects Error: PF_Err_OUT_OF_MEMORY (4). Thrown in file f.cpp line 7. msg\n"},
        {0, -1, "-**### WARNING ###**-: After Effects Error: unknown error (-1). Thrown in file f.cpp line 7. msg\n"},
        {1, 0x53214664, "-**### WARNING ###**-: After Effects Suite Error: kSPSuiteNotFoundError (1394689636). Thrown in file f.cpp line 7. msg\n"},
        {1, -108, "-**### WARNING ###**-: After Effects Suite Error: unknown error (-108). Thrown in file f.cpp line 7. msg\n"},
        {2, static_cast<std::int32_t>(0x80000002u), "-**### WARNING ###**-: Premiere Error with code: suiteError_OutOfMemory (-2147483646). Thrown in file f.cpp line 7. msg\n"},
        {2, 1, "-**### WARNING ###**-: Premiere Error with code:  (1). Thrown in file f.cpp line 7. msg\n"},
    };
    for (const auto& c : cases) {
        std::int32_t code = 0;
        std::string what;
        try {
            if (c.kind == 0) throw qd::Exception_After_Effects("msg", c.code, "f.cpp", 7);
            if (c.kind == 1) throw qd::Exception_Ae_Suite("msg", c.code, "f.cpp", 7);
            throw qd::Exception_Premiere("msg", c.code, "f.cpp", 7);
        } catch (const qd::Exception_After_Effects& e) {
            code = e.code, what = e.what();
        } catch (const qd::Exception_Ae_Suite& e) {
            code = e.code, what = e.what();
        } catch (const qd::Exception_Premiere& e) {
            code = e.code, what = e.what();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(what, "msg");
        EXPECT_EQ(last_log_text(), c.expected);
    }
}

TEST_F(AssertTest, AbortLogsNothing) {
    try {
        throw qd::Exception_Abort();
    } catch (const qd::Exception_Runtime& e) {
        EXPECT_STREQ(e.what(), "abort computation exception");
    }
    EXPECT_TRUE(qd::Log::instance().kept_lines().empty());
}

TEST_F(AssertTest, TheFamilyIsCaughtAsTheStandardRuntimeError) {
    // EXPECT_THROW catches by the named type, so a derived exception passes only if it inherits
    // from it.
    EXPECT_THROW(throw qd::Exception_After_Effects("m", 1, "f", 1), std::runtime_error);
    EXPECT_THROW(throw qd::Exception_Abort(), qd::Exception_Runtime);
}

TEST(StackTrace, IsEmptyWhenTheStackHoldsNoMoreFramesThanSkip) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qd::stack_trace(100000), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Recurses to a known depth and takes the trace at the bottom. Inlining would merge calls and make
// the stack shallower than the depth asked for.
__attribute__((noinline)) int depth_trace(int depth, std::string& out) {
    volatile int here = depth;
    if (depth == 0) {
        out = qd::stack_trace(0);
        return 0;
    }
    const int below = depth_trace(depth - 1, out);
    return below + here; // the read after the call keeps every frame
}

TEST(StackTrace, ADeepStackIsCutAt128FramesAndMarked) {
    std::string trace;
    ::testing::internal::CaptureStdout();
    // Depth 300 makes 301 nested calls, well over the 128 frames kept.
    depth_trace(300, trace);
    const std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(trace.ends_with("[truncated]\n"));
    // 128 frame lines, numbered 0 to 127, and the "[truncated]" line make 129. The echo has no
    // such marker, so it counts 128.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 129);
    EXPECT_EQ(trace.rfind("0   ", 0), 0u);
    EXPECT_NE(trace.find("\n127 "), std::string::npos);
    // Every frame is echoed once to standard output in the system's raw form.
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), 128);
}

TEST(StackTrace, WithoutTheSystemsSymbolListItUsesAddressesAlone) {
    void* addresses[2] = {reinterpret_cast<void*>(&depth_trace), reinterpret_cast<void*>(0x10)};
    ::testing::internal::CaptureStdout();
    // The null pointer stands for the missing symbol list. Both frames must still get a numbered
    // line, the second showing its bare address 0x10, and nothing is echoed.
    const std::string trace = qd::detail::format_stack_trace(addresses, 2, nullptr, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(trace.rfind("0   ", 0), 0u) << trace;
    EXPECT_NE(trace.find("\n1   "), std::string::npos) << trace;
    EXPECT_NE(trace.find("0x10"), std::string::npos) << trace;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2);
}

} // namespace
