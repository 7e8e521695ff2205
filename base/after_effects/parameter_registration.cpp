// Registration of parameter descriptions as host parameters. Failures name
// the registration source and the line of their kind, as the host's support
// tools expect from this plug-in family.
#include "base/after_effects/parameter_registration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/after_effects/helper/ae_arbitrary.h"
#include "base/parameter_custom.h"
#include "util/assert.h"

namespace qd::ae {

namespace {

// Turns each parameter object of a plug-in into one or two host parameter records.
// setup_parameters walks the list in order and hands every object to register_parameter, which
// finds the kind by dynamic_cast, takes a copy of its description and calls that kind's register
// function. These clear the one shared record through start, fill the kind's own fields and pass
// it to the host through add_param, where a refusal becomes an exception that ends the run. Slots
// are counted by parameter_slot_count, not by the calls made, so a kind that adds a second record
// must say so there too.
const char* const setup_file = "base/after_effects/after_effects_parameter_setup";

// Source lines reported by the kinds' host failures.
enum Kind_Line : std::int32_t {
    line_group = 202,
    line_group_end = 207,
    line_colour = 212,
    line_int = 217,
    line_float = 222,
    line_angle = 227,
    line_checkbox = 232,
    line_button = 237,
    line_choice = 242,
    line_point = 247,
    line_layer = 252,
    line_custom = 257,
    // Unlike the lines above, this one is reported for a missing register_ui callback, not for an
    // error code from the host.
    line_register_ui_check = 174,
};

constexpr const char* host_error = "After Effects api Error (PF_Err)";

// The host's name field holds 31 characters and a zero; a longer name is cut
// there (never inside a multi-byte character).
std::string fit_name(const std::string& name) {
    // Sizes are bytes, not characters, so a name of exactly 31 bytes still passes whole.
    if (name.size() <= static_cast<std::size_t>(PF_MAX_NAME_LEN)) return name;
    // Steps back while the first byte to be cut off is a UTF-8 continuation byte. If a two-byte
    // character sits at bytes 30 and 31, name[31] is a continuation, n falls to 30 and the whole
    // character is dropped.
    std::size_t n = PF_MAX_NAME_LEN;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// The pointer belongs to the string passed in, which must stay alive and unchanged for as long as
// the host may read it.
const A_char* host_text(const std::string& text) { return reinterpret_cast<const A_char*>(text.c_str()); }

// The host's strcpy knows no length limit, so the name has to be cut to the field's size before
// the copy.
void copy_name(PF_InData* in_data, PF_ParamDef& def, const std::string& name) {
    QD_ASSERT(in_data->utils != nullptr && in_data->utils->ansi.strcpy != nullptr);
    const std::string fitted = fit_name(name);
    in_data->utils->ansi.strcpy(def.name, host_text(fitted));
}

void add_param(PF_InData* in_data, PF_ParamDef& def, std::int32_t line) {
    QD_ASSERT(in_data->inter.add_param != nullptr);
    // Index -1 appends the parameter, so the order of these calls is the order of the host's
    // parameter indices.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) throw Exception_After_Effects(host_error, err, setup_file, line);
}

// Clears the record and fills what every kind has.
void start(PF_InData* in_data, PF_ParamDef& def, const Parameter_Description& d, PF_ParamType type,
           bool named = true) {
    // One record serves the whole list, so whatever the previous kind left in the union has to go
    // before the next one is filled.
    std::memset(&def, 0, sizeof def);
    def.uu.id = static_cast<A_long>(d.id);
    def.flags = parameter_flags(d);
    def.ui_flags = parameter_ui_flags(d);
    def.param_type = type;
    // An unnamed kind keeps the empty name that the clearing left.
    if (named) copy_name(in_data, def, d.name);
}

// Carries a number inside the host's pointer-sized refcon field; the result is a code and must not
// be dereferenced.
void* refcon_of(std::int64_t code) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(code)); }

// Adds one arbitrary-data parameter whose default block was made for it; the
// block goes back to the host's memory when the host refuses the parameter.
void add_arbitrary(PF_InData* in_data, PF_ParamDef& def, const std::shared_ptr<Custom_Data_Functions>& table) {
    // The default block has to exist before add_param, because the host receives its handle inside
    // the record.
    arb_new(table, in_data, &def.u.arb_d.dephault);
    try {
        add_param(in_data, def, line_custom);
    } catch (...) {
        // Only a refused block is given back here. After a successful call the handle is the
        // host's, and disposing of it would leave the host with a dead default.
        in_data->utils->host_dispose_handle(def.u.arb_d.dephault);
        def.u.arb_d.dephault = nullptr;
        throw;
    }
}

void register_group(PF_InData* in, PF_ParamDef& def, const Parameter_Description& d) {
    start(in, def, d, PF_Param_GROUP_START);
    add_param(in, def, line_group);
}

void register_group_end(PF_InData* in, PF_ParamDef& def, const Parameter_Description& d) {
    // The end marker closes a group and shows no text, hence no name.
    start(in, def, d, PF_Param_GROUP_END, false);
    add_param(in, def, line_group_end);
}

void register_colour(PF_InData* in, PF_ParamDef& def, const Rgba_Parameter_Description& d) {
    start(in, def, d, PF_Param_COLOR);
    // PF_Pixel starts with alpha, so the three components follow a fixed 255. The colour control
    // itself offers no alpha, which is why a slider may follow.
    const PF_Pixel colour{255, colour_byte(d.colour[0]), colour_byte(d.colour[1]), colour_byte(d.colour[2])};
    def.u.cd.value = colour;
    def.u.cd.dephault = colour;
    add_param(in, def, line_colour);
    // The same test as in parameter_slot_count for colours; if the two differed, the slot count
    // would no longer match the records added here.
    if (d.alpha_id < 1) return;
    // The colour's record is reused: flags and UI flags stay the colour's.
    def.param_type = PF_Param_FLOAT_SLIDER;
    // The suffix takes 8 of the 31 bytes, so it shows in full for names of up to 23 bytes.
    copy_name(in, def, d.name + " (alpha)");
    // The slider's fields lie in the same union as the colour's, so they may be written only once
    // the colour has been added.
    def.u.fs_d.value = 1.0;
    def.u.fs_d.valid_min = 0.0f;
    def.u.fs_d.valid_max = 1.0f;
    def.u.fs_d.slider_min = 0.0f;
    def.u.fs_d.slider_max = 1.0f;
    def.u.fs_d.dephault = 1.0f;
    def.u.fs_d.precision = 3;
    def.u.fs_d.curve_tolerance = 0.05f;
    // The slider needs an id of its own; the record still holds the colour's.
    def.uu.id = static_cast<A_long>(d.alpha_id);
    add_param(in, def, line_colour);
}

void register_int(PF_InData* in, PF_ParamDef& def, const Int_Parameter_Description& d) {
    start(in, def, d, PF_Param_SLIDER);
    def.u.sd.value = d.default_value;
    def.u.sd.dephault = d.default_value;
    // The valid range bounds what can be typed in, the slider range what dragging covers.
    def.u.sd.valid_min = d.valid_min;
    def.u.sd.valid_max = d.valid_max;
    def.u.sd.slider_min = d.slider_min;
    def.u.sd.slider_max = d.slider_max;
    add_param(in, def, line_int);
}

void register_float(PF_InData* in, PF_ParamDef& def, const Float_Parameter_Description& d) {
    start(in, def, d, PF_Param_FLOAT_SLIDER);
    // Narrowed once and used for both fields, so the start value equals the default exactly even
    // where single precision rounds, as with 0.1.
    const auto value = static_cast<PF_FpShort>(d.default_value);
    def.u.fs_d.dephault = value;
    def.u.fs_d.value = value;
    def.u.fs_d.valid_min = static_cast<PF_FpShort>(d.valid_min);
    def.u.fs_d.valid_max = static_cast<PF_FpShort>(d.valid_max);
    def.u.fs_d.slider_min = static_cast<PF_FpShort>(d.slider_min);
    def.u.fs_d.slider_max = static_cast<PF_FpShort>(d.slider_max);
    def.u.fs_d.precision = static_cast<A_short>(d.precision);
    def.u.fs_d.curve_tolerance = 0.05f;
    def.u.fs_d.display_flags = 0;
    // The two display bits are independent, and a description may set both.
    def.u.fs_d.value_display_flags =
        static_cast<A_short>((d.display_pixel ? PF_ValueDisplayFlag_PIXEL : 0) |
                             (d.display_percent ? PF_ValueDisplayFlag_PERCENT : 0));
    add_param(in, def, line_float);
}

void register_angle(PF_InData* in, PF_ParamDef& def, const Angle_Parameter_Description& d) {
    start(in, def, d, PF_Param_ANGLE);
    // Angles travel as 16.16 fixed point: 45 degrees become 45 * 65536 = 2949120.
    def.u.ad.value = degrees_to_fixed(d.default_value);
    def.u.ad.dephault = def.u.ad.value;
    add_param(in, def, line_angle);
}

void register_checkbox(PF_InData* in, PF_ParamDef& def, const Checkbox_Parameter_Description& d) {
    start(in, def, d, PF_Param_CHECKBOX);
    def.u.bd.value = d.default_value ? 1 : 0;
    def.u.bd.dephault = def.u.bd.value;
    def.u.bd.u.nameptr = reinterpret_cast<const A_char*>(""); // no text beside the box
    add_param(in, def, line_checkbox);
}

void register_button(PF_InData* in, PF_ParamDef& def, const Parameter_Description& d) {
    start(in, def, d, PF_Param_BUTTON);
    // A button is a supervised control whatever its description says.
    def.flags = PF_ParamFlag_CANNOT_TIME_VARY | PF_ParamFlag_SUPERVISE;
    // Replaces the UI flags set by start, so the description's enabled and visible settings have
    // no effect on a button.
    def.ui_flags = PF_PUI_STD_CONTROL_ONLY;
    // Points at the description's full name, while def.name holds the cut one. The description is
    // a local of register_parameter and so outlives the add_param call.
    def.u.button_d.u.namesptr = host_text(d.name);
    add_param(in, def, line_button);
}

void register_choice(PF_InData* in, PF_ParamDef& def, const Choice_Parameter_Description& d) {
    // The item count is stored in an A_short, so a longer list is refused before the narrowing
    // casts below.
    QD_ASSERT_MSG(d.items.size() <= static_cast<std::size_t>(std::numeric_limits<A_short>::max()),
                  "too many choices for \"" << d.name << "\"");
    // An empty list fails here as well, since no index is below a size of 0.
    QD_ASSERT_MSG(d.default_index >= 0 && static_cast<std::size_t>(d.default_index) < d.items.size(),
                  "default choice " << d.default_index << " of \"" << d.name << "\" is not one of its "
                                    << d.items.size() << " items");
    start(in, def, d, PF_Param_POPUP);
    std::string names;
    // The host splits this one string at each bar: the items "A" and "B" give "A|B|". An item must
    // not contain a bar itself, or it would show as two entries.
    for (const auto& item : d.items) names += item + "|";
    def.u.pd.num_choices = static_cast<A_short>(d.items.size());
    def.u.pd.u.namesptr = host_text(names); // alive until add_param returns
    // Popup values count from 1 in the host and from 0 in the description, so index 0 is stored as
    // 1. The size check above keeps the sum within an A_short.
    def.u.pd.dephault = static_cast<A_short>(d.default_index + 1);
    def.u.pd.value = d.default_index + 1;
    add_param(in, def, line_choice);
}

void register_point(PF_InData* in, PF_ParamDef& def, const Point_2d_Parameter_Description& d) {
    start(in, def, d, PF_Param_POINT);
    // Point defaults are percentages of the layer: a fraction of 0.5 becomes 50 * 65536 = 3276800.
    def.u.td.x_value = def.u.td.x_dephault = fraction_to_percent_fixed(d.default_x);
    def.u.td.y_value = def.u.td.y_dephault = fraction_to_percent_fixed(d.default_y);
    def.u.td.restrict_bounds = d.restrict_bounds ? 1 : 0;
    add_param(in, def, line_point);
}

void register_layer(PF_InData* in, PF_ParamDef& def, const Layer_Parameter_Description& d) {
    if (d.id == 0) return; // counted as a slot, never registered
    start(in, def, d, PF_Param_LAYER);
    def.u.ld.dephault = PF_LayerDefault_NONE;
    add_param(in, def, line_layer);
}

// Adds two records in a fixed order, the data parameter and then its companion, with the panel's
// event registration between them. Both slots are counted by the custom overload of
// parameter_slot_count.
void register_custom(PF_InData* in, PF_ParamDef& def, const Custom_Parameter_Description& d) {
    start(in, def, d, PF_Param_ARBITRARY_DATA);
    // The data parameter is the panel itself: always shown, never animated
    // through the host's own controls.
    def.uu.id = static_cast<A_short>(d.id);
    // Overrides what start took from the description; the record's name is kept.
    def.flags = 0;
    def.ui_flags = PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL;
    def.ui_width = 9999;
    def.ui_height = static_cast<A_short>(d.ui_size.y);
    def.u.arb_d.id = static_cast<A_short>(d.id);
    def.u.arb_d.refconPV = refcon_of(d.data_code);
    add_arbitrary(in, def, d.data_functions);

    if (in->inter.register_ui == nullptr)
        throw_assert("in_data->inter.register_ui != nullptr", "ASSERT()", setup_file, line_register_ui_check);
    PF_CustomUIInfo ui{};
    ui.events = PF_CustomEFlag_EFFECT;
    // Runs after the data parameter was accepted, so a refusal here ends setup with that parameter
    // already added and the companion not.
    const PF_Err err = in->inter.register_ui(in->effect_ref, &ui);
    if (err != PF_Err_NONE) throw Exception_After_Effects(host_error, err, setup_file, line_custom);

    // The companion keeps the persisted panel state, hidden and not animated.
    Parameter_Description companion(d.name + "_gui_data", d.key + "_gui_data", d.gui_data_id);
    // These two settings reach the host through start, as the cannot-time-vary flag and the two
    // invisibility flags.
    companion.animated = false;
    companion.visible = false;
    // Clearing the record also drops the first default handle, which the host holds by now;
    // add_arbitrary then makes a separate block for the companion.
    start(in, def, companion, PF_Param_ARBITRARY_DATA);
    def.uu.id = static_cast<A_short>(d.gui_data_id);
    def.ui_width = 0;
    def.ui_height = 0;
    def.u.arb_d.id = static_cast<A_short>(d.gui_data_id);
    def.u.arb_d.refconPV = refcon_of(d.gui_data_code);
    add_arbitrary(in, def, d.gui_data_functions);
}

// Registers one parameter by its kind, tested in the factory's order; an
// object of no known kind takes no slot.
std::int32_t register_parameter(PF_InData* in, PF_ParamDef& def, Parameter* p) {
    // The first matching cast wins, so a class derived from another kind has to be tested before
    // its base. In each branch the description is a local copy, which keeps the strings the record
    // points to alive during the call.
    if (auto* k = dynamic_cast<Group_Parameter*>(p)) {
        const Parameter_Description d = k->kind_description();
        register_group(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Group_End_Parameter*>(p)) {
        const Parameter_Description d = k->kind_description();
        register_group_end(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Rgba_Parameter*>(p)) {
        const Rgba_Parameter_Description d = k->kind_description();
        register_colour(in, def, d);
        // The overload is chosen by the static type of d. Held as a plain Parameter_Description, a
        // colour with alpha would count 1 slot, not 2.
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Int_Parameter*>(p)) {
        const Int_Parameter_Description d = k->kind_description();
        register_int(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Float_Parameter*>(p)) {
        const Float_Parameter_Description d = k->kind_description();
        register_float(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Angle_Parameter*>(p)) {
        const Angle_Parameter_Description d = k->kind_description();
        register_angle(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Checkbox_Parameter*>(p)) {
        const Checkbox_Parameter_Description d = k->kind_description();
        register_checkbox(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Button_Parameter*>(p)) {
        const Parameter_Description d = k->kind_description();
        register_button(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Choice_Parameter*>(p)) {
        const Choice_Parameter_Description d = k->kind_description();
        register_choice(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Point_2d_Parameter*>(p)) {
        const Point_2d_Parameter_Description d = k->kind_description();
        register_point(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Layer_Parameter*>(p)) {
        const Layer_Parameter_Description d = k->kind_description();
        register_layer(in, def, d);
        return parameter_slot_count(d);
    }
    if (auto* k = dynamic_cast<Custom_Parameter*>(p)) {
        const Custom_Parameter_Description d = k->kind_description();
        register_custom(in, def, d);
        return parameter_slot_count(d);
    }
    return 0;
}

} // namespace

// Serves the kinds described by the plain base type: group, group end and button.
std::int32_t parameter_slot_count(const Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Rgba_Parameter_Description& d) { return d.alpha_id >= 1 ? 2 : 1; }
std::int32_t parameter_slot_count(const Int_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Float_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Angle_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Checkbox_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Choice_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Point_2d_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Layer_Parameter_Description&) { return 1; }
std::int32_t parameter_slot_count(const Custom_Parameter_Description&) { return 2; }

PF_ParamFlags parameter_flags(const Parameter_Description& d) {
    PF_ParamFlags flags = 0;
    // A control-only parameter has no keyframe stream, so it is barred from animation even when
    // the description says animated.
    if (!d.animated || d.control_only) flags |= PF_ParamFlag_CANNOT_TIME_VARY;
    if (d.supervised) flags |= PF_ParamFlag_SUPERVISE;
    if (d.collapsed) flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
    return flags;
}

PF_ParamUIFlags parameter_ui_flags(const Parameter_Description& d) {
    PF_ParamUIFlags flags = 0;
    if (d.control_only) flags |= PF_PUI_STD_CONTROL_ONLY;
    if (!d.enabled) flags |= PF_PUI_DISABLED;
    // Hiding takes both bits together.
    if (!d.visible) flags |= PF_PUI_INVISIBLE | PF_PUI_NO_ECW_UI;
    return flags;
}

A_u_char colour_byte(double component) {
    // A component outside 0..1 (or not a number) would not fit a byte.
    const double c = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    // Truncation means 0.5 gives 127 and only a full 1.0 gives 255.
    return static_cast<A_u_char>(std::trunc(c * 255.0));
}

PF_Fixed degrees_to_fixed(double degrees) {
    // NaN is replaced first because clamp would let it through, and converting it to an integer is
    // undefined.
    const double fixed = std::isnan(degrees) ? 0.0 : std::trunc(degrees * 65536.0);
    // Clamped while still a double, as an out-of-range cast is undefined: 40000 degrees would be
    // 2621440000, above the 32-bit limit, and saturates.
    return static_cast<PF_Fixed>(std::clamp(fixed, static_cast<double>(std::numeric_limits<PF_Fixed>::min()),
                                            static_cast<double>(std::numeric_limits<PF_Fixed>::max())));
}

PF_Fixed fraction_to_percent_fixed(double f) {
    // The limits are the whole numbers that still fit a 32-bit 16.16 value, so the multiplication
    // below cannot overflow. A fraction of 0.126 is cut to 12 percent.
    const double percent = std::isnan(f) ? 0.0 : std::clamp(std::trunc(f * 100.0), -32768.0, 32767.0);
    return static_cast<PF_Fixed>(percent) * 65536;
}

void setup_parameters(PF_InData* in_data, PF_OutData* out_data, std::list<Parameter*> parameters) {
    QD_ASSERT(in_data != nullptr && out_data != nullptr);
    std::int32_t slots = 0;
    PF_ParamDef def;
    for (Parameter* parameter : parameters) {
        // Null entries take no slot and do not disturb the numbering of those after them.
        if (parameter == nullptr) continue;
        slots += register_parameter(in_data, def, parameter);
    }
    // Written only after every registration succeeded. A group, a colour with alpha, a custom
    // parameter and a group end give 1 + 2 + 2 + 1 = 6 slots, so 7 is stored.
    out_data->num_params = slots + 1; // the input layer
}

} // namespace qd::ae
