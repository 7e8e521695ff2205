// The simulated host's canvases and DRAWBOT suites.
#include "host/drawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

namespace qdh {

namespace {

// Lets a plug-in draw onto in-memory canvases through three function tables. The free functions
// below only forward to the current Drawing, which must therefore exist before a plug-in calls a
// suite. A drawing reference leads to a supplier and a surface; the supplier copies the plug-in's
// buffer into an image, the surface blends that image into the canvas, and the plug-in then
// releases it. The entries, images, injected faults and misuse texts share one mutex. Bad calls by
// the plug-in become error codes plus a misuse text, and problems() adds a text for each image
// still held.
SPErr cb_get_supplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef* supplier) {
    return Drawing::current().get_supplier(ref, supplier);
}
SPErr cb_get_surface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef* surface) {
    return Drawing::current().get_surface(ref, surface);
}
SPErr cb_new_image(DRAWBOT_SupplierRef supplier, int width, int height, int row_bytes,
                   DRAWBOT_PixelLayout layout, const void* pixels, DRAWBOT_ImageRef* image) {
    return Drawing::current().new_image(supplier, width, height, row_bytes, layout, pixels, image);
}
SPErr cb_release(DRAWBOT_ObjectRef object) { return Drawing::current().release_object(object); }
SPErr cb_interpolation(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy policy) {
    return Drawing::current().set_interpolation(surface, policy);
}
SPErr cb_anti_alias(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy) {
    return Drawing::current().set_anti_alias(surface, policy);
}
SPErr cb_draw_image(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                    float opacity) {
    return Drawing::current().draw_image(surface, image, origin, opacity);
}

// Bytes of one pixel of a layout; 0 for a layout the host does not know.
int layout_bytes(DRAWBOT_PixelLayout layout) {
    switch (layout) {
    case kDRAWBOT_PixelLayout_24RGB:
    case kDRAWBOT_PixelLayout_24BGR: return 3;
    case kDRAWBOT_PixelLayout_32RGB:
    case kDRAWBOT_PixelLayout_32BGR:
    case kDRAWBOT_PixelLayout_32ARGB_Straight:
    case kDRAWBOT_PixelLayout_32ARGB_Premul:
    case kDRAWBOT_PixelLayout_32BGRA_Straight:
    case kDRAWBOT_PixelLayout_32BGRA_Premul: return 4;
    // new_image refuses a layout of 0 bytes, so a stored image always has a layout that read_pixel
    // knows.
    default: return 0;
    }
}

// A pixel of an image as straight colour and coverage 0..1.
struct Source_Pixel {
    float red, green, blue, alpha;
};

// Colours stay on the 0..255 scale while alpha is brought to 0..1. The 32RGB and 32BGR layouts
// carry a fourth byte that is skipped, and their pixels count as opaque.
Source_Pixel read_pixel(const std::uint8_t* p, DRAWBOT_PixelLayout layout) {
    auto f = [](std::uint8_t v) { return static_cast<float>(v); };
    switch (layout) {
    case kDRAWBOT_PixelLayout_24RGB: return {f(p[0]), f(p[1]), f(p[2]), 1.0f};
    case kDRAWBOT_PixelLayout_24BGR: return {f(p[2]), f(p[1]), f(p[0]), 1.0f};
    case kDRAWBOT_PixelLayout_32RGB: return {f(p[1]), f(p[2]), f(p[3]), 1.0f};
    case kDRAWBOT_PixelLayout_32BGR: return {f(p[2]), f(p[1]), f(p[0]), 1.0f};
    case kDRAWBOT_PixelLayout_32ARGB_Straight: return {f(p[1]), f(p[2]), f(p[3]), f(p[0]) / 255.0f};
    case kDRAWBOT_PixelLayout_32BGRA_Straight: return {f(p[2]), f(p[1]), f(p[0]), f(p[3]) / 255.0f};
    case kDRAWBOT_PixelLayout_32ARGB_Premul:
    case kDRAWBOT_PixelLayout_32BGRA_Premul: {
        const bool argb = layout == kDRAWBOT_PixelLayout_32ARGB_Premul;
        const float a = f(argb ? p[0] : p[3]) / 255.0f;
        const float r = f(argb ? p[1] : p[2]), g = f(p[argb ? 2 : 1]), b = f(argb ? p[3] : p[0]);
        // Without coverage there is no colour to recover, and returning here keeps the divisions
        // below away from zero.
        if (a <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
        // Dividing by alpha undoes the premultiplication: red 64 with alpha byte 128 gives about
        // 127.5. A colour byte larger than its alpha would exceed the scale, so red 200 with alpha
        // 100 comes to 510 and is capped at 255.
        return {std::min(255.0f, r / a), std::min(255.0f, g / a), std::min(255.0f, b / a), a};
    }
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// Mixes linearly: source 200 over destination 100 at coverage 0.25 gives 50 + 75 = 125. The clamp
// comes before the rounding so that the cast to a byte cannot wrap.
std::uint8_t blend(float source, std::uint8_t destination, float coverage) {
    const float v = source * coverage + static_cast<float>(destination) * (1.0f - coverage);
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

} // namespace

Canvas::Canvas(std::int64_t width, std::int64_t height, Rgb8 fill_colour)
    : width_(width), height_(height) {
    // Checked on each side, because two negative sides would multiply to a positive size. Zero is
    // allowed and gives a canvas on which every pixel access throws.
    if (width < 0 || height < 0) throw std::invalid_argument("a canvas of negative size");
    pixels.assign(static_cast<std::size_t>(width * height), fill_colour);
}

Rgb8 Canvas::pixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the canvas");
    // Rows lie one after another without padding: on a canvas 10 wide, (3, 2) is index 23.
    return pixels[static_cast<std::size_t>(y * width_ + x)];
}

void Canvas::set_pixel(std::int64_t x, std::int64_t y, Rgb8 colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the canvas");
    pixels[static_cast<std::size_t>(y * width_ + x)] = colour;
}

void Canvas::fill(Rgb8 colour) { std::fill(pixels.begin(), pixels.end(), colour); }

// The tables are filled before their addresses go to the broker. They are members of this object,
// so it has to stay in place as long as they are registered.
Drawing::Drawing(Host& host_) : host(host_) {
    draw_suite.GetSupplier = &cb_get_supplier;
    draw_suite.GetSurface = &cb_get_surface;
    supplier_suite.NewImageFromBuffer = &cb_new_image;
    supplier_suite.ReleaseObject = &cb_release;
    surface_suite.SetInterpolationPolicy = &cb_interpolation;
    surface_suite.SetAntiAliasPolicy = &cb_anti_alias;
    surface_suite.DrawImage = &cb_draw_image;
    host.broker().add(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &draw_suite);
    host.broker().add(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &supplier_suite);
    host.broker().add(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &surface_suite);
    // problems() takes the mutex itself, so the ledger check must not run while a method here
    // holds it.
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Drawing>::set(this);
}

// Withdraws the suites first, because the tables die with this object.
Drawing::~Drawing() {
    host.broker().remove(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1);
    host.broker().remove(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1);
    host.broker().remove(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1);
    Current_Service<Drawing>::clear(this);
}

Drawing& Drawing::current() { return Current_Service<Drawing>::get("drawing"); }

Canvas& Drawing::new_canvas(std::int64_t width, std::int64_t height, Rgb8 fill) {
    auto entry = std::make_unique<Entry>();
    entry->canvas = std::make_unique<Canvas>(width, height, fill);
    // The reference outlives the move of the entry below: the canvas sits in its own heap
    // allocation, and growth of the vector moves only pointers.
    Canvas& canvas = *entry->canvas;
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
    return canvas;
}

void Drawing::forget(Canvas& canvas) {
    std::lock_guard<std::mutex> lock(mutex);
    // The entry's three tags go with the canvas, so references handed out for it stop being
    // recognised. Images do not belong to a canvas and still have to be released. A canvas that is
    // not kept changes nothing.
    std::erase_if(entries, [&](const auto& entry) { return entry->canvas.get() == &canvas; });
}

DRAWBOT_DrawRef Drawing::draw_ref(Canvas& canvas) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : entries)
        if (entry->canvas.get() == &canvas) return reinterpret_cast<DRAWBOT_DrawRef>(&entry->draw_tag);
    // Thrown rather than returned, since this is called with a Canvas and not through a suite
    // table.
    throw std::logic_error("draw_ref of a canvas the host does not keep");
}

// Names are compared literally with the strings the suite methods pass to failure(), so a misspelt
// one is stored but never fires.
void Drawing::fail(const std::string& function, SPErr code) {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == kSPNoError)
        failures.erase(function);
    else
        failures[function] = code;
}

// Takes no lock: the caller must already hold the mutex, which is not recursive.
SPErr Drawing::failure(const char* function) const {
    auto it = failures.find(function);
    return it == failures.end() ? kSPNoError : it->second;
}

// The member pointer selects which tag is compared, so a supplier reference passed where a surface
// is expected is not found. The caller holds the mutex.
Drawing::Entry* Drawing::by_tag(char Entry::*tag, const void* ref) {
    for (auto& entry : entries)
        if (&(entry.get()->*tag) == ref) return entry.get();
    return nullptr;
}

SPErr Drawing::get_supplier(DRAWBOT_DrawRef draw_ref, DRAWBOT_SupplierRef* supplier) {
    std::lock_guard<std::mutex> lock(mutex);
    // An injected fault is answered before any check, here and in the other suite calls, so it
    // records no misuse and leaves the output untouched.
    if (SPErr err = failure("GetSupplier")) return err;
    Entry* entry = by_tag(&Entry::draw_tag, draw_ref);
    if (entry == nullptr || supplier == nullptr) {
        misuse.push_back("GetSupplier with an unknown drawing reference");
        return kSPBadParameterError;
    }
    *supplier = reinterpret_cast<DRAWBOT_SupplierRef>(&entry->supplier_tag);
    return kSPNoError;
}

SPErr Drawing::get_surface(DRAWBOT_DrawRef draw_ref, DRAWBOT_SurfaceRef* surface) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("GetSurface")) return err;
    Entry* entry = by_tag(&Entry::draw_tag, draw_ref);
    if (entry == nullptr || surface == nullptr) {
        misuse.push_back("GetSurface with an unknown drawing reference");
        return kSPBadParameterError;
    }
    *surface = reinterpret_cast<DRAWBOT_SurfaceRef>(&entry->surface_tag);
    return kSPNoError;
}

SPErr Drawing::new_image(DRAWBOT_SupplierRef supplier, int width, int height, int row_bytes,
                         DRAWBOT_PixelLayout layout, const void* pixels, DRAWBOT_ImageRef* image) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("NewImageFromBuffer")) return err;
    if (by_tag(&Entry::supplier_tag, supplier) == nullptr) {
        misuse.push_back("NewImageFromBuffer with an unknown supplier");
        return kSPBadParameterError;
    }
    const int bytes = layout_bytes(layout);
    // The row length is compared in 64 bits so that a huge width cannot overflow. Ten pixels of 3
    // bytes need at least 30 bytes; a row of 32 is accepted as padded. A negative row length
    // always fails, as width is not negative by then.
    if (image == nullptr || bytes == 0 || width < 0 || height < 0 ||
        static_cast<std::int64_t>(row_bytes) < static_cast<std::int64_t>(width) * bytes ||
        (pixels == nullptr && width > 0 && height > 0)) {
        misuse.push_back("NewImageFromBuffer with a bad buffer description");
        return kSPBadParameterError;
    }
    auto record = std::make_unique<Image>();
    record->width = width;
    record->height = height;
    record->row_bytes = row_bytes;
    record->layout = layout;
    // Includes the padding of the last row, so the caller's buffer must hold row_bytes times
    // height in full.
    const std::size_t size = static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height);
    record->bytes.resize(size);
    // With its own copy, the image no longer depends on the plug-in's buffer after this call.
    if (size > 0) std::memcpy(record->bytes.data(), pixels, size);
    *image = reinterpret_cast<DRAWBOT_ImageRef>(record.get());
    // The record's address is both the plug-in's handle and the map key. Reading it beside
    // std::move is sound because the move is only a cast until emplace builds the element.
    images.emplace(record.get(), std::move(record));
    // Counts successful creations only and is not lowered by a release, unlike live_images().
    ++made;
    return kSPNoError;
}

SPErr Drawing::release_object(DRAWBOT_ObjectRef object) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("ReleaseObject")) return err;
    // Erasing frees the copied pixels, so a second release of the same handle counts as misuse.
    // After an injected fault the image stays in the map and is reported as not released.
    if (images.erase(object) == 0) {
        misuse.push_back("ReleaseObject of an object the supplier did not make");
        return kSPBadParameterError;
    }
    return kSPNoError;
}

SPErr Drawing::set_interpolation(DRAWBOT_SurfaceRef surface, DRAWBOT_InterpolationPolicy policy) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("SetInterpolationPolicy")) return err;
    Entry* entry = by_tag(&Entry::surface_tag, surface);
    if (entry == nullptr) {
        misuse.push_back("SetInterpolationPolicy on an unknown surface");
        return kSPBadParameterError;
    }
    // Recorded for inspection only: draw_image copies pixels one to one and does not consult it.
    entry->canvas->interpolation = policy;
    return kSPNoError;
}

SPErr Drawing::set_anti_alias(DRAWBOT_SurfaceRef surface, DRAWBOT_AntiAliasPolicy policy) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("SetAntiAliasPolicy")) return err;
    Entry* entry = by_tag(&Entry::surface_tag, surface);
    if (entry == nullptr) {
        misuse.push_back("SetAntiAliasPolicy on an unknown surface");
        return kSPBadParameterError;
    }
    // Stored as received, without a range check, and likewise without effect on draw_image.
    entry->canvas->anti_alias = policy;
    return kSPNoError;
}

SPErr Drawing::draw_image(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image_ref,
                          const DRAWBOT_PointF32* origin, float opacity) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SPErr err = failure("DrawImage")) return err;
    Entry* entry = by_tag(&Entry::surface_tag, surface);
    auto it = images.find(image_ref);
    if (entry == nullptr || it == images.end() || origin == nullptr) {
        misuse.push_back("DrawImage with an unknown surface or image");
        return kSPBadParameterError;
    }
    const Image& image = *it->second;
    Canvas& canvas = *entry->canvas;
    // Logged before clipping and with the opacity as passed, so an image that falls wholly outside
    // the canvas still appears in the list.
    canvas.drawn.push_back(
        Drawn_Image{image.width, image.height, image.row_bytes, image.layout, origin->x, origin->y, opacity});
    const float coverage_scale = std::clamp(opacity, 0.0f, 1.0f);
    const int bytes = layout_bytes(image.layout);
    // One to one: the image's pixel (0, 0) lands on the pixel nearest origin.
    const std::int64_t left = std::lround(origin->x);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const std::int64_t top = std::lround(origin->y);
    for (std::int64_t y = 0; y < image.height; ++y) {
        const std::int64_t sy = top + y;
        if (sy < 0 || sy >= canvas.height()) continue;
        for (std::int64_t x = 0; x < image.width; ++x) {
            const std::int64_t sx = left + x;
            // Clips pixel by pixel, since Canvas throws outside its bounds. An image 10 wide at
            // left -4 on a canvas 8 wide shows its columns 4 to 9 in canvas columns 0 to 5.
            if (sx < 0 || sx >= canvas.width()) continue;
            // Steps by the stored row length, not by width: with 3-byte pixels and rows of 32
            // bytes, pixel (2, 1) starts at byte 38.
            const Source_Pixel p =
                read_pixel(&image.bytes[static_cast<std::size_t>(y * image.row_bytes + x * bytes)], image.layout);
            // Pixel alpha and call opacity multiply, so 0.5 and 0.5 cover a quarter.
            const float coverage = p.alpha * coverage_scale;
            // Reads the canvas as it is now, so later images blend over earlier ones.
            const Rgb8 under = canvas.pixel(sx, sy);
            canvas.set_pixel(sx, sy, Rgb8{blend(p.red, under.red, coverage), blend(p.green, under.green, coverage),
                                          blend(p.blue, under.blue, coverage)});
        }
    }
    return kSPNoError;
}

std::int64_t Drawing::live_images() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int64_t>(images.size());
}

std::int64_t Drawing::images_made() const {
    std::lock_guard<std::mutex> lock(mutex);
    return made;
}

std::vector<std::string> Drawing::problems() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Copied, not cleared, so a misuse once recorded comes back in every later answer. An
    // unreleased image, in contrast, drops out once it is released.
    std::vector<std::string> out = misuse;
    for (const auto& entry : images) {
        std::ostringstream text;
        text << "drawing image " << entry.second->width << "x" << entry.second->height << " not released";
        out.push_back(text.str());
    }
    return out;
}

} // namespace qdh
