// Pages to draw on and events to send to the panel's widgets, for the tests
// of the widget kit and the panel groups: a draw event runs its list on an
// owned page; clicks, drags and hovers are built as the event bridge builds
// them; pages compare exactly with reference pictures kept beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/render_context.h"
#include "base/gui/blend.h"
#include "host/tool/picture_files.h"
#include "tests/build_paths.h"

namespace gui_test {

using qd::Pixel_Argb_8u;
using qd::gui::Gui_Layer;

inline Pixel_Argb_8u argb(int a, int r, int g, int b) {
    return Pixel_Argb_8u::from_rgba(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a));
}

// An 8-bit ARGB page in its own memory, rows padded past their pixels.
class Page {
public:
    Page(std::int64_t width, std::int64_t height, Pixel_Argb_8u fill = argb(255, 116, 116, 116))
        : pitch_pixels(width + 3), pixels(static_cast<std::size_t>(pitch_pixels * height), fill) {
        layer.width = width;
        layer.height = height;
        layer.data = pixels.data();
        layer.row_bytes = pitch_pixels * 4;
    }
    Page(const Page& other) : pitch_pixels(other.pitch_pixels), pixels(other.pixels), layer(other.layer) {
        layer.data = pixels.data();
    }
    Page& operator=(const Page&) = delete;

    Pixel_Argb_8u& operator()(std::int64_t x, std::int64_t y) { return layer.pixel(x, y); }
    const Pixel_Argb_8u& operator()(std::int64_t x, std::int64_t y) const { return layer.pixel(x, y); }
    std::int64_t width() const { return layer.width; }
    std::int64_t height() const { return layer.height; }
    bool operator==(const Page& other) const {
        if (width() != other.width() || height() != other.height()) return false;
        for (std::int64_t y = 0; y < height(); ++y)
            for (std::int64_t x = 0; x < width(); ++x)
                if (!((*this)(x, y) == other(x, y))) return false;
        return true;
    }
    // The pixels that differ from the other page's.
    std::int64_t differences(const Page& other) const {
        std::int64_t n = 0;
        for (std::int64_t y = 0; y < height(); ++y)
            for (std::int64_t x = 0; x < width(); ++x) n += (*this)(x, y) == other(x, y) ? 0 : 1;
        return n;
    }

private:
    std::int64_t pitch_pixels;
    std::vector<Pixel_Argb_8u> pixels;

public:
    Gui_Layer layer;
};

// One event with its context record; the payload lives as long as this.
template <class Payload>
struct Sent {
    qd::gui::Gui_Page context;
    Payload payload;
    qd::gui::Event event;
    template <class... A>
    explicit Sent(A&&... a) : payload{std::forward<A>(a)...} {
        event.page = &context;
        event.payload = &payload;
    }
    Sent(const Sent&) = delete;
};

// Runs a draw event through the widgets, then its list on the page, front
// to back, as the event bridge does. Returns the number of draw functions.
inline std::size_t draw(Page& page, const std::function<void(qd::gui::Event&)>& widgets,
                        std::int64_t hover_id = -1, const qd::Render_Context& context = qd::Render_Context{}) {
    qd::gui::Gui_Page record;
    record.hover_id = hover_id;
    qd::gui::Draw_Event_Payload payload{qd::Gui_Sequence_Access{}};
    qd::gui::Event event;
    event.page = &record;
    event.payload = &payload;
    widgets(event);
    for (qd::gui::Draw_Function& function : payload.draw_list) function(page.layer, context);
    return payload.draw_list.size();
}

inline qd::gui::Click_Event_Payload click_at(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0,
                                             bool double_click = false) {
    qd::gui::Click_Event_Payload click;
    click.x = x;
    click.y = y;
    click.modifiers = modifiers;
    click.double_click = double_click;
    return click;
}

// A drag of the gesture the click started, as the bridge hands it back.
inline qd::gui::Drag_Event_Payload drag_of(const qd::gui::Click_Event_Payload& click, std::int64_t x,
                                           std::int64_t y, bool last = false, std::int32_t modifiers = 0) {
    qd::gui::Drag_Event_Payload drag;
    drag.drag_id = click.drag_id;
    drag.x = x;
    drag.y = y;
    drag.click_x = click.x;
    drag.click_y = click.y;
    drag.reference_x = click.reference_x;
    drag.reference_y = click.reference_y;
    drag.modifiers = modifiers;
    drag.last = last;
    return drag;
}

inline qd::gui::Hover_Event_Payload hover_at(std::int64_t x, std::int64_t y, std::int32_t modifiers = 0) {
    qd::gui::Hover_Event_Payload hover;
    hover.x = x;
    hover.y = y;
    hover.modifiers = modifiers;
    return hover;
}

// The blend rule in double precision, for checking bytes that lie clear of
// a rounding boundary.
inline double blended(double source, double target, int alpha) {
    const double a = alpha / 255.0;
    return a * source + (1.0 - a) * target + 0.5;
}

// Reference pictures: tests/<folder>/reference/<name>.png. Setting
// QD_REGENERATE_REFERENCES=1 writes the page there instead of comparing
// (regenerate only on purpose, and look at the result).
inline std::filesystem::path reference_path(const std::string& folder, const std::string& name) {
    return std::filesystem::path(qd_build::source_dir) / "tests" / folder / "reference" / (name + ".png");
}

inline qdh::Picture picture_of(const Page& page) {
    qdh::Picture picture(page.width(), page.height());
    for (std::int64_t y = 0; y < page.height(); ++y)
        for (std::int64_t x = 0; x < page.width(); ++x) {
            const Pixel_Argb_8u& p = page(x, y);
            float* q = picture.at(x, y);
            q[0] = p.red() / 255.0f, q[1] = p.green() / 255.0f, q[2] = p.blue() / 255.0f, q[3] = p.alpha() / 255.0f;
        }
    return picture;
}

inline void expect_matches_reference(const Page& page, const std::string& folder, const std::string& name) {
    const std::filesystem::path path = reference_path(folder, name);
    const char* regenerate = std::getenv("QD_REGENERATE_REFERENCES");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::filesystem::create_directories(path.parent_path());
        qdh::tool::write_picture(picture_of(page), path.string(), 8);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; see tests/README.md";
    const qdh::Picture reference = qdh::tool::read_picture(path.string());
    ASSERT_EQ(reference.width, page.width());
    ASSERT_EQ(reference.height, page.height());
    Page expected(page.width(), page.height());
    for (std::int64_t y = 0; y < page.height(); ++y)
        for (std::int64_t x = 0; x < page.width(); ++x) {
            const float* q = reference.at(x, y);
            auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
            expected(x, y) = argb(byte(q[3]), byte(q[0]), byte(q[1]), byte(q[2]));
        }
    EXPECT_EQ(page.differences(expected), 0) << "the page differs from " << path;
}

} // namespace gui_test
