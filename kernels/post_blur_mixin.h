// The post-blur mixer: a blurred, mask-weighted copy of an image, normalised
// by its blurred mask, mixed back into the image by the unblurred mask.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/isa/engines.h"
#include "util/assert.h"

namespace qd {

namespace post_blur {

// One pixel's four components mixed in place: image component i, blurred
// component b, mask m, blurred mask w.
template <class T>
inline void mix_pixel(T* image, const T* blurred, T mask, T blurred_mask, float max) {
    const float w = static_cast<float>(blurred_mask);
    // Nothing was blurred into this pixel (or, for floats, the normaliser
    // is negative or not a number): it keeps its value.
    if (!(w > 0.0f)) return;
    // The image moves by m (b max / w - i): the blurred colour times g =
    // mask / w less the image times m. Where the mask is its own blur, g is
    // 1 and the image's weighted level is taken off the colour exactly as
    // the weighting made it.
    const float g = static_cast<float>(mask) / w;
    const float m = static_cast<float>(mask) / max;
    for (int c = 0; c < 4; ++c) {
        const float b = static_cast<float>(blurred[c]);
        const float i = static_cast<float>(image[c]);
        const float d = g * b - m * i;
        if constexpr (std::is_same_v<T, float>) {
            image[c] = d + i;
        } else {
            // i plus d rounded half up: whole numbers, so that a change
            // below half a level keeps i exactly.
            float e = d > -(max + 1.0f) ? d : -(max + 1.0f);
            e = e < max + 1.0f ? e : max + 1.0f;
            float o = i + std::floor(e + 0.5f);
            o = o > 0.0f ? o : 0.0f;
            o = o < max ? o : max;
            image[c] = static_cast<T>(static_cast<std::int32_t>(o));
        }
    }
}

// A mask scaled by "master" into the mixer's range 0 .. max: typed in
// beyond its slider, master may take it out, and an integer amount past its
// type would wrap. Integers round half up.
template <class T>
inline T scaled_amount(T mask, float master) {
    constexpr float max = Pixel_Traits<T>::max_value;
    const float v = std::clamp(static_cast<float>(mask) * master, 0.0f, max);
    if constexpr (std::is_same_v<T, float>)
        return v;
    else
        return static_cast<T>(static_cast<std::int32_t>(v + 0.5f));
}

// The mixer's copies, one per instruction set.
namespace mix_copies {
#define QD_ISA_ENGINE "kernels/post_blur_mixin_engine.h"
#include "kernels/isa/copies.h"
} // namespace mix_copies

// Mixes the pixels of a row from the first on in whole vectors of the
// widest set this processor runs; returns the pixels done.
template <class T>
std::int64_t mix_row(T* image, const T* blurred, const T* mask, const T* blurred_mask, std::int64_t width,
                     float max) {
    return QD_ISA_CALL(mix_copies, mix_row<T>)(image, blurred, mask, blurred_mask, width, max);
}

} // namespace post_blur

// Mixes the blurred copy into the image by the mask, the mask first scaled
// by master as scaled_amount scales it (master 1 leaves it as it is).
template <class L, class Implementation>
class Kernel_Post_Blur_Mixin : public Kernel_Implementation<Implementation> {
public:
    using Plane = Plane_Of<L>;
    struct ParametersIn {
        L image;            // mixed in place
        L blurred;          // the blurred weighted copy, in the image's format
        Plane mask;         // mix amount per pixel, 0 .. max (before master)
        Plane blurred_mask; // the normaliser of the blurred copy
        float master = 1.0f;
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
        // Pixels of a run whose scaled mask is made on the stack.
        constexpr std::int64_t run = 256;
        const std::int64_t y = iteration.index;
        T* image = reinterpret_cast<T*>(in.image.row(y));
        const T* blurred = reinterpret_cast<const T*>(in.blurred.row(y));
        const T* mask = in.mask.row(y);
        const T* blurred_mask = in.blurred_mask.row(y);
        const std::int64_t width = in.image.width;
        alignas(64) T amounts[run];
        for (std::int64_t first = 0; first < width; first += run) {
            const std::int64_t count = std::min(run, width - first);
            const T* amount = mask + first;
            if (in.master != 1.0f) {
                for (std::int64_t x = 0; x < count; ++x) amounts[x] = post_blur::scaled_amount(amount[x], in.master);
                amount = amounts;
            }
            // Groups of pixels with the widest vectors this processor runs,
            // the rest one at a time.
            T* pixels = image + 4 * first;
            const T* blurred_pixels = blurred + 4 * first;
            std::int64_t x = post_blur::mix_row(pixels, blurred_pixels, amount, blurred_mask + first, count, max);
            for (; x < count; ++x)
                post_blur::mix_pixel(pixels + 4 * x, blurred_pixels + 4 * x, amount[x], blurred_mask[first + x], max);
        }
        rc.abort_check();
    }
};

// The mixers of the host formats are compiled once, in the kernels library.
QD_HOST_LAYER_INSTANCES(extern, Kernel_Post_Blur_Mixin)

} // namespace qd
