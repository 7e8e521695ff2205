// How much the host tool holds at once while it reads a picture, renders it
// through a plug-in and writes the result, counted by the allocations
// themselves: a copy of the frame too many shows however small the frame,
// so a picture of a few megabytes stands for the large ones.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <OpenImageIO/imageio.h>

#include "host/tool/picture_files.h"
#include "host/tool/session.h"
#include "tests/test_support.h"
#include "tests/build_paths.h"

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void noted(void* p) {
    if (p == nullptr) return;
    const std::int64_t now = live += static_cast<std::int64_t>(malloc_usable_size(p));
    for (std::int64_t before = peak.load(); now > before && !peak.compare_exchange_weak(before, now);) {
    }
}

void released(void* p) {
    if (p != nullptr) live -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    noted(p);
    return p;
}

void* allocate(std::size_t n, std::align_val_t alignment) {
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), static_cast<std::size_t>(alignment)), n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    noted(p);
    return p;
}

template <class... A>
void* allocate_or_null(A... a) noexcept {
    try {
        return allocate(a...);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Every allocation of the process goes through these, the plug-in's too.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate_or_null(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(n, a);
}
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { released(p); }

namespace {

// The most held at once since it was made, above what was held then, in
// frames.
class Peak {
public:
    explicit Peak(std::int64_t frame_bytes) : frame(static_cast<double>(frame_bytes)), start(live.load()) {
        peak.store(start);
    }
    double frames() const { return static_cast<double>(peak.load() - start) / frame; }

private:
    double frame;
    std::int64_t start;
};

// Tall and narrow: the image libraries' own buffers, a strip of rows at a
// time, stay a small part of the frame.
constexpr std::int64_t width = 128;
constexpr std::int64_t height = 4096;
constexpr std::int64_t frame = width * height * 4 * static_cast<std::int64_t>(sizeof(float));

qdh::Picture ramp() {
    qdh::Picture p(width, height);
    for (std::size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<float>(i % 1000) / 1000.0f;
    return p;
}

TEST(ToolMemory, ReadingAPictureHoldsLittleMoreThanThePicture) {
    // OpenEXR's reader keeps two blocks of rows for each of its threads,
    // one thread per core by default: the count is held here so that what
    // is measured is the tool's own copies, the same on any machine.
    OIIO::attribute("exr_threads", 4);
    qd_test::Temp_Dir dir;
    for (const auto& [name, bits] : {std::pair{"in.exr", 32}, std::pair{"in.tif", 16}, std::pair{"in.png", 8}}) {
        const std::string path = (dir.path() / name).string();
        qdh::tool::write_picture(ramp(), path, bits);
        const Peak peak(frame);
        const qdh::Picture picture = qdh::tool::read_picture(path);
        ASSERT_EQ(picture.height, height);
        EXPECT_LT(peak.frames(), 1.25) << name;
    }
}

TEST(ToolMemory, WritingAPictureHoldsNoCopyOfIt) {
    qd_test::Temp_Dir dir;
    const qdh::Picture picture = ramp();
    for (const auto& [name, bits] : {std::pair{"out.exr", 32}, std::pair{"out.tif", 16}, std::pair{"out.png", 8}}) {
        const Peak peak(frame);
        qdh::tool::write_picture(picture, (dir.path() / name).string(), bits);
        EXPECT_LT(peak.frames(), 0.5) << name;
    }
}

TEST(ToolMemory, ARenderHoldsTheInputOrTheResultBesideTheOutputWorldOnly) {
    // No blur: what is counted is the host's, not the plug-in's working
    // memory.
    qdh::tool::Session session(qd_build::e2e_plugin, qdh::App::after_effects);
    session.set("radius", "0");
    for (int depth : {32, 8}) {
        qdh::Picture input = ramp();
        // The input, handed over, is freed once its world is made; the
        // world goes before the output world is read back.
        const Peak peak(frame);
        const qdh::Picture result = session.render(std::move(input), depth);
        ASSERT_EQ(result.height, height);
        EXPECT_LT(peak.frames(), 1.25) << depth;
    }
}

} // namespace
