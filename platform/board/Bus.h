// The controller board's bus as the register-access layer reaches it: every
// address the module reads or writes (processor registers, controller
// registers, ports and block-RAM windows) belongs to one device mapped here.
//
// A device sees one call per bus access. The stream and block operations are
// the same accesses in bulk: a device may serve them faster, but the effect
// must equal the loop of single accesses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

// Told of each element of a bulk compare whose mismatch flags are nonzero, in
// element order: its index, its flags, the compare value and the four words
// the DUTs put on the bus (what reads of the per-DUT data registers give).
// It must not run bus cycles itself: the chips have clocked out the whole
// stream when it is told.
class CompareObserver {
public:
    virtual ~CompareObserver() = default;
    virtual void Mismatch(std::uint32_t index, std::uint16_t flags, std::uint16_t expected,
                          const std::uint16_t dutWords[4]) = 0;
};

// The registers of one bulk compare: the gang port, the compare-value
// register and the four per-DUT data registers.
struct CompareRegs {
    std::uint32_t port;
    std::uint32_t compare;
    std::uint32_t dutData[4];
};

class BusDevice {
public:
    virtual ~BusDevice() = default;
    // bytes is 1, 2 or 4; the value is zero-extended.
    virtual std::uint32_t Read(std::uint32_t addr, unsigned bytes) = 0;
    virtual void Write(std::uint32_t addr, std::uint32_t value, unsigned bytes) = 0;

    // n 16-bit writes to one port address, each carrying the next element.
    virtual void WriteStream8(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n);
    virtual void WriteStream16(std::uint32_t addr, const std::uint16_t* src, std::uint32_t n);
    // n 32-bit accesses at consecutive word addresses.
    virtual void WriteBlock32(std::uint32_t addr, const std::uint32_t* src, std::uint32_t n);
    virtual void ReadBlock32(std::uint32_t addr, std::uint32_t* dst, std::uint32_t n);
    // n byte writes at consecutive addresses: the processor's block move of
    // bytes into a RAM window, each byte landing at its own address.
    virtual void WriteBytes(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n);

    // n rounds of "write expected[i] (zero-extended) to the compare register,
    // read the port" on the device that serves the port: answers the OR of
    // the n flag words; the compare register ends holding the last element.
    // The default runs the single cycles (the registers may lie on other
    // devices); a device may serve it faster with the same effect.
    virtual std::uint16_t CompareStream8(const CompareRegs& regs, const std::uint8_t* expected, std::uint32_t n,
                                         CompareObserver* observer);
    virtual std::uint16_t CompareStream16(const CompareRegs& regs, const std::uint16_t* expected, std::uint32_t n,
                                          CompareObserver* observer);
};

// An access to an address no device answers (a bus error on the board).
class BusFault : public std::runtime_error {
public:
    explicit BusFault(const std::string& what) : std::runtime_error(what) {}
};

// Maps [base, base + size) to dev. Later mappings hide earlier ones.
void BusMap(std::uint32_t base, std::uint32_t size, BusDevice* dev);
void BusUnmap(BusDevice* dev);
// The device at addr; raises BusFault when none.
BusDevice* BusResolve(std::uint32_t addr);

// The processor's internal memory map register (IMMR).
std::uint32_t BoardImmrRead();
void BoardImmrSet(std::uint32_t value);

// External interrupt masking around timing-critical register sequences.
// Answers the previous state for the matching restore.
bool BoardInterruptsMask();
void BoardInterruptsRestore(bool wasMasked);
// How many times interrupts were masked since start (for tests).
std::uint64_t BoardInterruptMaskCount();

}  // namespace plat
