// Every float control of both effect plug-ins driven with the values a user
// can type that a float cannot hold (or barely can) through the host's
// parameter-change call: the renders that follow stay finite at every depth,
// and the project text written afterwards holds only finite numbers and
// reopens to the same points and settings.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_fixture.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

using qdh::App;
using qdh::Picture;

// One control of a plug-in, typed with the current curve set by a popup.
struct Control {
    int index;
    const char* name;
    int popup_item; // 0-based item of the curve popup ("change" or "channel")
};

// What the test knows of one plug-in: its library, host indices, controls
// and the project it starts from (its current curve's middle point active).
struct Plugin {
    const char* name;
    const char* library;
    int popup_index;
    int curve_index;
    int gui_data_index;
    std::vector<Control> controls;
};

// Ostrova: change 1, ..., change factor 4, curve 5, panel state 6, node x 8,
// node y 9, pre blur 11, master 13. Kelvaro: channel 1, curve 2, panel state
// 3, node x 5, node y 6, master 10.
const Plugin ostrova{"ostrova_ae",
                     qd_build::ostrova_plugin,
                     1,
                     5,
                     6,
                     {{4, "change factor (red)", qd::Ostrova_Curve_Red},
                      {4, "change factor (post blur)", qd::Ostrova_Curve_Post_Blur},
                      {8, "node x", qd::Ostrova_Curve_Red},
                      {9, "node y", qd::Ostrova_Curve_Red},
                      {11, "pre blur", qd::Ostrova_Curve_Red},
                      {13, "master", qd::Ostrova_Curve_Red}}};
const Plugin kelvaro{"kelvaro_ae",
                     qd_build::kelvaro_plugin,
                     1,
                     2,
                     3,
                     {{5, "node x", qd::Kelvaro_Channel_Red},
                      {6, "node y", qd::Kelvaro_Channel_Red},
                      {5, "node x (hue)", qd::Kelvaro_Channel_Hue},
                      {6, "node y (hue)", qd::Kelvaro_Channel_Hue},
                      {10, "master", qd::Kelvaro_Channel_Red}}};

const double typed_values[] = {1e39, -1e39, 3.4e38, std::numeric_limits<float>::denorm_min(), -0.0};

// The curve data and the panel state to start from: curves with a middle
// point on the red curve (and, for Ostrova, a post-blur curve that is 0 at
// its start), and the current curve's first inner point active and selected.
std::string data_text(const Plugin& plugin) {
    if (&plugin == &ostrova) {
        qd::curve_neutral_slope = 0.0f;
        qd::Ostrova_Data data;
        qd::ostrova_data_defaults(data);
        data.curves[qd::Ostrova_Curve_Red] = qd_test::make_curve({{0, 0, 1}, {0.5f, 0.3f, 1}, {1, 0, 1}});
        data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0, 0, 1}, {1, 0.5f, 1}});
        data.change_factor[qd::Ostrova_Curve_Post_Blur] = 4.0f;
        return qd::ostrova_data_flatten(data);
    }
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    data.curves[qd::Kelvaro_Channel_Red] = qd_test::make_curve({{0, 0, 1}, {0.5f, 0.6f, 1}, {1, 1, 1}});
    return qd::kelvaro_data_flatten(data);
}

// The panel state with the point the controls act on active and selected:
// the red curve's middle point (slot 1 in make_curve's order), Kelvaro's
// hue curve's only point.
std::string gui_text(const Plugin& plugin, int curve) {
    const std::int32_t slot = &plugin == &kelvaro && curve == qd::Kelvaro_Channel_Hue ? 0 : 1;
    if (&plugin == &ostrova) {
        qd::Ostrova_Gui_Data gui;
        qd::ostrova_gui_data_defaults(gui);
        gui.current = curve;
        gui.selection[curve].set_active(slot);
        gui.selection[curve].set_selected(slot, true);
        return qd::ostrova_gui_data_flatten(gui);
    }
    qd::Kelvaro_Gui_Data gui;
    qd::kelvaro_gui_data_defaults(gui);
    gui.current = curve;
    gui.selection[curve].set_active(slot);
    gui.selection[curve].set_selected(slot, true);
    return qd::kelvaro_gui_data_flatten(gui);
}

// The enabled points of a curve set with their coordinates, and the
// plug-in's settings as numbers, for comparing two reads of a text.
struct Contents {
    std::vector<std::vector<std::pair<float, float>>> points;
    std::vector<float> settings;
};

template <class Data>
Contents contents_of(const Data& data) {
    Contents c;
    for (const qd::Curve& curve : data.curves) {
        std::vector<std::pair<float, float>> points;
        for (std::int64_t i = 0; i < qd::Curve::max_points; ++i)
            if (curve.states[i].enabled) points.emplace_back(curve.points[i].x, curve.points[i].y);
        c.points.push_back(points);
    }
    if constexpr (std::is_same_v<Data, qd::Ostrova_Data>) {
        for (int k = 0; k < qd::ostrova_curve_count; ++k) {
            c.settings.push_back(data.change_factor[k]);
            c.settings.push_back(static_cast<float>(data.based_on[k]));
            c.settings.push_back(static_cast<float>(data.change_by[k]));
        }
    }
    return c;
}

// The stored text holds every float as it is: the same bits.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

void expect_same_contents(const Contents& held, const Contents& read, const std::string& what) {
    ASSERT_EQ(held.points.size(), read.points.size()) << what;
    for (std::size_t k = 0; k < held.points.size(); ++k) {
        ASSERT_EQ(held.points[k].size(), read.points[k].size()) << what << ": points of curve " << k;
        for (std::size_t i = 0; i < held.points[k].size(); ++i) {
            EXPECT_TRUE(same(held.points[k][i].first, read.points[k][i].first) &&
                        same(held.points[k][i].second, read.points[k][i].second))
                << what << ": curve " << k << " point " << i << " held (" << held.points[k][i].first << ", "
                << held.points[k][i].second << ") read (" << read.points[k][i].first << ", "
                << read.points[k][i].second << ")";
        }
    }
    ASSERT_EQ(held.settings.size(), read.settings.size()) << what;
    for (std::size_t s = 0; s < held.settings.size(); ++s)
        EXPECT_TRUE(same(held.settings[s], read.settings[s]))
            << what << ": setting " << s << " held " << held.settings[s] << " read " << read.settings[s];
}

class FloatControls : public qd_e2e::Effect_Host_Test,
                      public ::testing::WithParamInterface<std::tuple<const Plugin*, App>> {
protected:
    FloatControls()
        : Effect_Host_Test(std::get<0>(GetParam())->name, std::get<0>(GetParam())->library,
                           std::get<1>(GetParam())),
          plugin(*std::get<0>(GetParam())) {
        set_up();
    }

    // What the host's curve block holds now.
    Contents held() {
        auto& memory = host.service<qdh::Handle_Memory>();
        const PF_Handle handle = params().value(plugin.curve_index).u.arb_d.value;
        const void* p = memory.lock_handle(handle);
        const Contents c = &plugin == &ostrova ? contents_of(*static_cast<const qd::Ostrova_Data*>(p))
                                               : contents_of(*static_cast<const qd::Kelvaro_Data*>(p));
        memory.unlock_handle(handle);
        return c;
    }
    Contents read(const std::string& text) {
        if (&plugin == &ostrova) {
            qd::Ostrova_Data data;
            qd::ostrova_data_unflatten(data, text);
            return contents_of(data);
        }
        qd::Kelvaro_Data data;
        qd::kelvaro_data_unflatten(data, text);
        return contents_of(data);
    }
    const Plugin& plugin;
};

TEST_P(FloatControls, TypedValuesRenderFiniteAndReopenWithEveryPointAndSetting) {
    const Picture input = qd_e2e::test_picture(19, 9);
    const std::string start = data_text(plugin);
    for (const Control& control : plugin.controls) {
        for (const double typed : typed_values) {
            const std::string what = std::string(control.name) + " = " + std::to_string(typed);
            load(plugin.curve_index, start);
            load(plugin.gui_data_index, gui_text(plugin, control.popup_item));
            params().value(plugin.popup_index).u.pd.value = control.popup_item + 1;
            change(plugin.popup_index);
            params().value(control.index).u.fs_d.value = typed;
            change(control.index);

            for (int depth : {8, 16, 32}) {
                qdh::Render_Driver driver(effect);
                const qdh::Render_Result result = driver.smart_render(input, depth);
                ASSERT_EQ(result.err, PF_Err_NONE) << what;
                ASSERT_TRUE(result.problems.empty()) << what << ": " << result.problems.front();
                std::int64_t off = 0;
                for (const float v : result.image.rgba) off += std::isfinite(v) ? 0 : 1;
                EXPECT_EQ(off, 0) << what << " at depth " << depth;
            }

            // A typed x keeps the point between its neighbours, inside 0 .. 1
            // (the points stand in x order in their slots).
            const Contents before = held();
            for (std::size_t k = 0; k < before.points.size(); ++k)
                for (std::size_t i = 0; i < before.points[k].size(); ++i) {
                    const float x = before.points[k][i].first;
                    EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << what << ": curve " << k << " point " << i << " at " << x;
                    if (i > 0) {
                        EXPECT_LT(before.points[k][i - 1].first, x) << what << ": curve " << k << " point " << i;
                    }
                }
            const std::string text = saved_text(plugin.curve_index);
            for (const char* word : {"inf", "nan"}) {
                const std::size_t at = text.find(word);
                EXPECT_EQ(at, std::string::npos) << what << ": " << text.substr(at < 40 ? 0 : at - 40, 80);
            }
            expect_same_contents(before, read(text), what);
            // Reopened and saved again, the project keeps its text.
            load(plugin.curve_index, text);
            EXPECT_EQ(saved_text(plugin.curve_index), text) << what;
        }
    }
}

std::string name_of(const ::testing::TestParamInfo<std::tuple<const Plugin*, App>>& info) {
    const std::string host = std::get<1>(info.param) == App::after_effects ? "AfterEffects" : "Premiere";
    return std::string(std::get<0>(info.param) == &ostrova ? "Ostrova" : "Kelvaro") + host;
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, FloatControls,
                         ::testing::Combine(::testing::Values(&ostrova, &kelvaro),
                                            ::testing::Values(App::after_effects, App::premiere)),
                         name_of);

} // namespace
