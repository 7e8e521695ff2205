// What the framework asks of the operating system: folders, thread count,
// alignment and the file listing.
#include "base/system_paths.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/test_support.h"
#include "util/assert.h"
#include "util/log.h"
#include "util/thread_pool.h"

namespace {

// Checks the answers about worker count, home, user and module folders, and the listing of a
// folder. Functions that take their inputs as arguments are run through small tables, while those
// that ask the system are compared with the real process, environment and disk. Some tests change
// process-wide state: the CPU mask is put back, but HOME stays as the last test set it. The
// listing tests share a fixture that writes five files before each of them.
TEST(SystemPaths, NumThreadsTakesARequestWithinTheHardwareElseAll) {
    // A request from 1 up to the hardware count is kept. Zero, a negative number or one above the
    // count gives the whole count, so 9 on 8 CPUs becomes 8.
    struct Case {
        long requested, expected;
    } cases[] = {{-1, 8}, {0, 8}, {1, 1}, {3, 3}, {8, 8}, {9, 8}};
    for (const auto& c : cases) EXPECT_EQ(qd::num_threads_of(c.requested, 8), c.expected) << c.requested;
    // A machine that reports no count is taken to have one thread.
    EXPECT_EQ(qd::num_threads_of(-1, 0), 1);
    // The count of 0 is first raised to 1, which puts a request for 4 out of range and brings it
    // down to 1.
    EXPECT_EQ(qd::num_threads_of(4, 0), 1);
    EXPECT_EQ(qd::num_threads(-1), qd::usable_cpu_count());
    EXPECT_EQ(qd::num_threads(1), 1);
}

// A process held to fewer CPUs than the machine has (a taskset, a
// container) gets as many workers as it may run on, not one per core.
TEST(SystemPaths, NumThreadsCountsOnlyTheCpusTheProcessMayRunOn) {
    // Keeps the original mask, both as the expected count and to restore it later. Process id 0
    // means the calling thread.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(qd::num_threads(-1), CPU_COUNT(&before));
    // Looks for the lowest permitted CPU instead of assuming CPU 0, which a container may
    // withhold. The loop ends because a running thread has at least one CPU in its mask.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Both answers are stored while the mask is narrow and judged after it is restored, so a
    // failed check cannot leave later tests tied to one CPU.
    const long held = qd::num_threads(-1);
    const long requested = qd::num_threads(4);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(requested, 1);
}

// The first non-null value wins, in the order of the arguments. A slash is added without looking
// at what is there, so "/users/ana/" gains a second one, and with three nulls the result is just
// "/".
TEST(SystemPaths, HomeFolderPrefersHomeThenHomepathThenThePasswordEntry) {
    struct Case {
        const char* home;
        const char* homepath;
        const char* password;
        const char* expected;
    } cases[] = {
        {"/users/ana", "/other", "/pw", "/users/ana/"},
        {"/users/ana/", nullptr, nullptr, "/users/ana//"},
        {nullptr, "/win/ana", "/pw", "/win/ana/"},
        {nullptr, nullptr, "/pw/ana", "/pw/ana/"},
        {nullptr, nullptr, nullptr, "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qd::home_folder_from(c.home, c.homepath, c.password), c.expected) << c.expected;
}

TEST(SystemPaths, HomeFolderReadsTheEnvironment) {
    qd_test::Temp_Dir dir;
    // Pointing HOME at a temporary folder keeps the test away from the real home.
    setenv("HOME", dir.str().c_str(), 1);
    EXPECT_EQ(qd::home_folder(), dir.str() + "/");
    EXPECT_EQ(qd::user_folder(false), dir.str() + "/quendrel/");
    // Asking for the name with false must leave the disk untouched.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "quendrel"));
}

TEST(SystemPaths, UserFolderIsMadeOnlyWhenAskedAndAFailureIsIgnored) {
    qd_test::Temp_Dir dir;
    setenv("HOME", dir.str().c_str(), 1);
    EXPECT_EQ(qd::user_folder(true), dir.str() + "/quendrel/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "quendrel"));
    EXPECT_EQ(qd::user_folder(true), dir.str() + "/quendrel/"); // already there
    // The parents of this path do not exist, which a one-level mkdir cannot get past. Whatever the
    // outcome on disk, no exception may reach the caller.
    setenv("HOME", (dir.str() + "/missing/deeper").c_str(), 1);
    EXPECT_NO_THROW(qd::user_folder(true));
}

TEST(SystemPaths, ModuleFolderIsTheFolderOfTheFileHoldingTheCode) {
    // The framework is linked into this test binary, so that is the module.
    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    const std::string folder = qd::module_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // canonical resolves links and drops the final slash, so the slash is added again before the
    // comparison with the executable's path, cut after its last slash.
    EXPECT_EQ(std::filesystem::canonical(folder).string() + "/",
              exe.substr(0, exe.rfind('/') + 1));
}

// The cut comes just after the last slash. Without one the answer is "./", so a file name can be
// appended to the result in either case.
TEST(SystemPaths, FolderOfAPathKeepsItsLastSlashOrIsTheCurrentFolder) {
    EXPECT_EQ(qd::folder_of_path("/Library/Plug-ins/ostrova_ae.so"), "/Library/Plug-ins/");
    EXPECT_EQ(qd::folder_of_path("ostrova_ae.so"), "./");
    EXPECT_EQ(qd::folder_of_path(""), "./");
    EXPECT_EQ(qd::folder_of_path("/"), "/");
}

// These answers are expected to be the same wherever the test runs, and the memory hook has to
// accept a null pointer with size zero.
TEST(SystemPaths, FixedFacts) {
    EXPECT_EQ(qd::os_name(), "OSX");
    EXPECT_EQ(qd::memory_alignment(), 64);
    qd::memory_hook(nullptr, 0);
}

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names cover a difference in case, two dots and no dot at all; the content does not
        // matter.
        for (const char* name : {"a.txt", "a.TXT", "b.txt.bak", "README", "c.txt"})
            qd_test::write_file(dir.path() / name, "x");
        folder = dir.str() + "/";
    }
    std::vector<std::string> found(const std::string& extension) {
        std::vector<std::string> files;
        qd::find_files(files, folder, extension, false);
        // A directory is read in no particular order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(files.begin(), files.end());
        return files;
    }
    qd_test::Temp_Dir dir;
    std::string folder;
};

// The extension is what follows the last dot, so b.txt.bak is found under "bak" and not under
// "txt".
TEST_F(FindFilesTest, MatchesTheExtensionExactlyAndCaseSensitively) {
    EXPECT_EQ(found("txt"), (std::vector<std::string>{folder + "a.txt", folder + "c.txt"}));
    EXPECT_EQ(found("TXT"), (std::vector<std::string>{folder + "a.TXT"}));
    EXPECT_EQ(found("bak"), (std::vector<std::string>{folder + "b.txt.bak"}));
    // A name without a dot is its own extension.
    EXPECT_EQ(found("README"), (std::vector<std::string>{folder + "README"}));
    // "." and ".." have an empty extension.
    EXPECT_EQ(found(""), (std::vector<std::string>{folder + ".", folder + ".."}));
}

TEST_F(FindFilesTest, StarMatchesEveryEntryAndFilesAreAppended) {
    std::vector<std::string> files{"kept"};
    qd::find_files(files, folder, "*", false);
    // One entry was there before, five are the fixture's files, and two are "." and "..".
    EXPECT_EQ(files.size(), 1u + 5u + 2u);
    EXPECT_EQ(files.front(), "kept");
}

TEST_F(FindFilesTest, NoSeparatorIsAddedToTheFolder) {
    std::vector<std::string> files;
    qd::find_files(files, dir.str(), "README", false);
    // The folder and the name are joined as they stand, so the result is no usable path; callers
    // must pass a folder that ends in a slash.
    EXPECT_EQ(files, (std::vector<std::string>{dir.str() + "README"}));
}

// No error is raised. With "*" a readable folder yields at least "." and "..", so an empty result
// there means that it could not be opened.
TEST_F(FindFilesTest, AFolderThatCannotBeOpenedAddsNothing) {
    std::vector<std::string> files;
    qd::find_files(files, folder + "no-such-folder/", "*", false);
    EXPECT_TRUE(files.empty());
}

TEST_F(FindFilesTest, ARecursiveListingIsNotImplemented) {
    // Cleared first, so that a match below comes from this call.
    qd::Log::instance().reset();
    std::vector<std::string> files;
    EXPECT_THROW(qd::find_files(files, folder, "txt", true), qd::Exception_Assert);
    bool logged = false;
    // Looks through the kept lines instead of trusting the last one, and accepts other text around
    // the message. The line number in it is pinned.
    for (const auto& line : qd::Log::instance().kept_lines())
        logged |= line.find("(recursive == false) in base/system_dependencies line 191. feature not "
                            "implemented") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
