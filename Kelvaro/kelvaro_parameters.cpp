// Kelvaro's nine parameters: names, host ids, items, ranges, defaults and
// flags.
#include "Kelvaro/kelvaro_parameters.h"

#include "base/parameter_builders.h"
#include "gui/common/curve.h"

namespace qd {

namespace {

// Only red, green and blue of a picked colour are used: parameter_changed reads those three, and
// update_parameter_ui writes 0 as the fourth value.
Rgba_Parameter_Description picker(const char* name, std::int64_t id) {
    Rgba_Parameter_Description d(name, "", id, 0); // no alpha slider
    set_parameter_flags(d, false, true, true);
    return d;
}

} // namespace

Kelvaro_Parameters::Kelvaro_Parameters(Parameter_Factory& factory) {
    curve_neutral_slope = 1.0f;

    Choice_Parameter_Description channel_d = choice_description(
        "channel", 1, {"brightness", "saturation", "hue", "rgb", "red", "green", "blue", "alpha"}, false, false);
    // Items count from 0 in the order of kelvaro::brightness to kelvaro::alpha, so "rgb" is 3;
    // parameter_changed passes the item on as the curve's number.
    channel_d.default_index = Kelvaro_Channel_Rgb;
    channel = factory.create_choice(channel_d);

    // curve_parameter is a member passed by address; release frees curve while that member still
    // exists.
    curve = factory.create_custom(&curve_parameter,
                                  curve_parameter_description(2, 16, "QKXT", "QKXU", curve_parameter));

    // scale_factor in the plug-in maps these items by position, so their order and its cases must
    // change together.
    scale = factory.create_choice(choice_description(
        "scale", 3, {"Decimal (0.0-1.0)", "8-bpc (0-255)", "10-bpc (0-1023)", "16-bpc (0-32768)"}, false, false));
    node_x = factory.create_float(slider_description("node x (input)", 4, 1.0, 1.0, false, true));
    node_y = factory.create_float(slider_description("node y (output)", 5, 1.0, 1.0, false, true));
    select_node_x = factory.create_rgba(picker("select node x (input)", 6));
    select_node_y = factory.create_rgba(picker("select node y (output)", 7));

    Checkbox_Parameter_Description invert_d("invert all", "", 14); // off
    set_parameter_flags(invert_d, true, true, false);
    invert_all = factory.create_checkbox(invert_d);

    master = factory.create_float(slider_description("master", 15, 1.0, 1.0, true, false));

    parameters = {channel.get(),       curve.get(),         scale.get(),      node_x.get(), node_y.get(),
                  select_node_x.get(), select_node_y.get(), invert_all.get(), master.get()};
}

void Kelvaro_Parameters::release() {
    // The destructor runs this again after an explicit release; clearing an empty list and
    // resetting null pointers then does nothing.
    parameters.clear();
    master.reset();
    invert_all.reset();
    select_node_y.reset();
    select_node_x.reset();
    node_y.reset();
    node_x.reset();
    scale.reset();
    curve.reset();
    channel.reset();
}

} // namespace qd
