// Each scheme of this group is in the registry under its number, with its
// display name and its source's file name.
#include <gtest/gtest.h>

#include "include/Types.h"
#include "support/SchemeTestKit.h"

namespace {

struct Registered {
    u32 id;
    const char* name;
    const char* source;
};

const Registered kSchemes[] = {
    {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC"},
    {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2"},
    {0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4"},
    {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5"},
    {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3"},
    {0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip"},
    {0x36, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2"},
    {0x7F, "KOV No Map style", "BBMgr_KOV_No_Map"},
    {0xA9, "KOV No Map Config style", "BBMgr_KOV_No_Map_Config"},
    {0x8C, "BBM_ReadBack", "BBMgr_ReadBack"},
};

TEST(SkipVariantsRegistry, EachSchemeAnswersItsNumberNameAndFile) {
    for (const Registered& r : kSchemes) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

}  // namespace
