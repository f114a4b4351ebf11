// The real-time kernel's interface as the load module sees it: processes,
// signals, delays, the kernel clock and the debug channel.
//
// Signals are buffers that start with their signal number. A process waits
// with a selection: sel[0] = number of entries that follow, then the signal
// numbers admitted; sel[0] = 0 admits every signal.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint32_t SIGSELECT;
typedef std::uint32_t PROCESS;
typedef std::uint32_t OSBUFSIZE;
typedef std::uint32_t OSTIME;
typedef std::uint8_t OSPRIORITY;
typedef void OSENTRYPOINT(void);

// Each user of signals defines union SIGNAL with SIGSELECT sigNo first.
union SIGNAL;

// Allocates a signal buffer of size bytes with its number set.
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo);
// Sends the buffer to the process; the buffer changes owner (*sig = null).
void send(union SIGNAL** sig, PROCESS to);
// Waits for the first queued signal that the selection admits.
union SIGNAL* receive(const SIGSELECT* sel);
// As receive, but gives up after timeoutMs milliseconds (null then).
union SIGNAL* receive_w_tmo(OSTIME timeoutMs, const SIGSELECT* sel);
PROCESS sender(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);
PROCESS current_process(void);
// Suspends the calling process for ms milliseconds of kernel time.
void delay(OSTIME ms);
// Stops a process for good. Called for itself it never returns; another
// process ends at its next kernel call, at once when it waits in one.
void stop(PROCESS pid);

// Kernel clock in microseconds since the kernel started (wraps at 2^32).
std::uint32_t kernel_clock_us(void);

// The debug channel (printf format, bounded).
int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
