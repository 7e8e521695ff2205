// The host binding of the render and plug-in contexts against the simulated
// host: stop requests, timing entries, host memory, layer look-up by key and
// the default layer description.
#include "base/after_effects/render_context_ae.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

#include "base/after_effects/parameter_ae.h"
#include "base/after_effects/plugin_context_ae.h"
#include "base/plugin.h"
#include "base/system_paths.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/param_suites.h"
#include "host/render.h"
#include "host/worlds.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// The objects a host call owns, with the context bound to them.
struct Call {
    // The context gets pointers or references to these members, so a Call has to outlive the
    // contexts taken from it. The atomic flag also makes the struct impossible to copy.
    explicit Call(qdh::Host& host) : in_data(host.in_data()) {}
    // The thread that calls this becomes the building thread, the one whose checks ask the host.
    // The tests therefore call it on their own thread and start workers afterwards.
    qd::Render_Context context() {
        return qd::render_context_ae_cpu(&table, &in_data, pthread_self(), pool, abort);
    }
    PF_InData in_data;
    qd::Timing_Table table;
    qd::ThreadPool pool;
    // Shared by the building thread, which sets it when the host asks for a stop, and the workers,
    // which only look at it. That is why it is atomic.
    std::atomic<bool> abort{false};
};

// Runs the check on a thread of its own; true when it asked to stop.
bool stops_on_other_thread(const qd::Render_Context& rc) {
    // A plain bool is enough: the worker writes it and this thread reads it only after join, which
    // orders the two accesses.
    bool stopped = false;
    std::thread worker([&] {
        try {
            rc.abort_check();
        } catch (const qd::Exception_Abort&) {
            stopped = true;
        }
    });
    worker.join();
    return stopped;
}

TEST(RenderContextAeCpu, OnlyTheBuildingThreadAsksTheHostAndWorkersFollowItsAnswer) {
    qdh::Host host;
    auto& render = host.service<qdh::Render>();
    Call call(host);
    const qd::Render_Context rc = call.context();
    // The first progress call passes and the second asks for a stop, so the first check below
    // returns and the next one on this thread throws.
    render.stop_at_progress_call(2);

    EXPECT_NO_THROW(rc.abort_check());
    EXPECT_EQ(render.progress_calls(), 1);
    // With the flag clear a worker returns without reaching the host.
    EXPECT_FALSE(stops_on_other_thread(rc));
    EXPECT_EQ(render.progress_calls(), 1);

    EXPECT_THROW(rc.abort_check(), qd::Exception_Abort);
    EXPECT_EQ(render.progress_calls(), 2);
    EXPECT_TRUE(call.abort.load());
    EXPECT_TRUE(stops_on_other_thread(rc));
    EXPECT_TRUE(stops_on_other_thread(rc));
    // Two workers have stopped by now and the count is still 2, so they took their answer from the
    // flag and not from the host.
    EXPECT_EQ(render.progress_calls(), 2);

    // The building thread asks again at each of its checks.
    EXPECT_THROW(rc.abort_check(), qd::Exception_Abort);
    // The flag was already set, yet the count rose from 2 to 3: on the building thread a set flag
    // does not stand in for asking.
    EXPECT_EQ(render.progress_calls(), 3);

    // The next launch clears the flag for the workers.
    render.never_stop();
    rc.iterate(4, [](const qd::Iteration&) {});
    EXPECT_FALSE(call.abort.load());
    EXPECT_FALSE(stops_on_other_thread(rc));
}

TEST(RenderContextAeCpu, AStopSeenInsideALaunchEndsItOnTheBuildingThread) {
    qdh::Host host;
    auto& render = host.service<qdh::Render>();
    Call call(host);
    const qd::Render_Context rc = call.context();
    render.stop_at_progress_call(1);
    // Kept before the launch, because inside the body pthread_self() names whichever thread runs
    // that index.
    const pthread_t caller = pthread_self();
    EXPECT_THROW(rc.iterate(64,
                            [&](const qd::Iteration&) {
                                // Workers hold their first index until the
                                // caller has asked the host, so the caller
                                // surely gets one.
                                if (pthread_equal(pthread_self(), caller) == 0) {
                                    // The deadline keeps a stop that never comes from hanging the
                                    // test. A worker then goes on after 20 seconds and the
                                    // expectations below report the failure.
                                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                    while (!call.abort.load() && std::chrono::steady_clock::now() < until)
                                        std::this_thread::yield();
                                }
                                // Workers see the flag, the caller the host.
                                rc.abort_check();
                            }),
                 qd::Exception_Abort);
    // The caller's first check throws and ends its share of the work, so the host is asked just
    // once although the launch has 64 indices.
    EXPECT_EQ(render.progress_calls(), 1);
    // A launch that ends by a stop leaves the flag set for the caller to see.
    EXPECT_TRUE(call.abort.load());
}

TEST(RenderContextAeCpu, TimingEntriesAreAnonymousWhileTheLogIsOff) {
    qd::Log::instance().reset();
    qdh::Host host;
    Call call(host);
    const qd::Render_Context rc = call.context();
    { auto entry = rc.timing_entry("Box Blur", 500); }
    // The node stays in the table after the entry's scope has closed, so it can be examined here.
    const auto& node = *call.table.root()->children.at(0);
    EXPECT_EQ(node.name, "(Void)");
    EXPECT_EQ(node.workload, 0);
    // With the log off the dedicated time is 0.0, where the named entry of the next test holds a
    // negative value. The two kinds of node can be told apart by it.
    EXPECT_EQ(node.dedicated, 0.0);
}

TEST(RenderContextAeCpu, TimingEntriesCarryNameAndWorkloadWhileTheLogIsOn) {
    qd::Log::instance().reset();
    qd::Log::instance().set_active(true);
    qdh::Host host;
    Call call(host);
    const qd::Render_Context rc = call.context();
    {
        auto entry = rc.timing_entry("Box Blur", 500);
        // While the entry object lives, its node is the table's current one, and further entries
        // would hang below it. Its destruction makes the root current again, which is checked
        // after the block.
        EXPECT_EQ(call.table.current()->name, "Box Blur (Cpu)");
    }
    const auto& node = *call.table.root()->children.at(0);
    EXPECT_EQ(node.name, "Box Blur (Cpu)");
    EXPECT_EQ(node.workload, 500);
    EXPECT_LT(node.dedicated, 0.0); // no stop watch of its own
    EXPECT_EQ(call.table.current(), call.table.root());
    // The log belongs to the whole process; leaving it active would change what later tests see in
    // their timing entries.
    qd::Log::instance().reset();
}

TEST(RenderContextAeCpu, AllocationsTakeHostMemoryOnFirstTouchAndGiveItBack) {
    qdh::Host host;
    auto& memory = host.service<qdh::Handle_Memory>();
    Call call(host);
    const qd::Render_Context rc = call.context();

    auto plane = rc.allocate_2d(10, 2);
    EXPECT_EQ(plane->width(), 10);
    EXPECT_EQ(plane->height(), 2);
    // A row of 10 bytes gets a pitch of 64, so code that steps from row to row must use the pitch
    // and not the width.
    EXPECT_EQ(plane->cpu_pitch(), 64);
    EXPECT_EQ(plane->device_pitch(), 64);
    // Both sides are one and the same memory on the Cpu, so nothing has to be copied between them.
    EXPECT_EQ(plane->_mem_cpu, plane->_mem_device);

    auto block = rc.allocate(100);
    EXPECT_EQ(block->size(), 100);
    EXPECT_EQ(block->_mem_cpu, block->_mem_device);
    // Two blocks exist by now but no host handle does: allocating only notes the size, and the
    // first cpu_data() takes the memory.
    EXPECT_EQ(memory.live_handles(), 0);

    EXPECT_NE(plane->cpu_data(), nullptr);
    EXPECT_NE(block->cpu_data(), nullptr);
    EXPECT_EQ(block->cpu_data(), block->device_data());
    // Three different requests for data were made on the block, yet it holds one handle, and the
    // plane the other.
    EXPECT_EQ(memory.live_handles(), 2);
    plane.reset();
    block.reset();
    EXPECT_EQ(memory.live_handles(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(RenderContextAeCpu, AnAllocationTheHostCannotServeIsOutOfMemory) {
    qdh::Host host;
    host.service<qdh::Handle_Memory>().run_out_after(1000);
    Call call(host);
    const qd::Render_Context rc = call.context();
    // Outside the expectation on purpose: asking for 4000 when the host runs out after 1000 does
    // not fail yet. The failure comes as std::bad_alloc at the first touch, so callers must be
    // ready for it there.
    auto block = rc.allocate(4000);
    EXPECT_THROW(block->cpu_data(), std::bad_alloc);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(RenderContextAeCpu, MappingsHoldTheGivenBlockOnBothSidesAndTheRestIsCpu) {
    qdh::Host host;
    Call call(host);
    const qd::Render_Context rc = call.context();
    unsigned char rows[32] = {};
    // The array holds two rows of 16 bytes, of which 8 are used in each. The plane only refers to
    // it; being declared later, it is destroyed before the array.
    auto plane = std::make_shared<qd::Memory_2d_Unmananged>(rows, 8, 2, 16);
    auto mapped = rc.map_memory_2d(plane);
    EXPECT_EQ(mapped->_mem_cpu, plane);
    EXPECT_EQ(mapped->_mem_device, plane);
    EXPECT_EQ(rc.pipeline(), qd::QD_Render_Pipeline::Cpu);
    // Compared with the result of num_threads and not with a fixed number, since the count may
    // depend on the machine.
    EXPECT_EQ(rc.thread_count(3), qd::num_threads(3));
    EXPECT_EQ(rc.thread_count(-1), qd::num_threads(-1));
    EXPECT_EQ(rc.timing_section("anything"), nullptr);
    EXPECT_NO_THROW(rc.timing_mark("mark"));
}

TEST(RenderContextAeCpu, ACopyOfTheContextServesTheSameCall) {
    qdh::Host host;
    auto& render = host.service<qdh::Render>();
    Call call(host);
    qd::Render_Context copy;
    {
        const qd::Render_Context original = call.context();
        // The original is destroyed at the end of this block. What follows works only if the copy
        // refers to the objects of the call and not to the context it was copied from.
        copy = original;
    }
    render.stop_at_progress_call(1);
    EXPECT_THROW(copy.abort_check(), qd::Exception_Abort);
    EXPECT_TRUE(call.abort.load());
    { auto entry = copy.timing_entry("x", 1); }
    // The entry made through the copy landed in the call's own table, just as the stop above set
    // the call's own flag.
    EXPECT_EQ(call.table.root()->children.size(), 1u);
}

// ---- plug-in context ----

class List_Plugin : public qd::Plugin {
public:
    explicit List_Plugin(const PF_InData* in_data) : qd::Plugin(qd::ae::host_context(in_data)) {}
    std::list<qd::Parameter*>& parameters() override { return list; }
    template <class P, class D>
    void add(const D& description, PF_InData* in_data, int index) {
        // The list handed to the framework holds bare pointers in the order of adding, while this
        // vector owns the objects. Both live in the plug-in, so the pointers stay valid as long as
        // it does.
        owned.push_back(std::make_unique<P>(description, in_data, nullptr, index));
        list.push_back(owned.back().get());
    }
    std::list<qd::Parameter*> list;
    std::vector<std::unique_ptr<qd::Parameter>> owned;
};

TEST(LayerParameterIndex, FindsLayerParametersByKeyOnly) {
    qdh::Host host;
    PF_InData in_data = host.in_data();
    List_Plugin plugin(&in_data);
    plugin.add<qd::Float_Parameter_AE>(qd::Float_Parameter_Description("Depth", "depth", 1), &in_data, 1);
    // This one is found as "Matte_Layer", its display name with the blank turned into an
    // underscore. The last parameter carries that same key, and the earlier one in the list wins.
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Matte Layer", "", 2), &in_data, 2);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Other", "Source", 3), &in_data, 3);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Second", "Matte_Layer", 4), &in_data, 4);

    // An index of -1 means that no layer parameter has the key. Index 0 is the effect's own input,
    // which "Source" reaches even though parameter 3 has that key.
    const struct {
        const char* key;
        int index;
    } cases[] = {
        {"Source", 0},      // the effect's input, whatever a parameter is keyed
        {"Matte_Layer", 2}, // the first of two with that key
        {"Matte Layer", -1}, // a display name is no key
        {"depth", -1},      // not a layer parameter
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qd::ae::layer_parameter_index(plugin.parameters(), c.key), c.index) << c.key;
}

TEST(PluginContext, TheDefaultLayerDescriptionIsTheDownsampledFrameAtTheOutputOrigin) {
    qdh::Host host;
    PF_InData in_data = host.in_data();
    in_data.width = 1920;
    in_data.height = 1080;
    // Half the frame is expected: 1920 * 1 / 2 = 960 wide and 1080 * 1 / 2 = 540 high.
    in_data.downsample_x = {1, 2};
    in_data.downsample_y = {1, 2};
    // The origin is expected back as it stands, 4 and -7, without the scaling applied to the size.
    in_data.output_origin_x = 4;
    in_data.output_origin_y = -7;
    in_data.pixel_aspect_ratio = {3, 2};
    List_Plugin plugin(&in_data);
    const qd::Plugin_Context context = qd::plugin_context(&in_data, nullptr, &plugin);
    const qd::Layer_Description d = context.default_layer_description();
    EXPECT_EQ(d.width, 960);
    EXPECT_EQ(d.height, 540);
    EXPECT_EQ(d.origin_x, 4);
    EXPECT_EQ(d.origin_y, -7);
    EXPECT_EQ(d.downsample_x, 0.5f);
    EXPECT_EQ(d.downsample_y, 0.5f);
    EXPECT_EQ(d.pixel_aspect, 1.5f);
}

TEST(PluginContext, TheDefaultSizeTruncatesTheSinglePrecisionProduct) {
    qdh::Host host;
    PF_InData in_data = host.in_data();
    in_data.width = 1001;
    in_data.height = 7;
    in_data.downsample_x = {1, 3};
    in_data.downsample_y = {2, 3};
    List_Plugin plugin(&in_data);
    const qd::Layer_Description d = qd::plugin_context(&in_data, nullptr, &plugin).default_layer_description();
    // The product is about 333.67 and 7 * 2 / 3 is about 4.67; rounding would give 334 and 5. The
    // expected width repeats the single precision steps so that both sides err alike.
    EXPECT_EQ(d.width, static_cast<std::int64_t>((1.0f / 3.0f) * 1001.0f)); // 333
    EXPECT_EQ(d.height, 4);                                                 // 4.666... truncated
}

// A host whose layer parameter 3 holds a world and whose others name none.
struct Layer_Host {
    // The host's hooks are plain function pointers and carry no object, so the state has to be
    // static. A test that uses them must set the world and clear the counters first.
    static inline PF_EffectWorld* world = nullptr;
    static inline int checkouts = 0;
    static inline int checkins = 0;
    static inline std::vector<PF_ParamIndex> indices;
    static PF_Err checkout(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* def) {
        // Noted before the index is judged, so that a refused request can be seen as well. It is
        // not counted as a checkout, because nothing has to be checked in after an error.
        indices.push_back(index);
        if (index < 0) return PF_Err_INVALID_INDEX;
        ++checkouts;
        *def = PF_ParamDef{};
        def->param_type = PF_Param_LAYER;
        // For any other index the definition stays cleared, which is how a layer parameter set to
        // no layer looks to the caller.
        if (index == 3) def->u.ld = *world;
        return PF_Err_NONE;
    }
    static PF_Err checkin(PF_ProgPtr, PF_ParamDef*) {
        ++checkins;
        return PF_Err_NONE;
    }
};

TEST(PluginContext, ALayerIsCheckedOutByItsKeyAndCheckedInWhenReleased) {
    qdh::Host host;
    PF_InData in_data = host.in_data();
    in_data.inter.checkout_param = &Layer_Host::checkout;
    in_data.inter.checkin_param = &Layer_Host::checkin;
    Layer_Host::world = host.service<qdh::Worlds>().make_world(qdh::Picture(6, 4), qdh::World_Format::argb_8);
    Layer_Host::indices.clear();
    Layer_Host::checkouts = Layer_Host::checkins = 0;
    List_Plugin plugin(&in_data);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Matte", "matte", 3), &in_data, 3);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Empty", "empty", 4), &in_data, 4);
    const qd::Plugin_Context context = qd::plugin_context(&in_data, nullptr, &plugin);

    auto layer = context.layer("matte");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->width, 6);
    // The layer points straight at the host's pixels and holds no copy, so they may be used only
    // until the check-in.
    EXPECT_EQ(layer->data, Layer_Host::world->data);
    EXPECT_EQ(Layer_Host::checkins, 0);
    layer.reset();
    EXPECT_EQ(Layer_Host::checkins, 1);

    EXPECT_EQ(context.layer("empty"), nullptr); // checked in again at once
    EXPECT_EQ(Layer_Host::checkouts, Layer_Host::checkins);
    // One request for each key, in the order asked: the look-up turned "matte" into 3 and "empty"
    // into 4 and asked for nothing twice.
    EXPECT_EQ(Layer_Host::indices, (std::vector<PF_ParamIndex>{3, 4}));

    // An unknown key reaches the host as index -1 and comes back as its error.
    try {
        context.layer("unknown");
        FAIL() << "no error";
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, PF_Err_INVALID_INDEX);
    }
    // The look-up itself does not throw; the -1 it gives for an unknown key is passed on, and the
    // host's refusal becomes the exception.
    EXPECT_EQ(Layer_Host::indices.back(), -1);
}

TEST(PluginContext, ChannelsComeFromTheLayerTheKeyNamesAndGammaFromTheProject) {
    qdh::Host host;
    auto& suites = host.service<qdh::Param_Suites>();
    // Only the layer of parameter 3 gets a depth channel. Asking for one by the key "flat",
    // parameter 4, has to give null and not an error.
    suites.add_channel(3, PF_ChannelType_DEPTH, PF_DataType_FLOAT, 6, 4);
    suites.set_items({AEGP_ItemType_COMP});
    suites.set_gamma(1.8f);
    PF_InData in_data = host.in_data();
    List_Plugin plugin(&in_data);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Depth", "depth", 3), &in_data, 3);
    plugin.add<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description("Flat", "flat", 4), &in_data, 4);
    const qd::Plugin_Context context = qd::plugin_context(&in_data, nullptr, &plugin);

    auto depth = context.channel("depth", qd::Channel::Category::Depth, qd::Channel::Type::Float);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->width, 6);
    EXPECT_EQ(depth->height, 4);
    // The channel counts as out while the returned object lives and goes back when it is released.
    EXPECT_EQ(suites.channels_out(), 1);
    depth.reset();
    EXPECT_EQ(suites.channels_out(), 0);
    EXPECT_EQ(context.channel("flat", qd::Channel::Category::Depth, qd::Channel::Type::Float), nullptr);

    // The host keeps a float, and 1.8f widened to double is not the double 1.8, so the expected
    // value takes the same path.
    EXPECT_EQ(context.working_space_gamma(), static_cast<double>(1.8f));
    EXPECT_TRUE(host.ledger_problems().empty());
}

} // namespace
