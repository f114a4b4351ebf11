// BBMgr_Tarvelind2_Map: the fixed area map and management page shared by
// the two Tarvelind2 schemes.
//
// The chip is cut into areas at fixed blocks; inside most of them the image
// skips bad blocks but never passes the area's last block; some logical
// blocks go onto the first run of two, three or four good blocks; language
// regions of 398 blocks near the chip's end have their own inner layout.
//
// Management page, per socket, in page 0 of logical blocks 0 and 65 (P =
// main + spare bytes, never byte-swapped):
//
//   0..9       "Tarvelind2" (no terminator)
//   10 + 4s    slot s < 100: a block address (block x A), u32 big-endian
//   124..127   ECC of bytes 0..127 (computed over 0xFF here), big-endian
//   128 + 4s'  slot 100 + s': region slots, six per region
//   252..255   ECC of bytes 128..255, big-endian
//   256 + 4j   slot 200 + j: the socket's j-th listed bad block
//   rest       0xFF, spare area included
//
// A = main bytes x pages per block: a block address counts main areas only.
// The ECC word is 00, column parities CP5..CP0, line parities LP13..LP8,
// LP7..LP0 (the 512-byte Hamming scheme cut down to 128 or 4 bytes, not
// complemented).
//
// Image blocks that hold tables of 32-bit big-endian block addresses are
// kept in the host work space, one template and one copy per socket; each
// socket's copy gets its addresses moved to where their blocks landed and
// the companion block a new 4-byte ECC of each moved address.
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Tarvelind2_Map : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;
    ~BBMgr_Tarvelind2_Map() override;

    // Management pages, (Tarvelind2_1) the language count, the work space
    // and its templates, the selection of block 65, then the base. Raises
    // 553 for a bad count or no memory, 552 for a chip too small for the
    // areas, 545 for a work space too small for the templates.
    void Initialize() override;
    // The area map; raises 40 when a result lies beyond the chip on any
    // socket or blk is not a block of the chip.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // Every block of the chip is a logical block.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    // Management pages and patched copies per socket; the image elsewhere,
    // a blank page withheld on a socket where its block shares the block of
    // another logical block (the at-most rule, and 82..191 or 88..127).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Fresh management pages with the fixed slots, copies from templates.
    void NewDevicesNotify() override;
    // Base checks first (a nonzero answer is returned at once); then the
    // management pages and the patched copies.
    int BadBlocksReadNotify() override;

    static const char* const m_spec_func_lang_cnt;

    // The ECC word of len bytes (128 or 4).
    static u32 tools_calculate_ecc(const u8* buf, u8 len);

protected:
    // withQuads: the Tarvelind2_1 layout (a single block, two quads, 4 or 5
    // language regions at the chip's end); else three regions and a triple.
    BBMgr_Tarvelind2_Map(bool withQuads, BBMGR_CTOR_PARAMS);

    void Store_Address_Into_Managment_Block(int dut, u32 slot, u32 block);
    void Store_ECC_Into_Managment_Block(int dut, u32 which, u32 ecc);
    u32 Search_Valid_Block(int dut, u32 b) const;
    u32 Assign_Dynamic_Region(int dut, u32 b, u32 w) const;

    u8* m_mgmt_page_p[MAX_SOCKET_NUM];
    u32 m_area_blk[MAX_SOCKET_NUM][10];
    u32 m_lang_blk[MAX_SOCKET_NUM][12];
    u32 m_lang_cnt;
    u8* m_workspace_p;
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_full_page_bytes;

private:
    struct AddressBlock {
        u32 block;      // image block
        u32 template_slot;
        u32 copy_slot;  // DUT d's copy: copy_slot + 2 d
    };

    u32 Regions() const { return m_quads ? m_lang_cnt : 3; }
    u32 RegionStart(u32 m) const;
    u32 RegionSlotBase() const { return m_quads ? 20 : 0; }
    u32 Slots() const { return RegionSlotBase() + 30 * Regions() + (m_quads ? 0 : 10); }
    u32 NumAddressBlocks() const { return m_quads ? 4 : 2; }
    AddressBlock AddressBlockAt(u32 i) const;
    u64 BlockBytes() const { return u64(m_full_page_bytes) * m_pages_per_blk; }
    u32 AddressUnit() const { return m_main_bytes * m_pages_per_blk; }
    u8* Slot(u32 slot) const { return m_workspace_p + slot * BlockBytes(); }
    bool IsBad(int dut, u32 b) const;
    // Skip v from s, at most x.
    // *shared set when the at-most rule applied (the block lands on x,
    // where a logical block of its own lies).
    u64 SkipAtMost(u32 d, u32 v, u32 s, u32 x, bool* shared) const;
    // *shared set when logical block blk lands on a block that another
    // logical block takes as its own (an area's last block by the at-most
    // rule, or the block that 82..191, 88..127 with quads, all go to).
    u64 TranslateOne(u32 d, u32 blk, bool* shared = nullptr) const;
    bool IsBlank(const u8* page) const;
    // The copy slot of the image block blk for DUT index d, or false.
    bool CopySlotOf(u32 blk, u32 d, u32& slot) const;
    void ReadTemplate(u32 block, u32 slot);
    void BuildManagementPage(int d);
    // Rewrites DUT copies of the address block in slot tmpl (template) for
    // target(d, c), the block each address of block c must point into.
    template <class Target>
    void PatchAddresses(u32 tmpl, u32 copySlot0, u32 copyStride, u32 eccSlot0, Target target);

    bool m_quads;
};
