// What the tests that run an effect plug-in through the host tool share: a
// home folder of their own for the tool's files, paths in it, the plug-in's
// library, the curve text and the panel events scripts/run uses, and the
// renders of a panel run against the renders of the data it saved.
// A binary that includes this names qdhost, the tool's path, in its
// qd_build_paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/tool/chart.h"
#include "host/tool/picture_files.h"
#include "tests/host/tool_run.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace qd_test {

class Plugin_Tool_Test : public ::testing::Test {
protected:
    Plugin_Tool_Test(std::string plugin_path, std::string curves_path, std::string panel_events_path)
        : plugin(std::move(plugin_path)), curves(std::move(curves_path)),
          panel_events(std::move(panel_events_path)) {
        setenv("HOME", dir.str().c_str(), 1);
    }
    static Tool_Run run(const std::string& arguments) { return run_tool(qd_build::qdhost, arguments); }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Renders of the chart that fail with one line and write nothing: from a
    // data file holding `binary` (with a zero byte), saying `binary_message`;
    // from a missing data file; and with each of the plug-in's own `cases`.
    void expect_renders_fail_with_one_line(const std::string& binary, const std::string& binary_message,
                                           std::vector<Failing_Run> cases) {
        write_file(path("binary.txt"), binary);
        cases.insert(cases.begin(), {{"--data " + path("binary.txt"), binary_message},
                                     {"--data " + path("missing.txt"), "missing.txt: cannot read file"}});
        const std::string out = path("out.png");
        expect_fail_with_one_line(qd_build::qdhost, "render " + plugin + " chart " + out, out, cases);
    }

    // The panel's render after the events that scripts/run sends and then
    // `more` (lines of a script), from the curve text, against a render of
    // the text and the panel state the same run saved with `settings` (the
    // --set options for the controls that `more` changes): the same pixels,
    // at every depth in After Effects and at 16 bits in Premiere.
    void expect_panel_renders_as_its_saved_data(const std::string& more, const std::string& settings) {
        write_file(path("events.txt"), read_file(panel_events) + more);
        const std::pair<const char*, const char*> runs[] = {
            {"ae", "8"}, {"ae", "16"}, {"ae", "32"}, {"premiere", "16"}};
        for (const auto& [host, depth] : runs) {
            const std::string ending = depth[0] == '3' ? ".exr" : ".png";
            const std::string options = std::string(" --host ") + host + " --depth " + depth;
            const Tool_Run panel = run("panel " + plugin + " " + path("panel.png") + " --size 280x340 --data " +
                                       curves + " --events " + path("events.txt") + " --render " +
                                       path("panel_render" + ending) + " --data-out " + path("saved.txt") +
                                       " --panel-state-out " + path("saved_panel.txt") + options);
            ASSERT_EQ(panel.status, 0) << panel.output;
            const Tool_Run render = run("render " + plugin + " chart " + path("render" + ending) + " --data " +
                                        path("saved.txt") + " --panel-state " + path("saved_panel.txt") + " " +
                                        settings + options);
            ASSERT_EQ(render.status, 0) << render.output;
            const qdh::Picture before = qdh::tool::read_picture(path("panel_render" + ending));
            const qdh::Picture after = qdh::tool::read_picture(path("render" + ending));
            EXPECT_EQ(before.width, 640);
            std::int64_t differing = 0;
            for (std::size_t i = 0; i < before.rgba.size() && i < after.rgba.size(); ++i)
                differing += before.rgba[i] != after.rgba[i] ? 1 : 0;
            EXPECT_EQ(differing, 0) << host << " " << depth << " bits";
            // The curves the events left change the chart.
            EXPECT_NE(before.rgba, qdh::tool::colour_chart(640, 480).rgba) << host << " " << depth << " bits";
        }
    }

    Temp_Dir dir;
    const std::string plugin;
    const std::string curves;
    const std::string panel_events;
};

} // namespace qd_test
