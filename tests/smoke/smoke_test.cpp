/*
 * Maps a one-value device onto the bus and checks that the register access functions reach it and
 * that an unmapped address throws.
 */
#include <gtest/gtest.h>

#include "RegAccess.h"
#include "board/Bus.h"

namespace {

class Latch : public plat::BusDevice {
public:
    std::uint32_t Read(std::uint32_t, unsigned) override { return value; }
    void Write(std::uint32_t, std::uint32_t v, unsigned) override { value = v; }
    std::uint32_t value = 0;
};

TEST(RegAccess, ReachesTheMappedDeviceAndFaultsElsewhere) {
    Latch dev;
    plat::BusMap(0x1000, 0x10, &dev);
    // The latch ignores addresses, so a write at 0x1004 reads back at 0x1008.
    RegWrite16(0x1004, 0xBEEF);
    EXPECT_EQ(RegRead16(0x1008), 0xBEEF);
    EXPECT_THROW(RegRead16(0x2000), plat::BusFault);
    plat::BusUnmap(&dev);
}

}  // namespace
