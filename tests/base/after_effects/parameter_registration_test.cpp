// Registration of parameter descriptions with the stand-in host: slots and
// host indices, every kind's record, the flag and value conversions, and the
// failures with the lines they report.
#include "base/after_effects/parameter_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/after_effects/host_context.h"
#include "base/after_effects/parameter_ae.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/utils.h"
#include "tests/base/test_plugin.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

using namespace qd_test;

// Reads the fixed-size name field up to its terminating zero, so a comparison covers only the text
// and not the bytes behind it.
std::string name_of(const PF_ParamDef& def) { return reinterpret_cast<const char*>(def.name); }

// Joins the kept lines without adding a separator. A line break that a test searches for, as in
// the refusal test below, therefore has to come from the logged text itself.
std::string log_text() {
    std::string all;
    for (const auto& line : qd::Log::instance().kept_lines()) all += line;
    return all;
}

// Members are initialised in the order of their declaration: host has to come first, because
// params refers to a service inside it and in_data is filled from it. GoogleTest builds a new
// fixture for each test, but the log is one shared instance, so SetUp has to empty it.
class Registration : public ::testing::Test {
protected:
    void SetUp() override { qd::Log::instance().reset(); }

    qdh::Host host;
    qdh::Params& params = host.service<qdh::Params>();
    PF_InData in_data = host.in_data();
    PF_OutData out_data{};
};

// Index 0 belongs to the input layer, which the host supplies itself, so the first description
// gets index 1. The choice takes one slot, the colour two (2 and 3) and the custom parameter two
// (4 and 5). With the input layer that makes 1 + 1 + 2 + 2 = 6 parameters.
TEST_F(Registration, TheExampleListTakesIndicesOneToFiveAndSixParameters) {
    qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
    Test_Handler handler;
    qd::Choice_Parameter_Description choice("change by", "", 2);
    choice.items = {"multiplication", "addition"};
    // The last argument is the id of the separate alpha slider. Because it is not 0, the colour
    // takes a second slot, and the record at index 3 carries id 30.
    qd::Rgba_Parameter_Description colour("tint", "", 3, 30);
    qd::Custom_Parameter_Description custom("curve", "", 4, 40);
    custom.data_code = value_code;
    custom.gui_data_code = panel_code;
    custom.data_functions = handler.data_functions();
    custom.gui_data_functions = handler.gui_data_functions();
    auto c = factory.create_choice(choice);
    auto r = factory.create_rgba(colour);
    auto u = factory.create_custom(&handler, custom);
    EXPECT_EQ(dynamic_cast<qd::Parameter_AE&>(*c).host_index(), 1);
    EXPECT_EQ(dynamic_cast<qd::Parameter_AE&>(*r).host_index(), 2);
    EXPECT_EQ(dynamic_cast<qd::Parameter_AE&>(*u).host_index(), 4);

    // A value that registration cannot produce, so that the check for 6 proves the field was
    // written.
    out_data.num_params = -7;
    qd::ae::setup_parameters(&in_data, &out_data, {c.get(), r.get(), u.get()});
    EXPECT_EQ(out_data.num_params, 6);
    ASSERT_EQ(params.count(), 6u);
    // Entry 0 of both tables only keeps the positions equal to the host indices. The loop starts
    // at 1 and does not compare it.
    const PF_ParamType types[] = {PF_Param_LAYER, PF_Param_POPUP, PF_Param_COLOR, PF_Param_FLOAT_SLIDER,
                                  PF_Param_ARBITRARY_DATA, PF_Param_ARBITRARY_DATA};
    const A_long ids[] = {0, 2, 3, 30, 4, 40};
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(params.registered(i).param_type, types[i]) << i;
        EXPECT_EQ(params.registered(i).uu.id, ids[i]) << i;
    }
    EXPECT_EQ(name_of(params.registered(3)), "tint (alpha)");
    EXPECT_EQ(name_of(params.registered(5)), "curve_gui_data");
    u.reset();
}

// A colour whose alpha id is 0 has no alpha slider and needs one slot; id 12 adds the second. A
// layer counts as one slot even with id 0, which the layer test near the end relies on.
TEST_F(Registration, SlotCountsAreTwoForAColourWithAlphaAndForACustomParameter) {
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Rgba_Parameter_Description("c", "", 1, 0)), 1);
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Rgba_Parameter_Description("c", "", 1, 12)), 2);
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Custom_Parameter_Description("c", "", 1, 2)), 2);
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Float_Parameter_Description("f", "", 1)), 1);
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Parameter_Description("g", "", 1)), 1);
    EXPECT_EQ(qd::ae::parameter_slot_count(qd::Layer_Parameter_Description("l", "", 0)), 1);
}

// The single parameter is the host's own input layer. It is part of num_params although the
// plug-in makes no call for it.
TEST_F(Registration, AnEmptyListGivesOneParameterAndNoHostCall) {
    qd::ae::setup_parameters(&in_data, &out_data, {});
    EXPECT_EQ(out_data.num_params, 1);
    EXPECT_EQ(params.add_param_count(), 0);
}

// Implements only the general parameter interface and belongs to none of the kinds the factory
// creates. Its description is an ordinary one with a valid id, so what makes registration pass
// over it is the object and not the description.
class Unknown_Kind : public qd::Parameter {
public:
    const qd::Parameter_Description& description() const override { return d; }
    void set_expanded(bool) override {}
    void set_enabled(bool) override {}
    void set_visible(bool) override {}
    qd::Parameter_Description d{"x", "", 1};
};

// Only the float counts: 1 for the input layer + 1 = 2. The null entries stand first and last, so
// a skipped entry must neither end the loop nor shift what follows.
TEST_F(Registration, NullEntriesAndObjectsOfNoKindAreSkippedAndNotCounted) {
    qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
    auto f = factory.create_float(qd::Float_Parameter_Description("f", "", 3));
    Unknown_Kind unknown;
    qd::ae::setup_parameters(&in_data, &out_data, {nullptr, &unknown, f.get(), nullptr});
    EXPECT_EQ(out_data.num_params, 2);
    EXPECT_EQ(params.add_param_count(), 1);
}

// Goes through the plug-in's entry point instead of calling setup_parameters directly, so the
// command dispatch is covered too. The index constants follow the order in which the test plug-in
// lists its parameters; a change to that order has to be made in both places.
TEST_F(Registration, TheTestListRegistersEveryKindInHostOrder) {
    EXPECT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &in_data, &out_data, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out_data.num_params, num_params);
    // Fatal on purpose: the lookups below use fixed indices and make no sense if the number of
    // records differs.
    ASSERT_EQ(params.count(), static_cast<std::size_t>(num_params));

    const PF_ParamDef& group = params.registered(group_index);
    EXPECT_EQ(group.param_type, PF_Param_GROUP_START);
    EXPECT_EQ(name_of(group), "settings");

    const PF_ParamDef& choice = params.registered(choice_index);
    EXPECT_EQ(choice.param_type, PF_Param_POPUP);
    EXPECT_EQ(choice.u.pd.num_choices, 2);
    // The items travel as one string in which a bar follows every item, the last one included.
    EXPECT_EQ(params.registered_text(choice_index), "multiplication|addition|");
    EXPECT_EQ(choice.u.pd.dephault, 2) << "the host counts from 1";
    EXPECT_EQ(choice.u.pd.value, 2);

    const PF_ParamDef& slider = params.registered(float_index);
    EXPECT_EQ(slider.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(slider.u.fs_d.dephault, 0.1f) << "the single-precision number nearest to 0.1";
    // The value field is double precision but receives the default after it was narrowed to single
    // precision. It therefore holds about 0.1000000015, and a comparison with plain 0.1 would
    // fail.
    EXPECT_EQ(slider.u.fs_d.value, static_cast<double>(0.1f));
    EXPECT_EQ(slider.u.fs_d.valid_max, 10.0f);
    EXPECT_EQ(slider.u.fs_d.slider_max, 2.0f);
    EXPECT_EQ(slider.u.fs_d.precision, 3);
    EXPECT_EQ(slider.u.fs_d.curve_tolerance, 0.05f);
    EXPECT_EQ(slider.u.fs_d.display_flags, 0);
    EXPECT_EQ(slider.u.fs_d.value_display_flags, 1) << "percent";

    const PF_ParamDef& colour = params.registered(colour_index);
    EXPECT_EQ(colour.param_type, PF_Param_COLOR);
    const A_u_char expected[4] = {255, 255, 127, 0}; // alpha, red, green, blue; 0.5 gives trunc(127.5)
    const A_u_char got[4] = {colour.u.cd.dephault.alpha, colour.u.cd.dephault.red, colour.u.cd.dephault.green,
                             colour.u.cd.dephault.blue};
    EXPECT_EQ(std::memcmp(got, expected, 4), 0);
    // The current value has to start out equal to the default. Comparing the whole struct is sound
    // because a pixel is four single bytes with no padding between them.
    EXPECT_EQ(std::memcmp(&colour.u.cd.value, &colour.u.cd.dephault, sizeof(PF_Pixel)), 0);

    const PF_ParamDef& alpha = params.registered(alpha_index);
    EXPECT_EQ(alpha.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(name_of(alpha), "tint (alpha)");
    EXPECT_EQ(alpha.uu.id, 5);
    EXPECT_EQ(alpha.u.fs_d.value, 1.0);
    EXPECT_EQ(alpha.u.fs_d.valid_min, 0.0f);
    EXPECT_EQ(alpha.u.fs_d.valid_max, 1.0f);
    EXPECT_EQ(alpha.u.fs_d.dephault, 1.0f);
    EXPECT_EQ(alpha.u.fs_d.precision, 3);
    EXPECT_EQ(alpha.flags, colour.flags) << "the colour's record is reused";

    const PF_ParamDef& integer = params.registered(int_index);
    EXPECT_EQ(integer.param_type, PF_Param_SLIDER);
    EXPECT_EQ(integer.u.sd.value, 4);
    EXPECT_EQ(integer.u.sd.dephault, 4);
    EXPECT_EQ(integer.u.sd.valid_min, -10);
    EXPECT_EQ(integer.u.sd.slider_max, 8);

    const PF_ParamDef& angle = params.registered(angle_index);
    EXPECT_EQ(angle.param_type, PF_Param_ANGLE);
    // Angles are 16.16 fixed point: 90 degrees are 90 x 65536 = 5898240.
    EXPECT_EQ(angle.u.ad.value, 90 * 65536);
    EXPECT_EQ(angle.u.ad.dephault, 90 * 65536);

    const PF_ParamDef& checkbox = params.registered(checkbox_index);
    EXPECT_EQ(checkbox.param_type, PF_Param_CHECKBOX);
    EXPECT_EQ(checkbox.u.bd.value, 1);
    EXPECT_EQ(checkbox.u.bd.dephault, 1);
    EXPECT_EQ(params.registered_text(checkbox_index), "");

    const PF_ParamDef& button = params.registered(button_index);
    EXPECT_EQ(button.param_type, PF_Param_BUTTON);
    EXPECT_EQ(params.registered_text(button_index), "reset");
    // 66 is 64 + 2, supervised and unable to vary over time, and the 4 below marks a pure control.
    // The flag table in the next test shows these bits one at a time.
    EXPECT_EQ(button.flags, 66);
    EXPECT_EQ(button.ui_flags, 4);

    const PF_ParamDef& point = params.registered(point_index);
    EXPECT_EQ(point.param_type, PF_Param_POINT);
    // The fraction is first cut to a whole percent and only then shifted: 0.505 x 100 = 50.5
    // becomes 50, then 50 x 65536. Shifting first would keep the half percent.
    EXPECT_EQ(point.u.td.x_value, 50 * 65536) << "0.505 is 50 percent";
    EXPECT_EQ(point.u.td.x_dephault, 50 * 65536);
    EXPECT_EQ(point.u.td.y_value, 28 * 65536) << "0.29 x 100 falls just below 29";
    EXPECT_EQ(point.u.td.restrict_bounds, 1);

    const PF_ParamDef& layer = params.registered(layer_index);
    EXPECT_EQ(layer.param_type, PF_Param_LAYER);
    EXPECT_EQ(layer.u.ld.dephault, PF_LayerDefault_NONE);
    EXPECT_EQ(name_of(layer), "matte");

    const PF_ParamDef& custom = params.registered(custom_index);
    EXPECT_EQ(custom.param_type, PF_Param_ARBITRARY_DATA);
    EXPECT_EQ(name_of(custom), "curve");
    EXPECT_EQ(custom.flags, 0);
    EXPECT_EQ(custom.ui_flags, 130);
    EXPECT_EQ(custom.ui_width, 9999);
    EXPECT_EQ(custom.ui_height, 200);
    EXPECT_EQ(custom.u.arb_d.id, 12);
    EXPECT_EQ(custom.uu.id, 12);
    // The pointer-sized refcon field carries the integer code itself and not an address, so it is
    // cast back to an integer and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(custom.u.arb_d.refconPV), value_code);
    const Test_Value v = read_value(custom.u.arb_d.dephault);
    EXPECT_EQ(v.count, 3) << "the default block holds the default value";
    EXPECT_EQ(v.gain, 0.5f);

    const PF_ParamDef& panel = params.registered(panel_index);
    EXPECT_EQ(panel.param_type, PF_Param_ARBITRARY_DATA);
    EXPECT_EQ(name_of(panel), "curve_gui_data");
    // 34 is 32 + 2, collapsed and unable to vary over time. The 520 below is the same word that an
    // invisible parameter gets in the flag table, so the companion takes a slot but shows no
    // control.
    EXPECT_EQ(panel.flags, 34);
    EXPECT_EQ(panel.ui_flags, 520);
    EXPECT_EQ(panel.ui_width, 0);
    EXPECT_EQ(panel.ui_height, 0);
    EXPECT_EQ(panel.u.arb_d.id, 13);
    EXPECT_EQ(panel.uu.id, 13);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(panel.u.arb_d.refconPV), panel_code);
    EXPECT_EQ(read_panel(panel.u.arb_d.dephault).zoom, 1);

    // The custom parameter takes two slots but asks for its interface once; the companion adds no
    // second call.
    EXPECT_EQ(params.register_ui_count(), 1);
    EXPECT_EQ(params.last_ui_info().events, PF_CustomEFlag_EFFECT);
    EXPECT_EQ(params.last_ui_info().comp_ui_width, 0);

    const PF_ParamDef& group_end = params.registered(group_end_index);
    EXPECT_EQ(group_end.param_type, PF_Param_GROUP_END);
    EXPECT_EQ(name_of(group_end), "") << "a group end has no name";
    EXPECT_EQ(group_end.uu.id, 14);

    // The message behind the expectation is evaluated only when the expectation fails, so front()
    // is not called on an empty list.
    EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front();
}

// Each of the first rows changes little from the defaults, so that a wrong bit points to one flag.
// The last row combines them: 2 + 64 + 32 = 98 and 4 + 32 + 520 = 556. There both "not animated"
// and "control only" ask for bit 2, and it must be set once, not added twice.
TEST_F(Registration, TheSixFlagsMapToTheHostsFlagWords) {
    struct Case {
        bool animated, supervised, control_only, collapsed, enabled, visible;
        PF_ParamFlags flags;
        PF_ParamUIFlags ui_flags;
    } cases[] = {
        {true, false, false, true, true, true, 32, 0},   // the defaults
        {false, false, false, false, true, true, 2, 0},  // not animated
        {true, false, true, false, true, true, 2, 4},    // a pure control cannot vary either
        {true, true, false, false, true, true, 64, 0},   // supervised
        {true, false, false, false, false, true, 0, 32}, // disabled
        {true, false, false, false, true, false, 0, 520},
        {false, true, true, true, false, false, 98, 556},
    };
    for (const auto& c : cases) {
        qd::Parameter_Description d("p", "", 1);
        d.animated = c.animated;
        d.supervised = c.supervised;
        d.control_only = c.control_only;
        d.collapsed = c.collapsed;
        d.enabled = c.enabled;
        d.visible = c.visible;
        EXPECT_EQ(qd::ae::parameter_flags(d), c.flags);
        EXPECT_EQ(qd::ae::parameter_ui_flags(d), c.ui_flags);
    }
}

// The values are chosen to differ from the fixed words. The general conversion would turn them
// into flags 32 and interface flags 32 + 520 = 552, so 66 and 4 for the button, and 0 and 130 for
// the custom parameter, can only come from their own rules.
TEST_F(Registration, ButtonAndCustomParametersIgnoreTheirDescriptionsFlags) {
    Test_Descriptions d;
    // A braced list in a range-based for needs one element type, hence the cast of the second
    // pointer to the base class.
    for (qd::Parameter_Description* p : {&d.button, static_cast<qd::Parameter_Description*>(&d.custom)}) {
        p->animated = true;
        p->supervised = false;
        p->control_only = false;
        p->collapsed = true;
        p->enabled = false;
        p->visible = false;
    }
    qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
    Test_Plugin plugin(qd::ae::host_context(&in_data), factory, d);
    qd::ae::setup_parameters(&in_data, &out_data, plugin.parameters());
    EXPECT_EQ(params.registered(button_index).flags, 66);
    EXPECT_EQ(params.registered(button_index).ui_flags, 4);
    EXPECT_EQ(params.registered(custom_index).flags, 0);
    EXPECT_EQ(params.registered(custom_index).ui_flags, 130) << "always visible";
}

// Converting a double that is out of range or not a number to an integer is undefined in C++, so
// the limits have to be applied first. NaN fails every ordinary comparison and needs its own row.
// 0.999 x 255 = 254.745 gives 254, which shows truncation rather than rounding.
TEST_F(Registration, ColourComponentsAreClampedBeforeTheyBecomeBytes) {
    struct Case {
        double component;
        int byte;
    } cases[] = {{0.0, 0}, {0.5, 127}, {1.0, 255}, {0.999, 254}, {-0.5, 0}, {1.5, 255}, {1e300, 255}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(qd::ae::colour_byte(c.component), c.byte) << c.component;
}

// Negative inputs tell truncation from rounding down: -0.015 x 100 = -1.5 becomes -1 percent,
// where rounding down would give -2. -1.5 degrees is exact in fixed point, -1.5 x 65536 = -98304.
TEST_F(Registration, AnglesAndPointDefaultsBecomeTruncatedFixedPoint) {
    EXPECT_EQ(qd::ae::degrees_to_fixed(90.0), 90 << 16);
    EXPECT_EQ(qd::ae::degrees_to_fixed(-1.5), -98304);
    EXPECT_EQ(qd::ae::degrees_to_fixed(1.0 / 65536.0 * 0.9), 0) << "toward zero";
    EXPECT_EQ(qd::ae::degrees_to_fixed(1e12), INT32_MAX) << "beyond the field it stays at its end";
    EXPECT_EQ(qd::ae::fraction_to_percent_fixed(0.505), 50 << 16);
    EXPECT_EQ(qd::ae::fraction_to_percent_fixed(0.5), 50 << 16);
    EXPECT_EQ(qd::ae::fraction_to_percent_fixed(0.29), 28 << 16);
    EXPECT_EQ(qd::ae::fraction_to_percent_fixed(-0.015), -1 * 65536);
}

// Default indices count from 0, so two items allow 0 and 1, and 2 is the first value past the end.
// Creating the parameter does not throw; the check belongs to setup_parameters and comes before
// the host call, which is why the call count is still 0 after all three passes.
TEST_F(Registration, AChoiceDefaultOutsideItsItemsIsRejected) {
    for (std::int32_t index : {-1, 2, 100}) {
        qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
        qd::Choice_Parameter_Description d("change by", "", 2);
        d.items = {"multiplication", "addition"};
        d.default_index = index;
        auto choice = factory.create_choice(d);
        EXPECT_THROW(qd::ae::setup_parameters(&in_data, &out_data, {choice.get()}), qd::Exception_Assert) << index;
    }
    EXPECT_EQ(params.add_param_count(), 0);
}

// The name field holds 31 bytes and a terminating zero. For the long colour name the cut removes
// the whole " (alpha)" ending, so the colour and its slider end up with the same name and differ
// only by index and id.
TEST_F(Registration, NamesAreCutToThirtyOneCharactersWithTheirEndings) {
    Test_Descriptions d;
    d.colour.name = "a colour with a rather long name"; // 32 characters
    d.custom.name = "curve of a long name";              // 20, 29 with "_gui_data"
    // The literal is split after each \x9F because a hexadecimal escape takes in every hex digit
    // that follows; the "e" would otherwise become part of it.
    d.slider.name = "gr\xC3\xBC\xC3\x9F" "e gr\xC3\xBC\xC3\x9F" "e gr\xC3\xBC\xC3\x9F" "e abcdef\xC3\xBC";
    qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
    Test_Plugin plugin(qd::ae::host_context(&in_data), factory, d);
    qd::ae::setup_parameters(&in_data, &out_data, plugin.parameters());
    EXPECT_EQ(name_of(params.registered(colour_index)), "a colour with a rather long nam");
    EXPECT_EQ(name_of(params.registered(alpha_index)), "a colour with a rather long nam");
    EXPECT_EQ(name_of(params.registered(panel_index)), "curve of a long name_gui_data");
    // 3 x 8 bytes, "abcdef", then a two-byte character across the end of
    // the field: the cut falls before it.
    EXPECT_EQ(name_of(params.registered(float_index)).size(), 30u);
    EXPECT_TRUE(name_of(params.registered(float_index)).ends_with("e abcdef"));
    EXPECT_TRUE(host.service<qdh::Host_Utils>().problems().empty()) << host.service<qdh::Host_Utils>().problems()[0];
}

// num_params is a sum of slots, not of host calls: 1 for the input layer, 1 for the layer and 1
// for the slider make 3, although only the slider is registered. The slider keeps index 2, as the
// factory had already assigned it.
TEST_F(Registration, ALayerWithIdZeroIsNotRegisteredButTakesItsSlot) {
    qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
    auto layer = factory.create_layer(qd::Layer_Parameter_Description("matte", "", 0));
    auto slider = factory.create_float(qd::Float_Parameter_Description("f", "", 3));
    EXPECT_EQ(dynamic_cast<qd::Parameter_AE&>(*slider).host_index(), 2);
    qd::ae::setup_parameters(&in_data, &out_data, {layer.get(), slider.get()});
    EXPECT_EQ(params.add_param_count(), 1);
    EXPECT_EQ(out_data.num_params, 3);
}

// The n-th host call of the test list's registration and the line its
// failure reports.
struct Failure_Case {
    // Counted from 1 over the add-parameter calls of one registration; the alpha slider and the
    // custom companion each count as a call of their own.
    int add_call;
    int line;
    // Parameters the host accepted before the refusal, without the input layer. The check on the
    // count adds that one.
    int registered_before;
};

TEST_F(Registration, AHostRefusalThrowsItsCodeWithTheLineOfItsKindAndStops) {
    // The line depends on the kind and not on the call: a colour and its alpha slider both report
    // 212, and both halves of a custom parameter report 257. The numbers are part of the logged
    // text, so they have to stay as they are for this test to pass.
    const Failure_Case cases[] = {
        {1, 202, 0},   // group
        {2, 242, 1},   // choice
        {3, 222, 2},   // float
        {4, 212, 3},   // colour
        {5, 212, 4},   // its alpha slider
        {6, 217, 5},   // integer
        {7, 227, 6},   // angle
        {8, 232, 7},   // checkbox
        {9, 237, 8},   // button
        {10, 247, 9},  // point
        {11, 252, 10}, // layer
        {12, 257, 11}, // custom data
        {13, 257, 12}, // custom companion
        {14, 207, 13}, // group end
    };
    for (const auto& c : cases) {
        params.clear();
        qd::Log::instance().reset();
        // Taken anew in each pass, after clear() and before the plug-in exists, so that only
        // handles made in this pass show up in the difference.
        const std::int64_t live_before = qdh::Handle_Memory::current().live_handles();
        params.fail_add_param(c.add_call, PF_Err_OUT_OF_MEMORY);
        out_data.num_params = -7;
        qd::Parameter_Factory_After_Effects factory(&in_data, nullptr, nullptr);
        Test_Plugin plugin(qd::ae::host_context(&in_data), factory);
        try {
            qd::ae::setup_parameters(&in_data, &out_data, plugin.parameters());
            // Non-fatal, so the remaining cases still run when one of them does not throw.
            ADD_FAILURE() << c.add_call;
        } catch (const qd::Exception_After_Effects& e) {
            EXPECT_EQ(e.code, PF_Err_OUT_OF_MEMORY);
            EXPECT_STREQ(e.what(), "After Effects api Error (PF_Err)");
        }
        EXPECT_EQ(out_data.num_params, -7) << "not written after a failure";
        EXPECT_EQ(params.count(), static_cast<std::size_t>(c.registered_before + 1)) << c.add_call;
        EXPECT_NE(log_text().find("After Effects Error: PF_Err_OUT_OF_MEMORY (4). Thrown in file "
                                  "base/after_effects/after_effects_parameter_setup line " +
                                  std::to_string(c.line) + ". After Effects api Error (PF_Err)\n"),
                  std::string::npos)
            << c.add_call << "\n" << log_text();
        // A default block made for a refused parameter goes back to host memory.
        const std::int64_t adopted_defaults = c.add_call == 13 ? 1 : c.add_call == 14 ? 2 : 0;
        EXPECT_EQ(qdh::Handle_Memory::current().live_handles(), live_before + adopted_defaults) << c.add_call;
        params.fail_add_param(0, 0);
    }
}

// Here the failure passes through the entry point, which turns the exception into the host's error
// code as its return value.
TEST_F(Registration, ARefusedCustomUiRegistrationReportsLine257) {
    params.fail_register_ui(PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &in_data, &out_data, nullptr, nullptr, nullptr),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(log_text().find("(512). Thrown in file base/after_effects/after_effects_parameter_setup line 257."),
              std::string::npos);
    // Indices 0 to custom_index are present and the companion is not: the interface is registered
    // after the data parameter and before the companion, and a refusal stops there.
    EXPECT_EQ(params.count(), static_cast<std::size_t>(custom_index + 1)) << "the data parameter stays";
}

TEST_F(Registration, AHostWithoutCustomUiRegistrationFailsTheCheckOnLine174) {
    params.offer_register_ui(false);
    // Taken after the function was withdrawn. The fixture's in_data is a copy made earlier, with
    // its own function pointer, so it would not show the change.
    PF_InData no_ui = host.in_data();
    qd::Parameter_Factory_After_Effects factory(&no_ui, nullptr, nullptr);
    Test_Plugin plugin(qd::ae::host_context(&no_ui), factory);
    try {
        qd::ae::setup_parameters(&no_ui, &out_data, plugin.parameters());
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        // The exception carries only the short text. The failed condition, the file and the line
        // are found in the log, which is why both are checked. With no host function to call there
        // is no host error code either, hence the assertion type.
        EXPECT_STREQ(e.what(), "ASSERT()");
    }
    EXPECT_NE(log_text().find("(in_data->inter.register_ui != nullptr) in "
                              "base/after_effects/after_effects_parameter_setup line 174. ASSERT()"),
              std::string::npos);
}

} // namespace
