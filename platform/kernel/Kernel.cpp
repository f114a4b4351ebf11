/*
 * Runs kernel processes as host threads that exchange signal buffers, with one mutex guarding the
 * shared state. A buffer goes from alloc to send, which queues it at the receiver and wakes that
 * process, then out through receive_w_tmo and on to free_buf; the set of live buffers tells send
 * and free_buf which pointers are known. A running process is stopped by a flag plus a wake-up:
 * its own thread throws ProcessStop, which RunProcess catches before marking the process ended.
 * Functions named Locked need the mutex held. Reset starts a new generation, which sets apart
 * threads from before it.
 */
#include "kernel/Kernel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "kernel/DebugChannel.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Signal buffers are [header | payload]; the caller sees the payload, whose
// first word is the signal number.
struct SigHeader {
    PROCESS owner;
    PROCESS sender;
    OSBUFSIZE size;
};
// sizeof(SigHeader) rounded up to the strictest standard alignment, so the payload behind it can
// hold pointers and other native types. With a 12-byte header and an alignment of 16: (12 + 15) /
// 16 * 16 = 16.
constexpr std::size_t kHeaderBytes =
    (sizeof(SigHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
// Far above the configuration's largest signal size; a larger request is a
// fault of the caller, not a buffer to hand out.
constexpr OSBUFSIZE kMaxSignalBytes = 1u << 20;

// Unwinds a process's own frames to its entry when it is stopped.
struct ProcessStop {};

struct Process {
    ProcessInfo info;
    // Set once and not cleared. alloc, receive_w_tmo and delay look at it and throw ProcessStop;
    // send and free_buf do not.
    bool stopRequested = false;
    bool joinClaimed = false;
    std::deque<SigHeader*> queue;
    // Used with KernelState::m; notified for a new signal and for a stop request, so a waiter must
    // look at both after waking.
    std::condition_variable cv;
    std::thread thread;
};

struct KernelState {
    std::mutex m;
    std::condition_variable ended;
    std::map<PROCESS, std::unique_ptr<Process>> procs;
    // Processes whose threads would not end at a reset; kept so that those
    // threads never touch freed memory.
    std::vector<std::unique_ptr<Process>> abandoned;
    // Buffers allocated and not yet freed, queued or held. A pointer from a caller is looked up
    // here before its header is read, so an unknown one is not dereferenced.
    std::unordered_set<SigHeader*> live;
    PROCESS nextPid = 1;
    std::uint64_t generation = 1;
    Clock::time_point start = Clock::now();
    std::uint64_t skewUs = 0;
    unsigned adoptedCount = 0;
};

// Never destroyed: threads may still run while the program exits.
KernelState& K() {
    static KernelState* k = new KernelState();
    return *k;
}

// What a thread remembers of its process. The pid counts only together with the generation, since
// pids restart at 1 after a reset. Generation 0 matches no kernel generation, so a new thread is
// not mistaken for a known one.
struct ThreadSelf {
    std::uint64_t generation = 0;
    PROCESS pid = 0;
    bool kernelThread = false;
};
thread_local ThreadSelf t_self;

SigHeader* HeaderOf(union SIGNAL* sig) {
    return reinterpret_cast<SigHeader*>(reinterpret_cast<unsigned char*>(sig) - kHeaderBytes);
}

union SIGNAL* PayloadOf(SigHeader* h) {
    return reinterpret_cast<union SIGNAL*>(reinterpret_cast<unsigned char*>(h) + kHeaderBytes);
}

SIGSELECT SigNoOf(SigHeader* h) {
    SIGSELECT no;
    std::memcpy(&no, PayloadOf(h), sizeof no);
    return no;
}

void FreeLocked(KernelState& k, SigHeader* h) {
    k.live.erase(h);
    std::free(h);
}

// The calling thread's process; a thread new to the kernel is adopted.
Process* SelfLocked(KernelState& k) {
    if (t_self.generation == k.generation && t_self.pid != 0) {
        auto it = k.procs.find(t_self.pid);
        if (it != k.procs.end()) return it->second.get();
    }
    // A process thread that outlived a reset has nothing left to serve.
    if (t_self.kernelThread) throw ProcessStop();
    auto p = std::make_unique<Process>();
    p->info.pid = k.nextPid++;
    p->info.name = "host-" + std::to_string(++k.adoptedCount);
    p->info.adopted = true;
    p->info.state = ProcessState::Running;
    Process* raw = p.get();
    k.procs[raw->info.pid] = std::move(p);
    t_self = ThreadSelf{k.generation, raw->info.pid, false};
    return raw;
}

Process* FindLocked(KernelState& k, PROCESS pid) {
    auto it = k.procs.find(pid);
    return it == k.procs.end() ? nullptr : it->second.get();
}

// A null selection admits every signal, as a count of 0 does. With sel = {2, 3, 4} the loop
// compares sel[1] and sel[2], so 3 and 4 pass and 5 does not.
bool Admits(const SIGSELECT* sel, SIGSELECT no) {
    if (!sel || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

// The first queued signal the selection admits, taken off the queue; null
// when there is none.
union SIGNAL* TakeAdmittedLocked(Process* self, const SIGSELECT* sel) {
    // Signals passed over stay queued in their order: with 4, 3, 4 waiting and sel = {1, 3}, the 3
    // is returned and 4, 4 remain.
    for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
        if (Admits(sel, SigNoOf(*it))) {
            SigHeader* h = *it;
            self->queue.erase(it);
            return PayloadOf(h);
        }
    }
    return nullptr;
}

// Marks a process ended and releases every buffer it still owns, queued or
// held.
void EndLocked(KernelState& k, Process* p, const std::string& reason) {
    p->info.state = ProcessState::Ended;
    p->info.endReason = reason;
    // send() made this process the owner of its queued buffers, so the scan below frees them along
    // with the held ones; the queue is emptied first so that it keeps no pointer to freed memory.
    p->queue.clear();
    for (auto it = k.live.begin(); it != k.live.end();) {
        SigHeader* h = *it;
        if (h->owner == p->info.pid) {
            it = k.live.erase(it);
            std::free(h);
        } else {
            ++it;
        }
    }
    k.ended.notify_all();
}

void RunProcess(Process* p, std::uint64_t generation) {
    t_self = ThreadSelf{generation, p->info.pid, true};
    std::string reason = "returned";
    try {
        p->info.entry();
    } catch (const ProcessStop&) {
        reason = "stopped";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    if (reason != "returned" && reason != "stopped")
        dbgprintf("kernel: process %s ended by an uncaught error: %s\n", p->info.name.c_str(), reason.c_str());
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    EndLocked(k, p, reason);
}

std::uint64_t ClockUsLocked(KernelState& k) {
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - k.start).count();
    return static_cast<std::uint64_t>(real) + k.skewUs;
}

// Waits until the process has ended, collects its thread. Lock held on entry
// and exit.
bool JoinLocked(KernelState& k, std::unique_lock<std::mutex>& lock, Process* p, unsigned timeoutMs) {
    // Not started, so there is no thread to wait for; it is ended here and its queued signals are
    // freed.
    if (p->info.state == ProcessState::Created) {
        EndLocked(k, p, "stopped");
        return true;
    }
    if (p->info.adopted) return true;
    const bool ended = k.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return p->info.state == ProcessState::Ended; });
    if (!ended) return false;
    if (p->joinClaimed || !p->thread.joinable()) return true;
    p->joinClaimed = true;
    // Moved to a local before unlocking, so the join does not need p while others may change the
    // kernel's state.
    std::thread t = std::move(p->thread);
    lock.unlock();
    t.join();
    lock.lock();
    return true;
}

}  // namespace

PROCESS Kernel::CreateProcess(const std::string& name, OSENTRYPOINT* entry, std::uint32_t stackSize,
                              OSPRIORITY priority) {
    if (!entry) throw std::invalid_argument("kernel: process " + name + " has no entry");
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    auto p = std::make_unique<Process>();
    p->info.pid = k.nextPid++;
    p->info.name = name;
    p->info.entry = entry;
    p->info.stackSize = stackSize;
    p->info.priority = priority;
    const PROCESS pid = p->info.pid;
    k.procs[pid] = std::move(p);
    return pid;
}

bool Kernel::Start(PROCESS pid) {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    Process* p = FindLocked(k, pid);
    if (!p || p->info.adopted || p->info.state != ProcessState::Created) return false;
    p->info.state = ProcessState::Running;
    // The new thread can run at once, but its first kernel call waits for the mutex until Start
    // returns, so p->thread is in place by then.
    p->thread = std::thread(RunProcess, p, k.generation);
    return true;
}

bool Kernel::Info(PROCESS pid, ProcessInfo* out) {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    Process* p = FindLocked(k, pid);
    if (!p) return false;
    // out may be null to test only for existence. queued is filled in here, since info.queued is
    // not kept up to date.
    if (out) {
        *out = p->info;
        out->queued = p->queue.size();
    }
    return true;
}

std::vector<ProcessInfo> Kernel::Processes() {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    std::vector<ProcessInfo> all;
    for (auto& [pid, p] : k.procs) {
        all.push_back(p->info);
        all.back().queued = p->queue.size();
    }
    return all;
}

PROCESS Kernel::FindByName(const std::string& name) {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    // The map is ordered by pid, so the lowest pid of that name wins; ended processes stay listed
    // until Reset and count too.
    for (auto& [pid, p] : k.procs)
        if (p->info.name == name) return pid;
    return 0;
}

bool Kernel::Alive(PROCESS pid) {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    Process* p = FindLocked(k, pid);
    return p && p->info.state != ProcessState::Ended;
}

bool Kernel::StopAndJoin(PROCESS pid, unsigned timeoutMs) {
    KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    Process* p = FindLocked(k, pid);
    if (!p || p->info.adopted) return true;
    p->stopRequested = true;
    p->cv.notify_all();
    return JoinLocked(k, lock, p, timeoutMs);
}

bool Kernel::Join(PROCESS pid, unsigned timeoutMs) {
    KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    Process* p = FindLocked(k, pid);
    // A process in Created would not end by itself, so there is nothing to wait for; unlike in
    // StopAndJoin it can still be started.
    if (!p || p->info.adopted || p->info.state == ProcessState::Created) return true;
    return JoinLocked(k, lock, p, timeoutMs);
}

bool Kernel::Reset(unsigned timeoutMs) {
    KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    // All stop requests go out before the first join, so the processes unwind side by side;
    // timeoutMs then applies to each join in turn, not to the whole reset.
    for (auto& [pid, p] : k.procs) {
        if (p->info.adopted) continue;
        p->stopRequested = true;
        p->cv.notify_all();
    }
    bool allEnded = true;
    std::vector<PROCESS> pids;
    for (auto& [pid, p] : k.procs) pids.push_back(pid);
    for (PROCESS pid : pids) {
        Process* p = FindLocked(k, pid);
        if (p && !JoinLocked(k, lock, p, timeoutMs)) allEnded = false;
    }
    for (auto& [pid, p] : k.procs) {
        // Destroying a joinable std::thread ends the program, so a thread still running is
        // detached, and its Process is moved out before the map is cleared.
        if (p->thread.joinable() && p->info.state != ProcessState::Ended) {
            p->thread.detach();
            k.abandoned.push_back(std::move(p));
        }
    }
    k.procs.clear();
    for (SigHeader* h : k.live) std::free(h);
    k.live.clear();
    k.nextPid = 1;
    // With pids starting again at 1, an old pid could name a new process; the new generation voids
    // it. Host threads are then adopted afresh, and leftover process threads get ProcessStop at
    // the next call that looks up the caller.
    ++k.generation;
    k.start = Clock::now();
    k.skewUs = 0;
    k.adoptedCount = 0;
    return allEnded;
}

std::size_t Kernel::LiveBuffers() {
    KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    return k.live.size();
}

}  // namespace plat

using plat::K;

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo) {
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    plat::Process* self = plat::SelfLocked(k);
    if (self->stopRequested) throw plat::ProcessStop();
    if (size > plat::kMaxSignalBytes)
        throw std::length_error("kernel: alloc of " + std::to_string(size) + " bytes for signal " +
                                std::to_string(sigNo));
    // Room for the signal number at least: a request for 0 bytes gets 4.
    if (size < sizeof(SIGSELECT)) size = sizeof(SIGSELECT);
    void* mem = std::calloc(1, plat::kHeaderBytes + size);
    if (!mem) throw std::bad_alloc();
    auto* h = static_cast<plat::SigHeader*>(mem);
    h->owner = self->info.pid;
    h->sender = self->info.pid;
    h->size = size;
    union SIGNAL* sig = plat::PayloadOf(h);
    std::memcpy(sig, &sigNo, sizeof sigNo);
    k.live.insert(h);
    return sig;
}

void send(union SIGNAL** sig, PROCESS to) {
    if (!sig || !*sig) return;
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    plat::Process* self = plat::SelfLocked(k);
    plat::SigHeader* h = plat::HeaderOf(*sig);
    // dbgprintf runs with the mutex held here, so it must not call back into the kernel. For an
    // unknown buffer *sig keeps its value.
    if (!k.live.count(h)) {
        dbgprintf("kernel: send of an unknown buffer ignored\n");
        return;
    }
    *sig = nullptr;
    plat::Process* dest = plat::FindLocked(k, to);
    if (!dest || dest->info.state == plat::ProcessState::Ended) {
        dbgprintf("kernel: signal %u to process %u dropped: no such process\n", static_cast<unsigned>(plat::SigNoOf(h)),
                  static_cast<unsigned>(to));
        plat::FreeLocked(k, h);
        return;
    }
    // A received buffer that is sent on reports the process that forwarded it, not the one that
    // allocated it. The new owner keeps it from being freed when the sender ends.
    h->sender = self->info.pid;
    h->owner = to;
    dest->queue.push_back(h);
    dest->cv.notify_all();
}

union SIGNAL* receive_w_tmo(OSTIME timeoutMs, const SIGSELECT* sel) {
    plat::KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    plat::Process* self = plat::SelfLocked(k);
    // Fixed once, so wake-ups for signals the selection does not admit do not lengthen the wait.
    // It runs on real time, unlike delay().
    const auto deadline = plat::Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (self->stopRequested) throw plat::ProcessStop();
        if (union SIGNAL* sig = plat::TakeAdmittedLocked(self, sel)) return sig;
        if (timeoutMs == OSTIME(~0u)) {
            self->cv.wait(lock);
        } else if (self->cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The mutex is taken again after the time-out, and a signal or stop request may have
            // come in between; hence the second look. With timeoutMs = 0 the call is a poll.
            if (self->stopRequested) throw plat::ProcessStop();
            return plat::TakeAdmittedLocked(self, sel);
        }
    }
}

union SIGNAL* receive(const SIGSELECT* sel) { return receive_w_tmo(OSTIME(~0u), sel); }

PROCESS sender(union SIGNAL** sig) {
    if (!sig || !*sig) return 0;
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    plat::SigHeader* h = plat::HeaderOf(*sig);
    return k.live.count(h) ? h->sender : 0;
}

void free_buf(union SIGNAL** sig) {
    if (!sig || !*sig) return;
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    plat::SigHeader* h = plat::HeaderOf(*sig);
    if (!k.live.count(h)) {
        dbgprintf("kernel: free_buf of an unknown buffer ignored\n");
        return;
    }
    *sig = nullptr;
    plat::FreeLocked(k, h);
}

PROCESS current_process(void) {
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    return plat::SelfLocked(k)->info.pid;
}

void delay(OSTIME ms) {
    plat::KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    plat::Process* self = plat::SelfLocked(k);
    if (self->stopRequested) throw plat::ProcessStop();
    const std::uint64_t target = plat::ClockUsLocked(k) + std::uint64_t(ms) * 1000u;
    // Kernel time, not wall time: a short real pause lets other processes
    // run, then the clock is moved on to the end of the delay.
    self->cv.wait_for(lock, std::chrono::milliseconds(std::min<OSTIME>(ms, 1)),
                      [&] { return self->stopRequested; });
    if (self->stopRequested) throw plat::ProcessStop();
    // Read again, because another delay may have moved the clock meanwhile. Overlapping delays
    // therefore do not add up: after 50 ms and 100 ms begun together at 0, the clock stands at 100
    // ms, not 150.
    const std::uint64_t now = plat::ClockUsLocked(k);
    if (now < target) k.skewUs += target - now;
}

void stop(PROCESS pid) {
    plat::KernelState& k = K();
    std::unique_lock<std::mutex> lock(k.m);
    plat::Process* self = plat::SelfLocked(k);
    plat::Process* p = plat::FindLocked(k, pid);
    if (!p) return;
    if (p->info.adopted) {
        // The host's own threads are not the kernel's to end.
        dbgprintf("kernel: stop of host process %u ignored\n", static_cast<unsigned>(pid));
        return;
    }
    p->stopRequested = true;
    p->cv.notify_all();
    // Unwinding releases the lock first, so the mutex is free again before the process's own
    // frames are left.
    if (p == self) throw plat::ProcessStop();
}

std::uint32_t kernel_clock_us(void) {
    plat::KernelState& k = K();
    std::lock_guard<std::mutex> lock(k.m);
    // Keeps the low 32 bits, so the value returns to 0 after about 71.6 minutes of kernel time.
    return static_cast<std::uint32_t>(plat::ClockUsLocked(k));
}
