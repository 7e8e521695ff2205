// Typed, non-owning views of pixel memory: an image of RGB pixels or a
// single-channel plane, as every kernel reads and writes it.
#pragma once

#include <cstdint>

#include "base/after_effects/layer_typeless.h"
#include "base/vector.h"
#include "kernels/pixel.h"

namespace qd {

// The first ten fields are those of Layer_Typeless, in the same order, so a
// host layer's view carries its geometry unchanged.
template <class Core>
struct Layer {
    using core_type = Core;
    static constexpr std::int64_t pixel_size = sizeof(Core);

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    float downsample_x = 1.0f; // scales the horizontal blur radius
    float downsample_y = 1.0f; // scales the vertical blur radius
    float pixel_aspect = 1.0f; // divides the horizontal blur radius
    bool flag = false;
    Core* data = nullptr;
    std::int64_t row_bytes = 0; // at least width x pixel size, may be more

    Core* row(std::int64_t y) const {
        return reinterpret_cast<Core*>(reinterpret_cast<char*>(data) + y * row_bytes);
    }
    Core& pixel(std::int64_t x, std::int64_t y) const { return row(y)[x]; }

    // Tested as unsigned, so negative coordinates are outside.
    bool is_inside(Vector_2<long> point) const {
        return static_cast<std::uint64_t>(point.x) < static_cast<std::uint64_t>(width) &&
               static_cast<std::uint64_t>(point.y) < static_cast<std::uint64_t>(height);
    }
};

// The layer types of the six host formats.
using Layer_Argb_8u = Layer<Pixel_Argb_8u>;
using Layer_Argb_16u = Layer<Pixel_Argb_16u>;
using Layer_Argb_32f = Layer<Pixel_Argb_32f>;
using Layer_Bgra_8u = Layer<Pixel_Bgra_8u>;
using Layer_Bgra_16u = Layer<Pixel_Bgra_16u>;
using Layer_Bgra_32f = Layer<Pixel_Bgra_32f>;

// The instances of a kernel template K<L, Implementation_Cpu> for each host
// layer type, and for each plane type of one (Plane_Of): with KIND extern,
// the declarations that keep every other file from compiling them again;
// with KIND empty, the definitions in the one library file that compiles
// them.
#define QD_HOST_LAYER_INSTANCES(KIND, K)                                                                               \
    KIND template class K<Layer_Argb_8u, Implementation_Cpu>;                                                          \
    KIND template class K<Layer_Argb_16u, Implementation_Cpu>;                                                         \
    KIND template class K<Layer_Argb_32f, Implementation_Cpu>;                                                         \
    KIND template class K<Layer_Bgra_8u, Implementation_Cpu>;                                                          \
    KIND template class K<Layer_Bgra_16u, Implementation_Cpu>;                                                         \
    KIND template class K<Layer_Bgra_32f, Implementation_Cpu>;
#define QD_HOST_PLANE_INSTANCES(KIND, K)                                                                               \
    KIND template class K<Layer<unsigned char>, Implementation_Cpu>;                                                   \
    KIND template class K<Layer<unsigned short>, Implementation_Cpu>;                                                  \
    KIND template class K<Layer<float>, Implementation_Cpu>;

// The single-channel plane that goes with a layer type (same component type).
template <class L>
using Plane_Of = Layer<typename Pixel_Traits<typename L::core_type>::component_type>;

// The float layer a blur of L keeps its running sums in.
template <class L>
using Float_Layer_Of = Layer<typename Pixel_Traits<typename L::core_type>::float_core>;

// A view of the same pixels as layer type To: every field of `from`, with
// `data` (its pixels as To's pixel type) in place of its pointer.
template <class To, class From>
To view_as(const From& from, typename To::core_type* data) {
    To view;
    view.width = from.width;
    view.height = from.height;
    view.origin_x = from.origin_x;
    view.origin_y = from.origin_y;
    view.downsample_x = from.downsample_x;
    view.downsample_y = from.downsample_y;
    view.pixel_aspect = from.pixel_aspect;
    view.flag = from.flag;
    view.data = data;
    view.row_bytes = from.row_bytes;
    return view;
}

// Reads an untyped host layer as layer type L. Whether its pixel format is
// L's is the caller's business (the pixel-type translation checks it).
template <class L>
L typed_layer(const Layer_Typeless& untyped) {
    return view_as<L>(untyped, static_cast<typename L::core_type*>(untyped.data));
}

// The same pixels read as layer type To, whose pixels have the same size and
// component type as From's: the view of a host layer that the kernels
// compiled once for both channel orders work on.
template <class To, class From>
To layer_as(const From& from) {
    static_assert(To::pixel_size == From::pixel_size);
    return view_as<To>(from, reinterpret_cast<typename To::core_type*>(from.data));
}

} // namespace qd
