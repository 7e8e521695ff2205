// The simulated host's handle memory: new, lock, unlock and dispose, served
// through PF_InData::utils and "PF Handle Suite" v2, with a ledger of every
// handle and a way for a test to make the host run out of memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ae_world.h"

namespace qdh {

class Host;

class Handle_Memory {
public:
    // Fills the host's utility callbacks and serves the handle suite.
    explicit Handle_Memory(Host& host);
    ~Handle_Memory();
    Handle_Memory(const Handle_Memory&) = delete;
    Handle_Memory& operator=(const Handle_Memory&) = delete;

    // The service of the one current host (C callbacks carry no context).
    static Handle_Memory& current();

    // From now on new handles succeed only while the bytes handed out since
    // this call stay within `bytes`; a request beyond that gets no handle.
    void run_out_after(std::int64_t bytes);
    // Memory never runs out (the default).
    void never_run_out();
    // Every later lock answers null (the host refuses to lock) until cleared.
    void refuse_locks(bool refuse);

    // The handle now belongs to the host (custom data the host keeps): it is
    // no longer counted as one the plug-in must dispose of.
    void adopt(PF_Handle handle);

    // Handles made while a keeper is set stay with it between calls (memory
    // a plug-in keeps in a custom-UI context's state words): the ledger
    // excuses them, locked or not, until the keeper lets them go, after
    // which any still held count as the plug-in's again.
    void set_keeper(const void* keeper); // null: new handles are the call's own
    void let_go(const void* keeper);
    std::int64_t kept_handles(const void* keeper) const;

    // Ledger.
    std::int64_t live_handles() const;   // not yet disposed
    std::int64_t locked_handles() const; // locked more often than unlocked
    std::int64_t bytes_in_use() const;
    std::int64_t new_count() const;
    std::int64_t dispose_count() const;
    std::int64_t refused_count() const;  // requests answered with no handle
    std::int64_t last_request() const;   // size of the latest new-handle request
    // One text per handle the plug-in still holds or still has locked, and
    // per misuse seen (unknown handle, unlock of an unlocked handle).
    std::vector<std::string> problems() const;

    PF_Handle new_handle(A_u_longlong size);
    void* lock_handle(PF_Handle handle);
    void unlock_handle(PF_Handle handle);
    void dispose_handle(PF_Handle handle);
    A_u_longlong handle_size(PF_Handle handle);

private:
    struct Record {
        void* block = nullptr; // the handle points at this field
        std::unique_ptr<unsigned char[]> storage;
        std::uint64_t size = 0;
        std::int64_t locks = 0;
        bool adopted = false;
        const void* keeper = nullptr;
    };

    Record* find_locked(PF_Handle handle);

    Host& host;
    PF_HandleSuite2 suite{};
    mutable std::mutex mutex;
    std::map<PF_Handle, std::unique_ptr<Record>> records;
    std::vector<std::string> misuse;
    bool limited = false;
    std::int64_t limit = 0;
    std::int64_t handed_out_since_limit = 0;
    bool locks_refused = false;
    std::int64_t in_use = 0;
    std::int64_t news = 0;
    std::int64_t disposes = 0;
    std::int64_t refused = 0;
    std::int64_t latest_request = 0;
    const void* current_keeper = nullptr;
};

} // namespace qdh
