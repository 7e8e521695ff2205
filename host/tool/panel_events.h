// The host tool's script of what a user does to a plug-in's custom panel
// before it is drawn: clicks, double clicks, drags, pointer moves and
// changes of the effect controls, one per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdh::tool {

struct Panel_Event {
    enum class Kind { click, double_click, drag, hover, set };
    Kind kind = Kind::click;
    // Positions relative to the panel's top-left corner; a drag goes from
    // (x, y) to (to_x, to_y).
    int x = 0;
    int y = 0;
    int to_x = 0;
    int to_y = 0;
    // The host's modifier bits (0x100 command, 0x200 shift, 0x800 option).
    int modifiers = 0;
    // A change of an effect control: the parameter's key and its value as
    // `qdhost render --set` takes them.
    std::string key;
    std::string value;
};

// Reads a script. Each line holds one event; blank lines and lines starting
// with '#' are skipped:
//   click X Y [shift] [command] [option]
//   double X Y [modifiers]
//   drag X0 Y0 X1 Y1 [modifiers]    press at (X0, Y0), move to (X1, Y1), release
//   hover X Y [modifiers]
//   set KEY=VALUE                    change an effect control, as the user would
//                                    (the value runs to the end of the line)
// A line of any other form throws Tool_Error naming its number.
std::vector<Panel_Event> parse_panel_events(const std::string& text);

// A panel position: a whole number from -max_panel_coordinate to
// max_panel_coordinate, well inside what the host's records hold. False for
// anything else, a number past an integer's range among them.
constexpr int max_panel_coordinate = 100000;
bool parse_coordinate(const std::string& word, int& value);

} // namespace qdh::tool
