// The simulated host's images: pictures kept as float RGBA, converted into
// worlds of the six pixel formats (ARGB as After Effects delivers them, BGRA
// as Premiere does) with padded rows, and the world and pixel-format suites.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ae_world.h"

namespace qdh {

class Host;

// A picture as the host keeps it: red, green, blue, alpha floats per pixel,
// rows top to bottom, nominal range 0..1.
struct Picture {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<float> rgba; // width * height * 4

    Picture() = default;
    Picture(std::int64_t width, std::int64_t height);
    float* at(std::int64_t x, std::int64_t y) { return &rgba[static_cast<std::size_t>((y * width + x) * 4)]; }
    const float* at(std::int64_t x, std::int64_t y) const {
        return &rgba[static_cast<std::size_t>((y * width + x) * 4)];
    }
};

enum class World_Format { argb_8, argb_16, argb_32f, bgra_8, bgra_16, bgra_32f };

// Bytes of one pixel (4, 8 or 16).
std::int64_t pixel_bytes(World_Format format);
// Bits of one component (8, 16 or 32).
int bits_per_channel(World_Format format);
bool is_bgra(World_Format format);
const char* format_name(World_Format format);
// All six, ARGB 8, 16, float, then BGRA 8, 16, float.
std::vector<World_Format> all_world_formats();

// Where a world's rows start and how far apart they are: every row is padded
// past its pixels (rowbytes > width * pixel size), as a host pads them.
std::int64_t host_rowbytes(std::int64_t width, World_Format format);

class Worlds {
public:
    explicit Worlds(Host& host);
    ~Worlds();
    Worlds(const Worlds&) = delete;
    Worlds& operator=(const Worlds&) = delete;

    static Worlds& current();

    // The format this host delivers at a bit depth (8, 16, 32): ARGB in After
    // Effects, BGRA in Premiere.
    World_Format host_format(int bits) const;

    // A world holding the picture converted into format. The host owns it; it
    // lives until dispose_world or the host's end.
    PF_EffectWorld* make_world(const Picture& picture, World_Format format);
    // A world of the given size with every pixel zero.
    PF_EffectWorld* blank_world(std::int64_t width, std::int64_t height, World_Format format);
    // The world's pixels converted back to float RGBA.
    Picture read_world(const PF_EffectWorld& world) const;
    void dispose_world(PF_EffectWorld* world);

    // The format of a world the host made (looked up by its data pointer).
    std::optional<World_Format> format_of(const PF_EffectWorld& world) const;
    // True while nothing was written into the padding past any row's pixels.
    bool padding_intact(const PF_EffectWorld& world) const;

    // Faults: PF_GetPixelFormat answers this error; 0 restores.
    void fail_world_suite(PF_Err code);
    // GetPixelFormat reports this format for the world (a YUV world, say).
    void report_premiere_format(const PF_EffectWorld& world, PrPixelFormat format);

    // What the plug-in declared through the pixel-format suite.
    std::vector<PrPixelFormat> supported_formats() const;

    // Ledger: worlds the plug-in made through a suite and did not dispose of.
    std::vector<std::string> problems() const;

    // Suite entry points.
    PF_Err get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format);
    PF_Err get_premiere_format(PF_EffectWorld* world, PrPixelFormat* format);
    PF_Err new_world(A_long width, A_long height, std::optional<World_Format> format, PF_EffectWorld* world);
    PF_Err suite_dispose_world(PF_EffectWorld* world);
    PF_Err add_supported(PrPixelFormat format);
    PF_Err clear_supported();

private:
    struct Record {
        World_Format format;
        PF_EffectWorld world{};
        std::unique_ptr<unsigned char[]> storage;
        bool by_plugin = false;
        std::optional<PrPixelFormat> premiere_override;
    };

    PF_EffectWorld* add_world(std::int64_t width, std::int64_t height, World_Format format,
                              bool by_plugin);
    const Record* find(const PF_EffectWorld& world) const;

    Host& host;
    PF_WorldSuite2 world_suite{};
    PF_PixelFormatSuite1 pixel_format_suite{};
    mutable std::mutex mutex;
    std::map<const void*, std::unique_ptr<Record>> records; // by data pointer
    std::vector<PrPixelFormat> supported;
    PF_Err world_suite_error = PF_Err_NONE;
};

} // namespace qdh
