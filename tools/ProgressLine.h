// The progress line of a running operation ("Program  block 312 of 1000")
// on stderr, kept in place with a carriage return. It is drawn only when
// stderr is a terminal; otherwise the tool prints plain lines only.
#pragma once

#include <cstdint>
#include <string>

namespace nandjob {

class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();

    bool Enabled() const { return m_enabled; }
    // A new operation over total blocks; 0 = none to count, no line.
    void Start(const std::string& operation, std::uint32_t total);
    // One more block polled.
    void Step();
    // Removes the line (before other output and at the operation's end).
    void Clear();

private:
    void Draw();

    bool m_enabled;
    bool m_shown = false;
    std::string m_operation;
    std::uint32_t m_total = 0;
    std::uint64_t m_done = 0;
    std::uint64_t m_drawn = ~std::uint64_t(0);
};

}  // namespace nandjob
