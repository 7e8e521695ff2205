// One host call from eight threads at once: every render gives the same image.
#include <gtest/gtest.h>

#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "tests/end_to_end/e2e_plugin.h"
#include "tests/end_to_end/concurrent_renders.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/build_paths.h"

namespace {

using qd_e2e::Home;
using qd_e2e::test_picture;
using qdh::App;
using qdh::Picture;

// Prepares one After Effects host and effect on a single thread, with both set-up commands and the
// mix value done before any render starts. The shared effect and input then go to renders_at_once,
// which returns the results for checking on this thread.
TEST(EndToEndThreads, OneRenderFromEightThreadsGivesIdenticalImages) {
    Home home;
    qdh::Host host(App::after_effects);
    qdh::Effect effect(host, qd_build::e2e_plugin);
    PF_OutData out{};
    PF_InData in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_GLOBAL_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);
    in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_PARAMS_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);
    host.service<qdh::Params>().value(qd_e2e::mix_index).u.fs_d.value = 0.5;

    const Picture input = test_picture(64, 48);
    const std::vector<qdh::Render_Result> results =
        qd_e2e::renders_at_once(effect, input, 8, [](std::size_t) { return 16; });
    // Comparing each image with the first is enough to prove them all equal; the first is compared
    // with itself.
    for (const auto& r : results) {
        ASSERT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(r.image.rgba, results[0].image.rgba);
    }
    EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front();
}

} // namespace
