// BBMgrDatalight_v41: the FlashFX Pro 3.0 layout (BBMgr_Datalight_v3.h) for
// the FlashFX Pro 4.1 flash manager, which checks the block-map page before
// it trusts it: page 0 of both block-map blocks gets a block-status byte
// 0x0F and two copies of the FlashFX sector code in its spare area.
//
// Spare area of a block-map page, defaults (logical byte stream; the status
// byte is placed at its position as stored):
//
//   byte 7        0x0F                     ("Block Status Position")
//   bytes 8..10   code of sector 0         ("ECC2 store from")
//   bytes 12..14  code of sector 0         ("ECC1 store from")
//
// Sector m is coded at P + 3m while 3m + 3 fits the gap between the two
// positions, so the default gap of 4 codes sector 0 only. Each code is
// FfxBmpPage::DclEccBytes of FfxBmpPage::DclEcc over the sector's 512 bytes
// of the logical stream. "Hardware ECC" = 1 moves the status byte to spare
// byte 3 and leaves the code to the target's controller; "FlashFX: Header
// ECC" = 0 leaves the page exactly as FlashFX 3.0 writes it.
//
// The Monahans composite scheme builds this class through the registry by
// its number 0xD2 and uses it as any other BadBlockMgr.
#pragma once

#include "schemes/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v41() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v41)

    // FlashFX 3.0's Initialize, then the spare-area options (a code position
    // past the last three spare bytes is ignored).
    void Initialize() override;
    // FlashFX 3.0's pages; page 0 of a block-map block with the status byte
    // and the codes written into the socket's copy (the same bytes on every
    // request).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    u16 m_ecc1_pos = 12;
    u16 m_ecc2_pos = 8;
    u16 m_status_pos = 7;
    bool m_hw_ecc = false;
    bool m_header_ecc = true;
};
