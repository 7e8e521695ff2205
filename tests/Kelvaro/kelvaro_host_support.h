// What the tests that drive kelvaro_ae through the simulated host share: the
// host indices of its parameters.
#pragma once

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

} // namespace kelvaro_test
