// kelvaro_ae end to end: the plug-in library loaded by the simulated host,
// its curve data through the host's save and load, and renders through
// EntryPointFunc in After Effects (ARGB) and Premiere (BGRA) at every depth,
// in both orders. What both plug-ins do alike (their parameters as the host
// registers them among it) is in tests/end_to_end/effect_plugin_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/Kelvaro/kelvaro_host_support.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_fixture.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

using qd_e2e::Home;
using qd_e2e::test_picture;
using qdh::App;
using qdh::Picture;

using namespace kelvaro_test; // the host indices

qd::Kelvaro_Data default_data() {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    return data;
}

// Channel ch mapped through the given points (smooth handles).
qd::Kelvaro_Data with_curve(int ch, const std::vector<qd_test::Curve_Point_Spec>& points) {
    qd::Kelvaro_Data data = default_data();
    data.curves[ch] = qd_test::make_curve(points);
    return data;
}

// Red halved: the line from (0, 0) to (1, 0.5).
qd::Kelvaro_Data red_halved() { return with_curve(qd::Kelvaro_Channel_Red, {{0.0f, 0.0f, 1}, {1.0f, 0.5f, 1}}); }

Picture picture_of(const std::vector<std::array<float, 4>>& pixels) {
    Picture p(static_cast<std::int64_t>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) p.at(static_cast<std::int64_t>(i), 0)[c] = pixels[i][static_cast<std::size_t>(c)];
    return p;
}

// Every level of the depth once as a grey; floats in steps of 0.001, most of
// which (unlike steps of a power of two) the mean of three equal components
// misses by a rounding.
Picture grey_ramp(int depth) {
    const int levels = depth == 8 ? 256 : depth == 16 ? 32769 : 1001;
    const double top = depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1000.0;
    Picture p(256, (levels + 255) / 256);
    for (std::int64_t i = 0; i < p.width * p.height; ++i) {
        const double level = std::min<double>(static_cast<double>(i), top);
        const float v = depth == 32 ? static_cast<float>(level) * 0.001f : static_cast<float>(level / top);
        float* q = p.at(i % 256, i / 256);
        q[0] = q[1] = q[2] = v;
        q[3] = 1.0f;
    }
    return p;
}

class KelvaroPlugin : public qd_e2e::Effect_Test {
protected:
    KelvaroPlugin() : Effect_Test("kelvaro_ae", qd_build::kelvaro_plugin) {}
    // The project saved (FLATTEN) and opened again (UNFLATTEN).
    std::string save_and_open(int index) {
        const std::string text = saved(index);
        EXPECT_EQ(host.service<qdh::Arb_Data>().load(effect.entry(), index), PF_Err_NONE);
        return text;
    }
    void set_invert_all(bool on) { params().value(invert_all_index).u.bd.value = on ? 1 : 0; }
    void set_master(double master) { params().value(master_index).u.fs_d.value = master; }
};

TEST_P(KelvaroPlugin, DefaultCurvesGiveTheInputBackInBothOrdersForEveryMaster) {
    set_up();
    const Picture input = test_picture(19, 7);
    for (bool invert : {false, true})
        for (double master : {1.0, 0.4, 0.0, 3.4e38, 1e39, -1e39, 1e308}) {
            set_invert_all(invert);
            set_master(master);
            for (int depth : {8, 16, 32}) {
                const Picture stored = as_stored(input, depth);
                EXPECT_EQ(render(input, depth).image.rgba, stored.rgba) << depth << " " << invert << " " << master;
                EXPECT_EQ(render(input, depth, true).image.rgba, stored.rgba) << depth;
            }
        }
}

// A curve value near the float's limit alone renders finite; followed by a
// step that combines the components, its sums and products overflowed and
// gave infinities and no numbers. Finite curves and a finite input (some of
// it huge) give finite pixels, in both orders and with any master.
TEST_P(KelvaroPlugin, HugeCurveValuesInAChainGiveFinitePixels) {
    set_up();
    const int followers[] = {qd::Kelvaro_Channel_Hue, qd::Kelvaro_Channel_Brightness, qd::Kelvaro_Channel_Saturation};
    Picture input = test_picture(23, 9);
    for (int c = 0; c < 3; ++c) {
        input.at(1, 1)[c] = 3e38f;
        input.at(2, 1)[c] = c == 1 ? -3e38f : 3e38f;
        input.at(5, 2)[c] = c == 0 ? 3.4e38f : 0.0f;
    }
    for (const int follower : followers) {
        qd::Kelvaro_Data data = with_curve(qd::Kelvaro_Channel_Red, {{0.0f, 0.0f, 1}, {0.5f, 3e38f, 1}, {1.0f, 1.0f, 1}});
        if (follower == qd::Kelvaro_Channel_Hue)
            data.curves[follower] = qd_test::make_curve({{0.5f, 3e38f, 1}}, true);
        else
            data.curves[follower] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.5f, 3e38f, 1}, {1.0f, 1.0f, 1}});
        load(curve_index, qd::kelvaro_data_flatten(data));
        for (bool invert : {false, true})
            for (double master : {1.0, 0.0, 0.5}) {
                set_invert_all(invert);
                set_master(master);
                for (int depth : {8, 16, 32}) {
                    const Picture out = render(input, depth).image;
                    std::int64_t off = 0;
                    for (const float v : out.rgba) off += std::isfinite(v) ? 0 : 1;
                    EXPECT_EQ(off, 0) << "red then " << follower << ", invert " << invert << ", master " << master
                                      << ", depth " << depth;
                }
            }
    }
}

TEST_P(KelvaroPlugin, ASavedAndReopenedProjectRendersAsBefore) {
    set_up();
    // Pure red, an orange ramp and a row of colours.
    std::vector<std::array<float, 4>> pixels = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    for (int i = 0; i <= 64; ++i) pixels.push_back({1, static_cast<float>(i) / 128.0f, 0, 1});
    const Picture input = picture_of(pixels);
    for (int depth : {8, 16, 32}) {
        const std::string text = save_and_open(curve_index);
        EXPECT_EQ(text.rfind("version 0\ncurve_brightness ", 0), 0u) << text.substr(0, 40);
        const Picture out = render(input, depth).image;
        const Picture stored = as_stored(input, depth);
        EXPECT_EQ(out.rgba, stored.rgba) << depth;
        EXPECT_EQ(out.at(0, 0)[0], 1.0f);
        EXPECT_EQ(out.at(0, 0)[1], 0.0f) << depth; // (255, 0, 0) stays (255, 0, 0)
        EXPECT_EQ(out.at(0, 0)[2], 0.0f);
    }
}

TEST_P(KelvaroPlugin, AStraightLineCurveGivesItsLineAndInvertAllItsInverse) {
    set_up();
    load(curve_index, qd::kelvaro_data_flatten(red_halved()));
    const Picture input = picture_of({{200.0f / 255, 100.0f / 255, 50.0f / 255, 1},
                                      {0.4f, 0.9f, 0.1f, 0.5f},
                                      {0.1f, 0.2f, 0.3f, 1},
                                      {0, 0.5f, 1, 1}});
    struct Case {
        bool invert;
        double master;
    };
    for (const Case c : {Case{false, 1.0}, Case{true, 1.0}, Case{false, 0.5}, Case{true, 0.25}})
        for (int depth : {8, 16, 32}) {
            set_invert_all(c.invert);
            set_master(c.master);
            const Picture stored = as_stored(input, depth);
            const Picture out = render(input, depth).image;
            for (std::int64_t x = 0; x < input.width; ++x) {
                const float* i = stored.at(x, 0);
                const float* o = out.at(x, 0);
                // Inverted, the line doubles red; beyond 1 the integer
                // formats clamp, floats follow the line.
                double red = c.invert ? 2.0 * i[0] : 0.5 * i[0];
                if (depth != 32) red = std::min(red, 1.0);
                red = i[0] + c.master * (red - i[0]);
                // Smooth handles bend the line by a few millionths.
                EXPECT_NEAR(o[0], red, depth == 32 ? 2e-4 : 1.01 * unit(depth)) << depth << " " << c.invert << " " << x;
                for (int k = 1; k < 4; ++k) EXPECT_EQ(o[k], i[k]) << depth << " " << x;
            }
            if (depth == 8 && !c.invert && c.master == 1.0) {
                EXPECT_EQ(out.at(0, 0)[0], 100.0f / 255); // 200 -> 100
            }
        }
}

TEST_P(KelvaroPlugin, InvertingAFlatStretchGivesFiniteOutputInRange) {
    set_up();
    // Inverted, the flat stretch from (0, 0) to (0.1, 0) stands upright.
    qd::Kelvaro_Data data = default_data();
    for (int ch = 0; ch < 8; ++ch) data.curves[ch] = qd_test::make_curve({{0.0f, 0.0f, 0}, {0.1f, 0.0f, 0}, {1.0f, 1.0f, 0}});
    load(curve_index, qd::kelvaro_data_flatten(data));
    const Picture input = test_picture(64, 9);
    for (bool invert : {true, false})
        for (int depth : {8, 16, 32}) {
            set_invert_all(invert);
            const Picture out = render(input, depth).image;
            // Float output leaves 0..1 where the curves take it there.
            for (float v : out.rgba) ASSERT_TRUE(std::isfinite(v)) << depth << " " << invert;
            if (depth != 32) {
                EXPECT_NE(out.rgba, as_stored(input, depth).rgba);
            }
        }
}

TEST_P(KelvaroPlugin, GreysStayGreyWhateverTheSaturationAndHueCurvesDo) {
    set_up();
    qd::Kelvaro_Data data = with_curve(qd::Kelvaro_Channel_Saturation, {{0.0f, 0.3f, 0}, {1.0f, 1.0f, 0}});
    data.curves[qd::Kelvaro_Channel_Hue] = qd_test::make_curve({{0.0f, 0.25f, 1}, {1.0f, 1.25f, 1}});
    load(curve_index, qd::kelvaro_data_flatten(data));
    for (int depth : {8, 16, 32}) {
        const Picture ramp = grey_ramp(depth);
        const Picture stored = as_stored(ramp, depth);
        for (bool invert : {false, true}) {
            set_invert_all(invert);
            EXPECT_EQ(render(ramp, depth).image.rgba, stored.rgba) << depth << " " << invert;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, KelvaroPlugin, ::testing::Values(App::after_effects, App::premiere),
                         qd_e2e::host_name);

} // namespace
