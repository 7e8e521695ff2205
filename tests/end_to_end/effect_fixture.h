// The fixture of the effect plug-ins' end-to-end tests: one plug-in library
// loaded by a simulated host of the test's parameter (After Effects or
// Premiere), with its home folder, and the calls those tests make: global and
// parameter set-up, stored values of the custom parameters, renders, and a
// picture as the host's world holds it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/arb_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/end_to_end/e2e_support.h"

namespace qd_e2e {

class Effect_Test : public ::testing::TestWithParam<qdh::App> {
protected:
    // `plugin` names the log file, `library` is the plug-in's path.
    Effect_Test(const std::string& plugin, const std::string& library)
        : home(plugin), host(GetParam()), effect(host, library) {}

    qdh::Call_Result call(PF_Cmd cmd, PF_OutData& out, void* extra = nullptr, PF_ParamDef** params = nullptr) {
        PF_InData in = host.in_data();
        return effect.call(cmd, in, out, params, nullptr, extra);
    }
    void set_up() {
        PF_OutData out{};
        ASSERT_EQ(call(PF_Cmd_GLOBAL_SETUP, out).err, PF_Err_NONE);
        setup = out;
        PF_OutData params_out = setup;
        const auto result = call(PF_Cmd_PARAMS_SETUP, params_out);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_TRUE(result.problems.empty()) << result.problems.front();
        num_params = params_out.num_params;
    }
    qdh::Params& params() { return host.service<qdh::Params>(); }
    // A block's value from its stored text, as a project opening would.
    void load(int index, const std::string& text) {
        auto& arb = host.service<qdh::Arb_Data>();
        arb.set_stored(index, std::vector<char>(text.begin(), text.end()));
        ASSERT_EQ(arb.load(effect.entry(), index), PF_Err_NONE);
    }
    // The block's value as a project saving it stores it.
    std::string saved(int index) {
        auto& arb = host.service<qdh::Arb_Data>();
        EXPECT_EQ(arb.save(effect.entry(), index), PF_Err_NONE);
        const auto& bytes = arb.stored(index);
        return std::string(bytes.begin(), bytes.end());
    }
    qdh::Render_Result render(const Picture& input, int depth, bool plain = false) {
        qdh::Render_Driver driver(effect);
        qdh::Render_Result result = plain ? driver.plain_render(input, depth) : driver.smart_render(input, depth);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        return result;
    }
    // The picture as a world of this host at this depth holds it.
    Picture as_stored(const Picture& picture, int depth) {
        auto& worlds = host.service<qdh::Worlds>();
        PF_EffectWorld* world = worlds.make_world(picture, worlds.host_format(depth));
        Picture back = worlds.read_world(*world);
        worlds.dispose_world(world);
        return back;
    }
    // One level of a component at the depth (a millionth for floats).
    static double unit(int depth) { return depth == 8 ? 1.0 / 255 : depth == 16 ? 1.0 / 32768 : 1e-6; }

    Home home;
    qdh::Host host;
    qdh::Effect effect;
    PF_OutData setup{};
    A_long num_params = 0;
};

// The two host modes as test names.
inline std::string host_name(const ::testing::TestParamInfo<qdh::App>& info) {
    return info.param == qdh::App::after_effects ? "AfterEffects" : "Premiere";
}

} // namespace qd_e2e
