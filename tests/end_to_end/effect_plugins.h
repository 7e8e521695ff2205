// What typed tests over both effect plug-ins know of each: its name (the log
// file), its library, the name its tests take, and its two blocks' types and
// host indices; and each plug-in in both host modes. A binary that includes
// this names the libraries' paths ostrova_plugin and kelvaro_plugin in its
// qd_build_paths.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "host/host.h"
#include "tests/Kelvaro/kelvaro_host_support.h"
#include "tests/Ostrova/ostrova_host_support.h"
#include "tests/build_paths.h"

namespace qd_e2e {

template <class Curve_Data, class Panel_State>
struct Effect_Plugin {
    using Data = Curve_Data;
    using Gui_Data = Panel_State;
};

struct Ostrova_Plugin : Effect_Plugin<qd::Ostrova_Data, qd::Ostrova_Gui_Data> {
    static constexpr const char *name = "ostrova_ae", *library = qd_build::ostrova_plugin, *test_name = "Ostrova";
    static constexpr int curve_index = ostrova_test::curve_index, gui_data_index = ostrova_test::gui_data_index;
};

struct Kelvaro_Plugin : Effect_Plugin<qd::Kelvaro_Data, qd::Kelvaro_Gui_Data> {
    static constexpr const char *name = "kelvaro_ae", *library = qd_build::kelvaro_plugin, *test_name = "Kelvaro";
    static constexpr int curve_index = kelvaro_test::curve_index, gui_data_index = kelvaro_test::gui_data_index;
};

// A plug-in's traits in one host mode.
template <class Plugin, qdh::App mode>
struct In_Host : Plugin {
    static constexpr qdh::App app = mode;
};

// The two plug-ins' traits, each in both host modes, as the types of a typed
// test, and the names those tests take.
template <class Ostrova, class Kelvaro>
using In_Both_Hosts = ::testing::Types<In_Host<Ostrova, qdh::App::after_effects>, In_Host<Ostrova, qdh::App::premiere>,
                                       In_Host<Kelvaro, qdh::App::after_effects>, In_Host<Kelvaro, qdh::App::premiere>>;

struct Plugin_And_Host_Names {
    template <class P>
    static std::string GetName(int) {
        return std::string(P::test_name) + (P::app == qdh::App::after_effects ? "AfterEffects" : "Premiere");
    }
};

} // namespace qd_e2e
