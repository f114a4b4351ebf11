// Whole jobs of the SMP family and the multi-bad-block schemes: tails and
// gaps of the SMP set, the boot-block copies, the pair range, the three
// groups of the multi-bad-block layout and its BCH-4 table blocks.
#include <algorithm>

#include "mpf_jobs/JobCheck.h"

namespace {

using namespace mpfjobs;

const std::vector<Part> kTwo = {{0, 99, 90}, {100, 1023, 900}};

// The BCH-4 scheme's two table copies on the first two good blocks from the
// chip's last block down: page 0 with the marker at bytes 2104..2107
// ("Bbt0", then "1tbB") and two bits per block in the first sector's bytes
// 0..255, 00 for the socket's bad blocks, 11 for the others; the copies'
// other pages erased.
Case::ChipCheck Bch4Tables() {
    return [](int dut, const Case& c, const plat::NandChip& chip, std::vector<std::string>& out) {
        const Blocks& bad = c.bad[static_cast<std::size_t>(dut)];
        auto isBad = [&](std::uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
        std::uint32_t copy = 0;
        for (std::uint32_t b = kChipBlocks; b-- > kChipBlocks - 4 && copy < 2;) {
            if (isBad(b)) continue;
            const std::string who = "DUT " + std::to_string(dut) + " table copy on block " + std::to_string(b);
            const std::vector<std::uint8_t> page = chip.PageBytes(b, 0);
            const std::string marker(page.begin() + 2104, page.begin() + 2108);
            if (marker != (copy == 0 ? "Bbt0" : "1tbB")) out.push_back(who + ": marker '" + marker + "'");
            for (std::uint32_t blk = 0; blk < kChipBlocks; ++blk) {
                const std::uint32_t pair = (page[blk / 4] >> (2 * (blk % 4))) & 3u;
                if (pair != (isBad(blk) ? 0u : 3u)) {
                    out.push_back(who + ": block " + std::to_string(blk) + " has state " + std::to_string(pair));
                    break;
                }
            }
            if (!chip.PageErased(b, 1)) out.push_back(who + ": page 1 programmed");
            ++copy;
        }
    };
}

std::vector<Case> Cases() {
    std::vector<Case> v;
    for (std::uint32_t s : {0x42u, 0xD7u}) {
        v.push_back(Case("tails to the limit", s, SmpPartitions(kTwo))
                        .Bad(0, {9, 20, 30, 40, 50, 60, 70, 80, 89, 99})
                        .Bad(1, {100, 999, 1000, 1023})
                        .Bad(2, {9, 20, 30, 40, 50, 60, 70, 80, 89, 98, 99})
                        .Fails(0x4)
                        .ReadBack(0));
        v.push_back(Case("short file", s, SmpPartitions(kTwo)).File(60).Bad(0, {5, 59, 60, 61}));
    }
    v.push_back(Case("pair range", 0xD7,
                     Join(SmpPartitions(kTwo),
                          {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 19}}))
                    .Bad(0, {12, 13})
                    .Bad(1, {11, 50})
                    .ReadBack(1));
    // Partition 1 holds three copies of image block 0 and a spare.
    v.push_back(Case("boot block copies", 0x78, SmpPartitions({{0, 3, 4}, {4, 1023, 1000}}))
                    .Bad(0, {1})
                    .Bad(1, {4, 1003, 1023})
                    .Bad(2, {1, 2})
                    .Fails(0x4)
                    .Rewritten({0, 1, 2})
                    .ReadBack(0));
    // The first partition's tail stays selected: a bad block in it leaves
    // its last block without a place on that socket.
    v.push_back(Case("first tail selected", 0x95, SmpPartitions({{0, 9, 6}, {10, 1023, 1000}}))
                    .Bad(0, {3})
                    .Bad(1, {9, 10})
                    .Withheld(0, {9})
                    .Withheld(1, {9})
                    .ReadBack(0));
    // Group 1 one to one, group 2 in aligned pairs, group 3 skipped.
    v.push_back(Case("three groups", 0xF3, MbbsPartitions({{0, 3, 4}, {4, 11, 8}, {12, 1023, 1000}}))
                    .Bad(0, {1})
                    .Bad(1, {7, 12, 1011})
                    .Bad(2, Range(100, 112))
                    .Fails(0x4)
                    .Withheld(0, {1})
                    .Withheld(1, {6, 7})
                    .ReadBack(1));
    // The boot group in groups of three, the table in the top blocks.
    v.push_back(Case("boot groups and tables", 0xF9, MbbsPartitions({{0, 5, 6}, {6, 1019, 1000}}))
                    .Bad(0, {1})
                    .Bad(1, {1023})
                    .Bad(2, {0, 1, 2})
                    .Fails(0x4)
                    .Withheld(0, {1})
                    .Rewritten({1022, 1023})
                    .Generated(Bch4Tables())
                    .ReadBack(1));
    // One socket over the chip's limit of 20 bad blocks fails alone.
    v.push_back(Case("over the chip's limit", 0x42, SmpPartitions(kTwo)).Bad(1, Range(500, 520)).Bad(2, {200}).Fails(0x2));
    v.push_back(Case("over the chip's limit", 0xF3, MbbsPartitions({{0, 3, 4}, {4, 11, 8}, {12, 1023, 1000}}))
                    .Bad(1, Range(500, 520))
                    .Bad(2, {200})
                    .Fails(0x2));
    // The skip group's last partition to the chip's end: its data skips the
    // table's two blocks as it skips bad ones, so six bad blocks in it
    // still fit, and seven fail that socket instead of data on the tables.
    v.push_back(Case("skip group over the table blocks", 0xF9, MbbsPartitions({{0, 5, 6}, {6, 1023, 1010}}))
                    .Bad(0, Range(40, 46))
                    .Bad(1, Range(40, 45))
                    .Bad(2, {1023})
                    .Fails(0x1)
                    .Rewritten({1022, 1023})
                    .Generated(Bch4Tables())
                    .ReadBack(1));
    // Data up to block 1022, one spare block: the table's mirror takes its
    // own logical block in the data's place (the job warns of it), so the
    // rest fits on a socket without bad blocks there, and one bad block
    // leaves no room.
    v.push_back(Case("data on the table's own blocks", 0xF9, MbbsPartitions({{0, 5, 6}, {6, 1023, 1017}}))
                    .Bad(0, {40})
                    .Bad(1, {3})
                    .Fails(0x1)
                    .Withheld(1, {3})
                    .Rewritten({1022, 1023})
                    .Generated(Bch4Tables())
                    .ReadBack(2));
    return v;
}

INSTANTIATE_TEST_SUITE_P(Smp, MpfJobSlow, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
