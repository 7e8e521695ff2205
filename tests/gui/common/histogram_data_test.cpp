// The histogram store and the counting step of a panel's histogram draw:
// what each state stores, what a missing frame or a failed count leaves, and
// the one mutex that guards every store.
#include "gui/common/histogram_data.h"
#include "gui/common/histogram_draw.h"
#include "gui/common/histogram_kernels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/kernels/render_context_fixture.h"
#include "util/log.h"

namespace {

using Counts = std::vector<std::uint32_t>;
// The first test pins this at 2560, and the ramps and zero arrays below are all this long.
constexpr std::size_t bins = qd::histogram_bin_count;

// Copies the viewed counts into a vector, so EXPECT_EQ compares by value and later writes to the
// store cannot change the copy.
Counts array(const qd::Array_View<const std::uint32_t>& view) {
    return Counts(view.data, view.data + view.size);
}

// A ramp gives every bin its own value, so a shifted or partial copy shows up. filled(70000) runs
// to 72559, beyond what 16 bits hold, and does not overlap filled(10) or filled(20000).
Counts filled(std::uint32_t first) {
    Counts c(bins);
    for (std::size_t i = 0; i < bins; ++i) c[i] = first + static_cast<std::uint32_t>(i);
    return c;
}

TEST(HistogramData, StartsEmptyAndSetCopiesOnlyTheArraysItIsGiven) {
    auto store = std::make_unique<qd::Histogram_Data>();
    EXPECT_EQ(store->pixel_count(), 0u);
    EXPECT_EQ(store->bins_0().size, 2560);
    EXPECT_EQ(array(store->bins_2()), Counts(bins, 0));
    const Counts a = filled(10), b = filled(20000), c = filled(70000);
    store->set(640, a.data(), b.data(), c.data());
    EXPECT_EQ(store->pixel_count(), 640u);
    EXPECT_EQ(array(store->bins_0()), a);
    EXPECT_EQ(array(store->bins_1()), b);
    EXPECT_EQ(array(store->bins_2()), c);
    const Counts d = filled(5);
    // A null pointer leaves its array as it was, but the pixel count is replaced whichever arrays
    // are given.
    store->set(99, nullptr, d.data(), nullptr);
    EXPECT_EQ(store->pixel_count(), 99u);
    EXPECT_EQ(array(store->bins_0()), a);
    EXPECT_EQ(array(store->bins_1()), d);
    EXPECT_EQ(array(store->bins_2()), c);
    // reset() sets only the pixel count back to zero; the arrays keep their last values.
    store->reset();
    EXPECT_EQ(store->pixel_count(), 0u);
    EXPECT_EQ(array(store->bins_1()), d);
}

TEST(HistogramData, SetChannelCopiesIntoOneArrayAndRefusesOtherIndices) {
    auto store = std::make_unique<qd::Histogram_Data>();
    const Counts a = filled(3);
    // The index counts from zero, so 2 addresses bins_2().
    store->set_channel(2, a.data());
    EXPECT_EQ(array(store->bins_2()), a);
    // A null source is accepted and copies nothing: the array still holds the zeros it started
    // with.
    store->set_channel(1, nullptr);
    EXPECT_EQ(array(store->bins_1()), Counts(bins, 0));
    // The nearest indices on either side of the valid 0 to 2.
    for (std::int32_t index : {-1, 3}) {
        try {
            store->set_channel(index, a.data());
            ADD_FAILURE() << index;
        } catch (const qd::Exception_Assert& e) {
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
    }
}

TEST(HistogramData, SetWaitsWhileAnotherHoldsTheMutex) {
    auto store = std::make_unique<qd::Histogram_Data>();
    const Counts a = filled(1);
    // Atomic because this thread reads it while the writer may be storing to it.
    std::atomic<bool> done{false};
    // Taken before the writer starts; otherwise set() could finish before the mutex is held.
    std::unique_lock<std::mutex> held(qd::histogram_data_mutex);
    std::thread writer([&] {
        store->set(7, a.data(), nullptr, nullptr);
        done = true;
    });
    // Long enough for a set() that took no lock to finish. A writer that starts late also leaves
    // the flag false, so a slow machine does not fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An ASSERT here would return on failure and destroy a thread that is still joinable, which
    // ends the whole program.
    EXPECT_FALSE(done.load());
    // Must come before the join: the writer waits for this mutex, so joining first would never
    // return.
    held.unlock();
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(store->pixel_count(), 7u);
}

// Frames for the panel, in the format of the layer type, and callbacks that
// count how often they were asked.
struct Frames {
    // The two sizes differ so that the pixel count tells which frame was counted: 40 x 20 gives
    // 800, 30 x 10 gives 300.
    qd_test::Image<qd::Layer_Bgra_8u> input{40, 20};
    qd_test::Image<qd::Layer_Bgra_8u> output{30, 10};
    bool have_input = true;
    bool have_output = true;
    // A frame without pixels stands for no frame as well.
    bool empty_output = false;
    int input_calls = 0;
    int output_calls = 0;

    Frames() {
        // The largest components are 39 * 6 = 234 and 19 * 12 = 228, so the casts to a byte do not
        // wrap.
        for (std::int64_t y = 0; y < 20; ++y)
            for (std::int64_t x = 0; x < 40; ++x)
                input(x, y) = qd::Pixel_Bgra_8u::from_rgba(static_cast<unsigned char>(x * 6),
                                                           static_cast<unsigned char>(y * 12), 200, 255);
        for (std::int64_t y = 0; y < 10; ++y)
            for (std::int64_t x = 0; x < 30; ++x)
                output(x, y) = qd::Pixel_Bgra_8u::from_rgba(static_cast<unsigned char>(x * 8), 17,
                                                            static_cast<unsigned char>(y * 25), 255);
    }

    // The frame points at the image's own pixels without copying them, so the image must outlive
    // every frame made from it.
    static std::shared_ptr<qd::Layer_Typeless> frame_of(qd_test::Image<qd::Layer_Bgra_8u>& image) {
        auto frame = std::make_shared<qd::Layer_Typeless>();
        frame->width = image.view.width;
        frame->height = image.view.height;
        frame->data = image.view.data;
        frame->row_bytes = image.view.row_bytes;
        frame->pixel_format = qd::pixel_format_bgra_8u;
        return frame;
    }

    // The callbacks capture this object and read its flags when called, so a test can change the
    // flags at any time, but the object must stay in place while they are in use.
    qd::Gui_Sequence_Access access() {
        qd::Gui_Sequence_Access a;
        a.input_frame = [this] {
            ++input_calls;
            return have_input ? frame_of(input) : nullptr;
        };
        // The return type is spelled out because the returns differ in type, nullptr and shared
        // pointers, and could not be deduced.
        a.output_frame = [this]() -> std::shared_ptr<qd::Layer_Typeless> {
            ++output_calls;
            if (!have_output) return nullptr;
            if (empty_output) return std::make_shared<qd::Layer_Typeless>();
            return frame_of(output);
        };
        return a;
    }
};

// The expected counts come from calling the kernel directly, so these tests check the choice of
// frame, range and array, not the kernel's arithmetic. Its own render context keeps the fixture's
// thread and stop settings out.
Counts single(qd_test::Image<qd::Layer_Bgra_8u>& image, std::int32_t selector, float low, float high) {
    qd_test::Cpu_Render render;
    Counts c(bins);
    qd::run_curves_histogram(image.view, render.context(), selector, bins, c.data(), low, high);
    return c;
}

std::vector<Counts> rgb(qd_test::Image<qd::Layer_Bgra_8u>& image, float low, float high) {
    qd_test::Cpu_Render render;
    std::vector<Counts> c(3, Counts(bins));
    qd::run_curves_histogram_rgb(image.view, render.context(), bins, c[0].data(), c[1].data(), c[2].data(), low,
                                 high);
    return c;
}

class CountCurvesHistogram : public ::testing::Test {
protected:
    // Clears log lines left by earlier tests and seeds the store with values no count here yields,
    // so an untouched store can be recognised.
    void SetUp() override {
        qd::Log::instance().reset();
        store->set(5, old.data(), old.data(), old.data());
    }
    void count(qd::HistogramState state, std::int32_t selector = 0) {
        qd::count_curves_histogram(render.context(), frames.access(), view, state, selector, store.get());
    }
    void expect_old() {
        EXPECT_EQ(store->pixel_count(), 5u);
        EXPECT_EQ(array(store->bins_0()), old);
        EXPECT_EQ(array(store->bins_1()), old);
        EXPECT_EQ(array(store->bins_2()), old);
    }

    Frames frames;
    qd_test::Cpu_Render render;
    // The first two values are the range counted over, as the expected counts below use them; the
    // last two do not enter those counts.
    qd::Rectangle<float> view{0.1f, 0.9f, -1.0f, 1.0f};
    Counts old = filled(100);
    std::unique_ptr<qd::Histogram_Data> store = std::make_unique<qd::Histogram_Data>();
};

TEST_F(CountCurvesHistogram, OffEmptiesTheStoreWithoutFetchingFrames) {
    count(qd::HistogramState_Off);
    EXPECT_EQ(store->pixel_count(), 0u);
    // Off also zeroes the arrays, which reset() alone does not.
    for (const auto& view : {store->bins_0(), store->bins_1(), store->bins_2()}) EXPECT_EQ(array(view), Counts(bins, 0));
    EXPECT_EQ(frames.input_calls + frames.output_calls, 0);
}

TEST_F(CountCurvesHistogram, OneChannelCountsTheInputOverTheViewIntoTheFirstArray) {
    count(qd::HistogramState_Channel, 4);
    // The total covers the whole frame, not just the pixels within the view. Red is x * 6, and
    // only columns 5 to 38 (30 / 255 to 228 / 255) lie within 0.1 to 0.9, so the bins sum to 34 *
    // 20 = 680.
    EXPECT_EQ(store->pixel_count(), 800u);
    EXPECT_EQ(array(store->bins_0()), single(frames.input, 4, 0.1f, 0.9f));
    EXPECT_EQ(array(store->bins_1()), old);
    EXPECT_EQ(array(store->bins_2()), old);
    EXPECT_EQ(frames.input_calls, 1);
    // The output is asked for too, although only the input is counted; without it the store stays
    // unchanged, as the missing-frame cases show.
    EXPECT_EQ(frames.output_calls, 1);
    const auto kept = qd::Log::instance().kept_lines();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front(), "translating render call to 8 bit bgra uc - cpu\n");
}

TEST_F(CountCurvesHistogram, RgbCountsTheOutputIntoAllThreeArrays) {
    count(qd::HistogramState_Rgb);
    EXPECT_EQ(store->pixel_count(), 300u);
    // The output's green is 17 throughout, and 17 / 255 is about 0.067, below the view, so the
    // second array must turn from the old ramp to zeros.
    const std::vector<Counts> expected = rgb(frames.output, 0.1f, 0.9f);
    EXPECT_EQ(array(store->bins_0()), expected[0]);
    EXPECT_EQ(array(store->bins_1()), expected[1]);
    EXPECT_EQ(array(store->bins_2()), expected[2]);
    EXPECT_EQ(frames.input_calls, 0);
    EXPECT_EQ(frames.output_calls, 1);
}

TEST_F(CountCurvesHistogram, AMissingFrameOrAnUnknownStateLeavesTheStore) {
    // One channel needs both frames, while red-green-blue is tried only without its output, since
    // it never asks for the input. The last two states match no enumerator.
    const struct {
        bool input, output, empty_output;
        qd::HistogramState state;
    } cases[] = {
        {false, true, false, qd::HistogramState_Channel}, {true, false, false, qd::HistogramState_Channel},
        {true, true, true, qd::HistogramState_Channel},   {true, false, false, qd::HistogramState_Rgb},
        {true, true, true, qd::HistogramState_Rgb},       {true, true, false, static_cast<qd::HistogramState>(5)},
        {true, true, false, static_cast<qd::HistogramState>(-1)},
    };
    // The cases share one store, so each also relies on those before it having left it alone.
    for (const auto& c : cases) {
        frames.have_input = c.input;
        frames.have_output = c.output;
        frames.empty_output = c.empty_output;
        count(c.state);
        expect_old();
    }
}

TEST_F(CountCurvesHistogram, AFailedCountPassesOutAndLeavesTheStore) {
    // A stop asked for during the count: the run's own check and two rows
    // pass, the third row's check stops.
    render.threads = 1;
    // With one worker the checks come in a fixed order, so the stop falls on the same row in every
    // run.
    render.stop_after = 3;
    EXPECT_THROW(count(qd::HistogramState_Rgb), qd::Exception_Abort);
    expect_old();
    // An empty frame callback.
    qd::Gui_Sequence_Access none;
    // The fixture's context is still set to stop, which could hide the exception expected here.
    qd_test::Cpu_Render fresh;
    EXPECT_THROW(qd::count_curves_histogram(fresh.context(), none, view, qd::HistogramState_Rgb, 0, store.get()),
                 std::bad_function_call);
    expect_old();
}

TEST_F(CountCurvesHistogram, TwoPanelsKeepTheirOwnStores) {
    auto other = std::make_unique<qd::Histogram_Data>();
    // Only the first array is given, so only that one is compared after the other store's count.
    other->set(9, old.data(), nullptr, nullptr);
    count(qd::HistogramState_Rgb);
    EXPECT_EQ(other->pixel_count(), 9u);
    EXPECT_EQ(array(other->bins_0()), old);
}

} // namespace
