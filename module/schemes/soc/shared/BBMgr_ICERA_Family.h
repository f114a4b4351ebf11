// BBMgr_ICERA_Family: the Icera layout shared by the scheme with the 16-bit
// single-bit code (BBM ICERA) and the one with the 4-bit BCH code (BBM ICERA
// 4bit ECC). H header copies, C boot-code copies of B blocks, the file
// system from block F, in logical (image) blocks:
//
//   0 .. H-1        header blocks, never moved; page 0 the socket's header
//                   record, page 1 its bad-block bitmap, both coded
//   H .. H+B*C-1    boot-code copies, skipped from block H
//   .. F-1          spare blocks of the boot area (not programmed)
//   F ..            up to five partitions, each skipped from its start;
//                   the blocks behind each partition's data are its spare
//                   blocks (not programmed)
//
// Header record (page 0 of header block b, target byte order, u32 LE):
//   0   checksum of bytes 4..59    16  device blocks     20  b
//   24  physical block of H + k*B (k = 0..3) on this socket
//   56  (4-bit variant) physical block of H + 4*B - 1
//   the other bytes are the image's page
// Bitmap page: bit n mod 8 of main byte n / 8 set when block n is listed
// bad on the socket; spare 0xFF except the code.
//
// Target byte order: on a 16-bit bus the two bytes of each word exchanged;
// checksums, codes and bitmaps are defined there, so pages are converted
// before they are computed or read and converted back for the engine. With
// "bad block detection" on, the bitmap pages are read back as the scheme's
// table (BBMARK_TABLE) and their codes checked before they are believed.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_ICERA_Family : public BadBlockMgr {
public:
    static constexpr u32 kParts = 5;
    // The header page's checksum and fields: bytes 0 to 59.
    static constexpr u32 kHeaderFieldBytes = 60;
    static const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[kParts];
    static const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[kParts];

    ~BBMgr_ICERA_Family() override;

    // Options, checks, selection and buffers. Raises 553 "Too many BB allowed
    // in header area!", "FS partition settings overlapped!", "Filesystem
    // start block error", "Image blks exceed device blks"; 32 when a buffer
    // cannot be had.
    void Initialize() override;
    // Header blocks 1:1, the boot area skipped from H, a partition's blocks
    // from its start (F for blocks in none); 40 past the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // N = min(image blocks, device blocks - bad-block limit).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The image page; pages 0 and 1 of header blocks per socket as above;
    // with a header allowance, header blocks bad on a socket are skipped
    // there.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base check, then the bad blocks of each area against its
    // allowance; 1 when the host has no socket left.
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    // Table page i: page 1 of header block i.
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    // 1 when every active socket's page has sound codes (its bits are taken
    // into the info) or lies in a header block that the copies read before
    // list as bad on that socket (a tolerated bad header block holds no
    // copy); 0 ends the table read.
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    // True, info filled, only when every header copy was accepted.
    bool BB_GetBadBlockInfo(u8* info) override;

    // The first used partition whose data blocks hold blk, or -1.
    int FindFSPartition(u32 blk) const;
    // The header checksum of bytes: ~(OR-folded sum of (b1 << 16 | b0 << 8 |
    // b2) over groups of four).
    static u32 CalculateChecksumI4(const u8* data, int bytes);

protected:
    // className names the debug lines, sourceFile the raises;
    // lastBootBlockField adds the header field at 56.
    BBMgr_ICERA_Family(BBMGR_CTOR_PARAMS, const char* className, const char* sourceFile, bool lastBootBlockField);

    // Codes a page in the engine's byte order in place (converting to the
    // target's order and back as the code needs).
    virtual void CodePage(u8* page) = 0;
    // True when the codes of the read page (engine byte order, DUT d, table
    // page i) agree; may change the buffer.
    virtual bool PageCodesAgree(int i, u32 d, u8* page) = 0;

    // Swaps the page between the engine's and the target's order (a copy on
    // an 8-bit bus).
    void ToggleOrder(u8* page) { BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0); }
    void RaiseHere(u32 code, u32 line, const char* msg) const {
        Raise(code, static_cast<u16>(line), m_source_file, msg);
    }

    s32 m_dwLastTablePage;
    u8* m_BadBlockInfo_p;
    u32 m_dwNumHeaderCpy;
    u32 m_dwMaxBBallowedWithinHeaderArea;
    u32 m_dwBootCodeBlocks;
    u32 m_dwBootCodeCopies;
    u32 m_dwImageFSStartBlock;
    u32 m_dwFSPartStartBlock[kParts];
    u32 m_dwFSPartDataBlocks[kParts];
    s32 m_dwFSPartBBMax[kParts];
    u32 m_dwBootAreaBBMax;
    u8* m_HeaderPage_p[MAX_SOCKET_NUM];
    u8* m_BitmapPage_p[MAX_SOCKET_NUM];
    u8* m_EccPage_p[MAX_SOCKET_NUM];

private:
    // N, as NumBlocksProgGet answers it.
    u32 Blocks() const {
        const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return m_image_blocks < room ? m_image_blocks : room;
    }
    bool IsPartUsed(u32 i) const { return m_dwFSPartStartBlock[i] < Blocks() && m_dwFSPartDataBlocks[i] != 0; }
    bool IsListed(u32 d, u32 blk) const;
    void ReadOptions();
    void BuildHeaderPages(u32 blk, const u8* image);
    void BuildBitmapPages();
    u32 CountListed(u32 d, u64 from, u64 to) const;

    const char* m_class_name;
    const char* m_source_file;
    bool m_last_boot_block_field;
};
