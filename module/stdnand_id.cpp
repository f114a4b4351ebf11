// StdNand's chip ID check: the host's ID check, the repeated check at
// power-up, and the ID read the bad-block scan re-checks with. The compares
// run in the controller: a gang read answers the sockets whose ID byte
// differs from the expected value, and clocks the next ID byte out of every
// chip.

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "kernel/ose.h"
#include "stdnand.h"

void StdNand::IDCommandSend() {
    if (!CtlReady()) return;
    const u16 maker = m_dev_parms_p->maker_id;
    auto idCommand = [this]() {
        SendCmd(READ_ID);
        m_nand_api_p->SetALE(true);
        m_nand_api_p->GangWrite(0x00);
        m_nand_api_p->SetALE(false);
    };
    if (m_dev_parms_p->option_bits3 & 0x2u) {
        idCommand();
        RegWrite16(m_CompareAddr, maker);
    }
    idCommand();
}

u16 StdNand::IDByteCompare(u16 expected) {
    if (!CtlReady()) return 0;
    CompareSet(expected, m_DataCompMask);
    return static_cast<u16>(m_nand_api_p->GangRead() & 0x0Fu);
}

u16 StdNand::IDCodesCompare(u16* expected) {
    u16 value = m_dev_parms_p->maker_id;
    u16 mask = IDByteCompare(value);
    if (mask == 0) {
        value = m_dev_parms_p->device_id;
        mask = IDByteCompare(value);
    }
    if (expected) *expected = value;
    return mask;
}

u16 StdNand::IDReadSequence(u16* expected) {
    IDCommandSend();
    return IDCodesCompare(expected);
}

bool StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    DutsStateGuard restore(*this);
    SwitchToDie(0, nullptr);
    bool pass = true;
    const u32 dies = NumDies();
    for (u32 d = 0; d < dies && pass; ++d) {
        SwitchToDie(d, nullptr);
        ChipEnable(0);
        IDCommandSend();
        const u16 maker = m_dev_parms_p->maker_id;
        u16 mask = IDByteCompare(maker);
        if (mask && !MisCompare(DEV_OP_IDCHECK, static_cast<u8>(mask), 0, maker)) pass = false;
        if (!pass) break;

        // The sockets that failed the maker code are out of the controller's
        // active set: the device code is compared on the others.
        const u16 device = m_dev_parms_p->device_id;
        mask = IDByteCompare(device);
        if (mask && !MisCompare(DEV_OP_IDCHECK, static_cast<u8>(mask), 0, device)) return false;
        for (u32 j = 0; j < m_ExtraIDCount && j < 10; ++j) {
            mask = IDByteCompare(m_ExtraID[j]);
            if (mask && !MisCompare(DEV_OP_IDCHECK, static_cast<u8>(mask), 0xED00u + j, m_ExtraID[j])) return false;
        }
    }
    if (ResetDevice()) return false;
    return pass;
}

bool StdNand::IDCheckLoop(int count) {
    char line[96];
    std::snprintf(line, sizeof line, "StdNand::IDCheckLoop: count = %d", count);
    Host()->EventLogPost(line);

    SwitchToDie(0, nullptr);
    bool ok = CtlReady();
    if (ok) RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    const u32 dies = NumDies();
    for (u32 d = 0; d < dies && ok; ++d) {
        SwitchToDie(d, nullptr);
        for (int j = 0; j < count; ++j) {
            ChipEnable(0);
            IDCommandSend();
            // Alternate the level the data lines idle at before the ID bytes
            // are read, so that an empty socket or a floating line cannot
            // read the expected codes every time.
            m_nand_api_p->SetDataPins((j % 2 == 0) ? 0xFFFF : 0x0000, true);
            u16 expected = 0;
            const u16 mask = IDCodesCompare(&expected);
            if (mask) {
                if (!MisCompare(DEV_OP_IDCHECK, static_cast<u8>(mask), 0, expected)) ok = false;
                std::strcpy(line, "StdNand::IDCheckLoop(): failed on socket(s): ");
                // Host socket numbers in ascending order: DUT 4 is socket 1.
                for (int dut = MAX_SOCKET_NUM - 1; dut >= 0; --dut) {
                    if (mask & (1u << dut)) {
                        const size_t len = std::strlen(line);
                        std::snprintf(line + len, sizeof line - len, "%d, ", MAX_SOCKET_NUM - dut);
                    }
                }
                Host()->EventLogPost(line);
            }
            if ((m_dev_parms_p->option_bits2 & 0x2u) && ResetDie()) ok = false;
            if (!ok) break;
            ChipEnable(1);
        }
    }
    ChipEnable(1);
    if (ResetDevice()) ok = false;
    return ok;
}
