// Drives one simulated chip cycle by cycle the way a controller would, for
// the chip model's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "nand/NandChip.h"

namespace nandtest {

// Turns whole operations into command, address and data cycles on a chip it holds by reference, so
// the chip must outlive the driver. ReadPage, Program and Erase send their cycles and then poll
// through WaitReady, which restarts the busy count and leaves the chip answering status. Cmd, Addr
// and Out give tests the single cycles for sequences that the whole operations don't cover.
class ChipDriver {
public:
    explicit ChipDriver(plat::NandChip& chip, std::uint8_t lineLevel = 0xFF) : m_chip(chip), m_line(lineLevel) {}

    void Cmd(std::uint8_t c) { m_chip.Command(c); }
    void Addr(std::uint8_t a) { m_chip.Address(a); }
    std::uint8_t Out() { return m_chip.DataOut(m_line); }
    std::vector<std::uint8_t> Out(std::uint32_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = Out();
        return v;
    }
    void SetLineLevel(std::uint8_t level) { m_line = level; }

    // Two column cycles, then two row cycles, or three with fiveCycles.
    void Address(std::uint32_t column, std::uint32_t block, std::uint32_t page, bool fiveCycles = false) {
        // 64 pages to a block: block 1023, page 63 gives row 65535, the largest that two row
        // cycles carry, so a fifth cycle is 0 up to there.
        std::uint32_t row = block * 64 + page;
        Addr(static_cast<std::uint8_t>(column));
        Addr(static_cast<std::uint8_t>(column >> 8));
        Addr(static_cast<std::uint8_t>(row));
        Addr(static_cast<std::uint8_t>(row >> 8));
        if (fiveCycles) Addr(static_cast<std::uint8_t>(row >> 16));
    }

    // Sends read status and polls until ready (at most maxPolls reads);
    // answers the final status and counts the busy polls seen.
    std::uint8_t WaitReady(std::uint32_t maxPolls = 1000) {
        Cmd(0x70);
        m_busy_seen = 0;
        std::uint8_t s = 0;
        // Bit 0x40 is ready. If the polls run out, the last busy status comes back and BusySeen
        // equals maxPolls.
        for (std::uint32_t i = 0; i < maxPolls; ++i) {
            s = Out();
            if (s & 0x40) return s;
            ++m_busy_seen;
        }
        return s;
    }
    std::uint32_t BusySeen() const { return m_busy_seen; }

    std::vector<std::uint8_t> ReadPage(std::uint32_t block, std::uint32_t page, std::uint32_t column = 0,
                                       std::uint32_t n = plat::NandGeometry::kPageBytes, bool fiveCycles = false) {
        Cmd(0x00);
        Address(column, block, page, fiveCycles);
        Cmd(0x30);
        WaitReady();
        // The chip still answers status after the polling; without this command Out would return
        // status bytes instead of the page.
        Cmd(0x00);
        return Out(n);
    }

    std::uint8_t Program(std::uint32_t block, std::uint32_t page, const std::vector<std::uint8_t>& data,
                         std::uint32_t column = 0) {
        Cmd(0x80);
        Address(column, block, page);
        for (std::uint8_t b : data) m_chip.DataIn(b);
        Cmd(0x10);
        return WaitReady();
    }

    std::uint8_t Erase(std::uint32_t block) {
        std::uint32_t row = block * 64;
        Cmd(0x60);
        // An erase takes row cycles only, with the page bits left at 0.
        Addr(static_cast<std::uint8_t>(row));
        Addr(static_cast<std::uint8_t>(row >> 8));
        Cmd(0xD0);
        return WaitReady();
    }

    std::vector<std::uint8_t> ReadId(std::uint32_t n) {
        Cmd(0x90);
        Addr(0x00);
        return Out(n);
    }

private:
    plat::NandChip& m_chip;
    std::uint8_t m_line;
    std::uint32_t m_busy_seen = 0;
};

inline std::vector<std::uint8_t> Pattern(std::uint8_t seed, std::uint32_t n = plat::NandGeometry::kPageBytes) {
    std::vector<std::uint8_t> v(n);
    // i * 7 repeats every 256 bytes, so i >> 8 sets the stretches apart: with seed 0, byte 0 is 0
    // and byte 256 is 1.
    for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

}  // namespace nandtest
