// Where the simulated programmer puts the NAND controller on the board bus.
// The module never uses these constants: it asks the host for register
// addresses (HwRegAddrGet and the port queries) and derives the controller
// block B from host register 4, as on the real programmer.
#pragma once

#include <cstdint>

namespace plat {

// The controller's chip select decodes 0xFA400000 (memory-controller base
// register of the board's FPGA chip select).
constexpr std::uint32_t kCtrlBase = 0xFA400000u;      // B
constexpr std::uint32_t kCtrlSize = 0x00020000u;      // B .. B + 0x1FFFF

// Host-numbered registers 0..31: B + 0x300 + 4 * id.
constexpr std::uint32_t kHostRegBase = kCtrlBase + 0x300u;
constexpr std::uint32_t HostRegAddr(std::uint32_t id) { return kHostRegBase + 4u * id; }
constexpr std::uint32_t kHostRegCount = 32;

// Data ports and compare registers.
constexpr std::uint32_t kSingleSktPort = kCtrlBase + 0x400u;  // read socket's data
constexpr std::uint32_t kGangSktPort = kCtrlBase + 0x404u;    // every active socket
constexpr std::uint32_t kCompareReg = kCtrlBase + 0x408u;     // expected value
constexpr std::uint32_t kCompareMaskReg = kCtrlBase + 0x40Cu; // set bits not compared

// Controller block registers (B-relative) used by the accelerated variants.
constexpr std::uint32_t kSmCtrl = kCtrlBase + 0x80u;
constexpr std::uint32_t kSmNandCfg = kCtrlBase + 0x84u;
constexpr std::uint32_t kSmXfer = kCtrlBase + 0x88u;
constexpr std::uint32_t kSmCompQ = kCtrlBase + 0x8Cu;
constexpr std::uint32_t kSmSwitchMask0 = kCtrlBase + 0x90u;
constexpr std::uint32_t kSmPinCfg = kCtrlBase + 0xA0u;
constexpr std::uint32_t kSmBitErr = kCtrlBase + 0xA4u;
constexpr std::uint32_t kExtPin = kCtrlBase + 0xA8u;
constexpr std::uint32_t kSmBusyWait = kCtrlBase + 0xACu;
constexpr std::uint32_t kSmBramStart = kCtrlBase + 0xB0u;
constexpr std::uint32_t kMsBramAddr = kCtrlBase + 0x250u;

// Block-RAM windows.
constexpr std::uint32_t kBram1 = kCtrlBase + 0x10000u;
constexpr std::uint32_t kBram2 = kCtrlBase + 0x12000u;
constexpr std::uint32_t kBram3 = kCtrlBase + 0x14000u;
constexpr std::uint32_t kZephraBram = kCtrlBase + 0x18000u;  // 0x4800-byte page RAM
constexpr std::uint32_t kPageRamBytes = 0x4800u;
// The controller's RAM, one flat array behind all windows above.
constexpr std::uint32_t kCtrlRamBase = kBram1;
constexpr std::uint32_t kCtrlRamBytes = kZephraBram + kPageRamBytes - kBram1;
// The processor's fixed view of the page RAM (the mass-storage side).
constexpr std::uint32_t kMsPageRamWindow = 0xFA824000u;

// Mass-storage unit at fixed addresses.
constexpr std::uint32_t kMsBase = 0xFA800200u;
constexpr std::uint32_t kMsSize = 0x100u;
constexpr std::uint32_t kMsCtrl = 0xFA800218u;
constexpr std::uint32_t kMsCountA = 0xFA800228u;
constexpr std::uint32_t kMsCountB = 0xFA800240u;

// Processor internal memory map (IMMR) and its registers used here.
constexpr std::uint32_t kImmrBase = 0xFA200000u;
constexpr std::uint32_t kImmrSize = 0x4000u;
constexpr std::uint32_t ImmrBR(std::uint32_t n) { return kImmrBase + 0x100u + 8u * n; }
constexpr std::uint32_t ImmrOR(std::uint32_t n) { return kImmrBase + 0x104u + 8u * n; }
constexpr std::uint32_t kImmrTCN1 = kImmrBase + 0x99Cu;

}  // namespace plat
