// Ostrova's curve data and panel state: defaults, blend, comparison, text
// forms, the default-curve test and the links between curves.
#include "Ostrova/ostrova_data.h"

#include <optional>
#include <string_view>

#include "gui/common/curve_set.h"
#include "gui/common/curve_set_text.h"
#include "gui/ostrova_parameter.h"
#include "util/assert.h"

namespace qd {

namespace {

// Indexed by curve number, so the order must be that of Ostrova_Curve. The names are part of the
// stored text: both the writers and the readers build their keys from them, and a renamed entry
// would make older text for that curve go unrecognised.
constexpr const char* key_suffixes[ostrova_curve_count] = {"brightness", "saturation", "hue", "red",
                                                           "green",      "blue",       "alpha", "postblur"};

// At most this many links are followed.
constexpr int max_links = 11;

void check_curve_index(std::int32_t k) { QD_ASSERT(k >= 0 && k < ostrova_curve_count); }

// The default curve with its automatic handles recomputed from its points.
Curve default_curve_with_handles() {
    Curve curve;
    curve.reset();
    Curve_Proxy proxy(&curve);
    ostrova_default_curve(proxy);
    proxy.update_handles();
    return curve;
}

} // namespace

// ---------------------------------------------------------------- data

void ostrova_data_defaults(Ostrova_Data& data) {
    // Built once and copied into all eight slots, so every curve starts with the same points and
    // handles.
    const Curve curve = default_curve_with_handles();
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
        data.curves[k] = curve;
        data.based_on[k] = 0;
        data.change_by[k] = 0;
        data.change_factor[k] = 1.0f;
    }
    // Has to follow the loop, which gives this slot 1 like the others; here the factor is a blur
    // size, not a strength.
    data.change_factor[Ostrova_Curve_Post_Blur] = 10.0f;
}

void ostrova_data_interpolate(const Ostrova_Data& left, const Ostrova_Data& right, Ostrova_Data& out, double t_in) {
    // Narrowed before the comparison, so the switch and the blends use the same value:
    // 0.49999999999 rounds to 0.5f and already takes the right record's items.
    const float t = static_cast<float>(t_in);
    // A t that is no number takes the right record's items.
    const Ostrova_Data& items = t < 0.5f ? left : right;
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
        Curve::interpolate(left.curves[k], right.curves[k], out.curves[k], static_cast<double>(t));
        // Linear and not clamped: factors 1 and 10 at t = 0.25 give 0.75 + 2.5 = 3.25.
        const float factor = (1.0f - t) * left.change_factor[k] + right.change_factor[k] * t;
        out.based_on[k] = items.based_on[k];
        out.change_by[k] = items.change_by[k];
        out.change_factor[k] = factor;
    }
}

bool ostrova_data_equal(const Ostrova_Data& a, const Ostrova_Data& b) {
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
        // Factors are compared exactly, without a tolerance; one that is not a number makes a
        // record unequal even to itself.
        if (!a.curves[k].equals(b.curves[k]) || a.based_on[k] != b.based_on[k] ||
            a.change_by[k] != b.change_by[k] || a.change_factor[k] != b.change_factor[k])
            return false;
    }
    return true;
}

std::string ostrova_data_flatten(const Ostrova_Data& data) {
    Text_Writer writer;
    writer << "version " << 0 << '\n';
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k)
        writer << "curve_values_" << key_suffixes[k] << ' ' << data.based_on[k] << ' ' << data.change_by[k] << ' '
               << data.change_factor[k] << '\n';
    // The points follow in blocks of their own after all the value lines; the reader goes by key
    // and does not depend on this order.
    write_curve_blocks(writer, "curve_", data.curves, key_suffixes);
    return writer.text();
}

void ostrova_data_unflatten(Ostrova_Data& data, const std::string& text) {
    // Comes first because each early return below leaves the record as it stands, and whatever was
    // not read must then hold its default.
    ostrova_data_defaults(data);
    Text_Reader reader(text);
    while (const std::optional<std::string_view> key = reader.token()) {
        if (*key == "version") {
            // The version number is consumed but not looked at.
            if (!reader.token()) return;
        } else if (const std::int32_t k = curve_of_key(*key, "curve_values_", key_suffixes); k >= 0) {
            // Each value is stored as soon as it is read.
            std::optional<std::string_view> value = reader.token();
            if (!value) return;
            data.based_on[k] = text_integer_value(*value);
            // Text that ends early keeps what came before it: "curve_values_red 4" sets
            // based_on[3] to 4 and leaves change_by at 0 and the factor at 1.
            if (!(value = reader.token())) return;
            data.change_by[k] = text_integer_value(*value);
            if (!(value = reader.token())) return;
            data.change_factor[k] = text_float_value(*value);
        } else if (const std::int32_t c = curve_of_key(*key, "curve_", key_suffixes); c >= 0) {
            if (!read_curve_block(reader, data.curves[c])) return;
        }
        // Any other token is skipped by itself.
    }
}

// ---------------------------------------------------------------- panel state

void ostrova_gui_data_defaults(Ostrova_Gui_Data& gui) { panel_state_defaults(gui, 0, -1.0f); }

bool ostrova_gui_data_equal(const Ostrova_Gui_Data& a, const Ostrova_Gui_Data& b) { return panel_state_equal(a, b); }

std::string ostrova_gui_data_flatten(const Ostrova_Gui_Data& gui) { return panel_state_flatten(gui, key_suffixes); }

void ostrova_gui_data_unflatten(Ostrova_Gui_Data& gui, const std::string& text) {
    ostrova_gui_data_defaults(gui);
    panel_state_read(gui, text, key_suffixes);
}

// ---------------------------------------------------------------- curves

bool ostrova_curve_is_default(Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    // Shared state outside this function: set before the reference curve is built and compared,
    // and still 0 after the return.
    curve_neutral_slope = 0.0f;
    return curve_matches_default(data.curves[k], default_curve_with_handles());
}

std::int32_t ostrova_based_on(const Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    const std::int32_t b = data.based_on[k];
    const bool channel = b >= 0 && b <= 6;
    const bool link = b >= ostrova_first_link && b < ostrova_first_link + ostrova_curve_count;
    // The result is always 0..6 or 8..15, so callers may subtract ostrova_first_link from a link
    // and index a curve without another check. The separator 7, -1 and 16 all give 0; the stored
    // item is left unchanged.
    return channel || link ? b : 0;
}

std::int32_t ostrova_linked_curve(const Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    // Eight curves allow at most seven links before one repeats, so the limit cuts off only loops,
    // never a chain that ends.
    for (int steps = 0; steps < max_links; ++steps) {
        const std::int32_t b = ostrova_based_on(data, k);
        if (b < ostrova_first_link) return k;
        const std::int32_t next = b - ostrova_first_link;
        if (next == k) return k;
        k = next;
    }
    // Reached only in a loop of links. With curves 3 and 4 linked to each other (items 12 and 11),
    // starting at 3 takes eleven steps and ends on 4.
    return k;
}

// Follows the same links as ostrova_linked_curve but returns a channel, not a curve: if curve 3
// holds 12 and curve 4 holds 2, the result for curve 3 is 2.
std::int32_t ostrova_resolved_base(const Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    std::int32_t current = k;
    for (int steps = 0; steps < max_links; ++steps) {
        const std::int32_t b = ostrova_based_on(data, current);
        if (b < ostrova_first_link) return b;
        const std::int32_t next = b - ostrova_first_link;
        // Linked to itself: based on the channel of its own name; the
        // post-blur curve has none.
        if (next == current) return current < Ostrova_Curve_Post_Blur ? current : 0;
        current = next;
    }
    // A loop such as 3 to 4 and back ends here still on a link, and gives 0.
    const std::int32_t b = ostrova_based_on(data, current);
    return b < ostrova_first_link ? b : 0;
}

} // namespace qd
