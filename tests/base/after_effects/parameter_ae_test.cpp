// Host parameter objects over the stand-in host: host indices, value and flag
// conversions, check-outs that always come back, the custom parameter's
// locked blocks, and the failures of calls without a parameter array.
#include "base/after_effects/parameter_ae.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/after_effects/host_context.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/param_suites.h"
#include "host/params.h"
#include "tests/base/test_plugin.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

using namespace qd_test;

// Exercises the plug-in's parameter objects against a simulated host that keeps the values, hands
// out records and counts what is not returned. A factory creates the objects in order and gives
// them host indices. Values are then read from the call's parameter array or from a checked-out
// record, and setters write to the array and mark a change, ask for a refresh or do both. Objects
// of one call may hold check-outs and locked blocks until they are destroyed, so the fixture
// destroys them before it reads the host's counters.
std::string log_text() {
    std::string all;
    for (const auto& line : qd::Log::instance().kept_lines()) all += line;
    return all;
}

// A host with the test list registered; each test builds the objects of one
// call, with or without the parameter array.
class Host_Parameters : public ::testing::Test {
protected:
    // Defaults to After Effects 13.28; derived fixtures pass another application or version, which
    // changes how some parameters behave.
    explicit Host_Parameters(qdh::App app = qdh::App::after_effects, PF_SpecVersion version = {13, 28})
        : host(app, version) {}

    void SetUp() override {
        qd::Log::instance().reset();
        PF_InData setup = host.in_data();
        PF_OutData out{};
        // Registers the test parameters through the plug-in's entry point, as a host does, before
        // any parameter object exists.
        ASSERT_EQ(test_entry(PF_Cmd_PARAMS_SETUP, &setup, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        // Taken again after the registration, so the calls under test start from the host's
        // current record.
        in_data = host.in_data();
    }

    void TearDown() override {
        // Destroying the objects returns their check-outs and locks, so the counters can be judged
        // only after both resets.
        plugin.reset();
        factory.reset();
        EXPECT_EQ(params.checked_out(), 0) << "every check-out came back";
        EXPECT_EQ(memory.locked_handles(), 0) << "every block was unlocked";
    }

    // The objects of one call.
    Test_Plugin& call(bool with_array, PF_EventExtra* event = nullptr) {
        // The plug-in is built from the factory, so it has to go first. A reference returned by an
        // earlier call() is dangling from here on.
        plugin.reset();
        factory.reset();
        // A null array stands for calls such as smart rendering, where the host passes none and
        // values have to be checked out.
        array = with_array ? params.array() : nullptr;
        factory = std::make_unique<qd::Parameter_Factory_After_Effects>(&in_data, array, event);
        plugin = std::make_unique<Test_Plugin>(qd::ae::host_context(&in_data), *factory);
        return *plugin;
    }

    // Declared first because the references below are initialised from it, and destroyed last
    // because the plug-in objects release into it.
    qdh::Host host;
    qdh::Params& params = host.service<qdh::Params>();
    qdh::Param_Suites& suites = host.service<qdh::Param_Suites>();
    qdh::Handle_Memory& memory = host.service<qdh::Handle_Memory>();
    PF_InData in_data{};
    PF_ParamDef** array = nullptr;
    std::unique_ptr<qd::Parameter_Factory_After_Effects> factory;
    std::unique_ptr<Test_Plugin> plugin;
};

// The cast to a reference throws std::bad_cast if the object is not one of the host-backed
// parameters.
int host_index(qd::Parameter* p) { return dynamic_cast<qd::Parameter_AE&>(*p).host_index(); }

TEST_F(Host_Parameters, EachCreationTakesTheNextHostIndexBySlots) {
    Test_Plugin& p = call(true);
    const int expected[] = {group_index, choice_index, float_index, colour_index, int_index, angle_index,
                            checkbox_index, button_index, point_index, layer_index, custom_index, group_end_index};
    int i = 0;
    for (qd::Parameter* parameter : p.parameters()) EXPECT_EQ(host_index(parameter), expected[i++]);
    EXPECT_EQ(factory->next_index(), num_params);
    // Creating the custom parameter also links it to its handler, which reaches the host side
    // through this pointer.
    EXPECT_EQ(p.handler._host_implementation, p.params.custom.get());
}

TEST_F(Host_Parameters, TheModelsExampleOrderGivesIndicesOneTwoThreeAndFive) {
    // Creation only hands out indices here, so neither an array nor an event is needed.
    qd::Parameter_Factory_After_Effects f(&in_data, nullptr, nullptr);
    Test_Handler handler;
    auto choice = f.create_choice(qd::Choice_Parameter_Description("c", "", 1));
    auto slider = f.create_float(qd::Float_Parameter_Description("f", "", 2));
    auto custom = f.create_custom(&handler, qd::Custom_Parameter_Description("u", "", 3, 4));
    // Index 0 is the host's input layer, so counting starts at 1. The custom parameter takes 3 and
    // 4, for its value and its panel state, which puts the colour at 5. This colour takes a single
    // slot, so the next index is 6.
    auto colour = f.create_rgba(qd::Rgba_Parameter_Description("r", "", 5, 0));
    EXPECT_EQ(host_index(choice.get()), 1);
    EXPECT_EQ(host_index(slider.get()), 2);
    EXPECT_EQ(host_index(custom.get()), 3);
    EXPECT_EQ(host_index(colour.get()), 5);
    EXPECT_EQ(f.next_index(), 6);
}

TEST_F(Host_Parameters, AColourStoresTruncatedClampedBytesAndItsAlphaSlider) {
    Test_Plugin& p = call(true);
    // Channels are scaled to bytes and cut off: 0.5 * 255 = 127.5 is stored as 127. The alpha goes
    // to its own slider as a plain number, not into the colour record.
    p.params.colour->set_value(1.0, 0.5, 0.0, 0.75);
    const PF_ParamDef& entry = *array[colour_index];
    EXPECT_EQ(entry.u.cd.value.red, 255);
    EXPECT_EQ(entry.u.cd.value.green, 127);
    EXPECT_EQ(entry.u.cd.value.blue, 0);
    EXPECT_EQ(entry.u.cd.value.alpha, 255) << "the alpha byte is not touched";
    EXPECT_EQ(array[alpha_index]->u.fs_d.value, 0.75);
    EXPECT_EQ(entry.uu.change_flags & PF_ChangeFlag_CHANGED_VALUE, PF_ChangeFlag_CHANGED_VALUE);

    // Values outside 0 to 1 are clamped before the conversion, so 2.0 becomes 255 and the alpha of
    // 3.0 becomes 1.0. NaN ends as 0, which matters because converting it to a byte directly is
    // undefined.
    p.params.colour->set_value(-0.5, 2.0, NAN, 3.0);
    EXPECT_EQ(entry.u.cd.value.red, 0);
    EXPECT_EQ(entry.u.cd.value.green, 255);
    EXPECT_EQ(entry.u.cd.value.blue, 0);
    EXPECT_EQ(array[alpha_index]->u.fs_d.value, 1.0);
}

TEST_F(Host_Parameters, APureControlColourReadsItsBytesAndOthersAskTheColourSuite) {
    Test_Descriptions d;
    d.colour.control_only = true;
    array = params.array();
    // The host's pixel starts with alpha, so this is red 255, green 127 and blue 0.
    array[colour_index]->u.cd.value = {255, 255, 127, 0};
    factory = std::make_unique<qd::Parameter_Factory_After_Effects>(&in_data, array, nullptr);
    plugin = std::make_unique<Test_Plugin>(qd::ae::host_context(&in_data), *factory, d);
    double r = 0, g = 0, b = 0;
    plugin->params.colour->value(&r, &g, &b);
    EXPECT_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(g, 127.0 / 255.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(params.checkout_count(), 0) << "read straight from the array";

    // The floating-point colour also has alpha first, so 0.25 is the red value read back below.
    // The leading 1.0 must not show up as a colour channel.
    suites.set_float_colour({1.0f, 0.25f, 0.5f, 0.75f});
    Test_Plugin& p = call(true);
    float fr = 0, fg = 0, fb = 0;
    p.params.colour->value(&fr, &fg, &fb);
    EXPECT_EQ(fr, 0.25f);
    EXPECT_EQ(fg, 0.5f);
    EXPECT_EQ(fb, 0.75f);
    EXPECT_EQ(params.checkout_count(), 1);
    EXPECT_EQ(p.params.colour->alpha(), 1.0) << "the registered alpha";
}

TEST_F(Host_Parameters, ChoicesCountFromZeroAndRefuseIndicesOutsideTheirItems) {
    // The host counts popup items from 1 and the parameter from 0, so 1 reads as 0, and setting 1
    // stores 2.
    params.value(choice_index).u.pd.value = 1;
    Test_Plugin& q = call(true);
    EXPECT_EQ(q.params.choice->value(), 0) << "the first item";
    q.params.choice->set_value(1);
    EXPECT_EQ(array[choice_index]->u.pd.value, 2);
    // With two items the valid indices are 0 and 1. The check has to come before the write, or the
    // entry would be left with an item that does not exist.
    EXPECT_THROW(q.params.choice->set_value(2), qd::Exception_Assert);
    EXPECT_THROW(q.params.choice->set_value(-1), qd::Exception_Assert);
    EXPECT_EQ(array[choice_index]->u.pd.value, 2) << "a refused index changes nothing";
}

TEST_F(Host_Parameters, FixedPointAnglesAndPointsReadAsDoubles) {
    // Angles and points are 16.16 fixed point: dividing by 65536 gives the number, so 90 * 65536
    // reads as 90.0 and 65536 / 4 as 0.25.
    params.value(angle_index).u.ad.value = 90 * 65536;
    params.value(point_index).u.td.x_value = -98304; // -1.5
    params.value(point_index).u.td.y_value = 65536 / 4;
    Test_Plugin& p = call(true);
    EXPECT_EQ(p.params.angle->value(), 90.0);
    EXPECT_EQ(p.params.point->value(), (qd::Vector_2<double>{-1.5, 0.25}));
    EXPECT_EQ(p.params.integer->value(), 4);
    EXPECT_TRUE(p.params.checkbox->value());
    p.params.checkbox->set_value(false);
    EXPECT_EQ(array[checkbox_index]->u.bd.value, 0);
}

TEST_F(Host_Parameters, GettersCheckOutAtTheCurrentTimeAndCheckBackIn) {
    PF_ParamDef later = params.value(float_index);
    later.u.fs_d.value = 7.0;
    // From time 50 on the slider is 7.0, while before that it keeps its registered value. Reading
    // at 40 and at 60 shows which time the getter asked for.
    params.set_value_at(float_index, 50, later);
    in_data.current_time = 40;
    // The registered value is a float widened to double. That differs from the double 0.1, so the
    // expectation is widened in the same way.
    EXPECT_DOUBLE_EQ(call(true).params.slider->value(), static_cast<double>(0.1f));
    in_data.current_time = 60;
    EXPECT_EQ(call(false).params.slider->value(), 7.0) << "smart rendering checks out too";
    const auto log = params.checkout_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (std::pair<int, A_long>{float_index, 40}));
    EXPECT_EQ(log[1], (std::pair<int, A_long>{float_index, 60}));
    EXPECT_EQ(params.checked_out(), 0);

    auto& host_parameter = dynamic_cast<qd::Parameter_AE&>(*plugin->params.slider);
    // The returned record owns its check-out: it counts as checked out until it is reset or goes
    // out of scope.
    auto record = host_parameter.get_ae_param(float_index, 55);
    EXPECT_EQ(record->u.fs_d.value, 7.0) << "an explicit time";
    EXPECT_EQ(params.checked_out(), 1);
    record.reset();
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Parameters, APureControlReadsTheArrayButChecksOutWithoutOne) {
    Test_Descriptions d;
    d.slider.control_only = true;
    array = params.array();
    // This changes the array entry alone; a check-out still gives the registered 0.1. The value
    // read back therefore shows which source was used.
    array[float_index]->u.fs_d.value = 3.5;
    factory = std::make_unique<qd::Parameter_Factory_After_Effects>(&in_data, array, nullptr);
    plugin = std::make_unique<Test_Plugin>(qd::ae::host_context(&in_data), *factory, d);
    EXPECT_EQ(plugin->params.slider->value(), 3.5);
    EXPECT_EQ(params.checkout_count(), 0);

    // The old plug-in has to go before the assignment below replaces the factory it was built
    // from.
    plugin.reset();
    factory = std::make_unique<qd::Parameter_Factory_After_Effects>(&in_data, nullptr, nullptr);
    plugin = std::make_unique<Test_Plugin>(qd::ae::host_context(&in_data), *factory, d);
    EXPECT_DOUBLE_EQ(plugin->params.slider->value(), static_cast<double>(0.1f));
    EXPECT_EQ(params.checkout_count(), 1);
}

TEST_F(Host_Parameters, FloatSettersWriteTheArrayAndAnnounceTheChange) {
    Test_Plugin& p = call(true);
    EXPECT_EQ(p.params.slider->slider_min(), 0.0);
    EXPECT_EQ(p.params.slider->slider_max(), 2.0);
    // A value change sets a flag in the entry and leaves the redraw to the host, so no refresh is
    // sent.
    p.params.slider->set_value(1.25);
    EXPECT_EQ(array[float_index]->u.fs_d.value, 1.25);
    EXPECT_TRUE(array[float_index]->uu.change_flags & PF_ChangeFlag_CHANGED_VALUE);
    EXPECT_TRUE(suites.ui_updates().empty()) << "a value change is not a refresh";

    // The host stores ranges as float. 0.1 is rounded to the nearest float, and 1e300 is beyond
    // the float range and becomes infinity.
    p.params.slider->set_valid_range(0.1, 1e300);
    EXPECT_EQ(array[float_index]->u.fs_d.valid_min, 0.1f);
    EXPECT_TRUE(std::isinf(array[float_index]->u.fs_d.valid_max));
    p.params.slider->set_slider_range(-1.0, 1.0);
    EXPECT_EQ(array[float_index]->u.fs_d.slider_min, -1.0f);
    p.params.slider->set_precision(0x10005);
    EXPECT_EQ(array[float_index]->u.fs_d.precision, 5) << "the low 16 bits";
    const auto updates = suites.ui_updates();
    // One refresh for each of the valid range, slider range and precision calls; set_value added
    // none. The last entry therefore belongs to the precision.
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[2].index, float_index);
    EXPECT_EQ(updates[2].def.u.fs_d.precision, 5) << "the refresh shows the array entry";
}

TEST_F(Host_Parameters, APureControlsCommitRefreshesInsteadOfMarkingAChange) {
    Test_Descriptions d;
    d.checkbox.control_only = true;
    array = params.array();
    factory = std::make_unique<qd::Parameter_Factory_After_Effects>(&in_data, array, nullptr);
    plugin = std::make_unique<Test_Plugin>(qd::ae::host_context(&in_data), *factory, d);
    plugin->params.checkbox->set_value(false);
    // A pure control holds no value for the host to record, so its entry stays unmarked and the
    // control is just redrawn.
    EXPECT_EQ(array[checkbox_index]->uu.change_flags, 0);
    ASSERT_EQ(suites.ui_updates().size(), 1u);
    EXPECT_EQ(suites.ui_updates()[0].index, checkbox_index);
}

TEST_F(Host_Parameters, ExpandingRefreshesAndMarksTheValueChanged) {
    Test_Plugin& p = call(true);
    p.params.slider->set_expanded(true);
    // The host's flag means collapsed, so expanding clears it and collapsing sets it. Visibility
    // is inverted in the same way below.
    EXPECT_EQ(array[float_index]->flags & PF_ParamFlag_COLLAPSE_TWIRLY, 0);
    EXPECT_TRUE(array[float_index]->uu.change_flags & PF_ChangeFlag_CHANGED_VALUE);
    EXPECT_EQ(suites.ui_updates().size(), 1u);
    p.params.slider->set_expanded(false);
    EXPECT_NE(array[float_index]->flags & PF_ParamFlag_COLLAPSE_TWIRLY, 0);
    p.params.slider->set_visible(false);
    EXPECT_NE(array[float_index]->ui_flags & PF_PUI_INVISIBLE, 0);
    p.params.slider->set_visible(true);
    EXPECT_EQ(array[float_index]->ui_flags & PF_PUI_INVISIBLE, 0);
    // Four calls, two for expansion and two for visibility, with one refresh each.
    EXPECT_EQ(suites.ui_updates().size(), 4u);
}

TEST_F(Host_Parameters, AHostRefreshFailureIsAHostError) {
    suites.fail("PF_UpdateParamUI", PF_Err_INVALID_CALLBACK);
    Test_Plugin& p = call(true);
    try {
        // Setting the precision sends a refresh, which is where the failure is injected; set_value
        // would not have reached it.
        p.params.slider->set_precision(2);
        FAIL();
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, PF_Err_INVALID_CALLBACK);
        EXPECT_STREQ(e.what(), "After Effects api Error (PF_Err)");
    }
    EXPECT_NE(log_text().find("Thrown in file base/after_effects/after_effects_parameter line "), std::string::npos);
}

TEST_F(Host_Parameters, WithoutAParameterArraySettersFailTheirCheck) {
    Test_Plugin& p = call(false);
    EXPECT_THROW(p.params.slider->set_value(1.0), qd::Exception_Assert);
    // Slider limits are read from the array and never checked out, so this getter fails as well
    // when there is none.
    EXPECT_THROW(p.params.slider->slider_min(), qd::Exception_Assert);
    EXPECT_THROW(p.params.colour->set_value(1, 1, 1, 1), qd::Exception_Assert);
    EXPECT_THROW(p.params.choice->set_value(0), qd::Exception_Assert);
    EXPECT_THROW(p.params.checkbox->set_value(true), qd::Exception_Assert);
    EXPECT_THROW(p.params.group->set_enabled(false), qd::Exception_Assert);
    EXPECT_THROW(p.params.custom->data_changed(), qd::Exception_Assert);
    EXPECT_NE(log_text().find("needs the host's parameter array"), std::string::npos);
}

TEST_F(Host_Parameters, OperationsTheBindingDoesNotProvideRaiseTheIncompleteCheck) {
    // The array is present, so these exceptions come from the operations themselves and not from
    // the check for a missing array.
    Test_Plugin& p = call(true);
    EXPECT_THROW(p.params.integer->set_value(1), qd::Exception_Assert);
    EXPECT_THROW(p.params.integer->set_valid_range(0, 1), qd::Exception_Assert);
    EXPECT_THROW(p.params.integer->set_slider_range(0, 1), qd::Exception_Assert);
    EXPECT_THROW(p.params.angle->set_value(1.0), qd::Exception_Assert);
    EXPECT_THROW(p.params.angle->set_valid_range(0, 1), qd::Exception_Assert);
    EXPECT_THROW(p.params.angle->valid_min(), qd::Exception_Assert);
    EXPECT_THROW(p.params.angle->valid_max(), qd::Exception_Assert);
    EXPECT_THROW(p.params.point->set_value({0, 0}), qd::Exception_Assert);
    EXPECT_NE(log_text().find("(ASSERT_INCOMPLETE) in base/after_effects/after_effects_parameter line "),
              std::string::npos);
}

TEST_F(Host_Parameters, AFailedCheckOutIsAHostErrorAndAFailedCheckInOnlyAWarning) {
    params.fail_checkout(PF_Err_INVALID_INDEX);
    try {
        call(true).params.slider->value();
        FAIL();
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, PF_Err_INVALID_INDEX);
        EXPECT_STREQ(e.what(), "PF_CHECKOUT_PARAM() failed");
    }
    // Check-outs work again, so that from here on the check-in is the one step that fails.
    params.fail_checkout(PF_Err_NONE);
    params.fail_checkin(PF_Err_BAD_CALLBACK_PARAM);
    qd::Log::instance().reset();
    // The value has been read before the record goes back. The check-in runs in a destructor,
    // which must not throw, so the caller gets the value and the log gets a warning.
    EXPECT_DOUBLE_EQ(call(true).params.slider->value(), static_cast<double>(0.1f));
    EXPECT_EQ(qd::Log::instance().kept_lines().back(),
              "-**### WARNING ###**-: PF_CHECKIN_PARAM() failed in AE_Param destructor. Error code: 516\n");
}

TEST_F(Host_Parameters, InAfterEffectsALayerIsChosenWhenItsReferenceIsSet) {
    EXPECT_FALSE(call(true).params.layer->has_layer());
    int pixels[4] = {};
    PF_LayerDef layer{};
    layer.data = pixels;
    layer.width = 2;
    layer.height = 2;
    // The layer is set in the host and then read through a new call(), which fetches the array
    // again.
    params.set_layer(layer_index, &layer);
    EXPECT_TRUE(call(true).params.layer->has_layer());
    EXPECT_EQ(params.checkout_count(), 0) << "no check-out from 13.9 on";
    EXPECT_THROW(call(false).params.layer->has_layer(), qd::Exception_Assert) << "this road needs the array";
}

struct Layer_Case {
    qdh::App app;
    PF_SpecVersion version;
    bool checks_out;
};

// The framework makes the row available before it builds the fixture, so GetParam() can already
// choose the host in the constructor.
class Host_Parameters_Versions : public Host_Parameters, public ::testing::WithParamInterface<Layer_Case> {
protected:
    Host_Parameters_Versions() : Host_Parameters(GetParam().app, GetParam().version) {}
};

TEST_P(Host_Parameters_Versions, OlderHostsCheckTheLayerOutOrAnswerNo) {
    // Read without an array, which the newer After Effects route refuses, so these hosts have to
    // answer by another way.
    EXPECT_FALSE(call(false).params.layer->has_layer());
    int pixels[4] = {};
    PF_LayerDef layer{};
    layer.data = pixels;
    params.set_layer(layer_index, &layer);
    // On the row that does not check out the answer stays no, even though a layer is set by now.
    EXPECT_EQ(call(false).params.layer->has_layer(), GetParam().checks_out);
    // has_layer() ran twice, before and after the layer was set, and each run makes one check-out
    // or none.
    EXPECT_EQ(params.checkout_count(), GetParam().checks_out ? 2 : 0);
}

// After Effects 12.11 checks the layer out and 12.10 answers no without asking. Premiere checks it
// out even at 13.28, the version at which After Effects reads the array.
INSTANTIATE_TEST_SUITE_P(Hosts, Host_Parameters_Versions,
                         ::testing::Values(Layer_Case{qdh::App::after_effects, {13, 8}, true},
                                           Layer_Case{qdh::App::after_effects, {12, 11}, true},
                                           Layer_Case{qdh::App::after_effects, {12, 10}, false},
                                           Layer_Case{qdh::App::premiere, {13, 28}, true}));

class Premiere_Parameters : public Host_Parameters {
protected:
    Premiere_Parameters() : Host_Parameters(qdh::App::premiere) {}
};

TEST_F(Premiere_Parameters, DisablingStoresTheFlagAndRefreshesOnlyLayers) {
    Test_Plugin& p = call(true);
    // In Premiere the flag is stored in the entry but no refresh follows, except for layer
    // parameters.
    p.params.slider->set_enabled(false);
    EXPECT_NE(array[float_index]->ui_flags & PF_PUI_DISABLED, 0);
    EXPECT_TRUE(suites.ui_updates().empty());
    p.params.layer->set_enabled(false);
    ASSERT_EQ(suites.ui_updates().size(), 1u);
    EXPECT_EQ(suites.ui_updates()[0].index, layer_index);
    p.params.slider->set_enabled(true);
    EXPECT_EQ(array[float_index]->ui_flags & PF_PUI_DISABLED, 0);
}

TEST_F(Host_Parameters, AfterEffectsRefreshesEveryDisabledControl) {
    // The same call as in the Premiere test, but After Effects is sent a refresh for a slider too.
    call(true).params.slider->set_enabled(false);
    EXPECT_EQ(suites.ui_updates().size(), 1u);
}

// ---- the custom parameter ----

TEST_F(Host_Parameters, CustomBlocksAreTheArraysHandlesLockedUntilTheObjectGoes) {
    Test_Plugin& p = call(true);
    void* data = p.params.custom->data();
    EXPECT_EQ(data, p.params.custom->data()) << "the same pointer within the call";
    EXPECT_EQ(static_cast<Test_Value*>(data)->count, 3);
    void* panel = p.params.custom->gui_data();
    EXPECT_EQ(static_cast<Test_Panel*>(panel)->zoom, 1);
    // One lock for the value and one for the panel state. The repeated data() call reused its lock
    // and did not add another.
    EXPECT_EQ(memory.locked_handles(), 2);
    static_cast<Test_Value*>(data)->count = 9;
    plugin.reset();
    EXPECT_EQ(memory.locked_handles(), 0);
    // Read from the host's own record, not through the array: both refer to the same handle, so
    // the write needed no copying back.
    EXPECT_EQ(read_value(params.value(custom_index).u.arb_d.value).count, 9) << "changed in place";
    EXPECT_EQ(params.checkout_count(), 0);
}

TEST_F(Host_Parameters, WithoutAnArrayCustomBlocksAreCheckedOutAndBackIn) {
    Test_Plugin& p = call(false);
    EXPECT_EQ(static_cast<Test_Value*>(p.params.custom->data())->count, 3);
    EXPECT_EQ(static_cast<Test_Panel*>(p.params.custom->gui_data())->zoom, 1);
    const auto log = params.checkout_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, custom_index);
    EXPECT_EQ(log[1].first, panel_index);
    // The blocks belong to the checked-out records, so both check-outs stay open while the
    // pointers may be in use and end with the object.
    EXPECT_EQ(params.checked_out(), 2);
    plugin.reset();
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Parameters, ACustomParameterWithoutDataFailsItsCheckAndGivesTheRecordBack) {
    params.value(custom_index).u.arb_d.value = nullptr;
    EXPECT_THROW(call(true).params.custom->data(), qd::Exception_Assert);
    // Without an array the record is checked out before the missing handle is noticed, so it has
    // to be returned although data() throws.
    EXPECT_THROW(call(false).params.custom->data(), qd::Exception_Assert);
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Parameters, ABlockThatCannotBeLockedIsOutOfMemory) {
    memory.refuse_locks(true);
    // The record is already checked out when the lock fails, so it has to go back to the host
    // before the exception leaves.
    EXPECT_THROW(call(false).params.custom->gui_data(), std::bad_alloc);
    EXPECT_THROW(call(true).params.custom->data(), std::bad_alloc);
    memory.refuse_locks(false);
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Parameters, AFailedCheckInOfACustomBlockIsLoggedAndStaysInTheDestructor) {
    Test_Plugin& p = call(false);
    // Opens a check-out that lasts until the destructor; the failure is set up afterwards so that
    // it can hit nothing but the return.
    p.params.custom->data();
    params.fail_checkin(PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The host error is raised and caught inside the destructor, so it appears in the log with its
    // name and code but does not reach the caller.
    EXPECT_NO_THROW(plugin.reset());
    params.fail_checkin(PF_Err_NONE);
    EXPECT_NE(log_text().find("After Effects Error: PF_Err_INTERNAL_STRUCT_DAMAGED (512). Thrown in file "
                              "base/after_effects/after_effects_parameter line "),
              std::string::npos)
        << log_text();
}

TEST_F(Host_Parameters, ChangesOfTheValueAndPanelStateMarkTheirOwnEntries) {
    Test_Plugin& p = call(true);
    p.params.custom->gui_data_changed();
    // The panel state has its own host entry after the value's. Marking the value here would
    // record a change of the effect when just its display changed.
    EXPECT_EQ(array[custom_index]->uu.change_flags, 0);
    EXPECT_EQ(array[panel_index]->uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
    p.params.custom->data_changed();
    EXPECT_EQ(array[custom_index]->uu.change_flags, PF_ChangeFlag_CHANGED_VALUE);
    p.params.custom->update_ui();
    const auto updates = suites.ui_updates();
    // One refresh each from gui_data_changed, data_changed and update_ui. Even the panel change
    // refreshes the value's control, because that is where the panel is drawn.
    ASSERT_EQ(updates.size(), 3u);
    for (const auto& u : updates) EXPECT_EQ(u.index, custom_index) << "the control that shows the panel";
}

TEST_F(Host_Parameters, TheTransientStateIsTheContextsSecondWordDuringEventsOnly) {
    // Without an event there is no context to read from, so the answer is null and callers have to
    // expect that.
    EXPECT_EQ(call(true).params.custom->temp_gui_data(), nullptr);
    Test_Transient transient;
    PF_Context context{};
    context.plugin_state[1] = reinterpret_cast<intptr_t>(&transient);
    // The event holds a handle, a pointer to the context pointer. This variable therefore has to
    // stay alive as long as the event is used.
    PF_ContextPtr context_pointer = &context;
    PF_EventExtra event{};
    event.contextH = &context_pointer;
    EXPECT_EQ(call(true, &event).params.custom->temp_gui_data(), &transient);
    // The handler reaches the same object through the link made when the custom parameter was
    // created.
    EXPECT_EQ(plugin->handler.host_implementation()->temp_gui_data(), &transient);
}

} // namespace
