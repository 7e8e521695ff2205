// Ostrova's curve data and panel state: defaults, text forms and their readers
// on damaged texts, keyframe blend, the default-curve test and the links
// between curves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "Ostrova/ostrova_channel.h"
#include "Ostrova/ostrova_data.h"
#include "gui/ostrova_parameter.h"
#include "util/assert.h"

namespace {

// The baseline for the tests below: a record as ostrova_data_defaults leaves it, which the cases
// then change in a few fields or compare whole.
qd::Ostrova_Data defaults() {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    return data;
}

qd::Ostrova_Gui_Data gui_defaults() {
    qd::Ostrova_Gui_Data gui;
    qd::ostrova_gui_data_defaults(gui);
    return gui;
}

// Reads a text into a record whose first item is deliberately not the default. If the reader kept
// what the record held before, the 5 would remain in based_on[0], and the comparisons with
// defaults() further down would fail.
qd::Ostrova_Data read(const std::string& text) {
    qd::Ostrova_Data data = defaults();
    data.based_on[0] = 5; // the reader starts from the defaults
    qd::ostrova_data_unflatten(data, text);
    return data;
}

qd::Ostrova_Gui_Data read_gui(const std::string& text) {
    qd::Ostrova_Gui_Data gui = gui_defaults();
    // Same trick as in read(): a text with a missing or refused "current" must end at the default
    // 0, so a 5 left here would show up.
    gui.current = 5;
    qd::ostrova_gui_data_unflatten(gui, text);
    return gui;
}

// A curve of three points, the middle one raised.
void bend(qd::Curve& curve) {
    qd::Curve_Proxy proxy(&curve);
    // A default curve has its end points in slots 0 and 1, so the new node takes another slot. The
    // free slot must be asked for before it is enabled.
    const std::int64_t slot = proxy.first_free_slot();
    proxy.set_enabled(slot, true);
    // The height 0.25 matters as much as the extra node: the default curve is flat at 0, so the
    // bent one differs in shape too.
    proxy.set_position(slot, 0.5f, 0.25f);
}

TEST(OstrovaData, DefaultsAreFlatCurvesWithUnitFactorsAndAPostBlurOfTen) {
    const qd::Ostrova_Data data = defaults();
    for (int k = 0; k < qd::ostrova_curve_count; ++k) {
        EXPECT_EQ(data.based_on[k], 0);
        EXPECT_EQ(data.change_by[k], 0);
        // Index 7 is the post blur curve, whose factor starts at 10; the seven channel curves
        // start at 1.
        EXPECT_EQ(data.change_factor[k], k == 7 ? 10.0f : 1.0f);
        // A copy, because the proxy needs a curve it may change and data is const.
        qd::Curve curve = data.curves[k];
        qd::Curve_Proxy proxy(&curve);
        ASSERT_EQ(proxy.sorted_indices(), (std::vector<std::int64_t>{0, 1}));
        EXPECT_EQ(proxy.position(0).x, 0.0f);
        EXPECT_EQ(proxy.position(1).x, 1.0f);
        const auto nodes = proxy.control_points();
        // Both ends and one place between them, so a handle that bows the line would be noticed as
        // well as a wrong end point.
        for (float x : {0.0f, 0.3f, 1.0f})
            EXPECT_EQ(qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), x, 0.0f), 0.0f);
    }
}

// Each values line holds based_on, change_by and change_factor in that order, and the eight of
// them come before the first curve block.
TEST(OstrovaData, TheDefaultTextListsValuesThenCurveBlocks) {
    const std::string text = qd::ostrova_data_flatten(defaults());
    const std::string head =
        "version 0\n"
        "curve_values_brightness 0 0 1\n"
        "curve_values_saturation 0 0 1\n"
        "curve_values_hue 0 0 1\n"
        "curve_values_red 0 0 1\n"
        "curve_values_green 0 0 1\n"
        "curve_values_blue 0 0 1\n"
        "curve_values_alpha 0 0 1\n"
        "curve_values_postblur 0 0 10\n";
    // This has to stop the test on a mismatch: with a text shorter than the head, the
    // substr(head.size()) below would throw.
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The default curves are alike, so one curve's text serves for all eight blocks. A block is
    // its key, the byte count of the curve text, a line break and then exactly that many bytes.
    const std::string curve = defaults().curves[0].to_text();
    std::string blocks;
    for (const char* key : {"brightness", "saturation", "hue", "red", "green", "blue", "alpha", "postblur"})
        blocks += std::string("curve_") + key + " " + std::to_string(curve.size()) + "\n" + curve;
    EXPECT_EQ(text.substr(head.size()), blocks);
}

TEST(OstrovaData, TheTextRoundTripsAndUntouchedCurvesStayDefault) {
    qd::Ostrova_Data data = defaults();
    data.based_on[3] = 12;
    data.change_by[3] = 1;
    // Factors that a careless number format would spoil. Six significant digits would turn 1234567
    // into 1.23457e+06, which reads back as 1234570, while printing too many would show -0.1 as
    // the nearest float's long decimal form.
    data.change_factor[3] = 0.000015f;
    data.change_factor[4] = 1234567.0f;
    data.change_factor[5] = -0.1f;
    bend(data.curves[2]);
    const std::string text = qd::ostrova_data_flatten(data);
    EXPECT_NE(text.find("curve_values_red 12 1 1.5e-05\n"), std::string::npos) << text;
    EXPECT_NE(text.find("curve_values_green 0 0 1.234567e+06\n"), std::string::npos) << text;
    EXPECT_NE(text.find("curve_values_blue 0 0 -0.1\n"), std::string::npos) << text;

    qd::Ostrova_Data back = read(text);
    EXPECT_EQ(qd::ostrova_data_flatten(back), text);
    // Only curve 2 was bent. Curves 3, 4 and 5 have changed items or factors and must still count
    // as default, since the default test looks at the curve alone.
    for (int k = 0; k < qd::ostrova_curve_count; ++k)
        EXPECT_EQ(qd::ostrova_curve_is_default(back, k), k != 2) << k;

    qd::Ostrova_Data fresh = read(qd::ostrova_data_flatten(defaults()));
    EXPECT_TRUE(qd::ostrova_data_equal(fresh, defaults()));
    for (int k = 0; k < qd::ostrova_curve_count; ++k) EXPECT_TRUE(qd::ostrova_curve_is_default(fresh, k));
}

TEST(OstrovaData, TheReaderTakesAnyOrderSkipsUnknownWordsAndKeepsTheLastValues) {
    // One text and the values expected for curve k after reading it. The other seven curves are
    // expected to stay at their defaults.
    struct Case {
        std::string text;
        int k;
        std::int32_t based_on, change_by;
        float factor;
    };
    // Values missing at the end of the text keep their defaults, and a number is read as far as it
    // makes sense: in the hue line "x" gives 0, the integer 1e9999 stops at the e and gives 1, and
    // 4.5e-1abc gives 0.45. For factors, 1e60 fits a double but not a float and is held to
    // FLT_MAX, whereas 1e999 is too large even for a double and gives 0.
    const Case cases[] = {
        {"", 3, 0, 0, 1.0f},
        {"version 0\n", 3, 0, 0, 1.0f},
        {"curve_values_red 12", 3, 12, 0, 1.0f}, // ends after one value
        {"curve_values_red 2 1 0.5\ncurve_values_red 4 0 3\n", 3, 4, 0, 3.0f},
        {"curve_values_postblur 1 1 2\nversion 7\n", 7, 1, 1, 2.0f},
        {"mystery 1 2\ncurve_values_blue 6 1 0.25\n", 5, 6, 1, 0.25f},
        {"curve_values_hue x 1e9999 4.5e-1abc\n", 2, 0, 1, 0.45f},
        {"curve_values_alpha 99 -3 -2\n", 6, 99, -3, -2.0f}, // stored as read
        {"curve_values_saturation 1 0 1e60\n", 1, 1, 0, FLT_MAX},  // held to the float range
        {"curve_values_green 1 0 -1e39\n", 4, 1, 0, -FLT_MAX},
        {"curve_values_red 1 0 1e999\n", 3, 1, 0, 0.0f}, // no number: 0
    };
    for (const Case& c : cases) {
        const qd::Ostrova_Data data = read(c.text);
        EXPECT_EQ(data.based_on[c.k], c.based_on) << c.text;
        EXPECT_EQ(data.change_by[c.k], c.change_by) << c.text;
        EXPECT_EQ(data.change_factor[c.k], c.factor) << c.text;
        // With curve k's three values put back, the record must equal the defaults. This proves
        // that the text touched no other curve and that the 5 planted by read() is gone.
        qd::Ostrova_Data others = data;
        others.based_on[c.k] = 0;
        others.change_by[c.k] = 0;
        others.change_factor[c.k] = c.k == 7 ? 10.0f : 1.0f;
        EXPECT_TRUE(qd::ostrova_data_equal(others, defaults())) << c.text;
    }
}

TEST(OstrovaData, ABlockWhoseLengthIsWrongEndsTheReadingThere) {
    qd::Ostrova_Data bent = defaults();
    bend(bent.curves[0]);
    const std::string curve = bent.curves[0].to_text();
    // Negative, or more bytes than the rest of the text holds.
    const std::string lengths[] = {"-5", "100000", "-99999999999999999999"};
    // The last length does not fit in 64 bits either, so it also tries the conversion of the
    // number itself.
    for (const std::string& length : lengths) {
        // The order carries the test: a values line and a sound block come first and must be
        // taken, then the bad block, then a values line that must not be reached. The bad block is
        // followed by a real bent curve, so a reader that ignored the length would leave curve 0
        // bent.
        const std::string text = "curve_values_red 2 1 3\ncurve_hue " + std::to_string(curve.size()) + "\n" + curve +
                                 "curve_brightness " + length + "\n" + curve + "curve_values_green 5 1 2\n";
        const qd::Ostrova_Data data = read(text);
        EXPECT_EQ(data.based_on[3], 2) << length;
        EXPECT_EQ(data.curves[2].to_text(), curve) << length;
        EXPECT_TRUE(data.curves[0].equals(defaults().curves[0])) << length;
        EXPECT_EQ(data.based_on[4], 0) << length; // after the bad block: defaults
    }
}

TEST(OstrovaData, BlendingSwitchesItemsAtTheMiddleAndMixesFactors) {
    qd::Ostrova_Data left = defaults(), right = defaults();
    left.based_on[1] = 2;
    left.change_by[1] = 0;
    left.change_factor[1] = 1.0f;
    right.based_on[1] = 9;
    right.change_by[1] = 1;
    right.change_factor[1] = 3.0f;
    bend(right.curves[1]);
    struct Case {
        double t;
        std::int32_t based_on, change_by;
        float factor;
    };
    // The items are not mixed but taken whole from one side: at 0.49 still from the left, at 0.5
    // from the right. The factor is linear: 1 + 0.49 * (3 - 1) = 1.98.
    for (const Case& c : {Case{0.0, 2, 0, 1.0f}, Case{0.49, 2, 0, 1.98f}, Case{0.5, 9, 1, 2.0f},
                          Case{1.0, 9, 1, 3.0f}}) {
        qd::Ostrova_Data out = defaults();
        qd::ostrova_data_interpolate(left, right, out, c.t);
        EXPECT_EQ(out.based_on[1], c.based_on) << c.t;
        EXPECT_EQ(out.change_by[1], c.change_by) << c.t;
        EXPECT_FLOAT_EQ(out.change_factor[1], c.factor) << c.t;
        // The curve blend is checked against Curve::interpolate at the same t, so this test covers
        // the passing on of the curves and not how a curve is mixed.
        qd::Curve expected;
        qd::Curve::interpolate(left.curves[1], right.curves[1], expected, c.t);
        EXPECT_TRUE(out.curves[1].equals(expected)) << c.t;
    }
    qd::Ostrova_Data out = defaults();
    // Comparisons with NaN are false, so the left item is taken only when t is known to be below
    // 0.5; a NaN ends on the right side, with 9. Turning the condition round to t >= 0.5 would
    // change that.
    qd::ostrova_data_interpolate(left, right, out, std::nan(""));
    EXPECT_EQ(out.based_on[1], 9);
}

TEST(OstrovaData, EqualityComparesEveryField) {
    const qd::Ostrova_Data base = defaults();
    EXPECT_TRUE(qd::ostrova_data_equal(base, base));
    // Applies one change to a fresh copy of the base and tells whether the comparison notices it.
    // A field added to the record needs its own line below, or equality could overlook it.
    auto differs = [&](auto change) {
        qd::Ostrova_Data other = base;
        change(other);
        return !qd::ostrova_data_equal(base, other);
    };
    EXPECT_TRUE(differs([](qd::Ostrova_Data& d) { d.based_on[6] = 1; }));
    EXPECT_TRUE(differs([](qd::Ostrova_Data& d) { d.change_by[0] = 1; }));
    // 9 and not 1, because this factor's default is 10. The indices used here include both ends of
    // the arrays, so a loop that stops early is caught.
    EXPECT_TRUE(differs([](qd::Ostrova_Data& d) { d.change_factor[7] = 9.0f; }));
    EXPECT_TRUE(differs([](qd::Ostrova_Data& d) { bend(d.curves[4]); }));
}

TEST(OstrovaData, ACurveMovedAndMovedBackIsStillDefault) {
    qd::Ostrova_Data data = defaults();
    // The proxy is a temporary, but it writes through the pointer, so the change stays in the
    // curve.
    qd::Curve_Proxy(&data.curves[0]).set_position(1, 0.7f, 0.3f);
    EXPECT_FALSE(qd::ostrova_curve_is_default(data, 0));
    // Exactly the default position again: the curve is judged by its present values, not by
    // whether it was ever edited.
    qd::Curve_Proxy(&data.curves[0]).set_position(1, 1.0f, 0.0f);
    EXPECT_TRUE(qd::ostrova_curve_is_default(data, 0));

    // A point added and dragged away leaves its values in a disabled slot,
    // which the curve text does not keep: the curve is the default before
    // the save as after the reopen.
    {
        qd::Curve_Proxy proxy(&data.curves[1]);
        proxy.set_enabled(5, true);
        proxy.set_position(5, 0.5f, 0.7f);
        EXPECT_FALSE(qd::ostrova_curve_is_default(data, 1));
        // The position is set before the slot is disabled, so that 1.3 and 0.2 stay behind in it.
        // A plain comparison of all slots would then call the curve changed.
        proxy.set_position(5, 1.3f, 0.2f);
        proxy.set_enabled(5, false);
    }
    EXPECT_TRUE(qd::ostrova_curve_is_default(data, 1));
    qd::Ostrova_Data back = read(qd::ostrova_data_flatten(data));
    EXPECT_TRUE(qd::ostrova_curve_is_default(back, 1));
    // A keyframe blend keeps the disabled slot's values, and stays default.
    qd::Ostrova_Data blend;
    qd::ostrova_data_interpolate(data, defaults(), blend, 0.25);
    EXPECT_TRUE(qd::ostrova_curve_is_default(blend, 1));
    // The loop flag and a handle mode each count by themselves: in these two curves the points
    // have not moved.
    qd::Curve_Proxy(&data.curves[2]).set_loop(true);
    EXPECT_FALSE(qd::ostrova_curve_is_default(data, 2));
    qd::Curve_Proxy(&data.curves[3]).set_mode(0, qd::Handle_Mode_Linear, false);
    EXPECT_FALSE(qd::ostrova_curve_is_default(data, 3));
    // Items and factors play no part.
    data.based_on[4] = 2;
    // Even a factor of 0 leaves the curve the default one. Code that wants to know whether a
    // channel has any effect can't rely on this test for the factor.
    data.change_factor[4] = 0.0f;
    EXPECT_TRUE(qd::ostrova_curve_is_default(data, 4));
}

struct Link_Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> based_on; // curve, value
    int k;
    // The curve at which following the links stops; it is k itself when k's item is no link to
    // another curve.
    std::int32_t linked;
    // The channel index, 0 to 6, that curve k finally works on.
    std::int32_t resolved;
};

// Items 0 to 6 name a channel, 7 is the separator, and 8 to 15 link to curve item - 8. In the
// chain of three, curve 0 has 9 and leads to 1, 10 leads to 2, 13 leads to 5, and curve 5 holds
// channel 4: linked 5, resolved 4.
TEST(OstrovaData, LinksAreFollowedToAChannelWithinTheEightCurves) {
    // Loops must end. A channel curve linked to itself gives its own channel (red gives 3), but
    // post blur has none and gives 0. Two curves linked to each other stop at the other curve and
    // give 0. An item outside 0 to 15, or the separator, also gives 0.
    const Link_Case cases[] = {
        {"on a channel", {{3, 5}}, 3, 3, 5},
        {"red on green curve, green on brightness", {{3, 12}, {4, 0}}, 3, 4, 0},
        {"blue on alpha curve, alpha on hue", {{5, 14}, {6, 2}}, 5, 6, 2},
        {"red linked to itself", {{3, 11}}, 3, 3, 3},
        {"red and green linked to each other", {{3, 12}, {4, 11}}, 3, 4, 0},
        {"green and red linked to each other", {{3, 12}, {4, 11}}, 4, 3, 0},
        {"post blur linked to itself", {{7, 15}}, 7, 7, 0},
        {"post blur on red curve, red on blue", {{7, 11}, {3, 5}}, 7, 3, 5},
        {"a chain of three", {{0, 9}, {1, 10}, {2, 13}, {5, 4}}, 0, 5, 4},
        {"the separator", {{2, 7}}, 2, 2, 0},
        {"a negative value", {{2, -3}}, 2, 2, 0},
        {"past the last link", {{2, 16}}, 2, 2, 0},
        {"a huge value", {{2, 2147483647}}, 2, 2, 0},
        {"a link to a curve on the separator", {{1, 14}, {6, 7}}, 1, 6, 0},
    };
    for (const Link_Case& c : cases) {
        // Curves not listed in the case keep item 0, brightness, so a link to one of them would
        // resolve to 0.
        qd::Ostrova_Data data = defaults();
        for (const auto& [curve, value] : c.based_on) data.based_on[curve] = value;
        EXPECT_EQ(qd::ostrova_linked_curve(data, c.k), c.linked) << c.what;
        EXPECT_EQ(qd::ostrova_resolved_base(data, c.k), c.resolved) << c.what;
    }
}

TEST(OstrovaData, EveryResolvedBaseIsAChannel) {
    // Every combination of two curves' items, the others on brightness.
    for (std::int32_t a = -1; a <= 16; ++a)
        for (std::int32_t b = -1; b <= 16; ++b) {
            // The range -1 to 16 goes one past each end of the valid items. Curves 2 and 7 can
            // reach themselves (10 and 15) and each other (15 in curve 2, 10 in curve 7), so loops
            // are among the combinations, with post blur, which is no channel, taking part.
            qd::Ostrova_Data data = defaults();
            data.based_on[2] = a;
            data.based_on[7] = b;
            for (int k = 0; k < qd::ostrova_curve_count; ++k) {
                const std::int32_t base = qd::ostrova_resolved_base(data, k);
                // Stops at the first bad value, since the lookup below throws for an index outside
                // 0 to 6.
                ASSERT_TRUE(base >= 0 && base <= 6) << a << " " << b << " " << k;
                EXPECT_NO_THROW(qd::ostrova_channel_from_index(base));
                const std::int32_t linked = qd::ostrova_linked_curve(data, k);
                ASSERT_TRUE(linked >= 0 && linked < 8);
            }
        }
}

TEST(OstrovaChannel, IndicesBecomeChannelSelectors) {
    const qd::Ostrova_Channel expected[] = {qd::Ostrova_Channel_Brightness, qd::Ostrova_Channel_Saturation,
                                            qd::Ostrova_Channel_Hue,        qd::Ostrova_Channel_Red,
                                            qd::Ostrova_Channel_Green,      qd::Ostrova_Channel_Blue,
                                            qd::Ostrova_Channel_Alpha};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(qd::ostrova_channel_from_index(i), expected[i]);
    // The selector is not the index: 3 becomes 4 and 6 becomes 7. Casting an index straight to the
    // enum would pick the wrong channel.
    EXPECT_EQ(qd::ostrova_channel_from_index(3), 4);
    EXPECT_EQ(qd::ostrova_channel_from_index(6), 7);
    // 7 is the nearest miss: it is the separator among the items and post blur among the curves,
    // but not a channel.
    for (int bad : {7, -1, 100}) {
        try {
            qd::ostrova_channel_from_index(bad);
            // Reached only if the call returns instead of throwing.
            ADD_FAILURE() << bad;
        } catch (const qd::Exception_Assert& e) {
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
    }
}

// ---------------------------------------------------------------- panel state

TEST(OstrovaGuiData, DefaultsAndTextRoundTrip) {
    const qd::Ostrova_Gui_Data d = gui_defaults();
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.scale, 1.0f);
    EXPECT_EQ(d.view_x_start, 0.0f);
    EXPECT_EQ(d.view_x_end, 1.0f);
    // Unlike x, the vertical view starts below zero, so the flat default curve at 0 lies in the
    // middle of the graph.
    EXPECT_EQ(d.view_y_start, -1.0f);
    EXPECT_EQ(d.view_y_end, 1.0f);
    EXPECT_EQ(d.tool_state, 0);
    EXPECT_FALSE(d.fixed_aspect);
    EXPECT_EQ(d.histogram, 0);
    for (const auto& s : d.selection) EXPECT_TRUE(s.equals(qd::Point_Selection()));

    const std::string text = qd::ostrova_gui_data_flatten(d);
    const std::string head =
        "version 0\ncurrent 0\nscale 1\nhistogram 0\nfixed_aspect 0\ntool_state 0\n"
        "view_x_start 0\nview_x_end 1\nview_y_start -1\nview_y_end 1\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string selection = qd::Point_Selection().to_text();
    // The 24 is the length of the block's first line: 20 characters for the key and its space,
    // three digits for the length and the line break. It fits only while the selection's text is
    // between 100 and 999 bytes long.
    EXPECT_EQ(text.substr(head.size(), 24 + selection.size()),
              "curve_sq_brightness " + std::to_string(selection.size()) + "\n" + selection);
    EXPECT_TRUE(qd::ostrova_gui_data_equal(read_gui(text), d));

    qd::Ostrova_Gui_Data changed = d;
    // From here each field gets a value other than its default, so one that the text or the reader
    // leaves out makes the round trip fail.
    changed.current = 7;
    changed.scale = 32768.0f;
    changed.selection[3].set_active(2);
    changed.selection[3].set_selected(2, true);
    // Selected without being made active, and in a high slot, so the two states must be saved
    // independently.
    changed.selection[7].set_selected(39, true);
    changed.view_x_start = -0.25f;
    changed.view_x_end = 1.5f;
    // A small negative number that is written with an exponent, and a view reaching beyond the
    // default one: view limits are kept as they are, unlike the indices.
    changed.view_y_start = -0.000015f;
    changed.view_y_end = 2.0f;
    changed.tool_state = 2;
    changed.fixed_aspect = true;
    changed.histogram = 1;
    const std::string changed_text = qd::ostrova_gui_data_flatten(changed);
    const qd::Ostrova_Gui_Data back = read_gui(changed_text);
    EXPECT_TRUE(qd::ostrova_gui_data_equal(back, changed));
    EXPECT_EQ(qd::ostrova_gui_data_flatten(back), changed_text);
    EXPECT_FALSE(qd::ostrova_gui_data_equal(back, d));
}

TEST(OstrovaGuiData, TheReaderBringsIndicesIntoTheirRanges) {
    struct Case {
        const char* text;
        std::int32_t current, tool_state, histogram;
        bool fixed_aspect;
    };
    // The limits are 0 to 7 for current and 0 to 2 for tool_state and histogram. A value outside
    // falls back to 0 and is not moved to the nearest limit: current 8 gives 0, not 7. For
    // fixed_aspect a number other than 0, such as 5, means true.
    const Case cases[] = {
        {"current 7\ntool_state 2\nhistogram 2\nfixed_aspect 5\n", 7, 2, 2, true},
        {"current 8\n", 0, 0, 0, false},
        {"current -1\ntool_state 3\nhistogram -1\n", 0, 0, 0, false},
        {"current 99999999999999\ntool_state -2\nhistogram 3\n", 0, 0, 0, false},
        {"histogram 1\ncurrent", 0, 0, 1, false}, // a key without its value
        {"current x\nfixed_aspect 0\n", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const qd::Ostrova_Gui_Data gui = read_gui(c.text);
        EXPECT_EQ(gui.current, c.current) << c.text;
        EXPECT_EQ(gui.tool_state, c.tool_state) << c.text;
        EXPECT_EQ(gui.histogram, c.histogram) << c.text;
        EXPECT_EQ(gui.fixed_aspect, c.fixed_aspect) << c.text;
    }
}

TEST(OstrovaGuiData, ABlockWhoseLengthIsWrongEndsTheReadingThere) {
    qd::Point_Selection chosen;
    chosen.set_active(4);
    chosen.set_selected(4, true);
    const std::string block = chosen.to_text();
    for (const std::string& length : {std::string("-1"), std::string("5000")}) {
        // Built like the damaged curve text above: the red selection is sound and must arrive, the
        // green one has a wrong length, and the histogram line after it must not be reached.
        const std::string text = "current 3\ncurve_sq_red " + std::to_string(block.size()) + "\n" + block +
                                 "curve_sq_green " + length + "\n" + block + "histogram 2\n";
        const qd::Ostrova_Gui_Data gui = read_gui(text);
        EXPECT_EQ(gui.current, 3) << length;
        EXPECT_TRUE(gui.selection[3].equals(chosen)) << length;
        EXPECT_TRUE(gui.selection[4].equals(qd::Point_Selection())) << length;
        EXPECT_EQ(gui.histogram, 0) << length;
    }
}

// ---------------------------------------------------------------- tables

TEST(OstrovaParameterTables, TheTablesServeTheRecords) {
    qd::Ostrova_Parameter handler;
    const auto data_table = handler.data_functions();
    const auto gui_table = handler.gui_data_functions();
    // The first table is still held here, so the second can't merely have reused its address.
    EXPECT_NE(data_table, handler.data_functions()); // a new table each time
    // The table's functions get untyped pointers to records, so a size that differs from the
    // record's would make its users reserve or copy the wrong number of bytes.
    EXPECT_EQ(data_table->size(), static_cast<std::int64_t>(sizeof(qd::Ostrova_Data)));
    EXPECT_EQ(gui_table->size(), static_cast<std::int64_t>(sizeof(qd::Ostrova_Gui_Data)));

    qd::Ostrova_Data a, b;
    data_table->set_default(&a);
    EXPECT_TRUE(qd::ostrova_data_equal(a, defaults()));
    // Bent before the copy, so that a copy or a text that falls back to the defaults can't pass.
    bend(a.curves[1]);
    data_table->copy(&a, &b);
    EXPECT_TRUE(data_table->compare(&a, &b));
    EXPECT_EQ(data_table->to_text(&a), qd::ostrova_data_flatten(a));
    qd::Ostrova_Data c;
    data_table->from_text(&c, data_table->to_text(&a));
    EXPECT_EQ(qd::ostrova_data_flatten(c), qd::ostrova_data_flatten(a));
    data_table->interpolate(&a, &b, &c, 0.0);
    // Both sides hold the same data, so this checks that the table's blend fills c and not how it
    // mixes.
    EXPECT_TRUE(data_table->compare(&c, &a));

    qd::Ostrova_Gui_Data g, h;
    gui_table->set_default(&g);
    EXPECT_TRUE(qd::ostrova_gui_data_equal(g, gui_defaults()));
    g.histogram = 2;
    h = gui_defaults();
    EXPECT_FALSE(gui_table->compare(&g, &h));
    try {
        // The panel state has no keyframes to blend, so its table must refuse with this message
        // and not return some mixture.
        gui_table->interpolate(&g, &g, &h, 0.5);
        ADD_FAILURE() << "a panel state was interpolated";
    } catch (const qd::Exception_Assert& e) {
        EXPECT_EQ(std::string(e.what()),
                  "There is only supposed to be one instance of gui data. If this function was called we have a "
                  "problem");
    }

    const auto temp_table = handler.temp_gui_data_functions();
    EXPECT_EQ(temp_table->size(), static_cast<std::int64_t>(sizeof(qd::Ostrova_Temp_Gui_Data)));
    alignas(qd::Ostrova_Temp_Gui_Data) unsigned char block[sizeof(qd::Ostrova_Temp_Gui_Data)];
    // The temporary state starts in raw memory without a constructor call, so set_default has to
    // set up the whole record itself. A compared field that it missed would still hold the 0xcd
    // bytes and differ from the fresh record below.
    std::memset(block, 0xcd, sizeof block);
    temp_table->set_default(block);
    const qd::Ostrova_Temp_Gui_Data fresh;
    EXPECT_TRUE(temp_table->compare(block, &fresh));
}

} // namespace
