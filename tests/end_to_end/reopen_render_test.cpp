// Both effect plug-ins through the host tool's session, as a colourist works:
// random scripts of panel events and effect-control changes on a new effect
// or on a project with points on several curves, a render at 8, 16 and 32
// bits, the project saved; a new session opens the saved project and renders
// again. The renders before the save and after the reopen are the same, bit
// for bit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/parameter_data_functions.h"
#include "host/tool/panel_events.h"
#include "host/tool/session.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/random_panel_user.h"
#include "tests/test_support.h"

namespace {

using qdh::Picture;
using qdh::tool::Session;

constexpr std::array<int, 3> depths{8, 16, 32};

// A small input that shows a level's difference anywhere: every 8-bit level
// in each channel (greys; ramps that run red up, green down and blue and
// alpha through every level in other orders), then colours at random,
// some of them a little outside 0 .. 1 (only floats keep those).
Picture reopen_input() {
    Picture p(64, 16);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> colour(-0.03f, 1.03f);
    for (std::int64_t y = 0; y < p.height; ++y)
        for (std::int64_t x = 0; x < p.width; ++x) {
            float* q = p.at(x, y);
            const int i = static_cast<int>((y % 4) * 64 + x);
            if (y < 4) {
                q[0] = q[1] = q[2] = static_cast<float>(i) / 255.0f;
                q[3] = 1.0f;
            } else if (y < 8) {
                q[0] = static_cast<float>(i) / 255.0f;
                q[1] = static_cast<float>(255 - i) / 255.0f;
                q[2] = static_cast<float>(i * 7 % 256) / 255.0f;
                q[3] = static_cast<float>(i * 13 % 256) / 255.0f;
            } else {
                for (int c = 0; c < 4; ++c) q[c] = colour(random);
            }
        }
    return p;
}

// Where two renders differ first, or nothing when they are the same bits.
std::string first_difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return "the sizes differ";
    for (std::int64_t y = 0; y < a.height; ++y)
        for (std::int64_t x = 0; x < a.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::memcmp(&a.at(x, y)[c], &b.at(x, y)[c], sizeof(float)) != 0) {
                    std::ostringstream s;
                    s.precision(9);
                    s << "pixel (" << x << ", " << y << ") component " << c << ": " << a.at(x, y)[c] << " before, "
                      << b.at(x, y)[c] << " after";
                    return s.str();
                }
    return {};
}

template <class P>
class ReopenRender : public ::testing::Test {
protected:
    // The curve data and the panel state a session holds, as the script
    // generator reads them.
    static typename P::Data data_of(Session& session) {
        typename P::Data data;
        qd::Custom_Data_Routines<typename P::Data>::from_text(data, session.data_text("curve"));
        return data;
    }
    static typename P::Gui_Data gui_of(Session& session) {
        typename P::Gui_Data gui;
        qd::Custom_Data_Routines<typename P::Gui_Data>::from_text(gui, session.data_text("curve_gui_data"));
        return gui;
    }

    // Random scripts on a new effect, or on the project with points on
    // several curves, in After Effects and Premiere in turn: each renders
    // the same before the save and after the reopen, at every depth.
    void expect_scripts_render_alike_after_the_reopen(bool several) {
        const std::uint32_t seed = qd_e2e::reopen_seed();
        std::cout << "seed " << seed << " (QD_CURVE_REOPEN_SEED replays it)\n";
        this->RecordProperty("seed", std::to_string(seed));
        qd_e2e::Random_User<P> user(seed, true);
        const Picture input = reopen_input();
        constexpr int scripts = 16, events = 12, per_panel = 3, shown = 3;
        std::array<int, depths.size()> differing{};
        int reported = 0;
        for (int n = 0; n < scripts; ++n) {
            const qdh::App app = n % 2 == 0 ? qdh::App::after_effects : qdh::App::premiere;
            std::string script;
            std::array<Picture, depths.size()> before;
            Session::Project project;
            {
                Session session(P::library, app);
                if (several) session.set_data("curve", qd_test::read_file(P::several_curves));
                qdh::tool::Panel_Request request;
                request.width = qd_e2e::Panel_Graph::width;
                request.height = qd_e2e::Panel_Graph::height;
                // A few events to each showing of the panel (a drawing
                // costs more than the rest of a script), each chosen from
                // what the panel held when it was shown.
                for (int e = 0; e < events; e += per_panel) {
                    const typename P::Data data = data_of(session);
                    const typename P::Gui_Data gui = gui_of(session);
                    std::string lines;
                    for (int k = 0; k < per_panel; ++k) lines += user.next_event(data, gui) + "\n";
                    script += lines;
                    request.events = qdh::tool::parse_panel_events(lines);
                    session.panel(request);
                }
                for (std::size_t d = 0; d < depths.size(); ++d) before[d] = session.render(input, depths[d]);
                project = session.save();
            }
            // A new session, as a new process opens the project: the
            // plug-in is loaded afresh, with nothing kept from the first.
            Session reopened(P::library, app);
            reopened.open(project);
            std::string failures;
            for (std::size_t d = 0; d < depths.size(); ++d) {
                const std::string difference = first_difference(before[d], reopened.render(input, depths[d]));
                if (difference.empty()) continue;
                ++differing[d];
                failures += std::to_string(depths[d]) + " bits: " + difference + "\n";
            }
            if (!failures.empty() && reported++ < shown)
                ADD_FAILURE() << "seed " << seed << ", script " << n << " in "
                              << (app == qdh::App::after_effects ? "After Effects" : "Premiere") << " on "
                              << (several ? "several curves" : "a new effect")
                              << " rendered differently after the reopen:\n"
                              << failures << "script:\n"
                              << script;
        }
        for (std::size_t d = 0; d < depths.size(); ++d)
            EXPECT_EQ(differing[d], 0) << "seed " << seed << ": " << differing[d] << " of " << scripts
                                       << " scripts rendered differently after the reopen at " << depths[d]
                                       << " bits";
    }

    qd_e2e::Home home{P::name};
};

using Plugins = ::testing::Types<qd_e2e::Ostrova_Panel_User, qd_e2e::Kelvaro_Panel_User>;
struct Plugin_Names {
    template <class P>
    static std::string GetName(int) {
        return P::test_name;
    }
};
TYPED_TEST_SUITE(ReopenRender, Plugins, Plugin_Names);

TYPED_TEST(ReopenRender, RandomScriptsOnANewEffectRenderTheSameAfterTheReopen) {
    this->expect_scripts_render_alike_after_the_reopen(false);
}

TYPED_TEST(ReopenRender, RandomScriptsOnAProjectWithSeveralCurvesRenderTheSameAfterTheReopen) {
    this->expect_scripts_render_alike_after_the_reopen(true);
}

} // namespace
