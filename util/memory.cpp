// Memory blocks: bounded copies, the unmanaged row view and the mapped pairs.
#include "util/memory.h"

#include <cstring>
#include <limits>
#include <new>

#include "util/assert.h"

namespace qd {

// Checks sizes and moves bytes between blocks. The size functions raise std::bad_alloc on
// overflow, while a copy that does not fit its block raises an assertion before any byte moves.
// The mapped pairs compare the shapes of their two sides at each transfer, not when built, and
// then let the device block do the copying in both directions. The assertions here pass fixed file
// names and line numbers, so reports show those and not the position in this source.
std::int64_t memory_size_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) throw std::bad_alloc();
    return sum;
}

// The builtin detects overflow without performing a signed overflow, which would be undefined
// behaviour.
std::int64_t memory_size_multiply(std::int64_t a, std::int64_t b) {
    std::int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) throw std::bad_alloc();
    return product;
}

// Adds alignment - 1 and divides down: 13 with alignment 8 gives 20 / 8 * 8 = 16, and 16 stays 16.
// The alignment need not be a power of two. A size too near the 64-bit limit raises std::bad_alloc
// in the addition.
std::int64_t memory_size_round_up(std::int64_t size, std::int64_t alignment) {
    const std::int64_t padded = memory_size_add(size, alignment - 1);
    return padded / alignment * alignment;
}

void Memory_Cpu::copy_from(const void* source, std::int64_t bytes) {
    // Must come before the cast to size_t, which would turn a negative count into a huge one.
    if (bytes < 0) throw_assert("size >= 0", "ASSERT()", "./util/memory", 34);
    if (bytes > size())
        throw_assert("size <= this->size()", "copy larger than the memory block", "./util/memory", 34);
    void* own = data();
    // A zero count returns before memmove, which must not be given a null pointer even for no
    // bytes.
    if (source == own || bytes == 0) return;
    // memmove, because the source may overlap this block.
    std::memmove(own, source, static_cast<std::size_t>(bytes));
}

// Mirror of copy_from: the limit is this block's size, and the destination's room is the caller's
// responsibility.
void Memory_Cpu::copy_to(void* destination, std::int64_t bytes) {
    if (bytes < 0) throw_assert("size >= 0", "ASSERT()", "./util/memory", 41);
    if (bytes > size())
        throw_assert("size <= this->size()", "copy larger than the memory block", "./util/memory", 41);
    void* own = data();
    if (destination == own || bytes == 0) return;
    std::memmove(destination, own, static_cast<std::size_t>(bytes));
}

void Memory_2d_Cpu::copy_from(const void* source, std::int64_t width_, std::int64_t height_,
                              std::int64_t) {
    // The shape is tested first, so an oversized request fails even when it names the block's own
    // data.
    if (width_ > width() || height_ > height())
        throw_assert("width <= this->width() && height <= this->height()",
                     "copy larger than the memory block", "./util/memory_2d", 39);
    if (source == data()) return;
    throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", "./util/memory_2d", 39);
}

// Same order as copy_from: shape, then the block's own data, then the assertion for any other
// destination.
void Memory_2d_Cpu::copy_to(void* destination, std::int64_t width_, std::int64_t height_,
                            std::int64_t) {
    if (width_ > width() || height_ > height())
        throw_assert("width <= this->width() && height <= this->height()",
                     "copy larger than the memory block", "./util/memory_2d", 40);
    if (destination == data()) return;
    throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", "./util/memory_2d", 40);
}

Memory_2d_Unmananged::Memory_2d_Unmananged(void* data_, std::int64_t width_, std::int64_t height_,
                                           std::int64_t pitch_)
    : data_pointer(data_), width_bytes(width_), rows(height_), row_pitch(pitch_) {
    // Negative extents fail here. A null pointer is accepted as long as the width or the height is
    // 0.
    if (width_ < 0 || height_ < 0)
        throw_assert("width >= 0 && height >= 0", "ASSERT()", "./util/memory_2d", 52);
    // A missing block behind a non-empty area is memory the owner failed to get.
    if (data_ == nullptr && width_ > 0 && height_ > 0) throw std::bad_alloc();
}

// Shares ownership of both blocks. Neither may be null, since the accessors dereference them
// without a test.
Mapped_Memory::Mapped_Memory(std::shared_ptr<Memory_Cpu> cpu, std::shared_ptr<Memory> device)
    : _mem_cpu(std::move(cpu)), _mem_device(std::move(device)) {}

void* Mapped_Memory::cpu_data() { return _mem_cpu->data(); }
void* Mapped_Memory::device_data() { return _mem_device->data(); }
// Reports the CPU side. It is known to match the device side only once a transfer has checked it.
std::int64_t Mapped_Memory::size() { return _mem_cpu->size(); }

// The device block's own copy_from does the work, so its class decides how the bytes travel.
void Mapped_Memory::upload() {
    if (_mem_cpu->size() != _mem_device->size())
        throw_assert("_mem_cpu->size() == _mem_device->size()",
                     "mapped memory only supports same sized memory chunks", "./util/memory", 139);
    _mem_device->copy_from(_mem_cpu->data(), _mem_cpu->size());
}

// Also runs through the device block, whose copy_to writes into the CPU block's memory.
void Mapped_Memory::download() {
    if (_mem_cpu->size() != _mem_device->size())
        throw_assert("_mem_cpu->size() == _mem_device->size()",
                     "mapped memory only supports same sized memory chunks", "./util/memory", 144);
    _mem_device->copy_to(_mem_cpu->data(), _mem_cpu->size());
}

// Holds shares in both blocks, which must not be null; their shapes are compared in upload and
// download.
Mapped_Memory_2d::Mapped_Memory_2d(std::shared_ptr<Memory_2d_Cpu> cpu, std::shared_ptr<Memory_2d> device)
    : _mem_cpu(std::move(cpu)), _mem_device(std::move(device)) {}

void* Mapped_Memory_2d::cpu_data() { return _mem_cpu->data(); }
void* Mapped_Memory_2d::device_data() { return _mem_device->data(); }
std::int64_t Mapped_Memory_2d::width() { return _mem_cpu->width(); }
std::int64_t Mapped_Memory_2d::height() { return _mem_cpu->height(); }
// The pitches are reported per side because rows may be padded differently. Only width and height
// have to agree.
std::int64_t Mapped_Memory_2d::cpu_pitch() { return _mem_cpu->pitch(); }
std::int64_t Mapped_Memory_2d::device_pitch() { return _mem_device->pitch(); }

namespace {

// Takes the two line numbers as arguments so that upload and download stay distinguishable in the
// reports.
void check_same_shape(Memory_2d& cpu, Memory_2d& device, std::int32_t width_line,
                      std::int32_t height_line) {
    if (cpu.width() != device.width())
        throw_assert("_mem_cpu->width() == _mem_device->width()",
                     "mapped memory only supports same sized memory chunks", "./util/memory_2d",
                     width_line);
    if (cpu.height() != device.height())
        throw_assert("_mem_cpu->height() == _mem_device->height()",
                     "mapped memory only supports same sized memory chunks", "./util/memory_2d",
                     height_line);
}

} // namespace

// The CPU pitch describes the source rows; the device block knows its own. With a Memory_2d_Cpu as
// the device, this succeeds only if both sides share the same data.
void Mapped_Memory_2d::upload() {
    check_same_shape(*_mem_cpu, *_mem_device, 185, 186);
    _mem_device->copy_from(_mem_cpu->data(), _mem_cpu->width(), _mem_cpu->height(), _mem_cpu->pitch());
}

// Here the CPU pitch describes the destination rows.
void Mapped_Memory_2d::download() {
    check_same_shape(*_mem_cpu, *_mem_device, 191, 192);
    _mem_device->copy_to(_mem_cpu->data(), _mem_cpu->width(), _mem_cpu->height(), _mem_cpu->pitch());
}

} // namespace qd
