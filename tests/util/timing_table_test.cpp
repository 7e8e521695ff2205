// The timing tree, its scopes and the fixed-column report.
#include "util/timing_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Timing = qd::Timing_Table::Timing;

// getline drops each newline and yields nothing after a final one, so "a\n" gives one line and
// "a\n\n" gives two, the second empty. An empty last element in the tests therefore stands for an
// empty line that is really in the report.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The expected node line, written with printf-style formatting as an
// independent reference of the column layout.
std::string node_line(double start, int depth, const std::string& name, double own, double total,
                      double dedicated, std::int64_t workload, double bandwidth, double reference) {
    char buffer[512];
    std::string out;
    // The start time takes 7 characters and two spaces follow, so names begin at column 9, and
    // their field of 60 ends at column 69. The indentation is part of that field. A zero total
    // prints 0.00% here instead of dividing by zero.
    std::snprintf(buffer, sizeof buffer, "%-7.4f  %-60s%17.4f (%6.2f%%)", start,
                  (std::string(static_cast<std::size_t>(depth), ' ') + name).c_str(), own,
                  total == 0.0 ? 0.0 : own * 100.0 / total);
    out += buffer;
    // A negative dedicated time means none was measured. The column is then filled with 16 blanks
    // so that the workload and bandwidth stay in place, while a measured zero still prints as
    // 0.0000.
    if (dedicated >= 0.0) {
        std::snprintf(buffer, sizeof buffer, "%16.4f", dedicated);
        out += buffer;
    } else {
        out += std::string(16, ' ');
    }
    std::snprintf(buffer, sizeof buffer, "%17.4f%17.2f", static_cast<double>(workload) * 1e-9,
                  bandwidth * 1e-9);
    out += buffer;
    if (reference > 0.0) {
        // The share compares raw bandwidths and only the printed reference is scaled: 2e9 against
        // 4e9 gives "( 50.00% of 4.00)".
        std::snprintf(buffer, sizeof buffer, " (%6.2f%% of %.2f)", bandwidth * 100.0 / reference,
                      reference * 1e-9);
        out += buffer;
    }
    return out;
}

// The defaults describe a scope with no work, no dedicated time (-1) and no reference bandwidth
// (0), so a test spells out only the columns it is about.
std::shared_ptr<Timing> node(const std::string& name, double start, double end,
                             std::int64_t workload = 0, double dedicated = -1.0, double reference = 0.0) {
    auto n = std::make_shared<Timing>();
    n->name = name;
    n->start = start;
    n->end = end;
    n->workload = workload;
    n->dedicated = dedicated;
    n->reference_bandwidth = reference;
    return n;
}

// Links both directions, as a tree built by hand needs. The parent link is a weak one, so the two
// nodes do not keep each other alive.
void add(const std::shared_ptr<Timing>& parent, const std::shared_ptr<Timing>& child) {
    child->parent = parent;
    parent->children.push_back(child);
}

// Each caption is right-aligned over its column by padding with the column width less the
// caption's length. The 69 covers the start time and name (9 + 60), and the 27 covers the duration
// with its percentage (17 + 10).
const std::string header = std::string(69, ' ') + std::string(27 - 12, ' ') + "duration (s)" +
                           std::string(16 - 13, ' ') + "dedicated (s)" + std::string(17 - 13, ' ') +
                           "workload (gb)" + std::string(17 - 16, ' ') + "bandwidth (gb/s)";

TEST(TimingTable, ATableWithoutScopesReportsHeaderRootDashesAndSummary) {
    auto root = node("root", 0.0, 2.0);
    // The second argument is the total that percentages are taken from, and the third is the time
    // printed at the start of the summary line. They differ here so that a mix-up of the two would
    // show.
    const auto lines = lines_of(qd::Timing_Table::format_report(*root, 2.0, 2.5));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], header);
    EXPECT_EQ(lines[3], node_line(0.0, 0, "root", 2.0, 2.0, -1.0, 0, 0.0, 0.0));
    EXPECT_EQ(lines[3].substr(0, 13), "0.0000   root");
    EXPECT_EQ(lines[4], std::string(152, '-'));
    // The summary keeps the node lines' columns but has blanks for the name and dedicated time,
    // and it ends after the workload, with no bandwidth.
    EXPECT_EQ(lines[5], "2.5000 " + std::string(2 + 60, ' ') + "           2.0000 (100.00%)" +
                            std::string(16, ' ') + "           0.0000");
    EXPECT_EQ(lines[6], "");
}

TEST(TimingTable, NestedScopesAreIndentedWithEmptyLinesAfterEachFamily) {
    auto root = node("root", 0.0, 10.0);
    auto a = node("A", 1.0, 5.0, 4000000000);
    auto a1 = node("A1", 2.0, 3.0, 1000000000, 0.5);
    auto b = node("B", 6.0, 8.0, 500);
    add(root, a);
    add(a, a1);
    add(root, b);
    const auto lines = lines_of(qd::Timing_Table::format_report(*root, 10.0, 10.0));
    ASSERT_EQ(lines.size(), 12u);
    // Own time excludes direct children: the root spans 10 seconds, A takes 4 and B takes 2, which
    // leaves 4.
    EXPECT_EQ(lines[3], node_line(0.0, 0, "root", 4.0, 10.0, -1.0, 0, 0.0, 0.0));
    // A: own = 4 - 1 (child) = 3 seconds, bandwidth 4e9 / 3.
    EXPECT_EQ(lines[4], node_line(1.0, 3, "A", 3.0, 10.0, -1.0, 4000000000, 4e9 / 3.0, 0.0));
    // A1 has its own stop watch: dedicated 0.5, bandwidth over it.
    EXPECT_EQ(lines[5], node_line(2.0, 6, "A1", 1.0, 10.0, 0.5, 1000000000, 2e9, 0.0));
    // This empty line closes A's family. The one after B closes the root's, since B has no
    // children of its own.
    EXPECT_EQ(lines[6], "");
    // B's rate is 500 / 2 = 250, so both its workload and its bandwidth round to zero once scaled
    // to gb.
    EXPECT_EQ(lines[7], node_line(6.0, 3, "B", 2.0, 10.0, -1.0, 500, 250.0, 0.0));
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], std::string(152, '-'));
    // The summary's workload is the sum over every node: 5.0000005 gb.
    EXPECT_NE(lines[10].find("5.0000"), std::string::npos);
}

TEST(TimingTable, ASecondChildWithChildrenGetsAnEmptyLineBeforeIt) {
    auto root = node("root", 0.0, 4.0);
    auto a = node("A", 0.0, 1.0);
    auto b = node("B", 1.0, 3.0);
    add(root, a);
    add(root, b);
    add(b, node("B1", 1.0, 2.0));
    const auto lines = lines_of(qd::Timing_Table::format_report(*root, 4.0, 4.0));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[4].substr(0, 13), "0.0000      A");
    // B has children and is not the first child, so it is set apart from A. In the nested test
    // above, A also has children but comes first, and it follows the root directly.
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].substr(0, 13), "1.0000      B");
    EXPECT_EQ(lines[7].substr(0, 17), "1.0000         B1");
    // Two empty lines in a row: one ends B's family, the next ends the root's.
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "");
}

TEST(TimingTable, AReferenceBandwidthAddsTheShareOfIt) {
    auto root = node("root", 0.0, 1.0);
    add(root, node("Box Blur (Cpu)", 0.0, 1.0, 2000000000, -1.0, 4e9));
    const auto lines = lines_of(qd::Timing_Table::format_report(*root, 1.0, 1.0));
    EXPECT_EQ(lines[4], node_line(0.0, 3, "Box Blur (Cpu)", 1.0, 1.0, -1.0, 2000000000, 2e9, 4e9));
    EXPECT_NE(lines[4].find("( 50.00% of 4.00)"), std::string::npos);
}

TEST(TimingTable, ZeroDurationsReportZeroNeverNanOrInf) {
    // A whole report of zero length: the root, a scope with work but no time,
    // and a scope with a dedicated time of zero.
    auto root = node("root", 0.0, 0.0);
    // Work over no time would give infinity if divided plainly, and the percentage would be 0 / 0.
    add(root, node("instant", 0.0, 0.0, 1000));
    // Here the dedicated time of zero counts as measured, so it is the divisor for the bandwidth,
    // and the reference adds a share to compute as well.
    add(root, node("void", 0.0, 0.0, 0, 0.0, 1e9));
    const std::string report = qd::Timing_Table::format_report(*root, 0.0, 0.0);
    // The search covers the whole report, names included, so a scope name in this test must not
    // contain any of these letter sequences.
    for (const char* bad : {"nan", "inf", "NAN", "INF"}) EXPECT_EQ(report.find(bad), std::string::npos) << bad;
    const auto lines = lines_of(report);
    EXPECT_EQ(lines[4], node_line(0.0, 3, "instant", 0.0, 0.0, -1.0, 1000, 0.0, 0.0));
    EXPECT_NE(lines[4].find("(  0.00%)"), std::string::npos);
}

TEST(TimingTable, LongNamesAreNotCut) {
    auto root = node("root", 0.0, 1.0);
    const std::string name(70, 'x');
    add(root, node(name, 0.0, 0.5));
    const auto lines = lines_of(qd::Timing_Table::format_report(*root, 1.0, 1.0));
    // The indent of 3 and the name of 70 make 73 characters, more than the field of 60. The width
    // is only a minimum, so the later columns shift right instead of the name losing its end.
    EXPECT_EQ(lines[4].substr(9, 73), "   " + name);
}

TEST(TimingTable, ScopesNestUnderTheCurrentNodeAndCloseInReverseOrder) {
    qd::Timing_Table table;
    {
        // The returned handle keeps the scope open. Its destruction at the end of the block closes
        // the node and makes the parent current again, so the blocks here set the order of
        // closing.
        auto outer = table.scope("outer", 10, nullptr, 0.0);
        EXPECT_EQ(table.current(), outer->node);
        {
            auto inner = table.scope("inner", 20, std::make_unique<qd::Stop_Watch_Void>(), 0.0);
            EXPECT_EQ(table.current(), inner->node);
            // Replaces the 20 given at the start, for work whose size is known only once the scope
            // is open.
            inner->set_workload(99);
        }
        EXPECT_EQ(table.current(), outer->node);
    }
    auto root = table.root();
    EXPECT_EQ(table.current(), root);
    ASSERT_EQ(root->children.size(), 1u);
    const auto& outer = root->children[0];
    EXPECT_EQ(outer->name, "outer");
    EXPECT_EQ(outer->workload, 10);
    // Without a stop watch the dedicated time keeps its "none" value, unlike the inner scope,
    // whose watch reports zero.
    EXPECT_EQ(outer->dedicated, -1.0);
    EXPECT_GE(outer->end, outer->start);
    ASSERT_EQ(outer->children.size(), 1u);
    const auto& inner = outer->children[0];
    EXPECT_EQ(inner->workload, 99);
    EXPECT_EQ(inner->dedicated, 0.0); // a void stop watch measures nothing
    EXPECT_EQ(inner->parent.lock(), outer);
    EXPECT_LE(inner->end, outer->end);
}

TEST(TimingTable, ResetLeavesOnlyTheRootAndAScopeOutlivingItDoesNoHarm) {
    qd::Timing_Table table;
    auto stale = table.scope("before reset", 0, nullptr, 0.0);
    table.reset();
    EXPECT_EQ(table.root()->name, "root");
    EXPECT_TRUE(table.root()->children.empty());
    // Closes a scope whose node belongs to the tree from before the reset. This must not move the
    // current node of the new tree.
    stale.reset();
    // The table still has a current node and takes new scopes.
    EXPECT_EQ(table.current(), table.root());
    auto fresh = table.scope("after reset", 0, nullptr, 0.0);
    EXPECT_EQ(table.root()->children.size(), 1u);
}

TEST(TimingTable, PopNeverLeavesTheRoot) {
    qd::Timing_Table table;
    // Nothing has been opened, so this pop has no scope to close and the root must stay current.
    table.pop();
    EXPECT_EQ(table.current(), table.root());
}

TEST(TimingTable, ACopySharesTheNodes) {
    qd::Timing_Table table;
    // Copying is shallow: a scope opened later through either table shows up in both.
    qd::Timing_Table copy = table;
    { auto s = table.scope("seen by both", 0, nullptr, 0.0); }
    EXPECT_EQ(copy.root(), table.root());
    EXPECT_EQ(copy.root()->children.size(), 1u);
}

TEST(TimingTable, ReportClosesTheRootAndNamesEveryScope) {
    qd::Timing_Table table;
    { auto s = table.scope("Kernel (Cpu)", 1234, nullptr, 0.0); }
    const std::string report = table.report();
    EXPECT_GE(table.root()->end, 0.0);
    EXPECT_NE(report.find("   Kernel (Cpu)"), std::string::npos);
    EXPECT_EQ(report.find("nan"), std::string::npos);
    EXPECT_EQ(report.find("inf"), std::string::npos);
}

TEST(TimingTable, TablesOfSeveralCallsTimeScopesAtOnce) {
    std::vector<std::thread> calls;
    // The vector default-constructs its four elements one by one, so each table has its own tree.
    // Filling it with copies of one table would make all threads share the same nodes.
    std::vector<qd::Timing_Table> tables(4);
    for (auto& table : tables)
        calls.emplace_back([&table] {
            for (int i = 0; i < 200; ++i) {
                // Locals are destroyed in reverse order, so inner closes before outer in each
                // round and the next outer lands under the root again.
                auto outer = table.scope("outer", i, nullptr, 0.0);
                auto inner = table.scope("inner", i, std::make_unique<qd::Stop_Watch_System>(), 0.0);
            }
            (void)table.report();
        });
    // All threads must be done before the trees are read, as the checks below take no lock.
    for (auto& t : calls) t.join();
    for (auto& table : tables) {
        ASSERT_EQ(table.root()->children.size(), 200u);
        for (const auto& outer : table.root()->children) EXPECT_EQ(outer->children.size(), 1u);
        EXPECT_EQ(table.current(), table.root());
    }
}

TEST(StopWatch, TheSystemWatchMeasuresFromStartToStop) {
    qd::Stop_Watch_System watch;
    EXPECT_EQ(watch.elapsed(), 0.0); // not stopped yet: nothing spanned
    watch.start();
    watch.stop();
    EXPECT_GE(watch.elapsed(), 0.0);
    // Once stopped, elapsed stays at the measured span, while elapsed_now may run on past it but
    // must not fall below it.
    EXPECT_GE(watch.elapsed_now(), watch.elapsed());
    qd::Stop_Watch_Void none;
    none.start();
    none.stop();
    EXPECT_EQ(none.elapsed(), 0.0);
    EXPECT_EQ(none.elapsed_now(), 0.0);
}

} // namespace
