/*
 * Divides a chip into header copies from block 0, a boot code area and up to five file system
 * partitions; header copies stay at their own block numbers, while the boot area and each
 * partition skip bad blocks on their own. Initialize turns the job options into area bounds, spare
 * counts and page buffers, on which the other methods rely. BadBlocksReadNotify then holds each
 * socket's list against those spares, and PageDataGet replaces pages 0 and 1 of the header blocks
 * with a header and a bad-block bitmap composed per socket. In the other direction, the BB_
 * methods gather the bitmaps read from the header copies into m_BadBlockInfo_p, which needs the
 * reset in BB_InitialHandleBBMark first.
 */
#include "schemes/soc/shared/BBMgr_ICERA_Family.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

// Entry 0 names the option that ReadOptions already reads into m_dwImageFSStartBlock; the
// partition loop in Initialize looks up entries 1 to 4 here.
const char* const BBMgr_ICERA_Family::SPNAMEs_FILESYSTEMPRTs_START_BLK[kParts] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const BBMgr_ICERA_Family::SPNAMEs_FILESYSTEMPRTs_DATABLKs[kParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

namespace {

void PutLe32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

// The last argument decides whether the header page gets a fifth block field at byte 56. The
// option defaults set here are set again by ReadOptions.
BBMgr_ICERA_Family::BBMgr_ICERA_Family(BBMGR_CTOR_PARAMS, const char* className, const char* sourceFile,
                                       bool lastBootBlockField)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_dwLastTablePage(-1),
      m_BadBlockInfo_p(nullptr),
      m_dwNumHeaderCpy(4),
      m_dwMaxBBallowedWithinHeaderArea(0),
      m_dwBootCodeBlocks(1),
      m_dwBootCodeCopies(4),
      m_dwImageFSStartBlock(16),
      m_dwFSPartStartBlock{},
      m_dwFSPartDataBlocks{},
      m_dwFSPartBBMax{},
      m_dwBootAreaBBMax(0),
      m_HeaderPage_p{nullptr, nullptr, nullptr, nullptr},
      m_BitmapPage_p{nullptr, nullptr, nullptr, nullptr},
      m_EccPage_p{nullptr, nullptr, nullptr, nullptr},
      m_class_name(className),
      m_source_file(sourceFile),
      m_last_boot_block_field(lastBootBlockField) {}

BBMgr_ICERA_Family::~BBMgr_ICERA_Family() {
    HostBuffersRelease(m_flashapi_p, m_HeaderPage_p);
    HostBuffersRelease(m_flashapi_p, m_BitmapPage_p);
    HostBuffersRelease(m_flashapi_p, m_EccPage_p);
    HostBufferRelease(m_flashapi_p, m_BadBlockInfo_p);
}

u32 BBMgr_ICERA_Family::NumBlocksProgGet() { return Blocks(); }

u32 BBMgr_ICERA_Family::CalculateChecksumI4(const u8* data, int bytes) {
    u32 sum = 0;
    for (int i = 0; i + 3 < bytes; i += 4) sum += u32(data[i + 1]) << 16 | u32(data[i]) << 8 | data[i + 2];
    // The part above bit 15 is folded back once and all 32 bits are then inverted: a sum of
    // 0x00020103 folds to 0x0105 and returns 0xFFFFFEFA.
    if (sum > 0xFFFFu) sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

// Ranges are half open and the end is computed in 64 bits, so a large start plus length cannot
// wrap. A block in the spare room between partitions gives -1, which Initialize uses to deselect
// it.
int BBMgr_ICERA_Family::FindFSPartition(u32 blk) const {
    for (u32 i = 0; i < kParts; ++i) {
        if (!IsPartUsed(i)) continue;
        const u64 start = m_dwFSPartStartBlock[i];
        if (start <= blk && blk < start + m_dwFSPartDataBlocks[i]) return static_cast<int>(i);
    }
    return -1;
}

void BBMgr_ICERA_Family::ReadOptions() {
    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_flashapi_p->SpecialFeatureGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_flashapi_p->SpecialFeatureGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_flashapi_p->SpecialFeatureGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_flashapi_p->SpecialFeatureGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_flashapi_p->SpecialFeatureGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
}

void BBMgr_ICERA_Family::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_class_name);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n", m_mainarea_sz_bytes,
              m_spare_sz_bytes, m_page_sz_bytes);
    BadBlockMgr::Initialize();
    // The header page's fields run to byte 59 of the page.
    if (m_page_sz_bytes < kHeaderFieldBytes) {
        RaiseHere(ERR_INCOMPATIBLE, __LINE__, "Page too small for the ICERA header page.");
        return;
    }
    ReadOptions();
    const u32 H = m_dwNumHeaderCpy;
    // With 4 copies the limit can be 0, 1 or 2, so a socket that passes keeps at least two good
    // header blocks. A single copy is refused even with a limit of 0.
    if (m_dwMaxBBallowedWithinHeaderArea >= H - 1) {
        RaiseHere(ERR_GENERAL, __LINE__, "Too many BB allowed in header area!");
        return;
    }

    const u32 n = Blocks();
    for (u32 i = 0; i < kParts; ++i) {
        // A start of n gives a partition no blocks. An option that is absent, not above the
        // previous start or not below n leaves it there, and every later partition then ends up at
        // n too, since no start can be both above n and below it.
        u32 start = n;
        u32 v = 0;
        if (i == 0) {
            start = m_dwImageFSStartBlock;
        } else if (m_flashapi_p->SpecialFeatureGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[i], &v) &&
                   v > m_dwFSPartStartBlock[i - 1] && v < n) {
            start = v;
        }
        m_dwFSPartStartBlock[i] = start;
        const u32 room = start < n ? n - start : 0;
        // A count that is absent, zero or not below the room takes everything up to n. With n =
        // 1024 and a start of 16 that is 1008 blocks, so a second partition at 512 would raise the
        // overlap error below; a partition followed by another needs its own count.
        u32 blocks = room;
        if (m_flashapi_p->SpecialFeatureGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[i], &v) && v != 0 && v < room) blocks = v;
        m_dwFSPartDataBlocks[i] = blocks;
    }

    for (u32 j = 0; j < kParts; ++j) {
        // The last used partition has no successor to measure against and keeps the device's
        // bad-block limit as its spare count.
        m_dwFSPartBBMax[j] = static_cast<s32>(m_blk_bad_max);
        if (!IsPartUsed(j)) continue;
        for (u32 k = 0; k < kParts; ++k) {
            if (!IsPartUsed(k) || m_dwFSPartStartBlock[k] <= m_dwFSPartStartBlock[j]) continue;
            // Used starts ascend, so the first higher one is the next partition, and the distance
            // to it is the spare room: start 16 with 400 blocks and a successor at 512 gives 96. A
            // gap of 0 is accepted and tolerates no bad block.
            const s64 gap = s64(m_dwFSPartStartBlock[k]) - (s64(m_dwFSPartStartBlock[j]) + m_dwFSPartDataBlocks[j]);
            if (gap < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                          j, m_dwFSPartStartBlock[j], m_dwFSPartDataBlocks[j], static_cast<int>(gap));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", k, m_dwFSPartStartBlock[k]);
                RaiseHere(ERR_GENERAL, __LINE__, "FS partition settings overlapped!");
                return;
            }
            m_dwFSPartBBMax[j] = static_cast<s32>(gap);
            break;
        }
    }

    // Computed in 64 bits because the product of two option values can exceed 32.
    const u64 bootEnd = u64(H) + u64(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < bootEnd) {
        RaiseHere(ERR_GENERAL, __LINE__, "Filesystem start block error");
        return;
    }
    m_dwBootAreaBBMax = static_cast<u32>(m_dwImageFSStartBlock - bootEnd);

    if (!HostBuffersGet(m_flashapi_p, m_HeaderPage_p, m_page_sz_bytes, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_BitmapPage_p, m_page_sz_bytes, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_EccPage_p, m_page_sz_bytes, 0xFF)) {
        RaiseHere(ERR_ASSERT, __LINE__, "assert failed: m_EccPage_p");
        return;
    }

    // Spare blocks are deselected as logical blocks because they hold no image data of their own;
    // skipping still moves data onto them physically. The same goes for the blocks outside every
    // partition in the next loop.
    for (u64 b = bootEnd; b < m_dwImageFSStartBlock && b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
    }
    for (u32 b = m_dwImageFSStartBlock; b < n; ++b) {
        if (FindFSPartition(b) < 0) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    if (m_image_blocks > m_dev_blocks) {
        RaiseHere(ERR_GENERAL, __LINE__, "Image blks exceed device blks");
        return;
    }
    m_flashapi_p->SectorSelectUpdate();
    // One byte per device block, with bit d set when the block is bad on socket d.
    if (!HostBufferGet(m_flashapi_p, m_BadBlockInfo_p, m_dev_blocks, 0)) {
        RaiseHere(ERR_ASSERT, __LINE__, "assert failed: m_BadBlockInfo_p");
        return;
    }

    dbgprintf("%s:\n", m_class_name);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", m_dwNumHeaderCpy,
              m_dwMaxBBallowedWithinHeaderArea);
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n", m_dwBootCodeBlocks,
              m_dwBootCodeCopies, m_dwImageFSStartBlock);
    for (u32 j = 0; j < kParts; ++j) {
        if (!IsPartUsed(j)) continue;
        dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", j,
                  m_dwFSPartStartBlock[j], m_dwFSPartDataBlocks[j], m_dwFSPartBBMax[j]);
    }
}

// Counts entries with from <= block < to. A socket without a list counts as zero, and a block
// listed twice would count twice.
u32 BBMgr_ICERA_Family::CountListed(u32 d, u64 from, u64 to) const {
    u32 c = 0;
    const BadBlkTable* list = m_bad_blk_table[d];
    for (u32 i = 0; list && i < ListedCount(d); ++i) {
        if (list[i].bad_blk >= from && list[i].bad_blk < to) ++c;
    }
    return c;
}

bool BBMgr_ICERA_Family::IsListed(u32 d, u32 blk) const { return CountListed(d, blk, u64(blk) + 1) != 0; }

// A socket that fails on the header or boot area is not checked further. A false result from
// FailSocket ends the whole check with 1.
int BBMgr_ICERA_Family::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    const u32 H = m_dwNumHeaderCpy;
    char line[160];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 skt = SocketNumChange(d + 1);
        const u32 header = CountListed(d, 0, H);
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%u) within header copy area on DUT%u, only #%u BB allowed\n",
                          header, skt, m_dwMaxBBallowedWithinHeaderArea);
            if (!FailSocket(d, line)) return 1;
            continue;
        }
        const u32 boot = CountListed(d, H, m_dwImageFSStartBlock);
        if (boot > m_dwBootAreaBBMax) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%u) within boot code copy area on DUT%u, only #%u BB allowed\n",
                          boot, skt, m_dwBootAreaBBMax);
            if (!FailSocket(d, line)) return 1;
            continue;
        }
        for (u32 j = 0; j < kParts; ++j) {
            if (!IsPartUsed(j)) continue;
            const u64 start = m_dwFSPartStartBlock[j];
            // The range covers the data and its spares, for example 16 + 400 + 96 = 512. Bad
            // spares must count as well: if the total stays within the 96, at least 400 good
            // blocks remain for the data.
            const s64 end = s64(start) + m_dwFSPartDataBlocks[j] + m_dwFSPartBBMax[j];
            const u32 count = CountListed(d, start, end > s64(start) ? u64(end) : start);
            if (s64(count) > m_dwFSPartBBMax[j]) {
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks(%u) within FS partition(%u) on DUT%u, only #%d BB allowed\n",
                              count, j, skt, m_dwFSPartBBMax[j]);
                if (!FailSocket(d, line)) return 1;
            }
        }
    }
    return 0;
}

// Header blocks map to themselves, because each copy belongs at its own block number; a bad one is
// left out by PageDataGet instead of being moved. Skipping starts at the first block of the area,
// so bad blocks in one area do not shift another.
void BBMgr_ICERA_Family::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
    if (blk < m_dwNumHeaderCpy) return;
    if (blk < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(blk, phys, m_dwNumHeaderCpy);
        return;
    }
    const int part = FindFSPartition(blk);
    // A block that lies in no partition is still translated, counted from the file system start.
    BlockNumTranslate_Skip(blk, phys, part < 0 ? m_dwImageFSStartBlock : m_dwFSPartStartBlock[part]);
}

// Fills in the header fields separately for each socket, since the physical boot blocks depend on
// that socket's bad blocks. The image page is only read, so all sockets start from the same bytes.
void BBMgr_ICERA_Family::BuildHeaderPages(u32 blk, const u8* image) {
    const u32 H = m_dwNumHeaderCpy, B = m_dwBootCodeBlocks;
    u32 first[5][4];
    const u32 fields = m_last_boot_block_field ? 5 : 4;
    for (u32 k = 0; k < fields; ++k) {
        // Entries 0..3 are the first blocks of four boot copies, whatever the copies option says,
        // and entry 4 is the last block of the fourth. With H = 4 and B = 2 these are logical
        // blocks 4, 6, 8, 10 and 11.
        const u64 logical = k < 4 ? u64(H) + u64(k) * B : u64(H) + 4 * u64(B) - 1;
        // Clamping keeps an oversized result from wrapping round to a low block number.
        const u32 l = logical > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(logical);
        BlockNumTranslate_Skip(l, first[k], H);
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* t = m_EccPage_p[d];
        std::memcpy(t, image, m_page_sz_bytes);
        // The fields and the checksum are written between the two ToggleOrder calls, so both use
        // the same byte order.
        ToggleOrder(t);
        PutLe32(t + 16, m_dev_blocks);
        PutLe32(t + 20, blk);
        for (u32 k = 0; k < 4; ++k) PutLe32(t + 24 + 4 * k, first[k][d]);
        if (m_last_boot_block_field) PutLe32(t + 56, first[4][d]);
        // Has to follow the field writes: it covers bytes 4..59, which include the optional field
        // at 56.
        PutLe32(t, CalculateChecksumI4(t + 4, 56));
        ToggleOrder(t);
        std::memcpy(m_HeaderPage_p[d], t, m_page_sz_bytes);
    }
}

// A set bit marks a bad block, lowest bit first: block 21 is bit 5 of byte 2. The spare area stays
// 0xFF until CodePage runs on the copy.
void BBMgr_ICERA_Family::BuildBitmapPages() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* p = m_BitmapPage_p[d];
        std::memset(p, 0, m_mainarea_sz_bytes);
        std::memset(p + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
        const BadBlkTable* list = m_bad_blk_table[d];
        for (u32 i = 0; list && i < ListedCount(d); ++i) {
            const u32 b = list[i].bad_blk;
            // The map covers 8 bits per main-area byte; a block beyond it has
            // no bit to set.
            if (b / 8 < m_mainarea_sz_bytes) p[b / 8] = static_cast<u8>(p[b / 8] | 1u << (b % 8));
        }
        ToggleOrder(p);
    }
}

void BBMgr_ICERA_Family::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk >= m_dwNumHeaderCpy) return;
    if ((page == 0 || page == 1) && data[0]) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!m_HeaderPage_p[d] || !m_BitmapPage_p[d] || !m_EccPage_p[d]) {
                RaiseHere(ERR_ASSERT, __LINE__, "assert failed: m_EccPage_p");
                return;
            }
        }
        mode = DATA_MODE_PER_DUT;
        if (page == 0) {
            // Must run before the loop below, which overwrites data[0], the image page used as the
            // source here. It is repeated for every header block because the page carries its own
            // block number.
            BuildHeaderPages(blk, data[0]);
        } else {
            BuildBitmapPages();
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* src = page == 0 ? m_HeaderPage_p[d] : m_BitmapPage_p[d];
            std::memset(m_EccPage_p[d], 0xFF, m_page_sz_bytes);
            std::memcpy(m_EccPage_p[d], src, m_page_sz_bytes);
            // The codes are computed last, over the finished page, because BB_TableAnalyzeResult
            // checks them when the page is read back.
            CodePage(m_EccPage_p[d]);
            data[d] = m_EccPage_p[d];
        }
    }
    // Applies to every page of a bad header block, not just the composed ones: the affected socket
    // gets no data while the others keep theirs. With a limit of 0, a socket with a bad header
    // block has already failed in BadBlocksReadNotify.
    if (m_dwMaxBBallowedWithinHeaderArea != 0) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (IsListed(d, blk)) {
                data[d] = nullptr;
                mode = DATA_MODE_PER_DUT;
            }
        }
    }
}

// Needed before a new read of the tables, because BB_TableAnalyzeResult only adds bits and would
// otherwise keep those of the previous devices.
int BBMgr_ICERA_Family::BB_InitialHandleBBMark() {
    m_dwLastTablePage = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Table i is page 1 of header block i, where PageDataGet places the bitmap. A return of 0 means
// there is no such table.
int BBMgr_ICERA_Family::BB_TableQueryPage(int i, int& blk, int& page) {
    // A header copy beyond the device has no page to read.
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy || u32(i) >= m_dev_blocks) return 0;
    blk = i;
    page = 1;
    return 1;
}

// Merges one header copy into m_BadBlockInfo_p for every active socket, so the result is the union
// of the copies read. A mismatch returns 0 without advancing m_dwLastTablePage, though sockets
// handled earlier in the loop have already added their bits.
int BBMgr_ICERA_Family::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy || !data) return 0;
    if (!LM_Phapi::IsInitialized()) LM_Phapi::Initialize();
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active & (1u << d))) continue;
        u8* p = m_EccPage_p[d];
        if (!p || !data[d] || !m_BadBlockInfo_p) return 0;
        std::memset(p, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(p, reinterpret_cast<u8*>(data[d]), m_page_size + m_spare_sz, 0);
        if (!PageCodesAgree(i, d, p)) {
            // A header block that was bad on this socket when its copies
            // were written carries no copy: the copies read before list it,
            // and it ends nothing. (Block 0 is never such a block.)
            if ((m_BadBlockInfo_p[i] >> d) & 1u) continue;
            m_flashapi_p->EventLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        // The page is unpacked again so that the map comes from the bytes as read, whatever the
        // code check left in the buffer.
        std::memset(p, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(p, reinterpret_cast<u8*>(data[d]), m_page_size + m_spare_sz, 0);
        ToggleOrder(p);
        for (u32 j = 0; j < m_mainarea_sz_bytes && u64(8) * j < m_dev_blocks; ++j) {
            for (u32 n = 0; n < 8; ++n) {
                const u32 b = 8 * j + n;
                // The block test matters in the last byte when the device's block count is not a
                // multiple of 8.
                if ((p[j] >> n) & 1u && b < m_dev_blocks) m_BadBlockInfo_p[b] = static_cast<u8>(m_BadBlockInfo_p[b] | 1u << d);
            }
        }
    }
    m_dwLastTablePage = i;
    return 1;
}

// Delivers the map only once the last header copy has been accepted; with 4 copies,
// m_dwLastTablePage must be 3. The caller's buffer must hold one byte per device block.
bool BBMgr_ICERA_Family::BB_GetBadBlockInfo(u8* info) {
    if (!info || !m_BadBlockInfo_p || m_dwLastTablePage != static_cast<s32>(m_dwNumHeaderCpy - 1)) return false;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}
