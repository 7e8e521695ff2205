// ostrova_ae through the host tool as a user runs it: its parameters, renders
// of the chart with the stored curve text that scripts/run uses, its panel
// after the events scripts/run sends, its render after them against a render
// of the data it saved, and a bad --data file failing with one clear line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/tool/chart.h"
#include "host/tool/picture_files.h"
#include "tests/base/gui/page_support.h"
#include "tests/host/plugin_tool_fixture.h"
#include "tests/host/tool_run.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace {

using qd_test::Tool_Run;

class OstrovaQdhost : public qd_test::Plugin_Tool_Test {
protected:
    OstrovaQdhost() : Plugin_Tool_Test(qd_build::ostrova_plugin, qd_build::ostrova_curves, qd_build::ostrova_panel_events) {}
};

TEST_F(OstrovaQdhost, InfoListsTheTwelveParameters) {
    const Tool_Run r = run("info " + plugin);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("about: Ostrova v1.1.6"), std::string::npos) << r.output;
    for (const char* key : {"change", "based_on", "change_by", "change_factor", "curve", "curve_gui_data", "scale",
                            "node_x_(input)", "node_y_(output)", "select_node_x_(input)", "pre_blur", "show", "master"})
        EXPECT_NE(r.output.find(std::string(" ") + key + " "), std::string::npos) << key;
    EXPECT_NE(r.output.find("13  float      master"), std::string::npos) << r.output;
}

// The parameters as its effect controls offer them, in 100 columns: the
// pop-up "based on" wraps its fifteen choices (the line between the channels
// and the curves is no choice) under its column.
TEST_F(OstrovaQdhost, InfoShowsWhatEachParameterTakesIn100Columns) {
    const Tool_Run r = run("info " + plugin);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    std::string based_on;
    bool in_based_on = false;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 100u) << line;
        if (line.find(" popup      based_on ") != std::string::npos) in_based_on = true;
        else if (in_based_on && line.find_first_not_of(' ') < 40) in_based_on = false;
        if (in_based_on) based_on += line.substr(49) + " ";
    }
    EXPECT_EQ(based_on, "1 brightness, 2 saturation, 3 hue, 4 red, 5 green, 6 blue, 7 alpha, 9 brightness curve, "
                        "10 saturation curve, 11 hue curve, 12 red curve, 13 green curve, 14 blue curve, "
                        "15 alpha curve, 16 post blur curve ")
        << r.output;
    for (const char* row : {
             "  12  popup      show                   1        1 normal, 2 node range, 3 matte, 4 colored matte",
             "  13  float      master                 1        any number (slider 0 .. 1)",
             "  11  float      pre_blur               0        0 and up (slider 0 .. 10)",
             "  10  colour     select_node_x_(input)  0,0,0    R,G,B, each 0 .. 255",
             "   5  custom     curve                           the plug-in's own data: --data FILE"})
        EXPECT_NE(r.output.find(std::string(row) + "\n"), std::string::npos) << row << "\n" << r.output;
}

TEST_F(OstrovaQdhost, RendersTheChartWithTheStoredCurvesInBothHostsAtEveryDepth) {
    const qdh::Picture chart = qdh::tool::colour_chart(640, 480);
    for (const char* host : {"ae", "premiere"})
        for (const char* depth : {"8", "16", "32"}) {
            const std::string out = path(std::string("out") + host + depth + (depth[0] == '3' ? ".exr" : ".png"));
            const Tool_Run r = run("render " + plugin + " chart " + out + " --host " + host + " --depth " + depth +
                                   " --data " + curves + " --set pre_blur=2 --set master=0.8");
            ASSERT_EQ(r.status, 0) << r.output;
            const qdh::Picture back = qdh::tool::read_picture(out);
            ASSERT_EQ(back.width, 640);
            ASSERT_EQ(back.height, 480);
            // The curves change the picture visibly: more than a few levels
            // on average.
            double difference = 0;
            for (std::size_t i = 0; i < back.rgba.size(); ++i) difference += std::fabs(back.rgba[i] - chart.rgba[i]);
            EXPECT_GT(difference / static_cast<double>(back.rgba.size()), 0.01) << host << " " << depth;
        }
    const Tool_Run matte = run("render " + plugin + " chart " + path("matte.png") + " --data " + curves +
                               " --set show=matte --set \"post blur\"=1");
    EXPECT_NE(matte.status, 0); // no such parameter: "post blur" is a curve, not a parameter
    // A view by its name, with blanks or underscores in any case, or by its
    // number: the same picture, another than the normal one.
    const char* const shows[] = {"\"colored matte\"", "colored_matte", "Colored_Matte", "4", "normal"};
    std::vector<std::vector<float>> views;
    for (const char* show : shows) {
        const Tool_Run r = run("render " + plugin + " chart " + path("view.png") + " --data " + curves +
                               " --set show=" + show);
        ASSERT_EQ(r.status, 0) << show << "\n" << r.output;
        views.push_back(qdh::tool::read_picture(path("view.png")).rgba);
    }
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(views[i], views[0]) << shows[i];
    EXPECT_NE(views[4], views[0]);
}

TEST_F(OstrovaQdhost, DrawsThePanelOverTheImagesHistogramAfterTheEvents) {
    for (const char* host : {"ae", "premiere"}) {
        const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --size 280x340 --data " + curves +
                               " --image chart --events " + panel_events + " --data-out " + path("data.txt") +
                               " --host " + host);
        ASSERT_EQ(r.status, 0) << r.output;
        const qdh::Picture picture = qdh::tool::read_picture(path("panel.png"));
        gui_test::Page page(picture.width, picture.height);
        for (std::int64_t y = 0; y < picture.height; ++y)
            for (std::int64_t x = 0; x < picture.width; ++x) {
                auto byte = [&](int c) { return static_cast<int>(std::lround(picture.at(x, y)[c] * 255.0f)); };
                page(x, y) = gui_test::argb(255, byte(0), byte(1), byte(2));
            }
        gui_test::expect_matches_reference(page, "Ostrova", "qdhost_panel");
        // The brightness curve's node at (0.8, 0.1) was lifted to about 0.18.
        const std::string data = qd_test::read_file(path("data.txt"));
        EXPECT_NE(data.find("point 0.8 0.17"), std::string::npos) << host << "\n" << data;
    }
}

TEST_F(OstrovaQdhost, ThePanelsRenderIsWhatItsSavedDataRenders) {
    // The lifted node typed to a y of more digits than six hold, and
    // controls that the render reads.
    expect_panel_renders_as_its_saved_data("set node_y_(output)=0.123456789\nset master=0.7\nset pre_blur=1.5\n",
                                           "--set master=0.7 --set pre_blur=1.5");
}

TEST_F(OstrovaQdhost, ThePanelsNodeRangeViewIsWhatItsSavedDataAndPanelStateRender) {
    // The range around the active point of the current curve, which the
    // panel state keeps: a point added and dragged, then the view.
    expect_panel_renders_as_its_saved_data("click 146 200 shift\ndrag 146 200 160 180\nset show=2\n", "--set show=2");
}

TEST_F(OstrovaQdhost, ABadDataFileFailsWithOneLineAndNoOutput) {
    expect_renders_fail_with_one_line(std::string("version 0\ncurve_values_red 3 1 0.5\n\0\x89PNG", 40),
                                      "binary.txt: not a stored text (a zero byte at offset 35)",
                                      {
                                          {"--data " + curves + " --set show=sometimes",
                                           "bad value \"sometimes\" for parameter show"},
                                          {"--data " + curves + " --set pre_blur=-1", "outside the valid range"},
                                          // A parameter of the other effect's.
                                          {"--data " + curves + " --set invert_all=true",
                                           "qdhost: Ostrova has no parameter \"invert_all\"; its parameters are "
                                           "change, based_on, change_by, change_factor, scale, node_x_(input), "
                                           "node_y_(output), select_node_x_(input), pre_blur, show and master "
                                           "(qdhost info lists them)"},
                                          {"--data " + curves + " --set show=colored-matte",
                                           "bad value \"colored-matte\" for parameter show: the choices are "
                                           "1 normal, 2 node range, 3 matte, 4 colored matte, by name or number"},
                                      });
}

} // namespace
