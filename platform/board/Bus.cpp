/*
 * Routes each bus address to the device mapped there and supplies the bulk operations a device
 * inherits when it has no faster form. Those defaults reduce to the virtual single Read and Write,
 * so implementing these two is enough for a working device. The mapping list, IMMR value and
 * interrupt mask are process-wide state shared by all callers.
 */
#include "board/Bus.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace plat {

// Every byte goes out zero-extended as its own 16-bit access to the same address, so n bytes cost
// n port cycles and are not packed in pairs.
void BusDevice::WriteStream8(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) Write(addr, src[i], 2);
}

void BusDevice::WriteStream16(std::uint32_t addr, const std::uint16_t* src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) Write(addr, src[i], 2);
}

void BusDevice::WriteBlock32(std::uint32_t addr, const std::uint32_t* src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) Write(addr + 4 * i, src[i], 4);
}

void BusDevice::WriteBytes(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) Write(addr + i, src[i], 1);
}

void BusDevice::ReadBlock32(std::uint32_t addr, std::uint32_t* dst, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = Read(addr + 4 * i, 4);
}

namespace {

template <typename T>
std::uint16_t CompareCycles(BusDevice& port, const CompareRegs& regs, const T* expected, std::uint32_t n,
                            CompareObserver* observer) {
    // The compare register may lie on another device than the port, so it is looked up by address.
    BusDevice* compare = BusResolve(regs.compare);
    std::uint16_t acc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        compare->Write(regs.compare, expected[i], 2);
        const auto flags = static_cast<std::uint16_t>(port.Read(regs.port, 2));
        acc = static_cast<std::uint16_t>(acc | flags);
        // The flags are already in the accumulator here, so skipping the report never changes the
        // result.
        if (!flags || !observer) continue;
        std::uint16_t words[4];
        for (int d = 0; d < 4; ++d) words[d] = static_cast<std::uint16_t>(BusResolve(regs.dutData[d])->Read(regs.dutData[d], 2));
        observer->Mismatch(i, flags, static_cast<std::uint16_t>(compare->Read(regs.compare, 2)), words);
    }
    return acc;
}

}  // namespace

std::uint16_t BusDevice::CompareStream8(const CompareRegs& regs, const std::uint8_t* expected, std::uint32_t n,
                                        CompareObserver* observer) {
    return CompareCycles(*this, regs, expected, n, observer);
}

std::uint16_t BusDevice::CompareStream16(const CompareRegs& regs, const std::uint16_t* expected, std::uint32_t n,
                                         CompareObserver* observer) {
    return CompareCycles(*this, regs, expected, n, observer);
}

namespace {

struct Mapping {
    std::uint32_t base;
    std::uint32_t size;
    BusDevice* dev;
};

std::vector<Mapping>& Mappings() {
    // Built on the first call, so a device constructed during static initialisation can already
    // map itself. The pointers are not owned.
    static std::vector<Mapping> maps;
    return maps;
}

std::uint32_t g_immr = 0xFA200000u;
bool g_masked = false;
std::uint64_t g_mask_count = 0;

}  // namespace

void BusMap(std::uint32_t base, std::uint32_t size, BusDevice* dev) {
    Mappings().push_back({base, size, dev});
}

void BusUnmap(BusDevice* dev) {
    auto& maps = Mappings();
    maps.erase(std::remove_if(maps.begin(), maps.end(), [dev](const Mapping& m) { return m.dev == dev; }),
               maps.end());
}

BusDevice* BusResolve(std::uint32_t addr) {
    const auto& maps = Mappings();
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        // Unsigned subtraction makes one test cover both ends: with base 0xFA200000, address
        // 0xFA1FFFFF gives 0xFFFFFFFF, which is not below the size.
        if (addr - it->base < it->size) return it->dev;
    }
    char text[64];
    std::snprintf(text, sizeof text, "bus error at address 0x%08X", static_cast<unsigned>(addr));
    throw BusFault(text);
}

std::uint32_t BoardImmrRead() { return g_immr; }
void BoardImmrSet(std::uint32_t value) { g_immr = value; }

// Pairs nest because the caller keeps the earlier state: an inner mask returns true, and restoring
// that leaves interrupts masked until the outer restore.
bool BoardInterruptsMask() {
    bool was = g_masked;
    g_masked = true;
    ++g_mask_count;
    return was;
}

void BoardInterruptsRestore(bool wasMasked) { g_masked = wasMasked; }
std::uint64_t BoardInterruptMaskCount() { return g_mask_count; }

}  // namespace plat
