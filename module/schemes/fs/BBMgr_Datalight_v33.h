// BBMgrDatalight_v33: chips for the Datalight FlashFX Pro 3.3 flash manager.
//
// Layout per socket (chip of D blocks, R = the bad-block limit, R2 = R + 2):
//
//   logical b < D - R          physical b, or its replacement when b is bad
//   logical D - R .. D - 1     not programmed (deselected), except
//   logical image - 2          the header block: physical m_HeaderPhyBlock,
//                              the second-highest good block; the highest
//                              good block (m_HeaderPhyBlockNext) stays free
//
// Replacements are good blocks counted from the chip's top downward, past
// the two header blocks and every bad block. A socket fails when one would
// leave the reserved area onto a block the image is programmed into (1:1),
// or fall below the R2 blocks the header names.
//
// Header (Ffx33HeaderPage), in the main area of the header block's first
// pages, every field little-endian:
//
//   0   "dBBM5.00"                 24  u32 D - R2
//   8   u32 serial number          28  u32 R2
//   12  u32 12                     32  u32 1
//   16  u16 pages per block        36  u24 m_HeaderPhyBlockNext, 39: 0
//   18  u8 log2 of the main area   40  u32 0
//   19  u8 0                       44  u32 CRC-32 (reflected, 0xEDB88320,
//   20  u16 R2, 22: u16 0                  over the header with 44..47 = 0)
//   48  R2 entries: the entry of physical block p at 44 + 4 (D - p); bits
//       0..27 a block number, bits 28..31 a kind: a replacement holds the
//       bad block it replaces (kind 0), a bad reserved block itself (kind
//       0), the two header blocks themselves (kind 1), an unused block
//       FFFFFFFF.
//
// On a 16-bit bus the header is stored with the two bytes of every word
// exchanged. The rest of the header block's pages, and the spare area of
// the header pages, are the image's.
//
// Use as a part of another scheme: construct it with the same fourteen
// arguments, call Initialize, hand it the bad blocks through ReportBadBlock
// (after NewDevicesNotify) and BadBlocksReadNotify, then take its
// BlockNumTranslate and PageDataGet for the logical blocks below
// NumBlocksProgGet(). Its buffers are its own and go with its destructor.
// A scheme that places the blocks by its own rule calls
// PlacedByEmbedderSet(true) first, so that this scheme's replacements (then
// only header content) fail no socket.
#pragma once

#include "BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v33() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v33)

    // Options "BB: max allowed" (taken below the chip's block count, else
    // 24/1024 of the chip) and "Serial Number"; the buffers; deselects the
    // reserved area's image blocks except the header block. Raises 553
    // "NO enough memory gotten\n" when the host has no memory.
    void Initialize() override;
    // Header block: m_HeaderPhyBlock per socket; any other block itself or
    // its replacement.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The image's page; the header pages per socket with the header in
    // their main area (spare area the image's).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks; then per socket the two header blocks and the
    // replacements (a socket without room for its header blocks fails, and
    // so does one whose replacements run out of the reserved area, unless
    // the embedding scheme places the blocks), and the headers. Nonzero when
    // the host answered that no socket is left.
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // 43. Builds every socket's header from its list; 0.
    virtual int BMPBufferGenerate();

    // The logical block that carries the header (image - 2).
    u32 HeaderLogicalBlock() const { return m_image_blocks >= 2 ? m_image_blocks - 2 : 0xFFFFFFFFu; }
    // True for a page of the header block that holds part of the header.
    bool IsHeaderPage(u32 blk, u32 page) const;
    // Deselects the reserved area's image blocks that lie in first..last
    // (the header block excepted) and selects the header block when it lies
    // there, without SectorSelectUpdate. Initialize applies it to the whole
    // chip; a scheme whose own selection comes after it applies it again to
    // the blocks this scheme serves.
    void ReservedAreaSelect(u32 first, u32 last);
    // True: an embedding scheme places the logical blocks itself, so a
    // replacement outside the reserved area loses nothing and fails no
    // socket. False (the default): it fails the socket.
    void PlacedByEmbedderSet(bool placed) { m_placed_by_embedder = placed; }

protected:
    u32 m_header_bytes = 0;
    u8* m_header_p[4] = {};
    u8* m_page_buf_p[4] = {};
    u32 m_ReservedAreaBlocks = 0;
    u32 m_serial_number = 0;
    u32 m_HeaderPhyBlock[4];
    u32 m_HeaderPhyBlockNext[4];

private:
    bool Listed(u32 d, u32 blk) const;
    // Lowers blk past the socket's listed blocks; true when it had to move.
    bool BelowListed(u32 d, s64& blk) const;
    // True when a replacement on physical block phys would lose data: below
    // the reserved area on an image block, or below the blocks the header
    // names.
    bool ReplacementLost(s64 phys) const;
    void BuildHeader(u32 d);
    void ReleaseBuffers();

    bool m_placed_by_embedder = false;
};
