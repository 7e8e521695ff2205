// The module loader opens plug-in libraries as the host does.
#include "host/loader.h"
#include "tests/build_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginModule, FindsTheEntryPointAndCallsIt) {
    qdh::Plugin_Module module(qd_build::fixture_with_entry);
    ASSERT_NE(module.entry(), nullptr);
    PF_OutData out{};
    // Everything but the out data is null, so the fixture's entry point must manage without the
    // rest for this command. The 7 below shows that the call reached the library.
    EXPECT_EQ(module.entry()(PF_Cmd_ABOUT, nullptr, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 7u);
}

TEST(PluginModule, ALibraryWithoutEntryPointIsRefusedByName) {
    // Caught by hand because the message matters as well as the type; FAIL() covers the case where
    // nothing is thrown.
    try {
        qdh::Plugin_Module module(qd_build::fixture_without_entry);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has no EntryPointFunc"), std::string::npos);
    }
}

TEST(PluginModule, AMissingFileIsRefusedByName) {
    try {
        qdh::Plugin_Module module("/nonexistent/plugin.so");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message must carry the full path, so a failed load says which file it was.
        EXPECT_NE(std::string(e.what()).find("cannot load plug-in /nonexistent/plugin.so"),
                  std::string::npos);
    }
}

} // namespace
