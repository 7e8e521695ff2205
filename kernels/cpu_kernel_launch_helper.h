// Spreads a kernel's row (or column, or chunk) function over the render's
// worker pool: one call per iteration, with copies of the context and of the
// kernel's parameter record bound once per launch.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/after_effects/render_context.h"
#include "util/thread_pool.h"

namespace qd {

template <class Body, class Params, class... Extra>
class Cpu_Kernel_Launch_Helper {
public:
    // Calls row(iteration, context, record, extra...) once for every index
    // 0 .. count - 1 and returns when all calls have ended, then checks for
    // a stop once more. A row function that takes the record by reference
    // works on the one copy made here, shared by every call of the launch.
    static void launch(std::int64_t count, Body row, Render_Context rc, Params params,
                       Extra... extra) {
        Cpu_Kernel_Launch_Helper helper;
        helper.body = [row, rc, params, extra...](Iteration iteration) mutable {
            // Each call gets a fresh copy of the context.
            row(iteration, Render_Context(rc), params, extra...);
        };
        // iterate returns only after every call has ended, so the job may
        // refer to the helper on this stack.
        Cpu_Kernel_Launch_Helper* self = &helper;
        rc.iterate(static_cast<long>(count),
                   [self](const Iteration& iteration) { self->run_iteration(iteration); });
        rc.abort_check();
    }

    void run_iteration(Iteration iteration) { body(iteration); }

    std::function<void(Iteration)> body;
};

// The helper with its types taken from the arguments.
template <class Body, class Params, class... Extra>
void cpu_kernel_launch(std::int64_t count, Body row, Render_Context rc, Params params,
                       Extra... extra) {
    Cpu_Kernel_Launch_Helper<Body, Params, Extra...>::launch(count, row, std::move(rc),
                                                             std::move(params), extra...);
}

} // namespace qd
