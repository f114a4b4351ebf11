// BBM ICERA 4bit ECC (0xF0): the Icera layout (BBMgr_ICERA_Family.h) with
// the header field at 56 and a 4-error BCH parity per chunk of the header
// and bitmap pages.
//
//   page (target order), n = page bytes / 528 chunks; chunk j < n - 1 is
//   bytes 528j .. 528j + 527, the last one the 520 bytes from 528(n - 1)
//   parity of chunk j: 8 bytes LE at main + 16j + 8, stored before chunk
//   j + 1 is coded (so the last chunk covers the earlier parities)
//   code: BCH over GF(2^13) (0x25AF), t = 4, g of degree 52
//   (0x1000061B19E2E9), reflected: the chunk's bytes in order, each from
//   bit 0, shift right through R (52 bits), XOR 0x974798D860000 (g's low
//   52 bits reversed) when the bit and R's bit 0 differ
// The target's controller corrects up to four flipped bits per chunk with
// exactly these parities.
#include <cstring>
#include <vector>

#include "kernel/ose.h"
#include "schemes/soc/shared/BBMgr_ICERA_Family.h"

class BBMgr_ICERA_4bitECC : public BBMgr_ICERA_Family {
public:
    BBMgr_ICERA_4bitECC(BBMGR_CTOR_PARAMS)
        : BBMgr_ICERA_Family(BBMGR_CTOR_ARGS, "BBMgr_ICERA_4bitECC", __FILE__, true) {}
    ~BBMgr_ICERA_4bitECC() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_ICERA_4bitECC)

    // Codes every chunk of the page (engine order) in place; 0.
    int Calculate4bitECC(u8* page);
    // parity = the 52-bit parity of chunk[0..bytes-1] (low word first).
    static void CalculateParity(const u8* chunk, int bytes, u32 parity[2]);

protected:
    void CodePage(u8* page) override { Calculate4bitECC(page); }
    bool PageCodesAgree(int i, u32 d, u8* page) override;

private:
    static constexpr u32 kChunk = 528;
    static constexpr u32 kLastChunk = 520;
};

BBMGR_REGISTER_SCHEME(0xF0, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC", &BBMgr_ICERA_4bitECC::Construct)

BBMgr_ICERA_4bitECC::~BBMgr_ICERA_4bitECC() { dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

void BBMgr_ICERA_4bitECC::CalculateParity(const u8* chunk, int bytes, u32 parity[2]) {
    u64 r = 0;
    for (int i = 0; i < bytes; ++i) {
        for (int b = 0; b < 8; ++b) {
            const u64 f = ((chunk[i] >> b) ^ r) & 1u;
            r >>= 1;
            if (f) r ^= 0x974798D860000ull;
        }
    }
    parity[0] = static_cast<u32>(r);
    parity[1] = static_cast<u32>(r >> 32);
}

int BBMgr_ICERA_4bitECC::Calculate4bitECC(u8* page) {
    ToggleOrder(page);
    const u32 n = m_page_sz_bytes / kChunk;
    for (u32 j = 0; j < n; ++j) {
        const u32 len = j + 1 < n ? kChunk : kLastChunk;
        const u32 at = m_mainarea_sz_bytes + 16 * j + 8;
        if (at + 8 > m_page_sz_bytes) continue;
        u32 parity[2];
        CalculateParity(page + kChunk * j, static_cast<int>(len), parity);
        for (u32 k = 0; k < 8; ++k) page[at + k] = static_cast<u8>(parity[k / 4] >> (8 * (k % 4)));
    }
    ToggleOrder(page);
    return 0;
}

bool BBMgr_ICERA_4bitECC::PageCodesAgree(int i, u32 d, u8* page) {
    (void)i;
    (void)d;
    const u8* spare = page + m_mainarea_sz_bytes;
    const std::vector<u8> saved(spare, spare + m_spare_sz_bytes);
    Calculate4bitECC(page);
    return std::memcmp(saved.data(), spare, m_spare_sz_bytes) == 0;
}
