// BBMgr_MixedStyleMPF: up to 16 partitions per chip ("QMP Partition %d ..."
// options, in blocks), each with its own style:
//
//   style 0  None         one to one; a bad block is left unprogrammed
//   style 1  skip bb      skipped forward from the partition's Start
//   style 2  BB map skip  table copies in the last Length blocks, placed
//                         backwards from End past the bad blocks
//   style 3  BB map none  table copies in the first Length blocks, one to
//                         one; a bad block is left unprogrammed
//
// A table copy is the image's block with page 0 (every page that carries
// block states) rebuilt per socket as a Linux-style table page
// (LinuxBbtPage: two bits per block, "Bbt0" on the copy in the chip's last
// block, "1tbB" on every other, RS parity per 528-byte sector).
//
// While programming (and verifying the program), the last table block of the
// image and block 0 trade places in the engine's block order, so that the
// table is written first; when block 0 takes no part in the job (no
// partition holds it, or it is not selected) the table block keeps its turn.
// The verify is the program's only while the chips have not been powered up
// again since the program pass: a read after a new power-up takes the plain
// mapping even though the host still names the verify as its operation.
// Reading a chip's table back replaces the factory marks as the source of
// bad blocks when every active socket has one.
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "ecc/ReedSolomonGf1024.h"
#include "kernel/ose.h"
#include "schemes/mpf/shared/LinuxBbtPage.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr u32 kPartitions = 16;

    BBMgr_MixedStyleMPF(BBMGR_CTOR_PARAMS);

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MixedStyleMPF)

    // Options, selection and sizes. Raises 553 for a partition that ends
    // beyond the chip or when the host has no memory for the page buffers,
    // 32 when it has none for the bad-block info.
    void Initialize() override;
    // A block in no partition has no physical block (all ones). Raises 40
    // for a style outside 0..3 or a block beyond the chip on an active
    // socket.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Image pages; table pages rebuilt per socket; null where a one-to-one
    // block is bad on that socket.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's page, as read: plain, or while block 0 and the table block
    // trade places in the translation (a read made in the program's power
    // cycle whose current operation is still the program's or its
    // verify's), the page of the block that was translated, so that each
    // block reads back into its own place. A page outside the window is not
    // read (null). Raises 40 when the window holds one of the two alone: the
    // other's turn, which reads its data, is never walked. A one-to-one bad
    // block of the socket being read reads as erased.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // The base's answer when nonzero; then every partition's limit per
    // socket (Limit). 1 only when the host has no socket left. Ends the
    // exchange of the last program pass (the chips were powered up again).
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    // Table page i: copy i / pages per copy, read where the writer may have
    // put it (TableBlocks), the partition's last Length blocks first.
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    // True, info filled, only when every active socket accepted every table
    // page of a copy.
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_MixedStyleMPF() override;

    // 43. phys[d] = the block c with exactly endBlk - blk + 1 good blocks in
    // [c, endBlk] on DUT index d, c good; raises 40 when that lies outside
    // the chip on an active socket.
    virtual void Skip_Rev(u32 blk, u32 phys[4], u32 endBlk);

    bool IsPartitionUsed(u32 i) const;
    // The partition of image block blk: the first used one whose data the
    // block's device block is; kPartitions when none.
    u32 FindPartition(u32 blk) const;

private:
    static constexpr u32 kAllOnes = 0xFFFFFFFFu;

    bool IsTableStyle(u32 i) const { return m_style[i] == 2 || m_style[i] == 3; }
    // The bad blocks partition p tolerates on a socket: its maxBB, and for
    // the skipped styles (1 and 2) never more than leave Length good blocks
    // in [Start, End], so that no block is laid outside the partition.
    u32 Limit(u32 p) const;
    // The blocks of table partition t that may hold a copy: the first Length
    // one to one (style 3); the last Length and, below them, as many as the
    // partition's bad blocks may push the copies down (style 2).
    u32 TableBlocks(u32 t) const;
    bool Listed(u32 d, u32 blk) const;
    // True during a program pass and its verify, when the table block trades
    // places with block 0 (a block of a partition that the job selects): a
    // translation while the host names the program pass (which it marks), or
    // the verify of a program pass made since the last bad-block hand-over.
    bool Exchanging();
    u32 Exchanged(u32 blk) const;
    u32 DeviceBlock(u32 p, u32 blk) const { return blk + m_start[p] - m_data_start[p]; }
    // The first used partition with a table style; kPartitions when none.
    u32 FirstTablePartition() const;
    void ReadOptions(u32 i);
    void Post(const char* text) const;

    u32 m_data_start[kPartitions];
    u32 m_start[kPartitions];
    u32 m_end[kPartitions];
    u32 m_length[kPartitions];
    u32 m_style[kPartitions];
    u32 m_maxBB[kPartitions];
    bool m_no_padding[kPartitions];
    u8* m_page_p[MAX_SOCKET_NUM];
    u32 m_BBTablepages;
    u32 m_BBTablepagesPerBlock;
    s32 m_table_found[MAX_SOCKET_NUM];
    u8* m_BadBlockInfo_p;
    ReedSolomonGf1024 m_rs;
    u32 m_mark_location;
    u16 m_bbmarkmask;
    u32 m_table_block;
    u8* m_image_page_p;
    bool m_programmed;  // a program pass ran since the last bad-block hand-over
};

BBMGR_REGISTER_SCHEME(0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", &BBMgr_MixedStyleMPF::Construct)

namespace {

const char* const kNoMemory = "BBMgr_MixedStyleMPF: not enough memory";

}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_page_p{nullptr, nullptr, nullptr, nullptr},
      m_BBTablepages(0),
      m_BBTablepagesPerBlock(1),
      m_table_found{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_mark_location(0),
      m_bbmarkmask(0xFF00),
      m_table_block(kAllOnes),
      m_image_page_p(nullptr),
      m_programmed(false) {
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
    for (u32 i = 0; i < kPartitions; ++i) {
        m_data_start[i] = kAllOnes;
        m_start[i] = kAllOnes;
        m_end[i] = kAllOnes;
        m_length[i] = 0;
        m_style[i] = 1;
        m_maxBB[i] = 0;
        m_no_padding[i] = false;
    }
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_page_p);
    HostBufferRelease(m_flashapi_p, m_BadBlockInfo_p);
    HostBufferRelease(m_flashapi_p, m_image_page_p);
}

void BBMgr_MixedStyleMPF::Post(const char* text) const {
    if (m_flashapi_p) m_flashapi_p->EventLogPost(text);
}

bool BBMgr_MixedStyleMPF::IsPartitionUsed(u32 i) const {
    return i < kPartitions && m_start[i] != kAllOnes && m_length[i] != 0 && m_length[i] != kAllOnes;
}

u32 BBMgr_MixedStyleMPF::FindPartition(u32 blk) const {
    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        // The test is made on the device block the image block lands on, so
        // that a partition whose data start was lowered below its Start by
        // a no-padding partition still finds its data. Wide sums: a long
        // partition must not wrap into a small range.
        const u64 e = u64(blk) + (m_start[i] - m_data_start[i]);
        if (e < m_start[i] || e > m_end[i]) continue;
        if (m_style[i] == 2 ? e + m_length[i] > m_end[i] : e < u64(m_start[i]) + m_length[i]) return i;
    }
    return kPartitions;
}

u32 BBMgr_MixedStyleMPF::FirstTablePartition() const {
    for (u32 i = 0; i < kPartitions; ++i) {
        if (IsPartitionUsed(i) && IsTableStyle(i)) return i;
    }
    return kPartitions;
}

void BBMgr_MixedStyleMPF::ReadOptions(u32 i) {
    const u32 n = i + 1;
    auto get = [this, n](const char* what, u32& value) {
        char name[64];
        std::snprintf(name, sizeof name, "QMP Partition %u %s", n, what);
        return m_flashapi_p && m_flashapi_p->SpecialFeatureGet(name, &value);
    };
    m_start[i] = kAllOnes;
    m_end[i] = kAllOnes;
    m_length[i] = 0;
    get("Start", m_start[i]);
    get("End", m_end[i]);
    get("Length", m_length[i]);
    m_data_start[i] = m_start[i];
    m_no_padding[i] = false;

    u32 attribute = kAllOnes;
    const bool hasAttribute = get("Attribute", attribute);
    u32 style = kAllOnes;
    if (get("Style", style) && style != kAllOnes) {
        m_style[i] = style;
    } else if (hasAttribute && (attribute & 0xFF) != 0xFF) {
        m_style[i] = attribute & 0x7F;
        m_no_padding[i] = (attribute & 0x80) != 0;
    } else {
        m_style[i] = 1;
    }
    u32 maxBB = kAllOnes;
    if (get("maxBB", maxBB) && maxBB != kAllOnes) {
        m_maxBB[i] = maxBB;
    } else if (hasAttribute && (attribute >> 16) != 0xFFFF) {
        m_maxBB[i] = attribute >> 16;
    } else if (m_style[i] == 0) {
        m_maxBB[i] = m_end[i] - m_start[i];
    } else if (m_style[i] == 3) {
        m_maxBB[i] = m_end[i] == m_start[i] ? 0 : m_end[i] - m_start[i] - 1;
    } else {
        m_maxBB[i] = m_end[i] - m_start[i] - m_length[i] + 1;
    }
}

void BBMgr_MixedStyleMPF::Initialize() {
    BadBlockMgr::Initialize();
    m_table_block = kAllOnes;
    m_programmed = false;
    if (!HostBuffersGet(m_flashapi_p, m_page_p, m_page_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_image_page_p, m_page_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, kNoMemory);
        return;
    }

    for (u32 i = 0; i < kPartitions; ++i) ReadOptions(i);
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || !m_no_padding[j]) continue;
        const u32 tail = m_end[j] - m_start[j] - m_length[j] + 1;
        for (u32 k = 0; k < kPartitions; ++k) {
            if (IsPartitionUsed(k) && m_start[k] > m_start[j]) m_data_start[k] -= tail;
        }
    }
    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        // End names the partition's last block: the chip's block count is
        // already one past it.
        if (m_end[i] >= m_dev_blocks && m_end[i] != kAllOnes) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
        char line[256];
        int len = std::snprintf(line, sizeof line, "Partition#%u: ", i);
        len += std::snprintf(line + len, sizeof line - len,
                             "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", m_start[i], m_end[i],
                             m_length[i], static_cast<int>(m_data_start[i]));
        if (m_no_padding[i]) len += std::snprintf(line + len, sizeof line - len, "NO PADDING ");
        std::snprintf(line + len, sizeof line - len, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_style[i],
                      static_cast<int>(m_maxBB[i]));
        Post(line);
    }
    Post("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

    if (m_flashapi_p) {
        for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
            const u32 p = FindPartition(b);
            if (p == kPartitions) {
                m_flashapi_p->SectorSelectSet(1, b, false);
                m_flashapi_p->SectorSelectUpdate();
            } else if (IsTableStyle(p)) {
                m_table_block = b;
                dbgprintf("Found BBMAP block, setting program flag for block #%d\n", b);
                m_flashapi_p->SectorSelectSet(1, b, true);
                m_flashapi_p->SectorSelectUpdate();
            }
        }
    }

    if (!HostBufferGet(m_flashapi_p, m_BadBlockInfo_p, m_dev_blocks, 0)) {
        BBMGR_RAISE(ERR_ASSERT, "assert failed: m_BadBlockInfo_p");
        return;
    }

    m_mark_location = (m_page_bytes / LinuxBbtPage::kSectorBytes) * LinuxBbtPage::kSectorBytes - 15;
    m_bbmarkmask = 0xFF00;
    if (m_dev_width == 16) {
        Post("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
             "under 16bit mode.\n");
    }

    const u64 statesPerPage = u64(m_mainarea_sz_bytes) * 4;
    m_BBTablepagesPerBlock = statesPerPage ? static_cast<u32>((m_dev_blocks + statesPerPage - 1) / statesPerPage) : 1;
    if (m_BBTablepagesPerBlock == 0) m_BBTablepagesPerBlock = 1;
    const u32 t = FirstTablePartition();
    const u64 pages = t == kPartitions ? 0 : u64(m_BBTablepagesPerBlock) * TableBlocks(t);
    // The engine counts table pages in an int.
    m_BBTablepages = pages > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<u32>(pages);
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", m_BBTablepagesPerBlock, m_BBTablepages);
    char line[96];
    const u32 word = m_dev_word_size ? m_dev_word_size : 1;
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_mark_location - m_mainarea_sz) / word), m_bbmarkmask);
    Post(line);
}

bool BBMgr_MixedStyleMPF::Exchanging() {
    if (m_table_block == kAllOnes || !m_flashapi_p) return false;
    const u32* op = m_flashapi_p->CurOperationGet();
    if (!op) return false;
    if (*op == 3) m_programmed = true;
    if (*op != 3 && !(*op == 10 && m_programmed)) return false;
    // Block 0 carries the table only while it is a block of the job: the
    // engine never walks a block outside the partitions or the selection,
    // and the table block is then written in its own turn.
    return FindPartition(0) != kPartitions && m_flashapi_p->SectorSelectGet(1, 0);
}

u32 BBMgr_MixedStyleMPF::Exchanged(u32 blk) const {
    if (blk == 0) return m_table_block;
    if (blk == m_table_block) return 0;
    return blk;
}

bool BBMgr_MixedStyleMPF::Listed(u32 d, u32 blk) const {
    for (u32 i = 0; i < ListedCount(d); ++i) {
        if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    }
    return false;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (Exchanging()) blk = Exchanged(blk);
    const u32 p = FindPartition(blk);
    if (p == kPartitions) {
        // Initialize took the block out of the selection: a program pass
        // never asks for it, and a read of the whole chip finds nothing of
        // the image there.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = kAllOnes;
        return;
    }
    const u32 e = DeviceBlock(p, blk);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = e;
    switch (m_style[p]) {
    case 0:
    case 3:
        // A partition whose End is open may reach past the chip.
        if (e >= m_dev_blocks && ActiveDUTMaskGet() != 0) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    case 1: BlockNumTranslate_Skip(e, phys, m_start[p]); return;
    case 2: Skip_Rev(e, phys, m_end[p]); return;
    default: BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr); return;
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(u32 blk, u32 phys[4], u32 endBlk) {
    const u16 active = ActiveDUTMaskGet();
    bool beyond = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlkTable* list = m_bad_blk_table[d];
        // Signed and wide: counting down past block 0 must not wrap round.
        s64 c = blk;
        s64 upper = endBlk;
        for (;;) {
            u32 j = 0;
            for (u32 i = 0; i < ListedCount(d); ++i) {
                const s64 b = list[i].bad_blk;
                if (c <= b && b <= upper) ++j;
            }
            if (j == 0) break;
            upper = c - 1;
            c -= j;
        }
        const bool inside = c >= 0 && c < s64(m_dev_blocks);
        phys[d] = c >= 0 && c <= s64(kAllOnes) ? static_cast<u32>(c) : kAllOnes;
        if (!inside && ((active >> d) & 1)) beyond = true;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (Exchanging() && (blk == 0 || blk == m_table_block)) {
        blk = Exchanged(blk);
        mode = DATA_MODE_GANG;
        if (!m_image_page_p || page >= m_pages_per_blk) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
        void* buffer = m_image_page_p;
        if (m_flashapi_p->ImageBufGet(offset, &buffer, m_page_sz_bytes) < m_page_sz_bytes) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_image_page_p;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    }

    const u32 p = FindPartition(blk);
    if (p == kPartitions) return;
    const u32 e = DeviceBlock(p, blk);
    if (m_style[p] == 0 || m_style[p] == 3) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (Listed(d, e)) {
                mode = DATA_MODE_PER_DUT;
                data[d] = nullptr;
            }
        }
    }
    // Only pages whose first block lies on the chip carry block states.
    if (!IsTableStyle(p) || u64(page) * m_mainarea_sz_bytes * 4 >= m_dev_blocks) return;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!data[d]) continue;
        if (!m_page_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, kNoMemory);
            return;
        }
        std::memmove(m_page_p[d], data[d], m_page_sz_bytes);
        LinuxBbtPage::Write(*this, m_page_p[d], m_page_bytes, 0, page, e == m_dev_blocks - 1, m_bad_blk_table[d],
                            ListedCount(d), m_dev_blocks, m_rs);
        data[d] = m_page_p[d];
    }
}

void BBMgr_MixedStyleMPF::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    data = nullptr;
    if (page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    const u32 place = Exchanging() ? Exchanged(blk) : blk;
    // A page the window does not hold is not read.
    data = ImageWindowPage(place, page, window);
    if (!data && place != blk && ImageWindowPage(blk, page, window)) {
        // This block's own data is read in the turn of the block it trades
        // places with, which the window leaves out: the read would answer
        // it as never read.
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    // A one-to-one block left unprogrammed on the socket being read is the
    // bad block itself on the chip.
    const u32 p = FindPartition(place);
    if (p == kPartitions || (m_style[p] != 0 && m_style[p] != 3)) return;
    const u32 d = UnmappedBlocks::ReadDut();
    if (Listed(d, DeviceBlock(p, place))) UnmappedBlocks::ReadErasedFrom(1u << d, m_page_sz_bytes, data);
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    m_programmed = false;
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32 count[kPartitions] = {};
        for (u32 i = 0; i < ListedCount(d); ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            for (u32 p = 0; p < kPartitions; ++p) {
                if (IsPartitionUsed(p) && m_start[p] <= b && b <= m_end[p]) {
                    ++count[p];
                    break;
                }
            }
        }
        for (u32 p = 0; p < kPartitions; ++p) {
            if (!IsPartitionUsed(p) || count[p] <= Limit(p)) continue;
            char msg[128];
            std::snprintf(msg, sizeof msg,
                          "There are too many bad blocks(%u) in partition#%u on DUT%u, only #%d BB allowed\n",
                          count[p], p, d, static_cast<int>(Limit(p)));
            Post(msg);
            if (m_flashapi_p && m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_BBMARK,
                                                               static_cast<u8>(1u << d), 0, 1) == 0) {
                return 1;
            }
        }
    }
    return 0;
}

u32 BBMgr_MixedStyleMPF::TableBlocks(u32 t) const {
    if (m_style[t] != 2) return m_length[t];
    const u64 end = m_end[t] == kAllOnes ? u64(m_dev_blocks) - 1 : m_end[t];
    const u64 size = end >= m_start[t] ? end - m_start[t] + 1 : 0;
    const u64 blocks = u64(m_length[t]) + Limit(t);
    return static_cast<u32>(blocks < size ? blocks : size);
}

u32 BBMgr_MixedStyleMPF::Limit(u32 p) const {
    if (m_style[p] != 1 && m_style[p] != 2) return m_maxBB[p];
    // An open End runs to the chip's last block.
    const u64 end = m_end[p] == kAllOnes ? u64(m_dev_blocks) - 1 : m_end[p];
    const u64 size = end >= m_start[p] ? end - m_start[p] + 1 : 0;
    const u64 room = size > m_length[p] ? size - m_length[p] : 0;
    return room < m_maxBB[p] ? static_cast<u32>(room) : m_maxBB[p];
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    // Decided once for the module's life, as the loaded module always did.
    static bool decided = false;
    static bool answer = false;
    if (!decided) {
        decided = true;
        for (u32 i = 0; i < kPartitions; ++i) {
            if (IsPartitionUsed(i) && (m_style[i] == 0 || m_style[i] == 3)) answer = true;
        }
    }
    return answer;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() {
    return FirstTablePartition() == kPartitions ? BBMARK_DEFAULT : BBMARK_TABLE;
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (s32& f : m_table_found) f = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& page) {
    const u32 t = FirstTablePartition();
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages || t == kPartitions) return 0;
    const u32 index = static_cast<u32>(i);
    page = static_cast<int>(index % m_BBTablepagesPerBlock);
    const u32 copy = index / m_BBTablepagesPerBlock;
    if (m_style[t] == 3) {
        blk = static_cast<int>(m_start[t] + copy);
    } else if (copy < m_length[t]) {
        blk = static_cast<int>(m_end[t] - m_length[t] + copy + 1);
    } else {
        // Below the last Length blocks: where a socket's bad blocks pushed
        // its copies down.
        blk = static_cast<int>(m_end[t] - copy);
    }
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) return 0;
    const u32 pageIndex = static_cast<u32>(i) % m_BBTablepagesPerBlock;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || !data || !data[d] || !m_page_p[d]) continue;
        std::memset(m_page_p[d], 0xFF, m_page_bytes);
        const LinuxBbtPage::ReadResult r =
            LinuxBbtPage::Read(*this, data[d], m_page_p[d], m_page_bytes, 0, pageIndex, m_dev_blocks, m_rs,
                               m_BadBlockInfo_p, static_cast<u8>(1u << d));
        if (r != LinuxBbtPage::READ_ACCEPTED) {
            dbgprintf("%s", LinuxBbtPage::RefusalText(r));
            continue;
        }
        if (s32(pageIndex) > m_table_found[d]) m_table_found[d] = s32(pageIndex);
    }
    return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(u8* info) {
    if (!info || !m_BadBlockInfo_p) return false;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (((active >> d) & 1) && m_table_found[d] < s32(m_BBTablepagesPerBlock) - 1) return false;
    }
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}
