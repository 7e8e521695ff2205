// Ostrova's stored blocks: the curve data (eight curves with what each is based
// on, how it changes and by how much) and the persisted panel state, with
// their defaults, keyframe blend, comparison and text forms; the default-curve
// test and the following of "based on" links between curves.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curve_set_text.h"
#include "gui/common/point_selection.h"

namespace qd {

// Curve indices, in the order of the "change" items; every per-curve array
// follows it.
enum Ostrova_Curve : std::int32_t {
    Ostrova_Curve_Brightness = 0,
    Ostrova_Curve_Saturation = 1,
    Ostrova_Curve_Hue = 2,
    Ostrova_Curve_Red = 3,
    Ostrova_Curve_Green = 4,
    Ostrova_Curve_Blue = 5,
    Ostrova_Curve_Alpha = 6,
    Ostrova_Curve_Post_Blur = 7,
};
inline constexpr std::int32_t ostrova_curve_count = 8;

// "based on" values: 0..6 a channel (brightness .. alpha), 7 the separator
// item, 8..15 a link to curve (value - 8).
inline constexpr std::int32_t ostrova_first_link = 8;

// The value of "curve". A plain record the host copies byte for byte.
struct Ostrova_Data {
    Curve curves[ostrova_curve_count];
    std::int32_t based_on[ostrova_curve_count];
    std::int32_t change_by[ostrova_curve_count]; // 0 multiplication, 1 addition
    float change_factor[ostrova_curve_count];    // the post-blur curve's sets the blur size
};

// The persisted panel state, the value of "curve_gui_data": the fields both
// effects' panels keep (current, scale, selection, view, tool_state,
// fixed_aspect, histogram).
struct Ostrova_Gui_Data : Curve_Panel_State {};

static_assert(ostrova_curve_count == curve_set_size, "the shared text forms cover eight curves");
static_assert(std::is_trivially_copyable_v<Ostrova_Data> && std::is_trivially_copyable_v<Ostrova_Gui_Data>,
              "the host keeps and copies the blocks as plain bytes");

void ostrova_data_defaults(Ostrova_Data& data);
// Curves blended slot by slot; the items switch at t = 0.5; factors blend.
void ostrova_data_interpolate(const Ostrova_Data& left, const Ostrova_Data& right, Ostrova_Data& out, double t);
bool ostrova_data_equal(const Ostrova_Data& a, const Ostrova_Data& b);
std::string ostrova_data_flatten(const Ostrova_Data& data);
// Never fails: unknown keys are skipped, what the text does not name keeps its
// default, and a nested block whose length is wrong ends the reading there.
void ostrova_data_unflatten(Ostrova_Data& data, const std::string& text);

void ostrova_gui_data_defaults(Ostrova_Gui_Data& gui);
bool ostrova_gui_data_equal(const Ostrova_Gui_Data& a, const Ostrova_Gui_Data& b);
std::string ostrova_gui_data_flatten(const Ostrova_Gui_Data& gui);
// As the data reader; a current curve outside 0..7 and a tool or histogram
// state outside 0..2 become 0.
void ostrova_gui_data_unflatten(Ostrova_Gui_Data& gui, const std::string& text);

// Whether curve k is still the default curve. Recomputes that curve's
// automatic handles in place, so it is given a copy that may change (the
// render's own copy of the data).
bool ostrova_curve_is_default(Ostrova_Data& data, std::int32_t k);

// "based on" of curve k as the link functions and the render read it: a value
// that is neither a channel 0..6 nor a link 8..15 counts as 0 (brightness).
std::int32_t ostrova_based_on(const Ostrova_Data& data, std::int32_t k);

// The curve whose points are shown and edited while curve k is current: k, or
// where its links lead (at most 11 of them).
std::int32_t ostrova_linked_curve(const Ostrova_Data& data, std::int32_t k);

// The channel 0..6 whose value indexes curve k once its links are followed.
// A curve among brightness .. alpha linked to itself is based on its own
// channel; the post-blur curve linked to itself, and a chain still linking
// after 11 links, are based on brightness (0).
std::int32_t ostrova_resolved_base(const Ostrova_Data& data, std::int32_t k);

template <>
struct Custom_Data_Routines<Ostrova_Data> {
    static void set_default(Ostrova_Data& d) { ostrova_data_defaults(d); }
    static void interpolate(const Ostrova_Data& l, const Ostrova_Data& r, Ostrova_Data& out, double t) {
        ostrova_data_interpolate(l, r, out, t);
    }
    static bool compare(const Ostrova_Data& a, const Ostrova_Data& b) { return ostrova_data_equal(a, b); }
    static std::string to_text(const Ostrova_Data& d) { return ostrova_data_flatten(d); }
    static void from_text(Ostrova_Data& d, const std::string& text) { ostrova_data_unflatten(d, text); }
};

template <>
struct Custom_Data_Routines<Ostrova_Gui_Data> {
    static void set_default(Ostrova_Gui_Data& g) { ostrova_gui_data_defaults(g); }
    static bool compare(const Ostrova_Gui_Data& a, const Ostrova_Gui_Data& b) { return ostrova_gui_data_equal(a, b); }
    static std::string to_text(const Ostrova_Gui_Data& g) { return ostrova_gui_data_flatten(g); }
    static void from_text(Ostrova_Gui_Data& g, const std::string& text) { ostrova_gui_data_unflatten(g, text); }
};

} // namespace qd
