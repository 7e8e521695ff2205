// The host tool's session with one plug-in.
#include "host/tool/session.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/arb_data.h"
#include "host/custom_ui.h"
#include "host/drawing.h"
#include "host/frame_access.h"
#include "host/params.h"
#include "host/render.h"
#include "host/tool/wording.h"

namespace qdh::tool {

namespace {

// PF_OutFlag_SEND_UPDATE_PARAMS_UI: the plug-in's controls are refreshed
// whenever a value changes.
constexpr A_long send_update_params_ui = 0x4000000;

// Each blank becomes one underscore and the letter case stays, so "Node Range" gives "Node_Range".
// parameters() shows the result as the key, and same_name puts both of its sides through it.
std::string key_of(const std::string& name) {
    std::string key = name;
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

// A parameter's or a pop-up item's name as the user may type it: blanks as
// underscores, in any case.
bool same_name(const std::string& typed, const std::string& name) {
    // Both sides are folded, not just the typed one, so a registered name that itself holds
    // underscores or capitals still matches.
    return lower_case(key_of(typed)) == lower_case(key_of(name));
}

// It never returns, and set relies on that: code after a call to it may take the value as good,
// and a switch case may end with it.
[[noreturn]] void bad_value(const std::string& key, const std::string& value, const std::string& why) {
    throw Tool_Error("bad value \"" + value + "\" for parameter " + key + ": " + why);
}

// Every number the tool takes is written in decimal. strtod alone also reads
// hexadecimal: "0x10" would be 16 for a parameter whose range holds 16 and
// refused by one whose range does not.
bool read_decimal(const std::string& text, double& v) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Empty text has to go here: strtod would consume nothing, and the test for a full read below
    // would hold for a length of zero. The list of characters also keeps out leading blanks, "inf"
    // and "nan", which strtod accepts.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    v = std::strtod(begin, &end);
    // The characters alone do not make a number: for "1-2" strtod stops after the "1", so end
    // falls short of the text's end. "1e999" is read in full but overflows to infinity, which
    // isfinite refuses.
    return end == begin + text.size() && std::isfinite(v);
}

double parse_number(const std::string& key, const std::string& text) {
    double v = 0;
    if (!read_decimal(text, v)) bad_value(key, text, "not a decimal number");
    return v;
}

// Splits at the commas and reads each part as a number. An empty part, as in "1,,2", is refused by
// parse_number; empty text gives no parts at all and fails on the count.
std::vector<double> parse_numbers(const std::string& key, const std::string& text, std::size_t count) {
    std::vector<double> values;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, ',')) values.push_back(parse_number(key, part));
    // The count is looked at after the parts are read, so "1,x" is reported as not a number even
    // where three were expected. Callers may index the result up to count without a further test.
    if (values.size() != count)
        bad_value(key, text, "expected " + std::to_string(count) + " numbers separated by commas");
    return values;
}

// Both ends belong to the range. text is what the user typed, not v, so one bad component of
// "300,0,0" is reported with the whole triple. A NaN would pass both comparisons; read_decimal has
// refused it before.
void check_range(const std::string& key, const std::string& text, double v, double min, double max) {
    if (v < min || v > max) {
        std::ostringstream why;
        why << "outside the valid range " << min << " .. " << max;
        bad_value(key, text, why.str());
    }
}

// 16.16 fixed point, rounded to the nearest step: 1.5 becomes 98304. The value must lie in -32768
// .. 32767 or the product may not fit 32 bits, so callers check the range first.
PF_Fixed to_fixed(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

// A pop-up's items, as the host keeps them: one text, each item followed by
// "|". An item "(-" is a line between items, which a user cannot choose.
std::vector<std::string> popup_items(const std::string& text) {
    // Separators and empty items between bars stay in the list, because an item's number is its
    // place here plus one: in "a|(-|b" the item b is number 3.
    std::vector<std::string> items;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, '|')) items.push_back(item);
    return items;
}

// rfind with position 0 tests the start of the item and nothing else, so an item with "(-" further
// on is still a choice.
bool is_separator(const std::string& item) { return item.rfind("(-", 0) == 0; }

// "1 normal, 2 node range, 3 matte, 4 colored matte", the lines left out.
std::string choices(const std::vector<std::string>& items) {
    // The numbers count the left-out lines too, so "a|(-|b" lists as "1 a, 3 b" and a number
    // copied from the list is the one set accepts.
    std::string listed;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!is_separator(items[i])) listed += (listed.empty() ? "" : ", ") + std::to_string(i + 1) + " " + items[i];
    return listed;
}

// The stream's default form: up to six significant digits without trailing zeros, so 0.5 stays
// "0.5" and 1234567 becomes "1.23457e+06". It serves display, not values read back.
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A slider's range as its control takes it; the float limits stand for no
// limit at all.
std::string range(double min, double max) {
    // low and high tell whether that end has a real limit. A range from 0 to FLT_MAX has low alone
    // and reads "0 and up".
    const bool low = min > -FLT_MAX, high = max < FLT_MAX;
    if (low && high) return number(min) + " .. " + number(max);
    if (low) return number(min) + " and up";
    if (high) return "up to " + number(max);
    return "any number";
}

// The valid range comes first since it is the one set enforces; the slider's range is shown for
// information, and a value outside it but inside the valid range is accepted.
std::string slider(double valid_min, double valid_max, double slider_min, double slider_max) {
    return range(valid_min, valid_max) + " (slider " + range(slider_min, slider_max) + ")";
}

// The registered default, and what a value of the parameter may be, as a
// host's effect controls offer it. The first custom parameter is the one
// --data sets.
void describe(const PF_ParamDef& def, const std::string& text, bool data_parameter, Parameter_Info& info) {
    // d stays empty for the kinds without a default here (custom data, buttons, groups and the
    // unlisted ones), which leaves default_value an empty string.
    std::ostringstream d;
    std::string takes;
    switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: {
        const PF_FloatSliderDef& f = def.u.fs_d;
        d << f.dephault;
        takes = slider(f.valid_min, f.valid_max, f.slider_min, f.slider_max);
        if (f.value_display_flags & PF_ValueDisplayFlag_PERCENT) takes += ", shown in percent";
        if (f.value_display_flags & PF_ValueDisplayFlag_PIXEL) takes += ", shown in pixels";
        break;
    }
    case PF_Param_SLIDER:
        d << def.u.sd.dephault;
        takes = "whole numbers " + slider(def.u.sd.valid_min, def.u.sd.valid_max, def.u.sd.slider_min,
                                         def.u.sd.slider_max);
        break;
    case PF_Param_FIX_SLIDER:
        // Fixed-point fields are divided by 65536 to show the units the user types: a stored 98304
        // reads as 1.5. set applies the same scale to the bounds.
        d << def.u.fd.dephault / 65536.0;
        takes = slider(def.u.fd.valid_min / 65536.0, def.u.fd.valid_max / 65536.0, def.u.fd.slider_min / 65536.0,
                       def.u.fd.slider_max / 65536.0);
        break;
    case PF_Param_ANGLE:
        d << def.u.ad.dephault / 65536.0;
        takes = "degrees";
        break;
    case PF_Param_CHECKBOX:
        d << (def.u.bd.dephault ? "true" : "false");
        takes = "true or false";
        break;
    case PF_Param_COLOR:
        // Without the conversion to int the stream would write the byte-sized components as
        // characters instead of numbers.
        d << int(def.u.cd.dephault.red) << "," << int(def.u.cd.dephault.green) << "," << int(def.u.cd.dephault.blue);
        takes = "R,G,B, each 0 .. 255";
        break;
    case PF_Param_POINT:
        d << def.u.td.x_dephault / 65536.0 << "," << def.u.td.y_dephault / 65536.0;
        takes = "X,Y";
        break;
    case PF_Param_POPUP: {
        // The default is written as the item's number; takes pairs the numbers with the names.
        d << def.u.pd.dephault;
        takes = choices(popup_items(text));
        break;
    }
    case PF_Param_ARBITRARY_DATA:
        takes = data_parameter ? "the plug-in's own data: --data FILE" : "the plug-in's own data, not for --set";
        break;
    case PF_Param_LAYER:
        d << (def.u.ld.dephault == PF_LayerDefault_MYSELF ? "this layer" : "none");
        takes = "a layer, not for --set";
        break;
    case PF_Param_BUTTON: takes = "a button, not for --set"; break;
    case PF_Param_GROUP_START: takes = "the start of a group of parameters"; break;
    case PF_Param_GROUP_END: takes = "the end of a group"; break;
    default: takes = "not for --set"; break;
    }
    // Hidden wins when a parameter is both hidden and disabled. The note is informative: set looks
    // at neither flag, so such a parameter can still be given a value.
    if (def.ui_flags & (PF_PUI_INVISIBLE | PF_PUI_NO_ECW_UI)) takes += " (hidden)";
    else if (def.ui_flags & PF_PUI_DISABLED) takes += " (disabled)";
    info.default_value = d.str();
    info.takes = takes;
}

// The kinds --set takes.
bool settable(PF_ParamType type) {
    // These must stay the kinds for which set stores a value. find offers the keys of these kinds,
    // so one missing here would work but never be suggested.
    switch (type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_POPUP: return true;
    default: return false;
    }
}

} // namespace

std::string type_name(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "integer";
    case PF_Param_FIX_SLIDER: return "fixed";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "colour";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float";
    case PF_Param_ARBITRARY_DATA: return "custom";
    case PF_Param_GROUP_START: return "group";
    case PF_Param_GROUP_END: return "group end";
    case PF_Param_BUTTON: return "button";
    default: return "other";
    }
}

Session::Session(const std::string& plugin_path_, App app)
    : plugin_path(plugin_path_), host(app), effect(host, plugin_path) {
    // Global set-up has to come before any other command. A failure in either call throws out of
    // the constructor, so a Session that exists has been through both.
    PF_InData in = host.in_data();
    check(effect.call(PF_Cmd_GLOBAL_SETUP, in, setup_out, nullptr, nullptr, nullptr), "global set-up");
    // Parameter set-up gets a copy: it sees what global set-up left, but what it writes cannot
    // alter setup_out, whose flags panel reads and which later commands start from.
    PF_OutData out = setup_out;
    PF_InData params_in = host.in_data();
    check(effect.call(PF_Cmd_PARAMS_SETUP, params_in, out, nullptr, nullptr, nullptr),
          "parameter set-up");
}

void Session::check(const Call_Result& result, const char* what) {
    // The error code goes first, so a command that failed is reported by its code even when it
    // also left problems behind. Of several problems the first is quoted.
    if (result.err != PF_Err_NONE)
        throw Tool_Error(std::string("the plug-in failed its ") + what + " with error " +
                         std::to_string(result.err));
    if (!result.problems.empty())
        throw Tool_Error(std::string("the plug-in did not give back what it took in its ") + what +
                         ": " + result.problems.front());
}

std::string Session::about() {
    PF_InData in = host.in_data();
    PF_OutData out{};
    check(effect.call(PF_Cmd_ABOUT, in, out, nullptr, nullptr, nullptr), "about");
    // The message array has one element more than this length. Ending it here keeps the conversion
    // to a string from running past the array when the plug-in filled it without a zero.
    out.return_msg[PF_MAX_EFFECT_MSG_LEN] = 0;
    return reinterpret_cast<const char*>(out.return_msg);
}

std::string Session::plugin_name() {
    // A host takes the name from the plug-in's resources; here the about
    // text, which starts with the name and the version, "Ostrova v1.1.6".
    std::string name = about();
    // Without a line break find gives npos, and substr then keeps the whole text.
    name = name.substr(0, name.find('\n'));
    // The last " v" counts, and only with a digit after it: "Ostrova v1.1.6" is cut at position 7
    // to "Ostrova", while a name such as "Old view" stays whole.
    const auto version = name.rfind(" v");
    if (version != std::string::npos && version + 2 < name.size() &&
        std::isdigit(static_cast<unsigned char>(name[version + 2])))
        name.resize(version);
    // Messages begin with this name, so text that leaves nothing falls back to the plug-in's path.
    return name.empty() ? plugin_path : name;
}

std::vector<Parameter_Info> Session::parameters() {
    Params& params = host.service<Params>();
    std::vector<Parameter_Info> list;
    bool data_parameter_seen = false;
    // Parameter 0 is the effect's input layer and is left out. The entry for parameter i is
    // therefore at place i - 1 of the list, which check_custom counts on.
    for (std::size_t i = 1; i < params.count(); ++i) {
        const int index = static_cast<int>(i);
        // This is the definition as registered, not the current value, so the defaults listed do
        // not move after set or open.
        const PF_ParamDef& def = params.registered(index);
        Parameter_Info info;
        info.index = index;
        info.name = reinterpret_cast<const char*>(def.name);
        info.key = key_of(info.name);
        info.type = def.param_type;
        // True once, for the first custom parameter, which is also the one first_custom finds.
        // Later ones get the text that does not mention --data.
        const bool data_parameter = def.param_type == PF_Param_ARBITRARY_DATA && !data_parameter_seen;
        data_parameter_seen = data_parameter_seen || data_parameter;
        describe(def, params.registered_text(index), data_parameter, info);
        list.push_back(info);
    }
    return list;
}

// The first parameter with a matching name wins, so a later one of the same name cannot be reached
// by key. Any kind matches, groups and layers too; it is for the caller to refuse a kind it cannot
// use.
int Session::find(const std::string& key) {
    const auto list = parameters();
    std::vector<std::string> keys;
    for (const auto& p : list) {
        if (same_name(key, p.name)) return p.index;
        if (settable(p.type)) keys.push_back(p.key);
    }
    // A near name is within two edits and under half the name's length: "scael" for "scale" is one
    // swap, and twice one is below five. Otherwise near is empty and the hint is left out.
    const std::string near = nearest_name(key_of(key), keys);
    throw Tool_Error(plugin_name() + " has no parameter \"" + key + "\"" +
                     (near.empty() ? "" : " (did you mean " + near + "?)") + "; its parameters are " +
                     join_words(keys) + " (qdhost info lists them)");
}

// Writes the value straight into the host's parameter and does not call the plug-in; change does
// that. Every case parses and checks before it assigns, so a refused text leaves the old value in
// place.
void Session::set(const std::string& key, const std::string& text) {
    Params& params = host.service<Params>();
    const int index = find(key);
    PF_ParamDef& def = params.value(index);
    switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: {
        const double v = parse_number(key, text);
        check_range(key, text, v, def.u.fs_d.valid_min, def.u.fs_d.valid_max);
        def.u.fs_d.value = v;
        return;
    }
    case PF_Param_SLIDER: {
        const double v = parse_number(key, text);
        // The test is on the value, not the spelling: "1e2" is the whole number 100 and passes,
        // "2.5" does not.
        if (v != std::floor(v)) bad_value(key, text, "not a whole number");
        check_range(key, text, v, def.u.sd.valid_min, def.u.sd.valid_max);
        def.u.sd.value = static_cast<PF_ParamValue>(v);
        return;
    }
    case PF_Param_FIX_SLIDER: {
        const double v = parse_number(key, text);
        // The registered bounds are fixed point and v is not yet, so they are scaled down for the
        // comparison and for the message.
        check_range(key, text, v, def.u.fd.valid_min / 65536.0, def.u.fd.valid_max / 65536.0);
        def.u.fd.value = to_fixed(v);
        return;
    }
    case PF_Param_ANGLE: {
        const double v = parse_number(key, text);
        // The bounds are what 16.16 fixed point holds, not one turn: 400 degrees is kept as 400,
        // not wrapped to 40.
        check_range(key, text, v, -32768.0, 32767.0);
        def.u.ad.value = to_fixed(v);
        return;
    }
    case PF_Param_CHECKBOX: {
        const std::string v = lower_case(text);
        if (v == "1" || v == "true" || v == "on" || v == "yes") def.u.bd.value = 1;
        else if (v == "0" || v == "false" || v == "off" || v == "no") def.u.bd.value = 0;
        else bad_value(key, text, "expected true or false");
        return;
    }
    case PF_Param_COLOR: {
        const auto v = parse_numbers(key, text, 3);
        for (double c : v) {
            // All three components are checked before the first is stored, so a bad blue does not
            // leave a changed red. Being whole and in 0 .. 255, they fit the byte conversions
            // below exactly.
            check_range(key, text, c, 0, 255);
            if (c != std::floor(c)) bad_value(key, text, "components are whole numbers 0 .. 255");
        }
        def.u.cd.value.red = static_cast<A_u_char>(v[0]);
        def.u.cd.value.green = static_cast<A_u_char>(v[1]);
        def.u.cd.value.blue = static_cast<A_u_char>(v[2]);
        return;
    }
    case PF_Param_POINT: {
        const auto v = parse_numbers(key, text, 2);
        // An angle's limits again, for the same fixed-point storage.
        for (double c : v) check_range(key, text, c, -32768.0, 32767.0);
        def.u.td.x_value = to_fixed(v[0]);
        def.u.td.y_value = to_fixed(v[1]);
        return;
    }
    case PF_Param_POPUP: {
        const auto items = popup_items(params.registered_text(index));
        // Items are numbered from 1, which leaves 0 free to mean that nothing matched yet; the
        // first match is kept.
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (chosen == 0 && same_name(text, items[i]) && !is_separator(items[i])) chosen = i + 1;
        double v = 0;
        // A name goes before a number: if the first item is called "2", typing "2" chooses item 1.
        // The order of the tests matters, as v must be known to lie within the list before it
        // serves as an index.
        if (chosen == 0 && read_decimal(text, v) && v == std::floor(v) && v >= 1 &&
            v <= static_cast<double>(items.size()) && !is_separator(items[static_cast<std::size_t>(v) - 1]))
            chosen = static_cast<std::size_t>(v);
        // Covers unknown names, numbers past the end and the number of a separator. bad_value
        // throws, so a 0 is never stored.
        if (chosen == 0) bad_value(key, text, "the choices are " + choices(items) + ", by name or number");
        def.u.pd.value = static_cast<PF_ParamValue>(chosen);
        return;
    }
    case PF_Param_ARBITRARY_DATA:
        // first_custom cannot fail here, since the parameter at index is itself a custom one.
        if (index == first_custom())
            throw Tool_Error("parameter " + key + " is the plug-in's own data: give its stored text with --data FILE, "
                             "not --set");
        throw Tool_Error("parameter " + key + " is the plug-in's own data, not for --set");
    default:
        throw Tool_Error("parameter " + key + " (" + type_name(def.param_type) +
                         ") cannot be set from the command line");
    }
}

int Session::first_custom() {
    for (const auto& p : parameters())
        if (p.type == PF_Param_ARBITRARY_DATA) return p.index;
    throw Tool_Error("the plug-in has no custom parameter");
}

int Session::second_custom() {
    int seen = 0;
    // seen goes up for custom parameters alone: the left side of && is tested first, and other
    // kinds never reach the increment.
    for (const auto& p : parameters())
        if (p.type == PF_Param_ARBITRARY_DATA && ++seen == 2) return p.index;
    throw Tool_Error("the plug-in has no second custom parameter, which would keep its panel's state");
}

void Session::set_data(const std::string& flattened) { read_text(first_custom(), flattened); }

void Session::set_panel_state(const std::string& flattened) { read_text(second_custom(), flattened); }

void Session::set_data(const std::string& key, const std::string& flattened) { read_text(find(key), flattened); }

// Indices may come from a saved project as well as from find, so the bounds are tested before
// value() is asked. An index below 1 is refused before the cast could turn a negative one into a
// huge count.
void Session::check_custom(int index) {
    Params& params = host.service<Params>();
    if (index < 1 || static_cast<std::size_t>(index) >= params.count())
        throw Tool_Error("no parameter " + std::to_string(index));
    // The list starts at parameter 1, hence index - 1.
    if (params.value(index).param_type != PF_Param_ARBITRARY_DATA)
        throw Tool_Error("parameter " + parameters()[static_cast<std::size_t>(index - 1)].key + " is not a custom one");
}

void Session::read_text(int index, const std::string& flattened) {
    check_custom(index);
    Arb_Data& data = host.service<Arb_Data>();
    // Reading takes two steps: the text becomes the host's stored form, then load has the plug-in
    // make its value from it. The other order would load whatever was stored before.
    data.set_stored(index, std::vector<char>(flattened.begin(), flattened.end()));
    const PF_Err err = data.load(effect.entry(), index);
    if (err != PF_Err_NONE)
        throw Tool_Error("the plug-in refused the custom data (error " + std::to_string(err) + ")");
    // load returns just an error code, unlike the commands that go through check, so what the
    // plug-in failed to give back has to be asked of the host separately.
    const auto problems = host.ledger_problems();
    if (!problems.empty()) throw Tool_Error("reading the custom data: " + problems.front());
}

// input is taken by value and moved on to the driver. A caller that still needs its picture passes
// a copy, as panel does.
Picture Session::render(Picture input, int depth) {
    Render_Driver driver(effect);
    Render_Result result = driver.smart_render(std::move(input), depth);
    if (result.err != PF_Err_NONE)
        throw Tool_Error("the plug-in failed to render with error " + std::to_string(result.err));
    if (!result.problems.empty())
        throw Tool_Error("the render did not give back what it took: " + result.problems.front());
    // image is a member of a local object, which a plain return would copy; the move spares a
    // second frame.
    return std::move(result.image);
}

std::string Session::data_text() { return text_of(first_custom()); }

std::string Session::panel_state_text() { return text_of(second_custom()); }

std::string Session::data_text(const std::string& key) { return text_of(find(key)); }

std::string Session::text_of(int index) {
    check_custom(index);
    Arb_Data& data = host.service<Arb_Data>();
    // save comes before stored is read: it has the plug-in write out the current value, and
    // without it the text could be that of an earlier load.
    const PF_Err err = data.save(effect.entry(), index);
    if (err != PF_Err_NONE)
        throw Tool_Error("the plug-in failed to write the custom data (error " + std::to_string(err) + ")");
    const std::vector<char>& bytes = data.stored(index);
    std::string text(bytes.begin(), bytes.end());
    // The host keeps the text with its terminating zero.
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

Session::Project Session::save() {
    Params& params = host.service<Params>();
    Project project;
    // Starts after the input layer. Layers are skipped, and what is neither layer nor custom is
    // kept as its whole value union, so open can put it back without knowing the kind.
    for (std::size_t i = 1; i < params.count(); ++i) {
        const int index = static_cast<int>(i);
        const PF_ParamDef& def = params.value(index);
        // A custom value goes through the plug-in to become text, so save can throw where the
        // plug-in fails to write it.
        if (def.param_type == PF_Param_ARBITRARY_DATA)
            project.texts.emplace_back(index, text_of(index));
        else if (def.param_type != PF_Param_LAYER)
            project.values.emplace_back(index, def.u);
    }
    return project;
}

void Session::open(const Project& project) {
    Params& params = host.service<Params>();
    for (const auto& [index, value] : project.values) {
        // The range tests stand first, so value() is not called with an index the plug-in lacks.
        // Custom and layer parameters are refused because overwriting their union would replace
        // what the host holds for them.
        const bool plain = index >= 1 && static_cast<std::size_t>(index) < params.count() &&
                           params.value(index).param_type != PF_Param_ARBITRARY_DATA &&
                           params.value(index).param_type != PF_Param_LAYER;
        if (!plain)
            throw Tool_Error("the project holds a value for parameter " + std::to_string(index) +
                             ", which is not one of the plug-in's plain parameters");
        // Values are written as the loop goes: when a later entry is refused, the earlier ones
        // stay changed.
        params.value(index).u = value;
    }
    // read_text does its own check of the index, so the texts need none here.
    for (const auto& [index, text] : project.texts) read_text(index, text);
}

void Session::call_with_params(PF_Cmd cmd, void* extra, const char* what) {
    Params& params = host.service<Params>();
    PF_InData in = host.in_data();
    in.num_params = static_cast<A_long>(params.count());
    // A fresh copy for each command: what the plug-in writes into out is dropped when the call
    // ends and does not build up in setup_out.
    PF_OutData out = setup_out;
    // check throws on failure, so take_changes below is reached after successful commands only.
    check(effect.call(cmd, in, out, params.array(), nullptr, extra), what);
    params.take_changes();
}

void Session::change(const std::string& key, const std::string& value) {
    set(key, value);
    // set has already accepted the key, so find succeeds here; the plug-in is told the changed
    // parameter by its index.
    PF_UserChangedParamExtra changed{static_cast<PF_ParamIndex>(find(key))};
    call_with_params(PF_Cmd_USER_CHANGED_PARAM, &changed, "parameter change");
    // Sent after each such change, whatever the plug-in's flags say; the refresh in panel depends
    // on them.
    call_with_params(PF_Cmd_UPDATE_PARAMS_UI, nullptr, "user-interface update");
}

// From the registered definition, so values set later have no bearing on it. It throws when there
// is no custom parameter.
std::int64_t Session::panel_height() { return host.service<Params>().registered(first_custom()).ui_height; }

// The order is fixed: the context and the input frame, the opening event, the user's events, the
// render, the drawing, then the closing event. Each step uses what the one before left, and a
// failed step throws.
Picture Session::panel(const Panel_Request& request) {
    const int index = first_custom();
    Custom_Ui& ui = host.service<Custom_Ui>();
    Params& params = host.service<Params>();
    Worlds& worlds = host.service<Worlds>();
    // A registered height of 0 would give an empty frame, so at least one row is used.
    const std::int64_t height = request.height != 0 ? request.height : std::max<std::int64_t>(panel_height(), 1);
    PF_Rect frame{};
    frame.left = 0;
    frame.top = 0;
    frame.right = static_cast<A_long>(request.width);
    frame.bottom = static_cast<A_long>(height);
    PF_ContextH context = ui.open_context(frame, PF_Window_EFFECT, request.width, height);

    // Outside After Effects the panel checks the effect's input layer out
    // itself; the world goes when the panel is done, however it ends.
    struct Input_Layer {
        Params& params;
        Worlds& worlds;
        PF_EffectWorld* world = nullptr;
        ~Input_Layer() {
            // world stays null without an image and in After Effects, and there is then nothing to
            // undo. Otherwise layer 0 is cleared before the world is disposed of, so the
            // parameters do not point at a freed world.
            if (world == nullptr) return;
            params.set_layer(0, nullptr);
            worlds.dispose_world(world);
        }
    } input{params, worlds};
    if (request.image) {
        if (host.app() == App::after_effects) {
            Frame_Access& access = host.service<Frame_Access>();
            access.set_depth(request.depth);
            access.set_input(*request.image);
        } else {
            input.world = worlds.make_world(*request.image, worlds.host_format(request.depth));
            params.set_layer(0, input.world);
        }
    }

    PF_EventExtra opened = ui.event(context, PF_Event_NEW_CONTEXT, index);
    check(ui.send(effect, opened), "new panel");
    for (const Panel_Event& e : request.events) {
        // Taken before the event, so a difference afterwards means this event changed a value and
        // not an earlier one.
        const std::int64_t changes_before = params.changes_taken();
        const auto modifiers = static_cast<PF_Modifiers>(e.modifiers);
        switch (e.kind) {
        case Panel_Event::Kind::set: change(e.key, e.value); break;
        case Panel_Event::Kind::hover: {
            PF_EventExtra moved = ui.cursor(context, index, e.x, e.y, modifiers);
            check(ui.send(effect, moved), "pointer move");
            break;
        }
        case Panel_Event::Kind::click:
        case Panel_Event::Kind::double_click:
        case Panel_Event::Kind::drag: {
            PF_EventExtra click =
                ui.click(context, index, e.x, e.y, e.kind == Panel_Event::Kind::double_click ? 2 : 1, modifiers);
            check(ui.send(effect, click), "click");
            // A plug-in that does not ask for drags gets the click alone, even when the event is a
            // drag with a target.
            if (!click.u.do_click.send_drag) break;
            // A drag moves in even steps; a click the plug-in takes as the
            // start of a drag ends, as the mouse comes up, with one last drag
            // at the same place.
            const bool moves = e.kind == Panel_Event::Kind::drag;
            const int steps = moves ? 8 : 1;
            // Each drag is built from the event before it as the plug-in left it, starting with
            // the click, so the sequence stays connected.
            PF_EventExtra previous = click;
            for (int i = 1; i <= steps; ++i) {
                // Multiplying before dividing puts the last step exactly on the target: from 10 to
                // 50 the steps are 15, 20 and so on up to 50.
                const int x = moves ? e.x + (e.to_x - e.x) * i / steps : e.x;
                const int y = moves ? e.y + (e.to_y - e.y) * i / steps : e.y;
                // i == steps marks the last drag, the one where the mouse comes up; a click has a
                // single step, so its one drag is also the last.
                PF_EventExtra drag = ui.drag(previous, x, y, i == steps, modifiers);
                check(ui.send(effect, drag), "drag");
                previous = drag;
            }
            break;
        }
        }
        // A plug-in may ask to refresh its controls whenever a value changes,
        // the panel's among them: a control that mirrors what a click or drag
        // selected then shows it. A change in the effect controls has had
        // its refresh already.
        if (e.kind != Panel_Event::Kind::set && params.changes_taken() != changes_before &&
            (setup_out.out_flags & send_update_params_ui) != 0)
            call_with_params(PF_Cmd_UPDATE_PARAMS_UI, nullptr, "user-interface update");
    }
    if (request.image && host.app() == App::after_effects) {
        // The frame leaving the effect: its render with the values the
        // events left, as After Effects renders it for the panel.
        const Picture rendered = render(*request.image, request.depth);
        // The function keeps its own copy of the frame because it stays with the host after
        // rendered goes out of scope. It returns that frame whatever picture it is handed.
        host.service<Frame_Access>().set_render([rendered](const Picture&) { return rendered; });
    }
    PF_EventExtra draw = ui.draw(context, index);
    check(ui.send(effect, draw), "draw");
    // A reference to the context's canvas, not a copy: its pixels are read out before the context
    // is closed below.
    const Canvas& canvas = ui.canvas(context);
    Picture picture(canvas.width(), canvas.height());
    for (std::int64_t y = 0; y < canvas.height(); ++y)
        for (std::int64_t x = 0; x < canvas.width(); ++x) {
            const Rgb8 c = canvas.pixel(x, y);
            float* p = picture.at(x, y);
            // Bytes are scaled to 0 .. 1, so 51 becomes 0.2. The canvas gives no alpha, and the
            // picture is made opaque.
            p[0] = c.red / 255.0f, p[1] = c.green / 255.0f, p[2] = c.blue / 255.0f, p[3] = 1.0f;
        }
    // The plug-in hears of the closing while the context still exists; the host lets go of it
    // afterwards.
    PF_EventExtra closing = ui.event(context, PF_Event_CLOSE_CONTEXT, index);
    check(ui.send(effect, closing), "panel closing");
    ui.close_context(context);
    return picture;
}

} // namespace qdh::tool
