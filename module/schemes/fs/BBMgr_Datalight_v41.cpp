// FlashFX Pro 4.1: FlashFX 3.0 with a status byte and the sector code in the
// spare area of the block-map page (picture in BBMgr_Datalight_v41.h).
#include "schemes/fs/BBMgr_Datalight_v41.h"

#include <cstdio>

#include "kernel/ose.h"

// Takes the block-map pages that the FlashFX 3.0 base builds and patches a status byte and sector
// codes into their spare areas. Initialize runs the base first, then settles the positions and the
// two switches from the host's options. PageDataGet relies on those fields: it lets the base
// supply the page, then changes page 0 of the blocks from m_data_blocks on in the sockets' own
// buffers.
BBMGR_REGISTER_SCHEME(0xD2, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41", &BBMgrDatalight_v41::Construct)

BBMgrDatalight_v41::BBMgrDatalight_v41(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v3(BBMGR_CTOR_ARGS) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

void BBMgrDatalight_v41::Initialize() {
    BBMgrDatalight_v3::Initialize();
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");

    // A code needs three bytes inside the spare area.
    const s64 lastCodePos = s64(m_spare_sz_bytes) - 3;
    m_ecc1_pos = 12;
    m_ecc2_pos = 8;
    u32 v = 0;
    // With a 16-byte spare area the last start is 13, so an option of 14 leaves 12 in place. Below
    // three spare bytes the signed limit is negative and refuses every option.
    if (m_flashapi_p->SpecialFeatureGet("ECC1 store from", &v) && s64(v) <= lastCodePos) m_ecc1_pos = static_cast<u16>(v);
    if (m_flashapi_p->SpecialFeatureGet("ECC2 store from", &v) && s64(v) <= lastCodePos) m_ecc2_pos = static_cast<u16>(v);
    m_status_pos = static_cast<u16>(m_ecc2_pos - 1);
    m_hw_ecc = false;
    m_header_ecc = true;
    if (m_flashapi_p->SpecialFeatureGet("Hardware ECC", &v) && v == 1) {
        m_hw_ecc = true;
        m_status_pos = 3;
    }
    if (m_flashapi_p->SpecialFeatureGet("Block Status Position", &v)) m_status_pos = static_cast<u16>(v);
    if (m_flashapi_p->SpecialFeatureGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = false;

    char line[100];
    if (m_hw_ecc) {
        m_flashapi_p->EventLogPost("HW ECC will be used for the header.");
    } else {
        std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%u and #%u of spare area, 0 based.",
                      unsigned(m_ecc1_pos), unsigned(m_ecc2_pos));
        m_flashapi_p->EventLogPost(line);
    }
    if (m_status_pos < m_spare_sz_bytes) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%uth byte of spare area, 0 based. will be updated",
                      unsigned(m_status_pos));
        m_flashapi_p->EventLogPost(line);
    }
}

void BBMgrDatalight_v41::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, window);
    if (blk < m_data_blocks || page != 0 || !m_header_ecc) return;

    const u32 gap = m_ecc1_pos > m_ecc2_pos ? m_ecc1_pos - m_ecc2_pos : m_ecc2_pos - m_ecc1_pos;
    const u16 positions[2] = {m_ecc1_pos, m_ecc2_pos};
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* p = data[d];
        if (!p) continue;
        u8* spare = p + m_mainarea_sz_bytes;
        if (m_status_pos < m_spare_sz_bytes) spare[m_status_pos] = 0x0F;
        if (m_hw_ecc) continue;
        // The status byte went in before this swap, so its position counts stored bytes; the codes
        // are computed and placed in the swapped stream. The second swap restores the page.
        BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 0);
        // Positions 8 and 14 leave a gap of 6, enough for sectors 0 and 1; equal positions leave 0
        // and no code is written.
        for (u32 m = 0; m < m_mainarea_sz_bytes / 512 && 3 * m + 3 <= gap; ++m) {
            u8 code[3];
            FfxBmpPage::DclEccBytes(DclEccGenerate(p + 512 * m, 512), code);
            for (u16 at : positions) {
                if (s64(at) + 3 * m > s64(m_spare_sz_bytes) - 3) continue;
                for (u32 i = 0; i < 3; ++i) spare[at + 3 * m + i] = code[i];
            }
        }
        BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 0);
    }
}
