// Each effect plug-in rendering one frame from several threads at once: every
// render gives the same image and none writes the host's curve data. The
// table says what each loads and sets, and what its renders show.
#include <gtest/gtest.h>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "host/params.h"
#include "tests/end_to_end/concurrent_renders.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

// Kelvaro: handles a handle update would change, and curves every render
// inverts in its own copy, rendered at three depths in turn.
qd_e2e::Concurrent_Renders kelvaro_case() {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.4f, 0.6f, 1}, {1.0f, 0.9f, 1}});
    data.curves[0].points[1].in_dx = 0.02f;
    data.curves[2] = qd_test::make_curve({{0.0f, 0.1f, 1}, {1.0f, 1.1f, 1}});
    data.curves[5] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.5f, 0.3f, 1}, {1.0f, 1.0f, 1}});
    constexpr int invert_all_index = 9;
    return {"kelvaro_ae", qd_build::kelvaro_plugin, 2, qd::kelvaro_data_flatten(data),
            [](qdh::Params& params) { params.value(invert_all_index).u.bd.value = 1; }, 6, {8, 16, 32}, true};
}

// Ostrova: the current curve (brightness) with handles a handle update would
// change, and a pre blur.
qd_e2e::Concurrent_Renders ostrova_case() {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0.0f, 0.2f, 1}, {0.4f, -0.3f, 1}, {1.0f, 0.1f, 1}});
    data.curves[0].points[1].in_dx = 0.02f;
    data.curves[7] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 0.0f, 1}});
    return {"ostrova_ae", qd_build::ostrova_plugin, 5, qd::ostrova_data_flatten(data),
            [](qdh::Params& params) { params.value(11).u.fs_d.value = 4.0; }, // pre blur
            4, {8, 16}, false};
}

// The case is made inside the test: making it sets the curve model's neutral
// slope for its plug-in.
using Make_Case = qd_e2e::Concurrent_Renders (*)();

class EffectThreads : public ::testing::TestWithParam<Make_Case> {};

TEST_P(EffectThreads, RendersAtOnceGiveIdenticalImagesAndLeaveTheDataAlone) {
    qd_e2e::expect_renders_at_once_agree(GetParam()());
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, EffectThreads, ::testing::Values(&ostrova_case, &kelvaro_case),
                         [](const auto& info) { return info.index == 0 ? "Ostrova" : "Kelvaro"; });

} // namespace
