// BBMgr_MPF_QVNR: up to sixteen QMP partitions, each skipping the bad blocks
// inside it, and in block 0 of every socket its own bad-block list and a
// status page, both kept in the host's work space.
//
// Work space: DUT d's list page at 2d pages, its status page at 2d + 1
// (eight 2,112-byte pages fill 0x4200 bytes); every byte not named is 0xFF.
//
//   list page (block 0, pages 0..2)        status page (block 0, page 3)
//   0     BA DD B1 0C                      0     53 54 41 54 ("STAT")
//   4     c, big-endian                    4     c, big-endian
//   6     c blocks, big-endian u16 each    6     00 01 00 01, then 6 x 00
//   6+2c  CRC-16 of 0..5+2c, low first     16    0xFF x 1,250
//                                          1266  00 00 00 00
//                                          1270  0xFF x 750
//                                          2020  CRC-16 of 0..2019, low first
//   spare of both pages: the 13-byte BCH parity of main sector s (512 bytes)
//   at spare byte 4 + 14s (s = 0..3); no byte exchange on a 16-bit bus.
//
// CRC-16: 0x8005, initial 0x4F4E, most significant bit first, no final XOR.
// BCH: GF(2^13) (0x201B), t = 8, g of degree 104; the sector's bytes most
// significant bit first, the remainder of D(x) x^104 mod g stored highest
// degree first. The target's loader checks both before it trusts the list.
#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"

class BBMgr_MPF_QVNR : public QmpPartitionScheme {
public:
    BBMgr_MPF_QVNR(BBMGR_CTOR_PARAMS);
    ~BBMgr_MPF_QVNR() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MPF_QVNR)

    // Base Initialize, the 64 partition options, selection, work space and
    // maps. Raises 553 for an absent option and for ends, starts or lengths
    // outside the device (the texts of the partition schemes), 545 for a
    // work space smaller than eight pages, 40 for a page too small for the
    // block-0 pages.
    void Initialize() override;
    // Block 0 pages 0..2: each socket's list page, page 3: its status page;
    // everything else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base check and the maps (logical block 0 on physical 0 when no
    // partition holds it); the block-0 pages are built in any case. Answers
    // the base result.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }

private:
    u8* ListPage(u32 d) const { return m_WorkSpace_p + std::size_t(2 * d) * m_PageBytes; }
    u8* StatPage(u32 d) const { return m_WorkSpace_p + std::size_t(2 * d + 1) * m_PageBytes; }
    void BuildPages(u32 d);
    void StoreParities(u8* page) const;

    u32 m_MainBytes;
    u32 m_SpareBytes;
    u32 m_PageBytes;
    u32 m_PartAttribute[kPartitions];
    char m_attribute_names[kPartitions][32];
    u32 m_WorkSpaceSize;
    u8* m_WorkSpace_p;
};

BBMGR_REGISTER_SCHEME(0xED, "Skip MPF QVNR", "BBMgr_Skip_MPF_QVNR", &BBMgr_MPF_QVNR::Construct)

namespace {

constexpr u32 kWorkSpaceBytes = 0x4200;
constexpr u32 kSectorBytes = 512;
constexpr u32 kParityBytes = 13;

u16 QvnrCrc16(const u8* data, u32 bytes) {
    u16 r = 0x4F4E;
    for (u32 i = 0; i < bytes; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const u32 top = ((r >> 15) ^ (data[i] >> bit)) & 1u;
            r = static_cast<u16>(r << 1);
            if (top) r ^= 0x8005;
        }
    }
    return r;
}

// g(x) without its x^104 term, highest degree first.
constexpr u8 kGenerator[kParityBytes] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13,
                                         0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};

// The 256-entry table of i(x) x^104 mod g(x), built once bit by bit.
struct QvnrBchTable {
    u8 entry[256][kParityBytes];
    QvnrBchTable() : entry{} {
        for (u32 i = 0; i < 256; ++i) {
            u8 r[kParityBytes] = {};
            for (int bit = 7; bit >= 0; --bit) {
                const u32 top = ((r[0] >> 7) ^ (i >> bit)) & 1u;
                for (u32 k = 0; k < kParityBytes; ++k) {
                    r[k] = static_cast<u8>(r[k] << 1 | (k + 1 < kParityBytes ? r[k + 1] >> 7 : 0));
                }
                if (top) {
                    for (u32 k = 0; k < kParityBytes; ++k) r[k] ^= kGenerator[k];
                }
            }
            std::memcpy(entry[i], r, kParityBytes);
        }
    }
};

void QvnrBchParity(const u8* sector, u8* parity) {
    static const QvnrBchTable table;
    u8 r[kParityBytes] = {};
    for (u32 n = 0; n < kSectorBytes; ++n) {
        const u8 i = r[0] ^ sector[n];
        std::memmove(r, r + 1, kParityBytes - 1);
        r[kParityBytes - 1] = 0;
        for (u32 k = 0; k < kParityBytes; ++k) r[k] ^= table.entry[i][k];
    }
    std::memcpy(parity, r, kParityBytes);
}

void PutBe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

void PutLe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

}  // namespace

BBMgr_MPF_QVNR::BBMgr_MPF_QVNR(BBMGR_CTOR_PARAMS)
    : QmpPartitionScheme(BBMGR_CTOR_ARGS),
      m_MainBytes(m_page_size * m_dev_word_size),
      m_SpareBytes(m_spare_sz * m_dev_word_size),
      m_PageBytes(m_MainBytes + m_SpareBytes),
      m_PartAttribute{},
      m_attribute_names{},
      m_WorkSpaceSize(0),
      m_WorkSpace_p(nullptr) {
    for (u32 i = 0; i < kPartitions; ++i) {
        std::snprintf(m_attribute_names[i], sizeof m_attribute_names[i], "QMP Partition %u Attribute", i + 1);
    }
}

BBMgr_MPF_QVNR::~BBMgr_MPF_QVNR() { dbgprintf("BBMgr_MPF_QVNR: dtor\n"); }

void BBMgr_MPF_QVNR::Initialize() {
    BadBlockMgr::Initialize();
    FillQmpNames();
    for (u32 i = 0; i < kPartitions; ++i) {
        SFValueGetPrivate(m_start_names[i], &m_part_start[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_end_names[i], &m_part_end[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_length_names[i], &m_part_length[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_attribute_names[i], &m_PartAttribute[i], static_cast<u16>(__LINE__), __FILE__);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] != kUnused && m_part_end[i] > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
    }
    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectSet(1, 0, true);
    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const s64 start = static_cast<s32>(m_part_start[i]);
        if (start < 0 || start > s64(m_dev_blocks)) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Start Address is invalid value.");
            return;
        }
        const s64 dataEnd = start + static_cast<s32>(m_part_length[i]);
        if (dataEnd < 0 || dataEnd > s64(m_dev_blocks)) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
        for (s64 b = start; b < dataEnd; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), true);
    }
    m_flashapi_p->SectorSelectUpdate();

    void* ws = nullptr;
    m_WorkSpaceSize = m_flashapi_p->WorkSpaceGet(&ws);
    // Eight pages are written; a page larger than 2,112 bytes needs more.
    const u64 needed = u64(8) * m_PageBytes > kWorkSpaceBytes ? u64(8) * m_PageBytes : kWorkSpaceBytes;
    if (!ws || m_WorkSpaceSize < needed) {
        m_WorkSpace_p = nullptr;
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, "Work Space not large enough, check Database !!!");
        return;
    }
    m_WorkSpace_p = static_cast<u8*>(ws);
    // The status page and the four sector parities need a 2,048-byte main
    // area and a spare area that reaches the last parity.
    if (m_MainBytes < 4 * kSectorBytes || m_SpareBytes < 4 + 14 * 3 + kParityBytes) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    AllocateMaps();
}

void BBMgr_MPF_QVNR::StoreParities(u8* page) const {
    for (u32 s = 0; s < 4; ++s) QvnrBchParity(page + kSectorBytes * s, page + m_MainBytes + 4 + 14 * s);
}

void BBMgr_MPF_QVNR::BuildPages(u32 d) {
    const u32 listed = ListedCount(d);
    // The list and its CRC stay inside the main area.
    const u32 fits = (m_MainBytes - 8) / 2;
    const u32 c = listed < fits ? listed : fits;
    const BadBlkTable* list = m_bad_blk_table[d];

    u8* p = ListPage(d);
    const u8 magic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
    std::memcpy(p, magic, 4);
    PutBe16(p + 4, c);
    for (u32 i = 0; i < c; ++i) PutBe16(p + 6 + 2 * i, list ? list[i].bad_blk : 0);
    PutLe16(p + 6 + 2 * c, QvnrCrc16(p, 6 + 2 * c));
    StoreParities(p);

    u8* s = StatPage(d);
    std::memcpy(s, "STAT", 4);
    PutBe16(s + 4, c);
    const u8 version[10] = {0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    std::memcpy(s + 6, version, sizeof version);
    std::memset(s + 1266, 0, 4);
    PutLe16(s + 2020, QvnrCrc16(s, 2020));
    StoreParities(s);
}

int BBMgr_MPF_QVNR::BadBlocksReadNotify() {
    const int r = QmpPartitionScheme::BadBlocksReadNotify();
    // Block 0 is always programmed and carries the scheme's own pages; when
    // no partition maps it, it stays where the target's loader looks.
    for (u32* map : m_skip_map_p) {
        if (r == 0 && map && map[0] == kUnused) map[0] = 0;
    }
    if (m_WorkSpace_p) {
        std::memset(m_WorkSpace_p, 0xFF, m_WorkSpaceSize);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildPages(d);
    }
    return r;
}

void BBMgr_MPF_QVNR::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk == 0 && page < 4 && m_WorkSpace_p) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = page < 3 ? ListPage(d) : StatPage(d);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}
