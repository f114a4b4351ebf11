// The kernel's debug channel as the host sees it: everything written with
// dbgprintf, kept as lines in a bounded buffer (the oldest lines go first).
// Thread-safe; every process may write at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class DebugChannel {
public:
    // Most lines kept; older ones are dropped and counted.
    static constexpr std::size_t kMaxLines = 4096;
    // Longer lines are cut into pieces of this many characters.
    static constexpr std::size_t kMaxLineChars = 1024;

    // Appends text; a line ends at each LF.
    static void Write(const char* text);

    // Finished lines without their LF, oldest first.
    static std::vector<std::string> Lines();
    // Text written since the last LF (not yet a line).
    static std::string Unfinished();
    // How many finished lines equal line exactly.
    static std::size_t Count(const std::string& line);
    // Lines dropped because the buffer was full.
    static std::uint64_t Dropped();
    // Waits up to timeoutMs for a finished line equal to line. True: seen.
    static bool WaitFor(const std::string& line, unsigned timeoutMs);

    static void Clear();
    // Also copy every finished line to stderr.
    static void SetEcho(bool on);
};

}  // namespace plat
