// The host code-name tables.
#include "base/after_effects/helper/ae_names.h"

#include <gtest/gtest.h>

namespace {

using namespace qd::ae;

// Checks the functions that turn host codes into text. A table pairs a lookup function with a code
// and the exact string expected, and one loop runs through it. Codes are kept unsigned so that
// values such as 0x80030010 can be written directly, and become signed only at the call. A second
// test sweeps ranges of codes and counts the non-empty names, which notices entries gained or lost
// that the table does not list.
struct Name_Case {
    std::string (*fn)(std::int32_t);
    std::uint32_t code;
    const char* name;
};

// Many rows sit on the edge of a range or in a gap: 518 is known and 519 is not, and command 30 is
// unknown between 29 and 31. An unknown Premiere code gives an empty string where the other
// lookups give a text.
TEST(AeNames, GiveTheHostsSymbolicNamesAndTheFallbacks) {
    const Name_Case cases[] = {
        {error_name, 0, "PF_Err_NONE"},
        {error_name, 4, "PF_Err_OUT_OF_MEMORY"},
        {error_name, 512, "PF_Err_INTERNAL_STRUCT_DAMAGED"},
        {error_name, 517, "PF_Interrupt_CANCEL"},
        {error_name, 518, "PF_Err_CANNOT_PARSE_KEYFRAME_TEXT"},
        {error_name, 519, "unknown error"},
        {error_name, static_cast<std::uint32_t>(-1), "unknown error"},
        {command_name, 0, "PF_Cmd_ABOUT"},
        {command_name, 11, "PF_Cmd_RENDER"},
        {command_name, 24, "PF_Cmd_SMART_RENDER"},
        {command_name, 29, "PF_Cmd_TRANSLATE_PARAMS_TO_PREFS"},
        {command_name, 30, "unknown command"},
        {command_name, 31, "PF_Cmd_SMART_RENDER_GPU"},
        {command_name, 33, "PF_Cmd_GPU_DEVICE_SETDOWN"},
        {command_name, 34, "unknown command"},
        {command_name, static_cast<std::uint32_t>(-1), "unknown command"},
        {suite_error_name, static_cast<std::uint32_t>(-148), "kSPOutOfMemoryError"},
        {suite_error_name, static_cast<std::uint32_t>(-108), "unknown error"},
        {suite_error_name, 0, "kSPNoError"},
        {suite_error_name, 0x53214664, "kSPSuiteNotFoundError"},
        {suite_error_name, 0x66626172, "fbar - general programming error"},
        {suite_error_name, 0x73746F70, "kSPUserCanceledError"},
        {suite_error_name, 0x21416371, "kSPCantAcquirePluginError"},
        {premiere_error_name, 0, "suiteError_NoError"},
        {premiere_error_name, 1, ""},
        {premiere_error_name, 98, ""},
        {premiere_error_name, 101, "malSupports8"},
        {premiere_error_name, 102, ""},
        {premiere_error_name, 0x00030002, "suiteError_CompilerCompileDone"},
        {premiere_error_name, 0x00030003, ""},
        {premiere_error_name, 0x00030004, "suiteError_CompilerOutputFormatAccept"},
        {premiere_error_name, 0x0003000A, "suiteError_CompilerIterateCompilerCacheable"},
        {premiere_error_name, 0x80000000, "suiteError_Fail"},
        {premiere_error_name, 0x80030010, "suiteError_ExporterNoMoreFrames"},
        {premiere_error_name, 0x80030011, ""},
        {premiere_error_name, 0x800C0000, ""},
        {premiere_error_name, 0x800D0000, "suiteError_InstanceDestroyed"},
    };
    // The cast turns 0x80000000 into a negative argument, while a failure message prints the
    // unsigned form in hex.
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(static_cast<std::int32_t>(c.code)), c.name) << std::hex << c.code;
}

TEST(AeNames, ThePremiereTableHoldsSixtyFourNamedCodes) {
    int named = 0;
    // These are the upper halves of the codes, and the inner loop supplies the lower half: 0x8003
    // and 0x0010 make 0x80030010. A name under another upper half, or with a lower half of 200 or
    // more, would not be counted.
    for (std::uint32_t high : {0x0000u, 0x0001u, 0x0002u, 0x0003u, 0x000Cu, 0x8000u, 0x8001u,
                               0x8003u, 0x8004u, 0x8005u, 0x8006u, 0x8007u, 0x8008u, 0x8009u,
                               0x800Au, 0x800Bu, 0x800Du})
        for (std::uint32_t low = 0; low < 200; ++low)
            named += !premiere_error_name(static_cast<std::int32_t>(high << 16 | low)).empty();
    EXPECT_EQ(named, 64);
}

} // namespace
