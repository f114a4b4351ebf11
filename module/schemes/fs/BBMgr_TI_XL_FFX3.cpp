// BBMgr_TI_XL_FFX3: TI OMAP targets that boot from two X-Loader images at
// the bottom of the chip and keep a FlashFX Pro 3.0 file system above them.
//
// Logical layout per socket (defaults in brackets):
//
//   0 .. img1 + code1 - 1        image 1 [0 .. 51]: the good blocks from 0 up
//   .. img2 - 1                  padding 1 [52]: not programmed
//   img2 .. img2 + code2 - 1     image 2 [53 .. 108]: the good blocks from
//                                img2 up
//   .. fs - 1                    padding 2 [109 .. 164]: not programmed
//   fs .. n - 1                  FlashFX area [165 ..]: the same block, or its
//                                replacement from the reserved area
//   n, n + 1                     the two block-map copies (FfxBmpPage.h)
//
// Each image skips its bad blocks into the padding behind it, so a socket
// with more bad blocks in an image's area than that padding holds fails. The
// blocks below image 1, when it does not start at 0, share image 1's skip
// range and its padding. The block-map page describes only the FlashFX area
// (F = D - fs blocks, 3F/128 of them reserved); a replacement entry is the
// bad block counted from fs with odd parity in bit 31. Copies and
// replacements are placed by the walk from the top of the Marvell variant.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/fs/BBMgr_Datalight_v3.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3 {
public:
    BBMgr_TI_XL_FFX3(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, "BBMgr_TI_XL_FFX3: dtor\n") {}
    ~BBMgr_TI_XL_FFX3() override { HostBuffersRelease(m_flashapi_p, m_block_map_p); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_TI_XL_FFX3)

    // The five partition options, the boot-area maps, the paddings
    // deselected, then the FlashFX area as FlashFX 3.0 sets it up (with the
    // bad-block limit the scheme was built with). Raises 553 "Image 1
    // followed by 2 then File System" unless each image ends before the next
    // area starts and the file system starts inside the chip.
    void Initialize() override;
    // Below fs the socket's boot-area map; above, and for the two
    // block-map blocks wherever they lie, FlashFX 3.0's rule.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The base checks, the padding checks per socket, then the maps and the
    // block-map pages. Nonzero when the host has no socket left.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }
    // 43. The walk from the top over the FlashFX area's bad blocks, the
    // socket checks, both copies. 1 when no socket is left.
    int BMPBufferGenerate() override;

    // The boot-area maps of every socket from its list.
    void MapBlocks();

private:
    u32 BootMapped(u32 d, u32 blk) const;

    u32* m_block_map_p[4] = {};
    u32 m_img1_pad = 0;
    u32 m_img2_pad = 0;
    u32 m_img1_start = 0;
    u32 m_img2_start = 53;
    u32 m_fs_start = 165;
    u32 m_img1_blocks = 52;
    u32 m_img2_blocks = 56;
    const char* const m_option_names[5] = {
        "TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
        "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
        "TI Partition: 2nd Image Code Size (blocks)"};
};

BBMGR_REGISTER_SCHEME(0x8D, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", &BBMgr_TI_XL_FFX3::Construct)

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    m_img1_start = 0;
    m_img2_start = 53;
    m_fs_start = 165;
    m_img1_blocks = 52;
    m_img2_blocks = 56;
    u32* const values[5] = {&m_img1_start, &m_img2_start, &m_fs_start, &m_img1_blocks, &m_img2_blocks};
    for (u32 i = 0; i < 5; ++i) m_flashapi_p->SpecialFeatureGet(m_option_names[i], values[i]);

    char line[80];
    std::snprintf(line, sizeof line, "1st ptn, start at blk #%u, total #%u blks\n", m_img1_start, m_img1_blocks);
    m_flashapi_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "2nd ptn, start at blk #%u, total #%u blks\n", m_img2_start, m_img2_blocks);
    m_flashapi_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "FFX ptn, start at blk #%u\n", m_fs_start);
    m_flashapi_p->EventLogPost(line);

    // Sizes that run into the next area, or a file system outside the chip,
    // break the same order as start blocks out of turn.
    const bool ordered = m_img1_start < m_img2_start && m_img2_start < m_fs_start && m_fs_start < m_dev_blocks &&
                         u64(m_img1_start) + m_img1_blocks <= m_img2_start &&
                         u64(m_img2_start) + m_img2_blocks <= m_fs_start;
    if (!ordered) {
        BBMGR_RAISE(ERR_GENERAL, "Image 1 followed by 2 then File System");
        return;
    }
    m_img1_pad = m_img2_start - m_img1_start - m_img1_blocks;
    m_img2_pad = m_fs_start - m_img2_start - m_img2_blocks;

    if (!HostBuffersGet(m_flashapi_p, m_block_map_p, m_dev_blocks * 4, 0)) {
        BBMGR_RAISE(ERR_GENERAL, "Malloc is not successful.");
        return;
    }
    for (u32 b = m_img1_start + m_img1_blocks; b < m_img2_start; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    for (u32 b = m_img2_start + m_img2_blocks; b < m_fs_start; ++b) m_flashapi_p->SectorSelectSet(1, b, false);

    SetUpFfxArea();
    MapBlocks();
}

u32 BBMgr_TI_XL_FFX3::BootMapped(u32 d, u32 blk) const {
    u32 from;
    if (blk < m_img1_start + m_img1_blocks) {
        from = 0;
    } else if (blk >= m_img2_start && blk < m_img2_start + m_img2_blocks) {
        from = m_img2_start;
    } else {
        return 0;  // padding
    }
    const u64 p = SkipTranslate(d, blk, from);
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_block_map_p[d]) continue;
        for (u32 b = 0; b < m_fs_start && b < m_dev_blocks; ++b) m_block_map_p[d][b] = BootMapped(d, b);
    }
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 blk, u32 phys[4]) {
    // An image too short to reach the file system puts the block-map blocks
    // below fs; they still go to the copies at the chip's top, never onto a
    // boot block (a padding block maps to block 0).
    if (blk < m_fs_start && blk < m_data_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_block_map_p[d] ? m_block_map_p[d][blk] : blk;
        return;
    }
    TranslateFfx(blk, phys);
}

int BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    bool noneLeft = false;
    char msg[120];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32 c1 = 0, c2 = 0;
        for (u32 i = 0; i < ListedCount(d); ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            if (b < m_img2_start) ++c1;
            else if (b < m_fs_start) ++c2;
        }
        const u32 socket = SocketNumChange(d + 1);
        if (m_img1_pad < c1) {
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks in Image 1 on the device need:%u blocks of padding on DUT%u \n",
                          c1, socket);
            if (!FailSocket(d, msg)) noneLeft = true;
        } else if (m_img2_pad < c2) {
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks in Image 2 on the device need:%u blocks of padding on DUT%u \n",
                          c2, socket);
            if (!FailSocket(d, msg)) noneLeft = true;
        }
    }
    if (noneLeft) return 1;
    MapBlocks();
    return BMPBufferGenerate();
}

int BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const u32 area = m_dev_blocks - m_fs_start;
    const u32 reserved = 3 * area / 128;
    FfxBmpPage::Header h;
    h.area_blocks = area - reserved;
    h.block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
    h.reserved_blocks = reserved;
    return TopWalkGenerate(h, m_fs_start, true);
}
