// Curve lookup tables: the inputs of their entries, and a parallel build that
// gives the same bits as one loop over the entries on one thread.
#include "gui/common/curve_table.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/kernels/render_context_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The divisor depends on the table size: 256 entries divide by 255, so the last input is exactly
// 1, while 65536 entries divide by 32768, so 1 falls at the middle entry and the last input is
// just under 2.
TEST(CurveTable, EntryInputsAreTheComponentLevelsOverTheirFullIntensity) {
    EXPECT_EQ(qd::curve_table_input(0, 256), 0.0f);
    EXPECT_EQ(qd::curve_table_input(255, 256), 1.0f);
    EXPECT_EQ(qd::curve_table_input(51, 256), 51.0f / 255.0f);
    EXPECT_EQ(qd::curve_table_input(32768, 65536), 1.0f);
    EXPECT_EQ(qd::curve_table_input(16384, 65536), 0.5f);
    EXPECT_EQ(qd::curve_table_input(65535, 65536), 65535.0f / 32768.0f);
}

TEST(CurveTable, ParallelBuildGivesTheSerialLoopsBitsForEveryThreadCount) {
    const qd::Curve curve = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.3f, 0.7f, 1}, {0.8f, 0.2f, 1}, {1.0f, 0.9f, 1}});
    qd::Curve copy = curve;
    qd::Curve_Proxy proxy(&copy);
    const std::vector<qd::Control_Point> points = proxy.control_points();
    const auto count = static_cast<std::int64_t>(points.size());
    auto map = [](float y) { return y * 2.0f - 0.25f; };
    for (std::int64_t entries : {qd::curve_table_entries_8, qd::curve_table_entries_16}) {
        std::vector<float> serial(static_cast<std::size_t>(entries));
        // The reference passes the same points, slope 1 and map to evaluate_curve, one entry at a
        // time, so only the way the table is filled can differ.
        for (std::int64_t i = 0; i < entries; ++i)
            serial[static_cast<std::size_t>(i)] =
                map(qd::evaluate_curve(points.data(), count, qd::curve_table_input(i, entries), 1.0f));
        // Neither table size divides evenly by 3 (256 = 3 * 85 + 1), so that count covers an
        // uneven share.
        for (long threads : {1L, 3L, 8L}) {
            qd_test::Cpu_Render render;
            render.threads = threads;
            // An entry left unwritten stays at -7, which map would return only for y = -3.375, far
            // below the points' 0.1 to 0.9.
            std::vector<float> table(static_cast<std::size_t>(entries), -7.0f);
            qd::fill_curve_table(render.context(), points.data(), count, 1.0f, table.data(), entries, map);
            // Comparing bytes allows no rounding difference and even tells -0 from 0.
            EXPECT_EQ(std::memcmp(table.data(), serial.data(), serial.size() * sizeof(float)), 0)
                << entries << " entries on " << threads << " threads";
        }
    }
}

} // namespace
