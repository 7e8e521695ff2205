// ostrova_ae rendering one frame from several threads at once: every render
// gives the same image and none writes the host's curve data.
#include <gtest/gtest.h>

#include "Ostrova/ostrova_data.h"
#include "host/params.h"
#include "tests/end_to_end/concurrent_renders.h"
#include "tests/gui/common/curve_builders.h"

namespace {

TEST(OstrovaThreads, RendersAtOnceGiveIdenticalImagesAndLeaveTheDataAlone) {
    // The current curve (brightness) with handles a handle update would change.
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0.0f, 0.2f, 1}, {0.4f, -0.3f, 1}, {1.0f, 0.1f, 1}});
    data.curves[0].points[1].in_dx = 0.02f;
    data.curves[7] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 0.0f, 1}});
    qd_e2e::expect_renders_at_once_agree(
        {"ostrova_ae", QD_OSTROVA_PLUGIN, 5, qd::ostrova_data_flatten(data),
         [](qdh::Params& params) { params.value(11).u.fs_d.value = 4.0; }, // pre blur
         4, {8, 16}, false});
}

} // namespace
