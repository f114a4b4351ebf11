// Construction and Initialize: the device definition's records, the engine's
// option table, construction errors that reach the host, the memory a
// repeated Initialize keeps, and the small queries of the host's views.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "devices/HY27U1G8F2B.h"
#include "include/FlashAlg64.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

// Checks the static description that the engine is built from. 1024 blocks of 0x21000 bytes make
// 0x8400000 device bytes, so the last block starts at 0x83DF000 and ends at 0x83FFFFF.
TEST(EngineDevice, RecordsDescribeTheChip) {
    const HY27U1G8F2B_Records r = HY27U1G8F2B_RecordsGet();
    EXPECT_EQ(r.parms->maker_id, 0xAD);
    EXPECT_EQ(r.parms->device_id, 0xF1);
    EXPECT_EQ(r.parms->dev_type, 55u);
    EXPECT_EQ(r.parms->num_pins, 63);
    EXPECT_EQ(r.parms->option_bits1, 1u);
    ASSERT_EQ(r.parms->num_sectors, 1024u);
    // The sector table covers the device bytes exactly, block after block.
    for (u32 n = 0; n < r.parms->num_sectors; ++n) {
        ASSERT_EQ(r.sectors[n].first_addr, n * 0x21000u);
        ASSERT_EQ(r.sectors[n].last_addr, n * 0x21000u + 0x20FFFu);
    }
    EXPECT_EQ(r.sectors[1023].first_addr, 0x83DF000u);
    EXPECT_EQ(r.sectors[1023].last_addr + 1, r.parms->device_bytes);
    EXPECT_EQ(r.pins[0].pin_name, 12u);
    EXPECT_EQ(r.pins[3].pin_name, 0x100A0u);
    EXPECT_EQ(r.pins[47].pin_kind, 11u);
    EXPECT_EQ(r.pins[6].pin_name, 31u);
    EXPECT_EQ(r.pins[62].pin_name, 31u);
    EXPECT_EQ(r.params->ale_style, 2u);
    // Null leaves the scheme number to be read from "Bad block handling type"; a device may name
    // another option here, as a later test does.
    EXPECT_EQ(r.params->bbm_option_name, nullptr);
}

// Follows the pool through an engine's life: one entry after Start, three once Initialize has
// added the controller and the scheme, none after Destroy. The host's own allocations must be gone
// by then too.
TEST(EngineDevice, AlgoCreateMakesAPooledEngineThatTheHandShakeDestroys) {
    EngineJob job;
    ASSERT_TRUE(job.Start());
    TLAlgorithm* root = job.Algorithm();
    EXPECT_EQ(root->AlgoTypeGet(), 5u);
    EXPECT_EQ(root->APITypeGet(), 2u);
    EXPECT_EQ(root->GetDevParms()->device_id, 0xF1);
    EXPECT_EQ(job.PoolEntries(), 1u);
    // Mark position 0 from bbmark_spec, the upper byte of an 8-bit bus
    // never compared.
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    const StdNand::Settings st = job.Engine()->SettingsGet();
    EXPECT_EQ(st.badBlkmarkOffset, 0u);
    // A set bit takes that bit out of the comparison. On a 16-bit bus the same mask is 0, as the
    // mark-table test expects.
    EXPECT_EQ(st.dataCompMask, 0xFF00);
    EXPECT_EQ(st.bbMarkCompMask, 0xFF00);
    EXPECT_EQ(st.readyBitMask, 0x40);
    EXPECT_EQ(job.PoolEntries(), 3u);  // engine, controller, scheme
    job.Destroy();
    EXPECT_EQ(job.PoolEntries(), 0u);
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_TRUE(job.DebugHas("StdNand dtor"));
}

TEST(EngineDevice, ViewQueries) {
    EngineJob job;
    ASSERT_TRUE(job.Start());
    StdNand* e = job.Engine();
    // Streaming cannot be answered before the controller exists.
    job.CallFn("IsSupported", [e] { return e->IsSupported(AlgorithmTypes::ALG_SUPPORT_ZEPHRA, nullptr); });
    // The query went through CallFn, which turns the raise into a result that can be checked.
    // After Initialize the queries are called directly.
    EXPECT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, 552u);

    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    // Preset to something other than null, so that the check below shows that the query itself
    // wrote the null.
    void* out = &job;
    EXPECT_TRUE(e->IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(e->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(7), nullptr));
    // The standard controller streams nothing.
    EXPECT_FALSE(e->IsSupported(AlgorithmTypes::ALG_SUPPORT_ZEPHRA, nullptr));
    job.CallFn("Protect", [e] { return e->Protect() + e->VerifySecProt() + e->ReadSecProt(); });
    EXPECT_FALSE(job.Last().raised);
    EXPECT_EQ(job.Last().result, 0u);
    EXPECT_TRUE(job.DebugHas("StdNand::Protect()"));
}

// ---- the option table ----

namespace {

// One row of the option table: options set on top of the fixture's own, then what Initialize must
// do. raiseText is searched for inside the error text and is read only when raiseCode is not 0.
struct OptionCase {
    const char* name;
    std::vector<std::pair<const char*, std::uint32_t>> options;
    std::function<void(const StdNand::Settings&)> check;  // null: not checked
    std::uint32_t raiseCode;                               // 0: Initialize succeeds
    const char* raiseText;
    const char* logLine;    // one event-log line expected, or null
    const char* debugLine;  // one debug line expected, or null
    // Last, and with a default, so that a row may leave it out. The rows that pass 2 run as an
    // erase job.
    std::uint32_t jobType = 1;
};

}  // namespace

// Each row runs Initialize once in a job of its own, compares the outcome, the settings and the
// logged lines, and then destroys the engine to see that nothing stays allocated.
TEST(EngineOptions, TableOfDefaultsAcceptedAndRefusedValues) {
    using S = StdNand::Settings;
    // An ignored value keeps the default, a refused one raises 553. Mark position 5 is taken while
    // 64, the spare size, is ignored; a bad-block maximum of 1024, as many as the device has
    // blocks, leaves the 20. Verify Level becomes a stride of 100 / level: 25 gives 4 and 10 gives
    // 10.
    const OptionCase cases[] = {
        {"defaults", {},
         [](const S& s) {
             EXPECT_EQ(s.blkBadMax, 20u);
             EXPECT_TRUE(s.checkBBMarkInDataFile);
             EXPECT_EQ(s.errBitsPerPage, 0u);
             EXPECT_EQ(s.verifyStride, 1);
             EXPECT_FALSE(s.verifyAfterProgramming);
             EXPECT_FALSE(s.forceOTPBlankCheck);
             EXPECT_FALSE(s.fill00InitialBB);
             EXPECT_FALSE(s.skipFreePages);
             EXPECT_FALSE(s.noSafetyIDCheck);
             EXPECT_FALSE(s.hardwareECC);
             EXPECT_EQ(s.badBlockDetection, 0u);
             EXPECT_EQ(s.extraIDCount, 0u);
             EXPECT_EQ(s.busyPollUs, 0u);
             EXPECT_TRUE(s.bbMgrReady);
         },
         0, nullptr, nullptr, nullptr},
        {"scheme number read back", {{"Bad block handling type", 1}}, [](const S& s) { EXPECT_EQ(s.schemeId, 1u); },
         0, nullptr, nullptr, nullptr},
        {"scheme 0 lets the full erase erase bad blocks", {}, [](const S& s) { EXPECT_EQ(s.schemeId, 0u); }, 0,
         nullptr, nullptr, "Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected."},
        {"BB max 0 taken", {{"BB: max allowed", 0}}, [](const S& s) { EXPECT_EQ(s.blkBadMax, 0u); }, 0, nullptr,
         nullptr, nullptr},
        {"BB max equal to the blocks ignored", {{"BB: max allowed", 1024}},
         [](const S& s) { EXPECT_EQ(s.blkBadMax, 20u); }, 0, nullptr, nullptr, nullptr},
        {"mark position below the spare taken", {{"BB: mark position", 5}},
         [](const S& s) { EXPECT_EQ(s.badBlkmarkOffset, 5u); }, 0, nullptr, nullptr, nullptr},
        {"mark position equal to the spare ignored", {{"BB: mark position", 64}},
         [](const S& s) { EXPECT_EQ(s.badBlkmarkOffset, 0u); }, 0, nullptr, nullptr, nullptr},
        {"mark mask has no effect on an 8-bit bus", {{"BB: mark mask", 0x00FF}},
         [](const S& s) { EXPECT_EQ(s.bbMarkCompMask, 0xFF00); }, 0, nullptr, nullptr, nullptr},
        {"check marks off", {{"Check BB Marker In DataFile", 0}},
         [](const S& s) { EXPECT_FALSE(s.checkBBMarkInDataFile); }, 0, nullptr, nullptr, nullptr},
        {"error bits 14 accepted", {{"Error bits allowed in one page", 14}},
         [](const S& s) { EXPECT_EQ(s.errBitsPerPage, 14u); }, 0, nullptr, "Error bits allowed in one page=14",
         nullptr},
        {"error bits 15 refused", {{"Error bits allowed in one page", 15}}, nullptr, 553,
         "Error bits allowed in one page exceeds maximum of 16", "Error bits allowed in one page=15", nullptr},
        {"error bits 16 refused", {{"Error bits allowed in one page", 16}}, nullptr, 553,
         "Error bits allowed in one page exceeds maximum of 16", nullptr, nullptr},
        {"force OTP blank check", {{"Force OTP Blank Check", 1}},
         [](const S& s) { EXPECT_TRUE(s.forceOTPBlankCheck); }, 0, nullptr, nullptr,
         "Force OTP Blank Check Enabled "},
        {"fill 00 in a program job", {{"Fill00 to Initial BB", 1}}, [](const S& s) { EXPECT_TRUE(s.fill00InitialBB); },
         0, nullptr, nullptr,
         "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00"},
        {"fill 00 off in an erase job", {{"Fill00 to Initial BB", 0}}, [](const S& s) { EXPECT_FALSE(s.fill00InitialBB); },
         0, nullptr, nullptr, nullptr, 2},
        {"fill 00 on in an erase job", {{"Fill00 to Initial BB", 1}}, nullptr, 553,
         "\"Fill00 to Initial BB\" can only be used in Program Job", nullptr, nullptr, 2},
        {"verify after programming 1", {{"Verify After Programming", 1}},
         [](const S& s) { EXPECT_TRUE(s.verifyAfterProgramming); }, 0, nullptr, "Verify After Programming=1", nullptr},
        {"verify after programming 2", {{"Verify After Programming", 2}}, nullptr, 553,
         "Unexpected setting for Verify After Programming", nullptr, nullptr},
        {"verify level 25", {{"Verify Level", 25}}, [](const S& s) { EXPECT_EQ(s.verifyStride, 4); }, 0, nullptr,
         "Verify Level=25", nullptr},
        {"verify level 10", {{"Verify Level", 10}}, [](const S& s) { EXPECT_EQ(s.verifyStride, 10); }, 0, nullptr,
         nullptr, nullptr},
        {"verify level 75", {{"Verify Level", 75}}, nullptr, 553, "Unexpected setting for Verify Level", nullptr,
         nullptr},
        {"skip free pages", {{"Skip Free Pages", 1}}, [](const S& s) { EXPECT_TRUE(s.skipFreePages); }, 0, nullptr,
         "Disable Zephra as Skip Free Pages enabled.\n",
         "Within a block, Free Pages which is filled with all 0xFF will skip programming"},
        {"skip last free space", {{"Skip Last Free Space", 1}}, [](const S& s) { EXPECT_TRUE(s.skipLastFreeSpace); },
         0, nullptr, nullptr, nullptr},
        {"bad block detection with the default style", {{"bad block detection", 2}},
         [](const S& s) {
             // The mark style is still 0 with detection 2, and the log names that style
             // BBMARK_DEFAULT.
             EXPECT_EQ(s.badBlockDetection, 2u);
             EXPECT_EQ(s.markStyle, 0u);
         },
         0, nullptr, "BBM Use BBMARK_DEFAULT BB mark style\n", "bad block detection is #2"},
        {"hardware ECC exactly 1", {{"Hardware ECC", 1}}, [](const S& s) { EXPECT_TRUE(s.hardwareECC); }, 0, nullptr,
         "Disable Zephra as On-Chip ECC enabled.\n", nullptr},
        {"hardware ECC 2 ignored", {{"Hardware ECC", 2}}, [](const S& s) { EXPECT_FALSE(s.hardwareECC); }, 0, nullptr,
         nullptr, nullptr},
        {"disable streaming", {{"Disable Zephra", 1}}, nullptr, 0, nullptr,
         "Disable Zephra as special feature disabled it\n", nullptr},
        {"missing scheme number", {{"-", 0}}, nullptr, 553, "Missing parameter: Bad block handling type", nullptr,
         nullptr},
        {"unregistered scheme number", {{"Bad block handling type", 0x7777}}, nullptr, 553,
         "Unsupported Bad block handling type", nullptr, nullptr},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        job.JobType(c.jobType);
        for (const auto& o : c.options) {
            // "-" is not an option name but the table's sign for taking away the scheme number.
            // The fixture supplies that number itself, so a row without options does not test its
            // absence.
            if (std::string(o.first) == "-")
                job.RemoveOption("Bad block handling type");
            else
                job.Option(o.first, o.second);
        }
        const plat::CallResult r = job.Call("Initialize");
        if (c.raiseCode) {
            EXPECT_TRUE(r.raised);
            EXPECT_EQ(r.code, c.raiseCode);
            EXPECT_NE(r.text.find(c.raiseText), std::string::npos) << r.text;
        } else {
            ASSERT_FALSE(r.raised) << r.text;
        }
        if (c.check) c.check(job.Engine()->SettingsGet());
        // Looked at after a raise as well: the row with 15 error bits expects its log line, so the
        // value has to be logged before it is refused.
        if (c.logLine) {
            EXPECT_TRUE(job.LogHas(c.logLine)) << c.logLine;
        }
        if (c.debugLine) {
            EXPECT_TRUE(job.DebugHas(c.debugLine)) << c.debugLine;
        }
        // A refused option must also leave nothing behind, whatever Initialize had made before it
        // raised.
        job.Destroy();
        EXPECT_EQ(job.HostAllocations(), 0u);
        EXPECT_EQ(job.PoolEntries(), 0u);
    }
}

// On a 16-bit bus with 256-word pages a mark position rewrites the static table. Position 3 clears
// entries 0 and 6, writes the mark code to entry 3 and puts 15 into entry 32, the last one. The
// code is 2 without a mask, 4 for mask 0xFF00 and 6 for 0x00FF.
TEST(EngineOptions, MarkPositionAndMaskRewriteTheSmallPage16BitMarkTable) {
    struct Case {
        const char* name;
        u32 mainWords;
        std::vector<std::pair<const char*, std::uint32_t>> options;
        u32 offset;
        u16 compMask;
        std::vector<std::pair<int, u16>> entries;  // table entries checked
    };
    // Mask 0xFFFF is dropped and leaves compMask 0, while 0x0F0F is kept as compMask but does not
    // change code 2. With 1024-word pages the offset and mask are still taken, yet the table keeps
    // its starting codes. Position 8 equals the small page's spare, 256 / 32 = 8, and is ignored.
    const Case cases[] = {
        {"position 3", 256, {{"BB: mark position", 3}}, 3, 0, {{0, 0}, {3, 2}, {6, 0}, {32, 15}}},
        {"position 3, mask 0xFF00", 256, {{"BB: mark position", 3}, {"BB: mark mask", 0xFF00}}, 3, 0xFF00,
         {{3, 4}, {32, 15}}},
        {"position 3, mask 0x00FF", 256, {{"BB: mark position", 3}, {"BB: mark mask", 0x00FF}}, 3, 0x00FF,
         {{3, 6}}},
        {"position 3, mask 0xFFFF ignored", 256, {{"BB: mark position", 3}, {"BB: mark mask", 0xFFFF}}, 3, 0,
         {{3, 2}}},
        {"position 3, another mask leaves the codes", 256, {{"BB: mark position", 3}, {"BB: mark mask", 0x0F0F}},
         3, 0x0F0F, {{3, 2}}},
        {"position equal to the spare ignored", 256, {{"BB: mark position", 8}}, 0, 0, {{0, 2}, {6, 15}}},
        {"large page keeps the table", 1024, {{"BB: mark position", 3}, {"BB: mark mask", 0xFF00}}, 3, 0xFF00,
         {{0, 2}, {3, 0}, {6, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table as the module starts.
        u16* table = StdNand::default_BBmark_16bitsmallpage;
        // The table is a static member, so a rewrite by the case before would still be in it.
        // Without this reset the rows that expect an unchanged table would depend on their order.
        for (int i = 0; i < 33; ++i) table[i] = 0;
        table[0] = 2;
        table[6] = 15;
        EngineJob job;
        // The chip's own record has an 8-bit bus, where the mark mask has no effect, so the record
        // is patched before Initialize runs. Sizes count words here: 1024 main words go with 32
        // spare words.
        job.Device([&c](DEVPARMS& p, StdNandParamsPins& q) {
            p.data_width = 16;
            q.mainarea_sz = c.mainWords;
            q.spare_sz = c.mainWords / 32;
        });
        for (const auto& o : c.options) job.Option(o.first, o.second);
        ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
        const StdNand::Settings st = job.Engine()->SettingsGet();
        EXPECT_EQ(st.badBlkmarkOffset, c.offset);
        EXPECT_EQ(st.dataCompMask, 0);
        EXPECT_EQ(st.bbMarkCompMask, c.compMask);
        for (const auto& e : c.entries) EXPECT_EQ(table[e.first], e.second) << "entry " << e.first;
    }
}

// The flag is a static member that a later Initialize does not clear: removing the option and
// initializing again leaves streaming off. A test that needs streaming has to clear the flag
// first.
TEST(EngineOptions, StreamingStaysOffOnceAnyInitializeTurnedItOff) {
    EngineJob job;
    job.Option("Disable Zephra", 1);
    ASSERT_FALSE(job.Call("Initialize").raised);
    job.RemoveOption("Disable Zephra");
    ASSERT_FALSE(job.Call("Initialize").raised);
    EXPECT_TRUE(StdNand::bDisable_Zephra);
    EXPECT_FALSE(job.LogHas("Zephra can be disabled via speical feature [Disable Zephra]\n"));
}

TEST(EngineOptions, BusyPollDelayAndReadyBitFromTheQuirkBits) {
    EngineJob job;
    job.Device([](DEVPARMS& p, StdNandParamsPins&) {
        // Code 4 in the field that starts at bit 8 gives a poll delay of 750 microseconds; by
        // default busyPollUs is 0.
        p.option_bits2 |= 4u << 8;               // delay code 4
        // Bit 23 puts the ready-bit field at bit 20 into effect. With 5 in it the mask becomes 1
        // << 5 = 0x20 instead of the usual 0x40. The chip's option_bits1 is 1, so the OR leaves
        // exactly 5 in the field.
        p.option_bits1 |= (1u << 23) | (5u << 20);  // ready bit 5
    });
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    const StdNand::Settings st = job.Engine()->SettingsGet();
    EXPECT_EQ(st.busyPollUs, 750u);
    EXPECT_EQ(st.readyBitMask, 0x20);
    EXPECT_TRUE(job.DebugHas("Ready Bit status is 0x20"));
    EXPECT_TRUE(job.DebugHas("m_uSdelayBusyPoll = #750(uS)"));
}

TEST(EngineOptions, SeveralDiesWithoutDieRecordsRaise) {
    EngineJob job;
    // This bit makes the engine see more than one die while the record carries no description of
    // them, which Initialize refuses.
    job.Device([](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 |= 1u << 8; });
    const plat::CallResult r = job.Call("Initialize");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 553u);
    EXPECT_NE(r.text.find("Error: No die info while die numbers > 1"), std::string::npos) << r.text;
}

// ---- construction errors and memory ----

TEST(EngineInit, AFullPoolReachesTheHostWithItsCode) {
    struct Case {
        const char* name;
        int fillers;      // pool entries taken before Initialize
        // LM_POOL_BYTES here means what the engine left over, worked out in the loop, and not a
        // request of that size.
        u32 fillerBytes;  // each
        const char* text;
    };
    // The engine holds one entry; 12 more leave no room for the controller,
    // 11 leave room for the controller but not for the scheme.
    const Case cases[] = {
        {"controller: too many entries", 12, 4, "too many elements allocated"},
        {"scheme: too many entries", 11, 4, "too many elements allocated"},
        {"controller: no room", 1, LM_POOL_BYTES, "unable to alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        // The engine has to take its entry before the fillers do, so that the limit is met by what
        // Initialize allocates and not by the engine itself.
        ASSERT_TRUE(job.Start());
        int taken = 0;
        // The engine's size and 64 bytes are held back, so this one filler still fits while too
        // little remains for the controller.
        const u32 left = LM_POOL_BYTES - static_cast<u32>(sizeof(StdNand)) - 64;
        for (int i = 0; i < c.fillers; ++i) {
            job.CallFn("fill", [&] {
                return LM_Phapi::AlignedBufGet(c.fillerBytes == LM_POOL_BYTES ? left : c.fillerBytes) ? 1u : 0u;
            });
            if (!job.Last().raised) ++taken;
        }
        // If a filler had not fitted, the row would not start from the fill level it describes.
        ASSERT_EQ(taken, c.fillers);
        const plat::CallResult r = job.Call("Initialize");
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 31u);
        EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
        // The engine keeps what it made; the pool gives everything back.
        job.Destroy();
        // The fillers do not belong to the engine, so Destroy leaves them and they are given back
        // here, one call for each entry taken. The calls pass null, and the entry count must still
        // come down to 0.
        for (int i = 0; i < taken; ++i) LM_Phapi::AlignedBufFree(nullptr);
        EXPECT_EQ(job.PoolEntries(), 0u);
        EXPECT_EQ(job.HostAllocations(), 0u);
    }
}

// Builds a second engine next to the job's own from altered copies of the chip's records. A
// constructor that raises must give its pool entry back just as a destroyed engine does.
TEST(EngineInit, ConstructionErrorsReachTheHostAndGiveThePoolBack) {
    struct Case {
        const char* name;
        u32 devType;
        // Picks the CreateObj overload: true passes the older parameter set without pins, false
        // the one that has pin_se.
        bool generation1;
        u32 pinSE;
        const char* text;  // null: built
    };
    // Type 54 raises with pin_se 0 and is built with PIN_SE. The older record is accepted for 55,
    // this chip's own type, and refused for 1000.
    const Case cases[] = {
        {"adapter K317 with SE elsewhere", 54, false, 0, "m_pinSE must be A9 on adapter K317"},
        {"adapter K317 with SE on A9", 54, false, PIN_SE, nullptr},
        {"first-generation record of a device outside the legacy list", 1000, true, 0,
         "Obsolete ctor used; please use Parameterset with Pins"},
        {"first-generation record of this chip", 55, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        ASSERT_TRUE(job.Start());
        const HY27U1G8F2B_Records rec = HY27U1G8F2B_RecordsGet();
        // A copy, so that the changed type does not reach the record other tests read; the
        // parameters below are copied for the same reason.
        DEVPARMS parms = *rec.parms;
        parms.dev_type = c.devType;
        StdNandParamsPins params = *rec.params;
        params.pin_se = c.pinSE;
        // Filled by position, so the nine values have to stand in the order of the members of
        // StdNandParams.
        StdNandParams old{params.dev_blocks,  params.image_blocks, params.pages_per_blk,
                          params.blk_bad_max, params.mainarea_sz,  params.spare_sz,
                          params.ale_style,   params.read_timeout, params.reset_timeout};
        const std::uint32_t pool = job.PoolEntries();
        // Stays null when CreateObj raises, because the assignment is then not carried out.
        StdNand* made = nullptr;
        job.CallFn("create", [&] {
            made = c.generation1 ? StdNand::CreateObj(&parms, rec.pins, rec.sectors, &old, false)
                                 : StdNand::CreateObj(&parms, rec.pins, rec.sectors, &params, 0, 0, 0, 0, 0, false);
            return 0u;
        });
        if (c.text) {
            EXPECT_TRUE(job.Last().raised);
            EXPECT_EQ(job.Last().code, 552u);
            EXPECT_NE(job.Last().text.find(c.text), std::string::npos) << job.Last().text;
            EXPECT_EQ(made, nullptr);
        } else {
            ASSERT_FALSE(job.Last().raised) << job.Last().text;
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->AlgoTypeGet(), 5u);
            job.CallFn("destroy", [made] {
                TLAlgorithm::AlgorithmDestruct(made);
                return 0u;
            });
        }
        // The job's own engine was already counted in pool, so both paths have to come back to
        // that number and not to 0.
        EXPECT_EQ(job.PoolEntries(), pool);
    }
}

namespace {

// A host whose n-th allocation of one size finds no memory.
class ShortHost : public plat::Host {
public:
    ShortHost(u32 bytes, int nth) : m_bytes(bytes), m_nth(nth) {}
    void* MemAlloc(u32 bytes) override {
        // The size is compared first, so only requests of that size count down. With nth 2 the
        // first request takes the counter to 1 and is served, and the second reaches 0 and gets
        // null. Later ones make the counter negative and are served again.
        if (bytes == m_bytes && --m_nth == 0) return nullptr;
        return plat::Host::MemAlloc(bytes);
    }

private:
    u32 m_bytes;
    int m_nth;
};

}  // namespace

// Each row starves one allocation, picked by its size, and expects the error to name the member it
// was meant for. Destroying the engine afterwards has to free the blocks that were served before
// the failure.
TEST(EngineInit, AHostShortOfMemoryStopsInitializeWithTheMembersName) {
    struct Case {
        u32 bytes;
        int nth;
        const char* text;
    };
    // Two members ask for 1024 bytes, so the second row lets the first request through. 1024 * 64
    // / 8 = 8192 bytes is one bit for each of 64 pages in 1024 blocks, and 2 * 1024 is two bytes
    // per block.
    const Case cases[] = {
        {1024, 1, "No enough memory m_PrimaryBadBlockInfo_p"},
        {1024, 2, "No enough memory m_SecondaryBadBlockInfo_p"},
        {1024 * 64 / 8, 1, "No enough space for m_pPageFreeStatus"},
        {2 * 1024, 1, "No enough space for m_pBlockLastFreeSpaceBgnPage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EngineJob job(std::make_unique<ShortHost>(c.bytes, c.nth));
        // Turned on so that Initialize gets as far as asking for the free-space arrays of the last
        // two rows.
        job.Option("Skip Last Free Space", 1);
        const plat::CallResult r = job.Call("Initialize");
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 553u);
        EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
        job.Destroy();
        EXPECT_EQ(job.HostAllocations(), 0u);
        EXPECT_EQ(job.PoolEntries(), 0u);
    }
}

// Takes the state after the first Initialize as the measure: three more must leave the same number
// of blocks and bytes, the same scheme object and the same pool entries.
TEST(EngineInit, ARepeatedInitializeKeepsWhatExistsAndLeaksNothing) {
    EngineJob job;
    job.Options({{"Skip Free Pages", 1}, {"Bad block handling type", 1}});
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    const std::size_t allocations = job.HostAllocations();
    const std::size_t bytes = job.Host().LiveAllocationBytes();
    BadBlockMgr* scheme = job.Engine()->Scheme();
    const std::uint32_t pool = job.PoolEntries();
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    EXPECT_EQ(job.HostAllocations(), allocations);
    EXPECT_EQ(job.Host().LiveAllocationBytes(), bytes);
    EXPECT_EQ(job.Engine()->Scheme(), scheme);
    EXPECT_EQ(job.PoolEntries(), pool);
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    job.Host().EndJob();
    EXPECT_TRUE(job.Host().Problems().empty());
}

// A scheme that raises during its set-up must not stay behind half made. Its pointer is null and
// its pool entry is gone, so the next Initialize on the same engine can build it again.
TEST(EngineInit, ASchemeWhoseSetUpRaisedIsBuiltAnewByTheNextInitialize) {
    EngineJob job;
    job.Option("Bad block handling type", 0x3C);  // needs "Bad Block Marker Offset"
    ASSERT_TRUE(job.Start());
    const std::uint32_t pool = job.PoolEntries();
    plat::CallResult r = job.Call("Initialize");
    EXPECT_TRUE(r.raised);
    EXPECT_NE(r.text.find("Missing parameter: Bad Block Marker Offset"), std::string::npos) << r.text;
    EXPECT_EQ(job.Engine()->Scheme(), nullptr);
    EXPECT_EQ(job.PoolEntries(), pool + 1);  // the controller stays

    // The same engine goes on with the missing parameter supplied, and the run through to
    // PowerDown shows that the first failure left nothing in its way.
    job.Option("Bad Block Marker Offset", 5);
    const auto results = job.Run({"Initialize", "PowerUp", "IDCheck", "PowerDown"});
    for (const auto& res : results) ASSERT_FALSE(res.raised) << res.operation << ": " << res.text;
    EXPECT_TRUE(job.Engine()->SettingsGet().bbMgrReady);
    job.Destroy();
    EXPECT_EQ(job.PoolEntries(), 0u);
    EXPECT_EQ(job.HostAllocations(), 0u);
}

namespace {

// A 1:1 scheme that wants its bad-block mark at spare word 0x105 & 0xFF.
class OffsetScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    // The same number goes into the four entries, so no block is moved: block 7 is block 7 in each
    // of them.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = blk;
    }
    u32 NumBlocksProgGet() override { return m_image_blocks; }
    u32 NumBlocksReadGet() override { return m_image_blocks; }
};

// Ties the two halves together: the query answers with this number, and the job asks for it
// through "Bad block handling type".
constexpr u32 kOffsetSchemeId = 0x7E5;

// The function handed to AddBBScheme. It passes its name, its number and a factory to AnswerQuery;
// the factory builds the scheme in the pool, where Destroy can give it back.
bool OffsetSchemeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BadBlockMgr::AnswerQuery(q, out, "Mark offset test", "init_test.cpp", kOffsetSchemeId,
                                    [](BadBlockMgr::BB_SCHEME_PARAMS* p) {
                                        return BadBlockMgr::BuildInPool<OffsetScheme>(p, 0x105);
                                    });
}

}  // namespace

// 0x105 & 0xFF = 5 replaces the low byte of the engine's offset, which is 0 for this chip. If the
// whole value were taken, the result would be 0x105.
TEST(EngineInit, TheSchemesMarkOffsetReplacesTheEnginesLowByteOnly) {
    // Has to come before Initialize, which raises for a number that no scheme is registered under.
    // The test takes a negative return as a failed registration.
    ASSERT_GE(BadBlockMgr::AddBBScheme(&OffsetSchemeQuery), 0);
    EngineJob job;
    job.Option("Bad block handling type", kOffsetSchemeId);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    EXPECT_EQ(job.Engine()->SettingsGet().badBlkmarkOffset, 5u);
}

// Takes away the usual option, whose absence raises 553 when the device names none of its own, and
// expects Initialize to succeed and make a scheme with the renamed one.
TEST(EngineInit, ARenamedSchemeOptionLeavesTheSchemeNumberAtItsDefault) {
    EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.bbm_option_name = "Scheme of this adapter"; });
    job.RemoveOption("Bad block handling type");
    job.Option("Scheme of this adapter", 1);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    EXPECT_EQ(job.Engine()->SettingsGet().schemeId, 1u);
    EXPECT_NE(job.Engine()->Scheme(), nullptr);
}

TEST(EngineOptions, StreamingIsAnsweredByTheControllerUntilAnInitializeTurnsItOff) {
    StdNand::bDisable_Zephra = false;  // as the module starts, also when the tests share a process
    EngineJob job;
    // A controller variant that can stream. With the standard one the answer would be false from
    // the start, as ViewQueries shows, and the option's effect could not be seen.
    job.Variant(0xF112, 2);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    EXPECT_TRUE(job.Engine()->IsSupported(AlgorithmTypes::ALG_SUPPORT_ZEPHRA, nullptr));
    job.Option("Disable Zephra", 1);
    // Runs on the same engine, so the changed answer comes from the option and not from a new job.
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    EXPECT_FALSE(job.Engine()->IsSupported(AlgorithmTypes::ALG_SUPPORT_ZEPHRA, nullptr));
}
