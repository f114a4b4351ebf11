// The five page-writing skip schemes in the registry.
#include <gtest/gtest.h>

#include "include/Types.h"
#include "support/SchemeTestKit.h"

namespace {

// Hands each table row, a scheme number with the display name and source path it must be
// registered under, to the shared ExpectRegistered check, so another scheme is covered by one more
// row while the loop stays as it is.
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
    for (const auto& r : rows) schemekit::ExpectRegistered(r.id, r.name, r.file);
}

}  // namespace
