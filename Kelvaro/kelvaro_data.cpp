// Kelvaro's curve data and panel state: defaults, blend, comparison, text
// forms and the default-curve test.
#include "Kelvaro/kelvaro_data.h"

#include <optional>
#include <string_view>

#include "gui/common/curve_set.h"
#include "gui/common/curve_set_text.h"
#include "gui/kelvaro_parameter.h"
#include "util/assert.h"
#include "util/text_reader.h"

namespace qd {

namespace {

constexpr const char* key_suffixes[kelvaro_channel_count] = {"brightness", "saturation", "hue",  "rgb",
                                                             "red",        "green",      "blue", "alpha"};

void check_channel(std::int32_t ch) { QD_ASSERT(ch >= 0 && ch < kelvaro_channel_count); }

// Channel ch's default curve as the defaults write it: no handle update
// follows, so the point written last keeps the zero handles it was given.
Curve default_curve(std::int32_t ch) {
    Curve curve;
    curve.reset();
    const Curve_Proxy proxy(&curve);
    if (ch == Kelvaro_Channel_Hue)
        kelvaro_default_hue_curve(proxy);
    else
        kelvaro_default_curve(proxy);
    return curve;
}

} // namespace

// ---------------------------------------------------------------- data

void kelvaro_data_defaults(Kelvaro_Data& data) {
    const Curve identity = default_curve(Kelvaro_Channel_Rgb);
    for (std::int32_t ch = 0; ch < kelvaro_channel_count; ++ch) data.curves[ch] = identity;
    data.curves[Kelvaro_Channel_Hue] = default_curve(Kelvaro_Channel_Hue);
}

void kelvaro_data_interpolate(const Kelvaro_Data& left, const Kelvaro_Data& right, Kelvaro_Data& out, double t) {
    for (std::int32_t ch = 0; ch < kelvaro_channel_count; ++ch)
        Curve::interpolate(left.curves[ch], right.curves[ch], out.curves[ch], t);
}

bool kelvaro_data_equal(const Kelvaro_Data& a, const Kelvaro_Data& b) {
    for (std::int32_t ch = 0; ch < kelvaro_channel_count; ++ch)
        if (!a.curves[ch].equals(b.curves[ch])) return false;
    return true;
}

std::string kelvaro_data_flatten(const Kelvaro_Data& data) {
    Text_Writer writer;
    writer << "version " << 0 << '\n';
    write_curve_blocks(writer, "curve_", data.curves, key_suffixes);
    return writer.text();
}

void kelvaro_data_unflatten(Kelvaro_Data& data, const std::string& text) {
    kelvaro_data_defaults(data);
    Text_Reader reader(text);
    while (const std::optional<std::string_view> key = reader.token()) {
        if (*key == "version") {
            if (!reader.token()) return;
        } else if (const std::int32_t ch = curve_of_key(*key, "curve_", key_suffixes); ch >= 0) {
            if (!read_curve_block(reader, data.curves[ch])) return;
        }
        // Any other token is skipped by itself.
    }
}

// ---------------------------------------------------------------- panel state

void kelvaro_gui_data_defaults(Kelvaro_Gui_Data& gui) { panel_state_defaults(gui, Kelvaro_Channel_Rgb, 0.0f); }

bool kelvaro_gui_data_equal(const Kelvaro_Gui_Data& a, const Kelvaro_Gui_Data& b) { return panel_state_equal(a, b); }

std::string kelvaro_gui_data_flatten(const Kelvaro_Gui_Data& gui) { return panel_state_flatten(gui, key_suffixes); }

void kelvaro_gui_data_unflatten(Kelvaro_Gui_Data& gui, const std::string& text) {
    kelvaro_gui_data_defaults(gui);
    panel_state_read(gui, text, key_suffixes);
}

// ---------------------------------------------------------------- curves

bool kelvaro_curve_is_default(Kelvaro_Data& data, std::int32_t ch) {
    check_channel(ch);
    curve_neutral_slope = 1.0f;
    Curve reference = default_curve(ch);
    Curve_Proxy(&reference).update_handles();
    // The hue default read back from a project differs from the record in
    // its disabled slots, which the test leaves out.
    return curve_matches_default(data.curves[ch], reference);
}

} // namespace qd
