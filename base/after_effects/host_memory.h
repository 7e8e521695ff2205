// Host memory for the plug-in: blocks carved from host handles, and the lazy
// 1-D and 2-D blocks that take their memory on first access.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdk/ae_types.h"
#include "util/memory.h"

namespace qd::ae {

// A block of size bytes, aligned to memory_alignment(), from a host handle
// ("PF Handle Suite" v2). Throws std::bad_alloc when the host has no memory
// left or the request does not fit.
void* host_alloc(long size, const SPBasicSuite* basic_suite);
// Unlocks and disposes of the handle behind block; null frees nothing.
void host_free(void* block, const SPBasicSuite* basic_suite);

} // namespace qd::ae

namespace qd {

// A 1-D block of host memory, allocated on the first data() call. Worker
// threads may make that first call at once: one of them allocates while the
// others wait, and all get the same block. After a failed allocation the
// block stays empty and the next call tries again.
class Memory_Cpu_AE_Lazy : public Memory_Cpu {
public:
    Memory_Cpu_AE_Lazy(std::int64_t size, const SPBasicSuite* basic_suite);
    ~Memory_Cpu_AE_Lazy() override;
    Memory_Cpu_AE_Lazy(const Memory_Cpu_AE_Lazy&) = delete;
    Memory_Cpu_AE_Lazy& operator=(const Memory_Cpu_AE_Lazy&) = delete;
    void* data() override;
    std::int64_t size() override { return bytes; }

private:
    const SPBasicSuite* basic_suite;
    std::atomic<void*> data_pointer{nullptr};
    std::int64_t bytes;
    std::mutex first_touch;
};

// A 2-D block of host memory whose rows start on memory_alignment()
// boundaries; allocated on the first data() call, which several threads may
// make at once, as for the 1-D block.
class Memory_2d_Cpu_AE_Lazy : public Memory_2d_Cpu {
public:
    Memory_2d_Cpu_AE_Lazy(std::int64_t width, std::int64_t height, const SPBasicSuite* basic_suite);
    ~Memory_2d_Cpu_AE_Lazy() override;
    Memory_2d_Cpu_AE_Lazy(const Memory_2d_Cpu_AE_Lazy&) = delete;
    Memory_2d_Cpu_AE_Lazy& operator=(const Memory_2d_Cpu_AE_Lazy&) = delete;
    void* data() override;
    std::int64_t width() override { return width_bytes; }
    std::int64_t height() override { return rows; }
    std::int64_t pitch() override { return row_pitch; }

private:
    const SPBasicSuite* basic_suite;
    std::atomic<void*> data_pointer{nullptr};
    std::int64_t width_bytes;
    std::int64_t rows;
    std::int64_t row_pitch;
    std::mutex first_touch;
};

} // namespace qd
