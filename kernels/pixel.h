// Pixel descriptions of the image kernels: where red, green, blue and alpha sit
// in a stored pixel, its component type and value range, and the traits that
// let one kernel template serve RGB pixels and single-channel planes alike.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qd {

// Positions of red, green, blue and alpha among the stored components
// (0 = first in memory).
template <int R, int G, int B, int A>
struct Rgb_Layout {
    static constexpr int red = R;
    static constexpr int green = G;
    static constexpr int blue = B;
    static constexpr int alpha = A;
};

// One stored RGB pixel: its components in memory order, without padding.
// Without alpha only red, green and blue are stored.
template <class Layout, class T, bool Has_Alpha, int Min, int Max>
struct Rgb_Core {
    using layout = Layout;
    using component_type = T;
    static constexpr bool has_alpha = Has_Alpha;
    static constexpr int component_count = Has_Alpha ? 4 : 3;
    static constexpr int min_value = Min;
    static constexpr int max_value = Max;

    T components[component_count];

    constexpr T& operator[](int k) { return components[k]; }
    constexpr const T& operator[](int k) const { return components[k]; }

    constexpr T& red() { return components[Layout::red]; }
    constexpr T& green() { return components[Layout::green]; }
    constexpr T& blue() { return components[Layout::blue]; }
    constexpr T& alpha()
        requires Has_Alpha
    {
        return components[Layout::alpha];
    }
    constexpr const T& red() const { return components[Layout::red]; }
    constexpr const T& green() const { return components[Layout::green]; }
    constexpr const T& blue() const { return components[Layout::blue]; }
    constexpr const T& alpha() const
        requires Has_Alpha
    {
        return components[Layout::alpha];
    }

    // A pixel from its channel values, each put where the layout stores it.
    static constexpr Rgb_Core from_rgba(T r, T g, T b, T a)
        requires Has_Alpha
    {
        Rgb_Core p{};
        p.red() = r;
        p.green() = g;
        p.blue() = b;
        p.alpha() = a;
        return p;
    }
    static constexpr Rgb_Core from_rgb(T r, T g, T b) {
        Rgb_Core p{};
        p.red() = r;
        p.green() = g;
        p.blue() = b;
        return p;
    }

    bool operator==(const Rgb_Core&) const = default;
};

template <class T>
struct Is_Rgb_Core : std::false_type {};
template <class Layout, class T, bool A, int Min, int Max>
struct Is_Rgb_Core<Rgb_Core<Layout, T, A, Min, Max>> : std::true_type {};

// What kernels need to know of a stored pixel: its component type, how many
// components it stores, and the top of the range they are read in. A plane's
// range is that of the host formats of its component type.
template <class Core, bool = Is_Rgb_Core<Core>::value>
struct Pixel_Traits;

template <class Core>
struct Pixel_Traits<Core, true> {
    using component_type = typename Core::component_type;
    static constexpr int components = Core::component_count;
    static constexpr float max_value = static_cast<float>(Core::max_value);
    // The float pixel of the same channel order: the blur's running sums.
    using float_core = Rgb_Core<typename Core::layout, float, Core::has_alpha, 0, 1>;
};

template <class T>
struct Pixel_Traits<T, false> {
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                      std::is_same_v<T, float>,
                  "planes hold 8-bit, 16-bit or float values");
    using component_type = T;
    static constexpr int components = 1;
    static constexpr float max_value = std::is_same_v<T, unsigned char>    ? 255.0f
                                       : std::is_same_v<T, unsigned short> ? 32768.0f
                                                                           : 1.0f;
    using float_core = float;
};

// The six host pixel descriptions and the two of the curve panel.
using Pixel_Argb_8u = Rgb_Core<Rgb_Layout<1, 2, 3, 0>, unsigned char, true, 0, 255>;
using Pixel_Argb_16u = Rgb_Core<Rgb_Layout<1, 2, 3, 0>, unsigned short, true, 0, 32768>;
using Pixel_Argb_32f = Rgb_Core<Rgb_Layout<1, 2, 3, 0>, float, true, 0, 1>;
using Pixel_Bgra_8u = Rgb_Core<Rgb_Layout<2, 1, 0, 3>, unsigned char, true, 0, 255>;
using Pixel_Bgra_16u = Rgb_Core<Rgb_Layout<2, 1, 0, 3>, unsigned short, true, 0, 32768>;
using Pixel_Bgra_32f = Rgb_Core<Rgb_Layout<2, 1, 0, 3>, float, true, 0, 1>;
using Pixel_Rgba_8u = Rgb_Core<Rgb_Layout<0, 1, 2, 3>, unsigned char, true, 0, 255>;
using Color_Rgb_32f = Rgb_Core<Rgb_Layout<0, 1, 2, 3>, float, false, 0, 1>;

// Where a host format stores red, green, blue and alpha, as values: a kernel
// compiled once for a component type serves both host orders with it.
struct Channel_Order {
    int red = 1;
    int green = 2;
    int blue = 3;
    int alpha = 0;
    bool operator==(const Channel_Order&) const = default;
};
template <class Core>
inline constexpr Channel_Order channel_order_of{Core::layout::red, Core::layout::green, Core::layout::blue,
                                                Core::layout::alpha};

// The ARGB pixel of a component type: the memory type such a kernel reads
// every four-component host pixel of that type as. Only its components by
// stored place mean anything there; the order says which is which.
template <class T>
using Pixel_Argb_Of = std::conditional_t<std::is_same_v<T, unsigned char>, Pixel_Argb_8u,
                                         std::conditional_t<std::is_same_v<T, unsigned short>, Pixel_Argb_16u,
                                                            Pixel_Argb_32f>>;

static_assert(sizeof(Pixel_Argb_8u) == 4 && sizeof(Pixel_Argb_16u) == 8 &&
              sizeof(Pixel_Argb_32f) == 16 && sizeof(Color_Rgb_32f) == 12);

} // namespace qd
