// The QMP scheme with a bad-block mark in the main area (0xDB): its options
// and summary lines, the compare pattern of the engine's page check, the
// collected block table, and the engine's page check finding such a mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "QmpJob.h"
#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfqmp::SetPartitions;
using schemetest::Geometry;
using schemetest::SchemeDriver;

constexpr u32 kSpBbm = 0xDB;

struct Options {
    std::vector<std::pair<const char*, u32>> set;
};

// The words of a page's compare pattern after query j; the spare words are
// preset to 0x1234 to show they are left alone.
struct Query {
    int page = -1;
    std::vector<u16> data;
    std::vector<u16> mask;
};

Query AskPage(SchemeDriver& drv, int j) {
    const Geometry& g = drv.geometry();
    Query q;
    q.data.assign(g.main_words + g.spare_words, 0x1234);
    q.mask.assign(g.main_words + g.spare_words, 0x1234);
    EXPECT_TRUE(drv.Run("BB_MarkQueryPage", [&](BadBlockMgr& s) {
                       EXPECT_EQ(s.BB_MarkQueryPage(j, 3, q.page, q.data.data(), q.mask.data()), 1);
                   }).ok());
    return q;
}

TEST(QmpSpecialBbmOptions, BoundsDefaultsAndSummaryLines) {
    struct Case {
        const char* what;
        u8 width;
        Options options;
        u32 page, pages, location, bytes;
    };
    const Case cases[] = {
        {"defaults x8", 8, {}, 0, 2, 0, 1},
        {"defaults x16", 16, {}, 0, 2, 0, 2},
        {"all taken", 8, {{{"BBM location Page within Block", 5}, {"BBM location Pages", 3},
                           {"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 6}}}, 5, 3, 10, 6},
        {"all out of bound", 8, {{{"BBM location Page within Block", 64}, {"BBM location Pages", 65},
                                  {"BBM location in Main Area", 16}, {"BBM bytes in Main Area", 17}}}, 0, 2, 0, 1},
        // The bounds follow the values taken before them.
        {"pages up to the block end", 8, {{{"BBM location Page within Block", 60}, {"BBM location Pages", 4}}}, 60, 4,
         0, 1},
        {"pages past the block end", 8, {{{"BBM location Page within Block", 60}, {"BBM location Pages", 5}}}, 60, 2,
         0, 1},
        // Two default pages from the last page would read past the block.
        {"last page, default count", 8, {{{"BBM location Page within Block", 63}}}, 63, 1, 0, 1},
        {"bytes to the main end x16", 16, {{{"BBM location in Main Area", 12}, {"BBM bytes in Main Area", 8}}}, 0, 2,
         12, 8},
        {"bytes past the main end x16", 16, {{{"BBM location in Main Area", 12}, {"BBM bytes in Main Area", 9}}}, 0, 2,
         12, 2},
        // The bound sees all 32 bits, not the 16 the member keeps.
        {"wide value", 8, {{{"BBM location Page within Block", 0x10001}}}, 0, 2, 0, 1},
        {"zero pages", 8, {{{"BBM location Pages", 0}}}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        g.pages_per_blk = 64;
        g.width = c.width;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 99, 90}});
        for (const auto& o : c.options.set) drv.Option(o.first, o.second);
        const auto built = drv.Build(kSpBbm);
        ASSERT_TRUE(built.ok()) << built.message();
        EXPECT_EQ(drv.scheme()->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        EXPECT_EQ(drv.scheme()->BB_MarkGetNumPages(7), static_cast<int>(c.pages));
        EXPECT_TRUE(drv.LogHas("If use the BBM specified BBM detection, then:\n"));
        EXPECT_TRUE(drv.LogHas("BB location in Main Area: #" + std::to_string(c.location) +
                               "(byte or word, depends on device, 0 based), takes #" + std::to_string(c.bytes) +
                               " bytes\n"));
        EXPECT_TRUE(drv.LogHas("In page #" + std::to_string(c.page) + " to #" +
                               std::to_string(int(c.page) + int(c.pages) - 1) + ", (0 based) of each block\n"));
        EXPECT_TRUE(drv.LogHas(std::string(46, '-') + "\n"));
        if (c.pages > 0) {
            EXPECT_EQ(AskPage(drv, 0).page, static_cast<int>(c.page));
        }
    }
}

TEST(QmpSpecialBbmQuery, ComparesOnlyTheMarkBytesAgainstErasedData) {
    struct Case {
        const char* what;
        u8 width;
        u32 location, bytes;
        std::vector<std::pair<u32, u16>> masks;  // main words compared, with their mask
    };
    const Case cases[] = {
        {"x8 default", 8, 0, 0, {{0, 0xFF00}}},
        {"x8 three bytes", 8, 4, 3, {{4, 0xFF00}, {5, 0xFF00}, {6, 0xFF00}}},
        {"x16 default", 16, 0, 0, {{0, 0x0000}}},
        {"x16 three bytes", 16, 2, 3, {{2, 0x0000}, {3, 0xFF00}}},
        {"x16 one byte", 16, 15, 1, {{15, 0xFF00}}},
        {"x16 four bytes", 16, 14, 4, {{14, 0x0000}, {15, 0x0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        g.width = c.width;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 99, 90}});
        drv.Option("BBM location in Main Area", c.location);
        if (c.bytes) drv.Option("BBM bytes in Main Area", c.bytes);
        drv.Option("BBM location Page within Block", 1).Option("BBM location Pages", 1);
        ASSERT_TRUE(drv.Build(kSpBbm).ok());
        const Query q = AskPage(drv, 0);
        EXPECT_EQ(q.page, 1);
        std::vector<u16> want(g.main_words, 0xFFFF);
        for (const auto& m : c.masks) want[m.first] = m.second;
        EXPECT_EQ(std::vector<u16>(q.mask.begin(), q.mask.begin() + g.main_words), want);
        EXPECT_EQ(std::vector<u16>(q.data.begin(), q.data.begin() + g.main_words), std::vector<u16>(g.main_words, 0xFFFF));
        for (u32 w = g.main_words; w < q.mask.size(); ++w) {
            EXPECT_EQ(q.mask[w], 0x1234);
            EXPECT_EQ(q.data[w], 0x1234);
        }
    }

    // No mark byte: nothing compared.
    SchemeDriver none(Geometry::Small());
    SetPartitions(none, {{0, 99, 90}});
    none.Option("BBM bytes in Main Area", 0);
    ASSERT_TRUE(none.Build(kSpBbm).ok());
    const Query q = AskPage(none, 1);
    EXPECT_EQ(q.page, 1);
    EXPECT_EQ(std::vector<u16>(q.mask.begin(), q.mask.begin() + 16), std::vector<u16>(16, 0xFFFF));
    // ... and no block is found bad, whatever the page read back.
    std::vector<u8> info(none.geometry().blocks, 0xEE);
    ASSERT_TRUE(none.Run("scan", [&](BadBlockMgr& s) {
                        s.BB_InitialHandleBBMark();
                        std::vector<u16> differ(20, 0x000F);
                        EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 3, differ.data()), 0);
                        EXPECT_TRUE(s.BB_GetBadBlockInfo(info.data()));
                    }).ok());
    EXPECT_EQ(info[3], 0u);
}

TEST(QmpSpecialBbmAnalysis, CollectsTheSocketsWhoseMarkBytesDiffer) {
    Geometry g = Geometry::Small();
    g.width = 16;
    SchemeDriver drv(g);
    SetPartitions(drv, {{0, 99, 90}});
    drv.Option("BBM location in Main Area", 2).Option("BBM bytes in Main Area", 3);
    ASSERT_TRUE(drv.Build(kSpBbm).ok());
    std::vector<int> answers;
    std::vector<u8> info(g.blocks, 0xEE);
    bool filled = false;
    ASSERT_TRUE(drv.Run("scan", [&](BadBlockMgr& s) {
                       EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
                       std::vector<u16> result(20, 0);
                       // Block 7: a mark on DUT index 1 in page 1 only, word 3.
                       answers.push_back(s.BB_MarkAnalyzePageResult(0, 7, result.data()));
                       result[3] = 0x0002;
                       answers.push_back(s.BB_MarkAnalyzePageResult(1, 7, result.data()));
                       // Block 8: differences outside the mark words, and high bits.
                       std::vector<u16> other(20, 0x000F);
                       other[2] = 0xFF00;
                       other[3] = 0;
                       answers.push_back(s.BB_MarkAnalyzePageResult(0, 8, other.data()));
                       // Block 9: DUT indices 0 and 3 in word 2. A block past the device is ignored.
                       std::vector<u16> both(20, 0);
                       both[2] = 0x0009;
                       answers.push_back(s.BB_MarkAnalyzePageResult(0, 9, both.data()));
                       answers.push_back(s.BB_MarkAnalyzePageResult(0, 5000, both.data()));
                       filled = s.BB_GetBadBlockInfo(info.data());
                   }).ok());
    EXPECT_EQ(answers, (std::vector<int>{0, 2, 0, 9, 9}));
    ASSERT_TRUE(filled);
    EXPECT_EQ(info[7], 0x2);
    EXPECT_EQ(info[8], 0x0);
    EXPECT_EQ(info[9], 0x9);
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), static_cast<long>(g.blocks) - 2);

    // A new scan starts from a clear table.
    ASSERT_TRUE(drv.Run("rescan", [&](BadBlockMgr& s) {
                       s.BB_InitialHandleBBMark();
                       filled = s.BB_GetBadBlockInfo(info.data());
                   }).ok());
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), static_cast<long>(g.blocks));
}

TEST(QmpSpecialBbmEngineJob, SlowTheEnginesPageCheckFindsAMainAreaMarkOnOneSocket) {
    constexpr std::uint32_t kImageBlocks = 4;
    enginetest::EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", kSpBbm}, {"bad block detection", 1}});
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        const bool used = n == 1;
        job.Option(base + "Start", used ? 0 : 0xFFFFFFFFu);
        job.Option(base + "End", used ? 9 : 0xFFFFFFFFu);
        job.Option(base + "Length", used ? kImageBlocks : 0xFFFFFFFFu);
    }
    job.PatternImage(kImageBlocks);
    ASSERT_TRUE(job.Start());
    // Block 2 of DUT index 1 carries a zero in main-area byte 0 of page 1;
    // its spare area stays erased, so only the page check finds it.
    std::vector<std::uint8_t> marked(enginetest::kPageBytes, 0xFF);
    marked[0] = 0x00;
    job.Chip(1)->SetPageBytes(2, 1, marked.data());

    // Only the power-up: every later scan would find the programmed data
    // bytes as marks, as the scheme is meant for chips programmed again.
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp", "IDCheck"}));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("BBM Use BBMARK_PAGECHECK BB mark style\n"));
    EXPECT_TRUE(job.LogHas("Skt4 bad blocks= < 0>"));
    EXPECT_TRUE(job.LogHas("Skt3 bad blocks= < 1> 2,"));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
