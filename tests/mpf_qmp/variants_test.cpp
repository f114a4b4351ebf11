// The QMP variants: OMAP (0xD9), Marvell (0x69), Infinion-style IMP options
// (0x88), BRCM ECC (0xE7) and the main-area mark scheme (0xDB) lay the image out as the QMP scheme does and
// differ in selection, mark table, messages and debug lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QmpJob.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfqmp::Deselected;
using mpfqmp::Join;
using mpfqmp::MarkTable;
using mpfqmp::Partition;
using mpfqmp::Range;
using mpfqmp::SetPartitions;
using mpfqmp::Table;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

// Holds what differs between the schemes, so that one test body can run over them. A new row must
// also meet the shared expectations: same maps, same refusal of a 32-bit bus, five live
// allocations.
struct Variant {
    u32 id;
    const char* prefix;      // option names
    const char* fail;        // partition-check line of partition 0 on DUT index 0
    bool tail_and_updates;   // the tail after partition 16 and SectorSelectUpdate
    std::vector<std::string> dtor;  // the destructor chain's first debug lines
};

// The plain QMP scheme, 0x1A, stands first as the reference. 0xE7 and 0xDB pass through the
// BBMgr_QualcommMPF destructor and so list three lines; the others go from their own line straight
// to BBMgr_Qualcomm.
const Variant kVariants[] = {
    {0x1A, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", true,
     {"BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor"}},
    {0xD9, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", true,
     {"BBMgr_Skip_MPF_OMAP: dtor", "BBMgr_Qualcomm: dtor"}},
    {0x69, "QMP", "Not enough blocks in partition 0 on DUT4 \n", false, {"BBMgr_Marvell: dtor", "BBMgr_Qualcomm: dtor"}},
    {0x88, "IMP", "Not enough blocks in partition 0 on DUT4 \n", true,
     {"BBMgr_InfinionMPF: dtor", "BBMgr_Qualcomm: dtor"}},
    {0xE7, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", true,
     {"BBMgr_QMP_BRCM_ECC Destruct()", "BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor"}},
    {0xDB, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", true,
     {"BBMgr_QMP_spBBM Destruct()", "BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor"}},
};

const std::vector<Partition> kTwo = {{0, 99, 90}, {100, 1023, 900}};

// DUT index 0 has eleven bad blocks in partition 0, leaving 89 for 90 of data, so it alone fails.
// DUT index 1 stays within its reserves and shows the skipping; DUT index 2 has no bad block and
// maps one to one.
TEST(QmpVariantsLayout, SameMapsAndPartitionCheckWithTheirOwnLine) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kTwo, v.prefix);
        drv.Bad(0, Range(1, 11)).Bad(1, {5, 6, 120});
        const auto built = drv.Build(v.id);
        ASSERT_TRUE(built.ok()) << built.message();
        // Blocks past each partition's Length are deselected: from 0 + 90 to 99, and from 100 +
        // 900 to 1023.
        EXPECT_EQ(Deselected(drv), Join(Range(90, 99), Range(1000, 1023)));
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas(v.fail));
        // On DUT index 1 the bad blocks 5 and 6 move block 5 to 7 and block 97 to 99. Partition 1
        // starts afresh at 100, so 119 is unmoved and only the bad block 120 shifts what follows.
        const std::pair<u32, u32> rows[] = {{4, 4}, {5, 7}, {97, 99}, {119, 119}, {120, 121}};
        for (const auto& r : rows) {
            EXPECT_EQ(drv.Translate(r.first)[1], r.second) << r.first;
            EXPECT_EQ(drv.Translate(r.first)[2], r.first) << r.first;
        }
    }
}

TEST(QmpVariantsLayout, OnlyMarvellKeepsTheTailOfPartition16AndPushesNoUpdates) {
    // Fifteen unused entries put the only used partition in the sixteenth place, the last one,
    // where Marvell differs.
    std::vector<Partition> parts(15, mpfqmp::kNoPartition);
    parts.push_back({400, 999, 500});
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, parts, v.prefix);
        ASSERT_TRUE(drv.Build(v.id).ok());
        // The reserve 900 to 999 and the tail from 1000 are deselected together. Marvell keeps
        // both selected here, although it drops the reserves of kTwo like the others. Blocks 0 to
        // 399, ahead of the partition, stay selected in every variant.
        EXPECT_EQ(Deselected(drv), v.tail_and_updates ? Range(900, 1023) : std::vector<u32>{});
        // Sixteen updates are expected with just one partition in use, so unused partitions count
        // too.
        EXPECT_EQ(drv.host().SectorSelectUpdates(), v.tail_and_updates ? 16u : 0u);
        ASSERT_TRUE(drv.PowerUp().ok());
        // Blocks 1000 on have no physical block: Marvell, which leaves them
        // selected, answers each with itself so that no socket is sent off
        // the chip (their pages are withheld).
        for (u32 b : {1000u, 1023u}) {
            for (u32 p : drv.Translate(b)) EXPECT_EQ(p, v.tail_and_updates ? kNoBlock : b) << b;
        }
        EXPECT_EQ(drv.Translate(400)[0], 400u);
        EXPECT_TRUE(drv.host().Problems().empty());
    }
}

TEST(QmpVariantsOptions, InfinionReadsTheImpNamesOnly) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kTwo, "IMP");
    // Partition 3 is unused in kTwo, yet its options must exist: an unused partition is marked by
    // its values, not by leaving the options out.
    drv.host().RemoveOption("IMP Partition 3 End");
    const auto built = drv.Build(0x88);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "Missing parameter: IMP Partition 3 End");

    // QMP names alone do not do.
    SchemeDriver qmp(Geometry::Small());
    SetPartitions(qmp, kTwo, "QMP");
    // The names count from 1 and Start is read first, so this is the first option found missing.
    // The check messages count the same partition as 0.
    EXPECT_EQ(qmp.Build(0x88).message(), "Missing parameter: IMP Partition 1 Start");

    SchemeDriver far(Geometry::Small());
    SetPartitions(far, {{0, 1025, 90}}, "IMP");
    EXPECT_EQ(far.Build(0x88).message(), "Partition End Address exceeds device size.");
}

TEST(QmpVariantsMarkTable, EachVariantsTable) {
    struct Case {
        const char* what;
        u32 id;
        u32 main_words;
        u32 spare_words;
        u8 width;
        bool has;
        std::vector<u16> table;
    };
    // Seven entries with marks at 0 and 5 and a closing 15. The mark value is 3 on an 8-bit bus
    // and 1 on a 16-bit bus, as in the other tables, and the page size makes no difference.
    const std::vector<u16> marvell8 = {3, 0, 0, 0, 0, 3, 15};
    const std::vector<u16> marvell16 = {1, 0, 0, 0, 0, 1, 15};
    // The Infinion entries 52 and 53 become 26 and 27 on a 16-bit bus. With 512-word pages the
    // spare area has only 16 words, and there the scheme reports no special mark although the
    // table is still built.
    const Case cases[] = {
        {"OMAP 2 KiB as QMP", 0xD9, 2048, 64, 8, true, Table(64, {{0, 3}, {2, 3}})},
        {"QMP 2 KiB", 0x1A, 2048, 64, 8, true, Table(64, {{0, 3}, {2, 3}})},
        {"OMAP 512", 0xD9, 512, 16, 8, true, Table(16, {{0, 3}, {2, 3}, {5, 3}})},
        {"OMAP 4 KiB", 0xD9, 4096, 128, 8, true, Table(224, {{0, 3}, {2, 3}})},
        {"OMAP x16 2 KiB", 0xD9, 1024, 32, 16, true, Table(64, {{0, 1}, {2, 1}})},
        {"Marvell x8", 0x69, 2048, 64, 8, true, marvell8},
        {"Marvell x8 512", 0x69, 512, 16, 8, true, marvell8},
        {"Marvell x16", 0x69, 1024, 32, 16, true, marvell16},
        {"Infinion x8 2 KiB", 0x88, 2048, 64, 8, true, Table(55, {{0, 3}, {52, 3}, {53, 3}})},
        {"Infinion x8 512", 0x88, 512, 16, 8, false, Table(55, {{0, 3}, {52, 3}, {53, 3}})},
        {"Infinion x16 2 KiB", 0x88, 1024, 32, 16, true, Table(29, {{0, 1}, {26, 1}, {27, 1}})},
        {"BRCM as QMP", 0xE7, 2048, 64, 8, true, Table(64, {{0, 3}, {2, 3}})},
        {"main-area mark as QMP", 0xDB, 2048, 64, 8, true, Table(64, {{0, 3}, {2, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        g.main_words = c.main_words;
        g.spare_words = c.spare_words;
        g.width = c.width;
        SchemeDriver drv(g);
        SetPartitions(drv, kTwo, c.id == 0x88 ? "IMP" : "QMP");
        // Set for every case, including schemes that do not read them. Where they are read, offset
        // 2 adds entry 2, and it is not halved on a 16-bit bus; the Marvell and Infinion tables
        // show no trace of it.
        drv.Option("Special BB Mark Valid", 1).Option("Bad Block Marker Offset", 2);
        ASSERT_TRUE(drv.Build(c.id).ok());
        EXPECT_EQ(drv.scheme()->HasSpecialBBmark(), c.has);
        EXPECT_EQ(MarkTable(drv), c.table);
        const auto& asked = drv.host().OptionsAsked();
        const bool readsMarks = c.id == 0x1A || c.id == 0xD9 || c.id == 0xE7 || c.id == 0xDB;
        // Checked both ways: the four schemes must ask for the option, and Marvell and Infinion
        // must not.
        EXPECT_EQ(std::find(asked.begin(), asked.end(), "Special BB Mark Valid") != asked.end(), readsMarks);
    }
}

TEST(QmpVariantsMarkTable, ABusNeitherEightNorSixteenBitsWideIsRefused) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        Geometry g = Geometry::Small();
        g.width = 32;
        SchemeDriver drv(g);
        // The partitions are valid, so the bus width is the only thing left to refuse.
        SetPartitions(drv, kTwo, v.prefix);
        const auto built = drv.Build(v.id);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.call.code, 553u);
        EXPECT_EQ(built.message(), "device data width specified niether 16 nor 8!?");
        EXPECT_EQ(drv.scheme() ? drv.scheme()->GetSpecialBBmark() : nullptr, nullptr);
    }
}

TEST(QmpVariantsLifecycle, DebugLinesAndHostMemory) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kTwo, v.prefix);
        // The channel is shared between the rounds of the loop; clearing it keeps lines of an
        // earlier scheme from satisfying the search below.
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv.Build(v.id).ok());
        if (v.id == 0xE7) {
            const auto lines = plat::DebugChannel::Lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_QMP_BRCM_ECC construct"), lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_QMP_BRCM_ECC Initialize()"), lines.end());
        }
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.host().LiveAllocations(), 5u);
        const auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        // The length is checked before indexing. Further lines may follow, but the first ones must
        // come in this order, derived class before base.
        ASSERT_GE(lines.size(), v.dtor.size());
        for (std::size_t i = 0; i < v.dtor.size(); ++i) EXPECT_EQ(lines[i], v.dtor[i]);
    }
}

}  // namespace
