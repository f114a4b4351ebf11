// FlashFX Pro 3.3: 1:1 layout, replacement from the chip's top, and a
// CRC-protected header in the second-highest good block (picture in
// BBMgr_Datalight_v33.h).
#include "schemes/fs/BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

// Manages bad blocks for a layout in which an image block lands on its own physical block unless
// that block is bad. Initialize fixes the reserved area at the chip's top, sizes the buffers and
// deselects the image blocks that fall there. BadBlocksReadNotify then turns each socket's
// bad-block list into two header blocks and a replacement per bad block, and BuildHeader writes
// these into a CRC-protected header. BlockNumTranslate and PageDataGet only read those results, so
// they give final answers only after BadBlocksReadNotify has run.
BBMGR_REGISTER_SCHEME(0xCE, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", &BBMgrDatalight_v33::Construct)

namespace {

constexpr u32 kEntriesAt = 48;
// An entry's offset counts from here: the chip's top block, one below the block count, lands at 44
// + 4 = 48, which is kEntriesAt.
constexpr u32 kCrcAt = 44;
constexpr u32 kKindHeader = 1u << 28;

// The reflected CRC-32 table (polynomial 0xEDB88320) FlashFX checks its
// header with.
struct Crc32Table {
    u32 rgulCrc32Table[256];
    Crc32Table() {
        for (u32 n = 0; n < 256; ++n) {
            u32 c = n;
            // Eight shift steps, one per bit of the index. Index 128 shifts down to 1 in seven
            // steps and the eighth gives EDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            rgulCrc32Table[n] = c;
        }
    }
};

// Standard CRC-32: the register starts at all ones and the result is complemented, so the ASCII
// digits 123456789 give CBF43926.
u32 FfxHeaderCrc32(const u8* data, u32 len) {
    static const Crc32Table kTable;
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < len; ++i) c = kTable.rgulCrc32Table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}

// Writes the low bytes of v, lowest first, and drops the rest: 0x1234 in two bytes becomes 34 12.
// The count may not exceed 4, as the shift must stay below 32.
void PutLe(u8* p, u32 at, u32 v, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i) p[at + i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Positions for a chip with no bad block near the top; BadBlocksReadNotify replaces them
        // with the real ones.
        m_HeaderPhyBlock[d] = dev_blocks - 2;
        m_HeaderPhyBlockNext[d] = dev_blocks - 1;
    }
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    dbgprintf("BBMgrDatalight_v33: dtor\n");
    ReleaseBuffers();
}

void BBMgrDatalight_v33::ReleaseBuffers() {
    HostBuffersRelease(m_flashapi_p, m_header_p);
    HostBuffersRelease(m_flashapi_p, m_page_buf_p);
}

void BBMgrDatalight_v33::Initialize() {
    u32 r = m_dev_blocks * 24 / 1024;
    u32 v = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BB: max allowed", &v) && v < m_dev_blocks) r = v;
    m_blk_bad_max = r;
    m_ReservedAreaBlocks = r + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
    m_serial_number = 0;
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("Serial Number", &m_serial_number);
    dbgprintf("Serial Number = 0x%X\n", m_serial_number);

    BadBlockMgr::Initialize();
    // The header's size follows the options, so buffers of an earlier job
    // are not reused.
    ReleaseBuffers();
    m_header_bytes = kEntriesAt + 4 * m_ReservedAreaBlocks;
    if (!HostBuffersGet(m_flashapi_p, m_header_p, m_header_bytes + m_page_bytes, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_page_buf_p, m_page_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "NO enough memory gotten\n");
        return;
    }

    char line[300];
    const u32 reservedFirst = m_dev_blocks - r;
    if (m_image_blocks < m_dev_blocks) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%u blocks had been supported by the algo while this chips has #%u blocks, "
                      "Please note the block#%uth within your data file have to be empty, otherwise this BBM "
                      "CANNOT work properly!\n",
                      m_image_blocks, m_dev_blocks, m_image_blocks - 2);
        m_flashapi_p->EventLogPost(line);
    }
    std::snprintf(line, sizeof line,
                  "Please note the blocks from #%u to #%u of data file will be truncated as this is bad block "
                  "reserved area!\n",
                  reservedFirst, m_dev_blocks - 1);
    m_flashapi_p->EventLogPost(line);

    ReservedAreaSelect(0, 0xFFFFFFFFu);
    m_flashapi_p->SectorSelectUpdate();
    m_flashapi_p->EventLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void BBMgrDatalight_v33::ReservedAreaSelect(u32 first, u32 last) {
    if (!m_flashapi_p) return;
    const u32 reservedFirst = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    const u32 header = HeaderLogicalBlock();
    for (u32 b = m_dev_blocks; b-- > reservedFirst;) {
        if (b >= first && b <= last && b < m_image_blocks && b != header) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    if (header != 0xFFFFFFFFu && header >= first && header <= last) m_flashapi_p->SectorSelectSet(1, header, true);
}

bool BBMgrDatalight_v33::Listed(u32 d, u32 blk) const {
    const u32 c = ListedCount(d);
    for (u32 i = 0; i < c; ++i) {
        if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    }
    return false;
}

// Stops at block 0 even if that is listed, and leaves a negative blk alone, so callers must check
// the range themselves.
bool BBMgrDatalight_v33::BelowListed(u32 d, s64& blk) const {
    bool moved = false;
    while (blk > 0 && Listed(d, static_cast<u32>(blk))) {
        --blk;
        moved = true;
    }
    return moved;
}

int BBMgrDatalight_v33::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;

    const s64 reservedFirst = s64(m_dev_blocks) - m_blk_bad_max;
    char msg[100];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        s64 next = s64(m_dev_blocks) - 1;
        if (BelowListed(d, next) && next <= reservedFirst) {
            std::snprintf(msg, sizeof msg, "FAILED to found m_HeaderPhyBlockNext at dut%u", d);
            if (!FailSocket(d, msg)) return 1;
        }
        s64 header = next - 1;
        if (BelowListed(d, header) && header < reservedFirst) {
            std::snprintf(msg, sizeof msg, "FAILED to found m_HeaderPhyBlock at dut%u", d);
            if (!FailSocket(d, msg)) return 1;
        }
        m_HeaderPhyBlockNext[d] = static_cast<u32>(next);
        m_HeaderPhyBlock[d] = static_cast<u32>(header < 0 ? 0 : header);

        // Replacements from the top down, past the header blocks and every
        // listed block, until a pass moves the candidate no further.
        const u32 c = ListedCount(d);
        BadBlkTable* list = m_bad_blk_table[d];
        s64 cand = m_dev_blocks;
        bool lost = false;
        for (u32 i = 0; i < c; ++i) {
            const u32 bad = list[i].bad_blk;
            // A bad block of the reserved area (its lowest block included,
            // which the image never reaches either) holds itself.
            if (s64(bad) >= reservedFirst) {
                list[i].replace_blk = bad;
                continue;
            }
            --cand;
            bool changed = true;
            while (changed && cand > 0) {
                changed = false;
                if (cand == s64(m_HeaderPhyBlockNext[d])) --cand, changed = true;
                if (cand == s64(m_HeaderPhyBlock[d])) --cand, changed = true;
                for (u32 j = c; j-- > 0;) {
                    if (cand == s64(list[j].bad_blk)) --cand, changed = true;
                }
            }
            list[i].replace_blk = static_cast<u32>(cand < 0 ? 0 : cand);
            if (ReplacementLost(cand)) lost = true;
        }
        // The walk only goes down, so its last replacement tells how many
        // blocks from the top the socket needed.
        if (lost && !m_placed_by_embedder) {
            std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%u blocks on DUT%u \n",
                          static_cast<u32>(s64(m_dev_blocks) - cand), d + 1);
            if (!FailSocket(d, msg)) return 1;
        }
    }
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v33::ReplacementLost(s64 phys) const {
    // The header names R2 blocks, so a replacement further down is unknown to
    // the target; and the two lowest of them lie below the deselected area,
    // where an image block is programmed onto its own physical block.
    const s64 reservedFirst = s64(m_dev_blocks) - m_blk_bad_max;
    if (phys >= reservedFirst) return false;
    // With 1,024 blocks and a limit of 24, block 1000 and up are fine, 999 and 998 are lost only
    // if the image reaches them, and 997 is always lost.
    return phys < s64(m_dev_blocks) - s64(m_ReservedAreaBlocks) || phys < s64(m_image_blocks);
}

int BBMgrDatalight_v33::BMPBufferGenerate() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_header_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "NO enough memory gotten\n");
            return 0;
        }
        BuildHeader(d);
    }
    return 0;
}

void BBMgrDatalight_v33::BuildHeader(u32 d) {
    u8* h = m_header_p[d];
    std::memset(h, 0xFF, m_header_bytes);
    static const char kSignature[] = "dBBM5.00";
    std::memcpy(h, kSignature, 8);
    // Rounds up to the next power of two; 2,048 gives 11.
    u32 log2Main = 1;
    while (log2Main < 31 && (1u << log2Main) < m_mainarea_sz_bytes) ++log2Main;
    PutLe(h, 8, m_serial_number, 4);
    PutLe(h, 12, 12, 4);
    PutLe(h, 16, m_pages_per_blk, 2);
    PutLe(h, 18, log2Main, 1);
    PutLe(h, 19, 0, 1);
    PutLe(h, 20, m_ReservedAreaBlocks, 2);
    PutLe(h, 22, 0, 2);
    PutLe(h, 24, m_dev_blocks - m_ReservedAreaBlocks, 4);
    PutLe(h, 28, m_ReservedAreaBlocks, 4);
    PutLe(h, 32, 1, 4);
    PutLe(h, 36, m_HeaderPhyBlockNext[d] & 0xFFFFFFu, 3);
    PutLe(h, 39, 0, 1);
    PutLe(h, 40, 0, 4);

    // Only entries inside the header are written: a block further down than
    // the R2 reserved blocks has no place in it.
    auto entry = [&](u32 phys, u32 value) {
        if (phys >= m_dev_blocks) return;
        // With 1,024 blocks and 26 reserved, block 998 takes the last entry at 148, while 997
        // would start at 152, the header's end, and is dropped.
        const u64 at = kCrcAt + 4 * u64(m_dev_blocks - phys);
        if (at >= kEntriesAt && at + 4 <= m_header_bytes) PutLe(h, static_cast<u32>(at), value, 4);
    };
    const u32 c = ListedCount(d);
    // In the example with 5 and 1022 bad, block 1020's entry at 60 holds 5 and block 1022's at 52
    // holds 1022.
    for (u32 i = 0; i < c; ++i) entry(m_bad_blk_table[d][i].replace_blk, m_bad_blk_table[d][i].bad_blk & 0x0FFFFFFFu);
    entry(m_HeaderPhyBlock[d], kKindHeader | (m_HeaderPhyBlock[d] & 0x0FFFFFFFu));
    entry(m_HeaderPhyBlockNext[d], kKindHeader | (m_HeaderPhyBlockNext[d] & 0x0FFFFFFFu));

    // The checksum is taken with its own field zero and before the byte exchange, so a reader must
    // undo the exchange, then clear the field, to get the same value.
    PutLe(h, kCrcAt, 0, 4);
    PutLe(h, kCrcAt, FfxHeaderCrc32(h, m_header_bytes), 4);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(h, m_header_bytes & ~1u, nullptr, 16);
}

void BBMgrDatalight_v33::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk == HeaderLogicalBlock()) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_HeaderPhyBlock[d];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", m_HeaderPhyBlock[0],
                  m_HeaderPhyBlock[1], m_HeaderPhyBlock[2], m_HeaderPhyBlock[3]);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, blk);
}

bool BBMgrDatalight_v33::IsHeaderPage(u32 blk, u32 page) const {
    // A header of 152 bytes fits in page 0 of a 2,048-byte main area. When the length is an exact
    // multiple, one further page counts too, and the buffer's extra page covers it.
    return blk == HeaderLogicalBlock() && m_mainarea_sz_bytes > 0 && page <= m_header_bytes / m_mainarea_sz_bytes;
}

void BBMgrDatalight_v33::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!IsHeaderPage(blk, page)) return;
    const u32 from = page * m_mainarea_sz_bytes;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* image = data[d];
        if (!image || !m_page_buf_p[d] || !m_header_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "NO enough memory gotten\n");
            return;
        }
        // The full copy keeps the image's spare area; the second copy then replaces the whole main
        // area, including what follows the header's end.
        std::memcpy(m_page_buf_p[d], image, m_page_bytes);
        std::memcpy(m_page_buf_p[d], m_header_p[d] + from, m_mainarea_sz_bytes);
    }
    // Headers differ between sockets, so each gets its own buffer. Mode and pointers change only
    // after all sockets are copied, so an early return leaves the base class's answer intact.
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page_buf_p[d];
}
