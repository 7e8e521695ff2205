// What the tests that run an effect plug-in through the host tool share: a
// home folder of their own for the tool's files, paths in it, and the
// plug-in's library, the curve text and the panel events scripts/run uses.
// A binary that includes this defines QD_QDHOST, the tool's path.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/tool_run.h"
#include "tests/test_support.h"

namespace qd_test {

class Plugin_Tool_Test : public ::testing::Test {
protected:
    Plugin_Tool_Test(std::string plugin_path, std::string curves_path, std::string panel_events_path)
        : plugin(std::move(plugin_path)), curves(std::move(curves_path)),
          panel_events(std::move(panel_events_path)) {
        setenv("HOME", dir.str().c_str(), 1);
    }
    static Tool_Run run(const std::string& arguments) { return run_tool(QD_QDHOST, arguments); }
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
        expect_fail_with_one_line(QD_QDHOST, "render " + plugin + " chart " + out, out, cases);
    }

    Temp_Dir dir;
    const std::string plugin;
    const std::string curves;
    const std::string panel_events;
};

} // namespace qd_test
