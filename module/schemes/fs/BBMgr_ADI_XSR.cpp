// XSR with ADI solution: the GBBM 2.2 layout of BBMgr_GBBM2_ORV_RFS121 behind
// a boot area. The boot code (fewer than eight blocks) goes into chip
// blocks 0..7, skipping bad ones; image blocks 8 and up lie 1:1 on the chip,
// bad ones replaced from the RBA, which holds the six control blocks of each
// socket.
//
//   logical   0 .. boot-1     boot code, skip rule over blocks 0..7
//             boot .. 7       padding, never programmed
//             8 .. N-1        the XSR area, chip block = logical block
//             N .. N+5        control blocks (N = RBA start)
//
// Besides the five control pages of the base every socket gets an empty map
// page (FE FC 01 00, then 0xFF), which fills sectors 2 and 3 of the map
// pages on large pages. Its own large-page code is three bytes:
//
//   spare of a control page of 1,024 or 2,048 words
//     0..7    FF FF FF FF FF FE FF FF
//     8..10   GetECC of the page's first 512 bytes
//     11..    FF
//
// The boot area is in neither map and keeps its listed blocks unreplaced.
#include <cstdio>
#include <cstring>

#include "ecc/Hamming.h"
#include "kernel/ose.h"
#include "schemes/fs/BBMgr_GBBM2_ORV_RFS121.h"

class BBMgr_ADI_XSR : public BBMgr_GBBM2_ORV_RFS121 {
public:
    BBMgr_ADI_XSR(BBMGR_CTOR_PARAMS)
        : BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_ARGS, "BBMgr_ADI_XSR::ctor\n", "BBMgr_ADI_XSR: dtor\n", kBootArea),
          m_dwBootLoaderBlks(0),
          m_empty_map_page(nullptr),
          m_bootcode_str("BootCode SizeBlock") {}
    ~BBMgr_ADI_XSR() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_ADI_XSR)

    void Initialize() override;
    // Boot blocks by the skip rule, XSR blocks 1:1 or replaced, the control
    // blocks as logical blocks RBA start .. RBA start + 5.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The base's checks, then the boot area's room on every socket; when a
    // socket is left, the control pages.
    int BadBlocksReadNotify() override;

    // The code of a 512-byte sector: with X the 24 bits rp17..rp0 cp5..cp0,
    // X rotated left by 4, complemented, as high, low and middle byte.
    static void GetECC(const u8* data512, u8* out);

    static constexpr u32 kBootArea = 8;

protected:
    u32 PartitionRecordCount(u32 read) const override { return read; }
    u32 LockedPartner(u32 d) const override { return m_second_LPCB_blk[d]; }
    void BuildExtraPages(u32 d) override;
    void MapPageTail(u8* out, const u8* map) override;
    void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index) override;

private:
    static constexpr u8 PAGE_EMPTY_MAP = 5;

    u32 m_dwBootLoaderBlks;
    u8* m_empty_map_page;
    const char* m_bootcode_str;
};

BBMGR_REGISTER_SCHEME(0xAC, "XSR with ADI solution", "BBMgr_ADI_XSR", &BBMgr_ADI_XSR::Construct)

BBMgr_ADI_XSR::~BBMgr_ADI_XSR() {
    delete[] m_empty_map_page;
    m_empty_map_page = nullptr;
}

void BBMgr_ADI_XSR::Initialize() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    InitializePartInfo();
    u32 unlocked = 0;
    SFValueGetPrivate(m_unlocked_start_str, &unlocked, static_cast<u16>(__LINE__), __FILE__);
    ReadBadLimit();
    BadBlockMgr::Initialize();
    PageBuffersGet();
    if (!m_empty_map_page && !(m_empty_map_page = PageBufferNew())) return;
    std::memset(m_empty_map_page, 0xFF, m_pcb_page_bytes);

    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_bootcode_str, &m_dwBootLoaderBlks, static_cast<u16>(__LINE__), __FILE__);
    char line[120];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u m_dwBootLoaderBlks = %u",
                  m_usRBAStartNo, m_usRBABlkAmount, m_dwBootLoaderBlks);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    m_UnlockedAreaStartBlk = unlocked;
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);

    m_usUBAStartNo = 0;
    m_image_blk_num = m_image_blocks > m_usRBABlkAmount ? m_image_blocks - m_usRBABlkAmount : 0;

    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    if (u64(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    if (m_UnlockedAreaStartBlk < kBootArea) {
        BBMGR_RAISE(ERR_GENERAL, "Start of second partition is below UBA start");
        return;
    }
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo) {
        BBMGR_RAISE(ERR_GENERAL, "Start of second partition overlaps with RBA area");
        return;
    }
    if (m_dwBootLoaderBlks >= kBootArea) {
        BBMGR_RAISE(ERR_GENERAL, "bootloader block size overlaps with XSR area");
        return;
    }
    // Translation serves the control blocks from the RBA start, the page
    // requests from N: they are the same blocks only when the RBA ends where
    // the image does.
    if (m_image_blk_num != m_usRBAStartNo) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area does not end with the image");
        return;
    }

    if (m_flashapi_p) {
        for (u32 b = m_dwBootLoaderBlks; b < kBootArea; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        for (u32 b = m_usRBAStartNo; b < m_usRBAStartNo + kControlBlocks; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
        for (u32 b = m_usRBAStartNo + kControlBlocks; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        m_flashapi_p->SectorSelectUpdate();
    }
}

int BBMgr_ADI_XSR::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlkTable* list = m_bad_blk_table[d];
        const u32 cnt = ListedCount(d);
        u32 boot = 0;
        for (u32 i = 0; list && i < cnt; ++i) boot += list[i].bad_blk < kBootArea;
        if (boot <= kBootArea - m_dwBootLoaderBlks) continue;
        char line[160];
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks in BootLoader Area on the device need:%u blocks of padding on "
                      "DUT%u \n",
                      boot, SocketNumChange(d + 1));
        if (!FailSocket(d, line)) result = 1;
    }
    if (result != 0) return result;
    return PCBBufferGenerate();
}

void BBMgr_ADI_XSR::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk > NumBlocksProgGet()) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk < kBootArea) {
        // The skip rule from block 0; block 0 itself is never skipped over
        // (a socket with a bad block 0 has failed already).
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            const u64 p = SkipTranslate(d, blk, 1);
            phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        }
        return;
    }
    if (blk >= m_usRBAStartNo) {
        const u32 k = blk - m_usRBAStartNo;
        if (blk > m_dev_blocks || k >= kControlBlocks) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ControlBlock(k, d);
        return;
    }
    if (blk >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "effective block number exceeds device size");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = ListedReplacement(d, blk);
    }
}

void BBMgr_ADI_XSR::GetECC(const u8* data512, u8* out) {
    const HammingParity h = HammingCompute(data512, XsrPcbPage::kSectorBytes);
    const u32 x = ((h.rp & 0x3FFFFu) << 6) | (h.cp & 0x3Fu);
    const u32 y = ((x << 4) | (x >> 20)) & 0xFFFFFFu;
    out[0] = static_cast<u8>(~(y >> 16));
    out[1] = static_cast<u8>(~y);
    out[2] = static_cast<u8>(~(y >> 8));
}

void BBMgr_ADI_XSR::SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index) {
    (void)index;
    const u32 spareBytes = m_pcb_page_bytes - SpareOffset();
    if (spareBytes < XsrPcbPage::kChunkBytes) return;
    XsrPcbPage::WriteLargeSpare(spare, spareBytes);
    GetECC(page, spare + 8);
    std::memset(spare + 11, 0xFF, 4);
}

void BBMgr_ADI_XSR::BuildExtraPages(u32 d) {
    (void)d;
    if (!m_empty_map_page) return;
    std::memset(m_empty_map_page, 0xFF, m_pcb_page_bytes);
    XsrPcbPage::WriteMap(m_empty_map_page, 1, nullptr, 0, 0, 0, 0);
    FinishPage(m_empty_map_page, PAGE_EMPTY_MAP);
}

void BBMgr_ADI_XSR::MapPageTail(u8* out, const u8* map) {
    (void)map;
    if (!m_empty_map_page) return;
    const u32 mainBytes = SpareOffset();
    for (u32 j = 2; j < 4; ++j) {
        XsrPcbPage::PutSector(out, j, m_empty_map_page, mainBytes);
        XsrPcbPage::PutChunk(out, j, m_empty_map_page, mainBytes, m_pcb_page_bytes);
    }
}
