// BBMgr_Skip_MX51: the i.MX51 NAND boot layout for pages of 4,096 + 224
// bytes; the i.MX31 layout (BBMgr_Skip_MX_Family.h) with a table block of
// four pages, the controller's 8-bit BCH code and a bad-block list page.
//
// Table block (the copies' first 0x4380 bytes, cut into 538-byte chunks of
// 524 bytes and 14 code bytes), u32 little-endian fields:
//
//   0      B1 B1 0D 40     signature, checked against the image
//   40     02 00 00 CB
//   52     physical block of logical D - M - 4 on this socket
//   56     1               60   1
//   68     the socket's listed bad-block count
//   e_j+4  kind of entry j (0xFF unused); e_j = 96 + 48j, + 26 past 512
//   e_j+8  block of entry j, made physical for this socket
//   524    BCH code of bytes 0..523      1062  BCH code of bytes 538..1061
//
// List page "BADT" (page 0 of the block named by the entry just before the
// first entry of block 0), patched only on a socket with bad blocks:
//
//   0      42 41 44 54     "BADT", checked against the image
//   4      c               8 + 4i  bad block i, ascending (at most 129;
//                          a socket with more fails)
//   524    BCH code of bytes 0..523
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ecc/Imx51BchSpare.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/soc/shared/BBMgr_Skip_MX_Family.h"

class BBMgr_Skip_MX51 : public BBMgr_Skip_MX_Family {
public:
    BBMgr_Skip_MX51(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_MX51() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MX51)

    // Base Initialize, page check, maps, selection, table block, mark table
    // and list-page buffers. Raises 40 for another page size, a chip too
    // small for the layout or a table block without its signature; 545 for
    // a small work space; 553 for a mark position outside the table, a bus
    // that is neither 8 nor 16 bits wide, or no memory.
    void Initialize() override;
    // Pages 0..3 of the four top logical blocks: each socket's copy; page 0
    // of the list block: each socket's list page; else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base check, then the maps and the copies; a nonzero base answer
    // is returned as it is. A socket with more bad blocks than the list
    // page holds fails, and so does one whose data reaches a copy's block
    // (1 when the host then has no socket left).
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    // code[0..15] = the table's code of chunk[0..523] (14 bytes kept).
    static void ECC_Skip_MX51_14BYTE(const u8* chunk, u8* code) { ::ECC_Skip_MX51_14BYTE(chunk, code); }
    // True when the u32 at offset of slice 0 is value (little-endian).
    bool CompareWordOutOfWorkspace(u32 value, u32 offset) const;

private:
    static constexpr u32 kSliceBytes = 0x4380;
    static constexpr u32 kTablePages = 4;
    static constexpr u32 kMarkEntries = 200;
    static constexpr u32 kChunk = 538;
    static constexpr u32 kChunkData = 524;
    static constexpr u32 kCodeBytes = 14;
    // Entries of the list page between its count and the chunk's code.
    static constexpr u32 kListEntries = (kChunkData - 8) / 4;

    void BuildMarkTable();
    // Writes the code of the chunk at p into p[524..537].
    static void StoreChunkCode(u8* p);
    // DUT d's list page from the image page; false when the host has no
    // socket left.
    bool PatchListPage(u32 d, const u8* image);
    // Fails every active socket with more listed bad blocks than the list
    // page holds (when the table names a list block); false when the host
    // has no socket left.
    bool FailSocketsBeyondTheList();
    // Fails every active socket on which the selected logical D - M - 4
    // lands on a table copy's block (M bad blocks below it); false when the
    // host has no socket left.
    bool FailSocketsWithDataOnCopies();

    u16* m_special_mark_p;
    u32 m_badt_block;
    u8* m_badt_page_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xB1, "Skip_MX51", "BBMgr_Skip_MX51", &BBMgr_Skip_MX51::Construct)

BBMgr_Skip_MX51::BBMgr_Skip_MX51(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip_MX_Family(BBMGR_CTOR_ARGS, kSliceBytes, kTablePages, 26),
      m_special_mark_p(nullptr),
      m_badt_block(kNoBlock),
      m_badt_page_p{nullptr, nullptr, nullptr, nullptr} {
    dbgprintf("page pattern: %d + %d\n", m_main_bytes, m_spare_bytes);
    u32 v = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &v) && (v == 0 || v == 2 || v == 3)) {
        if (m_page_size == 4096) {
            m_bb_mark_offset = v == 0 ? 0 : (v == 2 ? 96 : 183);
        } else {
            BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB Marker Offset\"");
        }
    }
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_badt_page_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

bool BBMgr_Skip_MX51::CompareWordOutOfWorkspace(u32 value, u32 offset) const {
    if (!m_workspace_p || offset > kSliceBytes - 4) return false;
    return Get32(Slice(0) + offset) == value;
}

void BBMgr_Skip_MX51::Initialize() {
    BadBlockMgr::Initialize();
    if (m_main_bytes != 4096 || m_spare_bytes != 224) {
        dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    AllocateMaps();
    for (u32 b = m_dev_blocks - m_blk_bad_max - 3; b < m_dev_blocks - 4; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    for (u32 b = m_dev_blocks - 3; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
    m_flashapi_p->SectorSelectUpdate();
    ReadTableBlock();
    if (!CompareWordOutOfWorkspace(0x400DB1B1, 0)) {
        m_flashapi_p->EventLogPost("Wrong KVT Signature in data file");
        dbgprintf("Wrong KVT Signature.\n");
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    ReadEntries();
    m_badt_block = kNoBlock;
    for (u32 j = 1; j < kEntries; ++j) {
        if (m_table_entries[j].block == 0 && m_table_entries[j - 1].block != 0) m_badt_block = m_table_entries[j - 1].block;
    }
    BuildMarkTable();
    if (!HostBuffersGet(m_flashapi_p, m_badt_page_p, m_page_total_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
    }
}

void BBMgr_Skip_MX51::BuildMarkTable() {
    if (m_special_mark_p) return;
    u32 valid = 0;
    u32 at = 0;
    m_flashapi_p->SpecialFeatureGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &at);
    // The position indexes the table; the last entry holds the end code.
    if (valid != 0 && at >= kMarkEntries - 1) {
        BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB Marker Offset\"");
        return;
    }
    u16 code = 0;
    if (m_dev_width == 8) {
        code = 3;
    } else if (m_dev_width == 16) {
        code = 1;
    } else {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified neither 16 nor 8!?");
        return;
    }
    if (!HostBufferGet(m_flashapi_p, m_special_mark_p, kMarkEntries * 2, 0)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
        return;
    }
    // The engine reads the table in memory, as native u16 values.
    m_special_mark_p[0] = code;
    if (valid != 0) m_special_mark_p[at] = code;
    m_special_mark_p[kMarkEntries - 1] = 15;
}

void BBMgr_Skip_MX51::StoreChunkCode(u8* p) {
    u8 code[16];
    ECC_Skip_MX51_14BYTE(p, code);
    std::memcpy(p + kChunkData, code, kCodeBytes);
}

int BBMgr_Skip_MX51::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    BuildMaps();
    if (!FailSocketsBeyondTheList() || !FailSocketsWithDataOnCopies()) return 1;
    if (!m_workspace_p) return 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* copy = Slice(d + 1);
        static const u8 kMagic[4] = {0x02, 0x00, 0x00, 0xCB};
        std::memcpy(copy + 40, kMagic, 4);
        Put32(copy + 56, 1);
        Put32(copy + 60, 1);
        PatchCommonFields(d);
        StoreChunkCode(copy);
        StoreChunkCode(copy + kChunk);
    }
    return 0;
}

bool BBMgr_Skip_MX51::FailSocketsBeyondTheList() {
    if (m_badt_block == kNoBlock) return true;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || ListedCount(d) <= kListEntries) continue;
        // The target reads as many entries as the count names: a count
        // beyond the page would have it read the code as bad blocks, a
        // smaller one would hide bad blocks from it.
        char line[80];
        std::snprintf(line, sizeof line, "Too many bad blocks for the BBT list page in SKT%u", SocketNumChange(d + 1));
        if (!FailSocket(d, line)) return false;
    }
    return true;
}

bool BBMgr_Skip_MX51::FailSocketsWithDataOnCopies() {
    // Logical D - M - 4, the only data block above those the skip rule
    // keeps below the copies, stays in the user's selection.
    const u32 last = m_dev_blocks - m_blk_bad_max - 4;
    if (!m_flashapi_p || !m_flashapi_p->SectorSelectGet(1, last)) return true;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1)) continue;
        u32 lowest = kNoBlock;
        for (u32 k = 0; k < 4; ++k) {
            const u32 copy = MapAt(d, m_dev_blocks - 1 - k);
            lowest = copy < lowest ? copy : lowest;
        }
        if (MapAt(d, last) < lowest) continue;
        char line[100];
        std::snprintf(line, sizeof line, "Not enough good blocks for the image and the boot table copies on Skt%u",
                      SocketNumChange(d + 1));
        if (!FailSocket(d, line)) return false;
    }
    return true;
}

bool BBMgr_Skip_MX51::PatchListPage(u32 d, const u8* image) {
    u8* p = m_badt_page_p[d];
    std::memcpy(p, image, m_page_total_bytes);
    const u32 c = ListedCount(d);
    if (c == 0) return true;
    if (p[0] != 'B' || p[1] != 'A' || p[2] != 'D' || p[3] != 'T') {
        char line[64];
        std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%u", SocketNumChange(d + 1));
        return FailSocket(d, line);
    }
    Put32(p + 4, c);
    // The list ends before the chunk's code (a socket with more bad blocks
    // failed at power-up); a longer list is cut there rather than
    // overwritten by it.
    const BadBlkTable* list = m_bad_blk_table[d];
    for (u32 i = 0; i < c && i < kListEntries; ++i) Put32(p + 8 + 4 * i, list[i].bad_blk);
    StoreChunkCode(p);
    return true;
}

void BBMgr_Skip_MX51::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (TablePage(blk, page, mode, data)) return;
    if (blk != m_badt_block || page != 0 || !data[0]) return;
    for (const u8* b : m_badt_page_p) {
        if (!b) {
            BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
            return;
        }
    }
    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        data[d] = m_badt_page_p[d];
        if (!PatchListPage(d, image)) return;
    }
}
