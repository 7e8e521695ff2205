// The fixture of the effect plug-ins' end-to-end tests: one plug-in library
// loaded by a simulated host of the test's parameter (After Effects or
// Premiere), with its home folder, and the calls those tests make: global and
// parameter set-up, stored values of the custom parameters, renders, and a
// picture as the host's world holds it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/arb_data.h"
#include "host/effect.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/end_to_end/e2e_support.h"

namespace qd_e2e {

// A parameter as an effect registers it.
struct Registered {
    int index;
    const char* name;
    PF_ParamType type;
    A_long id;
    bool animated;
    bool control_only;
};

// Each parameter of the table registered with its name, type and id; every
// one but the two blocks supervised, animated or not and in the effect
// controls only, as the table says.
inline void expect_registered(qdh::Params& params, const std::vector<Registered>& expected, int curve_index,
                              int gui_data_index) {
    for (const Registered& r : expected) {
        const PF_ParamDef& def = params.registered(r.index);
        EXPECT_STREQ(reinterpret_cast<const char*>(def.name), r.name);
        EXPECT_EQ(def.param_type, r.type) << r.name;
        EXPECT_EQ(def.uu.id, r.id) << r.name;
        if (r.index != gui_data_index && r.index != curve_index) {
            EXPECT_NE(def.flags & PF_ParamFlag_SUPERVISE, 0) << r.name;
            EXPECT_EQ((def.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0, !r.animated) << r.name;
            EXPECT_EQ((def.ui_flags & PF_PUI_STD_CONTROL_ONLY) != 0, r.control_only) << r.name;
        }
    }
}

// The host, its plug-in and the calls, for a fixture that says which host
// mode it runs in.
class Effect_Host_Test : public ::testing::Test {
protected:
    // `plugin` names the log file, `library` is the plug-in's path.
    Effect_Host_Test(const std::string& plugin, const std::string& library, qdh::App app)
        : home(plugin), host(app), effect(host, library) {}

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
    // Whether the plug-in, asked with the dynamic flags, says its output may
    // change without a parameter change.
    bool output_varies() {
        PF_OutData out = setup;
        out.out_flags |= 0x4;
        EXPECT_EQ(call(PF_Cmd_QUERY_DYNAMIC_FLAGS, out, nullptr, params().array()).err, PF_Err_NONE);
        return (out.out_flags & 0x4) != 0;
    }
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
    // The stored text without the zero byte that ends it.
    std::string saved_text(int index) {
        std::string text = saved(index);
        if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
        return text;
    }
    // A change in the effect controls, then the host's refresh of them; the
    // array entries of the refresh show what the controls now hold.
    void change(int index) {
        PF_UserChangedParamExtra extra{index};
        call_with_array(PF_Cmd_USER_CHANGED_PARAM, &extra);
    }
    void refresh_controls() { call_with_array(PF_Cmd_UPDATE_PARAMS_UI, nullptr); }
    void call_with_array(PF_Cmd cmd, void* extra) {
        PF_InData in = host.in_data();
        in.num_params = static_cast<A_long>(params().count());
        PF_OutData out = setup;
        const qdh::Call_Result result = effect.call(cmd, in, out, params().array(), nullptr, extra);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        params().take_changes();
    }
    qdh::Render_Result render(const Picture& input, int depth, bool plain = false) {
        qdh::Render_Driver driver(effect);
        qdh::Render_Result result = plain ? driver.plain_render(input, depth) : driver.smart_render(input, depth);
        EXPECT_EQ(result.err, PF_Err_NONE);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        return result;
    }
    // Smart renders of the input at the depth with host memory running out
    // after each number of bytes: each fails for want of memory or succeeds,
    // and gives back everything it took. Returns how many failed.
    int renders_out_of_memory(const Picture& input, int depth, std::initializer_list<std::int64_t> budgets) {
        auto& memory = host.service<qdh::Handle_Memory>();
        int out_of_memory = 0;
        for (std::int64_t bytes : budgets) {
            memory.run_out_after(bytes);
            qdh::Render_Driver driver(effect);
            const qdh::Render_Result result = driver.smart_render(input, depth);
            memory.never_run_out();
            EXPECT_TRUE(result.err == PF_Err_NONE || result.err == PF_Err_OUT_OF_MEMORY) << depth << " " << bytes;
            out_of_memory += result.err == PF_Err_OUT_OF_MEMORY ? 1 : 0;
            EXPECT_TRUE(result.problems.empty()) << depth << " " << bytes << ": " << result.problems.front();
        }
        return out_of_memory;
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

// The fixture run in both host modes, the test's parameter.
class Effect_Test : public Effect_Host_Test, public ::testing::WithParamInterface<qdh::App> {
protected:
    Effect_Test(const std::string& plugin, const std::string& library)
        : Effect_Host_Test(plugin, library, GetParam()) {}
};

// The two host modes as test names.
inline std::string host_name(const ::testing::TestParamInfo<qdh::App>& info) {
    return info.param == qdh::App::after_effects ? "AfterEffects" : "Premiere";
}

} // namespace qd_e2e
