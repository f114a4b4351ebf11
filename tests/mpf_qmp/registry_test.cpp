// Each QMP scheme is in the registry under its number, with its display name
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
    {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF"},
    {0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP"},
    {0x69, "Marvell File System", "BBMgr_Marvell"},
    {0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF"},
    {0xE7, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC"},
    {0xDB, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM"},
    {0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21"},
    {0xB6, "Pelquist V610 0.4", "BBMgr_PQ_V610_04"},
};

TEST(QmpRegistry, EachSchemeAnswersItsNumberNameAndFile) {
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
