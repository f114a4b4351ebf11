// Whole program jobs of the SoC skip schemes (0xC5, 0x102, 0x86, 0xED,
// 0x76), each case a layout and bad blocks per socket, checked on the chips
// (SocJobKit.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nand/NandChip.h"
#include "soc_jobs/SocJobKit.h"

namespace {

using socjobs::Bytes;
using socjobs::Part;

using socjobs::JobCase;

using Setup = std::function<void(enginetest::EngineJob&, Bytes&)>;

// The program job of one scheme on a tagged image, with bad blocks on one
// DUT index, checked on the chips.
socjobs::Outcome RunOne(enginetest::EngineJob& job, u32 scheme, const Setup& setup, u8 sockets, int dut,
                        const std::vector<u32>& bad) {
    Bytes image = socjobs::TaggedImage();
    job.Option("Bad block handling type", scheme).Sockets(sockets).FactoryBad(dut, bad);
    setup(job, image);
    job.Image(std::move(image));
    return socjobs::RunChecked(job);
}

// SMP partitions in blocks of 128 KB main bytes (the options are byte
// addresses of the main area).
void Smp(enginetest::EngineJob& job, const std::vector<Part>& parts) {
    const u32 b = enginetest::kPagesPerBlock * 2048;
    job.Option("SMP Partition Number", static_cast<u32>(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1) + " ";
        job.Option(n + "Start", parts[i].start * b)
            .Option(n + "End", (parts[i].end + 1) * b - 1)
            .Option(n + "Length", parts[i].length * b);
    }
}

std::vector<u32> Blocks(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

std::vector<u32> With(std::vector<u32> v, std::initializer_list<u32> more) {
    v.insert(v.end(), more);
    return v;
}

// Data up to logical 1003 (the last block the skip rule maps, D - M - 1):
// nineteen bad blocks below push it onto the second-highest good block,
// where a table goes.
auto kNearTheEnd = [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {900, 1021, 104}}); };

TEST(SocSkipJobs, Imx51TwoKTablesAndDataNeverShareABlockSlow) {
    socjobs::RunCases({
        {"0xC5 two partitions", 0xC5, [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {100, 199, 50}}); },
         {{}, {5, 1022, 1023}, With(Blocks(1, 3), {99, 100})}, 0},
        {"0xC5 data at the skip area's end, bad blocks below it", 0xC5, kNearTheEnd,
         {{}, Blocks(5, 19), With(Blocks(5, 18), {1023}), Blocks(5, 18)}, 0x6},
        {"0xC5 data at the skip area's end, bad blocks above it", 0xC5, kNearTheEnd, {{1010, 1020, 1022, 1023}}, 0},
        // Blocks 1004..1021 lie in the reserve the skip rule keeps: no
        // socket has a block for them, so they are not programmed.
        {"0xC5 data reaching into the reserve", 0xC5,
         [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {900, 1021, 122}}); }, {{}, {950}, {1023}}, 0},
    });
}

// The i.MX51 boot area 0..16 (data 0..9), a FlashFX area from 17 to
// "Kessa: End block"; the i.MX51 partition 17..top selects the area's data.
std::function<void(enginetest::EngineJob&, Bytes&)> Kessa(u32 ffxEnd, u32 top) {
    return [ffxEnd, top](enginetest::EngineJob& j, Bytes&) {
        Smp(j, {{0, 16, 10}, {17, top, top - 16}});
        j.Option("Kessa: iMX51 Length in block", 10).Option("Kessa: End block", ffxEnd);
    };
}

TEST(SocSkipJobs, MixedKessaAreasAndTablesNeverShareABlockSlow) {
    socjobs::RunCases({
        // The FlashFX header (logical D - 2) and D - 1 on the two highest
        // good blocks.
        {"0x102 defaults: FlashFX to the end", 0x102, Kessa(7592, 999), {{}, {5, 1022}, {20, 21, 1023}}, 0},
        {"0x102 i.MX51 tables at the end", 0x102, Kessa(1000, 1003), {{}, {5, 1022}, {20, 21, 1023}}, 0},
        {"0x102 data at the skip area's end, bad blocks below it", 0x102, Kessa(1000, 1003),
         {{}, Blocks(100, 19), Blocks(100, 18)}, 0x2},
        {"0x102 one socket over the limit", 0x102, Kessa(1000, 999), {{}, Blocks(100, 21), {7}}, 0x2},
        // The FlashFX area's reserved blocks are no data: the limit of bad
        // blocks below them leaves the i.MX51 tables their room.
        {"0x102 FlashFX area to the chip's end, the limit below it", 0x102, Kessa(1023, 1023),
         {{}, Blocks(100, 20), Blocks(100, 19), {1023}}, 0},
    });
}

// With the FlashFX area up to the chip's end, its reserved blocks (the top
// 24) hold no image data on any chip: the header block's header goes onto
// the second-highest good block, the highest stays erased.
TEST(SocSkipJobs, MixedKessaFlashFxReserveHoldsNoImageDataSlow) {
    enginetest::EngineJob job;
    const socjobs::Outcome o = RunOne(job, 0x102, Kessa(1023, 1023), 0x3, 1, {5, 1023});
    ASSERT_TRUE(socjobs::Sound(o));
    ASSERT_EQ(o.failed, 0);
    const u32 highestGood[2] = {1023, 1022};
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        const plat::NandChip& chip = *job.Chip(d);
        for (u32 b = 0; b < enginetest::kBlocks; ++b) {
            for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p) {
                const Bytes page = chip.PageBytes(b, p);
                const u32 logical = u32(page[1]) << 8 | page[2];
                if (page[0] != 'T' || page[3] != p || page != socjobs::ImagePage(job.Host().Image(), logical, p)) continue;
                EXPECT_FALSE(logical >= 1000 && logical != 1022) << "block " << b << " holds image block " << logical;
            }
        }
        for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p) EXPECT_TRUE(chip.PageErased(highestGood[d], p)) << p;
        const Bytes header = chip.PageBytes(highestGood[d] - 1, 0);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "dBBM5.00");
    }
}

// The i.MX31 boot table block in image block D - 4: its signature, entry 0
// naming logical block 5 and entry 1 logical block 900, the others unused.
void Mx31Table(enginetest::EngineJob&, Bytes& image) {
    socjobs::PutBytes(image, 1020, 0, {0xB1, 0xB1, 0x0D, 0x40});
    for (u32 j = 0; j < 16; ++j) {
        const u32 e = 96 + 48 * j > 512 ? 96 + 48 * j + 16 : 96 + 48 * j;
        const u32 kind = j < 2 ? j + 1 : 0xFF, blk = j == 0 ? 5 : 900;
        socjobs::PutBytes(image, 1020, 0, {u8(kind), 0, 0, 0, u8(blk), u8(blk >> 8), 0, 0}, e + 4);
    }
}

TEST(SocSkipJobs, Mx31DataAndTheFourTableCopiesSlow) {
    socjobs::RunCases({
        {"0x86 bad blocks in the data and among the top blocks", 0x86, Mx31Table,
         {{}, {5, 900, 1023}, {1019, 1020, 1021, 1022}, {1, 2, 3}}, 0},
        {"0x86 the limit on one socket, one over on another", 0x86, Mx31Table,
         {Blocks(980, 20), {}, With(Blocks(100, 20), {7})}, 0x4},
    });
}

std::function<void(enginetest::EngineJob&, Bytes&)> Yorrel(u32 boot, u32 data1) {
    return [boot, data1](enginetest::EngineJob& j, Bytes&) {
        j.Option("Yorrel_Skip: Boot and DMSS Size (in blocks)", boot)
            .Option("Yorrel_Skip: Data 1 Size (in blocks)", data1)
            .Option("Yorrel_Skip: Data 2 Size (in blocks)", 0);
    };
}

TEST(SocSkipJobs, YorrelPartitionsAndTheSystemBlockSlow) {
    socjobs::RunCases({
        {"0x76 bad blocks in both partitions and their tails", 0x76, Yorrel(10, 100),
         {{}, {3, 400}, {200, 384, 483, 484}, {9, 10, 1000}}, 0},
        {"0x76 one socket over the limit", 0x76, Yorrel(10, 100), {{}, Blocks(100, 21)}, 0x2},
        // A partition filled to its end has no room for a bad block: that
        // socket fails, the others are programmed.
        {"0x76 a full partition with a bad block on one socket", 0x76, Yorrel(384, 100), {{}, {}, {7}, {500}}, 0x4},
    });
}

// A chip the job passed reads back with the same scheme: the read walks
// the partitions' unused tails too, which have no block on the chip and
// answer all ones instead of raising (what the engine reads for them is
// its own affair).
TEST(SocSkipJobs, YorrelReadsBackSlow) {
    enginetest::EngineJob job;
    const socjobs::Outcome o = RunOne(job, 0x76, Yorrel(10, 100), 0x1, 0, {3, 400});
    ASSERT_TRUE(socjobs::Sound(o));
    for (const std::string& p : socjobs::ReadBack(job, o)) EXPECT_EQ(p.find("raised"), std::string::npos) << p;
}

// Block 0's list and status pages are the scheme's own, whatever the
// partitions cover.
std::function<void(enginetest::EngineJob&, Bytes&)> Qvnr(std::vector<Part> parts) {
    return [parts](enginetest::EngineJob& j, Bytes&) {
        socjobs::QmpPartitions(j, parts);
        for (u32 n = 1; n <= 16; ++n) j.Option("QMP Partition " + std::to_string(n) + " Attribute", 0);
    };
}

TEST(SocSkipJobs, QvnrPartitionsAndBlockZeroSlow) {
    socjobs::RunCases({
        {"0xED two partitions", 0xED, Qvnr({{0, 99, 90}, {100, 1023, 800}}), {{}, {5, 99, 100}, {1023}}, 0},
        {"0xED a partition's reserve exhausted on one socket", 0xED, Qvnr({{0, 99, 90}, {100, 1023, 800}}),
         {{}, Blocks(10, 11), {50}}, 0x2},
        {"0xED one socket over the limit", 0xED, Qvnr({{0, 99, 90}, {100, 1023, 800}}),
         {{}, {}, With(Blocks(200, 20), {9})}, 0x4},
        // No partition covers block 0: its pages are the scheme's own.
        {"0xED partitions from block 10", 0xED, Qvnr({{10, 99, 80}}), {{}, {10, 11}}, 0},
    });
}

}  // namespace
