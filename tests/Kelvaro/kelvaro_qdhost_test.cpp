// kelvaro_ae through the host tool as a user runs it: its parameters, renders
// of the chart with the stored curve text that scripts/run uses in all six
// pixel formats (After Effects' ARGB and Premiere's BGRA at every depth), in
// both orders and with "master", the panel's render after its events against
// a render of the data it saved, and a bad --data file failing with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/tool/chart.h"
#include "host/tool/picture_files.h"
#include "tests/host/plugin_tool_fixture.h"
#include "tests/host/tool_run.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace {

using qd_test::Tool_Run;

class KelvaroQdhost : public qd_test::Plugin_Tool_Test {
protected:
    KelvaroQdhost() : Plugin_Tool_Test(qd_build::kelvaro_plugin, qd_build::kelvaro_curves, qd_build::kelvaro_panel_events) {}
};

TEST_F(KelvaroQdhost, DrawsThePanelOverTheImagesHistogramAfterTheEvents) {
    for (const char* host : {"ae", "premiere"}) {
        const std::string common = "panel " + plugin + " --size 280x340 --data " + curves + " --host " + host;
        const Tool_Run plain = run(common + " " + path("plain.png"));
        ASSERT_EQ(plain.status, 0) << plain.output;
        const Tool_Run r = run(common + " " + path("panel.png") + " --image chart --events " + panel_events +
                               " --data-out " + path("data.txt"));
        ASSERT_EQ(r.status, 0) << r.output;
        const qdh::Picture before = qdh::tool::read_picture(path("plain.png"));
        const qdh::Picture after = qdh::tool::read_picture(path("panel.png"));
        ASSERT_EQ(after.width, 280);
        ASSERT_EQ(after.height, 340);
        // The histogram now stands behind much of the graph's lower half.
        int changed = 0;
        for (std::int64_t y = 150; y < 265; ++y)
            for (std::int64_t x = 72; x < 258; ++x) changed += before.at(x, y)[1] != after.at(x, y)[1] ? 1 : 0;
        EXPECT_GT(changed, 4000) << host;
        // A node was inserted on the rgb curve near x 0.3 and lowered.
        const std::string data = qd_test::read_file(path("data.txt"));
        EXPECT_NE(data.find("point 0.30"), std::string::npos) << host << "\n" << data;
    }
}

TEST_F(KelvaroQdhost, TypingOneNodeCoordinateAfterADragMovesOnlyThatOne) {
    // The drag inserts a node on the rgb curve at (0.3, 0.20660645); the node
    // controls then show it, so the coordinate not typed stays the node's.
    struct Case {
        const char* typed;
        const char* point;
    };
    const Case cases[] = {{"node_y_(output)=0.5", "\npoint 0.3 0.5 "},
                          {"node_x_(input)=0.4", "\npoint 0.4 0.20660645 "}};
    for (const Case& c : cases) {
        qd_test::write_file(path("events.txt"), std::string("drag 127 203 127 213\nset ") + c.typed + "\n");
        const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --size 280x340 --events " +
                               path("events.txt") + " --data-out " + path("data.txt"));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string data = qd_test::read_file(path("data.txt"));
        const std::string rgb = data.substr(data.find("curve_rgb "), 400);
        EXPECT_NE(rgb.find(c.point), std::string::npos) << c.typed << "\n" << rgb;
    }
}

// The x of each point of a curve block in a saved data text, in slot order.
std::vector<std::string> point_xs(const std::string& data, const std::string& curve) {
    std::vector<std::string> xs;
    const std::size_t start = data.find("\n" + curve + " ");
    const std::size_t end = data.find("\ncurve_", start + 1);
    std::istringstream block(data.substr(start, end - start));
    for (std::string word; block >> word;) {
        if (word != "point") continue;
        std::string x;
        block >> x;
        xs.push_back(x);
    }
    return xs;
}

TEST_F(KelvaroQdhost, ANodeTypedOntoItsNeighbourIsSavedApartFromItAndReopensAsSaved) {
    // The drag inserts a node on the rgb curve at x 0.3 (slot 2), between the
    // points at 0 and 1 (slots 0 and 1). Typed to 1 or beyond, it stops one
    // float before 1, which the text writes apart from the end and reads
    // back where it was.
    for (const char* typed : {"1e39", "1"}) {
        qd_test::write_file(path("events.txt"),
                            std::string("drag 127 203 127 213\nset node_x_(input)=") + typed + "\n");
        const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --size 280x340 --events " +
                               path("events.txt") + " --data-out " + path("data.txt"));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string data = qd_test::read_file(path("data.txt"));
        EXPECT_EQ(point_xs(data, "curve_rgb"), (std::vector<std::string>{"0", "1", "0.99999994"})) << typed;
        // Reopened with no events and saved again, the text stays.
        const Tool_Run again = run("panel " + plugin + " " + path("panel.png") + " --size 280x340 --data " +
                                   path("data.txt") + " --data-out " + path("again.txt"));
        ASSERT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(qd_test::read_file(path("again.txt")), data) << typed;
    }
}

double mean_difference(const qdh::Picture& a, const qdh::Picture& b) {
    double difference = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) difference += std::fabs(a.rgba[i] - b.rgba[i]);
    return difference / static_cast<double>(a.rgba.size());
}

TEST_F(KelvaroQdhost, ThePanelsRenderIsWhatItsSavedDataRenders) {
    // The rgb curve's node at 0.25 picked and typed to an x of more digits
    // than six hold, and the controls that the render reads.
    expect_panel_renders_as_its_saved_data(
        "click 117 221\nset node_x_(input)=0.312345678\nset invert_all=true\nset master=0.6\n",
        "--set invert_all=true --set master=0.6");
}

TEST_F(KelvaroQdhost, InfoListsTheNineParameters) {
    const Tool_Run r = run("info " + plugin);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("about: Kelvaro v1.1.6"), std::string::npos) << r.output;
    for (const char* key : {"channel", "curve", "curve_gui_data", "scale", "node_x_(input)", "node_y_(output)",
                            "select_node_x_(input)", "select_node_y_(output)", "invert_all", "master"})
        EXPECT_NE(r.output.find(std::string(" ") + key + " "), std::string::npos) << key;
    EXPECT_NE(r.output.find("checkbox   invert_all"), std::string::npos) << r.output;
}

TEST_F(KelvaroQdhost, RendersTheChartInEveryFormatBothOrdersAndWithMaster) {
    const qdh::Picture chart = qdh::tool::colour_chart(640, 480);
    struct Setting {
        const char* invert_all;
        const char* master;
        double least, most; // mean difference from the chart
        bool every_depth;   // else at 8 bits only: every format mixes alike
    };
    // The curves change the picture visibly: more than a few levels on
    // average, less with half the mix; mixed away it is the chart itself,
    // as the file's depth keeps it.
    const Setting settings[] = {{"false", "1", 0.02, 1, true},
                                {"true", "1", 0.02, 1, true},
                                {"false", "0.5", 0.01, 1, false},
                                {"true", "0", 0, 0.003, false}};
    for (const char* host : {"ae", "premiere"})
        for (const char* depth : {"8", "16", "32"}) {
            std::vector<qdh::Picture> renders;
            for (const Setting& s : settings) {
                const std::string what = std::string(host) + depth + " invert_all " + s.invert_all + " master " + s.master;
                if (!s.every_depth && depth[0] != '8') continue;
                const std::string out = path(std::string("out") + host + depth + (depth[0] == '3' ? ".exr" : ".png"));
                const Tool_Run r = run("render " + plugin + " chart " + out + " --host " + host + " --depth " + depth +
                                       " --data " + curves + " --set invert_all=" + s.invert_all +
                                       " --set master=" + s.master);
                ASSERT_EQ(r.status, 0) << r.output;
                const qdh::Picture back = qdh::tool::read_picture(out);
                ASSERT_EQ(back.width, 640);
                ASSERT_EQ(back.height, 480);
                const double difference = mean_difference(back, chart);
                EXPECT_GE(difference, s.least) << what;
                EXPECT_LE(difference, s.most) << what;
                renders.push_back(back);
            }
            EXPECT_GT(mean_difference(renders[0], renders[1]), 0.01) << host << depth; // "invert all" tells
        }
}

TEST_F(KelvaroQdhost, ABadDataFileOrValueFailsWithOneLineAndNoOutput) {
    expect_renders_fail_with_one_line(std::string("version 0\ncurve_red 4\nab\0\x89PNG", 28),
                                      "binary.txt: not a stored text",
                                      {
                                          {"--data " + curves + " --set invert_all=sometimes",
                                           "bad value \"sometimes\" for parameter invert_all"},
                                          {"--data " + curves + " --set pre_blur=1",
                                           "qdhost: Kelvaro has no parameter \"pre_blur\"; its parameters are "
                                           "channel, scale, node_x_(input), node_y_(output), select_node_x_(input), "
                                           "select_node_y_(output), invert_all and master (qdhost info lists them)"},
                                      });
}

} // namespace
