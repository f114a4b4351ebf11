// The OTP area operations with a device record made for the test: the
// HY27U1G8F2B's own definition has no OTP area. The simulated chip has no
// OTP mode: it ignores the entry commands, so the item's access lands in
// the normal array at the item's block, page and column, where the test
// reads it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/DevParms.h"
#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;

// Reaches the engine's device-record pointers, as a device definition with
// an OTP area would have set them.
struct RecordAccess : StdNand {
    static void Set(StdNand* e, NAND_OTP_Info* otp, DEVSECTORS* sectors) {
        e->*(&RecordAccess::m_otp_info_p) = otp;
        e->*(&RecordAccess::m_DevSectors_p) = sectors;
    }
};

constexpr std::uint32_t kImageBlocks = 4;
constexpr std::uint32_t kItemBytes = 64;

// The device's sector table (one sector per block), except that the two
// OTP items' sectors hold 64 bytes each.
struct OtpDevice {
    std::vector<DEVSECTOR> sectors;
    std::vector<NAND_OTP_Item> items;
    NAND_OTP_Info info{};

    OtpDevice() {
        for (std::uint32_t b = 0; b < enginetest::kBlocks; ++b)
            sectors.push_back({b * kBlockBytes, b * kBlockBytes + kBlockBytes - 1});
        for (std::uint32_t s : {1u, 3u, 200u}) sectors[s].last_addr = sectors[s].first_addr + kItemBytes - 1;
        items = {{3, 10, 0, 16}, {1, 11, 5, 0}, {200, 12, 2, 100}};
        info.num_items = static_cast<s32>(items.size());
        const std::uint8_t entry[4] = {0x29, 0x17, 0x04, 0x19};
        info.entry_cmd_len = 4;
        for (int k = 0; k < 4; ++k) info.entry_cmds[k] = entry[k];
        info.otp_flags = 0x3;
        info.read_confirm_cmd = 0x30;
        info.prog_cmd = 0x10;
        info.items = items.data();
    }
};

class Otp : public testing::Test {
protected:
    void SetUp() override {
        job.PatternImage(kImageBlocks);
        ASSERT_TRUE(job.Start());
        RecordAccess::Set(job.Engine(), &device.info, device.sectors.data());
    }
    // Right after Initialize only the image's blocks stay selected, so that
    // the main array's blank check stays small.
    void Run(std::initializer_list<const char*> ops) {
        for (const char* op : ops) {
            const plat::CallResult r = job.Call(op);
            ASSERT_FALSE(r.raised) << op << ": " << r.text;
            results.push_back(r.result);
            if (std::string(op) == "Initialize") {
                for (std::uint32_t b = kImageBlocks; b < enginetest::kBlocks; ++b)
                    job.Host().SetSectorSelected(1, b, false);
            }
        }
    }
    // The item's bytes as they should lie on the chip: the image's bytes of
    // its sector from the item's column on.
    std::vector<std::uint8_t> ItemOnChip(int dut, const NAND_OTP_Item& item) {
        const std::vector<std::uint8_t> page = job.Programmer().PageBytes(dut, item.block, item.page);
        return std::vector<std::uint8_t>(page.begin() + item.column, page.begin() + item.column + kItemBytes);
    }
    std::vector<std::uint8_t> ItemInImage(const std::vector<std::uint8_t>& image, const NAND_OTP_Item& item) {
        const std::size_t at = device.sectors[item.sector].first_addr;
        return std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + kItemBytes);
    }

    OtpDevice device;
    EngineJob job;
    std::vector<std::uint32_t> results;
};

TEST_F(Otp, ProgramWritesTheItemsOfTheWindowAndVerifyAndReadFindThem) {
    const std::vector<std::uint8_t> image = job.Host().Image();
    Run({"Initialize", "PowerUp", "Erase", "Program", "Verify"});
    EXPECT_EQ(results[3], ALG_OK);
    EXPECT_EQ(results[4], ALG_OK);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(ItemOnChip(d, device.items[0]), ItemInImage(image, device.items[0])) << d;
        EXPECT_EQ(ItemOnChip(d, device.items[1]), ItemInImage(image, device.items[1])) << d;
    }
    // The third item's sector lies outside the window: nothing written.
    EXPECT_TRUE(job.Programmer().Chip(0)->PageErased(12, 2));
    EXPECT_EQ(job.Failed(), 0);

    // The read puts the items' bytes into the window where their sectors lie.
    const std::uint64_t before = job.Host().DelayedMicroseconds();
    Run({"Read"});
    EXPECT_EQ(results.back(), ALG_OK);
    EXPECT_EQ(ItemInImage(job.Host().Image(), device.items[0]), ItemOnChip(0, device.items[0]));
    EXPECT_EQ(ItemInImage(job.Host().Image(), device.items[1]), ItemOnChip(0, device.items[1]));
    // 50 ms once before the first item, 5 ms after each item's command.
    EXPECT_EQ(job.Host().DelayedMicroseconds() - before, 50000u + 2 * 5000u);
}

TEST_F(Otp, VerifyFailsOnlyTheSocketWhoseItemDiffers) {
    Run({"Initialize", "PowerUp", "Erase", "Program"});
    // DUT index 1's copy of item 1 differs in its byte 7.
    std::vector<std::uint8_t> page = job.Programmer().PageBytes(1, 11, 5);
    page[7] = static_cast<std::uint8_t>(page[7] ^ 0x40);
    job.Programmer().Chip(1)->SetPageBytes(11, 5, page.data());
    Run({"Verify"});
    EXPECT_EQ(results.back(), ALG_OK) << "the other sockets pass";
    EXPECT_EQ(job.Failed(), 0x2);
    const plat::FailReport* f = job.Host().FirstFailure(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(f->address, ((11u << 12) | 5u) + 0u + 7u) << "the block, page, column and word";
}

TEST_F(Otp, VerifyWithNoSocketLeftFails) {
    Run({"Initialize", "PowerUp", "Erase", "Program"});
    for (int d = 0; d < 4; ++d) {
        std::vector<std::uint8_t> page = job.Programmer().PageBytes(d, 10, 0);
        page[16] = static_cast<std::uint8_t>(page[16] ^ 1);
        job.Programmer().Chip(d)->SetPageBytes(10, 0, page.data());
    }
    Run({"Verify"});
    EXPECT_EQ(results.back(), ALG_VERIFY_FAIL);
    EXPECT_EQ(job.Failed(), 0xF);
}

struct BlankCase {
    const char* name;
    bool force;       // "Force OTP Blank Check"
    bool selected;    // the unselected item's sector in the user's selection
    bool reported;    // its dirty byte fails the socket
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class OtpBlank : public Otp, public testing::WithParamInterface<BlankCase> {};

// Item 2's sector (200) is outside the selection unless the case selects it.
TEST_P(OtpBlank, TakesSelectedItemsAndWithForceEveryItem) {
    const BlankCase& c = GetParam();
    job.Option("Force OTP Blank Check", c.force ? 1 : 0);
    Run({"Initialize", "PowerUp", "Erase"});
    job.Host().SetSectorSelected(1, 200, c.selected);
    std::vector<std::uint8_t> page(enginetest::kPageBytes, 0xFF);
    page[100 + 9] = 0x7F;
    job.Programmer().Chip(3)->SetPageBytes(12, 2, page.data());
    Run({"BlankCheck"});
    EXPECT_EQ(results.back(), ALG_OK);
    if (!c.reported) {
        EXPECT_EQ(job.Failed(), 0);
        return;
    }
    EXPECT_EQ(job.Failed(), 0x8);
    const plat::FailReport* f = job.Host().FirstFailure(3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    EXPECT_EQ(f->address, ((12u << 12) | 2u) + 100u + 9u);
    EXPECT_EQ(f->value, 0xFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Selection, OtpBlank,
                         testing::Values(BlankCase{"UnselectedSkipped", false, false, false},
                                         BlankCase{"UnselectedForced", true, false, true},
                                         BlankCase{"Selected", false, true, true}),
                         [](const testing::TestParamInfo<BlankCase>& i) { return std::string(i.param.name); });

TEST_F(Otp, NoItemsDoNothingButTheBlankCheckStillLogs) {
    device.info.num_items = 0;
    Run({"Initialize", "PowerUp", "Erase", "BlankCheck", "Program", "Verify", "Read"});
    for (std::uint32_t r : results) EXPECT_EQ(r, ALG_OK);
    EXPECT_EQ(job.Host().DelayedMicroseconds(), 0u);
    EXPECT_TRUE(job.DebugHas("StdNand::BlankCheckOTP()"));
    EXPECT_TRUE(job.DebugHas("StdNand::BlankCheck()  BlankCheck OTP pages finished"));
}

TEST_F(Otp, AnItemBeyondTheWindowBufferIsRefused) {
    // The window holds the whole image; item 0's sector claims bytes past its end.
    device.sectors[3].last_addr = enginetest::kBlocks * kBlockBytes + kBlockBytes;
    Run({"Initialize", "PowerUp", "Erase"});
    const plat::CallResult r = job.Call("Read");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, static_cast<std::uint32_t>(ERR_DATA_SIZE));
}

// This chip's own definition: no OTP record, so no OTP sequence ever runs,
// whatever the force option says.
TEST(OtpAbsent, NoOtpSequenceRunsWithoutARecord) {
    EngineJob job;
    job.PatternImage(2);
    job.Option("Force OTP Blank Check", 1);
    for (const char* op : {"Initialize", "PowerUp", "Erase", "BlankCheck", "Program", "Verify", "Read"}) {
        const plat::CallResult c = job.Call(op);
        EXPECT_FALSE(c.raised) << op << ": " << c.text;
        if (std::string(op) == "Initialize") {
            for (std::uint32_t b = 2; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
        }
    }
    EXPECT_EQ(job.Host().DelayedMicroseconds(), 0u);
    EXPECT_FALSE(job.DebugHas("StdNand::BlankCheckOTP()"));
    for (int d = 0; d < 4; ++d) EXPECT_EQ(job.Chip(d)->Counters().unknownCommands, 0u) << d;
}

}  // namespace
