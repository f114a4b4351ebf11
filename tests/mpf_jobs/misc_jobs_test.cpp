// Whole jobs of the EFS layouts, the boot-plus-file-system skip scheme, the
// packed MTD partitions, the per-partition styles and the paired blocks with
// their patched map table.
#include <algorithm>

#include "mpf_jobs/JobCheck.h"

namespace {

using namespace mpfjobs;

// The table partition [start, end] of the mixed styles holds `copies`
// table pages, on the socket's top good blocks there (style 2): page 0
// carries the marker at bytes 514..517 ("Bbt0" on the copy of the chip's
// last block, "1tbB" on the others) and two bits per block in bytes 0..255,
// 00 for the socket's bad blocks and 11 for all others.
Case::ChipCheck MixedTables(std::uint32_t start, std::uint32_t end, std::uint32_t copies) {
    return [=](int dut, const Case& c, const plat::NandChip& chip, std::vector<std::string>& out) {
        const Blocks& bad = c.bad[static_cast<std::size_t>(dut)];
        auto isBad = [&](std::uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
        std::uint32_t placed = 0;
        for (std::uint32_t b = end + 1; b-- > start && placed < copies;) {
            if (isBad(b)) continue;
            const std::vector<std::uint8_t> page = chip.PageBytes(b, 0);
            const std::string who = "DUT " + std::to_string(dut) + " table copy on block " + std::to_string(b);
            const std::string marker(page.begin() + 514, page.begin() + 518);
            const bool main = placed == 0 && end == kChipBlocks - 1;
            if (marker != (main ? "Bbt0" : "1tbB")) out.push_back(who + ": marker '" + marker + "'");
            for (std::uint32_t blk = 0; blk < kChipBlocks; ++blk) {
                const std::uint32_t pair = (page[blk / 4] >> (2 * (blk % 4))) & 3u;
                if (pair != (isBad(blk) ? 0u : 3u)) {
                    out.push_back(who + ": block " + std::to_string(blk) + " has state " + std::to_string(pair));
                    break;
                }
            }
            ++placed;
        }
    };
}

std::vector<Case> Cases() {
    std::vector<Case> v;
    // Boot data 0..939 with 10 blocks of padding, the file system from
    // block 950 of the image and of the chip.
    const Options efs{{"EFS: Device Start block", 950},
                      {"EFS: Image Start block", 950},
                      {"EFS: Boot/Code Partition Size", 940}};
    // The image's file system from block 950 goes to the chip's from 960:
    // eleven bad blocks there push its end past the chip.
    const Options efsLater{{"EFS: Device Start block", 960},
                           {"EFS: Image Start block", 950},
                           {"EFS: Boot/Code Partition Size", 900}};
    for (std::uint32_t s : {0x09u, 0x38u, 0x2Bu}) {
        v.push_back(Case("padding to the limit", s, efs)
                        .Bad(0, {5, 939, 940, 941, 942, 943, 944, 945, 946, 949})
                        .Bad(1, {951, 1000})
                        .Bad(2, Range(100, 110))
                        .Fails(0x4)
                        .ReadBack(0));
        v.push_back(Case("file system start bad", s, efs).Bad(0, {950}).Fails(s == 0x09 ? 0x1 : 0x0));
        v.push_back(Case("defaults", s, {}).Bad(0, {5, 899, 1022}).Bad(1, Range(880, 899)).ReadBack(1));
        v.push_back(Case("file system past the chip", s, efsLater).Bad(0, Range(961, 971)).Fails(0x1, 3));
    }
    v.push_back(Case("boot and file system reserves", 0xCB, {})
                    .Bad(0, {2, 9})
                    .Bad(1, {1, 2, 3, 4, 5})
                    .Bad(2, Range(990, 1009))
                    .Fails(0x2)
                    .ReadBack(0));
    v.push_back(Case("file system length", 0xCB, {{"Corvane FileSystem Partition Length", 1000}})
                    .Bad(0, Range(1000, 1015))
                    .Bad(1, Range(990, 1006))
                    .Fails(0x2));
    const Options mtd{{"Partition 0 Physical Start", 0},
                      {"Partition 0 Data Size", 100 * 131072},
                      {"Partition 1 Physical Start", 100 * 131072},
                      {"Partition 1 Data Size", 900 * 131072}};
    v.push_back(Case("packed partitions", 0xD5, mtd).Bad(0, {5, 150}).Bad(1, {99, 100}).ReadBack(0));
    // Partition 1's 24 blocks from block 1000 to the chip's end: one bad
    // block below them pushes the last past the chip on that socket alone.
    const Options mtdEnd{{"Partition 0 Physical Start", 0},
                         {"Partition 0 Data Size", 100 * 131072},
                         {"Partition 1 Physical Start", 1000 * 131072},
                         {"Partition 1 Data Size", 24 * 131072}};
    v.push_back(Case("partition to the chip's end", 0xD5, mtdEnd).Bad(0, {1010}).Bad(1, {50}).Fails(0x3, 3).ReadBack(2));
    const Options mixed{{"QMP Partition 1 Start", 0},    {"QMP Partition 1 End", 899},
                        {"QMP Partition 1 Length", 890}, {"QMP Partition 1 Style", 1},
                        {"QMP Partition 2 Start", 1000}, {"QMP Partition 2 End", 1023},
                        {"QMP Partition 2 Length", 4},   {"QMP Partition 2 Style", 2}};
    v.push_back(Case("skip and table styles", 0x9C, mixed)
                    .Bad(0, {5, 1022})
                    .Bad(1, Range(880, 889))
                    .Bad(2, Range(880, 890))
                    .Fails(0x4, 7)
                    .Rewritten(Range(1020, 1023))
                    .Generated(MixedTables(1000, 1023, 4))
                    .ReadBack(0));
    // Block 0 in no partition: it takes no part in the job, and the table
    // block is written in its own turn.
    Options late = mixed;
    late[0].second = 10;
    late[2].second = 880;
    v.push_back(Case("table with block 0 outside the partitions", 0x9C, late)
                    .Bad(0, {5, 1021})
                    .Bad(1, {15})
                    .Rewritten(Range(1020, 1023))
                    .Generated(MixedTables(1000, 1023, 4)));
    // A maxBB above the partition's room: the eighth bad block would push
    // its data into the next partition, so that socket fails at power-up.
    const Options roomy{{"QMP Partition 1 Start", 0},    {"QMP Partition 1 End", 99},
                        {"QMP Partition 1 Length", 95},  {"QMP Partition 1 Style", 1},
                        {"QMP Partition 1 maxBB", 8},    {"QMP Partition 2 Start", 100},
                        {"QMP Partition 2 End", 1022},   {"QMP Partition 2 Length", 900},
                        {"QMP Partition 2 Style", 1},    {"QMP Partition 3 Start", 1023},
                        {"QMP Partition 3 End", 1023},   {"QMP Partition 3 Length", 1},
                        {"QMP Partition 3 Style", 2}};
    v.push_back(Case("maxBB beyond the room", 0x9C, roomy)
                    .Bad(0, Range(10, 17))
                    .Bad(1, Range(10, 14))
                    .Fails(0x1, 7)
                    .Rewritten({1023})
                    .Generated(MixedTables(1023, 1023, 1)));
    const Options spwt{{"SPWT:Table Partition Start Block", 64},
                       {"SPWT:Table Partition Block Number", 600},
                       {"SPWT:Data Partition Start Block", 112},
                       {"SPWT:Free Block Numer", 208}};
    v.push_back(Case("pairs and map table", 0xB7, spwt)
                    .Bad(0, {70, 71})
                    .Bad(1, {71, 500})
                    .Rewritten(Range(64, 71))
                    .ReadBack(0));
    // No free area: every pair lost at or after the table partition's start
    // pushes the chip's last blocks past its end, on that socket alone.
    const Options spwtNoFree{{"SPWT:Table Partition Start Block", 64},
                             {"SPWT:Table Partition Block Number", 900},
                             {"SPWT:Data Partition Start Block", 112},
                             {"SPWT:Free Block Numer", 0}};
    v.push_back(Case("no free area", 0xB7, spwtNoFree)
                    .Bad(0, {70, 71})
                    .Bad(1, {10})
                    .Fails(0x1, 3)
                    .Rewritten(Range(64, 71))
                    .ReadBack(1));
    // One socket over the chip's limit of 20 bad blocks fails alone, the
    // other three are programmed.
    auto overLimit = [&v](std::uint32_t scheme, const Options& o, Blocks rewritten) {
        v.push_back(Case("over the chip's limit", scheme, o)
                        .Bad(1, Range(500, 520))
                        .Bad(2, {200})
                        .Fails(0x2)
                        .Rewritten(std::move(rewritten)));
    };
    overLimit(0x09, efs, {});
    overLimit(0xCB, {}, {});
    overLimit(0xD5, mtd, {});
    overLimit(0x9C, mixed, Range(1020, 1023));
    overLimit(0xB7, spwt, Range(64, 71));
    return v;
}

INSTANTIATE_TEST_SUITE_P(Misc, MpfJobSlow, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
