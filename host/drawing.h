// The simulated host's custom-UI drawing: canvases (the screen bitmap of one
// custom-UI context) and the DRAWBOT suites that draw the plug-in's images
// onto them, with a ledger of every image the plug-in did not release.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ae_drawbot.h"

namespace qdh {

class Host;

// One 8-bit colour of the screen, red, green, blue.
struct Rgb8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb8&) const = default;
};

// What the surface was asked to draw, as the host received it.
struct Drawn_Image {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t row_bytes = 0;
    DRAWBOT_PixelLayout layout = 0;
    float x = 0.0f;
    float y = 0.0f;
    float opacity = 0.0f;
};

// The screen bitmap of one custom-UI context: the part of the effect
// controls panel the context draws into, top row first.
class Canvas {
public:
    Canvas(std::int64_t width, std::int64_t height, Rgb8 fill);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    // Outside the canvas is an error of the test (std::out_of_range).
    Rgb8 pixel(std::int64_t x, std::int64_t y) const;
    void set_pixel(std::int64_t x, std::int64_t y, Rgb8 colour);
    void fill(Rgb8 colour);

    // The surface's settings and the images drawn, oldest first.
    DRAWBOT_InterpolationPolicy interpolation = -1;
    DRAWBOT_AntiAliasPolicy anti_alias = -1;
    std::vector<Drawn_Image> drawn;

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<Rgb8> pixels;
};

class Drawing {
public:
    // Serves the three DRAWBOT suites.
    explicit Drawing(Host& host);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    static Drawing& current();

    // A canvas that lives until forget(); its drawing reference stays the same.
    Canvas& new_canvas(std::int64_t width, std::int64_t height, Rgb8 fill);
    void forget(Canvas& canvas);
    DRAWBOT_DrawRef draw_ref(Canvas& canvas);

    // Faults: the named supplier or surface call ("NewImageFromBuffer",
    // "DrawImage", ...) answers `code` and does nothing; 0 restores.
    void fail(const std::string& function, SPErr code);

    std::int64_t live_images() const;
    std::int64_t images_made() const;
    // One text per image not released and per misuse (an unknown reference,
    // a release of an object the supplier did not make).
    std::vector<std::string> problems() const;

    // Suite entry points.
    SPErr get_supplier(DRAWBOT_DrawRef draw_ref, DRAWBOT_SupplierRef* supplier);
    SPErr get_surface(DRAWBOT_DrawRef draw_ref, DRAWBOT_SurfaceRef* surface);
    SPErr new_image(DRAWBOT_SupplierRef supplier, int width, int height, int row_bytes,
                    DRAWBOT_PixelLayout layout, const void* pixels, DRAWBOT_ImageRef* image);
    SPErr release_object(DRAWBOT_ObjectRef object);
    SPErr set_interpolation(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy policy);
    SPErr set_anti_alias(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy);
    SPErr draw_image(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                     float opacity);

private:
    // One canvas with the three addresses that stand for its drawing
    // reference, supplier and surface.
    struct Entry {
        std::unique_ptr<Canvas> canvas;
        char draw_tag = 0;
        char supplier_tag = 0;
        char surface_tag = 0;
    };
    struct Image {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t row_bytes = 0;
        DRAWBOT_PixelLayout layout = 0;
        std::vector<std::uint8_t> bytes;
    };

    // The entry one of whose three addresses `ref` is.
    Entry* by_tag(char Entry::*tag, const void* ref);
    SPErr failure(const char* function) const;

    Host& host;
    DRAWBOT_DrawbotSuite1 draw_suite{};
    DRAWBOT_SupplierSuite1 supplier_suite{};
    DRAWBOT_SurfaceSuite1 surface_suite{};
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Entry>> entries;
    std::map<const void*, std::unique_ptr<Image>> images;
    std::map<std::string, SPErr> failures;
    std::vector<std::string> misuse;
    std::int64_t made = 0;
};

} // namespace qdh
