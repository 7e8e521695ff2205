// The simulated host's render side, driven by small entry functions of the
// test: the stop request at the N-th progress call, what check-outs answer,
// the misuse and world checks, and the render driver in both host modes.
#include "host/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "host/host.h"
#include "host/params.h"
#include "host/worlds.h"
#include "sdk/ae_params.h"

namespace {

using qdh::World_Format;

// What the test's entry does; each test sets it.
struct Script {
    // An empty function counts as success: entry() then answers PF_Err_NONE without doing
    // anything, so a test sets just the steps it is about.
    std::function<PF_Err(PF_InData*, PF_PreRenderExtra*)> pre_render;
    std::function<PF_Err(PF_InData*, PF_SmartRenderExtra*)> smart_render;
    std::function<PF_Err(PF_InData*, PF_ParamDef**, PF_LayerDef*)> render;
};
// The driver takes the entry as a plain function, which cannot carry captured state. The steps
// therefore live in this global, and entry() looks them up at each call.
Script script;

// The command decides what extra points to, so each cast belongs to its case. Both smart render
// commands lead to the same function, which lets a test switch to the device command without
// another script. Commands that no test scripts are answered with success.
PF_Err entry(PF_Cmd cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    switch (cmd) {
    case PF_Cmd_SMART_PRE_RENDER:
        return script.pre_render ? script.pre_render(in_data, static_cast<PF_PreRenderExtra*>(extra)) : PF_Err_NONE;
    case PF_Cmd_SMART_RENDER:
    case PF_Cmd_SMART_RENDER_GPU:
        return script.smart_render ? script.smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra))
                                   : PF_Err_NONE;
    case PF_Cmd_RENDER: return script.render ? script.render(in_data, params, output) : PF_Err_NONE;
    default: return PF_Err_NONE;
    }
}

// Asks for the request on the input and promises exactly that.
PF_Err promise_request(PF_InData* in_data, PF_PreRenderExtra* extra) {
    PF_CheckoutResult result{};
    // The first 0 is the parameter's index, the input layer, and the second is the id of this
    // check-out. copy_input asks for its pixels by that same id, so the two functions work as a
    // pair.
    const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &extra->input->output_request,
                                                 in_data->current_time, in_data->time_step, in_data->time_scale,
                                                 &result);
    // Filled in even after an error: the result starts zeroed, so if the host writes nothing the
    // promise is empty.
    extra->output->result_rect = result.result_rect;
    extra->output->max_result_rect = result.max_result_rect;
    return err;
}

// Both worlds must have the same format, and the target must be at least as large as the source.
// The source must be known to the current Worlds, as the format found there is used without a
// check.
void copy_rows(const PF_EffectWorld& from, PF_EffectWorld& to) {
    const auto format = qdh::Worlds::current().format_of(from);
    // Just the pixels of a row, without any padding: 13 pixels of four bytes are 52 bytes. The
    // rows are copied one by one because the two worlds may have different rowbytes.
    const std::size_t bytes = static_cast<std::size_t>(from.width * qdh::pixel_bytes(*format));
    for (A_long y = 0; y < from.height; ++y)
        std::memcpy(static_cast<char*>(to.data) + y * to.rowbytes, static_cast<const char*>(from.data) + y * from.rowbytes,
                    bytes);
}

// Set by copy_input and read by the test after the driver returns, to learn which pixel format the
// plug-in side was given.
std::optional<World_Format> seen_format;

// Works only after a pre-render that checked out the input under id 0, such as promise_request.
// The pixels are not checked in again, and the tests that use it still expect no problems to be
// reported.
PF_Err copy_input(PF_InData* in_data, PF_SmartRenderExtra* extra) {
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    if (PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input)) return err;
    if (PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output)) return err;
    seen_format = qdh::Worlds::current().format_of(*output);
    copy_rows(*input, *output);
    return PF_Err_NONE;
}

// Width and height must be at least 2, since the last column and row divide by the size less one.
// Each channel behaves differently: red rises to the right, green rises downwards, blue is
// constant and alpha falls from 1 to 0.5. A mixed-up channel order therefore cannot pass
// unnoticed.
qdh::Picture gradient(std::int64_t width, std::int64_t height) {
    qdh::Picture picture(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            float* p = picture.at(x, y);
            p[0] = static_cast<float>(x) / static_cast<float>(width - 1);
            p[1] = static_cast<float>(y) / static_cast<float>(height - 1);
            p[2] = 0.25f;
            p[3] = 1.0f - p[0] * 0.5f;
        }
    return picture;
}

struct HostRender : ::testing::Test {
    // The scripts capture locals of their test by reference. Clearing them keeps one test from
    // calling a function whose variables are gone, and keeps an old format from passing for a new
    // one.
    void SetUp() override {
        script = Script{};
        seen_format.reset();
    }
};

TEST_F(HostRender, ProgressAnswersStopFromTheNthCallOn) {
    for (std::int64_t n : {1, 3}) {
        qdh::Host host;
        auto& render = host.service<qdh::Render>();
        PF_InData in_data = host.in_data();
        ASSERT_NE(in_data.inter.progress, nullptr);
        // This call is not counted: after the n + 2 calls of the loop the total is n + 2, so
        // counting starts with the request to stop.
        EXPECT_EQ(in_data.inter.progress(in_data.effect_ref, 0, 1), PF_Err_NONE); // not asked yet
        render.stop_at_progress_call(n);
        // For n = 3 the first two calls answer no error, and the third, fourth and fifth answer
        // cancel. The two calls past n show that the request stays in force and is not given just
        // once.
        for (std::int64_t call = 1; call <= n + 2; ++call)
            EXPECT_EQ(in_data.inter.progress(in_data.effect_ref, 0, 1), call >= n ? PF_Interrupt_CANCEL : PF_Err_NONE)
                << "call " << call << " of a stop at " << n;
        EXPECT_EQ(render.progress_calls(), n + 2);
        render.never_stop();
        EXPECT_EQ(in_data.inter.progress(in_data.effect_ref, 0, 1), PF_Err_NONE);
    }
}

struct Mode_Case {
    qdh::App app;
    int depth;
    World_Format format;
    float step; // one quantisation step of the format
};

TEST_F(HostRender, TheDriverRendersInTheHostsOwnFormat) {
    // The depth alone does not settle the format: the same depth gives ARGB in one host and BGRA
    // in the other. A 16-bit value here runs to 32768, not 65535, hence its step.
    const Mode_Case cases[] = {
        {qdh::App::after_effects, 8, World_Format::argb_8, 1.0f / 255.0f},
        {qdh::App::after_effects, 16, World_Format::argb_16, 1.0f / 32768.0f},
        {qdh::App::after_effects, 32, World_Format::argb_32f, 0.0f},
        {qdh::App::premiere, 8, World_Format::bgra_8, 1.0f / 255.0f},
        {qdh::App::premiere, 16, World_Format::bgra_16, 1.0f / 32768.0f},
        {qdh::App::premiere, 32, World_Format::bgra_32f, 0.0f},
    };
    for (const auto& c : cases) {
        qdh::Host host(c.app);
        qdh::Render_Driver driver(host, &entry);
        script.pre_render = &promise_request;
        script.smart_render = &copy_input;
        const qdh::Picture input = gradient(13, 7);
        const qdh::Render_Result result = driver.smart_render(input, c.depth);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.problems.empty());
        // The optional is read on the next line, so the test has to stop if the render step never
        // ran.
        ASSERT_TRUE(seen_format.has_value());
        EXPECT_EQ(*seen_format, c.format) << qdh::format_name(c.format);
        ASSERT_EQ(result.image.width, 13);
        ASSERT_EQ(result.image.height, 7);
        // Rounding to the nearest value is off by at most half a step, about 0.002 at 8 bits. With
        // a step of 0 the float formats are left with 1e-7, so they have to carry the values
        // through practically unchanged.
        for (std::size_t i = 0; i < input.rgba.size(); ++i)
            ASSERT_LE(std::fabs(result.image.rgba[i] - input.rgba[i]), c.step * 0.5f + 1e-7f)
                << qdh::format_name(c.format) << " value " << i;
        EXPECT_EQ(result.checkouts.size(), 1u);
        EXPECT_EQ(result.pixel_checkouts, (std::vector<A_long>{0}));
        EXPECT_EQ(result.output_checkouts, 1);
        EXPECT_TRUE(host.ledger_problems().empty());
    }
}

TEST_F(HostRender, PreRenderCheckOutsDescribeTheLayerOrNothing) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    std::vector<PF_CheckoutResult> results;
    script.pre_render = [&](PF_InData* in_data, PF_PreRenderExtra* extra) -> PF_Err {
        PF_RenderRequest request{};
        // The rectangle is left, top, right, bottom. It reaches past the 20 x 10 input on the left
        // and at the bottom, so what comes back should be cut to 0, 2, 8, 10.
        request.rect = PF_LRect{-5, 2, 8, 40};
        // Index 0 is the input, 2 is the layer put into the options below, and 3 has none. Adding
        // 100 gives each check-out an id that differs from its index, so the two cannot be
        // confused unnoticed.
        for (PF_ParamIndex index : {0, 2, 3}) {
            PF_CheckoutResult result{};
            if (PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, index, 100 + index, &request, 0, 1, 25,
                                                       &result))
                return err;
            results.push_back(result);
        }
        return PF_Err_NONE;
    };
    qdh::Render_Options options;
    options.layers[2] = qdh::Picture(6, 9);
    driver.smart_render(gradient(20, 10), 8, options);
    ASSERT_EQ(results.size(), 3u);
    const PF_CheckoutResult& input = results[0];
    EXPECT_EQ(input.max_result_rect.right, 20);
    EXPECT_EQ(input.max_result_rect.bottom, 10);
    EXPECT_EQ(input.result_rect.left, 0); // the request within the layer
    EXPECT_EQ(input.result_rect.top, 2);
    EXPECT_EQ(input.result_rect.right, 8);
    EXPECT_EQ(input.result_rect.bottom, 10);
    EXPECT_EQ(input.par.num, 1);
    EXPECT_EQ(input.par.den, 1u);
    EXPECT_EQ(results[1].max_result_rect.right, 6);
    EXPECT_EQ(results[1].ref_height, 9);
    // The rectangles are empty, but the pixel aspect ratio keeps a denominator of 1, so a plug-in
    // may divide by it without first asking whether there is a layer. The check-out itself is no
    // error.
    const PF_CheckoutResult& none = results[2]; // names no layer
    EXPECT_EQ(none.max_result_rect.right, 0);
    EXPECT_EQ(none.result_rect.right, 0);
    EXPECT_EQ(none.par.den, 1u);
}

TEST_F(HostRender, AnEmptyPromiseGetsAnOutputOfNoPixels) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    // Starts at -1 so that a world of width 0 can be told from no world at all: the script changes
    // it only when it was handed one.
    A_long width = -1;
    // No pre-render is scripted, so the promised rectangle stays as the driver prepared it, and
    // the request that arrives here is empty. The plug-in still gets a world, just one without
    // pixels.
    script.smart_render = [&](PF_InData* in_data, PF_SmartRenderExtra* extra) {
        EXPECT_EQ(extra->input->output_request.rect.right, 0);
        PF_EffectWorld* output = nullptr;
        const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output);
        if (output != nullptr) width = output->width;
        return err;
    };
    const qdh::Render_Result result = driver.smart_render(gradient(8, 8), 8);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(result.image.width, 0);
    EXPECT_TRUE(result.problems.empty());
}

TEST_F(HostRender, CallbacksUsedAgainstTheRulesAreReportedOnce) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    script.pre_render = &promise_request;
    // Two misuses come first: id 7 was not checked out in the pre-render, and id 0 is checked in
    // before its pixels were taken. The proper pair after them must still work, so a refused call
    // leaves the state as it was.
    script.smart_render = [](PF_InData* in_data, PF_SmartRenderExtra* extra) {
        PF_EffectWorld* world = nullptr;
        EXPECT_EQ(extra->cb->checkout_layer_pixels(in_data->effect_ref, 7, &world), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(world, nullptr);
        EXPECT_EQ(extra->cb->checkin_layer_pixels(in_data->effect_ref, 0), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &world), PF_Err_NONE);
        EXPECT_EQ(extra->cb->checkin_layer_pixels(in_data->effect_ref, 0), PF_Err_NONE);
        return PF_Err_NONE;
    };
    const qdh::Render_Result result = driver.smart_render(gradient(4, 4), 8);
    ASSERT_EQ(result.problems.size(), 2u);
    EXPECT_NE(result.problems[0].find("did not check out: 7"), std::string::npos) << result.problems[0];
    EXPECT_NE(result.problems[1].find("not checked out: 0"), std::string::npos) << result.problems[1];
    EXPECT_TRUE(host.ledger_problems().empty());
    // The same driver renders again with a well-behaved script. The problems belong to one render
    // and do not carry over to the next.
    script.smart_render = &copy_input;
    EXPECT_TRUE(driver.smart_render(gradient(4, 4), 8).problems.empty());
}

TEST_F(HostRender, WritingIntoTheInputOrPastTheOutputsRowsIsReported) {
    const struct Case {
        bool input;
        const char* problem;
    } cases[] = {{true, "into its input world"}, {false, "past the pixels of an output row"}};
    for (const auto& c : cases) {
        qdh::Host host;
        qdh::Render_Driver driver(host, &entry);
        script.pre_render = &promise_request;
        script.smart_render = [&c](PF_InData* in_data, PF_SmartRenderExtra* extra) {
            PF_EffectWorld* world = nullptr;
            if (c.input) extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &world);
            else extra->cb->checkout_output(in_data->effect_ref, &world);
            // The picture is 4 pixels wide at 8 bits, so its row has 16 bytes and this is byte 16,
            // in the padding. Flipping all the bits changes the byte whatever it held. In the
            // input case a pixel is changed as well, and the two writes still count as one
            // problem.
            static_cast<unsigned char*>(world->data)[world->width * 4] ^= 0xFF; // first byte past row 0
            if (c.input) static_cast<unsigned char*>(world->data)[0] ^= 0xFF;
            return PF_Err_NONE;
        };
        const qdh::Render_Result result = driver.smart_render(gradient(4, 4), 8);
        ASSERT_EQ(result.problems.size(), 1u) << c.problem;
        EXPECT_NE(result.problems[0].find(c.problem), std::string::npos) << result.problems[0];
    }
}

TEST_F(HostRender, FaultsReachThePluginAsTheHostWouldAnswer) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    script.pre_render = &promise_request;
    // Neither value is one the host should answer with, and the pointers below start out non-null
    // for the same reason: the checks afterwards prove that the host wrote the error codes and the
    // null pointers itself.
    PF_Err pixels_err = -1, output_err = -1;
    PF_EffectWorld* input = reinterpret_cast<PF_EffectWorld*>(1);
    PF_EffectWorld* output = reinterpret_cast<PF_EffectWorld*>(1);
    script.smart_render = [&](PF_InData* in_data, PF_SmartRenderExtra* extra) {
        pixels_err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
        output_err = extra->cb->checkout_output(in_data->effect_ref, &output);
        return PF_Err_NONE;
    };
    qdh::Render_Options options;
    // With these two faults the calls report success and hand out null, so the error code alone
    // does not tell a plug-in that it has pixels.
    options.faults.no_input_pixels = true;
    options.faults.no_output = true;
    driver.smart_render(gradient(4, 4), 8, options);
    EXPECT_EQ(pixels_err, PF_Err_NONE);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output_err, PF_Err_NONE);
    EXPECT_EQ(output, nullptr);

    // Clears both earlier faults first, so the refusal that follows comes from the layer check-out
    // alone. promise_request passes that error on, and the driver returns it with the command that
    // failed.
    options.faults = qdh::Render_Faults{};
    options.faults.checkout_layer = PF_Err_OUT_OF_MEMORY;
    const qdh::Render_Result refused = driver.smart_render(gradient(4, 4), 8, options);
    EXPECT_EQ(refused.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(refused.failed_command, PF_Cmd_SMART_PRE_RENDER);
    EXPECT_EQ(refused.image.width, 0); // no render followed
}

TEST_F(HostRender, TheDeviceSuiteHandsOutTheWorldsOwnMemoryAsDevicePixels) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    script.pre_render = &promise_request;
    void* device = nullptr;
    void* cpu = nullptr;
    PF_Err unknown_world_err = PF_Err_NONE;
    script.smart_render = [&](PF_InData* in_data, PF_SmartRenderExtra* extra) {
        const void* table = nullptr;
        in_data->pica_basicP->AcquireSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &table);
        const auto* suite = static_cast<const PF_GPUDeviceSuite1*>(table);
        PF_EffectWorld* world = nullptr;
        extra->cb->checkout_output(in_data->effect_ref, &world);
        cpu = world->data;
        suite->GetGPUWorldData(in_data->effect_ref, world, &device);
        // A world the host did not make. The suite has to recognise its own worlds and refuse this
        // one instead of handing back whatever its data pointer holds.
        PF_EffectWorld stranger{};
        void* pixels = nullptr;
        unknown_world_err = suite->GetGPUWorldData(in_data->effect_ref, &stranger, &pixels);
        in_data->pica_basicP->ReleaseSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
        return PF_Err_NONE;
    };
    qdh::Render_Options options;
    options.smart_command = PF_Cmd_SMART_RENDER_GPU;
    const qdh::Render_Result result = driver.smart_render(gradient(4, 4), 32, options);
    EXPECT_EQ(result.err, PF_Err_NONE);
    // Checked before the comparison, because two null pointers would be equal too.
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(device, cpu);
    EXPECT_EQ(unknown_world_err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(result.problems.empty());
}

TEST_F(HostRender, ThePlainRenderLendsTheInputAsTheFirstParameter) {
    qdh::Host host;
    qdh::Render_Driver driver(host, &entry);
    // The driver is given a pointer to this local, and the test expects that very pointer back in
    // params[1]. It sits behind the input layer at index 0, so the count is 2.
    PF_ParamDef second{};
    second.param_type = PF_Param_SLIDER;
    int seen_params = 0;
    PF_ParamDef* seen_second = nullptr;
    script.render = [&](PF_InData* in_data, PF_ParamDef** params, PF_LayerDef* output) {
        seen_params = in_data->num_params;
        seen_second = params[1];
        EXPECT_EQ(params[0]->param_type, PF_Param_LAYER);
        copy_rows(params[0]->u.ld, *output);
        return PF_Err_NONE;
    };
    qdh::Render_Options options;
    options.params.push_back(&second);
    const qdh::Picture input = gradient(9, 5);
    const qdh::Render_Result result = driver.plain_render(input, 32, options);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(seen_params, 2);
    EXPECT_EQ(seen_second, &second);
    // At 32 bits the values pass through as floats, so the copy has to be exact and no tolerance
    // is needed.
    EXPECT_EQ(result.image.rgba, input.rgba);
}

TEST_F(HostRender, APlainRenderGetsTheKeptValuesAndItsLayersAreChosenWhileItRuns) {
    qdh::Host host;
    auto& params = host.service<qdh::Params>();
    PF_ParamDef slider{};
    slider.param_type = PF_Param_SLIDER;
    std::strcpy(reinterpret_cast<char*>(slider.name), "Amount");
    slider.u.sd.value = 7;
    slider.u.sd.dephault = 7;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    std::strcpy(reinterpret_cast<char*>(layer.name), "Matte");
    // Added at the end of the list with -1. The input layer is parameter 0, so the slider becomes
    // 1 and the layer 2, the indexes the script and the options use.
    ASSERT_EQ(params.add_param(-1, &slider), PF_Err_NONE);
    ASSERT_EQ(params.add_param(-1, &layer), PF_Err_NONE);

    qdh::Render_Driver driver(host, &entry);
    int seen_params = 0;
    PF_ParamValue seen_value = 0;
    A_long matte_width = -1;
    script.render = [&](PF_InData* in_data, PF_ParamDef** array, PF_LayerDef*) {
        seen_params = in_data->num_params;
        seen_value = array[1]->u.sd.value;
        PF_ParamDef matte{};
        // Takes the layer while the render runs, as opposed to reading it from the array. The
        // check-in at the end gives it back even when it has no pixels, which keeps the two calls
        // paired.
        if (PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, 2, 0, 1, 25, &matte)) return err;
        matte_width = matte.u.ld.data != nullptr ? matte.u.ld.width : 0;
        return in_data->inter.checkin_param(in_data->effect_ref, &matte);
    };
    qdh::Render_Options options;
    options.layers[2] = gradient(5, 3);
    // The options name no parameters of their own, so the array is built from those the host kept:
    // the input and the two added above, three in all, with the slider at its value of 7.
    const qdh::Render_Result result = driver.plain_render(gradient(4, 4), 8, options);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(seen_params, 3);
    EXPECT_EQ(seen_value, 7);
    EXPECT_EQ(matte_width, 5);
    // The layer went back with the render: the parameter names none again.
    EXPECT_EQ(params.value(2).u.ld.data, nullptr);
}

} // namespace
