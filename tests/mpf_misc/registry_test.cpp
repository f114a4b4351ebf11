// The schemes of this folder: registered under their numbers with their
// display names and source names; constructor and destructor lines down the
// chain; the host memory each holds after a power-up and gives back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

// Holds one table of schemes against two checks: the registration under a number, and a whole life
// from build through power-up to destruction. The life check compares live allocations with a
// count taken in the same driver beforehand, and reads the debug lines that construction and
// destruction leave behind.
struct Row {
    u32 id;
    const char* name;
    const char* source;
    const char* ctor;  // null: no line of its own
    // Ordered from the most derived class to the base, as C++ runs destructors. Only the leading
    // lines are compared, so more may follow.
    std::vector<std::string> dtor;
    // Rise in live allocations from the baseline to the end of power-up; 0 means the count must be
    // back at the baseline by then.
    std::size_t host_buffers;
};

const Row kRows[] = {
    {0x09, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", nullptr,
     {"BBMgr_QualcommEFS: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor"}, 4},
    {0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", nullptr,
     {"BBMgr_Qualcomm6280EFS: dtor", "BBMgr_QualcommEFS: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor"}, 4},
    {0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", nullptr,
     {"BBMgr_QualcommSkipEFS: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor"}, 4},
    {0x5D, "Quenby MultiPartition", "BBMgr_Quenby_MultiPartition", "BBMgr_QuenbyMP: contruct",
     {"BBMgr_QuenbyMP: dtor"}, 0},
    {0xCB, "Mixed style Multiple Partition", "BBMgr_CorvaneSkipType", "BBMgr_CorvaneSkipType: construct",
     {"BBMgr_CorvaneSkipType: dtor", "BBMgr_Skip: dtor"}, 4},
    {0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", "BBMgr_MTK_MTD_MP: ctor", {"BBMgr_MTK_MTD_MP: dtor"}, 0},
};

TEST(MpfMiscRegistry, EachSchemeAnswersItsNumberNameAndFile) {
    for (const Row& r : kRows) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

TEST(MpfMiscRegistry, LifecycleLinesAndHostMemory) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.source);
        auto drv = std::make_unique<SchemeDriver>(Geometry::Small());
        drv->Option("YMP: BootCode Parition MaxBB", 5).Option("YMP: Tokens Parition MaxBB", 5);
        drv->Option("YMP: Tokens Parition Physical Block starts", 100);
        drv->Option("YMP: OS Image Parition Physical Block starts", 200);
        ASSERT_TRUE(drv->Build(0x00).ok());
        // Scheme 0x00 is already built here, so what the host holds for it counts as baseline and
        // not against the row.
        const std::size_t before = drv->host().LiveAllocations();
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv->Build(r.id).ok());
        if (r.ctor) {
            bool seen = false;
            // The line may stand anywhere since the Clear; == binds before |= and compares text,
            // not pointers.
            for (const auto& l : plat::DebugChannel::Lines()) seen |= l == r.ctor;
            EXPECT_TRUE(seen) << r.ctor;
        }
        ASSERT_TRUE(drv->PowerUp().ok());
        EXPECT_EQ(drv->host().LiveAllocations(), before + r.host_buffers);
        const auto lines = schemekit::DestroySchemeLines(*drv);
        EXPECT_EQ(drv->host().LiveAllocations(), before);
        // Stops on too few lines, because the loop below indexes lines[i] unchecked.
        ASSERT_GE(lines.size(), r.dtor.size());
        for (std::size_t i = 0; i < r.dtor.size(); ++i) EXPECT_EQ(lines[i], r.dtor[i]);
    }
}

}  // namespace
