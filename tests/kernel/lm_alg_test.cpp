// The module's side of the hand-shake and its signal loop, driven from the
// test's own process with a spy algorithm object in the object pool.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/SimBoard.h"
#include "host/Host.h"
#include "host/HostError.h"
#include "include/FlashAlg64.h"
#include "kernel/DebugChannel.h"
#include "kernel/Kernel.h"
#include "kernel/LmHandShake.h"
#include "kernel/LmSignals.h"
#include "lm_alg.h"

namespace {

using plat::DebugChannel;
using plat::Kernel;
using plat::LmHandShake;

constexpr unsigned kWaitMs = 5000;

const std::string kReceived = "LmAlgInit():  Received ptr to ProgAPI";
const std::string kSent = "LmAlgInit():  Sent ptr to TLAlgorithm.";
const std::string kUnknown = "LmAlgInit(): Received unknown signal";
const std::string kUnable = "LmAlgInit():  Unable to create algorithm.";
const std::string kDestructLine = "TLAlg Destruct: manual delete from LM_Phapi buffer";

struct Spy {
    int constructed = 0;
    int destroyed = 0;
    ProgAPI* api = nullptr;
    bool raiseInPtrSet = false;
};
Spy g_spy;

// Placed in the pool and marked as the engine is, so that the module's own
// destruct path is the one taken.
class SpyAlg : public FlashAlg64 {
public:
    SpyAlg() : FlashAlg64(nullptr, nullptr, nullptr) {
        m_algo_type = ALGO_TYPE_STDNAND | ALGO_TYPE_POOL_BIT;
        ++g_spy.constructed;
    }
    ~SpyAlg() override { ++g_spy.destroyed; }
    u32 AlgoTypeGet() override { return m_algo_type & 0xFFFFu; }
    void ProgApiPtrSet(ProgAPI* p) override {
        if (g_spy.raiseInPtrSet) throw plat::HostError(ERR_GENERAL, 7, "spy", "raised in ProgApiPtrSet");
        g_spy.api = p;
        FlashAlg64::ProgApiPtrSet(p);
    }
};

TLAlgorithm* g_created = nullptr;

TLAlgorithm* CreateSpy() {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(SpyAlg));
    g_created = new (mem) SpyAlg();
    return g_created;
}
TLAlgorithm* CreateNothing() { return nullptr; }

LmAlgCreateFn* g_creator = nullptr;
void MainEntry() { LmAlgServe(g_creator); }

class LmAlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugChannel::Clear();
        g_spy = Spy();
        g_created = nullptr;
    }
    void TearDown() override {
        EXPECT_TRUE(Kernel::Reset());
        EXPECT_EQ(Kernel::LiveBuffers(), 0u);
    }

    // The module's main process as the loader makes it, not yet started.
    PROCESS Create(LmAlgCreateFn* creator) {
        g_creator = creator;
        return Kernel::CreateProcess("9B4E2F71", &MainEntry, 0x1000, 20);
    }
    PROCESS StartNew(LmAlgCreateFn* creator) {
        const PROCESS pid = Create(creator);
        Kernel::Start(pid);
        return pid;
    }
    static void SendNo(SIGSELECT no, PROCESS to) {
        union SIGNAL* s = alloc(sizeof(LmPtrExchangeSig), no);
        send(&s, to);
    }
    // Lines of the module's loop and the destructor, in order.
    static std::vector<std::string> LoopLines() {
        std::vector<std::string> out;
        for (const std::string& l : DebugChannel::Lines())
            if (l.rfind("LmAlgInit()", 0) == 0 || l.rfind("TLAlg Destruct", 0) == 0) out.push_back(l);
        return out;
    }

    plat::SimBoard m_board;  // registering the host reads the board's memory controller
    plat::Host m_host;
};

TEST_F(LmAlgTest, HandShakeHandsTheHostInAndTheRootViewOutThenSignal4Destroys) {
    const PROCESS main = StartNew(&CreateSpy);
    TLAlgorithm* alg = LmHandShake::Exchange(main, &m_host, kWaitMs);
    EXPECT_EQ(alg, g_created);
    EXPECT_EQ(g_spy.api, static_cast<ProgAPI*>(&m_host));
    EXPECT_EQ(LM_Phapi::HostApi(), &m_host);  // interface type 2 registers the host
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 1u);

    LmHandShake::Destruct(main, kWaitMs);
    EXPECT_EQ(g_spy.destroyed, 1);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    EXPECT_EQ(LoopLines(), (std::vector<std::string>{kReceived, kSent, kDestructLine}));
}

TEST_F(LmAlgTest, SecondSignal4IsAnsweredWithoutDestroyingAgain) {
    const PROCESS main = StartNew(&CreateSpy);
    LmHandShake::Exchange(main, &m_host, kWaitMs);
    LmHandShake::Destruct(main, kWaitMs);
    LmHandShake::Destruct(main, kWaitMs);
    EXPECT_EQ(g_spy.destroyed, 1);
    EXPECT_EQ(DebugChannel::Count(kDestructLine), 1u);
}

TEST_F(LmAlgTest, LateSignal3IsLoggedAsUnknownAndNotAnswered) {
    const PROCESS main = StartNew(&CreateSpy);
    LmHandShake::Exchange(main, &m_host, kWaitMs);
    SendNo(LM_PTR_EXCHANGE_SIG, main);
    // The loop serves in order: once 4 is answered, the late 3 was handled.
    LmHandShake::Destruct(main, kWaitMs);
    const SIGSELECT only3[] = {1, LM_PTR_EXCHANGE_SIG};
    EXPECT_EQ(receive_w_tmo(0, only3), nullptr);
    EXPECT_EQ(LoopLines(), (std::vector<std::string>{kReceived, kSent, kUnknown, kDestructLine}));
}

TEST_F(LmAlgTest, SignalQueuedBeforeSignal3WaitsForTheLoop) {
    const PROCESS main = Create(&CreateSpy);
    SendNo(9, main);
    Kernel::Start(main);
    EXPECT_NE(LmHandShake::Exchange(main, &m_host, kWaitMs), nullptr);
    LmHandShake::Destruct(main, kWaitMs);
    EXPECT_EQ(LoopLines(), (std::vector<std::string>{kReceived, kSent, kUnknown, kDestructLine}));
}

TEST_F(LmAlgTest, CreationFailureSkipsTheHandShakeButStillAnswersSignal4) {
    const PROCESS main = StartNew(&CreateNothing);
    EXPECT_TRUE(DebugChannel::WaitFor(kUnable, kWaitMs));
    // Nothing answers signal 3 then: the host's wait ends with a clear error.
    try {
        LmHandShake::Exchange(main, &m_host, 50);
        ADD_FAILURE() << "no error";
    } catch (const plat::LmHandShakeError& e) {
        EXPECT_NE(std::string(e.what()).find("no answer to the hand-shake"), std::string::npos) << e.what();
    }
    LmHandShake::Destruct(main, kWaitMs);
    LmHandShake::Destruct(main, kWaitMs);
    EXPECT_EQ(LoopLines(), (std::vector<std::string>{kUnable, kUnknown}));
}

// A second process of the host that asks for destruction and records the
// answer.
PROCESS g_main = 0;
bool g_foreign_answered = false;
void ForeignEntry() {
    union SIGNAL* s = alloc(sizeof(LmDestructSig), LM_DESTRUCT_SIG);
    send(&s, g_main);
    const SIGSELECT only4[] = {1, LM_DESTRUCT_SIG};
    union SIGNAL* r = receive(only4);
    g_foreign_answered = sender(&r) == g_main;
    free_buf(&r);
}

TEST_F(LmAlgTest, Signal4FromAnotherProcessIsAnsweredButDestroysNothing) {
    g_main = StartNew(&CreateSpy);
    LmHandShake::Exchange(g_main, &m_host, kWaitMs);
    const PROCESS foreign = Kernel::CreateProcess("foreign", &ForeignEntry, 0x1000, 20);
    Kernel::Start(foreign);
    ASSERT_TRUE(Kernel::Join(foreign, kWaitMs));
    plat::ProcessInfo info;
    ASSERT_TRUE(Kernel::Info(foreign, &info));
    ASSERT_EQ(info.endReason, "returned");
    EXPECT_TRUE(g_foreign_answered);
    EXPECT_EQ(g_spy.destroyed, 0);

    LmHandShake::Destruct(g_main, kWaitMs);
    EXPECT_EQ(g_spy.destroyed, 1);
}

TEST_F(LmAlgTest, RaiseInProgApiPtrSetEndsTheMainProcessAndTheHostIsTold) {
    g_spy.raiseInPtrSet = true;
    const PROCESS main = StartNew(&CreateSpy);
    try {
        LmHandShake::Exchange(main, &m_host, kWaitMs);
        ADD_FAILURE() << "no error";
    } catch (const plat::LmHandShakeError& e) {
        EXPECT_NE(std::string(e.what()).find("main process ended"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("raised in ProgApiPtrSet"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Kernel::Alive(main));
    EXPECT_EQ(DebugChannel::Count(kSent), 0u);
    // The received signal went with the process.
    EXPECT_EQ(Kernel::LiveBuffers(), 0u);
    // What the module's process left in the pool is not the test's to keep.
    TLAlgorithm::AlgorithmDestruct(g_created);
}

}  // namespace
