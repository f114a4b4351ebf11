// BBMgr_Skip_MX31: the i.MX31 NAND boot layout. Data blocks skip bad blocks
// from block 0; the image's last four blocks hold the boot table block, of
// which each socket gets its own patched copy in its four highest good
// blocks (layout in BBMgr_Skip_MX_Family.h).
//
// Table block, eight pages of 2,112 bytes (four 528-byte sectors each:
// 512 data, 16 spare), u32 little-endian fields:
//
//   0      B1 B1 0D 40     signature, checked against the image
//   52     physical block of logical D - M - 4 on this socket
//   68     the socket's listed bad-block count
//   e_j+4  kind of entry j (0xFF unused); e_j = 96 + 48j, + 16 past 512
//   e_j+8  block of entry j, made physical for this socket
//   528s + 518..522   i.MX NFC Hamming codes of sector s (s = 0..11)
//
// Every other byte is the image's. The target's boot ROM reads the copies
// through the NFC, so the sector codes are recomputed after patching.
#include "ecc/ImxNfcHamming.h"
#include "kernel/ose.h"
#include "schemes/soc/shared/BBMgr_Skip_MX_Family.h"

class BBMgr_Skip_MX31 : public BBMgr_Skip_MX_Family {
public:
    BBMgr_Skip_MX31(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_MX31() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MX31)

    // Base Initialize, maps, selection, the table block from the image.
    // Raises 40 for a page larger than 2,112 bytes, a chip too small for
    // the layout or a table block without its signature; 545 for a small
    // work space; 553 without memory for the maps.
    void Initialize() override;
    // Pages 0..7 of the four top logical blocks: each socket's copy; any
    // other page: the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base check, then the maps and the copies; a nonzero base answer
    // is returned as it is.
    int BadBlocksReadNotify() override;

private:
    static constexpr u32 kSliceBytes = 0x4200;
    static constexpr u32 kTablePages = 8;
    static constexpr u32 kSectors = 12;
};

BBMGR_REGISTER_SCHEME(0x86, "Skip_MX31", "BBMgr_Skip_MX31", &BBMgr_Skip_MX31::Construct)

BBMgr_Skip_MX31::BBMgr_Skip_MX31(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip_MX_Family(BBMGR_CTOR_ARGS, kSliceBytes, kTablePages, 16) {
    u32 v = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &v) && v == 1) {
        if (m_page_size == 2048) {
            m_bb_mark_offset = 48;
        } else {
            BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB Marker Offset\"");
        }
    }
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

void BBMgr_Skip_MX31::Initialize() {
    BadBlockMgr::Initialize();
    // The eight table pages fill one slice; a larger page would be served
    // from beyond it.
    if (m_page_total_bytes > kSliceBytes / kTablePages) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    AllocateMaps();
    const u32 dataEnd = m_dev_blocks - m_blk_bad_max - 4;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(1, b, b < dataEnd || b >= m_dev_blocks - 4);
    }
    m_flashapi_p->SectorSelectUpdate();
    ReadTableBlock();
    const u8* s = Slice(0);
    if (s[0] != 0xB1 || s[1] != 0xB1 || s[2] != 0x0D || s[3] != 0x40) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    ReadEntries();
}

int BBMgr_Skip_MX31::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    BuildMaps();
    if (!m_workspace_p) return 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        PatchCommonFields(d);
        u8* copy = Slice(d + 1);
        for (u32 sec = 0; sec < kSectors; ++sec) ImxNfcHammingStore(copy + sec * (m_page_total_bytes / 4));
    }
    return 0;
}

void BBMgr_Skip_MX31::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (TablePage(blk, page, mode, data)) return;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}
