// An owning temporary layer: its pixels are a 2-D block from the render
// context's allocator, returned to host memory with the last holder.
#pragma once

#include <cstdint>
#include <memory>

#include "base/after_effects/render_context.h"
#include "base/vector.h"
#include "kernels/layer.h"
#include "util/memory.h"

namespace qd {

template <class Core>
class Layer_Resource {
public:
    // The block reserves no memory yet: host memory is taken on the first
    // call of layer(). A width whose byte count does not fit raises
    // std::bad_alloc; a negative size is refused by the block.
    Layer_Resource(Render_Context rc, std::int64_t width, std::int64_t height, bool flag_,
                   Vector_2<long> origin_, Vector_2<float> downsample_, float pixel_aspect_)
        : flag(flag_), origin(origin_), pixel_aspect(pixel_aspect_), downsample(downsample_) {
        const std::int64_t width_bytes =
            width < 0 ? width : memory_size_multiply(width, Layer<Core>::pixel_size);
        memory = rc.allocate_2d(width_bytes, height);
    }

    Layer<Core> layer() const {
        Layer<Core> view;
        view.width = memory->width() / Layer<Core>::pixel_size;
        view.height = memory->height();
        view.origin_x = origin.x;
        view.origin_y = origin.y;
        view.downsample_x = downsample.x;
        view.downsample_y = downsample.y;
        view.pixel_aspect = pixel_aspect;
        view.flag = flag;
        view.data = static_cast<Core*>(memory->device_data());
        view.row_bytes = memory->device_pitch();
        return view;
    }

    std::shared_ptr<Mapped_Memory_2d> memory;
    bool flag;
    Vector_2<long> origin;
    float pixel_aspect;
    Vector_2<float> downsample;
};

} // namespace qd
