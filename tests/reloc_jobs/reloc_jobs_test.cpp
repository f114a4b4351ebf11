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

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "soc_jobs/SocJobKit.h"

namespace {

using socjobs::Bytes;
using socjobs::JobCase;
using Options = std::vector<std::pair<std::string, u32>>;

std::vector<u32> Blocks(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

// The scheme's options; with selected below the chip's blocks, the host's
// program selection holds blocks 0 .. selected - 1 only (a job that
// programs a short file and nothing else).
std::function<void(enginetest::EngineJob&, Bytes&)> Job(const Options& options, u32 selected = enginetest::kBlocks) {
    return [options, selected](enginetest::EngineJob& job, Bytes&) {
        for (const auto& o : options) job.Option(o.first, o.second);
        for (u32 b = selected; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
    };
}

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
    });
}

}  // namespace
