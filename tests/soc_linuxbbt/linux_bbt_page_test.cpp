// The Linux-style table page of the SoC schemes: map encoding in both
// placements, the signatures with their Reed-Solomon codes, the read-back
// rule, the i.MX51 form and the bounds of every write.
#include <gtest/gtest.h>

#include <vector>

#include "ecc/Imx51BchSpare.h"
#include "schemes/shared/LinuxBbtPage.h"

namespace {

using soc::LinuxBbtPage;
using Bytes = std::vector<u8>;
using List = std::vector<BadBlockMgr::BadBlkTable>;

constexpr u32 kPage = 2112;

List Of(std::initializer_list<u32> blocks) {
    List l;
    for (u32 b : blocks) l.push_back({b, 0});
    return l;
}

Bytes Slice(const Bytes& b, u32 from, u32 n) { return Bytes(b.begin() + from, b.begin() + from + n); }

Bytes Sectored(LinuxBbtPage::Copy c, const List& list, u32 devBlocks = 1024, bool swap = false) {
    Bytes page(kPage, 0x00);
    EXPECT_TRUE(LinuxBbtPage::ComposeSectored(page.data(), kPage, c, list.data(), static_cast<u32>(list.size()),
                                              devBlocks, swap));
    return page;
}

TEST(SocLinuxBbtPage, EmptyTableCarriesSignatureAndItsCode) {
    struct Case {
        LinuxBbtPage::Copy copy;
        Bytes sector0Spare;
    };
    const Case cases[] = {
        {LinuxBbtPage::MAIN,
         {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {LinuxBbtPage::MIRROR,
         {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
    };
    for (const Case& c : cases) {
        const Bytes page = Sectored(c.copy, {});
        EXPECT_EQ(Slice(page, 0, 512), Bytes(512, 0xFF));
        EXPECT_EQ(Slice(page, 512, 16), c.sector0Spare);
        // The other sectors are erased, and so is their code.
        EXPECT_EQ(Slice(page, 528, kPage - 528), Bytes(kPage - 528, 0xFF));
    }
}

TEST(SocLinuxBbtPage, BadBlocksClearTheirPairs) {
    struct Case {
        u32 block;
        u32 offset;  // page offset of its map byte, sectored
        u8 value;
    };
    const Case cases[] = {
        {0, 0, 0xFC}, {1, 0, 0xF3}, {2, 0, 0xCF}, {3, 0, 0x3F}, {1023, 255, 0x3F}, {2049, 528, 0xF3}, {4095, 1039, 0x3F},
    };
    for (const Case& c : cases) {
        const Bytes page = Sectored(LinuxBbtPage::MAIN, Of({c.block}), 4096);
        EXPECT_EQ(page[c.offset], c.value) << c.block;
        u32 changed = 0;
        for (u32 i = 0; i < 512; ++i) changed += page[i] != 0xFF;
        for (u32 i = 528; i < 1040; ++i) changed += page[i] != 0xFF;
        EXPECT_EQ(changed, 1u) << c.block;
    }
    // Blocks 2 and 3 make map byte 0 0x0F, and the code follows the map.
    const Bytes two = Sectored(LinuxBbtPage::MAIN, Of({2, 3}));
    EXPECT_EQ(two[0], 0x0F);
    u8 code[9];
    LinuxBbtPage::RsCode(two.data(), code);
    EXPECT_EQ(Slice(two, 519, 9), Bytes(code, code + 9));
    EXPECT_NE(Slice(two, 519, 9), Slice(Sectored(LinuxBbtPage::MAIN, {}), 519, 9));
    // A map that reaches past block 2,047 changes sector 1's code too.
    const Bytes far = Sectored(LinuxBbtPage::MAIN, Of({3000}), 4096);
    EXPECT_NE(Slice(far, 1047, 9), Bytes(9, 0xFF));
    LinuxBbtPage::RsCode(far.data() + 528, code);
    EXPECT_EQ(Slice(far, 1047, 9), Bytes(code, code + 9));
}

TEST(SocLinuxBbtPage, SwappedPageIsCodedAsSwapped) {
    const Bytes page = Sectored(LinuxBbtPage::MAIN, Of({0}), 1024, true);
    EXPECT_EQ(page[0], 0xFF);
    EXPECT_EQ(page[1], 0xFC);
    EXPECT_EQ(Slice(page, 512, 7), (Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF}));
    u8 code[9];
    LinuxBbtPage::RsCode(page.data(), code);
    EXPECT_EQ(Slice(page, 519, 9), Bytes(code, code + 9));
}

TEST(SocLinuxBbtPage, ListEntriesOutsideTheMapAreLeftOut) {
    Bytes page(600, 0xFF);
    const List l = Of({5, 2047, 2048, 70000, 0xFFFFFFFF});
    // Linear map of 512 bytes: 2048 and 70000 do not fit, 0xFFFFFFFF is no
    // device block.
    EXPECT_EQ(LinuxBbtPage::MarkList(page.data(), 600, LinuxBbtPage::LINEAR, 512, l.data(), 5, 80000), 2u);
    EXPECT_EQ(page[1], 0xF3);
    EXPECT_EQ(page[511], 0x3F);
    EXPECT_EQ(Slice(page, 512, 88), Bytes(88, 0xFF));
    // A page shorter than the map bounds it as well.
    Bytes small(4, 0xFF);
    EXPECT_FALSE(LinuxBbtPage::MarkBad(small.data(), 4, LinuxBbtPage::LINEAR, 512, 16));
    EXPECT_EQ(small, Bytes(4, 0xFF));
    Bytes tiny(527, 0xAA);
    EXPECT_FALSE(LinuxBbtPage::ComposeSectored(tiny.data(), 527, LinuxBbtPage::MAIN, nullptr, 0, 1024, false));
    EXPECT_EQ(tiny, Bytes(527, 0xAA));
}

TEST(SocLinuxBbtPage, ReadBack) {
    struct Case {
        const char* what;
        u8 value;
        std::vector<u32> bad;
    };
    const Case cases[] = {
        {"pairs 01 are not bad", 0x55, {}},
        {"pairs 10 are not bad", 0xAA, {}},
        {"all four", 0x00, {8, 9, 10, 11}},
        {"one", 0xCF, {10}},
    };
    for (const Case& c : cases) {
        Bytes page(kPage, 0xFF);
        page[2] = c.value;
        std::vector<u8> info(1024, 0);
        const auto r = LinuxBbtPage::ReadMap(page.data(), kPage, LinuxBbtPage::SECTORED, 2048, 1024, 1023,
                                             info.data(), 0x4);
        EXPECT_EQ(r.marked, c.bad.size()) << c.what;
        for (u32 b : c.bad) EXPECT_EQ(info[b], 0x4) << c.what;
        u32 set = 0;
        for (u8 v : info) set += v != 0;
        EXPECT_EQ(set, c.bad.size()) << c.what;
    }
    // The table's own block is reported, not marked; map bytes past the
    // device's blocks are not read and nothing is written beyond info.
    Bytes page(kPage, 0x00);
    std::vector<u8> info(1022 + 8, 0xEE);
    for (u32 i = 0; i < 1022; ++i) info[i] = 0;
    const auto r =
        LinuxBbtPage::ReadMap(page.data(), kPage, LinuxBbtPage::SECTORED, 2048, 1022, 1021, info.data(), 0x1);
    EXPECT_TRUE(r.own_block_bad);
    EXPECT_EQ(r.marked, 1021u);
    EXPECT_EQ(info[1021], 0x00);
    for (u32 i = 1022; i < info.size(); ++i) EXPECT_EQ(info[i], 0xEE);
    // Sectored: map byte 512 is read at page offset 528.
    Bytes sec(kPage, 0xFF);
    sec[528] = 0xFC;
    sec[512] = 0x00;  // signature area, not map
    std::vector<u8> big(4096, 0);
    EXPECT_EQ(LinuxBbtPage::ReadMap(sec.data(), kPage, LinuxBbtPage::SECTORED, 2048, 4096, 4095, big.data(), 1).marked,
              1u);
    EXPECT_EQ(big[2048], 1);
}

TEST(SocLinuxBbtPage, OnlyTheMainSignatureIsAccepted) {
    const u8 main[] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    const u8 mirror[] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF};
    const u8 version2[] = {0x42, 0x62, 0x74, 0x30, 0x02, 0xFF};
    const u8 sixth[] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFE};
    EXPECT_TRUE(LinuxBbtPage::IsMainSignature(main));
    EXPECT_FALSE(LinuxBbtPage::IsMainSignature(mirror));
    EXPECT_FALSE(LinuxBbtPage::IsMainSignature(version2));
    EXPECT_FALSE(LinuxBbtPage::IsMainSignature(sixth));
    u8 sig[8];
    LinuxBbtPage::WriteSignature(sig, LinuxBbtPage::MIRROR, 8, 0x00);
    EXPECT_EQ(Bytes(sig, sig + 8), (Bytes{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0x00}));
}

TEST(SocLinuxBbtPage, Imx51Form) {
    const List l = Of({5});
    for (LinuxBbtPage::Copy c : {LinuxBbtPage::MAIN, LinuxBbtPage::MIRROR}) {
        Bytes page(kPage, 0xAA);
        ASSERT_TRUE(LinuxBbtPage::ComposeImx51(page.data(), kPage, c, l.data(), 1, 1024));
        EXPECT_EQ(page[1], 0xF3);
        EXPECT_EQ(page[0], 0xFF);
        const Bytes sig = c == LinuxBbtPage::MAIN ? Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF}
                                                  : Bytes{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(Slice(page, 512, 8), sig);
        u8 code[8];
        ECC_Skip_iMX51_8BYTE(page.data(), code);
        EXPECT_EQ(Slice(page, 520, 8), Bytes(code, code + 8));
        // Beyond the first sector the page is not touched.
        EXPECT_EQ(Slice(page, 528, kPage - 528), Bytes(kPage - 528, 0xAA));
    }
}

}  // namespace
