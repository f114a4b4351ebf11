// The register protocol of the page state machine and the mass-storage
// loader: configuration, page buffers and address sets, starts and results,
// and the loader's ring.
#include "NandApiFixture.h"

namespace nandapi_test {
namespace {

// Fills in the geometry the tests share. The braces zero every field not set here, so a field
// added to the struct later starts at 0 in these tests.
NAND_API_PARMS Parms(u32 width, u32 busyPollUs = 0) {
    NAND_API_PARMS p{};
    p.page_words = 2112;
    p.addr_cycles = 5;
    p.data_width = width;
    p.wait_states = 2;
    p.two_byte_read = 1;
    p.busy_poll_us = busyPollUs;
    return p;
}

TEST_F(NandApiTest, StateMachineTakesThePageGeometry) {
    Start(0xF110, 6);
    const NAND_API_PARMS p = Parms(8, 150);
    api->SM_InitNandParameters(&p);
    // The parts add up to 0x2315 for this geometry.
    EXPECT_EQ(RegRead32(plat::kSmNandCfg), 5u | 0x10u | 0x300u | 0x2000u);
    EXPECT_EQ(RegRead32(plat::kSmXfer), 2112u);
    // The delay is given in microseconds and stored in clocks of 48 MHz: 150 x 48 = 7200, the
    // number that the debug line shows too.
    EXPECT_EQ(RegRead32(plat::kSmBusyWait), 150u * 48u);
    EXPECT_EQ(api->m_DataPinMask, 0xFFu);
    EXPECT_EQ(api->m_SecondBufOffset, 0x4000u);
    EXPECT_EQ(plat::DebugChannel::Count("*m_SM_BUSYWAIT_REG = #7200(clks at 48Mhz)"), 1u);

    // Only 8 and 16 are used as widths here; 12 must raise instead of being rounded to one of
    // them.
    const NAND_API_PARMS bad = Parms(12);
    const Raise r = RaiseOf([&] { api->SM_InitNandParameters(&bad); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "unsupported data width");
}

TEST_F(NandApiTest, OlderRevisionsOnlyWarnAboutTheBusyPollDelay) {
    Start(0xF110, 3);
    const NAND_API_PARMS p = Parms(16, 50);
    api->SM_InitNandParameters(&p);
    // On revision 3 the requested 50 us never reach the register. The call still succeeds, and the
    // debug line is the only sign.
    EXPECT_EQ(RegRead32(plat::kSmBusyWait), 0u);
    EXPECT_EQ(api->m_SecondBufOffset, 0x800u);
    EXPECT_EQ(api->m_DataWidth, 16);
    EXPECT_EQ(plat::DebugChannel::Count(
                  "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #50!!!!!"),
              1u);
}

TEST_F(NandApiTest, PageBuffersHoldThePageInBusByteOrder) {
    Start(0xF110, 4);
    const std::vector<u8> data = {1, 2, 3, 4, 5, 6};
    api->CopyData2BRAM(data.data(), false, 6);
    // The first byte on the bus is the top byte of the word. Six bytes fill one and a half words,
    // and the rest of the second is padded with 0xFF, the value of erased cells.
    EXPECT_EQ(RegRead32(plat::kBram1), 0x01020304u);
    EXPECT_EQ(RegRead32(plat::kBram1 + 4), 0x0506FFFFu);  // the copy reads no byte past the data
    api->CopyData2BRAM(data.data(), true, 4);
    EXPECT_EQ(RegRead32(plat::kBram3), 0x01020304u);

    // One byte more than 0x2000 is refused. The vector really has that size, so the call gets a
    // valid range whatever it does with it.
    std::vector<u8> big(0x2001, 0);
    const Raise r = RaiseOf([&] { api->CopyData2BRAM(big.data(), false, 0x2001); });
    EXPECT_EQ(r.code, 32u);
}

TEST_F(NandApiTest, RevisionThreeKeepsBothBuffersInTheFirstWindow) {
    Start(0xF110, 3);
    const u8 data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    api->CopyData2BRAM(data, true, 4);
    // The second buffer starts 0x1000 bytes into the first window here, while revision 4 uses
    // kBram3.
    EXPECT_EQ(RegRead32(plat::kBram1 + 0x1000), 0xDEADBEEFu);
}

TEST_F(NandApiTest, AddressSetsAndTransfersSelectTheSecondBuffer) {
    Start(0xF110, 4);
    const NAND_API_PARMS p = Parms(8);
    api->SM_InitNandParameters(&p);
    const u32 addr[5] = {0, 0, 0x40302010, 0x01010101, 0};
    api->SM_SetNandAddr(addr, true);
    // The second address set starts 32 bytes after the first, so word 2 lands at 32 + 2 x 4 = 40.
    // The same word of the first set must stay 0.
    EXPECT_EQ(RegRead32(plat::kBram2 + 32 + 8), 0x40302010u);
    EXPECT_EQ(RegRead32(plat::kBram2 + 8), 0u);

    api->SM_DataCompareBuff8(2112, true, true);
    // The second buffer's offset, 0x4000 from SM_InitNandParameters, goes into the upper half of
    // the register, so that call has to come first.
    EXPECT_EQ(RegRead32(plat::kSmXfer), 2112u | 0x20000000u | (0x4000u << 16));
    api->SM_SetInterleavedVerify(true);
    EXPECT_NE(RegRead32(plat::kSmNandCfg) & 0x20, 0u);
    api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(RegRead32(plat::kSmNandCfg) & 0x20, 0u);
}

TEST_F(NandApiTest, StartsThatTimeOutFailTheirSockets) {
    Start(0xF110, 5, 0x5);
    api->SM_DataWriteBuff8(2112, false);
    // The mask of the timed-out sockets appears in both nibbles of a program result: 0x5 | 0x5 <<
    // 4. The verify result below carries it once, as 0x5.
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0x55);  // DUTs 1 and 3 timed out
    EXPECT_EQ(plat::DebugChannel::Count("ProgData_GetResult: DUT timeout, mask 0x5"), 1u);
    // The machine was reset after the time-out.
    EXPECT_EQ(RegRead32(plat::kSmCtrl) & 0xFF, 0u);

    api->SM_DataCompareBuff8(2112, false, true);
    EXPECT_EQ(api->SM_VerData_GetResult(), 0x5);

    // Bit 8 lies outside the bits that belong to the four sockets, so the result register counts
    // as invalid and the call raises instead of returning a mask.
    Ctrl().InjectRegisterFault(plat::kSmCompQ, 0x100, 0x100);
    const Raise r = RaiseOf([&] { api->SM_VerData_GetResult(); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "VerData_GetResult: invalid SM_COMP_Q_REG");
}

TEST_F(NandApiTest, SwitchMasksAndRoutingFollowTheirArguments) {
    Start(0xF112, 5);
    api->SM_SetSwitchMask(2, 1);
    // Argument 2 selects the second mask register, at + 4, and also appears in the top two bits of
    // kMsCtrl: 2 << 30 is 0x80000000.
    EXPECT_EQ(RegRead32(plat::kSmSwitchMask0 + 4), api->m_CtrlPinMask);
    EXPECT_NE(RegRead32(plat::kSmCtrl) & 0x20000, 0u);
    EXPECT_EQ(RegRead32(plat::kMsCtrl) & 0xC0000000u, 0x80000000u);
    api->SM_ResetSwitchMask();
    EXPECT_EQ(RegRead32(plat::kSmSwitchMask0), 0u);
    EXPECT_EQ(RegRead32(plat::kSmCtrl) & 0x20000, 0u);
    EXPECT_EQ(RegRead32(plat::kMsCtrl) & 0xC0000000u, 0u);

    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one list.
    for (auto fn : {+[](NANDHardwareAPI* a) { a->Zephra_SetBRAM_Mux(1); },
                    +[](NANDHardwareAPI* a) { a->Zephra_DataInputSel(2); }}) {
        const Raise r = RaiseOf([&] { fn(api); });
        EXPECT_EQ(r.code, 32u);
        EXPECT_EQ(r.message, "assert failed: false");
    }
}

TEST_F(NandApiTest, StreamingStartSetsCountsBufferAndRingPosition) {
    Start(0xF112, 5);
    // The buffer position runs past the ring's end at 0x4800 and is taken modulo that size, so the
    // start register must read 0x840.
    api->Zephra_StartOp(AlgorithmTypes::DEV_OP_VERIFY, 2112, 0x4800 + 0x840, true, true, true);
    EXPECT_EQ(RegRead32(plat::kMsCountA), 2112u);
    EXPECT_EQ(RegRead32(plat::kMsCountB), 2112u);
    EXPECT_EQ(RegRead32(plat::kSmXfer), 2112u | 0x20000000u);
    EXPECT_EQ(RegRead32(plat::kSmBramStart), 0x840u);

    // Holding bit 0 high makes the machine look busy, and a new start must then raise.
    Ctrl().InjectRegisterFault(plat::kSmCtrl, 1, 1);
    const Raise r = RaiseOf([&] { api->Zephra_StartOp(AlgorithmTypes::DEV_OP_PROGRAM, 2112, 0, true, false, false); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "Zephra_StartOp: SM is busy!");
}

TEST_F(NandApiTest, RingCopyWrapsAtTheEndOfThePageRam) {
    Start(0xF112, 5);
    const u32 tail[2] = {0x11223344, 0x55667788};
    const u32 head[2] = {0x99AABBCC, 0xDDEEFF00};
    RegWriteBlock32(plat::kMsPageRamWindow + 0x4800 - 8, tail, 2);
    RegWriteBlock32(plat::kMsPageRamWindow, head, 2);
    u8 out[16];
    // The address lies in the second lap of the ring: 0x9000 - 8 modulo 0x4800 is 0x47F8. Eight
    // bytes come from the tail and the other eight from offset 0.
    api->Zephra_CopyBRAMBuffer(out, 16, 0x4800 * 2 - 8, true);
    const u8 expected[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    EXPECT_EQ(RegRead32(plat::kMsCountA), 16u);

    // Length and address must both be multiples of 4; 6 bytes and address 2 each break one of
    // these rules.
    EXPECT_EQ(RaiseOf([&] { api->Zephra_CopyBRAMBuffer(out, 6, 0, false); }).message,
              "assert failed: (nBytes%4)==0");
    EXPECT_EQ(RaiseOf([&] { api->Zephra_CopyBRAMBuffer(out, 8, 2, false); }).message,
              "assert failed: (byte_addr%4)==0");
}

TEST_F(NandApiTest, LoaderRegistersAndErrors) {
    Start(0xF112, 5);
    api->SD_MassStorageSetNumPages(16);
    // The field holds the page count minus one, so six bits cover 1 to 64 pages. That is why 0 and
    // 65 raise.
    EXPECT_EQ((RegRead32(plat::kMsCtrl) >> 24) & 0x3F, 15u);
    EXPECT_EQ(RaiseOf([&] { api->SD_MassStorageSetNumPages(0); }).code, 39u);
    EXPECT_EQ(RaiseOf([&] { api->SD_MassStorageSetNumPages(65); }).code, 39u);

    api->Zephra_MassStorageSetAddrWrapMode(1);
    EXPECT_NE(RegRead32(plat::kMsCtrl) & 0x800000, 0u);
    api->Zephra_MassStorageSetBRAMAddr(0x2000);
    // The register takes twice the address passed in: 0x2000 becomes 0x4000.
    EXPECT_EQ(RegRead32(plat::kMsBramAddr), 0x4000u);
    EXPECT_EQ(api->Zephra_MassStorageGetCurrentBRAMBuffer(), 0);
    api->Zephra_Reset();
    // The reset also drops the wrap mode set above, so a caller that needs it has to set it again.
    EXPECT_EQ(RegRead32(plat::kMsCtrl) & 0x800000, 0u);

    // A load with no stream behind the loader ends with an error bit.
    api->SD_MassStorageLoad(1);
    const Raise r = RaiseOf([&] { api->SD_MassStorageWaitDone(); });
    EXPECT_EQ(r.code, 553u);
}

}  // namespace
}  // namespace nandapi_test
