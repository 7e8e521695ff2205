// Reading the host tool's panel scripts.
#include "host/tool/panel_events.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "host/tool/session.h"

namespace qdh::tool {

namespace {

// Turns a script into a list of events, one line at a time, and stops at the first bad line by
// throwing from bad_line, so no partial list is returned. parse_panel_events picks the event kind
// by the first word, which also fixes how many coordinates follow; parse_coordinate reads those
// and parse_modifier takes whatever words remain. A "set" line skips both and is split at its
// equals sign.
[[noreturn]] void bad_line(std::size_t number, const std::string& line, const std::string& why) {
    throw Tool_Error("panel events line " + std::to_string(number) + " \"" + line + "\": " + why);
}

// Adds its bit to those already there, so order and repeats do not matter: "shift command" gives
// 0x300.
bool parse_modifier(const std::string& word, int& modifiers) {
    if (word == "command") modifiers |= 0x100;
    else if (word == "shift") modifiers |= 0x200;
    else if (word == "option") modifiers |= 0x800;
    else return false;
    return true;
}

} // namespace

bool parse_coordinate(const std::string& word, int& value) {
    if (word.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The end must be the end of the word, which refuses "12px". The caller's value is left
    // untouched on failure.
    if (errno != 0 || end != word.c_str() + word.size() || v < -max_panel_coordinate || v > max_panel_coordinate)
        return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<Panel_Event> parse_panel_events(const std::string& text) {
    std::vector<Panel_Event> events;
    std::istringstream lines(text);
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline leaves the carriage return of a CRLF line in place; it would otherwise show up
        // in error messages.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;

        Panel_Event event;
        const std::string& verb = words[0];
        std::size_t coordinates = 0;
        if (verb == "click") {
            event.kind = Panel_Event::Kind::click;
            coordinates = 2;
        } else if (verb == "double") {
            event.kind = Panel_Event::Kind::double_click;
            coordinates = 2;
        } else if (verb == "drag") {
            event.kind = Panel_Event::Kind::drag;
            coordinates = 4;
        } else if (verb == "hover") {
            event.kind = Panel_Event::Kind::hover;
            coordinates = 2;
        } else if (verb == "set") {
            event.kind = Panel_Event::Kind::set;
            // The value runs to the end of the line, as a popup item may
            // hold blanks ("post blur").
            std::string rest = line.substr(line.find("set") + 3);
            rest.erase(0, rest.find_first_not_of(" \t"));
            rest.erase(rest.find_last_not_of(" \t") + 1);
            const auto eq = rest.find('=');
            // The first equals sign splits the line, so "a=b=c" gives key a and value b=c. An
            // empty value is accepted, an empty key is not.
            if (eq == std::string::npos || eq == 0) bad_line(number, line, "expected set KEY=VALUE");
            event.key = rest.substr(0, eq);
            event.value = rest.substr(eq + 1);
            events.push_back(event);
            continue;
        } else {
            bad_line(number, line, "expected click, double, drag, hover or set");
        }
        // Guards the reads of words[i + 1] below.
        if (words.size() < coordinates + 1) bad_line(number, line, "missing coordinates");
        int* targets[] = {&event.x, &event.y, &event.to_x, &event.to_y};
        for (std::size_t i = 0; i < coordinates; ++i)
            if (!parse_coordinate(words[i + 1], *targets[i])) bad_line(number, line, "bad coordinate " + words[i + 1]);
        // Every word past the coordinates must be a modifier, so a third number after "click" is
        // reported as an unknown one.
        for (std::size_t i = coordinates + 1; i < words.size(); ++i)
            if (!parse_modifier(words[i], event.modifiers))
                bad_line(number, line, "unknown modifier " + words[i] + " (expected shift, command or option)");
        events.push_back(event);
    }
    return events;
}

} // namespace qdh::tool
