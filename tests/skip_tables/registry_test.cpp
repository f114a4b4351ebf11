// The table-page schemes are registered under their numbers with their
// display names and source names.
#include <gtest/gtest.h>

#include <string>

#include "BadBlockMgr.h"

namespace {

TEST(SkipTableRegistry, EachSchemeUnderItsNumber) {
    const struct {
        u32 id;
        const char* name;
        const char* file;
    } rows[] = {
        {0x35, "Brellin Mode4 style", "..\\BBMgr_MODE4.cpp"},
        {0x48, "Brellin Mode5 style", "..\\BBMgr_MODE5.cpp"},
        {0x27, "Skip QuenbyOne", "..\\BBMgr_Skip_QuenbyOne.cpp"},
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
