// kelvaro_ae rendering one frame from several threads at once, in both
// orders: every render gives the same image and none writes the host's
// curve data.
#include <gtest/gtest.h>

#include "Kelvaro/kelvaro_data.h"
#include "host/params.h"
#include "tests/end_to_end/concurrent_renders.h"
#include "tests/gui/common/curve_builders.h"

namespace {

TEST(KelvaroThreads, RendersAtOnceGiveIdenticalImagesAndLeaveTheDataAlone) {
    // Handles a handle update would change, and curves every render inverts
    // in its own copy.
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.4f, 0.6f, 1}, {1.0f, 0.9f, 1}});
    data.curves[0].points[1].in_dx = 0.02f;
    data.curves[2] = qd_test::make_curve({{0.0f, 0.1f, 1}, {1.0f, 1.1f, 1}});
    data.curves[5] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.5f, 0.3f, 1}, {1.0f, 1.0f, 1}});
    constexpr int invert_all_index = 9;
    qd_e2e::expect_renders_at_once_agree(
        {"kelvaro_ae", QD_KELVARO_PLUGIN, 2, qd::kelvaro_data_flatten(data),
         [](qdh::Params& params) { params.value(invert_all_index).u.bd.value = 1; }, 6, {8, 16, 32}, true});
}

} // namespace
