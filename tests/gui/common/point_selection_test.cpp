// The point selection and its text form.
#include "gui/common/point_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default state is checked before any write. select_all(true) then has to reach all 40 slots,
// and slot 39, set alone after clearing, shows that any_selected() looks as far as the last slot.
TEST(PointSelection, StartsWithNoActivePointAndNothingSelected) {
    qd::Point_Selection selection;
    EXPECT_EQ(selection.active(), -1);
    EXPECT_FALSE(selection.any_selected());
    selection.select_all(true);
    for (std::int64_t i = 0; i < 40; ++i) EXPECT_TRUE(selection.is_selected(i));
    selection.select_all(false);
    selection.set_selected(39, true);
    EXPECT_TRUE(selection.any_selected());
    // Indices that name no slot read as clear and write nothing.
    selection.set_selected(40, true);
    selection.set_selected(-1, true);
    EXPECT_FALSE(selection.is_selected(40));
    EXPECT_FALSE(selection.is_selected(-1));
}

TEST(PointSelection, EqualityComparesTheActivePointAndEveryFlag) {
    qd::Point_Selection a;
    qd::Point_Selection b;
    EXPECT_TRUE(a.equals(b));
    b.set_selected(7, true);
    EXPECT_FALSE(a.equals(b));
    // The assignment also removes flag 7 from b, so the next comparison can differ in the active
    // index alone.
    b = a;
    b.set_active(3);
    EXPECT_FALSE(a.equals(b));
}

TEST(PointSelection, TheTextHasAVersionTheActiveIndexAndFortyFlagLines) {
    qd::Point_Selection selection;
    selection.set_active(2);
    selection.set_selected(2, true);
    // The space after point_selected belongs to the format. Slot 2 is the third flag line, and the
    // loop adds the remaining 37.
    std::string expected = "version 0\nactive 2\npoint_deselected\npoint_deselected\npoint_selected \n";
    for (int i = 3; i < 40; ++i) expected += "point_deselected\n";
    EXPECT_EQ(selection.to_text(), expected);
    EXPECT_EQ(qd::Point_Selection().to_text().substr(0, 19), "version 0\nactive -1");
}

TEST(PointSelection, SurvivesItsTextRoundTrip) {
    qd::Point_Selection selection;
    selection.set_active(12);
    for (const int i : {0, 5, 12, 39}) selection.set_selected(i, true);
    qd::Point_Selection read;
    // Slot 20 is deselected in the text, so the reader has to clear this flag as well as set the
    // others.
    read.set_selected(20, true);
    read.from_text(selection.to_text());
    EXPECT_TRUE(read.equals(selection));
}

TEST(PointSelection, TheReaderKeepsTheFirstFortyFlagsAndAnActiveIndexThatNamesASlot) {
    struct Case {
        std::string text;
        std::int32_t active;
        std::int64_t selected; // one selected slot, or -1 for none
    };
    // Here 39 clear flags put the first point_selected on slot 39; the two after it are surplus
    // and must be dropped.
    std::string many = "version 0\nactive -1\n";
    for (int i = 0; i < 39; ++i) many += "point_deselected\n";
    many += "point_selected \npoint_selected \npoint_selected \n";
    const Case cases[] = {
        {many, -1, 39},
        {"version 0\nactive 3\n", 3, 3},
        {"version 0\nactive 45\n", -1, -1},
        {"active 99999999999999999999999\n", -1, -1},
        {"active -7\n", -1, -1},
        {"active banana\npoint_selected \n", -1, 0},
        {"", -1, -1},
        {"version", -1, -1},
        {"active", -1, -1},
        {"gibberish point_selectedx point_selected", -1, 0},
    };
    for (const Case& c : cases) {
        qd::Point_Selection selection;
        // Starting with active index 5 and all flags set means that even empty or unreadable text
        // must reset both. A valid active index also selects its slot: "active 3" without any flag
        // line leaves slot 3 selected.
        selection.set_active(5);
        selection.select_all(true);
        selection.from_text(c.text);
        EXPECT_EQ(selection.active(), c.active) << c.text;
        for (std::int64_t i = 0; i < 40; ++i) {
            EXPECT_EQ(selection.is_selected(i), i == c.selected) << c.text << " slot " << i;
        }
    }
}

} // namespace
