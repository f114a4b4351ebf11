// Whole program jobs of the i.MX multi-partition schemes (0xDC, 0xEA, 0xAD,
// 0x101, 0xA0, 0xB8), each case a set of partitions and bad blocks per
// socket, checked on the chips (SocJobKit.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "soc_jobs/SocJobKit.h"

namespace {

using socjobs::Bytes;
using socjobs::Part;

using socjobs::JobCase;

// The partitions as QMP options, then the case's own options.
std::function<void(enginetest::EngineJob&, Bytes&)> Qmp(std::vector<Part> parts,
                                                          std::function<void(enginetest::EngineJob&, Bytes&)> more = {}) {
    return [parts, more](enginetest::EngineJob& job, Bytes& image) {
        socjobs::QmpPartitions(job, parts);
        if (more) more(job, image);
    };
}

// The i.MX NFC ECC scheme's image marks its table page: "Bbt0", 01, FF at
// the start of page 0 of the last block.
void MarkTablePage(enginetest::EngineJob&, Bytes& image) {
    socjobs::PutBytes(image, enginetest::kBlocks - 1, 0, {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF});
}

// Twenty bad blocks spread over the chip, none in block 0.
const std::vector<u32> kTwenty = {3, 8, 28, 43, 72, 91, 106, 159, 214, 223, 274, 303, 343, 426, 447, 450, 542, 558, 690, 1021};
const std::vector<u32> kTwentyOne = {2, 9, 30, 44, 70, 95, 107, 150, 210, 220, 270, 300, 340, 420, 440, 455, 540, 550, 690, 700, 1000};

const std::vector<Part> kTwoParts = {{0, 99, 90}, {1000, 1023, 2}};

const auto kBbt0 = [](enginetest::EngineJob& j, Bytes&) { j.Option("BBT Enabled", 0); };

TEST(SocMpfJobs, Imx35FamilyLaysTheImageAndBothTablesSlow) {
    socjobs::RunCases({
        {"0xDC clean", 0xDC, Qmp(kTwoParts, kBbt0), {}, 0},
        {"0xDC bad blocks in both partitions and both table blocks", 0xDC, Qmp(kTwoParts, kBbt0),
         {{}, {5, 99, 1022, 1023}, {1, 2, 3, 1000, 1001}}, 0},
        {"0xDC the limit on one socket, one over on another", 0xDC, Qmp(kTwoParts, kBbt0),
         {kTwenty, {}, {}, kTwentyOne}, 0x8},
        {"0xDC a partition's reserve exhausted on one socket", 0xDC, Qmp(kTwoParts, kBbt0),
         {{}, {}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}, 0x4},
        {"0xDC a short image file", 0xDC, Qmp(kTwoParts, kBbt0), {{}, {7, 1023}}, 0, 100},
        {"0xDC a table partition ending below the chip's end", 0xDC, Qmp({{0, 99, 90}, {900, 950, 2}}, kBbt0),
         {{}, {950}, {948, 949, 950}}, 0},
        // One table block selected: the main copy only, the mirror's page
        // stays unused.
        {"0xDC a table partition of Length 1", 0xDC, Qmp({{0, 99, 90}, {1000, 1023, 1}}, kBbt0),
         {{}, {1023}, {1022}}, 0, enginetest::kBlocks, false},
        {"0xEA a table partition ending below the chip's end", 0xEA, Qmp({{0, 99, 90}, {900, 950, 2}}, kBbt0),
         {{}, {950}}, 0},
        {"0xEA bad blocks in both partitions and both table blocks", 0xEA, Qmp(kTwoParts, kBbt0),
         {{}, {5, 99, 1022, 1023}, {1, 2, 3, 1000, 1001}}, 0},
        {"0xEA a short image file", 0xEA, Qmp(kTwoParts, kBbt0), {{}, {7, 1023}}, 0, 100},
        {"0x101 bad blocks, the limit and one over", 0x101,
         Qmp(kTwoParts, [](enginetest::EngineJob& j, Bytes&) { j.Option("Internal ECC Starting Block #", 8); }),
         {{5, 1000, 1023}, kTwenty, {}, kTwentyOne}, 0x8},
    });
}

TEST(SocMpfJobs, NfcImxEccWritesItsTableIntoTheLastBlockSlow) {
    // The table partition's data does not reach the last block: the table
    // block is the scheme's own and is programmed all the same.
    socjobs::RunCases({
        {"0xAD clean", 0xAD, Qmp(kTwoParts, MarkTablePage), {}, 0},
        {"0xAD table block bad on one socket", 0xAD, Qmp(kTwoParts, MarkTablePage),
         {{}, {1023}, {1022, 1023}, {5, 1000}}, 0},
        {"0xAD the limit on one socket, one over on another", 0xAD, Qmp(kTwoParts, MarkTablePage),
         {kTwenty, {}, kTwentyOne}, 0x4},
        {"0xAD a short image file", 0xAD, Qmp(kTwoParts, MarkTablePage), {{}, {1023}}, 0, 100},
    });
}

// The Linux-table scheme's mark table asks for spare bytes 0 and 53 of the
// first two pages: these factory-bad blocks carry both.
std::function<void(enginetest::EngineJob&, Bytes&)> MarkedBad(std::vector<Part> parts,
                                                                std::vector<std::vector<u32>> bad) {
    return [parts, bad](enginetest::EngineJob& job, Bytes&) {
        socjobs::QmpPartitions(job, parts);
        for (std::size_t d = 0; d < bad.size(); ++d) job.FactoryBad(static_cast<int>(d), bad[d]);
        ASSERT_TRUE(job.Start());
        std::vector<u8> marked(enginetest::kPageBytes, 0xFF);
        marked[2048] = marked[2048 + 53] = 0;
        for (std::size_t d = 0; d < bad.size(); ++d) {
            for (u32 b : bad[d]) {
                for (u32 page : {0u, 1u}) job.Chip(static_cast<int>(d))->SetPageBytes(b, page, marked.data());
            }
        }
    };
}

TEST(SocMpfJobs, NfcLinuxTableInTheLastPartitionSlow) {
    socjobs::RunCases({
        {"0xA0 bad blocks in both partitions", 0xA0, MarkedBad(kTwoParts, {{}, {5, 99, 1000}, {1022, 1023}}), {}, 0,
         enginetest::kBlocks, false},
        // The last partition's reserve runs out on DUT 1: its map runs past
        // the chip, which stops nobody else.
        {"0xA0 a partition at the chip's end out of reserve on one socket", 0xA0,
         MarkedBad({{0, 99, 90}, {1000, 1023, 22}}, {{}, {1001, 1002, 1003}, {1010}}), {}, 0x2,
         enginetest::kBlocks, false},
    });
}

// The read walks the blocks outside the partitions too; they have no block
// on the chip and answer all ones instead of raising.
TEST(SocMpfJobs, NfcLinuxTableChipReadsBackSlow) {
    enginetest::EngineJob job;
    Bytes image = socjobs::TaggedImage();
    job.Option("Bad block handling type", 0xA0).Sockets(0x1);
    MarkedBad(kTwoParts, {{5, 1000}})(job, image);
    job.Image(std::move(image));
    const socjobs::Outcome o = socjobs::RunChecked(job);
    ASSERT_TRUE(socjobs::Sound(o, false));
    for (const std::string& p : socjobs::ReadBack(job, o)) EXPECT_EQ(p.find("raised"), std::string::npos) << p;
}

TEST(SocMpfJobs, UbootTablesInTheLastTwoBlocksSlow) {
    socjobs::RunCases({
        {"0xB8 two partitions", 0xB8, Qmp({{0, 99, 90}, {100, 899, 700}}), {{}, {5, 99, 100}, {1000, 1019}}, 0},
        {"0xB8 a bad block among the last four fails its socket", 0xB8, Qmp({{0, 99, 90}}), {{}, {1021}, {1019}}, 0x2,
         enginetest::kBlocks, true, AlgorithmTypes::DEV_OP_BBMARK},
        // Partition data up to 1019 with three bad blocks below it would
        // land on the mirror's block.
        {"0xB8 partition data pushed onto a table block", 0xB8, Qmp({{0, 99, 90}, {900, 1023, 120}}),
         {{}, {901, 902, 903}, {901, 902}}, 0x2},
    });
}

}  // namespace
