// BBMgr_SkipMPF_MLC: the Fennick layout for multi-level-cell chips, where an
// erased page must stay unwritten: in the program pass a page whose image
// data (main and spare area) is all 0xFF is left out on every socket. Verify
// and read still get it, so it is compared with the erased chip.
#include <cstring>
#include <memory>

#include "kernel/ose.h"
#include "schemes/mpf/shared/FennickMpfLayout.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_SkipMPF_MLC : public FennickMpfLayout {
public:
    BBMgr_SkipMPF_MLC(BBMGR_CTOR_PARAMS);
    ~BBMgr_SkipMPF_MLC() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF_MLC)

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

private:
    static constexpr u32 kProgramPass = 3;

    u8* m_blank_page_p;
};

BBMGR_REGISTER_SCHEME(0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", &BBMgr_SkipMPF_MLC::Construct)

BBMgr_SkipMPF_MLC::BBMgr_SkipMPF_MLC(BBMGR_CTOR_PARAMS) : FennickMpfLayout(BBMGR_CTOR_ARGS), m_blank_page_p(nullptr) {
    std::unique_ptr<u8[]> blank(new u8[m_page_sz_bytes ? m_page_sz_bytes : 1]);
    std::memset(blank.get(), 0xFF, m_page_sz_bytes);
    m_blank_page_p = blank.release();
}

BBMgr_SkipMPF_MLC::~BBMgr_SkipMPF_MLC() {
    dbgprintf("BBMgr_SkipMPF_MLC: dtor\n");
    delete[] m_blank_page_p;
}

void BBMgr_SkipMPF_MLC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_GANG;
    const u32* op = m_flashapi_p ? m_flashapi_p->CurOperationGet() : nullptr;
    if (op && op[0] == kProgramPass && data[0] && std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) == 0) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
        return;
    }
    // A block a socket's map leaves without a physical block is not
    // programmed (or verified) there.
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}
