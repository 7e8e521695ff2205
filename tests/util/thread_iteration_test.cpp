// Row bands of a launch with one iteration per worker: which rows each takes.
#include "util/thread_iteration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/assert.h"
#include "util/log.h"

namespace {

// Checks how qd::iteration_range() divides the rows of a launch among its iterations. A table
// gives row count, iteration count and expected band sizes; the loop asks for the bands by index
// and carries each end over as the next expected begin. A second test passes indexes outside the
// count and looks at both the exception and the log.
struct Band_Case {
    std::int64_t rows;
    std::int64_t iterations;
    std::vector<std::int64_t> sizes; // rows of each band, in index order
};

TEST(IterationRange, EveryBandButTheLastTakesAnEqualShareAndTheLastTakesTheRest) {
    // 1080 / 16 is 67, so 15 bands take 1005 rows and the last takes the remaining 75. With 5 rows
    // for 8 bands the share is 0 and the last band takes all 5.
    const std::vector<Band_Case> cases = {
        {1080, 16, {67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 75}},
        {5, 8, {0, 0, 0, 0, 0, 0, 0, 5}},
        {0, 4, {0, 0, 0, 0}},
        {7, 1, {7}},
        {12, 4, {3, 3, 3, 3}},
    };
    for (const Band_Case& c : cases) {
        std::int64_t next = 0;
        for (std::int64_t i = 0; i < c.iterations; ++i) {
            qd::Iteration it;
            it.index = i;
            it.count = c.iterations;
            const auto [begin, end] = qd::iteration_range(it, c.rows);
            // Bands are contiguous, in index order, and cover every row once.
            EXPECT_EQ(begin, next) << c.rows << " rows, band " << i;
            // The access is unchecked, so each case must list as many sizes as it has iterations.
            EXPECT_EQ(end - begin, c.sizes[static_cast<std::size_t>(i)]) << c.rows << " rows, band " << i;
            next = end;
        }
        EXPECT_EQ(next, c.rows);
    }
    qd::Iteration last;
    last.index = 15;
    last.count = 16;
    EXPECT_EQ(qd::iteration_range(last, 1080), (std::pair<std::int64_t, std::int64_t>{1005, 1080}));
}

TEST(IterationRange, AnIndexNotBelowTheCountFailsItsAssertion) {
    qd::Log::instance().reset();
    // 4 is the first index out of range for a count of 4; 5 lies beyond it.
    for (std::int64_t index : {4, 5}) {
        qd::Iteration it;
        it.index = index;
        it.count = 4;
        try {
            qd::iteration_range(it, 100);
            FAIL() << "index " << index;
        } catch (const qd::Exception_Assert& e) {
            // The exception carries only the short text; the condition and its place are found in
            // the log.
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
        const auto lines = qd::Log::instance().kept_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("(index < iterations) in util/thread_iteration line 34. ASSERT()"),
                  std::string::npos)
            << lines.back();
    }
}

} // namespace
