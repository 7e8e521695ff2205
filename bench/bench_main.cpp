// The benchmarks' main: Google Benchmark's, with --isa=widest|avx2|baseline,
// which holds the kernels to that instruction set for the whole run, as the
// cross-set tests do, so that a processor with AVX-512 measures the AVX2 and
// baseline copies too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "kernels/isa/dispatch.h"

int main(int argc, char** argv) {
    // The set named by --isa, or none for the widest the processor has.
    bool holding = false;
    qd::simd::Set held = qd::simd::Set::avx512;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.rfind("--isa=", 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string_view name = argument.substr(6);
        if (name == "widest") {
            holding = false;
        } else if (name == "avx2" || name == "baseline") {
            const qd::simd::Set set = name == "avx2" ? qd::simd::Set::avx2 : qd::simd::Set::baseline;
            if (qd::simd::processor().widest < set) {
                std::fprintf(stderr, "%s: --isa=%s: this processor lacks %s\n", argv[0], name.data(), name.data());
                return 1;
            }
            held = set;
            holding = true;
        } else {
            std::fprintf(stderr, "%s: --isa=%s: expected widest, avx2 or baseline\n", argv[0], name.data());
            return 1;
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    std::optional<qd::simd::Set_Limit_Scope> limit;
    if (holding) limit.emplace(held);
    benchmark::AddCustomContext("isa", qd::simd::name_of(qd::simd::allowed()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
