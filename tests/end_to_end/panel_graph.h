// Where the graph of either effect plug-in's curve panel lies at the
// parameter's own size: the pixel of a curve position and back.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/ae_types.h"

namespace qd_e2e {

// A curve panel at the parameter's own size, 280 x 340, in the default view:
// its graph runs from column 70 to 260, 190 pixels per unit across from x 0,
// and from row 267 up to row 10, per_row pixels per unit up from y bottom.
struct Panel_Graph {
    static constexpr std::int64_t width = 280;
    static constexpr std::int64_t height = 340;
    double bottom;
    double per_row;

    A_long column_of(double x) const { return static_cast<A_long>(std::trunc(70.0 + x * 190.0)); }
    A_long row_of(double y) const { return static_cast<A_long>(std::trunc(267.0 - (y - bottom) * per_row)); }
    double x_of(A_long column) const { return (column - 70) / 190.0; }
    double y_of(A_long row) const { return (267 - row) / per_row + bottom; }
};

} // namespace qd_e2e
