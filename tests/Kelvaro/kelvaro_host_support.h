// What the tests that drive kelvaro_ae through the simulated host share: the
// host indices of its parameters and a look.
#pragma once

#include <string>

#include "Kelvaro/kelvaro_data.h"
#include "tests/gui/common/curve_builders.h"

namespace kelvaro_test {

// Host indices (0 is the input layer).
enum Index : int {
    channel_index = 1,
    curve_index,
    gui_data_index,
    scale_index,
    node_x_index,
    node_y_index,
    select_node_x_index,
    select_node_y_index,
    invert_all_index,
    master_index,
    parameter_count,
};

// A look with curves on three channels, as a project text keeps them.
inline std::string look_text() {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    data.curves[3] = qd_test::make_curve({{0, 0, 1}, {0.3f, 0.2f, 1}, {0.7f, 0.85f, 1}, {1, 1, 1}});
    data.curves[1] = qd_test::make_curve({{0, 0, 1}, {0.4f, 0.6f, 1}, {1, 1, 1}});
    data.curves[6] = qd_test::make_curve({{0, 0.1f, 1}, {0.5f, 0.45f, 1}, {1, 0.9f, 1}});
    return qd::kelvaro_data_flatten(data);
}

} // namespace kelvaro_test
