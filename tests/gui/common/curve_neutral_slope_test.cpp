// The process-wide neutral slope under concurrent writers and readers, as
// render calls on several host threads use it.
#include "gui/common/curve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CurveNeutralSlope, IsSetAndReadFromManyThreadsWithoutARace) {
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 500; ++i) {
                // Every writer stores its plug-in's constant, then uses curves.
                qd::curve_neutral_slope = 1.0f;
                qd::Curve curve;
                curve.reset();
                curve.loop = true;
                curve.set_position(1, 1.25f + 0.01f * static_cast<float>(t), 0.5f);
                const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
                const float slope = qd::curve_neutral_slope;
                if (slope != 1.0f || nodes.size() != 4) wrong = true;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(wrong);
    EXPECT_TRUE(qd::curve_neutral_slope.is_always_lock_free);
}

} // namespace
