// The debug log: the ring of recent texts, the log file switch, the crash file.
#include "util/log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

using qd::Log;
using qd_test::read_file;
using qd_test::Temp_Dir;
using qd_test::text;

// Drives the one shared qd::Log object and compares what it keeps in memory with what it puts on
// disk. The fixture points the log at the stem "plugin" in a temporary folder, so the log file is
// plugin.log and crash files start with the same stem. Tests write texts, create or open a file in
// between, then read back the kept lines or the file. Because the object outlives a test, the
// fixture resets it before and after; the one test outside the fixture resets it by hand.
class LogTest : public ::testing::Test {
protected:
    // reset() also drops the path, so set_path() has to come second; the other way round the log
    // would look for ".log" in the current folder.
    void SetUp() override {
        Log::instance().reset();
        Log::instance().set_path((dir.path() / "plugin").string());
    }
    void TearDown() override { Log::instance().reset(); }
    void write(const std::string& s, int level = 1) { Log::instance().write(text(s), level); }
    std::filesystem::path log_path() const { return dir.path() / "plugin.log"; }

    Temp_Dir dir;
};

TEST_F(LogTest, WithoutLogFileAWriteOnlyKeepsTheText) {
    write("first\n");
    EXPECT_FALSE(std::filesystem::exists(log_path()));
    // Counts every entry in the folder, so a file created under an unexpected name fails the test
    // too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
    ASSERT_EQ(Log::instance().kept_lines().size(), 1u);
    EXPECT_EQ(Log::instance().kept_lines().front(), "first\n");
    EXPECT_FALSE(Log::instance().is_active());
}

TEST_F(LogTest, CreatingTheLogFileSwitchesLoggingOnAtTheNextWrite) {
    write("before\n");
    qd_test::write_file(log_path(), "kept from earlier\n");
    // The file exists by now, but the log looks for it only during a write, so the flag is still
    // false here.
    EXPECT_FALSE(Log::instance().is_active());
    write("after\n");
    EXPECT_TRUE(Log::instance().is_active());
    write("two lines\nin one text\n", 3);
    // Appended, never truncated; texts before the file existed are not copied.
    EXPECT_EQ(read_file(log_path()), "kept from earlier\nafter\ntwo lines\nin one text\n");
}

TEST_F(LogTest, TheLevelChangesNothingInTheOutput) {
    qd_test::write_file(log_path(), "");
    write("same\n", 1);
    write("same\n", 3);
    EXPECT_EQ(read_file(log_path()), "same\nsame\n");
}

TEST_F(LogTest, ActiveFlagForcesIsActive) {
    EXPECT_FALSE(Log::instance().is_active());
    Log::instance().set_active(true);
    EXPECT_TRUE(Log::instance().is_active());
}

TEST_F(LogTest, The2001stWriteDropsTheOldestAndTheCrashFileStartsWithTheRest) {
    // Writes entries 0 to 2000. The ring holds 2000, so the last write pushes out entry 0 and
    // entry 1 becomes the front.
    for (int i = 0; i < 2001; ++i) write("entry " + std::to_string(i) + "\n");
    auto kept = Log::instance().kept_lines();
    ASSERT_EQ(kept.size(), 2000u);
    EXPECT_EQ(kept.front(), "entry 1\n");
    EXPECT_EQ(kept.back(), "entry 2000\n");

    // Opening the crash file empties the ring into it. From then on a write goes to that file and
    // is no longer kept, which is why the ring stays empty after "later".
    const std::string name = Log::instance().open_crash_file();
    EXPECT_TRUE(Log::instance().kept_lines().empty());
    write("later\n");
    EXPECT_TRUE(Log::instance().kept_lines().empty());

    std::string expected;
    for (int i = 1; i < 2001; ++i) expected += "entry " + std::to_string(i) + "\n";
    expected += "later\n";
    EXPECT_EQ(read_file(name), expected);
}

TEST_F(LogTest, CrashFileNameIsTheLocalTimeWithoutLeadingZeros) {
    // The clock may tick while the name is built, so the time is taken on both sides and the name
    // may match any second in between.
    const std::time_t before = std::time(nullptr);
    const std::string name = Log::instance().crash_file_name();
    const std::time_t after = std::time(nullptr);
    const std::string base = (dir.path() / "plugin").string();
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    ASSERT_EQ(name.rfind(base, 0), 0u);
    const std::string ending = name.substr(base.size());
    // The groups are year, month, day, hour, minute and second. The first three cannot be 0, the
    // last three can: "(2024_3_7-0_5_9).crash" matches, while "03" for the month does not.
    const std::regex shape(R"(\(([1-9]\d*)_([1-9]\d?)_([1-9]\d?)-(0|[1-9]\d?)_(0|[1-9]\d?)_(0|[1-9]\d?)\)\.crash)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ending, m, shape)) << ending;

    bool matches_a_second = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        // tm_year counts from 1900 and tm_mon from 0, so March 2024 is held as 124 and 2.
        matches_a_second |= std::stoi(m[1]) == local.tm_year + 1900 &&
                            std::stoi(m[2]) == local.tm_mon + 1 && std::stoi(m[3]) == local.tm_mday &&
                            std::stoi(m[4]) == local.tm_hour && std::stoi(m[5]) == local.tm_min &&
                            std::stoi(m[6]) == local.tm_sec;
    }
    EXPECT_TRUE(matches_a_second) << ending;
}

TEST_F(LogTest, AnExistingCrashFileIsAppendedTo) {
    const std::string name = Log::instance().crash_file_name();
    qd_test::write_file(name, "other process\n");
    write("mine\n");
    const std::string opened = Log::instance().open_crash_file();
    // If the second changes between asking for the name and opening the file, another file is
    // opened and the contents cannot be compared.
    if (opened == name) {
        EXPECT_EQ(read_file(name), "other process\nmine\n");
    }
}

TEST_F(LogTest, OpeningTheCrashFileTwiceKeepsTheFirst) {
    const std::string first = Log::instance().open_crash_file();
    write("a\n");
    // The second call must neither switch files nor truncate: "b" has to land behind "a" in the
    // first file.
    Log::instance().open_crash_file();
    write("b\n");
    EXPECT_EQ(read_file(first), "a\nb\n");
}

TEST_F(LogTest, EchoWritesToStandardOutput) {
    Log::instance().set_echo(true);
    ::testing::internal::CaptureStdout();
    write("echoed\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "echoed\n");
}

TEST(LogBeforeSetPath, LooksForDotLogInTheCurrentFolder) {
    Temp_Dir dir;
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Log::instance().reset();
    EXPECT_EQ(Log::instance().log_file_name(), ".log");
    qd_test::write_file(dir.path() / ".log", "");
    Log::instance().write(text("here\n"), 1);
    EXPECT_EQ(read_file(dir.path() / ".log"), "here\n");
    Log::instance().reset();
    std::filesystem::current_path(old);
}

TEST_F(LogTest, ConcurrentWritesNeverInterleave) {
    // Without an existing file the writes would only reach the ring and there would be nothing to
    // read back.
    qd_test::write_file(log_path(), "");
    constexpr int threads = 8, writes = 400;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            for (int i = 0; i < writes; ++i) {
                // Thread 2 writes "2:" and 200 times "c". As digit and letter both follow from the
                // thread number, a line mixed from two threads cannot match.
                const std::string body(200, static_cast<char>('a' + t));
                Log::instance().write(text(std::to_string(t) + ":" + body + "\n"), 1);
            }
        });
    }
    for (auto& th : pool) th.join();
    std::istringstream lines(read_file(log_path()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Guards the access to line[0] below against an empty line.
        ASSERT_GE(line.size(), 3u);
        const int t = line[0] - '0';
        ASSERT_EQ(line, std::to_string(t) + ":" + std::string(200, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(count, threads * writes);
}

} // namespace
