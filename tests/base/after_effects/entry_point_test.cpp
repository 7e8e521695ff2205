// The shared entry point when the call's own objects cannot be built: a
// plug-in whose construction throws is answered with a host code, never let
// through to the host.
#include "base/after_effects/entry_point.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/test_support.h"
#include "util/log.h"

namespace {

// Drives the shared entry point with a plug-in type whose constructor throws, so the error path
// runs before a command has an object to work on. A test sets the file-wide failure choice, sends
// commands through the fixture and compares the returned host code with the one expected for that
// failure. The log serves as second evidence, read either from its kept lines or from the crash
// files in the fixture's temporary directory.
enum class Failure { runtime_error, out_of_memory, host_error };

// Which failure the next plug-in object throws from its constructor.
Failure failure_to_throw = Failure::runtime_error;

class Unbuildable_Plugin : public qd::Plugin {
public:
    // The three cases end in a throw, so no object of this class comes to exist. A new Failure
    // value needs its own case here, or construction would succeed and the call would run on into
    // the command itself.
    Unbuildable_Plugin(const qd::Host_Context& context, qd::Parameter_Factory&) : qd::Plugin(context) {
        switch (failure_to_throw) {
        case Failure::runtime_error: throw std::runtime_error("the plug-in could not be built");
        case Failure::out_of_memory: throw std::bad_alloc();
        case Failure::host_error:
            throw qd::Exception_After_Effects("After Effects api Error (PF_Err)", 42, __FILE__, __LINE__);
        }
    }
    std::list<qd::Parameter*>& parameters() override { return list; }
    std::list<qd::Parameter*> list;
};

class EntryPoint : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is one object for the whole process, so lines kept by an earlier test could
        // satisfy log_mentions. Its path lies inside dir because crash_files looks there.
        qd::Log::instance().reset();
        qd::Log::instance().set_path((dir.path() / "entry").string());
    }
    void TearDown() override { qd::Log::instance().reset(); }

    PF_Err call(PF_Cmd cmd) {
        PF_InData in = host.in_data();
        PF_OutData out{};
        static const qd::Plugin_Description description("Entry Test", "Quendrel", 1, 1, 6, 3, "", "");
        return qd::ae::entry_point<Unbuildable_Plugin>(cmd, &in, &out, nullptr, nullptr, nullptr, description,
                                                       "quendrel/entry_test");
    }
    bool log_mentions(const std::string& text) {
        for (const auto& line : qd::Log::instance().kept_lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::filesystem::path> crash_files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().extension() == ".crash") found.push_back(entry.path());
        return found;
    }

    qd_test::Temp_Dir dir;
    qdh::Host host;
};

TEST_F(EntryPoint, AnUnknownFailureWhileBuildingThePluginAnswers512WithTheErrorLine) {
    failure_to_throw = Failure::runtime_error;
    for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_SMART_RENDER, PF_Cmd_EVENT}) {
        EXPECT_EQ(call(cmd), PF_Err_INTERNAL_STRUCT_DAMAGED) << cmd;
    }
    // The crash file took the kept lines, the error line among them.
    const auto crashes = crash_files();
    // Three calls failed, yet one crash file is expected, not three.
    ASSERT_EQ(crashes.size(), 1u);
    const std::string line = "-**###  ERROR  ###**-: Unknown Exception escaped. Writing Error Log. Crashing now.\n";
    EXPECT_NE(qd_test::read_file(crashes[0]).find(line), std::string::npos);
}

TEST_F(EntryPoint, KnownFailuresWhileBuildingThePluginAnswerTheirOwnCodes) {
    const struct {
        Failure failure;
        PF_Err expected;
    } cases[] = {
        {Failure::out_of_memory, PF_Err_OUT_OF_MEMORY},
        {Failure::host_error, 42},
    };
    for (const auto& c : cases) {
        failure_to_throw = c.failure;
        EXPECT_EQ(call(PF_Cmd_RENDER), c.expected) << static_cast<int>(c.failure);
    }
    // With no crash file written to take the kept lines, an error line would still be in the log,
    // so its absence here means something.
    EXPECT_FALSE(log_mentions("Unknown Exception"));
    EXPECT_TRUE(crash_files().empty());
}

} // namespace
