// Whole program jobs of the file-system and flash-translation-layer
// schemes, each case a scheme's options and the bad blocks of each socket,
// checked on the chips (soc_jobs/SocJobKit.h): no page programmed twice, no
// physical block holding two logical blocks, every page the scheme gives on
// the chip where its block translates, no table left in a block the job
// never programs, and only the sockets named failed, each at power-up (read
// operation).
//
// Every job lays a whole device image on four chips: the tests are named
// Slow and stay out of the emulated PowerPC run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_jobs/FsRelocJobs.h"
#include "soc_jobs/SocJobKit.h"

namespace {

using fsreloc::Blocks;
using fsreloc::Job;
using fsreloc::Options;
using fsreloc::With;

// The XSR areas of these jobs: locked area 0..99, unlocked area 100..993,
// RBA 994..1023 (30 blocks), the image from block uba on.
Options XsrAreas(u32 uba = 0) {
    return {{"Unlocked area: Start block", 100},
            {"RBA area: Number of blocks", 30},
            {"RBA area: Start block", 994},
            {"UBA area: Start block", uba}};
}

const Options kOneXsrPartition = {{"Partition 1 ID", 1},
                                  {"Partition 1 Attribute", 0},
                                  {"Partition 1 Start", 0},
                                  {"Partition 1 Length", 994}};

// The GBBM v2.2 schemes (TQX 0x5F, ILVO 0x70, ORV 0x4D) and GBBM 2 with
// both unlocked control blocks (0x1C): the control blocks follow the image
// blocks in the logical numbering and lie in the RBA (four from its start
// up and two from the chip's top down for v2.2, two and one for GBBM 2);
// locked-area bad blocks take RBA blocks from the top, unlocked-area ones
// from the bottom. The limit is the RBA less the control blocks (24, 27).
TEST(FsJobs, XsrControlBlocksAndReplacementsSlow) {
    const Options tqx = With(kOneXsrPartition, {{"NumOfPartEntry", 1}, {"OKRUID", 1}, {"OKRUSize", 2}});
    const Options orv = With(kOneXsrPartition, {{"Partition Table Format start size", 0}});
    const Options upcb = {{"OS: Start block", 0}, {"OS: Number of blocks", 0}, {"LPCB location in image file", 0}};
    const struct {
        u32 scheme;
        Options own;
        u32 limit;
    } schemes[] = {{0x5F, tqx, 24}, {0x70, tqx, 24}, {0x4D, orv, 24}, {0x1C, upcb, 27}};
    for (const auto& x : schemes) {
        SCOPED_TRACE(x.scheme);
        const auto job = Job(With(XsrAreas(), x.own));
        socjobs::RunCases({
            {"no bad block", x.scheme, job, {}, 0},
            {"bad blocks in both areas, at the RBA's ends and the area boundaries, the limit", x.scheme, job,
             {{5, 150}, {994, 995, 1023}, {99, 100, 993, 997, 1022}, Blocks(10, x.limit)}, 0},
            {"block 0, one over the limit on one socket", x.scheme, job, {{0}, {}, {}, Blocks(200, x.limit + 1)}, 0x9},
            {"the limit in the RBA", x.scheme, job, {Blocks(1024 - x.limit, x.limit), {}, {}, {}}, 0},
            {"an 8-block file", x.scheme, job, {{5, 1023}, {}, {994}, {}}, 0, 8},
            // Before, only the blocks from the RBA start were selected (the
            // GBBM 2 scheme selected none): a job that programmed the file
            // alone left every chip without its control blocks and passed.
            {"an 8-block file, its blocks selected", x.scheme, Job(With(XsrAreas(), x.own), 8),
             {{5}, {994, 1023}, {}, {}}, 0, 8},
            {"UBA at block 10, an 8-block file, its blocks selected", x.scheme, Job(With(XsrAreas(10), x.own), 8),
             {{15}, {994}, {}, {}}, 0, 8},
        });
    }
}

// FlashFX Pro 3.0 and the 4.1 schemes built on it (0x4C, 0xD2, 0xD4): the
// reserved area is 1000..1023 (24 blocks), the two block-map copies take
// its first good pair from the top, 22 bad blocks at most are served.
TEST(FsJobs, FlashFx30BlockMapAndReplacementsSlow) {
    const auto none = Job({});
    for (u32 scheme : {0x4Cu, 0xD2u, 0xD4u}) {
        SCOPED_TRACE(scheme);
        socjobs::RunCases({
            {"no bad block", scheme, none, {}, 0},
            {"bad data blocks, the top block, the reserved start, 22 bad data blocks", scheme, none,
             {{5, 17}, {1023}, {999, 1000, 1022}, Blocks(100, 22)}, 0},
            // That socket's replacements then run out: it fails alone (the
            // scheme raised and stopped every socket before).
            {"23 bad data blocks on one socket", scheme, none, {{5}, {}, {}, Blocks(100, 23)}, 0x8},
            {"one over the limit on one socket", scheme, none, {{}, {1010}, {}, Blocks(1, 25)}, 0x8},
            // Every other reserved block bad: no two neighbours for the
            // copies (they went onto the top block, which is bad).
            {"no good pair for the copies", scheme, none, {Blocks(1001, 12, 2), {1023, 1021}, {}, {}}, 0x1},
            {"an 8-block file", scheme, none, {{5, 1023}, {}, {0}, {}}, 0x4, 8},
            {"an 8-block file, its blocks selected", scheme, Job({}, 8), {{5}, {1022, 1023}, {}, {}}, 0, 8},
        });
    }
}

// XSR with an ADI boot area (0xAC): a boot code of four blocks skipping bad
// blocks in blocks 0..7, the XSR area 8..993 1:1 with replacements from the
// RBA 994..1023, whose six control blocks are logical 994..999.
Options AdiOptions() {
    return With(kOneXsrPartition, {{"Unlocked area: Start block", 100},
                                   {"RBA area: Number of blocks", 30},
                                   {"RBA area: Start block", 994},
                                   {"BootCode SizeBlock", 4},
                                   {"Partition Table Format start size", 0}});
}

TEST(FsJobs, AdiXsrBootAreaAndControlBlocksSlow) {
    const auto job = Job(AdiOptions());
    socjobs::RunCases({
        {"0xAC no bad block", 0xAC, job, {}, 0},
        {"0xAC bad boot blocks up to the padding, XSR and RBA blocks, the limit", 0xAC, job,
         {{1, 2, 3, 7}, {8, 99, 100, 993}, {994, 995, 1022, 1023}, Blocks(10, 24)}, 0},
        {"0xAC one bad boot block over the padding, one over the limit", 0xAC, job, {{1, 2, 3, 4, 7}, {}, {}, Blocks(10, 25)},
         0x9},
        {"0xAC an 8-block file, its blocks selected", 0xAC, Job(AdiOptions(), 8), {{5}, {994}, {}, {}}, 0, 8},
    });
}

// File System style (0x0B): the RBA is the top 20 blocks (the limit); every
// listed block takes the next good RBA block, those in the RBA too, and the
// map goes into block 0's first page.
TEST(FsJobs, FileSystemStyleSlow) {
    const auto none = Job({});
    socjobs::RunCases({
        {"0x0B no bad block", 0x0B, none, {}, 0},
        {"0x0B bad data blocks, the RBA's ends, the limit below it", 0x0B, none,
         {{5, 17}, {1003, 1004}, {1, 1023}, Blocks(10, 20)}, 0},
        // 11 in the RBA take 11 of its blocks and need 11 more.
        {"0x0B block 0, eleven bad RBA blocks", 0x0B, none, {{0}, Blocks(1004, 11), {}, {}}, 0x3},
        {"0x0B one over the limit on one socket", 0x0B, none, {{}, {}, {}, Blocks(10, 21)}, 0x8},
        {"0x0B an 8-block file", 0x0B, none, {{5, 1023}, {}, {}, {}}, 0, 8},
        // Block 0, which carries the map, is programmed too (the job passed
        // without any map before).
        {"0x0B blocks 100..199 alone selected", 0x0B, fsreloc::Selecting({}, 100, 200), {{150}, {}, {}, {}}, 0},
    });
}

// FlashFX Pro 3.0 with Marvell ECC (0x8E) and the TI X-Loader scheme
// (0x8D, defaults: image 1 in 0..51 with one padding block, image 2 in
// 53..108 with 56, the FlashFX area from 165): the copies on the first good
// pair walking down from the top, the replacements below them.
TEST(FsJobs, FlashFx30TopWalkSlow) {
    const auto none = Job({});
    socjobs::RunCases({
        {"0x8E no bad block", 0x8E, none, {}, 0},
        {"0x8E bad data blocks, a good block given up at the top, 22 bad data blocks", 0x8E, none,
         {{5, 17}, {1021, 1023}, {999, 1000}, Blocks(100, 22)}, 0},
        {"0x8E 23 bad data blocks, one over the limit", 0x8E, none, {{}, {}, Blocks(100, 23), Blocks(1, 25)}, 0xC},
        {"0x8D no bad block", 0x8D, none, {}, 0},
        {"0x8D bad blocks in both images, their paddings and the FlashFX area", 0x8D, none,
         {{10}, {20, 53}, {52, 108, 109, 164}, {165, 200, 1003, 1023}}, 0},
        {"0x8D two bad blocks in image 1, 57 in image 2", 0x8D, none, {{10, 20}, Blocks(53, 57), {}, {}}, 0x3},
        {"0x8D an 8-block file", 0x8D, none, {{5}, {1023}, {}, {}}, 0, 8},
    });
}

// FlashFX Pro 3.3 (0xCE) and its BCM5892 variant (0xD0): the top 24 blocks
// reserved, the header in the second-highest good block, the replacements
// below the two header blocks, 22 bad data blocks at most.
TEST(FsJobs, FlashFx33Slow) {
    const auto none = Job({});
    for (u32 scheme : {0xCEu, 0xD0u}) {
        SCOPED_TRACE(scheme);
        socjobs::RunCases({
            {"no bad block", scheme, none, {}, 0},
            {"bad data blocks, header blocks, the reserved start, 22 bad data blocks", scheme, none,
             {{7}, {1023}, {1000, 1021, 1022}, Blocks(100, 22)}, 0},
            {"23 bad data blocks, one over the limit", scheme, none, {{}, {}, Blocks(100, 23), Blocks(1, 25)}, 0xC},
            {"an 8-block file", scheme, none, {{5, 1023}, {}, {}, {}}, 0, 8},
        });
    }
}

// Every scheme of the group but GBBM 2 (which cannot program this chip's
// 2,048-byte pages): a chip programmed with bad blocks in the data area and
// the reserved area reads back with the same scheme, its image pages where
// they were.
TEST(FsJobs, ChipsReadBackSlow) {
    const Options tqx = With(With(XsrAreas(), kOneXsrPartition), {{"NumOfPartEntry", 1}, {"OKRUID", 1}, {"OKRUSize", 2}});
    const struct {
        u32 scheme;
        Options options;
        std::vector<u32> bad;
    } rows[] = {
        {0x1C,
         With(XsrAreas(), {{"OS: Start block", 0}, {"OS: Number of blocks", 0}, {"LPCB location in image file", 0}}),
         {5, 150, 994, 1023}},
        {0x5F, tqx, {5, 150, 994, 1023}},
        {0x70, tqx, {5, 150, 994, 1023}},
        {0x4D, With(With(XsrAreas(), kOneXsrPartition), {{"Partition Table Format start size", 0}}), {5, 150, 994, 1023}},
        {0xAC, AdiOptions(), {2, 150, 994, 1023}},
        {0x0B, {}, {5, 1004}},
        {0x4C, {}, {5, 1010, 1023}},
        {0x8E, {}, {5, 1010, 1023}},
        {0x8D, {}, {10, 60, 200, 1023}},
        {0xD2, {}, {5, 1010, 1023}},
        {0xD4, {}, {5, 1010, 1023}},
        {0xCE, {}, {5, 1010, 1023}},
        {0xD0, {}, {5, 1010, 1023}},
    };
    for (const auto& r : rows) fsreloc::ProgramsAndReadsBack(r.scheme, r.options, r.bad);
}

}  // namespace
