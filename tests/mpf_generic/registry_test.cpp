// The multi-partition schemes of this folder: registered under their numbers
// with their display names and source names; their destructors name the
// scheme first and give back the host memory they took.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "QmpOptions.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

struct SchemeRow {
    u32 id;
    const char* name;
    const char* source;
    const char* dtor;  // first debug line of the destructor chain
};

const SchemeRow kRows[] = {
    {0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", "BBMgr_GenericMPF: dtor"},
    {0x72, "X-Loader Skip", "BBMgr_X-Loader_Skip", "BBMgr_GenericMPF: dtor"},
    {0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition", "BBMgr_GenericMPF: dtor"},
    {0x56, "BroadCom XOR Remapping", "BBMgr_TX410_Broadcom", "BBMgr_TX410_Broadcom: dtor"},
    {0xBE, "Fennick Multiple Partition style", "BBMgr_FennickMPF", "BBMgr_FennickMPF: dtor"},
    {0xDD, "Fennick Multiple Partition V2 style", "BBMgr_FennickMPF_V2", "BBMgr_FennickMPF_V2: dtor"},
    {0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", "BBMgr_SkipMPF_MLC: dtor"},
    {0xF9, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4", "BBMgr_MBBS_MPF_BCH4: dtor"},
};

TEST(MpfGenericRegistry, EachSchemeUnderItsNumber) {
    for (const auto& r : kRows) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

TEST(MpfGenericRegistry, DestructorNamesTheSchemeAndFreesHostMemory) {
    for (const auto& r : kRows) {
        Geometry g;  // the chip's pages, two per block
        g.pages_per_blk = 2;
        auto drv = std::make_unique<SchemeDriver>(g);
        mpftest::SetPartitions(*drv, {{0, 99, 90}});
        ASSERT_TRUE(drv->Build(r.id).ok()) << r.name;
        ASSERT_TRUE(drv->PowerUp().ok()) << r.name;
        EXPECT_GT(drv->host().LiveAllocations(), 0u) << r.name;
        const auto lines = schemekit::DestroySchemeLines(*drv);
        EXPECT_EQ(drv->host().LiveAllocations(), 0u) << r.name;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], r.dtor);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("BBMgr_Qualcomm: dtor")), 1) << r.name;
    }
}

}  // namespace
