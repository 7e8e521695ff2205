// The point selection and its text form.
#include "gui/common/point_selection.h"

#include "util/text_reader.h"

namespace qd {

// Keeps an active index beside a fixed array of flags, and converts both to and from text. The two
// are separate state: the setters change one without the other, and only reading an active index
// from text also sets a flag. Flags are written without an index, so their order alone ties them
// to slots.
Point_Selection::Point_Selection() : _active(-1) { select_all(false); }

void Point_Selection::select_all(bool selected) {
    for (bool& flag : _selected) flag = selected;
}

bool Point_Selection::is_selected(std::int64_t index) const {
    return index >= 0 && index < max_points && _selected[index];
}

void Point_Selection::set_selected(std::int64_t index, bool selected) {
    if (index >= 0 && index < max_points) _selected[index] = selected;
}

bool Point_Selection::any_selected() const {
    for (bool flag : _selected) {
        if (flag) return true;
    }
    return false;
}

bool Point_Selection::equals(const Point_Selection& other) const {
    if (_active != other._active) return false;
    for (std::int64_t i = 0; i < max_points; ++i) {
        if (_selected[i] != other._selected[i]) return false;
    }
    return true;
}

std::string Point_Selection::to_text() const {
    Text_Writer writer;
    writer << "version " << 0 << '\n';
    writer << "active " << _active << '\n';
    for (bool flag : _selected) writer << (flag ? "point_selected \n" : "point_deselected\n");
    return writer.text();
}

void Point_Selection::from_text(std::string_view text) {
    *this = Point_Selection();
    Text_Reader reader(text);
    std::int64_t flag_counter = 0;
    // Stays 64 bits wide until the range check at the end, so a huge number cannot wrap into a
    // valid slot.
    std::int64_t active = -1;
    while (std::optional<std::string_view> word = reader.token()) {
        if (*word == "version") {
            // The version's value is consumed but not examined; a missing one ends the reading and
            // keeps what was read so far.
            if (!reader.token()) break;
        } else if (*word == "active") {
            std::optional<std::string_view> value = reader.token();
            if (!value) break;
            if (std::optional<std::int64_t> index = leading_integer(*value)) {
                active = *index;
                if (active >= 0 && active < max_points) _selected[active] = true;
            }
        } else if (*word == "point_selected" || *word == "point_deselected") {
            // The first flag goes to slot 0, the next to slot 1; flags past the last slot are
            // dropped, and slots without one keep their state.
            if (flag_counter < max_points) _selected[flag_counter++] = *word == "point_selected";
        }
    }
    // An index from a file that names no slot must never reach the editor.
    _active = (active >= -1 && active < max_points) ? static_cast<std::int32_t>(active) : -1;
}

} // namespace qd
