// Skip MPF QVNR (0xED): sixteen QMP partitions with attributes, each skipping
// its own bad blocks, and the block-0 list and status pages per socket.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0xED;

Geometry Chip() {
    Geometry g;
    g.blocks = 64;
    g.pages_per_blk = 4;
    g.bad_max = 8;
    return g;
}

struct Part {
    u32 start, end, length;
};

// Partitions 1..n as given, the others not used; every attribute 7.
template <class Job>
void Partitions(Job& job, const std::vector<Part>& parts) {
    for (u32 i = 0; i < 16; ++i) {
        const std::string p = "QMP Partition " + std::to_string(i + 1);
        const Part q = i < parts.size() ? parts[i] : Part{0xFFFFFFFF, 0xFFFFFFFF, 0};
        job.Option(p + " Start", q.start).Option(p + " End", q.end).Option(p + " Length", q.length);
        job.Option(p + " Attribute", 7);
    }
}

// The same CRC, bit by bit as its definition reads.
u16 Crc(const std::vector<u8>& bytes) {
    u16 r = 0x4F4E;
    for (u8 b : bytes)
        for (int i = 7; i >= 0; --i) {
            const bool top = ((r >> 15) ^ (b >> i)) & 1;
            r = static_cast<u16>(r << 1) ^ (top ? 0x8005 : 0);
        }
    return r;
}

std::vector<u8> Bytes(const std::vector<u8>& v, std::size_t at, std::size_t n) {
    return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(Qvnr, RegisteredAndCrcOfAbc) {
    schemekit::ExpectRegistered(kScheme, "Skip MPF QVNR", schemekit::SourceFile("BBMgr_Skip_MPF_QVNR"));
    const u16 c = Crc({'a', 'b', 'c'});
    EXPECT_EQ(c & 0xFF, 0x11);
    EXPECT_EQ(c >> 8, 0x6B);
}

TEST(Qvnr, PartitionsSkipTheirOwnBadBlocks) {
    SchemeDriver drv(Chip());
    Partitions(drv, {{0, 9, 6}, {10, 29, 10}, {40, 49, 10}});
    drv.Bad(0, {3, 12, 13}).Bad(1, {45}).Bad(2, {5, 6, 7, 8, 9}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // DUT 1: partition 3 (index 2) has no spare block; DUT 2: five bad in a
    // partition with four spare blocks.
    EXPECT_EQ(drv.FailedDuts(), 0x6);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 2 on DUT3 \n"));
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT2 \n"));
    EXPECT_EQ(drv.Translate(3)[0], 4u);
    EXPECT_EQ(drv.Translate(5)[0], 6u);
    EXPECT_EQ(drv.Translate(10)[0], 10u);
    EXPECT_EQ(drv.Translate(12)[0], 14u);
    EXPECT_EQ(drv.Translate(12)[3], 12u);
    EXPECT_EQ(drv.Translate(30)[0], kNoBlock);
    EXPECT_EQ(drv.Translate(0)[0], 0u);
    // Selection: block 0 and the data of each partition.
    for (u32 b = 0; b < 64; ++b) {
        const bool want = b < 6 || (b >= 10 && b < 20) || (b >= 40 && b < 50);
        EXPECT_EQ(drv.host().SectorSelected(1, b), want) << b;
    }
    drv.Run("count", [](BadBlockMgr& s) { EXPECT_EQ(s.NumBlocksProgGet(), 64u); });
}

TEST(Qvnr, BlockZeroOutsideEveryPartitionStaysOnBlockZero) {
    SchemeDriver drv(Chip());
    Partitions(drv, {{8, 20, 4}});
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(0)[2], 0u);
    EXPECT_TRUE(drv.host().SectorSelected(1, 0));
    EXPECT_FALSE(drv.host().SectorSelected(1, 1));
}

class QvnrJob : public ::testing::Test {
protected:
    void SetUp() override {
        Partitions(drv, {{0, 63, 40}});
        drv.Bad(1, {0x23}).Bad(2, {5, 50}).PatternImage();
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        pass = drv.Program(0, 1);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    }
    const std::vector<u8>& PageOf(u32 d, u32 page) {
        const auto* rec = schemekit::OtherPage(pass, d, 0, page);
        EXPECT_NE(rec, nullptr);
        static const std::vector<u8> none;
        return rec ? rec->bytes : none;
    }
    SchemeDriver drv{Chip()};
    ProgramPass pass;
};

TEST_F(QvnrJob, ListPages) {
    const std::vector<u8> clean = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7};
    for (u32 page : {0u, 1u, 2u}) EXPECT_EQ(Bytes(PageOf(0, page), 0, 8), clean) << page;
    EXPECT_EQ(Bytes(PageOf(0, 0), 8, 2040), std::vector<u8>(2040, 0xFF));
    // The worked example with block 0x123, and this chip's block 0x23.
    std::vector<u8> one = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x01, 0x23};
    const u16 c123 = Crc(one);
    EXPECT_EQ(c123 & 0xFF, 0x6A);
    EXPECT_EQ(c123 >> 8, 0x34);
    std::vector<u8> dut1 = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x00, 0x23};
    const u16 c23 = Crc(dut1);
    dut1.push_back(static_cast<u8>(c23));
    dut1.push_back(static_cast<u8>(c23 >> 8));
    EXPECT_EQ(Bytes(PageOf(1, 0), 0, 10), dut1);
    const std::vector<u8> dut2 = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x00, 0x32};
    EXPECT_EQ(Bytes(PageOf(2, 1), 0, 10), dut2);
}

TEST_F(QvnrJob, StatusPage) {
    const std::vector<u8>& s = PageOf(0, 3);
    ASSERT_EQ(s.size(), 2112u);
    const std::vector<u8> head = {0x53, 0x54, 0x41, 0x54, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(s, 0, 16), head);
    EXPECT_EQ(Bytes(s, 16, 1250), std::vector<u8>(1250, 0xFF));
    EXPECT_EQ(Bytes(s, 1266, 4), std::vector<u8>(4, 0));
    EXPECT_EQ(Bytes(s, 1270, 750), std::vector<u8>(750, 0xFF));
    EXPECT_EQ(Bytes(s, 2020, 2), (std::vector<u8>{0xB8, 0x1F}));
    EXPECT_EQ(Bytes(s, 2022, 26), std::vector<u8>(26, 0xFF));
    EXPECT_EQ(Bytes(PageOf(2, 3), 4, 2), (std::vector<u8>{0, 2}));
}

// The 8-error BCH parity of a 512-byte sector as its definition reads:
// message bits most significant first, the remainder of D(x) x^104 mod g
// kept as 104 coefficients, highest first.
std::vector<u8> ReferenceParity(const std::vector<u8>& sector) {
    const std::string g = "15F914E07B0C138741C5C4FB23";  // g without x^104
    std::vector<int> gb(104), r(104, 0);
    for (int i = 0; i < 104; ++i) {
        const int nib = std::stoi(g.substr(i / 4, 1), nullptr, 16);
        gb[i] = (nib >> (3 - i % 4)) & 1;  // gb[0] = coefficient of x^103
    }
    for (u8 byte : sector)
        for (int b = 7; b >= 0; --b) {
            const int top = r[0] ^ ((byte >> b) & 1);
            r.erase(r.begin());
            r.push_back(0);
            if (top)
                for (int i = 0; i < 104; ++i) r[i] ^= gb[i];
        }
    std::vector<u8> out(13, 0);
    for (int i = 0; i < 104; ++i) out[i / 8] = static_cast<u8>(out[i / 8] | r[i] << (7 - i % 8));
    return out;
}

TEST(Qvnr, BchParityOfTheWorkedSectors) {
    std::vector<u8> s(512, 0);
    EXPECT_EQ(ReferenceParity(s), std::vector<u8>(13, 0));
    s[511] = 0x01;
    EXPECT_EQ(ReferenceParity(s), (std::vector<u8>{0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4,
                                                   0xFB, 0x23}));
    s[511] = 0;
    s[0] = 0x80;
    EXPECT_EQ(ReferenceParity(s), (std::vector<u8>{0x98, 0xF9, 0xB9, 0x0D, 0x1B, 0x5A, 0x57, 0xA3, 0xDC, 0xC5, 0x17,
                                                   0xB6, 0xEF}));
}

// Every sector of both pages carries its parity at spare byte 4 + 14s; the
// bytes between the parities stay 0xFF.
TEST_F(QvnrJob, SpareParitiesOfEachSector) {
    for (u32 d : {0u, 2u}) {
        for (u32 page : {0u, 3u}) {
            const std::vector<u8>& p = PageOf(d, page);
            ASSERT_EQ(p.size(), 2112u);
            for (u32 s = 0; s < 4; ++s)
                EXPECT_EQ(Bytes(p, 2048 + 4 + 14 * s, 13), ReferenceParity(Bytes(p, 512 * s, 512)))
                    << d << "/" << page << "/" << s;
            for (u32 at : {0u, 1u, 2u, 3u, 17u, 31u, 45u, 59u, 63u}) EXPECT_EQ(p[2048 + at], 0xFF) << at;
        }
    }
}

TEST(Qvnr, Refusals) {
    const struct {
        const char* what;
        std::vector<Part> parts;
        u32 ws;
        u32 code;
        const char* message;
    } rows[] = {
        {"end past the device", {{0, 65, 1}}, 0x4200, 553, "Partition End Address exceeds device size."},
        {"start past the device", {{65, 64, 0}}, 0x4200, 553, "Partition Start Address is invalid value."},
        {"negative start", {{0x80000000u, 10, 0}}, 0x4200, 553, "Partition Start Address is invalid value."},
        {"length past the device", {{60, 63, 5}}, 0x4200, 553, "Partition Length is invalid value."},
        {"small work space", {{0, 63, 5}}, 0x41FF, 545, "Work Space not large enough, check Database !!!"},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(Chip());
        Partitions(drv, r.parts);
        drv.host().SetWorkSpaceSize(r.ws);
        const auto st = drv.Build(kScheme);
        EXPECT_EQ(st.call.code, r.code) << r.what;
        EXPECT_EQ(st.message(), r.message) << r.what;
    }
    SchemeDriver drv(Chip());
    Partitions(drv, {{0, 63, 5}});
    drv.host().RemoveOption("QMP Partition 3 Attribute");
    const auto st = drv.Build(kScheme);
    EXPECT_EQ(st.message(), "Missing parameter: QMP Partition 3 Attribute");

    SchemeDriver small(Geometry::Small());
    Partitions(small, {{0, 63, 5}});
    EXPECT_EQ(small.Build(kScheme).call.code, 40u);

    // An end at the device size passes the option check and is caught when
    // the maps are built.
    SchemeDriver atEnd(Chip());
    Partitions(atEnd, {{0, 64, 5}});
    ASSERT_TRUE(atEnd.Build(kScheme).ok());
    const auto up = atEnd.PowerUp();
    EXPECT_EQ(up.message(), "assert failed: endPart<m_dev_blocks");
}

TEST(Qvnr, ShortOfMemoryForAMap) {
    auto host = std::make_unique<schemekit::ShortOfMemoryHost>(4096, 2);
    enginetest::EngineJob job(std::move(host));
    job.Option("Bad block handling type", kScheme);
    Partitions(job, {{0, 9, 4}});
    const plat::CallResult r = job.Call("Initialize");
    EXPECT_TRUE(r.raised);
    EXPECT_NE(r.text.find("Not Enough Available Memory"), std::string::npos) << r.text;
    schemekit::ExpectNothingLeft(job);
}

TEST(Qvnr, WholeJobAndDestructorLines) {
    enginetest::EngineJob job;
    job.Option("Bad block handling type", kScheme);
    Partitions(job, {{0, 9, 4}});
    job.FactoryBad(3, {2}).PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 3, 3, 2, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 3, 0, 0, 4));
    const std::vector<u8> list = job.Chip(3)->PageBytes(0, 1);
    ASSERT_GE(list.size(), 10u);
    EXPECT_EQ(Bytes(list, 4, 4), (std::vector<u8>{0, 1, 0, 2}));
    schemekit::ExpectNothingLeft(job);

    SchemeDriver drv(Chip());
    Partitions(drv, {{0, 63, 5}});
    ASSERT_TRUE(drv.Build(kScheme).ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_MPF_QVNR: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Qualcomm: dtor");
}

}  // namespace
