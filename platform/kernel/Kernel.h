// The kernel's own side, used by the platform (load-module start-up, host,
// tests) and never by the module: creating and starting processes, reading
// what was created, stopping processes from outside and resetting the whole
// kernel between loads.
//
// Processes are threads. A process created here starts when Start() is
// called, so signals can be queued for it first. Its stack size and priority
// are recorded, not enforced. Any other thread that uses the kernel (the
// host's) becomes a process of its own on first use ("adopted").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/ose.h"

namespace plat {

enum class ProcessState {
    Created,  // not started yet
    Running,
    Ended,    // returned, stopped or ended by an uncaught error
};

struct ProcessInfo {
    PROCESS pid = 0;
    std::string name;
    OSENTRYPOINT* entry = nullptr;  // null for an adopted thread
    std::uint32_t stackSize = 0;
    OSPRIORITY priority = 0;
    bool adopted = false;
    ProcessState state = ProcessState::Created;
    std::string endReason;  // "returned", "stopped" or the uncaught error's text
    std::size_t queued = 0; // signals waiting in its queue
};

class Kernel {
public:
    // A new process, not yet running. Answers its id (never 0).
    static PROCESS CreateProcess(const std::string& name, OSENTRYPOINT* entry, std::uint32_t stackSize,
                                 OSPRIORITY priority);
    // Starts a created process; false when pid is unknown or not in Created.
    static bool Start(PROCESS pid);

    // False when pid is unknown.
    static bool Info(PROCESS pid, ProcessInfo* out);
    static std::vector<ProcessInfo> Processes();
    // The first process of that name, 0 when none.
    static PROCESS FindByName(const std::string& name);
    // True while pid exists and has not ended.
    static bool Alive(PROCESS pid);

    // Asks a process to stop: it ends at its next kernel call, at once when
    // it is waiting in one. Then waits up to timeoutMs for it to end and
    // collects its thread. True: it has ended (or never ran, or is unknown).
    // False: it is still running kernel-free code; its thread is left alone.
    static bool StopAndJoin(PROCESS pid, unsigned timeoutMs);
    // As StopAndJoin without the request: waits for the process to end by
    // itself.
    static bool Join(PROCESS pid, unsigned timeoutMs);

    // Stops every process (as StopAndJoin), frees every signal buffer and
    // forgets all processes, so the next load starts from a clean kernel.
    // Answers false when some process would not end; its thread is then
    // abandoned.
    static bool Reset(unsigned timeoutMs = 2000);

    // Signal buffers allocated and not yet freed.
    static std::size_t LiveBuffers();
};

}  // namespace plat
