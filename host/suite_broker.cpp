// The suite broker. Its C entry points reach the broker of the current host.
#include "host/suite_broker.h"

#include <cstring>
#include <sstream>

#include "host/host.h"

namespace qdh {

namespace {

// Serves function tables by name and version and keeps a ledger of what was acquired, released and
// refused. The constructor fills a record of plain functions; these carry no object pointer, so
// acquiring and releasing find their broker through Host::current(). The methods add, remove,
// fail, serve_null and restore set how the next acquire answers, while the counts in the same
// entry run on until reset_counts. One mutex guards the entries; it is not recursive, so a method
// that holds it must not call another that locks it.
SPErr acquire_entry(const char* name, int32_t version, const void** suite) {
    return Host::current().broker().acquire(name, version, suite);
}

SPErr release_entry(const char* name, int32_t version) {
    return Host::current().broker().release(name, version);
}

// A null name equals nothing, not even another null, and strcmp is reached only with two real
// strings.
int32_t is_equal_entry(const char* a, const char* b) {
    return (a != nullptr && b != nullptr && std::strcmp(a, b) == 0) ? 1 : 0;
}

SPErr unimplemented_allocate(size_t, void**) { return kSPUnimplementedError; }
SPErr unimplemented_free(void*) { return kSPUnimplementedError; }
SPErr unimplemented_reallocate(void*, size_t, void**) { return kSPUnimplementedError; }
SPErr unimplemented() { return kSPUnimplementedError; }

} // namespace

// The block functions and Undefined get stubs rather than null pointers, so a plug-in that calls
// one receives kSPUnimplementedError instead of jumping to address zero.
Suite_Broker::Suite_Broker() {
    basic_suite.AcquireSuite = acquire_entry;
    basic_suite.ReleaseSuite = release_entry;
    basic_suite.IsEqual = is_equal_entry;
    basic_suite.AllocateBlock = unimplemented_allocate;
    basic_suite.FreeBlock = unimplemented_free;
    basic_suite.ReallocateBlock = unimplemented_reallocate;
    basic_suite.Undefined = unimplemented;
}

void Suite_Broker::add(const std::string& name, std::int32_t version, const void* table) {
    std::lock_guard<std::mutex> lock(mutex);
    // The lookup creates the entry on first use and otherwise reuses it: adding a suite again
    // swaps its table and ends any failure mode, but keeps its counts.
    Entry& entry = entries[{name, version}];
    entry.table = table;
    entry.mode = Mode::serve;
}

void Suite_Broker::remove(const std::string& name, std::int32_t version) {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the mode changes. The table stays in the entry, which is what lets restore bring the
    // suite back without a new add.
    entries[{name, version}].mode = Mode::missing;
}

void Suite_Broker::fail(const std::string& name, std::int32_t version, SPErr code) {
    std::lock_guard<std::mutex> lock(mutex);
    Entry& entry = entries[{name, version}];
    entry.mode = Mode::fail;
    entry.fail_code = code;
}

void Suite_Broker::serve_null(const std::string& name, std::int32_t version) {
    std::lock_guard<std::mutex> lock(mutex);
    entries[{name, version}].mode = Mode::null_table;
}

void Suite_Broker::restore(const std::string& name, std::int32_t version) {
    std::lock_guard<std::mutex> lock(mutex);
    Entry& entry = entries[{name, version}];
    // A suite that was never added has a null table here, so acquire still answers
    // kSPSuiteNotFoundError for it.
    entry.mode = Mode::serve;
}

SPErr Suite_Broker::acquire(const char* name, std::int32_t version, const void** suite) {
    if (name == nullptr || suite == nullptr) return kSPBadParameterError;
    std::lock_guard<std::mutex> lock(mutex);
    *suite = nullptr;
    // Using find instead of the index operator means that asking for an unknown suite creates no
    // entry and counts no refusal.
    auto it = entries.find({name, version});
    if (it == entries.end()) return kSPSuiteNotFoundError;
    Entry& entry = it->second;
    switch (entry.mode) {
    case Mode::serve:
        if (entry.table == nullptr) {
            ++entry.refused;
            return kSPSuiteNotFoundError;
        }
        *suite = entry.table;
        ++entry.acquires;
        return kSPNoError;
    case Mode::missing:
        ++entry.refused;
        return kSPSuiteNotFoundError;
    case Mode::fail:
        ++entry.refused;
        return entry.fail_code;
    case Mode::null_table:
        // Success without a table: a plug-in cannot use it, so it is not
        // counted as held and must not be released.
        ++entry.refused;
        return kSPNoError;
    }
    return kSPSuiteNotFoundError;
}

SPErr Suite_Broker::release(const char* name, std::int32_t version) {
    if (name == nullptr) return kSPBadParameterError;
    std::lock_guard<std::mutex> lock(mutex);
    // The mode is not consulted, so a suite acquired before it was removed or made to fail can
    // still be released.
    Entry& entry = entries[{name, version}];
    // Keeps releases from ever exceeding acquires. After two acquisitions, a third release counts
    // as stray and leaves releases at 2.
    if (entry.releases >= entry.acquires) {
        ++entry.stray_releases;
        return kSPSuiteAlreadyReleasedError;
    }
    ++entry.releases;
    return kSPNoError;
}

std::int64_t Suite_Broker::acquire_count(const std::string& name, std::int32_t version) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find({name, version});
    return it == entries.end() ? 0 : it->second.acquires;
}

std::int64_t Suite_Broker::release_count(const std::string& name, std::int32_t version) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find({name, version});
    return it == entries.end() ? 0 : it->second.releases;
}

std::int64_t Suite_Broker::outstanding() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::int64_t total = 0;
    // No term is negative, because release stops at the number of acquisitions; a stray release of
    // one suite cannot hide another that is still held.
    for (const auto& [key, entry] : entries) total += entry.acquires - entry.releases;
    return total;
}

std::vector<std::string> Suite_Broker::problems() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    for (const auto& [key, entry] : entries) {
        // The two checks are independent, since a stray release may be followed by an acquisition
        // that is never released. One suite can then add two lines.
        if (entry.acquires != entry.releases) {
            std::ostringstream s;
            s << "suite \"" << key.first << "\" version " << key.second << " acquired "
              << entry.acquires << " times but released " << entry.releases << " times";
            result.push_back(s.str());
        }
        if (entry.stray_releases > 0) {
            std::ostringstream s;
            s << "suite \"" << key.first << "\" version " << key.second << " released "
              << entry.stray_releases << " times without being acquired";
            result.push_back(s.str());
        }
    }
    return result;
}

void Suite_Broker::reset_counts() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [key, entry] : entries) {
        // Suites still held are forgotten too: releasing one after the reset finds 0 acquisitions
        // and counts as stray.
        entry.acquires = entry.refused = entry.releases = entry.stray_releases = 0;
    }
}

} // namespace qdh
