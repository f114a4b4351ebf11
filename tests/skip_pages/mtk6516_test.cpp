// MTK Android Nand Writer 6516 (0xEE): the skip layout plus a mark block in
// the last block of every chip; and Skip With ReedSolomonECC (0xF2), the
// same range without the mark block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SkipPagesSupport.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skippages::Bytes;

constexpr u32 kMtk = 0xEE;
constexpr u32 kRs = 0xF2;
const std::string kMark = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

bool DebugHas(const std::string& line) {
    for (const auto& l : plat::DebugChannel::Lines())
        if (l == line) return true;
    return false;
}

// The MARK page as it must read on an 8-bit bus, zero byte at zeroAt.
std::vector<u8> MarkPage(std::size_t bytes, std::size_t zeroAt) {
    std::vector<u8> v(bytes, 0xFF);
    std::memcpy(v.data(), kMark.c_str(), kMark.size() + 1);
    v[zeroAt] = 0x00;
    return v;
}

TEST(Mtk6516, MarkBlockGoesToTheLastBlockOfEveryChip) {
    SchemeDriver drv(skippages::Chip(8));
    drv.Bad(0, {2}).Bad(1, {1023}).Bad(2, {7, 300});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    EXPECT_TRUE(DebugHas("BBMgr_MTK6516::Initialize"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_TRUE(DebugHas("MARK = " + kMark));
    EXPECT_TRUE(DebugHas("m_bSetBBTable = 1"));
    drv.Run("ranges", [](BadBlockMgr& s) {
        EXPECT_EQ(s.NumBlocksProgGet(), 9u);
        EXPECT_EQ(s.NumBlocksReadGet(), 9u);
        EXPECT_TRUE(s.NeedBBMStyleErase());
    });
    const struct {
        u32 logical;
        std::array<u32, 4> phys;
    } rows[] = {{1, {1, 1, 1, 1}}, {2, {3, 2, 2, 2}}, {7, {8, 7, 8, 7}}, {8, {1023, 1023, 1023, 1023}}};
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.logical), r.phys) << r.logical;
}

TEST(Mtk6516, MarkBlockPages) {
    SchemeDriver drv(skippages::Chip(8));
    drv.Bad(2, {7, 300}).PatternImage();
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::vector<u8> mark = MarkPage(2112, 2096);
    const std::vector<u8> erased(2112, 0xFF);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 9u);
        EXPECT_EQ(pass.generated_pages[d], 64u);
        EXPECT_EQ(pass.phys[d][8], 1023u);
        for (u32 page = 0; page < 63; ++page) {
            const auto* rec = schemekit::OtherPage(pass, d, 8, page);
            ASSERT_NE(rec, nullptr) << page;
            const bool marked = page == 0 || page == 1 || page == 60 || page == 62;
            EXPECT_EQ(rec->bytes, marked ? mark : erased) << "DUT index " << d << " page " << page;
        }
    }
    const auto* list = schemekit::OtherPage(pass, 2, 8, 63);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Bytes(list->bytes, 0, 8), (std::vector<u8>{0, 0, 0, 7, 0, 0, 1, 0x2C}));
    EXPECT_EQ(skippages::FirstOtherThan(list->bytes, 0x00, 8, 2112), 2112u);
    const auto* none = schemekit::OtherPage(pass, 0, 8, 63);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(skippages::FirstOtherThan(none->bytes, 0x00, 0, 2112), 2112u);

    // A later device in the same socket with only bad block 9: nothing of
    // the earlier list is left.
    const auto again = drv.Run("next device", [](BadBlockMgr& s) {
        s.NewDevicesNotify();
        s.ReportBadBlock(1u << 2, 9);
        s.BadBlocksReadNotify();
    });
    ASSERT_TRUE(again.ok());
    const ProgramPass next = drv.Program(8, 1);
    const auto* list9 = schemekit::OtherPage(next, 2, 8, 63);
    ASSERT_NE(list9, nullptr);
    EXPECT_EQ(Bytes(list9->bytes, 0, 4), (std::vector<u8>{0, 0, 0, 9}));
    EXPECT_EQ(skippages::FirstOtherThan(list9->bytes, 0x00, 4, 2112), 2112u);
}

TEST(Mtk6516, MarkPositionOption) {
    const struct {
        const char* what;
        bool set;
        u32 value;
        u32 zeroAt;  // 0: refused
    } rows[] = {
        {"absent", false, 0, 2096},
        {"0x0FFFFFFF", true, 0x0FFFFFFF, 2096},
        {"2", true, 2, 2052},
        {"0", true, 0, 2048},
        {"31", true, 31, 2110},
        {"32: beyond the page", true, 32, 0},
        {"huge", true, 0x80000000u, 0},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(skippages::Chip(1));
        if (r.set) drv.Option("BB: mark position", r.value);
        const auto built = drv.Build(kMtk);
        if (r.zeroAt == 0) {
            EXPECT_EQ(built.call.code, 553u) << r.what;
            EXPECT_EQ(built.message(), "Invalid setting for \"BB: mark position\"") << r.what;
            continue;
        }
        ASSERT_TRUE(built.ok()) << r.what;
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(1, 1);
        const auto* rec = schemekit::OtherPage(pass, 0, 1, 0);
        ASSERT_NE(rec, nullptr) << r.what;
        EXPECT_EQ(rec->bytes, MarkPage(2112, r.zeroAt)) << r.what;
    }
}

TEST(Mtk6516, SixteenBitBusSwapsTheMarkTextInPairs) {
    Geometry g = skippages::Chip(1);
    g.width = 16;
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(1, 1);
    const auto* rec = schemekit::OtherPage(pass, 3, 1, 1);
    ASSERT_NE(rec, nullptr);
    std::vector<u8> want = MarkPage(4224, 4096 + 48);
    for (std::size_t i = 0; i < 41; i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(rec->bytes, want);
    EXPECT_EQ(Bytes(rec->bytes, 0, 4), (std::vector<u8>{'E', 'R', 'M', '-'}));
    EXPECT_EQ(Bytes(rec->bytes, 40, 2), (std::vector<u8>{0xFF, 0x00}));
}

// Until the first power-up there is no list: the last page of the mark block
// is the image's. The mark block is selected by the scheme.
TEST(Mtk6516, BeforeThePowerUpTheLastPageIsTheImages) {
    Geometry g = skippages::Chip(16);
    g.bad_max = 1016;  // room for 8 image blocks: the mark block is image block 8
    SchemeDriver drv(g);
    drv.PatternImage();
    drv.host().SetSectorSelected(1, 8, false);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    EXPECT_TRUE(drv.host().SectorSelected(1, 8));
    const ProgramPass pass = drv.Program(8, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 8, 63), nullptr);
    EXPECT_EQ(pass.image_pages[0], 1u);
    EXPECT_EQ(pass.generated_pages[0], 63u);
}

// A socket with as many bad blocks as the limit, none in the last block, has
// its last image block in the last block: it is failed rather than given the
// image and the mark block in one block.
TEST(Mtk6516, SocketWhoseImageReachesTheMarkBlockFails) {
    Geometry g = skippages::Chip(16);
    g.blocks = 16;
    g.bad_max = 4;  // 12 image blocks and the mark block
    SchemeDriver drv(g);
    drv.Bad(0, {2, 3, 4, 5}).Bad(1, {2, 3, 4, 15}).Bad(2, {2, 3, 4});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Mark block would overwrite the image on Skt4"));
    EXPECT_EQ(drv.Translate(11)[1], 14u);
    EXPECT_EQ(drv.Translate(11)[2], 14u);
    EXPECT_EQ(drv.Translate(12)[1], 15u);
}

TEST(SkipWithReedSolomon, ProgramsOneMoreSkippedBlockAndNothingOfItsOwn) {
    SchemeDriver drv(Geometry::Small());
    drv.Sockets(0x3).Bad(0, {5, 6}).PatternImage();
    ASSERT_TRUE(drv.Build(kRs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1005u);
    EXPECT_EQ(pass.phys[0][1004], 1006u);
    EXPECT_EQ(pass.phys[1][1004], 1004u);
    for (u32 d = 0; d < 2; ++d) {
        EXPECT_EQ(pass.image_pages[d], 1005u * 2);
        EXPECT_EQ(pass.generated_pages[d] + pass.moved_pages[d] + pass.skipped_pages[d], 0u);
    }
    EXPECT_EQ(drv.Read().blocks, 1005u);
    drv.Run("erase", [](BadBlockMgr& s) { EXPECT_FALSE(s.NeedBBMStyleErase()); });
}

// An image shorter than the room has no extra block to give.
TEST(SkipWithReedSolomon, RangeNeverPassesTheImage) {
    for (u32 blocks : {1u, 8u, 1004u, 1005u, 1024u}) {
        SchemeDriver drv(skippages::Chip(blocks));
        ASSERT_TRUE(drv.Build(kRs).ok());
        drv.Run("range", [&](BadBlockMgr& s) { EXPECT_EQ(s.NumBlocksProgGet(), std::min(blocks, 1005u)); });
    }
}

// With as many bad blocks as the limit the extra block has no good block on
// the chip: that socket fails at power-up and the others are programmed.
TEST(SkipWithReedSolomon, SocketWithoutRoomForTheExtraBlockFails) {
    SchemeDriver drv(Geometry::Small());
    drv.BadRun(1, 100, 20).BadRun(2, 100, 19).BadRun(3, 100, 25).PatternImage();
    ASSERT_TRUE(drv.Build(kRs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0xA);
    EXPECT_TRUE(drv.LogHas("No good block left for logical block 1004 on Skt3"));
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[2][1004], 1023u);
    EXPECT_EQ(pass.phys[1][1004], kNoBlock);
    EXPECT_EQ(pass.blocks_written[0], 1005u);
}

}  // namespace
