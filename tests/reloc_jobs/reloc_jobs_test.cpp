// Whole program jobs of the relocation-table schemes, each case a scheme's
// options and the bad blocks of each socket, checked on the chips
// (soc_jobs/SocJobKit.h): no page programmed twice, no physical block
// holding two logical blocks, every page the scheme gives on the chip where
// its block translates, no table left in a block the job never programs,
// and only the sockets named failed, each at power-up (read operation)
// unless a row says otherwise.
//
// Every job lays a whole device image on four chips: the tests are named
// Slow and stay out of the emulated PowerPC run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fs_jobs/FsRelocJobs.h"
#include "soc_jobs/SocJobKit.h"

namespace {

using fsreloc::Blocks;
using fsreloc::Job;
using fsreloc::Options;
using socjobs::Bytes;

// A job of DUT index 0 alone, programmed and checked, then powered up again
// and read back with the same scheme into a blank image: no operation
// raises, and every page the program pass gave the socket from the image
// below logical block upTo reads back as it was.
::testing::AssertionResult ReadsBack(enginetest::EngineJob& job, u32 upTo) {
    const socjobs::Outcome o = socjobs::RunChecked(job);
    if (!socjobs::Sound(o)) return socjobs::Sound(o);
    const Bytes image = job.Host().Image();
    job.Image(Bytes(image.size(), 0x00));
    for (const auto& c : job.Run({"PowerUp", "Read", "PowerDown"}, true)) {
        if (c.raised) return ::testing::AssertionFailure() << c.operation << " raised: " << c.text;
    }
    const Bytes& read = job.Host().Image();
    for (u32 at : o.dut0_image_pages) {
        if (at / enginetest::kPagesPerBlock >= upTo) continue;
        const std::size_t off = std::size_t(at) * enginetest::kPageBytes;
        if (std::memcmp(&read[off], &image[off], enginetest::kPageBytes) != 0) {
            return ::testing::AssertionFailure() << "logical " << at / enginetest::kPagesPerBlock << " page "
                                                 << at % enginetest::kPagesPerBlock << " reads back otherwise";
        }
    }
    return ::testing::AssertionSuccess();
}

// Kaspo Nuvrel (0xD6): the reserved area is 1002..1023 (limit 20), the map
// blocks its two lowest good blocks, the replacements its highest.
TEST(RelocJobs, KaspoReplacementsAndMapBlocksSlow) {
    const auto none = Job({});
    socjobs::RunCases({
        {"0xD6 no bad block", 0xD6, none, {}, 0},
        {"0xD6 bad user blocks, the top block, the reserved start, the limit", 0xD6, none,
         {{5}, {7, 1023}, {1002}, Blocks(10, 20)}, 0},
        {"0xD6 one over the limit on one socket", 0xD6, none, {{300}, {}, {}, Blocks(10, 21)}, 0x8},
        {"0xD6 an 8-block file", 0xD6, none, {{5, 1023}, {}, {0}, Blocks(1003, 20)}, 0x4, 8},
        {"0xD6 an 8-block file, its blocks selected", 0xD6, Job({}, 8), {{5}, {1002, 1003}, {}, {}}, 0, 8},
    });
}

// Kaspo Nuvrel (0xD6) read back: the replaced blocks read back at their own
// places, the reserved blocks above the map blocks (1004..1023 here: 1002 is
// bad, so the map blocks lie on 1003 and 1004) read erased, not as the data
// of the bad block each replaces (5 on 1022) or as a bad block (1023).
TEST(RelocJobs, KaspoReservedAreaReadsBackErasedSlow) {
    enginetest::EngineJob job;
    job.Sockets(0x1).Option("Bad block handling type", 0xD6);
    job.FactoryBad(0, {5, 1002, 1023}).Image(socjobs::TaggedImage());
    const Bytes image = job.Host().Image();
    ASSERT_TRUE(ReadsBack(job, enginetest::kBlocks));
    const Bytes& read = job.Host().Image();
    const auto block = [](const Bytes& bytes, u32 b) {
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(b) * enginetest::kBlockBytes;
        return Bytes(at, at + enginetest::kBlockBytes);
    };
    EXPECT_TRUE(block(read, 5) == block(image, 5));
    for (u32 b = 1004; b < enginetest::kBlocks; ++b)
        EXPECT_TRUE(block(read, b) == Bytes(enginetest::kBlockBytes, 0xFF)) << b << " is not read as erased";
}

// The skip scheme with Monahans ECC (0xC0), GRALVIK (0xDA: RBA 1002..1021,
// tables in 1022 and 1023), Trennic (0xAE: five
// table blocks on the highest good blocks, the pool from 999) and GVO
// (0x94: RBA 1002..1023 with the table blocks on its two highest good
// blocks, a list of 10 entries for a table size of 20).
TEST(RelocJobs, SkipAndReservedBlockTableSchemesSlow) {
    const auto none = Job({});
    const auto gvo = Job({{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}});
    socjobs::RunCases({
        {"0xC0 bad blocks spread, at the skip area's end, the limit", 0xC0, none,
         {{5, 500}, {1003}, {1023}, Blocks(10, 20)}, 0},
        {"0xC0 block 0, one over the limit", 0xC0, none, {{0}, {}, {}, Blocks(10, 21)}, 0x9},
        {"0xDA bad user and RBA blocks, the RBA's ends", 0xDA, none, {{7, 500}, {1002, 1003, 1021}, {1001}, {}}, 0},
        // The RBA's first block takes the twentieth (that socket failed
        // before, at the limit); a bad table block fails its socket.
        {"0xDA the limit in user blocks, a bad table block", 0xDA, none,
         {Blocks(10, 20), {1022}, Blocks(990, 19), {}}, 0x2},
        {"0xAE bad user blocks, pool and table blocks, the limit", 0xAE, none,
         {{7}, {1022, 1023}, {998, 999, 1003, 1004}, Blocks(10, 20)}, 0},
        {"0xAE one over the limit", 0xAE, none, {{}, {}, {}, Blocks(10, 21)}, 0x8},
        {"0xAE an 8-block file", 0xAE, none, {{5}, {1023}, {}, {}}, 0, 8},
        {"0x94 bad user and RBA blocks, table blocks, ten bad user blocks", 0x94, gvo,
         {{5, 1010}, {1023}, {1002, 7, 1022}, Blocks(10, 10)}, 0},
        {"0x94 eleven bad user blocks (the list holds ten)", 0x94, gvo, {{}, Blocks(10, 11), {}, {}}, 0x2},
        {"0x94 an 8-block file, its blocks selected", 0x94, Job({{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}}, 8),
         {{5}, {1023}, {}, {}}, 0, 8},
    });
}

// GVO NAND Training (0x94): a read walks every block of the device, the RBA
// blocks between the user area and the two table blocks too; they have no
// place of their own and must not end the read (they raised 40 before).
TEST(RelocJobs, GvoChipReadsBackSlow) {
    enginetest::EngineJob job;
    job.Sockets(0x1);
    job.Options({{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}, {"Bad block handling type", 0x94}});
    job.FactoryBad(0, {5, 1010});
    job.Image(socjobs::TaggedImage());
    EXPECT_TRUE(ReadsBack(job, 1002));
}

// The Monahans schemes (0x6C, 0xC9, 0xE6, 0xE9, 0xF8) and the boot-ROM
// scheme (0xE1), 20 reserved blocks: the relocation table in block 0's last
// page, the replacements counted down from the chip's end, whose last 20
// blocks leave the program selection.
TEST(RelocJobs, RelocationTableSchemesSlow) {
    const Options mon = {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}};
    const struct {
        u32 scheme;
        Options own;
    } schemes[] = {{0x6C, mon}, {0xC9, mon}, {0xE6, mon}, {0xE9, mon}, {0xF8, mon}, {0xE1, {{"RBA area: Number of blocks", 20}}}};
    for (const auto& x : schemes) {
        SCOPED_TRACE(x.scheme);
        const auto job = Job(x.own);
        socjobs::RunCases({
            {"no bad block", x.scheme, job, {}, 0},
            {"bad blocks below and in the reserved area, at its ends, the limit", x.scheme, job,
             {{5, 1003}, {1004, 1023}, {7, 1010, 1022, 1023}, Blocks(10, 20)}, 0},
            {"block 0, one over the limit on one socket", x.scheme, job, {{0}, {}, {}, Blocks(10, 21)}, 0x9},
            {"an 8-block file", x.scheme, job, {{5, 1023}, {}, {}, Blocks(1004, 20)}, 0, 8},
            {"an 8-block file, its blocks selected", x.scheme, Job(x.own, 8), {{5}, {1023}, {}, {}}, 0, 8},
            // Block 0, which carries the table, is programmed too (the job
            // passed without any table before).
            {"blocks 100..199 alone selected", x.scheme, fsreloc::Selecting(x.own, 100, 200), {{150}, {}, {}, {}}, 0},
        });
    }
}

// Options that move the replacements away from the removed top blocks: a
// socket whose replacement lies past the chip, or on a block the job
// programs from the image, fails at power-up. Before, the first raised 40
// at the program pass and stopped every socket, the second put two logical
// blocks on one block, caught only by the verify.
TEST(RelocJobs, ReplacementsOutsideTheReservedAreaSlow) {
    auto mon = [](u32 next, u32 selected = enginetest::kBlocks) {
        return Job({{"MON: Number of Reserved blocks", 20}, {"MON: Next Block of Reserved Area", next}}, selected);
    };
    auto bootRom = [](Options more) {
        more.push_back({"RBA area: Number of blocks", 20});
        return Job(more);
    };
    socjobs::RunCases({
        {"0x6C next reserved block past the chip", 0x6C, mon(1030), {{5}, {}, {1023}, {}}, 0x1},
        {"0x6C next reserved block inside the image", 0x6C, mon(900), {{5}, {}, {}, {}}, 0x1},
        // The block it takes is not programmed: that socket is served.
        {"0xE9 next reserved block inside the image, beyond the selection", 0xE9, mon(900, 8), {{5}, {}, {}, {}}, 0, 8},
        {"0xE1 reserved area inside the image", 0xE1, bootRom({{"RBA area: Start block", 900}}), {{}, {5}, {}, {}},
         0x2},
        {"0xE1 upward from 1,010: the fifteenth replacement passes the chip", 0xE1,
         bootRom({{"RBA area: Start block", 1010}, {"Reserved block direction", 0}}), {{5, 6}, Blocks(10, 15), {}, {}},
         0x2},
    });
}

// Sorwick (0xDE), 20 reserved blocks: block 0 carries the header and the
// table; its page 0 has 00 in the factory mark's byte, so the engine's
// check of marks in the data file is off.
const Options kSorwick = {{"Sor: Manufactory ID", 0xAD},
                          {"Sor: Device ID", 0xF1},
                          {"Sor: Number of Reserved blocks", 20},
                          {"Check BB Marker In DataFile", 0}};

TEST(RelocJobs, SorwickReplacementsSlow) {
    auto next = [](u32 block) {
        Options o = kSorwick;
        o.push_back({"Sor: Next Block of Reserved Area", block});
        return Job(o);
    };
    socjobs::RunCases({
        {"0xDE no bad block", 0xDE, Job(kSorwick), {}, 0},
        {"0xDE bad blocks below and in the reserved area, at its ends, the limit", 0xDE, Job(kSorwick),
         {{5, 1003}, {1004, 1023}, {9, 1010, 1021, 1022, 1023}, Blocks(10, 20)}, 0},
        {"0xDE block 0, one over the limit on one socket", 0xDE, Job(kSorwick), {{0}, {}, {}, Blocks(10, 21)}, 0x9},
        {"0xDE an 8-block file, its blocks selected", 0xDE, Job(kSorwick, 8), {{5}, {1023}, {}, {}}, 0, 8},
        {"0xDE blocks 100..199 alone selected", 0xDE, fsreloc::Selecting(kSorwick, 100, 200), {{150}, {}, {}, {}}, 0},
        // Replacements counted from past the chip or from inside the image
        // (they raised 40 at the program pass, or put two logical blocks on
        // one block): that socket fails at power-up.
        {"0xDE next reserved block past the chip", 0xDE, next(1030), {{5}, {}, {1023}, {}}, 0x1},
        {"0xDE next reserved block inside the image", 0xDE, next(900), {{}, {5}, {}, {}}, 0x2},
        // 899 -> 898 (listed, its replacement) -> 897: the chain ends on
        // a block the image is written to.
        {"0xDE a chain from inside the image", 0xDE, next(900), {{}, {}, {5, 898, 899}, {}}, 0x4},
    });
}

// The table read back as the next job's bad blocks ("bad block detection"):
// a new chip's table page is erased, which is no table (it read as no bad
// block, so the factory bad blocks were lost and programmed); with
// detection 2 the engine then scans the factory marks, with 1 it fails the
// sockets. The next job on the chips the scheme programmed takes the same
// bad blocks from their tables, in every word order of "Sor: Data Swap
// Mode" (the bad block was read from entry bytes 2 and 3 whatever the
// order, so orders 1 and 0 read other blocks).
// The table has no count: the target, and the read-back, stop at the first
// empty entry, so the image leaves the table's place erased.
void SorwickTableErased(Bytes& image) {
    const auto table = image.begin() + 63 * enginetest::kPageBytes;
    std::fill(table + 1024, table + 2048, u8(0xFF));
}

void SorwickJob(enginetest::EngineJob& job, u32 mode, u32 detection) {
    job.Sockets(0x3);
    job.Option("Bad block handling type", 0xDE).Option("Sor: Data Swap Mode", mode);
    job.Option("bad block detection", detection);
    for (const auto& o : kSorwick) job.Option(o.first, o.second);
    job.FactoryBad(0, {5, 1023}).FactoryBad(1, {9});
    Bytes image = socjobs::TaggedImage();
    SorwickTableErased(image);
    job.Image(image);
}

TEST(RelocJobs, SorwickTableReadBackSlow) {
    for (u32 mode : {2u, 1u, 0u}) {
        SCOPED_TRACE(mode);
        enginetest::EngineJob job;
        SorwickJob(job, mode, 2);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const socjobs::Outcome o = socjobs::RunChecked(job);
            EXPECT_TRUE(socjobs::Sound(o));
            EXPECT_EQ(o.failed, 0) << o.Describe();
        }
        const auto& log = job.EventLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Skt4 bad blocks= < 2> 5, 1023,")), 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Skt3 bad blocks= < 1> 9,")), 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Use BBMARK_DEFAULT BB mark style As error met\n")), 1);
    }
    enginetest::EngineJob job;
    SorwickJob(job, 2, 1);
    const socjobs::Outcome o = socjobs::RunChecked(job);
    EXPECT_EQ(o.failed, 0x3);
    EXPECT_EQ(o.fail_op[0], AlgorithmTypes::DEV_OP_BBMARK);
    EXPECT_TRUE(job.LogHas("BB mark style As error met\n"));
}

// Monahans with a FlashFX 4.1 area (0xEC), six Monahans blocks and 20
// reserved: the FlashFX area is 6..1003, its own reserved area the top 23
// blocks of it, the Monahans reserved area 1004..1023.
TEST(RelocJobs, MonahansFlashFx41MixSlow) {
    const Options areas = {{"MONFX41_MIX: Monahans blocks", 6}, {"MON: Number of Reserved blocks", 20}};
    Options limit40 = areas;
    limit40.push_back({"BB: max allowed", 40});
    socjobs::RunCases({
        {"0xEC bad blocks in both areas and both reserved areas", 0xEC, Job(areas),
         {{5}, {500, 1003}, {1004, 1023}, Blocks(600, 20)}, 0},
        // The FlashFX area's replacements run out on that socket, which the
        // Monahans count has failed: it fails alone (the FlashFX scheme
        // raised and stopped every socket before).
        {"0xEC 23 bad FlashFX blocks on one socket, limit 40", 0xEC, Job(limit40), {{5}, {}, {}, Blocks(100, 23)},
         0x8},
        {"0xEC blocks 100..199 alone selected", 0xEC, fsreloc::Selecting(areas, 100, 200), {{3}, {150}, {}, {}}, 0},
    });
}

// The other schemes of the group: a chip programmed with bad blocks in the
// user area and the reserved area reads back with the same scheme, its
// image pages where they were. Sorwick's block 0 carries 00 at the factory
// mark's byte: its bad blocks come from its table, which the image leaves
// erased behind the entries.
TEST(RelocJobs, ChipsReadBackSlow) {
    const Options mon = {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}};
    Options sorwick = kSorwick;
    sorwick.push_back({"bad block detection", 2});
    const struct {
        u32 scheme;
        Options options;
        std::vector<u32> bad;
    } rows[] = {
        {0x6C, mon, {5, 1010, 1023}},
        {0xC9, mon, {5, 1010, 1023}},
        {0xE6, mon, {5, 1010, 1023}},
        {0xE9, mon, {5, 1010, 1023}},
        {0xF8, mon, {5, 1010, 1023}},
        {0xE1, {{"RBA area: Number of blocks", 20}}, {5, 1010, 1023}},
        {0xEC, {{"MONFX41_MIX: Monahans blocks", 6}, {"MON: Number of Reserved blocks", 20}}, {3, 500, 1003, 1023}},
        {0xC0, {}, {5, 1003}},
        {0xDE, sorwick, {5, 1010, 1023}},
        {0xDA, {}, {7, 1003}},
        {0xAE, {}, {7, 999, 1023}},
        {0xD6, {}, {5, 1002, 1023}},
    };
    for (const auto& r : rows) {
        fsreloc::ProgramsAndReadsBack(r.scheme, r.options, r.bad, r.scheme == 0xDE ? SorwickTableErased : nullptr);
    }
}

}  // namespace
