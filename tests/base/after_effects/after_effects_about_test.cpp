// The about text at each stage and the environment block of the debug log.
#include "base/after_effects/after_effects_about.h"

#include <gtest/gtest.h>

#include <cctype>

#include "util/log.h"

namespace {

// Pins name and version, so the expected about texts below differ only by what the stage and the
// note add.
qd::Plugin_Description description(std::int32_t stage, const std::string& note = "") {
    return qd::Plugin_Description("Ostrova", "Quendrel", 1, 1, 6, stage, note, "");
}

// "build date: Mmm dd yyyy - hh:mm:ss", the day padded with a blank: each
// character of the pattern stands for a class (A upper, a lower, d digit,
// D blank or digit); others stand for themselves.
bool is_build_line(const std::string& text) {
    const std::string pattern = "build date: Aaa Dd dddd - dd:dd:dd";
    // The pattern has 34 characters, so a build line that ended in a line break, 35 long, fails
    // here.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The ctype functions are undefined for negative values, which a plain char may hold.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The first twelve characters, "build date: ", stand for themselves although they hold the
        // class letters a and d; a zero sends them to the default branch.
        const char p = i < 12 ? '\0' : pattern[i];
        bool ok = true;
        switch (p) {
        case 'A': ok = std::isupper(c); break;
        case 'a': ok = std::islower(c); break;
        case 'd': ok = std::isdigit(c); break;
        case 'D': ok = c == ' ' || std::isdigit(c); break;
        default: ok = text[i] == pattern[i];
        }
        if (!ok) return false;
    }
    return true;
}

TEST(AboutText, AReleaseIsOneLineWithoutBuildDate) {
    EXPECT_EQ(qd::ae::about_text(description(3)), "Ostrova v1.1.6\n");
}

TEST(AboutText, EveryOtherStageNamesItselfAndEndsWithTheBuildDateWithoutLineBreak) {
    // Stages 5 and -1 have no name, so their first line reads like a release; the build date
    // follows all the same, since only stage 3 leaves it out.
    struct Case {
        std::int32_t stage;
        const char* first_line;
    } cases[] = {
        {0, "Ostrova v1.1.6 - pre alpha\n"},
        {1, "Ostrova v1.1.6 - alpha\n"},
        {2, "Ostrova v1.1.6 - beta\n"},
        {5, "Ostrova v1.1.6\n"},
        {-1, "Ostrova v1.1.6\n"},
    };
    for (const auto& c : cases) {
        const std::string text = qd::ae::about_text(description(c.stage));
        const std::string first = c.first_line;
        // Must stop the test: substr throws when the text is shorter than the expected first line.
        ASSERT_TRUE(text.starts_with(first)) << text;
        EXPECT_TRUE(is_build_line(text.substr(first.size()))) << text;
    }
}

TEST(AboutText, ANoteStandsAsTheSecondLine) {
    // A release with a note ends after the note; at any other stage the note comes before the
    // build date.
    EXPECT_EQ(qd::ae::about_text(description(3, "for testing")), "Ostrova v1.1.6\nfor testing\n");
    const std::string beta = qd::ae::about_text(description(2, "note"));
    EXPECT_TRUE(beta.starts_with("Ostrova v1.1.6 - beta\nnote\nbuild date: ")) << beta;
}

TEST(EnvironmentBlock, WritesSevenLinesEachOfItsOwn) {
    // The log is one instance shared by the tests, so lines kept earlier would spoil the count.
    qd::Log::instance().reset();
    qd::ae::log_environment("After Effects v13.28(app id: FXTC)", description(2));
    const auto lines = qd::Log::instance().kept_lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "*** Environment Information ***\n");
    EXPECT_EQ(lines[1], "    Plugin Host: After Effects v13.28(app id: FXTC)\n");
    EXPECT_EQ(lines[2], "    Plugin: Ostrova 1.1.6\n") << "the stage is not shown";
    EXPECT_TRUE(lines[3].starts_with("    Installation folder: ")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("/\n")) << lines[3];
    ASSERT_TRUE(lines[4].starts_with("    Cpu Count: ")) << lines[4];
    // The label takes 15 characters, four blanks and "Cpu Count: "; stol reads the digits after it
    // and stops at the line break.
    EXPECT_GE(std::stol(lines[4].substr(15)), 1);
    EXPECT_EQ(lines[5], "    Operating System: OSX\n");
    EXPECT_EQ(lines[6], "----------------------------------\n");
    EXPECT_EQ(lines[6].size(), 35u);
}

} // namespace
