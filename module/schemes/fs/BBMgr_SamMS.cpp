// Samsung Windows CE style: the Windows CE flash driver keeps a bad-block
// information table (BBFI) in the highest good block of the chip, the table
// block; bad blocks are replaced by good blocks taken downward from just
// below it. The image moves one page back on the chip: its very first page
// becomes page 0 of the table block, and every other image page p lands on
// chip page p - 1 of the same logical run.
//
//   table block, per socket
//     page 0          the image's first page, spare included
//     pages 1 ..      the BBFI, one run of (pages - 1) whole pages:
//       bytes 0..1    u16 bad-block count, low byte first
//       entries       one u16 (low byte first) per device block b: its
//                     replacement block, FF FF when b is not listed.
//                     They are counted as 16-bit words, P = main-area words
//                     per page: the first page holds the count and blocks
//                     0 .. P - 2, every later page P entries, and the
//                     spare words of each page are passed over, so entry b
//                     lies at byte 2 + 2 * (b + ((b + 1) / P) * S), S =
//                     spare words (on a 16-bit bus exactly the main areas)
//       spare         of every page whose last entry is written: the
//                     image's first spare area, bytes 8..10 replaced by
//                     make_ecc_512 of the page's first 512 main bytes
//                     (on an 8-bit bus only where no entry lies)
//     everything else 0xFF
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/Hamming.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    BBMgr_SamMS(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_dut{},
          m_first_page(nullptr),
          m_next_page(nullptr),
          m_spare_template(nullptr),
          m_bbfi_bytes(0),
          m_spare_bytes(0) {}
    ~BBMgr_SamMS() override;

    // The Windows CE driver finds its bad-block marks at spare byte 2, not
    // at the factory position: the engine's mark scan and its check of the
    // image's mark pages look there for this scheme.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BuildInPool<BBMgr_SamMS>(p, kMarkOffset); }

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The inverse of PageDataGet: chip page p of a block goes to the image
    // page it was programmed from, (blk, p + 1), the last one to (blk + 1,
    // 0); page 0 of the table block to the image's first page, its table
    // pages nowhere. A page whose image page lies outside the window is not
    // read, nor is the image's first page by a window that ends below the
    // table block (the read walks the window's blocks only).
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // The base's checks, then every socket's table; nonzero when a socket
    // failure left no socket.
    int BadBlocksReadNotify() override;

    // The entry of block blk in a table buffer; null when it lies past the
    // buffer.
    u8* GetPointerToBlockInBBFI(u8* bbfi, u32 blk) const;

private:
    static constexpr u32 kMarkOffset = 2;

    struct DutTable {
        u32 m_top_good_blk;
        u32 m_bbfi_bad_cnt;
        u32 m_first_repl_blk;
        u8* m_bbfi;
    };

    u32 TableBlock() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max - 1 : 0; }
    u64 EntryOffset(u32 blk) const;
    // Image page (blk, page) in the window; null outside it or the image.
    u8* WindowPage(u32 blk, u32 page, const ImagePageInfo& window) const;
    // True when byte at of a table buffer holds the count or a block's entry.
    bool HoldsEntry(u64 at) const;
    bool Listed(u32 d, u32 blk) const;
    // Table page k's spare area from the template, with the code of its
    // first 512 main bytes.
    void WriteTableSpare(u8* bbfi, u32 k);
    void BuildTable(u32 d);
    bool FailTooMany(u32 d);

    DutTable m_dut[MAX_SOCKET_NUM];
    u8* m_first_page;
    u8* m_next_page;
    u8* m_spare_template;
    u32 m_bbfi_bytes;
    u32 m_spare_bytes;
};

BBMGR_REGISTER_SCHEME(0x10, "Samsung Windows CE style", "BBMgr_SamMS", &BBMgr_SamMS::Construct)

namespace {

constexpr u32 kCodeSectorBytes = 512;
constexpr u32 kCodeAt = 8;

}  // namespace

BBMgr_SamMS::~BBMgr_SamMS() {
    dbgprintf("BBMgr_SamMS: dtor\n");
    for (DutTable& t : m_dut) HostBufferRelease(m_flashapi_p, t.m_bbfi);
    HostBufferRelease(m_flashapi_p, m_first_page);
    HostBufferRelease(m_flashapi_p, m_next_page);
    HostBufferRelease(m_flashapi_p, m_spare_template);
}

void BBMgr_SamMS::Initialize() {
    m_spare_bytes = m_spare_sz * m_dev_word_size;
    if (!HostBufferGet(m_flashapi_p, m_first_page, m_page_sz_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_next_page, m_page_sz_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_spare_template, m_spare_bytes ? m_spare_bytes : 1, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of BBFI page buffers Failed.");
        return;
    }
    void* at = m_first_page;
    if (!m_flashapi_p || m_flashapi_p->ImageBufGet(0, &at, m_page_sz_bytes) < m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "Image page get failed.");
        return;
    }
    std::memcpy(m_spare_template, m_first_page + m_mainarea_sz_bytes, m_spare_bytes);

    // The target finds every block's entry in the table block; a table the
    // block cannot hold would leave blocks it never hears of.
    m_bbfi_bytes = m_pages_per_blk > 1 ? (m_pages_per_blk - 1) * m_page_sz_bytes : 0;
    if (m_dev_blocks == 0 || m_page_size < 2 || EntryOffset(m_dev_blocks - 1) + 2 > m_bbfi_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "BBFI table exceeds the table block.");
        return;
    }
    for (DutTable& t : m_dut) {
        if (!HostBufferGet(m_flashapi_p, t.m_bbfi, m_bbfi_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of BBFI table Failed.");
            return;
        }
    }
    BadBlockMgr::Initialize();
    // The table block carries the table the driver needs and the image's
    // first page; a short file's selection ends before it.
    if (TableBlock() < NumBlocksProgGet()) {
        m_flashapi_p->SectorSelectSet(1, TableBlock(), true);
        m_flashapi_p->SectorSelectUpdate();
    }
}

u32 BBMgr_SamMS::NumBlocksProgGet() {
    const u32 user = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < user ? m_image_blocks : user;
}

u64 BBMgr_SamMS::EntryOffset(u32 blk) const {
    const u64 b = blk;
    const u64 P = m_page_size ? m_page_size : 1;
    return b + 1 >= P ? 2 + 2 * (b + ((b + 1) / P) * m_spare_sz) : 2 + 2 * b;
}

u8* BBMgr_SamMS::GetPointerToBlockInBBFI(u8* bbfi, u32 blk) const {
    const u64 off = EntryOffset(blk);
    if (!bbfi || off + 2 > m_bbfi_bytes) return nullptr;
    return bbfi + off;
}

bool BBMgr_SamMS::Listed(u32 d, u32 blk) const {
    const u32 cnt = ListedCount(d);
    const BadBlkTable* list = m_bad_blk_table[d];
    if (!list) return false;
    for (u32 i = 0; i < cnt; ++i) {
        if (list[i].bad_blk == blk) return true;
    }
    return false;
}

bool BBMgr_SamMS::HoldsEntry(u64 at) const {
    if (m_dev_blocks == 0 || at >= EntryOffset(m_dev_blocks - 1) + 2) return false;
    return (at / 2) % (u64(m_page_size) + m_spare_sz) < m_page_size;
}

void BBMgr_SamMS::WriteTableSpare(u8* bbfi, u32 k) {
    const u64 page = u64(k) * m_page_sz_bytes;
    if (page + m_page_sz_bytes > m_bbfi_bytes) return;
    const bool coded = m_mainarea_sz_bytes >= kCodeSectorBytes && m_spare_bytes >= kCodeAt + 3;
    if (coded) make_ecc_512(bbfi + page);
    // The entries are laid out in 16-bit words; on an 8-bit bus they run
    // on through the spare areas, and the table the target and the
    // translation read must win over the copied spare bytes.
    for (u32 j = 0; j < m_spare_bytes; ++j) {
        const u64 at = page + m_mainarea_sz_bytes + j;
        if (HoldsEntry(at)) continue;
        bbfi[at] = coded && j >= kCodeAt && j < kCodeAt + 3 ? ecc_gen[j - kCodeAt] : m_spare_template[j];
    }
}

bool BBMgr_SamMS::FailTooMany(u32 d) {
    char line[80];
    std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%u", SocketNumChange(d + 1));
    return FailSocket(d, line);
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        DutTable& t = m_dut[d];
        t.m_top_good_blk = 0;
        t.m_bbfi_bad_cnt = 0;
        t.m_first_repl_blk = 0;
        if (!t.m_bbfi || m_dev_blocks == 0) continue;
        std::memset(t.m_bbfi, 0xFF, m_bbfi_bytes);

        const u32 M = m_blk_bad_max;
        const u32 floor = m_dev_blocks > M + 1 ? m_dev_blocks - M - 2 : 0;
        u32 top = m_dev_blocks - 1;
        while (top > floor && Listed(d, top)) {
            ++t.m_bbfi_bad_cnt;
            --top;
        }
        t.m_top_good_blk = top;
        if (t.m_bbfi_bad_cnt >= M) {
            if (!FailTooMany(d)) result = 1;
            continue;
        }
        BuildTable(d);
        if (t.m_bbfi_bad_cnt >= M && !FailTooMany(d)) result = 1;
    }
    return result;
}

void BBMgr_SamMS::BuildTable(u32 d) {
    DutTable& t = m_dut[d];
    const u32 M = m_blk_bad_max;
    // The driver counts its replacement candidate in 16 bits.
    u16 r = static_cast<u16>(t.m_top_good_blk - 1);
    t.m_first_repl_blk = r;
    const u32 P = m_page_size;
    bool firstPageDone = false;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        u16 entry = 0xFFFF;
        if (Listed(d, b)) {
            ++t.m_bbfi_bad_cnt;
            while (Listed(d, r) && t.m_bbfi_bad_cnt <= M) {
                ++t.m_bbfi_bad_cnt;
                --r;
            }
            entry = r;
            --r;
        }
        if (u8* e = GetPointerToBlockInBBFI(t.m_bbfi, b)) {
            e[0] = static_cast<u8>(entry);
            e[1] = static_cast<u8>(entry >> 8);
        }
        if ((u64(b) + 2) % P == 0) {
            const u32 k = static_cast<u32>((u64(b) + 2) / P - 1);
            WriteTableSpare(t.m_bbfi, k);
            firstPageDone = firstPageDone || k == 0;
        }
    }
    t.m_bbfi[0] = static_cast<u8>(t.m_bbfi_bad_cnt);
    t.m_bbfi[1] = static_cast<u8>(t.m_bbfi_bad_cnt >> 8);
    // The count lies under the first page's code: a code taken before the
    // count is known would not match the page the target reads.
    if (firstPageDone) WriteTableSpare(t.m_bbfi, 0);
}

void BBMgr_SamMS::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u32 T = TableBlock();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (blk == T) {
            phys[d] = m_dut[d].m_top_good_blk;
            continue;
        }
        phys[d] = blk;
        const u8* e = blk < m_dev_blocks ? GetPointerToBlockInBBFI(m_dut[d].m_bbfi, blk) : nullptr;
        if (!e) continue;
        const u32 v = u32(e[0]) | u32(e[1]) << 8;
        if (v != 0xFFFF) phys[d] = v;
    }
}

void BBMgr_SamMS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    mode = DATA_MODE_GANG;
    if (blk == TableBlock()) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (page == 0) {
                data[d] = m_first_page;
                continue;
            }
            const u64 at = u64(page - 1) * m_page_sz_bytes;
            if (!m_dut[d].m_bbfi || at + m_page_sz_bytes > m_bbfi_bytes) {
                BBMGR_RAISE(ERR_GENERAL, "Bad pBFFI");
                return;
            }
            data[d] = m_dut[d].m_bbfi + at;
        }
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(blk, page + 1, mode, data, window);
        return;
    }
    if (page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    // The block's last page is the next block's first page; past the
    // image's last block there is none, and the page stays unprogrammed.
    if (u64(blk) + 1 >= m_image_blocks) return;
    if (u64(blk) + 1 < u64(window.beg_block) + window.num_blocks) {
        BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, window);
        return;
    }
    void* at = m_next_page;
    const u64 offset = (u64(blk) + 1) * m_pages_per_blk * m_page_sz_bytes;
    if (!m_flashapi_p || m_flashapi_p->ImageBufGet(offset, &at, m_page_sz_bytes) < m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "Image page get failed.");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_next_page;
}

u8* BBMgr_SamMS::WindowPage(u32 blk, u32 page, const ImagePageInfo& window) const {
    const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
    const u64 imageBytes = u64(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    return offset < imageBytes ? WindowAt(offset, window) : nullptr;
}

void BBMgr_SamMS::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    data = nullptr;
    if (page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk == TableBlock()) {
        if (page == 0) data = WindowPage(0, 0, window);
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        data = WindowPage(blk, page + 1, window);
        return;
    }
    if (u64(blk) + 1 < m_image_blocks) data = WindowPage(blk + 1, 0, window);
}
