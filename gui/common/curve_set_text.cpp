// Keys, values, curve blocks and the panel state of the effects' stored texts.
#include "gui/common/curve_set_text.h"

#include "util/finite_float.h"

namespace qd {

namespace {

// Both bounds are kept and nothing is pulled to the nearest one: with max 7, 7 stays 7 while 8 and
// -1 both give 0.
std::int32_t in_range_or_zero(std::int32_t value, std::int32_t max) { return value >= 0 && value <= max ? value : 0; }

} // namespace

std::int32_t curve_of_key(std::string_view key, std::string_view prefix, Curve_Key_Suffixes suffixes) {
    if (key.substr(0, prefix.size()) != prefix) return -1;
    // The prefix matched, so the key is at least as long as it and this substr cannot throw; a key
    // equal to the prefix leaves an empty suffix.
    const std::string_view suffix = key.substr(prefix.size());
    // The whole rest of the key must equal a suffix, so trailing characters make it no match; of
    // two equal suffixes the lower index wins.
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        if (suffix == suffixes[k]) return k;
    return -1;
}

// A token without a leading integer becomes 0 here, so callers cannot tell it from a stored 0.
std::int32_t text_integer_value(std::string_view token) { return clamp_to_int32(leading_integer(token).value_or(0)); }

// A number beyond the float range is held rather than lost.
float text_float_value(std::string_view token) { return finite_float(leading_number(token).value_or(0.0)); }

void write_curve_blocks(Text_Writer& writer, std::string_view prefix, const Curve (&curves)[curve_set_size],
                        Curve_Key_Suffixes suffixes) {
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        writer.block(std::string(prefix) + suffixes[k], curves[k].to_text());
}

bool read_curve_block(Text_Reader& reader, Curve& curve) {
    const std::optional<std::string_view> block = reader.exact_block();
    if (!block) return false;
    // Reached only with a complete block in hand, so a failed read leaves the curve as it was.
    curve.from_text(*block);
    return true;
}

// Sets every field, which panel_state_read relies on: it assigns only the fields whose keys it
// finds.
void panel_state_defaults(Curve_Panel_State& gui, std::int32_t current, float view_y_start) {
    gui.current = current;
    gui.scale = 1.0f;
    for (Point_Selection& selection : gui.selection) selection = Point_Selection();
    gui.view_x_start = 0.0f;
    gui.view_x_end = 1.0f;
    gui.view_y_start = view_y_start;
    gui.view_y_end = 1.0f;
    gui.tool_state = 0;
    gui.fixed_aspect = false;
    gui.histogram = 0;
}

// Floats are compared exactly, without a tolerance, so a state holding a NaN differs even from
// itself.
bool panel_state_equal(const Curve_Panel_State& a, const Curve_Panel_State& b) {
    if (a.current != b.current || a.scale != b.scale) return false;
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        if (!a.selection[k].equals(b.selection[k])) return false;
    return a.view_x_start == b.view_x_start && a.view_x_end == b.view_x_end && a.view_y_start == b.view_y_start &&
           a.view_y_end == b.view_y_end && a.tool_state == b.tool_state && a.fixed_aspect == b.fixed_aspect &&
           a.histogram == b.histogram;
}

std::string panel_state_flatten(const Curve_Panel_State& gui, Curve_Key_Suffixes suffixes) {
    Text_Writer writer;
    // panel_state_read consumes this number but does not act on it.
    writer << "version " << 0 << '\n';
    writer << "current " << gui.current << '\n';
    writer << "scale " << gui.scale << '\n';
    writer << "histogram " << gui.histogram << '\n';
    writer << "fixed_aspect " << (gui.fixed_aspect ? 1 : 0) << '\n';
    writer << "tool_state " << gui.tool_state << '\n';
    writer << "view_x_start " << gui.view_x_start << '\n';
    writer << "view_x_end " << gui.view_x_end << '\n';
    writer << "view_y_start " << gui.view_y_start << '\n';
    writer << "view_y_end " << gui.view_y_end << '\n';
    // The prefix and suffixes must be those panel_state_read looks up, or the selections are
    // skipped as unknown keys.
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        writer.block(std::string("curve_sq_") + suffixes[k], gui.selection[k].to_text());
    return writer.text();
}

void panel_state_read(Curve_Panel_State& gui, const std::string& text, Curve_Key_Suffixes suffixes) {
    Text_Reader reader(text);
    while (const std::optional<std::string_view> key = reader.token()) {
        // At most one of the two is set per key, so the value is read and stored in one place
        // below; a repeated key overwrites the earlier value.
        std::int32_t* integer = nullptr;
        float* number = nullptr;
        if (*key == "current") integer = &gui.current;
        else if (*key == "histogram") integer = &gui.histogram;
        else if (*key == "tool_state") integer = &gui.tool_state;
        else if (*key == "scale") number = &gui.scale;
        else if (*key == "view_x_start") number = &gui.view_x_start;
        else if (*key == "view_x_end") number = &gui.view_x_end;
        else if (*key == "view_y_start") number = &gui.view_y_start;
        else if (*key == "view_y_end") number = &gui.view_y_end;

        // "version" and "fixed_aspect" have no target pointer but are named here so that their
        // value is consumed; otherwise it would be taken for the next key.
        if (integer != nullptr || number != nullptr || *key == "version" || *key == "fixed_aspect") {
            const std::optional<std::string_view> value = reader.token();
            if (!value) break;
            if (integer != nullptr) *integer = text_integer_value(*value);
            if (number != nullptr) *number = text_float_value(*value);
            if (*key == "fixed_aspect") gui.fixed_aspect = text_integer_value(*value) != 0;
        } else if (const std::int32_t k = curve_of_key(*key, "curve_sq_", suffixes); k >= 0) {
            const std::optional<std::string_view> block = reader.exact_block();
            // Leaves the loop only, so the range checks below still run on what was read.
            if (!block) break;
            gui.selection[k].from_text(*block);
        }
    }
    // Checked after the loop, so values already in the record are covered too: "current 9" is
    // first stored as 9, then becomes 0.
    gui.current = in_range_or_zero(gui.current, curve_set_size - 1);
    gui.tool_state = in_range_or_zero(gui.tool_state, 2);
    gui.histogram = in_range_or_zero(gui.histogram, 2);
}

} // namespace qd
