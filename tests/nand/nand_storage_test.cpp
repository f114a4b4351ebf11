#include <gtest/gtest.h>

#include <memory>

#include "nand/ChipDriver.h"
#include "nand/NandChip.h"
#include "nand/PageStore.h"

using nandtest::ChipDriver;
using nandtest::Pattern;
using plat::NandChip;
using plat::PageStore;

TEST(NandStorage, FourErasedChipsCostAlmostNothing) {
    auto store = std::make_shared<PageStore>();
    std::size_t total = 0;
    for (int d = 0; d < 4; ++d) {
        NandChip chip({}, static_cast<std::uint64_t>(d), store);
        EXPECT_EQ(chip.StoredPages(), 0u);
        EXPECT_EQ(chip.AllocatedBlocks(), 0u);
        total += chip.FootprintBytes();
    }
    EXPECT_EQ(store->LivePages(), 0u);
    EXPECT_LT(total, 128u * 1024u);  // against 4 x 132 MiB of array
}

TEST(NandStorage, IdenticalPagesOnSeveralSocketsShareStorage) {
    auto store = std::make_shared<PageStore>();
    std::vector<std::unique_ptr<NandChip>> chips;
    for (int d = 0; d < 4; ++d) chips.push_back(std::make_unique<NandChip>(plat::NandChipConfig{}, d, store));
    for (auto& c : chips) {
        ChipDriver bus(*c);
        for (std::uint32_t p = 0; p < 8; ++p) bus.Program(3, p, Pattern(static_cast<std::uint8_t>(p)));
    }
    EXPECT_EQ(store->LivePages(), 8u);

    // Copy on write: programming one socket's page again gives it its own copy.
    ChipDriver bus0(*chips[0]);
    bus0.Program(3, 0, std::vector<std::uint8_t>(plat::NandGeometry::kPageBytes, 0x0F));
    EXPECT_EQ(store->LivePages(), 9u);
    EXPECT_EQ(chips[1]->PageBytes(3, 0), Pattern(0));

    // Erasing drops the pages that no chip holds any more.
    for (auto& c : chips) ChipDriver(*c).Erase(3);
    EXPECT_EQ(store->LivePages(), 0u);
}

TEST(NandStorage, AllFFPagesAreNotStored) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(5, 5, std::vector<std::uint8_t>(plat::NandGeometry::kPageBytes, 0xFF));
    EXPECT_EQ(chip.StoredPages(), 0u);
    EXPECT_EQ(chip.PageProgramCount(5, 5), 1u);  // still a program of the page
}

// A read lets the page register show the stored page itself; a bit flip in
// the read must change only that socket's register, never the page another
// socket shares or the array it came from.
TEST(NandStorage, ReadFlipsChangeOnlyTheReadersRegister) {
    auto store = std::make_shared<PageStore>();
    plat::NandChipConfig flipping;
    flipping.bitFlips = {{3, 0, 1, 10, 0, 1}};  // block 3 page 0, bit 0 of byte 10, every read
    NandChip a(flipping, 1, store), b({}, 2, store);
    ChipDriver busA(a), busB(b);
    busA.Program(3, 0, Pattern(1));
    busB.Program(3, 0, Pattern(1));
    ASSERT_EQ(store->LivePages(), 1u);

    std::vector<std::uint8_t> flipped = Pattern(1);
    flipped[10] ^= 0x01;
    EXPECT_EQ(busA.ReadPage(3, 0, 0, plat::NandGeometry::kPageBytes), flipped);
    EXPECT_EQ(busB.ReadPage(3, 0, 0, plat::NandGeometry::kPageBytes), Pattern(1));
    EXPECT_EQ(a.PageBytes(3, 0), Pattern(1));

    // Erasing the block after a read leaves what the register shows.
    busB.Cmd(0x00);
    busB.Address(0, 3, 0);
    busB.Cmd(0x30);
    busB.WaitReady();
    busB.Cmd(0x00);  // back to data output
    busB.Erase(3);
    EXPECT_EQ(store->LivePages(), 1u);  // a's copy
    EXPECT_TRUE(b.PageErased(3, 0));
}

TEST(NandStorage, ReservedRoomHoldsNoPagesAndIsUsedFirst) {
    auto store = std::make_shared<PageStore>();
    store->Reserve(2000);
    EXPECT_EQ(store->LivePages(), 0u);
    NandChip chip({}, 1, store);
    ChipDriver bus(chip);
    for (std::uint32_t p = 0; p < 64; ++p) bus.Program(9, p, Pattern(static_cast<std::uint8_t>(p + 1)));
    EXPECT_EQ(store->LivePages(), 64u);
    EXPECT_EQ(chip.PageBytes(9, 63), Pattern(64));
}
