// BBMgr_GBBM2_ORV_RFS121: the Samsung GBBM 2.2 layout under the RFS file
// system for ORV images, and the base of the XSR scheme with a boot area.
//
//   logical   0 .. N-1    image block b on chip block UBA start + b (past the
//                         RBA start moved by the RBA size), a listed one on
//                         its replacement from the RBA
//             N .. N+5    the six control blocks of each socket: blank 1,
//                         blank 2, first UPCB, second UPCB, first LPCB,
//                         second LPCB
//
// N = image blocks - RBA blocks - UBA start. After every bad-block scan the
// control and replacement blocks are chosen and five control pages are built
// per socket (XsrPcbPage.h pictures them): "ULOCKPCH" and the unlocked map go
// into the first UPCB, "LOCKPCHD", "XSRPARTI" and the locked map into the
// first LPCB; every other control page is blank. Large pages carry each
// 512-byte control sector twice, with this scheme's own code in the spare:
//
//   spare of a control page of 1,024 or 2,048 words
//     0..7    FF FF FF FF FF FE FF FF
//     8..11   GetECC of the page's first 512 bytes
//     12..    FF
//
// On a 16-bit bus whose image stores its words low byte first (job parameter
// 8 = 0) every page buffer, spare included, is stored with the two bytes of
// each word swapped (after its code is taken).
#pragma once

#include "BadBlockMgr.h"
#include "schemes/fs/shared/XsrPcbPage.h"
#include "schemes/fs/shared/XsrScheme.h"

class BBMgr_GBBM2_ORV_RFS121 : public XsrScheme {
public:
    BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_PARAMS);
    ~BBMgr_GBBM2_ORV_RFS121() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GBBM2_ORV_RFS121)

    void Initialize() override;
    u32 NumBlocksReadGet() override { return m_image_blk_num + kControlBlocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // The partition records, the control and replacement blocks and every
    // socket's pages; nonzero when a socket failure left no socket.
    int PCBBufferGenerate() override;
    // Control and replacement blocks of every socket; 0. Raises
    // ERR_INCOMPATIBLE "RBA table overflow" when the RBA runs out.
    virtual int CalculateReplacementBlks();

    // The partition options, up to the first partition with one missing.
    void InitializePartInfo();
    // The code of a 512-byte sector: EccGen3's three bytes complemented,
    // then F0 for an even number of one bits, A0 for an odd one.
    static void GetECC(const u8* data512, u8* out);

    static constexpr u32 kControlBlocks = 6;
    static constexpr u32 kMaxPartitions = 31;

protected:
    // For the boot-area variant: its construction and destructor lines, and
    // the lowest block a replacement is chosen for (blocks below it stay
    // where the boot code's skip rule puts them).
    BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_PARAMS, const char* ctorLine, const char* dtorLine, u32 firstReplaced);

    // Page kinds, in build order; the variant adds its empty map page.
    enum PageIndex : u8 { PAGE_ULOCKPCH = 0, PAGE_XSRPARTI, PAGE_LOCKPCHD, PAGE_UNLOCKED_MAP, PAGE_LOCKED_MAP };

    // Partition records the page lists, from the count read.
    virtual u32 PartitionRecordCount(u32 read) const;
    // The LOCKPCHD page's partner block.
    virtual u32 LockedPartner(u32 d) const { return m_first_LPCB_blk[d]; }
    // Pages the variant adds to a socket's set, after the five.
    virtual void BuildExtraPages(u32 d) { (void)d; }
    // Large pages, page 1 of the map blocks: sectors 2 and 3 and their
    // chunks behind the map's sector (the map's header alone here).
    virtual void MapPageTail(u8* out, const u8* map);
    // The spare bytes of a large control page.
    virtual void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index);
    // The 16 spare bytes of a 512-byte page on an 8-bit bus.
    void SetSpareAreaValues(u8* page, u8* spare, u8 index);
    // True for the page geometries with a spare layout; raises for the
    // others ("Under development." for 256 words).
    bool SpareLayoutKnown();
    // Spare area of page buffer `page` of kind index, by geometry.
    void SpareArea(u8* page, u8 index);
    // Spare, then the word swap of a 16-bit bus with a low-byte-first image.
    void FinishPage(u8* page, u8 index);

    // Allocation of one page buffer of m_pcb_page_bytes (0xFF); raises when
    // there is no memory.
    u8* PageBufferNew();
    void PageBuffersGet();
    // The listed entries of DUT d, bounded by the allocation.
    // Control blocks 0..5 of DUT d: blank 1, blank 2, first UPCB, second
    // UPCB, first LPCB, second LPCB.
    u32 ControlBlock(u32 k, u32 d) const override;
    // Image block b on UBA start + b, past the RBA start moved by the RBA
    // size; raises "effective block number exceeds device size" past the chip.
    bool ImageChipBlock(u32 blk, u32& chip) override;
    // "RBA area: Number of blocks" into m_blk_bad_max (its value less the
    // six control blocks); an RBA smaller than that raises.
    void ReadBadLimit();
    u32 SpareOffset() const { return m_page_size * m_dev_word_size; }
    bool WordsSwapped() const;

    u32 m_first_blank_blk[MAX_SOCKET_NUM];
    u32 m_second_blank_blk[MAX_SOCKET_NUM];
    u32 m_first_LPCB_blk[MAX_SOCKET_NUM];
    u32 m_second_LPCB_blk[MAX_SOCKET_NUM];
    u32 m_first_UPCB_blk[MAX_SOCKET_NUM];
    u32 m_second_UPCB_blk[MAX_SOCKET_NUM];
    u32 m_pcb_page_bytes;
    u8* m_ulockpch_page[MAX_SOCKET_NUM];
    u8* m_xsrparti_page[MAX_SOCKET_NUM];
    u8* m_lockpchd_page[MAX_SOCKET_NUM];
    u8* m_unlocked_map_page[MAX_SOCKET_NUM];
    u8* m_locked_map_page[MAX_SOCKET_NUM];
    u8* m_blank_page;
    u8* m_out_page[MAX_SOCKET_NUM];
    u32 m_part_id[kMaxPartitions];
    u32 m_part_attr[kMaxPartitions];
    u32 m_part_start[kMaxPartitions];
    u32 m_part_length[kMaxPartitions];
    u8 m_partition_num;
    XsrPcbPage::PartitionRecord* m_part_table;
    const char* m_unlocked_start_str;

private:
    const char* m_dtor_line;
    u32 m_first_replaced;
};
