// Memory blocks: bounded copies, the unmanaged view, the mapped pairs and the
// checked size arithmetic.
#include "util/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "util/assert.h"
#include "util/log.h"

namespace {

// A plain CPU block over a vector, for the copies of the base class.
class Vector_Block : public qd::Memory_Cpu {
public:
    // The fill value lets a test tell untouched bytes from copied ones.
    explicit Vector_Block(std::size_t size, unsigned char fill = 0) : bytes(size, fill) {}
    void* data() override { return bytes.data(); }
    std::int64_t size() override { return static_cast<std::int64_t>(bytes.size()); }
    std::vector<unsigned char> bytes;
};

// A 2D CPU block whose rows start p bytes apart, of which w bytes are used. Ten by three with
// pitch 64 occupies 192 bytes.
class Rows_Block : public qd::Memory_2d_Cpu {
public:
    // bytes is declared before w_, h_ and p_ and so is initialised first; its size must come from
    // the parameters, not from the members.
    Rows_Block(std::int64_t w, std::int64_t h, std::int64_t p)
        : bytes(static_cast<std::size_t>(p * h)), w_(w), h_(h), p_(p) {}
    void* data() override { return bytes.data(); }
    std::int64_t width() override { return w_; }
    std::int64_t height() override { return h_; }
    std::int64_t pitch() override { return p_; }
    std::vector<unsigned char> bytes;
    std::int64_t w_, h_, p_;
};

// The log is shared by the whole process. Clearing it before each test means that log_mentions()
// finds only messages this test caused.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { qd::Log::instance().reset(); }
    // Searches for a part of a line, so callers can leave out whatever surrounds the failed
    // condition and its place.
    static bool log_mentions(const std::string& text) {
        for (const auto& line : qd::Log::instance().kept_lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(MemoryTest, CopiesInAndOutOfACpuBlockMoveTheBytes) {
    Vector_Block block(8);
    const unsigned char source[5] = {1, 2, 3, 4, 5};
    block.copy_from(source, 5);
    EXPECT_EQ(block.bytes, (std::vector<unsigned char>{1, 2, 3, 4, 5, 0, 0, 0}));
    unsigned char out[8] = {};
    block.copy_to(out, 8);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(out[7], 0);
}

TEST_F(MemoryTest, CopyingABlockOntoItselfDoesNothing) {
    Vector_Block block(4, 7);
    block.copy_from(block.data(), 4);
    block.copy_to(block.data(), 4);
    EXPECT_EQ(block.bytes, (std::vector<unsigned char>{7, 7, 7, 7}));
}

TEST_F(MemoryTest, ANegativeByteCountFailsTheSizeAssertionWithItsLine) {
    struct Case {
        bool into;
        // The place is part of the logged message and is compared as text, so it has to agree with
        // what the assertion reports, number included.
        const char* where;
    } cases[] = {{true, "./util/memory line 34"}, {false, "./util/memory line 41"}};
    for (const auto& c : cases) {
        // Removes the previous case's message, so a match must come from this copy.
        qd::Log::instance().reset();
        Vector_Block block(4);
        unsigned char other[4] = {};
        if (c.into)
            EXPECT_THROW(block.copy_from(other, -1), qd::Exception_Assert);
        else
            EXPECT_THROW(block.copy_to(other, -1), qd::Exception_Assert);
        EXPECT_TRUE(log_mentions(std::string("(size >= 0) in ") + c.where)) << c.where;
    }
}

TEST_F(MemoryTest, ACopyLargerThanTheBlockIsRefusedBeforeAnyByteMoves) {
    Vector_Block block(4, 9);
    std::vector<unsigned char> other(16, 1);
    // Five bytes do not fit into four. The nines checked next show that the first four were not
    // copied before the refusal.
    EXPECT_THROW(block.copy_from(other.data(), 5), qd::Exception_Assert);
    EXPECT_EQ(block.bytes, (std::vector<unsigned char>{9, 9, 9, 9}));
    EXPECT_THROW(block.copy_to(other.data(), 16), qd::Exception_Assert);
    EXPECT_EQ(other, std::vector<unsigned char>(16, 1));
}

TEST_F(MemoryTest, A2dCpuBlockCopiesOnlyOntoItsOwnData) {
    Rows_Block rows(10, 3, 64);
    // Passing the block's own pointer is accepted as nothing to do; with another pointer the same
    // call throws.
    rows.copy_from(rows.data(), 10, 3, 64);
    rows.copy_to(rows.data(), 10, 3, 64);
    // Larger than the 192 bytes the calls describe, so the buffer's size is no reason for the
    // refusal.
    std::vector<unsigned char> other(640);
    struct Case {
        bool into;
        const char* where;
    } cases[] = {{true, "./util/memory_2d line 39"}, {false, "./util/memory_2d line 40"}};
    for (const auto& c : cases) {
        qd::Log::instance().reset();
        if (c.into)
            EXPECT_THROW(rows.copy_from(other.data(), 10, 3, 64), qd::Exception_Assert);
        else
            EXPECT_THROW(rows.copy_to(other.data(), 10, 3, 64), qd::Exception_Assert);
        EXPECT_TRUE(log_mentions(std::string("(ASSERT_INCOMPLETE) in ") + c.where)) << c.where;
    }
}

TEST_F(MemoryTest, A2dCopyBeyondTheBlocksRowsOrWidthIsRefused) {
    Rows_Block rows(10, 3, 64);
    // Even the block's own pointer does not get past the bounds: width 11 exceeds 10 here, and
    // height 4 exceeds 3 in the next call.
    EXPECT_THROW(rows.copy_from(rows.data(), 11, 3, 64), qd::Exception_Assert);
    EXPECT_THROW(rows.copy_to(rows.data(), 10, 4, 64), qd::Exception_Assert);
}

TEST_F(MemoryTest, AnUnmanagedViewKeepsWhatItWasGivenAndFreesNothing) {
    std::vector<unsigned char> rows(3 * 32);
    {
        // The view ends with the inner braces while the vector still owns the bytes, so a view
        // that freed them would break the vector.
        qd::Memory_2d_Unmananged view(rows.data(), 20, 3, 32);
        EXPECT_EQ(view.data(), rows.data());
        EXPECT_EQ(view.width(), 20);
        EXPECT_EQ(view.height(), 3);
        EXPECT_EQ(view.pitch(), 32);
    }
    rows[0] = 1; // still ours
    // A null pointer is accepted when either dimension is 0, because there is no byte to view.
    EXPECT_NO_THROW(qd::Memory_2d_Unmananged(nullptr, 0, 5, 0));
    EXPECT_NO_THROW(qd::Memory_2d_Unmananged(nullptr, 5, 0, 0));
}

TEST_F(MemoryTest, AnUnmanagedViewRefusesNegativeSizesAndAMissingBlock) {
    EXPECT_THROW(qd::Memory_2d_Unmananged(nullptr, -1, 2, 0), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions("(width >= 0 && height >= 0) in ./util/memory_2d line 52"));
    // The sizes are valid here, so the missing block is reported as out of memory and not as a
    // failed assertion.
    EXPECT_THROW(qd::Memory_2d_Unmananged(nullptr, 1, 1, 4), std::bad_alloc);
}

TEST_F(MemoryTest, AMappedPairOfOneBlockTransfersNothing) {
    auto block = std::make_shared<Vector_Block>(16, 3);
    // Both sides share one block, so each transfer is a copy of a block onto itself and leaves the
    // bytes alone.
    qd::Mapped_Memory mapped(block, block);
    EXPECT_EQ(mapped.cpu_data(), mapped.device_data());
    EXPECT_EQ(mapped.size(), 16);
    mapped.upload();
    mapped.download();
    EXPECT_EQ(block->bytes, std::vector<unsigned char>(16, 3));
}

TEST_F(MemoryTest, AMappedPairCopiesBetweenDifferentSidesOfEqualSize) {
    auto cpu = std::make_shared<Vector_Block>(4, 1);
    // The sides start with different fills, so the result shows the direction: upload() carries
    // the CPU's ones to the device.
    auto device = std::make_shared<Vector_Block>(4, 2);
    qd::Mapped_Memory mapped(cpu, device);
    mapped.upload();
    EXPECT_EQ(device->bytes, std::vector<unsigned char>(4, 1));
    // After the upload both sides are equal. Fresh fives on the device make the download visible.
    device->bytes.assign(4, 5);
    mapped.download();
    EXPECT_EQ(cpu->bytes, std::vector<unsigned char>(4, 5));
}

TEST_F(MemoryTest, MappedPairsOfUnequalSizeRefuseBothTransfers) {
    qd::Mapped_Memory mapped(std::make_shared<Vector_Block>(100), std::make_shared<Vector_Block>(200));
    EXPECT_THROW(mapped.upload(), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions("(_mem_cpu->size() == _mem_device->size()) in ./util/memory line 139. "
                             "mapped memory only supports same sized memory chunks"));
    // Drops the message of the failed upload, so the next check can only find the one from
    // download().
    qd::Log::instance().reset();
    EXPECT_THROW(mapped.download(), qd::Exception_Assert);
    EXPECT_TRUE(log_mentions("./util/memory line 144"));
}

// The CPU side is always 10 by 3 and the case sets the device side. With 11 by 4 both dimensions
// differ, yet the width message is expected, which proves the order; 10 by 4 passes the width test
// and fails on the height.
TEST_F(MemoryTest, Mapped2dPairsTestWidthsFirstThenHeights) {
    struct Case {
        std::int64_t w, h;
        bool upload;
        const char* expected;
    } cases[] = {
        {11, 3, true, "(_mem_cpu->width() == _mem_device->width()) in ./util/memory_2d line 185"},
        {10, 4, true, "(_mem_cpu->height() == _mem_device->height()) in ./util/memory_2d line 186"},
        {11, 4, false, "(_mem_cpu->width() == _mem_device->width()) in ./util/memory_2d line 191"},
        {10, 4, false, "(_mem_cpu->height() == _mem_device->height()) in ./util/memory_2d line 192"},
    };
    for (const auto& c : cases) {
        qd::Log::instance().reset();
        qd::Mapped_Memory_2d mapped(std::make_shared<Rows_Block>(10, 3, 64),
                                    std::make_shared<Rows_Block>(c.w, c.h, 64));
        if (c.upload)
            EXPECT_THROW(mapped.upload(), qd::Exception_Assert);
        else
            EXPECT_THROW(mapped.download(), qd::Exception_Assert);
        EXPECT_TRUE(log_mentions(c.expected)) << c.expected;
    }
}

TEST_F(MemoryTest, AMapped2dPairReportsTheCpuSidesShapeAndBothPitches) {
    auto cpu = std::make_shared<Rows_Block>(10, 3, 64);
    // Only the pitch differs from the CPU side. Each side keeps its own pitch, while width and
    // height are reported once for the pair.
    auto device = std::make_shared<Rows_Block>(10, 3, 128);
    qd::Mapped_Memory_2d mapped(cpu, cpu);
    EXPECT_EQ(mapped.width(), 10);
    EXPECT_EQ(mapped.height(), 3);
    EXPECT_EQ(mapped.cpu_pitch(), 64);
    mapped.upload(); // own data: nothing to do
    qd::Mapped_Memory_2d other(cpu, device);
    EXPECT_EQ(other.device_pitch(), 128);
    EXPECT_EQ(other.device_data(), device->data());
}

TEST(MemorySize, ArithmeticThatWouldOverflowIsOutOfMemory) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(qd::memory_size_add(40, 2), 42);
    EXPECT_EQ(qd::memory_size_multiply(3, 64), 192);
    EXPECT_THROW(qd::memory_size_add(max, 1), std::bad_alloc);
    // max / 2 + 1 is 2^62, and twice that is 2^63, one more than the largest value.
    EXPECT_THROW(qd::memory_size_multiply(max / 2 + 1, 2), std::bad_alloc);
    // The size itself fits, but the next multiple of 64 above it is 2^63, so it is the rounding
    // that overflows.
    EXPECT_THROW(qd::memory_size_round_up(max - 10, 64), std::bad_alloc);
}

TEST(MemorySize, RoundingUpGoesToTheNextMultiple) {
    struct Case {
        std::int64_t size, expected;
    } cases[] = {{0, 0}, {1, 64}, {63, 64}, {64, 64}, {65, 128}, {129, 192}};
    for (const auto& c : cases) EXPECT_EQ(qd::memory_size_round_up(c.size, 64), c.expected) << c.size;
}

} // namespace
