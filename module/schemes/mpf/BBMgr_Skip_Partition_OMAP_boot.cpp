// BBMgr_SkipMPF_OMAP: the SMP layout on up to 16 partitions whose first
// partition holds copies of the image's first block, for a boot ROM that
// looks for its boot block in several places.
//
// Partition 1, Size blocks:
//   logical Start .. End - 1   each programmed with image block 0 (pages and
//                              spare as in the image), on the socket's good
//                              blocks in order
//   End                        deselected: the one spare that absorbs a bad
//                              block
// Later partitions are laid out as in the plain scheme; blocks outside the
// partitions stay selected but have no physical block, so no socket programs
// them (UnmappedBlocks).
#include <cstring>

#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpPartitionScheme.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_SkipMPF_OMAP : public SmpPartitionScheme<16> {
public:
    BBMgr_SkipMPF_OMAP(BBMGR_CTOR_PARAMS);
    ~BBMgr_SkipMPF_OMAP() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF_OMAP)

    // Raises 545 when the host's work space cannot hold one block with
    // spare.
    void Initialize() override;
    using SmpPartitionScheme<16>::BlockNumTranslate;
    // The socket's map; a block without a physical block answers itself.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // Blocks up to the first partition's End get page `page` of the image's
    // block 0 on every socket; later blocks come from the image as usual.
    // A socket on which the block has no physical block gets no page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

private:
    u8* m_workspace_p;  // the host's, never freed here
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_with_spare;
};

BBMGR_REGISTER_SCHEME(0x78, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot",
                      &BBMgr_SkipMPF_OMAP::Construct)

BBMgr_SkipMPF_OMAP::BBMgr_SkipMPF_OMAP(BBMGR_CTOR_PARAMS)
    : SmpPartitionScheme<16>(BBMGR_CTOR_ARGS),
      m_workspace_p(nullptr),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_with_spare(m_main_bytes + m_spare_bytes) {}

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

void BBMgr_SkipMPF_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    // The first partition's Length is replaced below, so only later ones are
    // held to their Size.
    ReadPartitionOptions(1);
    if (Count() > 0) {
        SelectRange(m_part_start[0], m_part_end[0], true, true);
        SelectRange(m_part_end[0], u64(m_part_end[0]) + 1, false);
        m_part_length[0] = m_part_size[0] - 1;
    }
    // The first partition's tail is its End alone, deselected above.
    DeselectTails(1);
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
    AllocateMaps();

    void* space = nullptr;
    const u32 size = m_flashapi_p ? m_flashapi_p->WorkSpaceGet(&space) : 0;
    const u64 need = u64(m_page_with_spare) * m_pages_per_blk;
    if (!space || size < need) {
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, "Workspace too small for the boot block copy.");
        return;
    }
    u8* const ws = static_cast<u8*>(space);
    void* at = ws;
    const u32 got = m_flashapi_p->ImageBufGet(0, &at, static_cast<u32>(need));
    // An image shorter than one block leaves the rest of the copy erased.
    if (got < need) std::memset(ws + got, 0xFF, static_cast<std::size_t>(need - got));
    m_workspace_p = ws;
}

void BBMgr_SkipMPF_OMAP::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_block_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (Count() == 0 || blk > m_part_end[0] || !m_workspace_p || page >= m_pages_per_blk) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    } else {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_workspace_p + u64(page) * m_page_sz_bytes;
    }
    UnmappedBlocks::Withhold(m_block_map_p, blk, m_dev_blocks, mode, data);
}
