// The timing tree of one host call and its text report.
#include "util/timing_table.h"

#include <cmath>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace qd {

namespace {

// One lock for every table: several host calls may render at once.
std::mutex& timing_mutex() {
    // Initialised on first use, which C++ makes thread-safe. The mutex isn't recursive, so code
    // that already holds it must call pop_locked(), not pop().
    static std::mutex mutex;
    return mutex;
}

// A quotient for the report: a zero (or non-finite) divisor yields 0, so the
// report never shows nan or inf, whatever the clock resolution.
double ratio(double numerator, double denominator) {
    if (denominator == 0.0 || !std::isfinite(denominator)) return 0.0;
    const double value = numerator / denominator;
    // Catches a quotient that overflows, such as 1.0 / 1e-320, and a numerator that isn't finite.
    return std::isfinite(value) ? value : 0.0;
}

// Direct children are enough: a child's span already covers its own children, so going deeper
// would count them twice.
double children_duration(const Timing_Table::Timing& node) {
    double sum = 0.0;
    for (const auto& child : node.children) sum += child->end - child->start;
    return sum;
}

// Summed as double: the sum of many 64-bit workloads must not overflow.
double workload_sum(const Timing_Table::Timing& node) {
    double sum = static_cast<double>(node.workload);
    for (const auto& child : node.children) sum += workload_sum(*child);
    return sum;
}

// Writes the node's row, then its subtree in opening order, indenting the name three blanks per
// level. Width lasts for one item only, but precision and alignment stick to the stream, so they
// are set again along the row.
void write_node(std::ostringstream& out, const Timing_Table::Timing& node, int depth, double total) {
    // Time not covered by children: a node open from 1.0 to 5.0 with children of 1.5 and 0.5
    // seconds has 2.0 of its own, shown as 20.00% when total is 10.
    const double own = node.end - node.start - children_duration(node);
    out << std::setprecision(4) << std::left << std::setw(7) << node.start << "  " << std::setw(60)
        << (std::string(static_cast<std::size_t>(depth), ' ') + node.name) << std::right
        << std::setw(17) << own << " (" << std::setprecision(2) << std::setw(6)
        << ratio(own * 100.0, total) << "%)" << std::setprecision(4);
    // A negative value means there was no stop watch; sixteen blanks then keep the later columns
    // in place.
    if (node.dedicated >= 0.0)
        out << std::setw(16) << node.dedicated - children_duration(node);
    else
        out << std::string(16, ' ');
    // The divisor is the full dedicated time where there is one, else the own time: 8e9 bytes in 2
    // seconds give 4e9, printed as 4.00.
    const double bandwidth =
        ratio(static_cast<double>(node.workload), node.dedicated >= 0.0 ? node.dedicated : own);
    out << std::setw(17) << static_cast<double>(node.workload) * 1e-9 << std::setprecision(2)
        << std::setw(17) << bandwidth * 1e-9;
    // With a bandwidth of 4e9 and a reference of 16e9 this appends " ( 25.00% of 16.00)".
    if (node.reference_bandwidth > 0.0)
        out << " (" << std::setw(6) << ratio(bandwidth * 100.0, node.reference_bandwidth) << "% of "
            << node.reference_bandwidth * 1e-9 << ")";
    // The summary line in format_report() sets no precision and relies on this one.
    out << std::setprecision(4) << "\n";

    bool first = true;
    for (const auto& child : node.children) {
        // A blank line sets a child with children apart from the sibling before it.
        if (!first && !child->children.empty()) out << "\n";
        write_node(out, *child, depth + 3, total);
        first = false;
    }
    if (!node.children.empty()) out << "\n";
}

} // namespace

// The shared node outlives a reset of the table, but clock and table are plain pointers, so the
// table must outlive the timer.
Timing_Table::Scope_Timer::Scope_Timer(std::shared_ptr<Timing> node_, Stop_Watch_System* clock_,
                                       Timing_Table* table_, std::unique_ptr<Stop_Watch> own_)
    : node(std::move(node_)), clock(clock_), table(table_), own(std::move(own_)) {}

Timing_Table::Scope_Timer::~Scope_Timer() {
    std::lock_guard<std::mutex> lock(timing_mutex());
    if (own) {
        own->stop();
        node->dedicated = own->elapsed();
    }
    // The pop steps up from whichever node is current, not from this one, so scopes should close
    // in reverse order of opening.
    node->end = clock->elapsed_now();
    table->pop_locked();
}

void Timing_Table::Scope_Timer::set_workload(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(timing_mutex());
    node->workload = bytes;
}

// From here on root_node and current_node are set, so the other methods use them without a null
// check.
Timing_Table::Timing_Table() { reset(); }

void Timing_Table::reset() {
    std::lock_guard<std::mutex> lock(timing_mutex());
    clock.start();
    auto root = std::make_shared<Timing>();
    root->name = "root";
    root->start = clock.elapsed_now();
    root_node = root;
    current_node = root;
}

std::shared_ptr<Timing_Table::Scope_Timer> Timing_Table::scope(const std::string& name, long workload,
                                                              std::unique_ptr<Stop_Watch> own,
                                                              double reference_bandwidth) {
    auto node = std::make_shared<Timing>();
    node->workload = workload;
    node->reference_bandwidth = reference_bandwidth;
    node->name = name;
    // The start is read after the lock is taken, so waiting for it isn't charged to the scope.
    std::lock_guard<std::mutex> lock(timing_mutex());
    node->start = clock.elapsed_now();
    node->parent = current_node;
    current_node->children.push_back(node);
    current_node = node;
    // Dropping the returned handle closes the scope at once, so the caller must hold it for as
    // long as the work runs.
    return std::make_shared<Scope_Timer>(node, &clock, this, std::move(own));
}

// The caller must hold the timing lock.
void Timing_Table::pop_locked() {
    // The root stays current: a scope that outlives a reset, or is closed
    // out of order, must not leave the table without a current node.
    if (auto parent = current_node->parent.lock()) current_node = parent;
}

void Timing_Table::pop() {
    std::lock_guard<std::mutex> lock(timing_mutex());
    pop_locked();
}

void Timing_Table::mark(const std::string&) {}

std::string Timing_Table::report() {
    std::lock_guard<std::mutex> lock(timing_mutex());
    // The root has no Scope_Timer to close it, so its end is set here, anew for each report.
    root_node->end = clock.elapsed_now();
    return format_report(*root_node, root_node->end, clock.elapsed_now());
}

// Takes no lock, since report() already holds it; other callers must keep the tree unchanged
// meanwhile.
std::string Timing_Table::format_report(const Timing& root, double total, double now) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(4);
    // The 69 blanks span start, gap and name (7 + 2 + 60); the 27 span the duration and its
    // percentage (17 + 2 + 6 + 2).
    out << "\n\n"
        << std::string(69, ' ') << std::right << std::setw(27) << "duration (s)" << std::setw(16)
        << "dedicated (s)" << std::setw(17) << "workload (gb)" << std::setw(17)
        << "bandwidth (gb/s)" << "\n";
    write_node(out, root, 0, total);
    out << std::string(152, '-') << "\n";
    out << std::left << std::setw(7) << now << "  " << std::string(60, ' ')
        << std::right << std::setw(17) << total << " (100.00%)" << std::string(16, ' ')
        << std::setw(17) << workload_sum(root) * 1e-9 << "\n\n";
    return out.str();
}

} // namespace qd
