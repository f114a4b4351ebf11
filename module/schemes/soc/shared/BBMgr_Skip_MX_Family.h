// BBMgr_Skip_MX_Family: what the i.MX31 and i.MX51 boot skip schemes share.
//
// Per socket, logical block L goes to:
//   L <  D - M         the skip rule from block 0 (D device blocks, M the
//                      bad-block limit); the blocks the host programs are
//                      chosen by the scheme's selection
//   D - 4 <= L < D     the (D - L)-th good block counted down from the end:
//                      the four copies of the boot table block
//   others             no block (0xFFFFFFFF)
//
// The boot table block is the first slice of image block D - 4, read into
// the host's work space once per job: five slices, slice 0 as read from the
// image, slice d + 1 the copy patched for DUT index d. Its sixteen entries
// {kind, block} (u32 little-endian at e_j + 4 and e_j + 8, e_j = 96 + 48j,
// moved on by the size of a sector's code area once past byte 512) name
// logical blocks that the target looks for at their physical place.
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_MX_Family : public BBMgr_Skip {
public:
    static constexpr u32 kEntries = 16;
    static constexpr u32 kUnusedKind = 0xFF;
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    ~BBMgr_Skip_MX_Family() override;

    using BBMgr_Skip::BlockNumTranslate;
    // phys[d] = the socket's map at blk; 0xFFFFFFFF beyond the device or
    // before the first scan.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // Every device block: the selection tells which are programmed.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The base, then every socket's copy starts again from slice 0.
    void NewDevicesNotify() override;

    // The (k + 1)-th good block counted down from block devBlocks - 1 past
    // the first `listed` entries of list; 0xFFFFFFFF when there is none.
    static u32 GoodBlockFromTop(const BadBlkTable* list, u32 listed, u32 devBlocks, u32 k);

protected:
    struct TableEntry {
        u32 kind;
        u32 block;
    };

    // sliceBytes: bytes of the table block taken from the image; tablePages:
    // its pages served from the copies; entryShift: bytes added to an entry
    // offset past 512.
    BBMgr_Skip_MX_Family(BBMGR_CTOR_PARAMS, u32 sliceBytes, u32 tablePages, u32 entryShift);

    // The four maps (kept when present); 553 "No Enough memory allocated\n"
    // when the host has none.
    void AllocateMaps();
    // The work space (545 when it is missing or smaller than five slices)
    // and slice 0 from the image (40 when the image ends before it).
    void ReadTableBlock();
    // The sixteen entries from slice 0.
    void ReadEntries();
    // The maps of every socket from its list, as pictured above.
    void BuildMaps();
    // Offset 52 (the physical block of logical D - M - 4), offset 68 (the
    // listed count) and the block of every used entry in DUT d's copy.
    void PatchCommonFields(u32 d);
    // True for the pages served from the copies: data[d] = page of DUT d's
    // copy.
    bool TablePage(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]);

    u32 EntryOffset(u32 j) const;
    u8* Slice(u32 i) const { return m_workspace_p + static_cast<std::size_t>(i) * m_slice_bytes; }
    // The socket's map at L, 0xFFFFFFFF for a block beyond the device.
    u32 MapAt(u32 d, u32 L) const;
    static u32 Get32(const u8* p);
    static void Put32(u8* p, u32 v);

    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_total_bytes;
    u32 m_block_bytes;
    u32* m_block_map_p[MAX_SOCKET_NUM];
    u32 m_phys_tmp[MAX_SOCKET_NUM];
    TableEntry m_table_entries[kEntries];
    u8* m_workspace_p;

private:
    u32 m_slice_bytes;
    u32 m_table_pages;
    u32 m_entry_shift;
};
