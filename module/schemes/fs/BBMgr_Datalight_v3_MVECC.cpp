// FlashFX Pro 3.0 for targets that read the chip through the NAND controller
// of a Marvell Monahans processor.
//
// The layout and block-map page are FlashFX 3.0's (FfxBmpPage.h), with two
// differences: the copies and replacements are placed by one walk from the
// chip's top (a bad block just below the top gives up the good top block
// too; replacements take the blocks below the copies in descending order,
// skipping bad ones), and each copy carries the controller's 6-byte Hamming
// code of every 512-byte sector of its main area:
//
//   spare bytes 40 + 6m .. 45 + 6m   code of sector m (logical byte stream;
//                                    on a 16-bit bus byte i sits at stored
//                                    spare byte 40 + 6m + (i ^ 1))
//   other spare bytes                FF
#include "ecc/ECC_Monahans_6BYTE.h"
#include "kernel/ose.h"
#include "schemes/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v3MVECC(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, "BBMgrDatalight_v3MVECC: dtor\n") {}

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v3MVECC)

    // The walk from the top, the socket checks, both copies with their
    // codes. 1 when a fail report answered that no socket is left.
    int BMPBufferGenerate() override;
    // The controller's code of one sector (mode = bus word bytes).
    void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 mode) { ::ECC_Monahans_6BYTE(data, ecc, mode); }
};

BBMGR_REGISTER_SCHEME(0x8E, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC",
                      &BBMgrDatalight_v3MVECC::Construct)

int BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const int result = TopWalkGenerate(V3Header(), 0, false);
    const u32 flip = m_dev_word_size == 2 ? 1u : 0u;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 copy = 0; copy < 2; ++copy) {
            u8* page = m_bmp_page_p[d][copy];
            u8* spare = page + m_mainarea_sz_bytes;
            for (u32 m = 0; m < m_mainarea_sz_bytes / 512; ++m) {
                if (40 + 6 * m + 6 > m_spare_sz_bytes) break;
                u8 ecc[6];
                ECC_Monahans_6BYTE(page + 512 * m, ecc, static_cast<u8>(m_dev_word_size));
                for (u32 i = 0; i < 6; ++i) spare[40 + 6 * m + (i ^ flip)] = ecc[i];
            }
        }
    }
    return result;
}
