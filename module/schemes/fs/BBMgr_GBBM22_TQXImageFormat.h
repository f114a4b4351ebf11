// BBMgr_GBBM22_TQXImageFormat: the XSR layout with GBBM v2.2 bad-block
// management. Six control blocks per socket follow the image blocks:
//
//   logical N      first blank block   -+
//           N + 1  second blank block   |  the four good blocks from the
//           N + 2  first UPCB           |  RBA start up
//           N + 3  second UPCB         -+
//           N + 4  first LPCB              the device's last good block
//           N + 5  second LPCB             the next good block below it
//
// Besides the headers and maps of GBBM 2 the first LPCB carries the
// partition page "XSRPARTI" (the job's partition list), and on 2,048-word
// pages the UPCBs carry the OKRU page and the second UPCB its own header.
// Map pages hold up to four sectors (508 entries); a socket may list 254
// bad blocks (127 where a page has one sector). The seven page buffers of
// each socket live in the host's work space.
#pragma once

#include "schemes/fs/BBMgr_GBBM2.h"

class BBMgr_GBBM22_TQXImageFormat : public BBMgr_GBBM2 {
public:
    BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_PARAMS);
    ~BBMgr_GBBM22_TQXImageFormat() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GBBM22_TQXImageFormat)

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int PCBBufferGenerate() override;
    int CalculateReplacementBlks() override;

    // "NumOfPartEntry" and the four options of each record; more than 31
    // records raise ERR_GENERAL.
    void InitializePartInfo();

protected:
    BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_PARAMS, const char* ctorLine, const char* dtorLine);

    u32 ControlBlock(u32 k, u32 d) const override;
    // Keeps the six control blocks and writes them to the debug channel.
    void StoreControlBlocks(u32 d, const u32* bottom, const u32* top) override;
    void WordBusSmallSpare(u8* page, u32 index) override;

    u32 m_first_blank_blk[MAX_SOCKET_NUM];
    u32 m_second_blank_blk[MAX_SOCKET_NUM];
    u32 m_second_LPCB_blk[MAX_SOCKET_NUM];
    u32 m_okru_id;
    u32 m_okru_size;
    u8 m_okru_inf1[XsrPcbPage::kOkruTextBytes];
    u8 m_okru_inf2[XsrPcbPage::kOkruTextBytes];
    u8* m_xsrparti_page[MAX_SOCKET_NUM];
    u8* m_ulockpch2_page[MAX_SOCKET_NUM];
    u8* m_okru_page[MAX_SOCKET_NUM];
    u32 m_part_id[XsrPcbPage::kMaxPartitionRecords];
    u32 m_part_attr[XsrPcbPage::kMaxPartitionRecords];
    u32 m_part_start[XsrPcbPage::kMaxPartitionRecords];
    u32 m_part_length[XsrPcbPage::kMaxPartitionRecords];
    u32 m_partition_num;
    XsrPcbPage::PartitionRecord* m_part_table;

private:
    void WorkSpacePagesGet();
    void ReadOkruText(const char* name, u8* text);
    // The page buffer `pages`[d] with its second 512 main bytes a copy of
    // its first (512-word pages of a 16-bit bus).
    void Doubled(u8* const* pages);
    // out[d] from sectors and chunks of the socket's page buffers; a sector
    // source null leaves it blank, coded marks the chunks that take their
    // sector's code.
    struct Layout {
        u8* const* sector[4];  // per-socket buffers, sector j from byte offset[j]
        u32 offset[4];
        u8* const* chunk[4];
        bool coded[4];
    };
    void Compose(const Layout& l);
};
