// Row prefix sums of a four-channel layer into a float layer of the same
// channel order: each output pixel holds the inclusive sums of its row so far.
#pragma once

#include <cstdint>
#include <string>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "util/assert.h"

namespace qd {

template <class Input, class Output, class Implementation>
class Kernel_Prefix_Scan_2d : public Kernel_Implementation<Implementation> {
public:
    struct Parameters_In {
        Input input;
        Output output;
    };

    Parameters_In in;

    std::string name() override { return "2d inclusive prefix sum scan"; }

    std::int64_t work_size() override { return in.input.width * in.input.height * 2 * Input::pixel_size; }

    void execute(Render_Context rc) override {
        // Every input pixel has its place in the output.
        QD_ASSERT(in.output.width >= in.input.width && in.output.height >= in.input.height);
        cpu_kernel_launch(in.input.height, &cpu_row, rc, in);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        const auto* input = in.input.row(iteration.index);
        auto* output = in.output.row(iteration.index);
        float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::int64_t x = 0; x < in.input.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                sums[c] += static_cast<float>(input[x][c]);
                output[x][c] = sums[c];
            }
        }
        rc.abort_check();
    }
};

} // namespace qd
