// Descriptions as both effects' parameter sets write them: every parameter
// supervised, every float with two decimals, the custom "curve" parameter
// with its panel size and its handler's function tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/parameter.h"
#include "base/parameter_custom.h"

namespace qd {

inline void set_parameter_flags(Parameter_Description& d, bool animated, bool supervised, bool control_only) {
    d.animated = animated;
    d.supervised = supervised;
    d.control_only = control_only;
}

// A supervised pop-up on its first item.
inline Choice_Parameter_Description choice_description(const char* name, std::int64_t id,
                                                       std::vector<std::string> items, bool animated,
                                                       bool control_only) {
    Choice_Parameter_Description d(name, "", id);
    d.items = std::move(items);
    d.default_index = 0;
    set_parameter_flags(d, animated, true, control_only);
    return d;
}

// A supervised slider from 0 to slider_max, two decimals, any valid value.
inline Float_Parameter_Description slider_description(const char* name, std::int64_t id, double slider_max,
                                                      double default_value, bool animated, bool control_only) {
    Float_Parameter_Description d(name, "", id);
    d.slider_min = 0.0;
    d.slider_max = slider_max;
    d.default_value = default_value;
    d.precision = 2;
    set_parameter_flags(d, animated, true, control_only);
    return d;
}

// The animated, supervised custom parameter "curve" with its companion
// "curve_gui_data" (host id gui_data_id), a panel of 280 x 340 and the
// handler's data and panel-state tables under the given codes.
inline Custom_Parameter_Description curve_parameter_description(std::int64_t id, std::int64_t gui_data_id,
                                                                const char (&data_code)[5],
                                                                const char (&gui_data_code)[5],
                                                                Custom_Parameter_Implementation& handler) {
    Custom_Parameter_Description d("curve", "", id, gui_data_id);
    d.ui_size = {280, 340};
    d.data_code = four_char_code(data_code);
    d.gui_data_code = four_char_code(gui_data_code);
    d.data_functions = handler.data_functions();
    d.gui_data_functions = handler.gui_data_functions();
    set_parameter_flags(d, true, true, false);
    return d;
}

} // namespace qd
