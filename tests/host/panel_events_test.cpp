// The host tool's panel scripts: each line one event, comments and blank
// lines skipped, and a line of any other form refused with its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tool/panel_events.h"
#include "host/tool/session.h"

namespace {

using qdh::tool::Panel_Event;
using Kind = Panel_Event::Kind;

// Seven lines of text give five events, in script order: the comment and the blank line leave none
// behind. The carriage return after shift and the blanks before drag must not reach the words next
// to them.
TEST(PanelEvents, ReadsEveryKindOfEventWithItsModifiers) {
    const std::vector<Panel_Event> events = qdh::tool::parse_panel_events(
        "# a comment\n"
        "\n"
        "click 10 20\n"
        "double 3 4 shift\r\n"
        "  drag 1 2 -30 400 command option\n"
        "hover 7 8 option\n"
        "set change=post blur\n");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Kind::click);
    EXPECT_EQ(events[0].x, 10);
    EXPECT_EQ(events[0].y, 20);
    EXPECT_EQ(events[0].modifiers, 0);
    EXPECT_EQ(events[1].kind, Kind::double_click);
    // Each modifier is a bit of its own: shift is 0x200 here, and the drag below combines command
    // 0x100 with option 0x800, so several on one line are or-ed together.
    EXPECT_EQ(events[1].modifiers, 0x200);
    EXPECT_EQ(events[2].kind, Kind::drag);
    // A coordinate may be negative, so the number reader has to accept a leading minus.
    EXPECT_EQ(events[2].to_x, -30);
    EXPECT_EQ(events[2].to_y, 400);
    EXPECT_EQ(events[2].modifiers, 0x100 | 0x800);
    EXPECT_EQ(events[3].kind, Kind::hover);
    EXPECT_EQ(events[3].modifiers, 0x800);
    // A value runs to the end of the line: popup items hold blanks.
    EXPECT_EQ(events[4].kind, Kind::set);
    EXPECT_EQ(events[4].key, "change");
    EXPECT_EQ(events[4].value, "post blur");
}

TEST(PanelEvents, RefusesALineOfAnyOtherFormNamingIt) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Each message is only the part that must appear. The first row has a good line before the bad
    // one, so the reported number must count from 1 over the lines of the script.
    const Case cases[] = {
        {"click 1 2\npress 1 2\n", "line 2 \"press 1 2\": expected click, double, drag, hover or set"},
        {"click 1\n", "line 1 \"click 1\": missing coordinates"},
        {"drag 1 2 3\n", "missing coordinates"},
        {"click 1 x\n", "bad coordinate x"},
        {"click 1 2.5\n", "bad coordinate 2.5"},
        {"click 99999999999 2\n", "bad coordinate 99999999999"},
        {"click 1 2 control\n", "unknown modifier control"},
        {"set radius\n", "expected set KEY=VALUE"},
        {"set =3\n", "expected set KEY=VALUE"},
    };
    for (const Case& c : cases) {
        try {
            qdh::tool::parse_panel_events(c.text);
            // Reached only when the script was accepted; the row is reported and the remaining
            // rows still run.
            ADD_FAILURE() << c.text;
        } catch (const qdh::tool::Tool_Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n" << e.what();
        }
    }
}

} // namespace
