// Ostrova's curve data and panel state: defaults, blend, comparison, text
// forms, the default-curve test and the links between curves.
#include "Ostrova/ostrova_data.h"

#include <optional>
#include <string_view>

#include "gui/common/curve_set.h"
#include "gui/ostrova_parameter.h"
#include "util/assert.h"
#include "util/text_reader.h"

namespace qd {

namespace {

constexpr const char* key_suffixes[ostrova_curve_count] = {"brightness", "saturation", "hue", "red",
                                                           "green",      "blue",       "alpha", "postblur"};

// At most this many links are followed.
constexpr int max_links = 11;

void check_curve_index(std::int32_t k) { QD_ASSERT(k >= 0 && k < ostrova_curve_count); }

// The curve index named by key prefix + suffix, or -1.
std::int32_t curve_of_key(std::string_view key, std::string_view prefix) {
    if (key.substr(0, prefix.size()) != prefix) return -1;
    const std::string_view suffix = key.substr(prefix.size());
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k)
        if (suffix == key_suffixes[k]) return k;
    return -1;
}

// A value token as far as it forms a number; 0 when it does not begin with one.
std::int32_t integer_value(std::string_view token) { return clamp_to_int32(leading_integer(token).value_or(0)); }
float float_value(std::string_view token) { return leading_float(token).value_or(0.0f); }

// The default curve with its automatic handles recomputed from its points.
Curve default_curve_with_handles() {
    Curve curve;
    curve.reset();
    Curve_Proxy proxy(&curve);
    ostrova_default_curve(proxy);
    proxy.update_handles();
    return curve;
}

std::int32_t in_range_or_zero(std::int32_t value, std::int32_t max) { return value >= 0 && value <= max ? value : 0; }

} // namespace

// ---------------------------------------------------------------- data

void ostrova_data_defaults(Ostrova_Data& data) {
    const Curve curve = default_curve_with_handles();
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
        data.curves[k] = curve;
        data.based_on[k] = 0;
        data.change_by[k] = 0;
        data.change_factor[k] = 1.0f;
    }
    data.change_factor[Ostrova_Curve_Post_Blur] = 10.0f;
}

void ostrova_data_interpolate(const Ostrova_Data& left, const Ostrova_Data& right, Ostrova_Data& out, double t_in) {
    const float t = static_cast<float>(t_in);
    // A t that is no number takes the right record's items.
    const Ostrova_Data& items = t < 0.5f ? left : right;
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
        Curve::interpolate(left.curves[k], right.curves[k], out.curves[k], static_cast<double>(t));
        const float factor = (1.0f - t) * left.change_factor[k] + right.change_factor[k] * t;
        out.based_on[k] = items.based_on[k];
        out.change_by[k] = items.change_by[k];
        out.change_factor[k] = factor;
    }
}

bool ostrova_data_equal(const Ostrova_Data& a, const Ostrova_Data& b) {
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k) {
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
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k)
        writer.block(std::string("curve_") + key_suffixes[k], data.curves[k].to_text());
    return writer.text();
}

void ostrova_data_unflatten(Ostrova_Data& data, const std::string& text) {
    ostrova_data_defaults(data);
    Text_Reader reader(text);
    while (const std::optional<std::string_view> key = reader.token()) {
        if (*key == "version") {
            if (!reader.token()) return;
        } else if (const std::int32_t k = curve_of_key(*key, "curve_values_"); k >= 0) {
            // Each value is stored as soon as it is read.
            std::optional<std::string_view> value = reader.token();
            if (!value) return;
            data.based_on[k] = integer_value(*value);
            if (!(value = reader.token())) return;
            data.change_by[k] = integer_value(*value);
            if (!(value = reader.token())) return;
            data.change_factor[k] = float_value(*value);
        } else if (const std::int32_t c = curve_of_key(*key, "curve_"); c >= 0) {
            const std::optional<std::string_view> block = reader.exact_block();
            if (!block) return;
            data.curves[c].from_text(*block);
        }
        // Any other token is skipped by itself.
    }
}

// ---------------------------------------------------------------- panel state

void ostrova_gui_data_defaults(Ostrova_Gui_Data& gui) {
    gui.current = 0;
    gui.scale = 1.0f;
    for (Point_Selection& selection : gui.selection) selection = Point_Selection();
    gui.view_x_start = 0.0f;
    gui.view_x_end = 1.0f;
    gui.view_y_start = -1.0f;
    gui.view_y_end = 1.0f;
    gui.tool_state = 0;
    gui.fixed_aspect = false;
    gui.histogram = 0;
}

bool ostrova_gui_data_equal(const Ostrova_Gui_Data& a, const Ostrova_Gui_Data& b) {
    if (a.current != b.current || a.scale != b.scale) return false;
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k)
        if (!a.selection[k].equals(b.selection[k])) return false;
    return a.view_x_start == b.view_x_start && a.view_x_end == b.view_x_end && a.view_y_start == b.view_y_start &&
           a.view_y_end == b.view_y_end && a.tool_state == b.tool_state && a.fixed_aspect == b.fixed_aspect &&
           a.histogram == b.histogram;
}

std::string ostrova_gui_data_flatten(const Ostrova_Gui_Data& gui) {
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
    for (std::int32_t k = 0; k < ostrova_curve_count; ++k)
        writer.block(std::string("curve_sq_") + key_suffixes[k], gui.selection[k].to_text());
    return writer.text();
}

namespace {

void read_gui_data(Ostrova_Gui_Data& gui, const std::string& text) {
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
            if (!value) return;
            if (integer != nullptr) *integer = integer_value(*value);
            if (number != nullptr) *number = float_value(*value);
            if (*key == "fixed_aspect") gui.fixed_aspect = integer_value(*value) != 0;
        } else if (const std::int32_t k = curve_of_key(*key, "curve_sq_"); k >= 0) {
            const std::optional<std::string_view> block = reader.exact_block();
            if (!block) return;
            gui.selection[k].from_text(*block);
        }
    }
}

} // namespace

void ostrova_gui_data_unflatten(Ostrova_Gui_Data& gui, const std::string& text) {
    ostrova_gui_data_defaults(gui);
    read_gui_data(gui, text);
    // The panel indexes curves and tools by these.
    gui.current = in_range_or_zero(gui.current, ostrova_curve_count - 1);
    gui.tool_state = in_range_or_zero(gui.tool_state, 2);
    gui.histogram = in_range_or_zero(gui.histogram, 2);
}

// ---------------------------------------------------------------- curves

bool ostrova_curve_is_default(Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    curve_neutral_slope = 0.0f;
    return curve_matches_default(data.curves[k], default_curve_with_handles());
}

std::int32_t ostrova_based_on(const Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    const std::int32_t b = data.based_on[k];
    const bool channel = b >= 0 && b <= 6;
    const bool link = b >= ostrova_first_link && b < ostrova_first_link + ostrova_curve_count;
    return channel || link ? b : 0;
}

std::int32_t ostrova_linked_curve(const Ostrova_Data& data, std::int32_t k) {
    check_curve_index(k);
    for (int steps = 0; steps < max_links; ++steps) {
        const std::int32_t b = ostrova_based_on(data, k);
        if (b < ostrova_first_link) return k;
        const std::int32_t next = b - ostrova_first_link;
        if (next == k) return k;
        k = next;
    }
    return k;
}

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
    const std::int32_t b = ostrova_based_on(data, current);
    return b < ostrova_first_link ? b : 0;
}

} // namespace qd
