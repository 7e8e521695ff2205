// The simulated host's suite broker: serves suite tables by name and version,
// counts every acquire and release, and lets a test remove or break a suite.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/ae_types.h"

namespace qdh {

class Suite_Broker {
public:
    Suite_Broker();
    Suite_Broker(const Suite_Broker&) = delete;
    Suite_Broker& operator=(const Suite_Broker&) = delete;

    // The record handed to the plug-in as PF_InData::pica_basicP.
    const SPBasicSuite* basic() const { return &basic_suite; }

    // Serves `table` under name and version from now on.
    void add(const std::string& name, std::int32_t version, const void* table);
    // The suite is no longer offered (kSPSuiteNotFoundError).
    void remove(const std::string& name, std::int32_t version);
    // Acquiring the suite answers `code` (a nonzero SPErr) and no table.
    void fail(const std::string& name, std::int32_t version, SPErr code);
    // Acquiring the suite answers success but a null table.
    void serve_null(const std::string& name, std::int32_t version);
    // Undoes remove, fail and serve_null.
    void restore(const std::string& name, std::int32_t version);

    std::int64_t acquire_count(const std::string& name, std::int32_t version) const;
    std::int64_t release_count(const std::string& name, std::int32_t version) const;
    // Successful acquisitions not yet released, over all suites.
    std::int64_t outstanding() const;
    // Problems a host would notice: suites still acquired, releases of
    // suites that were not acquired. Empty when all is balanced.
    std::vector<std::string> problems() const;
    // Forgets the counts (not the served suites).
    void reset_counts();

    SPErr acquire(const char* name, std::int32_t version, const void** suite);
    SPErr release(const char* name, std::int32_t version);

private:
    enum class Mode { serve, missing, fail, null_table };
    struct Entry {
        const void* table = nullptr;
        Mode mode = Mode::serve;
        SPErr fail_code = 0;
        std::int64_t acquires = 0;      // successful ones
        std::int64_t refused = 0;       // failed ones
        std::int64_t releases = 0;
        std::int64_t stray_releases = 0; // releases beyond the acquisitions
    };
    using Key = std::pair<std::string, std::int32_t>;

    SPBasicSuite basic_suite{};
    mutable std::mutex mutex;
    std::map<Key, Entry> entries;
};

} // namespace qdh
