#include "schemes/mtk/shared/BBMgr_MTK_Family.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/UnmappedBlocks.h"

namespace {

constexpr u32 kRegionBlocks = 256;
constexpr u32 kRegionData = 244;  // 12 blocks of every region stay in reserve
constexpr u32 kSectorBytes = 512;

const char kListHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

}  // namespace

BBMgr_MTK_Family::BBMgr_MTK_Family(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_dwBlockMap{nullptr, nullptr, nullptr, nullptr},
      m_page_buf{nullptr, nullptr, nullptr, nullptr},
      m_layout{false, 2, true, 0},
      m_spare_ver2(false),
      m_quiet(false) {}

BBMgr_MTK_Family::~BBMgr_MTK_Family() {
    HostBuffersRelease(m_flashapi_p, m_dwBlockMap);
    HostBuffersRelease(m_flashapi_p, m_page_buf);
}

// Compared before subtracting because the values are unsigned: 1024 blocks with a limit of 20 give
// 1004, but a limit above the block count would wrap to a huge number.
u32 BBMgr_MTK_Family::NumBlocksProgGet() { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }

void BBMgr_MTK_Family::GetSocketBuffers(bool largePage, u32 largeTableSectors) {
    m_layout.largePage = largePage;
    m_layout.largeTableSectors = largeTableSectors;
    m_layout.spareBytes = m_spare_sz_bytes;
    // Every page format here (the boot header's eight records included)
    // lies in the first sector, and the codes read whole sectors.
    const u32 sectors = largePage ? 4 : 1;
    // MtkSpareBytesNeeded reads m_layout, so the fields above are set first. A large page needs 4
    // * 512 = 2048 main bytes. A refused page returns before any buffer is requested.
    if (m_mainarea_sz_bytes < sectors * kSectorBytes || m_spare_sz_bytes < MtkSpareBytesNeeded(m_layout) ||
        m_spare_sz_bytes % 2 != 0) {
        BBMGR_RAISE(ERR_GENERAL, "Page too small for the MTK spare codes.");
        return;
    }
    // Four bytes per entry; the 0xFF fill makes each entry read as kUnmapped until MapSet writes
    // it.
    if (!HostBuffersGet(m_flashapi_p, m_dwBlockMap, m_dev_blocks * 4, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_page_buf, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
    }
}

// The logical number is 64 bits wide so that a caller's sum of start and size reaches the range
// test without wrapping.
u32 BBMgr_MTK_Family::MapOf(u32 d, u64 logical) const {
    if (d >= MAX_SOCKET_NUM || !m_dwBlockMap[d] || logical >= m_dev_blocks) return kUnmapped;
    return m_dwBlockMap[d][logical];
}

void BBMgr_MTK_Family::MapSet(u32 d, u64 logical, u64 phys) {
    if (d >= MAX_SOCKET_NUM || !m_dwBlockMap[d] || logical >= m_dev_blocks) return;
    // On a 1024-block chip a physical block of 1030 is stored as kBeyond, not dropped, so that
    // Translated can still tell it from an entry never made.
    m_dwBlockMap[d][logical] = phys < m_dev_blocks ? static_cast<u32>(phys) : kBeyond;
}

void BBMgr_MTK_Family::MapUnset(u32 d, u64 logical) {
    if (d < MAX_SOCKET_NUM && m_dwBlockMap[d] && logical < m_dev_blocks) m_dwBlockMap[d][logical] = kUnmapped;
}

// Unlike MapSet and MapUnset, this does not test d, so the caller must pass a valid socket index.
void BBMgr_MTK_Family::MapClear(u32 d) {
    if (m_dwBlockMap[d]) std::memset(m_dwBlockMap[d], 0xFF, u64(m_dev_blocks) * 4);
}

void BBMgr_MTK_Family::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BBMgr_Qualcomm::PageDataGetRead(blk, page, data, window);
    const u32 d = UnmappedBlocks::ReadDut();
    if (MapOf(d, blk) >= m_dev_blocks) UnmappedBlocks::ReadErasedFrom(1u << d, m_page_sz_bytes, data);
}

u32 BBMgr_MTK_Family::Translated(u32 d, u32 blk, bool& unused) {
    const u32 v = MapOf(d, blk);
    // Tested before the range check below, because kUnmapped is itself above the block count and
    // would otherwise raise.
    unused = v == kUnmapped;
    if (unused) return m_dev_blocks - 1;
    if (v >= m_dev_blocks) {
        // A socket that has been failed is not programmed: its map must not
        // stop the job of the others.
        if ((ActiveDUTMaskGet() >> d) & 1u) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return m_dev_blocks - 1;
    }
    return v;
}

u64 BBMgr_MTK_Family::SkipFrom(u32 d, u64 cand, u32 lower) const {
    // A candidate past the chip goes back unchanged: the cast below would cut a 64-bit value, and
    // the callers recognise the large number by their own range test or through MapSet.
    if (cand >= m_dev_blocks) return cand;
    return SkipTranslate(d, static_cast<u32>(cand), lower);
}

// The range is half open and 64 bits wide, so an area reaching past the chip's end can be asked
// for as it is.
u32 BBMgr_MTK_Family::BadIn(u32 d, u64 from, u64 to) const {
    const u32 cnt = ListedCount(d);
    u32 n = 0;
    for (u32 i = 0; i < cnt; ++i) {
        const u32 b = m_bad_blk_table[d][i].bad_blk;
        if (b >= from && b < to) ++n;
    }
    return n;
}

bool BBMgr_MTK_Family::IsListedBad(u32 d, u64 blk) const { return BadIn(d, blk, blk + 1) != 0; }

// With 2 regions and 480 data blocks, 2 * 244 - 480 = 8 bad blocks are allowed: a socket with 8
// passes and one with 9 fails. The loop goes on after a failure, so each active socket gets its
// own message.
int BBMgr_MTK_Family::FsAreaCheck(u64 from, u64 blocks, u32 regions, u32 dataBlocks) {
    // Signed: more data blocks than the regions take leave a negative room,
    // which every socket fails, rather than a wrapped one that none does.
    const long long allowed = static_cast<long long>(kRegionData) * regions - static_cast<long long>(dataBlocks);
    const u16 active = ActiveDUTMaskGet();
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1u)) continue;
        const u32 area = BadIn(d, from, from + blocks);
        if (static_cast<long long>(area) <= allowed) continue;
        char msg[120];
        std::snprintf(msg, sizeof msg, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %lld \n",
                      area, SocketNumChange(d + 1), allowed);
        if (!FailSocket(d, msg)) result = 1;
    }
    return result;
}

bool BBMgr_MTK_Family::CodeBelowFsCheck(u32 d, u32 codeEnd, u32 fsPhysStart) {
    if (!((ActiveDUTMaskGet() >> d) & 1u) || !m_flashapi_p) return true;
    // Walks down from the end past blocks that are deselected or unmapped: with codeEnd 100 and
    // blocks 98 and 99 deselected, block 97 is compared. Only that one block is looked at, so the
    // answer covers the lower ones only where the map ascends. A kBeyond entry counts as past the
    // FS start and fails.
    u32 L = codeEnd < m_dev_blocks ? codeEnd : m_dev_blocks;
    while (L > 0 && (!m_flashapi_p->SectorSelectGet(1, L - 1) || MapOf(d, L - 1) == kUnmapped)) --L;
    if (L == 0) return true;
    const u32 phys = MapOf(d, L - 1);
    if (phys < fsPhysStart) return true;
    char msg[100];
    std::snprintf(msg, sizeof msg, "FS Image start after %u, on DUT%u, currently %u \n", fsPhysStart,
                  SocketNumChange(d + 1), phys);
    return FailSocket(d, msg);
}

int BBMgr_MTK_Family::MapChecks() {
    if (!m_flashapi_p) return 0;
    const u32 end = NumBlocksProgGet() < m_dev_blocks ? NumBlocksProgGet() : m_dev_blocks;
    std::vector<u8> used(m_dev_blocks);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((ActiveDUTMaskGet() >> d) & 1u)) continue;
        std::fill(used.begin(), used.end(), 0);
        char msg[100] = "";
        for (u32 L = 0; L < end && !msg[0]; ++L) {
            const u32 phys = MapOf(d, L);
            if (phys == kUnmapped || !m_flashapi_p->SectorSelectGet(1, L)) continue;
            if (phys >= m_dev_blocks) {
                std::snprintf(msg, sizeof msg, "Logical block %u lies beyond the chip, on DUT%u \n", L,
                              SocketNumChange(d + 1));
            } else if (used[phys]) {
                std::snprintf(msg, sizeof msg, "Blocks overlap at block %u, on DUT%u \n", phys, SocketNumChange(d + 1));
            } else {
                used[phys] = 1;
            }
        }
        if (msg[0] && !FailSocket(d, msg)) return 1;
    }
    return 0;
}

bool BBMgr_MTK_Family::PlaceFsRegions(u32 d, const FsRegions& fs, u32* badPerRegion) {
    const u32 R = fs.regions;
    std::vector<long long> capacity(R);
    std::vector<u8> entered(R, 0);
    auto regionStart = [&](u32 k) { return u64(fs.physStart) + u64(kRegionBlocks) * k; };
    long long sum = 0;
    for (u32 k = 0; k < R; ++k) {
        const u64 start = regionStart(k);
        badPerRegion[k] = BadIn(d, start, start + kRegionBlocks);
        sum += static_cast<long long>(kRegionData) - badPerRegion[k];
        capacity[k] = sum;
        Trace("m_BadBlksInRegion[%d][%d] = %d\n", d, k, badPerRegion[k]);
        if (fs.ldvTrace) {
            Trace("logical_blk_Offset[%d] = %lld\n", k, sum);
            Trace("region_start[%d] = %llu\n", k, static_cast<unsigned long long>(start));
        }
    }
    // A region ends after 256 blocks or at the chip's end: what lies beyond
    // belongs to the next region or to no chip.
    auto regionEnd = [&](u32 k) {
        const u64 end = regionStart(k) + kRegionBlocks;
        return end < m_dev_blocks ? end : u64(m_dev_blocks);
    };
    const u16 active = ActiveDUTMaskGet();
    auto failSocket = [&](const char* format, u32 what) {
        if (!((active >> d) & 1u)) return true;
        char msg[100];
        std::snprintf(msg, sizeof msg, format, what, SocketNumChange(d + 1));
        return FailSocket(d, msg);
    };
    std::vector<u64> header(R);
    for (u32 k = 0; k < R; ++k) {
        u64 h = regionStart(k);
        while (h < regionEnd(k) && IsListedBad(d, h)) ++h;
        if (h >= regionEnd(k)) return failSocket("FS region %u has no good block for its header, on DUT%u \n", k);
        header[k] = h;
    }
    auto enterHeader = [&](u32 k, const char* ldvLine) {
        const u64 logical = u64(fs.headerLogical) + k;
        MapSet(d, logical, header[k]);
        entered[k] = 1;
        if (fs.ldvTrace) {
            Trace(ldvLine, k, static_cast<unsigned>(logical), static_cast<unsigned>(MapOf(d, logical)));
        } else {
            Trace("Make Pattern blk %d ==> %d\n", static_cast<unsigned>(logical), static_cast<unsigned>(MapOf(d, logical)));
        }
    };

    u32 cur = 0;
    u32 placed = 0;
    u32 previous = 0;
    for (u32 j = 0; j < fs.dataCount && u64(fs.dataLogical) + j < m_dev_blocks && R > 0; ++j) {
        const u32 number = ImageWord(fs.numbersAt + 4 * u64(j), fs.swapNumbers);
        // A number below the one before would belong to a region already
        // closed: the target would look for the block where it is not.
        if (j > 0 && number < previous) {
            BBMGR_RAISE(ERR_GENERAL, "Image Error: FS block numbers are not ascending.");
            return true;
        }
        previous = number;
        // The region is the count of regions whose cumulative capacity the
        // number has reached; a region with more than 244 bad blocks lowers
        // the sum, so the count is not the first region passed.
        u32 t = 0;
        for (u32 k = 0; k < R; ++k) {
            if (capacity[k] <= static_cast<long long>(number)) ++t;
        }
        bool fits = t < R;
        u64 phys = 0;
        if (fits) {
            const u32 region = t > cur ? t : cur;
            const u32 c = (t > cur ? 0 : placed) + 1;
            phys = SkipFrom(d, regionStart(region) + c, static_cast<u32>(regionStart(region)));
            fits = phys < regionEnd(region);
        }
        if (!fits) return failSocket("FS block %u does not fit in the FS area, on DUT%u \n", j);
        if (cur < t) {
            for (u32 k = cur + 1; k < t; ++k) enterHeader(k, "No DATA Make Pattern blk for region%d : %d ==> %d\n");
            cur = t;
            placed = 0;
        }
        if (placed == 0) enterHeader(cur, "Make Pattern blk for region%d : %d ==> %d\n");
        ++placed;
        MapSet(d, u64(fs.dataLogical) + j, phys);
    }
    for (u32 k = cur + 1; k < R; ++k) enterHeader(k, "LAST Make Pattern blk for region%d : %d ==> %d\n");
    if (R > 0 && !entered[0]) enterHeader(0, "Make Pattern blk for region%d : %d ==> %d\n");
    return true;
}

void BBMgr_MTK_Family::PlaceSpanPartitions(u32 d, u32 f, u32 e, const u32 start[16], const u32 size[16],
                                           const u32 maxBlks[16]) {
    for (u32 p = f; p < e && p < 16; ++p) {
        if (p == 0) continue;
        const u32 q = p - 1;
        const u64 physStart = maxBlks[q] ? u64(MapOf(d, start[q])) + maxBlks[q]
                                         : u64(MapOf(d, u64(start[q]) + size[q] - 1)) + 1;
        for (u64 L = start[p]; L < u64(start[p]) + size[p] && L < m_dev_blocks; ++L) {
            const u64 cand = physStart + (L - start[p]);
            MapSet(d, L, physStart < m_dev_blocks ? SkipFrom(d, cand, static_cast<u32>(physStart)) : cand);
        }
    }
}

void BBMgr_MTK_Family::CodePartitionsCheck(u32 count, const u32 start[16], const u32 size[16], u64 codeEnd) {
    const u64 end = codeEnd < NumBlocksProgGet() ? codeEnd : NumBlocksProgGet();
    for (u32 p = 0; p < count && p < 16; ++p) {
        if (start[p] < m_dev_blocks && size[p] > 0 && start[p] >= end) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Address exceeds device size.");
            return;
        }
    }
}

bool BBMgr_MTK_Family::InPartitions(u64 blk, u32 from, u32 to, const u32 start[16], const u32 size[16]) {
    for (u32 p = from; p < to && p < 16; ++p) {
        if (blk >= start[p] && blk < u64(start[p]) + size[p]) return true;
    }
    return false;
}

void BBMgr_MTK_Family::ImageBytes(u64 offset, u8* dst, u32 n) {
    void* buf = dst;
    const u32 got = m_flashapi_p ? m_flashapi_p->ImageBufGet(offset, &buf, n) : 0;
    if (got < n) BBMGR_RAISE(ERR_GENERAL, "Image Error: data beyond the end of the image.");
}

u32 BBMgr_MTK_Family::ImageWord(u64 offset, bool swap) {
    // Bytes the image cannot supply keep this erased value, so the word is defined even after the
    // raise.
    u8 w[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ImageBytes(offset, w, 4);
    if (swap) SwapPairs(w, 4);
    return Le32(w);
}

// For callers that treat a short image as an ordinary case; value is left untouched when the
// answer is false.
bool BBMgr_MTK_Family::ImageWordGet(u64 offset, bool swap, u32& value) {
    u8 w[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    void* buf = w;
    if (!m_flashapi_p || m_flashapi_p->ImageBufGet(offset, &buf, 4) < 4) return false;
    if (swap) SwapPairs(w, 4);
    value = Le32(w);
    return true;
}

// Copies main and spare together, so image must hold a whole page. Swapping here lets the patches
// use plain little-endian offsets; GeneratePages swaps back once the spare is written.
void BBMgr_MTK_Family::CopyPage(u8* buf, const u8* image, bool swapPairs) {
    std::memcpy(buf, image, m_page_sz_bytes);
    if (swapPairs) SwapPairs(buf, m_page_sz_bytes);
}

void BBMgr_MTK_Family::WriteSpare(u8* buf, bool tablePage, int value) {
    u8* spare = buf + m_mainarea_sz_bytes;
    const bool ok = m_spare_ver2 ? SetSpareAreaValues_Ver2(m_layout, buf, spare, tablePage, value)
                                 : SetSpareAreaValues(m_layout, buf, spare, tablePage, value);
    if (!ok) BBMGR_RAISE(ERR_GENERAL, "Page too small for the MTK spare codes.");
}

void BBMgr_MTK_Family::PutLe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void BBMgr_MTK_Family::PutLe32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Each byte is widened to unsigned before its shift, as a shift by 24 in plain int could reach the
// sign bit.
u32 BBMgr_MTK_Family::Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Applying it twice restores the buffer; the last byte of an odd length stays where it is.
void BBMgr_MTK_Family::SwapPairs(u8* buf, u32 bytes) {
    for (u32 i = 0; i + 1 < bytes; i += 2) {
        const u8 t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// The terminating zero is left out, so byte 31 keeps the image's value.
void BBMgr_MTK_Family::WriteListHeader(u8* page) { std::memcpy(page, kListHeader, sizeof kListHeader - 1); }

// Only the first 8 bytes of a row are written. Row 9 starts at 152 and its fields end at 159,
// directly before the count at 160. A 2-byte count leaves bytes 162 and 163 to the image.
void BBMgr_MTK_Family::WriteListPage(u8* page, const ListRow rows[10], u32 count, u32 countBytes) {
    for (u32 n = 0; n < 10; ++n) {
        if (rows[n].keep) continue;
        u8* e = page + 8 + 16 * n;
        PutLe32(e, rows[n].listed ? rows[n].value : 0);
        if (rows[n].tag) std::memcpy(e + 4, rows[n].tag, 4);
    }
    if (countBytes == 2) {
        PutLe16(page + 160, count);
    } else {
        PutLe32(page + 160, count);
    }
}

void BBMgr_MTK_Family::WriteSpacePage(u8* page, const SpaceRow rows[14], u32 count, const u8 insert[16]) {
    PutLe32(page + 4, count);
    for (u32 n = 0; n < 14; ++n) {
        // The rows split around the insert: rows 0 to 9 fill bytes 8 to 127, the insert takes 128
        // to 143, and row 10 resumes at 144.
        u8* e = page + (n < 10 ? 8 + 12 * n : 144 + 12 * (n - 10));
        const SpaceRow& r = rows[n];
        PutLe32(e, r.listed ? r.first : 0);
        PutLe32(e + 4, r.listed ? r.last : 0);
        PutLe32(e + 8, r.listed ? r.spanEnd : 0);
    }
    std::memcpy(page + 128, insert, 16);
    std::memset(page + 192, 0, 268 - 192);
    // Summed last, because it covers every field written above as well as the image's own bytes 0
    // to 3; it wraps at 32 bits.
    u32 sum = 0;
    for (u32 i = 0; i < 268; i += 4) sum += Le32(page + i);
    PutLe32(page + 268, sum);
}

void BBMgr_MTK_Family::Trace(const char* format, ...) const {
    if (m_quiet) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format.
    // Text beyond 255 characters has been cut.
    dbgprintf("%s", line);
}
