// A CPU render context over heap memory and a real worker pool, for the
// kernel tests and benchmarks: no host is needed to run kernels.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/after_effects/parallel_for.h"
#include "base/after_effects/render_context.h"
#include "base/system_paths.h"
#include "kernels/layer.h"
#include "util/assert.h"
#include "util/memory.h"
#include "util/thread_pool.h"
#include "util/timing_table.h"

namespace qd_test {

// A 2-D heap block whose rows start on 64-byte boundaries, with optional
// extra padding per row so that kernels meet rows longer than their pixels.
class Heap_Memory_2d : public qd::Memory_2d_Cpu {
public:
    Heap_Memory_2d(std::int64_t width, std::int64_t height, std::int64_t padding, bool fill = true)
        : width_bytes(width), rows(height), row_pitch(((width + 63) / 64) * 64 + padding) {
        QD_ASSERT(width >= 0 && height >= 0);
        const std::size_t bytes = static_cast<std::size_t>(row_pitch * rows);
        block = static_cast<unsigned char*>(std::aligned_alloc(64, bytes < 64 ? 64 : (bytes + 63) / 64 * 64));
        if (block == nullptr) throw std::bad_alloc();
        // A recognisable fill, so that an unwritten pixel shows.
        if (fill) std::memset(block, 0xcd, bytes);
    }
    ~Heap_Memory_2d() override { std::free(block); }
    void* data() override { return block; }
    std::int64_t width() override { return width_bytes; }
    std::int64_t height() override { return rows; }
    std::int64_t pitch() override { return row_pitch; }

private:
    unsigned char* block;
    std::int64_t width_bytes;
    std::int64_t rows;
    std::int64_t row_pitch;
};

// A 1-D heap block.
class Heap_Memory : public qd::Memory_Cpu {
public:
    explicit Heap_Memory(std::int64_t size) : bytes(static_cast<std::size_t>(size < 0 ? 0 : size) + 64) {
        QD_ASSERT(size >= 0);
        length = size;
    }
    void* data() override {
        void* p = bytes.data();
        std::size_t space = bytes.size();
        return std::align(64, 1, p, space);
    }
    std::int64_t size() override { return length; }

private:
    std::vector<unsigned char> bytes;
    std::int64_t length = 0;
};

// Owns what a render context refers to: the pool, the stop flag and the
// timing table. Build it on the thread that runs the kernels.
class Cpu_Render {
public:
    Cpu_Render() : owner(std::this_thread::get_id()) {}

    qd::Render_Context context() {
        qd::Render_Context rc;
        rc.pipeline = [] { return qd::QD_Render_Pipeline::Cpu; };
        rc.allocate = [this](long bytes) {
            ++allocations;
            auto block = std::make_shared<Heap_Memory>(bytes);
            return std::make_shared<qd::Mapped_Memory>(block, block);
        };
        rc.allocate_2d = [this](long width, long height) {
            ++allocations;
            auto block = std::make_shared<Heap_Memory_2d>(width, height, row_padding, fill_blocks);
            return std::make_shared<qd::Mapped_Memory_2d>(block, block);
        };
        rc.abort_check = [this] {
            ++abort_checks;
            if (std::this_thread::get_id() == owner) {
                if (stop_after >= 0 && owner_checks++ >= stop_after) {
                    abort_flag = true;
                    throw qd::Exception_Abort();
                }
            } else if (abort_flag) {
                throw qd::Exception_Abort();
            }
        };
        rc.thread_count = [this](long requested) {
            return threads > 0 ? (requested < 1 || requested > threads ? threads : requested)
                               : qd::num_threads(requested);
        };
        rc.iterate = [this](long count, std::function<void(const qd::Iteration&)> job) {
            if (threads > 0) {
                if (pool.worker_count() != threads) pool.resize(threads);
                abort_flag = false;
                pool.run(count, std::move(job));
                abort_flag = false;
            } else {
                qd::ae::parallel_for(count, pool, std::move(job), abort_flag);
            }
        };
        rc.timing_mark = [](std::string) {};
        rc.timing_entry = [this](std::string name, long workload) {
            return table.scope(name + " (Cpu)", workload, nullptr, 0.0);
        };
        rc.timing_section = [](std::string) {
            return std::shared_ptr<qd::Timing_Table::Scope_Section>();
        };
        return rc;
    }

    // Workers of the pool; 0 takes the hardware threads.
    long threads = 0;
    // Extra bytes at the end of every row of the blocks handed out.
    std::int64_t row_padding = 0;
    // Whether new blocks are filled with a pattern (off for benchmarks).
    bool fill_blocks = true;
    // The owner's check numbered stop_after (0 = the first) asks to stop.
    std::int64_t stop_after = -1;

    std::atomic<std::int64_t> abort_checks{0};
    std::atomic<std::int64_t> allocations{0};
    qd::Timing_Table table;
    qd::ThreadPool pool;

private:
    std::thread::id owner;
    std::int64_t owner_checks = 0;
    std::atomic<bool> abort_flag{false};
};

// An image of pixels (or plane values) of one layer type in its own memory,
// with rows longer than their pixels.
template <class L>
class Image {
public:
    using Core = typename L::core_type;

    Image(std::int64_t width, std::int64_t height, std::int64_t padding_bytes = 24)
        : pitch(width * L::pixel_size + padding_bytes),
          bytes(static_cast<std::size_t>(pitch * height), 0xcd) {
        view.width = width;
        view.height = height;
        view.data = reinterpret_cast<Core*>(bytes.data());
        view.row_bytes = pitch;
    }
    Image(const Image& other) : pitch(other.pitch), bytes(other.bytes), view(other.view) {
        view.data = reinterpret_cast<Core*>(bytes.data());
    }
    Image& operator=(const Image&) = delete;

    Core& operator()(std::int64_t x, std::int64_t y) { return view.pixel(x, y); }
    const Core& operator()(std::int64_t x, std::int64_t y) const { return view.pixel(x, y); }
    // The bytes of the pixels only (padding left out), for exact comparisons.
    std::vector<unsigned char> pixel_bytes() const {
        std::vector<unsigned char> out;
        for (std::int64_t y = 0; y < view.height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(view.row(y));
            out.insert(out.end(), row, row + view.width * L::pixel_size);
        }
        return out;
    }

    std::int64_t pitch;
    std::vector<unsigned char> bytes;
    L view;
};

} // namespace qd_test
