// Plain register storage on the bus: what is written is read back, one value
// per address, a narrower read seeing the low bits. Tests put it where a
// device's registers would be when only the register contents matter.
#pragma once

#include <cstdint>
#include <map>

#include "board/Bus.h"

namespace plat {

class RegisterFile : public BusDevice {
public:
    RegisterFile(std::uint32_t base, std::uint32_t size) { BusMap(base, size, this); }
    ~RegisterFile() override { BusUnmap(this); }
    RegisterFile(const RegisterFile&) = delete;
    RegisterFile& operator=(const RegisterFile&) = delete;

    std::uint32_t Read(std::uint32_t addr, unsigned bytes) override {
        const std::uint32_t v = m_regs[addr];
        return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
    }
    void Write(std::uint32_t addr, std::uint32_t value, unsigned) override { m_regs[addr] = value; }

    // The stored value at addr (0 until written).
    std::uint32_t& At(std::uint32_t addr) { return m_regs[addr]; }

private:
    std::map<std::uint32_t, std::uint32_t> m_regs;
};

}  // namespace plat
