// Each QMP scheme is in the registry under its number, with its display name
// and its source's file name.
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
    for (const Registered& r : kSchemes) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

}  // namespace
