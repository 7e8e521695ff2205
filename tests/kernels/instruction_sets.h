// The instruction sets a kernel test runs the rows on: the widest this
// processor has, AVX2 alone where it has AVX-512 too, and the baseline code.
#pragma once

#include <optional>

#include "kernels/isa/isa.h"

namespace qd_test {

enum class Instruction_Set { widest, avx2, baseline };
inline constexpr Instruction_Set instruction_sets[] = {Instruction_Set::widest, Instruction_Set::avx2,
                                                       Instruction_Set::baseline};

inline const char* name_of(Instruction_Set set) {
    return set == Instruction_Set::widest ? "widest" : set == Instruction_Set::avx2 ? "avx2 only" : "baseline";
}

// Holds the kernels to an instruction set for its lifetime.
struct Instruction_Set_Scope {
    explicit Instruction_Set_Scope(Instruction_Set set) {
        if (set == Instruction_Set::avx2) avx2.emplace();
        if (set == Instruction_Set::baseline) baseline.emplace();
    }
    std::optional<qd::simd::Avx2_Only_Scope> avx2;
    std::optional<qd::simd::Baseline_Scope> baseline;
};

} // namespace qd_test
