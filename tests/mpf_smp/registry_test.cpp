// Each SMP and multi-bad-block-scheme partition scheme is in the registry under its number, with its display name
// and its source's file name.
#include <gtest/gtest.h>

#include "support/SchemeTestKit.h"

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
    for (const Registered& r : kSchemes) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

}  // namespace
