// Erase and the step-by-step blank check on four simulated sockets: bad
// blocks left alone per socket, the user's selection, per-socket failures
// with their operation and address, the abort, and the scheme's say in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/SpyScheme.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

namespace {

constexpr u32 kMarkByte = 2048;
constexpr u32 kSkipId = 0x01;
constexpr u32 kEraseList = 0;
constexpr u32 kBlankList = 1;

// Only the given blocks stay selected in the host's list.
void SelectOnly(EngineJob& job, u32 list, std::initializer_list<u32> blocks) {
    for (u32 b = 0; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(list, b, false);
    for (u32 b : blocks) job.Host().SetSectorSelected(list, b, true);
}

// Page `page` of `block` on DUT index dut holds zeros, but for the mark
// byte: the block stays good.
void Fill(EngineJob& job, int dut, u32 block, u32 page) {
    std::vector<u8> zeros(enginetest::kPageBytes, 0x00);
    zeros[kMarkByte] = 0xFF;
    job.Chip(dut)->SetPageBytes(block, page, zeros.data());
}

// One byte of an otherwise erased page.
void PokeByte(EngineJob& job, int dut, u32 block, u32 page, u32 byte, u8 value) {
    std::vector<u8> p(enginetest::kPageBytes, 0xFF);
    p[byte] = value;
    job.Chip(dut)->SetPageBytes(block, page, p.data());
}

bool Erased(EngineJob& job, int dut, u32 block, u32 page) { return job.Chip(dut)->PageErased(block, page); }

u64 Erases(EngineJob& job, int dut) { return job.Chip(dut)->Counters().erases; }

// Every socket not in the failed mask is active again (host state 1).
bool SocketsBackExcept(EngineJob& job, u8 failed) {
    for (int d = 0; d < 4; ++d)
        if (!((failed >> d) & 1) && job.Host().SocketState(4 - d) != 1) return false;
    return true;
}

const plat::FailReport* OnlyReport(EngineJob& job) {
    return job.FailReports().size() == 1 ? &job.FailReports()[0] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device-order erase

// With a scheme selected, a block bad on DUT 2 only is erased on the other
// three while DUT 2 sits out, and DUT 2 is back for the next block. Blocks
// beyond the scheme's program range are erased whatever the selection says.
TEST(EraseFullDevice, LeavesEachSocketsBadBlocksAlone) {
    EngineJob job;
    job.Option("Bad block handling type", kSkipId);
    job.FactoryBad(1, {10});
    job.Start();
    for (int d = 0; d < 4; ++d) {
        Fill(job, d, 10, 3);
        Fill(job, d, 11, 3);
        Fill(job, d, 500, 0);
    }
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    SelectOnly(job, kEraseList, {10, 11});
    const u32 result = job.Call("Erase").result;
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(result, ALG_OK);

    const u32 beyondRange = 1024 - 20;  // BBMgr_Skip's program range ends at blocks - limit
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Erased(job, d, 10, 3), d != 1) << d;
        EXPECT_TRUE(Erased(job, d, 11, 3)) << d;
        EXPECT_FALSE(Erased(job, d, 500, 0)) << d;
        EXPECT_EQ(Erases(job, d), (d == 1 ? 1u : 2u) + (1024 - beyondRange)) << d;
    }
    EXPECT_EQ(job.Chip(1)->PageBytes(10, 0)[kMarkByte], 0x00);
    EXPECT_TRUE(SocketsBackExcept(job, 0x0));
    EXPECT_EQ(job.Failed(), 0x0);
}

// Scheme 0 ("None") erases bad blocks like all others: the erase is sent
// to DUT 2 as well, whose factory bad block refuses it and fails the socket.
TEST(EraseFullDevice, WithoutSchemeErasesBadBlocksToo) {
    EngineJob job;
    job.FactoryBad(1, {10});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_TRUE(job.DebugHas("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected."));
    SelectOnly(job, kEraseList, {10});
    EXPECT_EQ(job.Call("Erase").result, ALG_OK);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Erases(job, d), 1u) << d;
    const plat::FailReport* r = OnlyReport(job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->op, AlgorithmTypes::DEV_OP_ERASE);
    EXPECT_EQ(r->dutMask, 0x2);
    EXPECT_EQ(r->address, 10u << 12);
}

// An erase that fails on one socket fails that socket at the block's address
// with the expected status; the others finish the job.
TEST(EraseFullDevice, EraseFailureFailsThatSocketOnly) {
    EngineJob job;
    job.ChipConfig(2).eraseFails = {{11, 1}};
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kEraseList, {10, 11, 12});
    EXPECT_EQ(job.Call("Erase").result, ALG_OK);
    const plat::FailReport* r = OnlyReport(job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->op, AlgorithmTypes::DEV_OP_ERASE);
    EXPECT_EQ(r->dutMask, 0x4);
    EXPECT_EQ(r->address, 11u << 12);
    EXPECT_EQ(r->value, 0xC0u);
    EXPECT_EQ(job.Failed(), 0x4);
    for (int d : {0, 1, 3}) EXPECT_EQ(Erases(job, d), 3u) << d;
}

TEST(EraseFullDevice, FailsWhenNoSocketIsLeft) {
    EngineJob job;
    for (int d = 0; d < 4; ++d) job.ChipConfig(d).eraseFails = {{11, 1}};
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kEraseList, {10, 11, 12});
    EXPECT_EQ(job.Call("Erase").result, ALG_ERASE_FAIL);
    EXPECT_EQ(job.Failed(), 0xF);
}

TEST(EraseFullDevice, AbortEndsWithResultOne) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kEraseList, {10, 11, 12});
    job.Host().AbortAfterPolls(job.Host().AbortPolls() + 2);
    EXPECT_EQ(job.Call("Erase").result, ALG_ABORTED);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Erases(job, d), 1u) << d;
}

// Bit 3 of option_bits2: one reset at the end instead of one per block.
class EraseResets : public ::testing::TestWithParam<bool> {};

TEST_P(EraseResets, FollowOptionBit3) {
    const bool once = GetParam();
    EngineJob job;
    job.Device([once](DEVPARMS& p, StdNandParamsPins&) {
        if (once) p.option_bits2 |= 0x8u;
    });
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kEraseList, {4, 5, 6});
    const u64 before = job.Chip(0)->Counters().resets;
    EXPECT_EQ(job.Call("Erase").result, ALG_OK);
    EXPECT_EQ(job.Chip(0)->Counters().resets - before, once ? 1u : 3u);
}

INSTANTIATE_TEST_SUITE_P(PerBlockOrOnce, EraseResets, ::testing::Bool());

// ---------------------------------------------------------------------------
// Erase through the scheme's translation

// Each socket erases its own translated blocks: one erase per logical
// block, the bad block skipped by the translation.
TEST(EraseUsingBBM, ErasesEachSocketsTranslatedBlocks) {
    EngineJob job;
    spy::Cfg().needBBMErase = true;
    spy::Cfg().progBlocks = 6;
    job.Option("Bad block handling type", spy::kSpyId);
    job.FactoryBad(1, {2});
    job.Start();
    for (int d = 0; d < 4; ++d) Fill(job, d, 6, 0);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Call("Erase").result, ALG_OK);
    EXPECT_EQ(job.Failed(), 0x0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Erases(job, d), 6u) << d;
        EXPECT_EQ(Erased(job, d, 6, 0), d == 1) << d;
    }
    EXPECT_EQ(job.Chip(1)->PageBytes(2, 0)[kMarkByte], 0x00);
}

// A translation that lands on a socket's bad block does not erase it there;
// one that leaves the chip fails the socket before anything is sent.
TEST(EraseUsingBBM, NeverErasesABadBlockNorOneBeyondTheChip) {
    EngineJob job;
    spy::Cfg().needBBMErase = true;
    spy::Cfg().progBlocks = 5;
    spy::Cfg().identity = true;
    spy::Cfg().beyondChip = {3};
    job.Option("Bad block handling type", spy::kSpyId);
    job.FactoryBad(2, {1});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Call("Erase").result, ALG_OK);
    EXPECT_EQ(job.Chip(2)->PageBytes(1, 0)[kMarkByte], 0x00);
    EXPECT_EQ(Erases(job, 2), 4u);
    EXPECT_EQ(Erases(job, 1), 3u);  // blocks 0-2, then failed at block 3
    EXPECT_EQ(Erases(job, 0), 5u);
    EXPECT_EQ(job.Failed(), 0x2);
    const plat::FailReport* r = OnlyReport(job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->op, AlgorithmTypes::DEV_OP_ERASE);
    EXPECT_EQ(r->address, 3u << 12);
    EXPECT_TRUE(SocketsBackExcept(job, 0x2));
}

// ---------------------------------------------------------------------------
// Blank check

// One programmed word, word 3 of page 5 of logical block 2, on DUT 4: DUT 4
// fails at the page's address plus the word index; the others pass.
TEST(BlankCheck, NonBlankWordFailsItsSocketAtPagePlusWord) {
    EngineJob job;
    job.Start();
    PokeByte(job, 3, 2, 5, 3, 0x7F);
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kBlankList, {1, 2, 3});
    EXPECT_EQ(job.Call("BlankCheck").result, ALG_OK);
    const plat::FailReport* r = OnlyReport(job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    EXPECT_EQ(r->dutMask, 0x8);
    EXPECT_EQ(r->address, 0x2008u);
    EXPECT_EQ(r->value, 0xFFFFu);
}

TEST(BlankCheck, FailsWhenNoSocketIsLeft) {
    EngineJob job;
    job.Start();
    for (int d = 0; d < 4; ++d) PokeByte(job, d, 1, 0, 100 + d, 0x00);
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kBlankList, {1});
    EXPECT_EQ(job.Call("BlankCheck").result, ALG_BLANK_FAIL);
    EXPECT_EQ(job.Failed(), 0xF);
}

TEST(BlankCheck, AbortEndsWithResultOne) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    SelectOnly(job, kBlankList, {1, 2});
    job.Host().RequestAbort();
    EXPECT_EQ(job.Call("BlankCheck").result, ALG_ABORTED);
    EXPECT_EQ(job.Failed(), 0x0);
}

// With BBMDisturbBlankCheck a block is checked only on the sockets the
// scheme gives data for, and every socket is back for the next block.
TEST(BlankCheck, SchemeFilterLimitsTheSockets) {
    EngineJob job;
    spy::Cfg().disturbBlankCheck = true;
    spy::Cfg().blankDataDuts = 0x3;
    spy::Cfg().progBlocks = 3;
    spy::Cfg().identity = true;
    job.Option("Bad block handling type", spy::kSpyId);
    job.Start();
    PokeByte(job, 2, 1, 0, 7, 0x00);  // DUT 3: not checked
    PokeByte(job, 0, 2, 1, 9, 0x00);  // DUT 1: checked
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    const std::size_t held = job.HostAllocations();
    EXPECT_EQ(job.Call("BlankCheck").result, ALG_OK);
    EXPECT_EQ(job.HostAllocations(), held);
    EXPECT_EQ(job.Failed(), 0x1);
    const plat::FailReport* r = OnlyReport(job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->address, (2u << 12 | 1u) + 9u);
    EXPECT_TRUE(SocketsBackExcept(job, 0x1));
}

// Called before Initialize, neither operation reaches the bus.
TEST(BlankCheck, BeforeInitializeRaises) {
    EngineJob job;
    job.Call("BlankCheck");
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_GENERAL);
    job.Call("Erase");
    ASSERT_TRUE(job.Last().raised);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(job.Chip(d)->Counters().busCycles, 0u) << d;
}
