// Host memory for the plug-in: aligned blocks carved from host handles, and
// the lazy blocks that take them on first access.
#include "base/after_effects/host_memory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <sstream>

#include "base/after_effects/helper/ae_suite.h"
#include "base/system_paths.h"
#include "sdk/ae_world.h"
#include "util/assert.h"
#include "util/log.h"

namespace qd::ae {

namespace {

// Worker threads taking lazy blocks for the first time reach the host's
// handle suite at once; it is asked one call at a time.
std::mutex& host_memory_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Room in front of a block for the handle it came from.
constexpr std::int64_t handle_slot = 8;

} // namespace

void* host_alloc(long size, const SPBasicSuite* basic_suite) {
    if (size < 0) throw_assert("size >= 0", "ASSERT()", "base/after_effects/helper/ae_helper", 350);
    const std::int64_t alignment = memory_alignment();
    const std::int64_t request = memory_size_add(memory_size_add(size, alignment), handle_slot);

    std::lock_guard<std::mutex> lock(host_memory_mutex());
    Suite<PF_HandleSuite2> handles(basic_suite, kPFHandleSuite, kPFHandleSuiteVersion2);
    PF_Handle handle = handles->host_new_handle(static_cast<A_u_longlong>(request));
    if (handle == nullptr) throw std::bad_alloc();
    void* locked = handles->host_lock_handle(handle);
    if (locked == nullptr) {
        // The handle is ours even though it cannot be used: give it back.
        handles->host_dispose_handle(handle);
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(locked);
    const auto start = (address + static_cast<std::uintptr_t>(handle_slot + alignment - 1)) /
                       static_cast<std::uintptr_t>(alignment) * static_cast<std::uintptr_t>(alignment);
    auto* block = reinterpret_cast<unsigned char*>(start);
    *reinterpret_cast<PF_Handle*>(block - handle_slot) = handle;
    memory_hook(block, size);
    return block;
}

void host_free(void* block, const SPBasicSuite* basic_suite) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(host_memory_mutex());
    Suite<PF_HandleSuite2> handles(basic_suite, kPFHandleSuite, kPFHandleSuiteVersion2);
    PF_Handle handle = *reinterpret_cast<PF_Handle*>(static_cast<unsigned char*>(block) - handle_slot);
    handles->host_unlock_handle(handle);
    handles->host_dispose_handle(handle);
}

} // namespace qd::ae

namespace qd {

namespace {

// A block is freed from a destructor, which must not throw; a failure to give
// the memory back (the handle suite gone) is logged instead.
void free_quietly(void* block, const SPBasicSuite* basic_suite) noexcept {
    try {
        ae::host_free(block, basic_suite);
    } catch (const std::exception& e) {
        try {
            std::ostringstream text;
            text << "host memory could not be released: " << e.what() << "\n";
            Log::instance().write(text, 2);
        } catch (...) {
        }
    } catch (...) {
    }
}

// The block behind pointer, allocated with allocate() by the first caller
// while later callers, on any thread, wait and then share it.
template <class Allocate>
void* lazy_block(std::atomic<void*>& pointer, std::mutex& first_touch, Allocate allocate) {
    if (void* block = pointer.load(std::memory_order_acquire)) return block;
    std::lock_guard<std::mutex> lock(first_touch);
    void* block = pointer.load(std::memory_order_relaxed);
    if (block == nullptr) {
        block = allocate();
        pointer.store(block, std::memory_order_release);
    }
    return block;
}

} // namespace

Memory_Cpu_AE_Lazy::Memory_Cpu_AE_Lazy(std::int64_t size, const SPBasicSuite* basic_suite_)
    : basic_suite(basic_suite_), bytes(size) {
    if (size < 0) throw_assert("size >= 0", "ASSERT()", "base/after_effects/after_effects_memory", 15);
}

Memory_Cpu_AE_Lazy::~Memory_Cpu_AE_Lazy() { free_quietly(data_pointer.load(), basic_suite); }

void* Memory_Cpu_AE_Lazy::data() {
    return lazy_block(data_pointer, first_touch, [this] { return ae::host_alloc(bytes, basic_suite); });
}

Memory_2d_Cpu_AE_Lazy::Memory_2d_Cpu_AE_Lazy(std::int64_t width, std::int64_t height,
                                             const SPBasicSuite* basic_suite_)
    : basic_suite(basic_suite_), width_bytes(width), rows(height) {
    if (width < 0 || height < 0)
        throw_assert("width >= 0 && height >= 0", "ASSERT()", "base/after_effects/after_effects_memory", 41);
    row_pitch = memory_size_round_up(width, memory_alignment());
}

Memory_2d_Cpu_AE_Lazy::~Memory_2d_Cpu_AE_Lazy() { free_quietly(data_pointer.load(), basic_suite); }

void* Memory_2d_Cpu_AE_Lazy::data() {
    return lazy_block(data_pointer, first_touch, [this] {
        return ae::host_alloc(memory_size_multiply(rows, row_pitch), basic_suite);
    });
}

} // namespace qd
