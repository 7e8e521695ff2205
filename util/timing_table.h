// A tree of named timing scopes (one per kernel run) with the bytes each
// touched, and its fixed-column text report for the debug log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/stop_watch.h"

namespace qd {

class Timing_Table {
public:
    // One node of the tree. Children own their nodes; the parent link does not.
    struct Timing {
        std::int64_t workload = 0;        // bytes touched by the scope
        double reference_bandwidth = 0.0; // bytes per second; 0 = none
        double start = 0.0;               // seconds on the table's clock at opening
        double end = 0.0;                 // seconds on the table's clock at closing
        double dedicated = -1.0;          // seconds of the scope's own stop watch; -1 = none
        std::string name;
        std::weak_ptr<Timing> parent;
        std::vector<std::shared_ptr<Timing>> children;
    };

    // An open scope; it closes when its last holder lets it go.
    class Scope_Timer {
    public:
        Scope_Timer(std::shared_ptr<Timing> node, Stop_Watch_System* clock, Timing_Table* table,
                    std::unique_ptr<Stop_Watch> own);
        ~Scope_Timer();
        Scope_Timer(const Scope_Timer&) = delete;
        Scope_Timer& operator=(const Scope_Timer&) = delete;

        // Sets the node's workload under the timing lock (the kernel base
        // writes the kernel's work size here after the kernel ran).
        void set_workload(std::int64_t bytes);

        std::shared_ptr<Timing> node;
        Stop_Watch_System* clock;
        Timing_Table* table;
        std::unique_ptr<Stop_Watch> own;
    };

    // Handle type of a timing section; nothing creates one.
    class Scope_Section {};

    Timing_Table();
    Timing_Table(const Timing_Table&) = default;
    Timing_Table& operator=(const Timing_Table&) = default;

    // A fresh tree holding only the root; restarts the clock.
    void reset();

    // Opens a child scope of the current node, which it becomes.
    std::shared_ptr<Scope_Timer> scope(const std::string& name, long workload,
                                       std::unique_ptr<Stop_Watch> own, double reference_bandwidth);

    // Closes the root's time and writes the report.
    std::string report();
    // The report of a tree whose root closed at `total` seconds, with `now`
    // in the summary line; report() calls it under the timing lock.
    static std::string format_report(const Timing& root, double total, double now);

    void mark(const std::string& text);

    // Makes the current node's parent current (the root stays current).
    void pop();

    std::shared_ptr<Timing> root() const { return root_node; }
    std::shared_ptr<Timing> current() const { return current_node; }

private:
    void pop_locked();

    Stop_Watch_System clock;
    std::shared_ptr<Timing> root_node;
    std::shared_ptr<Timing> current_node;
};

} // namespace qd
