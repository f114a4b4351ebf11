/*
 * Exercises processes, signal buffers and the debug channel. The test's own thread takes part as
 * an adopted process, so it can send to itself and receive answers from processes it creates. A
 * buffer has one holder at a time: alloc gives it, send passes it on, receive hands it over and
 * free_buf ends it. Kernel state is global, so the fixture resets it after each test and checks
 * that no buffer is left; the debug channel tests run without the fixture and clear the channel
 * themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/DebugChannel.h"
#include "kernel/Kernel.h"
#include "kernel/LmSignals.h"
#include "kernel/ose.h"

namespace {

using plat::DebugChannel;
using plat::Kernel;
using plat::ProcessInfo;
using plat::ProcessState;

constexpr unsigned kWaitMs = 5000;

void SendNo(SIGSELECT no, PROCESS to) {
    union SIGNAL* s = alloc(sizeof(SIGSELECT), no);
    send(&s, to);
}

// The number is read before free_buf, as the buffer is gone afterwards. A null signal gives 0, so
// a receive that got nothing shows up as a wrong number.
SIGSELECT TakeNo(union SIGNAL* s) {
    const SIGSELECT no = s ? s->sigNo : 0;
    free_buf(&s);
    return no;
}

class KernelTest : public ::testing::Test {
protected:
    // Reset comes first: queued signals and buffers held by processes would otherwise still count
    // as live.
    void TearDown() override {
        EXPECT_TRUE(Kernel::Reset());
        EXPECT_EQ(Kernel::LiveBuffers(), 0u);
        DebugChannel::Clear();
    }
};

TEST_F(KernelTest, SelectionTakesTheFirstAdmittedAndLeavesTheRestQueued) {
    const PROCESS self = current_process();
    for (SIGSELECT no : {5u, 6u, 7u, 6u}) SendNo(no, self);

    // A selection starts with its count, followed by the numbers it admits; a count of 0 admits
    // any signal.
    const SIGSELECT only6[] = {1, 6};
    const SIGSELECT sixOrSeven[] = {2, 7, 6};
    const SIGSELECT any[] = {0};
    // From 5, 6, 7, 6 this takes the first 6; the next call takes 7 from 5, 7, 6, which leaves 5
    // and 6 queued.
    EXPECT_EQ(TakeNo(receive(only6)), 6u);
    EXPECT_EQ(TakeNo(receive(sixOrSeven)), 7u);
    ProcessInfo info;
    ASSERT_TRUE(Kernel::Info(self, &info));
    EXPECT_EQ(info.queued, 2u);
    EXPECT_TRUE(info.adopted);
    EXPECT_EQ(TakeNo(receive(any)), 5u);
    EXPECT_EQ(TakeNo(receive(any)), 6u);
}

TEST_F(KernelTest, ReceiveWithTimeOutGivesNothingAndKeepsOthersQueued) {
    const PROCESS self = current_process();
    SendNo(9, self);
    const SIGSELECT only3[] = {1, LM_PTR_EXCHANGE_SIG};
    EXPECT_EQ(receive_w_tmo(0, only3), nullptr);
    EXPECT_EQ(receive_w_tmo(20, only3), nullptr);
    // A null selection admits any signal, so the 9 passed over twice comes out now.
    EXPECT_EQ(TakeNo(receive_w_tmo(0, nullptr)), 9u);
}

TEST_F(KernelTest, BufferKnowsItsSenderAndSizeFloor) {
    const PROCESS self = current_process();
    union SIGNAL* s = alloc(0, 12);  // smaller than a signal number: the floor applies
    EXPECT_EQ(s->sigNo, 12u);
    EXPECT_EQ(sender(&s), self);
    send(&s, self);
    EXPECT_EQ(s, nullptr);
    union SIGNAL* r = receive(nullptr);
    EXPECT_EQ(sender(&r), self);
    free_buf(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(Kernel::LiveBuffers(), 0u);
}

TEST_F(KernelTest, SendToAnUnknownProcessDropsAndFreesTheBuffer) {
    union SIGNAL* s = alloc(8, 3);
    send(&s, 999);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Kernel::LiveBuffers(), 0u);
    EXPECT_EQ(DebugChannel::Count("kernel: signal 3 to process 999 dropped: no such process"), 1u);
}

// A process that answers every signal with its number + 100.
void EchoEntry() {
    // The loop has no exit of its own; the process ends when stopped from outside, by StopAndJoin
    // or Reset. Sender and number are read before free_buf releases the signal they come from.
    for (;;) {
        union SIGNAL* in = receive(nullptr);
        PROCESS from = sender(&in);
        union SIGNAL* out = alloc(sizeof(SIGSELECT), in->sigNo + 100);
        free_buf(&in);
        send(&out, from);
    }
}

TEST_F(KernelTest, CreatedProcessIsRecordedStartsOnRequestAndServesSignals) {
    const PROCESS pid = Kernel::CreateProcess("echo", &EchoEntry, 0x1000, 20);
    ProcessInfo info;
    ASSERT_TRUE(Kernel::Info(pid, &info));
    EXPECT_EQ(info.name, "echo");
    EXPECT_EQ(info.entry, &EchoEntry);
    EXPECT_EQ(info.stackSize, 0x1000u);
    EXPECT_EQ(info.priority, 20);
    EXPECT_FALSE(info.adopted);
    EXPECT_EQ(info.state, ProcessState::Created);
    EXPECT_EQ(Kernel::FindByName("echo"), pid);

    SendNo(1, pid);  // queued before the start
    ASSERT_TRUE(Kernel::Start(pid));
    EXPECT_FALSE(Kernel::Start(pid));
    union SIGNAL* r = receive_w_tmo(kWaitMs, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sender(&r), pid);
    EXPECT_EQ(TakeNo(r), 101u);

    EXPECT_TRUE(Kernel::StopAndJoin(pid, kWaitMs));
    // The record outlives the process, so state and end reason can still be read after the join.
    ASSERT_TRUE(Kernel::Info(pid, &info));
    EXPECT_EQ(info.state, ProcessState::Ended);
    EXPECT_EQ(info.endReason, "stopped");
    EXPECT_FALSE(Kernel::Alive(pid));
}

// Allocates a buffer it never frees, then fails.
void RaisingEntry() {
    // No code here frees this buffer, so the kernel has to release it when the process ends.
    union SIGNAL* held = alloc(64, 77);
    (void)held;
    throw std::runtime_error("error 553 at x line 1: boom");
}

TEST_F(KernelTest, ProcessEndedByAnUncaughtErrorIsLoggedAndItsBuffersFreed) {
    const PROCESS pid = Kernel::CreateProcess("raiser", &RaisingEntry, 0x1000, 20);
    ASSERT_TRUE(Kernel::Start(pid));
    EXPECT_TRUE(DebugChannel::WaitFor("kernel: process raiser ended by an uncaught error: error 553 at x line 1: boom",
                                      kWaitMs));
    EXPECT_TRUE(Kernel::StopAndJoin(pid, kWaitMs));
    ProcessInfo info;
    ASSERT_TRUE(Kernel::Info(pid, &info));
    EXPECT_EQ(info.endReason, "error 553 at x line 1: boom");
    EXPECT_EQ(Kernel::LiveBuffers(), 0u);
}

void StopSelfEntry() {
    stop(current_process());
    // Reached only if stop came back; the test counts this line and expects none.
    dbgprintf("after stop\n");
}

TEST_F(KernelTest, StopOfItselfNeverReturnsAndStopOfAHostThreadIsRefused) {
    const PROCESS pid = Kernel::CreateProcess("self-stopper", &StopSelfEntry, 0x1000, 20);
    ASSERT_TRUE(Kernel::Start(pid));
    ASSERT_TRUE(Kernel::StopAndJoin(pid, kWaitMs));
    ProcessInfo info;
    ASSERT_TRUE(Kernel::Info(pid, &info));
    EXPECT_EQ(info.endReason, "stopped");
    EXPECT_EQ(DebugChannel::Count("after stop"), 0u);

    const PROCESS host = current_process();
    stop(host);
    EXPECT_TRUE(Kernel::Alive(host));
}

TEST_F(KernelTest, DelayMovesKernelTimeOnByAtLeastItsLength) {
    const std::uint32_t before = kernel_clock_us();
    delay(250);
    const std::uint32_t after = kernel_clock_us();
    // 250 ms are 250000 us. The unsigned difference stays right even if the clock wraps once
    // between the two readings.
    EXPECT_GE(after - before, 250000u);
}

TEST_F(KernelTest, ResetForgetsProcessesAndBuffersAndAdoptsAfresh) {
    const PROCESS host = current_process();
    const PROCESS pid = Kernel::CreateProcess("echo", &EchoEntry, 0x1000, 20);
    ASSERT_TRUE(Kernel::Start(pid));
    SendNo(4, host);  // left queued
    SendNo(5, pid);   // the answer is left queued too
    EXPECT_TRUE(Kernel::Reset());
    EXPECT_EQ(Kernel::LiveBuffers(), 0u);
    EXPECT_TRUE(Kernel::Processes().empty());
    EXPECT_FALSE(Kernel::Info(pid, nullptr));
    // Numbering starts again at 1, which goes to the calling thread as the first process adopted
    // after the reset.
    EXPECT_EQ(current_process(), 1u);
    EXPECT_EQ(receive_w_tmo(0, nullptr), nullptr);
}

TEST(DebugChannelTest, KeepsLinesSplitAtLineEndsAndTheUnfinishedTail) {
    DebugChannel::Clear();
    // The 5 counts the line end and the tail too: a, space, 1, line end, b.
    EXPECT_EQ(dbgprintf("a %d\nb", 1), 5);
    dbgprintf("c\n\nd");
    EXPECT_EQ(DebugChannel::Lines(), (std::vector<std::string>{"a 1", "bc", ""}));
    EXPECT_EQ(DebugChannel::Unfinished(), "d");
    DebugChannel::Clear();
    EXPECT_TRUE(DebugChannel::Lines().empty());
    EXPECT_EQ(DebugChannel::Unfinished(), "");
}

TEST(DebugChannelTest, BoundsLinesAndLineLength) {
    DebugChannel::Clear();
    for (std::size_t i = 0; i < DebugChannel::kMaxLines + 3; ++i) dbgprintf("line %zu\n", i);
    const auto lines = DebugChannel::Lines();
    ASSERT_EQ(lines.size(), DebugChannel::kMaxLines);
    EXPECT_EQ(lines.front(), "line 3");
    EXPECT_EQ(DebugChannel::Dropped(), 3u);

    DebugChannel::Clear();
    const std::string longText(3000, 'x');
    EXPECT_EQ(dbgprintf("%s\n", longText.c_str()), static_cast<int>(DebugChannel::kMaxLineChars));
    DebugChannel::Write((longText + "\n").c_str());
    const auto cut = DebugChannel::Lines();
    ASSERT_FALSE(cut.empty());
    for (const std::string& l : cut) EXPECT_LE(l.size(), DebugChannel::kMaxLineChars);
    DebugChannel::Clear();
}

}  // namespace
