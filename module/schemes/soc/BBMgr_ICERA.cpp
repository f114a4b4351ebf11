// BBM ICERA (0x98): the Icera layout (BBMgr_ICERA_Family.h) with a 16-bit,
// single-bit-correcting code per 528-byte chunk of the header and bitmap
// pages.
//
//   page (target order), chunk j = bytes 528j .. 528j + 527
//   code of chunk j: u16 LE at main + 16j + 8 (in the spare area; the last
//   chunk of a 2,112-byte page covers the codes of the earlier ones)
//   code = (r << 4) | k: r = XOR of the indexes of the bytes of odd parity,
//   k = four parities of c, the XOR of all bytes:
//     k0 = c0^c1^c5^c6^c7   k1 = c1^c3^c4^c7
//     k2 = c0^c1^c2^c4^c6   k3 = c0^c2^c3^c5
// A chunk's own code bytes are 0 while it is coded, so the target's driver,
// which clears them the same way, finds one flipped bit by the difference.
#include "kernel/ose.h"
#include "schemes/soc/shared/BBMgr_ICERA_Family.h"

class BBMgr_ICERA : public BBMgr_ICERA_Family {
public:
    BBMgr_ICERA(BBMGR_CTOR_PARAMS) : BBMgr_ICERA_Family(BBMGR_CTOR_ARGS, "BBMgr_ICERA", __FILE__, false) {}
    ~BBMgr_ICERA() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_ICERA)

    // The code of bytes chunk[0..bytes-1].
    static u32 mphalnand_ECCCalculate(const u8* chunk, u32 bytes);

protected:
    void CodePage(u8* page) override;
    bool PageCodesAgree(int i, u32 d, u8* page) override;

private:
    static constexpr u32 kChunk = 528;
    // Page offset of chunk j's code; false when it does not lie in the page.
    bool CodeAt(u32 j, u32& at) const {
        at = m_mainarea_sz_bytes + 16 * j + 8;
        return at + 2 <= m_page_sz_bytes;
    }
};

BBMGR_REGISTER_SCHEME(0x98, "BBM ICERA", "BBMgr_ICERA", &BBMgr_ICERA::Construct)

BBMgr_ICERA::~BBMgr_ICERA() { dbgprintf("BBMgr_ICERA: dtor\n"); }

u32 BBMgr_ICERA::mphalnand_ECCCalculate(const u8* chunk, u32 bytes) {
    u32 c = 0, r = 0;
    for (u32 i = 0; i < bytes; ++i) {
        c ^= chunk[i];
        u32 v = chunk[i];
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        if (v & 1u) r ^= i;
    }
    const auto bit = [c](int n) { return (c >> n) & 1u; };
    const u32 k = (bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7)) | (bit(1) ^ bit(3) ^ bit(4) ^ bit(7)) << 1 |
                  (bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6)) << 2 | (bit(0) ^ bit(2) ^ bit(3) ^ bit(5)) << 3;
    return (r << 4 | k) & 0xFFFFu;
}

void BBMgr_ICERA::CodePage(u8* page) {
    ToggleOrder(page);
    for (u32 j = 0; j < m_page_sz_bytes / kChunk; ++j) {
        u32 at = 0;
        if (!CodeAt(j, at)) continue;
        page[at] = 0;
        page[at + 1] = 0;
        const u32 code = mphalnand_ECCCalculate(page + kChunk * j, kChunk);
        page[at] = static_cast<u8>(code);
        page[at + 1] = static_cast<u8>(code >> 8);
    }
    ToggleOrder(page);
}

bool BBMgr_ICERA::PageCodesAgree(int i, u32 d, u8* page) {
    ToggleOrder(page);
    for (u32 j = 0; j < m_page_sz_bytes / kChunk; ++j) {
        u32 at = 0;
        if (!CodeAt(j, at)) continue;
        const u8 lo = page[at], hi = page[at + 1];
        page[at] = 0;
        page[at + 1] = 0;
        const u32 real = mphalnand_ECCCalculate(page + kChunk * j, kChunk);
        page[at] = lo;
        page[at + 1] = hi;
        const u32 stored = u32(lo) | u32(hi) << 8;
        if (stored != real) {
            dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
            dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", d, j, at,
                      kChunk * j);
            dbgprintf("ecc = 0x%X, realecc = 0x%X\n", stored, real);
            return false;
        }
    }
    return true;
}
