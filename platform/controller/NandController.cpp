/*
 * Simulates the NAND controller on the bus: registers, data ports, RAM and the mass-storage unit,
 * with up to four chips attached as DUTs 0 to 3. Read and Write decode the address; a data-port
 * access becomes a NAND cycle for the sockets in m_taking, the rest goes to registers, RAM or the
 * loader. Refresh derives m_active and m_taking from registers, pins and power, so a change to one
 * of these inputs must be followed by it. Time is booked on m_clock. Stream and block calls stand
 * for runs of single accesses and fall back to the base class when their conditions fail.
 */
#include "controller/NandController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/BusTiming.h"
#include "controller/AddressMap.h"
#include "controller/MassStorageLoader.h"
#include "controller/PageStateMachine.h"
#include "controller/RamLanes.h"
#include "nand/NandChip.h"

namespace plat {

namespace {

// Host-register bits the cycles depend on.
constexpr std::uint32_t kReg5ExtPinsPerSocket = 0x4000;
constexpr std::uint32_t kReg5ExtPinCe = 0x4;
constexpr std::uint32_t kReg8DataPinPreset = 0x40;
constexpr std::uint32_t kReg26PerSocketCompare = 0x8;
constexpr std::uint32_t kReg26Legacy = 0x10;
constexpr std::uint32_t kLegacyCle = 0x10;
constexpr std::uint32_t kLegacyAle = 0x20;
constexpr std::uint32_t kExtPinCeShift = 16;

// Controller-block offsets from B.
constexpr std::uint32_t kSmCtrlOff = kSmCtrl - kCtrlBase;
constexpr std::uint32_t kSmCompQOff = kSmCompQ - kCtrlBase;
constexpr std::uint32_t kSmBitErrOff = kSmBitErr - kCtrlBase;
constexpr std::uint32_t kExtPinOff = kExtPin - kCtrlBase;
constexpr std::uint32_t kMsBramAddrOff = kMsBramAddr - kCtrlBase;

constexpr std::uint32_t kMsCtrlOff = kMsCtrl - kMsBase;

// Turns a page-RAM ring offset into an offset in the flat controller RAM: 0x8000 bytes in.
constexpr std::uint32_t kPageRamOffset = kZephraBram - kCtrlRamBase;

constexpr std::uint32_t kPinCe = 8;
constexpr std::uint32_t kPinWp = 12;

// Supply A (the chip's Vcc) below 2.7 V: the chip does not run.
constexpr std::uint16_t kVccMin = 270;

// Pins 160 to 191 map to bits 0 to 31 of host register 4, so pin 164 gives 0x10. Other pins give
// 0, a mask that never matches, so such a latch signal is never seen as active.
std::uint32_t AdxMask(std::uint32_t pin) { return pin >= 160 && pin <= 191 ? 1u << (pin - 160) : 0; }

std::uint32_t AccessMask(unsigned bytes) {
    return bytes >= 4 ? 0xFFFFFFFFu : bytes == 2 ? 0xFFFFu : 0xFFu;
}

// Declared noreturn because Read ends in a call of it without a return value.
[[noreturn]] void Fault(const char* what, std::uint32_t addr) {
    char text[96];
    std::snprintf(text, sizeof text, "controller: %s at address 0x%08X", what, static_cast<unsigned>(addr));
    throw BusFault(text);
}

}  // namespace

// The registers and pins are set directly, without WriteReg or PinLevelSet, so the closing Refresh
// is what brings m_active and m_taking in line with them. Chip enable starts low and write protect
// high, so chips are selected and writable at the pins before the host drives either.
NandController::NandController(const ControllerVariant& variant)
    : m_variant(variant),
      m_ram(kCtrlRamBytes / 4, 0),
      m_sm(std::make_unique<PageStateMachine>(*this)),
      m_loader(std::make_unique<MassStorageLoader>(*this)) {
    m_regs[HostOff(6) / 4] = 0xF000;  // every socket active, DUT 1 read
    m_pins[kPinCe] = 0;
    m_pins[kPinWp] = 1;
    Refresh();
}

NandController::~NandController() {
    if (m_mapped) BusUnmap(this);
    SocketPinsDetach(this);
}

// Unmapping first lets a repeated call replace the old ranges instead of adding to them. All three
// ranges lead to this one device, which tells them apart by address.
void NandController::MapOnBus() {
    if (m_mapped) BusUnmap(this);
    BusMap(kCtrlBase, kCtrlSize, this);
    BusMap(kMsBase, kMsSize, this);
    BusMap(kMsPageRamWindow, kPageRamBytes, this);
    m_mapped = true;
}

// A null chip empties the socket; a DUT number outside 0 to 3 is ignored. UpdatePower gives the
// new chip the present supply state and write-protect level and recomputes who takes cycles.
void NandController::AttachChip(int dut, NandChip* chip) {
    if (dut < 0 || dut > 3) return;
    m_chips[dut] = chip;
    m_cycle_ps[dut] = chip ? NanosecondsPs(chip->Config().timing.cycleNs) : 0;
    // The cached cycle time is keyed by socket mask alone, so it must be dropped when the chip
    // behind a bit changes. Mask 0 with time 0 is a valid entry.
    m_cycle_mask = 0;
    m_cycle_mask_ps = 0;
    UpdatePower();
}

NandChip* NandController::Chip(int dut) const { return dut >= 0 && dut <= 3 ? m_chips[dut] : nullptr; }

// ---------------------------------------------------------------- registers

std::uint32_t NandController::RegWidthMask(std::uint32_t off) const {
    // Registers outside the host-numbered block keep all 32 bits.
    if (off < HostOff(0) || off >= HostOff(kHostRegCount)) return 0xFFFFFFFFu;
    switch ((off - HostOff(0)) / 4) {
    case 4:
    case 8:
    case 12:
        return 0xFFFFFFFFu;
    case 9:
        return 0xFFu;  // an 8-bit register: the self-test compares its low byte only
    default:
        return 0xFFFFu;
    }
}

// Free of side effects: the state machine and loader are only peeked at, so Write can use it to
// merge narrow writes. The effects of a real bus read are added in Read.
std::uint32_t NandController::ReadReg(std::uint32_t off) const {
    std::uint32_t v;
    if (off == kCompareOff)
        v = m_compare;
    else if (off == kCompareMaskOff)
        v = m_compare_mask;
    else if (off == HostOff(12))
        v = m_variant.version | (static_cast<std::uint32_t>(m_variant.revision) << 24);
    else if (off == kSmCtrlOff)
        v = m_sm->ControlPeek();
    else if (off == kSmCompQOff)
        v = m_sm->QueuePeek();
    else if (off == kSmBitErrOff)
        v = m_sm->BitErrors();
    else if (off == kMsBramAddrOff)
        v = m_loader->AddressRead();
    else
        v = m_regs[off / 4];
    // Stuck bits are laid over the value as it is read, leaving the stored one intact: 0x1234 with
    // mask 0xFF and value 0xF0 reads as 0x12F0.
    if (!m_reg_faults.empty()) {
        auto it = m_reg_faults.find(off);
        if (it != m_reg_faults.end()) v = (v & ~it->second.mask) | (it->second.value & it->second.mask);
    }
    return v;
}

void NandController::WriteReg(std::uint32_t off, std::uint32_t value) {
    if (off == kCompareOff) {
        m_compare = static_cast<std::uint16_t>(value);
        return;
    }
    if (off == kCompareMaskOff) {
        m_compare_mask = static_cast<std::uint16_t>(value);
        return;
    }
    // GangRead and CompareStream fill the data latches through m_regs directly, since a write by
    // this path is dropped.
    if (off >= HostOff(12) && off <= HostOff(16)) return;  // version and data latches: read only
    if (off == kSmCompQOff || off == kSmBitErrOff) return;   // results: read only
    if (off == kSmCtrlOff) {
        m_sm->ControlWrite(value);
        return;
    }
    if (off == kMsBramAddrOff) {
        m_loader->AddressWrite(value);
        return;
    }
    // The state machine is told the old and new socket masks, so this must come before the store.
    // Going from 0xF000 to 0x1000 reports 0xF and 0x1.
    if (off == HostOff(6)) {
        m_sm->NoteSocketMaskWrite(static_cast<std::uint8_t>((m_regs[off / 4] >> 12) & 0xF),
                                  static_cast<std::uint8_t>((value >> 12) & 0xF));
    }
    m_regs[off / 4] = value & RegWidthMask(off);
    // These registers feed Refresh: the active mask (6), the mode choices (5 and 26) and the
    // chip-enable bits (4 and the external pins). Leaving one out would keep a stale m_taking.
    if (off == HostOff(4) || off == HostOff(5) || off == HostOff(6) || off == HostOff(26) || off == kExtPinOff)
        Refresh();
}

std::uint32_t NandController::HostReg(std::uint32_t id) const {
    return id < kHostRegCount ? ReadReg(HostOff(id)) : 0;
}

std::uint64_t NandController::UnmodeledStarts() const { return m_sm->RefusedStarts() + m_unloaded_starts; }

// The message is stored before the throw, so it stays in the list in strict mode too. Otherwise
// the simulation carries on.
void NandController::SimulatorFault(const std::string& what) {
    m_sim_errors.push_back(what);
    if (m_strict) throw SimulatorError("controller: " + what);
}

// ---------------------------------------------------------------- RAM

std::uint32_t NandController::RamIndex(std::uint32_t byteOff) const {
    // Faulty address lines read as 0, which makes addresses share a word: with line mask 0x1000,
    // offsets 0x1010 and 0x0010 both give index 4. The modulo keeps the index inside the array.
    return ((byteOff & ~m_ram_addr_fault) % kCtrlRamBytes) / 4;
}

std::uint32_t NandController::RamRead(std::uint32_t byteOff, unsigned bytes) const {
    std::uint32_t idx = RamIndex(byteOff);
    std::uint32_t w = m_ram[idx];
    // Stuck bits belong to the whole word, so they go in before the byte lanes are picked.
    if (!m_ram_faults.empty()) {
        auto it = m_ram_faults.find(idx);
        if (it != m_ram_faults.end()) w = (w & ~it->second.mask) | (it->second.value & it->second.mask);
    }
    // Byte lanes as on the board's big-endian processor: the lowest address
    // is the most significant byte of the word.
    if (bytes >= 4) return w;
    // With the word 0x11223344, a 2-byte read at offset 2 gives 0x3344 and a byte read at offset 1
    // gives 0x22.
    if (bytes == 2) return (w >> (16 - 8 * (byteOff & 2))) & 0xFFFF;
    return (w >> (24 - 8 * (byteOff & 3))) & 0xFF;
}

// Stuck RAM bits are not applied here; RamRead lays them over the stored word. The state machine
// is told the offset the processor used, before any address fault redirects it.
void NandController::RamWrite(std::uint32_t byteOff, std::uint32_t value, unsigned bytes) {
    m_sm->NoteRamWrite(byteOff, bytes, "the processor");
    std::uint32_t& w = m_ram[RamIndex(byteOff)];
    if (bytes >= 4) {
        w = value;
        return;
    }
    // A byte written at offset 2 gets shift 8 and mask 0xFF00, the lane RamRead takes it from.
    unsigned shift = bytes == 2 ? 16 - 8 * (byteOff & 2) : 24 - 8 * (byteOff & 3);
    std::uint32_t mask = AccessMask(bytes) << shift;
    w = (w & ~mask) | ((value << shift) & mask);
}

// ---------------------------------------------------------------- mass storage

std::uint32_t NandController::MsRead(std::uint32_t off) const {
    // Peeks at the control register, because MsWrite's callers read it only to merge a narrow
    // write and must not use up a busy read.
    return off == kMsCtrlOff ? m_loader->ControlPeek() : m_ms[off / 4];
}

void NandController::MsWrite(std::uint32_t off, std::uint32_t value) {
    if (off == kMsCtrlOff)
        m_loader->ControlWrite(value);
    else
        m_ms[off / 4] = value;
}

// ---------------------------------------------------------------- sockets

bool NandController::SocketPowered() const {
    // Both the socket switch and supply A at 270 or more are needed; either alone leaves the chips
    // off.
    return m_socket_power && m_supply[static_cast<int>(Supply::A)] >= kVccMin;
}

// Pushes supply and write-protect state to each attached chip. It must end in Refresh, since an
// unpowered socket takes no cycles.
void NandController::UpdatePower() {
    bool on = SocketPowered();
    bool wp_high = PinLevel(kPinWp) != 0;
    for (int d = 0; d < 4; ++d) {
        NandChip* c = m_chips[d];
        if (!c) continue;
        // Tells the clock that the chip lost power, before the chip itself is switched off.
        if (!on) m_clock.PowerLost(d);
        c->SetPowered(on);
        c->SetWriteProtectPin(wp_high);
    }
    Refresh();
}

// A pin that was never set reads as 0, that is low, and the lookup does not create an entry for
// it.
std::uint32_t NandController::PinLevel(std::uint32_t pin) const {
    auto it = m_pins.find(pin);
    return it == m_pins.end() ? 0 : it->second;
}

// Evaluated at each use, so a change of register 26 or of the registered pins acts on the next
// cycle without a Refresh.
std::uint32_t NandController::CleMask() const {
    return (Stored(HostOff(26)) & kReg26Legacy) ? kLegacyCle : AdxMask(m_cle_pin);
}

std::uint32_t NandController::AleMask() const {
    return (Stored(HostOff(26)) & kReg26Legacy) ? kLegacyAle : AdxMask(m_ale_pin);
}

// Chip enable is active low and has three sources, tried in this order: register 4 bits 0-3 in
// legacy mode, the external-pin register bits 16-19 when register 5 has both mode bits set, else
// the pin common to all sockets. In the second case 0x000E0000 enables DUT 0 alone.
bool NandController::ChipEnableLow(int dut) const {
    if (Stored(HostOff(26)) & kReg26Legacy) return ((Stored(HostOff(4)) >> dut) & 1) == 0;
    std::uint32_t mode = Stored(HostOff(5));
    if ((mode & kReg5ExtPinsPerSocket) && (mode & kReg5ExtPinCe))
        return ((Stored(kExtPinOff) >> (kExtPinCeShift + dut)) & 1) == 0;
    return PinLevel(kPinCe) == 0;
}

// A socket takes cycles when it is active, powered, fitted with a chip and has chip enable low.
// Register 6 at 0x5000 makes sockets 0 and 2 active. Without power m_taking stays 0 while m_active
// keeps its bits, which is how cycles get counted as missed.
void NandController::Refresh() {
    m_active = static_cast<std::uint8_t>((Stored(HostOff(6)) >> 12) & 0xF);
    m_taking = 0;
    if (!SocketPowered()) return;
    for (int d = 0; d < 4; ++d)
        if ((m_active >> d & 1) && m_chips[d] && ChipEnableLow(d)) m_taking |= static_cast<std::uint8_t>(1u << d);
}

// The sockets share one strobe, so the slowest chip in the mask sets the pace; an empty mask gives
// 0.
std::uint64_t NandController::ChipCyclePs(std::uint8_t mask) const {
    std::uint64_t ps = 0;
    for (int d = 0; d < 4; ++d)
        if (mask >> d & 1) ps = std::max(ps, m_cycle_ps[d]);
    return ps;
}

// ---------------------------------------------------------------- time

void NandController::NoteArrayStarts(std::uint8_t taking, std::uint64_t end) {
    for (int d = 0; d < 4; ++d) {
        std::uint64_t ps = 0;
        // Only chips that took the cycle are asked, which also guarantees a chip behind each
        // pointer. Their operation is booked from the end of the command cycle.
        if ((taking >> d & 1) && m_chips[d]->TakeStartedOperation(ps)) m_clock.ArrayStarted(d, end, ps);
    }
}

// Gives the earliest time a cycle can begin. If nothing is pending that is the processor's own
// time; otherwise it waits for the bus and for each taking chip that no longer reports busy. A
// chip still busy does not hold the cycle back, so status can be polled during an operation. It
// looks at Busy, so it must run before the chips receive the cycle.
inline std::uint64_t NandController::PortCycleStart(std::uint8_t taking) const {
    std::uint64_t at = m_clock.Processor();
    if (m_clock.AllFreeBy(at)) return at;
    at = m_clock.BusFree(at, taking);
    for (int d = 0; d < 4; ++d)
        if ((taking >> d & 1) && !m_chips[d]->Busy()) at = m_clock.ChipReady(d, at);
    return at;
}

inline std::uint64_t NandController::PortCyclesDone(std::uint8_t taking, std::uint64_t start, std::uint64_t n,
                                                    std::uint64_t otherAccesses) {
    // A NAND cycle that a processor access drives is as long as the access,
    // and never shorter than the chips' cycle time.
    const std::uint64_t access = BoardFpgaAccessPs();
    // Recomputed only when the set of sockets differs from the last call; AttachChip resets the
    // cache.
    if (taking != m_cycle_mask) {
        m_cycle_mask = taking;
        m_cycle_mask_ps = ChipCyclePs(taking);
    }
    // Example: with a 100 ns access and a 120 ns chip, 4 cycles and 3 other accesses take 4 * 120
    // + 3 * 100 = 780 ns. A 25 ns chip would give 700 ns, the access then being the longer of the
    // two.
    const std::uint64_t cycle = std::max(access, m_cycle_mask_ps);
    const std::uint64_t end = start + n * cycle + otherAccesses * access;
    m_clock.ProcessorAt(end);
    return end;
}

bool NandController::SocketTakesCycle(int dut) const { return dut >= 0 && dut <= 3 && (TakingMask() >> dut & 1); }

std::uint64_t NandController::MissedCycles(int dut) const { return dut >= 0 && dut <= 3 ? m_missed[dut] : 0; }

void NandController::PortWrite(std::uint8_t socketMask, std::uint16_t value) {
    ++m_cycles;
    std::uint32_t pins = ReadReg(HostOff(4));
    bool cle = (pins & CleMask()) != 0;
    bool ale = (pins & AleMask()) != 0;
    // With both latch signals active no chip is given the byte. The cycle counts as a protocol
    // error and costs one bus access.
    if (cle && ale) {
        ++m_protocol_errors;
        m_clock.Access(1, BoardFpgaAccessPs());
        return;
    }
    // Register 7 at 0xFFFF makes each socket take its own byte from host registers 0 to 3 instead
    // of the value written.
    bool perSocket = (ReadReg(HostOff(7)) & 0xFFFF) == 0xFFFF;
    std::uint8_t active = ActiveMask() & socketMask;
    std::uint8_t taking = TakingMask() & socketMask;
    // Booked before the chips see the byte, because a command may turn a chip busy and so change
    // what PortCycleStart finds.
    const std::uint64_t end = PortCyclesDone(taking, PortCycleStart(taking), 1);
    if (!cle && !ale) ++m_port_data;
    for (int d = 0; d < 4; ++d) {
        if (!(taking >> d & 1)) {
            // Missed means the socket was active but could not take the cycle; inactive sockets
            // are not counted.
            if (active >> d & 1) ++m_missed[d];
            continue;
        }
        auto byte = static_cast<std::uint8_t>(perSocket ? ReadReg(HostOff(d)) : value);
        if (cle)
            m_chips[d]->Command(byte);
        else if (ale)
            m_chips[d]->Address(byte);
        else
            m_chips[d]->DataIn(byte);
    }
    // Must follow the loop, since the chips only start an operation on receiving the command.
    if (cle) NoteArrayStarts(taking, end);
}

// With per-socket compare on, DUT n is held against host register n, otherwise all DUTs against
// the one compare register.
std::uint16_t NandController::Expected(int dut) const {
    if (Stored(HostOff(26)) & kReg26PerSocketCompare) return static_cast<std::uint16_t>(ReadReg(HostOff(dut)));
    return static_cast<std::uint16_t>(ReadReg(kCompareOff));
}

std::uint16_t NandController::GangRead() {
    // Written flat: every socket's read cycle of a whole-chip blank check
    // comes through here.
    const std::uint8_t active = m_active;
    // Without injected register faults the stored values can be used directly, sparing the lookups
    // of ReadReg.
    const bool plainRegs = m_reg_faults.empty();
    const std::uint32_t* regs = m_regs.data();
    std::uint16_t words[4];
    std::uint32_t reg8 = plainRegs ? regs[HostOff(8) / 4] : ReadReg(HostOff(8));
    if (reg8 & kReg8DataPinPreset) {
        // The lines are sampled as preset: no read strobe, nothing latched.
        words[0] = words[1] = words[2] = words[3] = m_idle;
        m_clock.Access(1, BoardFpgaAccessPs());
    } else {
        ++m_cycles;
        ++m_port_data;
        const std::uint8_t taking = m_taking;
        // The chips drive only the low byte; the high byte keeps the idle level of the lines.
        const auto hi = static_cast<std::uint16_t>(m_idle & 0xFF00);
        const auto lo = static_cast<std::uint8_t>(m_idle);
        // A read that finds a chip no longer busy (the status read that
        // shows it ready) comes after its operation.
        const std::uint64_t at = PortCycleStart(taking);
        for (int d = 0; d < 4; ++d) {
            if (taking >> d & 1) {
                words[d] = static_cast<std::uint16_t>(hi | m_chips[d]->DataOut(lo));
            } else {
                // An absent or deselected chip leaves the lines idle. If its socket is active,
                // that idle word is still compared and may raise its flag.
                words[d] = m_idle;
                if (active >> d & 1) ++m_missed[d];
            }
            // Latches what each DUT showed, so the host can read the failing data after seeing the
            // flags.
            m_regs[HostOff(13 + d) / 4] = words[d];
        }
        PortCyclesDone(taking, at, 1);
    }
    // Mask bits that are set are left out of the comparison: mask 0xFF00 compares the low byte
    // only.
    const auto compared = static_cast<std::uint16_t>(~(plainRegs ? m_compare_mask : ReadReg(kCompareMaskOff)));
    std::uint16_t flags = 0;
    if (regs[HostOff(26) / 4] & kReg26PerSocketCompare) {
        for (int d = 0; d < 4; ++d)
            if ((active >> d & 1) && ((words[d] ^ Expected(d)) & compared)) flags |= static_cast<std::uint16_t>(1u << d);
        return flags;
    }
    const auto expected = static_cast<std::uint16_t>(plainRegs ? m_compare : ReadReg(kCompareOff));
    // Bit n of the result means DUT n differs: with all sockets active, expected 0xFF and only DUT
    // 1 showing 0xFE, the flags are 0x2.
    for (int d = 0; d < 4; ++d)
        if ((active >> d & 1) && ((words[d] ^ expected) & compared)) flags |= static_cast<std::uint16_t>(1u << d);
    return flags;
}

std::uint16_t NandController::SingleRead() {
    ++m_cycles;
    ++m_port_data;
    // Bits 8-9 of register 6 choose the socket that is read.
    int d = static_cast<int>((Stored(HostOff(6)) >> 8) & 3);
    if (!(TakingMask() >> d & 1)) {
        if (ActiveMask() >> d & 1) ++m_missed[d];
        // No chip takes part, so the cycle costs a plain bus access and waits for none.
        PortCyclesDone(0, m_clock.Processor(), 1);
        return m_idle;
    }
    const auto taking = static_cast<std::uint8_t>(1u << d);
    PortCyclesDone(taking, PortCycleStart(taking), 1);
    return static_cast<std::uint16_t>((m_idle & 0xFF00) | m_chips[d]->DataOut(static_cast<std::uint8_t>(m_idle)));
}

// ---------------------------------------------------------------- bus device

std::uint32_t NandController::Read(std::uint32_t addr, unsigned bytes) {
    // Unsigned subtraction makes an address below the base wrap to a large offset, so a single
    // comparison checks both ends of a range.
    std::uint32_t off = addr - kCtrlBase;
    if (off < kCtrlSize) {
        // The ports come first because they book their own time; the general charge below would
        // count them twice.
        if (off == kGangOff) return GangRead() & AccessMask(bytes);
        if (off == kSingleOff) return SingleRead() & AccessMask(bytes);
        // Every other access is the processor's bus transfer alone.
        m_clock.Access(1, BoardFpgaAccessPs());
        if (addr - kCtrlRamBase < kCtrlRamBytes) return RamRead(addr - kCtrlRamBase, bytes);
        if (off % 4 != 0) Fault("unaligned register access", addr);
        // Reads that have effects: the machine's busy time, the queue. The
        // read that finds the machine done comes after its operation.
        if (off == kSmCtrlOff) {
            // Only the effects of the read matter here; the value comes from ReadReg further down,
            // after the busy state has moved on.
            m_sm->ControlRead();
            if (!m_sm->Busy()) m_clock.ProcessorAt(m_clock.Machine() + BoardFpgaAccessPs());
        }
        if (off == kSmCompQOff) {
            // The value must be taken before QueueRead, which changes the queue.
            const std::uint32_t v = ReadReg(off) & AccessMask(bytes);
            m_sm->QueueRead();
            return v;
        }
        if (off <= kCompareMaskOff) return ReadReg(off) & AccessMask(bytes);
        Fault("no register", addr);
    }
    m_clock.Access(1, BoardFpgaAccessPs());
    if (addr - kMsBase < kMsSize) {
        if (addr % 4 != 0) Fault("unaligned register access", addr);
        if (addr - kMsBase == kMsCtrlOff) return m_loader->ControlRead() & AccessMask(bytes);
        return MsRead(addr - kMsBase) & AccessMask(bytes);
    }
    if (addr - kMsPageRamWindow < kPageRamBytes) {
        // The loader is told of the read first, so its strict check can judge the sector as it
        // stands at that moment.
        m_loader->NoteRingRead(addr - kMsPageRamWindow, bytes, "the processor's window");
        return RamRead(kPageRamOffset + (addr - kMsPageRamWindow), bytes);
    }
    Fault("not decoded", addr);
}

void NandController::Write(std::uint32_t addr, std::uint32_t value, unsigned bytes) {
    std::uint32_t off = addr - kCtrlBase;
    if (off < kCtrlSize) {
        if (off == kGangOff || off == kSingleOff) {
            auto v = static_cast<std::uint16_t>(value);
            if (ReadReg(HostOff(8)) & kReg8DataPinPreset) {
                // Data-pin preset: the controller drives the lines to v without a
                // write strobe; its bus keeper holds v as the idle level.
                m_idle = v;
                m_clock.Access(1, BoardFpgaAccessPs());
                return;
            }
            // The gang port addresses all four sockets, the single port just the one selected by
            // bits 8-9 of register 6. PortWrite then narrows this to those able to take the cycle.
            std::uint8_t target =
                off == kGangOff ? 0xF : static_cast<std::uint8_t>(1u << ((Stored(HostOff(6)) >> 8) & 3));
            PortWrite(target, v);
            return;
        }
        m_clock.Access(1, BoardFpgaAccessPs());
        if (addr - kCtrlRamBase < kCtrlRamBytes) {
            RamWrite(addr - kCtrlRamBase, value, bytes);
            return;
        }
        if (off % 4 != 0) Fault("unaligned register access", addr);
        if (off > kCompareMaskOff) Fault("no register", addr);
        std::uint32_t mask = AccessMask(bytes);
        // A narrow write replaces the low bits and keeps the rest: a byte 0xAB onto 0x1234 gives
        // 0x12AB. This works because ReadReg has no side effects.
        WriteReg(off, (ReadReg(off) & ~mask) | (value & mask));
        return;
    }
    m_clock.Access(1, BoardFpgaAccessPs());
    if (addr - kMsBase < kMsSize) {
        if (addr % 4 != 0) Fault("unaligned register access", addr);
        std::uint32_t mask = AccessMask(bytes);
        MsWrite(addr - kMsBase, (MsRead(addr - kMsBase) & ~mask) | (value & mask));
        return;
    }
    if (addr - kMsPageRamWindow < kPageRamBytes) {
        m_loader->NoteRingWrite(addr - kMsPageRamWindow, bytes);
        RamWrite(kPageRamOffset + (addr - kMsPageRamWindow), value, bytes);
        return;
    }
    Fault("not decoded", addr);
}

// Does n data cycles in one step. This is valid only when each byte would reach the chips as plain
// data: gang port, no injected register faults, no preset, no latch signal active and no
// per-socket bytes. Any other case goes to the base class.
void NandController::WriteStream8(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) {
    std::uint32_t pins = Stored(HostOff(4));
    bool plainData = addr == kGangSktPort && m_reg_faults.empty() && !(Stored(HostOff(8)) & kReg8DataPinPreset) &&
                     !(pins & CleMask()) && !(pins & AleMask()) && (Stored(HostOff(7)) & 0xFFFF) != 0xFFFF;
    if (!plainData) {
        BusDevice::WriteStream8(addr, src, n);
        return;
    }
    m_cycles += n;
    m_port_data += n;
    std::uint8_t active = ActiveMask();
    std::uint8_t taking = TakingMask();
    // The start is worked out once for the whole run, before the chips receive the data.
    PortCyclesDone(taking, PortCycleStart(taking), n);
    for (int d = 0; d < 4; ++d) {
        if (taking >> d & 1)
            m_chips[d]->DataInBurst(src, n);
        else if (active >> d & 1)
            m_missed[d] += n;
    }
}

void NandController::WriteStream16(std::uint32_t addr, const std::uint16_t* src, std::uint32_t n) {
    // The chips are 8 bits wide: each element's low byte is what they take.
    std::uint8_t chunk[512];
    // Works in pieces of up to 512 elements, so 1200 elements go as 512, 512 and 176.
    while (n > 0) {
        std::uint32_t k = std::min<std::uint32_t>(n, sizeof chunk);
        bool plain = true;
        for (std::uint32_t i = 0; i < k; ++i) {
            chunk[i] = static_cast<std::uint8_t>(src[i]);
            if (src[i] >> 8) plain = false;
        }
        // A piece with a nonzero high byte keeps its 16-bit form, because in preset mode the whole
        // value becomes the idle level and narrowing would lose its upper half.
        if (plain)
            WriteStream8(addr, chunk, k);
        else
            BusDevice::WriteStream16(addr, src, k);
        src += k;
        n -= k;
    }
}

void NandController::WriteBlock32(std::uint32_t addr, const std::uint32_t* src, std::uint32_t n) {
    std::uint32_t off = addr - kCtrlRamBase;
    // Dividing the space left, rather than multiplying n, keeps a large n from overflowing. An
    // address fault rules out the direct copy, as words would then land at other indexes; stuck
    // bits do not, being applied on read.
    if (addr % 4 == 0 && off < kCtrlRamBytes && n <= (kCtrlRamBytes - off) / 4 && m_ram_addr_fault == 0) {
        m_clock.Access(n, BoardFpgaAccessPs());
        m_sm->NoteRamWrite(off, 4 * n, "the processor");
        std::memcpy(&m_ram[off / 4], src, static_cast<std::size_t>(n) * 4);
        return;
    }
    BusDevice::WriteBlock32(addr, src, n);
}

void NandController::WriteBytes(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) {
    std::uint32_t off = addr - kCtrlRamBase;
    if (addr % 4 == 0 && n % 4 == 0 && off < kCtrlRamBytes && n <= kCtrlRamBytes - off) {
        // Aligned at both ends, the processor moves the bytes a 32-bit word
        // per access.
        m_clock.Access(n / 4, BoardFpgaAccessPs());
        // The time is the same in both branches. With an address fault each byte goes through
        // RamWrite, so that it lands where the faulty lines send it.
        if (m_ram_addr_fault == 0) {
            m_sm->NoteRamWrite(off, n, "the processor");
            RamBytesToWords(src, n / 4, &m_ram[off / 4]);
        } else {
            for (std::uint32_t i = 0; i < n; ++i) RamWrite(off + i, src[i], 1);
        }
        return;
    }
    BusDevice::WriteBytes(addr, src, n);
}

void NandController::ReadBlock32(std::uint32_t addr, std::uint32_t* dst, std::uint32_t n) {
    std::uint32_t off = addr - kCtrlRamBase;
    // Stricter than WriteBlock32: stuck RAM bits also rule out the direct copy, since it would
    // skip the overlay in RamRead.
    if (addr % 4 == 0 && off < kCtrlRamBytes && n <= (kCtrlRamBytes - off) / 4 && m_ram_addr_fault == 0 &&
        m_ram_faults.empty()) {
        m_clock.Access(n, BoardFpgaAccessPs());
        std::memcpy(dst, &m_ram[off / 4], static_cast<std::size_t>(n) * 4);
        return;
    }
    BusDevice::ReadBlock32(addr, dst, n);
}

// ---------------------------------------------------------------- bulk compare

CompareRegs NandController::OwnRegs(std::uint32_t port) {
    return CompareRegs{port, kCompareReg, {HostRegAddr(13), HostRegAddr(14), HostRegAddr(15), HostRegAddr(16)}};
}

// Clocks the whole stream out of the chips first, then compares it, and leaves registers, counters
// and time as n compare-register writes and gang reads would. The short path needs the
// controller's own port, compare register and data latches, no injected register faults, and
// neither preset nor per-socket compare.
template <typename T>
std::uint16_t NandController::CompareStream(const CompareRegs& regs, const T* expected, std::uint32_t n,
                                            CompareObserver* observer) {
    // Returning here also protects the reads of element n - 1 at the end.
    if (n == 0) return 0;
    bool fast = regs.port == kGangSktPort && regs.compare == kCompareReg && m_reg_faults.empty() &&
                !(Stored(HostOff(8)) & kReg8DataPinPreset) && !(Stored(HostOff(26)) & kReg26PerSocketCompare);
    for (int d = 0; d < 4; ++d) fast = fast && regs.dutData[d] == HostRegAddr(13 + static_cast<std::uint32_t>(d));
    if (!fast) {
        if constexpr (sizeof(T) == 1)
            return BusDevice::CompareStream8(regs, expected, n, observer);
        else
            return BusDevice::CompareStream16(regs, expected, n, observer);
    }
    std::uint16_t acc = 0;
    std::uint16_t words[4];

    std::uint8_t active = ActiveMask();
    std::uint8_t taking = TakingMask();
    // Each element is a compare-register write and a gang read; the first
    // write goes before the first cycle.
    m_clock.Access(1, BoardFpgaAccessPs());
    const std::uint64_t at = PortCycleStart(taking);
    auto hi = static_cast<std::uint16_t>(m_idle & 0xFF00);
    auto lo = static_cast<std::uint8_t>(m_idle);
    std::array<const std::uint8_t*, 4> lines{};
    for (int d = 0; d < 4; ++d) {
        if (taking >> d & 1) {
            // Asks for a direct view of the chip's data first; on null the bytes are copied into
            // this DUT's own buffer, so the four lines can be held side by side.
            lines[d] = m_chips[d]->DataOutSpan(n);
            if (!lines[d]) {
                m_lines[d].resize(n);
                m_chips[d]->DataOutBurst(m_lines[d].data(), n, lo);
                lines[d] = m_lines[d].data();
            }
        } else {
            // Shared by all sockets without a taking chip. It is rebuilt only if too short or
            // holding another idle byte, so a second such socket in the same call leaves the first
            // one's pointer valid.
            if (m_idle_line.size() < n || (!m_idle_line.empty() && m_idle_line[0] != lo)) m_idle_line.assign(n, lo);
            lines[d] = m_idle_line.data();
            if (active >> d & 1) m_missed[d] += n;
        }
    }
    m_cycles += n;
    m_port_data += n;

    auto compared = static_cast<std::uint16_t>(~CompareMask());
    // Per element told to the observer, the loop of single cycles reads the
    // four DUT data registers and the compare register.
    std::uint64_t observed = 0;
    // True when the high byte cannot cause a mismatch and all low bits count, so that equal bytes
    // mean no flags and memcmp can replace the loop.
    bool bytewise = sizeof(T) == 1 && (hi & compared) == 0 && (compared & 0xFF) == 0xFF;
    bool differ = !bytewise;
    if (bytewise) {
        // Inactive sockets are skipped, as they raise no flags. If the active ones match, the
        // element loop is not run and the result stays 0.
        for (int d = 0; d < 4 && !differ; ++d)
            if ((active >> d & 1) && std::memcmp(lines[d], expected, n) != 0) differ = true;
    }
    if (differ) {
        for (std::uint32_t i = 0; i < n; ++i) {
            auto e = static_cast<std::uint16_t>(expected[i]);
            std::uint16_t flags = 0;
            for (int d = 0; d < 4; ++d) {
                words[d] = static_cast<std::uint16_t>(hi | lines[d][i]);
                if ((active >> d & 1) && ((words[d] ^ e) & compared)) flags |= static_cast<std::uint16_t>(1u << d);
            }
            acc |= flags;
            if (flags && observer) {
                observer->Mismatch(i, flags, e, words);
                ++observed;
            }
        }
    }
    // The first compare-register write is already charged, hence n - 1. With 512 elements and 2
    // reported mismatches, 511 + 5 * 2 = 521 other accesses are added.
    PortCyclesDone(taking, at, n, (n - 1) + 5 * observed);
    // Leaves the latches and the compare register as the last element of single cycles would.
    for (int d = 0; d < 4; ++d) m_regs[HostOff(13 + d) / 4] = static_cast<std::uint16_t>(hi | lines[d][n - 1]);
    m_compare = static_cast<std::uint16_t>(expected[n - 1]);
    return acc;
}

std::uint16_t NandController::CompareStream8(const CompareRegs& regs, const std::uint8_t* expected, std::uint32_t n,
                                             CompareObserver* observer) {
    return CompareStream(regs, expected, n, observer);
}

std::uint16_t NandController::CompareStream16(const CompareRegs& regs, const std::uint16_t* expected,
                                              std::uint32_t n, CompareObserver* observer) {
    return CompareStream(regs, expected, n, observer);
}

std::uint16_t NandController::CompareStream8(std::uint32_t port, const std::uint8_t* expected, std::uint32_t n,
                                             CompareObserver* observer) {
    return CompareStream(OwnRegs(port), expected, n, observer);
}

std::uint16_t NandController::CompareStream16(std::uint32_t port, const std::uint16_t* expected, std::uint32_t n,
                                              CompareObserver* observer) {
    return CompareStream(OwnRegs(port), expected, n, observer);
}

// ---------------------------------------------------------------- socket pins

void NandController::SupplySet(Supply supply, std::uint16_t level, bool) {
    // A new level may cross the supply limit, so power is worked out again each time.
    m_supply[static_cast<int>(supply)] = level;
    UpdatePower();
}

void NandController::PinLevelSet(std::uint32_t pin, std::uint32_t level) {
    m_pins[pin] = level;
    // Write protect has to be passed on to the chips, which UpdatePower does; chip enable only
    // affects which sockets take cycles. Other pins are just stored.
    if (pin == kPinWp) UpdatePower();
    if (pin == kPinCe) Refresh();
}

// Pin modes have no effect on this controller; it works from levels alone.
void NandController::PinModeSet(std::uint32_t, std::uint32_t, std::uint32_t) {}

void NandController::SocketPowerEnable(bool on) {
    m_socket_power = on;
    UpdatePower();
}

void NandController::NandPinsRegister(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t ale,
                                      std::uint32_t cle) {
    m_ale_pin = ale;
    m_cle_pin = cle;
}

// ---------------------------------------------------------------- faults

void NandController::InjectRegisterFault(std::uint32_t addr, std::uint32_t stuckMask, std::uint32_t stuckValue) {
    // ReadReg looks faults up by exact offset, so addr must be the register's own aligned address.
    // A second fault on the same register replaces the first.
    m_reg_faults[addr - kCtrlBase] = {stuckMask, stuckValue};
}

void NandController::InjectRamFault(std::uint32_t addr, std::uint32_t stuckMask, std::uint32_t stuckValue) {
    // Both views of the page RAM lead to the same word: 0xFA824010 becomes offset 0x8010, index
    // 0x2004.
    std::uint32_t off = addr - kMsPageRamWindow < kPageRamBytes ? kPageRamOffset + (addr - kMsPageRamWindow)
                                                                : addr - kCtrlRamBase;
    m_ram_faults[RamIndex(off)] = {stuckMask, stuckValue};
}

void NandController::InjectRamAddressFault(std::uint32_t lineMask) { m_ram_addr_fault = lineMask; }

// Emptying the fault tables also lets the stream and block calls use their direct paths again.
void NandController::ClearInjectedFaults() {
    m_reg_faults.clear();
    m_ram_faults.clear();
    m_ram_addr_fault = 0;
}

}  // namespace plat
