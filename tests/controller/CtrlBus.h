// Register-level driving of the simulated controller for its tests: the bus
// cycles a NAND engine builds (command, per-socket address, data, gang read),
// written out from the register model, not taken from any engine code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/Bus.h"
#include "controller/AddressMap.h"

namespace ctrltest {

inline std::uint32_t R(std::uint32_t addr, unsigned bytes = 2) { return plat::BusResolve(addr)->Read(addr, bytes); }
inline void W(std::uint32_t addr, std::uint32_t v, unsigned bytes = 2) { plat::BusResolve(addr)->Write(addr, v, bytes); }
inline std::uint32_t Reg(std::uint32_t id) { return R(plat::HostRegAddr(id), id == 4 || id == 8 || id == 12 ? 4 : 2); }
inline void SetReg(std::uint32_t id, std::uint32_t v) { W(plat::HostRegAddr(id), v, id == 4 || id == 8 ? 4 : 2); }

constexpr std::uint32_t kCle = 0x10;
constexpr std::uint32_t kAle = 0x20;

inline void Cmd(std::uint8_t c) {
    SetReg(4, Reg(4) | kCle);
    W(plat::kGangSktPort, c);
    SetReg(4, Reg(4) & ~kCle);
}

// One address cycle with byte d to DUT d+1.
inline void AddrEach(const std::array<std::uint8_t, 4>& bytes) {
    for (int d = 0; d < 4; ++d) SetReg(static_cast<std::uint32_t>(d), bytes[d]);
    std::uint32_t saved = Reg(7);
    SetReg(7, 0xFFFF);
    SetReg(4, Reg(4) | kAle);
    W(plat::kGangSktPort, 0);
    SetReg(4, Reg(4) & ~kAle);
    SetReg(7, saved);
    for (int d = 0; d < 4; ++d) SetReg(static_cast<std::uint32_t>(d), 0);
}

inline void AddrAll(std::uint8_t a) { AddrEach({a, a, a, a}); }

// Column 0 and the row of (block[d], page) on each socket: 4 cycles.
inline void PageAddress(const std::array<std::uint32_t, 4>& blocks, std::uint32_t page, std::uint32_t column = 0) {
    std::array<std::uint32_t, 4> rows;
    for (int d = 0; d < 4; ++d) rows[d] = blocks[d] * 64 + page;
    AddrAll(static_cast<std::uint8_t>(column));
    AddrAll(static_cast<std::uint8_t>(column >> 8));
    AddrEach({static_cast<std::uint8_t>(rows[0]), static_cast<std::uint8_t>(rows[1]),
              static_cast<std::uint8_t>(rows[2]), static_cast<std::uint8_t>(rows[3])});
    AddrEach({static_cast<std::uint8_t>(rows[0] >> 8), static_cast<std::uint8_t>(rows[1] >> 8),
              static_cast<std::uint8_t>(rows[2] >> 8), static_cast<std::uint8_t>(rows[3] >> 8)});
}

inline std::uint16_t GangRead(std::uint16_t expected, std::uint16_t mask = 0xFF00) {
    W(plat::kCompareReg, expected);
    W(plat::kCompareMaskReg, mask);
    return static_cast<std::uint16_t>(R(plat::kGangSktPort));
}

// Read status until every active socket shows ready; answers the sockets
// still busy after maxPolls.
inline std::uint16_t WaitReady(std::uint32_t maxPolls = 100) {
    Cmd(0x70);
    std::uint16_t flags = 0;
    for (std::uint32_t i = 0; i < maxPolls; ++i) {
        flags = GangRead(0x40, static_cast<std::uint16_t>(~0x40));
        if (flags == 0) break;
    }
    return flags;
}

inline void DataOut(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) W(plat::kGangSktPort, b);
}

inline void ProgramPage(const std::array<std::uint32_t, 4>& blocks, std::uint32_t page,
                        const std::vector<std::uint8_t>& bytes) {
    Cmd(0x80);
    PageAddress(blocks, page);
    DataOut(bytes);
    Cmd(0x10);
    WaitReady();
}

inline void OpenPage(const std::array<std::uint32_t, 4>& blocks, std::uint32_t page, std::uint32_t column = 0) {
    Cmd(0x00);
    PageAddress(blocks, page, column);
    Cmd(0x30);
    WaitReady();
    Cmd(0x00);
}

// The data-line preset: drive value onto the lines without a strobe.
inline void PresetDataLines(std::uint16_t value) {
    SetReg(8, Reg(8) | 0x40);
    W(plat::kGangSktPort, value);
    SetReg(8, Reg(8) & ~0x40u);
}

inline std::array<std::uint16_t, 4> Latches() {
    return {static_cast<std::uint16_t>(Reg(13)), static_cast<std::uint16_t>(Reg(14)),
            static_cast<std::uint16_t>(Reg(15)), static_cast<std::uint16_t>(Reg(16))};
}

inline std::vector<std::uint8_t> Bytes(std::uint8_t seed, std::uint32_t n = 2112) {
    std::vector<std::uint8_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed * 31 + i * 13 + (i >> 7));
    return v;
}

}  // namespace ctrltest
