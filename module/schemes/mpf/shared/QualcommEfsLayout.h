// QualcommEfsLayout: the boot/code partition and the embedded file-system
// (EFS) area of the Qualcomm EFS schemes.
//
// The image's first m_boot_size blocks go onto the good blocks from physical
// block 0 on; its file-system area, from image block m_img_fs_start on, goes
// onto the good blocks from physical block m_dev_fs_start on. The blocks
// between the two chip positions are the boot partition's padding: they
// absorb its bad blocks. One SkipMap per socket (host memory, m_dev_blocks
// entries, 0xFFFFFFFF = not mapped) is rebuilt at every bad-block hand-over.
//
// A scheme of the family says which sockets it cannot serve (SocketCheck)
// and whether the image blocks between boot data and file system are laid
// onto the padding (walkGap) or left out.
#pragma once

#include <cstddef>

#include "schemes/skip/BBMgr_Qualcomm.h"

class QualcommEfsLayout : public BBMgr_Qualcomm {
public:
    QualcommEfsLayout(BBMGR_CTOR_PARAMS, bool walkGap);
    ~QualcommEfsLayout() override;

    using BBMgr_Skip::BlockNumTranslate;

    // Base Initialize; the three options; the maps; the gap deselected.
    // Raises 553 when the file system would start later in the image than
    // on the chip, or the boot data would reach into the chip's file system.
    void Initialize() override;
    // phys[d] = SkipMap[d][blk]; an unmapped entry is answered with the
    // entry of the block before the image's file system. Raises 40 for a
    // block beyond the maps.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The base check, SocketCheck for every socket, then the maps (only when
    // no fail report said that no socket is left; then the answer is 1).
    int BadBlocksReadNotify() override;

protected:
    // 44. True with msg set when DUT index d cannot hold the layout.
    virtual bool SocketCheck(u32 d, char* msg, std::size_t size) = 0;

    bool IsListed(u32 d, u32 blk) const;
    // True with msg set when more blocks of d up to the chip's file-system
    // start are bad than the padding absorbs.
    bool PaddingExceeded(u32 d, char* msg, std::size_t size) const;

    u32 m_img_fs_start;
    u32 m_dev_fs_start;
    u32 m_fs_padding;
    u32 m_boot_size;
    const char* m_dev_fs_start_name;
    const char* m_img_fs_start_name;
    const char* m_boot_size_name;
    u32* m_skip_map_p[MAX_SOCKET_NUM];

private:
    void MapBlocks();

    bool m_walk_gap;
};
