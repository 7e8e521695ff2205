// What both plug-ins' curve parameter handlers do alike, checked on each:
// typed tests over the two handlers, each over blocks the test holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/base/gui/page_support.h"
#include "tests/gui/kelvaro_panel_fixture.h"
#include "tests/gui/ostrova_panel_fixture.h"

namespace {

template <class Panel>
class CurvesParameter : public ::testing::Test {};

using Panels = ::testing::Types<ostrova_test::Panel, kelvaro_test::Panel>;

struct Plugin_Names {
    template <class Panel>
    static std::string GetName(int i) {
        return i == 0 ? "Ostrova" : "Kelvaro";
    }
};

TYPED_TEST_SUITE(CurvesParameter, Panels, Plugin_Names);

TYPED_TEST(CurvesParameter, WithoutATransientStateTheEventIsLeftAlone) {
    TypeParam panel;
    panel.blocks.with_temp = false;
    EXPECT_FALSE(panel.send(*std::make_unique<qd::gui::Click_Event_Payload>(gui_test::click_at(28, 26))));
    EXPECT_EQ(panel.blocks.gui.tool_state, 0);
}

} // namespace
