// The version word the dispatch reports at global set-up.
#include "base/after_effects/after_effects_host.h"

#include <gtest/gtest.h>

namespace {

struct Version_Case {
    int major, minor, fix, stage;
    A_u_long word;
};

TEST(VersionWord, PacksMajorMinorFixAndStageAsTheHostExpects) {
    const Version_Case cases[] = {
        {1, 1, 6, 3, 0x8B600},
        {1, 1, 6, 2, 0x8B400},
        {1, 1, 6, 0, 0x8B000},
        {1, 1, 6, 7, 0x8B600},  // any other stage is a release
        {1, 1, 6, -1, 0x8B600}, // compared unsigned
        {9, 0, 0, 0, (1u << 26) | (1u << 19)},
        {0, 15, 15, 1, (15u << 15) | (15u << 11) | (1u << 9)},
        {0, 16, 16, 0, 0}, // masked to four bits
    };
    for (const auto& c : cases) {
        const qd::Plugin_Description d("x", "Quendrel", c.major, c.minor, c.fix, c.stage, "", "");
        EXPECT_EQ(qd::ae::version_word(d), c.word) << c.major << "." << c.minor << "." << c.fix << " " << c.stage;
    }
}

} // namespace
