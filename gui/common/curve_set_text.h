// What the stored texts of both effects share: the keys of the per-curve
// lines and blocks, value tokens read as far as they form a number, the
// curve blocks, and the persisted panel state, whose record has the same
// fields, keys and rules in both effects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/common/curve.h"
#include "gui/common/point_selection.h"
#include "util/text_reader.h"

namespace qd {

inline constexpr std::int32_t curve_set_size = 8;

// The key suffix of each curve, in curve order.
using Curve_Key_Suffixes = std::span<const char* const, curve_set_size>;

// The curve index named by key prefix + suffix, or -1.
std::int32_t curve_of_key(std::string_view key, std::string_view prefix, Curve_Key_Suffixes suffixes);

// A value token as far as it forms a number; 0 when it does not begin with one.
std::int32_t text_integer_value(std::string_view token);
float text_float_value(std::string_view token);

// One block per curve: prefix + suffix, its length, a line feed, the curve text.
void write_curve_blocks(Text_Writer& writer, std::string_view prefix, const Curve (&curves)[curve_set_size],
                        Curve_Key_Suffixes suffixes);

// Reads the block that follows a block key into `curve`. False when its
// length is missing, negative or longer than the rest of the text: the
// reader then stands at the end, so the reading ends and keeps what it read.
bool read_curve_block(Text_Reader& reader, Curve& curve);

// --- the persisted panel state, a record with the fields current, scale,
// selection[8], view_x_start, view_x_end, view_y_start, view_y_end,
// tool_state, fixed_aspect and histogram.

// Scale 1, every selection empty, the view from (0, view_y_start) to (1, 1),
// the edit tool, no fixed aspect, no histogram.
template <class Gui>
void panel_state_defaults(Gui& gui, std::int32_t current, float view_y_start) {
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

template <class Gui>
bool panel_state_equal(const Gui& a, const Gui& b) {
    if (a.current != b.current || a.scale != b.scale) return false;
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        if (!a.selection[k].equals(b.selection[k])) return false;
    return a.view_x_start == b.view_x_start && a.view_x_end == b.view_x_end && a.view_y_start == b.view_y_start &&
           a.view_y_end == b.view_y_end && a.tool_state == b.tool_state && a.fixed_aspect == b.fixed_aspect &&
           a.histogram == b.histogram;
}

// Ten value lines, then one selection block per curve under "curve_sq_" +
// suffix.
template <class Gui>
std::string panel_state_flatten(const Gui& gui, Curve_Key_Suffixes suffixes) {
    Text_Writer writer;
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
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        writer.block(std::string("curve_sq_") + suffixes[k], gui.selection[k].to_text());
    return writer.text();
}

namespace detail {
inline std::int32_t in_range_or_zero(std::int32_t value, std::int32_t max) {
    return value >= 0 && value <= max ? value : 0;
}
} // namespace detail

// Reads the text into a record that holds its defaults: keys it does not know
// are skipped, a key without its value or a selection block whose length is
// wrong ends the reading. The panel indexes curves and tools by current,
// tool_state and histogram, so a value outside 0..7 (0..2) becomes 0.
template <class Gui>
void panel_state_read(Gui& gui, const std::string& text, Curve_Key_Suffixes suffixes) {
    Text_Reader reader(text);
    while (const std::optional<std::string_view> key = reader.token()) {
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

        if (integer != nullptr || number != nullptr || *key == "version" || *key == "fixed_aspect") {
            const std::optional<std::string_view> value = reader.token();
            if (!value) break;
            if (integer != nullptr) *integer = text_integer_value(*value);
            if (number != nullptr) *number = text_float_value(*value);
            if (*key == "fixed_aspect") gui.fixed_aspect = text_integer_value(*value) != 0;
        } else if (const std::int32_t k = curve_of_key(*key, "curve_sq_", suffixes); k >= 0) {
            const std::optional<std::string_view> block = reader.exact_block();
            if (!block) break;
            gui.selection[k].from_text(*block);
        }
    }
    gui.current = detail::in_range_or_zero(gui.current, curve_set_size - 1);
    gui.tool_state = detail::in_range_or_zero(gui.tool_state, 2);
    gui.histogram = detail::in_range_or_zero(gui.histogram, 2);
}

} // namespace qd
