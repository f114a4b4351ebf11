// The five page-writing skip schemes in the registry.
#include <gtest/gtest.h>

#include <string>

#include "BadBlockMgr.h"

namespace {

TEST(SkipPagesRegistry, EachSchemeIsRegisteredUnderItsNumberWithItsName) {
    const struct {
        u32 id;
        const char* name;
        const char* file;
    } rows[] = {
        {0x54, "Skip with KVT", "..\\BBMgr_Skip_KVT.cpp"},
        {0xA6, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS.cpp"},
        {0xEE, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516.cpp"},
        {0xF2, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC.cpp"},
        {0xF7, "Skip BBT", "..\\BBMgr_Skip_BBT.cpp"},
    };
    for (const auto& r : rows) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q)) << r.name;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BBQ_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), r.file);
    }
}

}  // namespace
