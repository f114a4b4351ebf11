// Whole jobs of the SMP family and the multi-bad-block schemes: tails and
// gaps of the SMP set, the boot-block copies, the pair range, the three
// groups of the multi-bad-block layout and its BCH-4 table blocks.
#include "mpf_jobs/JobCheck.h"

namespace {

using namespace mpfjobs;

const std::vector<Part> kTwo = {{0, 99, 90}, {100, 1023, 900}};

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
                    .ReadBack(1));
    return v;
}

INSTANTIATE_TEST_SUITE_P(Smp, MpfJobSlow, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
