// The FlashFX block-map page's codes: the parity bit of its header fields,
// the block-size code, and the sector Hamming code of FlashFX 4.1, against
// the code's definition in H512 terms.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FfxTestSupport.h"
#include "ecc/Hamming.h"
#include "schemes/fs/BBMgr_Datalight_v3.h"
#include "schemes/fs/shared/FfxBmpPage.h"

namespace {

using schemetest::SchemeDriver;

TEST(FfxBmpPage, ParityBitOfTheHeaderFields) {
    SchemeDriver drv(ffxtest::Chip());
    ASSERT_TRUE(drv.Build(0x4C).ok());
    auto* s = static_cast<BBMgrDatalight_v3*>(drv.scheme());

    const struct {
        u32 value;
        int bit;
        bool wide;
        u32 expected;
    } rows[] = {
        {1000, 31, true, 0x800003E8u},  // six bits set: odd parity needs bit 31
        {24, 15, false, 0x8018u},       // two bits set
        {7, 15, false, 7u},             // three bits set: already odd
        {0x8007, 15, false, 7u},        // the bit's own old state does not count
        {0x80000000u, 31, true, 0x80000000u},
        {0x3, 0, true, 0x2},            // bit 0 cleared first: one bit set
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        if (r.wide) {
            u32 v = r.value;
            s->InsertParityBit(v, 1, r.bit);
            EXPECT_EQ(v, r.expected);
        } else {
            u16 v = static_cast<u16>(r.value);
            s->InsertParityBit(v, 1, r.bit);
            EXPECT_EQ(v, r.expected);
        }
    }
    // Any other mode gives even parity.
    u16 even = 24;
    s->InsertParityBit(even, 0, 15);
    EXPECT_EQ(even, 24);

    for (int bit : {16, -1}) {
        const auto narrow = drv.Run("parity", [bit](BadBlockMgr& m) {
            u16 v = 1;
            static_cast<BBMgrDatalight_v3&>(m).InsertParityBit(v, 1, bit);
        });
        EXPECT_EQ(narrow.call.code, 553u);
        EXPECT_EQ(narrow.message(), "parity bit location invalid");
    }
    const auto wide = drv.Run("parity", [](BadBlockMgr& m) {
        u32 v = 1;
        static_cast<BBMgrDatalight_v3&>(m).InsertParityBit(v, 1, 32);
    });
    EXPECT_EQ(wide.call.code, 553u);
    EXPECT_EQ(wide.message(), "parity bit location invalid");
}

TEST(FfxBmpPage, BlockSizeCodes) {
    const struct {
        u32 bytes;
        u32 code;
    } rows[] = {{32 * 1024, 15}, {64 * 1024, 16}, {128 * 1024, 17}, {256 * 1024, 18}, {512 * 1024, 19},
                {1024 * 1024, 20}, {2048 * 1024, 21}, {4096, 4096}, {16 * 1024, 16 * 1024}, {4096 * 1024, 4096 * 1024}};
    for (const auto& r : rows) EXPECT_EQ(FfxBmpPage::BlockSizeCode(r.bytes), r.code) << r.bytes;
    // 64 pages of 2,048 bytes: 17 with its parity bit.
    EXPECT_EQ(FfxBmpPage::WithParity(FfxBmpPage::BlockSizeCode(64 * 2048), 1, 15) & 0xFFFF, 0x8011u);
}

TEST(FfxBmpPage, PageSizeFieldAndSwappedSignature) {
    const FfxBmpPage::Header h{1000, 4096, 24};
    const u32 map[2] = {FfxBmpPage::kCopy, FfxBmpPage::kCopy};
    for (u32 main : {512u, 2048u, 4096u}) {
        std::vector<u8> page(main + 64);
        FfxBmpPage::Build(page.data(), main, 64, 1, 1, h, map, 2);
        EXPECT_EQ(ffxtest::Le16(page, 22), main == 512 ? 512u : 2048u) << main;
        EXPECT_EQ(ffxtest::Le16(page, 14), 0xFFFFu);
        EXPECT_EQ(ffxtest::MapEntry(page, 1), FfxBmpPage::kCopy);
        EXPECT_EQ(ffxtest::MapEntry(page, 2), FfxBmpPage::kFree);
        EXPECT_EQ(ffxtest::MapEntry(page, (main - 32) / 4 - 1), FfxBmpPage::kFree);
    }
    std::vector<u8> bus(2048 + 64);
    FfxBmpPage::Build(bus.data(), 2048, 64, 2, 0, h, map, 2);
    const std::vector<u8> sig = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7};
    EXPECT_EQ(std::vector<u8>(bus.begin(), bus.begin() + 8), sig);
    // A main area too small for the header is written only as far as it goes.
    std::vector<u8> tiny(16 + 4, 0);
    FfxBmpPage::Build(tiny.data(), 16, 4, 1, 0, h, map, 2);
    EXPECT_EQ(tiny[0], 0xDB);
    EXPECT_EQ(tiny[16], 0xFF);
}

// Bits 6..31: NOT rp0..rp25 over the index bits 0..12, bits 0..5 NOT cp0..5.
u32 ReferenceDcl(const std::vector<u8>& sector) {
    const HammingParity p = HammingCompute(sector.data(), 512);
    u32 overall = 0;
    for (u8 b : sector) overall ^= b;
    u32 parity = 0;
    for (u32 v = overall; v; v &= v - 1) parity ^= 1;
    u32 r = 0;
    for (u32 k = 0; k < 26; ++k) {
        u32 bit;
        if (k < 18) {
            bit = (p.rp >> k) & 1u;
        } else {
            bit = (k % 2 == 0) ? parity : 0;  // index bits 9..12 are all 0
        }
        r |= (bit ^ 1u) << (6 + k);
    }
    return r | (~p.cp & 0x3Fu);
}

TEST(FfxBmpPage, DclEccMatchesItsDefinition) {
    const std::vector<u8> erased(512, 0xFF);
    EXPECT_EQ(FfxBmpPage::DclEcc(erased.data(), 512), 0xFFFFFFFFu);
    u8 stored[3];
    FfxBmpPage::DclEccBytes(FfxBmpPage::DclEcc(erased.data(), 512), stored);
    EXPECT_EQ(stored[0], 0xFF);
    EXPECT_EQ(stored[1], 0xFF);
    EXPECT_EQ(stored[2], 0xFF);

    std::mt19937 rng(7);
    for (int n = 0; n < 20; ++n) {
        std::vector<u8> sector(512);
        for (auto& b : sector) b = static_cast<u8>(rng());
        if (n == 0) sector.assign(512, 0);
        if (n == 1) sector[300] = 0x10;
        EXPECT_EQ(FfxBmpPage::DclEcc(sector.data(), 512), ReferenceDcl(sector)) << n;
    }
    // The stored bytes: NOT rp15..rp8, NOT rp7..rp0, NOT cp5..cp0 then 11.
    std::vector<u8> one(512, 0);
    one[0] = 0x01;
    const HammingParity p = HammingCompute(one.data(), 512);
    FfxBmpPage::DclEccBytes(FfxBmpPage::DclEcc(one.data(), 512), stored);
    EXPECT_EQ(stored[0], static_cast<u8>(~(p.rp >> 8)));
    EXPECT_EQ(stored[1], static_cast<u8>(~p.rp));
    EXPECT_EQ(stored[2], static_cast<u8>((~p.cp & 0x3Fu) << 2 | 3u));
}

TEST(FfxBmpPage, TheMemberCodeIsTheSharedOne) {
    SchemeDriver drv(ffxtest::Chip());
    ASSERT_TRUE(drv.Build(0x4C).ok());
    std::vector<u8> sector(512);
    for (u32 i = 0; i < 512; ++i) sector[i] = static_cast<u8>(i * 7);
    EXPECT_EQ(static_cast<BBMgrDatalight_v3*>(drv.scheme())->DclEccGenerate(sector.data(), 512),
              ReferenceDcl(sector));
}

}  // namespace
