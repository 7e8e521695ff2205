// Ostrova's twelve parameters: names, host ids, items, ranges, defaults and
// flags.
#include "Ostrova/ostrova_parameters.h"

#include <string>
#include <vector>

#include "base/parameter_builders.h"
#include "gui/common/curve.h"

namespace qd {

// Creation order and ids are independent: "pre blur" (16) is created before "show" (15), so
// neither can be worked out from the other. Each member owns its parameter.
Ostrova_Parameters::Ostrova_Parameters(Parameter_Factory& factory) {
    // Not a member of this class, so the value outlasts the set and is shared by every other one.
    curve_neutral_slope = 0.0f;

    change = factory.create_choice(choice_description(
        "change", 1, {"brightness", "saturation", "hue", "red", "green", "blue", "alpha", "post blur"}, false, false));
    // The host draws "(-" as a separator, yet it still takes up an item number: counting from 0,
    // "alpha" is 6, the separator 7 and "brightness curve" 8. Removing it would shift every curve
    // item down by one.
    based_on = factory.create_choice(choice_description("based on", 2,
                                            {"brightness", "saturation", "hue", "red", "green", "blue", "alpha", "(-",
                                             "brightness curve", "saturation curve", "hue curve", "red curve",
                                             "green curve", "blue curve", "alpha curve", "post blur curve"},
                                            false, true));
    change_by = factory.create_choice(choice_description("change by", 4, {"multiplication", "addition"}, false, true));
    change_factor = factory.create_float(slider_description("change factor", 5, 1.0, 1.0, false, true));

    // Takes the address of a member, so the handler has to stay alive and in place as long as the
    // parameter; the deleted copy operations help keep it there.
    curve = factory.create_custom(&curve_parameter, curve_parameter_description(6, 19, "QOXT", "QOXU", curve_parameter));

    // The item order is tied to the cases of ostrova_scale_factor, which count from 0.
    scale = factory.create_choice(choice_description(
        "scale", 7, {"Decimal (0.0-1.0)", "8-bpc (0-255)", "10-bpc (0-1023)", "16-bpc (0-32768)"}, false, false));
    node_x = factory.create_float(slider_description("node x (input)", 8, 1.0, 1.0, false, true));
    node_y = factory.create_float(slider_description("node y (output)", 9, 1.0, 1.0, false, true));

    Rgba_Parameter_Description select_d("select node x (input)", "", 10, 0);
    set_parameter_flags(select_d, false, true, true);
    select_node_x = factory.create_rgba(select_d);

    Float_Parameter_Description pre_blur_d = slider_description("pre blur", 16, 10.0, 0.0, true, false);
    // Must be set before create_float is given the description.
    pre_blur_d.valid_min = 0.0;
    pre_blur = factory.create_float(pre_blur_d);

    // The base layer is described and dropped: nothing is registered under
    // its id, so a render's extra layers never hold one.
    Layer_Parameter_Description base_layer_d("base layer", "", 3);
    base_layer_d.supervised = true;
    (void)base_layer_d;

    show = factory.create_choice(choice_description("show", 15, {"normal", "node range", "matte", "colored matte"}, true, false));
    master = factory.create_float(slider_description("master", 18, 1.0, 1.0, true, false));

    // Plain pointers into the members above, valid only until release().
    parameters = {change.get(), based_on.get(), change_by.get(), change_factor.get(),
                  curve.get(),  scale.get(),    node_x.get(),    node_y.get(),
                  select_node_x.get(), pre_blur.get(), show.get(), master.get()};
}

// Can run more than once, as the destructor calls it again: clearing an empty list and resetting
// null pointers do nothing.
void Ostrova_Parameters::release() {
    parameters.clear();
    master.reset();
    show.reset();
    pre_blur.reset();
    select_node_x.reset();
    node_y.reset();
    node_x.reset();
    scale.reset();
    // curve_parameter is declared after curve and would be destroyed first, so this reset frees
    // the parameter while its handler still exists.
    curve.reset();
    change_factor.reset();
    change_by.reset();
    based_on.reset();
    change.reset();
}

float ostrova_scale_factor(std::int32_t item) {
    switch (item) {
    case 1: return 255.0f;
    case 2: return 1023.0f;
    case 3: return 32768.0f;
    // Reached by item 0, the decimal scale, as well as by numbers outside the list.
    default: return 1.0f;
    }
}

} // namespace qd
