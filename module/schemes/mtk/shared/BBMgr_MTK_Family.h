// BBMgr_MTK_Family: what the MediaTek image schemes share: per-socket block
// maps and page buffers, the FS region rule of the MediaTek FDM 4 driver,
// the FOTA record pages, and the spare-area codes of every page they
// generate.
//
// FS regions (FDM 4). The FS area is cut into regions of 256 physical
// blocks. Region k starts at physical block start + 256k; its header is its
// first good block, and it takes at most 244 data blocks less its bad
// blocks, so that 12 blocks stay in reserve. The image numbers its FS data
// blocks; data block j goes to region t, the number of regions whose
// cumulative capacity its number reaches, as the c-th good block after that
// region's header.
//
// FOTA record pages (all fields little-endian; other bytes are the image's):
//
//   list header   0..30   "MTK_FOTA_SUPER_BLOCK_HEADER_V01"
//   list page     8 + 16n entry n (n = 0..9): 0..3 block value, 4..7 tag
//                         "ENFB" (mapped) or "RESB" (reserved), 8..15 image
//                 160     count (u32, or u16 on the old code directory)
//   space page    4..7    count
//                 8 + 12n entry n (n = 0..9), 144 + 12(n - 10) (n = 10..13):
//                         first block, last block, end of the span (u32 each)
//                 128..143 the insert (0xFF where nothing is put there)
//                 192..267 zero; 268..271 sum of the u32 words at 0..267
#pragma once

#include "ecc/MtkSpareCodes.h"
#include "schemes/skip/BBMgr_Qualcomm.h"

class BBMgr_MTK_Family : public BBMgr_Qualcomm {
public:
    BBMgr_MTK_Family(BBMGR_CTOR_PARAMS);
    // Gives back the maps and page buffers; writes no line of its own.
    ~BBMgr_MTK_Family() override;

    // m_dev_blocks - m_blk_bad_max (0 when the limit leaves no block); the
    // read walk is the same.
    u32 NumBlocksProgGet() override;
    // The image's place of the page; a block the socket being read has no
    // block for (unmapped, or beyond the chip) reads as erased and nothing
    // of the chip is read: its translation parks it on the chip's last
    // block, which holds another block or none of the image.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;

protected:
    // A map entry without a block; BlockNumTranslate gives the chip's last
    // block for it.
    static constexpr u32 kUnmapped = 0xFFFFFFFFu;
    // A map entry whose block would lie beyond the chip (a socket with more
    // bad blocks than its area takes): MapChecks fails the socket; were it
    // translated on an active socket, that would raise 40.
    static constexpr u32 kBeyond = 0xFFFFFFFEu;

    // Where a generated page's spare area comes from.
    enum class Spare { Image, Ordinary, Table };

    // One row of a list page: value written when listed (0 otherwise), tag
    // (null: the image's bytes); keep leaves the whole row as it is.
    struct ListRow {
        bool listed;
        u32 value;
        const char* tag;
        bool keep;
    };
    // One row of a space page; an unlisted row is written as zeros.
    struct SpaceRow {
        bool listed;
        u32 first;
        u32 last;
        u32 spanEnd;
    };

    // The FS region rule for one socket: regions from physical block
    // physStart, data block j at logical dataLogical + j, its number the LE
    // u32 at image byte numbersAt + 4j (pairs swapped first when
    // swapNumbers), region k's header at logical headerLogical + k.
    struct FsRegions {
        u32 physStart;
        u32 regions;
        u32 dataLogical;
        u32 dataCount;
        u32 headerLogical;
        u64 numbersAt;
        bool swapNumbers;
        bool ldvTrace;  // the LDV scheme's debug lines instead of the old ones
    };

    // Checks that the page takes the spare codes (a main area of at least one
    // 512-byte sector, a spare area of the layout's size) and gets the four
    // maps (0xFF) and page buffers. Raises 553 otherwise.
    void GetSocketBuffers(bool largePage, u32 largeTableSectors);

    // Map entry of logical block L on DUT index d; kUnmapped beyond the map.
    u32 MapOf(u32 d, u64 logical) const;
    // Enters phys for logical block L (nothing beyond the map; kBeyond for a
    // block beyond the chip).
    void MapSet(u32 d, u64 logical, u64 phys);
    void MapClear(u32 d);
    void MapUnset(u32 d, u64 logical);
    // The translation of one entry: the chip's last block when unmapped
    // (unused set), a raise of 40 when beyond the chip on an active socket
    // (the chip's last block on one no longer active).
    u32 Translated(u32 d, u32 blk, bool& unused);

    // The (cand - lower)-th good block at or after lower on DUT index d.
    u64 SkipFrom(u32 d, u64 cand, u32 lower) const;
    // Listed bad blocks of DUT index d in [from, to).
    u32 BadIn(u32 d, u64 from, u64 to) const;
    bool IsListedBad(u32 d, u64 blk) const;

    // Fails every active socket with more listed bad blocks in the FS area
    // [from, from + blocks) than 244 per region leave for the data blocks.
    // Nonzero when the host has no socket left.
    int FsAreaCheck(u64 from, u64 blocks, u32 regions, u32 dataBlocks);
    // Fails DUT index d (when active) if the last code block that the job
    // programs (the highest selected logical block below codeEnd) lies at or
    // after the FS area's first physical block: it would share a block with
    // the FS area. False when the host has no socket left.
    bool CodeBelowFsCheck(u32 d, u32 codeEnd, u32 fsPhysStart);
    // After the maps: fails every active socket on which a selected logical
    // block that the engine walks maps past the chip's end (spans, the
    // image's block tables), or shares its physical block with another one
    // (a partition whose good blocks run past its fixed span into the next).
    // Nonzero when the host has no socket left.
    int MapChecks();
    // Places the FS data blocks and region headers of one socket and fills
    // badPerRegion (fs.regions entries). Fails the socket (false answered
    // when no socket is left) when a block does not fit its region (whose
    // blocks end at the chip's end) or a region has no good block for its
    // header; raises 553 when the block numbers are not ascending or lie
    // beyond the image.
    bool PlaceFsRegions(u32 d, const FsRegions& fs, u32* badPerRegion);

    // A LE u32 of the image at byte offset (pairs swapped first when swap);
    // raises 553 when the image ends before it.
    u32 ImageWord(u64 offset, bool swap);
    // The same without the raise: false when the image ends before it.
    bool ImageWordGet(u64 offset, bool swap, u32& value);
    // n image bytes at offset into dst; raises 553 when the image is short.
    void ImageBytes(u64 offset, u8* dst, u32 n);

    // Generates the page for every socket: m_page_buf[d] = the image page
    // (pairs swapped while it is patched when swapPairs), patch(d, buf)
    // answers the spare value, then the spare area as kind says. Hands the
    // buffers out per socket.
    template <class Patch>
    void GeneratePages(const u8* image, DATA_MODE_E& mode, u8* data[4], Spare kind, bool swapPairs, Patch patch) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* buf = m_page_buf[d];
            CopyPage(buf, image, swapPairs);
            const int value = patch(d, buf);
            if (kind != Spare::Image) WriteSpare(buf, kind == Spare::Table, value);
            if (swapPairs) SwapPairs(buf, m_page_sz_bytes);
            data[d] = buf;
        }
        mode = DATA_MODE_PER_DUT;
    }
    void CopyPage(u8* buf, const u8* image, bool swapPairs);
    // The spare codes of the page in buf (second layout when m_spare_ver2).
    void WriteSpare(u8* buf, bool tablePage, int value);

    static void PutLe16(u8* p, u32 v);
    static void PutLe32(u8* p, u32 v);
    static u32 Le32(const u8* p);
    static void SwapPairs(u8* buf, u32 bytes);

    static void WriteListHeader(u8* page);
    // Ten rows at 8 + 16n and the count at 160 (countBytes 2 or 4).
    static void WriteListPage(u8* page, const ListRow rows[10], u32 count, u32 countBytes);
    // Fourteen rows, the count, the insert and the sum.
    static void WriteSpacePage(u8* page, const SpaceRow rows[14], u32 count, const u8 insert[16]);

    // Partitions f .. e - 1 each from a physical start of their own: the
    // block MaxBlks[p-1] after the first block of the partition before, or
    // (MaxBlks[p-1] 0) the block after that partition's last block; logical
    // blocks Start[p] .. Start[p] + Size[p] - 1 take the good blocks from
    // there in order.
    void PlaceSpanPartitions(u32 d, u32 f, u32 e, const u32 start[16], const u32 size[16], const u32 maxBlks[16]);

    // Raises "Partition Address exceeds device size." for a code partition
    // with blocks (of the first count) that starts at or behind codeEnd
    // (the FS area's start) or the blocks the engine walks: none of its
    // blocks, nor a page generated on its first block, would be programmed.
    void CodePartitionsCheck(u32 count, const u32 start[16], const u32 size[16], u64 codeEnd);
    // Logical block blk lies in one of the partitions from .. to - 1.
    static bool InPartitions(u64 blk, u32 from, u32 to, const u32 start[16], const u32 size[16]);

    // Debug lines, unless the scheme is quiet.
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    u8* m_page_buf[MAX_SOCKET_NUM];
    MtkSpareLayout m_layout;
    bool m_spare_ver2;
    bool m_quiet;
};
