// The host tool as a user runs it: renders, draws, and fails with one clear
// line, a non-zero exit and no output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/tool/picture_files.h"
#include "tests/end_to_end/e2e_plugin.h"
#include "tests/host/tool_run.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace {

using qd_test::Tool_Run;

// The output holds standard output and standard error together: the tests below find both the info
// listing and the "qdhost: " error lines in it. Where the two streams must be told apart,
// expect_exact_lines calls run_tool_apart instead.
Tool_Run run(const std::string& arguments) { return qd_test::run_tool(qd_build::qdhost, arguments); }

// Both members go through filled() before use, so a message may hold a placeholder as well as the
// command line: "{dir}: a folder, not a file" is compared with the real path of the test's folder.
struct Failure_Case {
    std::string arguments; // {in}, {plugin}, {out}, {none}, {dir} are replaced
    std::string message;
};

class Qdhost : public ::testing::Test {
protected:
    // The tool inherits this environment, so whatever it puts directly in HOME lands in the folder
    // that files() lists and would show up there as a stray file. The member dir is already
    // constructed when the constructor's body runs, although it is declared further down.
    Qdhost() { setenv("HOME", dir.str().c_str(), 1); }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Works on its own copy of the text and replaces each occurrence of a placeholder. With the
    // folder at /tmp/x, "{dir}/more.png" becomes "/tmp/x/more.png". {in} and {out} are only names
    // in that folder: a test that wants in.png to exist has to write it first.
    std::string filled(std::string text) const {
        auto replace = [&](const std::string& from, const std::string& to) {
            // The search goes on after the inserted text, not at its start, so a path that
            // happened to contain the placeholder would not be replaced again without end.
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replace("{plugin}", plugin);
        replace("{none}", qd_build::fixture_without_entry);
        replace("{in}", path("in.png"));
        replace("{out}", path("out.png"));
        replace("{dir}", dir.str());
        return text;
    }

    // Lists the names directly in the folder, without descending into subfolders. A directory
    // iterator gives its entries in no particular order, so they are sorted to make two listings
    // comparable with ==.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each run fails with status 1 and one line, "qdhost: " and the
    // message, and leaves the folder as it found it: no output, whole,
    // half-written or temporary.
    void expect_refused(const std::vector<Failure_Case>& cases) {
        // Taken once, ahead of the first case, so the inputs a test wrote beforehand belong to the
        // expected state. A file that one case leaves behind also fails the comparison of the
        // cases after it; the first failure reported is the one to look at.
        const std::vector<std::string> before = files();
        for (const auto& c : cases) {
            const std::string arguments = filled(c.arguments);
            const Tool_Run r = run(arguments);
            EXPECT_EQ(r.status, 1) << arguments;
            // Searching backwards from position 0 can match only at position 0, so this asks
            // whether the output starts with the prefix.
            EXPECT_EQ(r.output.rfind("qdhost: ", 0), 0u) << arguments << "\n" << r.output;
            // The message may be any part of the line, so a case can give just the words that
            // matter and leave out the path before them or the advice after them.
            EXPECT_NE(r.output.find(filled(c.message)), std::string::npos) << arguments << "\n" << r.output;
            // One line feed means one line: this also catches a second line printed by a library
            // rather than by the tool itself.
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << arguments << "\n" << r.output;
            EXPECT_EQ(files(), before) << arguments;
        }
    }

    // Each run's standard error is exactly "qdhost: ", the message and a line
    // feed; standard output is empty, the exit status 1 and the folder as
    // it was.
    void expect_exact_lines(const std::vector<Failure_Case>& cases) {
        // The captured standard error goes to a folder of its own. Written into dir, stderr.txt
        // would appear in files() and fail the comparison with the listing taken before the first
        // run.
        const qd_test::Temp_Dir errors;
        const std::vector<std::string> before = files();
        for (const auto& c : cases) {
            const std::string arguments = filled(c.arguments);
            const auto r = qd_test::run_tool_apart(qd_build::qdhost, arguments, errors.path() / "stderr.txt");
            EXPECT_EQ(r.status, 1) << arguments;
            EXPECT_EQ(r.output, "") << arguments;
            // Compared whole, unlike in expect_refused, so a change to the wording, the
            // punctuation or the closing hint of a message has to be made in the expected text
            // too.
            EXPECT_EQ(r.error, "qdhost: " + filled(c.message) + "\n") << arguments;
            EXPECT_EQ(files(), before) << arguments;
        }
    }

    // The framework builds a new fixture object for each test, so each test has its own folder and
    // its own HOME, and no test sees another's files.
    qd_test::Temp_Dir dir;
    const std::string plugin = qd_build::e2e_plugin;
};

TEST_F(Qdhost, InfoPrintsTheDescriptionAndParameters) {
    const Tool_Run r = run("info " + plugin + " --host premiere");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("about: E2E Test Effect v1.1.6"), std::string::npos) << r.output;
    // The word packs the version by the SDK's layout, with the major number from bit 19, the minor
    // from 15, the bug number from 11 and the stage from 9. For a release build of 1.1.6 that is
    // 0x80000 + 0x8000 + 0x3000 + 0x600 = 0x8B600.
    EXPECT_NE(r.output.find("version word: 0x8B600"), std::string::npos);
    EXPECT_NE(r.output.find("out_flags: 0x6008004"), std::string::npos);
    EXPECT_NE(r.output.find("radius"), std::string::npos);
    // This parameter cannot be given with --set, as a later test shows, but info lists it all the
    // same.
    EXPECT_NE(r.output.find("curve_gui_data"), std::string::npos);
}

// The pixels are not compared here, only the size that comes back; what counts is that each depth
// renders with several --set options and yields a file that can be read again.
TEST_F(Qdhost, RendersAnImageAtEachDepth) {
    qdh::tool::write_picture(qdh::Picture(12, 8), path("in.png"), 8);
    for (const char* depth : {"8", "16", "32"}) {
        // Of the three depths only "32" starts with a 3, so the names are out8.png, out16.png and
        // out32.exr. The float depth needs a format that stores floats, which PNG does not.
        const std::string out = path(std::string("out") + depth + (depth[0] == '3' ? ".exr" : ".png"));
        const Tool_Run r = run("render " + plugin + " " + path("in.png") + " " + out + " --depth " + depth +
                          " --set radius=3 --set mix=0.5 --set fail=none --set passes=3");
        ASSERT_EQ(r.status, 0) << r.output;
        const qdh::Picture back = qdh::tool::read_picture(out);
        EXPECT_EQ(back.width, 12);
        EXPECT_EQ(back.height, 8);
    }
}

// The word chart in the place of INPUT makes the tool use its built-in test picture, so no input
// file is written. The pop-up value 1 is the number of the item none, so fail=1 asks for no
// failure and the render succeeds.
TEST_F(Qdhost, RendersTheChartWithCustomData) {
    qd_test::write_file(path("curve.txt"), "version 0\nstrength 0.5\nclicks 2\n");
    const Tool_Run r = run("render " + plugin + " chart " + path("chart.png") + " --data " + path("curve.txt") +
                           " --set fail=1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(path("chart.png")));
}

TEST_F(Qdhost, DrawsThePanelAfterClicks) {
    const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --size 200x100 --click 100,30");
    ASSERT_EQ(r.status, 0) << r.output;
    const qdh::Picture panel = qdh::tool::read_picture(path("panel.png"));
    // A failed width must end the test here, since the pixel reads below at x = 150 and x = 100
    // rely on the picture being that wide.
    ASSERT_EQ(panel.width, 200);
    // One click: the fill's red is 40 of 255; the strength bar sits at x = 100.
    EXPECT_NEAR(panel.at(150, 30)[0], 40.0f / 255.0f, 1e-3f);
    // The tolerance of 0.001 is smaller than one 8-bit step, 1/255 or about 0.004, so a colour
    // that is off by a single step fails. The two samples share a row: one lies on the bar, the
    // other on the fill beside it.
    EXPECT_NEAR(panel.at(100, 30)[0], 1.0f, 1e-3f);
}

// Three runs cover the registered height of 120: no size given, a lower one and a taller one. Only
// the lower one prints a note, and that note is no failure: the exit status stays 0 and the
// picture is written at the size asked for.
TEST_F(Qdhost, DrawsThePanelAtTheRegisteredHeightAndSaysWhenToldToDrawItLower) {
    // The end-to-end plug-in registers its control 120 high.
    const Tool_Run r = run("panel " + plugin + " " + path("panel.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    // The word "below" stands for the whole note here, so rewording the note would leave this
    // check and the one for the taller panel passing without testing anything.
    EXPECT_EQ(r.output.find("below"), std::string::npos) << r.output;
    const qdh::Picture panel = qdh::tool::read_picture(path("panel.png"));
    // Without --size the width is the tool's own default of 400; only the height comes from the
    // plug-in.
    EXPECT_EQ(panel.width, 400);
    EXPECT_EQ(panel.height, 120);

    const Tool_Run lower = run("panel " + plugin + " " + path("lower.png") + " --size 300x90");
    ASSERT_EQ(lower.status, 0) << lower.output;
    EXPECT_NE(lower.output.find("qdhost: the panel's height 90 is below the 120 the plug-in registered"),
              std::string::npos)
        << lower.output;
    const qdh::Picture drawn = qdh::tool::read_picture(path("lower.png"));
    EXPECT_EQ(drawn.width, 300);
    EXPECT_EQ(drawn.height, 90);
    const Tool_Run taller = run("panel " + plugin + " " + path("taller.png") + " --size 300x200");
    ASSERT_EQ(taller.status, 0) << taller.output;
    EXPECT_EQ(taller.output.find("below"), std::string::npos) << taller.output;
    EXPECT_EQ(qdh::tool::read_picture(path("taller.png")).height, 200);
}

// The script is run in order, and the state it leaves shows up twice: in the drawn panel and in
// the text written by --data-out. A drag begins with a press, which the effect counts as a click,
// so one click line and one drag line make two clicks.
TEST_F(Qdhost, DrawsThePanelAfterAScriptOfEventsAndWritesTheDataItLeft) {
    qd_test::write_file(path("events.txt"), "# one click, then a drag to 150\nclick 100 30\ndrag 20 30 150 30\n"
                                            "set mix=0.5\n");
    const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --size 200x100 --events " +
                           path("events.txt") + " --data-out " + path("data.txt"));
    ASSERT_EQ(r.status, 0) << r.output;
    const qdh::Picture panel = qdh::tool::read_picture(path("panel.png"));
    // Two clicks; the strength bar follows the drag to x = 150.
    EXPECT_NEAR(panel.at(100, 30)[0], qd_e2e::panel_red(2) / 255.0f, 1e-3f);
    EXPECT_NEAR(panel.at(150, 30)[0], 1.0f, 1e-3f);
    // The line feed is part of the search so that a count such as 20 would not pass for 2.
    EXPECT_NE(qd_test::read_file(path("data.txt")).find("clicks 2\n"), std::string::npos);
}

// The first line of the script is good and the second is not, so the number in the message shows
// that lines are counted from 1. The good click must not lead to a picture of a half-run script.
TEST_F(Qdhost, ABadPanelScriptFailsWithItsLineAndNoOutput) {
    qd_test::write_file(path("events.txt"), "click 1 2\nclick 1 here\n");
    const Tool_Run r = run("panel " + plugin + " " + path("panel.png") + " --events " + path("events.txt"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("panel events line 2 \"click 1 here\": bad coordinate here"), std::string::npos)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(std::filesystem::exists(path("panel.png")));
    // The events file named here was not written. This run and the next check just the words of
    // the message, as the exit status and the absent picture are covered by the run above.
    const Tool_Run missing = run("panel " + plugin + " " + path("panel.png") + " --events " + path("none.txt"));
    EXPECT_NE(missing.output.find("none.txt: cannot read file"), std::string::npos) << missing.output;
    const Tool_Run depth = run("panel " + plugin + " " + path("panel.png") + " --depth 10");
    EXPECT_NE(depth.output.find("bad depth 10"), std::string::npos) << depth.output;
}

// The cases range from files that cannot be opened to values the tool refuses and a render that
// the plug-in itself fails. Each line names the thing at fault as the user typed it.
TEST_F(Qdhost, FailsWithOneLineNamingTheProblemAndNoOutput) {
    // A readable input is needed by the cases that use {in}: without it they would fail for the
    // input and not for the option or file they are about.
    qdh::tool::write_picture(qdh::Picture(4, 4), path("in.png"), 8);
    // It has a picture's extension but no picture's content, so it tells an unreadable image apart
    // from missing.png, which is not there at all.
    qd_test::write_file(path("broken.png"), "not an image");
    // Some values are here for their size: 99999999999999999999 is beyond 64 bits, whose largest
    // unsigned value is about 1.8e19, and 1e400 is beyond a double. Both must be refused with the
    // typed text and not with a clipped number. The item fail=unknown is a valid choice, so it
    // gets past the checks and brings back the error the effect returns.
    const std::vector<Failure_Case> cases = {
        {"render {plugin} {dir}/missing.png {out}", "missing.png: no such file"},
        {"render {plugin} {dir}/broken.png {out}", "broken.png: cannot read image"},
        {"render {none} {in} {out}", "has no EntryPointFunc"},
        {"render {dir}/nothing.so {in} {out}", "cannot load plug-in"},
        {"render {plugin} {in} {out} --set nosuch=1", "E2E Test Effect has no parameter \"nosuch\""},
        {"render {plugin} {in} {out} --set radius=abc", "bad value \"abc\" for parameter radius"},
        {"render {plugin} {in} {out} --set radius=-5", "outside the valid range"},
        {"render {plugin} {in} {out} --set fail=sometimes", "bad value \"sometimes\" for parameter fail"},
        {"render {plugin} {in} {out} --set radius", "expected KEY=VALUE"},
        {"render {plugin} {in} {out} --depth 12", "bad depth 12"},
        {"render {plugin} {in} {out} --data {dir}/nofile.txt", "nofile.txt: cannot read file"},
        {"render {plugin} {in} {out} --data {dir}", "{dir}: a folder, not a file"},
        {"panel {plugin} {out} --events {dir}", "{dir}: a folder, not a file"},
        {"render {plugin} {in} {out} --depth 99999999999999999999", "bad depth 99999999999999999999"},
        {"render {plugin} {in} {out} --depth eight", "bad depth eight"},
        {"render {plugin} {in} {out} --nosuch", "qdhost: render has no option \"--nosuch\""},
        {"render {plugin} {in}", "qdhost: render needs OUTPUT"},
        // Whole numbers and pop-up items read alike for every parameter:
        // decimal, or the item's name.
        {"render {plugin} {in} {out} --set passes=0x2", "bad value \"0x2\" for parameter passes"},
        {"render {plugin} {in} {out} --set fail=0x1", "bad value \"0x1\" for parameter fail"},
        {"render {plugin} {in} {out} --set fail=1e400", "bad value \"1e400\" for parameter fail"},
        {"render {plugin} {in} {out} --set fail=unknown", "failed to render with error 512"},
        {"render {plugin} {in} {dir}/out.unknownext", "no image writer"},
        {"panel {plugin} {out} --size 0x10", "bad size"},
        {"panel {plugin} {out} --click 3", "bad click"},
    };
    expect_refused(cases);
}

// The first size has a width beyond 32 bits, the second has text left over after a good size, and
// the chart's 20000x10 is well formed but too large. The last case passes no arguments at all.
TEST_F(Qdhost, EveryOtherSubcommandsBadOptionIsOneLineToo) {
    expect_refused({
        {"panel {plugin} {out} --size 99999999999x5", "bad size \"99999999999x5\""},
        {"panel {plugin} {out} --size 10x10x", "bad size \"10x10x\""},
        {"panel {plugin} {out} --events {dir}/none.txt", "none.txt: cannot read file"},
        {"panel {plugin} {out} --image {dir}/none.png", "none.png: no such file"},
        {"panel {plugin} {out} --host avid", "unknown host \"avid\""},
        {"chart {out} --size 20000x10", "bad size \"20000x10\""},
        {"info {plugin} --host avid", "unknown host \"avid\""},
        {"info {dir}/nothing.so", "cannot load plug-in"},
        {"", "no subcommand given"},
    });
}

// Each mistake a user makes on the command line gets one line, word for
// word, on standard error, with nothing on standard output, exit status 1
// and no file written. The cases are four tests, which the shards spread.
const std::string subcommands = "the subcommands are info, render, panel and chart (see qdhost --help)";
// Each "has no option" line for render ends with this list, so an option added to render changes
// the expected text in this one place.
const std::string render_options =
    "its options are --host, --depth, --set, --data and --panel-state (see qdhost render --help)";

// A near miss gets a suggestion and a far one does not: "rendr" lacks one letter and "Chart"
// differs in case alone, while "draw" resembles no subcommand. An option ahead of the subcommand
// is not looked up in any list; the line explains the order instead.
TEST_F(Qdhost, AMistakenSubcommandIsOneExactLine) {
    expect_exact_lines({
        {"", "no subcommand given; " + subcommands},
        {"rendr {plugin} chart {out}", "unknown subcommand \"rendr\" (did you mean render?); " + subcommands},
        {"Chart {out}", "unknown subcommand \"Chart\" (did you mean chart?); " + subcommands},
        {"draw {plugin} {out}", "unknown subcommand \"draw\"; " + subcommands},
        {"--depth 16 render {plugin} chart {out}",
         "unknown option \"--depth\"; qdhost takes a subcommand first, info, render, panel or chart, and options "
         "after it (see qdhost --help)"},
    });
}

// An option's name is matched without its value, so "--deph 16" and "--deph=16" give the same
// line. An option that another subcommand has is said to belong there. A value is lacking in three
// ways that read alike: the line ends, nothing follows the equals sign, or the next word is itself
// an option, as in "--depth --set radius=1". Only --set may be repeated among the options render
// is given here; a second --depth is refused rather than replacing the first.
TEST_F(Qdhost, AMistakenOptionIsOneExactLine) {
    expect_exact_lines({
        {"render {plugin} chart {out} --deph 16",
         "render has no option \"--deph\" (did you mean --depth?); " + render_options},
        {"render {plugin} chart {out} --deph=16",
         "render has no option \"--deph\" (did you mean --depth?); " + render_options},
        {"render {plugin} chart {out} --colour red", "render has no option \"--colour\"; " + render_options},
        {"render {plugin} chart {out} -d 16", "render has no option \"-d\"; " + render_options},
        {"render {plugin} chart {out} --size 10x10",
         "render has no option \"--size\" (panel and chart have it); " + render_options},
        {"info {plugin} --depth 8",
         "info has no option \"--depth\" (render and panel have it); its only option is --host "
         "(see qdhost info --help)"},
        {"render {plugin} chart {out} --depth", "--depth needs a value: --depth 8|16|32 (see qdhost render --help)"},
        {"render {plugin} chart {out} --depth= --set radius=1",
         "--depth needs a value: --depth 8|16|32 (see qdhost render --help)"},
        {"render {plugin} chart {out} --depth --set radius=1",
         "--depth needs a value: --depth 8|16|32 (see qdhost render --help)"},
        {"render {plugin} chart {out} --set", "--set needs a value: --set KEY=VALUE (see qdhost render --help)"},
        {"panel {plugin} {out} --data-out", "--data-out needs a value: --data-out FILE (see qdhost panel --help)"},
        {"chart {out} --size", "--size needs a value: --size WxH (see qdhost chart --help)"},
        {"render {plugin} chart {out} --depth 8 --depth 16",
         "--depth is given twice; render takes it once (see qdhost render --help)"},
        {"render {plugin} chart {out} --help=1", "--help takes no value (see qdhost render --help)"},
        {"render {plugin} chart {out} --depth 12", "bad depth 12: expected 8, 16 or 32"},
    });
}

// After a bare "--" words are no longer options, so "--depth" there is reported as an argument too
// many. The stray "mix=0.5" gets an extra hint, because it looks like a second value meant for the
// --set before it.
TEST_F(Qdhost, AMistakenArgumentIsOneExactLine) {
    // The line names the arguments that are still lacking, not all of them: with PLUGIN and INPUT
    // given it asks for OUTPUT alone, and with none given it asks for all three. The usage after
    // the colon is the same in both.
    const std::string usage = "qdhost render PLUGIN INPUT OUTPUT [options] (see qdhost render --help)";
    expect_exact_lines({
        {"render {plugin} chart {out} {dir}/more.png",
         "unexpected argument \"{dir}/more.png\": render takes PLUGIN INPUT OUTPUT (see qdhost render --help)"},
        {"render {plugin} chart {out} --set radius=1 mix=0.5",
         "unexpected argument \"mix=0.5\": render takes PLUGIN INPUT OUTPUT, and --set takes one value each time "
         "it is given (see qdhost render --help)"},
        {"render {plugin} chart {out} -- --depth",
         "unexpected argument \"--depth\": render takes PLUGIN INPUT OUTPUT (see qdhost render --help)"},
        {"chart {out} {dir}/more.png",
         "unexpected argument \"{dir}/more.png\": chart takes OUTPUT (see qdhost chart --help)"},
        {"render {plugin} chart", "render needs OUTPUT: " + usage},
        {"render --depth 16", "render needs PLUGIN, INPUT and OUTPUT: " + usage},
        {"info", "info needs PLUGIN: qdhost info PLUGIN [options] (see qdhost info --help)"},
        {"chart", "chart needs OUTPUT: qdhost chart OUTPUT [options] (see qdhost chart --help)"},
    });
}

// A parameter that exists but cannot be set gets its own explanation and not "has no parameter":
// curve has to come from --data, curve_gui_data cannot be given at all, and matte is a layer. This
// is why the list of parameters that can be set leaves those three out.
TEST_F(Qdhost, AMistakenParameterOrValueIsOneExactLine) {
    const std::string settable = "its parameters are radius, passes, mix, fail and rotate (qdhost info lists them)";
    // Items count from 1, so 0 and 5 lie just outside the four choices. 1.5 is not whole and 0x1
    // is not decimal. "host-error" fails as well: an underscore may stand for the blank in an
    // item's name, a hyphen may not.
    const std::string choices = "the choices are 1 none, 2 unknown, 3 host error, 4 memory, by name or number";
    expect_exact_lines({
        {"render {plugin} chart {out} --set nosuch=1", "E2E Test Effect has no parameter \"nosuch\"; " + settable},
        {"render {plugin} chart {out} --set Radiu=1",
         "E2E Test Effect has no parameter \"Radiu\" (did you mean radius?); " + settable},
        {"render {plugin} chart {out} --set fail=sometimes", "bad value \"sometimes\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set fail=host-error",
         "bad value \"host-error\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set fail=0", "bad value \"0\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set fail=5", "bad value \"5\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set fail=1.5", "bad value \"1.5\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set fail=0x1", "bad value \"0x1\" for parameter fail: " + choices},
        {"render {plugin} chart {out} --set curve=1",
         "parameter curve is the plug-in's own data: give its stored text with --data FILE, not --set"},
        {"render {plugin} chart {out} --set curve_gui_data=1",
         "parameter curve_gui_data is the plug-in's own data, not for --set"},
        {"render {plugin} chart {out} --set matte=1", "parameter matte (layer) cannot be set from the command line"},
        {"render {plugin} chart {out} --set radius=abc",
         "bad value \"abc\" for parameter radius: not a decimal number"},
        {"render {plugin} chart {out} --set radius=-5",
         "bad value \"-5\" for parameter radius: outside the valid range 0 .. 200"},
        {"render {plugin} chart {out} --set radius", "bad --set \"radius\": expected KEY=VALUE"},
    });
}

// A request for help wins over mistakes elsewhere on the line: "--deph 16" alone is an error, yet
// together with --help the exit status is 0.
TEST_F(Qdhost, HelpIsPrintedAsAskedWhateverElseIsOnTheLine) {
    for (const char* arguments : {"--help", "-h", "render --help", "render {plugin} --deph 16 --help", "chart -h"}) {
        const Tool_Run r = run(filled(arguments));
        EXPECT_EQ(r.status, 0) << arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("Usage: qdhost"), std::string::npos) << arguments << "\n" << r.output;
        // Error lines begin with "qdhost: ". The usage text has a blank and no colon after the
        // name, so this finds an error printed along with the help and not the help itself.
        EXPECT_EQ(r.output.find("qdhost: "), std::string::npos) << arguments << "\n" << r.output;
    }
    EXPECT_NE(run("chart --help").output.find("(default 640x480)"), std::string::npos);
}

// A pop-up's item is written as a parameter's name is, blanks as underscores
// and in any case, or given by its number: each spelling of one item renders
// as the item does, here the effect's failure with the host's error.
TEST_F(Qdhost, APopupTakesItsItemsNameWrittenAsAParametersOrItsNumber) {
    // The quotes within the string are for the shell, which hands the tool "fail=host error" as
    // one argument. The whole output is compared, so the error number has to be 42, which tells
    // this item from fail=unknown and its 512.
    const Tool_Run by_name = run(filled("render {plugin} chart {out} --set fail=\"host error\""));
    EXPECT_EQ(by_name.output, "qdhost: the plug-in failed to render with error 42\n");
    // In the third spelling the shell sees a backslash before the blank and keeps the two words in
    // one argument. The last is the item's number, counted from 1.
    for (const char* spelling : {"host_error", "Host_Error", "HOST\\ ERROR", "3"}) {
        const Tool_Run r = run(filled("render {plugin} chart {out} --set fail=") + spelling);
        EXPECT_EQ(r.output, by_name.output) << spelling;
    }
    // The item none asks for no failure, so here the capital letter is shown to be accepted by a
    // render that succeeds.
    const Tool_Run none = run(filled("render {plugin} chart {out} --set fail=None"));
    EXPECT_EQ(none.status, 0) << none.output;
}

// What `qdhost info` shows of a parameter of each kind, read against what
// the fixture registers (blanks between the columns aside).
TEST_F(Qdhost, InfoShowsEachParametersKindDefaultAndWhatItTakes) {
    const Tool_Run r = run(std::string("info ") + qd_build::fixture_param_kinds);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    std::vector<std::string> rows;
    // Doubles as a flag: while it is npos the heading has not been read, and the description lines
    // above the table are skipped. The heading sets it and then goes on through the loop, so it
    // becomes the first row.
    std::size_t takes_column = std::string::npos;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("   #  kind", 0) == 0) takes_column = line.find("takes");
        // The check that follows tests the line's length first, which keeps the index and the
        // comparison of the two blanks before the column within the line.
        if (takes_column == std::string::npos) continue;
        // Every row's last column starts under its heading.
        EXPECT_TRUE(line.size() > takes_column && line[takes_column] != ' ' &&
                    line.compare(takes_column - 2, 2, "  ") == 0)
            << line;
        // Reading word by word drops runs of blanks, and joining with single ones makes "   1
        // float   amount" into "1 float amount". The expected rows then do not depend on how wide
        // the columns are.
        std::istringstream words(line);
        std::string row;
        for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
        rows.push_back(row);
    }
    // The heading and sixteen parameters, in the order of their numbers. A float without an upper
    // limit reads "0 and up". The pop-up lists its choices as 1, 2 and 4, so the numbers shown can
    // have a gap.
    const std::vector<std::string> expected = {
        "# kind name default takes",
        "1 float amount 25 -100 .. 100 (slider 0 .. 50), shown in percent",
        "2 float blur_radius 1.5 0 and up (slider 0 .. 10), shown in pixels",
        "3 integer count 3 whole numbers 1 .. 9 (slider 2 .. 6)",
        "4 fixed gain 1.5 0 .. 4 (slider 0 .. 2)",
        "5 angle turn 45 degrees",
        "6 checkbox on true true or false",
        "7 colour tint 10,20,30 R,G,B, each 0 .. 255",
        "8 point centre 25,75 X,Y",
        "9 popup mode 2 1 first, 2 second choice, 4 third",
        "10 custom data the plug-in's own data: --data FILE",
        "11 custom state the plug-in's own data, not for --set (hidden)",
        "12 layer matte none a layer, not for --set",
        "13 button reset a button, not for --set",
        "14 group more the start of a group of parameters",
        "15 float level 0 0 .. 1 (slider 0 .. 1) (disabled)",
        "16 group end the end of a group",
    };
    EXPECT_EQ(rows, expected) << r.output;
    // The description's second line is indented by seven blanks, the length of "about: ", so that
    // its text stands under the first line's. It must be the very start of the output.
    EXPECT_EQ(r.output.rfind("about: Parameter Kinds v2.0.1\n       for the host tool's tests\n", 0), 0u) << r.output;
}

// No --size is given, so this is the default that "chart --help" states, and the same 640 wide
// picture that a later test gets when a panel's render has no --image.
TEST_F(Qdhost, ChartWritesTheChartAtTheSizeItHasAsAnInput) {
    const Tool_Run r = run("chart " + path("chart.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    const qdh::Picture chart = qdh::tool::read_picture(path("chart.png"));
    EXPECT_EQ(chart.width, 640);
    EXPECT_EQ(chart.height, 480);
}

TEST_F(Qdhost, ABadInputPictureIsOneLineThatSaysWhatIsWrongWithIt) {
    qdh::tool::write_picture(qdh::Picture(4, 4), path("in.png"), 8);
    // A header without any pixels that claims 100000 x 100000, or ten thousand million pixels. The
    // size has to be refused on the header's word, before memory for such a picture is asked for.
    qd_test::write_file(path("huge.ppm"), "P6\n100000 100000\n255\n");
    // A grey float picture of 2 x 2 needs 4 x 4 = 16 bytes of pixels. This file has none and
    // cut.pfm below has 6, and the two are told apart by their messages.
    qd_test::write_file(path("short.pfm"), "Pf\n2 2\n-1.0\n");
    qd_test::write_file(path("cut.pfm"), "Pf\n2 2\n-1.0\n" + std::string(6, '\0'));
    // A width of 0: libpng says so on standard error itself.
    qd_test::write_file(path("empty.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x01\x08\x02\0\0\0"
                                                       "\x7f\xb5\x38\xe0\0\0\0\0IEND\xae\x42\x60\x82",
                                                       45));
    qd_test::write_file(path("notes.txt"), "not a picture\n");
    expect_refused({
        {"render {plugin} {dir}/huge.ppm {out}", "huge.ppm: the header claims a picture of 100000x100000 pixels"},
        {"render {plugin} {dir}/short.pfm {out}", "short.pfm: the header claims a picture of 2x2 pixels"},
        {"render {plugin} {dir}/cut.pfm {out}", "cut.pfm: cannot read image: its pixels cannot be read"},
        {"render {plugin} {dir}/empty.png {out}", "empty.png: cannot read image: PNG read error: Invalid IHDR data"},
        {"render {plugin} {dir}/notes.txt {out}", "notes.txt: cannot read image: "},
        {"render {plugin} {dir} {out}", "{dir}: a folder, not a file"},
        {"panel {plugin} {out} --image {dir}/huge.ppm", "huge.ppm: the header claims"},
    });
}

TEST_F(Qdhost, AnOutputThatCannotBeWrittenIsRefusedBeforeThePluginRuns) {
    qdh::tool::write_picture(qdh::Picture(4, 4), path("in.png"), 8);
    // The render would fail too: the output's line comes first.
    const std::string failing = " --set fail=unknown";
    // The folder {dir}/none does not exist, and it must not be created on the way: it would show
    // up in files(). A name without an extension is refused like one with an unknown extension, as
    // the file type is chosen by it.
    expect_refused({
        {"render {plugin} {in} {dir}" + failing, "{dir}: a folder, not a file"},
        {"render {plugin} {in} {dir}/none/out.png" + failing, "out.png: cannot write: no folder {dir}/none"},
        {"render {plugin} {in} {dir}/out.unknownext" + failing, "out.unknownext: no image writer for this file type"},
        {"render {plugin} {in} {dir}/out" + failing, "out: no image writer for this file type"},
        {"panel {plugin} {dir}/panel.unknownext", "no image writer for this file type"},
        {"chart {dir}", "{dir}: a folder, not a file"},
        {"chart {dir}/chart.unknownext", "no image writer for this file type"},
    });
}

// The picture could be written in each of these cases, but one bad output stops the others. Two
// outputs may not share a file either: "{dir}/./out.png" is spelled differently from {out} but
// names the same file, so comparing the text of the two paths would not be enough.
TEST_F(Qdhost, APanelWhoseDataCannotBeWrittenLeavesNoPicture) {
    expect_refused({
        {"panel {plugin} {out} --data-out {dir}", "{dir}: a folder, not a file"},
        {"panel {plugin} {out} --data-out {dir}/none/data.txt", "data.txt: cannot write: no folder {dir}/none"},
        {"panel {plugin} {out} --data-out {dir}/./out.png", "given for both the panel's picture and --data-out"},
        {"panel {plugin} {out} --panel-state-out {dir}/./out.png",
         "given for both the panel's picture and --panel-state-out"},
        {"panel {plugin} {out} --data-out {dir}/data.txt --panel-state-out {dir}/data.txt",
         "given for both --data-out and --panel-state-out"},
    });
}

TEST_F(Qdhost, APanelsRenderIsTheFrameAsTheEventsLeftTheParameters) {
    // The image, or the chart without one, at the depth; what a render
    // with the same values gives.
    qdh::Picture in(6, 4);
    // The values run through 0, 1/6 and so on up to 1 and begin again after seven. A pixel has
    // four values, so the pattern shifts from pixel to pixel and the picture is not flat.
    for (std::size_t i = 0; i < in.rgba.size(); ++i) in.rgba[i] = static_cast<float>(i % 7) / 6.0f;
    qdh::tool::write_picture(in, path("in.png"), 8);
    qd_test::write_file(path("events.txt"), "set mix=0.25\nset radius=1\n");
    // The empty string stands for the run without an image. Testing *image below reads its first
    // character, which is the closing zero for the empty string, and so chooses between the chart
    // and {in} for the matching render command.
    for (const char* image : {"", " --image {in}"}) {
        const Tool_Run panel = run(filled("panel {plugin} {dir}/panel.png --depth 16 --events {dir}/events.txt"
                                          " --render {dir}/panel_render.png" +
                                          std::string(image)));
        ASSERT_EQ(panel.status, 0) << panel.output;
        const Tool_Run render = run(filled("render {plugin} " + std::string(*image ? "{in}" : "chart") +
                                           " {dir}/render.png --depth 16 --set mix=0.25 --set radius=1"));
        ASSERT_EQ(render.status, 0) << render.output;
        const qdh::Picture a = qdh::tool::read_picture(path("panel_render.png"));
        const qdh::Picture b = qdh::tool::read_picture(path("render.png"));
        EXPECT_EQ(a.width, *image ? 6 : 640) << image;
        // The floats may be compared exactly: both pictures are written at the same depth and read
        // back by the same function, so equal renders give equal values.
        EXPECT_EQ(a.rgba, b.rgba) << image;
        // Without the events' values the render is another.
        ASSERT_EQ(run(filled("render {plugin} " + std::string(*image ? "{in}" : "chart") +
                             " {dir}/plain.png --depth 16"))
                      .status,
                  0);
        // Guards the equality above: if mix and radius changed nothing, the two renders would
        // agree even when the panel ignored its events.
        EXPECT_NE(qdh::tool::read_picture(path("plain.png")).rgba, a.rgba) << image;
    }
}

// In the last case the panel and its data could both be written, but the frame rendered from the
// values the events left fails. None of the three files may remain, so a single failure has to
// hold back every output of the run.
TEST_F(Qdhost, APanelsRenderThatCannotBeWrittenOrFailsLeavesNoOutput) {
    qd_test::write_file(path("fail.txt"), "set fail=unknown\n");
    expect_refused({
        {"panel {plugin} {out} --render {dir}", "{dir}: a folder, not a file"},
        {"panel {plugin} {out} --render {dir}/none/render.png", "render.png: cannot write: no folder {dir}/none"},
        {"panel {plugin} {out} --render {dir}/render.unknownext", "no image writer for this file type"},
        {"panel {plugin} {out} --render {dir}/./out.png", "given for both the panel's picture and --render"},
        {"panel {plugin} {out} --data-out {dir}/data.txt --render {dir}/data.txt",
         "given for both --data-out and --render"},
        {"panel {plugin} {out} --data-out {dir}/data.txt --render {dir}/render.png --events {dir}/fail.txt",
         "failed to render with error 512"},
    });
}

// The limit is 100000 either way, so 100001 is one too far. -4294967296 is minus two to the 32nd,
// which would turn into a harmless 0 if it were cut to 32 bits before the check.
TEST_F(Qdhost, AClickIsBoundAsTheEventsScriptsPositionsAre) {
    expect_refused({
        {"panel {plugin} {out} --click 99999999999,5", "bad click \"99999999999,5\": expected X,Y"},
        {"panel {plugin} {out} --click 5,-4294967296", "bad click \"5,-4294967296\""},
        {"panel {plugin} {out} --click 100001,0", "bad click \"100001,0\""},
        {"panel {plugin} {out} --click 1,2,3", "bad click \"1,2,3\""},
        {"panel {plugin} {out} --click a,b", "bad click \"a,b\""},
        {"panel {plugin} {out} --click ,5", "bad click \",5\""},
    });
    // Both limits themselves are accepted, and a click far outside the panel is not an error. This
    // run writes {out}, so it comes after the refused cases, which must find and leave the folder
    // without it.
    const Tool_Run r = run(filled("panel {plugin} {out} --click 100000,-100000"));
    EXPECT_EQ(r.status, 0) << r.output;
}

} // namespace
