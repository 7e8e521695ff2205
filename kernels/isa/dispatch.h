// The one place that asks the processor which instruction sets it runs, and
// the choice of the set a kernel's copies run with: the widest the processor
// has, unless a test holds the kernels to a narrower one for a while.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "kernels/isa/marks.h"

namespace qd::simd {

// The instruction sets a kernel has copies for, narrowest first.
enum class Set : std::uint8_t { baseline = 0, avx2 = 1, avx512 = 2 };
inline constexpr int set_count = 3;

inline constexpr const char* name_of(Set set) {
    return set == Set::avx512 ? "avx512" : set == Set::avx2 ? "avx2" : "baseline";
}

// What this processor runs, asked once per process.
struct Processor {
    Set widest = Set::baseline;
    bool byte_permutes = false; // AVX-512 with the byte permutes of VBMI
};

inline const Processor& processor() {
    static const Processor answer = [] {
        Processor p;
#if QD_ISA_X86 && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        // The AVX2 set takes the fused multiply-add that came with it.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) p.widest = Set::avx2;
        if (p.widest == Set::avx2 && __builtin_cpu_supports("avx512f")) p.widest = Set::avx512;
        p.byte_permutes = p.widest == Set::avx512 && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
#endif
        return p;
    }();
    return answer;
}

// The widest set the kernels may use now: the processor's, lowered for as
// long as a Set_Limit_Scope lives.
inline std::atomic<Set>& set_limit() {
    static std::atomic<Set> limit{Set::avx512};
    return limit;
}

inline constexpr Set narrower_of(Set a, Set b) { return a < b ? a : b; }

// The set a copy runs with: the processor's widest, held to the limit and to
// the widest the caller has a copy for (or wants for this input).
inline Set allowed(Set cap = Set::avx512) {
    return narrower_of(narrower_of(processor().widest, set_limit().load(std::memory_order_relaxed)), cap);
}

// Whether the byte permutes may run: the AVX-512 set is allowed and the
// processor has them.
inline bool byte_permutes_allowed() { return allowed() == Set::avx512 && processor().byte_permutes; }

// Holds the kernels to at most `set` for its lifetime (the tests run each
// set this way on a processor that has a wider one). Scopes nest.
class Set_Limit_Scope {
public:
    explicit Set_Limit_Scope(Set set) : before(set_limit().load()) { set_limit().store(narrower_of(before, set)); }
    ~Set_Limit_Scope() { set_limit().store(before); }
    Set_Limit_Scope(const Set_Limit_Scope&) = delete;
    Set_Limit_Scope& operator=(const Set_Limit_Scope&) = delete;

private:
    Set before;
};

// The baseline code on any processor, and AVX2 at the most: the two limits
// the cross-set tests and the benchmarks' --isa name.
struct Baseline_Scope : Set_Limit_Scope {
    Baseline_Scope() : Set_Limit_Scope(Set::baseline) {}
};
struct Avx2_Only_Scope : Set_Limit_Scope {
    Avx2_Only_Scope() : Set_Limit_Scope(Set::avx2) {}
};

// The sets whose copies have run since the record was last taken, one bit
// per set. The dispatch sets a bit only when it is not set yet, so that the
// workers share the record's line for reading and the record costs nothing
// in a render.
inline std::atomic<unsigned>& ran_record() {
    static std::atomic<unsigned> record{0};
    return record;
}
inline void note_ran(Set set) {
    const unsigned bit = 1u << static_cast<unsigned>(set);
    std::atomic<unsigned>& record = ran_record();
    if ((record.load(std::memory_order_relaxed) & bit) == 0) record.fetch_or(bit, std::memory_order_relaxed);
}
// The record since it was last taken, cleared.
inline unsigned take_ran_record() { return ran_record().exchange(0); }

// Runs the copy of the allowed set (see QD_ISA_CALL).
template <class Baseline, class Avx2, class Avx512>
struct Copy_Choice {
    Set cap;
    Baseline baseline;
    Avx2 avx2;
    Avx512 avx512;

    template <class... Args>
    QD_SIMD_INLINE decltype(auto) operator()(Args&&... args) const {
        const Set set = allowed(cap);
        note_ran(set);
        if (set == Set::avx512) return avx512(std::forward<Args>(args)...);
        if (set == Set::avx2) return avx2(std::forward<Args>(args)...);
        return baseline(std::forward<Args>(args)...);
    }
};
template <class Baseline, class Avx2, class Avx512>
QD_SIMD_INLINE Copy_Choice<Baseline, Avx2, Avx512> choose_copy(Set cap, Baseline b, Avx2 a2, Avx512 a5) {
    return {cap, b, a2, a5};
}

} // namespace qd::simd

// QD_ISA_CALL(copies, function)(arguments...) calls the function of the
// copies that kernels/isa/copies.h made in namespace `copies`, in the copy of
// the set allowed now; QD_ISA_CALL_UP_TO(cap, copies, function) no wider
// than `cap` (for inputs a wider copy does not take). `function` may carry
// template arguments.
#define QD_ISA_COPY_OF(copies, set, ...)                                                    \
    [](auto&&... qd_isa_arguments) -> decltype(auto) {                                     \
        return copies::set::__VA_ARGS__(static_cast<decltype(qd_isa_arguments)>(qd_isa_arguments)...); \
    }
#define QD_ISA_CALL_UP_TO(cap, copies, ...)                                                               \
    ::qd::simd::choose_copy((cap), QD_ISA_COPY_OF(copies, baseline, __VA_ARGS__),                         \
                            QD_ISA_COPY_OF(copies, avx2, __VA_ARGS__), QD_ISA_COPY_OF(copies, avx512, __VA_ARGS__))
#define QD_ISA_CALL(copies, ...) QD_ISA_CALL_UP_TO(::qd::simd::Set::avx512, copies, __VA_ARGS__)
