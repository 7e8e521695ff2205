// The instruction-set vocabulary: the dispatch runs the copy of the set each
// scope allows and records it, and each set's table reads and 16-bit pixel
// splits give what one value at a time gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernels/isa/engines.h"
#include "kernels/isa/pixels.h"
#include "kernels/isa/tables.h"
#include "kernels/finite_limits.h"
#include "kernels/simd_math.h"
#include "tests/kernels/instruction_sets.h"

namespace probe {
// Each function of the probe engine gets one copy per instruction set in this namespace, which the
// tests call through QD_ISA_CALL.
#define QD_ISA_ENGINE "tests/kernels/isa/probe_engine.h"
#include "kernels/isa/copies.h"
} // namespace probe

namespace probe_up_to_avx2 {
// The same engine again under a second namespace, so both builds can live in one program. The cap
// must be defined before the include, as it decides which copies are made.
#define QD_ISA_ENGINE "tests/kernels/isa/probe_engine.h"
#define QD_ISA_ENGINE_UP_TO_AVX2
#include "kernels/isa/copies.h"
} // namespace probe_up_to_avx2

namespace {

using qd::simd::Set;
using qd_test::Set_Name;

// The number of 32-bit lanes in a vector: 512 / 32 = 16, 256 / 32 = 8, and 4 for the baseline.
constexpr int width_of(Set set) { return set == Set::avx512 ? 16 : set == Set::avx2 ? 8 : 4; }

// Expects no limit to be in force when it starts; a scope still alive from elsewhere would fail
// the first check.
TEST(Dispatch, ScopesNestAndRestoreTheLimit) {
    const Set widest = qd::simd::processor().widest;
    EXPECT_EQ(qd::simd::allowed(), widest);
    {
        const qd::simd::Set_Limit_Scope avx2(qd::simd::Set::avx2);
        // The limit is a ceiling, not a choice: a processor with only the baseline stays at the
        // baseline here.
        EXPECT_EQ(qd::simd::allowed(), qd::simd::narrower_of(widest, Set::avx2));
        {
            const qd::simd::Baseline_Scope baseline;
            EXPECT_EQ(qd::simd::allowed(), Set::baseline);
            // A wider scope inside a narrower one widens nothing.
            const qd::simd::Avx2_Only_Scope again;
            EXPECT_EQ(qd::simd::allowed(), Set::baseline);
        }
        // Both inner scopes have ended, and the limit is AVX2 again rather than the processor's
        // widest, so a scope puts back what it found instead of clearing the limit.
        EXPECT_EQ(qd::simd::allowed(), qd::simd::narrower_of(widest, Set::avx2));
    }
    EXPECT_EQ(qd::simd::allowed(), widest);
}

TEST(Dispatch, TheBytePermutesRunOnlyWhereAvx512Is) {
    {
        const qd::simd::Set_Limit_Scope avx2(qd::simd::Set::avx2);
        EXPECT_FALSE(qd::simd::byte_permutes_allowed());
    }
    {
        const qd::simd::Baseline_Scope baseline;
        EXPECT_FALSE(qd::simd::byte_permutes_allowed());
    }
    // Without a scope the answer is the processor's own, which may also be no.
    EXPECT_EQ(qd::simd::byte_permutes_allowed(), qd::simd::processor().byte_permutes);
}

class Each_Set : public testing::TestWithParam<Set> {};

TEST_P(Each_Set, TheDispatchRunsThatSetsCopyAndRecordsIt) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    // Empties the record, so that what is taken below comes from this test's calls alone.
    qd::simd::take_ran_record();
    EXPECT_EQ(QD_ISA_CALL(probe, copy_set)(), set);
    EXPECT_EQ(QD_ISA_CALL(probe, copy_width)(), width_of(set));
    // Two calls on the same set leave one bit, as the record holds which sets ran and not how
    // often.
    EXPECT_EQ(qd::simd::take_ran_record(), 1u << static_cast<unsigned>(set));
}

TEST_P(Each_Set, ACopyCappedByItsCallerOrItsEngineRunsNoWiderThanTheCap) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    // The cap and the scope both bind: under AVX-512 this gives AVX2, under the baseline it stays
    // the baseline.
    EXPECT_EQ(QD_ISA_CALL_UP_TO(Set::avx2, probe, copy_set)(), qd::simd::narrower_of(set, Set::avx2));
    EXPECT_EQ(QD_ISA_CALL_UP_TO(Set::baseline, probe, copy_set)(), Set::baseline);
    // An engine without an AVX-512 copy answers with its AVX2 copy.
    EXPECT_EQ(QD_ISA_CALL(probe_up_to_avx2, copy_set)(), qd::simd::narrower_of(set, Set::avx2));
    const unsigned ran = qd::simd::take_ran_record();
    // The mask keeps the bits above the set's own. For a set numbered 1, (2 << 1) - 1 = 3 covers
    // bits 0 and 1, and any higher bit left over is a set that was too wide. This relies on wider
    // sets having larger numbers.
    EXPECT_EQ(ran & ~((2u << static_cast<unsigned>(set)) - 1), 0u) << "a set wider than " << qd::simd::name_of(set);
}

// N is the table size given to the reader at compile time, 0 in the calls that give none; entries
// is the actual size. It must be at least 16, or the indices counted down from the end would go
// negative.
template <std::int64_t N>
void expect_table_reads(std::int64_t entries) {
    std::vector<float> table(static_cast<std::size_t>(entries));
    // Every entry is different and exact as a float, so a read from the wrong place can't give the
    // right value.
    for (std::int64_t i = 0; i < entries; ++i) table[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i) * 1.25f;
    std::mt19937 random(7);
    std::vector<std::int32_t> index(256);
    for (auto& i : index) i = static_cast<std::int32_t>(random() % static_cast<unsigned>(entries));
    // Both ends of the table, in lanes of every position of a vector.
    for (int k = 0; k < 16; ++k) {
        index[static_cast<std::size_t>(k)] = k % 2 == 0 ? 0 : static_cast<std::int32_t>(entries - 1);
        // The next 16 lanes walk down from the last entry: 255, 254 and so on to 240 for a table
        // of 256.
        index[static_cast<std::size_t>(16 + k)] = static_cast<std::int32_t>(entries - 1 - k);
    }
    // No entry is below 0.5, so a lane never written shows as -1.
    std::vector<float> out(index.size(), -1.0f);
    QD_ISA_CALL(probe, read_table<N>)(table.data(), index.data(), out.data(), static_cast<std::int64_t>(index.size()));
    for (std::size_t i = 0; i < index.size(); ++i)
        ASSERT_EQ(out[i], table[static_cast<std::size_t>(index[i])]) << "lane " << i << ", index " << index[i];
}

TEST_P(Each_Set, TableReadsGiveTheEntryAtEveryLane) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    // 256 entries: permutes on AVX-512; other sizes: gathers.
    expect_table_reads<256>(256);
    expect_table_reads<0>(1000);
    // The last index, 65536, needs 17 bits; a read that cut indices to 16 would land on entry 0.
    expect_table_reads<0>(65537);
}

TEST_P(Each_Set, SixteenBitPixelsSplitIntoTheirStoredComponentsAndJoinBack) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    constexpr std::int64_t n = 64;
    std::vector<std::uint16_t> pixels(4 * n);
    std::mt19937 random(11);
    for (auto& p : pixels) p = static_cast<std::uint16_t>(random());
    // Both values have the top bit set: widened as signed they would arrive as -1 and -32768
    // instead of 65535 and 32768.
    pixels[0] = 0xffff;
    pixels[5] = 0x8000;
    std::vector<std::int32_t> c[4];
    std::int32_t* components[4];
    for (int k = 0; k < 4; ++k) {
        c[k].assign(n, -1);
        components[k] = c[k].data();
    }
    for (const bool stream : {false, true}) {
        // Streaming stores want a whole vector's boundary.
        alignas(64) std::uint16_t again[4 * n] = {};
        // The output starts zeroed in each round, so the streamed pass can't succeed on pixels
        // left by the stored one.
        QD_ISA_CALL(probe, split_and_join)(pixels.data(), n, components, again, stream);
        for (std::int64_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(c[k][static_cast<std::size_t>(i)], pixels[static_cast<std::size_t>(4 * i + k)])
                    << "pixel " << i << ", component " << k;
        // Compares all 512 bytes, which sizeof gives only because the output is an array and not a
        // pointer.
        EXPECT_EQ(std::memcmp(again, pixels.data(), sizeof again), 0) << (stream ? "streamed" : "stored");
    }
}

TEST_P(Each_Set, LaneStepsGiveWhatOneFloatGets) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    // Inside and outside the arc cosine's domain and the fast sine's range,
    // beyond the combinable bound, and no number.
    std::vector<float> x = {0.0f, -0.0f, 0.5f, -0.75f, 1.0f, -1.0f, 1.5f, 200.0f, -3e5f, 1e30f, -3e38f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-4.0f, 4.0f);
    while (x.size() % 16 != 0 || x.size() < 64) x.push_back(spread(random));
    // The 13 chosen values are filled up with random ones to 64, a multiple of every set's width,
    // so the lanes need no tail.
    const std::size_t n = x.size();
    std::vector<float> arc(n), sine(n), cosine(n), held(n);
    QD_ISA_CALL(probe, lane_steps)(x.data(), arc.data(), sine.data(), cosine.data(), held.data(),
                                   static_cast<std::int64_t>(n));
    // Compares bits, so that NaN results can match and 0 is told from -0.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t i = 0; i < n; ++i) {
        float s = 0.0f, c = 0.0f;
        qd::simd::sincos_one(x[i], s, c);
        // EXPECT rather than ASSERT lets one run list every input and step that differs.
        EXPECT_TRUE(same(arc[i], qd::simd::acos_one(x[i]))) << "acos of " << x[i];
        EXPECT_TRUE(same(sine[i], s)) << "sine of " << x[i];
        EXPECT_TRUE(same(cosine[i], c)) << "cosine of " << x[i];
        EXPECT_TRUE(same(held[i], qd::combinable(x[i]))) << "held " << x[i];
    }
}

// Every TEST_P of this fixture runs once per set, so a new one needs only the same skip and scope
// at its start.
INSTANTIATE_TEST_SUITE_P(Sets, Each_Set, testing::ValuesIn(qd_test::every_set), Set_Name());

} // namespace
