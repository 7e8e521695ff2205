// Eight host calls rendering at once through the render paths, each with
// its own worker pool and contexts, give the image a lone call gives.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <list>
#include <new>
#include <thread>
#include <vector>

#include "base/after_effects/after_effects_render.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/plugin_context_ae.h"
#include "base/after_effects/render_context_ae.h"
#include "base/plugin.h"
#include "host/host.h"
#include "host/render.h"
#include "host/worlds.h"
#include "kernels/box_blur.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "sdk/ae_smart_render.h"
#include "util/assert.h"

namespace {

// Blurs the input into a temporary layer from host memory, then writes it
// to the output, so that every call takes and gives back host memory.
class Blur_Plugin : public qd::Plugin {
public:
    explicit Blur_Plugin(const PF_InData* in_data) : qd::Plugin(qd::ae::host_context(in_data)) {}
    std::list<qd::Parameter*>& parameters() override { return list; }

    void render(qd::Plugin_Context, qd::Render_Context rc, qd::Layer_Typeless input, qd::Layer_Typeless output,
                std::map<std::string, qd::Layer_Typeless>) override {
        using L = qd::Layer_Argb_16u;
        // The typed layers below read the memory as 16 bit argb, so any other format must stop
        // here. The tests ask the driver for 16 bits to match.
        QD_ASSERT(input.pixel_format == qd::pixel_format_argb_16u);
        const L source = qd::typed_layer<L>(input);
        const L destination = qd::typed_layer<L>(output);
        // The width is given in bytes, hence the factor of the pixel size. The block is a local
        // owner, so its memory goes back even when a stop request throws out of the blur or the
        // copy.
        auto block = rc.allocate_2d(source.width * L::pixel_size, source.height);
        // Takes over size and format from the source, then replaces both the address and the row
        // length. Keeping the source's row length would step wrongly through host memory, whose
        // pitch may differ.
        L temporary = source;
        temporary.data = static_cast<L::core_type*>(block->cpu_data());
        temporary.row_bytes = block->cpu_pitch();

        qd::Kernel_Box_Blur<L, qd::Implementation_Cpu> blur;
        blur.source = source;
        blur.destination = temporary;
        blur.radius = 2.5f;
        blur.passes = 2;
        blur.run(rc);
        // Each index writes one row of its own, so the workers need no lock. The loop runs over
        // the destination's size and so relies on the temporary layer being at least as large.
        rc.iterate(destination.height, [&](const qd::Iteration& row) {
            for (std::int64_t x = 0; x < destination.width; ++x)
                destination.pixel(x, row.index) = temporary.pixel(x, row.index);
        });
    }

    std::list<qd::Parameter*> list;
};

// The framework's side of one call: the objects a dispatch builds for the
// render commands, then the render path.
PF_Err entry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
             void* extra) {
    // Plug-in, pool, flag and table are built anew in each call, so calls running at once have
    // none of them in common, and a stop in one cannot set the flag of another.
    Blur_Plugin plugin(in_data);
    try {
        qd::ThreadPool pool;
        std::atomic<bool> abort{false};
        qd::Timing_Table table;
        // Declared after the table it points to, so it is destroyed first and the table is still
        // there at that moment.
        qd::ae::Timing_Report_Guard report(&table);
        const qd::Render_Context rc = qd::render_context_ae_cpu(&table, in_data, pthread_self(), pool, abort);
        const qd::Plugin_Context pc = qd::plugin_context(in_data, out_data, &plugin);
        switch (cmd) {
        case PF_Cmd_SMART_PRE_RENDER:
            qd::ae::smart_pre_render(in_data, static_cast<PF_PreRenderExtra*>(extra), &plugin, pc);
            break;
        case PF_Cmd_SMART_RENDER:
            qd::ae::smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra), &plugin, rc, pc, false);
            break;
        case PF_Cmd_RENDER: qd::ae::plain_render(in_data, params, output, &plugin, rc, pc); break;
        default: break;
        }
        return PF_Err_NONE;
    } catch (const std::bad_alloc&) {
        // The blur's host memory is taken on first touch, so a shortage shows up as this exception
        // in the middle of a render.
        return PF_Err_OUT_OF_MEMORY;
    } catch (const qd::Exception_Abort&) {
        // A stop request travels as an exception from the check up to here and leaves as the code
        // that the last test expects.
        return PF_Interrupt_CANCEL;
    } catch (const qd::Exception_After_Effects& e) {
        return e.code;
    } catch (...) {
        // Exceptions must not cross into the host, which knows only error codes, so whatever is
        // left over ends here.
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Two ramps and a checkerboard of 7 by 5 pixel fields. At x = 7, y = 0 the sum 1 + 0 is odd and
// gives 1; at x = 7, y = 5 it is 2 and gives 0. The hard edges make sure that a blur changes the
// picture.
qdh::Picture chart(std::int64_t width, std::int64_t height) {
    qdh::Picture picture(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            float* p = picture.at(x, y);
            p[0] = static_cast<float>(x) / static_cast<float>(width);
            p[1] = static_cast<float>(y) / static_cast<float>(height);
            p[2] = ((x / 7 + y / 5) % 2) != 0 ? 1.0f : 0.0f;
            p[3] = 1.0f;
        }
    return picture;
}

using Render_Function = qdh::Render_Result (qdh::Render_Driver::*)(const qdh::Picture&, int,
                                                                   const qdh::Render_Options&);

void renders_alike_on_eight_threads(Render_Function render_path) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    const qdh::Picture input = chart(97, 61);
    // The reference is rendered alone and checked first; comparing eight results with a failed one
    // would prove nothing.
    const qdh::Render_Result alone = (driver.*render_path)(input, 16, {});
    ASSERT_EQ(alone.err, PF_Err_NONE);
    ASSERT_TRUE(alone.problems.empty());
    // The blur changed the chart: the render did run.
    ASSERT_NE(alone.image.rgba, input.rgba);

    constexpr int threads = 8;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves its storage under them.
    std::vector<qdh::Render_Result> results(threads);
    std::vector<std::thread> callers;
    std::atomic<int> ready{0};
    qdh::Render_Options options;
    // A call that checked the ledgers while others were running would see their memory still out
    // and report it as a problem.
    options.check_ledgers = false; // checked once all calls are done
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] {
            // Each thread reports in and then waits until all eight have, so that the renders
            // overlap and do not run one after another as the threads start.
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            results[static_cast<std::size_t>(t)] = (driver.*render_path)(input, 16, options);
        });
    for (auto& caller : callers) caller.join();

    for (int t = 0; t < threads; ++t) {
        const auto& result = results[static_cast<std::size_t>(t)];
        EXPECT_EQ(result.err, PF_Err_NONE) << t;
        EXPECT_TRUE(result.problems.empty()) << t;
        EXPECT_EQ(result.image.width, alone.image.width);
        // The pixels must match exactly, with no tolerance. Comparing inside EXPECT_TRUE keeps a
        // failure from printing two whole images.
        EXPECT_TRUE(result.image.rgba == alone.image.rgba) << "call " << t << " differs";
    }
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(RenderPaths, EightSmartRendersAtOnceGiveTheImageOfOne) {
    renders_alike_on_eight_threads(&qdh::Render_Driver::smart_render);
}

// Takes the other route through the entry function, PF_Cmd_RENDER with its parameter array and
// output, in place of the smart pre-render and render commands.
TEST(RenderPaths, EightPlainRendersAtOnceGiveTheImageOfOne) {
    renders_alike_on_eight_threads(&qdh::Render_Driver::plain_render);
}

TEST(RenderPaths, AStopRequestEndsEveryRenderRunningAtOnce) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    const qdh::Picture input = chart(64, 64);
    // The request stands from the first progress call onwards, so each of the four renders meets
    // it at its own check, whichever of them asks first.
    host.service<qdh::Render>().stop_at_progress_call(1);
    // Starts out as success, so a call that never reported back would fail the comparison with the
    // cancel code.
    std::vector<PF_Err> errors(4, PF_Err_NONE);
    std::vector<std::thread> callers;
    qdh::Render_Options options;
    options.check_ledgers = false;
    for (std::size_t t = 0; t < errors.size(); ++t)
        callers.emplace_back([&, t] { errors[t] = driver.smart_render(input, 16, options).err; });
    for (auto& caller : callers) caller.join();
    for (PF_Err err : errors) EXPECT_EQ(err, PF_Interrupt_CANCEL);
    EXPECT_TRUE(host.ledger_problems().empty()); // temporary layers went back
}

} // namespace
