// BBMgr_GenericMPF: up to 16 partitions from the QMP options, each one's data
// laid onto the good blocks of the partition; a socket fails when a
// partition's bad blocks exceed its reserve. Unlike the QMP scheme it checks
// Start and Start + Length against the chip and selects exactly the
// partitions' data blocks. X-Loader, NFC and the U-Boot scheme build on it.
#pragma once

#include "schemes/skip/BBMgr_Qualcomm.h"

class BBMgr_GenericMPF : public BBMgr_Qualcomm {
public:
    static constexpr u32 kParts = 16;

    BBMgr_GenericMPF(BBMGR_CTOR_PARAMS);
    ~BBMgr_GenericMPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GenericMPF)

    // Reads and checks the 48 options, leaves only the partitions' data
    // selected, takes the four maps and (once) the mark table.
    void Initialize() override;
    // phys[d] = the socket's map entry (0xFFFFFFFF: not mapped); the engine
    // asks only below NumBlocksProgGet.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // The base check; when it passes, the maps are rebuilt.
    int BadBlocksReadNotify() override;
    // The table names spare words 0 and 5, which hold the mark only on
    // small pages; larger pages keep the engine's own check.
    bool HasSpecialBBmark() override { return m_page_size <= 512; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    bool IsPartitionUsed(u32 index) const { return index < kParts && m_part_start[index] != 0xFFFFFFFFu; }

protected:
    void MapBlocks();

    u32 m_part_start[kParts];
    u32 m_part_end[kParts];
    u32 m_part_length[kParts];
    u32 m_part_size[kParts];
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][kParts];
    u16* m_special_mark_p;
    u32* m_skip_map_p[MAX_SOCKET_NUM];
    const char* m_length_names[kParts];
    const char* m_start_names[kParts];
    const char* m_end_names[kParts];
};
