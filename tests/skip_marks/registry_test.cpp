// Each scheme of this group is in the registry under its number, display
// name and source file.
#include <gtest/gtest.h>

#include "include/Types.h"
#include "support/SchemeTestKit.h"

namespace {

struct Entry {
    u32 id;
    const char* name;
    const char* file;
};

const Entry kEntries[] = {
    {0x3C, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark.cpp"},
    {0x58, "Skip_Marisko", "..\\BBMgr_Skip_Marisko.cpp"},
    {0x5E, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB.cpp"},
    {0x6B, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea.cpp"},
    {0x17, "Dunmoor Navigation Skip", "..\\BBMgr_Dunmoor_Nav_Skip.cpp"},
    {0x96, "Caldrin Navigation large blocks", "..\\BBMgr_Caldrin_Nav_Skip.cpp"},
    {0x92, "ZOR File System for VK9L3C", "..\\BBMgr_ZOR_VK9L3C.cpp"},
    {0xB5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp"},
    {0xFB, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC.cpp"},
    {0xD1, "Block 0 Only", "..\\BBMgr_Block0Only.cpp"},
    {0xFE, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC.cpp"},
};

TEST(SkipMarksRegistry, EverySchemeUnderItsNumberAndName) {
    for (const Entry& e : kEntries) schemekit::ExpectRegistered(e.id, e.name, e.file);
}

}  // namespace
