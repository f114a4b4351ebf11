// Each SMP and multi-bad-block-scheme partition scheme is in the registry under its number, with its display name
// and its source's file name.
#include <gtest/gtest.h>

#include <string>

#include "BadBlockMgr.h"

namespace {

struct Registered {
    u32 id;
    const char* name;
    const char* source;
};

const Registered kSchemes[] = {
    {0x42, "Skip with Partition style", "BBMgr_Skip_Partition"},
    {0x78, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot"},
    {0x95, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot"},
    {0xD7, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21"},
    {0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF"},
};

TEST(SmpRegistry, EachSchemeAnswersItsNumberNameAndFile) {
    for (const Registered& r : kSchemes) {
        SCOPED_TRACE(r.source);
        int found = 0;
        for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
            BadBlockMgr::BBSchemeInfo info{};
            ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info));
            if (info.unique_id != r.id) continue;
            ++found;
            EXPECT_STREQ(info.name, r.name);
            EXPECT_EQ(std::string(info.file_name), std::string("..\\") + r.source + ".cpp");
        }
        EXPECT_EQ(found, 1);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q));
        const char* name = nullptr;
        EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);
    }
}

}  // namespace
