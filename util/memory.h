// Memory blocks of the framework: 1-D and 2-D blocks, a view on rows that
// somebody else owns, and the mapped pairs (CPU side and device side).
#pragma once

#include <cstdint>
#include <memory>

namespace qd {

// Size arithmetic for memory requests: a result that does not fit a signed
// 64-bit byte count is a request no allocator can serve, so it raises
// std::bad_alloc. Negative operands are left to the callers' own checks.
std::int64_t memory_size_add(std::int64_t a, std::int64_t b);
std::int64_t memory_size_multiply(std::int64_t a, std::int64_t b);
// size rounded up to the next multiple of alignment (> 0).
std::int64_t memory_size_round_up(std::int64_t size, std::int64_t alignment);

class Memory {
public:
    virtual ~Memory() = default;
    virtual void* data() = 0;
    virtual std::int64_t size() = 0;
    virtual void copy_from(const void* source, std::int64_t size) = 0;
    virtual void copy_to(void* destination, std::int64_t size) = 0;
};

// A block in CPU memory. Copies never reach past the block: a byte count
// above size() is an assertion failure.
class Memory_Cpu : public Memory {
public:
    void copy_from(const void* source, std::int64_t size) override;
    void copy_to(void* destination, std::int64_t size) override;
};

class Memory_2d {
public:
    virtual ~Memory_2d() = default;
    virtual void* data() = 0;
    virtual std::int64_t width() = 0;  // bytes per row holding data
    virtual std::int64_t height() = 0; // rows
    virtual std::int64_t pitch() = 0;  // bytes from one row start to the next
    virtual void copy_from(const void* source, std::int64_t width, std::int64_t height,
                           std::int64_t source_pitch) = 0;
    virtual void copy_to(void* destination, std::int64_t width, std::int64_t height,
                         std::int64_t destination_pitch) = 0;
};

// 2-D CPU block; only a copy onto its own data (nothing to do) is supported.
class Memory_2d_Cpu : public Memory_2d {
public:
    void copy_from(const void* source, std::int64_t width, std::int64_t height,
                   std::int64_t source_pitch) override;
    void copy_to(void* destination, std::int64_t width, std::int64_t height,
                 std::int64_t destination_pitch) override;
};

// Rows that somebody else owns (a layer the host lent); frees nothing.
class Memory_2d_Unmananged : public Memory_2d_Cpu {
public:
    Memory_2d_Unmananged(void* data, std::int64_t width, std::int64_t height, std::int64_t pitch);
    void* data() override { return data_pointer; }
    std::int64_t width() override { return width_bytes; }
    std::int64_t height() override { return rows; }
    std::int64_t pitch() override { return row_pitch; }

private:
    void* data_pointer;
    std::int64_t width_bytes;
    std::int64_t rows;
    std::int64_t row_pitch;
};

// A CPU block and a device block of equal size held together.
class Mapped_Memory {
public:
    Mapped_Memory(std::shared_ptr<Memory_Cpu> cpu, std::shared_ptr<Memory> device);
    virtual ~Mapped_Memory() = default;
    virtual void* cpu_data();
    virtual void* device_data();
    virtual std::int64_t size();
    virtual void upload();
    virtual void download();

    std::shared_ptr<Memory_Cpu> _mem_cpu;
    std::shared_ptr<Memory> _mem_device;
};

class Mapped_Memory_2d {
public:
    Mapped_Memory_2d(std::shared_ptr<Memory_2d_Cpu> cpu, std::shared_ptr<Memory_2d> device);
    virtual ~Mapped_Memory_2d() = default;
    virtual void* cpu_data();
    virtual void* device_data();
    virtual std::int64_t width();
    virtual std::int64_t height();
    virtual std::int64_t cpu_pitch();
    virtual std::int64_t device_pitch();
    virtual void upload();
    virtual void download();

    std::shared_ptr<Memory_2d_Cpu> _mem_cpu;
    std::shared_ptr<Memory_2d> _mem_device;
};

} // namespace qd
