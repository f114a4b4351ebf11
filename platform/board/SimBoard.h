// The controller board's processor as the module sees it: the internal memory
// map (IMMR region) with the memory controller's base and option registers
// BR0..BR7 / OR0..OR7 and the CPM timer 1 counter TCN1.
//
// The FPGA's chip select is what tells the board types apart: on a type 1
// board it is chip select 3, on a type 2 board chip select 0; an unknown
// board decodes the FPGA on neither. Its wait states are bits 4-7 of that
// chip select's option register.
//
// Registers are kept as the processor holds them (big-endian bytes), so that
// 8-, 16- and 32-bit accesses see the same contents. TCN1 counts one tick per
// read: no real time passes anywhere. While the board lives, the wait states
// of the FPGA chip select's option register are the ones the programmer-time
// estimate charges for each access to the controller (board/BusTiming.h).
#pragma once

#include <cstdint>
#include <vector>

#include "board/Bus.h"
#include "board/BusTiming.h"
#include "controller/AddressMap.h"

namespace plat {

enum class BoardKind {
    Unknown = 0,  // FPGA chip select on neither BR3 nor BR0
    Type1 = 1,    // FPGA on chip select 3
    Type2 = 2,    // FPGA on chip select 0
};

class SimBoard : public BusDevice {
public:
    // Low half of the IMMR value: the processor's part number and revision.
    static constexpr std::uint32_t kImmrPartRev = 0x0020u;
    static constexpr unsigned kDefaultWaitStates = kBoardDefaultWaitStates;

    // Maps the internal memory map at immrBase (its top 16 bits) and sets the
    // IMMR to it; the previous IMMR value and the previous wait states in
    // force return with the destructor.
    explicit SimBoard(BoardKind kind = BoardKind::Type1, std::uint32_t immrBase = kImmrBase,
                      unsigned waitStates = kDefaultWaitStates);
    ~SimBoard() override;
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Accesses that run past the end of the map are bus errors (BusFault).
    std::uint32_t Read(std::uint32_t addr, unsigned bytes) override;
    void Write(std::uint32_t addr, std::uint32_t value, unsigned bytes) override;

    // Chip select n of 0..7 (others throw std::out_of_range).
    std::uint32_t BR(unsigned n) const;
    std::uint32_t OR(unsigned n) const;
    void SetBR(unsigned n, std::uint32_t value);
    void SetOR(unsigned n, std::uint32_t value);
    // The chip select that serves the FPGA (3 or 0; 3 for an unknown board).
    unsigned FpgaChipSelect() const { return m_kind == BoardKind::Type2 ? 0 : 3; }
    // Wait states currently in the FPGA chip select's option register.
    unsigned FpgaWaitStates() const;
    // TCN1 without advancing it.
    std::uint16_t Tcn1() const;
    std::uint32_t ImmrBase() const { return m_base; }
    // Writes to the BR/OR registers so far.
    std::uint64_t MemcWrites() const { return m_memc_writes; }

private:
    std::uint32_t Get(std::uint32_t offset, unsigned bytes) const;
    void Put(std::uint32_t offset, std::uint32_t value, unsigned bytes);
    std::uint32_t Offset(std::uint32_t addr, unsigned bytes) const;
    static std::uint32_t CsOffset(std::uint32_t first, unsigned n);
    // Tells the board bus the FPGA chip select's wait states.
    void PublishWaitStates() const;

    BoardKind m_kind;
    std::uint32_t m_base;
    std::uint32_t m_prev_immr;
    unsigned m_prev_wait_states;
    std::vector<std::uint8_t> m_mem;
    std::uint64_t m_memc_writes = 0;
};

}  // namespace plat
