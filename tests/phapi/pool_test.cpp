/*
 * Exercises a fixed pool that works as a stack: AlignedBufGet places a block right after the
 * newest live one, and AlignedBufFree drops the newest, also when handed null. Callers therefore
 * have to release in reverse order. A request fails when 13 blocks are live or when too few bytes
 * are left; after Register() this raises, before it the pool logs a line and answers null.
 */
#include <vector>

#include "PhapiFixture.h"

namespace phapi_test {
namespace {

// Adding LM_POOL_ALIGN - 1 before the integer division rounds up and leaves exact multiples alone:
// 441 becomes 444 / 4 * 4 = 444 at a word of 4, and 448 / 8 * 8 = 448 at 8.
std::size_t RoundUp(std::size_t n) { return (n + LM_POOL_ALIGN - 1) / LM_POOL_ALIGN * LM_POOL_ALIGN; }

std::size_t Offset(void* p) { return static_cast<std::size_t>(static_cast<u8*>(p) - LM_Phapi::PoolStart()); }

TEST_F(PhapiTest, PoolBoundariesRoundUpToTheMachineWord) {
    void* a = LM_Phapi::AlignedBufGet(441);
    void* b = LM_Phapi::AlignedBufGet(1);
    void* c = LM_Phapi::AlignedBufGet(0);
    void* d = LM_Phapi::AlignedBufGet(0);
    EXPECT_EQ(Offset(a), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % LM_POOL_ALIGN, 0u);
    EXPECT_EQ(Offset(b), RoundUp(441));
    EXPECT_EQ(Offset(c), RoundUp(RoundUp(441) + 1));
    // A size of 0 counts as 1.
    EXPECT_EQ(Offset(d), Offset(c) + LM_POOL_ALIGN);
    if (LM_POOL_ALIGN == 4) {
        EXPECT_EQ(Offset(b), 444u);
        EXPECT_EQ(Offset(c), 448u);
        EXPECT_EQ(LM_POOL_BYTES, 14336u);
    } else {
        EXPECT_EQ(Offset(b), 448u);
        EXPECT_EQ(Offset(c), 456u);
        EXPECT_EQ(LM_POOL_BYTES, 28672u);
    }
}

TEST_F(PhapiTest, PoolReleasesTheNewestAllocation) {
    void* a = LM_Phapi::AlignedBufGet(100);
    void* b = LM_Phapi::AlignedBufGet(100);
    LM_Phapi::AlignedBufFree(b);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), b);
    // The two nulls release the 8-byte block and then a, which empties the pool.
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    LM_Phapi::AlignedBufFree(nullptr);  // more releases than allocations
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), a);
}

TEST_F(PhapiTest, FourteenthLiveAllocationRaises31) {
    Register();
    // Rounded up, these take under 2,000 bytes, so the next request can only fail on the count.
    const u32 sizes[] = {0, 1, 3, 100, 441, 7, 1000, 2, 64, 5, 300, 9, 1};
    for (u32 size : sizes) ASSERT_NE(LM_Phapi::AlignedBufGet(size), nullptr);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 13u);
    const Raise r = RaiseOf([] { LM_Phapi::AlignedBufGet(1); });
    EXPECT_EQ(r.code, ERR_POOL_EXHAUSTED);
    EXPECT_EQ(r.message, "too many elements allocated");
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 13u);
    // Space is free again after one release.
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_NE(LM_Phapi::AlignedBufGet(1), nullptr);
}

TEST_F(PhapiTest, PoolFillsExactlyAndRefusesOneByteMore) {
    Register();
    void* all = LM_Phapi::AlignedBufGet(LM_POOL_BYTES);
    EXPECT_EQ(Offset(all), 0u);
    Raise r = RaiseOf([] { LM_Phapi::AlignedBufGet(0); });
    EXPECT_EQ(r.code, ERR_POOL_EXHAUSTED);
    EXPECT_EQ(r.message, "unable to alloc 1 bytes");
    LM_Phapi::AlignedBufFree(all);

    r = RaiseOf([] { LM_Phapi::AlignedBufGet(LM_POOL_BYTES + 1); });
    EXPECT_EQ(r.message, "unable to alloc " + std::to_string(LM_POOL_BYTES + 1) + " bytes");
    // Rounded up in 32 bits this size would wrap to 0 and seem to fit; it has to be refused, with
    // the size reported as asked.
    r = RaiseOf([] { LM_Phapi::AlignedBufGet(0xFFFFFFFFu); });
    EXPECT_EQ(r.message, "unable to alloc 4294967295 bytes");
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);

    // Leaves two words, which the next request must get in full: the last byte of the pool is
    // usable.
    LM_Phapi::AlignedBufGet(LM_POOL_BYTES - 2 * LM_POOL_ALIGN);
    EXPECT_NE(LM_Phapi::AlignedBufGet(2 * LM_POOL_ALIGN), nullptr);
}

TEST_F(PhapiTest, PoolBeforeTheHandShakeLogsAndAnswersNull) {
    for (u32 i = 0; i < LM_POOL_MAX_ELEMENTS; ++i) LM_Phapi::AlignedBufGet(4);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    // One release takes the count below its limit, so the next refusal comes from the size and
    // gives the other message.
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(LM_POOL_BYTES), nullptr);
    const std::vector<std::string> lines = DebugLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Error at LM_Phapi.cpp line ", 0), 0u);
    EXPECT_NE(lines[0].find(": too many elements allocated"), std::string::npos);
    EXPECT_NE(lines[1].find(": unable to alloc " + std::to_string(LM_POOL_BYTES) + " bytes"), std::string::npos);
}

}  // namespace
}  // namespace phapi_test
