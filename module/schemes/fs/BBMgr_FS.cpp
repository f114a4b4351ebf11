// File System style: the image lies 1:1 on the chip; every listed bad block
// is replaced by a good block of the reserved block area (RBA), the last
// m_blk_bad_max blocks of the device, and the replacement map goes into
// page 0 of block 0 behind the image's own first 8 bytes, where the
// target's file system looks for both:
//
//   page 0 of block 0 (main and spare area as one run of bytes)
//     0..7          the image's bytes 0..7, unchanged
//     8 + 4i ..     entry i per listed bad block, in list order:
//                   u16 bad block, u16 replacement block, each low byte
//                   first (high byte first on a 16-bit bus whose image
//                   stores its words low byte first)
//     rest          0xFF, spare area included
//
// The map has no count: it ends at the first entry slot holding FF FF FF FF.
// Block 0 must be good on every socket.
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgrFS : public BadBlockMgr {
public:
    BBMgrFS(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(0),
          m_pcb_page_bytes(0),
          m_map_page{nullptr, nullptr, nullptr, nullptr},
          m_out_page{nullptr, nullptr, nullptr, nullptr} {}
    ~BBMgrFS() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrFS)

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of block 0 comes per socket, with the socket's map; every other
    // page is the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Reading gives the image's page, never the map.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // The base's checks; when they leave a socket, the maps.
    int BadBlocksReadNotify() override;

    // Assigns the replacement blocks and writes every socket's map; nonzero
    // when a socket failure left no socket.
    int BMPBufferGenerate();

private:
    // Fails DUT index d with line, DeviceFailReport(READ, 1 << d, 0, value);
    // false when no socket is left.
    bool FailDut(u32 d, const char* line, u32 value);

    u32 m_usRBAStartNo;
    u32 m_usRBABlkAmount;
    u32 m_pcb_page_bytes;
    u8* m_map_page[MAX_SOCKET_NUM];
    u8* m_out_page[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0x0B, "File System style", "BBMgr_FS", &BBMgrFS::Construct)

namespace {

constexpr u32 kMapStart = 8;
constexpr u32 kEntryBytes = 4;

}  // namespace

BBMgrFS::~BBMgrFS() {
    dbgprintf("BBMgrFS: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_map_page);
    HostBuffersRelease(m_flashapi_p, m_out_page);
}

void BBMgrFS::Initialize() {
    if (m_flashapi_p) m_flashapi_p->EventLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    BadBlockMgr::Initialize();
    m_pcb_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;

    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!HostBufferGet(m_flashapi_p, m_map_page[d], m_pcb_page_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of FS map Failed.");
            return;
        }
        if (!HostBufferGet(m_flashapi_p, m_out_page[d], m_pcb_page_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of FS map page 0 Failed.");
            return;
        }
    }

    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) m_bad_blk_cnt[d] = 0;

    // A limit above the device size would wrap the start around; it fails
    // the RBA check below instead.
    m_usRBAStartNo = m_usRBABlkAmount <= m_dev_blocks ? m_dev_blocks - m_usRBABlkAmount : 0;
    char line[100];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", 0);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);

    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    if (m_dev_blocks == 0) {
        BBMGR_RAISE(ERR_GENERAL, "UBA area exceeds device size.");
        return;
    }
    if (u64(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    if (m_usRBAStartNo == 0) {
        BBMGR_RAISE(ERR_GENERAL, "UBA start block is in RBA area.");
        return;
    }

    // Block 0 carries the map: a job that leaves it out would leave every
    // chip without one.
    if (m_flashapi_p && NumBlocksProgGet() > 0) {
        m_flashapi_p->SectorSelectSet(1, 0, true);
        m_flashapi_p->SectorSelectUpdate();
    }

    const u64 maxBytes = u64(m_dev_blocks - m_blk_bad_max) * m_pcb_page_bytes * m_pages_per_blk;
    const u32 maxSize = maxBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(maxBytes);
    std::snprintf(line, sizeof line, "Max user data size = %u bytes", maxSize);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    UserDataSizeCheck(maxSize);
}

u32 BBMgrFS::NumBlocksProgGet() {
    const u32 user = m_usRBABlkAmount <= m_dev_blocks ? m_dev_blocks - m_usRBABlkAmount : 0;
    return m_image_blocks < user ? m_image_blocks : user;
}

int BBMgrFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return BMPBufferGenerate();
}

bool BBMgrFS::FailDut(u32 d, const char* line, u32 value) {
    if (!m_flashapi_p) {
        dbgprintf("%s\n", line);
        return true;
    }
    m_flashapi_p->EventLogPost(line);
    return m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0, value) != 0;
}

int BBMgrFS::BMPBufferGenerate() {
    int result = 0;
    const bool swapped = m_dev_word_size == 2 && m_flashapi_p && m_flashapi_p->JobParamGet(8) == 0;
    const u32 room = m_pcb_page_bytes > kMapStart ? (m_pcb_page_bytes - kMapStart) / kEntryBytes : 0;

    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = ListedCount(d);
        BadBlkTable* list = m_bad_blk_table[d];
        u8* map = m_map_page[d];
        if (!list || !map) continue;
        char line[100];

        for (u32 i = 0; i < cnt; ++i) {
            if (list[i].bad_blk == 0) {
                std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%u.", d + 1);
                if (!FailDut(d, line, 0)) result = 1;
                break;
            }
        }

        // The good RBA blocks in ascending order, one per entry: an entry
        // whose block is the current candidate pushes the candidate on.
        u64 skip = 0;
        bool beyond = false;
        for (u32 i = 0; i < cnt; ++i) {
            for (u32 j = 0; j < cnt; ++j) {
                if (list[j].bad_blk == u64(m_usRBAStartNo) + i + skip) ++skip;
            }
            const u64 repl = u64(m_usRBAStartNo) + i + skip;
            list[i].replace_blk = repl > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(repl);
            beyond = beyond || repl >= m_dev_blocks;
        }

        if (m_pcb_page_bytes > kMapStart) std::memset(map + kMapStart, 0xFF, m_pcb_page_bytes - kMapStart);
        const u32 written = cnt < room ? cnt : room;
        for (u32 i = 0; i < written; ++i) {
            u8* e = map + kMapStart + kEntryBytes * i;
            const u32 vals[2] = {list[i].bad_blk, list[i].replace_blk};
            for (u32 k = 0; k < 2; ++k) {
                const u8 lo = static_cast<u8>(vals[k]);
                const u8 hi = static_cast<u8>(vals[k] >> 8);
                e[2 * k] = swapped ? hi : lo;
                e[2 * k + 1] = swapped ? lo : hi;
            }
        }

        // A socket whose replacements run past the chip, or whose map does
        // not fit the page, would leave the target a map that lies.
        if (beyond) {
            std::snprintf(line, sizeof line, "Replacement block beyond device size on DUT%u.", d + 1);
            if (!FailDut(d, line, 1)) result = 1;
        } else if (cnt > room) {
            std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u.", cnt, d + 1);
            if (!FailDut(d, line, 1)) result = 1;
        }
    }
    return result;
}

void BBMgrFS::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u32 unlisted = blk >= m_usRBAStartNo ? blk + m_usRBABlkAmount : blk;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, blk, unlisted);
}

void BBMgrFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || page != 0 || !data[0]) return;
    const u8* image = data[0];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_out_page[d] || !m_map_page[d]) return;
    }
    const u32 head = m_pcb_page_bytes < kMapStart ? m_pcb_page_bytes : kMapStart;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::memcpy(m_out_page[d], image, head);
        std::memcpy(m_out_page[d] + head, m_map_page[d] + head, m_pcb_page_bytes - head);
        data[d] = m_out_page[d];
    }
}

void BBMgrFS::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
}
