// Host questions and host resources over the stand-in host: versions, the
// host texts, suite presence, auxiliary channels, layer check-outs and the
// working space's gamma.
#include "base/after_effects/helper/ae_helper.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/host.h"
#include "host/param_suites.h"
#include "host/params.h"
#include "host/worlds.h"
#include "tests/base/test_plugin.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// Runs the host helpers against a simulated host whose services can be given layers, channels,
// project items and forced errors. A test sets up a service, calls a helper with the fixture's
// input data, then reads back the result, the log and the counts of things still checked out. Two
// fixtures differ only in the application they pose as. Besides results, the tests watch
// ownership: views must be checked in when the last holder lets go, and suites must be released on
// failing paths too. This function joins the kept log lines so that a text can be searched for
// anywhere in them.
std::string log_text() {
    std::string all;
    for (const auto& line : qd::Log::instance().kept_lines()) all += line;
    return all;
}

class Host_Helpers : public ::testing::Test {
protected:
    // The default is After Effects with interface 13.28, high enough for layer check-outs, which
    // need at least 12.5.
    explicit Host_Helpers(qdh::App app = qdh::App::after_effects, PF_SpecVersion version = {13, 28})
        : host(app, version) {}
    void SetUp() override { qd::Log::instance().reset(); }
    // Each test also ends with a ledger check, so a leak fails tests that do not look for one. The
    // streamed message is evaluated only on failure, so front() is not called on an empty list.
    void TearDown() override { EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front(); }

    // The host must stay the first member: the members below are initialised from it in order of
    // declaration, and destroyed before it.
    qdh::Host host;
    qdh::Params& params = host.service<qdh::Params>();
    qdh::Param_Suites& suites = host.service<qdh::Param_Suites>();
    qdh::Worlds& worlds = host.service<qdh::Worlds>();
    // Held by value, so a test can change the version, application id or ratios for its own calls.
    PF_InData in_data = host.in_data();
};

class Premiere_Helpers : public Host_Helpers {
protected:
    Premiere_Helpers() : Host_Helpers(qdh::App::premiere) {}
};

TEST_F(Host_Helpers, TheHostTestsReadTheApplicationId) {
    EXPECT_TRUE(qd::ae::host_is_after_effects(&in_data));
    EXPECT_FALSE(qd::ae::host_is_premiere(&in_data));
    in_data.appl_id = PF_APPL_ID_PREMIERE;
    EXPECT_TRUE(qd::ae::host_is_premiere(&in_data));
    EXPECT_FALSE(qd::ae::host_is_after_effects(&in_data));
}

// The major number decides first, and the minor counts only when the majors are equal: 13.0 passes
// 12.5 while 11.9 does not. A minor of -1 also reads as 65535, so 12.-1 passes 12.11.
TEST_F(Host_Helpers, TheInterfaceVersionIsComparedAsTwoUnsignedNumbers) {
    struct Case {
        A_short major, minor;
        unsigned want_major, want_minor;
        bool at_least;
    } cases[] = {
        {12, 5, 12, 5, true}, {12, 4, 12, 5, false}, {13, 0, 12, 5, true}, {11, 9, 12, 5, false},
        {13, 9, 13, 9, true}, {13, 8, 13, 9, false}, {-1, 0, 13, 9, true}, // 65535 as unsigned
        {12, -1, 12, 11, true},
    };
    for (const auto& c : cases) {
        in_data.version = {c.major, c.minor};
        EXPECT_EQ(qd::ae::api_version_at_least(&in_data, c.want_major, c.want_minor), c.at_least)
            << c.major << "." << c.minor;
    }
}

TEST_F(Premiere_Helpers, PremiereVersionsAreComparedNumberByNumber) {
    struct Case {
        A_u_long major, minor, patch;
        bool at_least;
    } cases[] = {{5, 0, 2, true}, {5, 1, 0, true}, {6, 0, 0, true}, {5, 0, 1, false}, {4, 9, 9, false},
                 {5, 0, 3, true}};
    // The limit is 5.0.2. A higher number further left outweighs the rest, so 5.1.0 passes with a
    // smaller patch, while 4.9.9 fails on its major.
    for (const auto& c : cases) {
        suites.set_app_version(c.major, c.minor, c.patch);
        EXPECT_EQ(qd::ae::premiere_version_at_least(&in_data, 5, 0, 2), c.at_least)
            << c.major << "." << c.minor << "." << c.patch;
    }
    EXPECT_EQ(host.broker().outstanding(), 0);
}

// Even the lowest limit, 0.0.0, gives false here, and the zero acquire count shows that the answer
// comes from the application id without the application info suite. Asking for the version
// directly is a broken precondition and asserts.
TEST_F(Host_Helpers, AfterEffectsIsNeverAPremiereVersionAndIsNotAskedForOne) {
    EXPECT_FALSE(qd::ae::premiere_version_at_least(&in_data, 0, 0, 0));
    EXPECT_EQ(host.broker().acquire_count(kPrSDKAppInfoSuite, 2), 0);
    A_u_long a = 0, b = 0, c = 0;
    EXPECT_THROW(qd::ae::premiere_version(&in_data, &a, &b, &c), qd::Exception_Assert);
    EXPECT_NE(log_text().find("(host_is_premiere(in_data))"), std::string::npos);
}

// The suite is acquired before the query fails, so the error has to travel out through the holder
// and still leave nothing outstanding.
TEST_F(Premiere_Helpers, AFailingApplicationQueryIsAPremiereErrorAndReleasesTheSuite) {
    suites.fail("GetAppInfo", suiteError_InvalidParms);
    A_u_long a = 0, b = 0, c = 0;
    try {
        qd::ae::premiere_version(&in_data, &a, &b, &c);
        FAIL();
    } catch (const qd::Exception_Premiere& e) {
        EXPECT_EQ(e.code, suiteError_InvalidParms);
        EXPECT_STREQ(e.what(), "Premiere Api Error (prSuiteError)");
    }
    EXPECT_EQ(host.broker().outstanding(), 0);
}

TEST_F(Premiere_Helpers, ThePremiereDescriptionShowsTheApplicationVersion) {
    suites.set_app_version(24, 1, 0);
    EXPECT_EQ(qd::ae::host_description(&in_data), "Premiere v24.1.0(app id: PrMr)");
}

TEST_F(Host_Helpers, TheAfterEffectsDescriptionShowsTheInterfaceVersion) {
    EXPECT_EQ(qd::ae::host_description(&in_data), "After Effects v13.28(app id: FXTC)");
    // An application id that is neither host leaves only the id in the text, with no name or
    // version before it.
    in_data.appl_id = PF_FOURCC('A', 'B', 'c', 'd');
    EXPECT_EQ(qd::ae::host_description(&in_data), "(app id: ABcd)") << "any other host";
}

TEST_F(Host_Helpers, ThePixelAspectIsNumeratorOverDenominator) {
    in_data.pixel_aspect_ratio = {-3, 2};
    // The sign is kept: -3 over 2 gives -1.5.
    EXPECT_EQ(qd::ae::pixel_aspect_ratio(&in_data), -1.5f);
    in_data.pixel_aspect_ratio = {10, 11};
    EXPECT_EQ(qd::ae::pixel_aspect_ratio(&in_data), 10.0f / 11.0f);
}

// Availability is tested by a real acquire, which must be paired with a release. A null table
// counts as unavailable and leaves the release count at the 1 from the first call.
TEST_F(Host_Helpers, ASuiteIsAvailableWhenItCanBeAcquiredAndIsReleasedAgain) {
    auto& broker = host.broker();
    EXPECT_TRUE(qd::ae::suite_available(in_data.pica_basicP, kPFParamUtilsSuite, 2));
    EXPECT_EQ(broker.release_count(kPFParamUtilsSuite, 2), 1);
    EXPECT_FALSE(qd::ae::suite_available(in_data.pica_basicP, kPFParamUtilsSuite, 3));
    broker.serve_null(kPFParamUtilsSuite, 2);
    EXPECT_FALSE(qd::ae::suite_available(in_data.pica_basicP, kPFParamUtilsSuite, 2));
    EXPECT_EQ(broker.release_count(kPFParamUtilsSuite, 2), 1) << "nothing to release";
    broker.restore(kPFParamUtilsSuite, 2);
}

// Zero stays zero and 4 has a code of its own; the other errors tried, 512 and -1, fall to the
// general failure 0x80000000.
TEST_F(Host_Helpers, HostErrorsBecomePremiereSuiteErrors) {
    EXPECT_EQ(qd::ae::premiere_error_code(0), 0u);
    EXPECT_EQ(qd::ae::premiere_error_code(4), 0x80000002u);
    EXPECT_EQ(qd::ae::premiere_error_code(512), 0x80000000u);
    EXPECT_EQ(qd::ae::premiere_error_code(-1), 0x80000000u);
}

// ---- channels ----

TEST_F(Host_Helpers, ADepthChannelIsASingleChannelViewCheckedInByItsLastHolder) {
    suites.add_channel(0, PF_ChannelType_DEPTH, PF_DataType_FLOAT, 4, 3);
    in_data.downsample_x = {1, 2};
    auto view = qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 4);
    EXPECT_EQ(view->height, 3);
    // Four float samples of 4 bytes make a row of 16 bytes.
    EXPECT_EQ(view->row_bytes, 16);
    EXPECT_EQ(view->downsample_x, 0.5f);
    EXPECT_EQ(view->pixel_aspect, 1.0f);
    EXPECT_NE(view->data, nullptr);
    EXPECT_EQ(view->pixel_format.kind, qd::Pixel_Format::kind_one_channel);
    EXPECT_EQ(view->pixel_format.bits_per_channel, 32);
    EXPECT_EQ(view->pixel_format.channel_order, (std::array<std::int32_t, 4>{2, -1, -1, -1}));
    EXPECT_EQ(suites.channels_out(), 1);
    // Copying the view shares one check-out. Dropping the first holder leaves the count at 1, and
    // only dropping the second brings it to 0.
    auto second_holder = view;
    view.reset();
    EXPECT_EQ(suites.channels_out(), 1);
    second_holder.reset();
    EXPECT_EQ(suites.channels_out(), 0);
    EXPECT_EQ(host.broker().outstanding(), 0);
}

TEST_F(Host_Helpers, AChannelOfAnotherSampleTypeOrNoneAtAllIsAnEmptyView) {
    suites.add_channel(0, PF_ChannelType_DEPTH, PF_DataType_FLOAT, 4, 3);
    // The channel exists but holds floats. Asking for doubles yields an empty view, not a
    // conversion or an exception, just like asking for index 1 before it is added.
    EXPECT_FALSE(qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Double));
    EXPECT_FALSE(qd::ae::checkout_channel(&in_data, 1, qd::Channel::Category::Depth, qd::Channel::Type::Float));
    suites.add_channel(1, PF_ChannelType_DEPTH, PF_DataType_DOUBLE, 2, 2);
    auto view = qd::ae::checkout_channel(&in_data, 1, qd::Channel::Category::Depth, qd::Channel::Type::Double);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pixel_format.bits_per_channel, 64);
    // Two samples of 8 bytes give 16 again, now with 64 bits per channel.
    EXPECT_EQ(view->row_bytes, 16);
}

// Unlike the plain suite holder, which throws, the channel helper turns a missing suite into an
// empty view, and the warning is the only trace of the cause.
TEST_F(Host_Helpers, AMissingChannelSuiteIsAnEmptyViewAndOneWarning) {
    host.broker().remove(kPFChannelSuite, 1);
    EXPECT_FALSE(qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float));
    // Copied before the second thread runs, so the size check sees just the first call's warning.
    const auto lines = qd::Log::instance().kept_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Can't AcquireSuite (PF AE Channel Suite, 1)"), std::string::npos);
    // The channel lock is free: another thread gets through.
    bool empty = false;
    // If the first call had left the lock held on its failing path, this thread would block and
    // join would not return.
    std::thread other([&] {
        empty = !qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float);
    });
    other.join();
    EXPECT_TRUE(empty);
    host.broker().restore(kPFChannelSuite, 1);
}

TEST_F(Host_Helpers, UnsupportedChannelKindsFailTheirChecks) {
    try {
        // The casts build enum values outside the supported ones to reach the checks. Category and
        // type are checked separately, and the second message begins with a space that the
        // comparison needs.
        qd::ae::checkout_channel(&in_data, 0, static_cast<qd::Channel::Category>(3), qd::Channel::Type::Float);
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    EXPECT_NE(log_text().find("(c == Channel::Category::Depth) in ./base/after_effects/after_effects_channel"),
              std::string::npos);
    try {
        qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, static_cast<qd::Channel::Type>(7));
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), " not implemented");
    }
}

// A forced error is cleared by setting the same function to 0. Both steps of the check-out are
// made to fail in turn, so that each throws by itself and the later view can be obtained.
TEST_F(Host_Helpers, ChannelHostErrorsAreThrownAndAFailedCheckInOnlyLogged) {
    suites.add_channel(0, PF_ChannelType_DEPTH, PF_DataType_FLOAT, 4, 3);
    suites.fail("PF_GetLayerChannelTypedRefAndDesc", PF_Err_INVALID_INDEX);
    EXPECT_THROW(qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float),
                 qd::Exception_After_Effects);
    suites.fail("PF_GetLayerChannelTypedRefAndDesc", 0);
    suites.fail("PF_CheckoutLayerChannel", PF_Err_OUT_OF_MEMORY);
    EXPECT_THROW(qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float),
                 qd::Exception_After_Effects);
    suites.fail("PF_CheckoutLayerChannel", 0);
    auto view = qd::ae::checkout_channel(&in_data, 0, qd::Channel::Category::Depth, qd::Channel::Type::Float);
    suites.fail("PF_CheckinLayerChannel", PF_Err_BAD_CALLBACK_PARAM);
    // Emptied here because the two failures above may have logged lines, and the search below is
    // for the check-in error alone.
    qd::Log::instance().reset();
    EXPECT_NO_THROW(view.reset());
    EXPECT_NE(log_text().find("After Effects Error: PF_Err_BAD_CALLBACK_PARAM (516)"), std::string::npos);
    EXPECT_EQ(host.broker().outstanding(), 0);
}

// ---- layers ----

TEST_F(Host_Helpers, ALayerParameterWithoutALayerIsAnEmptyViewAndNothingStaysOut) {
    EXPECT_FALSE(qd::ae::checkout_layer(&in_data, 0));
    // The host was asked once and nothing remains out, so the helper itself gives back a check-out
    // that holds no layer.
    EXPECT_EQ(params.checkout_count(), 1);
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Helpers, ACheckedOutLayerIsAViewOfItsPixelsUntilReleased) {
    qdh::Picture picture(4, 2);
    PF_EffectWorld* world = worlds.make_world(picture, qdh::World_Format::argb_16);
    // A ratio of 0 over 0 cannot be divided; the view must report 1.0 instead.
    world->pix_aspect_ratio = {0, 0};
    world->origin_x = -3;
    params.set_layer(0, world);
    in_data.downsample_y = {1, 4};
    auto view = qd::ae::checkout_layer(&in_data, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 4);
    EXPECT_EQ(view->height, 2);
    EXPECT_EQ(view->origin_x, -3);
    // The view points at the host's own pixels rather than a copy, so they may be used only while
    // the layer is checked out.
    EXPECT_EQ(view->data, world->data);
    EXPECT_EQ(view->row_bytes, world->rowbytes);
    EXPECT_EQ(view->pixel_aspect, 1.0f) << "a zero denominator";
    EXPECT_EQ(view->downsample_y, 0.25f);
    EXPECT_EQ(view->pixel_format, qd::pixel_format_argb_16u);
    EXPECT_EQ(params.checked_out(), 1);
    view.reset();
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Helpers, ALayerWhosePixelFormatCannotBeReadIsCheckedBackIn) {
    qdh::Picture picture(2, 2);
    params.set_layer(0, worlds.make_world(picture, qdh::World_Format::argb_8));
    // The pixel format is read after the layer is checked out. When that read fails no view
    // reaches the caller, so the helper must check the layer in before the exception leaves.
    worlds.fail_world_suite(PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_THROW(qd::ae::checkout_layer(&in_data, 0), qd::Exception_After_Effects);
    worlds.fail_world_suite(PF_Err_NONE);
    EXPECT_EQ(params.checked_out(), 0);
}

TEST_F(Host_Helpers, AFailedLayerCheckInIsLoggedAndTheViewFreed) {
    qdh::Picture picture(2, 2);
    params.set_layer(0, worlds.make_world(picture, qdh::World_Format::argb_8));
    auto view = qd::ae::checkout_layer(&in_data, 0);
    ASSERT_TRUE(view);
    params.fail_checkin(PF_Err_INVALID_INDEX);
    // Letting go of a view must not throw, so the error is written to the log instead, with both
    // its name and its number.
    EXPECT_NO_THROW(view.reset());
    params.fail_checkin(PF_Err_NONE);
    EXPECT_NE(log_text().find("PF_Err_INVALID_INDEX (513)"), std::string::npos);
    EXPECT_NE(log_text().find("After Effects api Error (PF_Err)"), std::string::npos);
}

TEST_F(Host_Helpers, LayerCheckOutsNeedInterface12Point5) {
    // One minor step below the limit of 12.5. The check-out count of 0 below shows that the
    // version is checked before the host is asked for the layer.
    in_data.version = {12, 4};
    try {
        qd::ae::checkout_layer(&in_data, 0);
        FAIL();
    } catch (const qd::Exception_Assert& e) {
        EXPECT_STREQ(e.what(), "this version of the After Effects api is to old and not supported");
    }
    EXPECT_EQ(params.checkout_count(), 0);
}

TEST_F(Host_Helpers, AFailedLayerCheckOutIsAHostError) {
    params.fail_checkout(PF_Err_INVALID_INDEX);
    EXPECT_THROW(qd::ae::checkout_layer(&in_data, 0), qd::Exception_After_Effects);
    params.fail_checkout(PF_Err_NONE);
}

// ---- working space ----

TEST_F(Host_Helpers, TheGammaIsThatOfTheFirstCompositionsWorkingSpace) {
    // The accessor returns a reference to state that outlives the test, which the fixture does not
    // reset; the last line therefore sets it back to 0.
    qd::ae::aegp_plugin_id() = 99;
    suites.set_items({AEGP_ItemType_FOLDER, AEGP_ItemType_FOOTAGE, AEGP_ItemType_COMP, AEGP_ItemType_COMP});
    suites.set_gamma(2.4f);
    EXPECT_EQ(qd::ae::working_space_gamma(in_data.pica_basicP), 2.4f);
    // Indices 2 and 3 are both compositions. The search passes over the folder and the footage and
    // stops at index 2.
    EXPECT_EQ(suites.profile_comp(), suites.comp_of_item(2));
    EXPECT_EQ(suites.profile_plugin_id(), 99);
    EXPECT_EQ(suites.profiles_out(), 0) << "the profile was disposed of";
    EXPECT_EQ(host.broker().outstanding(), 0);
    qd::ae::aegp_plugin_id() = 0;
}

TEST_F(Host_Helpers, WithoutACompositionTheProfileIsAskedWithAnEmptyHandle) {
    suites.set_items({AEGP_ItemType_FOLDER});
    EXPECT_EQ(qd::ae::working_space_gamma(in_data.pica_basicP), 2.2f);
    // The profile is still requested, with a null composition, rather than the helper giving up
    // when a project holds none. The empty project below follows the same route.
    EXPECT_EQ(suites.profile_comp(), nullptr);
    suites.set_items({});
    EXPECT_EQ(qd::ae::working_space_gamma(in_data.pica_basicP), 2.2f);
}

TEST_F(Host_Helpers, EveryFailingGammaStepIsASuiteErrorAndReleasesEverything) {
    const char* functions[] = {"AEGP_GetProjectByIndex", "AEGP_GetFirstProjItem", "AEGP_GetItemType",
                               "AEGP_GetNextProjItem", "AEGP_GetCompFromItem",
                               "AEGP_GetNewWorkingSpaceColorProfile", "AEGP_GetColorProfileApproximateGamma"};
    // The folder comes before the composition so that the walk has to step on; with a composition
    // first, AEGP_GetNextProjItem might not be called and its failure would go untested.
    suites.set_items({AEGP_ItemType_FOLDER, AEGP_ItemType_COMP});
    for (const char* function : functions) {
        suites.fail(function, A_Err_GENERIC);
        try {
            qd::ae::working_space_gamma(in_data.pica_basicP);
            // Records the failure without leaving the test, unlike FAIL, so the remaining
            // functions are still tried.
            ADD_FAILURE() << function;
        } catch (const qd::Exception_After_Effects& e) {
            EXPECT_EQ(e.code, A_Err_GENERIC);
            EXPECT_STREQ(e.what(), "After Effects Suite Error (A_Err)");
        }
        // Cleared before the next round, so that the following error comes from the function under
        // test and not from this one.
        suites.fail(function, 0);
        EXPECT_EQ(host.broker().outstanding(), 0) << function;
        // Matters most for the last function, which fails once a profile exists: it must be
        // disposed of on the way out.
        EXPECT_EQ(suites.profiles_out(), 0) << function;
    }
    host.broker().remove(kPFColorSettingsSuite, 3);
    // A suite that cannot be acquired gives the suite exception, not the one used for a failing
    // suite function.
    EXPECT_THROW(qd::ae::working_space_gamma(in_data.pica_basicP), qd::Exception_Ae_Suite);
    EXPECT_EQ(host.broker().outstanding(), 0);
    host.broker().restore(kPFColorSettingsSuite, 3);
}

TEST_F(Host_Helpers, TheProjectBitDepthIsGivenInBits) {
    // The host's depth is an index, not a number of bits: 0, 1 and 2 mean 8, 16 and 32. Values
    // outside that range, tried here as 3 and -1, give 0.
    const std::pair<AEGP_ProjBitDepth, long> cases[] = {{0, 8}, {1, 16}, {2, 32}, {3, 0}, {-1, 0}};
    for (const auto& [depth, bits] : cases) {
        suites.set_bit_depth(depth);
        EXPECT_EQ(qd::ae::project_bit_depth(&in_data), bits) << depth;
    }
}

} // namespace
