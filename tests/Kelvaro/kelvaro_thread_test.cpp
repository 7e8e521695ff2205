// kelvaro_ae rendering one frame from several threads at once, in both
// orders: every render gives the same image and none writes the host's
// curve data.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/gui/common/curve_builders.h"

namespace {

TEST(KelvaroThreads, RendersAtOnceGiveIdenticalImagesAndLeaveTheDataAlone) {
    qd_e2e::Home home("kelvaro_ae");
    qdh::Host host(qdh::App::after_effects);
    qdh::Effect effect(host, QD_KELVARO_PLUGIN);
    PF_OutData out{};
    PF_InData in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_GLOBAL_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);
    in = host.in_data();
    ASSERT_EQ(effect.call(PF_Cmd_PARAMS_SETUP, in, out, nullptr, nullptr, nullptr).err, PF_Err_NONE);

    // Handles a handle update would change, and curves every render inverts
    // in its own copy.
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.4f, 0.6f, 1}, {1.0f, 0.9f, 1}});
    data.curves[0].points[1].in_dx = 0.02f;
    data.curves[2] = qd_test::make_curve({{0.0f, 0.1f, 1}, {1.0f, 1.1f, 1}});
    data.curves[5] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.5f, 0.3f, 1}, {1.0f, 1.0f, 1}});
    const std::string text = qd::kelvaro_data_flatten(data);
    constexpr int curve_index = 2;
    constexpr int invert_all_index = 9;
    auto& arb = host.service<qdh::Arb_Data>();
    arb.set_stored(curve_index, std::vector<char>(text.begin(), text.end()));
    ASSERT_EQ(arb.load(effect.entry(), curve_index), PF_Err_NONE);
    host.service<qdh::Params>().value(invert_all_index).u.bd.value = 1;

    const qdh::Picture input = qd_e2e::test_picture(48, 32);
    std::vector<qdh::Render_Result> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            qdh::Render_Options options;
            options.check_ledgers = false;
            qdh::Render_Driver driver(effect);
            results[t] = driver.smart_render(input, t % 3 == 0 ? 8 : t % 3 == 1 ? 16 : 32, options);
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        ASSERT_EQ(results[t].err, PF_Err_NONE);
        EXPECT_EQ(results[t].image.rgba, results[t % 3].image.rgba);
    }
    EXPECT_NE(results[0].image.rgba, input.rgba);
    EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front();
    ASSERT_EQ(arb.save(effect.entry(), curve_index), PF_Err_NONE);
    const auto& saved = arb.stored(curve_index);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
}

} // namespace
