// The post-blur mixer: a blurred, mask-weighted copy of an image, normalised
// by its blurred mask, mixed back into the image by the unblurred mask.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/simd.h"
#include "util/assert.h"

namespace qd {

template <class L, class Implementation>
class Kernel_Post_Blur_Mixin : public Kernel_Implementation<Implementation> {
public:
    using Plane = Plane_Of<L>;
    struct ParametersIn {
        L image;            // mixed in place
        L blurred;          // the blurred weighted copy, in the image's format
        Plane mask;         // mix amount per pixel, 0 .. max
        Plane blurred_mask; // the normaliser of the blurred copy
    };

    ParametersIn in;

    std::string name() override { return "Post Blur Mixin"; }

    std::int64_t work_size() override {
        return (in.image.width * in.image.height + in.blurred.width * in.blurred.height) *
                   L::pixel_size +
               (in.mask.width * in.mask.height +
                in.blurred_mask.width * in.blurred_mask.height) *
                   Plane::pixel_size;
    }

    void execute(Render_Context rc) override {
        // The three read views are read wherever the image is written.
        QD_ASSERT(in.blurred.width >= in.image.width && in.blurred.height >= in.image.height);
        QD_ASSERT(in.mask.width >= in.image.width && in.mask.height >= in.image.height);
        QD_ASSERT(in.blurred_mask.width >= in.image.width &&
                  in.blurred_mask.height >= in.image.height);
        cpu_kernel_launch(in.image.height, &cpu_row, rc, in);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, ParametersIn& in) {
        using Traits = Pixel_Traits<typename L::core_type>;
        using T = typename Traits::component_type;
        constexpr float max = Traits::max_value;
        const std::int64_t y = iteration.index;
        auto* image = in.image.row(y);
        const auto* blurred = in.blurred.row(y);
        const T* mask = in.mask.row(y);
        const T* blurred_mask = in.blurred_mask.row(y);
        const std::int64_t width = in.image.width;
        std::int64_t x = 0;
        // Four pixels at a time; each lane is the arithmetic of the pixel
        // loop below, operation for operation.
        constexpr int chunks = 16 / simd::per_chunk<T>; // chunks of four pixels
        constexpr int per = simd::per_chunk<T> / 4;     // vectors per chunk
        const simd::F4 zero = simd::splat(0.0f), top = simd::splat(max), half = simd::splat(0.5f);
        for (; x + 4 <= width; x += 4) {
            const simd::F4 w{static_cast<float>(blurred_mask[x]), static_cast<float>(blurred_mask[x + 1]),
                             static_cast<float>(blurred_mask[x + 2]), static_cast<float>(blurred_mask[x + 3])};
            const simd::F4 on = w > zero ? simd::splat(1.0f) : zero;
            if (on[0] == 0.0f && on[1] == 0.0f && on[2] == 0.0f && on[3] == 0.0f) continue;
            const simd::F4 f = max / w;
            const simd::F4 m = simd::F4{static_cast<float>(mask[x]), static_cast<float>(mask[x + 1]),
                                        static_cast<float>(mask[x + 2]), static_cast<float>(mask[x + 3])} /
                               max;
            T* pixels = &image[x][0];
            simd::F4 i[4], b[4];
            for (int c = 0; c < chunks; ++c) {
                simd::widen(pixels + c * simd::per_chunk<T>, i + c * per);
                simd::widen(&blurred[x][0] + c * simd::per_chunk<T>, b + c * per);
            }
            simd::F4 v[4];
            for (int p = 0; p < 4; ++p) {
                const simd::F4 mixed = m[p] * (f[p] * b[p] - i[p]) + i[p];
                v[p] = on[p] != 0.0f ? mixed : i[p];
                if constexpr (!std::is_same_v<T, float>)
                    v[p] = simd::at_most(simd::at_least(v[p], zero), top) + half;
            }
            for (int c = 0; c < chunks; ++c) simd::narrow(pixels + c * simd::per_chunk<T>, v + c * per);
        }
        for (; x < width; ++x) {
            const float w = static_cast<float>(blurred_mask[x]);
            // Nothing was blurred into this pixel (or, for floats, the
            // normaliser is negative or not a number): it keeps its value.
            if (!(w > 0.0f)) continue;
            const float f = max / w;
            const float m = static_cast<float>(mask[x]) / max;
            for (int c = 0; c < Traits::components; ++c) {
                const float b = f * static_cast<float>(blurred[x][c]);
                const float i = static_cast<float>(image[x][c]);
                const float v = m * (b - i) + i;
                if constexpr (std::is_same_v<T, float>) {
                    image[x][c] = v;
                } else {
                    float o = v > 0.0f ? v : 0.0f;
                    o = o < max ? o : max;
                    image[x][c] = static_cast<T>(static_cast<std::int32_t>(o + 0.5f));
                }
            }
        }
        rc.abort_check();
    }
};

} // namespace qd
