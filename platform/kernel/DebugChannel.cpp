/*
 * Collects debug text from any thread into a bounded list of whole lines that callers can copy,
 * count or wait for. dbgprintf formats into a fixed buffer and hands it to Write, which gathers
 * pieces in one shared tail until LF or the length limit ends the line. One mutex guards the whole
 * state, and Write wakes waiters after releasing it.
 */
#include "kernel/DebugChannel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "kernel/ose.h"

namespace plat {

namespace {

struct Channel {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> lines;
    std::string tail;
    std::uint64_t dropped = 0;
    bool echo = false;
};

// Never destroyed: processes may still write while the program exits.
Channel& Ch() {
    static Channel* ch = new Channel();
    return *ch;
}

// Call with ch.m held. Beyond kMaxLines the oldest line is dropped and counted, so the newest ones
// are kept.
void FinishLine(Channel& ch, std::string line) {
    if (ch.echo) std::fprintf(stderr, "[dbg] %s\n", line.c_str());
    ch.lines.push_back(std::move(line));
    while (ch.lines.size() > DebugChannel::kMaxLines) {
        ch.lines.pop_front();
        ++ch.dropped;
    }
}

}  // namespace

void DebugChannel::Write(const char* text) {
    if (!text) return;
    Channel& ch = Ch();
    {
        // Held for the whole text, so two calls never mix their characters; an unfinished piece is
        // still continued by whichever thread writes next.
        std::lock_guard<std::mutex> lock(ch.m);
        for (const char* c = text; *c; ++c) {
            if (*c == '\n') {
                FinishLine(ch, std::move(ch.tail));
                // A moved-from string has no specified content, so the tail is emptied explicitly.
                ch.tail.clear();
            } else {
                ch.tail.push_back(*c);
                if (ch.tail.size() >= kMaxLineChars) {
                    FinishLine(ch, std::move(ch.tail));
                    ch.tail.clear();
                }
            }
        }
    }
    ch.cv.notify_all();
}

std::vector<std::string> DebugChannel::Lines() {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    return std::vector<std::string>(ch.lines.begin(), ch.lines.end());
}

std::string DebugChannel::Unfinished() {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    return ch.tail;
}

std::size_t DebugChannel::Count(const std::string& line) {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    return static_cast<std::size_t>(std::count(ch.lines.begin(), ch.lines.end(), line));
}

std::uint64_t DebugChannel::Dropped() {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    return ch.dropped;
}

bool DebugChannel::WaitFor(const std::string& line, unsigned timeoutMs) {
    Channel& ch = Ch();
    std::unique_lock<std::mutex> lock(ch.m);
    // The kept lines are tested before any waiting, so a line written earlier succeeds at once;
    // call Clear first to wait for a new one.
    return ch.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(ch.lines.begin(), ch.lines.end(), line) != ch.lines.end();
    });
}

void DebugChannel::Clear() {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    ch.lines.clear();
    ch.tail.clear();
    ch.dropped = 0;
}

void DebugChannel::SetEcho(bool on) {
    Channel& ch = Ch();
    std::lock_guard<std::mutex> lock(ch.m);
    ch.echo = on;
}

}  // namespace plat

int dbgprintf(const char* fmt, ...) {
    if (!fmt) return 0;
    char buf[plat::DebugChannel::kMaxLineChars + 1];
    va_list ap;
    va_start(ap, fmt);
    // Cuts the text at kMaxLineChars characters but returns the full length, hence the min below.
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    plat::DebugChannel::Write(buf);
    // What the channel took, which is less than asked for when cut.
    return std::min(n, static_cast<int>(sizeof buf - 1));
}
