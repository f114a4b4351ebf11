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
