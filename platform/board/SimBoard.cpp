/*
 * Simulates the board processor's internal memory map as one big-endian byte array, into which bus
 * writes and the chip-select setters both store through Put. The constructor fills in the chip
 * selects for the board kind, then sets the IMMR and maps the range on the bus; the destructor
 * undoes this. Bus writes to the memory-controller registers and calls of SetOR pass the FPGA wait
 * states on to BusTiming, so the charged access time follows the register.
 */
#include "board/SimBoard.h"

#include <cstdio>
#include <stdexcept>
#include <string>


namespace plat {

namespace {

constexpr std::uint32_t kBrOffset = ImmrBR(0) - kImmrBase;
constexpr std::uint32_t kOrOffset = ImmrOR(0) - kImmrBase;
constexpr std::uint32_t kCsStride = ImmrBR(1) - ImmrBR(0);
constexpr std::uint32_t kTcn1Offset = kImmrTCN1 - kImmrBase;
constexpr unsigned kChipSelects = 8;

// Base register: base address, 32-bit port (PS 0), valid. Option register:
// 128 KB address mask, CSNT/ACS/BIH/SCY(wait states)/SETA/TRLX/EHTR as the
// board's boot code leaves them.
constexpr std::uint32_t kBrValid = 0x00000001u;
constexpr std::uint32_t kFpgaOrBase = 0xFFFE0904u;
constexpr std::uint32_t kBootFlashBr = 0xFE000001u;
constexpr std::uint32_t kBootFlashOr = 0xFE000954u;
constexpr std::uint32_t kDramBr = 0x00000081u;
constexpr std::uint32_t kDramOr = 0xFC000E00u;
constexpr std::uint32_t kOrWsShift = 4;
constexpr std::uint32_t kOrWsField = 0x000000F0u;

}  // namespace

// The previous IMMR and wait states are read in the initializer list because the body replaces
// both, SetOR already publishing wait states while the chip selects are being filled in.
SimBoard::SimBoard(BoardKind kind, std::uint32_t immrBase, unsigned waitStates)
    : m_kind(kind),
      m_base(immrBase & 0xFFFF0000u),
      m_prev_immr(BoardImmrRead()),
      m_prev_wait_states(BoardFpgaWaitStates()),
      m_mem(kImmrSize, 0) {
    // With 3 wait states 0xFFFE0904 becomes 0xFFFE0934; values above 15 lose their high bits.
    const std::uint32_t fpgaOr = (kFpgaOrBase & ~kOrWsField) | ((waitStates & 0xFu) << kOrWsShift);
    SetBR(1, kDramBr);
    SetOR(1, kDramOr);
    switch (kind) {
    case BoardKind::Type1:
        SetBR(0, kBootFlashBr);
        SetOR(0, kBootFlashOr);
        SetBR(3, kCtrlBase | kBrValid);
        SetOR(3, fpgaOr);
        break;
    case BoardKind::Type2:
        SetBR(0, kCtrlBase | kBrValid);
        SetOR(0, fpgaOr);
        SetBR(3, kBootFlashBr);
        SetOR(3, kBootFlashOr);
        break;
    case BoardKind::Unknown:
        SetBR(0, kBootFlashBr);
        SetOR(0, kBootFlashOr);
        break;
    }
    m_memc_writes = 0;
    BoardImmrSet(m_base | kImmrPartRev);
    BusMap(m_base, kImmrSize, this);
    PublishWaitStates();
}

SimBoard::~SimBoard() {
    BusUnmap(this);
    BoardImmrSet(m_prev_immr);
    BoardFpgaWaitStatesSet(m_prev_wait_states);
}

void SimBoard::PublishWaitStates() const {
    // Only a board that decodes the FPGA has its wait states.
    if (m_kind != BoardKind::Unknown) BoardFpgaWaitStatesSet(FpgaWaitStates());
}

// An address below m_base wraps to a huge offset and fails the first test. A 4-byte access at
// offset 0x3FFE fails the second, as only 2 bytes remain.
std::uint32_t SimBoard::Offset(std::uint32_t addr, unsigned bytes) const {
    const std::uint32_t off = addr - m_base;
    if (off >= kImmrSize || bytes > kImmrSize - off || (bytes != 1 && bytes != 2 && bytes != 4)) {
        char text[80];
        std::snprintf(text, sizeof text, "bus error: %u-byte access at 0x%08X", bytes, static_cast<unsigned>(addr));
        throw BusFault(text);
    }
    return off;
}

std::uint32_t SimBoard::Get(std::uint32_t offset, unsigned bytes) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | m_mem[offset + i];
    return v;
}

// Most significant byte first: 0x1234 in 2 bytes stores 0x12, then 0x34.
void SimBoard::Put(std::uint32_t offset, std::uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) m_mem[offset + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// An access that touches either byte of TCN1 stores the next count first; 0xFFFF wraps to 0.
std::uint32_t SimBoard::Read(std::uint32_t addr, unsigned bytes) {
    const std::uint32_t off = Offset(addr, bytes);
    // The timer counts up between reads; a read sees the next count.
    if (off < kTcn1Offset + 2 && off + bytes > kTcn1Offset)
        Put(kTcn1Offset, static_cast<std::uint16_t>(Get(kTcn1Offset, 2) + 1), 2);
    return Get(off, bytes);
}

void SimBoard::Write(std::uint32_t addr, std::uint32_t value, unsigned bytes) {
    const std::uint32_t off = Offset(addr, bytes);
    // Covers offsets 0x100 to 0x13F, BR0 through OR7.
    const bool memc = off >= kBrOffset && off < kBrOffset + kCsStride * kChipSelects;
    if (memc) ++m_memc_writes;
    // The bytes must be stored before publishing, which reads the option register back whole, so a
    // narrow write takes effect too.
    Put(off, value, bytes);
    if (memc) PublishWaitStates();
}

std::uint32_t SimBoard::CsOffset(std::uint32_t first, unsigned n) {
    if (n >= kChipSelects) throw std::out_of_range("chip select " + std::to_string(n) + " does not exist");
    return first + kCsStride * n;
}

std::uint32_t SimBoard::BR(unsigned n) const { return Get(CsOffset(kBrOffset, n), 4); }
std::uint32_t SimBoard::OR(unsigned n) const { return Get(CsOffset(kOrOffset, n), 4); }
// SetBR and SetOR bypass Write, so they leave the MemcWrites count alone.
void SimBoard::SetBR(unsigned n, std::uint32_t value) { Put(CsOffset(kBrOffset, n), value, 4); }
void SimBoard::SetOR(unsigned n, std::uint32_t value) {
    Put(CsOffset(kOrOffset, n), value, 4);
    PublishWaitStates();
}

unsigned SimBoard::FpgaWaitStates() const { return (OR(FpgaChipSelect()) & kOrWsField) >> kOrWsShift; }

std::uint16_t SimBoard::Tcn1() const { return static_cast<std::uint16_t>(Get(kTcn1Offset, 2)); }

}  // namespace plat
