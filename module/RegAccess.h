// The module's only way to the controller board: 16- and 32-bit register
// reads and writes by bus address, data bursts to one port, block moves to
// and from block-RAM windows, the processor's IMMR and interrupt masking.
//
// On the board each access is a volatile load or store; in this build it is
// dispatched to the simulated board and controller. Hot loops resolve an
// address to a RegHandle once and access through it.
#pragma once

#include "include/Types.h"

namespace plat {
class BusDevice;
}

struct RegHandle {
    plat::BusDevice* dev;
    u32 addr;
};

RegHandle RegResolve(u32 addr);

u16 RegRead16(u32 addr);
void RegWrite16(u32 addr, u16 value);
u32 RegRead32(u32 addr);
void RegWrite32(u32 addr, u32 value);
u8 RegRead8(u32 addr);
void RegWrite8(u32 addr, u8 value);

u16 RegRead16(const RegHandle& h);
void RegWrite16(const RegHandle& h, u16 value);
u32 RegRead32(const RegHandle& h);
void RegWrite32(const RegHandle& h, u32 value);

// Read-modify-write helpers.
inline void RegSet16(u32 addr, u16 bits) { RegWrite16(addr, static_cast<u16>(RegRead16(addr) | bits)); }
inline void RegClear16(u32 addr, u16 bits) { RegWrite16(addr, static_cast<u16>(RegRead16(addr) & ~bits)); }
inline void RegSet32(u32 addr, u32 bits) { RegWrite32(addr, RegRead32(addr) | bits); }
inline void RegClear32(u32 addr, u32 bits) { RegWrite32(addr, RegRead32(addr) & ~bits); }

// n 16-bit writes to one port, each carrying the next byte (zero-extended)
// or the next 16-bit element of src.
void RegWriteStream8(const RegHandle& port, const u8* src, u32 n);
void RegWriteStream16(const RegHandle& port, const u16* src, u32 n);
// Told of each element of a bulk compare whose mismatch flags are nonzero,
// in element order: its index, its flags, the compare value and the four
// words the DUTs put on the bus (what reads of the per-DUT data registers
// give). It must not access registers itself.
class RegCompareObserver {
public:
    virtual ~RegCompareObserver() = default;
    virtual void Mismatch(u32 index, u16 flags, u16 expected, const u16 dutWords[4]) = 0;
};

// The effect of n rounds of "write expected[i] (zero-extended) to
// compareReg, read the gang port": the OR of the n flag words (bit d: DUT d+1
// differed); the compare register ends holding the last element. dutData
// are the four per-DUT data registers the observer's words come from. The
// controller may serve the whole stream at once.
u16 RegCompareStream8(const RegHandle& port, u32 compareReg, const u32 dutData[4], const u8* expected, u32 n,
                      RegCompareObserver* observer);
u16 RegCompareStream16(const RegHandle& port, u32 compareReg, const u32 dutData[4], const u16* expected, u32 n,
                       RegCompareObserver* observer);

// n 32-bit words to or from consecutive addresses starting at addr.
void RegWriteBlock32(u32 addr, const u32* src, u32 n);
void RegReadBlock32(u32 addr, u32* dst, u32 n);
// n bytes to consecutive byte addresses starting at addr (a RAM window).
void RegWriteBytes(u32 addr, const u8* src, u32 n);

// The processor's internal memory map register.
u32 RegImmrRead();

// Masks external interrupts for the life of the object.
class IntLock {
public:
    IntLock();
    ~IntLock();
    IntLock(const IntLock&) = delete;
    IntLock& operator=(const IntLock&) = delete;

private:
    bool m_was;
};
