// What the tests that drive ostrova_ae through the simulated host share: the
// host indices of its parameters, a look on the red curve and the stored
// texts of its two blocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "tests/gui/common/curve_builders.h"

namespace ostrova_test {

// Host indices (0 is the input layer).
enum Index : int {
    change_index = 1,
    based_on_index,
    change_by_index,
    change_factor_index,
    curve_index,
    gui_data_index,
    scale_index,
    node_x_index,
    node_y_index,
    select_node_x_index,
    pre_blur_index,
    show_index,
    master_index,
    parameter_count,
};

// Red raised by 0.2 of full intensity wherever it is.
inline qd::Ostrova_Data red_lift() {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    data.curves[qd::Ostrova_Curve_Red] = qd_test::make_curve({{0.0f, 0.2f, 1}, {1.0f, 0.2f, 1}});
    data.based_on[qd::Ostrova_Curve_Red] = 3;
    data.change_by[qd::Ostrova_Curve_Red] = 1;
    return data;
}

// A block's value from its stored text, as a project opening would.
inline void load_block(qdh::Host& host, qdh::Effect& effect, int index, const std::string& text) {
    auto& arb = host.service<qdh::Arb_Data>();
    arb.set_stored(index, std::vector<char>(text.begin(), text.end()));
    ASSERT_EQ(arb.load(effect.entry(), index), PF_Err_NONE);
}

// The text a project would store of the block, as the host keeps it (ended
// by a zero byte).
inline std::string saved_block(qdh::Host& host, qdh::Effect& effect, int index) {
    auto& arb = host.service<qdh::Arb_Data>();
    EXPECT_EQ(arb.save(effect.entry(), index), PF_Err_NONE);
    const auto& bytes = arb.stored(index);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace ostrova_test
