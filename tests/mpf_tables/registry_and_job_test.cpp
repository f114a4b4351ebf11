// The table-writing multi-partition schemes: registered under their numbers
// with their display names, destructors that name the scheme and give back
// the host memory, and a whole job on the real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/ReedSolomonGf1024.h"
#include "kernel/DebugChannel.h"
#include "schemes/mpf/shared/LinuxBbtPage.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using schemetest::Geometry;
using schemetest::SchemeDriver;

struct SchemeRow {
    u32 id;
    const char* name;
    const char* source;
    const char* dtor;
};

const SchemeRow kRows[] = {
    {0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", "BBMgr_MixedStyleMPF: dtor"},
    {0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", "BBMgr_Skip_Partition_Table: dtor"},
};

TEST(MpfTablesRegistry, EachSchemeUnderItsNumber) {
    for (const auto& r : kRows) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

TEST(MpfTablesRegistry, DestructorNamesTheSchemeAndFreesHostMemory) {
    for (const auto& r : kRows) {
        auto drv = std::make_unique<SchemeDriver>(Geometry::Small());
        drv->Option("SPWT:Table Partition Block Number", 100);
        drv->Option("QMP Partition 1 Start", 0).Option("QMP Partition 1 End", 99).Option("QMP Partition 1 Length", 90);
        ASSERT_TRUE(drv->Build(r.id).ok()) << r.name;
        ASSERT_TRUE(drv->PowerUp().ok()) << r.name;
        EXPECT_GT(drv->host().LiveAllocations(), 0u) << r.name;
        const auto lines = schemekit::DestroySchemeLines(*drv);
        EXPECT_EQ(drv->host().LiveAllocations(), 0u) << r.name;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.dtor);
        EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    }
}

TEST(MpfTablesRegistry, MixedStyleConstructorSaysSo) {
    SchemeDriver drv(Geometry::Small());
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(0x9C).ok());
    const auto lines = plat::DebugChannel::Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_MixedStyleMPF: construct"), lines.end());
}

TEST(MpfTablesEngine, ShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 scheme;
        u32 bytes;
        int nth;
        u32 code;
        const char* message;
    } rows[] = {
        {0x9C, 2112, 1, ERR_GENERAL, "BBMgr_MixedStyleMPF: not enough memory"},
        {0x9C, 2112, 5, ERR_GENERAL, "BBMgr_MixedStyleMPF: not enough memory"},
        {0x9C, 1024, 3, ERR_ASSERT, "assert failed: m_BadBlockInfo_p"},
        {0xB7, 2112, 3, ERR_GENERAL, "BBMgr_Skip_Partition_Table: not enough memory"},
        {0xB7, 4096, 2, ERR_GENERAL, "BBMgr_Skip_Partition_Table: not enough memory"},
    };
    for (const auto& r : rows) {
        const auto result = schemekit::ExpectInitializeShortOfMemory(r.scheme, r.bytes, r.nth, r.message);
        EXPECT_EQ(result.code, r.code) << r.message;
    }
}

u32 Field(const std::vector<u8>& page, u32 at) { return u32(page[at]) | u32(page[at + 1]) << 8; }

// The paired-block scheme on the chip: the table partition from block 4,
// pair 4/5 lost on DUT index 1, the map fields as the chips hold them.
TEST(MpfTablesEngine, PairedBlockJobWritesEachSocketsMap) {
    EngineJob job;
    job.FactoryBad(1, {5});
    job.Options({{"Bad block handling type", 0xB7},
                 {"SPWT:Table Partition Start Block", 4},
                 {"SPWT:Table Partition Block Number", 8}});
    job.PatternImage(8);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Skip in Partitions with Table"));

    const std::vector<u8>& image = job.Host().Image();
    for (int d = 0; d < 2; ++d) {
        const u32 first = d == 1 ? 6 : 4;  // where logical block 4 went
        const std::vector<u8> even = job.Chip(d)->PageBytes(first, 0);
        ASSERT_EQ(even.size(), enginetest::kPageBytes);
        EXPECT_EQ(Field(even, 1804), first) << d;     // map[4]
        EXPECT_EQ(Field(even, 12), d == 1 ? 66u : 64u);  // map[64]
        EXPECT_EQ(std::vector<u8>(even.begin() + 14, even.begin() + 16), (std::vector<u8>{0, 0}));
        const std::vector<u8> odd = job.Chip(d)->PageBytes(first, 1);
        EXPECT_EQ(Field(odd, 16), d == 1 ? 114u : 112u);  // map[112]
        // Blocks 0 .. 3 are deselected: nothing is written there.
        EXPECT_TRUE(job.Chip(d)->PageErased(0, 0)) << d;
        // Odd page 3 of logical block 7: the image's main area beyond the
        // eight map fields.
        const std::vector<u8> last = job.Chip(d)->PageBytes(first + 3, 3);
        const std::size_t at = 7 * enginetest::kBlockBytes + 3 * enginetest::kPageBytes;
        EXPECT_TRUE(std::equal(image.begin() + at + 48, image.begin() + at + 2048, last.begin() + 48)) << d;
    }
    schemekit::ExpectNothingLeft(job);
}

// The mixed-style scheme with the tables read back when every socket has
// one ("bad block detection" 2: the marks otherwise): partition 1 = [0, 3]
// skipped with 3 blocks of data, partition 2 = [4, tableEnd] holding one
// table copy in the given style.
void MixedTwoPartitions(EngineJob& job, u32 tableEnd, u32 style) {
    job.Options({{"Bad block handling type", 0x9C},
                 {"bad block detection", 2},
                 {"QMP Partition 1 Start", 0},
                 {"QMP Partition 1 End", 3},
                 {"QMP Partition 1 Length", 3},
                 {"QMP Partition 2 Start", 4},
                 {"QMP Partition 2 Length", 1}});
    job.Option("QMP Partition 2 End", tableEnd).Option("QMP Partition 2 Style", style);
}

// The mixed-style scheme on the chip: a skipped partition and a one-to-one
// table copy in block 4, written first. The next power-up takes the bad
// blocks from the tables instead of the factory marks.
TEST(MpfTablesEngine, MixedStyleJobWritesTablesAndReadsThemBack) {
    EngineJob job;
    job.FactoryBad(1, {2});
    MixedTwoPartitions(job, 5, 3);
    job.PatternImage(5);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    // Blank chips carry no table yet: the first power-up fell back to the marks.
    EXPECT_TRUE(job.LogHas("Use BBMARK_DEFAULT BB mark style As error met\n"));

    const std::vector<u8>& image = job.Host().Image();
    const ReedSolomonGf1024 rs;
    for (int d = 0; d < 4; ++d) {
        const std::vector<u8> table = job.Chip(d)->PageBytes(4, 0);
        ASSERT_EQ(table.size(), enginetest::kPageBytes);
        EXPECT_EQ(std::string(table.begin() + 514, table.begin() + 518), "1tbB") << d;
        std::vector<u8> info(enginetest::kBlocks, 0);
        EXPECT_EQ(LinuxBbtPage::Analyze(table.data(), enginetest::kPageBytes, 0, enginetest::kBlocks, rs, info.data(), 1),
                  LinuxBbtPage::READ_ACCEPTED);
        EXPECT_EQ(info[2], d == 1 ? 1 : 0) << d;
        EXPECT_EQ(job.Chip(d)->PageBytes(4, 1), std::vector<u8>(image.begin() + 4 * enginetest::kBlockBytes + 2112,
                                                                image.begin() + 4 * enginetest::kBlockBytes + 4224));
        // Logical 2 skips the bad block on DUT index 1.
        const std::vector<u8> moved = job.Chip(d)->PageBytes(d == 1 ? 3 : 2, 0);
        EXPECT_EQ(moved, std::vector<u8>(image.begin() + 2 * enginetest::kBlockBytes,
                                         image.begin() + 2 * enginetest::kBlockBytes + 2112));
        EXPECT_TRUE(job.Chip(d)->PageErased(5, 0));
    }

    const auto again = job.Call("PowerUp");
    ASSERT_FALSE(again.raised) << again.text;
    EXPECT_TRUE(job.DebugHas("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"));
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

// A style 2 table copy whose block is bad on one socket lies below the
// partition's last Length blocks there: the next power-up still finds it,
// so every socket's bad blocks come from its table.
TEST(MpfTablesEngine, MixedStyleFindsATableCopyMovedBelowABadBlock) {
    EngineJob job;
    job.FactoryBad(1, {7});
    MixedTwoPartitions(job, 7, 2);
    job.PatternImage(8);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    // The copy on the partition's last good block of each socket.
    for (int d = 0; d < 2; ++d) {
        const std::vector<u8> table = job.Chip(d)->PageBytes(d == 1 ? 6 : 7, 0);
        ASSERT_EQ(table.size(), enginetest::kPageBytes);
        EXPECT_EQ(std::string(table.begin() + 514, table.begin() + 518), "1tbB") << d;
    }

    plat::DebugChannel::Clear();
    const auto again = job.Call("PowerUp");
    ASSERT_FALSE(again.raised) << again.text;
    EXPECT_TRUE(job.DebugHas("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"));
    EXPECT_TRUE(job.LogHas("Skt3 bad blocks= < 1> 7,"));
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

// The whole chip in two partitions: [0, 1019] one to one, the table copies
// in [1020, 1023] skipped backwards (the table block 1023), every block's
// bytes its own, the marks' place erased. One socket, the one the reads
// take their data from, with block 500 bad. Programmed and verified; the
// image is returned.
std::vector<u8> MixedStyleProgrammedChip(EngineJob& job) {
    job.Sockets(0x1).FactoryBad(0, {500});
    job.Options({{"Bad block handling type", 0x9C},
                 {"QMP Partition 1 Start", 0},
                 {"QMP Partition 1 End", 1019},
                 {"QMP Partition 1 Length", 1020},
                 {"QMP Partition 1 Style", 0},
                 {"QMP Partition 2 Start", 1020},
                 {"QMP Partition 2 End", 1023},
                 {"QMP Partition 2 Length", 4},
                 {"QMP Partition 2 Style", 2}});
    std::vector<u8> image(std::size_t(enginetest::kBlocks) * enginetest::kBlockBytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::size_t b = i / enginetest::kBlockBytes;
        const std::size_t inPage = i % enginetest::kPageBytes;
        const std::size_t page = i % enginetest::kBlockBytes / enginetest::kPageBytes;
        image[i] = page < 2 && inPage == 2048 ? 0xFF : static_cast<u8>(b * 131 + i * 7 + (i >> 9));
    }
    job.Image(image);
    EXPECT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify"}));
    EXPECT_EQ(job.Failed(), 0);
    return image;
}

// A read right after the program job's verify, the current operation still
// the verify's: block 0 and the table block are translated exchanged, and
// each reads back into its own place of the image.
TEST(MpfTablesEngine, MixedStyleReadAfterTheProgramGivesEachBlockItsOwnData) {
    EngineJob job;
    const std::vector<u8> image = MixedStyleProgrammedChip(job);
    ASSERT_FALSE(HasFailure());

    const auto read = job.Call("Read");
    ASSERT_FALSE(read.raised) << read.text;
    EXPECT_EQ(read.result, 0u);
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    const std::vector<u8>& back = job.Host().Image();
    // Block 0 whole; the table block but for its table page.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + enginetest::kBlockBytes, back.begin()));
    const std::size_t table = std::size_t(1023) * enginetest::kBlockBytes;
    EXPECT_TRUE(std::equal(image.begin() + table + enginetest::kPageBytes, image.end(),
                           back.begin() + table + enginetest::kPageBytes));
    schemekit::ExpectNothingLeft(job);
}

// Reads of windows shorter than the chip, the host still naming the
// program's verify. After a new power-up the plain mapping holds: every
// block of the window comes back into its place and nothing outside it is
// asked for. In the program's power cycle block 0 and the table block trade
// places: a window holding both, or neither, reads back; a window holding
// one of them alone raises 40, since that block's data is read in the
// other one's turn, which the window leaves out.
TEST(MpfTablesEngine, MixedStyleReadOfAShortWindowGivesBackItsBlocks) {
    EngineJob job;
    const std::vector<u8> image = MixedStyleProgrammedChip(job);
    ASSERT_FALSE(HasFailure());
    const struct {
        bool newPowerUp;
        u32 beg, blocks;
        bool raises;
    } cases[] = {
        {false, 1, 47, false}, {false, 0, 48, true}, {false, 1000, 24, true},
        {true, 0, 48, false},  {true, 1000, 24, false}, {true, 1, 47, false},
    };
    bool poweredUp = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.newPowerUp ? "after a new power-up" : "in the program's power cycle") +
                     ", blocks " + std::to_string(c.beg) + " to " + std::to_string(c.beg + c.blocks - 1));
        if (c.newPowerUp && !poweredUp) {
            ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown", "PowerUp", "IDCheck"}));
            poweredUp = true;
        }
        std::vector<u8> back(std::size_t(c.blocks) * enginetest::kBlockBytes, 0xFF);
        const auto read = job.ReadInto(back, c.beg);
        if (c.raises) {
            EXPECT_TRUE(read.raised);
            EXPECT_EQ(read.code, u32(ERR_BLOCK_RANGE)) << read.text;
            continue;
        }
        ASSERT_FALSE(read.raised) << read.text;
        EXPECT_EQ(read.result, 0u);
        for (u32 b = c.beg; b < c.beg + c.blocks; ++b) {
            // Page 0 of a table copy is the socket's table; block 500 is bad.
            const u32 from = b >= 1020 ? 1 : 0;
            if (b == 500) continue;
            const std::size_t at = std::size_t(b) * enginetest::kBlockBytes + from * enginetest::kPageBytes;
            const std::size_t in = std::size_t(b - c.beg) * enginetest::kBlockBytes + from * enginetest::kPageBytes;
            EXPECT_TRUE(std::equal(image.begin() + at, image.begin() + (b + 1) * std::size_t(enginetest::kBlockBytes),
                                   back.begin() + in))
                << "block " << b;
        }
    }
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
