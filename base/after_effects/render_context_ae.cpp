// The CPU binding of the render context.
#include "base/after_effects/render_context_ae.h"

#include <memory>
#include <string>
#include <utility>

#include "base/after_effects/host_memory.h"
#include "base/after_effects/parallel_for.h"
#include "base/system_paths.h"
#include "sdk/ae_effect.h"
#include "util/assert.h"
#include "util/log.h"
#include "util/stop_watch.h"

namespace qd {

namespace {

// Asks the host only from the thread that built the context: workers read
// the flag the building thread set, so no worker ever calls into the host.
void abort_check(const PF_InData* in_data, pthread_t owner, std::atomic<bool>* abort_flag) {
    if (pthread_equal(pthread_self(), owner) != 0) {
        // A host without a progress callback has no way to ask for a stop.
        if (in_data->inter.progress == nullptr) return;
        if (in_data->inter.progress(in_data->effect_ref, 0, 1) != PF_Err_NONE) {
            abort_flag->store(true);
            throw Exception_Abort();
        }
        return;
    }
    if (abort_flag->load()) throw Exception_Abort();
}

std::shared_ptr<Timing_Table::Scope_Timer> timing_entry(Timing_Table* timing, const std::string& name,
                                                        long workload) {
    if (Log::instance().is_active()) return timing->scope(name + " (Cpu)", workload, nullptr, 0.0);
    // While nobody reads the report, every entry is anonymous and unmeasured.
    return timing->scope("(Void)", 0, std::make_unique<Stop_Watch_Void>(), 0.0);
}

} // namespace

Render_Context render_context_ae_cpu(Timing_Table* timing, const PF_InData* in_data, pthread_t owner,
                                     ThreadPool& pool, std::atomic<bool>& abort_flag) {
    QD_ASSERT(timing != nullptr);
    QD_ASSERT(in_data != nullptr);
    const SPBasicSuite* basic_suite = in_data->pica_basicP;
    ThreadPool* pool_pointer = &pool;
    std::atomic<bool>* flag = &abort_flag;
    // Shared by every copy of the context, so copies stay cheap; it keeps the
    // table's nodes alive until the last copy is gone.
    auto marks = std::make_shared<Timing_Table>(*timing);

    Render_Context context;
    context.pipeline = [] { return QD_Render_Pipeline::Cpu; };
    context.map_memory = [](std::shared_ptr<Memory_Cpu> block) {
        return std::make_shared<Mapped_Memory>(block, block);
    };
    context.allocate = [basic_suite](long bytes) {
        auto block = std::make_shared<Memory_Cpu_AE_Lazy>(bytes, basic_suite);
        return std::make_shared<Mapped_Memory>(block, block);
    };
    context.map_memory_2d = [](std::shared_ptr<Memory_2d_Cpu> block) {
        return std::make_shared<Mapped_Memory_2d>(block, block);
    };
    context.allocate_2d = [basic_suite](long width_bytes, long height) {
        auto block = std::make_shared<Memory_2d_Cpu_AE_Lazy>(width_bytes, height, basic_suite);
        return std::make_shared<Mapped_Memory_2d>(block, block);
    };
    context.abort_check = [in_data, owner, flag] { abort_check(in_data, owner, flag); };
    context.thread_count = [](long requested) { return num_threads(requested); };
    context.iterate = [pool_pointer, flag](long count, std::function<void(const Iteration&)> job) {
        ae::parallel_for(count, *pool_pointer, std::move(job), *flag);
    };
    context.timing_mark = [marks](std::string text) { marks->mark(text); };
    context.timing_entry = [timing](std::string name, long workload) {
        return timing_entry(timing, name, workload);
    };
    context.timing_section = [](std::string) { return std::shared_ptr<Timing_Table::Scope_Section>(); };
    return context;
}

} // namespace qd
