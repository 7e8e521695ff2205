// The byte tables of runs of 8-bit pixels: every component through its own
// table, or red, green and blue through one, as many leading bytes as the
// byte permutes take where the dispatch allows them and none elsewhere, and
// nothing past them written.
#include "kernels/byte_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/kernels/instruction_sets.h"

namespace {

using qd::simd::Set;

class Byte_Lookup_On_Each_Set : public ::testing::TestWithParam<Set> {};
INSTANTIATE_TEST_SUITE_P(Sets, Byte_Lookup_On_Each_Set, ::testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());

TEST_P(Byte_Lookup_On_Each_Set, TakesEachByteThroughItsComponentsTableAndLeavesTheRest) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    std::mt19937 random(5);
    std::vector<unsigned char> table[4];
    for (auto& t : table) {
        t.resize(256);
        for (auto& entry : t) entry = static_cast<unsigned char>(random());
    }
    const unsigned char* own[4] = {table[0].data(), table[1].data(), table[2].data(), table[3].data()};
    // Alpha apart, the colour components through one table: the permutes'
    // shortcut for a curve of the colours alone.
    const unsigned char* shared[4] = {table[0].data(), table[1].data(), table[1].data(), table[1].data()};
    // Where the permutes may run, whole blocks of 64 bytes; the sanitizer
    // builds leave every byte to the caller.
    const bool permutes = QD_ISA_BYTE_TABLES && qd::simd::byte_permutes_allowed();
    EXPECT_EQ(permutes, QD_ISA_BYTE_TABLES && set == Set::avx512 && qd::simd::processor().byte_permutes);
    for (const auto* tables : {own, shared})
        for (const std::int64_t bytes : {0, 60, 64, 1000}) {
            std::vector<unsigned char> source(static_cast<std::size_t>(bytes) + 1);
            // Every entry of every table, the upper half included.
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(random());
            std::vector<unsigned char> destination(source.size(), 0x5a);
            qd::simd::take_ran_record();
            const std::int64_t done = qd::simd::lookup_bytes(source.data(), destination.data(), bytes, tables);
            EXPECT_EQ(done, permutes ? bytes / 64 * 64 : 0) << bytes;
            EXPECT_EQ(qd::simd::take_ran_record(), permutes ? 1u << static_cast<unsigned>(Set::avx512) : 0u);
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(destination.size()); ++i) {
                const auto at = static_cast<std::size_t>(i);
                const unsigned char want = i < done ? tables[i % 4][source[at]] : 0x5a;
                ASSERT_EQ(destination[at], want) << "byte " << i << " of " << bytes;
            }
        }
}

} // namespace
