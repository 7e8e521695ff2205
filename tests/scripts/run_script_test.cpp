// scripts/run as a user runs it from a folder of their own, with a picture
// and a curve file named relative to it, on this build (QD_RUN_BUILD, which
// skips the set-up and the build and nothing after them): where it reads,
// where it writes, and what a failed run leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/tool/chart.h"
#include "host/tool/picture_files.h"
#include "tests/host/tool_run.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace {

namespace fs = std::filesystem;
using qd_test::Tool_Run;

const std::vector<std::string> pictures = {"render.png", "panel.png", "kelvaro_render.png", "kelvaro_panel.png"};

class ScriptsRun : public ::testing::Test {
protected:
    ScriptsRun() {
        setenv("HOME", dir.str().c_str(), 1);
        fs::create_directories(folder);
        qdh::tool::write_picture(qdh::tool::colour_chart(48, 36), (folder / "small.png").string(), 8);
        fs::copy_file(fs::path(qd_build::source_dir) / "scripts/ostrova_curves.txt", folder / "mine.txt");
    }

    // scripts/run in `folder` with `arguments`, on the build in `build`.
    Tool_Run run(const std::string& arguments, const std::string& build = qd_build::binary_dir) const {
        return qd_test::run_shell("cd '" + folder.string() + "' && QD_RUN_BUILD='" + build + "' '" + qd_build::source_dir +
                                  "/scripts/run' " + arguments + " 2>&1");
    }

    // Pictures of an earlier run where this run writes its own.
    void leave_earlier_pictures() const {
        fs::create_directories(folder / "out");
        for (const auto& p : pictures) qd_test::write_file(folder / "out" / p, "an earlier run's picture");
    }

    static std::string last_line(const std::string& output) {
        const auto end = output.find_last_not_of('\n');
        return output.substr(output.rfind('\n', end) + 1, end - output.rfind('\n', end));
    }

    qd_test::Temp_Dir dir;
    const fs::path folder = dir.path() / "extra";
};

TEST_F(ScriptsRun, TakesTheInputAndTheOptionsFilesFromTheFolderItRunsInAndWritesThere) {
    const Tool_Run r = run("small.png --data mine.txt --set master=0.5");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& p : pictures) EXPECT_TRUE(fs::exists(folder / "out" / p)) << p;
    // The Ostrova render is the input's through the options, the curve file
    // among them; Kelvaro's is the input's too.
    const Tool_Run direct = qd_test::run_tool(qd_build::qdhost, std::string("render ") + qd_build::ostrova_plugin + " " +
                                                             (folder / "small.png").string() + " " +
                                                             (dir.path() / "direct.png").string() + " --data " +
                                                             (folder / "mine.txt").string() + " --set master=0.5");
    ASSERT_EQ(direct.status, 0) << direct.output;
    const qdh::Picture render = qdh::tool::read_picture((folder / "out/render.png").string());
    EXPECT_EQ(render.width, 48);
    EXPECT_EQ(render.rgba, qdh::tool::read_picture((dir.path() / "direct.png").string()).rgba);
    EXPECT_EQ(qdh::tool::read_picture((folder / "out/kelvaro_render.png").string()).width, 48);
    EXPECT_EQ(last_line(r.output), "kelvaro_render.png and kelvaro_panel.png (Kelvaro).");
    EXPECT_NE(r.output.find("The pictures are in " + (folder / "out").string() + "/: render.png"), std::string::npos)
        << r.output;
}

TEST_F(ScriptsRun, AFailedRunLeavesNoPictureOfAnEarlierOne) {
    leave_earlier_pictures();
    const Tool_Run r = run("small.png --set invert_all=true");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("qdhost: Ostrova has no parameter \"invert_all\""), std::string::npos) << r.output;
    EXPECT_EQ(last_line(r.output), "scripts/run: failed; no picture was written");
    for (const auto& p : pictures) EXPECT_FALSE(fs::exists(folder / "out" / p)) << p;

    // A build without Kelvaro: the run stops at its render, and says what it
    // wrote before.
    leave_earlier_pictures();
    const fs::path partial = dir.path() / "partial";
    fs::create_directories(partial / "host");
    fs::create_directories(partial / "Ostrova");
    fs::create_symlink(qd_build::qdhost, partial / "host/qdhost");
    fs::create_symlink(qd_build::ostrova_plugin, partial / "Ostrova/ostrova_ae.so");
    const Tool_Run stopped = run("small.png", partial.string());
    EXPECT_NE(stopped.status, 0);
    EXPECT_NE(stopped.output.find("qdhost: cannot load plug-in"), std::string::npos) << stopped.output;
    EXPECT_EQ(last_line(stopped.output), "scripts/run: failed; this run wrote only out/render.png out/panel.png");
    EXPECT_EQ(qdh::tool::read_picture((folder / "out/render.png").string()).width, 48);
    EXPECT_FALSE(fs::exists(folder / "out/kelvaro_render.png"));
    EXPECT_FALSE(fs::exists(folder / "out/kelvaro_panel.png"));
}

TEST_F(ScriptsRun, AMissingInputIsNamedBeforeAnyBuild) {
    // The build named does not exist: the input is checked first.
    const Tool_Run r = run("nothere.png", (dir.path() / "no-build").string());
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, "scripts/run: nothere.png: no such file (in " + folder.string() +
                            ")\nscripts/run: failed; no picture was written\n");
}

} // namespace
