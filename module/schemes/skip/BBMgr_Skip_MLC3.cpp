// BBMgr_Skip_MLC3: the MLC skip layout; in the program pass a page whose
// image data is all 0xFF is left erased instead of being programmed with
// 0xFF, so that it stays free for the target's file system. Verify still
// compares it (erased reads 0xFF).
#include <cstring>

#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

class BBMgr_Skip_MLC3 : public BBMgr_Skip_MLC_Family {
public:
    BBMgr_Skip_MLC3(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_MLC3() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MLC3)

protected:
    bool PageWithheld(u32 blk, u32 page, const u8* data) override;

private:
    // A whole page of 0xFF, main and spare area, in bytes.
    u8* m_blank_page_p;
};

BBMGR_REGISTER_SCHEME(0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", &BBMgr_Skip_MLC3::Construct)

// The reference covers the page's bytes, not its bus words: on a 16-bit bus
// a page blank only in its first half still carries data and is programmed.
BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip_MLC_Family(BBMGR_CTOR_ARGS), m_blank_page_p(new u8[m_page_sz_bytes]) {
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
    dbgprintf("BBMgr_Skip_MLC3: dtor\n");
}

bool BBMgr_Skip_MLC3::PageWithheld(u32 blk, u32 page, const u8* data) {
    const u32* op = m_flashapi_p ? m_flashapi_p->CurOperationGet() : nullptr;
    if (!op || op[0] != 3) return false;  // only the program pass leaves pages out
    if (std::memcmp(data, m_blank_page_p, m_page_sz_bytes) != 0) return false;
    dbgprintf("Page Skip on Blk = %u, Page = %u\n", blk, page);
    return true;
}
