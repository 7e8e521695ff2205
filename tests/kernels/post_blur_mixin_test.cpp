// The post-blur mixer: its worked values in every host format, the pixels it
// leaves alone, and its refusal of views smaller than the image.
#include "kernels/post_blur_mixin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/ran_sets.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using qd::Implementation_Cpu;

// The number type of one channel of a layer's pixels; the masks of that layer are filled with the
// same type.
template <class L>
using Component = typename qd::Pixel_Traits<typename L::core_type>::component_type;

// One mixed pixel: image component i, blurred component b, mask m and blurred
// mask w, the same in all four components; the result of component 0 to 3
// (the stored order plays no part, so every component mixes alike).
template <class L>
struct One_Pixel {
    // The cast cuts off fractions in the integer formats, so a third of the 8-bit range goes in as
    // 85.
    One_Pixel(double i, double b, double m, double w) : image(1, 1), blurred(1, 1), mask(1, 1), blurred_mask(1, 1) {
        for (int c = 0; c < 4; ++c) {
            image(0, 0)[c] = static_cast<Component<L>>(i);
            blurred(0, 0)[c] = static_cast<Component<L>>(b);
        }
        mask(0, 0) = static_cast<Component<L>>(m);
        blurred_mask(0, 0) = static_cast<Component<L>>(w);
    }
    // Mixes in place, so the result is read from image afterwards and a second run would start
    // from the first one's output. The master is left at its default, with which the worked values
    // expect the mask as it is given.
    void run() {
        qd_test::Cpu_Render render;
        qd::Kernel_Post_Blur_Mixin<L, Implementation_Cpu> mixer;
        mixer.in.image = image.view;
        mixer.in.blurred = blurred.view;
        mixer.in.mask = mask.view;
        mixer.in.blurred_mask = blurred_mask.view;
        mixer.run(render.context());
    }
    qd_test::Image<L> image, blurred;
    qd_test::Image<qd::Plane_Of<L>> mask, blurred_mask;
};

template <class L>
class Post_Blur_Mixin_Test : public ::testing::Test {};
using Host_Layers = ::testing::Types<qd::Layer_Argb_8u, qd::Layer_Bgra_8u, qd::Layer_Argb_16u,
                                     qd::Layer_Bgra_16u, qd::Layer_Argb_32f, qd::Layer_Bgra_32f>;
TYPED_TEST_SUITE(Post_Blur_Mixin_Test, Host_Layers);

// The blurred component is first divided by the blurred mask's share of full range, which undoes
// the darkening that masking before the blur brings. The mask then says how far the image moves
// towards that value.
TYPED_TEST(Post_Blur_Mixin_Test, MixesTheWorkedValuesOfItsFormat) {
    using L = TypeParam;
    struct Case {
        double image, blurred, mask, blurred_mask, expected;
    };
    std::vector<Case> cases;
    if constexpr (std::is_same_v<Component<L>, unsigned char>) {
        cases = {{100, 60, 255, 128, 120},  // f = 255/128, b = 119.53125
                 {100, 60, 128, 128, 110},  // v = 109.80392
                 {100, 200, 255, 100, 255}, // b = 510, clamped
                 {100, 0, 255, 255, 0},
                 {37, 200, 0, 50, 37}};     // no mask keeps the value
    } else if constexpr (std::is_same_v<Component<L>, unsigned short>) {
        // With max at 32768, the first case gives b = 2 * 8192 = 16384 under a full mask. The
        // second moves halfway from 1000 to 30000, to 15500. In the third a blurred mask of 1
        // makes b about 983 million, which must saturate at 32768 instead of wrapping.
        cases = {{16384, 8192, 32768, 16384, 16384},
                 {1000, 30000, 16384, 32768, 15500},
                 {30000, 30000, 32768, 1, 32768}};
    } else {
        // Here max is 1. In the second case b is 0.6 / 0.4 = 1.5, and half the way from 0.2 to it
        // is 0.85.
        cases = {{0.5, 0.25, 1.0, 0.5, 0.5},
                 {0.2, 0.6, 0.5, 0.4, 0.85},  // b = 1.5: over range, kept
                 {0.2, -0.3, 1.0, 0.5, -0.6}, // negative, kept
                 {0.3, 0.9, 0.0, 0.9, 0.3}};
    }
    for (const Case& c : cases) {
        One_Pixel<L> pixel(c.image, c.blurred, c.mask, c.blurred_mask);
        pixel.run();
        // The reference in double precision, then the format's rounding.
        const double max = qd::Pixel_Traits<typename L::core_type>::max_value;
        const double b = max / c.blurred_mask * c.blurred;
        double v = c.mask / max * (b - c.image) + c.image;
        // Integers are clamped and then rounded half up, so 119.53125 becomes 120. Floats skip
        // both steps, which is how values below 0 and above 1 survive.
        if constexpr (!std::is_same_v<Component<L>, float>) v = std::floor(std::min(std::max(v, 0.0), max) + 0.5);
        for (int k = 0; k < 4; ++k) {
            // The table and the formula are checked separately, so a slip in either one shows up.
            EXPECT_NEAR(pixel.image(0, 0)[k], c.expected, 1e-5) << c.image << " " << c.blurred << " component " << k;
            EXPECT_NEAR(pixel.image(0, 0)[k], v, 1e-5);
        }
    }
}

// Image and blurred differ and the mask is full, so any mixing would change the pixel. The
// division by the blurred mask must be avoided, not merely clamped afterwards; comparing bytes
// also catches a float that moved by its last bit.
TYPED_TEST(Post_Blur_Mixin_Test, LeavesAPixelWhoseBlurredMaskIsZeroUnchanged) {
    using L = TypeParam;
    const double top = qd::Pixel_Traits<typename L::core_type>::max_value;
    One_Pixel<L> pixel(top / 3, top, top, 0);
    const auto before = pixel.image.pixel_bytes();
    pixel.run();
    EXPECT_EQ(pixel.image.pixel_bytes(), before);
}

// The other views may be larger than the image, and three different heights show whether one
// view's size is used for another. Black image pixels under full masks have to become top, since
// top / top * top is top, so a row passed over would stay at 0.
TYPED_TEST(Post_Blur_Mixin_Test, WritesOnlyTheImageAndEveryRowOfIt) {
    using L = TypeParam;
    qd_test::Image<L> image(37, 19), blurred(40, 20);
    qd_test::Image<qd::Plane_Of<L>> mask(37, 19), blurred_mask(37, 21);
    const double top = qd::Pixel_Traits<typename L::core_type>::max_value;
    for (std::int64_t y = 0; y < 21; ++y)
        for (std::int64_t x = 0; x < 40; ++x) {
            // The loops span the largest width and the largest height, so each write is guarded by
            // the size of its own view.
            if (x < 37 && y < 19) {
                for (int c = 0; c < 4; ++c) image(x, y)[c] = 0;
                mask(x, y) = static_cast<Component<L>>(top);
            }
            if (x < 37) blurred_mask(x, y) = static_cast<Component<L>>(top);
            if (y < 20)
                for (int c = 0; c < 4; ++c) blurred(x, y)[c] = static_cast<Component<L>>(top);
        }
    const auto blurred_before = blurred.pixel_bytes();
    qd_test::Cpu_Render render;
    render.threads = 4;
    qd::Kernel_Post_Blur_Mixin<L, Implementation_Cpu> mixer;
    mixer.in = {image.view, blurred.view, mask.view, blurred_mask.view};
    mixer.run(render.context());
    for (std::int64_t y = 0; y < 19; ++y)
        for (std::int64_t x = 0; x < 37; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(image(x, y)[c], static_cast<Component<L>>(top)) << x << "," << y;
    EXPECT_EQ(blurred.pixel_bytes(), blurred_before);
    EXPECT_EQ(mixer.name(), "Post Blur Mixin");
    // The work size counts the whole views, including what lies outside the image, and a plane's
    // pixel is a quarter of a colour pixel. With 8-bit components that is 1503 * 4 + 1480 = 7492
    // bytes.
    const std::int64_t size = qd::Layer<typename L::core_type>::pixel_size;
    EXPECT_EQ(mixer.work_size(), (37 * 19 + 40 * 20) * size + (37 * 19 + 37 * 21) * (size / 4));
}

// One view at a time is too small, by a single row or a single column, so that each of the three
// needs a check of its own to pass. Where the blurred view is not the one tested, the image stands
// in for it.
TYPED_TEST(Post_Blur_Mixin_Test, RefusesViewsSmallerThanTheImage) {
    using L = TypeParam;
    qd_test::Image<L> image(8, 8), small(8, 7);
    qd_test::Image<qd::Plane_Of<L>> plane(8, 8), narrow(7, 8);
    const struct {
        bool blurred_small, mask_small, blurred_mask_small;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        qd_test::Cpu_Render render;
        qd::Kernel_Post_Blur_Mixin<L, Implementation_Cpu> mixer;
        mixer.in = {image.view, c.blurred_small ? small.view : image.view,
                    c.mask_small ? narrow.view : plane.view, c.blurred_mask_small ? narrow.view : plane.view};
        EXPECT_THROW(mixer.run(render.context()), qd::Exception_Assert);
    }
}

// The mixer's steps in single precision, one component at a time.
template <class L>
Component<L> mixed_component(float i, float b, float m, float w) {
    // The formula multiplied out, with max cancelled from the blurred part: m / w * b - m / max *
    // i, added to i. Results are compared byte for byte with the vector code, so the order of the
    // float operations here is part of what is tested.
    constexpr float max = qd::Pixel_Traits<typename L::core_type>::max_value;
    // Written as a negation so that NaN, which fails every comparison, takes this way out along
    // with zero and negative values.
    if (!(w > 0.0f)) return static_cast<Component<L>>(i);
    const float g = m / w;
    const float amount = m / max;
    const float d = g * b - amount * i;
    if constexpr (std::is_same_v<Component<L>, float>) return d + i;
    // The change is rounded, not the sum; as i is whole, both give the same half-up result. For i
    // 100, b 60, m 255 and w 128, d is 19.53125, step is 20 and the pixel becomes 120. Limiting d
    // to max + 1 either way still lets any i reach both ends of the range, and keeps i + step
    // small enough to be exact in a float.
    const float step = std::floor(std::min(std::max(d, -(max + 1.0f)), max + 1.0f) + 0.5f);
    return static_cast<Component<L>>(static_cast<int>(std::min(std::max(i + step, 0.0f), max)));
}

using qd::simd::Set;

// Runs each test once per instruction set, so a failure names the set it happened on.
class Post_Blur_Mixin_On_Each_Set : public ::testing::TestWithParam<Set> {};
INSTANTIATE_TEST_SUITE_P(Sets, Post_Blur_Mixin_On_Each_Set, ::testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());

// Rows of whole vector groups and a remainder, on the set the dispatch
// allows now.
template <class L>
void expect_every_pixel_mixed_as_the_single_steps_do(const char* type) {
    // A width of 77 leaves 1, 5 or 13 pixels over after groups of four, eight or sixteen, so both
    // the vector loop and its remainder are used at each width.
    constexpr float max = qd::Pixel_Traits<typename L::core_type>::max_value;
    const std::int64_t width = 77, height = 3;
    qd_test::Image<L> image(width, height), blurred(width, height);
    qd_test::Image<qd::Plane_Of<L>> mask(width, height), blurred_mask(width, height);
    // The fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 random(12);
    // Plane values run from 0 to 1 in the float formats, while colours run from -0.2 to about 1.23
    // to take in values outside the range. Integers cover 0 to max, both included.
    auto value = [&](bool plane) -> Component<L> {
        if constexpr (std::is_same_v<Component<L>, float>)
            return static_cast<float>(random() % 1000) / (plane ? 999.0f : 700.0f) - (plane ? 0.0f : 0.2f);
        else
            return static_cast<Component<L>>(random() % (static_cast<unsigned>(max) + 1));
    };
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                image(x, y)[c] = value(false);
                blurred(x, y)[c] = value(false);
            }
            mask(x, y) = value(true);
            // Whole groups (of four, eight and sixteen) and single pixels
            // with nothing blurred in.
            blurred_mask(x, y) =
                (x / 4 == 2 || x / 8 == 3 || x / 16 == 3 || x % 7 == 3) ? Component<L>(0) : value(true);
            // Neither x = 20 nor x = 5 falls on a zero set above, so a single lane has to be left
            // alone in a group that otherwise mixes. Just floats can hold these values.
            if constexpr (std::is_same_v<Component<L>, float>) {
                if (x == 20) blurred_mask(x, y) = std::numeric_limits<float>::quiet_NaN();
                if (x == 5) blurred_mask(x, y) = -0.25f;
            }
        }
    // The reference reads from image and writes to its own copy, and the mixer works in another.
    // That leaves image as the unchanged input of both.
    auto expected = image;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                expected(x, y)[c] = mixed_component<L>(static_cast<float>(image(x, y)[c]),
                                                       static_cast<float>(blurred(x, y)[c]),
                                                       static_cast<float>(mask(x, y)),
                                                       static_cast<float>(blurred_mask(x, y)));
    auto mixed = image;
    qd_test::Cpu_Render render;
    qd::Kernel_Post_Blur_Mixin<L, Implementation_Cpu> mixer;
    mixer.in = {mixed.view, blurred.view, mask.view, blurred_mask.view};
    mixer.run(render.context());
    // No tolerance is given: the vector code must match the single steps to the last bit, floats
    // included.
    EXPECT_EQ(mixed.pixel_bytes(), expected.pixel_bytes()) << type;
}

TEST_P(Post_Blur_Mixin_On_Each_Set, MixesEveryPixelOfARowAsTheSingleStepsDo) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    // The scope is a named object so that its limit on the dispatch lasts until the end of the
    // test. The record is taken after the skip and before the mixes, so that the check at the end
    // looks at the sets these runs used.
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    qd_test::for_each_host_layer([]<class L>(const char* type) { expect_every_pixel_mixed_as_the_single_steps_do<L>(type); });
    qd_test::expect_ran_no_wider_than(set, "the mixer");
}

// As the single steps with the mask scaled beforehand: clamped to 0 .. max,
// integers rounded half up. Rows longer than a run of the mixer's stack
// with a remainder; masters that cut, keep the mask and take it past its
// range; on the set the dispatch allows now.
template <class L>
void expect_mask_scaled_by_master(const char* type) {
    using Plane = qd::Plane_Of<L>;
    constexpr float max = qd::Pixel_Traits<typename L::core_type>::max_value;
    // Groups of four or eight leave 1 pixel of the 601 over, and groups of sixteen leave 9.
    const std::int64_t width = 601, height = 3;
    std::mt19937 random(9);
    auto value = [&]() -> Component<L> {
        if constexpr (std::is_same_v<Component<L>, float>)
            return static_cast<float>(random() % 1001) / 1000.0f;
        else
            return static_cast<Component<L>>(random() % (static_cast<unsigned>(max) + 1));
    };
    qd_test::Image<L> image(width, height), blurred(width, height);
    qd_test::Image<Plane> mask(width, height), blurred_mask(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                image(x, y)[c] = value();
                blurred(x, y)[c] = value();
            }
            mask(x, y) = value();
            // Single zeros at every ninth pixel move through the lanes from group to group, so
            // each lane position meets one.
            blurred_mask(x, y) = x % 9 == 4 ? Component<L>(0) : value();
        }
    // A mask of 200 in 8 bits becomes 380 at 1.9 and is held at 255, while at -2 it falls below
    // zero and is held at 0. The blurred mask is not scaled.
    for (float master : {0.0f, 0.3f, 1.0f, 1.9f, -2.0f}) {
        auto scaled = mask;
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x) {
                // In single precision, as the amount has always been made.
                const float v = std::clamp(static_cast<float>(mask(x, y)) * master, 0.0f, max);
                // The clamped value is not negative, so adding a half and cutting off the fraction
                // rounds half up: a mask of 99 at 0.3 is 29.7 and becomes 30. Floats stay
                // unrounded.
                if constexpr (std::is_same_v<Component<L>, float>)
                    scaled(x, y) = v;
                else
                    scaled(x, y) = static_cast<Component<L>>(static_cast<int>(v + 0.5f));
            }
        auto expected = image;
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    expected(x, y)[c] = mixed_component<L>(
                        static_cast<float>(image(x, y)[c]), static_cast<float>(blurred(x, y)[c]),
                        static_cast<float>(scaled(x, y)), static_cast<float>(blurred_mask(x, y)));
        qd_test::Cpu_Render render;
        auto mixed = image;
        qd::Kernel_Post_Blur_Mixin<L, Implementation_Cpu> mixer;
        // The mixer gets the mask unscaled together with the master, whereas the reference was
        // given the scaled plane. Equal bytes mean that scaling on the way matches scaling
        // beforehand.
        mixer.in = {mixed.view, blurred.view, mask.view, blurred_mask.view, master};
        mixer.run(render.context());
        EXPECT_EQ(mixed.pixel_bytes(), expected.pixel_bytes()) << type << " master " << master;
        // A master of 0 makes both g and amount zero, so the change is zero too. This checks the
        // reference against the input; the comparison above carries the result over to the mixer.
        if (master == 0.0f) {
            EXPECT_EQ(expected.pixel_bytes(), image.pixel_bytes()) << type;
        }
    }
}

TEST_P(Post_Blur_Mixin_On_Each_Set, ScalesTheMaskByMasterAsItMixes) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    qd_test::for_each_host_layer([]<class L>(const char* type) { expect_mask_scaled_by_master<L>(type); });
    qd_test::expect_ran_no_wider_than(set, "the mixer");
}

// A full mask and a blurred value of 0.75 would visibly move the pixel if it were mixed. 0.25 has
// an exact float form, so plain equality is enough.
TEST(PostBlurMixin, FloatBlurredMaskThatIsNegativeOrNotANumberLeavesThePixel) {
    for (float w : {-0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        One_Pixel<qd::Layer_Argb_32f> pixel(0.25, 0.75, 1.0, 0.0);
        pixel.blurred_mask(0, 0) = w;
        pixel.run();
        for (int c = 0; c < 4; ++c) EXPECT_EQ(pixel.image(0, 0)[c], 0.25f) << w;
    }
}

// With ten checks let through, the abort comes only if the mixer keeps checking as it works
// through its 50 rows; one check at the start and one at the end would not reach the limit.
TEST(PostBlurMixin, StopRequestEndsTheMixWithAbort) {
    qd_test::Image<qd::Layer_Bgra_8u> image(4, 50);
    qd_test::Image<qd::Layer<unsigned char>> plane(4, 50);
    qd_test::Cpu_Render render;
    render.threads = 1;
    render.stop_after = 10;
    qd::Kernel_Post_Blur_Mixin<qd::Layer_Bgra_8u, Implementation_Cpu> mixer;
    mixer.in = {image.view, image.view, plane.view, plane.view};
    EXPECT_THROW(mixer.run(render.context()), qd::Exception_Abort);
}

} // namespace
