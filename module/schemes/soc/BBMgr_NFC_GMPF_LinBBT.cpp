// BBMgr_NFC_GMPF_LinBBT: up to 16 partitions (the QMP partition layout) for
// an i.MX system, with a Linux-style bad-block table page per socket in page
// 0 of every selected block from the Start of the last used partition on
// (none when only partition 1 is used). Blocks outside the partitions are
// not mapped. The table page (soc::LinuxBbtPage, linear map):
//
//   0 .. 511      map byte b / 4 at page byte b / 4 (at most 2,048 blocks)
//   512 .. 518    42 62 74 30 01 FF FF; on a 16-bit bus each pair exchanged:
//                 62 42 30 74 FF 01 FF
//   519 .. 527    Reed-Solomon code of bytes 0..518 (i.MX NFC)
//   528 ..        0xFF
//
// The pages are built from the bad-block lists at every power-up.
#include <cstring>

#include "LM_Phapi.h"
#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"
#include "schemes/shared/LinuxBbtPage.h"

class BBMgr_NFC_GMPF_LinBBT : public QmpPartitionScheme {
public:
    BBMgr_NFC_GMPF_LinBBT(BBMGR_CTOR_PARAMS);
    ~BBMgr_NFC_GMPF_LinBBT() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_NFC_GMPF_LinBBT)

    // Options and checks, the partitions' data selected (the host applies
    // the selection itself), maps and table pages allocated.
    void Initialize() override;
    // The three-argument form from block 0.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    // phys[d] = DUT d's map entry (all ones where no partition maps the
    // block); a selected block that an active socket's map leaves without
    // a block raises 40. startBlk is not used.
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;
    // The image; page 0 of the table blocks per socket.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then every socket's table page and the maps.
    int BadBlocksReadNotify() override;
    int FillBadBlocksWithZeros() override { return 1; }

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }

private:
    void SelectPartitions();
    void BuildTablePage(u32 d);

    u32 m_bbt_start_blk;
    u8* m_page_buf_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT",
                      &BBMgr_NFC_GMPF_LinBBT::Construct)

namespace {

using soc::LinuxBbtPage;

constexpr u32 kMapBytes = 512;
const char kTooLarge[] = "Bad block manager does not support creating tables larger than 1 page.";

}  // namespace

BBMgr_NFC_GMPF_LinBBT::BBMgr_NFC_GMPF_LinBBT(BBMGR_CTOR_PARAMS)
    : QmpPartitionScheme(BBMGR_CTOR_ARGS), m_bbt_start_blk(0), m_page_buf_p{} {
    m_bbt_start_blk = m_dev_blocks;
    // Spare bytes 0 and 53 on an 8-bit bus, spare words 0 and 5 on a 16-bit
    // bus.
    static const u32 kByteMarks[] = {0, 53};
    static const u32 kWordMarks[] = {0, 5};
    using B = SpecialMarkTableBuilder;
    if (m_dev_word_size == 2) {
        BuildFixedMarkTable(64, 6, kWordMarks, 2, B::kWholeWord);
    } else {
        BuildFixedMarkTable(64, 54, kByteMarks, 2, B::kLowByte);
    }
}

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_page_buf_p);
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BadBlockMgr::Initialize();
    FillQmpNames();
    ReadPartitionOptions();
    SelectPartitions();

    // A table page needs its first sector, and its map ends at the
    // signature: bigger chips would have their map overwrite it.
    if (m_bbt_start_blk < m_dev_blocks &&
        (m_page_sz_bytes < LinuxBbtPage::kSectorBytes || m_dev_blocks > 4 * kMapBytes)) {
        BBMGR_RAISE(ERR_GENERAL, kTooLarge);
        return;
    }
    const u64 mapBytes = u64(m_dev_blocks) * sizeof(u32);
    if (mapBytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_skip_map_p, static_cast<u32>(mapBytes), 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_page_buf_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
    }
}

void BBMgr_NFC_GMPF_LinBBT::SelectPartitions() {
    m_bbt_start_blk = m_dev_blocks;
    if (!SelectUsedPartitionData()) return;
    // The table lies in the last partition used, unless that one starts where
    // partition 0 does.
    for (u32 i = 0; i < kPartitions; ++i) {
        if (IsPartitionUsed(i)) m_bbt_start_blk = m_part_start[i];
    }
    if (m_bbt_start_blk == m_part_start[0]) m_bbt_start_blk = m_dev_blocks;
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    (void)startBlk;
    u32 unmapped = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = m_skip_map_p[d] && blk < m_dev_blocks ? m_skip_map_p[d][blk] : kUnused;
        if (phys[d] >= m_dev_blocks) unmapped |= 1u << d;
    }
    // Only a block the job programs on a socket still in it must have a
    // block there: a socket failed for its partition's bad blocks (whose map
    // runs past the chip) stops nobody else, and a block outside the
    // partitions answers all ones, which the engine never addresses.
    if (!unmapped || (unmapped & LM_Phapi::ActiveDUTMaskGet()) == 0) return;
    if (blk < m_dev_blocks && m_flashapi_p && m_flashapi_p->SectorSelectGet(1, blk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk < m_bbt_start_blk || page != 0) return;
    dbgprintf("\n Location of BBT is Block# %u; page %u\n", blk, page);
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page_buf_p[d];
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(u32 d) {
    u8* page = m_page_buf_p[d];
    if (!page || m_page_sz_bytes < LinuxBbtPage::kSectorBytes) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    u8* sig = page + kMapBytes;
    if (m_dev_word_size == 1 || m_dev_word_size == 2) {
        LinuxBbtPage::WriteSignature(sig, LinuxBbtPage::MAIN, 7);
        if (m_dev_word_size == 2) LinuxBbtPage::SwapPairs(sig, 6);
    } else {
        dbgprintf("Not Supportted !!! \n");
    }
    const u32 count = ListedCount(d);
    LinuxBbtPage::MarkList(page, m_page_sz_bytes, LinuxBbtPage::LINEAR, kMapBytes, m_bad_blk_table[d], count,
                           m_dev_blocks);
    LinuxBbtPage::StoreRsCode(page, m_page_sz_bytes, 0);
    dbgprintf("\n ECC for Socket# %u: ", 4 - d);
    for (u32 j = 0; j < LinuxBbtPage::kRsBytes; ++j) dbgprintf("%02X ", page[LinuxBbtPage::kRsAt + j]);
    dbgprintf("\n");
}

int BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildTablePage(d);
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    MapBlocks();
    return 0;
}
