// ostrova_ae end to end: the plug-in library loaded by the simulated host
// and renders through EntryPointFunc in After Effects and Premiere at every
// depth. What both plug-ins do alike (their parameters as the host
// registers them among it) is in tests/end_to_end/effect_plugin_test.cpp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/Ostrova/ostrova_host_support.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_fixture.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

using qd_e2e::Home;
using qd_e2e::test_picture;
using qdh::App;
using qdh::Picture;

using namespace ostrova_test; // the host indices

qd::Ostrova_Data default_data() {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    return data;
}

class OstrovaPlugin : public qd_e2e::Effect_Test {
protected:
    OstrovaPlugin() : Effect_Test("ostrova_ae", qd_build::ostrova_plugin) {}
};

TEST_P(OstrovaPlugin, DefaultCurvesAndMasterZeroGiveTheInputBackAtEveryDepth) {
    set_up();
    const Picture input = test_picture(19, 7);
    for (int depth : {8, 16, 32}) {
        EXPECT_EQ(render(input, depth).image.rgba, as_stored(input, depth).rgba) << depth;
        EXPECT_EQ(render(input, depth, true).image.rgba, as_stored(input, depth).rgba) << depth;
    }
    load(curve_index, qd::ostrova_data_flatten(red_lift()));
    params().value(master_index).u.fs_d.value = 0.0;
    params().value(pre_blur_index).u.fs_d.value = 4.0;
    for (int depth : {8, 16, 32}) EXPECT_EQ(render(input, depth).image.rgba, as_stored(input, depth).rgba) << depth;
}

TEST_P(OstrovaPlugin, RendersTheStoredCurvesAtEveryDepthAndView) {
    set_up();
    load(curve_index, qd::ostrova_data_flatten(red_lift()));
    const Picture input = test_picture(17, 9);
    for (int depth : {8, 16, 32})
        for (int show : {1, 3}) { // normal, matte
            params().value(show_index).u.pd.value = show;
            const Picture stored = as_stored(input, depth);
            const Picture out = render(input, depth).image;
            ASSERT_EQ(out.width, input.width);
            for (std::int64_t y = 0; y < input.height; ++y)
                for (std::int64_t x = 0; x < input.width; ++x) {
                    const float* i = stored.at(x, y);
                    const float* o = out.at(x, y);
                    if (show == 1) {
                        // Floats are not clamped with master at 1.
                        const double red = depth == 32 ? i[0] + 0.2 : std::min(i[0] + 0.2, 1.0);
                        EXPECT_NEAR(o[0], red, 1.5 * unit(depth)) << depth;
                        for (int c = 1; c < 4; ++c) EXPECT_EQ(o[c], i[c]) << depth;
                    } else {
                        for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[c], 0.2, 1.5 * unit(depth)) << depth;
                        EXPECT_EQ(o[3], 1.0f);
                    }
                }
        }
}

TEST_P(OstrovaPlugin, PreBlurAndPostBlurRunThroughTheHost) {
    set_up();
    qd::Ostrova_Data data = red_lift();
    data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0.0f, 0.0f, 1}, {1.0f, 1.0f, 1}});
    data.based_on[qd::Ostrova_Curve_Post_Blur] = 4; // on green
    data.curves[qd::Ostrova_Curve_Brightness] = qd_test::make_curve({{0.0f, 0.5f, 1}, {1.0f, -0.5f, 1}});
    load(curve_index, qd::ostrova_data_flatten(data));
    const Picture input = test_picture(40, 30);
    for (int depth : {8, 16, 32}) {
        const Picture sharp = render(input, depth).image;
        params().value(pre_blur_index).u.fs_d.value = 6.0;
        const Picture pre = render(input, depth).image;
        params().value(pre_blur_index).u.fs_d.value = 0.0;
        EXPECT_NE(pre.rgba, sharp.rgba) << depth;
        params().value(master_index).u.fs_d.value = 0.5;
        const Picture half = render(input, depth).image;
        params().value(master_index).u.fs_d.value = 1.0;
        EXPECT_NE(half.rgba, sharp.rgba) << depth;
    }
}

// "pre blur" is valid up to the largest double, beyond any float: such a
// value blurs the control image to its mean instead of failing the render.
TEST_P(OstrovaPlugin, APreBlurBeyondTheFloatRangeStillRenders) {
    set_up();
    load(curve_index, qd::ostrova_data_flatten(red_lift()));
    const Picture input = test_picture(40, 30);
    for (int depth : {8, 32}) {
        params().value(pre_blur_index).u.fs_d.value = 1e13;
        const Picture wide = render(input, depth).image;
        params().value(pre_blur_index).u.fs_d.value = 1e300;
        EXPECT_EQ(render(input, depth).image.rgba, wide.rgba) << depth;
        params().value(pre_blur_index).u.fs_d.value = 0.0;
    }
}

// "master" takes any double: with every curve at its default, the output is
// the input whatever it is, also beyond the float range.
TEST_P(OstrovaPlugin, DefaultCurvesGiveTheInputBackForEveryMaster) {
    set_up();
    const Picture input = test_picture(19, 7);
    for (double master : {0.4, 0.0, 3.4e38, 1e39, -1e39, 1e308}) {
        params().value(master_index).u.fs_d.value = master;
        for (int depth : {8, 16, 32})
            EXPECT_EQ(render(input, depth).image.rgba, as_stored(input, depth).rgba) << depth << " " << master;
    }
}

// Each of these values alone renders finite; chained, a product or a sum
// overflowed to infinity and the next step made no number of it. Finite
// curves and factors, and a finite input (some of it huge), give finite
// pixels.
TEST_P(OstrovaPlugin, HugeStoredFactorsInAChainGiveFinitePixels) {
    set_up();
    struct Case {
        const char* name;
        int first, second;
        std::int32_t change_by; // of both
        float factor;
    };
    const Case cases[] = {
        {"red then brightness", qd::Ostrova_Curve_Red, qd::Ostrova_Curve_Brightness, 0, 3e38f},
        {"green then hue", qd::Ostrova_Curve_Green, qd::Ostrova_Curve_Hue, 1, 3e38f},
        {"blue then saturation", qd::Ostrova_Curve_Blue, qd::Ostrova_Curve_Saturation, 1, -3e38f},
        {"red then saturation", qd::Ostrova_Curve_Red, qd::Ostrova_Curve_Saturation, 0, 3e38f},
        {"brightness and master", qd::Ostrova_Curve_Brightness, qd::Ostrova_Curve_Alpha, 0, -3e38f},
    };
    Picture input = test_picture(23, 9);
    // A few components at the edge of the float range.
    for (int c = 0; c < 3; ++c) {
        input.at(1, 1)[c] = 3e38f;
        input.at(2, 1)[c] = c == 1 ? -3e38f : 3e38f;
        input.at(5, 2)[c] = c == 0 ? 3.4e38f : 0.0f;
    }
    for (const Case& c : cases) {
        qd::Ostrova_Data data = default_data();
        for (int k : {c.first, c.second}) {
            data.curves[k] = qd_test::make_curve({{0.0f, 0.3f, 1}, {0.5f, 0.8f, 1}, {1.0f, -0.2f, 1}});
            data.change_by[k] = k == qd::Ostrova_Curve_Hue ? 0 : c.change_by;
            data.change_factor[k] = c.factor;
        }
        load(curve_index, qd::ostrova_data_flatten(data));
        for (double master : {1.0, 0.0, 0.5}) {
            params().value(master_index).u.fs_d.value = master;
            for (int depth : {8, 16, 32}) {
                const Picture out = render(input, depth).image;
                std::int64_t off = 0;
                for (const float v : out.rgba) off += std::isfinite(v) ? 0 : 1;
                EXPECT_EQ(off, 0) << c.name << ", master " << master << ", depth " << depth;
            }
        }
    }
}

// A post-blur factor of 1e12 blurs far beyond the frame; over a float frame
// of 1e27 everywhere, or with one such pixel, the post blur once gave NaN.
TEST_P(OstrovaPlugin, AHugePostBlurOverAHugeFloatFrameGivesFinitePixels) {
    set_up();
    qd::Ostrova_Data data = default_data();
    data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0.0f, 1e12f, 1}, {1.0f, 1e12f, 1}});
    for (const bool every_pixel : {true, false})
        for (const float factor : {1e12f, 1270.0f}) {
            data.change_factor[qd::Ostrova_Curve_Post_Blur] = factor;
            load(curve_index, qd::ostrova_data_flatten(data));
            Picture input = every_pixel ? Picture(17, 9) : Picture(1, 1);
            for (std::int64_t y = 0; y < input.height; ++y)
                for (std::int64_t x = 0; x < input.width; ++x)
                    for (int c = 0; c < 4; ++c) input.at(x, y)[c] = 1e27f;
            const Picture out = render(input, 32).image;
            std::int64_t off = 0;
            for (const float v : out.rgba) off += std::isfinite(v) ? 0 : 1;
            EXPECT_EQ(off, 0) << (every_pixel ? "every pixel" : "one pixel") << ", factor " << factor;
        }
}

// A post-blur factor typed beyond the float range is held, as a stored one
// near the float's limit is: the radius stays finite and the text holds a
// number that reads back.
TEST_P(OstrovaPlugin, APostBlurFactorBeyondTheFloatRangeKeepsAFiniteRadius) {
    set_up();
    qd::Ostrova_Data data = red_lift();
    data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0.0f, 0.0f, 1}, {1.0f, 0.6f, 1}});
    data.change_factor[qd::Ostrova_Curve_Post_Blur] = 1e13f;
    load(curve_index, qd::ostrova_data_flatten(data));
    const Picture input = test_picture(30, 20);
    const Picture wide = render(input, 32).image;
    data.change_factor[qd::Ostrova_Curve_Post_Blur] = 3.4e38f;
    load(curve_index, qd::ostrova_data_flatten(data));
    EXPECT_EQ(render(input, 32).image.rgba, wide.rgba);

    // A change in the effect controls, as the host reports it.
    const auto user_change = [&](int index) {
        PF_UserChangedParamExtra extra{index};
        PF_InData in = host.in_data();
        in.num_params = static_cast<A_long>(params().count());
        PF_OutData out = setup;
        EXPECT_EQ(effect.call(PF_Cmd_USER_CHANGED_PARAM, in, out, params().array(), nullptr, &extra).err,
                  PF_Err_NONE);
        params().take_changes();
    };
    params().value(change_index).u.pd.value = qd::Ostrova_Curve_Post_Blur + 1;
    user_change(change_index);
    for (double typed : {1e39, -1e39}) {
        params().value(change_factor_index).u.fs_d.value = typed;
        user_change(change_factor_index);
        EXPECT_EQ(render(input, 32).image.rgba, wide.rgba) << typed;
        const std::string text = saved(curve_index);
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        qd::Ostrova_Data back;
        qd::ostrova_data_unflatten(back, text);
        EXPECT_EQ(back.change_factor[qd::Ostrova_Curve_Post_Blur], typed > 0 ? FLT_MAX : -FLT_MAX);
    }
}

TEST_P(OstrovaPlugin, TheNodeRangeWithoutAnActivePointCoversEveryInput) {
    set_up();
    params().value(show_index).u.pd.value = 2; // node range
    Picture input(3, 1);
    const float colours[3][4] = {{0, 0, 0, 1}, {0.5f, 0.2f, 0.9f, 1}, {1, 1, 1, 0.5f}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) input.at(x, 0)[c] = colours[x][c];
    for (int depth : {8, 16, 32}) {
        const Picture out = render(input, depth).image;
        // Black sits on the point itself, on both ramps; the rest on the right one.
        const float expected[3][4] = {{1, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(x, 0)[c], expected[x][c], unit(depth)) << depth << " " << x;
    }
}

// A point added on a curve and dragged away: its slot is disabled again
// and keeps the position and handles it had, which the curve text does not
// write. Returns the slot.
int drag_a_point_away(qd::Curve& curve) {
    qd::Curve_Proxy proxy(&curve);
    const auto slot = static_cast<int>(proxy.first_free_slot());
    proxy.set_enabled(slot, true);
    proxy.set_position(slot, 0.5f, 0.3f);
    proxy.set_position(slot, 1.3f, 0.2f);
    proxy.set_enabled(slot, false);
    proxy.update_handles();
    return slot;
}

TEST_P(OstrovaPlugin, APointDraggedAwayLeavesNothingThatTheReopenedProjectLoses) {
    set_up();
    // Alpha of every kind too, in floats a little outside 0 .. 1, where an
    // active alpha curve that changes nothing still holds it to 0 .. 1.
    Picture input = test_picture(17, 9);
    for (std::int64_t y = 0; y < input.height; ++y)
        for (std::int64_t x = 0; x < input.width; ++x)
            input.at(x, y)[3] = static_cast<float>((x * 7 + y * 3) % 17) / 16.0f * 1.1f - 0.05f;
    struct Case {
        const char* what;
        int curve;
        int show; // the "show" item, from 1
    };
    // The curve stays at its default and off; the node-range view of an
    // active index on the slot shows no active point.
    for (const Case& c : {Case{"alpha", qd::Ostrova_Curve_Alpha, 1},
                          Case{"brightness, node range", qd::Ostrova_Curve_Brightness, 2}}) {
        load(curve_index, qd::ostrova_data_flatten(default_data()));
        qd::Ostrova_Gui_Data gui;
        qd::ostrova_gui_data_defaults(gui);
        load(gui_data_index, qd::ostrova_gui_data_flatten(gui));
        params().value(show_index).u.pd.value = c.show;
        const int depths[] = {8, 16, 32};
        std::vector<Picture> untouched;
        for (int depth : depths) untouched.push_back(render(input, depth).image);

        auto& memory = host.service<qdh::Handle_Memory>();
        const PF_Handle handle = params().value(curve_index).u.arb_d.value;
        auto& held = *static_cast<qd::Ostrova_Data*>(memory.lock_handle(handle));
        const int slot = drag_a_point_away(held.curves[c.curve]);
        memory.unlock_handle(handle);
        gui.selection[c.curve].set_active(slot);
        load(gui_data_index, qd::ostrova_gui_data_flatten(gui));
        for (bool reopened : {false, true}) {
            if (reopened) {
                load(curve_index, saved_text(curve_index));
                load(gui_data_index, saved_text(gui_data_index));
            }
            for (int d = 0; d < 3; ++d)
                EXPECT_EQ(render(input, depths[d]).image.rgba, untouched[d].rgba)
                    << c.what << (reopened ? ", reopened" : ", held") << ", depth " << depths[d];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, OstrovaPlugin, ::testing::Values(App::after_effects, App::premiere),
                         qd_e2e::host_name);

} // namespace
