// The MLC skip schemes: the skip layout with fixed boot-loader pages of the
// first logical block (0x62, 0x8A, 0xB0, 0xBA) or blank pages of the program
// pass (0x8B) left erased; reads always deliver every page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// 64 blocks of tiny pages; the page count per block is the test's.
Geometry Mlc(u32 pagesPerBlock) {
    Geometry g = Geometry::Small();
    g.blocks = 64;
    g.pages_per_blk = pagesPerBlock;
    g.bad_max = 4;
    return g;
}

// The pages of logical block blk for which PageDataGet answers null, asked
// one by one as the program path does; every answer must be gang mode.
std::vector<u32> NullPages(SchemeDriver& drv, u32 blk) {
    std::vector<u32> out;
    const auto step = drv.Run("PageDataGet", [&](BadBlockMgr& s) {
        ImagePageInfo window = drv.host().MakeWindow(blk, 1);
        for (u32 page = 0; page < drv.geometry().pages_per_blk; ++page) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            s.PageDataGet(blk, page, mode, data, window);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
            if (!data[0]) {
                EXPECT_TRUE(!data[1] && !data[2] && !data[3]);
                out.push_back(page);
            }
        }
    });
    EXPECT_TRUE(step.ok()) << step.message();
    return out;
}

std::vector<u32> Span(u32 from, u32 to, std::vector<u32> tail = {}) {
    std::vector<u32> v;
    for (u32 p = from; p <= to; ++p) v.push_back(p);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

struct FixedCase {
    u32 id;
    const char* dtor;
    u32 pagesPerBlock;
    std::vector<u32> withheld;  // pages of logical block 0
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.dtor << " " << c.pagesPerBlock; }

class MlcFixedPages : public ::testing::TestWithParam<FixedCase> {};

// The rule is on the logical block, so a socket whose block 0 is bad would
// withhold the pages of its first good block (the base check fails such a
// socket at power-up); every other page is the image's own.
TEST_P(MlcFixedPages, FirstLogicalBlockKeepsItsBootPagesErased) {
    const FixedCase& c = GetParam();
    SchemeDriver drv(Mlc(c.pagesPerBlock));
    drv.Sockets(0x3).Bad(1, {0}).Bad(0, {5, 6}).PatternImage();
    ASSERT_TRUE(drv.Build(c.id).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt3"));
    EXPECT_EQ(drv.Translate(0)[1], 1u);

    EXPECT_EQ(NullPages(drv, 0), c.withheld);
    EXPECT_TRUE(NullPages(drv, 1).empty());
    EXPECT_TRUE(NullPages(drv, 59).empty());

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 60u);
    const u32 withheld = static_cast<u32>(c.withheld.size());
    EXPECT_EQ(pass.blocks_written[0], 60u);
    EXPECT_EQ(pass.skipped_pages[0], withheld);
    EXPECT_EQ(pass.image_pages[0], 60u * c.pagesPerBlock - withheld);
    EXPECT_EQ(pass.blocks_written[1], 0u);  // failed at power-up
    EXPECT_EQ(pass.phys[0][4], 4u);
    EXPECT_EQ(pass.phys[0][5], 7u);
    EXPECT_EQ(pass.phys[0][59], 61u);

    // A read fills the image window for every page, withheld ones included.
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.blocks, 60u);
    EXPECT_EQ(read.skipped_pages[0], 0u);
    EXPECT_EQ(read.image_pages[0], 60u * c.pagesPerBlock);
    EXPECT_EQ(read.phys[0][5], 7u);

    plat::DebugChannel::Clear();
    drv.Build(0x01);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(std::min<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(c.dtor) + ": dtor", "BadBlockMgr: dtor"}));
}

INSTANTIATE_TEST_SUITE_P(Skip, MlcFixedPages,
                         ::testing::Values(FixedCase{0x62, "BBMgr_Skip_MLC", 128, Span(2, 5, {126, 127})},
                                           FixedCase{0x62, "BBMgr_Skip_MLC", 64, Span(2, 5)},
                                           FixedCase{0x8A, "BBMgr_Skip_MLC2", 128, Span(4, 9, {126, 127})},
                                           FixedCase{0x8A, "BBMgr_Skip_MLC2", 64, Span(4, 9)},
                                           FixedCase{0xB0, "BBMgr_Skip_MLC4", 128, Span(4, 9, {126, 127})},
                                           FixedCase{0xBA, "BBMgr_Skip_MLC5", 128, Span(4, 9, {126, 127})}),
                         [](const ::testing::TestParamInfo<FixedCase>& i) {
                             return std::string(i.param.dtor + 6) + "_" + std::to_string(i.param.pagesPerBlock);
                         });

// The skip translation: beyond the chip raises 40 on any socket.
TEST(MlcSkip, TranslationBeyondTheChipRaises) {
    for (u32 id : {0x62u, 0x8Au, 0xB0u, 0xBAu, 0x8Bu}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(Mlc(2));
        drv.Bad(2, {10});
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        std::array<u32, 4> phys;
        EXPECT_TRUE(drv.TranslateStep(62, phys).ok());
        EXPECT_EQ(phys[2], 63u);
        EXPECT_EQ(phys[0], 62u);
        EXPECT_EQ(drv.TranslateStep(63, phys).call.code, 40u);
    }
}

// Fills image page `page` with one byte value.
void SetPage(std::vector<u8>& image, u32 pageBytes, u32 page, u8 fill) {
    for (u32 j = 0; j < pageBytes; ++j) image[std::size_t(page) * pageBytes + j] = fill;
}

std::vector<u8> PatternOf(const Geometry& g) {
    const u32 pb = g.PageBytes();
    std::vector<u8> image(std::size_t(g.ImageBlocks()) * g.pages_per_blk * pb);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = SchemeDriver::PatternByte(static_cast<u32>(i / pb), static_cast<u32>(i % pb));
    }
    return image;
}

// In the program pass (operation 3) a blank page is left out; a page that
// differs from blank only in its last spare byte is programmed; the verify
// passes (10, 13) and reads give every page.
TEST(MlcBlankPages, BlankPagesAreLeftOutOfTheProgramPassOnly) {
    const Geometry g = Mlc(2);
    const u32 pb = g.PageBytes();
    std::vector<u8> image = PatternOf(g);
    SetPage(image, pb, 2, 0xFF);  // block 1, page 0
    SetPage(image, pb, 5, 0xFF);  // block 2, page 1 ...
    image[std::size_t(6) * pb - 1] = 0xFE;  // ... but its last spare byte
    SetPage(image, pb, 7, 0xFF);  // block 3, page 1

    SchemeDriver drv(g);
    drv.Sockets(0x5).Bad(2, {2}).Image(image);
    ASSERT_TRUE(drv.Build(0x8B).ok());
    ASSERT_TRUE(drv.PowerUp().ok());

    drv.host().SetCurOperation(3);
    plat::DebugChannel::Clear();
    EXPECT_EQ(NullPages(drv, 1), (std::vector<u32>{0}));
    EXPECT_TRUE(NullPages(drv, 2).empty());
    EXPECT_EQ(NullPages(drv, 3), (std::vector<u32>{1}));
    EXPECT_EQ(plat::DebugChannel::Count("Page Skip on Blk = 1, Page = 0"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("Page Skip on Blk = 3, Page = 1"), 1u);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (int d : {0, 2}) {
        EXPECT_EQ(pass.skipped_pages[d], 2u);
        EXPECT_EQ(pass.image_pages[d], 60u * 2 - 2);
        EXPECT_EQ(pass.blocks_written[d], 60u);
    }
    EXPECT_EQ(pass.phys[2][2], 3u);

    for (u32 op : {10u, 13u, 0u}) {
        SCOPED_TRACE(op);
        drv.host().SetCurOperation(op);
        const ProgramPass verify = drv.Program();
        EXPECT_EQ(verify.skipped_pages[0], 0u);
        EXPECT_EQ(verify.image_pages[0], 120u);
    }
    drv.host().SetCurOperation(3);
    const ProgramPass read = drv.Read();
    EXPECT_EQ(read.skipped_pages[0], 0u);

    plat::DebugChannel::Clear();
    drv.Build(0x01);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(std::min<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_Skip_MLC3: dtor", "BadBlockMgr: dtor"}));
}

// On a 16-bit bus the whole page's bytes decide: a page blank only in its
// first half (as many bytes as the page has words) still holds data.
TEST(MlcBlankPages, SixteenBitPagesAreComparedWhole) {
    Geometry g = Mlc(2);
    g.width = 16;
    const u32 pb = g.PageBytes();
    ASSERT_EQ(pb, 40u);
    std::vector<u8> image = PatternOf(g);
    SetPage(image, pb, 0, 0xFF);
    SetPage(image, pb, 1, 0xFF);
    image[std::size_t(1) * pb + 30] = 0x12;  // second half of page 1

    SchemeDriver drv(g);
    drv.Image(image);
    ASSERT_TRUE(drv.Build(0x8B).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    drv.host().SetCurOperation(3);
    EXPECT_EQ(NullPages(drv, 0), (std::vector<u32>{0}));
}

}  // namespace
