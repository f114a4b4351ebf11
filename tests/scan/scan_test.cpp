// The bad-block mark scan at power-up, the hand-over to the scheme in its
// fixed order, the re-scan at power-down, and the mark checks of the image
// data, on the real engine over four simulated chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "scan/SpyScheme.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

namespace {

constexpr u32 kMarkByte = 2048;  // spare byte 0 of a page

void UseSpy(EngineJob& job) { job.Option("Bad block handling type", spy::kSpyId); }

std::vector<u8> ErasedPage() { return std::vector<u8>(enginetest::kPageBytes, 0xFF); }

// Spare bytes of page `page` of `block` on DUT index dut (before power-up).
void PokeSpare(EngineJob& job, int dut, u32 block, u32 page, std::initializer_list<std::pair<u32, u8>> bytes) {
    std::vector<u8> p = ErasedPage();
    for (const auto& b : bytes) p[kMarkByte + b.first] = b.second;
    job.Chip(dut)->SetPageBytes(block, page, p.data());
}

std::vector<std::string> HandOverCalls() {
    std::vector<std::string> out;
    for (const std::string& c : spy::Calls())
        if (c != "CleanUpGetBlocksToMarkBad") out.push_back(c);
    return out;
}

bool Has(const std::vector<plat::FailReport>& reports, u32 op, u8 mask, u32 address) {
    return std::any_of(reports.begin(), reports.end(), [&](const plat::FailReport& r) {
        return r.op == op && r.dutMask == mask && r.address == address;
    });
}

int ScanBrackets(EngineJob& job) {
    int n = 0;
    for (const std::string& t : job.Host().Trace())
        if (t.rfind("ScanDoneSet 1", 0) == 0) ++n;
    return n;
}

}  // namespace

// Different factory bad blocks per socket: the scheme sees exactly the
// blocks that are bad anywhere, ascending, with the sockets they are bad on,
// between NewDevicesNotify and ReportBackBadBlock.
TEST(HandOver, ReportsEveryBadBlockInOrderWithItsSockets) {
    EngineJob job;
    UseSpy(job);
    job.FactoryBad(0, {5, 12}).FactoryBad(1, {5, 9, 12}).FactoryBad(2, {12}).FactoryBad(3, {12, 700});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;

    const std::vector<std::string> expected = {
        "GetBlocksToMarkBad",      "NewDevicesNotify",        "ReportBadBlock 0x3 5", "ReportBadBlock 0x2 9",
        "ReportBadBlock 0xF 12",   "ReportBadBlock 0x8 700",  "ReportBackBadBlock",   "PostBadBlockInfo",
        "BadBlocksReadNotify"};
    EXPECT_EQ(HandOverCalls(), expected);
    const u8* info = job.Engine()->PrimaryBadBlockInfo();
    EXPECT_EQ(info[5], 0x3);
    EXPECT_EQ(info[9], 0x2);
    EXPECT_EQ(info[12], 0xF);
    EXPECT_EQ(info[700], 0x8);
    EXPECT_EQ(std::count_if(info, info + enginetest::kBlocks, [](u8 b) { return b != 0; }), 4);
    EXPECT_EQ(job.Failed(), 0x0);
    EXPECT_EQ(ScanBrackets(job), 1);
}

TEST(HandOver, SocketOverItsLimitFailsAlone) {
    EngineJob job;
    UseSpy(job);
    job.Option("BB: max allowed", 2);
    job.FactoryBad(0, {3}).FactoryBad(2, {4, 8, 15}).FactoryBad(3, {4, 8});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0x4);
}

// With the scheme's mark style failing under "bad block detection" 1,
// every socket fails with the mark-style operation and power-up ends.
TEST(HandOver, FailedSchemeStyleFailsEverySocket) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().queryStyle = BadBlockMgr::BBMARK_PAGECHECK;
    job.Option("bad block detection", 1);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_GENERAL);
    EXPECT_NE(job.Last().text.find("Unknown error calling BadBlockMemUpdate"), std::string::npos);
    EXPECT_TRUE(Has(job.FailReports(), AlgorithmTypes::DEV_OP_BBMARK, 0xF, 0));
    EXPECT_TRUE(job.LogHas("BB mark style As error met\n"));
    EXPECT_EQ(ScanBrackets(job), 1);
}

// A scan whose opening reset finds no chip ready still closes its bracket
// and answers failure.
TEST(HandOver, FailedFirstResetStillClosesTheScan) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    for (int d = 0; d < 4; ++d) job.Chip(d)->Config().stuckBusyFrom = 1;  // from the next busy operation on
    job.Host().ClearTrace();
    std::vector<u8> info(enginetest::kBlocks, 0);
    job.CallFn("BadBlockMemUpdate", [&] { return job.Engine()->BadBlockMemUpdate(info.data()) ? 1u : 0u; });
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Last().result, 1u);
    const std::vector<std::string>& trace = job.Host().Trace();
    const auto at = [&trace](const char* line) {
        return std::find_if(trace.begin(), trace.end(), [line](const std::string& t) { return t.rfind(line, 0) == 0; });
    };
    EXPECT_LT(at("ScanDoneSet 0"), at("ScanDoneSet 1"));
    EXPECT_NE(at("ScanDoneSet 1"), trace.end());
    EXPECT_EQ(job.Failed(), 0xF);
}

// Sockets that lose their ID during the scan fail with the ID operation,
// named by host socket number in ascending order; the scan goes on with the
// others.
TEST(HandOver, IdLostDuringTheScanFailsThoseSocketsOnly) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    job.Chip(1)->Config().wrongIdIndex = 0;
    job.Chip(3)->Config().wrongIdIndex = 0;
    std::vector<u8> p = ErasedPage();
    p[kMarkByte] = 0x00;
    job.Chip(0)->SetPageBytes(9, 0, p.data());
    std::vector<u8> info(enginetest::kBlocks, 0);
    job.CallFn("BadBlockMemUpdate", [&] { return job.Engine()->BadBlockMemUpdate(info.data()) ? 1u : 0u; });
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Last().result, 0u);
    EXPECT_TRUE(job.LogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 1, 3, "));
    EXPECT_TRUE(Has(job.FailReports(), AlgorithmTypes::DEV_OP_IDCHECK, 0xA, 0));
    EXPECT_EQ(job.Failed(), 0xA);
    EXPECT_EQ(info[9], 0x1);
}

// The scheme's new bad blocks count as bad from power-up on; blocks beyond
// the chip are ignored, and a block already bad is not listed twice.
TEST(HandOver, NewBadBlocksJoinTheInfoBeforeTheReports) {
    EngineJob job;
    UseSpy(job);
    job.FactoryBad(1, {20});
    spy::Cfg().markBadResult = 1;
    spy::Cfg().newBad[1] = {20, 33, 1024, 0xFFFFFFFFu};
    spy::Cfg().newBad[3] = {33};
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    const u8* info = job.Engine()->PrimaryBadBlockInfo();
    EXPECT_EQ(info[20], 0x2);
    EXPECT_EQ(info[33], 0xA);
    const std::vector<std::string>& calls = spy::Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ReportBadBlock 0xA 33"), calls.end());
}

// A second hand-over without the power-down between would lose the first
// snapshot; it is refused.
TEST(HandOver, SecondPowerUpWithoutPowerDownIsRefused) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().markBadResult = 1;
    spy::Cfg().newBad[0] = {40};
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    job.Call("PowerUp");
    ASSERT_TRUE(job.Last().raised);
    EXPECT_NE(job.Last().text.find("Memory Leak Detected"), std::string::npos);
    job.Run({"PowerDown", "PowerUp"});
    EXPECT_FALSE(job.Last().raised) << job.Last().text;
}

// ---------------------------------------------------------------------------
// Power-down re-scan

TEST(PowerDownCheck, CatchesOnlyTheBlockThatWentBad) {
    EngineJob job;
    UseSpy(job);
    job.FactoryBad(0, {7}).FactoryBad(2, {7, 100});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    // Block 40 of DUT 3 goes bad during the job.
    PokeSpare(job, 2, 40, 0, {{0, 0x00}});
    job.Call("PowerDown");
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_TRUE(job.LogHas("Inconsistent Bad Block Info: Block 40 was 0x0, now it's 0x4\n"));
    EXPECT_EQ(job.Failed(), 0x4);
    EXPECT_TRUE(Has(job.FailReports(), AlgorithmTypes::DEV_OP_READ, 0x4, 0));
    EXPECT_EQ(ScanBrackets(job), 2);
}

TEST(PowerDownCheck, NoRescanAfterAbort) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    PokeSpare(job, 2, 40, 0, {{0, 0x00}});
    job.Host().RequestAbort();
    job.Call("PowerDown");
    EXPECT_EQ(ScanBrackets(job), 1);
    EXPECT_EQ(job.Failed(), 0x0);
}

// New marks the scheme listed are known changes whether or not they reached
// the chip: listed only (1), to be written but no program ran (0), written.
class NewMarks : public ::testing::TestWithParam<int> {};

TEST_P(NewMarks, AreNoInconsistency) {
    const int mode = GetParam();
    EngineJob job;
    UseSpy(job);
    spy::Cfg().markBadResult = mode == 1 ? 1 : 0;
    spy::Cfg().markPages = 2;
    spy::Cfg().newBad[0] = {50};
    spy::Cfg().newBad[3] = {51, 52};
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    if (mode == 2) {
        job.CallFn("WriteNewBadBlocks", [&job] {
            job.Engine()->WriteNewBadBlocks();
            return 0u;
        });
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Chip(0)->PageBytes(50, 0)[kMarkByte], 0x00);
        EXPECT_EQ(job.Chip(0)->PageBytes(50, 1)[kMarkByte], 0x00);
        EXPECT_EQ(job.Chip(0)->PageBytes(50, 2)[kMarkByte], 0xFF);
        EXPECT_EQ(job.Chip(3)->PageBytes(52, 0)[kMarkByte], 0x00);
        EXPECT_EQ(job.Chip(1)->PageBytes(50, 0)[kMarkByte], 0xFF);
        EXPECT_EQ(job.Chip(3)->PageBytes(50, 0)[kMarkByte], 0xFF);
    } else {
        EXPECT_EQ(job.Chip(0)->PageBytes(50, 0)[kMarkByte], 0xFF);
    }
    job.Call("PowerDown");
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0x0);
    EXPECT_EQ(spy::Calls().back(), "CleanUpGetBlocksToMarkBad");
}

INSTANTIATE_TEST_SUITE_P(ListedWrittenOrNot, NewMarks, ::testing::Values(0, 1, 2));

// ---------------------------------------------------------------------------
// Mark pages and the special mark table

// Bits 4-6 of option_bits3 choose the mark pages; a chip marked only on its
// last page is found only when the last page is among them. The engine works
// the count out once for the module's life, so each case needs a process of
// its own (as ctest runs them).
struct MarkPageCase {
    u32 bits;      // option_bits3 bits 4-6
    int count;
    int pages[3];
    bool findsLastPageMark;
};

void PrintTo(const MarkPageCase& c, std::ostream* os) { *os << "bits " << c.bits; }

class MarkPages : public ::testing::TestWithParam<MarkPageCase> {};

TEST_P(MarkPages, FollowTheDeviceBits) {
    const MarkPageCase c = GetParam();
    EngineJob job;
    job.Device([&c](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 = (p.option_bits3 & ~0x70u) | (c.bits << 4); });
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    StdNand* e = job.Engine();
    ASSERT_EQ(e->GetBBMarkPages(0), c.count);
    for (int j = 0; j < c.count; ++j) EXPECT_EQ(e->GetRealBBMarkPage(0, j), c.pages[j]) << j;
    job.Call("PowerDown");
    job.Destroy();

    EngineJob again;
    again.Device([&c](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 = (p.option_bits3 & ~0x70u) | (c.bits << 4); });
    again.Start();
    PokeSpare(again, 1, 77, 63, {{0, 0x00}});
    again.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(again.Last().raised) << again.Last().text;
    EXPECT_EQ(again.Engine()->PrimaryBadBlockInfo()[77], c.findsLastPageMark ? 0x2 : 0x0);
}

INSTANTIATE_TEST_SUITE_P(OptionBits, MarkPages,
                         ::testing::Values(MarkPageCase{0, 2, {0, 1}, false}, MarkPageCase{5, 2, {0, 63}, true},
                                           MarkPageCase{7, 3, {0, 62, 63}, true}, MarkPageCase{2, 1, {62}, false},
                                           MarkPageCase{1, 1, {63}, true}, MarkPageCase{6, 2, {0, 62}, false}),
                         [](const ::testing::TestParamInfo<MarkPageCase>& i) {
                             return "Bits" + std::to_string(i.param.bits);
                         });

// Without a table the engine reads the one byte at the mark position of the
// spare area (column 2,048 + position on this chip); a byte elsewhere in the
// spare area marks nothing.
TEST(MarkPosition, OnlyTheByteAtTheMarkPositionCounts) {
    EngineJob job;
    job.Option("BB: mark position", 5);
    job.Start();
    PokeSpare(job, 1, 33, 0, {{5, 0x7F}});
    PokeSpare(job, 2, 34, 1, {{0, 0x00}, {4, 0x00}, {6, 0x00}});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    const u8* info = job.Engine()->PrimaryBadBlockInfo();
    EXPECT_EQ(info[33], 0x2);
    EXPECT_EQ(info[34], 0x0);
    EXPECT_TRUE(job.DebugHas("StdNand::BadBlockMemUpdate(): read 0x7F on blk 33, page 0 on DUT2"));
    EXPECT_EQ(job.Failed(), 0x0);
}

// Codes of the special mark table over the first two spare words. DUT 1
// shows marks in both words, DUT 2 in the first only, DUT 3 in the second
// only, DUT 4 in neither.
struct TableCase {
    std::vector<u16> table;
    u8 bad;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.table.size() << " codes"; }

class SpecialTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(SpecialTable, MarksTheSocketsItsCodesName) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().table = GetParam().table;
    job.Start();
    PokeSpare(job, 0, 30, 0, {{0, 0x00}, {1, 0x00}});
    PokeSpare(job, 1, 30, 0, {{0, 0x00}});
    PokeSpare(job, 2, 30, 0, {{1, 0x00}});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[30], GetParam().bad);
}

INSTANTIATE_TEST_SUITE_P(Codes, SpecialTable,
                         ::testing::Values(TableCase{{1, 1, 15}, 0x1}, TableCase{{2, 2, 15}, 0x7},
                                           TableCase{{0, 3, 15}, 0x5}, TableCase{{15, 2, 2}, 0x0},
                                           TableCase{{3, 15}, 0x3}, TableCase{{0, 0, 2, 15}, 0x0},
                                           TableCase{{3, 4, 15}, 0x7}),
                         [](const ::testing::TestParamInfo<TableCase>& i) {
                             std::string name = "Table";
                             for (u16 c : i.param.table) name += "_" + std::to_string(c);
                             return name;
                         });

// Inverted mode: a word equal to the flag marks the socket; without the
// flag option the scan cannot run.
TEST(SpecialTable, InvertedModeLooksForTheFlag) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().table = {4, 15};
    job.Options({{"Bad Block Flag Type", 1}, {"Special BB flag", 0xA5}});
    job.Start();
    PokeSpare(job, 1, 31, 0, {{0, 0xA5}});
    PokeSpare(job, 2, 31, 0, {{0, 0x00}});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[31], 0x2);
    // Every block that does not carry the flag is good, on every socket.
    EXPECT_EQ(job.Engine()->PrimaryBadBlockInfo()[30], 0x0);
}

TEST(SpecialTable, InvertedModeWithoutFlagRaises) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().table = {4, 15};
    job.Option("Bad Block Flag Type", 1);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_INCOMPATIBLE);
    EXPECT_NE(job.Last().text.find("Cannot find Special BB mark"), std::string::npos);
    EXPECT_EQ(ScanBrackets(job), 1);
}

// ---------------------------------------------------------------------------
// Marks in the image data

namespace {

struct ImageMarkCase {
    const char* name;
    std::vector<u16> table;  // empty: the engine's own mark position
    bool perDut;
    std::pair<u32, u8> spareByte;  // written into the page's spare area (DUT index 2 when per socket)
    const char* message;            // null: passes
};

void PrintTo(const ImageMarkCase& c, std::ostream* os) { *os << c.name; }

class ImageMarks : public ::testing::TestWithParam<ImageMarkCase> {};

}  // namespace

TEST_P(ImageMarks, AreCheckedAsTheTableSays) {
    const ImageMarkCase& c = GetParam();
    EngineJob job;
    job.Run({"Initialize"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    std::vector<u8> good = ErasedPage();
    std::vector<u8> marked = ErasedPage();
    marked[kMarkByte + c.spareByte.first] = c.spareByte.second;
    std::vector<u16> table = c.table;
    job.CallFn("CheckImageBadBlkmark", [&] {
        u8* data[4] = {c.perDut ? good.data() : marked.data(), good.data(), c.perDut ? marked.data() : nullptr,
                       nullptr};
        job.Engine()->CheckImageBadBlkmark(enginetest::kPageBytes, data,
                                           c.perDut ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_GANG,
                                           3, 1, table.empty() ? nullptr : table.data());
        return 0u;
    });
    if (!c.message) {
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        return;
    }
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_GENERAL);
    EXPECT_NE(job.Last().text.find(c.message), std::string::npos) << job.Last().text;
    EXPECT_TRUE(job.LogHas(c.message) || job.LogHas("Datafile has invalid bad block mark: blk=3, page=1\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMarks,
    ::testing::Values(
        ImageMarkCase{"OwnPositionClean", {}, false, {1, 0x00}, nullptr},
        ImageMarkCase{"OwnPositionMarked",
                      {},
                      false,
                      {0, 0x7F},
                      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"},
        ImageMarkCase{"AndTableOneWordClean", {1, 1, 15}, false, {0, 0x00}, nullptr},
        ImageMarkCase{"OrTableSecondWord",
                      {2, 2, 15},
                      false,
                      {1, 0x00},
                      "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  1\n"},
        ImageMarkCase{"OrTableClean", {2, 2, 15}, false, {2, 0x00}, nullptr},
        ImageMarkCase{"PerSocketNamesTheSocket",
                      {0, 4, 15},
                      true,
                      {1, 0x00},
                      "Datafile has invalid bad block mark: blk=3, page=1 skt=2 BBmark != NULL i =  1\n"},
        ImageMarkCase{"TableStartingWithEnd",
                      {15},
                      false,
                      {5, 0x00},
                      "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  0\n"}),
    [](const ::testing::TestParamInfo<ImageMarkCase>& i) { return std::string(i.param.name); });

// The program path asks the scheme for its table and stops at a mark in the
// image data.
TEST(ImageMarks, ProgramStopsAtAMarkInTheImage) {
    EngineJob job;
    UseSpy(job);
    spy::Cfg().table = {2, 2, 15};
    spy::Cfg().progBlocks = 2;
    job.PatternImage(2);
    std::vector<u8> image = job.Host().Image();
    for (u32 b = 0; b < 2; ++b)
        for (u32 p = 0; p < 2; ++p)
            for (u32 k = 0; k < 2; ++k) image[b * enginetest::kBlockBytes + p * enginetest::kPageBytes + kMarkByte + k] = 0xFF;
    image[enginetest::kBlockBytes + enginetest::kPageBytes + kMarkByte + 1] = 0x00;  // block 1, page 1, word 1
    job.Image(image);
    job.Run({"Initialize", "PowerUp", "Program"});
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_GENERAL);
    EXPECT_TRUE(job.LogHas("Datafile has invalid bad block mark: blk=1, page=1 BBmark != NULL i =  1\n"));
}

// ---------------------------------------------------------------------------
// Questions on the info

TEST(BadBlockInfo, IsBlockBadAnswersInsideTheChipOnly) {
    EngineJob job;
    job.FactoryBad(3, {1023});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    bool last = false;
    bool other = true;
    job.CallFn("IsBlockBad", [&] {
        last = job.Engine()->IsBlockBad(3, 1023);
        other = job.Engine()->IsBlockBad(2, 1023);
        return 0u;
    });
    EXPECT_TRUE(last);
    EXPECT_FALSE(other);
    job.CallFn("IsBlockBad", [&] { return job.Engine()->IsBlockBad(0, 1024) ? 1u : 0u; });
    ASSERT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, ERR_ASSERT);
    EXPECT_NE(job.Last().text.find("assert failed: nBlockNum<m_DevBlocks"), std::string::npos);
}

TEST(BadBlockInfo, CheckDutlifeNarrowsToTheSocketsWithData) {
    EngineJob job;
    job.Sockets(0xF);
    job.Run({"Initialize"});
    u8 buf[4] = {};
    struct Case {
        BadBlockMgr::DATA_MODE_E mode;
        u8 withData;
        u8 expected;
    };
    const Case cases[] = {
        {BadBlockMgr::DATA_MODE_GANG, 0x1, 0xFF}, {BadBlockMgr::DATA_MODE_GANG, 0xE, 0x00},
        {BadBlockMgr::DATA_MODE_PER_DUT, 0xF, 0xFF}, {BadBlockMgr::DATA_MODE_PER_DUT, 0x0, 0x00},
        {BadBlockMgr::DATA_MODE_PER_DUT, 0x5, 0x05}, {BadBlockMgr::DATA_MODE_PER_DUT, 0x6, 0x06},
    };
    for (const Case& c : cases) {
        u8* data[4];
        for (int d = 0; d < 4; ++d) data[d] = (c.withData >> d) & 1 ? &buf[d] : nullptr;
        EXPECT_EQ(job.Engine()->CheckDutlife(c.mode, data), c.expected) << int(c.mode) << " " << int(c.withData);
    }
}

// A socket that is out of the job does not need data.
TEST(BadBlockInfo, CheckDutlifeIgnoresInactiveSockets) {
    EngineJob job;
    job.Sockets(0x7);
    job.Run({"Initialize"});
    u8 buf[3] = {};
    u8* data[4] = {&buf[0], &buf[1], &buf[2], nullptr};
    EXPECT_EQ(job.Engine()->CheckDutlife(BadBlockMgr::DATA_MODE_PER_DUT, data), 0xFF);
}
