/*
 * Exercises the simulated board through the free register functions, which reach it without being
 * handed the object, so constructing a SimBoard is what puts it behind those addresses. Values
 * written that way are then compared with the board's own accessors.
 */
#include <gtest/gtest.h>

#include "RegAccess.h"
#include "board/SimBoard.h"

namespace {

using plat::BoardKind;
using plat::SimBoard;

TEST(SimBoard, Tcn1CountsOnePerRead) {
    SimBoard board;
    const u16 first = RegRead16(plat::kImmrTCN1);
    EXPECT_EQ(RegRead16(plat::kImmrTCN1), static_cast<u16>(first + 1));
    EXPECT_EQ(board.Tcn1(), static_cast<u16>(first + 1));
    // The counter steps before the value is returned, so a stored 0xFFFF reads back as 0 and not
    // as 0xFFFF.
    RegWrite16(plat::kImmrTCN1, 0xFFFF);
    EXPECT_EQ(RegRead16(plat::kImmrTCN1), 0u);  // wraps like the 16-bit counter
}

TEST(SimBoard, RegistersAreBigEndianForEveryWidth) {
    SimBoard board;
    RegWrite32(plat::ImmrOR(5), 0x11223344);
    EXPECT_EQ(board.OR(5), 0x11223344u);
    EXPECT_EQ(RegRead16(plat::ImmrOR(5)), 0x1122u);
    EXPECT_EQ(RegRead8(plat::ImmrOR(5) + 3), 0x44u);
    // A four-byte read that begins two bytes before the end would run past the register space.
    EXPECT_THROW(RegRead32(plat::kImmrBase + plat::kImmrSize - 2), plat::BusFault);
    EXPECT_THROW(board.BR(8), std::out_of_range);
}

TEST(SimBoard, KindDecidesWhichChipSelectDecodesTheController) {
    const struct {
        BoardKind kind;
        bool cs3, cs0;
    } cases[] = {{BoardKind::Type1, true, false}, {BoardKind::Type2, false, true}, {BoardKind::Unknown, false, false}};
    for (const auto& c : cases) {
        SimBoard board(c.kind, 0xF0000000u, 7);
        EXPECT_EQ(RegImmrRead() & 0xFFFF0000u, 0xF0000000u);
        EXPECT_EQ((board.BR(3) & 0xFFF00000u) == plat::kCtrlBase, c.cs3);
        EXPECT_EQ((board.BR(0) & 0xFFF00000u) == plat::kCtrlBase, c.cs0);
        if (c.kind != BoardKind::Unknown) {
            EXPECT_EQ(board.FpgaWaitStates(), 7u);
        }
    }
    EXPECT_EQ(RegImmrRead(), plat::kImmrBase);  // the default returns with the last board
}

}  // namespace
