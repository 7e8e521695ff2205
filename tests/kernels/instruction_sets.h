// The instruction sets a kernel test runs the kernels on, each by name: a
// test over the sets is one case per set, and a set this processor lacks is
// a skipped case that names it, never a pass that ran nothing of it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernels/isa/dispatch.h"

namespace qd::simd {
// GoogleTest prints a set by its name.
inline void PrintTo(Set set, std::ostream* out) { *out << name_of(set); }
} // namespace qd::simd

namespace qd_test {

using qd::simd::Set;

// Widest first.
inline constexpr Set every_set[] = {Set::avx512, Set::avx2, Set::baseline};
// The sets wider than the baseline, for tests that compare each with it.
inline constexpr Set wider_sets[] = {Set::avx512, Set::avx2};

inline bool processor_has(Set set) { return set <= qd::simd::processor().widest; }

// Holds the kernels to exactly `set` for its lifetime (on a processor that
// has it).
class Set_Scope {
public:
    explicit Set_Scope(Set set) : limit(set) {}

private:
    qd::simd::Set_Limit_Scope limit;
};

// The name of a case of a test over the sets.
struct Set_Name {
    std::string operator()(const testing::TestParamInfo<Set>& info) const { return qd::simd::name_of(info.param); }
};

} // namespace qd_test

// Skips the case, naming the set, when this processor lacks it.
#define QD_SKIP_WITHOUT(set)                                                                               \
    if (!::qd_test::processor_has(set))                                                                    \
    GTEST_SKIP() << "needs " << ::qd::simd::name_of(set) << ", which this processor lacks"
