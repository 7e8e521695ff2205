// What the threading tests share: one frame rendered from several threads
// at once through the simulated host, and for the effect plug-ins (in After
// Effects) every render at a depth giving the same image and none writing
// the host's curve data.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/arb_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "tests/end_to_end/e2e_support.h"

namespace qd_e2e {

// One plug-in's case: what it loads and sets, and what its renders show.
struct Concurrent_Renders {
    const char* plugin;  // names the log file
    const char* library; // the plug-in's path
    int curve_index;     // the host index of the curve data
    std::string text;    // the curve data as a project stores it
    std::function<void(qdh::Params&)> set_controls;
    std::size_t renders;
    std::vector<int> depths; // render t runs at depths[t % depths.size()]
    bool changes_the_picture; // the look leaves no pixel of the test picture as it was
};

// Smart renders of the input, render t at depth_of(t), each from a thread of
// its own, all at once; the ledgers are left for the caller to check once
// all have finished.
inline std::vector<qdh::Render_Result> renders_at_once(qdh::Effect& effect, const qdh::Picture& input,
                                                       std::size_t count,
                                                       const std::function<int(std::size_t)>& depth_of) {
    std::vector<qdh::Render_Result> results(count);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            qdh::Render_Options options;
            options.check_ledgers = false;
            qdh::Render_Driver driver(effect);
            results[t] = driver.smart_render(input, depth_of(t), options);
        });
    for (auto& th : threads) th.join();
    return results;
}

inline void expect_renders_at_once_agree(const Concurrent_Renders& c) {
    Home home(c.plugin);
    qdh::Host host(qdh::App::after_effects);
    qdh::Effect effect(host, c.library);
    PF_OutData out{};
    PF_InData in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_GLOBAL_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);
    in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_PARAMS_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);

    const std::string& text = c.text;
    auto& arb = host.service<qdh::Arb_Data>();
    arb.set_stored(c.curve_index, std::vector<char>(text.begin(), text.end()));
    ASSERT_EQ(arb.load(effect.entry(), c.curve_index), PF_Err_NONE);
    c.set_controls(host.service<qdh::Params>());

    const qdh::Picture input = test_picture(48, 32);
    const std::size_t depths = c.depths.size();
    const std::vector<qdh::Render_Result> results =
        renders_at_once(effect, input, c.renders, [&](std::size_t t) { return c.depths[t % depths]; });
    for (std::size_t t = 0; t < results.size(); ++t) {
        ASSERT_EQ(results[t].err, PF_Err_NONE);
        EXPECT_EQ(results[t].image.rgba, results[t % depths].image.rgba);
    }
    if (c.changes_the_picture) {
        EXPECT_NE(results[0].image.rgba, input.rgba);
    }
    EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front();
    ASSERT_EQ(arb.save(effect.entry(), c.curve_index), PF_Err_NONE);
    const auto& saved = arb.stored(c.curve_index);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
}

} // namespace qd_e2e
