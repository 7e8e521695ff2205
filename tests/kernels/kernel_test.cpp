// The kernel base and the CPU launch helper: stop checks, timing entries and
// the hand-out of rows to the worker pool; and the row prefix-sum kernel.
#include "kernels/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/prefix_scan_2d.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

// A kernel that only counts: its rows mark themselves done.
class Counting_Kernel : public qd::Kernel_Implementation<qd::Implementation_Cpu> {
public:
    // The record the launch hands to the rows. It holds pointers rather than the counters
    // themselves, so a copy of it still reports into the kernel that made it.
    struct ParametersIn {
        std::atomic<std::int64_t>* done;
        std::vector<std::atomic<int>>* calls;
        std::mutex* mutex;
        std::set<const void*>* records; // addresses of the record the rows saw
    };

    // The record points at this object's own members; its atomics and mutex rule out copying the
    // kernel, which would leave those pointers aimed at the old one. The vector of atomics gets
    // its final size here, since its elements cannot be moved by later growth.
    explicit Counting_Kernel(std::int64_t rows_) : rows(rows_), calls(static_cast<std::size_t>(rows_)) {
        in = {&done, &calls, &mutex, &records};
    }

    // The call is counted before it can fail, so executes tells a kernel that never started from
    // one that threw.
    void execute(qd::Render_Context rc) override {
        ++executes;
        if (fail) throw std::runtime_error("execute failed");
        qd::cpu_kernel_launch(rows, &cpu_row, rc, in);
    }

    std::int64_t work_size() override { return reported_size; }

    // Marks the row before the stop check, so a row whose own check throws still counts as done.
    // The counters are atomic because several workers may add to them at once.
    static void cpu_row(const qd::Iteration& iteration, qd::Render_Context rc, ParametersIn& in) {
        ++(*in.calls)[static_cast<std::size_t>(iteration.index)];
        {
            // std::set does not allow concurrent inserts, so the rows take turns. The block ends
            // before the stop check to hold the lock no longer than the insert needs.
            std::lock_guard<std::mutex> lock(*in.mutex);
            in.records->insert(&in);
        }
        ++*in.done;
        rc.abort_check();
    }

    std::int64_t rows;
    std::int64_t reported_size = 0;
    bool fail = false;
    int executes = 0;
    std::atomic<std::int64_t> done{0};
    std::vector<std::atomic<int>> calls;
    std::mutex mutex;
    std::set<const void*> records;
    ParametersIn in;
};

// Differs from its base in the name alone, which leaves Counting_Kernel to stand for a kernel that
// keeps the default name.
class Named_Kernel : public Counting_Kernel {
public:
    using Counting_Kernel::Counting_Kernel;
    std::string name() override { return "Counted Rows"; }
};

// 257 rows do not divide evenly among 4 threads, so a row lost or repeated at the end of a share
// would show as a count other than 1.
TEST(Kernel, RunsEveryRowOnceOnOneSharedRecordAndReportsItsWorkSize) {
    qd_test::Cpu_Render render;
    render.threads = 4;
    Named_Kernel kernel(257);
    kernel.reported_size = 1234;
    kernel.run(render.context());
    for (const auto& c : kernel.calls) EXPECT_EQ(c.load(), 1);
    EXPECT_EQ(kernel.records.size(), 1u);
    // The one record seen by the rows is not the kernel's own, so what a row wrote into its record
    // would not reach kernel.in. The addresses are compared, not followed, because the launch has
    // ended by now.
    EXPECT_NE(*kernel.records.begin(), static_cast<const void*>(&kernel.in));

    const auto root = render.table.root();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->name, "Counted Rows (Cpu)");
    EXPECT_EQ(root->children[0]->workload, 1234);
    EXPECT_GT(root->children[0]->end, 0.0);
}

TEST(Kernel, WithoutItsOwnNameIsTimedAsAKernelWithoutANameAndWorkloadZero) {
    qd_test::Cpu_Render render;
    Counting_Kernel kernel(3);
    kernel.run(render.context());
    const auto root = render.table.root();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->name, "kernel without a name (Cpu)");
    EXPECT_EQ(root->children[0]->workload, 0);
    EXPECT_EQ(kernel.reserved(), 0);
}

// With stop_after at 0 the first check already stops. It has to come before the timing entry is
// opened, or the table would show a run that did no work.
TEST(Kernel, StopRequestedBeforeTheRunOpensNoEntryAndRunsNothing) {
    qd_test::Cpu_Render render;
    render.stop_after = 0;
    Counting_Kernel kernel(10);
    EXPECT_THROW(kernel.run(render.context()), qd::Exception_Abort);
    EXPECT_EQ(kernel.executes, 0);
    EXPECT_TRUE(render.table.root()->children.empty());
}

// The reported size of 99 must not reach the entry, since the work was not finished. The entry has
// to close on the way out of the exception as well, or later kernels would be timed as children of
// this one; current() being the root again shows that.
TEST(Kernel, FailureOfExecutePassesOutAndClosesTheEntryWithWorkloadZero) {
    qd_test::Cpu_Render render;
    Counting_Kernel kernel(10);
    kernel.fail = true;
    kernel.reported_size = 99;
    EXPECT_THROW(kernel.run(render.context()), std::runtime_error);
    const auto root = render.table.root();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->workload, 0);
    EXPECT_GT(root->children[0]->end, 0.0);
    EXPECT_EQ(render.table.current(), root);
}

TEST(Kernel, StopDuringTheRowsEndsTheRunWithAbortAndLeavesLaterRowsUndone) {
    qd_test::Cpu_Render render;
    render.threads = 4;
    render.stop_after = 3; // the run's own check, then two rows of the caller
    Counting_Kernel kernel(100000);
    kernel.reported_size = 500;
    EXPECT_THROW(kernel.run(render.context()), qd::Exception_Abort);
    // The exact count depends on how far the other workers got before they noticed the stop, so
    // the test asks just for some rows left over.
    EXPECT_LT(kernel.done.load(), 100000);
    const auto root = render.table.root();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->workload, 0);
}

TEST(Kernel, LaunchOfNoRowsCallsNothingAndStillChecksForAStop) {
    qd_test::Cpu_Render render;
    std::atomic<std::int64_t> done{0};
    // The unary plus turns the captureless lambda into a plain function pointer. The record here
    // is itself a pointer, so rows would count into done even through a copy of it.
    qd::cpu_kernel_launch(
        0, +[](const qd::Iteration&, qd::Render_Context, std::atomic<std::int64_t>* d) { ++*d; },
        render.context(), &done);
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(render.abort_checks.load(), 1);
}

// Each of the two rows counts itself and then passes its check, which uses up stop_after. The
// third check comes from the launch after the rows, so the abort is thrown although done has
// already reached 2.
TEST(Kernel, StopAfterTheLastRowCheckStillEndsTheLaunch) {
    qd_test::Cpu_Render render;
    render.threads = 1;
    render.stop_after = 2; // the two rows pass, the launch's own check sees it
    std::atomic<std::int64_t> done{0};
    EXPECT_THROW(qd::cpu_kernel_launch(
                     2,
                     +[](const qd::Iteration&, qd::Render_Context rc, std::atomic<std::int64_t>* d) {
                         ++*d;
                         rc.abort_check();
                     },
                     render.context(), &done),
                 qd::Exception_Abort);
    EXPECT_EQ(done.load(), 2);
}

// Each worker has a block of four counters picked by thread_index, so plain integers do without
// atomics as long as the index stays below the 3 threads asked for. The sum is 30 rows times 5, or
// 150, however the rows were shared out.
TEST(Kernel, LaunchBindsFurtherArgumentsAfterTheRecord) {
    qd_test::Cpu_Render render;
    render.threads = 3;
    std::vector<unsigned int> per_worker(3 * 4, 0u);
    const int record = 5;
    qd::cpu_kernel_launch(
        30,
        +[](const qd::Iteration& it, qd::Render_Context rc, const int& r, unsigned int* blocks) {
            blocks[it.thread_index * 4 + it.index % 4] += static_cast<unsigned int>(r);
            rc.abort_check();
        },
        render.context(), record, per_worker.data());
    unsigned int sum = 0;
    for (unsigned int v : per_worker) sum += v;
    EXPECT_EQ(sum, 150u);
}

TEST(Kernel, EmptyContextCannotRunAKernel) {
    Counting_Kernel kernel(2);
    EXPECT_THROW(kernel.run(qd::Render_Context()), std::bad_function_call);
}

// The first component of row 0 is 1, 2, 3 and sums to 1, 3, 6; row 1 starts afresh at 7. The
// fourth reaches 765, beyond what 8 bits hold, hence the float output. That output is one pixel
// wider than the input, which is allowed.
TEST(PrefixScan2d, SumsEachRowSeparatelyInStoredOrder) {
    qd_test::Cpu_Render render;
    qd_test::Image<qd::Layer_Bgra_8u> input(3, 2);
    qd_test::Image<qd::Layer_Bgra_32f> output(4, 2);
    for (int x = 0; x < 3; ++x) {
        input(x, 0) = {{static_cast<unsigned char>(x + 1), 10, 0, 255}};
        input(x, 1) = {{7, 0, static_cast<unsigned char>(2 * x), 1}};
    }
    qd::Kernel_Prefix_Scan_2d<qd::Layer_Bgra_8u, qd::Layer_Bgra_32f, qd::Implementation_Cpu> scan;
    scan.in.input = input.view;
    scan.in.output = output.view;
    scan.run(render.context());
    const float row0[3][4] = {{1, 10, 0, 255}, {3, 20, 0, 510}, {6, 30, 0, 765}};
    const float row1[3][4] = {{7, 0, 0, 1}, {14, 0, 2, 2}, {21, 0, 6, 3}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(output(x, 0)[c], row0[x][c]) << x << " " << c;
            EXPECT_EQ(output(x, 1)[c], row1[x][c]) << x << " " << c;
        }
    EXPECT_EQ(scan.name(), "2d inclusive prefix sum scan");
    // Eight bytes per pixel is twice the 4-byte input pixel, although an output pixel takes 16.
    // The 32 expected below is likewise twice 16.
    EXPECT_EQ(scan.work_size(), 3 * 2 * 8);
    qd::Kernel_Prefix_Scan_2d<qd::Layer_Argb_32f, qd::Layer_Argb_32f, qd::Implementation_Cpu> wide;
    // Just the dimensions are set, because work_size needs no pixels and this kernel is not run.
    wide.in.input.width = 5;
    wide.in.input.height = 7;
    EXPECT_EQ(wide.work_size(), 5 * 7 * 32);
}

TEST(PrefixScan2d, RefusesAnOutputSmallerThanItsInput) {
    qd_test::Cpu_Render render;
    qd_test::Image<qd::Layer_Argb_16u> input(4, 2);
    qd_test::Image<qd::Layer_Argb_32f> output(3, 2);
    qd::Kernel_Prefix_Scan_2d<qd::Layer_Argb_16u, qd::Layer_Argb_32f, qd::Implementation_Cpu> scan;
    scan.in.input = input.view;
    scan.in.output = output.view;
    EXPECT_THROW(scan.run(render.context()), qd::Exception_Assert);
}

} // namespace
