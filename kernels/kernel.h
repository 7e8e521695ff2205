// The kernel base: every image operation of a render (and each plug-in's
// effect) is a named kernel with a work size and an execute operation; the
// CPU base wraps execute with a stop check and a timing entry.
#pragma once

#include <cstdint>
#include <string>

#include "base/after_effects/render_context.h"

namespace qd {

// Tag of the CPU implementation; the last template argument of every kernel.
struct Implementation_Cpu {};

class Kernel {
public:
    virtual ~Kernel() = default;
    // Stop check, timing entry, execute, workload.
    virtual void run(Render_Context rc) = 0;
    // Nothing overrides or calls it.
    virtual std::int32_t reserved() = 0;
    virtual std::string name() = 0;
    // Bytes read and written, reported as the timing entry's workload.
    virtual std::int64_t work_size() = 0;
    virtual void execute(Render_Context rc) = 0;
};

template <class Implementation>
class Kernel_Implementation;

template <>
class Kernel_Implementation<Implementation_Cpu> : public Kernel {
public:
    void run(Render_Context rc) override;
    std::int32_t reserved() override;
    std::string name() override;
    std::int64_t work_size() override;
};

} // namespace qd
