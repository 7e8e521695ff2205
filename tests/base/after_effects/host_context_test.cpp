// The host context of a call and the empty members of the contexts.
#include "base/after_effects/host_context.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "sdk/ae_effect.h"

namespace {

// Checks how a host context is built from the host's input record and what the contexts do when
// nothing is bound to them. The application id picks the host answer, and a built context goes on
// answering after the record changes or the original is destroyed. The contexts work through
// callable members, so a default-constructed one throws on use and a copy calls the functions
// bound to its source. The last test pins the channel layouts that the rest of the plug-in
// compares against.
TEST(HostContext, TheHostFollowsTheApplicationId) {
    struct Case {
        A_long appl_id;
        qd::Plugin_Host expected;
    } cases[] = {
        {PF_FOURCC('F', 'X', 'T', 'C'), qd::Plugin_Host::After_Effects},
        {PF_FOURCC('P', 'r', 'M', 'r'), qd::Plugin_Host::Premiere},
        {PF_FOURCC('X', 'X', 'X', 'X'), qd::Plugin_Host::Other},
        {0, qd::Plugin_Host::Other},
    };
    for (const auto& c : cases) {
        PF_InData in{};
        in.appl_id = c.appl_id;
        const qd::Host_Context context = qd::ae::host_context(&in);
        EXPECT_EQ(static_cast<int>(context.host()), static_cast<int>(c.expected)) << c.appl_id;
        EXPECT_EQ(static_cast<int>(context.api()), 0);
    }
    // A null record is accepted and still yields a usable context, whose host has the numeric
    // value 1.
    EXPECT_EQ(static_cast<int>(qd::ae::host_context(nullptr).host()), 1);
}

TEST(HostContext, NamesTheInputSourceAndTheOutputOutputAndSurvivesCopies) {
    PF_InData in{};
    in.appl_id = PF_APPL_ID_AFTER_EFFECTS;
    // Default-constructed and then assigned, so the empty state has to be replaced completely by
    // the assignment.
    qd::Host_Context copy;
    {
        const qd::Host_Context context = qd::ae::host_context(&in);
        copy = context;
    }
    // The record is gone; the context keeps what it answered.
    in.appl_id = PF_APPL_ID_PREMIERE;
    EXPECT_EQ(copy.input_layer_name(), "Source");
    EXPECT_EQ(copy.output_layer_name(), "Output");
    // The record says Premiere by now, so this answer can't have been read through the old
    // pointer.
    EXPECT_EQ(copy.host(), qd::Plugin_Host::After_Effects);
}

TEST(Contexts, AnEmptyMemberThrowsBadFunctionCall) {
    const qd::Render_Context render;
    EXPECT_THROW(render.abort_check(), std::bad_function_call);
    // The throw comes from the unbound member itself; the lambda is never run.
    EXPECT_THROW(render.iterate(1, [](const qd::Iteration&) {}), std::bad_function_call);
    EXPECT_THROW(render.allocate_2d(1, 1), std::bad_function_call);
    const qd::Plugin_Context plugin;
    EXPECT_THROW(plugin.layer("Source"), std::bad_function_call);
    EXPECT_THROW(plugin.default_layer_description(), std::bad_function_call);
    const qd::Host_Context host;
    EXPECT_THROW(host.host(), std::bad_function_call);
}

TEST(Contexts, ACopyCallsTheSameBoundFunctions) {
    int checks = 0;
    qd::Render_Context render;
    // The counter is captured by reference, so the calls through the copy and the original add up
    // to 2.
    render.abort_check = [&checks] { ++checks; };
    render.thread_count = [](long requested) { return requested * 2; };
    const qd::Render_Context copy = render;
    copy.abort_check();
    render.abort_check();
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(copy.thread_count(3), 6);
}

TEST(PixelFormats, TheConstantDescriptorsAndTheEmptyFormat) {
    // The four numbers are the positions of red, green, blue and alpha within a pixel. In ARGB
    // order red sits at 1 and alpha at 0, giving {1, 2, 3, 0}; in BGRA order red sits at 2 and
    // blue at 0, giving {2, 1, 0, 3}.
    EXPECT_EQ(qd::pixel_format_argb_32f, (qd::Pixel_Format{1, 32, {1, 2, 3, 0}}));
    EXPECT_EQ(qd::pixel_format_argb_16u, (qd::Pixel_Format{1, 16, {1, 2, 3, 0}}));
    EXPECT_EQ(qd::pixel_format_argb_8u, (qd::Pixel_Format{1, 8, {1, 2, 3, 0}}));
    EXPECT_EQ(qd::pixel_format_bgra_32f, (qd::Pixel_Format{1, 32, {2, 1, 0, 3}}));
    const qd::Pixel_Format none;
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.bits_per_channel, -1);
}

} // namespace
