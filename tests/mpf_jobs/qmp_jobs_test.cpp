// Whole jobs of the QMP family (the partition options of the QMP set or its
// v2.1 form): a table that covers the image, bad blocks at the partitions'
// ends and in their reserves, a reserve used up to its limit, one over it on
// one socket only, a short file padded to the chip.
#include "mpf_jobs/JobCheck.h"

namespace {

using namespace mpfjobs;

// Partition 1 = [0, 99] with 90 blocks of data, partition 2 = [100, 1023]
// with 900: the reserves are 10 and 24 blocks.
const std::vector<Part> kTwo = {{0, 99, 90}, {100, 1023, 900}};
const Blocks kTenInFirst = {9, 20, 30, 40, 50, 60, 70, 80, 89, 99};
const Blocks kElevenInFirst = {9, 20, 30, 40, 50, 60, 70, 80, 89, 98, 99};

// The v2.1 options: count, data offset in image bytes, partitions from 0.
Options V21(std::uint32_t offsetBlocks, const std::vector<Part>& parts) {
    Options o{{"QMP Max Partitions", static_cast<std::uint32_t>(parts.size())},
              {"QMP Data Offset", offsetBlocks * enginetest::kBlockBytes}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "QMP Partition " + std::to_string(i) + " ";
        o.emplace_back(base + "Start", parts[i].start);
        o.emplace_back(base + "End", parts[i].end);
        o.emplace_back(base + "Length", parts[i].length);
    }
    return o;
}

std::vector<Case> Cases() {
    std::vector<Case> v;
    for (std::uint32_t s : {0x1Au, 0xD9u, 0x69u, 0x88u, 0xE7u, 0xDBu, 0xBEu, 0xDDu, 0x99u, 0x74u, 0x72u, 0x81u}) {
        const Options two = QmpPartitions(kTwo, s == 0x88 ? "IMP" : "QMP");
        v.push_back(Case("reserves to the limit", s, two)
                        .Bad(0, kTenInFirst)
                        .Bad(1, {100, 999, 1000, 1023})
                        .Bad(2, kElevenInFirst)
                        .Fails(0x4)
                        .ReadBack(0));
        v.push_back(Case("short file", s, two).File(60).Bad(0, {5, 59, 60, 61}));
    }
    // One socket over the chip's limit of 20 bad blocks fails alone.
    for (std::uint32_t s : {0x1Au, 0x56u, 0x74u})
        v.push_back(Case("over the chip's limit", s, QmpPartitions(kTwo)).Bad(1, Range(500, 520)).Bad(2, {200}).Fails(0x2));
    // Bad blocks found by the main-area mark of pages 0 and 1 (the image
    // keeps those bytes erased, as the target's images do).
    v.push_back(Case("main-area marks", 0xDB, Join(QmpPartitions(kTwo), {{"bad block detection", 1}}))
                    .Bad(0, kTenInFirst)
                    .Bad(1, {100, 1023})
                    .Bad(2, kElevenInFirst)
                    .Fails(0x4)
                    .ReadBack(1));
    // Remapped block r is physical r ^ 0x3E0 on this chip: partition 1
    // (remapped 0..99) is physical 992..1023, 960..991, 928..959, 896..899.
    v.push_back(Case("remapped reserves", 0x56, QmpPartitions(kTwo))
                    .Bad(0, {1, 3, 896, 899, 960, 992, 1023})
                    .Bad(1, Range(993, 1003))
                    .Bad(2, {31, 1000})
                    .Fails(0x2)
                    .ReadBack(0));
    // One block of offset: image block 1 lands on block 0.
    const Options v21 = V21(1, {{0, 99, 89}, {100, 1023, 900}});
    v.push_back(Case("offset and reserves", 0x73, v21)
                    .Bad(0, {1, 5, 99})
                    .Bad(1, {100, 101, 1023})
                    .Bad(2, Range(1, 12))
                    .Fails(0x4)
                    .ReadBack(0));
    v.push_back(Case("offset short file", 0x73, v21).File(40).Bad(0, {38, 39, 40}));
    v.push_back(Case("over the chip's limit", 0x73, v21).Bad(1, Range(500, 520)).Bad(2, {200}).Fails(0x2));
    // Partition 0 one to one: its bad block is left out on its socket.
    v.push_back(Case("one to one first partition", 0xB6, V21(0, {{0, 7, 8}, {8, 1023, 990}}))
                    .Bad(0, {3, 8})
                    .Bad(1, {7})
                    .Fails(0x2)
                    .Withheld(0, {3})
                    .ReadBack(0));
    // Partition 5's data ends after page 10 of its last data block (939).
    v.push_back(Case("valid pages", 0xDD,
                     Join(QmpPartitions({{0, 9, 5}, {10, 19, 5}, {20, 29, 5}, {30, 39, 5}, {40, 1023, 900}}),
                          {{"QMP Partition 5 validpagecnt", 899 * 64 + 10}}))
                    .Bad(0, {41, 939})
                    .Rewritten({939})
                    .ReadBack(0));
    // A partition's data that cannot fit between its Start and End (or an
    // End before its Start) would be selected with no block to go to.
    for (std::uint32_t s : {0x1Au, 0xDDu, 0x69u, 0x74u, 0x56u, 0x88u}) {
        const char* prefix = s == 0x88 ? "IMP" : "QMP";
        v.push_back(Case("data longer than its partition", s, QmpPartitions({{0, 99, 101}, {105, 1023, 900}}, prefix))
                        .Refused("Initialize", "Partition Length is invalid value."));
        v.push_back(Case("end before start", s, QmpPartitions({{0, 99, 90}, {300, 200, 50}}, prefix))
                        .Refused("Initialize", "Partition Length is invalid value."));
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Qmp, MpfJobSlow, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
