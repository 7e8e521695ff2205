// The CPU kernel base: the run that every kernel and effect goes through.
#include "kernels/kernel.h"

#include <memory>

namespace qd {

void Kernel_Implementation<Implementation_Cpu>::run(Render_Context rc) {
    // A stop requested before the run opens no entry and runs nothing.
    rc.abort_check();
    // The entry closes when it goes out of scope, on every path; after a
    // failure its workload stays 0.
    std::shared_ptr<Timing_Table::Scope_Timer> entry = rc.timing_entry(name(), 0);
    execute(rc);
    const std::int64_t bytes = work_size();
    if (entry) entry->set_workload(bytes);
}

std::int32_t Kernel_Implementation<Implementation_Cpu>::reserved() { return 0; }

std::string Kernel_Implementation<Implementation_Cpu>::name() { return "kernel without a name"; }

std::int64_t Kernel_Implementation<Implementation_Cpu>::work_size() { return 0; }

} // namespace qd
