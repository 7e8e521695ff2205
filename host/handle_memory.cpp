// The simulated host's handle memory and its ledger.
#include "host/handle_memory.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

namespace qdh {

namespace {

// Fresh host memory is not cleared; a pattern makes reliance on zeroes show.
constexpr unsigned char fresh_fill = 0xA5;
// No simulated host has more memory than this; larger requests get no handle
// (and never reach the allocator, which sanitizers would stop on).
constexpr std::int64_t host_memory_size = std::int64_t{16} << 30;

// These plain functions fill C callback slots that pass no context, so each looks up the
// registered Handle_Memory per call. With none registered, current() throws std::logic_error.
PF_Handle cb_new(A_u_longlong size) { return Handle_Memory::current().new_handle(size); }
void* cb_lock(PF_Handle handle) { return Handle_Memory::current().lock_handle(handle); }
void cb_unlock(PF_Handle handle) { Handle_Memory::current().unlock_handle(handle); }
void cb_dispose(PF_Handle handle) { Handle_Memory::current().dispose_handle(handle); }
A_u_longlong cb_size(PF_Handle handle) { return Handle_Memory::current().handle_size(handle); }

} // namespace

// The same five callbacks go into the suite and the host's utility table, so a handle made through
// one route can be locked or disposed of through the other, and one ledger sees both.
Handle_Memory::Handle_Memory(Host& host_) : host(host_) {
    suite.host_new_handle = &cb_new;
    suite.host_lock_handle = &cb_lock;
    suite.host_unlock_handle = &cb_unlock;
    suite.host_dispose_handle = &cb_dispose;
    suite.host_get_handle_size = &cb_size;
    PF_UtilCallbacks& utils = host.utils();
    utils.host_new_handle = &cb_new;
    utils.host_lock_handle = &cb_lock;
    utils.host_unlock_handle = &cb_unlock;
    utils.host_dispose_handle = &cb_dispose;
    utils.host_get_handle_size = &cb_size;
    host.broker().add(kPFHandleSuite, kPFHandleSuiteVersion2, &suite);
    // The check captures `this`; Host keeps its services until its own destructor runs, so the
    // pointer holds for ledger queries made before then.
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Handle_Memory>::set(this);
}

// The suite leaves the broker before the instance is unregistered. clear() resets the slot only if
// it still holds this object, so a service registered in the meantime would stay in place.
Handle_Memory::~Handle_Memory() {
    host.broker().remove(kPFHandleSuite, kPFHandleSuiteVersion2);
    Current_Service<Handle_Memory>::clear(this);
}

Handle_Memory& Handle_Memory::current() { return Current_Service<Handle_Memory>::get("handle memory"); }

// Starts a fresh budget: bytes handed out earlier do not count against it, and disposing of a
// handle later gives nothing back. After run_out_after(100), a request for 60 passes, one for 50
// is refused because only 40 remain, and one for 40 still passes.
void Handle_Memory::run_out_after(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    limited = true;
    limit = bytes;
    handed_out_since_limit = 0;
}

// Lifts only the budget of run_out_after; the fixed host_memory_size still bounds what is in use.
void Handle_Memory::never_run_out() {
    std::lock_guard<std::mutex> lock(mutex);
    limited = false;
}

void Handle_Memory::refuse_locks(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex);
    locks_refused = refuse;
}

// The caller must already hold `mutex`: this does not lock. The returned pointer is good only
// while that lock is held, since a dispose on another thread frees the record.
Handle_Memory::Record* Handle_Memory::find_locked(PF_Handle handle) {
    auto it = records.find(handle);
    return it == records.end() ? nullptr : it->second.get();
}

PF_Handle Handle_Memory::new_handle(A_u_longlong size) {
    std::lock_guard<std::mutex> lock(mutex);
    // The size is unsigned and the ledger signed, so larger values are clamped instead of turning
    // negative and slipping under the limits. A size of 2^64 - 1 becomes the int64 maximum, which
    // the next test refuses. It is stored before any refusal, so last_request() also shows
    // requests that failed.
    latest_request = size > static_cast<A_u_longlong>(std::numeric_limits<std::int64_t>::max())
                         ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(size);
    // Both limits are compared by subtraction, because adding a clamped request to a running total
    // could overflow. With 10 GiB in use, a request above 6 GiB is refused.
    if (latest_request > host_memory_size - in_use ||
        (limited && latest_request > limit - handed_out_since_limit)) {
        ++refused;
        return nullptr;
    }
    auto record = std::make_unique<Record>();
    // A request the machine cannot serve is answered like any exhausted host.
    record->storage.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
    if (!record->storage) {
        ++refused;
        return nullptr;
    }
    // A zero-byte handle still has one real byte behind it, while its recorded size stays 0.
    std::memset(record->storage.get(), fresh_fill, size == 0 ? 1 : size);
    record->block = record->storage.get();
    record->size = size;
    record->keeper = current_keeper;
    // Taken before the move below, which leaves `record` null. The record lives on the heap, so
    // moving its unique_ptr into the map does not change the address the plug-in holds.
    PF_Handle handle = &record->block;
    records.emplace(handle, std::move(record));
    // Charged only once the handle exists, so refused requests use up none of the budget.
    if (limited) handed_out_since_limit += latest_request;
    in_use += latest_request;
    ++news;
    return handle;
}

void* Handle_Memory::lock_handle(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    Record* record = find_locked(handle);
    if (record == nullptr) {
        misuse.push_back("lock of an unknown handle");
        return nullptr;
    }
    // Tested after the lookup, so an unknown handle is logged as misuse even while locks are
    // refused. A refused lock is not counted, so the plug-in must not pair it with an unlock.
    if (locks_refused) return nullptr;
    ++record->locks;
    return record->block;
}

void Handle_Memory::unlock_handle(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    Record* record = find_locked(handle);
    if (record == nullptr) {
        misuse.push_back("unlock of an unknown handle");
        return;
    }
    // The count never drops below zero; a surplus unlock is logged and otherwise ignored, so it
    // cannot cancel out a later lock.
    if (record->locks == 0) {
        misuse.push_back("unlock of a handle that is not locked");
        return;
    }
    --record->locks;
}

void Handle_Memory::dispose_handle(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = records.find(handle);
    if (it == records.end()) {
        misuse.push_back("dispose of an unknown handle");
        return;
    }
    // Must precede the erase, which frees the record and its block. After that the handle is
    // unknown, and a second dispose ends up in the misuse list.
    in_use -= static_cast<std::int64_t>(it->second->size);
    records.erase(it);
    ++disposes;
}

A_u_longlong Handle_Memory::handle_size(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    Record* record = find_locked(handle);
    // A valid zero-byte handle also answers 0; only the misuse entry tells the two apart.
    if (record == nullptr) {
        misuse.push_back("size of an unknown handle");
        return 0;
    }
    return record->size;
}

// An unknown handle is ignored without a misuse entry. Adoption excuses a handle from disposal
// only: problems() still reports it if it is locked.
void Handle_Memory::adopt(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    if (Record* record = find_locked(handle)) record->adopted = true;
}

void Handle_Memory::set_keeper(const void* keeper) {
    std::lock_guard<std::mutex> lock(mutex);
    current_keeper = keeper;
}

void Handle_Memory::let_go(const void* keeper) {
    std::lock_guard<std::mutex> lock(mutex);
    // A null keeper marks handles that belong to the call itself, so there is nothing to release.
    if (keeper == nullptr) return;
    // Without this, handles made after the release would still be stamped with the departed keeper
    // and stay excused.
    if (current_keeper == keeper) current_keeper = nullptr;
    for (auto& entry : records)
        if (entry.second->keeper == keeper) entry.second->keeper = nullptr;
}

// A null keeper yields 0; otherwise it would match every handle that has no keeper.
std::int64_t Handle_Memory::kept_handles(const void* keeper) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::int64_t kept = 0;
    for (const auto& entry : records)
        if (keeper != nullptr && entry.second->keeper == keeper) ++kept;
    return kept;
}

std::int64_t Handle_Memory::live_handles() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::int64_t>(records.size());
}

std::int64_t Handle_Memory::locked_handles() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::int64_t locked = 0;
    for (const auto& entry : records)
        if (entry.second->locks > 0) ++locked;
    return locked;
}

std::int64_t Handle_Memory::bytes_in_use() const {
    std::lock_guard<std::mutex> lock(mutex);
    return in_use;
}

std::int64_t Handle_Memory::new_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return news;
}

std::int64_t Handle_Memory::dispose_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return disposes;
}

std::int64_t Handle_Memory::refused_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return refused;
}

std::int64_t Handle_Memory::last_request() const {
    std::lock_guard<std::mutex> lock(mutex);
    return latest_request;
}

// Misuse entries come first and stay for the life of the service, while the handle entries reflect
// the current state. A 64-byte handle locked twice and unlocked once reads "still locked"; after
// the second unlock it reads "not disposed", unless it was adopted. Each handle gives at most one
// text.
std::vector<std::string> Handle_Memory::problems() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out = misuse;
    for (const auto& entry : records) {
        const Record& record = *entry.second;
        if (record.keeper != nullptr) continue;
        std::ostringstream text;
        if (record.locks > 0) {
            text << "handle of " << record.size << " bytes still locked";
            out.push_back(text.str());
        } else if (!record.adopted) {
            text << "handle of " << record.size << " bytes not disposed";
            out.push_back(text.str());
        }
    }
    return out;
}

} // namespace qdh
