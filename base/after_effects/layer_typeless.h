// Untyped images and their geometry: pixel formats, the untyped layer view,
// layer descriptions and rectangles, as the plug-in code sees host images.
#pragma once

#include <array>
#include <cstdint>

namespace qd {

struct Pixel_Format {
    static constexpr std::int32_t kind_none = 0;
    static constexpr std::int32_t kind_four_channels = 1;
    static constexpr std::int32_t kind_one_channel = 2;

    std::int32_t kind = kind_none;
    std::int64_t bits_per_channel = -1; // 8, 16 or 32 (float); -1 while unknown
    // Positions of red, green, blue and alpha within the stored pixel:
    // (1, 2, 3, 0) is ARGB, (2, 1, 0, 3) is BGRA.
    std::array<std::int32_t, 4> channel_order{0, 0, 0, 0};

    bool operator==(const Pixel_Format&) const = default;
};

inline constexpr Pixel_Format pixel_format_argb_32f{Pixel_Format::kind_four_channels, 32, {1, 2, 3, 0}};
inline constexpr Pixel_Format pixel_format_argb_16u{Pixel_Format::kind_four_channels, 16, {1, 2, 3, 0}};
inline constexpr Pixel_Format pixel_format_argb_8u{Pixel_Format::kind_four_channels, 8, {1, 2, 3, 0}};
inline constexpr Pixel_Format pixel_format_bgra_32f{Pixel_Format::kind_four_channels, 32, {2, 1, 0, 3}};
inline constexpr Pixel_Format pixel_format_bgra_16u{Pixel_Format::kind_four_channels, 16, {2, 1, 0, 3}};
inline constexpr Pixel_Format pixel_format_bgra_8u{Pixel_Format::kind_four_channels, 8, {2, 1, 0, 3}};

// An untyped view of an image the framework does not own. The first ten
// fields are those of a typed layer view, in the same order.
struct Layer_Typeless {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    float downsample_x = 1.0f;
    float downsample_y = 1.0f;
    float pixel_aspect = 1.0f;
    bool flag = false;
    void* data = nullptr;
    std::int64_t row_bytes = 0; // may exceed width x pixel size
    Pixel_Format pixel_format;
};

// Geometry of a layer. In the descriptions the pre-render step collects the
// four integers carry a rectangle instead: left, right, top, bottom.
struct Layer_Description {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    float downsample_x = 1.0f;
    float downsample_y = 1.0f;
    float pixel_aspect = 1.0f;
};

// Stored left, right, top, bottom (the host's order is left, top, right, bottom).
template <class T>
struct Rectangle {
    T left{};
    T right{};
    T top{};
    T bottom{};
    bool operator==(const Rectangle&) const = default;
};

} // namespace qd
