// Scoped access to one host suite: acquired by name and version when the
// holder is built, released exactly once when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/ae_types.h"
#include "util/assert.h"

namespace qd::ae {

// Throws the failure of an acquisition; kept out of line so every holder
// reports the same place.
[[noreturn]] void throw_suite_error(const std::string& name, std::int32_t version, SPErr code);

template <typename Table>
class Suite {
public:
    Suite(const SPBasicSuite* broker_, const std::string& name_, std::int32_t version_)
        : broker(broker_), name(name_), version(version_) {
        QD_ASSERT(broker != nullptr);
        const void* acquired = nullptr;
        const SPErr err = broker->AcquireSuite(name.c_str(), version, &acquired);
        if (err != kSPNoError || acquired == nullptr) throw_suite_error(name, version, err);
        table = static_cast<const Table*>(acquired);
    }

    ~Suite() {
        // A failed release is not looked at: nothing may escape a destructor.
        broker->ReleaseSuite(name.c_str(), version);
    }

    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;
    Suite(Suite&&) = delete;
    Suite& operator=(Suite&&) = delete;

    const Table* operator->() const { return table; }
    const Table& operator*() const { return *table; }
    const Table* get() const { return table; }

private:
    const SPBasicSuite* broker;
    std::string name;
    std::int32_t version;
    const Table* table = nullptr;
};

} // namespace qd::ae
