// The vocabulary's small table reads, lists of a mask's lanes, split of
// four-float pixels and reciprocal estimates, on each instruction set,
// against what one value at a time gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/finite_limits.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/estimates.h"
#include "kernels/isa/isa.h"
#include "kernels/isa/lane_lists.h"
#include "kernels/isa/pixels.h"
#include "kernels/isa/tables.h"
#include "kernels/simd_math.h"
#include "tests/kernels/instruction_sets.h"

namespace lane_operations {
#define QD_ISA_ENGINE "tests/kernels/isa/lane_operations_engine.h"
#include "kernels/isa/copies.h"
} // namespace lane_operations

namespace {

using qd::simd::Set;

class Lane_Operations_On_Each_Set : public testing::TestWithParam<Set> {};

// Entries of distinct bits (for floats, some of them no number, with their
// payloads), read at both ends of the table in every lane and at random
// places; every entry must arrive bit for bit.
template <int Registers, class T>
void expect_small_table_reads(int width) {
    const std::int64_t entries = Registers == 0 ? 1000 : Registers * width;
    std::mt19937 random(static_cast<unsigned>(5 + Registers));
    std::vector<T> table(static_cast<std::size_t>(entries));
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::uint32_t bits = i % 7 == 3 ? 0x7f800001u + static_cast<std::uint32_t>(i) : 0x3f000000u + 977u * i;
        table[static_cast<std::size_t>(i)] = std::bit_cast<T>(bits);
    }
    std::vector<std::int32_t> index(256);
    for (auto& i : index) i = static_cast<std::int32_t>(random() % static_cast<unsigned>(entries));
    for (int k = 0; k < 16; ++k) {
        index[static_cast<std::size_t>(k)] = k % 2 == 0 ? 0 : static_cast<std::int32_t>(entries - 1);
        index[static_cast<std::size_t>(16 + k)] = static_cast<std::int32_t>(entries - 1 - k % entries);
        index[static_cast<std::size_t>(32 + k)] = static_cast<std::int32_t>(k % entries);
    }
    std::vector<T> out(index.size());
    QD_ISA_CALL(lane_operations, read_small_table<Registers, T>)(table.data(), index.data(), out.data(),
                                                                  static_cast<std::int64_t>(index.size()));
    for (std::size_t i = 0; i < index.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(table[static_cast<std::size_t>(index[i])]))
            << Registers << " registers, " << (std::is_same_v<T, float> ? "floats" : "words") << ", lane " << i
            << ", index " << index[i];
}

// Every count of registers the sets read by permutes or from memory, floats
// and words alike.
TEST_P(Lane_Operations_On_Each_Set, SmallTableReadsGiveTheEntryAtEveryLaneBitForBit) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    const int width = QD_ISA_CALL(lane_operations, copy_width)();
    expect_small_table_reads<0, float>(width);
    expect_small_table_reads<1, float>(width);
    expect_small_table_reads<2, float>(width);
    expect_small_table_reads<4, float>(width);
    expect_small_table_reads<8, float>(width);
    expect_small_table_reads<0, std::int32_t>(width);
    expect_small_table_reads<1, std::int32_t>(width);
    expect_small_table_reads<2, std::int32_t>(width);
    expect_small_table_reads<4, std::int32_t>(width);
    expect_small_table_reads<8, std::int32_t>(width);
}

// No lane, each lane alone, every lane and random masks: the bits, the
// lanes' numbers and values in order, their count, and nothing written past
// W entries.
TEST_P(Lane_Operations_On_Each_Set, LaneListsNameTheLanesAMaskSetsInOrder) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    const int width = QD_ISA_CALL(lane_operations, copy_width)();
    std::vector<unsigned> patterns = {0u, (1u << width) - 1u};
    for (int l = 0; l < width; ++l) patterns.push_back(1u << l);
    std::mt19937 random(9);
    for (int k = 0; k < 40; ++k) patterns.push_back(static_cast<unsigned>(random()) & ((1u << width) - 1u));
    float v[16];
    for (int l = 0; l < 16; ++l) v[l] = std::bit_cast<float>(0x7fc00010u + static_cast<std::uint32_t>(l));
    for (const unsigned pattern : patterns) {
        std::int32_t mask[16];
        for (int l = 0; l < 16; ++l) mask[l] = (pattern >> l) & 1u ? -1 : 0;
        constexpr std::int32_t guard = 12345;
        std::int32_t indices[17];
        float values[17];
        for (int l = 0; l < 17; ++l) indices[l] = guard, values[l] = -1.0f;
        int index_count = -1, value_count = -1;
        const unsigned bits =
            QD_ISA_CALL(lane_operations, list_lanes)(mask, v, 1000, indices, index_count, values, value_count);
        ASSERT_EQ(bits, pattern);
        ASSERT_EQ(index_count, std::popcount(pattern)) << "mask " << pattern;
        ASSERT_EQ(value_count, std::popcount(pattern)) << "mask " << pattern;
        int n = 0;
        for (int l = 0; l < width; ++l) {
            if (((pattern >> l) & 1u) == 0) continue;
            EXPECT_EQ(indices[n], 1000 + l) << "mask " << pattern << ", entry " << n;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(values[n]), std::bit_cast<std::uint32_t>(v[l]))
                << "mask " << pattern << ", entry " << n;
            ++n;
        }
        EXPECT_EQ(indices[width], guard);
        EXPECT_EQ(values[width], -1.0f);
    }
}

// Random bits in every component, some of them no number: each component
// arrives in its own vector, in pixel order, bit for bit.
TEST_P(Lane_Operations_On_Each_Set, FourFloatPixelsSplitIntoTheirComponentsBitForBit) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    constexpr std::int64_t n = 64;
    std::vector<float> pixels(4 * n);
    std::mt19937 random(13);
    for (auto& p : pixels) p = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    pixels[1] = std::bit_cast<float>(0x7f800123u);
    std::vector<float> c[4];
    float* components[4];
    for (int k = 0; k < 4; ++k) {
        c[k].assign(n, 0.0f);
        components[k] = c[k].data();
    }
    QD_ISA_CALL(lane_operations, split_float_pixels)(pixels.data(), n, components);
    for (std::int64_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(c[k][static_cast<std::size_t>(i)]),
                      std::bit_cast<std::uint32_t>(pixels[static_cast<std::size_t>(4 * i + k)]))
                << "pixel " << i << ", component " << k;
}

// Positive floats whose reciprocals are normal, over the whole range, and
// every 31st step of the mantissa at one exponent: each estimate within
// 1.5 x 2^-12 of the reciprocal.
TEST_P(Lane_Operations_On_Each_Set, ReciprocalEstimatesLieWithinTheirBound) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    std::vector<float> v;
    for (std::uint32_t bits = 0x00800000u; bits < 0x7e800000u; bits += 0x1357u) v.push_back(std::bit_cast<float>(bits));
    for (std::uint32_t m = 0; m < (1u << 23); m += 31) v.push_back(std::bit_cast<float>(0x3f800000u | m));
    while (v.size() % 16 != 0) v.push_back(1.0f);
    std::vector<float> out(v.size());
    QD_ISA_CALL(lane_operations, estimate_reciprocals)(v.data(), out.data(), static_cast<std::int64_t>(v.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i]) * v[i] - 1.0));
    EXPECT_LE(worst, 1.5 * std::ldexp(1.0, -12));
}

// The sum the multiplying units give is the sum, rounded as + rounds it:
// over finite floats of every magnitude and sign (whole numbers, numbers
// that cancel, that round, below the normal range and near the top).
TEST_P(Lane_Operations_On_Each_Set, AddingOnTheMultipliersGivesTheSumBitForBit) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    std::mt19937 random(23);
    std::vector<float> a, b;
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 255.0f, 1048575.0f, 16777216.0f, 1e-40f, -1e-40f,
                              3.4e38f, -3.4e38f, 0.1f, 1.0f / 3.0f};
    for (const float x : specials)
        for (const float y : specials) {
            a.push_back(x);
            b.push_back(y);
        }
    while (a.size() % 64 != 0 || a.size() < 4096) {
        const auto bits = static_cast<std::uint32_t>(random());
        float x = std::bit_cast<float>(bits & 0xff7fffffu);
        float y = random() % 4 == 0 ? -x * (1.0f + std::ldexp(static_cast<float>(random() % 64), -20))
                                    : std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0xff7fffffu);
        if (random() % 4 == 0) {
            x = static_cast<float>(random() % 1000000);
            y = static_cast<float>(random() % 256);
        }
        a.push_back(x);
        b.push_back(y);
    }
    std::vector<float> out(a.size());
    QD_ISA_CALL(lane_operations, add_on_multipliers)(a.data(), b.data(), out.data(),
                                                     static_cast<std::int64_t>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        const volatile float sum = a[i] + b[i];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(static_cast<float>(sum)))
            << a[i] << " + " << b[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, Lane_Operations_On_Each_Set, testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());

} // namespace
