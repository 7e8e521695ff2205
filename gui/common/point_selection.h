// The curve editor's selection on one curve (active point and one flag per
// slot) and its text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qd {

// Lives inside the plug-ins' persisted panel state, so it stays a plain
// record that may be copied byte for byte.
class Point_Selection {
public:
    static constexpr std::int64_t max_points = 40;

    // Active -1 (none), every flag clear.
    Point_Selection();

    void select_all(bool selected);

    std::int32_t active() const { return _active; }
    void set_active(std::int32_t index) { _active = index; }

    // Slots outside 0..39 read as not selected and are not written.
    bool is_selected(std::int64_t index) const;
    void set_selected(std::int64_t index, bool selected);

    bool any_selected() const;
    bool equals(const Point_Selection& other) const;

    // "version 0", "active <index>", then one line per slot: "point_selected "
    // or "point_deselected".
    std::string to_text() const;

    // Reads the selection text of a project file; never fails. The active
    // index ends up in -1..39 and selects its slot.
    void from_text(std::string_view text);

private:
    std::int32_t _active;
    bool _selected[max_points];
};

static_assert(std::is_trivially_copyable_v<Point_Selection> && std::is_standard_layout_v<Point_Selection>,
              "selections live in host-owned blocks that are copied byte for byte");

} // namespace qd
