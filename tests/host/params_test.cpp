// The stand-in host's parameters and text callbacks: what it keeps of a
// registration, the values it hands out per time, the parameter array of a
// call, and the ledger of check-outs and of texts that did not fit.
#include "host/params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/host.h"
#include "host/param_suites.h"
#include "host/utils.h"

namespace {

// Builds a float slider record by hand. The whole record is cleared first, so flags and union
// members that a test does not set read as zero. The name is copied without a length check, so it
// must fit the name field together with its terminating zero.
PF_ParamDef slider(const char* name, double value) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = PF_Param_FLOAT_SLIDER;
    std::strcpy(reinterpret_cast<char*>(def.name), name);
    def.u.fs_d.value = value;
    return def;
}

// Every test gets a host of its own, so registrations, values and problem lists start empty and
// counts can be exact. The order of the members matters: the references and in_data are taken from
// host and need it to be constructed before them.
class Host_Params : public ::testing::Test {
protected:
    qdh::Host host;
    qdh::Params& params = host.service<qdh::Params>();
    qdh::Host_Utils& utils = host.service<qdh::Host_Utils>();
    PF_InData in_data = host.in_data();
};

TEST_F(Host_Params, IndexZeroIsTheInputLayerAndAddedParametersFollowInOrder) {
    // The input layer counts as a parameter before anything is added, so two sliders bring the
    // count to 3 and the second of them is index 2.
    EXPECT_EQ(params.count(), 1u);
    EXPECT_EQ(params.registered(0).param_type, PF_Param_LAYER);
    PF_ParamDef a = slider("a", 1.0), b = slider("b", 2.0);
    EXPECT_EQ(in_data.inter.add_param(in_data.effect_ref, -1, &a), PF_Err_NONE);
    EXPECT_EQ(in_data.inter.add_param(in_data.effect_ref, -1, &b), PF_Err_NONE);
    EXPECT_EQ(params.count(), 3u);
    EXPECT_EQ(params.value(2).u.fs_d.value, 2.0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(Host_Params, ThePopUpTextIsKeptAfterTheCallThatGaveIt) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = PF_Param_POPUP;
    {
        // The text lives only in this block, so a host that kept the caller's pointer would be
        // left with freed memory after it.
        std::string items = "one|two|";
        def.u.pd.u.namesptr = reinterpret_cast<const A_char*>(items.c_str());
        ASSERT_EQ(in_data.inter.add_param(in_data.effect_ref, -1, &def), PF_Err_NONE);
        // Overwritten while still alive, so that a kept pointer would show x characters rather
        // than happen to find the old text.
        items.assign(items.size(), 'x');
    }
    EXPECT_EQ(params.registered_text(1), "one|two|");
    // The pointer inside the registered record must lead to the host's own copy as well, not only
    // the separate text.
    EXPECT_STREQ(reinterpret_cast<const char*>(params.registered(1).u.pd.u.namesptr), "one|two|");
}

TEST_F(Host_Params, AnUnterminatedNameAndAnIndexOtherThanAppendAreMisuses) {
    PF_ParamDef def = slider("", 0.0);
    // Fills the whole field, leaving no room for a terminating zero.
    std::memset(def.name, 'n', sizeof def.name);
    // One call makes both mistakes, and the problems are listed in the order index first, then
    // name.
    in_data.inter.add_param(in_data.effect_ref, 3, &def);
    ASSERT_EQ(params.problems().size(), 2u);
    EXPECT_NE(params.problems()[0].find("index 3"), std::string::npos);
    EXPECT_NE(params.problems()[1].find("terminating zero"), std::string::npos);
}

TEST_F(Host_Params, ACheckOutSeesTheLatestValueSetAtOrBeforeItsTime) {
    PF_ParamDef def = slider("s", 1.0);
    in_data.inter.add_param(in_data.effect_ref, -1, &def);
    // Value 1.0 from the registration holds until time 10, then 10.0 until 20, then 20.0 for good.
    // So time 9 gives 1.0 and time 15 still gives 10.0: values step and are not interpolated.
    params.set_value_at(1, 10, slider("s", 10.0));
    params.set_value_at(1, 20, slider("s", 20.0));
    struct Case {
        A_long time;
        double value;
    } cases[] = {{0, 1.0}, {9, 1.0}, {10, 10.0}, {15, 10.0}, {20, 20.0}, {1000, 20.0}};
    for (const auto& c : cases) {
        PF_ParamDef out;
        ASSERT_EQ(in_data.inter.checkout_param(in_data.effect_ref, 1, c.time, 1, 25, &out), PF_Err_NONE);
        EXPECT_EQ(out.u.fs_d.value, c.value) << c.time;
        // Each record goes back before the next check-out, so the balance is 0 at the end, while
        // the log still holds all six check-outs.
        ASSERT_EQ(in_data.inter.checkin_param(in_data.effect_ref, &out), PF_Err_NONE);
    }
    EXPECT_EQ(params.checked_out(), 0);
    EXPECT_EQ(params.checkout_log().size(), 6u);
}

TEST_F(Host_Params, ARecordStillCheckedOutWhenTheCallReturnsIsReported) {
    PF_ParamDef def = slider("s", 1.0);
    in_data.inter.add_param(in_data.effect_ref, -1, &def);
    PF_ParamDef out;
    // Left open on purpose; the ledger must name both the index and the time.
    in_data.inter.checkout_param(in_data.effect_ref, 1, 7, 1, 25, &out);
    const auto problems = host.ledger_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "parameter 1 checked out at time 7 was not checked in");
    // The problem is worked out from what is open at the moment of asking, so a late check-in
    // removes it.
    in_data.inter.checkin_param(in_data.effect_ref, &out);
    EXPECT_TRUE(host.ledger_problems().empty());

    PF_ParamDef never;
    EXPECT_EQ(in_data.inter.checkin_param(in_data.effect_ref, &never), PF_Err_BAD_CALLBACK_PARAM);
    // The ledger was empty just before, so the single entry comes from the refused check-in.
    EXPECT_EQ(host.ledger_problems().size(), 1u) << "a check-in of a record never checked out";
    // Only indices 0 and 1 exist here.
    EXPECT_EQ(in_data.inter.checkout_param(in_data.effect_ref, 5, 0, 1, 25, &out), PF_Err_INVALID_INDEX);
}

TEST_F(Host_Params, TheArrayOfACallIsACopyAndOnlyMarkedChangesAreTaken) {
    PF_ParamDef a = slider("a", 1.0), b = slider("b", 2.0);
    in_data.inter.add_param(in_data.effect_ref, -1, &a);
    in_data.inter.add_param(in_data.effect_ref, -1, &b);
    PF_ParamDef** array = params.array();
    EXPECT_EQ(array[1]->uu.change_flags, 0);
    // Changed without its flag, while the second slider is changed with it; only the flag
    // separates the two.
    array[1]->u.fs_d.value = 5.0;
    array[2]->u.fs_d.value = 6.0;
    array[2]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    // Writes to the array stay in the array until take_changes is called.
    EXPECT_EQ(params.value(1).u.fs_d.value, 1.0);
    params.take_changes();
    EXPECT_EQ(params.value(1).u.fs_d.value, 1.0) << "not marked";
    EXPECT_EQ(params.value(2).u.fs_d.value, 6.0);
}

TEST_F(Host_Params, AControlOnlyValueIsWhatARefreshOfItsControlShows) {
    // A control-only parameter's setter refreshes the control rather than
    // reporting a change: the next call's array must hold the value shown.
    PF_ParamDef shown = slider("node x", 1.0), plain = slider("master", 1.0);
    shown.ui_flags = PF_PUI_STD_CONTROL_ONLY;
    in_data.inter.add_param(in_data.effect_ref, -1, &shown);
    in_data.inter.add_param(in_data.effect_ref, -1, &plain);
    qdh::Param_Suites& suites = host.service<qdh::Param_Suites>();
    PF_ParamDef** array = params.array();
    array[1]->u.fs_d.value = 0.25;
    array[2]->u.fs_d.value = 0.5;
    ASSERT_EQ(suites.update_param_ui(1, array[1]), PF_Err_NONE);
    ASSERT_EQ(suites.update_param_ui(2, array[2]), PF_Err_NONE);
    // Neither record has a change flag set, so this call has nothing to take. The 0.25 below can
    // only come from the refresh of the control-only slider.
    params.take_changes();
    EXPECT_EQ(params.array()[1]->u.fs_d.value, 0.25);
    EXPECT_EQ(params.array()[2]->u.fs_d.value, 1.0) << "only a reported change sets a value";
    // A record of another type, or an index the host does not have, leaves
    // everything as it is.
    PF_ParamDef other = slider("x", 7.0);
    // Index 1 is a float slider, so a record of the plain slider type must not overwrite its
    // value, though the call still returns no error.
    other.param_type = PF_Param_SLIDER;
    other.u.sd.value = 9;
    EXPECT_EQ(suites.update_param_ui(1, &other), PF_Err_NONE);
    EXPECT_EQ(suites.update_param_ui(40, &shown), PF_Err_NONE);
    EXPECT_EQ(params.value(1).u.fs_d.value, 0.25);
    // All four calls are logged, including the two that changed nothing.
    EXPECT_EQ(suites.ui_updates().size(), 4u);
}

TEST_F(Host_Params, TheTextCallbacksWriteNoMoreThanTheirTargetsHold) {
    A_char name[32];
    // With no zero in the buffer beforehand, the terminator found below must have been written by
    // the callback.
    std::memset(name, 'z', sizeof name);
    const std::string long_name(40, 'a');
    in_data.utils->ansi.strcpy(name, reinterpret_cast<const A_char*>(long_name.c_str()));
    // 32 places hold 31 characters and the zero, so 9 of the 40 are dropped and the loss is
    // recorded as a problem.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), std::string(31, 'a'));
    ASSERT_EQ(utils.problems().size(), 1u);
    EXPECT_NE(utils.problems()[0].find("strcpy of 40 characters"), std::string::npos);

    PF_OutData out{};
    const std::string long_text(300, 'b');
    in_data.utils->ansi.sprintf(out.return_msg, reinterpret_cast<const A_char*>("%s"), long_text.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.return_msg)), std::string(255, 'b'));
    // The format is kept as it was passed in, before the arguments are put into it.
    EXPECT_EQ(utils.last_format(), "%s");
    EXPECT_EQ(utils.problems().size(), 2u);

    in_data.utils->ansi.sprintf(out.return_msg, reinterpret_cast<const A_char*>("v%d.%d"), 1, 6);
    EXPECT_STREQ(reinterpret_cast<char*>(out.return_msg), "v1.6");
    // A text that fits adds no problem, so the count stays at the two from the cut texts.
    EXPECT_EQ(utils.problems().size(), 2u);
}

} // namespace
