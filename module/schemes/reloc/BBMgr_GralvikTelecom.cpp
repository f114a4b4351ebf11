// BBMgrGRALVIK: the layout of the Gralvik handsets. No options: the chip is
// used 1:1 from block 0, the last two blocks hold the bad-block table, and
// the 20 blocks per full 1,024 below them form the reserved block area
// (RBA) whose blocks replace the user area's bad blocks, from its top down.
//
//   1,024 blocks: 0..1001 user area, 1002..1021 RBA, 1022 and 1023 table
//
// Table page (page 0 of both table blocks, per socket; 2,048 + 64 bytes):
//
//   main 0, 1          81 7E
//   main 2, 3          count of RBA blocks taken (replacements given and
//                      bad RBA blocks passed over), little-endian
//   main 4 + 4i        entry i: bad block, replacement, u16 little-endian
//                      each; one per listed bad block below the table
//                      blocks, in ascending order (a bad RBA block shows
//                      replacement 0)
//   rest of the main   FF
//   spare 0..5         FF
//   spare 6..8         NOT of the H512 Hamming code of main bytes 0..511
//                      (EccGen3 packing: rp7..rp0, rp15..rp8, cp5..cp0
//                      rp17 rp16)
//   spare 9..63        FF
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Hamming.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgrGRALVIK : public BadBlockMgr {
public:
    BBMgrGRALVIK(BBMGR_CTOR_PARAMS);
    ~BBMgrGRALVIK() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrGRALVIK)

    // The fixed areas, their selection and the per-socket buffers; 553 for
    // an image larger than the chip, a chip too small for the areas, or no
    // host memory.
    void Initialize() override;
    // phys[d] = the socket's map of blk; 40 (no message) past the chip.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // Every block of the chip.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of the two table blocks: each socket's table page; every other
    // page the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks; when they pass, the replacements, maps and table
    // pages of all four sockets. Answers the base's answer.
    int BadBlocksReadNotify() override;

    void MapBlocks();
    void BMPBufferGenerate();
    // out3[0..2] = the inverted H512 code of data512[0..511].
    static void Calculate_ECC(const u8* data512, u8* out3);
    // spare64 = FF with the code of the page's first 512 bytes at 6..8.
    void SetSpareAreaValues(const u8* page, u8* spare64) const;

private:
    struct BadBlkInfo {
        u16 table_magic;
        u16 dwBadBlkCnt;
    };

    bool Listed(u32 d, s64 blk) const;
    void DebugDump(u32 d) const;

    u32 m_usRBAStart;
    u32 m_rba_blocks;
    u32 m_uba_start;
    u8* m_table_page_p[MAX_SOCKET_NUM];
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    u32* m_blk_map_p[MAX_SOCKET_NUM];
    u32 m_table_blk[2];
};

BBMGR_REGISTER_SCHEME(0xDA, "GRALVIK", "BBMgr_GralvikTelecom", &BBMgrGRALVIK::Construct)

namespace {

constexpr u32 kSpareImage = 64;
constexpr u16 kTableMagic = 0x817E;


}  // namespace

BBMgrGRALVIK::BBMgrGRALVIK(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_usRBAStart(0),
      m_rba_blocks(0),
      m_uba_start(0),
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_stBadBlkInfo{},
      m_blk_map_p{nullptr, nullptr, nullptr, nullptr},
      m_table_blk{0, 0} {}

BBMgrGRALVIK::~BBMgrGRALVIK() {
    dbgprintf("BBMgrGRALVIK: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
    HostBuffersRelease(m_flashapi_p, m_blk_map_p);
}

void BBMgrGRALVIK::Initialize() {
    m_rba_blocks = 20 * (m_dev_blocks / 1024);
    m_usRBAStart = m_dev_blocks - m_rba_blocks - 2;
    m_uba_start = 0;
    m_table_blk[0] = m_dev_blocks - 2;
    m_table_blk[1] = m_dev_blocks - 1;

    char line[100];
    if (m_flashapi_p) {
        std::snprintf(line, sizeof line, "Device Total Blocks=%u, Reserved Area Blocks = %u", m_dev_blocks,
                      m_rba_blocks);
        m_flashapi_p->EventLogPost(line);
        std::snprintf(line, sizeof line, "User Block Start=%u", m_uba_start);
        m_flashapi_p->EventLogPost(line);
    }
    // Summed wide: on a chip of fewer than two blocks the RBA start wraps.
    const u64 rbaEnd = u64(m_usRBAStart) + m_rba_blocks;
    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    if (m_uba_start >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "UBA area exceeds device size.");
        return;
    }
    if (rbaEnd > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    if (m_usRBAStart <= m_uba_start && m_uba_start <= rbaEnd) {
        BBMGR_RAISE(ERR_GENERAL, "UBA start block is in RBA area.");
        return;
    }

    // Every listed block must find its entry in the table page's main area
    // (a large chip allows more than a 2 KB page holds).
    const u32 mainBytes = m_page_size * m_dev_word_size;
    const u32 fits = mainBytes > 4 ? (mainBytes - 4) / 4 : 0;
    if (m_blk_bad_max > m_rba_blocks) m_blk_bad_max = m_rba_blocks;
    if (m_blk_bad_max > fits) m_blk_bad_max = fits;
    BadBlockMgr::Initialize();

    HostBuffersRelease(m_flashapi_p, m_blk_map_p);
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
    // A map of more blocks than 32-bit sizes count would come back short.
    if (m_dev_blocks > 0xFFFFFFFFu / 4 || !HostBuffersGet(m_flashapi_p, m_blk_map_p, 4 * m_dev_blocks, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of GRALVIK tables failed.");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_blk_map_p[d][b] = b;
    }

    if (m_flashapi_p) {
        m_flashapi_p->SectorSelectSet(1, m_table_blk[0], true);
        m_flashapi_p->SectorSelectSet(1, m_table_blk[1], true);
        m_flashapi_p->SectorSelectUpdate();
        for (u32 b = m_usRBAStart; b < m_table_blk[0]; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        m_flashapi_p->SectorSelectUpdate();
    }
}

bool BBMgrGRALVIK::Listed(u32 d, s64 blk) const {
    const u32 n = ListedCount(d);
    for (u32 i = 0; i < n; ++i) {
        if (s64(m_bad_blk_table[d][i].bad_blk) == blk) return true;
    }
    return false;
}

void BBMgrGRALVIK::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk >= m_dev_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_blk_map_p[d] ? m_blk_map_p[d][blk] : blk;
}

int BBMgrGRALVIK::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0 && m_blk_map_p[MAX_SOCKET_NUM - 1] && m_table_page_p[MAX_SOCKET_NUM - 1]) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return result;
}

void BBMgrGRALVIK::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 n = ListedCount(d);
        BadBlkTable* list = m_bad_blk_table[d];
        dbgprintf("BadBlockNum[%d] = %d\n", static_cast<int>(d), static_cast<int>(n));
        dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
        m_stBadBlkInfo[d].table_magic = kTableMagic;

        // Candidates from the RBA's top down; each one taken or passed over
        // as bad counts. A count that would leave the RBA stops: what it
        // would hand out is a user block. The RBA's first block is one of
        // them, so its 20 blocks serve the 20 bad blocks the limit allows.
        s64 c = s64(m_dev_blocks) - 3;
        u32 k = 0;
        for (u32 j = 0; j < n && c >= s64(m_usRBAStart); ++j) {
            if (list[j].bad_blk > m_usRBAStart) break;
            while (c >= s64(m_usRBAStart) && Listed(d, c)) {
                --c;
                ++k;
            }
            if (c < s64(m_usRBAStart)) break;
            list[j].replace_blk = static_cast<u32>(c);
            dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n",
                      static_cast<int>(d), static_cast<int>(list[j].bad_blk), static_cast<int>(c));
            --c;
            ++k;
        }
        m_stBadBlkInfo[d].dwBadBlkCnt = static_cast<u16>(k);
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", k & 0xFFFFu, ((k & 0xFF) << 8) | ((k >> 8) & 0xFF));
        dbgprintf("Skt#%d: Rererved alloc Blk#%d to Blk#%d\n", static_cast<int>(d), static_cast<int>(m_usRBAStart),
                  static_cast<int>(m_table_blk[0]) - 1);

        // A listed block without a replacement stays itself: a user block
        // so left fails its socket below, a bad RBA (its first block
        // included) or table block is not programmed.
        u32* map = m_blk_map_p[d];
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
        bool unserved = false;
        u32 firstUnserved = 0;
        for (u32 j = 0; j < n; ++j) {
            const u32 b = list[j].bad_blk;
            if (b >= m_dev_blocks) continue;
            if (list[j].replace_blk != 0) {
                map[b] = list[j].replace_blk;
            } else if (b < m_usRBAStart && !unserved) {
                unserved = true;
                firstUnserved = b;
            }
        }
        char msg[100];
        if (unserved) {
            std::snprintf(msg, sizeof msg, "Not enough blocks for reserved %u on DUT%u \n", firstUnserved,
                          SocketNumChange(d + 1));
            FailSocket(d, msg);
        }
        for (u32 t : m_table_blk) {
            if (Listed(d, t)) {
                std::snprintf(msg, sizeof msg, "Not enough blocks for bad block table area %u on DUT%u \n", t,
                              SocketNumChange(d + 1));
                FailSocket(d, msg);
                break;
            }
        }

        bool header = false;
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            if (map[b] == b) continue;
            if (!header) {
                dbgprintf("============Bad Block ReAlocate Debug Log============\n");
                dbgprintf("SOCKET = %d\n", static_cast<int>(d));
                header = true;
            }
            dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(b), static_cast<int>(map[b]));
        }
    }
}

void BBMgrGRALVIK::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4Veskot::BMPBufferGenerate()\n");
    const u32 mainBytes = m_page_size * m_dev_word_size;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* page = m_table_page_p[d];
        std::memset(page, 0xFF, m_page_sz_bytes);
        dbgprintf("BBMgrRBA4Veskot::Make BadBlock Table Data\n");
        const u16 magic = m_stBadBlkInfo[d].table_magic;
        const u16 count = m_stBadBlkInfo[d].dwBadBlkCnt;
        page[0] = static_cast<u8>(magic >> 8);
        page[1] = static_cast<u8>(magic);
        page[2] = static_cast<u8>(count);
        page[3] = static_cast<u8>(count >> 8);

        // Initialize keeps the listed count within the main area.
        const u32 n = ListedCount(d);
        u32 at = 4;
        for (u32 j = 0; j < n && at + 4 <= mainBytes; ++j) {
            const BadBlkTable& e = m_bad_blk_table[d][j];
            if (e.bad_blk >= m_table_blk[0]) continue;
            page[at] = static_cast<u8>(e.bad_blk);
            page[at + 1] = static_cast<u8>(e.bad_blk >> 8);
            page[at + 2] = static_cast<u8>(e.replace_blk);
            page[at + 3] = static_cast<u8>(e.replace_blk >> 8);
            at += 4;
        }

        u8 spare[kSpareImage];
        SetSpareAreaValues(page, spare);
        const u32 room = m_page_sz_bytes > mainBytes ? m_page_sz_bytes - mainBytes : 0;
        std::memcpy(page + mainBytes, spare, room < kSpareImage ? room : kSpareImage);
        DebugDump(d);
    }
}

void BBMgrGRALVIK::Calculate_ECC(const u8* data512, u8* out3) {
    EccGen3(data512, true);
    std::memcpy(out3, ecc_gen, 3);
}

void BBMgrGRALVIK::SetSpareAreaValues(const u8* page, u8* spare64) const {
    std::memset(spare64, 0xFF, kSpareImage);
    const u32 mainBytes = m_page_size * m_dev_word_size;
    if (mainBytes >= 512) {
        Calculate_ECC(page, spare64 + 6);
        return;
    }
    // A main area shorter than a sector: the code's data is taken as
    // erased past it (never the spare bytes the code goes to).
    u8 sector[512];
    std::memset(sector, 0xFF, sizeof sector);
    std::memcpy(sector, page, mainBytes);
    Calculate_ECC(sector, spare64 + 6);
}

void BBMgrGRALVIK::DebugDump(u32 d) const {
    const u8* page = m_table_page_p[d];
    const u32 mainBytes = m_page_size * m_dev_word_size;
    const u32 head = mainBytes < 160 ? mainBytes : 160;
    const u32 spare = m_page_sz_bytes - mainBytes < kSpareImage ? m_page_sz_bytes - mainBytes : kSpareImage;
    std::string text;
    char part[16];
    auto dump = [&](u32 from, u32 len) {
        for (u32 i = 0; i < len; ++i) {
            if (i % 16 == 0) {
                if (i) text += "\n";
                std::snprintf(part, sizeof part, "0x%8Xh : ", from + i);
                text += part;
            }
            std::snprintf(part, sizeof part, "%3X ", page[from + i]);
            text += part;
        }
        text += "\n";
    };
    dump(0, head);
    dump(mainBytes, spare);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        dbgprintf("%s\n", text.substr(pos, end - pos).c_str());
        pos = end + 1;
    }
}

void BBMgrGRALVIK::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!data[0] || page != 0 || (blk != m_table_blk[0] && blk != m_table_blk[1])) return;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_table_page_p[d]) return;
    }
    dbgprintf("Map Block = %d\n", static_cast<int>(blk));
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_table_page_p[d];
}
