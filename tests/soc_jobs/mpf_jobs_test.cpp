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

struct JobCase {
    const char* name;
    u32 scheme;
    std::vector<Part> parts;
    std::vector<std::vector<u32>> bad;  // per DUT index
    u8 failed;                          // DUTs the job must fail
    u32 fileBlocks = enginetest::kBlocks;
    std::function<void(enginetest::EngineJob&, Bytes&)> more = nullptr;
    bool allTables = true;  // false: a table page may stay unprogrammed
    u32 failOp = AlgorithmTypes::DEV_OP_READ;  // of every failed DUT's first report
};

// The i.MX NFC ECC scheme's image marks its table page: "Bbt0", 01, FF at
// the start of page 0 of the last block.
void MarkTablePage(enginetest::EngineJob&, Bytes& image) {
    socjobs::PutBytes(image, enginetest::kBlocks - 1, 0, {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF});
}

// Twenty bad blocks spread over the chip, none in block 0.
const std::vector<u32> kTwenty = {3, 8, 28, 43, 72, 91, 106, 159, 214, 223, 274, 303, 343, 426, 447, 450, 542, 558, 690, 1021};
const std::vector<u32> kTwentyOne = {2, 9, 30, 44, 70, 95, 107, 150, 210, 220, 270, 300, 340, 420, 440, 455, 540, 550, 690, 700, 1000};

socjobs::Outcome RunCase(const JobCase& c) {
    enginetest::EngineJob job;
    Bytes image = socjobs::TaggedImage(c.fileBlocks);
    job.Option("Bad block handling type", c.scheme);
    socjobs::QmpPartitions(job, c.parts);
    if (c.more) c.more(job, image);
    for (int d = 0; d < 4 && d < static_cast<int>(c.bad.size()); ++d) job.FactoryBad(d, c.bad[static_cast<std::size_t>(d)]);
    job.Image(std::move(image));
    return socjobs::RunChecked(job);
}

void RunTable(const std::vector<JobCase>& cases) {
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        const socjobs::Outcome o = RunCase(c);
        EXPECT_TRUE(socjobs::Sound(o, c.allTables));
        EXPECT_EQ(o.failed, c.failed) << o.Describe();
        // A socket the layout cannot serve fails at power-up, before a page
        // is programmed.
        for (int d = 0; d < 4; ++d) {
            if ((c.failed >> d) & 1) {
                EXPECT_EQ(o.fail_op[d], c.failOp) << "DUT " << d;
            }
        }
    }
}

const std::vector<Part> kTwoParts = {{0, 99, 90}, {1000, 1023, 2}};

TEST(SocMpfJobs, Imx35FamilyLaysTheImageAndBothTables) {
    auto bbt0 = [](enginetest::EngineJob& j, Bytes&) { j.Option("BBT Enabled", 0); };
    RunTable({
        {"0xDC clean", 0xDC, kTwoParts, {}, 0, enginetest::kBlocks, bbt0},
        {"0xDC bad blocks in both partitions and both table blocks", 0xDC, kTwoParts,
         {{}, {5, 99, 1022, 1023}, {1, 2, 3, 1000, 1001}}, 0, enginetest::kBlocks, bbt0},
        {"0xDC the limit on one socket, one over on another", 0xDC, kTwoParts, {kTwenty, {}, {}, kTwentyOne}, 0x8,
         enginetest::kBlocks, bbt0},
        {"0xDC a partition's reserve exhausted on one socket", 0xDC, kTwoParts,
         {{}, {}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}, 0x4, enginetest::kBlocks, bbt0},
        {"0xDC a short image file", 0xDC, kTwoParts, {{}, {7, 1023}}, 0, 100, bbt0},
        {"0xDC a table partition ending below the chip's end", 0xDC, {{0, 99, 90}, {900, 950, 2}},
         {{}, {950}, {948, 949, 950}}, 0, enginetest::kBlocks, bbt0},
        // One table block selected: the main copy only, the mirror's page
        // stays unused.
        {"0xDC a table partition of Length 1", 0xDC, {{0, 99, 90}, {1000, 1023, 1}}, {{}, {1023}, {1022}}, 0,
         enginetest::kBlocks, bbt0, false},
        {"0xEA a table partition ending below the chip's end", 0xEA, {{0, 99, 90}, {900, 950, 2}}, {{}, {950}}, 0,
         enginetest::kBlocks, bbt0},
        {"0xEA bad blocks in both partitions and both table blocks", 0xEA, kTwoParts,
         {{}, {5, 99, 1022, 1023}, {1, 2, 3, 1000, 1001}}, 0, enginetest::kBlocks, bbt0},
        {"0xEA a short image file", 0xEA, kTwoParts, {{}, {7, 1023}}, 0, 100, bbt0},
        {"0x101 bad blocks, the limit and one over", 0x101, kTwoParts, {{5, 1000, 1023}, kTwenty, {}, kTwentyOne}, 0x8,
         enginetest::kBlocks, [](enginetest::EngineJob& j, Bytes&) { j.Option("Internal ECC Starting Block #", 8); }},
    });
}

TEST(SocMpfJobs, NfcImxEccWritesItsTableIntoTheLastBlock) {
    // The table partition's data does not reach the last block: the table
    // block is the scheme's own and is programmed all the same.
    RunTable({
        {"0xAD clean", 0xAD, kTwoParts, {}, 0, enginetest::kBlocks, MarkTablePage},
        {"0xAD table block bad on one socket", 0xAD, kTwoParts, {{}, {1023}, {1022, 1023}, {5, 1000}}, 0,
         enginetest::kBlocks, MarkTablePage},
        {"0xAD the limit on one socket, one over on another", 0xAD, kTwoParts, {kTwenty, {}, kTwentyOne}, 0x4,
         enginetest::kBlocks, MarkTablePage},
        {"0xAD a short image file", 0xAD, kTwoParts, {{}, {1023}}, 0, 100, MarkTablePage},
    });
}

}  // namespace
