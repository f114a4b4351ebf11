// BBM ICERA (0x98) and BBM ICERA 4bit ECC (0xF0): header, boot-code and
// file-system areas, the per-socket header and bitmap pages with their spare
// codes, the area checks, the options and the bitmap read-back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "schemes/soc/shared/BBMgr_ICERA_Family.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kIcera = 0x98;
constexpr u32 kIcera4 = 0xF0;
constexpr u32 kPage = 2112;

// The smallest chip that suits these tests: page 0 of a header block takes the header, page 1 the
// bitmap, and page 2 stays the image's. The usable count N of 60 is what DefaultLayout expects
// back from the scheme.
Geometry Chip() {
    Geometry g;
    g.blocks = 64;
    g.pages_per_blk = 3;
    g.bad_max = 4;
    return g;  // N = min(64, 60) = 60
}

// Writes the low byte first and does not check bounds, so at + 4 must not pass the end of the
// vector.
void PutLe32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}
u32 Le32(const std::vector<u8>& v, std::size_t at) {
    // Each byte is widened to u32 before its shift. Left as int, a byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}

// The 16-bit chunk code as its definition reads.
u32 ChunkCode(const u8* chunk) {
    // c gathers the XOR of all 528 bytes and r the XOR of the indexes of bytes with an odd number
    // of set bits. An index is at most 527 and needs 10 bits, so r << 4 plus the four mixed bits
    // of c fits in 16.
    u32 c = 0, r = 0;
    for (u32 i = 0; i < 528; ++i) {
        c ^= chunk[i];
        if (__builtin_popcount(chunk[i]) % 2) r ^= i;
    }
    const auto b = [c](int n) { return (c >> n) & 1u; };
    return r << 4 | (b(0) ^ b(1) ^ b(5) ^ b(6) ^ b(7)) | (b(1) ^ b(3) ^ b(4) ^ b(7)) << 1 |
           (b(0) ^ b(1) ^ b(2) ^ b(4) ^ b(6)) << 2 | (b(0) ^ b(2) ^ b(3) ^ b(5)) << 3;
}

void CodeChunks(std::vector<u8>& page) {
    // Chunks run straight through the page, 528 bytes each, so chunk 3 covers 1584..2111 and with
    // it the whole spare area. The codes of chunks 0 to 2 at 2056, 2072 and 2088 are therefore
    // input to chunk 3's code, and the loop must go upwards.
    for (u32 j = 0; j < 4; ++j) {
        const u32 at = 2048 + 16 * j + 8;
        // Chunk 3 contains its own code bytes, 2104 and 2105, so they have to count as zero while
        // it is coded. Stale values there would change the result.
        page[at] = page[at + 1] = 0;
        const u32 code = ChunkCode(&page[528 * j]);
        page[at] = static_cast<u8>(code);
        page[at + 1] = static_cast<u8>(code >> 8);
    }
}

// The 4-bit BCH parity, reflected, as its definition reads.
u64 Parity4(const u8* chunk, u32 bytes) {
    u64 r = 0;
    // Bits enter lowest first and the register shifts right. The constant has 52 bits, so the
    // result stays below 2^52 and the last of the eight bytes stored by CodeChunks4 is zero.
    for (u32 i = 0; i < bytes; ++i)
        for (int b = 0; b < 8; ++b) {
            const bool f = ((chunk[i] >> b) ^ r) & 1;
            r >>= 1;
            if (f) r ^= 0x974798D860000ull;
        }
    return r;
}

void CodeChunks4(std::vector<u8>& page) {
    for (u32 j = 0; j < 4; ++j) {
        // Chunk 3 is cut to 520 bytes because 1584 + 520 = 2104 is where its own parity begins. It
        // still covers the parity of chunks 0 to 2, which must already be in place.
        const u64 p = Parity4(&page[528 * j], j < 3 ? 528 : 520);
        for (u32 k = 0; k < 8; ++k) page[2048 + 16 * j + 8 + k] = static_cast<u8>(p >> (8 * k));
    }
}

std::vector<u8> ImagePage(const SchemeDriver& drv, u32 blk, u32 page) {
    const auto& img = const_cast<SchemeDriver&>(drv).host().Image();
    // Image pages lie back to back with their spare bytes included. With 3 pages per block, block
    // 2 page 0 begins at 6 * 2112 = 12672.
    const std::size_t at = (std::size_t(blk) * drv.geometry().pages_per_blk + page) * kPage;
    return std::vector<u8>(img.begin() + static_cast<std::ptrdiff_t>(at),
                           img.begin() + static_cast<std::ptrdiff_t>(at + kPage));
}

TEST(Icera, RegisteredCodesAndChecksum) {
    schemekit::ExpectRegistered(kIcera, "BBM ICERA", schemekit::SourceFile("BBMgr_ICERA"));
    schemekit::ExpectRegistered(kIcera4, "BBM ICERA 4bit ECC", schemekit::SourceFile("BBMgr_ICERA_4bitECC"));
    u8 bytes[56] = {};
    EXPECT_EQ(BBMgr_ICERA_Family::CalculateChecksumI4(bytes, 56), 0xFFFFFFFFu);
    bytes[0] = 1, bytes[1] = 2, bytes[2] = 3, bytes[3] = 4;
    EXPECT_EQ(BBMgr_ICERA_Family::CalculateChecksumI4(bytes, 56), 0xFFFFFEFCu);
    std::vector<u8> chunk(528, 0);
    EXPECT_EQ(ChunkCode(chunk.data()), 0u);
    // One odd byte at index 5 gives r = 5 and c = 0x01. Bit 0 of c feeds code bits 0, 2 and 3,
    // which is 0xD, so the code is 0x50 | 0xD = 0x5D.
    chunk[5] = 0x01;
    EXPECT_EQ(ChunkCode(chunk.data()), 0x5Du);
    // Eight set bits are even, so r stays 0 and only c = 0xFF counts. The mixes of five bits give
    // 1 and those of four give 0, leaving code bits 0 and 2, or 0x05.
    chunk[5] = 0, chunk[0] = 0xFF;
    EXPECT_EQ(ChunkCode(chunk.data()), 0x05u);
    std::vector<u8> c4(528, 0);
    EXPECT_EQ(Parity4(c4.data(), 528), 0u);
    c4[0] = 1;
    EXPECT_EQ(Parity4(c4.data(), 528), 0x0006'70FA'B9D4'2008ull);
    // The top bit of the last byte is the last bit fed in, with the register still zero, so the
    // parity is the feedback constant itself, not shifted any further.
    c4[0] = 0, c4[519] = 0x80;
    EXPECT_EQ(Parity4(c4.data(), 520), 0x0009'7479'8D86'0000ull);
}

// Bad blocks shift the mapping only within their own area. DUT 0's bad block 5 moves logical 5 to
// 6 and 7 to 8, but 16 stays at 16. On DUT 1 block 17 moves logical 17 to 18, and with 40 also bad
// logical 45 lands on 47. DUT 2's bad blocks 8..11 lie behind its four boot copies and move
// nothing.
TEST(Icera, DefaultLayout) {
    for (u32 scheme : {kIcera, kIcera4}) {
        SchemeDriver drv(Chip());
        drv.Bad(0, {5}).Bad(1, {17, 40}).Bad(2, {8, 9, 10, 11}).PatternImage();
        ASSERT_TRUE(drv.Build(scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        const struct {
            u32 logical;
            std::array<u32, 4> phys;
        } rows[] = {
            {0, {0, 0, 0, 0}},     {3, {3, 3, 3, 3}},     {4, {4, 4, 4, 4}},     {5, {6, 5, 5, 5}},
            {7, {8, 7, 7, 7}},     {16, {16, 16, 16, 16}}, {17, {17, 18, 17, 17}}, {45, {45, 47, 45, 45}},
        };
        for (const auto& r : rows) {
            const auto p = drv.Translate(r.logical);
            for (u32 d = 0; d < 4; ++d) EXPECT_EQ(p[d], r.phys[d]) << scheme << " " << r.logical << " DUT " << d;
        }
        // Blocks 8..15 are the boot area's reserve for replacements. They carry no image data of
        // their own, so they are not selected.
        for (u32 b = 0; b < 64; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 8 || b >= 16) << b;
        drv.Run("counts", [](BadBlockMgr& s) {
            EXPECT_EQ(s.NumBlocksProgGet(), 60u);
            EXPECT_EQ(s.NumBlocksReadGet(), 60u);
            EXPECT_EQ(s.BB_QueryStyle(), 2);
            EXPECT_EQ(s.BB_TableGetNumPages(), 4);
            EXPECT_FALSE(s.BBMDisturbBlankCheck());
        });
    }
}

// Start has to run first in each test: it fills pass, which Page then searches. References
// returned by Page point into pass and hold only while it is unchanged.
class IceraJob : public ::testing::Test {
protected:
    void Start(u32 scheme, u32 bootBlocks = 1) {
        // Options and bad blocks are set before Build and PowerUp. The bad blocks fall in the boot
        // area (4, 5, 6) and the file system (33), so header fields and bitmaps differ between
        // sockets.
        drv.Option("ICERA: Boot Code Blocks", bootBlocks).Option("ICERA: Filesystem Start Block", 16);
        drv.Bad(0, {5}).Bad(2, {4, 6, 33}).PatternImage();
        ASSERT_TRUE(drv.Build(scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        pass = drv.Program(0, 4);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    }
    const std::vector<u8>& Page(u32 d, u32 blk, u32 page) {
        const auto* rec = schemekit::OtherPage(pass, d, blk, page);
        // Static, so that the reference stays valid after the return. A missing record then shows
        // up as an empty page in the comparison instead of a null access.
        static const std::vector<u8> none;
        EXPECT_NE(rec, nullptr) << d << "/" << blk << "/" << page;
        return rec ? rec->bytes : none;
    }
    SchemeDriver drv{Chip()};
    ProgramPass pass;
};

TEST_F(IceraJob, HeaderAndBitmapPages) {
    Start(kIcera);
    // Physical homes of logical blocks 4..7, one row per DUT index. DUT index 2 has 4 and 6 bad,
    // so its copies go to 5, 7, 8 and 9.
    const std::array<std::array<u32, 4>, 4> first = {{{4, 6, 7, 8}, {4, 5, 6, 7}, {5, 7, 8, 9}, {4, 5, 6, 7}}};
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b = 0; b < 4; ++b) {
            // The expected header is the image page with fields laid over it, in a fixed order:
            // fields first, then the checksum over bytes 4..59, then the chunk codes, since chunk
            // 0 covers both. Offset 20 holds the copy's own block number, so the four copies
            // differ in checksum and code.
            std::vector<u8> want = ImagePage(drv, b, 0);
            PutLe32(want, 16, 64);
            PutLe32(want, 20, b);
            for (u32 k = 0; k < 4; ++k) PutLe32(want, 24 + 4 * k, first[d][k]);
            std::vector<u8> sum(want.begin() + 4, want.begin() + 60);
            PutLe32(want, 0, BBMgr_ICERA_Family::CalculateChecksumI4(sum.data(), 56));
            EXPECT_EQ(want[2], 0xFF);
            EXPECT_EQ(want[3], 0xFF);
            CodeChunks(want);
            EXPECT_EQ(Page(d, b, 0), want) << "header, DUT index " << d << " block " << b;
        }
        std::vector<u8> bitmap(kPage, 0);
        std::fill(bitmap.begin() + 2048, bitmap.end(), 0xFF);
        // Block b is bit b % 8 of byte b / 8, and a set bit means bad. Block 5 gives 0x20 in byte
        // 0; blocks 4 and 6 give 0x10 | 0x40 = 0x50, and block 33 gives bit 1 of byte 4.
        if (d == 0) bitmap[0] = 0x20;
        if (d == 2) bitmap[0] = 0x50, bitmap[4] = 0x02;
        CodeChunks(bitmap);
        EXPECT_EQ(Page(d, 1, 1), bitmap) << "bitmap, DUT index " << d;
        // Page 2 is the image's.
        EXPECT_EQ(schemekit::OtherPage(pass, d, 1, 2), nullptr);
    }
}

TEST_F(IceraJob, FourBitHeaderNamesTheLastBootBlock) {
    Start(kIcera4, 2);  // H = 4, B = 2: field 56 holds logical 11
    // Four header blocks and four copies of two blocks make logical 4 + 4 * 2 - 1 = 11 the last
    // boot block. One bad block before it on DUT index 0 moves it to 12, two on index 2 to 13.
    const std::array<u32, 4> last = {12, 11, 13, 11};
    for (u32 d = 0; d < 4; ++d) {
        const std::vector<u8> got = Page(d, 2, 0);
        // Must stop the test on an empty page, because Le32 and the memcpy below index it without
        // a check.
        ASSERT_EQ(got.size(), kPage);
        EXPECT_EQ(Le32(got, 56), last[d]) << d;
        EXPECT_EQ(Le32(got, 28), d == 0 ? 7u : (d == 2 ? 8u : 6u)) << d;  // logical 6
        std::vector<u8> want = ImagePage(drv, 2, 0);
        // The first 60 bytes are taken from the page under test, so the full comparison proves
        // only what follows them: the rest of the image data and the parity. The fields rest on
        // the two offsets and the checksum tested separately.
        std::memcpy(&want[0], &got[0], 60);
        std::vector<u8> sum(got.begin() + 4, got.begin() + 60);
        EXPECT_EQ(Le32(got, 0), BBMgr_ICERA_Family::CalculateChecksumI4(sum.data(), 56));
        CodeChunks4(want);
        EXPECT_EQ(got, want) << d;
        std::vector<u8> bitmap(kPage, 0);
        std::fill(bitmap.begin() + 2048, bitmap.end(), 0xFF);
        if (d == 0) bitmap[0] = 0x20;
        if (d == 2) bitmap[0] = 0x50, bitmap[4] = 0x02;
        CodeChunks4(bitmap);
        EXPECT_EQ(Page(d, 3, 1), bitmap) << d;
    }
}

// On a 16-bit bus the fields, checksum and codes are those of the page with
// the two bytes of every word exchanged; the engine gets it exchanged back.
TEST(Icera, SixteenBitBusPagesAreBuiltInTargetOrder) {
    Geometry g = Chip();
    g.width = 16;
    // 1024 + 32 words of two bytes keep the page at 2,112 bytes, so the offsets and helpers of the
    // 8-bit tests still apply.
    g.main_words = 1024;
    g.spare_words = 32;
    SchemeDriver drv(g);
    drv.Bad(0, {5, 9}).PatternImage();
    ASSERT_TRUE(drv.Build(kIcera).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 1);
    const auto swap = [](std::vector<u8> v) {
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
        return v;
    };
    // Swapping is its own inverse: the image is brought into target order, patched and coded
    // there, and swapped again for the comparison. Coding before the first swap would give codes
    // for the wrong byte order.
    std::vector<u8> want = swap(ImagePage(drv, 0, 0));
    PutLe32(want, 16, 64);
    PutLe32(want, 20, 0);
    const u32 first[4] = {4, 6, 7, 8};
    for (u32 k = 0; k < 4; ++k) PutLe32(want, 24 + 4 * k, first[k]);
    PutLe32(want, 0, BBMgr_ICERA_Family::CalculateChecksumI4(&want[4], 56));
    CodeChunks(want);
    const auto* header = schemekit::OtherPage(pass, 0, 0, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bytes, swap(want));
    std::vector<u8> bitmap(kPage, 0);
    std::fill(bitmap.begin() + 2048, bitmap.end(), 0xFF);
    // Blocks 5 and 9 set different bits in the two bytes of one word, so a bitmap written without
    // the exchange would not match.
    bitmap[0] = 0x20, bitmap[1] = 0x02;
    CodeChunks(bitmap);
    const auto* bits = schemekit::OtherPage(pass, 0, 0, 1);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->bytes, swap(bitmap));
}

TEST(Icera, AreaChecksFailSockets) {
    Geometry g = Chip();
    g.bad_max = 10;  // N = 54
    SchemeDriver drv(g);
    // Partitions 16..19 (2 spare blocks), 22..25 (4 spare), 30..53.
    drv.Option("ICERA: Filesystem 1st Partition Blocks", 4);
    drv.Option("ICERA: Filesystem 2nd Partition Start Block", 22).Option("ICERA: Filesystem 2nd Partition Blocks", 4);
    drv.Option("ICERA: Filesystem 3rd Partition Start Block", 30);
    // DUT 0: a header block; DUT 1: nine bad boot-area blocks (8 allowed);
    // DUT 2: three in partition 0 and five in partition 1; DUT 3: two in
    // partition 0, within its spare blocks.
    drv.Bad(0, {2}).BadRun(1, 4, 9).Bad(2, {16, 17, 18, 22, 23, 24, 25, 26}).Bad(3, {16, 17});
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kIcera).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Bits 0 to 2 stand for DUT indexes 0 to 2. The log lines number sockets the other way, as 4
    // minus the index, so index 0 appears as DUT4.
    EXPECT_EQ(drv.FailedDuts(), 0x7);
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"));
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n"));
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(3) within FS partition(0) on DUT2, only #2 BB allowed\n"));
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(5) within FS partition(1) on DUT2, only #4 BB allowed\n"));
    EXPECT_EQ(drv.FirstFailure(0)->op, 6u);
    // With 16 and 17 bad, logical 16..19 move to 18..21 and use up both spare blocks. The next
    // partition starts afresh, so logical 22 stays at 22.
    EXPECT_EQ(drv.Translate(19)[3], 21u);
    EXPECT_EQ(drv.Translate(22)[3], 22u);
    for (u32 b : {20u, 21u, 26u, 29u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
    for (u32 b : {19u, 22u, 25u, 30u, 53u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
}

TEST(Icera, ToleratedHeaderBlockIsNotProgrammedOnItsSocket) {
    SchemeDriver drv(Chip());
    drv.Option("ICERA: Max BB in Header Area", 1).Bad(1, {2}).PatternImage();
    ASSERT_TRUE(drv.Build(kIcera).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // Here the scheme answers true, whereas with the default options in DefaultLayout it answers
    // false.
    drv.Run("blank check", [](BadBlockMgr& s) { EXPECT_TRUE(s.BBMDisturbBlankCheck()); });
    const ProgramPass pass = drv.Program(0, 4);
    // All three pages of block 2 are skipped on DUT index 1 alone. The copy in block 0 still
    // records that block as bad, as bit 2 of its bitmap.
    EXPECT_EQ(pass.skipped_pages[1], 3u);
    EXPECT_EQ(pass.skipped_pages[0], 0u);
    const auto* bitmap = schemekit::OtherPage(pass, 1, 0, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->bytes[0], 0x04);
}

TEST(Icera, OptionRefusals) {
    // The header rows fit a rule that two good copies must remain: 4 - 2 is accepted, 4 - 3 and a
    // single copy are refused. Start block 7 falls in the boot copies 4..7, and a first partition
    // of 10 blocks from 16 reaches 25, past the second's start at 20.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, u32>> options;
        u32 imageBlocks;
        const char* message;
    } rows[] = {
        {"allowance 3 of 4", {{"ICERA: Max BB in Header Area", 3}}, 0, "Too many BB allowed in header area!"},
        {"one header copy", {{"ICERA: Header Copies", 1}, {"ICERA: Filesystem Start Block", 16}}, 0,
         "Too many BB allowed in header area!"},
        {"file system inside the boot copies", {{"ICERA: Filesystem Start Block", 7}}, 0, "Filesystem start block error"},
        {"overlap", {{"ICERA: Filesystem 2nd Partition Start Block", 20}, {"ICERA: Filesystem 1st Partition Blocks", 10}},
         0, "FS partition settings overlapped!"},
        {"image past the device", {}, 70, "Image blks exceed device blks"},
        {"allowance 2 of 4", {{"ICERA: Max BB in Header Area", 2}}, 0, nullptr},
    };
    for (const auto& r : rows) {
        Geometry g = Chip();
        g.image_blocks = r.imageBlocks;
        SchemeDriver drv(g);
        for (const auto& o : r.options) drv.Option(o.first, o.second);
        const auto st = drv.Build(kIcera);
        if (!r.message) {
            EXPECT_TRUE(st.ok()) << r.what << ": " << st.message();
            continue;
        }
        // The refusals share one code, so only the message tells which check stopped the build.
        EXPECT_EQ(st.call.code, 553u) << r.what;
        EXPECT_EQ(st.message(), r.message) << r.what;
    }
}

// A page shorter than the header's fields (bytes 0..59) has no room for the
// header page: the scheme refuses the geometry instead of writing past its
// page buffers.
TEST(Icera, APageTooSmallForTheHeaderIsRefused) {
    for (const u32 scheme : {kIcera, kIcera4}) {
        Geometry g = Geometry::Small();  // 16 + 4 bytes a page
        SchemeDriver drv(g);
        const auto st = drv.Build(scheme);
        EXPECT_EQ(st.call.code, 552u) << std::hex << scheme;
        EXPECT_EQ(st.message(), "Page too small for the ICERA header page.") << std::hex << scheme;
    }
}

TEST(Icera, LaterPartitionsNeedRisingStarts) {
    SchemeDriver drv(Chip());
    // The first two partitions cover 16..20 and 30..34. The third does not start above the second,
    // which ends the list, so the fourth is dropped as well even though its start at 50 would be
    // higher.
    drv.Option("ICERA: Filesystem 2nd Partition Start Block", 30).Option("ICERA: Filesystem 1st Partition Blocks", 5);
    drv.Option("ICERA: Filesystem 2nd Partition Blocks", 5);
    drv.Option("ICERA: Filesystem 3rd Partition Start Block", 30);  // not above the 2nd
    drv.Option("ICERA: Filesystem 4th Partition Start Block", 50);
    ASSERT_TRUE(drv.Build(kIcera).ok());
    drv.Run("partitions", [](BadBlockMgr& s) {
        // The cast is unchecked and relies on kIcera having been built above. FindFSPartition
        // gives an index from 0, or -1 for a block in no partition.
        auto& f = static_cast<BBMgr_ICERA_Family&>(s);
        EXPECT_EQ(f.FindFSPartition(16), 0);
        EXPECT_EQ(f.FindFSPartition(21), -1);
        EXPECT_EQ(f.FindFSPartition(34), 1);
        EXPECT_EQ(f.FindFSPartition(35), -1);
        EXPECT_EQ(f.FindFSPartition(50), -1);
    });
    for (u32 b : {16u, 20u, 30u, 34u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
    for (u32 b : {21u, 29u, 35u, 50u, 59u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
}

// The bitmap pages as written are read back as the table: every socket's
// bits land in the info; a page with a changed byte ends the read.
TEST(Icera, BitmapReadBack) {
    for (u32 scheme : {kIcera, kIcera4}) {
        SchemeDriver drv(Chip());
        drv.Bad(0, {20}).Bad(3, {9, 33}).PatternImage();
        ASSERT_TRUE(drv.Build(scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(0, 4);
        std::array<std::vector<u16>, 4> words;
        for (u32 d = 0; d < 4; ++d) {
            const auto* rec = schemekit::OtherPage(pass, d, 0, 1);
            ASSERT_NE(rec, nullptr);
            // Each page byte gets a 16-bit element of its own, so indexes into words are byte
            // offsets in the page.
            words[d].assign(rec->bytes.begin(), rec->bytes.end());
        }
        drv.Run("read back", [&](BadBlockMgr& s) {
            u16* data[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
            EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
            // The pages taken from block 0 serve as the answer for all four table pages, since the
            // scheme is handed only the data and the index.
            for (int i = 0; i < 4; ++i) {
                int blk = -1, page = -1;
                EXPECT_EQ(s.BB_TableQueryPage(i, blk, page), 1);
                EXPECT_EQ(blk, i);
                EXPECT_EQ(page, 1);
                EXPECT_EQ(s.BB_TableAnalyzeResult(i, data), 1) << scheme << " " << i;
            }
            int blk = 0, page = 0;
            EXPECT_EQ(s.BB_TableQueryPage(4, blk, page), 0);
            EXPECT_EQ(s.BB_TableAnalyzeResult(4, data), 0);
            std::vector<u8> info(64, 0xEE);
            ASSERT_TRUE(s.BB_GetBadBlockInfo(info.data()));
            for (u32 b = 0; b < 64; ++b) {
                // Each info byte holds one bit per DUT index, so index 0 gives 0x1 and index 3
                // gives 0x8. The 0xEE filling shows that good blocks are written as 0 too.
                const u8 want = b == 20 ? 0x1 : (b == 9 || b == 33 ? 0x8 : 0);
                EXPECT_EQ(info[b], want) << b;
            }
            words[3][100] ^= 0x10;
            // The read is started afresh before the damaged page is offered. One failing socket is
            // enough: no info is handed out, though the other three pages are intact.
            EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
            EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 0);
            EXPECT_FALSE(s.BB_GetBadBlockInfo(info.data()));
            // A stored code byte (chunk 0's first) that differs from the
            // recomputed one; the page restored is accepted again.
            words[3][100] ^= 0x10;
            // Byte 2056 also lies inside chunk 3, so this one flip upsets chunk 0's stored code
            // and chunk 3's data together.
            words[3][2056] ^= 0x01;
            EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 0) << scheme;
            words[3][2056] ^= 0x01;
            EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 1) << scheme;
        });
        EXPECT_TRUE(drv.LogHas("BB_TableAnalyzeResult ECC mismatch!\n"));
    }
}

// The page buffers (2,112 bytes: header, bitmap, then code pages) and the
// info array (1,024 bytes, after the engine's own two info arrays).
TEST(Icera, ShortOfMemory) {
    for (u32 scheme : {kIcera, kIcera4}) {
        schemekit::ExpectInitializeShortOfMemory(scheme, 2112, 5, "assert failed: m_EccPage_p");
        schemekit::ExpectInitializeShortOfMemory(scheme, 1024, 3, "assert failed: m_BadBlockInfo_p");
    }
}

TEST(Icera, WholeJobAndDestructorLines) {
    for (u32 scheme : {kIcera, kIcera4}) {
        enginetest::EngineJob job;
        job.Option("Bad block handling type", scheme).Option("ICERA: Filesystem Start Block", 12);
        job.FactoryBad(2, {5}).PatternImage(14);
        ASSERT_TRUE(schemekit::RanWholeJob(job)) << scheme;
        EXPECT_EQ(job.Failed(), 0);
        // The arguments after the DUT index are physical block, image block and page. Image block
        // 5 sits at 6 on DUT index 2, while block 13 is in the file system from 12 on and is not
        // shifted. In header block 2, page 2 is the image's but page 0 has the header fields laid
        // over it.
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 5, 5, 3));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 2, 6, 5, 3));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 2, 13, 13, 0));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, 2));
        EXPECT_FALSE(schemekit::HoldsImagePage(job, 1, 2, 2, 0));
        schemekit::ExpectNothingLeft(job);
    }
    const struct {
        u32 scheme;
        const char* line;
    } rows[] = {{kIcera, "BBMgr_ICERA: dtor"}, {kIcera4, "BBMgr_ICERA_4bitECC: dtor"}};
    for (const auto& r : rows) {
        SchemeDriver drv(Chip());
        ASSERT_TRUE(drv.Build(r.scheme).ok());
        const auto lines = schemekit::DestroySchemeLines(drv);
        ASSERT_GE(lines.size(), 2u);
        // C++ destroys the derived part before its base, so the scheme's own line comes first and
        // the BadBlockMgr line follows directly.
        EXPECT_EQ(lines[0], r.line);
        EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    }
}

}  // namespace
