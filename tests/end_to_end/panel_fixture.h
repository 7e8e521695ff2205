// What the end-to-end tests of a plug-in's curve panel share, in After
// Effects and in Premiere: the effect fixture set up, its blocks as the host
// holds them and as project texts, the frame the panel is given, the effect
// controls changed and refreshed, and a render.
// Data and Gui_Data are the plug-in's curve data and panel state.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "gui/common/curves_layout.h"
#include "gui/common/histogram_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_fixture.h"
#include "tests/end_to_end/panel_graph.h"
#include "tests/host/panel_driver.h"

namespace qd_e2e {

template <class Data, class Gui_Data>
class Plugin_Panel_Test : public Effect_Host_Test {
protected:
    using Layout = qd::gui::Curves_Layout;

    // The plug-in's name (its log file), its library, the host indices of
    // its two blocks, the host mode and its panel's graph.
    Plugin_Panel_Test(const char* name, const char* library, int curve_index, int gui_data_index, qdh::App app,
                      Panel_Graph panel_graph)
        : Effect_Host_Test(name, library, app), graph(panel_graph), app(app), curve_block(curve_index),
          gui_data_block(gui_data_index) {
        set_up();
    }
    ~Plugin_Panel_Test() override {
        if (input_world != nullptr) {
            params().set_layer(0, nullptr);
            host.service<qdh::Worlds>().dispose_world(input_world);
        }
    }

    bool premiere() const { return app == qdh::App::premiere; }

    // The panel at the parameter's own size.
    qd_test::Panel_Driver panel() {
        return qd_test::Panel_Driver(host, effect, curve_block, Panel_Graph::width, Panel_Graph::height);
    }
    // The curve the panel edits: the current one, unless the plug-in says
    // otherwise.
    virtual int edited_curve(const Data&, const Gui_Data& gui) { return gui.current; }
    // Inserts a node on the edited curve at x, moved to (x, y); returns its slot.
    std::int32_t insert_node(qd_test::Panel_Driver& panel, double x, double on_curve_y, double y) {
        EXPECT_TRUE(panel.drag_from_to(graph.column_of(x), graph.row_of(on_curve_y), graph.column_of(x),
                                       graph.row_of(y)));
        const Gui_Data gui = gui_data();
        return gui.selection[edited_curve(data(), gui)].active();
    }

    // The stored text without the zero byte that ends it.
    std::string saved(int index) { return saved_text(index); }
    // The curve data as the host holds it, exactly.
    Data data() { return block<Data>(curve_block); }
    Gui_Data gui_data() {
        Gui_Data gui;
        qd::Custom_Data_Routines<Gui_Data>::from_text(gui, saved(gui_data_block));
        return gui;
    }
    // The bytes of a block as the host holds it.
    template <class Block>
    Block& block(int index) {
        auto& memory = host.service<qdh::Handle_Memory>();
        const PF_Handle handle = params().value(index).u.arb_d.value;
        auto* p = static_cast<Block*>(memory.lock_handle(handle));
        memory.unlock_handle(handle);
        return *p;
    }

    // The frame entering the effect, as the host hands it to the panel.
    void give_frame(const qdh::Picture& picture) {
        if (premiere()) {
            auto& worlds = host.service<qdh::Worlds>();
            input_world = worlds.make_world(picture, worlds.host_format(8));
            params().set_layer(0, input_world);
        } else {
            host.service<qdh::Frame_Access>().set_input(picture);
        }
    }

    PF_ParamDef& entry(int index) { return params().array_entry(index); }
    bool disabled(int index) { return (entry(index).ui_flags & PF_PUI_DISABLED) != 0; }
    void set_popup(int index, int item) { params().value(index).u.pd.value = item + 1; }

    // The one-channel histogram switched on by a click on the histogram
    // button of a panel of the given size.
    void show_channel_histogram(qd_test::Panel_Driver& panel, long width, long height) {
        const qd::Rectangle<long> button = Layout({width, height}).rect(Layout::Area_Histogram);
        panel.click(static_cast<A_long>((button.left + button.right) / 2), static_cast<A_long>(button.top + 16));
        ASSERT_EQ(gui_data().histogram, qd::HistogramState_Channel);
    }

    // Drawing the panel of the given size and hovering over it, the second
    // time with the modifier 0x800 held, leave the curve block, its stored
    // text (`text`, as loaded) and the host's change flag as they were.
    void expect_hovers_keep_data(const std::string& text, std::int64_t width, std::int64_t height, A_long column,
                                 A_long row, A_long modified_column, A_long modified_row) {
        const Data before = block<Data>(curve_block);
        qd_test::Panel_Driver panel(host, effect, curve_block, width, height);
        panel.draw();
        panel.hover(column, row);
        panel.hover(modified_column, modified_row, 0x800);
        panel.draw();
        EXPECT_EQ(std::memcmp(&before, &block<Data>(curve_block), sizeof before), 0);
        EXPECT_EQ(saved(curve_block), text);
        EXPECT_FALSE(panel.reported_changed(curve_block));
    }

    static int enabled_points(const qd::Curve& curve) {
        int n = 0;
        for (const qd::Curve::State& s : curve.states) n += s.enabled ? 1 : 0;
        return n;
    }

    // A picture of 8 x 8 pixels, 0.5 in every component.
    static qdh::Picture grey_picture() {
        qdh::Picture p(8, 8);
        for (float& v : p.rgba) v = 0.5f;
        return p;
    }
    qdh::Picture render(const qdh::Picture& input) {
        qdh::Render_Driver driver(effect);
        qdh::Render_Result result = driver.smart_render(input, 8);
        EXPECT_EQ(result.err, PF_Err_NONE);
        return std::move(result.image);
    }

    const Panel_Graph graph;
    PF_EffectWorld* input_world = nullptr;
    qdh::App app;
    int curve_block;
    int gui_data_block;
};

} // namespace qd_e2e
