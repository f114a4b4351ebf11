// The scheme registry: table order, listing, construction and its errors,
// the registry services and the pool placement of scheme objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "schemes/skip/BBMgr_Qualcomm.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

// Checks the scheme table behind BadBlockMgr's static functions, both by reading entries directly
// and by building schemes through a SchemeDriver. Table() copies the entries out in index order
// and IndexOf() searches that copy, while the fake and filler query functions supply entries whose
// answers a test controls. AddBBScheme appends to static state that outlives a SchemeDriver, so
// the full-table test counts from the size it finds instead of a fixed number. Pool placement is
// judged by LM_Phapi's live count, taken before a step and compared after it.
std::vector<BadBlockMgr::BBSchemeInfo> Table() {
    std::vector<BadBlockMgr::BBSchemeInfo> out;
    for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        EXPECT_TRUE(BadBlockMgr::BBSchemeAt(i, info)) << i;
        out.push_back(info);
    }
    return out;
}

// Returns the first index whose number matches, or -1 when no entry has it. With a duplicated
// number the later entry is therefore not seen here, the same choice the registry makes when it
// selects a scheme.
int IndexOf(u32 id) {
    const auto t = Table();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].unique_id == id) return static_cast<int>(i);
    }
    return -1;
}

// Fake entries for the error paths: a query answering per a mode.
enum class Fake { NullName, NullCtor, FailsName, Raising };
// Declared ahead of its definition, which needs RaisingScheme to be complete because it takes the
// address of that class's Construct.
template <Fake F>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out);

// A scheme whose constructor raises after the base is built.
class RaisingScheme : public BBMgr_Skip {
public:
    RaisingScheme(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        // BBMgr_Skip is already built when this raises, so the pool slot is taken and the
        // unwinding has a base object to destroy.
        BBMGR_RAISE(ERR_GENERAL, "constructor refuses");
    }
    // Gives the class a Construct of its own. Without it the name RaisingScheme::Construct would
    // find the one inherited from BBMgr_Skip, and the entry would build a plain skip scheme that
    // does not raise.
    BBMGR_SCHEME_CONSTRUCT(RaisingScheme)
};

// Each mode becomes a separate function, since a table entry is a bare function pointer and has no
// room for a mode argument.
template <Fake F>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Indexed by the enumerator's value, so the order must follow Fake: NullName is 0x7001,
    // NullCtor 0x7002, FailsName 0x7003 and Raising 0x7004. A new mode needs a new number at the
    // same position.
    static const u32 kIds[] = {0x7001, 0x7002, 0x7003, 0x7004};
    const char* name = F == Fake::NullName ? nullptr : "Fake";
    // Only Raising has a constructor. NullName and FailsName lack one too, but their name query
    // fails first, so the missing constructor shows up only for NullCtor.
    BadBlockMgr::BBSchemeCtr ctr = F == Fake::Raising ? &RaisingScheme::Construct : nullptr;
    // Refuses just the name question and leaves the output alone. The number is still answered, so
    // selection finds the entry and the error comes from the later name step.
    if (F == Fake::FailsName && q == BadBlockMgr::BBQ_SCHEME_NAME) return false;
    return BadBlockMgr::AnswerQuery(q, out, name, "..\\Fake.cpp", kIds[static_cast<int>(F)], ctr);
}

bool CountingQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Number 0x300 is three digits wide and does not occur among the schemes listed below, so
    // filler lines can be told apart in the listing. Every filler entry shares this one function,
    // which makes their lines identical and countable.
    return BadBlockMgr::AnswerQuery(q, out, "Listing filler scheme", "..\\BBMgr_Filler.cpp", 0x300,
                                    &BBMgr_Skip::Construct);
}

// One table entry as a test expects it.
struct Row {
    // Compared with unique_id, the number a scheme is selected by.
    u32 id;
    const char* name;
    const char* file;
};

TEST(SchemeRegistry, BaseSchemesInTableOrder) {
    const Row rows[] = {
        {0x00, "None", "..\\BBMgr_None.cpp"},
        {0x01, "Skip Bad Blocks", "..\\BBMgr_Skip.cpp"},
        {0x06, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm.cpp"},
        {0xB5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp"},
    };
    // Starts below every valid index so that a first match at index 0 still counts as ascending.
    // Other schemes may lie between the rows: going by the full list below, the four are found at
    // 0, 1, 15 and 61.
    int last = -1;
    for (const Row& r : rows) {
        const int i = IndexOf(r.id);
        // Stops the test on -1, since the index is used for a lookup right after.
        ASSERT_GE(i, 0) << r.name;
        EXPECT_GT(i, last) << r.name << " out of table order";
        last = i;
        BadBlockMgr::BBSchemeInfo info{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.file_name, r.file);
    }
    BadBlockMgr::BBSchemeInfo info{};
    // The valid range is 0 to NumBBSchemes() - 1. One past the end and -1 are the nearest indexes
    // outside it, and both must be refused instead of read.
    EXPECT_FALSE(BadBlockMgr::BBSchemeAt(BadBlockMgr::NumBBSchemes(), info));
    EXPECT_FALSE(BadBlockMgr::BBSchemeAt(-1, info));
}

// The whole table as the module registers it: every scheme, in link order,
// with its number, display name and source file name.
TEST(SchemeRegistry, WholeTableInLinkOrder) {
    // Position matters as much as content: row i must be table entry i. Display names are not
    // unique (0x33 and 0x41 are both "Tarvelind2"), so only the number tells such entries apart.
    // Names and file names are compared character by character, spelling included. A scheme linked
    // in between two others shifts every later row and needs its line at the same place here.
    const Row rows[] = {
        {0x00, "None", "..\\BBMgr_None.cpp"},
        {0x01, "Skip Bad Blocks", "..\\BBMgr_Skip.cpp"},
        {0x35, "Brellin Mode4 style", "..\\BBMgr_MODE4.cpp"},
        {0x48, "Brellin Mode5 style", "..\\BBMgr_MODE5.cpp"},
        {0x0B, "File System style", "..\\BBMgr_FS.cpp"},
        {0x21, "Samsung GBBM2", "..\\BBMgr_GBBM2.cpp"},
        {0x1C, "Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB.cpp"},
        {0x27, "Skip QuenbyOne", "..\\BBMgr_Skip_QuenbyOne.cpp"},
        {0x33, "Tarvelind2", "..\\BBMgr_Tarvelind2.cpp"},
        {0x3C, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark.cpp"},
        {0x10, "Samsung Windows CE style", "..\\BBMgr_SamMS.cpp"},
        {0x15, "1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip.cpp"},
        {0x36, "1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2.cpp"},
        {0x41, "Tarvelind2", "..\\BBMgr_Tarvelind2_1_27.cpp"},
        {0x42, "Skip with Partition style", "..\\BBMgr_Skip_Partition.cpp"},
        {0x06, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm.cpp"},
        {0x1A, "Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF.cpp"},
        {0x09, "Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS.cpp"},
        {0x58, "Skip_Marisko", "..\\BBMgr_Skip_Marisko.cpp"},
        {0x54, "Skip with KVT", "..\\BBMgr_Skip_KVT.cpp"},
        {0x5D, "Quenby MultiPartition", "..\\BBMgr_Quenby_MultiPartition.cpp"},
        {0x5E, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB.cpp"},
        {0x74, "Generic Multiple Partition", "..\\BBMgr_GenericMPF.cpp"},
        {0x72, "X-Loader Skip", "..\\BBMgr_X-Loader_Skip.cpp"},
        {0x73, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21.cpp"},
        {0x62, "Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC.cpp"},
        {0x5F, "GBBM v2.2 for TQX Image Format", "..\\BBMgr_GBBM22_TQXImageFormat.cpp"},
        {0x6B, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea.cpp"},
        {0x6C, "Monahans BBM", "..\\BBMgr_Monahans.cpp"},
        {0x70, "ILVO GBBM v2.2", "..\\BBMgr_GBBM22_ILVO.cpp"},
        {0x78, "Skip with Partition style", "..\\BBMgr_Skip_Partition_OMAP_boot.cpp"},
        {0x6F, "Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory.cpp"},
        {0x4C, "Datalight FlashFX Pro 3.0", "..\\BBMgr_Datalight_v3.cpp"},
        {0x69, "Marvell File System", "..\\BBMgr_Marvell.cpp"},
        {0x63, "MTK File Trans format", "..\\BBMgr_MTK.cpp"},
        {0x7F, "KOV No Map style", "..\\BBMgr_KOV_No_Map.cpp"},
        {0x81, "NFC MPF", "..\\BBMgr_NFC_ECC_Multiple_Partition.cpp"},
        {0x86, "Skip_MX31", "..\\BBMgr_Skip_MX31.cpp"},
        {0x17, "Dunmoor Navigation Skip", "..\\BBMgr_Dunmoor_Nav_Skip.cpp"},
        {0x38, "Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS.cpp"},
        {0x8A, "Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2.cpp"},
        {0xB0, "Skip bad blocks MLC4", "..\\BBMgr_Skip_MLC4.cpp"},
        {0xBA, "Skip bad blocks MLC5", "..\\BBMgr_Skip_MLC5.cpp"},
        {0x8C, "BBM_ReadBack", "..\\BBMgr_ReadBack.cpp"},
        {0x8D, "TI X-Loader and FFX3.0", "..\\BBMgr_TI_XL_FFX3.cpp"},
        {0x8E, "FlashFX Pro 3.0 with MarvelECC", "..\\BBMgr_Datalight_v3_MVECC.cpp"},
        {0x95, "Skip with Partition style", "..\\BBMgr_Skip_Partition_NO_OMAP_boot.cpp"},
        {0x96, "Caldrin Navigation large blocks", "..\\BBMgr_Caldrin_Nav_Skip.cpp"},
        {0x2B, "Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS.cpp"},
        {0x98, "BBM ICERA", "..\\BBMgr_ICERA.cpp"},
        {0x88, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF.cpp"},
        {0x99, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC.cpp"},
        {0x8B, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3.cpp"},
        {0x9C, "Mixed style Multiple Partition", "..\\BBMgr_MixedStyleMPF.cpp"},
        {0x9D, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45.cpp"},
        {0xA0, "Multi-Partition w NFC an BBT", "..\\BBMgr_NFC_GMPF_LinBBT.cpp"},
        {0x4D, "Samsung GBBM2.2 For ORV File", "..\\BBMgr_GBBM2_ORV_RFS121.cpp"},
        {0xA6, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS.cpp"},
        {0xAD, "Generic MPF NFC_IMX_ECC & BBT", "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp"},
        {0xAE, "Trennic NAND", "..\\BBMgr_Trennic_NAND.cpp"},
        {0x92, "ZOR File System for VK9L3C", "..\\BBMgr_ZOR_VK9L3C.cpp"},
        {0xB5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp"},
        {0x56, "BroadCom XOR Remapping", "..\\BBMgr_TX410_Broadcom.cpp"},
        {0xB1, "Skip_MX51", "..\\BBMgr_Skip_MX51.cpp"},
        {0xC5, "Skip_iMX51_2Kpage", "..\\BBMgr_Skip_iMX51_2Kpage.cpp"},
        {0xB8, "Multiple Partition Uboot", "..\\BBMgr_MPF_Uboot.cpp"},
        {0xB7, "Skip in Partitions with Table", "..\\BBMgr_Skip_Partition_Table.cpp"},
        {0xBE, "Fennick Multiple Partition style", "..\\BBMgr_FennickMPF.cpp"},
        {0xC0, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC.cpp"},
        {0xC9, "Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC.cpp"},
        {0xCE, "Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33.cpp"},
        {0xCB, "Mixed style Multiple Partition", "..\\BBMgr_CorvaneSkipType.cpp"},
        {0xD0, "FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892.cpp"},
        {0xD1, "Block 0 Only", "..\\BBMgr_Block0Only.cpp"},
        {0xAC, "XSR with ADI solution", "..\\BBMgr_ADI_XSR.cpp"},
        {0xB2, "MTK LDV/RA4/NM7 Style", "..\\BBMgr_MTK_LDV.cpp"},
        {0x94, "GVO NAND Training", "..\\BBMgr_MTK_GVO.cpp"},
        {0xD2, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41.cpp"},
        {0xD4, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP.cpp"},
        {0xD5, "MTK_MTD_MP", "..\\BBMgr_MTK_MTD_MP.cpp"},
        {0xD6, "MTK_MTD_MP", "..\\BBMgr_Kaspo_Nuvrel.cpp"},
        {0xD7, "Skip with Partition V21 style", "..\\BBMgr_Skip_Partition_V21.cpp"},
        {0xD9, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP.cpp"},
        {0xA9, "KOV No Map Config style", "..\\BBMgr_KOV_No_Map_Config.cpp"},
        {0xDC, "Generic MPF NFC BBT ECC", "..\\BBMgr_GMPF_NFC_IMX35_BBT.cpp"},
        {0xDB, "QMP with Special BB Mark", "..\\BBMgr_QMPwithSpecialBBM.cpp"},
        {0xB6, "Pelquist V610 0.4", "..\\BBMgr_PQ_V610_04.cpp"},
        {0xDE, "Sorwick RBA style", "..\\BBMgr_Sorwick_RBA.cpp"},
        {0xDD, "Fennick Multiple Partition V2 style", "..\\BBMgr_FennickMPF_V2.cpp"},
        {0xE1, "Boot Rom", "..\\BBMgr_BootRom.cpp"},
        {0xE3, "Skip_Drask_BBT", "..\\BBMgr_Skip_Drask_BBT.cpp"},
        {0xE6, "Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC.cpp"},
        {0xE9, "Monahans with InternalECC V2", "..\\BBMgr_Monahans_InternalECC_V2.cpp"},
        {0xB9, "MTK LDV/RA4/NM7 Style V306", "..\\BBMgr_MTK_LDV_V306.cpp"},
        {0xE8, "MTK LDV/RA4/NM7 Style V310", "..\\BBMgr_MTK_LDV_V310.cpp"},
        {0xEC, "Monahans_FX41_MIX", "..\\BBMgr_Monahans_FX41_MIX.cpp"},
        {0xED, "Skip MPF QVNR", "..\\BBMgr_Skip_MPF_QVNR.cpp"},
        {0xE7, "QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC.cpp"},
        {0xEE, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516.cpp"},
        {0xF0, "BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC.cpp"},
        {0xF2, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC.cpp"},
        {0xF3, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF.cpp"},
        {0x76, "Yorrel Bad Block Management", "..\\BBMgr_YorrelW7K_Skip.cpp"},
        {0xF4, "Skip_Drask_BBT_MPF", "..\\BBMgr_Skip_Drask_BBT_MPF.cpp"},
        {0xDA, "GRALVIK", "..\\BBMgr_GralvikTelecom.cpp"},
        {0xF7, "Skip BBT", "..\\BBMgr_Skip_BBT.cpp"},
        {0xF8, "Monahans with BCH ECC", "..\\BBMgr_Monahans_with_BCH_ECC.cpp"},
        {0xFB, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC.cpp"},
        {0xF9, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF_BCH4.cpp"},
        {0xEA, "MPF MECC", "..\\BBMgr_MPF_MECC.cpp"},
        {0xFE, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC.cpp"},
        {0x101, "MPF IECC", "..\\BBMgr_MPF_IECC.cpp"},
        {0x102, "Mixed iMX51 with Kessa", "..\\BBMgr_Mixed_iMX51_with_Kessa.cpp"},
    };
    const auto t = Table();
    // At least, not exactly, this many: entries appended after the listed ones are allowed. The
    // fatal check also keeps t[i] in the loop within bounds.
    ASSERT_GE(t.size(), sizeof rows / sizeof rows[0]);
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(rows[i].name);
        // Failures give a position counted from 1, so "entry 16" is rows[15], the 0x06 scheme.
        EXPECT_EQ(t[i].unique_id, rows[i].id) << "entry " << i + 1;
        EXPECT_STREQ(t[i].name, rows[i].name);
        EXPECT_STREQ(t[i].file_name, rows[i].file);
    }
}

TEST(SchemeRegistry, ListingLinesAndCount) {
    SchemeDriver drv;
    // Building the driver may write to the channel as well; clearing here makes the listing's
    // heading the first line.
    plat::DebugChannel::Clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::NumBBSchemes());
    const auto lines = plat::DebugChannel::Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    // Compares whole lines, so the padding and trailing spaces in the expected strings count.
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    // The name is padded to 30 characters, the number to two with a leading space, and the file
    // name to 20. "..\\BBMgr_None.cpp" has 17 characters and gets three spaces, while the Atmel
    // file name below is longer than 20 and stays uncut without padding.
    EXPECT_TRUE(has("    None                          \tID=0x 0  FileName=..\\BBMgr_None.cpp   "));
    EXPECT_TRUE(has("    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip.cpp   "));
    EXPECT_TRUE(has("    Skip with Atmel BBM Largepage \tID=0xB5  FileName=..\\BBMgr_Skip_Atmel_Largepage.cpp"));
}

// A full table: the listing goes out in several flushes, none of which cuts
// a line, and a 257th registration is refused.
TEST(SchemeRegistry, FullTableListsEveryEntryAndRefusesMore) {
    SchemeDriver drv;
    // The table already holds the linked schemes and possibly entries added earlier, so the fill
    // starts from the actual count.
    const int before = BadBlockMgr::NumBBSchemes();
    // AddBBScheme returns the new number of entries: adding to a table of i gives i + 1, and the
    // last successful call returns 256.
    for (int i = before; i < BadBlockMgr::BBQ_MAX_ENTRIES; ++i) EXPECT_EQ(BadBlockMgr::AddBBScheme(CountingQuery), i + 1);
    plat::DebugChannel::Clear();
    // The refused call must leave the count at 256 and report once. The channel was cleared after
    // the fill, so a report from an earlier, successful registration would already be gone.
    EXPECT_EQ(BadBlockMgr::AddBBScheme(CountingQuery), -1);
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), 256);
    EXPECT_EQ(plat::DebugChannel::Count("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256"), 1u);

    plat::DebugChannel::Clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    EXPECT_EQ(plat::DebugChannel::Unfinished(), "");
    // The name has 21 characters and gets nine spaces, the file name 19 and gets one. The
    // three-digit number overflows its two-character field without being cut.
    const std::string filler = "    Listing filler scheme         \tID=0x300  FileName=..\\BBMgr_Filler.cpp ";
    // A line split or joined at a flush would not equal the filler text, so the count would fall
    // short of the number of entries added.
    EXPECT_EQ(plat::DebugChannel::Count(filler), static_cast<std::size_t>(256 - before));
    // One heading and 256 entries make 257 lines.
    EXPECT_EQ(plat::DebugChannel::Lines().size(), 257u);
}

TEST(SchemeRegistry, NullEntryFailsTheListing) {
    SchemeDriver drv;
    // Registration accepts a null query; it is the listing that trips over it when it asks the
    // entry for its name.
    BadBlockMgr::AddBBScheme(nullptr);
    // Runs inside the host's Call so that the raise is caught and returned as data. The listing's
    // count is cast because the called function returns a u32.
    const auto r = drv.host().Call("list", [] { return static_cast<u32>(BadBlockMgr::GetAllBBSchemes()); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_NE(r.text.find("assert failed: fpQuery!=NULL"), std::string::npos);
}

TEST(SchemeRegistry, ConstructErrors) {
    // Registered once before the loop: each case builds a fresh driver, but the table entries stay
    // for all of them.
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullName>);
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullCtor>);
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::FailsName>);
    struct Case {
        // False leaves the option unset altogether, which is a different error from a value that
        // no scheme has.
        bool setOption;
        u32 value;
        // Null selects the default option name, "Bad block handling type", both for setting the
        // option and for the build.
        const char* optName;
        const char* message;
    };
    // The rows follow the build's stages. An unset option is reported under the name that was
    // asked for. An unknown number is printed padded to two digits, so 7 becomes "0x 7" and 0x1234
    // stays whole. A null name (0x7001) and a refused name query (0x7003) give the same query
    // error, while 0x7002 passes that stage and fails only at construction.
    const Case cases[] = {
        {false, 0, nullptr, "Missing parameter: Bad block handling type"},
        {false, 0, "My scheme option", "Missing parameter: My scheme option"},
        {true, 7, nullptr, "Unsupported Bad block handling type ID=0x 7"},
        {true, 0x1234, nullptr, "Unsupported Bad block handling type ID=0x1234"},
        {true, 0x7001, nullptr, "Error querying BadBlocking Scheme"},
        {true, 0x7003, nullptr, "Error querying BadBlocking Scheme"},
        {true, 0x7002, nullptr, "Error constructing BadBlocking Scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeDriver drv;
        if (c.setOption) drv.Option(c.optName ? c.optName : "Bad block handling type", c.value);
        // Taken after the driver exists, so anything the driver itself places in the pool is not
        // counted against the failed build.
        const u32 live = LM_Phapi::PoolLiveCount();
        const auto step = drv.BuildWithOptionName(c.optName);
        EXPECT_FALSE(step.ok());
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), c.message);
        // A failed build must leave neither a scheme in the driver nor an object in the pool.
        EXPECT_EQ(drv.scheme(), nullptr);
        EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
    }
}

TEST(SchemeRegistry, ConstructByOptionNameAndLogsTheDisplayName) {
    SchemeDriver drv;
    // Only the custom option name is set, so a build that ignored the name passed to it would end
    // in the missing-parameter error.
    drv.Option("Scheme of this chip", 0x06);
    ASSERT_TRUE(drv.BuildWithOptionName("Scheme of this chip").ok());
    EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(drv.scheme()), nullptr);
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Qualcomm MSM6100 style"));

    // A second build on the same driver replaces the Qualcomm scheme with the 0xB5 one.
    ASSERT_TRUE(drv.Build(0xB5).ok());
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(drv.scheme()), nullptr);
    // BBMgr_Qualcomm derives from BBMgr_Skip, so the cast above would also succeed on a leftover
    // of the first build. This one rules that out.
    EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(drv.scheme()), nullptr);
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip with Atmel BBM Largepage"));
}

// A raise in a scheme constructor gives the pool slot back, so the next
// object lands where the failed one would have.
TEST(SchemeRegistry, RaisingConstructorReleasesItsPoolSlot) {
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::Raising>);
    SchemeDriver drv;
    // The baseline for both builds: the failed one must come back to it, and the good one must end
    // exactly one above it. A leaked slot would show up as live + 1 here and live + 2 at the end.
    const u32 live = LM_Phapi::PoolLiveCount();
    const auto step = drv.Build(0x7004);
    EXPECT_EQ(step.message(), "constructor refuses");
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
    ASSERT_TRUE(drv.Build(0x01).ok());
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live + 1);
}

// A later entry with a number already taken is never chosen: selection is
// by number, and the first entry in table order wins.
bool SecondSkipQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Shares number 1 with the skip scheme but carries another name and constructor, so a wrong
    // choice would show in the log and in the object's type.
    return BadBlockMgr::AnswerQuery(q, out, "Second with number 1", "..\\BBMgr_Second.cpp", 0x01,
                                    &BBMgr_Qualcomm::Construct);
}

TEST(SchemeRegistry, FirstEntryOfANumberWins) {
    BadBlockMgr::AddBBScheme(SecondSkipQuery);
    SchemeDriver drv;
    ASSERT_TRUE(drv.Build(0x01).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip Bad Blocks"));
    // The constructor of the later entry would have made this cast succeed.
    EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(drv.scheme()), nullptr);
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x01, &q));
    // The callback lookup has to follow the same first-match rule as the build, or name and object
    // could come from different entries.
    EXPECT_NE(q, &SecondSkipQuery);
}

TEST(SchemeRegistry, CallbackNameAndConstructServices) {
    SchemeDriver drv;
    BadBlockMgr::BBQueryFn q = nullptr;
    // The function found here is used for the rest of the test: to ask for the name, to try an
    // unsupported question and to construct.
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x06, &q));
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Qualcomm MSM6100 style");

    // Starts out non-null so that the null seen after the failed lookup proves the function wrote
    // it.
    BadBlockMgr::BBQueryFn none = &CountingQuery;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &none));
    EXPECT_EQ(none, nullptr);
    // A query asked something it does not support returns false and must not touch its output. The
    // address of the driver serves as a value that would visibly change.
    void* untouched = &drv;
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &untouched));
    EXPECT_EQ(untouched, &drv);

    const u32 live = LM_Phapi::PoolLiveCount();
    // Filled by position, so the values must stay in the order in which the struct declares its
    // members.
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &drv.host(), 8, 0, 0, 0, 0, 0};
    BadBlockMgr* built = nullptr;
    // Construction runs under the host's Call so that a raise would end up in r and not escape the
    // test. The lambda turns the bool into the u32 result checked next.
    const auto r = drv.host().Call("build", [&] { return BadBlockMgr::BBSchemeContruct(q, &p, &built) ? 1u : 0u; });
    ASSERT_EQ(r.result, 1u);
    ASSERT_NE(dynamic_cast<BBMgr_Qualcomm*>(built), nullptr);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live + 1);

    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullCtor>);
    BadBlockMgr::BBQueryFn nullCtor = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7002, &nullCtor));
    // Failed construction keeps the caller's pointer as it was, unlike the failed lookup above,
    // which sets its output to null. Starting from a valid pointer makes the difference visible.
    BadBlockMgr* keep = built;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(nullCtor, &p, &keep));
    EXPECT_EQ(keep, built);

    // The destructor chain runs from the most derived class down.
    plat::DebugChannel::Clear();
    // The object was built directly, not through the driver, so the test has to delete it. Both
    // built and keep are dangling after this line.
    built->DeleteObj();
    // The whole list is compared, so an extra line or another order fails too. The sequence also
    // shows the inheritance: Qualcomm on Skip on BadBlockMgr.
    EXPECT_EQ(plat::DebugChannel::Lines(),
              (std::vector<std::string>{"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
}

}  // namespace

// A scheme's raise names the file it was raised in as the scheme table names
// sources (..\ and the file's name), whether the code lies in the scheme's own
// source, in its group's shared code or in the code all groups share.
TEST(SchemeRegistry, RaisesNameTheirSourceAsTheTableDoes) {
    // Every case is expected to raise while the scheme is being built; only the source named in
    // the raise text differs.
    struct Case {
        u32 scheme;
        u32 bus_width;
        const char* file;
    };
    const Case cases[] = {
        {0x1A, 8, "..\\QmpPartitionScheme.cpp"},           // schemes/shared
        {0x73, 8, "..\\BBMgr_QualcommMPF_21_Family.cpp"},   // schemes/mpf/shared
        {0x3C, 32, "..\\BBMgr_Skip_BBMark.cpp"},             // schemes/skip
        {0x86, 8, "..\\BBMgr_Skip_MX_Family.cpp"},         // schemes/soc/shared
    };
    for (const Case& c : cases) {
        Geometry g = Geometry::Small();
        // The width is what varies in the geometry: 32 for 0x3C and 8 for the other three.
        g.width = static_cast<u8>(c.bus_width);
        SchemeDriver drv(g);
        // Set for every case, so all four schemes are built with the same options.
        drv.Option("Special BB Mark Valid", 1).Option("Bad Block Marker Offset", 0);
        const auto st = drv.Build(c.scheme);
        ASSERT_TRUE(st.call.raised) << std::hex << c.scheme;
        EXPECT_NE(st.call.text.find(std::string(" at ") + c.file + " line "), std::string::npos)
            << std::hex << c.scheme << ": " << st.call.text;
    }
}
