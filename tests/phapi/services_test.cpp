/*
 * Covers services that keep state between calls: fail records per DUT, callbacks run during
 * initialization, the abort query, the millisecond clock and the list of malloc records.
 * Register() brings in the host and runs the initialization, so callbacks are set before it, and
 * tests that leave it out see what a service answers without a host. Callbacks take no argument
 * and report through the globals g_calls and g_count.
 */
#include <string>
#include <vector>

#include "PhapiFixture.h"
#include "kernel/ose.h"

namespace phapi_test {
namespace {

using Op = AlgorithmTypes::DEV_OP_E;

struct Record {
    Op op;
    u64 address;
    bool operator==(const Record& o) const { return op == o.op && address == o.address; }
};

std::vector<Record> Records() {
    std::vector<Record> out;
    for (int dut = 0; dut < MAX_SOCKET_NUM; ++dut) {
        // Starts from values no test stores, so a getter that left its output arguments untouched
        // would not pass for an empty record.
        Record r{AlgorithmTypes::DEV_OP_IDCHECK, 0xDEAD};
        LM_Phapi::SocketFailStatusGet(dut, r.op, r.address);
        out.push_back(r);
    }
    return out;
}

const Record kNone{AlgorithmTypes::DEV_OP_NONE, 0};

TEST_F(PhapiTest, FailRecordsChangeOnlyTheDutsOfTheMask) {
    Register();
    EXPECT_EQ(Records(), (std::vector<Record>{kNone, kNone, kNone, kNone}));
    // Wider than 32 bits, so a record that kept only the low half would not compare equal.
    const u64 a = 0x123456789ull;
    LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_VERIFY, 0x5, a);
    const Record v{AlgorithmTypes::DEV_OP_VERIFY, a};
    EXPECT_EQ(Records(), (std::vector<Record>{v, kNone, v, kNone}));

    // Bits 4-7 are time-out flags, never records.
    LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_ERASE, 0xF0, 1);
    EXPECT_EQ(Records(), (std::vector<Record>{v, kNone, v, kNone}));
    // Of 0xF2 only bit 1 lies in the DUT half: DUT index 1 gets the record, and indexes 0 and 2
    // keep their verify record.
    LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_PROGRAM, 0xF2, 0x7040);
    const Record p{AlgorithmTypes::DEV_OP_PROGRAM, 0x7040};
    EXPECT_EQ(Records(), (std::vector<Record>{v, p, v, kNone}));

    LM_Phapi::SocketFailStatusClear();
    EXPECT_EQ(Records(), (std::vector<Record>{kNone, kNone, kNone, kNone}));
}

TEST_F(PhapiTest, FailRecordOutsideTheDutsRaises32) {
    Register();
    const struct {
        int dut;
        const char* message;
    } cases[] = {{-1, "assert failed: nDUT>=0"},
                 {-1000, "assert failed: nDUT>=0"},
                 {4, "assert failed: nDUT<MAX_SOCKET_NUM"},
                 {255, "assert failed: nDUT<MAX_SOCKET_NUM"}};
    // The message quotes the condition that failed, which tells the two bounds apart: 4 is the
    // first index too high, -1 the first too low.
    for (const auto& c : cases) {
        const Raise r = RaiseOf([&] {
            Op op;
            u64 address;
            LM_Phapi::SocketFailStatusGet(c.dut, op, address);
        });
        EXPECT_EQ(r.code, ERR_ASSERT) << c.dut;
        EXPECT_EQ(r.message, c.message) << c.dut;
    }
}

TEST_F(PhapiTest, FailRecordOutsideTheDutsWithoutAHostAnswersNone) {
    // Filled with a read record first, to show that a refused index overwrites both outputs with
    // "none" instead of leaving them.
    Record r{AlgorithmTypes::DEV_OP_READ, 9};
    LM_Phapi::SocketFailStatusGet(4, r.op, r.address);
    EXPECT_EQ(r, kNone);
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_NE(DebugLines()[0].find(": assert failed: nDUT<MAX_SOCKET_NUM"), std::string::npos);
}

std::vector<std::string> g_calls;

void FirstCallback() { g_calls.push_back("first:" + std::to_string(LM_Phapi::ActiveDUTMaskGet())); }
void SecondCallback() { g_calls.push_back(LM_Phapi::IsInitialized() ? "second:init" : "second:not"); }

TEST_F(PhapiTest, InitCallbacksRunInOrderAfterInitialization) {
    // Has to be set before Register(), because the first callback reads the mask while that runs;
    // 0x3000 shifted right by 12 is the 3 it reports.
    regs.Host(6) = 0x3000;
    LM_Phapi::InitCallbackSet(FirstCallback);
    // A null callback still takes a slot: index 1 is announced in the debug channel, but nothing
    // is called.
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet(SecondCallback);
    EXPECT_TRUE(g_calls.empty());
    Register();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first:3", "second:init"}));
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"LM_Phapi: InitializeCallBack_0", "LM_Phapi: InitializeCallBack_1",
                                                      "LM_Phapi: InitializeCallBack_2"}));
}

int g_count = 0;
void CountCallback() { ++g_count; }

TEST_F(PhapiTest, EleventhInitCallbackIsDropped) {
    // Ten slots, indexes 0 to 9: the eleventh call is reported and dropped, and the ten before it
    // still run.
    for (int i = 0; i < 11; ++i) LM_Phapi::InitCallbackSet(CountCallback);
    EXPECT_TRUE(DebugHas("LM_Phapi::InitCallbackSet: Max exceeded"));
    Register();
    EXPECT_EQ(g_count, 10);
    EXPECT_EQ(plat::DebugChannel::Count("LM_Phapi: InitializeCallBack_9"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("LM_Phapi: InitializeCallBack_10"), 0u);
}

void ReinitCallback() {
    ++g_count;
    // Were this to start a second run, the callback would be called again and g_count would pass
    // 1.
    LM_Phapi::Initialize();
}

// Initialization uses services that initialize lazily, and a callback may
// ask for initialization again; neither may start it anew.
TEST_F(PhapiTest, InitializeDoesNotReenterItself) {
    LM_Phapi::InitCallbackSet(ReinitCallback);
    Register();
    EXPECT_TRUE(LM_Phapi::IsInitialized());
    EXPECT_EQ(g_count, 1);
    EXPECT_EQ(host.regIds.size(), 6u);
}

TEST_F(PhapiTest, SysEvtChkForwardsToTheHost) {
    EXPECT_EQ(SysEvtChk(), 0u);
    Register();
    EXPECT_EQ(SysEvtChk(), 0u);
    host.RequestAbort();
    EXPECT_NE(SysEvtChk(), 0u);
}

TEST_F(PhapiTest, ClockMsCarriesOverTheClockWrap) {
    // Kernel time moves with delay(); 2^32 microseconds are 71.6 minutes.
    delay(4000000);
    const u32 before = LM_Phapi::ClockMS();
    EXPECT_GE(before, 4000000u);
    // The wrap comes at 4,294,967.296 ms, between the two readings. Without the carry the second
    // would fall back to about 105,033 (4,400,000 - 4,294,967) instead of growing.
    delay(400000);
    const u32 after = LM_Phapi::ClockMS();
    const u32 expected = 4400000 - 1;  // the carry drops 0.296 ms per wrap
    EXPECT_GE(after, expected);
    EXPECT_LT(after, expected + 600000u);
    EXPECT_GT(after, before);
}

TEST_F(PhapiTest, MallocRecordsKeepTheirOrderAndShortFileNames) {
    int a = 0, b = 0, c = 0;
    const std::string longName(150, 'f');
    LM_Phapi::AddMallocInfo(&a, 10, "one.cpp");
    LM_Phapi::AddMallocInfo(&b, 20, "two.cpp");
    LM_Phapi::AddMallocInfo(&c, 30, longName.c_str());
    LM_Phapi::RemoveMallocInfo(&b);
    // Removing a pointer that is no longer listed must change nothing, so two records remain.
    LM_Phapi::RemoveMallocInfo(&b);
    EXPECT_EQ(LM_Phapi::MallocInfoCount(), 2u);
    LM_Phapi::DumpMallocInfo();
    const std::vector<std::string> lines = DebugLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DumpMallocInfo:");
    // The pointer's digits differ from run to run, so only the start of the line is compared.
    EXPECT_EQ(lines[1].rfind("MALLOC: p=0x", 0), 0u);
    EXPECT_NE(lines[1].find(", one.cpp line 10"), std::string::npos);
    // Of the 150 characters of the name, 100 are kept.
    EXPECT_NE(lines[2].find(", " + std::string(100, 'f') + " line 30"), std::string::npos);
}

}  // namespace
}  // namespace phapi_test
