#include "schemes/mpf/shared/QualcommEfsLayout.h"

#include <cstdio>

#include "schemes/mpf/shared/CorvaneEfsSkipWalk.h"
#include "schemes/shared/HostBuffer.h"

namespace {
constexpr u32 kNotMapped = 0xFFFFFFFFu;
}

// walkGap decides whether MapBlocks also gives places to the image blocks between the boot area
// and the file system.
QualcommEfsLayout::QualcommEfsLayout(BBMGR_CTOR_PARAMS, bool walkGap)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_img_fs_start(1023),
      m_dev_fs_start(1023),
      m_fs_padding(0),
      m_boot_size(900),
      m_dev_fs_start_name("EFS: Device Start block"),
      m_img_fs_start_name("EFS: Image Start block"),
      m_boot_size_name("EFS: Boot/Code Partition Size"),
      m_skip_map_p{},
      m_walk_gap(walkGap) {}

QualcommEfsLayout::~QualcommEfsLayout() { HostBuffersRelease(m_flashapi_p, m_skip_map_p); }

void QualcommEfsLayout::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_flashapi_p) return;
    m_flashapi_p->SpecialFeatureGet(m_dev_fs_start_name, &m_dev_fs_start);
    m_flashapi_p->SpecialFeatureGet(m_img_fs_start_name, &m_img_fs_start);
    m_flashapi_p->SpecialFeatureGet(m_boot_size_name, &m_boot_size);
    // Equal starts are allowed.
    if (m_img_fs_start > m_dev_fs_start) {
        BBMGR_RAISE(ERR_GENERAL, "Device FS start is less than the Image FS start.");
        return;
    }
    // Without room below the chip's file system the boot data would be laid
    // over it, two image blocks on one chip block.
    if (m_boot_size > m_dev_fs_start) {
        BBMGR_RAISE(ERR_GENERAL, "Boot/Code Partition Size is larger than the Device FS start.");
        return;
    }
    // These blocks are the spare room for bad ones below the file system: start 1023 and boot size
    // 900 leave 123. The check above keeps the subtraction from wrapping.
    m_fs_padding = m_dev_fs_start - m_boot_size;
    // The division tests the block count before it is multiplied by 4, so the byte size cannot
    // wrap.
    if (m_dev_blocks > 0xFFFFFFFFu / 4u || !HostBuffersGet(m_flashapi_p, m_skip_map_p, m_dev_blocks * 4u, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No enough memory for the skip map");
        return;
    }
    const u32 gapEnd = m_img_fs_start < m_dev_blocks ? m_img_fs_start : m_dev_blocks;
    for (u32 b = m_boot_size; b < gapEnd; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
}

void QualcommEfsLayout::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk >= m_dev_blocks || !m_skip_map_p[0]) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    const bool hasBefore = m_img_fs_start >= 1 && m_img_fs_start - 1 < m_dev_blocks;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32 p = m_skip_map_p[d][blk];
        // An unmapped block borrows the entry just below the image's file system start, for
        // example 1022 when that start is 1023. If that entry is unmapped as well, the answer
        // stays 0xFFFFFFFF.
        if (p == kNotMapped && hasBefore) p = m_skip_map_p[d][m_img_fs_start - 1];
        phys[d] = p;
    }
}

int QualcommEfsLayout::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        char msg[160];
        // FailSocket is called only for a socket whose check reports a problem, and its answer of
        // false turns the result to 1. The loop still goes on to the other sockets.
        if (SocketCheck(d, msg, sizeof msg) && !FailSocket(d, msg)) result = 1;
    }
    if (result == 0) MapBlocks();
    return result;
}

bool QualcommEfsLayout::IsListed(u32 d, u32 blk) const {
    const u32 cnt = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
    for (u32 i = 0; i < cnt; ++i)
        if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    return false;
}

bool QualcommEfsLayout::PaddingExceeded(u32 d, char* msg, std::size_t size) const {
    const u32 cnt = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
    u32 n = 0;
    for (u32 i = 0; i < cnt; ++i)
        if (m_bad_blk_table[d][i].bad_blk <= m_dev_fs_start) ++n;
    // With 123 blocks of padding, the 124th bad block is one too many. A bad block exactly at the
    // file system start counts too.
    if (n <= m_fs_padding) return false;
    std::snprintf(msg, size,
                  "There are too many bad blocks before the FS start on the device need:%d blocks of padding on "
                  "DUT%d \n",
                  static_cast<int>(m_fs_padding), static_cast<int>(SocketNumChange(d + 1)));
    return true;
}

void QualcommEfsLayout::MapBlocks() {
    if (!m_skip_map_p[0]) return;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_skip_map_p[d];
        // Entries no walk reaches keep "not mapped" rather than the layout of
        // an earlier power-up.
        for (u32 L = 0; L < m_dev_blocks; ++L) map[L] = kNotMapped;
        const u32 listed = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
        // One cursor serves all ranges of the socket, so each range goes on from where the one
        // before it stopped.
        CorvaneEfsSkipWalk cursor(m_bad_blk_table[d], listed, m_dev_blocks);

        // Capped so that a boot size above the device cannot write past the map.
        const u32 bootEnd = m_boot_size < m_dev_blocks ? m_boot_size : m_dev_blocks;
        for (u32 L = 0; L < bootEnd; ++L) map[L] = cursor.Take();

        if (m_walk_gap) {
            const u32 gapEnd = m_img_fs_start < m_dev_blocks ? m_img_fs_start : m_dev_blocks;
            for (u32 L = m_boot_size; L < gapEnd; ++L) {
                // A place at or above the file system start is not used: the entry stays unmapped
                // and the block leaves the selection. That call names no socket, so one socket
                // running out of room deselects the block for the whole job.
                const u32 p = cursor.Take(m_dev_fs_start);
                if (p < m_dev_fs_start) {
                    map[L] = p;
                } else if (m_flashapi_p) {
                    m_flashapi_p->SectorSelectSet(1, L, false);
                }
            }
        }

        // Moves the file system to its place on the chip: with image start 1000, device start 1023
        // and no bad blocks, block 1000 goes to 1023 and 1001 to 1024.
        cursor.Seek(m_dev_fs_start);
        // Blocks at or beyond NumBlocksProgGet stay unmapped, even when the device has them.
        for (u32 L = m_img_fs_start; L < m_dev_blocks && L < NumBlocksProgGet(); ++L) map[L] = cursor.Take();
    }
}
