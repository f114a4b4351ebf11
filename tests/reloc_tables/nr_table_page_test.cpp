// NrTablePage: the replacement count in both directions, and the table
// region it writes and keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "schemes/reloc/shared/NrTablePage.h"

namespace {

using List = std::vector<BadBlockMgr::BadBlkTable>;

List Of(const std::vector<u32>& blocks) {
    List l;
    for (u32 b : blocks) l.push_back({b, 0});
    return l;
}

std::vector<u32> Replacements(const List& l, const NrTablePage::Area& a) {
    std::vector<u32> out;
    for (u32 j = 0; j < l.size(); ++j) out.push_back(NrTablePage::Replacement(l.data(), u32(l.size()), j, a));
    return out;
}

TEST(NrTablePageReplacement, CountsPastEveryListedBlock) {
    struct Case {
        std::vector<u32> bad;
        NrTablePage::Area area;
        std::vector<u32> want;
    } cases[] = {
        {{5, 1023}, {1024, 16, 0, true}, {1022, 1021}},
        {{10, 20, 1010}, {1024, 16, 0, true}, {1023, 1022, 1021}},
        {{100, 1022, 1023}, {1024, 16, 0, true}, {1021, 1020, 1019}},
        {{7, 1000, 1001}, {1024, 16, 1000, false}, {1002, 1003, 1004}},
        // Entries at or past E take their place in the count as well.
        {{3, 1029, 1040}, {1030, 16, 0, true}, {1028, 1027, 1026}},
        // Below block 0 the count wraps: at or past any chip's end.
        {{0, 1}, {1, 1, 0, true}, {0xFFFFFFFFu, 0xFFFFFFFEu}},
        // Above the last block number the count stops there, never at 0.
        {{5, 6, 7}, {1024, 20, 0xFFFFFFFEu, false}, {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    for (const auto& c : cases) EXPECT_EQ(Replacements(Of(c.bad), c.area), c.want) << c.bad.size();
}

TEST(NrTablePageWrite, RegionAndRefusals) {
    const List l = Of({5, 1023});
    const u32 repl[2] = {1022, 1021};
    std::vector<u8> page(80, 0);
    ASSERT_TRUE(NrTablePage::Write(page.data(), 80, l.data(), repl, 2, {1024, 16, 0, true}, 1));
    const std::vector<u8> head = {0x4E, 0x52, 2, 0, 5, 0, 0xFE, 0x03, 0xFF, 0x03, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    EXPECT_TRUE(std::all_of(page.begin() + 12, page.end(), [](u8 b) { return b == 0xFF; }));

    // Merge keeps the region (68 bytes for R = 16) and takes the rest.
    const std::vector<u8> image(80, 0x11);
    NrTablePage::Merge(page.data(), image.data(), 16, 80);
    EXPECT_EQ(page[67], 0xFF);
    EXPECT_EQ(page[68], 0x11);
    EXPECT_EQ(page[0], 0x4E);

    // No format for 4-byte words, no room for R entries, or more entries
    // than R: the page is all FF.
    EXPECT_FALSE(NrTablePage::Write(page.data(), 80, l.data(), repl, 2, {1024, 16, 0, true}, 4));
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](u8 b) { return b == 0xFF; }));
    EXPECT_FALSE(NrTablePage::Write(page.data(), 64, l.data(), repl, 2, {1024, 16, 0, true}, 1));
    EXPECT_FALSE(NrTablePage::Write(page.data(), 80, l.data(), repl, 2, {1024, 1, 0, true}, 1));
}

}  // namespace
