/*
 * Passes register, stream and block accesses on to the bus device that plat::BusResolve finds for
 * an address. The address forms look that device up on each access, while the RegHandle forms
 * reuse the one found by RegResolve. The bulk compares leave the whole stream to the port's device
 * and wrap the caller's observer in a bridge, because the bus expects its own observer type.
 */
#include "RegAccess.h"

#include "board/Bus.h"

RegHandle RegResolve(u32 addr) { return RegHandle{plat::BusResolve(addr), addr}; }

// The last argument is the access width in bytes; the 16-bit and 8-bit reads cut the result down
// to that width.
u16 RegRead16(u32 addr) { return static_cast<u16>(plat::BusResolve(addr)->Read(addr, 2)); }
void RegWrite16(u32 addr, u16 value) { plat::BusResolve(addr)->Write(addr, value, 2); }
u32 RegRead32(u32 addr) { return plat::BusResolve(addr)->Read(addr, 4); }
void RegWrite32(u32 addr, u32 value) { plat::BusResolve(addr)->Write(addr, value, 4); }
u8 RegRead8(u32 addr) { return static_cast<u8>(plat::BusResolve(addr)->Read(addr, 1)); }
void RegWrite8(u32 addr, u8 value) { plat::BusResolve(addr)->Write(addr, value, 1); }

// The handle must already hold its device, since nothing here resolves h.dev or tests it for null.
u16 RegRead16(const RegHandle& h) { return static_cast<u16>(h.dev->Read(h.addr, 2)); }
void RegWrite16(const RegHandle& h, u16 value) { h.dev->Write(h.addr, value, 2); }
u32 RegRead32(const RegHandle& h) { return h.dev->Read(h.addr, 4); }
void RegWrite32(const RegHandle& h, u32 value) { h.dev->Write(h.addr, value, 4); }

void RegWriteStream8(const RegHandle& port, const u8* src, u32 n) { port.dev->WriteStream8(port.addr, src, n); }
void RegWriteStream16(const RegHandle& port, const u16* src, u32 n) { port.dev->WriteStream16(port.addr, src, n); }

namespace {

// The module's observer behind the bus's.
class ObserverBridge : public plat::CompareObserver {
public:
    explicit ObserverBridge(RegCompareObserver* to) : m_to(to) {}
    void Mismatch(std::uint32_t index, std::uint16_t flags, std::uint16_t expected,
                  const std::uint16_t dutWords[4]) override {
        m_to->Mismatch(index, flags, expected, dutWords);
    }

private:
    RegCompareObserver* m_to;
};

plat::CompareRegs Regs(const RegHandle& port, u32 compareReg, const u32 dutData[4]) {
    return plat::CompareRegs{port.addr, compareReg, {dutData[0], dutData[1], dutData[2], dutData[3]}};
}

}  // namespace

u16 RegCompareStream8(const RegHandle& port, u32 compareReg, const u32 dutData[4], const u8* expected, u32 n,
                      RegCompareObserver* observer) {
    // An empty compare returns before the device is called, so no mismatch is flagged and the
    // compare register is not written.
    if (!n) return 0;
    ObserverBridge bridge(observer);
    // Without an observer the device gets null rather than the bridge, whose m_to would be null
    // when Mismatch forwards through it.
    return port.dev->CompareStream8(Regs(port, compareReg, dutData), expected, n, observer ? &bridge : nullptr);
}

u16 RegCompareStream16(const RegHandle& port, u32 compareReg, const u32 dutData[4], const u16* expected, u32 n,
                       RegCompareObserver* observer) {
    if (!n) return 0;
    ObserverBridge bridge(observer);
    return port.dev->CompareStream16(Regs(port, compareReg, dutData), expected, n, observer ? &bridge : nullptr);
}

void RegWriteBlock32(u32 addr, const u32* src, u32 n) {
    // With n = 0 the address is not even resolved, so it need not belong to a device.
    if (n) plat::BusResolve(addr)->WriteBlock32(addr, src, n);
}

void RegWriteBytes(u32 addr, const u8* src, u32 n) {
    if (n) plat::BusResolve(addr)->WriteBytes(addr, src, n);
}

void RegReadBlock32(u32 addr, u32* dst, u32 n) {
    if (n) plat::BusResolve(addr)->ReadBlock32(addr, dst, n);
}

u32 RegImmrRead() { return plat::BoardImmrRead(); }

// Masking lasts as long as the object, so it has to be a named local; an unnamed temporary would
// restore the interrupts at the end of its own statement.
IntLock::IntLock() : m_was(plat::BoardInterruptsMask()) {}
IntLock::~IntLock() { plat::BoardInterruptsRestore(m_was); }
