// A short image file on the whole device: the host's image is the whole
// device image, blank past the file, and the windows cover all of it, so a
// scheme's own blocks past the file's end (tables, marks, pre-programmed
// blocks) are written, and pages the scheme takes from behind the file are
// there. Whole jobs of the programmer's default selection (every block).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kPageBytes;

constexpr std::uint32_t kFileBlocks = 4;

// Partitions 0-9 (4 blocks of image) and 1020-1023, the i.MX35 tables' own.
void ImxPartitions(EngineJob& job) {
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        const std::uint32_t start = n == 1 ? 0 : n == 2 ? 1020 : 0xFFFFFFFFu;
        const std::uint32_t end = n == 1 ? 9 : n == 2 ? 1023 : 0xFFFFFFFFu;
        const std::uint32_t length = n == 1 ? 4 : n == 2 ? 2 : 0;
        job.Option(base + "Start", start).Option(base + "End", end).Option(base + "Length", length);
    }
    job.Option("bad block detection", 2);
}

bool StartsWith(const std::vector<std::uint8_t>& page, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    return page.size() >= at + bytes.size() && std::equal(bytes.begin(), bytes.end(), page.begin() + at);
}

std::vector<std::uint8_t> Text(const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); }

struct Case {
    const char* name;
    std::uint32_t scheme;
    std::function<void(EngineJob&)> options;
    // On every socket: the block and page past the file that the scheme
    // writes, and what that page starts with (at byte offset at); or, for
    // imagePage 0 or more, the main area of that page of the file.
    std::uint32_t block, page, at;
    std::vector<std::uint8_t> starts;
    int imagePage = -1;
    // The controller (0: the standard one) and the windows' data source.
    std::uint16_t variant = 0;
    std::uint32_t source = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ShortImage : public testing::TestWithParam<Case> {};

TEST_P(ShortImage, SchemesOwnBlocksPastTheFileAreWrittenOnTheWholeChip) {
    const Case& c = GetParam();
    EngineJob job;
    job.Option("Bad block handling type", c.scheme).WholeImage().ImageSource(c.source);
    if (c.variant) job.Variant(c.variant, 6);
    if (c.options) c.options(job);
    // A spare of 0xFF: no page of the file carries a bad-block mark wherever
    // a scheme looks for one.
    job.PatternImage(kFileBlocks);
    std::vector<std::uint8_t> file = job.Host().Image();
    file.resize(kFileBlocks * enginetest::kBlockBytes);
    for (std::size_t p = 0; p < file.size(); p += kPageBytes) std::fill_n(file.begin() + p + 2048, 64, 0xFF);
    job.Image(file);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    std::vector<std::uint8_t> starts = c.starts;
    if (c.imagePage >= 0) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(c.imagePage) * kPageBytes;
        starts.assign(from, from + 2048);
    }
    for (int d = 0; d < 4; ++d) {
        const std::vector<std::uint8_t> page = job.Chip(d)->PageBytes(c.block, c.page);
        EXPECT_TRUE(StartsWith(page, c.at, starts)) << "DUT index " << d << " block " << c.block;
    }
}

const Case kCases[] = {
    // The table block is logical block N - 1 (past the file) on block 0.
    {"Mode4", 0x35, nullptr, 0, 0, 0, Text("NAND128MMODE4")},
    // The mark block is the chip's last block.
    {"Mtk6516", 0xEE, nullptr, 1023, 0, 0, Text("RE-MARK BAD BLOCK MECHANISM IS ENABLED!!")},
    // The translation table is logical block N - 1 on block 0: entry 0, then
    // logical block 0 on block 1.
    {"SkipBbt", 0xF7, nullptr, 0, 0, 0, {0x00, 0x00, 0x00, 0x01}},
    // Image page 0 goes to the last block; the layout takes every page one
    // later (those past the file are blank), and it raised for want of them.
    {"SamsungWindowsCe", 0x10, nullptr, 1023, 0, 0, {}, 0},
    // The table blocks are pre-programmed with the image's blocks 1022 and
    // 1023, past the file: their read raised.
    {"Imx35Bbt", 0xDC, ImxPartitions, 1023, 0, 512, Text("Bbt0")},
    {"MpfMecc", 0xEA, ImxPartitions, 1023, 0, 512, Text("Bbt0")},
    // The same on the page state machine.
    {"Mode4StateMachine", 0x35, nullptr, 0, 0, 0, Text("NAND128MMODE4"), -1, 0xF110},
};

INSTANTIATE_TEST_SUITE_P(Schemes, ShortImage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Streamed from mass storage, the short file is the start of the stream of
// the whole image: program and verify run over all of it.
TEST(ShortImageStream, TheStreamIsTheWholeImageOnTheWholeChip) {
    StdNand::bDisable_Zephra = false;
    EngineJob job;
    job.Variant(0xF112, 6).WholeImage().ImageSource(IMAGE_SOURCE_MASS_STORAGE).PatternImage(kFileBlocks);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.DebugHas("StdNand::PV_Zephra runs blk 0 to 1023"));
    // The last pass loaded up to the image's end (the 16 sectors its seek
    // found pre-loaded are not in the report).
    ASSERT_FALSE(job.Host().StreamReports().empty());
    EXPECT_EQ(job.Host().StreamReports().back(), job.Host().WholeImageBytes() - 16 * 512);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, kFileBlocks - 1, kFileBlocks - 1, 63));
        EXPECT_TRUE(job.Chip(d)->PageErased(1023, 63) || job.Chip(d)->PageBytes(1023, 63) ==
                                                               std::vector<std::uint8_t>(kPageBytes, 0xFF));
    }
}

}  // namespace
