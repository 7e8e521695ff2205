// Kelvaro's curve data and panel state: defaults, text forms and their readers
// on damaged texts, keyframe blend, the default-curve test (also after a text
// round trip), the function tables and the channel selectors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_channel.h"
#include "Kelvaro/kelvaro_data.h"
#include "gui/kelvaro_parameter.h"
#include "util/assert.h"

namespace {

// The position in this list is the channel's index, so red is 4 and blue is 6. The expected texts
// below are built by walking it, which also fixes the order in which the blocks have to be
// written.
constexpr const char* suffixes[8] = {"brightness", "saturation", "hue", "rgb", "red", "green", "blue", "alpha"};

// Sets a global that outlives the call, so it must happen before the record is filled and used.
// Going through this helper keeps a test from depending on what ran before it.
qd::Kelvaro_Data defaults() {
    qd::curve_neutral_slope = 1.0f; // the plug-in's, as every host call stores it
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    return data;
}

qd::Kelvaro_Gui_Data gui_defaults() {
    qd::Kelvaro_Gui_Data gui;
    qd::kelvaro_gui_data_defaults(gui);
    return gui;
}

// The looping flag set here is a marker: brightness does not loop by default, and a looping
// identity no longer tests as default. A reader that only overlaid the text on the old record
// would leave the flag standing and fail the callers.
qd::Kelvaro_Data read(const std::string& text) {
    qd::Kelvaro_Data data = defaults();
    data.curves[0].loop = true; // the reader starts from the defaults
    qd::kelvaro_data_unflatten(data, text);
    return data;
}

// Dirties two fields first, in the same way as read(): the defaults are current 3 and no fixed
// aspect, so a 6 or a true that survives the reading shows that the old record leaked through.
qd::Kelvaro_Gui_Data read_gui(const std::string& text) {
    qd::Kelvaro_Gui_Data gui = gui_defaults();
    gui.current = 6;
    gui.fixed_aspect = true;
    qd::kelvaro_gui_data_unflatten(gui, text);
    return gui;
}

// The curve's value at x as the kernel's evaluator computes it.
float value_at(const qd::Curve& c, float x) {
    // The proxy takes a pointer to a curve it may change, so the const curve is copied first.
    qd::Curve copy = c;
    const auto nodes = qd::Curve_Proxy(&copy).control_points();
    return qd::evaluate_curve(nodes.data(), static_cast<std::int64_t>(nodes.size()), x, 1.0f);
}

// A third point, raised above the identity.
void bend(qd::Curve& curve) {
    // On an identity curve slots 0 and 1 are taken and this adds the third point. The default hue
    // curve has one point only, at (0.5, 0.5), so there it becomes a second point at the same x.
    qd::Curve_Proxy proxy(&curve);
    const std::int64_t slot = proxy.first_free_slot();
    proxy.set_enabled(slot, true);
    proxy.set_position(slot, 0.5f, 0.7f);
}

// Appends the failing channels to off in ascending order and does not clear it first. The loop
// runs on after a failure, so the list is complete and not just the first hit.
bool all_default(qd::Kelvaro_Data data, std::vector<int>* off = nullptr) {
    bool all = true;
    for (int ch = 0; ch < qd::kelvaro_channel_count; ++ch) {
        const bool is_default = qd::kelvaro_curve_is_default(data, ch);
        if (!is_default && off != nullptr) off->push_back(ch);
        all = all && is_default;
    }
    return all;
}

TEST(KelvaroData, DefaultsMapEveryChannelOntoItselfAndTestAsDefault) {
    const qd::Kelvaro_Data data = defaults();
    for (int ch = 0; ch < qd::kelvaro_channel_count; ++ch) {
        qd::Curve curve = data.curves[ch];
        qd::Curve_Proxy proxy(&curve);
        // Hue is the exception among the defaults: one looping point in the middle, where the
        // other channels have two end points and do not loop.
        if (ch == qd::Kelvaro_Channel_Hue) {
            ASSERT_EQ(proxy.sorted_indices(), (std::vector<std::int64_t>{0}));
            EXPECT_TRUE(curve.loop);
            EXPECT_EQ(proxy.position(0).x, 0.5f);
            EXPECT_EQ(proxy.position(0).y, 0.5f);
        } else {
            ASSERT_EQ(proxy.sorted_indices(), (std::vector<std::int64_t>{0, 1}));
            EXPECT_FALSE(curve.loop);
        }
        // Both shapes must compute y = x, so 0.3 has to give about 0.3 from the single looping hue
        // point as well. The small tolerance leaves room for rounding in the evaluation.
        for (float x : {0.0f, 0.3f, 0.75f, 1.0f}) EXPECT_NEAR(value_at(data.curves[ch], x), x, 2e-5) << ch << " " << x;
    }
    // As written, before any handle update: the point set last keeps zero
    // handles, the identity's first point those computed when the second was
    // placed.
    const qd::Curve::Point& end = data.curves[qd::Kelvaro_Channel_Red].points[1];
    EXPECT_EQ(end.in_dx, 0.0f);
    EXPECT_EQ(end.out_dy, 0.0f);
    EXPECT_NE(data.curves[qd::Kelvaro_Channel_Red].points[0].out_dx, 0.0f);
    EXPECT_EQ(data.curves[qd::Kelvaro_Channel_Hue].points[0].out_dx, 0.0f);
    // The default test has to accept the record in just this state, with the handles as they were
    // first written.
    EXPECT_TRUE(all_default(data));
}

TEST(KelvaroData, TheDefaultTextIsTheVersionAndEightCurveBlocks) {
    const qd::Kelvaro_Data data = defaults();
    std::string expected = "version 0\n";
    for (int ch = 0; ch < 8; ++ch) {
        // The number is the byte count of the curve text that begins after the line break. The
        // next block follows directly, with nothing added between them, so the reader depends on
        // this count to find it.
        const std::string curve = data.curves[ch].to_text();
        expected += std::string("curve_") + suffixes[ch] + " " + std::to_string(curve.size()) + "\n" + curve;
    }
    EXPECT_EQ(qd::kelvaro_data_flatten(data), expected);
}

TEST(KelvaroData, EveryDefaultCurveStaysDefaultAfterATextRoundTrip) {
    // Read back, the hue default differs from the record in its disabled
    // slots; it still computes the line y = x and must stay switched off.
    qd::Kelvaro_Data back = read(qd::kelvaro_data_flatten(defaults()));
    std::vector<int> off;
    EXPECT_TRUE(all_default(back, &off)) << "first channel not default: " << (off.empty() ? -1 : off[0]);
    // Twice round, too.
    back = read(qd::kelvaro_data_flatten(back));
    EXPECT_TRUE(all_default(back));
}

TEST(KelvaroData, ChangedCurvesStayChangedAndTheTextRoundTrips) {
    qd::Kelvaro_Data data = defaults();
    bend(data.curves[qd::Kelvaro_Channel_Green]);
    {
        qd::Curve_Proxy hue(&data.curves[qd::Kelvaro_Channel_Hue]);
        // Moves hue's only point from y 0.5 to 0.6, a change made without adding a point.
        hue.set_position(0, 0.5f, 0.6f);
    }
    const std::string text = qd::kelvaro_data_flatten(data);
    const qd::Kelvaro_Data back = read(text);
    // Compares texts and not records, because a curve that was read back may differ in its
    // disabled slots, which do not affect what it computes.
    EXPECT_EQ(qd::kelvaro_data_flatten(back), text);
    std::vector<int> off;
    // Only the list matters here, so the returned flag is dropped. Hue (2) comes before green (4)
    // because channels are visited by index.
    all_default(back, &off);
    EXPECT_EQ(off, (std::vector<int>{qd::Kelvaro_Channel_Hue, qd::Kelvaro_Channel_Green}));
}

TEST(KelvaroData, AnyDifferenceInWhatTheCurveComputesSwitchesItOn) {
    struct Case {
        const char* what;
        int ch;
        void (*change)(qd::Curve&);
    };
    // Each row alters one property of one default curve. The last puts its new point exactly on y
    // = x, and even that has to count as a change.
    const Case cases[] = {
        {"identity end moved", qd::Kelvaro_Channel_Rgb,
         [](qd::Curve& c) { qd::Curve_Proxy(&c).set_position(1, 1.0f, 0.9f); }},
        {"identity made looping", qd::Kelvaro_Channel_Alpha, [](qd::Curve& c) { c.loop = true; }},
        {"hue made non-looping", qd::Kelvaro_Channel_Hue, [](qd::Curve& c) { c.loop = false; }},
        {"a linear handle", qd::Kelvaro_Channel_Red,
         [](qd::Curve& c) { qd::Curve_Proxy(&c).set_mode(0, qd::Handle_Mode_Linear, false); }},
        {"a manual handle", qd::Kelvaro_Channel_Brightness,
         [](qd::Curve& c) { qd::Curve_Proxy(&c).set_handle(1, true, 0.2f, 0.3f); }},
        {"a point added on the line", qd::Kelvaro_Channel_Saturation,
         [](qd::Curve& c) {
             qd::Curve_Proxy proxy(&c);
             // Slot 2 is free in the identity curve, whose points use slots 0 and 1.
             proxy.set_enabled(2, true);
             proxy.set_position(2, 0.5f, 0.5f);
         }},
    };
    for (const Case& c : cases) {
        qd::Kelvaro_Data data = defaults();
        c.change(data.curves[c.ch]);
        EXPECT_FALSE(qd::kelvaro_curve_is_default(data, c.ch)) << c.what;
        // The change must also survive the text: if the writer or reader dropped a mode, a handle
        // or the loop flag, the curve would come back as default and be switched off.
        qd::Kelvaro_Data back = read(qd::kelvaro_data_flatten(data));
        EXPECT_FALSE(qd::kelvaro_curve_is_default(back, c.ch)) << c.what << ", read back";
    }
    // Moved away and back, modes untouched: the same curve.
    qd::Kelvaro_Data data = defaults();
    qd::Curve_Proxy(&data.curves[qd::Kelvaro_Channel_Blue]).set_position(1, 0.7f, 0.2f);
    qd::Curve_Proxy(&data.curves[qd::Kelvaro_Channel_Blue]).set_position(1, 1.0f, 1.0f);
    EXPECT_TRUE(qd::kelvaro_curve_is_default(data, qd::Kelvaro_Channel_Blue));
    // Channels run from 0 to 7, so 8 is the first index past the end and must raise the assertion.
    EXPECT_THROW(qd::kelvaro_curve_is_default(data, 8), qd::Exception_Assert);
}

TEST(KelvaroData, TheReaderSkipsUnknownWordsAndKeepsDefaultsForWhatIsMissing) {
    qd::Kelvaro_Data bent = defaults();
    bend(bent.curves[qd::Kelvaro_Channel_Red]);
    const std::string red = bent.curves[qd::Kelvaro_Channel_Red].to_text();
    // A well-formed block for red alone. The cases put it before, after or between other words to
    // see which parts of the text take effect.
    const std::string block = "curve_red " + std::to_string(red.size()) + "\n" + red;
    struct Case {
        std::string text;
        bool red_bent;
    };
    const Case cases[] = {
        {"", false},
        {"version 0\n", false},
        {"version", false},
        {"curve_values_red 1 2 3\nmystery 4\n" + block, true}, // Ostrova's line is a stranger here
        {block + "version 7\n", true},
        {block + "curve_red 0\n", false}, // the last block counts: an empty curve text, no points
        {"curve_red", false},
    };
    for (const Case& c : cases) {
        const qd::Kelvaro_Data data = read(c.text);
        for (int ch = 0; ch < 8; ++ch) {
            if (ch == qd::Kelvaro_Channel_Red && c.red_bent) {
                // Red is compared by its text, since the record behind it may differ in disabled
                // slots after reading.
                EXPECT_EQ(data.curves[ch].to_text(), red) << c.text; // what the text keeps
            } else if (ch != qd::Kelvaro_Channel_Red || c.text.find("curve_red 0") == std::string::npos) {
                // Whatever the text does not mention must equal the default as a whole record. Red
                // is left out when the text holds an empty red block, because it is then neither
                // bent nor default; that case is checked after the loop.
                EXPECT_TRUE(data.curves[ch].equals(defaults().curves[ch])) << ch << ": " << c.text;
            }
        }
    }
    const qd::Kelvaro_Data empty_red = read(block + "curve_red 0\n");
    // An empty block is not the same as a missing one: it leaves the curve without any enabled
    // point, while a missing block keeps the two default points.
    EXPECT_TRUE(qd::Curve_Proxy(const_cast<qd::Curve*>(&empty_red.curves[qd::Kelvaro_Channel_Red])).sorted_indices().empty());
}

TEST(KelvaroData, ABlockWhoseLengthIsWrongEndsTheReadingThere) {
    qd::Kelvaro_Data bent = defaults();
    bend(bent.curves[0]);
    const std::string curve = bent.curves[0].to_text();
    // One negative length, one longer than the text, and two too large for 64 bits in either
    // direction. None of them may be wrapped or cut down to a usable count.
    for (const std::string length : {"-5", "100000", "-99999999999999999999", "99999999999999999999"}) {
        // The curve text inside the rgb block is itself good, so only its length can stop the
        // reader. Hue before it must be kept, and the equally good blue block after it must stay
        // unread.
        const std::string text = "curve_hue " + std::to_string(curve.size()) + "\n" + curve + "curve_rgb " + length +
                                 "\n" + curve + "curve_blue " + std::to_string(curve.size()) + "\n" + curve;
        const qd::Kelvaro_Data data = read(text);
        EXPECT_EQ(data.curves[qd::Kelvaro_Channel_Hue].to_text(), curve) << length;
        EXPECT_TRUE(data.curves[qd::Kelvaro_Channel_Rgb].equals(defaults().curves[3])) << length;
        EXPECT_TRUE(data.curves[qd::Kelvaro_Channel_Blue].equals(defaults().curves[6])) << length; // not reached
    }
}

TEST(KelvaroData, BlendingMixesEveryCurveAtTheGivenT) {
    qd::Kelvaro_Data left = defaults(), right = defaults();
    for (int ch = 0; ch < 8; ++ch) bend(right.curves[ch]);
    // Lowers the end of the left alpha curve to 0.4, so that on this channel both sides differ
    // from the default.
    qd::Curve_Proxy(&left.curves[qd::Kelvaro_Channel_Alpha]).set_position(1, 1.0f, 0.4f);
    // t in double precision: 0.1 + 2^-30 is not a float.
    for (double t : {0.0, 0.25, 0.1 + 1.0 / (1 << 30), 1.0}) {
        qd::Kelvaro_Data out = defaults();
        qd::kelvaro_data_interpolate(left, right, out, t);
        for (int ch = 0; ch < 8; ++ch) {
            qd::Curve expected;
            // The expected curve comes from the single-curve blend with the same double t, so the
            // match can be exact. Floats near 0.1 lie 2^-27 apart, so narrowing t on the way would
            // lose the added 2^-30.
            qd::Curve::interpolate(left.curves[ch], right.curves[ch], expected, t);
            EXPECT_TRUE(out.curves[ch].equals(expected)) << t << " " << ch;
        }
    }
    qd::Kelvaro_Data mid = defaults();
    qd::kelvaro_data_interpolate(left, right, mid, 0.5);
    EXPECT_NEAR(value_at(mid.curves[qd::Kelvaro_Channel_Alpha], 1.0f), 0.7f, 1e-5); // (0.4 + 1) / 2
}

TEST(KelvaroData, EqualityComparesEveryCurve) {
    const qd::Kelvaro_Data base = defaults();
    EXPECT_TRUE(qd::kelvaro_data_equal(base, base));
    for (int ch = 0; ch < 8; ++ch) {
        qd::Kelvaro_Data other = base;
        // Bends one channel at a time, so a comparison that leaves out any single curve fails for
        // that index.
        bend(other.curves[ch]);
        EXPECT_FALSE(qd::kelvaro_data_equal(base, other)) << ch;
    }
}

TEST(KelvaroGuiData, TheDefaultTextShowsRgbAndTheUnitView) {
    const std::string text = qd::kelvaro_gui_data_flatten(gui_defaults());
    std::string expected =
        "version 0\ncurrent 3\nscale 1\nhistogram 0\nfixed_aspect 0\ntool_state 0\n"
        "view_x_start 0\nview_x_end 1\nview_y_start 0\nview_y_end 1\n";
    // Selections are stored like the curves, as a key, a byte count and then the text, but under
    // curve_sq_ keys. An untouched selection supplies the text for all eight.
    const std::string selection = qd::Point_Selection().to_text();
    for (const char* s : suffixes)
        expected += std::string("curve_sq_") + s + " " + std::to_string(selection.size()) + "\n" + selection;
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(qd::kelvaro_gui_data_equal(read_gui(text), gui_defaults()));
}

TEST(KelvaroGuiData, TheTextRoundTripsAndIndicesComeBackInRange) {
    qd::Kelvaro_Gui_Data gui = gui_defaults();
    gui.current = 5;
    // 32768, -0.25 and 1.5 are exact in binary, so the round trip can be compared for equality
    // without a tolerance.
    gui.scale = 32768.0f;
    gui.view_x_start = -0.25f;
    gui.view_y_end = 1.5f;
    gui.tool_state = 2;
    gui.fixed_aspect = true;
    gui.histogram = 1;
    // Index 4 is red. Both the active point and the selected flag are set, so losing either in the
    // text breaks the equality below.
    gui.selection[4].set_active(2);
    gui.selection[4].set_selected(2, true);
    const std::string text = qd::kelvaro_gui_data_flatten(gui);
    EXPECT_TRUE(qd::kelvaro_gui_data_equal(read_gui(text), gui));

    struct Case {
        std::string text;
        std::int32_t current, tool_state, histogram;
    };
    // A current outside 0 to 7 becomes 0 and not the default 3, whereas a key with no number after
    // it keeps the 3. Likewise tool_state 3 drops to 0 while 1 is kept. Keys may share a line,
    // separated by a space.
    const Case cases[] = {
        {"current 9", 0, 0, 0},          {"current 8", 0, 0, 0},       {"current 5", 5, 0, 0},
        {"current -1", 0, 0, 0},         {"current 7 tool_state 3", 7, 0, 0},
        {"histogram 2 tool_state 1", 3, 1, 2}, {"histogram -2", 3, 0, 0}, {"current", 3, 0, 0},
        {"current 99999999999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const qd::Kelvaro_Gui_Data read = read_gui(c.text);
        EXPECT_EQ(read.current, c.current) << c.text;
        EXPECT_EQ(read.tool_state, c.tool_state) << c.text;
        EXPECT_EQ(read.histogram, c.histogram) << c.text;
        EXPECT_FALSE(read.fixed_aspect) << c.text; // from the defaults, not the record before
    }
}

TEST(KelvaroGuiData, ASelectionBlockWhoseLengthIsWrongEndsTheReadingThere) {
    qd::Point_Selection picked;
    picked.set_active(1);
    const std::string selection = picked.to_text();
    for (const std::string length : {"-1", "5000"}) {
        // The closing current 6 is valid by itself. It shows whether the reader stops at the bad
        // red block or carries on behind it.
        const std::string text = "curve_sq_hue " + std::to_string(selection.size()) + "\n" + selection +
                                 "curve_sq_red " + length + "\n" + selection + "current 6\n";
        const qd::Kelvaro_Gui_Data gui = read_gui(text);
        EXPECT_EQ(gui.selection[qd::Kelvaro_Channel_Hue].active(), 1) << length;
        // -1 means that no point is active, which is the state of a selection nobody has touched.
        EXPECT_EQ(gui.selection[qd::Kelvaro_Channel_Red].active(), -1) << length;
        EXPECT_EQ(gui.current, 3) << length; // after the bad block: defaults
    }
}

TEST(KelvaroTables, TheTablesWorkOnTheRecordsAndThePanelStateIsNeverBlended) {
    qd::Kelvaro_Parameter handler;
    const auto data = handler.data_functions();
    const auto gui = handler.gui_data_functions();
    EXPECT_NE(handler.data_functions(), data); // a new table on every call
    EXPECT_EQ(data->size(), static_cast<std::int64_t>(sizeof(qd::Kelvaro_Data)));
    EXPECT_EQ(gui->size(), static_cast<std::int64_t>(sizeof(qd::Kelvaro_Gui_Data)));

    qd::Kelvaro_Data a, b;
    data->set_default(&a);
    EXPECT_TRUE(qd::kelvaro_data_equal(a, defaults()));
    bend(a.curves[1]);
    data->copy(&a, &b);
    EXPECT_TRUE(data->compare(&a, &b));
    const qd::Kelvaro_Data fresh = defaults();
    // Overwrites b with the text of the defaults while a keeps its bent saturation curve, so the
    // two must now compare as different.
    data->from_text(&b, data->to_text(&fresh));
    EXPECT_FALSE(data->compare(&a, &b));

    qd::Kelvaro_Gui_Data g, h;
    gui->set_default(&g);
    EXPECT_EQ(g.current, 3);
    // The text names one field, so h differs from the default g in current alone, 6 against 3.
    gui->from_text(&h, "current 6\n");
    EXPECT_FALSE(gui->compare(&g, &h));
    // The panel table does have an interpolate entry, but calling it raises the assertion; callers
    // must not blend this record between keyframes.
    EXPECT_THROW(gui->interpolate(&g, &h, &h, 0.5), qd::Exception_Assert);
    EXPECT_EQ(handler.temp_gui_data_functions()->size(), static_cast<std::int64_t>(sizeof(qd::Kelvaro_Temp_Gui_Data)));
}

TEST(KelvaroChannels, RgbReadsAsBrightnessAndTheRestKeepTheirSelector) {
    // Index 3 (rgb) gives 0, the same selector as brightness, so a selector cannot be turned back
    // into a unique channel index.
    const std::uint32_t expected[8] = {0, 1, 2, 0, 4, 5, 6, 7};
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(qd::kelvaro_channel_from_index(ch), expected[ch]) << ch;
    // The nearest invalid index on either side of 0 to 7. The exception is caught by hand because
    // its message is checked as well as its type.
    for (int bad : {-1, 8}) {
        try {
            qd::kelvaro_channel_from_index(bad);
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << bad;
        } catch (const qd::Exception_Assert& e) {
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
    }
}

} // namespace
