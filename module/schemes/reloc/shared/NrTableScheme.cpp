#include "schemes/reloc/shared/NrTableScheme.h"

#include <cstdio>
#include <cstring>

#include "ecc/Monahans_BCH.h"
#include "kernel/ose.h"
#include "schemes/reloc/shared/ReservedReplacement.h"
#include "schemes/shared/HostBuffer.h"

NrTableScheme::NrTableScheme(BBMGR_CTOR_PARAMS, const char* className)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_reserved_blks(16),
      m_next_reserved_blk(m_dev_blocks),
      m_update_ecc(false),
      m_replace_blk_p{nullptr, nullptr, nullptr, nullptr},
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_table_entries{0, 0, 0, 0},
      m_class_name(className) {}

NrTableScheme::~NrTableScheme() {
    ReleaseTables();
    dbgprintf("%s: dtor\n", m_class_name);
}

void NrTableScheme::ReleaseTables() {
    HostBuffersRelease(m_flashapi_p, m_replace_blk_p);
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
    for (u32& n : m_table_entries) n = 0;
}

void NrTableScheme::InitializeLine() const {
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_class_name, static_cast<int>(m_dev_word_size));
}

void NrTableScheme::RequireLargePage() {
    if (u64(m_spare_sz) * m_dev_word_size != 64) {
        BBMGR_RAISE(ERR_GENERAL, "Only Large page devices supportted by this BBM now");
    }
}

void NrTableScheme::DeselectReserved() {
    if (!m_flashapi_p) return;
    const u32 r = m_reserved_blks < m_dev_blocks ? m_reserved_blks : m_dev_blocks;
    for (u32 b = m_dev_blocks - r; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    // Block 0 carries the table: a job that leaves it out would leave every
    // chip without one.
    if (NumBlocksProgGet() > 0) m_flashapi_p->SectorSelectSet(1, 0, true);
    m_flashapi_p->SectorSelectUpdate();
}

// Call this again after a change of m_reserved_blks: BadBlocksReadNotify uses that value as the
// limit for its writes into the replacement arrays, so it must match their allocated size.
void NrTableScheme::AllocateTables() {
    ReleaseTables();
    // A reserved area of no blocks still gets a word, so that no host is
    // asked for nothing.
    const u32 words = m_reserved_blks ? m_reserved_blks : 1;
    if (!HostBuffersGet(m_flashapi_p, m_replace_blk_p, 4 * words, 0) ||
        !HostBuffersGet(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
    }
}

NrTablePage::Area NrTableScheme::TableArea() const {
    return NrTablePage::Area{m_next_reserved_blk, m_reserved_blks, 0, true};
}

void NrTableScheme::TableNotWritten() { dbgprintf("Not Supportted A\n"); }

u32 NrTableScheme::NumBlocksProgGet() {
    const u32 room = m_dev_blocks > m_reserved_blks ? m_dev_blocks - m_reserved_blks : 0;
    return m_image_blocks < room ? m_image_blocks : room;
}

u32 NrTableScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

void NrTableScheme::BlockNumTranslate(u32 blk, u32 phys[4]) { BlockNumTranslate(blk, phys, 0); }

void NrTableScheme::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    (void)startBlk;
    // A socket out of the job is never addressed: its block past the chip
    // stops nobody.
    const u16 active = ActiveDUTMaskGet();
    bool beyond = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = blk;
        // A socket failed for too many bad blocks has no replacements: its
        // blocks stay themselves (it is not programmed).
        const u32 n = m_replace_blk_p[d] ? m_table_entries[d] : 0;
        for (u32 j = 0; j < n; ++j) {
            if (m_bad_blk_table[d][j].bad_blk == blk) {
                phys[d] = m_replace_blk_p[d][j];
                break;
            }
        }
        if (phys[d] >= m_dev_blocks && ((active >> d) & 1u)) beyond = true;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

int NrTableScheme::BadBlocksReadNotify() {
    for (u32& n : m_table_entries) n = 0;
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;

    int result = 0;
    const NrTablePage::Area area = TableArea();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 n = ListedCount(d);
        if (n > m_reserved_blks) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                          SocketNumChange(d + 1), m_reserved_blks);
            if (!FailSocket(d, msg)) result = 1;
            continue;
        }
        if (!m_replace_blk_p[d] || !m_table_page_p[d]) continue;
        for (u32 j = 0; j < n; ++j) {
            m_replace_blk_p[d][j] = NrTablePage::Replacement(m_bad_blk_table[d], n, j, area);
        }
        m_table_entries[d] = n;
        // Options that move the replacements off the removed top blocks can
        // put one past the chip or onto a block the image is written to.
        bool holds = true;
        for (u32 j = 0; j < n && holds; ++j) {
            const u32 bad = m_bad_blk_table[d][j].bad_blk;
            const u32 repl = m_replace_blk_p[d][j];
            if (reloc::ReplacementHolds(m_flashapi_p, NumBlocksProgGet(), m_dev_blocks, bad, repl)) continue;
            holds = false;
            char msg[120];
            reloc::ReplacementLine(msg, sizeof msg, bad, repl, SocketNumChange(d + 1));
            if (!FailSocket(d, msg)) result = 1;
        }
        if (!holds) continue;
        if (!NrTablePage::Write(m_table_page_p[d], m_page_sz_bytes, m_bad_blk_table[d], m_replace_blk_p[d], n, area,
                                m_dev_word_size)) {
            TableNotWritten();
        }
    }
    return result;
}

void NrTableScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || !data[0]) return;

    if (page + 1 == m_pages_per_blk) {
        // Kept aside because the loop below overwrites data[0] with socket 0's table page before
        // the other sockets are merged.
        const u8* image = data[0];
        // All sockets or none: if one has no page buffer, the base's answer stands for every
        // socket.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!m_table_page_p[d]) return;
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // Merge rewrites everything after the table region, so a repeated call starts from the
            // image's bytes again. The spare code must follow it because it is taken over the
            // merged page.
            NrTablePage::Merge(m_table_page_p[d], image, m_reserved_blks, m_page_sz_bytes);
            if (m_update_ecc) TableSpareCode(m_table_page_p[d]);
            data[d] = m_table_page_p[d];
        }
    } else if (LeftErased(page)) {
        mode = DATA_MODE_GANG;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    }
}

void NrTableScheme::BootRomCode(u8* page) const {
    const u32 m = m_page_size * m_dev_word_size;
    u8 parity[BCH::kParityBytes];
    if (m + 32 >= BCH::kDataBytes) {
        CalBootRomEcc(page, parity);
    } else {
        // A main area below 2,048 bytes: the code covers it and the first 32
        // spare bytes, the rest of its data taken as erased (never the
        // parity's own bytes).
        u8 data[BCH::kDataBytes];
        std::memset(data, 0xFF, sizeof data);
        std::memcpy(data, page, m + 32);
        CalBootRomEcc(data, parity);
    }
    // parity[29] first; a 16-bit bus gets the bytes of each pair exchanged.
    for (u32 i = 0; i < BCH::kParityBytes; i += 2) {
        // The last i is 28, which reads parity[1] and parity[0]. With 2,048 main bytes the code
        // fills page bytes 2,080 to 2,109.
        const u8 first = parity[29 - i];
        const u8 second = parity[28 - i];
        page[m + 32 + i] = m_dev_word_size == 2 ? second : first;
        page[m + 33 + i] = m_dev_word_size == 2 ? first : second;
    }
}
