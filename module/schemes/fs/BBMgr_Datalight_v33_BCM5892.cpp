// FlashFX Pro 3.3 for Broadcom BCM5892 targets: the layout and header of
// BBMgr_Datalight_v33.h, and in the spare area of each header page what the
// target's NAND driver checks before it reads the page (logical byte
// stream; the page is stored in bus form as the rest of the header):
//
//   main area   tag                                 T   sector codes   tag code
//   512         0..3 = 42 64 D9 12, 4 = 0F          8   pos (8)        pos + 3
//   2,048       1 = 0F, 2..5 = 42 64 D9 12          32  pos + 3m (32)  pos + 12
//
// A sector code is the complement of NANDCalcSwEcc of its 512 bytes, low
// byte first. The tag code covers the first T spare bytes (with the tag) in
// a 512-byte area of FF: the complement of its low 8 bits, then of bits
// 12..19. The other spare bytes are the image's.
#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/fs/BBMgr_Datalight_v33.h"
#include "schemes/fs/shared/FfxBmpPage.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v33(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v33_BCM5892)

    // FlashFX 3.3's Initialize, then "ECC store from" (taken below the spare
    // bytes the sector codes leave).
    void Initialize() override;
    // FlashFX 3.3's pages; the header pages with tag and codes in their spare
    // area. Raises 553 "Page size note supported yet!\n" on a header page of
    // a main area other than 512 or 2,048 bytes.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // The 24-bit code of count bytes: every set bit has the address a = 8i +
    // j (byte i, bit j); bits 0..11 = XOR of a, bits 12..23 = XOR of 4095 - a
    // over all set bits. 0 for an erased or an all-zero sector.
    static u32 NANDCalcSwEcc(const u8* data, u32 count);

private:
    void AddSpareCodes(u8* page);

    u16 m_ecc_pos = 32;
};

BBMGR_REGISTER_SCHEME(0xD0, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892",
                      &BBMgrDatalight_v33_BCM5892::Construct)

u32 BBMgrDatalight_v33_BCM5892::NANDCalcSwEcc(const u8* data, u32 count) {
    u32 lo = 0, hi = 0;
    for (u32 i = 0; i < count; ++i) {
        for (u32 j = 0; j < 8; ++j) {
            if (!((data[i] >> j) & 1u)) continue;
            const u32 a = (8 * i + j) & 0xFFFu;
            lo ^= a;
            hi ^= 4095u - a;
        }
    }
    return lo + 4096u * hi;
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    BBMgrDatalight_v33::Initialize();
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    m_ecc_pos = FfxBmpPage::EccStoreFrom(m_flashapi_p, m_mainarea_sz_bytes, m_spare_sz_bytes,
                                         m_mainarea_sz_bytes == 512 ? 8 : 32);
    char line[100];
    std::snprintf(line, sizeof line, "ECC result store from #%u byte of spare area, 0 based.\n", unsigned(m_ecc_pos));
    m_flashapi_p->EventLogPost(line);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, window);
    if (!IsHeaderPage(blk, page)) return;
    if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048) {
        BBMGR_RAISE(ERR_GENERAL, "Page size note supported yet!\n");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (data[d]) AddSpareCodes(data[d]);
    }
}

void BBMgrDatalight_v33_BCM5892::AddSpareCodes(u8* page) {
    static const u8 kTag[4] = {0x42, 0x64, 0xD9, 0x12};
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    u8* spare = page + m_mainarea_sz_bytes;
    const u32 spareBytes = m_spare_sz_bytes;
    // Every write stays inside the spare area, whatever the position option
    // left for the last bytes.
    auto put = [&](u32 at, u8 v) {
        if (at < spareBytes) spare[at] = v;
    };
    u32 tagLength;
    if (m_mainarea_sz_bytes == 512) {
        for (u32 i = 0; i < 4; ++i) put(i, kTag[i]);
        put(4, 0x0F);
        tagLength = 8;
    } else {
        put(1, 0x0F);
        for (u32 i = 0; i < 4; ++i) put(2 + i, kTag[i]);
        tagLength = 32;
    }
    const u32 sectors = m_mainarea_sz_bytes / 512;
    for (u32 m = 0; m < sectors; ++m) {
        const u32 r = NANDCalcSwEcc(page + 512 * m, 512);
        for (u32 i = 0; i < 3; ++i) put(m_ecc_pos + 3 * m + i, static_cast<u8>(~(r >> (8 * i))));
    }
    u8 work[528];
    std::memset(work, 0xFF, sizeof work);
    std::memcpy(work, spare, tagLength < spareBytes ? tagLength : spareBytes);
    const u32 r2 = NANDCalcSwEcc(work, 512);
    const u32 e = m_ecc_pos + 3 * sectors;
    put(e, static_cast<u8>(~r2));
    put(e + 1, static_cast<u8>(~(r2 >> 12)));
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}
