// Kelvaro's stored blocks: the curve data (eight input-to-output curves) and
// the persisted panel state, with their defaults, keyframe blend, comparison
// and text forms, and the default-curve test.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curve_set_text.h"
#include "gui/common/point_selection.h"

namespace qd {

// Channel indices, in the order of the "channel" items; the curves, the
// selections and the text keys follow it.
enum Kelvaro_Channel : std::int32_t {
    Kelvaro_Channel_Brightness = 0,
    Kelvaro_Channel_Saturation = 1,
    Kelvaro_Channel_Hue = 2,
    Kelvaro_Channel_Rgb = 3,
    Kelvaro_Channel_Red = 4,
    Kelvaro_Channel_Green = 5,
    Kelvaro_Channel_Blue = 6,
    Kelvaro_Channel_Alpha = 7,
};
inline constexpr std::int32_t kelvaro_channel_count = 8;

// The value of "curve": each curve maps its channel's value (0..1) to its new
// value. A plain record the host copies byte for byte.
struct Kelvaro_Data {
    Curve curves[kelvaro_channel_count];
};

// The persisted panel state, the value of "curve_gui_data": the fields both
// effects' panels keep (current, scale, selection, view, tool_state,
// fixed_aspect, histogram).
struct Kelvaro_Gui_Data : Curve_Panel_State {};

static_assert(kelvaro_channel_count == curve_set_size, "the shared text forms cover eight curves");
static_assert(std::is_trivially_copyable_v<Kelvaro_Data> && std::is_trivially_copyable_v<Kelvaro_Gui_Data>,
              "the host keeps and copies the blocks as plain bytes");

// The identity curve for every channel, the looping hue default for hue.
void kelvaro_data_defaults(Kelvaro_Data& data);
// Curves blended slot by slot at t, taken in double precision.
void kelvaro_data_interpolate(const Kelvaro_Data& left, const Kelvaro_Data& right, Kelvaro_Data& out, double t);
bool kelvaro_data_equal(const Kelvaro_Data& a, const Kelvaro_Data& b);
std::string kelvaro_data_flatten(const Kelvaro_Data& data);
// Never fails: unknown keys are skipped, what the text does not name keeps its
// default, and a nested block whose length is wrong ends the reading there.
void kelvaro_data_unflatten(Kelvaro_Data& data, const std::string& text);

void kelvaro_gui_data_defaults(Kelvaro_Gui_Data& gui);
bool kelvaro_gui_data_equal(const Kelvaro_Gui_Data& a, const Kelvaro_Gui_Data& b);
std::string kelvaro_gui_data_flatten(const Kelvaro_Gui_Data& gui);
// As the data reader; a current curve outside 0..7 and a tool or histogram
// state outside 0..2 become 0.
void kelvaro_gui_data_unflatten(Kelvaro_Gui_Data& gui, const std::string& text);

// Whether curve ch still computes its default curve. Recomputes that curve's
// automatic handles in place, so it is given a copy that may change (the
// render's own copy of the data). A curve written as text and read back is
// default exactly when it was before: saving and opening a project never
// switches a channel on.
bool kelvaro_curve_is_default(Kelvaro_Data& data, std::int32_t ch);

template <>
struct Custom_Data_Routines<Kelvaro_Data> {
    static void set_default(Kelvaro_Data& d) { kelvaro_data_defaults(d); }
    static void interpolate(const Kelvaro_Data& l, const Kelvaro_Data& r, Kelvaro_Data& out, double t) {
        kelvaro_data_interpolate(l, r, out, t);
    }
    static bool compare(const Kelvaro_Data& a, const Kelvaro_Data& b) { return kelvaro_data_equal(a, b); }
    static std::string to_text(const Kelvaro_Data& d) { return kelvaro_data_flatten(d); }
    static void from_text(Kelvaro_Data& d, const std::string& text) { kelvaro_data_unflatten(d, text); }
};

template <>
struct Custom_Data_Routines<Kelvaro_Gui_Data> {
    static void set_default(Kelvaro_Gui_Data& g) { kelvaro_gui_data_defaults(g); }
    static bool compare(const Kelvaro_Gui_Data& a, const Kelvaro_Gui_Data& b) { return kelvaro_gui_data_equal(a, b); }
    static std::string to_text(const Kelvaro_Gui_Data& g) { return kelvaro_gui_data_flatten(g); }
    static void from_text(Kelvaro_Gui_Data& g, const std::string& text) { kelvaro_gui_data_unflatten(g, text); }
};

} // namespace qd
