// BBMgr_MPF_Uboot: the generic multi-partition layout for an i.MX system
// whose U-Boot and Linux keep their bad-block table in the device's last two
// blocks, written here per socket: page 0 of block D - 1 the main table
// ("Bbt0"), page 0 of block D - 2 the mirror ("1tbB"), all other pages of
// the two blocks 0xFF. Neither block is remapped.
//
// The page is built linear, then cut into the controller's sectors:
//
//   linear     main 0 .. M-1: map byte b / 4 at byte b / 4, else FF
//              spare 0 .. 7:  42 62 74 30 01 FF FF 00 (or 31 74 62 42 ..)
//              spare 16 s + 7 .. 16 s + 15: Reed-Solomon code of main
//              512 s .. 512 s + 511 and spare 16 s .. 16 s + 6
//   sectored   sector s = main 512 s .. 512 s + 511, spare 16 s .. 16 s + 15
//
// so sector 0 ends in the signature and its code (the 00 becomes the first
// code byte), as soc::LinuxBbtPage's sectored page. Bad blocks are found by
// a page check: a block is bad on a socket whose bytes 512, 517 and 2,048
// of page 0 all differ from 0xFF (on an 8-bit bus the words' low byte
// lines compared; on a 16-bit bus the half of words 256, 258 and 1,024
// that carries the byte, the first byte of a word in its high half).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "LM_Phapi.h"
#include "ecc/ImxNfcReedSolomon.h"
#include "kernel/ose.h"
#include "schemes/mpf/BBMgr_GenericMPF.h"
#include "schemes/shared/LinuxBbtPage.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(BBMGR_CTOR_PARAMS);
    ~BBMgr_MPF_Uboot() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MPF_Uboot)

    // The generic partitions; a map beyond one page's main area raises 553;
    // the two table blocks are selected.
    void Initialize() override;
    // Below D - 2 the partition map; the last two blocks stay themselves.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The generic maps, then a bad block among the last four fails its
    // socket (once), and so does a socket on which a selected block's map
    // lands on a table block.
    int BadBlocksReadNotify() override;

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    // Page j of the block against 0xFF, bytes 512, 517 and 2,048 compared.
    int BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) override;
    // Records the sockets that differ in all three bytes; 0.
    int BB_MarkAnalyzePageResult(int j, int blk, u16* results) override;
    int BB_MarkGetNumPages(int blk) override {
        (void)blk;
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* info) override;

    // 44. A page of 0xFF for every socket.
    virtual void GetBlankPage(DATA_MODE_E& mode, u8* data[4]);
    // 45. Per socket the linear table page of that type (1 main, 2 mirror).
    virtual void GetBBTable(int type, DATA_MODE_E& mode, u8* data[4]);
    // 46. The linear page: 0xFF, the map of the list, the signature of type
    //     1 or 2 (none for another type).
    virtual void GenerateBBTable(int type, u8* page, BadBlockMgr::BadBlkTable* list, int count);
    // 47. The codes of every sector, then the sectored order.
    virtual void InsertECCInPage(u8* page);
    // 48. sector[0..518] = main 512 s .. and spare 16 s .. 16 s + 6.
    virtual void PopulateSubPageBuffer(int s, const u8* page, u8* sector);
    // 49. Spare 16 s + 7 .. 16 s + 15 = code[7..15].
    virtual void CopyECCToPageBuffer(int s, u8* page, const u8* code);
    // 50. Linear to sectored.
    virtual void RearrangePageBuffer(u8* page);

private:
    // The word of the page check that carries page byte `byte`, and the
    // compare-mask bits that leave the word's other byte out.
    struct ComparedLane {
        u32 word;
        u16 ignored;
    };
    ComparedLane LaneOf(u32 byte) const;
    void FailSocketsWithDataOnTables();
    // Main bytes of a page, and the sectors whose 512 main and 16 spare
    // bytes both lie in the page.
    u32 MainBytes() const { return m_page_size * m_dev_width / 8; }
    u32 Sectors() const;
    u32 PageWords() const { return m_page_size + m_spare_sz; }

    std::unique_ptr<u8[]> m_blank_page;
    std::unique_ptr<u8[]> m_bbt_pages[MAX_SOCKET_NUM];
    u8** m_bbt_page_p;
    u8* m_bbt_page_ptrs[MAX_SOCKET_NUM];
    std::unique_ptr<u16[]> m_cmp_data_p;
    std::unique_ptr<u16[]> m_cmp_mask_p;
    std::unique_ptr<u8[]> m_bbt_dut_mask_p;
};

BBMGR_REGISTER_SCHEME(0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", &BBMgr_MPF_Uboot::Construct)

namespace {

using soc::LinuxBbtPage;

constexpr u32 kSpareBytesPerSector = 16;
const u32 kComparedBytes[] = {512, 517, 2048};

}  // namespace

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(BBMGR_CTOR_PARAMS)
    : BBMgr_GenericMPF(BBMGR_CTOR_ARGS), m_bbt_page_p(m_bbt_page_ptrs), m_bbt_page_ptrs{} {
    const u32 bytes = m_page_sz_bytes;
    m_blank_page.reset(new (std::nothrow) u8[bytes]);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bbt_pages[d].reset(new (std::nothrow) u8[bytes]);
        m_bbt_page_ptrs[d] = m_bbt_pages[d].get();
    }
    m_cmp_data_p.reset(new (std::nothrow) u16[bytes]);
    m_cmp_mask_p.reset(new (std::nothrow) u16[bytes]);
    m_bbt_dut_mask_p.reset(new (std::nothrow) u8[m_dev_blocks]);
    bool pages = m_blank_page != nullptr;
    for (const auto& p : m_bbt_pages) pages = pages && p != nullptr;
    if (!pages || !m_cmp_data_p || !m_cmp_mask_p || !m_bbt_dut_mask_p) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available memory.");
        return;
    }
    std::memset(m_blank_page.get(), 0xFF, bytes);
    for (u32 i = 0; i < bytes; ++i) {
        m_cmp_data_p[i] = 0x00FF;
        m_cmp_mask_p[i] = 0x00FF;
    }
    // Only the lines of each compared byte: on an 8-bit bus the low byte
    // (the bus's upper half idles high and would make every block bad
    // against the data's 0x00); on a 16-bit bus the half of the word that
    // carries the byte.
    for (u32 at : kComparedBytes) {
        const ComparedLane lane = LaneOf(at);
        if (lane.word >= bytes) continue;
        m_cmp_data_p[lane.word] = m_dev_width == 16 ? 0xFFFF : 0x00FF;
        m_cmp_mask_p[lane.word] = lane.ignored;
    }
    std::memset(m_bbt_dut_mask_p.get(), 0, m_dev_blocks);
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() { dbgprintf("BBMgr_MPF_Uboot: dtor\n"); }

BBMgr_MPF_Uboot::ComparedLane BBMgr_MPF_Uboot::LaneOf(u32 byte) const {
    // The engine's words hold two page bytes on a 16-bit bus, the first in
    // the high half.
    if (m_dev_width == 16) return {byte / 2, static_cast<u16>(byte % 2 == 0 ? 0x00FF : 0xFF00)};
    return {byte, 0xFF00};
}

u32 BBMgr_MPF_Uboot::Sectors() const {
    const u32 main = MainBytes();
    u32 s = main / LinuxBbtPage::kSectorMain;
    while (s > 0 && u64(main) + u64(s) * kSpareBytesPerSector > m_page_sz_bytes) --s;
    return s;
}

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (m_dev_blocks / 4 > MainBytes()) {
        BBMGR_RAISE(ERR_GENERAL, "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    if (!m_flashapi_p || m_dev_blocks < 2) return;
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
    m_flashapi_p->SectorSelectUpdate();
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
    m_flashapi_p->SectorSelectUpdate();
}

int BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const int r = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 count = ListedCount(d);
        for (u32 i = 0; i < count; ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            if (m_dev_blocks < 4 || b < m_dev_blocks - 4) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "Device failed due to bad block in table area: skt:%u blkNum:%u", d, b);
            if (m_flashapi_p) {
                m_flashapi_p->EventLogPost(msg);
                m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_BBMARK, static_cast<u8>(1u << d), 0, 0);
            }
            break;
        }
    }
    FailSocketsWithDataOnTables();
    return r;
}

void BBMgr_MPF_Uboot::FailSocketsWithDataOnTables() {
    if (!m_flashapi_p || m_dev_blocks < 2) return;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32* map = m_skip_map_p[d];
        if (!((active >> d) & 1) || !map) continue;
        // The tables stay in the last two blocks, where the target reads
        // them: a partition whose bad blocks push its data there would put
        // two pages into one.
        bool clash = false;
        for (u32 b = 0; b + 2 < m_dev_blocks && !clash; ++b) {
            clash = map[b] != kUnused && map[b] >= m_dev_blocks - 2 && map[b] < m_dev_blocks &&
                    m_flashapi_p->SectorSelectGet(1, b);
        }
        if (!clash) continue;
        char msg[100];
        std::snprintf(msg, sizeof msg, "Not enough good blocks for the image and the bad block tables on Skt%u",
                      SocketNumChange(d + 1));
        if (!FailSocket(d, msg)) return;
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks) {
        BBMgr_GenericMPF::BlockNumTranslate(blk, phys);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
}

void BBMgr_MPF_Uboot::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, data);
        return;
    }
    GetBBTable(static_cast<int>(m_dev_blocks - blk), mode, data);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (data[d]) InsertECCInPage(data[d]);
    }
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, u8* data[4]) {
    mode = DATA_MODE_GANG;
    data[0] = m_blank_page.get();
    for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
}

void BBMgr_MPF_Uboot::GetBBTable(int type, DATA_MODE_E& mode, u8* data[4]) {
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 count = ListedCount(d);
        GenerateBBTable(type, m_bbt_page_p[d], m_bad_blk_table[d], static_cast<int>(count));
        data[d] = m_bbt_page_p[d];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(int type, u8* page, BadBlockMgr::BadBlkTable* list, int count) {
    if (!page) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    const u32 main = MainBytes();
    LinuxBbtPage::MarkList(page, main, LinuxBbtPage::LINEAR, main, list, count > 0 ? static_cast<u32>(count) : 0,
                           m_dev_blocks);
    if ((type != LinuxBbtPage::MAIN && type != LinuxBbtPage::MIRROR) ||
        u64(main) + LinuxBbtPage::kSigBytes > m_page_sz_bytes) {
        return;
    }
    LinuxBbtPage::WriteSignature(page + main, type == LinuxBbtPage::MAIN ? LinuxBbtPage::MAIN : LinuxBbtPage::MIRROR,
                                 LinuxBbtPage::kSigBytes, 0x00);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(int s, const u8* page, u8* sector) {
    const u32 i = static_cast<u32>(s);
    std::memcpy(sector, page + LinuxBbtPage::kSectorMain * i, LinuxBbtPage::kSectorMain);
    std::memcpy(sector + LinuxBbtPage::kSectorMain, page + MainBytes() + kSpareBytesPerSector * i, 7);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(int s, u8* page, const u8* code) {
    std::memcpy(page + MainBytes() + kSpareBytesPerSector * static_cast<u32>(s) + 7, code + 7, LinuxBbtPage::kRsBytes);
}

void BBMgr_MPF_Uboot::RearrangePageBuffer(u8* page) {
    const u32 sectors = Sectors();
    std::unique_ptr<u8[]> linear(new (std::nothrow) u8[m_page_sz_bytes]);
    if (!linear) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available memory.");
        return;
    }
    std::memcpy(linear.get(), page, m_page_sz_bytes);
    const u32 main = MainBytes();
    for (u32 s = 0; s < sectors; ++s) {
        u8* out = page + LinuxBbtPage::kSectorBytes * s;
        std::memcpy(out, linear.get() + LinuxBbtPage::kSectorMain * s, LinuxBbtPage::kSectorMain);
        std::memcpy(out + LinuxBbtPage::kSectorMain, linear.get() + main + kSpareBytesPerSector * s,
                    kSpareBytesPerSector);
    }
}

void BBMgr_MPF_Uboot::InsertECCInPage(u8* page) {
    u8 sector[LinuxBbtPage::kRsAt];
    u8 code[16];
    const u32 sectors = Sectors();
    for (u32 s = 0; s < sectors; ++s) {
        PopulateSubPageBuffer(static_cast<int>(s), page, sector);
        calc_ecc(sector, code);
        CopyECCToPageBuffer(static_cast<int>(s), page, code);
    }
    RearrangePageBuffer(page);
}

// ---- page check ----

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    if (m_bbt_dut_mask_p) std::memset(m_bbt_dut_mask_p.get(), 0, m_dev_blocks);
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) {
    (void)blk;
    page = j;
    // The engine holds one entry per bus word of the page.
    const u32 n = PageWords() < m_page_sz_bytes ? PageWords() : m_page_sz_bytes;
    if (cmpData) std::memcpy(cmpData, m_cmp_data_p.get(), n * sizeof(u16));
    if (cmpMask) std::memcpy(cmpMask, m_cmp_mask_p.get(), n * sizeof(u16));
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int j, int blk, u16* results) {
    (void)j;
    if (!results || blk < 0 || static_cast<u32>(blk) >= m_dev_blocks) return 0;
    u16 v = 0xFFFF;
    for (u32 at : kComparedBytes) {
        const u32 word = LaneOf(at).word;
        v = static_cast<u16>(v & (word < PageWords() ? results[word] : 0));
    }
    if (v) m_bbt_dut_mask_p[blk] = static_cast<u8>(v);
    return 0;
}

bool BBMgr_MPF_Uboot::BB_GetBadBlockInfo(u8* info) {
    if (!info) return false;
    std::memcpy(info, m_bbt_dut_mask_p.get(), m_dev_blocks);
    return true;
}
