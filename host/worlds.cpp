// The simulated host's worlds: conversion between float RGBA pictures and
// the six pixel formats, padded rows, and the world and pixel-format suites.
#include "host/worlds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

namespace qdh {

namespace {

// Bytes past every row's pixels hold this value until someone writes there.
constexpr unsigned char padding_fill = 0x5A;
constexpr std::int64_t row_alignment = 32;
// add_world allocates this many bytes beyond the rows, which is room enough to move the first
// pixel up to the next multiple.
constexpr std::int64_t data_alignment = 64;

// A Premiere code for 16-bit ARGB, which Premiere does not deliver to effects.
constexpr PrPixelFormat premiere_argb_16 = PF_FOURCC('b', '6', '4', 'a');
constexpr PrPixelFormat premiere_argb_32f = PF_FOURCC('b', '1', '2', '8');

// Memory offsets of red, green, blue and alpha within a pixel.
struct Order {
    int r, g, b, a;
};
// ARGB stores alpha at offset 0 and red at 1; BGRA stores blue at 0, red at 2 and alpha at 3.
// Offsets count components, not bytes.
Order order_of(World_Format format) {
    return is_bgra(format) ? Order{2, 1, 0, 3} : Order{1, 2, 3, 0};
}

// The argument order matters for a NaN: max(0, NaN) compares false and keeps 0, so lround never
// sees a NaN.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Integer components are clamped and rounded, floats are stored as they are. In 8 bits 0.5 becomes
// 127.5 and rounds to 128; in 16 bits full scale is 32768, not 65535, so 0.5 becomes 16384.
void store(unsigned char* pixel, int component, int bits, float value) {
    switch (bits) {
    case 8: pixel[component] = static_cast<unsigned char>(std::lround(clamp01(value) * 255.0f)); break;
    case 16: {
        const auto v = static_cast<std::uint16_t>(std::lround(clamp01(value) * 32768.0f));
        std::memcpy(pixel + component * 2, &v, 2);
        break;
    }
    default: std::memcpy(pixel + component * 4, &value, 4); break;
    }
}

// The inverse of store, with the same full scales. An 8-bit 0.5 comes back as 128 / 255, about
// 0.502, so comparisons after a round trip need a tolerance; floats come back bit for bit.
float load(const unsigned char* pixel, int component, int bits) {
    switch (bits) {
    case 8: return static_cast<float>(pixel[component]) / 255.0f;
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, pixel + component * 2, 2);
        return static_cast<float>(v) / 32768.0f;
    }
    default: {
        float v;
        std::memcpy(&v, pixel + component * 4, 4);
        return v;
    }
    }
}

PF_Err cb_get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format) {
    return Worlds::current().get_pixel_format(world, format);
}
// The boolean is ignored, since add_world zeroes the pixels of every world. A format outside these
// three leaves f empty, which new_world answers with PF_Err_BAD_CALLBACK_PARAM.
PF_Err cb_new_world(PF_ProgPtr, A_long width, A_long height, PF_Boolean, PF_PixelFormat format,
                    PF_EffectWorld* world) {
    std::optional<World_Format> f;
    if (format == PF_PixelFormat_ARGB32) f = World_Format::argb_8;
    if (format == PF_PixelFormat_ARGB64) f = World_Format::argb_16;
    if (format == PF_PixelFormat_ARGB128) f = World_Format::argb_32f;
    return Worlds::current().new_world(width, height, f, world);
}
// Both suites point here, so a world made through one can be disposed of through the other.
PF_Err cb_dispose_world(PF_ProgPtr, PF_EffectWorld* world) {
    return Worlds::current().suite_dispose_world(world);
}
PF_Err cb_add_supported(PF_ProgPtr, PrPixelFormat format) { return Worlds::current().add_supported(format); }
PF_Err cb_clear_supported(PF_ProgPtr) { return Worlds::current().clear_supported(); }
// Only these four formats can be made here. ARGB with 16-bit or float components is refused,
// although get_premiere_format can report both for worlds the host made.
PF_Err cb_new_world_of_format(PF_ProgPtr, A_u_long width, A_u_long height, A_long, PrPixelFormat format,
                              PF_EffectWorld* world) {
    std::optional<World_Format> f;
    if (format == PrPixelFormat_BGRA_4444_8u) f = World_Format::bgra_8;
    if (format == PrPixelFormat_BGRA_4444_16u) f = World_Format::bgra_16;
    if (format == PrPixelFormat_BGRA_4444_32f) f = World_Format::bgra_32f;
    if (format == PrPixelFormat_ARGB_4444_8u) f = World_Format::argb_8;
    return Worlds::current().new_world(static_cast<A_long>(width), static_cast<A_long>(height), f, world);
}
PF_Err cb_get_premiere_format(PF_EffectWorld* world, PrPixelFormat* format) {
    return Worlds::current().get_premiere_format(world, format);
}

} // namespace

// Every component starts at 0, so a new picture is transparent black.
Picture::Picture(std::int64_t width_, std::int64_t height_)
    : width(width_), height(height_), rgba(static_cast<std::size_t>(width_ * height_ * 4), 0.0f) {}

// Four components per pixel, so 16 bits give 4 * 16 / 8 = 8 bytes.
std::int64_t pixel_bytes(World_Format format) { return 4 * bits_per_channel(format) / 8; }

int bits_per_channel(World_Format format) {
    switch (format) {
    case World_Format::argb_8:
    case World_Format::bgra_8: return 8;
    case World_Format::argb_16:
    case World_Format::bgra_16: return 16;
    default: return 32;
    }
}

bool is_bgra(World_Format format) {
    return format == World_Format::bgra_8 || format == World_Format::bgra_16 ||
           format == World_Format::bgra_32f;
}

const char* format_name(World_Format format) {
    switch (format) {
    case World_Format::argb_8: return "argb_8";
    case World_Format::argb_16: return "argb_16";
    case World_Format::argb_32f: return "argb_32f";
    case World_Format::bgra_8: return "bgra_8";
    case World_Format::bgra_16: return "bgra_16";
    case World_Format::bgra_32f: return "bgra_32f";
    }
    return "?";
}

std::vector<World_Format> all_world_formats() {
    return {World_Format::argb_8, World_Format::argb_16, World_Format::argb_32f,
            World_Format::bgra_8, World_Format::bgra_16, World_Format::bgra_32f};
}

// Rounds the pixels up to whole units of 32 bytes and adds one more unit, so even a row that fits
// exactly has padding. Ten 8-bit pixels use 40 bytes, round to 64 and get 96; eight use 32 and get
// 64.
std::int64_t host_rowbytes(std::int64_t width, World_Format format) {
    const std::int64_t used = width * pixel_bytes(format);
    return (used + row_alignment - 1) / row_alignment * row_alignment + row_alignment;
}

// The broker receives the addresses of the two suite tables, which are members, so the object must
// stay where it is while they are registered. The ledger check captures this and may run only
// while the object lives.
Worlds::Worlds(Host& host_) : host(host_) {
    world_suite.PF_NewWorld = &cb_new_world;
    world_suite.PF_DisposeWorld = &cb_dispose_world;
    world_suite.PF_GetPixelFormat = &cb_get_pixel_format;
    pixel_format_suite.AddSupportedPixelFormat = &cb_add_supported;
    pixel_format_suite.ClearSupportedPixelFormats = &cb_clear_supported;
    pixel_format_suite.NewWorldOfPixelFormat = &cb_new_world_of_format;
    pixel_format_suite.DisposeWorld = &cb_dispose_world;
    pixel_format_suite.GetPixelFormat = &cb_get_premiere_format;
    host.broker().add(kPFWorldSuite, kPFWorldSuiteVersion2, &world_suite);
    host.broker().add(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &pixel_format_suite);
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Worlds>::set(this);
}

// The suites leave the broker before the members they point to are destroyed.
Worlds::~Worlds() {
    host.broker().remove(kPFWorldSuite, kPFWorldSuiteVersion2);
    host.broker().remove(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1);
    Current_Service<Worlds>::clear(this);
}

Worlds& Worlds::current() { return Current_Service<Worlds>::get("worlds"); }

// Any depth other than 8 or 16 selects the float format.
World_Format Worlds::host_format(int bits) const {
    const bool premiere = host.app() == App::premiere;
    switch (bits) {
    case 8: return premiere ? World_Format::bgra_8 : World_Format::argb_8;
    case 16: return premiere ? World_Format::bgra_16 : World_Format::argb_16;
    default: return premiere ? World_Format::bgra_32f : World_Format::argb_32f;
    }
}

// Builds the pixels and the PF_EffectWorld in one Record, so both live and end together. It takes
// the mutex itself, and std::mutex is not recursive, so callers must not hold it.
PF_EffectWorld* Worlds::add_world(std::int64_t width, std::int64_t height, World_Format format,
                                  bool by_plugin) {
    auto record = std::make_unique<Record>();
    record->format = format;
    record->by_plugin = by_plugin;
    const std::int64_t rowbytes = host_rowbytes(width, format);
    // The extra 64 bytes also keep a world of no rows from being an empty allocation, so its data
    // pointer still lies inside memory of its own and is a distinct key.
    const std::int64_t bytes = rowbytes * height + data_alignment;
    record->storage.reset(new unsigned char[static_cast<std::size_t>(bytes)]);
    // The whole block gets the fill first and the pixels are zeroed afterwards, which leaves the
    // fill only outside the pixels, where padding_intact looks for it.
    std::memset(record->storage.get(), padding_fill, static_cast<std::size_t>(bytes));
    auto address = reinterpret_cast<std::uintptr_t>(record->storage.get());
    address = (address + data_alignment - 1) / data_alignment * data_alignment;
    auto* data = reinterpret_cast<unsigned char*>(address);
    const std::int64_t used = width * pixel_bytes(format);
    for (std::int64_t y = 0; y < height; ++y) std::memset(data + y * rowbytes, 0, static_cast<std::size_t>(used));

    PF_EffectWorld& world = record->world;
    // Only 16-bit worlds carry the DEEP flag; float worlds do not.
    world.world_flags = PF_WorldFlag_WRITEABLE | (bits_per_channel(format) == 16 ? PF_WorldFlag_DEEP : 0);
    world.data = data;
    world.rowbytes = static_cast<A_long>(rowbytes);
    world.width = static_cast<A_long>(width);
    world.height = static_cast<A_long>(height);
    world.extent_hint = PF_LRect{0, 0, static_cast<A_long>(width), static_cast<A_long>(height)};
    world.pix_aspect_ratio = {1, 1};
    // Taken before the record moves into the map, which leaves the local pointer null. The Record
    // itself stays at its address, so this pointer holds until the record is erased.
    PF_EffectWorld* result = &record->world;
    std::lock_guard<std::mutex> lock(mutex);
    records.emplace(data, std::move(record));
    return result;
}

// Looks up by the data pointer, not by the address of the struct, so a copy of a PF_EffectWorld
// finds the same record. The caller must hold the mutex for the lookup and for as long as it uses
// the result.
const Worlds::Record* Worlds::find(const PF_EffectWorld& world) const {
    auto it = records.find(world.data);
    return it == records.end() ? nullptr : it->second.get();
}

PF_EffectWorld* Worlds::blank_world(std::int64_t width, std::int64_t height, World_Format format) {
    return add_world(width, height, format, false);
}

// The world counts as the host's own and so never appears in problems().
PF_EffectWorld* Worlds::make_world(const Picture& picture, World_Format format) {
    PF_EffectWorld* world = add_world(picture.width, picture.height, format, false);
    const Order order = order_of(format);
    const int bits = bits_per_channel(format);
    const std::int64_t px = pixel_bytes(format);
    auto* data = static_cast<unsigned char*>(world->data);
    for (std::int64_t y = 0; y < picture.height; ++y) {
        for (std::int64_t x = 0; x < picture.width; ++x) {
            // Rows are rowbytes apart, padding included. In a 10-pixel-wide 8-bit world with
            // 96-byte rows, pixel (3, 2) starts at 2 * 96 + 3 * 4 = 204.
            unsigned char* pixel = data + y * world->rowbytes + x * px;
            const float* c = picture.at(x, y);
            store(pixel, order.r, bits, c[0]);
            store(pixel, order.g, bits, c[1]);
            store(pixel, order.b, bits, c[2]);
            store(pixel, order.a, bits, c[3]);
        }
    }
    return world;
}

// The format comes from the record, while size, row distance and pixels come from the world passed
// in. A world without a record throws std::logic_error.
Picture Worlds::read_world(const PF_EffectWorld& world) const {
    World_Format format;
    {
        // The lock covers only the lookup. The pixels are read after it is released, so nobody may
        // dispose of the world or write to it meanwhile.
        std::lock_guard<std::mutex> lock(mutex);
        const Record* record = find(world);
        if (record == nullptr) throw std::logic_error("read_world of a world the host did not make");
        format = record->format;
    }
    Picture picture(world.width, world.height);
    const Order order = order_of(format);
    const int bits = bits_per_channel(format);
    const std::int64_t px = pixel_bytes(format);
    const auto* data = static_cast<const unsigned char*>(world.data);
    for (std::int64_t y = 0; y < picture.height; ++y) {
        for (std::int64_t x = 0; x < picture.width; ++x) {
            const unsigned char* pixel = data + y * world.rowbytes + x * px;
            float* c = picture.at(x, y);
            c[0] = load(pixel, order.r, bits);
            c[1] = load(pixel, order.g, bits);
            c[2] = load(pixel, order.b, bits);
            c[3] = load(pixel, order.a, bits);
        }
    }
    return picture;
}

// Erasing the record frees the pixels and the PF_EffectWorld inside it, so a pointer from
// make_world or blank_world is dead afterwards. An unknown data pointer changes nothing and is not
// reported, unlike in suite_dispose_world.
void Worlds::dispose_world(PF_EffectWorld* world) {
    std::lock_guard<std::mutex> lock(mutex);
    records.erase(world->data);
}

std::optional<World_Format> Worlds::format_of(const PF_EffectWorld& world) const {
    std::lock_guard<std::mutex> lock(mutex);
    const Record* record = find(world);
    if (record == nullptr) return std::nullopt;
    return record->format;
}

// Checks each row from the end of its pixels to rowbytes: bytes 40 to 95 for ten 8-bit pixels in a
// 96-byte row. The bytes before the first row and after the last are not looked at.
bool Worlds::padding_intact(const PF_EffectWorld& world) const {
    // format_of locks and unlocks by itself, so the scan below runs without the mutex.
    std::optional<World_Format> format = format_of(world);
    if (!format) throw std::logic_error("padding_intact of a world the host did not make");
    const std::int64_t used = world.width * pixel_bytes(*format);
    const auto* data = static_cast<const unsigned char*>(world.data);
    for (std::int64_t y = 0; y < world.height; ++y)
        for (std::int64_t b = used; b < world.rowbytes; ++b)
            if (data[y * world.rowbytes + b] != padding_fill) return false;
    return true;
}

// The error stays until it is replaced and affects get_pixel_format alone; making and disposing of
// worlds and the Premiere format query go on as usual.
void Worlds::fail_world_suite(PF_Err code) {
    std::lock_guard<std::mutex> lock(mutex);
    world_suite_error = code;
}

void Worlds::report_premiere_format(const PF_EffectWorld& world, PrPixelFormat format) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = records.find(world.data);
    if (it == records.end()) throw std::logic_error("report_premiere_format of an unknown world");
    // Changes only what get_premiere_format answers. The record keeps its real format, so
    // read_world and padding_intact still interpret the pixels correctly, and the override ends
    // with the record.
    it->second->premiere_override = format;
}

std::vector<PrPixelFormat> Worlds::supported_formats() const {
    std::lock_guard<std::mutex> lock(mutex);
    return supported;
}

// Built from the records alive at the moment of the call, so disposing of a world later removes
// its text. A leaked world reads like "world 10x4 argb_8 not disposed". The order follows the data
// pointers, not the order of creation.
std::vector<std::string> Worlds::problems() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const auto& entry : records) {
        if (!entry.second->by_plugin) continue;
        std::ostringstream text;
        text << "world " << entry.second->world.width << "x" << entry.second->world.height << " "
             << format_name(entry.second->format) << " not disposed";
        out.push_back(text.str());
    }
    return out;
}

PF_Err Worlds::get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format) {
    std::lock_guard<std::mutex> lock(mutex);
    // The injected error comes before the parameter checks, so it is returned even for a null or
    // unknown world, and format stays unwritten.
    if (world_suite_error != PF_Err_NONE) return world_suite_error;
    const Record* record = world == nullptr ? nullptr : find(*world);
    if (record == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    switch (record->format) {
    case World_Format::argb_8: *format = PF_PixelFormat_ARGB32; break;
    case World_Format::argb_16: *format = PF_PixelFormat_ARGB64; break;
    case World_Format::argb_32f: *format = PF_PixelFormat_ARGB128; break;
    case World_Format::bgra_32f: *format = PF_PixelFormat_GPU_BGRA128; break;
    // BGRA with 8 or 16 bits has no code in this answer; the call still succeeds and reports
    // PF_PixelFormat_INVALID.
    default: *format = PF_PixelFormat_INVALID; break;
    }
    return PF_Err_NONE;
}

PF_Err Worlds::get_premiere_format(PF_EffectWorld* world, PrPixelFormat* format) {
    std::lock_guard<std::mutex> lock(mutex);
    const Record* record = world == nullptr ? nullptr : find(*world);
    if (record == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // An override wins over the real format, but only once the world is known and format is not
    // null.
    if (record->premiere_override) {
        *format = *record->premiere_override;
        return PF_Err_NONE;
    }
    switch (record->format) {
    case World_Format::bgra_8: *format = PrPixelFormat_BGRA_4444_8u; break;
    case World_Format::bgra_16: *format = PrPixelFormat_BGRA_4444_16u; break;
    case World_Format::bgra_32f: *format = PrPixelFormat_BGRA_4444_32f; break;
    case World_Format::argb_8: *format = PrPixelFormat_ARGB_4444_8u; break;
    case World_Format::argb_16: *format = premiere_argb_16; break;
    case World_Format::argb_32f: *format = premiere_argb_32f; break;
    }
    return PF_Err_NONE;
}

// The caller gets a copy of the record's PF_EffectWorld that shares its pixels, and the record is
// marked as the plug-in's so that problems() lists it until disposal.
PF_Err Worlds::new_world(A_long width, A_long height, std::optional<World_Format> format,
                         PF_EffectWorld* world) {
    // A width or height of zero is accepted; only negative sizes are refused. On an error nothing
    // is allocated and world is left untouched.
    if (!format || world == nullptr || width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
    *world = *add_world(width, height, *format, true);
    return PF_Err_NONE;
}

// A null world, or one whose data pointer has no record, gets PF_Err_BAD_CALLBACK_PARAM.
PF_Err Worlds::suite_dispose_world(PF_EffectWorld* world) {
    std::lock_guard<std::mutex> lock(mutex);
    if (world == nullptr || records.erase(world->data) == 0) return PF_Err_BAD_CALLBACK_PARAM;
    // No record has a null key, so disposing of the same struct a second time is answered with an
    // error.
    world->data = nullptr;
    return PF_Err_NONE;
}

// Formats are kept in the order of the calls, duplicates included, until clear_supported empties
// the list.
PF_Err Worlds::add_supported(PrPixelFormat format) {
    std::lock_guard<std::mutex> lock(mutex);
    supported.push_back(format);
    return PF_Err_NONE;
}

PF_Err Worlds::clear_supported() {
    std::lock_guard<std::mutex> lock(mutex);
    supported.clear();
    return PF_Err_NONE;
}

} // namespace qdh
