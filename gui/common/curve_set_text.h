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

// A value token as far as it forms a number; 0 when it does not begin with one
// (a float beyond the float range: the largest float of its sign).
std::int32_t text_integer_value(std::string_view token);
float text_float_value(std::string_view token);

// One block per curve: prefix + suffix, its length, a line feed, the curve text.
void write_curve_blocks(Text_Writer& writer, std::string_view prefix, const Curve (&curves)[curve_set_size],
                        Curve_Key_Suffixes suffixes);

// Reads the block that follows a block key into `curve`. False when its
// length is missing, negative or longer than the rest of the text: the
// reader then stands at the end, so the reading ends and keeps what it read.
bool read_curve_block(Text_Reader& reader, Curve& curve);

// The persisted panel state of either effect's curve panel (the value of
// "curve_gui_data"); each effect's record is this one under its own name.
struct Curve_Panel_State {
    std::int32_t current; // the current curve, 0..7
    float scale;          // display factor of the node values
    Point_Selection selection[curve_set_size];
    float view_x_start;
    float view_x_end;
    float view_y_start;
    float view_y_end;
    std::int32_t tool_state; // 0 edit, 1 pan, 2 zoom rectangle
    bool fixed_aspect;
    std::int32_t histogram; // 0 off, 1 one channel, 2 RGB
};

// Scale 1, every selection empty, the view from (0, view_y_start) to (1, 1),
// the edit tool, no fixed aspect, no histogram.
void panel_state_defaults(Curve_Panel_State& gui, std::int32_t current, float view_y_start);

bool panel_state_equal(const Curve_Panel_State& a, const Curve_Panel_State& b);

// Ten value lines, then one selection block per curve under "curve_sq_" +
// suffix.
std::string panel_state_flatten(const Curve_Panel_State& gui, Curve_Key_Suffixes suffixes);

// Reads the text into a record that holds its defaults: keys it does not know
// are skipped, a key without its value or a selection block whose length is
// wrong ends the reading. The panel indexes curves and tools by current,
// tool_state and histogram, so a value outside 0..7 (0..2) becomes 0.
void panel_state_read(Curve_Panel_State& gui, const std::string& text, Curve_Key_Suffixes suffixes);

} // namespace qd
