/*
 * Keeps one status line on stderr up to date by returning to the line start and erasing to its end
 * before each redraw.
 */
#include "ProgressLine.h"

#include <cstdio>

namespace nandjob {

ProgressLine::ProgressLine(bool enabled) : m_enabled(enabled) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Start(const std::string& operation, std::uint32_t total) {
    Clear();
    m_operation = operation;
    m_total = total;
    m_done = 0;
    // All ones marks that nothing is on screen; Step then counts from 0. With a total of 20, draws
    // come at 0, 8, 16 and 20.
    m_drawn = ~std::uint64_t(0);
    if (m_total) Draw();
}

void ProgressLine::Step() {
    ++m_done;
    if (!m_total) return;
    // Redrawing every block would cost more than the block on a fast chip.
    if (m_done - (m_drawn == ~std::uint64_t(0) ? 0 : m_drawn) >= 8 || (m_total && m_done == m_total)) Draw();
}

void ProgressLine::Clear() {
    if (!m_enabled || !m_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
    m_drawn = ~std::uint64_t(0);
}

void ProgressLine::Draw() {
    if (!m_enabled) return;
    // Clamped, so extra steps never show more blocks than the total.
    const unsigned long long done = m_done > m_total ? m_total : m_done;
    std::fprintf(stderr, "\r\033[K%-10s block %llu of %u", m_operation.c_str(), done, m_total);
    std::fflush(stderr);
    m_shown = true;
    m_drawn = m_done;
}

}  // namespace nandjob
