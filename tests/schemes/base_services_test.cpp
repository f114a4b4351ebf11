// The services of the scheme base class, through a probe scheme registered
// in this test program only (it is also the smallest scheme there is).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

// Limit a probe sets after the lists were allocated (0 = keep).
u32 g_later_bad_max = 0;

// The smallest scheme that still has lists and a translation: blocks go through the base class's
// skip translation starting at m_start, and the count to program is the chip minus the bad block
// limit. With the small geometry's 1024 blocks and limit of 20 that makes 1004.
class Probe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    // Supplies the Construct function whose address the registration below hands to the registry.
    BBMGR_SCHEME_CONSTRUCT(Probe)

    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate_Skip(blk, phys, m_start); }
    // The subtraction is unsigned, so the limit must not exceed the block count or the result
    // wraps to a huge number. A limit replaced in NewDevicesNotify counts here at once, because
    // the member is read on every call.
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    u32 NumBlocksReadGet() override { return m_image_blocks; }
    // The base runs first, while the limit is still the one the lists were allocated for, and the
    // limit is replaced afterwards. What follows in the power up then meets a limit that no longer
    // matches the allocation, which LimitChangedAfterInitializeStaysInBounds relies on. Zero
    // leaves the limit alone.
    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (g_later_bad_max) m_blk_bad_max = g_later_bad_max;
    }

    // Bad blocks below this one do not shift the translation. It is read at each translation, so a
    // test may set it after the power up.
    u32 m_start = 0;
};

// Selection goes by number and takes the first entry that has it, so this number must not meet one
// of a real scheme.
constexpr u32 kProbe = 0x7E00;

}  // namespace

// Puts the probe into the scheme table, so that Build(kProbe) finds it by number like any other
// scheme. Without the entry the build would end as an unsupported type.
BBMGR_REGISTER_SCHEME(kProbe, "Probe", "ProbeScheme", &Probe::Construct)

namespace {

// The cast is unchecked: call it after a successful Build(kProbe), since scheme() is null after a
// failed build. The reference is stale once the driver builds another scheme.
Probe& P(SchemeDriver& drv) { return *static_cast<Probe*>(drv.scheme()); }

// Consecutive block numbers: Range(100, 3) gives 100, 101, 102, and n = 0 gives an empty list.
std::vector<u32> Range(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

TEST(BaseInitialize, RequiredGoodAreaMustLieOnTheChip) {
    struct Case {
        u32 start, size;
        bool ok;
    };
    // The chip has 1024 blocks. 1000 + 24 = 1024 ends exactly at its edge and passes, one more
    // block does not. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a plain comparison of the sum would
    // let it through; the row pins that it is refused. An empty area at 0 passes.
    const Case cases[] = {{1000, 24, true}, {1000, 25, false}, {0xFFFFFFFFu, 2, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.size));
        SchemeDriver drv(Geometry::Small());
        drv.Option("Required good block area: Start block", c.start)
            .Option("Required good block area: Number of blocks", c.size);
        const auto step = drv.Build(kProbe);
        EXPECT_EQ(step.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(step.message(), "NeededGoodBlock area exceeds device size.");
        }
    }
}

TEST(BaseInitialize, SpareAreaSettingIsLoggedAndEnablesTheSpare) {
    // The texts are compared letter for letter with the log, spelling included. Value 6 stands for
    // a setting without a name of its own: it is logged as such and does not fail the build.
    const std::pair<u32, const char*> cases[] = {{0, "unused"}, {3, "ecc linux"}, {5, "ecc imx31"}, {6, "unkonw option"}};
    for (const auto& c : cases) {
        SchemeDriver drv(Geometry::Small());
        drv.Option("Spare area", c.first);
        ASSERT_TRUE(drv.Build(kProbe).ok());
        EXPECT_TRUE(drv.LogHas(std::string("Spare Area settings = ") + c.second)) << c.first;
        // The page is 20 words for each setting tried, 0 and 6 included, so the setting changes
        // the logged name but not the page size.
        EXPECT_EQ(P(drv).NumWordsProgPerPageGet(0, 0), 20u);
        EXPECT_EQ(P(drv).NumWordsReadPerPageGet(0, 0), 20u);
    }
}

// The object is built straight in the pool, without the driver's Build, so that Initialize has not
// run and the lists do not exist yet. Both list operations must then raise instead of touching
// them.
TEST(BaseLists, OperationsBeforeInitializeRaise) {
    SchemeDriver drv;
    // The aggregate is filled by position, so a change in the order of the struct's fields changes
    // the meaning of these values. The 2048 is what the page word count returns below.
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &drv.host(), 8, 0, 0, 0, 0, 0};
    const u32 live = LM_Phapi::PoolLiveCount();
    BadBlockMgr* s = nullptr;
    // Calls that may raise run inside host().Call, which turns a raise into a result with code and
    // text. The lambda has to return a u32, hence the plain 0u where there is nothing to report.
    drv.host().Call("build", [&] {
        s = BadBlockMgr::BuildInPool<Probe>(&p);
        return 0u;
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2048u);  // no spare before Initialize
    const auto report = drv.host().Call("report", [&] { return static_cast<u32>(s->ReportBadBlock(1, 5)); });
    const auto fresh = drv.host().Call("fresh", [&] {
        s->NewDevicesNotify();
        return 0u;
    });
    for (const auto& r : {report, fresh}) {
        EXPECT_EQ(r.code, 32u);
        EXPECT_NE(r.text.find(": not intialized"), std::string::npos);
    }
    // The driver did not build this object and does not own it, so it is released by hand. The
    // count compared next shows that its pool slot went back.
    s->DeleteObj();
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
}

// What the base check does with each socket's list, one socket per row.
TEST(BaseLists, SocketChecksAtPowerUp) {
    struct Case {
        const char* what;
        std::vector<u32> bad;
        u32 goodStart, goodSize;
        const char* message;  // null: the socket passes
    };
    // The required area includes its start and excludes its end: start 10 with size 5 covers 10 to
    // 14, so 14 fails and 15 passes. The "need" figure does not follow the number of bad blocks
    // found: 21 and 25 of them both give 22 with the limit of 20. Where two reasons apply, the
    // count is reported ahead of block 0.
    const Case cases[] = {
        {"twenty is the limit", Range(1, 20), 0, 0, nullptr},
        {"twenty-one fail", Range(1, 21), 0, 0, "To many bad blocks on Skt3, need:22 blocks"},
        {"block 0", {0, 7}, 0, 0, "Block 0 is bad on Skt3"},
        {"too many wins over block 0", Range(0, 25), 0, 0, "To many bad blocks on Skt3, need:22 blocks"},
        {"in the required area", {9, 14}, 10, 5, "Bad block in Required good block area on Skt3"},
        {"the area's end is outside", {15}, 10, 5, nullptr},
        {"an empty area never fails", {10}, 10, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        drv.Option("Required good block area: Start block", c.goodStart)
            .Option("Required good block area: Number of blocks", c.goodSize)
            .Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(kProbe).ok());
        // The power up succeeds even for failing rows, because the other three sockets remain.
        // LastSocketFailingEndsThePowerUp covers the case where none is left.
        ASSERT_TRUE(drv.PowerUp().ok());
        if (!c.message) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            EXPECT_TRUE(drv.FailReports().empty());
            continue;
        }
        // Socket index 1 is bit 1, hence mask 0x2, and is printed as Skt3: the printed number is 4
        // minus the index, so index 0 is Skt4.
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        ASSERT_EQ(drv.FailReports().size(), 1u);
        const auto& f = drv.FailReports()[0];
        EXPECT_EQ(f.op, 6u);
        EXPECT_EQ(f.dutMask, 0x2);
        EXPECT_EQ(f.address, 0u);
        EXPECT_EQ(f.value, 1u);
        EXPECT_TRUE(drv.LogHas(c.message));
    }
}

// Three different numbers for 25 bad blocks with a limit of 20: the count stays 25, the summary
// prints the 21 entries kept (100 to 120), and Listed gives the 20 within the limit (100 to 119).
TEST(BaseLists, OverflowIsCountedListedAndCapped) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, Range(100, 25));
    ASSERT_TRUE(drv.Build(kProbe).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    std::string line = "Skt4 bad blocks= <25> found(only 21 listed)";
    for (u32 b = 100; b < 121; ++b) line += " " + std::to_string(b) + ",";
    // The line is longer than the event log takes: it arrives in pieces.
    std::string joined;
    // Continuation pieces do not start with "Skt4", so after the first piece lines are taken until
    // the expected length is reached. The failure message that follows is thereby left out.
    for (const auto& l : drv.EventLog()) {
        if (l.rfind("Skt4", 0) == 0 || (!joined.empty() && joined.size() < line.size())) joined += l;
    }
    EXPECT_EQ(joined, line);
    EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt4, need:22 blocks"));
    EXPECT_EQ(drv.Listed(0), Range(100, 20));
}

TEST(BaseLists, LastSocketFailingEndsThePowerUp) {
    SchemeDriver drv(Geometry::Small());
    // With one active socket its failure leaves none to go on with, so the power up itself fails,
    // unlike the rows of SocketChecksAtPowerUp.
    drv.Sockets(0x1).Bad(0, {0});
    ASSERT_TRUE(drv.Build(kProbe).ok());
    const auto step = drv.PowerUp();
    EXPECT_EQ(step.message(), "unexpected number or position of bad blocks see eventlog");
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt4"));
}

// A limit that a scheme changes after Initialize never lets the lists be
// written past their allocation, and a list that lost blocks fails.
TEST(BaseLists, LimitChangedAfterInitializeStaysInBounds) {
    struct Case {
        u32 later;
        u32 bad;
        const char* message;
        std::size_t listed;
    };
    // The lists were allocated for a limit of 20 and hold 21 entries. With the limit raised to
    // 100, 30 bad blocks lose 9 and fail, while 21 fit completely and pass. Lowered to 5, the list
    // ends at 5 and 8 bad blocks fail.
    const Case cases[] = {
        {100, 30, "To many bad blocks on Skt4, need:22 blocks", 21},
        {100, 21, nullptr, 21},
        {5, 8, "To many bad blocks on Skt4, need:7 blocks", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        // Has to be set before the power up, where the probe's NewDevicesNotify reads it.
        g_later_bad_max = c.later;
        SchemeDriver drv(Geometry::Small());
        drv.Bad(0, Range(1, c.bad));
        ASSERT_TRUE(drv.Build(kProbe).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts() != 0, c.message != nullptr);
        if (c.message) {
            EXPECT_TRUE(drv.LogHas(c.message));
        }
        EXPECT_EQ(drv.Listed(0).size(), c.listed);
    }
    // The variable outlives the test, so a later probe would otherwise power up with the last
    // row's limit of 5.
    g_later_bad_max = 0;
}

TEST(BaseSummary, OneLinePerSocket) {
    SchemeDriver drv(Geometry::Small());
    // 0xD is binary 1101: index 1 is off, so Skt3 reads disabled. Counts are padded to two places,
    // and a comma follows each block, the last one too.
    drv.Sockets(0xD).Bad(0, {17, 200, 511}).Bad(2, {3});
    ASSERT_TRUE(drv.Build(kProbe).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<std::string> want = {"Skt4 bad blocks= < 3> 17, 200, 511,", "Skt3 bad blocks= <disabled> ",
                                           "Skt2 bad blocks= < 1> 3,", "Skt1 bad blocks= < 0>"};
    std::vector<std::string> got;
    for (const auto& l : drv.EventLog()) {
        if (l.rfind("Skt", 0) == 0) got.push_back(l);
    }
    EXPECT_EQ(got, want);
}

TEST(BaseServices, MgrLogMsgCutsAfterCommas) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    std::string list;
    // Sixty items of six characters make 360. At most 85 characters fit a log entry, which is 14
    // whole items or 84 characters, so the list needs at least five pieces.
    for (int i = 0; i < 60; ++i) list += " " + std::to_string(1000 + i) + ",";
    const std::string noComma(200, 'x');
    for (const std::string& text : {list, noComma, std::string("short, line")}) {
        const std::size_t before = drv.EventLog().size();
        // The length passed is 10 more than the text has, so the terminating NUL must end the
        // output. Joining the pieces shows that nothing is lost or doubled, even for the text
        // without a comma to cut at.
        P(drv).MgrLogMsg(text.c_str(), static_cast<int>(text.size() + 10));
        std::string joined;
        const auto& log = drv.EventLog();
        for (std::size_t i = before; i < log.size(); ++i) {
            EXPECT_LE(log[i].size(), 85u);
            if (text == list && i + 1 < log.size()) {
                EXPECT_EQ(log[i].back(), ',');
            }
            joined += log[i];
        }
        EXPECT_EQ(joined, text);
    }
    // len bounds the text as a NUL does.
    const std::size_t before = drv.EventLog().size();
    P(drv).MgrLogMsg("abcdef", 3);
    EXPECT_EQ(drv.EventLog().back(), "abc");
    EXPECT_EQ(drv.EventLog().size(), before + 1);
}

TEST(BaseServices, SkipTranslationFromAStartBlock) {
    struct Case {
        std::vector<u32> bad;
        u32 start, blk, phys;
    };
    // Bad blocks from the start on push the block up one at a time. With {10, 11, 13} from 10,
    // block 10 moves to 11, then 12, which is good, and 13 is never reached. With {3, 12} from 10,
    // block 5 stays, since 3 lies before the start.
    const Case cases[] = {
        {{}, 0, 77, 77},          {{3, 4}, 0, 3, 5},       {{3, 4}, 0, 5, 7},   {{3, 4}, 0, 2, 2},
        {{3, 12}, 10, 5, 5},      {{3, 12}, 10, 12, 13},   {{3, 12}, 10, 11, 11}, {{10, 11, 13}, 10, 10, 12},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        drv.Bad(2, c.bad);
        ASSERT_TRUE(drv.Build(kProbe).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        P(drv).m_start = c.start;
        const auto phys = drv.Translate(c.blk);
        EXPECT_EQ(phys[2], c.phys) << c.blk << " from " << c.start;
        EXPECT_EQ(phys[0], c.blk);
    }
}

TEST(BaseServices, SkipTranslationBeyondTheChipRaisesOnlyForActiveSockets) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    drv.Bad(1, {1020});
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys;
    // Bad block 1020 pushes 1023 to 1024, one past the last block, on socket 1. The same result is
    // accepted below once that socket is inactive; the schemes of SkipLike raise in both cases.
    EXPECT_EQ(drv.TranslateStep(1023, phys).call.code, 40u);
    drv.Sockets(0x1);
    EXPECT_TRUE(drv.TranslateStep(1023, phys).ok());
    EXPECT_EQ(phys[1], 1024u);  // left as computed for the inactive socket
}

TEST(BaseServices, SwapEndian) {
    struct Case {
        std::string in;
        u32 bytes;
        u8 bits;
        std::string out;  // empty: raises with message
        const char* message;
    };
    // 16 bits swap pairs, 32 bits reverse groups of four, and 8 bits copy. Sizes of 3 and 6 bytes
    // are no multiple of the 2 and 4 byte units, and a width of 12 is refused with a message of
    // its own.
    const Case cases[] = {
        {"1234", 4, 16, "2143", nullptr},       {"12345678", 8, 32, "43218765", nullptr},
        {"1234", 4, 8, "1234", nullptr},        {"123", 3, 16, "", "wrong parameters A\n"},
        {"123456", 6, 32, "", "wrong parameters A\n"}, {"1234", 4, 12, "", "wrong parameters 2\n"},
    };
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + "/" + std::to_string(c.bits));
        std::string src = c.in;
        // The dots differ from the input characters, so a byte the swap leaves unwritten shows up
        // in the comparison.
        std::string dst(c.in.size(), '.');
        const auto step = drv.Run("swap", [&](BadBlockMgr& s) {
            s.BBMgr_SwapEndian(reinterpret_cast<u8*>(&src[0]), c.bytes, reinterpret_cast<u8*>(&dst[0]), c.bits);
        });
        if (c.message) {
            EXPECT_EQ(step.message(), c.message);
            continue;
        }
        EXPECT_EQ(dst, c.out);
        // In place gives the same.
        drv.Run("swap", [&](BadBlockMgr& s) { s.BBMgr_SwapEndian(reinterpret_cast<u8*>(&src[0]), c.bytes, nullptr, c.bits); });
        EXPECT_EQ(src, c.out);
    }
    u8 dst[4] = {};
    EXPECT_EQ(drv.Run("swap", [&](BadBlockMgr& s) { s.BBMgr_SwapEndian(nullptr, 4, nullptr, 16); }).message(),
              "wrong parameters 1\n");
    // A null source with a real destination has nothing to read either.
    EXPECT_EQ(drv.Run("swap", [&](BadBlockMgr& s) { s.BBMgr_SwapEndian(nullptr, 4, dst, 16); }).message(),
              "wrong parameters 1\n");
}

TEST(BaseServices, SwapEndianDefaultsToBusWidthAndPage) {
    Geometry g = Geometry::Small();
    g.width = 16;
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(kProbe).ok());
    std::vector<u8> page(40);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<u8>(i);
    std::vector<u8> out(40, 0xEE);
    // Zero bytes and zero bits take the page and the bus width: 20 words of 16 bits are 40 bytes.
    // Index i ^ 1 names the neighbour in a pair, 4 to 5 and 5 to 4.
    drv.Run("swap", [&](BadBlockMgr& s) { s.BBMgr_SwapEndian(page.data(), 0, out.data(), 0); });
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], page[i ^ 1]) << i;
}

// The page comes as u16 words; the bytes go out as the big-endian target
// had them, whatever this host's byte order.
TEST(BaseServices, FlexmemcpyGivesTheWordsHighByteFirst) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    u16 words[] = {0x0041, 0x0042};
    u8* src = reinterpret_cast<u8*>(words);
    u8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The count is in words, not bytes. On 8 bits two words give two bytes, their low halves, and
    // the rest of the buffer keeps its 0xEE; on 16 bits they fill all four.
    drv.Run("copy", [&](BadBlockMgr& s) { s.BBTable_Flexmemcpy(out, src, 2, 8); });
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x41, 0x42, 0xEE, 0xEE}));
    drv.Run("copy", [&](BadBlockMgr& s) { s.BBTable_Flexmemcpy(out, src, 2, 16); });
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0x00, 0x41, 0x00, 0x42}));
    // Bits 0 is the x8 bus, words 0 the whole page (20 words).
    std::vector<u16> page(20);
    // One byte longer than the page, so that a write past the 20 words would change the last 0xEE.
    // The 0x77 in the high half of each word must not reach the output.
    std::vector<u8> flat(21, 0xEE);
    for (std::size_t i = 0; i < 20; ++i) page[i] = static_cast<u16>(0x7700 + i + 1);
    drv.Run("copy", [&](BadBlockMgr& s) { s.BBTable_Flexmemcpy(flat.data(), reinterpret_cast<u8*>(page.data()), 0, 0); });
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(flat[i], i + 1);
    EXPECT_EQ(flat[20], 0xEE);
    EXPECT_EQ(drv.Run("copy", [&](BadBlockMgr& s) { s.BBTable_Flexmemcpy(out, src, 2, 32); }).message(),
              "BBTable_Flexmemcpy Error\n");
}

TEST(BaseServices, UserDataSizeCheck) {
    struct Case {
        u32 size, max;
        u32 availStart, dataStart, availEnd, dataEnd, devAvail;
        const char* message;
    };
    // Equal sizes pass, one byte more fails. A device size of 0 leaves the plain comparison with
    // max. Otherwise the whole image is held against the device first, then the die's data against
    // the die's space, as 301 against 300. The fifth row reports the die's space of 300, not its
    // data end of 250, against the scheme's 200.
    const Case cases[] = {
        {100, 100, 0, 0, 0, 0, 0, nullptr},
        {101, 100, 0, 0, 0, 0, 0, "User data image size exceeds maximum available size (101 bytes provided, 100 bytes max)"},
        {501, 100, 0, 0, 0, 0, 500,
         "Whole user data image size exceeds whole maximum available size on the devic (501 bytes provided, 500 bytes max)"},
        {400, 1000, 0, 0, 300, 301, 500,
         "User data image size for the Die exceeds maximum available size on the Die (301 bytes provided, 300 bytes max)"},
        {400, 200, 0, 0, 300, 250, 500,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme (300 "
         "bytes provided, 200 bytes max)"},
        {400, 300, 0, 0, 300, 250, 500, nullptr},
    };
    for (const Case& c : cases) {
        Geometry g = Geometry::Small();
        g.die_avail_start = c.availStart;
        g.die_data_start = c.dataStart;
        g.die_avail_end = c.availEnd;
        g.die_data_end = c.dataEnd;
        g.dev_avail_size = c.devAvail;
        SchemeDriver drv(g);
        drv.host().SetJobParamStr(18, std::to_string(c.size));
        ASSERT_TRUE(drv.Build(kProbe).ok());
        const auto step = drv.Run("check", [&](BadBlockMgr& s) { s.UserDataSizeCheck(c.max); });
        if (!c.message) {
            EXPECT_TRUE(step.ok()) << step.message();
            continue;
        }
        EXPECT_EQ(step.call.code, 41u);
        EXPECT_EQ(step.message(), c.message);
    }
}

TEST(BaseServices, RequiredOptionNamesTheCaller) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("Present", 9);
    ASSERT_TRUE(drv.Build(kProbe).ok());
    u32 v = 0;
    EXPECT_TRUE(drv.Run("opt", [&](BadBlockMgr& s) { s.SFValueGetPrivate("Present", &v, 1, "x.cpp"); }).ok());
    EXPECT_EQ(v, 9u);
    // The file and line are passed in by the caller and appear in the error text, so the message
    // points at the place that asked for the option.
    const auto step = drv.Run("opt", [&](BadBlockMgr& s) { s.SFValueGetPrivate("Absent one", &v, 77, "caller.cpp"); });
    EXPECT_EQ(step.call.text, "error 553 at caller.cpp line 77: Missing parameter: Absent one");
}

TEST(BaseServices, GetBadBlockTableChecksItsArguments) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    u32* table = nullptr;
    EXPECT_EQ(drv.Run("t", [&](BadBlockMgr& s) { s.GetBadBlockTable(0, nullptr); }).message(),
              "assert failed: pBBTable != NULL");
    // Socket indexes run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(drv.Run("t", [&](BadBlockMgr& s) { s.GetBadBlockTable(4, &table); }).message(),
              "assert failed: nDUT < MAX_SOCKET_NUM");
}

// The base page data points into the window, page by page, and refuses what
// lies outside the image, the scheme's counts or the window.
TEST(BasePageData, PointsIntoTheWindow) {
    SchemeDriver drv(Geometry::Small());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kProbe).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    ImagePageInfo window = drv.host().MakeWindow(10, 2);
    struct Case {
        u32 blk, page;
        bool ok;
    };
    // The window holds blocks 10 and 11 with two pages each. Blocks 9 and 12 miss it on either
    // side, page 2 is past the end of a block, and 1024 is past the chip.
    const Case cases[] = {{10, 0, true}, {11, 1, true}, {9, 1, false}, {12, 0, false}, {10, 2, false}, {1024, 0, false}};
    for (const Case& c : cases) {
        // Starts with the other mode, so the check below proves that the call sets it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        const auto step = drv.Run("page", [&](BadBlockMgr& s) { s.PageDataGet(c.blk, c.page, mode, data, window); });
        EXPECT_EQ(step.ok(), c.ok) << c.blk << "/" << c.page;
        if (!c.ok) {
            EXPECT_EQ(step.call.code, 40u);
            continue;
        }
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
        // Two pages per block: block 11, page 1 is image page 23. The four sockets share one
        // pointer, so writing through one would change the data for the others.
        const u32 imagePage = c.blk * 2 + c.page;
        for (u32 j = 0; j < 20; ++j) ASSERT_EQ(data[0][j], SchemeDriver::PatternByte(imagePage, j));
        for (int d = 1; d < 4; ++d) EXPECT_EQ(data[d], data[0]);
        u8* read = nullptr;
        drv.Run("read", [&](BadBlockMgr& s) { s.PageDataGetRead(c.blk, c.page, read, window); });
        EXPECT_EQ(read, data[0]);
    }
}

TEST(BaseDefaults, AnswersOfTheOperationsSchemesRarelyOverride) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kProbe).ok());
    // Called directly, not through Run, and before the power up: these answers need neither marks
    // nor filled lists.
    BadBlockMgr& s = *drv.scheme();
    u32 phys[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.GetPreProgBlock(0, phys), 0xFFFFFFFFu);
    EXPECT_EQ(s.GetNumBlocksPreProg(), 0u);
    EXPECT_FALSE(s.HasSpecialBBmark());
    EXPECT_EQ(s.GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00);
    EXPECT_FALSE(s.BB_GetBadBlockInfo(nullptr));
    EXPECT_EQ(s.FillBadBlocksWithZeros(), 0);
    // -1 answers mean "no limit of the scheme" when compared unsigned.
    EXPECT_EQ(BadBlockMgr::AllowanceMin(s.ErrorBitsAllowedPerSector(0), 8), 8u);
    // The answer -1 becomes 0xFFFFFFFF as an unsigned number, so the other operand is the smaller
    // one and wins.
    EXPECT_EQ(BadBlockMgr::AllowanceMin(s.TotallyErrorBitsAllowedInBlock(0), 0x0FFFFFFF), 0x0FFFFFFFu);
    EXPECT_EQ(BadBlockMgr::AllowanceMin(3, 8), 3u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Marks().answer, 2);
    EXPECT_TRUE(drv.PowerDown().ok());
    EXPECT_EQ(drv.MarkOffset(), 0u);
}

}  // namespace
