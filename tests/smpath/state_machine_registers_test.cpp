// The simulated page state machine and loader at register level: results,
// the compare queue and bit-error counts, the loader's ring, and each strict
// check a real controller would punish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/AddressMap.h"
#include "controller/MassStorageLoader.h"
#include "controller/NandController.h"
#include "controller/PageStateMachine.h"
#include "controller/SimProgrammer.h"

namespace {

std::uint32_t R(std::uint32_t a) { return plat::BusResolve(a)->Read(a, 4); }
void W(std::uint32_t a, std::uint32_t v) { plat::BusResolve(a)->Write(a, v, 4); }

constexpr std::uint32_t kPage = 2112;

class StateMachine : public testing::Test {
protected:
    explicit StateMachine(plat::ControllerVariant v = {0xF110, 6}) {
        cfg.variant = v;
        prog = std::make_unique<plat::SimProgrammer>(cfg);
        // The pins switched to the machine, four address cycles with the
        // 0x30 confirm, 8-bit bus, whole pages.
        W(plat::kSmSwitchMask0, 0xFF);
        W(plat::kSmSwitchMask0 + 4, 0xF0);
        W(plat::kSmNandCfg, 4 | 0x10 | 0x300);
        W(plat::kSmXfer, kPage);
    }
    plat::NandController& Ctrl() { return prog->Controller(); }
    // Address set 0 or 1 for block, page on every DUT.
    void AddressSet(bool second, std::uint32_t block, std::uint32_t page) {
        const std::uint32_t row = block * 64 + page;
        const std::uint32_t base = plat::kBram2 + (second ? 32 : 0);
        W(base, 0);
        W(base + 4, 0);
        W(base + 8, (row & 0xFF) * 0x01010101u);
        W(base + 12, ((row >> 8) & 0xFF) * 0x01010101u);
        W(base + 16, 0);
    }
    void Buffer(std::uint32_t addr, const std::vector<std::uint8_t>& page) {
        for (std::uint32_t i = 0; i < page.size(); i += 4) {
            std::uint32_t v = 0;
            for (std::uint32_t b = 0; b < 4; ++b) v = (v << 8) | (i + b < page.size() ? page[i + b] : 0xFF);
            W(addr + i, v);
        }
    }
    // Polls the control register until the machine is idle.
    std::uint32_t Await() {
        std::uint32_t v = 0;
        for (int i = 0; i < 100; ++i) {
            v = R(plat::kSmCtrl);
            if (!(v & 1)) break;
        }
        return v & 0xFF;
    }

    plat::SimConfig cfg;
    std::unique_ptr<plat::SimProgrammer> prog;
};

std::vector<std::uint8_t> Pattern(std::uint8_t seed) {
    std::vector<std::uint8_t> p(kPage);
    for (std::uint32_t i = 0; i < kPage; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return p;
}

TEST_F(StateMachine, ProgramsAndComparesPagesThroughTheChips) {
    const std::vector<std::uint8_t> a = Pattern(1), b = Pattern(2);
    Buffer(plat::kBram1, a);
    Buffer(plat::kBram3, b);
    AddressSet(false, 3, 0);
    AddressSet(true, 3, 1);
    W(plat::kSmCtrl, 0x100);
    EXPECT_EQ(R(plat::kSmCtrl) & 1, 1u) << "busy after the start";
    EXPECT_EQ(Await(), 0u);
    W(plat::kSmXfer, kPage | 0x20000000u | (0x4000u << 16));
    W(plat::kSmCtrl, 0x100);
    EXPECT_EQ(Await(), 0u);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(prog->PageBytes(d, 3, 0), a) << d;
        EXPECT_EQ(prog->PageBytes(d, 3, 1), b) << d;
    }

    // DUT index 2's page 1 has 20 bits wrong: it alone differs, its count
    // saturates at 15, and the queue empties when read.
    std::vector<std::uint8_t> bad = b;
    for (int i = 0; i < 10; ++i) bad[100 + i] ^= 0x03;
    prog->Chip(2)->SetPageBytes(3, 1, bad.data());
    W(plat::kSmCtrl, 0x200);
    EXPECT_EQ(Await(), 0u);
    EXPECT_EQ(R(plat::kSmCompQ), 0x4u);
    EXPECT_EQ(R(plat::kSmCompQ), 0u) << "emptied by its read";
    EXPECT_EQ(R(plat::kSmBitErr), 0xFu << 8);
    EXPECT_TRUE(Ctrl().SimulatorErrors().empty());
}

TEST_F(StateMachine, AFailedProgramStaysInTheStatusUntilReset) {
    prog->Chip(1)->Config().programFails.push_back({5, 1});
    Buffer(plat::kBram1, Pattern(3));
    AddressSet(false, 5, 0);
    W(plat::kSmCtrl, 0x100);
    EXPECT_EQ(Await(), 0x20u) << "DUT 2 in bits 4-7";
    EXPECT_EQ(R(plat::kSmCtrl) & 0xFF, 0x20u);
    W(plat::kSmCtrl, 0x10000);
    W(plat::kSmCtrl, 0);
    EXPECT_EQ(R(plat::kSmCtrl) & 0xFF, 0u);
}

// With interleaved verify (config bit 5) a program reads its page back:
// a read-back that differs is a compare's outcome, in the queue with its bit
// errors, and not a failed program; a failed program is not read back.
TEST_F(StateMachine, AnInterleavedReadBackThatDiffersIsACompareOutcome) {
    W(plat::kSmNandCfg, 4 | 0x10 | 0x20 | 0x300);
    prog->Chip(1)->Config().bitFlips.push_back({4, 0, 2, 7, 1, 1});  // block 4 page 0: 2 bits of byte 7
    prog->Chip(3)->Config().programFails.push_back({4, 1});
    const std::vector<std::uint8_t> page = Pattern(4);
    Buffer(plat::kBram1, page);
    AddressSet(false, 4, 0);
    W(plat::kSmCtrl, 0x100);
    EXPECT_EQ(Await(), 0x80u) << "only DUT 4's program failed";
    EXPECT_EQ(R(plat::kSmCompQ), 0x2u) << "DUT 2's read-back differed";
    EXPECT_EQ(R(plat::kSmBitErr), 2u << 4);
    EXPECT_EQ(prog->PageBytes(1, 4, 0), page) << "the page itself took";
    EXPECT_TRUE(Ctrl().SimulatorErrors().empty());
}

TEST_F(StateMachine, AChipThatStaysBusyTimesOutOnItsOwnSocket) {
    prog->Chip(3)->Config().stuckBusyFrom = 1;
    Buffer(plat::kBram1, std::vector<std::uint8_t>(kPage, 0xFF));
    AddressSet(false, 6, 0);
    W(plat::kSmCtrl, 0x200);
    EXPECT_EQ(Await(), 0x80u) << "DUT 4 timed out";
    EXPECT_EQ(R(plat::kSmCompQ), 0x80u) << "the others match the erased page";
    W(plat::kSmCtrl, 0x10000);
    W(plat::kSmCtrl, 0);
    EXPECT_EQ(R(plat::kSmCtrl) & 0xFF, 0u);
}

TEST_F(StateMachine, StrictChecksListAndRaise) {
    Buffer(plat::kBram1, Pattern(4));
    AddressSet(false, 7, 0);
    W(plat::kSmCtrl, 0x200);
    // While the compare runs: the other buffer and set are free, its own are not.
    W(plat::kBram3, 0);
    W(plat::kBram2 + 32, 0);
    EXPECT_TRUE(Ctrl().SimulatorErrors().empty());
    W(plat::kBram1 + 8, 0);
    W(plat::kBram2 + 4, 0);
    plat::BusResolve(plat::HostRegAddr(6))->Write(plat::HostRegAddr(6), 0x7000, 2);
    ASSERT_EQ(Ctrl().SimulatorErrors().size(), 3u);
    EXPECT_NE(Ctrl().SimulatorErrors()[0].find("page buffer written"), std::string::npos);
    EXPECT_NE(Ctrl().SimulatorErrors()[1].find("address set written"), std::string::npos);
    EXPECT_NE(Ctrl().SimulatorErrors()[2].find("socket mask changed"), std::string::npos);
    Await();
    plat::BusResolve(plat::HostRegAddr(6))->Write(plat::HostRegAddr(6), 0xF000, 2);
    EXPECT_EQ(Ctrl().SimulatorErrors().size(), 3u) << "idle: the mask may change";

    // A page programmed twice without an erase.
    Ctrl().SetStrict(true);
    W(plat::kSmCtrl, 0x100);
    Await();
    EXPECT_THROW(W(plat::kSmCtrl, 0x100), plat::SimulatorError);
}

class Streaming : public StateMachine {
protected:
    Streaming() : StateMachine({0xF112, 5}) {
        image.resize(40 * 512);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i / 512 + i);
    }
    std::uint8_t Ring(std::uint32_t at) {
        return static_cast<std::uint8_t>(R(plat::kMsPageRamWindow + (at & ~3u)) >> (24 - 8 * (at & 3)));
    }
    std::vector<std::uint8_t> image;
};

TEST_F(Streaming, PreloadsAHalfAndLoadsBehindItWithWrap) {
    plat::MassStorageLoader& loader = Ctrl().Loader();
    loader.StreamPositioned(512, image.data(), image.size());
    EXPECT_EQ(R(plat::kMsCtrl) & 0x4000, 0u) << "first pre-load in the lower half";
    EXPECT_EQ(Ring(0), image[512]);
    EXPECT_EQ(Ring(0x1FFF), image[512 + 0x1FFF]);
    EXPECT_EQ(R(plat::kMsBramAddr), 0x4000u);

    // 24 sectors: 20 fit up to the end of the ring, 4 wrap to its start.
    W(plat::kMsCtrl, 0x800000 | (23u << 24) | 0x20000);
    EXPECT_EQ(R(plat::kMsCtrl) & 0x3C00, 0u);
    EXPECT_EQ(Ring(0x2000), image[512 + 0x2000]);
    EXPECT_EQ(Ring(0x47FF), image[512 + 0x47FF]);
    EXPECT_EQ(Ring(0), image[512 + 0x4800]) << "wrapped to the ring's start";
    EXPECT_EQ(Ring(0x600), 0xFFu) << "past the image's end the stream reads erased";

    // Without wrap a load past the end of the RAM fails.
    loader.StreamPositioned(0, image.data(), image.size());
    EXPECT_EQ(R(plat::kMsCtrl) & 0x4000, 0x4000u) << "the next pre-load takes the other half";
    W(plat::kMsCtrl, (20u << 24) | 0x20000);
    EXPECT_EQ(R(plat::kMsCtrl) & 0x1000, 0x1000u);
}

TEST_F(Streaming, AStartOnRingBytesNotLoadedIsAnError) {
    Ctrl().Loader().StreamPositioned(0, image.data(), image.size());
    AddressSet(false, 2, 0);
    W(plat::kSmBramStart, 0);
    W(plat::kSmCtrl, 0x200);
    Await();
    EXPECT_TRUE(Ctrl().SimulatorErrors().empty()) << "the pre-loaded half";
    // The upper half was not loaded, and the first page's sectors are spent.
    W(plat::kSmBramStart, 0x2000);
    W(plat::kSmCtrl, 0x200);
    Await();
    ASSERT_EQ(Ctrl().SimulatorErrors().size(), 1u);
    EXPECT_NE(Ctrl().SimulatorErrors()[0].find("before it was loaded"), std::string::npos);
    W(plat::kSmBramStart, 0);
    W(plat::kSmCtrl, 0x200);
    Await();
    EXPECT_EQ(Ctrl().SimulatorErrors().size(), 2u);
}

}  // namespace
