// The FlashFX schemes in the registry, their destructor lines and memory
// balance, and whole jobs on the real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FfxTestSupport.h"
#include "kernel/DebugChannel.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using schemetest::SchemeDriver;

// One row drives both the registry test and the destructor test; name must also match the text
// logged after "Bad blocking scheme = ".
struct Scheme {
    u32 id;
    const char* name;
    const char* source;
    // Lines expected first when the scheme is destroyed, from the most derived class down to the
    // base. They show the inheritance: 0xD2 and 0xD4 pass through the 3.0 class, 0xD0 through the
    // 3.3 class, and the others go straight to BadBlockMgr.
    std::vector<std::string> dtor;
};

const Scheme kSchemes[] = {
    {0x4C, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", {"BBMgrDatalight_v3: dtor", "BadBlockMgr: dtor"}},
    {0xD2, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41",
     {"BBMgrDatalight_v41 Destruct()", "BBMgrDatalight_v3: dtor", "BadBlockMgr: dtor"}},
    {0x8D, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", {"BBMgr_TI_XL_FFX3: dtor", "BadBlockMgr: dtor"}},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC",
     {"BBMgrDatalight_v3MVECC: dtor", "BadBlockMgr: dtor"}},
    {0xCE, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", {"BBMgrDatalight_v33: dtor", "BadBlockMgr: dtor"}},
    {0xD0, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892",
     {"BBMgrDatalight_v33_BCM5892 Destruct()", "BBMgrDatalight_v33: dtor", "BadBlockMgr: dtor"}},
    {0xD4, "FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP",
     {"BBMgrDatalight_v41_OMAP Destruct()", "BBMgrDatalight_v3: dtor", "BadBlockMgr: dtor"}},
};

TEST(FlashFxSchemes, RegisteredUnderTheirNumbers) {
    for (const Scheme& s : kSchemes) schemekit::ExpectRegistered(s.id, s.name, schemekit::SourceFile(s.source));
}

TEST(FlashFxSchemes, DestructorNamesTheClassAndFreesEveryBuffer) {
    for (const Scheme& s : kSchemes) {
        SCOPED_TRACE(s.name);
        SchemeDriver drv(ffxtest::Chip(16));
        drv.Bad(1, {7, 1023});
        ASSERT_TRUE(drv.Build(s.id).ok());
        EXPECT_TRUE(drv.LogHas(std::string("Bad blocking scheme = ") + s.name));
        ASSERT_TRUE(drv.PowerUp().ok());
        // The start block is asked of the scheme, so one loop serves every row of the table.
        ASSERT_TRUE(drv.Program(drv.scheme()->NumBlocksReadGet()).step.ok());
        // Without this check the zero after destruction would prove nothing, as it would also hold
        // if no buffer had ever been allocated.
        EXPECT_GT(drv.host().LiveAllocations(), 0u);
        auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        // Drops whatever is logged after the expected lines. If there are fewer lines than
        // expected the list stays short, and the comparison fails.
        lines.resize(std::min(lines.size(), s.dtor.size()));
        EXPECT_EQ(lines, s.dtor);
    }
}

// Each row picks the allocation to refuse by its size and its place among requests of that size. A
// change to the order or size of a scheme's buffers can therefore make a row hit another buffer,
// and the row must then be adjusted.
TEST(FlashFxSchemes, AHostShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 scheme;
        u32 bytes;
        int nth;
        const char* message;
    } rows[] = {
        {0x4C, enginetest::kPageBytes, 1, "Malloc is not successful."},  // the blank page
        {0xD2, enginetest::kPageBytes, 5, "Malloc is not successful."},  // a copy of DUT index 1
        {0x8D, enginetest::kBlocks * 4, 3, "Malloc is not successful."},  // a boot-area map
        {0xCE, enginetest::kPageBytes, 4, "NO enough memory gotten\n"},  // a page buffer
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.scheme);
        const auto result = schemekit::ExpectInitializeShortOfMemory(r.scheme, r.bytes, r.nth, r.message);
        // The code is the same for all rows, although the 0xCE scheme raises with a different
        // text.
        EXPECT_EQ(result.code, 553u);
    }
}

// 504 entries of four bytes are 2,016 bytes, and that size singles out the map. Initialize must
// still run clean, because the map is first requested during PowerUp.
TEST(FlashFxEngine, NoMemoryForTheMapEndsThePowerUpAndLeavesNothingBehind) {
    // The map of a 2,048-byte page: 504 entries.
    EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(504 * 4, 1));
    job.Options({{"Bad block handling type", 0x4C}});
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize"}));
    // Uses Call, not RanClean, because the raise is the expected result and its code and text are
    // examined.
    const auto up = job.Call("PowerUp");
    EXPECT_TRUE(up.raised);
    EXPECT_EQ(up.code, 553u);
    EXPECT_NE(up.text.find("Malloc is not successful."), std::string::npos) << up.text;
    schemekit::ExpectNothingLeft(job);
}

// Image blocks 0 .. imageBlocks - 1 and the two block-map blocks; the
// blocks between are left out so that the job stays small.
void KeepImageAndMaps(EngineJob& job, u32 imageBlocks, u32 firstMap) {
    // The callers run this after Initialize and before programming. Blocks firstMap and firstMap +
    // 1 both stay selected; a scheme with a single header block must deselect the second itself.
    for (u32 b = imageBlocks; b < enginetest::kBlocks; ++b) {
        if (b != firstMap && b != firstMap + 1) job.Host().SetSectorSelected(1, b, false);
    }
}

// Program and verify over a window of `blocks` blocks, of which the image
// fills only its first ones: the generated blocks past it are programmed as
// a whole-chip image would reach them.
::testing::AssertionResult ProgramAndVerifyOver(EngineJob& job, u32 blocks) {
    // Operation 3 programs and 10 verifies, in that order, since the verify reads back what the
    // first round wrote.
    for (u32 op : {3u, 10u}) {
        job.Host().SetCurOperation(op);
        ImagePageInfo w = job.Host().MakeWindow(0, blocks, 0);
        StdNand* e = job.Engine();
        const auto r = job.CallFn(op == 3 ? "Program" : "Verify",
                                  [e, w, op]() mutable { return op == 3 ? e->Program(w) : e->Verify(w); });
        // The first raise ends the helper, so a failed Program is not followed by a Verify.
        if (r.raised) return ::testing::AssertionFailure() << r.operation << ": " << r.text;
    }
    return ::testing::AssertionSuccess();
}

TEST(FlashFxEngine, V3JobReplacesABadBlockAndWritesTheMaps) {
    EngineJob job;
    job.Sockets(0x3);
    job.FactoryBad(0, {2});
    job.Options({{"Bad block handling type", 0x4C}});
    job.PatternImage(4);
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize"}));
    // Leaves logical blocks 0 to 3, 1,000 and 1,001 selected. The window of 1,002 blocks used
    // below is just wide enough to reach the last one.
    KeepImageAndMaps(job, 4, 1000);
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "IDCheck", "Erase"}));
    ASSERT_TRUE(ProgramAndVerifyOver(job, 1002));
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    EXPECT_EQ(job.Failed(), 0);
    // Block 2 is bad on DUT index 0 only, so its data lies in 1,021, right below the map blocks
    // 1,022 and 1,023. DUT index 1 keeps it in block 2.
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1021, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, 1));
    for (int d = 0; d < 2; ++d) {
        const std::vector<u8> copy0 = job.Chip(d)->PageBytes(1022, 0);
        EXPECT_EQ(copy0[0], 0xDB) << d;
        // Entries count down from the top of the chip, so entry 2 stands for block 1,021 and its
        // low bits name the block it replaces, 2. On the other DUT the entry is unused.
        EXPECT_EQ(ffxtest::MapEntry(copy0, 2), d == 0 ? 0x80000002u : 0xFFFFFFFFu) << d;
        EXPECT_EQ(ffxtest::Le16(job.Chip(d)->PageBytes(1023, 0), 14), 0xFFFFu);
        EXPECT_EQ(job.Chip(d)->PageBytes(1023, 5), std::vector<u8>(enginetest::kPageBytes, 0xFF));
    }
    schemekit::ExpectNothingLeft(job);
}

// The header block is the image's second-last block, so the image reaches
// it; only the first blocks and the header block are selected.
TEST(FlashFxEngine, SlowV33JobWritesTheHeaderIntoTheSecondHighestGoodBlock) {
    EngineJob job;
    job.Sockets(0x3);
    // With 1,023 bad, the two highest good blocks of DUT index 1 are 1,022 and 1,021, which puts
    // its header into 1,021. DUT index 0 has no bad block and uses 1,022.
    job.FactoryBad(1, {2, 1023});
    job.Options({{"Bad block handling type", 0xCE}});
    job.PatternImage(1023);
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize"}));
    KeepImageAndMaps(job, 4, 1022);
    // KeepImageAndMaps has left 1,023 selected as firstMap + 1, but this job writes its header
    // through logical block 1,022 alone.
    job.Host().SetSectorSelected(1, 1023, false);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 1020, 2, 0));  // below the header blocks 1,022 and 1,021
    const std::vector<u8> h0 = job.Chip(0)->PageBytes(1022, 0);
    const std::vector<u8> h1 = job.Chip(1)->PageBytes(1021, 0);
    EXPECT_EQ(std::string(h0.begin(), h0.begin() + 8), "dBBM5.00");
    EXPECT_EQ(std::string(h1.begin(), h1.begin() + 8), "dBBM5.00");
    EXPECT_EQ(ffxtest::Le32(h1, 48), 1023u);
    EXPECT_EQ(ffxtest::Le32(h1, 56), 0x10000000u | 1021);
    EXPECT_EQ(ffxtest::Le32(h1, 60), 2u);
    // The header takes page 0 only; page 1 of the same block still holds the image's data.
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1022, 1022, 1));
    // Block 1,010 was deselected, so it must still be erased although the image covers it.
    EXPECT_TRUE(job.Chip(0)->PageErased(1010, 0));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
