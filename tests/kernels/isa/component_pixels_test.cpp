// Each set's Component_Pixels: the pixels of every component type, in both
// orders, give the components that reading them one at a time gives, join
// back to the same bytes, and a plane's levels store as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "kernels/finite_limits.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/pixels.h"
#include "kernels/simd_math.h"
#include "tests/kernels/instruction_sets.h"

namespace component_pixels_probe {
// The copies header compiles the engine named here once per instruction set, so the name must be
// defined before the include. Including it inside a namespace keeps the copies apart from other
// engines', and QD_ISA_CALL later finds them by that namespace's name.
#define QD_ISA_ENGINE "tests/kernels/isa/component_pixels_probe.h"
#include "kernels/isa/copies.h"
} // namespace component_pixels_probe

namespace {

using qd::simd::Set;

// Has to be a multiple of every set's width, because the probe steps W pixels at a time and has no
// tail: 64 is 4 steps of 16 lanes or 16 steps of 4.
constexpr std::int64_t pixel_count = 64;

// Random components: every bit pattern for floats (no numbers and
// infinities among them), the extremes of each type in the first pixels.
template <class T>
std::vector<T> random_pixels(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<T> p(4 * pixel_count);
    for (T& c : p) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        // Copying the bits keeps every pattern possible; converting the word to float would give
        // whole numbers only.
        if constexpr (std::is_same_v<T, float>) std::memcpy(&c, &bits, sizeof c);
        else c = static_cast<T>(bits);
    }
    if constexpr (!std::is_same_v<T, float>) {
        p[0] = 0;
        // The complement is taken as an int, so the cast back is what makes it 255 or 65535. Index
        // 5 is component 1 of pixel 1.
        p[5] = static_cast<T>(~T{});
    }
    return p;
}

// Returns void because ASSERT_EQ needs it; a failure leaves this helper alone, and the calling
// test goes on to the next type.
template <class T>
void expect_pixels_split_and_join(bool reversed) {
    const std::vector<T> pixels = random_pixels<T>(reversed ? 5 : 3);
    std::vector<float> c[4];
    float* components[4];
    for (int k = 0; k < 4; ++k) {
        c[k].assign(pixel_count, -1.0f);
        components[k] = c[k].data();
    }
    std::vector<T> again(pixels.size()), again_up(pixels.size());
    // Which an integer type's join truncates away; floats take it as it is.
    const float fraction = std::is_same_v<T, float> ? 0.0f : 0.5f;
    QD_ISA_CALL(component_pixels_probe, split_and_join_pixels<T>)(pixels.data(), pixel_count, reversed, components,
                                                                 again.data(), again_up.data(), fraction);
    const char* order = reversed ? "reversed" : "stored order";
    for (std::int64_t i = 0; i < pixel_count; ++i)
        for (int k = 0; k < 4; ++k) {
            // Reversed, component 0 is the last one stored: for pixel 2 it is read from index 11
            // instead of 8.
            const T stored = pixels[static_cast<std::size_t>(4 * i + (reversed ? 3 - k : k))];
            const float got = c[k][static_cast<std::size_t>(i)];
            // Floats compare by their bytes, since a NaN never equals itself and 0 equals -0.
            // Integers up to 65535 are exact as floats, so plain equality serves them.
            if constexpr (std::is_same_v<T, float>)
                ASSERT_EQ(std::memcmp(&got, &stored, sizeof got), 0) << order << ", pixel " << i << ", component " << k;
            else
                ASSERT_EQ(got, static_cast<float>(stored)) << order << ", pixel " << i << ", component " << k;
        }
    EXPECT_EQ(std::memcmp(again.data(), pixels.data(), pixels.size() * sizeof(T)), 0) << order;
    // For the integer types a 7 was joined from 7.5 and must come back as 7; rounding to nearest
    // would give 8.
    EXPECT_EQ(std::memcmp(again_up.data(), pixels.data(), pixels.size() * sizeof(T)), 0) << order << ", truncated";
}

template <class T>
void expect_levels_stored() {
    std::mt19937 random(13);
    std::vector<std::int32_t> levels(pixel_count);
    // Keeps each level within T, below 256 or 65536, so storing it loses nothing.
    for (auto& l : levels) l = static_cast<std::int32_t>(random() % (1u << (8 * sizeof(T))));
    levels[1] = static_cast<std::int32_t>(static_cast<T>(~T{}));
    // The one extra element stays 7 unless the last vector's store runs past the plane.
    std::vector<T> plane(pixel_count + 1, 7);
    QD_ISA_CALL(component_pixels_probe, store_plane_levels<T>)(levels.data(), pixel_count, plane.data());
    for (std::int64_t i = 0; i < pixel_count; ++i)
        ASSERT_EQ(plane[static_cast<std::size_t>(i)], levels[static_cast<std::size_t>(i)]) << "pixel " << i;
    EXPECT_EQ(plane.back(), 7) << "past the plane's pixels";
}

class Component_Pixels_On_Each_Set : public testing::TestWithParam<Set> {};

TEST_P(Component_Pixels_On_Each_Set, PixelsSplitIntoTheirComponentsInEitherOrderAndJoinBack) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    for (const bool reversed : {false, true}) {
        expect_pixels_split_and_join<unsigned char>(reversed);
        expect_pixels_split_and_join<unsigned short>(reversed);
        expect_pixels_split_and_join<float>(reversed);
    }
    // Exactly one bit: a call that ran on another set would have added its own.
    EXPECT_EQ(qd::simd::take_ran_record(), 1u << static_cast<unsigned>(set));
}

TEST_P(Component_Pixels_On_Each_Set, APlanesLevelsStoreAsTheyAre) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    expect_levels_stored<unsigned char>();
    expect_levels_stored<unsigned short>();
}

INSTANTIATE_TEST_SUITE_P(Sets, Component_Pixels_On_Each_Set, testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());

} // namespace
