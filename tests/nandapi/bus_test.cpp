// The bus cycles and pins as the chips see them: commands, per-socket
// addresses, data, the gang compare with and without bit-error counting,
// and the pin set-up in legacy and non-legacy form.
#include "NandApiFixture.h"

namespace nandapi_test {
namespace {

// ---------------------------------------------------------------- cycles

TEST_F(NandApiTest, ReadIdReachesEveryChip) {
    Start();
    api->CommandWrite(0x90);
    const u16 zero[4] = {0, 0, 0, 0};
    api->AddrWriteSet(zero);
    // Set bits of the mask drop out of the compare, so 0xFF00 leaves just the low byte that the
    // 8-bit chips drive. It must be in place before the first GangRead.
    RegWrite16(host.CompareMaskAddrGet(), 0xFF00);
    for (u8 expected : {0xAD, 0xF1}) {
        // A GangRead moves the chips on to their next ID byte, so the expected byte has to be in
        // the compare register first. A result of 0 means that no socket differed.
        RegWrite16(host.CompareAddrGet(), expected);
        EXPECT_EQ(api->GangRead(), 0) << std::hex << int(expected);
        // DutDataGet hands back what a socket delivered in that GangRead and runs no read cycle of
        // its own; otherwise the second ID byte would be skipped.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(api->DutDataGet(d) & 0xFF, expected);
    }
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Chip(d).Counters().commands, 1u);
}

TEST_F(NandApiTest, AddressCarriesItsOwnByteToEachSocketAndRestoresTheRegisters) {
    Start();
    // Each DUT gets a different block; each block holds its DUT's marker.
    u32 rows[4];
    // The row is block << 6 with page 0: DUT 1 gets row 0x40 (block 1), DUT 4 row 0x100 (block 4).
    // A chip that took another socket's row bytes would not deliver its own marker.
    for (int d = 0; d < 4; ++d) {
        rows[d] = static_cast<u32>(d + 1) << 6;
        std::vector<u8> page(kPageBytes, static_cast<u8>(0xA0 + d));
        Chip(d).SetPageBytes(static_cast<u32>(d + 1), 0, page.data());
    }
    // Register 7 gets a non-zero value so that the check after the address cycles can tell a
    // restore from a plain clear.
    RegWrite16(HostReg(7), 0x0005);
    OpenPageForRead(rows);
    EXPECT_EQ(RegRead16(HostReg(7)), 0x0005);
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(RegRead16(HostReg(r)), 0);

    RegWrite16(host.CompareAddrGet(), 0xA0);
    EXPECT_EQ(api->GangRead(), 0xE);  // DUTs 2-4 differ from DUT 1's marker
    for (int d = 0; d < 4; ++d) EXPECT_EQ(api->DutDataGet(d) & 0xFF, 0xA0 + d);
}

TEST_F(NandApiTest, DataReachesEveryChipInBufferOrder) {
    Start();
    // An aligned whole page, then the same through an unaligned odd-length
    // buffer: both must arrive byte for byte.
    const std::vector<u8> page = Pattern(1);
    for (u32 offset : {0u, 1u}) {
        // The offset doubles as the page number: the first pass programs page 0 of block 5 and the
        // second page 1, so neither pass writes over the other's data.
        const u32 row = 5u << 6 | offset;
        const u32 n = offset ? 5 : kPageBytes;
        api->CommandWrite(0x80);
        const u32 rows[4] = {row, row, row, row};
        SendAddress(rows);
        api->DataWriteBuff8(page.data() + offset, n);
        api->CommandWrite(0x10);
        WaitReady();
        for (int d = 0; d < 4; ++d) {
            const std::vector<u8> got = Chip(d).PageBytes(5, offset);
            // The size check guards the iterators below, which run up to n bytes into the page.
            ASSERT_EQ(got.size(), kPageBytes);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, page.begin() + offset)) << "DUT" << d + 1;
            if (n < kPageBytes) {
                // The byte behind the last one written must keep its erased value, which shows
                // that the odd length was not rounded up. With n = 5 that is byte 5.
                EXPECT_EQ(got[n], 0xFF);
            }
        }
    }
}

TEST_F(NandApiTest, SixteenBitDataCarriesTheLowByteOnTheEightBitBus) {
    Start();
    std::vector<u16> words(kPageBytes);
    // From i = 86 on the value no longer fits in one byte: i = 100 gives 0x012C, of which the chip
    // must store 0x2C.
    for (u32 i = 0; i < kPageBytes; ++i) words[i] = static_cast<u16>(i * 3);
    const u32 rows[4] = {9u << 6, 9u << 6, 9u << 6, 9u << 6};
    api->CommandWrite(0x80);
    SendAddress(rows);
    api->DataWriteBuff16(words.data(), kPageBytes);
    api->CommandWrite(0x10);
    WaitReady();
    const std::vector<u8> got = Chip(2).PageBytes(9, 0);
    for (u32 i = 0; i < kPageBytes; ++i) ASSERT_EQ(got[i], static_cast<u8>(i * 3)) << i;
}

// ---------------------------------------------------------------- compare

TEST_F(NandApiTest, GangCompareNamesTheChipsThatDiffer) {
    Start();
    const std::vector<u8> page = Pattern(2);
    for (int d = 0; d < 4; ++d) {
        std::vector<u8> mine = page;
        // One difference lies mid-page and the other on the very last byte, so a compare that
        // stops early would lose bit 3 of the result.
        if (d == 2) mine[1000] ^= 0x01;
        if (d == 3) mine[kPageBytes - 1] ^= 0x80;
        Chip(d).SetPageBytes(3, 7, mine.data());
    }
    for (bool singleCycles : {false, true}) {
        // With m_GangCompare null the compare runs as single register cycles. Nothing sets the
        // pointer back in this test, so the socket check at the end takes that path too.
        if (singleCycles) api->m_GangCompare = nullptr;
        OpenPageForRead(3u << 6 | 7);
        EXPECT_EQ(api->DataCompareBuff8(page.data(), kPageBytes), 0xC);
        // Both paths leave the last element and its words in the registers.
        EXPECT_EQ(RegRead16(host.CompareAddrGet()), page[kPageBytes - 1]);
        EXPECT_EQ(api->DutDataGet(3) & 0xFF, page[kPageBytes - 1] ^ 0x80);
        // A length of zero reports no failing chip, although two of the pages do differ.
        EXPECT_EQ(api->DataCompareBuff8(page.data(), 0), 0);
    }

    // A socket out of the operation is not compared.
    host.SocketStateSet(4, 5 - 3);  // DUT 3
    // Byte 1000 of DUT 3 is still wrong, but its bit 2 leaves the result: 0xC becomes 0x8.
    OpenPageForRead(3u << 6 | 7);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), kPageBytes), 0x8);
}

// Expected page and per-DUT errors: {byte, bits flipped}.
struct BitError {
    // Offset into the page. Keep it below kPageBytes, because SetUpPage indexes the page copy with
    // it unchecked.
    u32 byte;
    // XOR mask whose set bits are the bit errors: 0x30 adds two errors, 0x07 three and 0xFF eight.
    u8 flip;
};

// Each case runs on both bus widths and both controller paths: the bulk
// compare and the single register cycles.
struct CompareConfig {
    bool wide;
    bool singleCycles;
};

// A test calls SetUpPage before Compare: the first creates the API object, fills the expected page
// and plants the errors, and the second relies on all of these.
class CountingCompareTest : public NandApiTest, public ::testing::WithParamInterface<CompareConfig> {
protected:
    // DUT 1: 1 bit at byte 10, 2 bits at byte 700 (3 > 2 at byte 700).
    // DUT 2: 1 bit at bytes 10 and 20 (exactly the allowance).
    // DUT 3: clean.
    // DUT 4: 3 bits at byte 5 (above at once), more at byte 900.
    void SetUpPage() {
        Start();
        expected = Pattern(3);
        const std::vector<BitError> errors[4] = {
            {{10, 0x01}, {700, 0x30}}, {{10, 0x80}, {20, 0x02}}, {}, {{5, 0x07}, {900, 0xFF}}};
        for (int d = 0; d < 4; ++d) {
            std::vector<u8> mine = expected;
            for (const BitError& e : errors[d]) mine[e.byte] ^= e.flip;
            // Block 12, page 0 is the page that Compare opens with row 12 << 6; the two places
            // must change together.
            Chip(d).SetPageBytes(12, 0, mine.data());
        }
    }

    // Returns the mask of failing DUTs and opens the page anew each time, so one test can compare
    // several times and start from byte 0 in each call. out is passed on unchanged and may be
    // null.
    u16 Compare(int allowed, u32* out) {
        OpenPageForRead(12u << 6);
        if (GetParam().singleCycles) api->m_GangCompare = nullptr;
        if (!GetParam().wide) return api->DataCompareBuff8(expected.data(), kPageBytes, allowed, out);
        // The 16-bit form sees the idle-high upper byte of the 8-bit chips.
        std::vector<u16> words(kPageBytes);
        for (u32 i = 0; i < kPageBytes; ++i) words[i] = static_cast<u16>(0xFF00 | expected[i]);
        return api->DataCompareBuff16(words.data(), kPageBytes, allowed, out);
    }

    std::vector<u8> expected;
};

// An out word holds the element index in its low bits and the error count from bit 24 up. DUT 1
// has 1 error at byte 10 and 2 more at byte 700; 3 exceeds the allowance of 2 there, giving
// 0x030002BC. DUTs 1 and 4 fail, hence 0x9.
TEST_P(CountingCompareTest, FailsTheChipsAboveTheAllowance) {
    SetUpPage();
    u32 out[4] = {0, 0, 0, 0};
    EXPECT_EQ(Compare(2, out), 0x9);
    EXPECT_EQ(out[0], 700u | 3u << 24);  // exceeded by one at byte 700
    EXPECT_EQ(out[1], 0u);               // reached exactly: passes, not written
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], 5u | 3u << 24);    // no further counting after byte 5
}

// With no allowance a DUT fails at its first wrong byte: byte 10 with count 1 for DUTs 1 and 2,
// byte 5 with count 3 for DUT 4. Their bits 0, 1 and 3 make 0xB.
TEST_P(CountingCompareTest, AllowanceZeroFailsEveryMismatchAndNegativeCountsAsZero) {
    SetUpPage();
    u32 out[4] = {0, 0, 0, 0};
    EXPECT_EQ(Compare(0, out), 0xB);
    EXPECT_EQ(out[0], 10u | 1u << 24);
    EXPECT_EQ(out[1], 10u | 1u << 24);
    EXPECT_EQ(out[3], 5u | 3u << 24);
    // A clean chip never fails, whatever the allowance; out may be null.
    EXPECT_EQ(Compare(-5, nullptr), 0xB);
    // The worst chip, DUT 4, has 3 + 8 = 11 wrong bits, which stays below 20, so every chip
    // passes.
    EXPECT_EQ(Compare(20, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Configs, CountingCompareTest,
                         ::testing::Values(CompareConfig{false, false}, CompareConfig{true, false},
                                           CompareConfig{false, true}, CompareConfig{true, true}),
                         [](const ::testing::TestParamInfo<CompareConfig>& i) {
                             // The std::string makes the + below a string concatenation; two plain
                             // literals could not be added. The names must differ between the
                             // cases, as x8_bulk and x16_cycles do.
                             return std::string(i.param.wide ? "x16" : "x8") +
                                    (i.param.singleCycles ? "_cycles" : "_bulk");
                         });

// ---------------------------------------------------------------- pins

TEST_F(NandApiTest, LegacyPinsSetUpTheBusWithoutHostPinModes) {
    // Build and Initialize are called separately here instead of Start, so that the registers can
    // be preset before InitPins runs.
    Build();
    ASSERT_EQ(api->Initialize(&host, true), 0);
    // The presets are the opposite of what InitPins must leave: 0xC0 has to turn into 0x3F, so
    // bits 6 and 7 are cleared as well as the low six set. In register 9, 0x7 must become 0x4,
    // which keeps bit 2.
    RegWrite32(HostReg(8), 0xC0);
    RegWrite16(HostReg(9), 0x7);
    RegWrite32(HostReg(4), 0x30);
    host.ClearTrace();
    api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
    // The whole trace is compared, so one PinModeSet line would already fail the test.
    EXPECT_EQ(host.Trace(), std::vector<std::string>({"NandPinsRegister 16 166 167 165 164"}));
    EXPECT_EQ(RegRead32(HostReg(8)) & 0xFF, 0x3Fu);
    EXPECT_EQ(RegRead16(HostReg(9)), 0x4);
    EXPECT_EQ(RegRead16(HostReg(26)) & 0x110, 0x110);
    EXPECT_EQ(RegRead32(HostReg(4)) & 0x30, 0u);  // CLE and ALE low
    EXPECT_EQ(api->m_CleMask, 0x10u);
    EXPECT_EQ(api->m_AleMask, 0x20u);
    EXPECT_EQ(api->m_CtrlPinMask, 0xF0u);

    // Legacy mode takes ALE and CLE only in their own places; swapping them raises code 32.
    const Raise r = RaiseOf([&] { api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_CLE, PIN_ALE); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "");
}

TEST_F(NandApiTest, NonLegacyPinsGoThroughTheHost) {
    Build();
    ASSERT_EQ(api->Initialize(&host, false), 0);
    host.ClearTrace();
    api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(10), static_cast<PIN_NAME_E>(9), PIN_ALE, PIN_CLE);
    // The comparison covers the order too: the pins are registered first, then ALE, CLE, chip
    // enable, WE and OE get their modes.
    EXPECT_EQ(host.Trace(), std::vector<std::string>({"NandPinsRegister 16 10 9 165 164", "PinModeSet 165 1 0",
                                                      "PinModeSet 164 1 0", "PinModeSet 8 1 1",
                                                      "PinModeSet 10 4 1", "PinModeSet 9 4 1"}));
    EXPECT_EQ(api->m_PinKindMask, 3u);
    // The mask bit is the pin number minus 160: ALE 165 gives bit 5, CLE 164 gives bit 4.
    EXPECT_EQ(api->m_AleMask, 1u << 5);
    EXPECT_EQ(api->m_CleMask, 1u << 4);
    EXPECT_EQ(RegRead16(HostReg(26)) & 0x110, 0);
}

TEST_F(NandApiTest, AcceleratedPinsRouteThroughTheStateMachine) {
    Build(0xF110, 5);
    ASSERT_EQ(api->Initialize(&host, false), 0);
    // The preset shows which bits change: from 0xF0FF to 0xF900, InitPins sets bits 8 and 11,
    // clears the low byte and keeps the top four bits.
    RegWrite16(HostReg(21), 0xF0FF);
    api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(186), static_cast<PIN_NAME_E>(187), static_cast<PIN_NAME_E>(188),
                  static_cast<PIN_NAME_E>(189));
    EXPECT_EQ(RegRead32(plat::kSmPinCfg), 0x00400000u | 0x02000000u | 0x0C000000u);
    // Pins 186 to 189 map to bits 26 to 29 by the same rule of number minus 160, for example 188 -
    // 160 = 28, or 0x10000000 for ALE.
    EXPECT_EQ(api->m_CtrlPinMask, 0x08000000u | 0x04000000u | 0x10000000u | 0x20000000u);
    EXPECT_EQ(RegRead16(HostReg(21)), 0xF900);
    EXPECT_EQ(api->m_AleMask, 0x10000000u);
    EXPECT_EQ(api->m_CleMask, 0x20000000u);
}

struct PinCase {
    bool accelerated;
    u32 we, oe, ale, cle;
    const char* message;
};

class PinErrorTest : public NandApiTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinErrorTest, UnsupportedPinRaises33) {
    const PinCase& c = GetParam();
    // The accelerated cases need version 0xF110 with revision 5; the others use the standard
    // version 0x0008.
    Build(c.accelerated ? 0xF110 : 0x0008, c.accelerated ? 5 : 0);
    ASSERT_EQ(api->Initialize(&host, false), 0);
    const Raise r = RaiseOf([&] {
        api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(c.we), static_cast<PIN_NAME_E>(c.oe),
                      static_cast<PIN_NAME_E>(c.ale), static_cast<PIN_NAME_E>(c.cle));
    });
    EXPECT_EQ(r.code, 33u);
    EXPECT_EQ(r.message, c.message);
}

// The standard rows each change one pin of the working set WE 6, OE 5, ALE 165, CLE 164. In the
// accelerated rows, 165 is refused as ALE and 164 as CLE, although both are valid on the standard
// version.
INSTANTIATE_TEST_SUITE_P(Pins, PinErrorTest,
                         ::testing::Values(PinCase{false, 6, 7, 165, 164, "unsupported setting for OE pin"},
                                           PinCase{false, 7, 5, 165, 164, "unsupported setting for WE pin"},
                                           PinCase{false, 6, 5, 100, 164, "unsupported setting for ALE pin"},
                                           PinCase{false, 6, 5, 165, 192, "unsupported setting for CLE pin"},
                                           PinCase{true, 6, 5, 165, 177, "unsupported setting for ALE pin"},
                                           PinCase{true, 6, 5, 178, 164, "unsupported setting for CLE pin"}));

TEST_F(NandApiTest, LegacyChipEnableDropsOnTheActiveSocketsOnly) {
    Start(0x0008, 0, 0x5);  // DUTs 1 and 3
    api->PinSet(PIN_CE, PIN_LEVEL_HIGH);
    // Raising all four lines first gives a known start. The low level then clears only bits 0 and
    // 2, the active DUTs: 0xF becomes 0xA.
    EXPECT_EQ(RegRead32(HostReg(4)) & 0xF, 0xFu);
    api->PinSet(PIN_CE, PIN_LEVEL_LOW);
    EXPECT_EQ(RegRead32(HostReg(4)) & 0xF, 0xAu);
    // A level that is neither low nor high raises instead of being taken as one of them.
    const Raise r = RaiseOf([&] { api->PinSet(PIN_CE, static_cast<PIN_LEVEL_E>(2)); });
    EXPECT_EQ(r.code, 553u);

    host.ClearTrace();
    // Write protect takes another route than chip enable: it goes through the host's PinLevelSet.
    api->PinSet(PIN_WP, PIN_LEVEL_HIGH);
    EXPECT_EQ(host.Trace(), std::vector<std::string>({"PinLevelSet 12 1"}));
}

TEST_F(NandApiTest, LegacyDataPinsSetTheIdleLevel) {
    Start();
    api->SetDataPins(0x00, true);
    EXPECT_EQ(Ctrl().IdleLevel(), 0x00);
    // Bit 6 is cleared in register 8 and set in register 4 while the idle level is 0x00.
    EXPECT_EQ(RegRead32(HostReg(8)) & 0x40, 0u);
    EXPECT_NE(RegRead32(HostReg(4)) & 0x40, 0u);
    api->SetDataPins(0xFF, true);
    EXPECT_EQ(Ctrl().IdleLevel(), 0xFF);
}

TEST_F(NandApiTest, ExternalPinsNeedRevisionFive) {
    Start(0xF110, 4);
    Raise r = RaiseOf([&] { api->ExtPinEnable(true); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "assert failed: IsDUTSpecificCESupported()==true");
    r = RaiseOf([&] { api->ExtPinSet(static_cast<PIN_NAME_E>(225), PIN_LEVEL_HIGH, 1); });
    EXPECT_EQ(r.code, 32u);
}

TEST_F(NandApiTest, ExternalPinsFollowTheirNibble) {
    Start(0xF110, 5);
    RegWrite16(HostReg(5), 0x4 | 0x10);
    api->ExtPinEnable(true);
    EXPECT_EQ(RegRead32(plat::kExtPin), 0xF00F0u);
    EXPECT_NE(RegRead16(HostReg(5)) & 0x4000, 0);

    // Pin 227 owns bits 8 to 11 of the register. Of the mask 0xF5 only the low nibble counts, so
    // 0x5 lands there and the neighbouring nibbles keep their values.
    api->ExtPinSet(static_cast<PIN_NAME_E>(227), PIN_LEVEL_HIGH, 0xF5);  // only four sockets
    EXPECT_EQ(RegRead32(plat::kExtPin), 0xF05F0u);
    // Chip enable owns bits 16 to 19; a low level for DUT 2 clears bit 17, turning 0xF into 0xD.
    api->ExtPinSet(PIN_CE, PIN_LEVEL_LOW, 0x2);
    EXPECT_EQ(RegRead32(plat::kExtPin), 0xD05F0u);
    EXPECT_EQ(RaiseOf([&] { api->ExtPinSet(static_cast<PIN_NAME_E>(229), PIN_LEVEL_LOW, 1); }).code, 39u);
    EXPECT_EQ(RaiseOf([&] { api->ExtPinSet(PIN_CE, static_cast<PIN_LEVEL_E>(3), 1); }).code, 39u);

    api->ExtPinEnable(false);
    EXPECT_EQ(RegRead16(HostReg(5)) & 0x4000, 0);
}

// Both edges of the range are checked from inside and outside. A pin outside it gives 0, an empty
// mask, rather than an error.
TEST(GetAdxRegValue, CoversPins160To191) {
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(159)), 0u);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(160)), 1u);
    EXPECT_EQ(GetAdxRegValue(PIN_CLE), 1u << 4);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(191)), 1u << 31);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(192)), 0u);
}

}  // namespace
}  // namespace nandapi_test
