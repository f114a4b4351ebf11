// The programmer's NAND-controller FPGA: four socket buses driven together,
// its register block at B (kCtrlBase), the block RAM behind the RAM windows
// and the mass-storage unit at its fixed addresses (platform/controller/
// AddressMap.h). docs/simulator.md gives the register map and the cycle rules.
//
// A socket takes a bus cycle only when it is in the active mask (host
// register 6, bits 12-15), its chip enable is low and it is powered; a socket
// that takes no cycle (or holds no chip) reads the data-line idle level.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/Bus.h"
#include "controller/ProgrammerClock.h"
#include "controller/SocketPins.h"

namespace plat {

class NandChip;
class PageStateMachine;
class MassStorageLoader;

// A use of the controller that the real one would punish (lost or corrupted
// data), raised in strict mode (NandController::SetStrict).
class SimulatorError : public BusFault {
public:
    explicit SimulatorError(const std::string& what) : BusFault(what) {}
};

// The variant as its version register (host register 12) shows it: low 16
// bits version, bits 24-31 revision.
struct ControllerVariant {
    std::uint16_t version = 0x0008;  // standard controller
    std::uint8_t revision = 0;
};

class NandController : public BusDevice, public SocketPins {
public:
    explicit NandController(const ControllerVariant& variant = {});
    ~NandController() override;
    NandController(const NandController&) = delete;
    NandController& operator=(const NandController&) = delete;

    // dut 0..3; a null chip is an empty socket. The chip's cycle time
    // (NandChipConfig::timing) is read here, for the time of its cycles.
    void AttachChip(int dut, NandChip* chip);
    NandChip* Chip(int dut) const;

    // Maps the register block, RAM windows and mass-storage unit on the bus
    // (BusMap); the destructor unmaps.
    void MapOnBus();

    // ---- BusDevice ----
    std::uint32_t Read(std::uint32_t addr, unsigned bytes) override;
    void Write(std::uint32_t addr, std::uint32_t value, unsigned bytes) override;
    void WriteStream8(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) override;
    void WriteStream16(std::uint32_t addr, const std::uint16_t* src, std::uint32_t n) override;
    void WriteBlock32(std::uint32_t addr, const std::uint32_t* src, std::uint32_t n) override;
    void ReadBlock32(std::uint32_t addr, std::uint32_t* dst, std::uint32_t n) override;
    void WriteBytes(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) override;

    // Served at once when the registers are the controller's own compare
    // register and DUT data registers (each chip clocks out its bytes in one
    // burst); otherwise the single cycles.
    std::uint16_t CompareStream8(const CompareRegs& regs, const std::uint8_t* expected, std::uint32_t n,
                                 CompareObserver* observer) override;
    std::uint16_t CompareStream16(const CompareRegs& regs, const std::uint16_t* expected, std::uint32_t n,
                                  CompareObserver* observer) override;
    // The same with the controller's own registers behind the port.
    std::uint16_t CompareStream8(std::uint32_t port, const std::uint8_t* expected, std::uint32_t n,
                                 CompareObserver* observer);
    std::uint16_t CompareStream16(std::uint32_t port, const std::uint16_t* expected, std::uint32_t n,
                                  CompareObserver* observer);

    // ---- SocketPins ----
    void SupplySet(Supply supply, std::uint16_t level, bool flag) override;
    void PinLevelSet(std::uint32_t pin, std::uint32_t level) override;
    void PinModeSet(std::uint32_t pin, std::uint32_t mode, std::uint32_t idleLevel) override;
    void SocketPowerEnable(bool on) override;
    void NandPinsRegister(std::uint32_t count, std::uint32_t we, std::uint32_t oe, std::uint32_t ale,
                          std::uint32_t cle) override;

    // ---- fault injection (none by default) ----
    // Bits of stuckMask in the register at addr read as in stuckValue,
    // whatever was written (a register or port address of the block).
    void InjectRegisterFault(std::uint32_t addr, std::uint32_t stuckMask, std::uint32_t stuckValue);
    // The same for the RAM word at addr (any RAM window address).
    void InjectRamFault(std::uint32_t addr, std::uint32_t stuckMask, std::uint32_t stuckValue);
    // A broken RAM address line: byte-address bits in lineMask are ignored,
    // so words that differ only there alias.
    void InjectRamAddressFault(std::uint32_t lineMask);
    void ClearInjectedFaults();

    // ---- inspection ----
    std::uint32_t HostReg(std::uint32_t id) const;
    std::uint16_t IdleLevel() const { return m_idle; }
    bool SocketTakesCycle(int dut) const;
    bool SocketPowered() const;
    // Bus cycles the controller ran (a gang cycle counts once) and, per DUT,
    // cycles an active socket missed (empty, deselected or unpowered).
    std::uint64_t BusCycles() const { return m_cycles; }
    std::uint64_t MissedCycles(int dut) const;
    // Cycles with CLE and ALE both high (no chip takes them).
    std::uint64_t ProtocolErrors() const { return m_protocol_errors; }
    // The programmer's time so far (controller/ProgrammerClock.h).
    const ProgrammerClock& Clock() const { return m_clock; }
    // Data cycles the processor drove through the ports (data writes, port
    // reads, compare elements): the page data the step-by-step path moves.
    std::uint64_t PortDataCycles() const { return m_port_data; }
    // State-machine starts the controller could not carry out (the pins were
    // not switched to the machine) and loads with no stream behind them; each
    // is answered as failed, never as a success.
    std::uint64_t UnmodeledStarts() const;
    std::uint32_t PinLevel(std::uint32_t pin) const;
    std::uint16_t SupplyLevel(Supply s) const { return m_supply[static_cast<int>(s)]; }
    std::uint32_t AleMask() const;
    std::uint32_t CleMask() const;

    // The page state machine and the mass-storage loader (platform/
    // controller/PageStateMachine.h, MassStorageLoader.h).
    PageStateMachine& StateMachine() { return *m_sm; }
    const PageStateMachine& StateMachine() const { return *m_sm; }
    MassStorageLoader& Loader() { return *m_loader; }

    // Uses a real controller would punish (docs/simulator.md), in order;
    // strict mode also raises SimulatorError at each.
    const std::vector<std::string>& SimulatorErrors() const { return m_sim_errors; }
    void SetStrict(bool on) { m_strict = on; }
    bool Strict() const { return m_strict; }

private:
    friend class PageStateMachine;
    friend class MassStorageLoader;

    void SimulatorFault(const std::string& what);
    struct Stuck {
        std::uint32_t mask;
        std::uint32_t value;
    };

    std::uint32_t ReadReg(std::uint32_t off) const;
    void WriteReg(std::uint32_t off, std::uint32_t value);
    std::uint32_t RegWidthMask(std::uint32_t off) const;
    std::uint32_t Stored(std::uint32_t off) const { return m_regs[off / 4]; }
    std::uint32_t RamIndex(std::uint32_t addr) const;
    std::uint32_t RamRead(std::uint32_t addr, unsigned bytes) const;
    void RamWrite(std::uint32_t addr, std::uint32_t value, unsigned bytes);
    std::uint32_t MsRead(std::uint32_t addr) const;
    void MsWrite(std::uint32_t addr, std::uint32_t value);

    // Bus cycles.
    // Which sockets are active and which take cycles, kept up to date by
    // Refresh on every change of the registers, pins and power they follow
    // (the gang port is the hot path: it does not recompute them).
    std::uint8_t ActiveMask() const { return m_active; }
    std::uint8_t TakingMask() const { return m_taking; }
    void Refresh();
    bool ChipEnableLow(int dut) const;
    void PortWrite(std::uint8_t socketMask, std::uint16_t value);
    // Time of processor port cycles on the sockets of `taking`: when the
    // first can start (the processor, those buses and the chips no longer
    // busy allow it), and the end of n of them from start, with
    // otherAccesses accesses between them (the end is returned).
    std::uint64_t PortCycleStart(std::uint8_t taking) const;
    std::uint64_t PortCyclesDone(std::uint8_t taking, std::uint64_t start, std::uint64_t n,
                                 std::uint64_t otherAccesses = 0);
    // A command cycle on the sockets of `taking` ended at `end`: the array
    // operations it started run from there.
    void NoteArrayStarts(std::uint8_t taking, std::uint64_t end);
    // The longest cycle time of the chips in mask (picoseconds).
    std::uint64_t ChipCyclePs(std::uint8_t mask) const;
    std::uint16_t GangRead();
    std::uint16_t SingleRead();
    std::uint16_t Expected(int dut) const;
    std::uint16_t CompareMask() const { return static_cast<std::uint16_t>(ReadReg(kCompareMaskOff)); }
    void UpdatePower();
    static constexpr std::uint32_t HostOff(std::uint32_t id) { return 0x300u + 4u * id; }

    template <typename T>
    std::uint16_t CompareStream(const CompareRegs& regs, const T* expected, std::uint32_t n, CompareObserver* observer);
    static CompareRegs OwnRegs(std::uint32_t port);

    static constexpr std::uint32_t kRegFileBytes = 0x400;
    static constexpr std::uint32_t kSingleOff = 0x400;
    static constexpr std::uint32_t kGangOff = 0x404;
    static constexpr std::uint32_t kCompareOff = 0x408;
    static constexpr std::uint32_t kCompareMaskOff = 0x40C;

    ControllerVariant m_variant;
    std::array<NandChip*, 4> m_chips{};
    bool m_mapped = false;

    std::array<std::uint32_t, kRegFileBytes / 4> m_regs{};
    std::uint16_t m_compare = 0;
    std::uint16_t m_compare_mask = 0;
    std::vector<std::uint32_t> m_ram;
    std::array<std::uint32_t, 0x100 / 4> m_ms{};

    std::unique_ptr<PageStateMachine> m_sm;
    std::unique_ptr<MassStorageLoader> m_loader;
    std::vector<std::string> m_sim_errors;
    bool m_strict = false;

    std::uint8_t m_active = 0;
    std::uint8_t m_taking = 0;
    std::uint16_t m_idle = 0xFFFF;
    bool m_socket_power = true;
    std::array<std::uint16_t, 3> m_supply{{330, 0, 0}};
    std::map<std::uint32_t, std::uint32_t> m_pins;
    std::uint32_t m_ale_pin = 165;
    std::uint32_t m_cle_pin = 164;

    std::map<std::uint32_t, Stuck> m_reg_faults;  // by register offset
    std::map<std::uint32_t, Stuck> m_ram_faults;  // by RAM word index
    std::uint32_t m_ram_addr_fault = 0;

    std::uint64_t m_cycles = 0;
    ProgrammerClock m_clock;
    std::array<std::uint64_t, 4> m_cycle_ps{};  // each chip's cycle time, read when it is attached
    std::uint8_t m_cycle_mask = 0;              // the sockets of the last port cycle
    std::uint64_t m_cycle_mask_ps = 0;          // and the longest of their cycle times
    std::uint64_t m_port_data = 0;
    std::array<std::uint64_t, 4> m_missed{};
    std::uint64_t m_protocol_errors = 0;
    std::uint64_t m_unloaded_starts = 0;

    // Compare-stream buffers, kept to spare an allocation per page.
    std::array<std::vector<std::uint8_t>, 4> m_lines;
    std::vector<std::uint8_t> m_idle_line;
};

}  // namespace plat
