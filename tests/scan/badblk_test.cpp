// The scheme's own mark styles, and the writes into bad blocks: new marks,
// the zero fills, the marks of scheme 88 and the one-socket page they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define SPY_SCHEME_NO_REGISTER
#include "scan/SpyScheme.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

namespace {

constexpr u32 kMarkByte = 2048;

void UseSpy(EngineJob& job) { job.Option("Bad block handling type", spy::kSpyId); }

void PokeMark(EngineJob& job, int dut, u32 block, u32 page) {
    std::vector<u8> p(enginetest::kPageBytes, 0xFF);
    p[kMarkByte] = 0x00;
    job.Chip(dut)->SetPageBytes(block, page, p.data());
}

u64 Programs(EngineJob& job, int dut) { return job.Chip(dut)->Counters().programs; }

void CallEngine(EngineJob& job, const char* name, void (StdNand::*op)()) {
    job.CallFn(name, [&job, op] {
        (job.Engine()->*op)();
        return 0u;
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// The scheme's mark styles

// Table style: the engine reads the scheme's table pages on every socket and
// takes the scheme's info instead of scanning marks itself. A table page
// outside the chip is never read; bits 4-7 of the scheme's info are dropped.
TEST(SchemeStyle, TablePagesFeedTheSchemesInfo) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().queryStyle = BadBlockMgr::BBMARK_TABLE;
    spy::Cfg().tablePages = {{3, 0}, {5000, 0}, {4, 1}};
    spy::Cfg().tableBlock = 20;
    job.Option("bad block detection", 2);
    job.FactoryBad(0, {9});
    job.Start();
    PokeMark(job, 2, 4, 1);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    ASSERT_EQ(spy::Cfg().tableMarks.size(), 2u);
    // An 8-bit chip's byte comes in the low half of each word.
    std::vector<u16> low;
    for (u16 w : spy::Cfg().tableMarks[1]) low.push_back(w & 0xFF);
    EXPECT_EQ(low, (std::vector<u16>{0xFF, 0xFF, 0x00, 0xFF}));
    const u8* info = job.Engine()->PrimaryBadBlockInfo();
    EXPECT_EQ(info[20], 0x4);
    EXPECT_EQ(info[21], 0x0);
    EXPECT_EQ(info[9], 0x0);
    EXPECT_EQ(job.Failed(), 0x0);
}

// "bad block detection" 2: when the scheme's style gives no info the engine
// scans the marks itself.
TEST(SchemeStyle, FallsBackToTheEngineScan) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().queryStyle = BadBlockMgr::BBMARK_PAGECHECK;
    job.Option("bad block detection", 2);
    job.FactoryBad(0, {9});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_TRUE(job.LogHas("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[9], 0x1);
    EXPECT_EQ(job.Failed(), 0x0);
}

// ---------------------------------------------------------------------------
// Writes into bad blocks

// A listed block already bad at the scan is not written again; with no mark
// pages nothing is written at all.
TEST(NewBadBlocks, OnlyNewBlocksGetTheirMarkPages) {
    EngineJob job;
    UseSpy(job);
    job.FactoryBad(0, {7});
    spy::Cfg().markBadResult = 0;
    spy::Cfg().markPages = 3;
    spy::Cfg().newBad[0] = {7, 60};
    job.Run({"Initialize", "PowerUp"});
    CallEngine(job, "WriteNewBadBlocks", &StdNand::WriteNewBadBlocks);
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Chip(0)->PageProgramCount(7, 0), 0u);
    for (u32 p = 0; p < 3; ++p) EXPECT_EQ(job.Chip(0)->PageBytes(60, p)[kMarkByte], 0x00) << p;
    EXPECT_TRUE(job.Chip(0)->PageErased(60, 3));
    EXPECT_EQ(Programs(job, 0), 3u);
    for (int d = 1; d < 4; ++d) EXPECT_EQ(Programs(job, d), 0u) << d;
}

TEST(NewBadBlocks, NoMarkPagesWritesNothing) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().markBadResult = 0;
    spy::Cfg().markPages = 0;
    spy::Cfg().newBad[2] = {60};
    job.Run({"Initialize", "PowerUp"});
    CallEngine(job, "WriteNewBadBlocks", &StdNand::WriteNewBadBlocks);
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[60], 0x4);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Programs(job, d), 0u) << d;
}

// The zero fill writes pages 0 and 1 of each bad block on the sockets where
// it is bad, whatever mark pages the device record names.
TEST(ZeroFill, TwoPagesPerBadBlockAndSocket) {
    EngineJob job;
    UseSpy(job);
    job.Device([](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 |= 0x50u; });  // mark pages 0 and 63
    spy::Cfg().markBadResult = 1;
    spy::Cfg().newBad[1] = {12};
    spy::Cfg().newBad[3] = {12, 13};
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    CallEngine(job, "FillBadBlock", &StdNand::FillBadBlock);
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    for (int d : {1, 3})
        for (u32 p = 0; p < 2; ++p) EXPECT_EQ(job.Chip(d)->PageBytes(12, p), std::vector<u8>(2112, 0x00)) << d;
    EXPECT_TRUE(job.Chip(1)->PageErased(12, 63));
    EXPECT_EQ(Programs(job, 1), 2u);
    EXPECT_EQ(Programs(job, 3), 4u);
    EXPECT_EQ(Programs(job, 0) + Programs(job, 2), 0u);
    EXPECT_EQ(job.Failed(), 0x0);
}

// "Fill00 to Initial BB": the scan itself programs zeros into the mark pages
// of the bad blocks it finds, on their sockets only, and fails nobody.
TEST(ZeroFill, ScanFillsTheMarkPagesOfInitialBadBlocks) {
    EngineJob job;
    job.Option("Fill00 to Initial BB", 1);
    job.Start();
    PokeMark(job, 2, 44, 0);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    for (u32 p = 0; p < 2; ++p) EXPECT_EQ(job.Chip(2)->PageBytes(44, p), std::vector<u8>(2112, 0x00)) << p;
    EXPECT_EQ(Programs(job, 2), 2u);
    EXPECT_EQ(Programs(job, 0) + Programs(job, 1) + Programs(job, 3), 0u);
    EXPECT_EQ(job.Failed(), 0x0);
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[44], 0x4);
}

// Scheme 88's mark page goes into every page of the block, on its socket.
TEST(Scheme88Marks, EveryPageOfTheBadBlockOnItsSocket) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().markBadResult = 1;
    spy::Cfg().newBad[2] = {70};
    job.Run({"Initialize", "PowerUp"});
    CallEngine(job, "MarkBadBlock", &StdNand::MarkBadBlock);
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(Programs(job, 2), 64u);
    const std::vector<u8> page = job.Chip(2)->PageBytes(70, 10);
    for (u32 i = 0; i < 64; ++i) {
        const bool zero = i % 16 == 5;
        EXPECT_EQ(page[kMarkByte + i], zero ? 0x00 : 0xFF) << i;
    }
    EXPECT_EQ(page[0], 0xFF);
    EXPECT_EQ(Programs(job, 0) + Programs(job, 1) + Programs(job, 3), 0u);
}

// An abort request before the data skips the page: nothing reaches the chip
// and every other socket is back.
TEST(OneSocketPage, AbortSkipsThePage) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    std::vector<u8> zeros(enginetest::kPageBytes, 0x00);
    job.Host().RequestAbort();
    u32 result = 99;
    job.CallFn("PageProgramDut", [&] {
        u32 dieBlk[4] = {5, 5, 5, 5};
        result = job.Engine()->PageProgramDut(1, 5, dieBlk, 0, zeros.data(), 2112);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Programs(job, d), 0u) << d;
    for (u32 s = 1; s <= 4; ++s) EXPECT_EQ(job.Host().SocketState(s), 1u) << s;
}
