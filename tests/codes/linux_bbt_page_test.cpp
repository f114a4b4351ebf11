// The Linux-style bad-block table page in its 528-byte-sector placement:
// where every byte goes, the two-bit states, the parity of each sector (the
// worked sector vectors), what the reader takes and refuses, devices larger
// than one sector, and the page through a scheme's bus-order services on an
// 8-bit and a 16-bit bus.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/ReedSolomonGf1024.h"
#include "schemes/mpf/shared/LinuxBbtPage.h"

namespace {

using Bytes = std::vector<u8>;
using List = std::vector<BadBlockMgr::BadBlkTable>;

// 2112 bytes make four sectors of 528. In each, bytes 0 to 511 hold block states and bytes 518 to
// 527 the parity over those 512 bytes.
constexpr u32 kPage = 2112;
// At two bits a block, 1024 blocks need 256 bytes, so the chip's states fill only the first half
// of sector 0, while the parity still covers all 512 bytes.
constexpr u32 kChipBlocks = 1024;

const ReedSolomonGf1024& Rs() {
    static const ReedSolomonGf1024 rs;
    return rs;
}

// Keeps the blocks in the order given, so a case can pass an unsorted list such as {7, 4}.
List Bad(std::initializer_list<u32> blocks) {
    List l;
    for (u32 b : blocks) l.push_back({b, 0});
    return l;
}

// An image page whose every byte differs from its neighbours and from 0xFF.
Bytes ImagePage(u32 bytes = kPage) {
    Bytes p(bytes);
    // The step of 7 modulo 251 keeps values at 250 or below, so a stray 0xFF or a copy shifted by
    // one byte shows up in a comparison.
    for (u32 i = 0; i < bytes; ++i) p[i] = static_cast<u8>((i * 7 + 3) % 251);
    return p;
}

Bytes Composed(const List& bad, bool main = true, u32 pageIndex = 0, u32 devBlocks = kChipBlocks,
               u32 bytes = kPage) {
    Bytes p = ImagePage(bytes);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(LinuxBbtPage::Compose(p.data(), bytes, pageIndex, main, bad.data(), static_cast<u32>(bad.size()),
                                      devBlocks, Rs()));
    return p;
}

Bytes Slice(const Bytes& b, u32 at, u32 n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// Recomputes the parity with the same encoder the page code is given, so comparing with it checks
// where the parity goes and what it covers. The constants below pin the values themselves.
Bytes RsParity(const u8* table) {
    Bytes p(10);
    Rs().SectorParity(table, p.data());
    return p;
}

// Parity of 512 bytes of 0xFF, and of the same table with its first byte 0xFC, which is what
// marking block 0 alone gives.
const Bytes kAllGoodParity = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
const Bytes kBlock0BadParity = {0xDB, 0xE7, 0xBD, 0x62, 0x62, 0x64, 0x6D, 0xAA, 0x1B, 0x80};

// The info array has one byte per block, indexed by block number, and each table sets its own bit
// in that byte. The result is the set of blocks whose byte has the asked bit.
std::set<u32> BadIn(const Bytes& info, u8 bit) {
    std::set<u32> s;
    for (u32 b = 0; b < info.size(); ++b) {
        if (info[b] & bit) s.insert(b);
    }
    return s;
}

// ---- layout ----

TEST(LinuxBbtPage, EveryByteOfTheChipsPage) {
    const Bytes image = ImagePage();
    const Bytes p = Composed(Bad({0}));
    // Sector 0: block states, the marker, parity; bytes 512, 513 the image's.
    EXPECT_EQ(p[0], 0xFC);
    EXPECT_EQ(Slice(p, 1, 511), Bytes(511, 0xFF));
    EXPECT_EQ(Slice(p, 514, 4), (Bytes{0x42, 0x62, 0x74, 0x30}));
    EXPECT_EQ(Slice(p, 518, 10), kBlock0BadParity);
    // Sector 1 carries the version; sectors 1..3 cover no block of the chip.
    EXPECT_EQ(p[528 + 512], 1);
    for (u32 s = 1; s < 4; ++s) {
        EXPECT_EQ(Slice(p, 528 * s, 512), Bytes(512, 0xFF)) << s;
        EXPECT_EQ(Slice(p, 528 * s + 518, 10), kAllGoodParity) << s;
    }
    // Everything else is the image's own.
    std::set<u32> written;
    // Collects the offsets Compose may change: 522 in each sector, four for the marker and one for
    // the version, 2093 in all. The other 19 bytes must still match the image.
    for (u32 s = 0; s < 4; ++s) {
        for (u32 i = 0; i < 512; ++i) written.insert(528 * s + i);
        for (u32 i = 518; i < 528; ++i) written.insert(528 * s + i);
    }
    for (u32 i = 514; i < 518; ++i) written.insert(i);
    written.insert(528 + 512);
    for (u32 i = 0; i < kPage; ++i) {
        if (!written.count(i)) {
            ASSERT_EQ(p[i], image[i]) << "byte " << i;
        }
    }
    // The copy written with main false has its own marker at the same offset.
    EXPECT_EQ(Slice(Composed(Bad({}), false), 514, 4), (Bytes{0x31, 0x74, 0x62, 0x42}));
}

TEST(LinuxBbtPage, TwoBitsPerBlockLowestBlockLowestPair) {
    struct Case {
        List bad;
        u32 byte;
        u8 value;
    };
    // Block b sits in byte b / 4 at bit 2 * (b % 4), and a bad block clears both bits. Block 5
    // gives byte 1, shift 2, so 0xFF becomes 0xF3; blocks 7 and 4 share byte 1 at shifts 6 and 0,
    // which leaves 0x3C.
    const std::vector<Case> cases = {
        {Bad({5}), 1, 0xF3},           {Bad({0, 1, 2, 3}), 0, 0x00}, {Bad({2}), 0, 0xCF},
        {Bad({3}), 0, 0x3F},           {Bad({1023}), 255, 0x3F},     {Bad({7, 4}), 1, 0x3C},
        {Bad({1024, 4096}), 0, 0xFF},  // beyond the device: ignored
    };
    for (const Case& c : cases) {
        const Bytes p = Composed(c.bad);
        EXPECT_EQ(p[c.byte], c.value) << "byte " << c.byte;
        u32 cleared = 0;
        // Each list falls within a single table byte, so exactly one byte may differ from 0xFF, or
        // none when the blocks lie beyond the device.
        for (u32 i = 0; i < 512; ++i) cleared += p[i] != 0xFF;
        EXPECT_EQ(cleared, c.value == 0xFF ? 0u : 1u);
        EXPECT_EQ(Slice(p, 518, 10), RsParity(p.data()));
    }
}

// ---- reading back ----

TEST(LinuxBbtPage, ReaderGivesBackTheWrittenBlocks) {
    std::mt19937 rng(17);
    // The fixed lists cross byte boundaries (3 to 4, 511 to 512) and include the first and last
    // block of the chip.
    std::vector<List> lists = {Bad({}), Bad({0}), Bad({1, 2, 3, 4}), Bad({511, 512, 1022, 1023})};
    for (int n = 0; n < 6; ++n) {
        std::set<u32> s;
        while (s.size() < 20) s.insert(rng() % kChipBlocks);
        List l;
        for (u32 b : s) l.push_back({b, 0});
        lists.push_back(l);
    }
    for (u32 d = 0; d < lists.size(); ++d) {
        // The bit cycles through 1, 2, 4 and 8 while main alternates, so the reader has to take
        // both markers and mark with whichever bit it is given.
        const u8 bit = static_cast<u8>(1u << (d % 4));
        const Bytes p = Composed(lists[d], d % 2 == 0);
        Bytes info(kChipBlocks, 0);
        ASSERT_EQ(LinuxBbtPage::Analyze(p.data(), kPage, 0, kChipBlocks, Rs(), info.data(), bit),
                  LinuxBbtPage::READ_ACCEPTED);
        std::set<u32> want;
        for (const auto& e : lists[d]) want.insert(e.bad_blk);
        EXPECT_EQ(BadIn(info, bit), want) << d;
        // No other bit of any block's byte may be touched, since other tables' marks can share it.
        EXPECT_TRUE(BadIn(info, static_cast<u8>(~bit)).empty());
    }
}

TEST(LinuxBbtPage, PairsOtherThanElevenAreBad) {
    Bytes p = Composed(Bad({}));
    p[1] = 0xF7;  // block 5: 01
    p[2] = 0xEF;  // block 10: 10
    // The states were edited after Compose, so the parity has to be renewed; otherwise Analyze
    // would stop at the parity check and never look at the pairs.
    Rs().SectorParity(p.data(), p.data() + 518);
    Bytes info(kChipBlocks, 0);
    ASSERT_EQ(LinuxBbtPage::Analyze(p.data(), kPage, 0, kChipBlocks, Rs(), info.data(), 4),
              LinuxBbtPage::READ_ACCEPTED);
    EXPECT_EQ(BadIn(info, 4), (std::set<u32>{5, 10}));
    EXPECT_TRUE(LinuxBbtPage::IsBad(p.data(), 512, 5));
    EXPECT_FALSE(LinuxBbtPage::IsBad(p.data(), 512, 4));
    // 512 bytes describe 2048 blocks. Block 4096 would need byte 1024, so it is reported as not
    // bad.
    EXPECT_FALSE(LinuxBbtPage::IsBad(p.data(), 512, 4096)) << "beyond the area";
}

TEST(LinuxBbtPage, ReaderRefusesWhatTheWriterDidNotWrite) {
    struct Case {
        const char* name;
        u32 at;
        u8 value;
        LinuxBbtPage::ReadResult result;
    };
    // Byte 300 stands for blocks 1200 to 1203, which this chip lacks, yet changing it is refused
    // because the parity spans the whole table. The version and the image's bytes lie outside both
    // the marker and the parity, so changing them does not matter.
    const std::vector<Case> cases = {
        {"marker", 516, 0x00, LinuxBbtPage::READ_BAD_MARKER},
        {"table byte", 300, 0xFE, LinuxBbtPage::READ_BAD_PARITY},
        {"parity byte", 527, 0x00, LinuxBbtPage::READ_BAD_PARITY},
        {"version", 528 + 512, 7, LinuxBbtPage::READ_ACCEPTED},
        {"image byte 512", 512, 0x5A, LinuxBbtPage::READ_ACCEPTED},
        {"sector 1's table", 528 + 3, 0x00, LinuxBbtPage::READ_ACCEPTED},  // covers no block here
    };
    for (const Case& c : cases) {
        Bytes p = Composed(Bad({9}));
        p[c.at] = c.value;
        Bytes info(kChipBlocks, 0);
        const auto r = LinuxBbtPage::Analyze(p.data(), kPage, 0, kChipBlocks, Rs(), info.data(), 1);
        EXPECT_EQ(r, c.result) << c.name;
        // A refusal in sector 0 must leave the info array unmarked; block 9 appears only when the
        // page is accepted.
        EXPECT_EQ(BadIn(info, 1), r == LinuxBbtPage::READ_ACCEPTED ? std::set<u32>{9} : std::set<u32>{}) << c.name;
        EXPECT_EQ(LinuxBbtPage::RefusalText(r) == nullptr, r == LinuxBbtPage::READ_ACCEPTED);
    }
    EXPECT_STREQ(LinuxBbtPage::RefusalText(LinuxBbtPage::READ_BAD_MARKER),
                 "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
    EXPECT_STREQ(LinuxBbtPage::RefusalText(LinuxBbtPage::READ_BAD_PARITY),
                 "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
}

TEST(LinuxBbtPage, APageShorterThanASectorIsNeitherBuiltNorRead) {
    Bytes p = ImagePage(527);
    const Bytes before = p;
    const List bad = Bad({1});
    // 527 is one byte short of a sector. Compose must report failure before it has changed
    // anything in the buffer.
    EXPECT_FALSE(LinuxBbtPage::Compose(p.data(), 527, 0, true, bad.data(), 1, kChipBlocks, Rs()));
    EXPECT_EQ(p, before);
    Bytes info(kChipBlocks, 0);
    EXPECT_EQ(LinuxBbtPage::Analyze(p.data(), 527, 0, kChipBlocks, Rs(), info.data(), 1),
              LinuxBbtPage::READ_NO_SECTOR);
}

// ---- devices beyond one sector ----

TEST(LinuxBbtPage, LargerDevicesNumberBlocksBySectorAndPage) {
    // 4,096 blocks: sectors 0 and 1 of page 0 carry states.
    const Bytes p = Composed(Bad({5, 2048, 3000, 4095}), true, 0, 4096);
    EXPECT_EQ(p[528 + 0], 0xFC);
    // Sector 1 starts at block 2048, so block 3000 is its entry 952: byte 238, lowest pair, giving
    // 0xFC.
    EXPECT_EQ(p[528 + (3000 - 2048) / 4], 0xFF & ~(3u << 0));
    EXPECT_EQ(p[528 + 511], 0x3F);
    EXPECT_EQ(Slice(p, 528 + 518, 10), RsParity(p.data() + 528));
    EXPECT_EQ(Slice(p, 2 * 528, 512), Bytes(512, 0xFF));
    Bytes info(4096, 0);
    ASSERT_EQ(LinuxBbtPage::Analyze(p.data(), kPage, 0, 4096, Rs(), info.data(), 2), LinuxBbtPage::READ_ACCEPTED);
    EXPECT_EQ(BadIn(info, 2), (std::set<u32>{5, 2048, 3000, 4095}));

    // A corrupt second sector: the first sector's states are already taken.
    Bytes broken = p;
    // Flips one table bit in sector 1 and leaves its parity alone. Sectors are checked and taken
    // one after another, so a refusal can come after earlier sectors have been marked, and a
    // caller cannot read it as "nothing marked".
    broken[528 + 100] ^= 0x01;
    std::fill(info.begin(), info.end(), 0);
    EXPECT_EQ(LinuxBbtPage::Analyze(broken.data(), kPage, 0, 4096, Rs(), info.data(), 2),
              LinuxBbtPage::READ_BAD_PARITY);
    EXPECT_EQ(BadIn(info, 2), (std::set<u32>{5}));

    // Page 1 of a copy starts at block 8,192.
    const Bytes second = Composed(Bad({8191, 8192, 9000}), false, 1, 10000);
    // A page covers 4 * 2048 = 8192 blocks. Block 8192 is therefore the first pair of page 1,
    // while 8191 belongs to page 0 and must not show here.
    EXPECT_EQ(second[0], 0xFC);
    std::vector<u8> wide(10000, 0);
    ASSERT_EQ(LinuxBbtPage::Analyze(second.data(), kPage, 1, 10000, Rs(), wide.data(), 8),
              LinuxBbtPage::READ_ACCEPTED);
    EXPECT_EQ(BadIn(wide, 8), (std::set<u32>{8192, 9000}));
}

TEST(LinuxBbtPage, ASectorStartingAtTheDeviceEndIsNotChecked) {
    // 2,048 blocks fill sector 0 exactly; sector 1 covers nothing and holds
    // no marker, and the page is still taken.
    const Bytes p = Composed(Bad({2047}), true, 0, 2048);
    Bytes info(2048, 0);
    EXPECT_EQ(LinuxBbtPage::Analyze(p.data(), kPage, 0, 2048, Rs(), info.data(), 1), LinuxBbtPage::READ_ACCEPTED);
    EXPECT_EQ(BadIn(info, 1), (std::set<u32>{2047}));
    // A page that covers no block at all is all 0xFF states and taken as is.
    const Bytes beyond = Composed(Bad({3}), true, 1, kChipBlocks);
    EXPECT_EQ(Slice(beyond, 0, 512), Bytes(512, 0xFF));
    // Page 1 would start at block 8192, past the chip's 1024, so it has no sector to check and
    // Analyze accepts it without needing a marker.
    EXPECT_FALSE(LinuxBbtPage::CarriesStates(kPage, 1, kChipBlocks));
    EXPECT_EQ(LinuxBbtPage::Analyze(beyond.data(), kPage, 1, kChipBlocks, Rs(), info.data(), 1),
              LinuxBbtPage::READ_ACCEPTED);
}

// ---- through the scheme services ----

class PageScheme : public BadBlockMgr {
public:
    // Page and spare sizes are passed in bus words: 2048 and 64 on an 8-bit bus, 1024 and 32 on a
    // 16-bit one.
    explicit PageScheme(u8 width)
        : BadBlockMgr(kChipBlocks, kChipBlocks, 64, 20, 2048u * 8 / width, 64u * 8 / width, nullptr, width, 0, 0, 0,
                      0, 0, 0) {}
    // Maps each block to itself in all four entries, so block numbers pass through unchanged.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = blk;
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
};

// The engine's words of a page: one per byte on an 8-bit bus, high byte
// first on a 16-bit bus.
std::vector<u16> AsWords(const Bytes& page, u32 busBytes) {
    std::vector<u16> w(page.size() / busBytes);
    for (u32 i = 0; i < w.size(); ++i) {
        // On the 16-bit bus page bytes 0x62, 0x42 become the word 0x6242.
        w[i] = busBytes == 1 ? page[i] : static_cast<u16>((page[2 * i] << 8) | page[2 * i + 1]);
    }
    return w;
}

TEST(LinuxBbtPage, ThroughTheSchemeOnBothBusWidths) {
    const List bad = Bad({0, 6, 1000});
    for (u32 busBytes : {1u, 2u}) {
        PageScheme scheme(static_cast<u8>(8 * busBytes));
        Bytes page = ImagePage();
        ASSERT_TRUE(LinuxBbtPage::Write(scheme, page.data(), kPage, busBytes, 0, true, bad.data(), 3, kChipBlocks,
                                        Rs()));
        Bytes plain = ImagePage();
        // Builds the expected page without the scheme: undo the bus order, compose in plain order,
        // then restore it. Bytes that Compose leaves alone are swapped twice and end where they
        // began, while written bytes end up exchanged within their pair.
        if (busBytes == 2) {
            for (u32 i = 0; i < kPage; i += 2) std::swap(plain[i], plain[i + 1]);
        }
        LinuxBbtPage::Compose(plain.data(), kPage, 0, true, bad.data(), 3, kChipBlocks, Rs());
        if (busBytes == 2) {
            for (u32 i = 0; i < kPage; i += 2) std::swap(plain[i], plain[i + 1]);
        }
        EXPECT_EQ(page, plain) << busBytes;
        // The image's own bytes are where they were on either bus.
        EXPECT_EQ(page[513], ImagePage()[513]);
        // The marker starts at an even offset, so its four bytes form two whole pairs, each
        // exchanged on the 16-bit bus.
        EXPECT_EQ(Slice(page, 514, 4),
                  busBytes == 1 ? (Bytes{0x42, 0x62, 0x74, 0x30}) : (Bytes{0x62, 0x42, 0x30, 0x74}));

        std::vector<u16> words = AsWords(page, busBytes);
        Bytes buffer(kPage, 0xFF);
        Bytes info(kChipBlocks, 0);
        // Reads the page back from engine words, so the same three blocks must come out whichever
        // way the bus orders its bytes.
        EXPECT_EQ(LinuxBbtPage::Read(scheme, words.data(), buffer.data(), kPage, busBytes, 0, kChipBlocks, Rs(),
                                     info.data(), 1),
                  LinuxBbtPage::READ_ACCEPTED)
            << busBytes;
        EXPECT_EQ(BadIn(info, 1), (std::set<u32>{0, 6, 1000})) << busBytes;
    }
}

}  // namespace
