// BBMgr_Skip_HCC_EFFS: the skip layout for the HCC EFFS file system, whose
// last page of logical block 0 (each chip's block 0) is, per socket, an
// information page with the socket's bad blocks.
//
// Information page, 2,048-byte main area and its spare area:
//
//   0..3          42 23 1A BB                  signature
//   4..7          CRC of bytes 8..2047          u32 little-endian
//   8..9          n = listed bad blocks         u16 little-endian
//   10 + 2j       listed bad block j (ascending, low 16 bits), u16 LE
//   .. 2047       FF
//   2048..2051    FF
//   2052..2055    check code of bytes 0..2047   u32 little-endian
//   2056..2059    53 74 98 78                  signature
//   rest          FF
//
// The CRC and the check code are those of ecc/HccEffsCodes.h. A read of the
// page gets the image, since the base read takes the base page data.
#include <cstring>

#include "ecc/HccEffsCodes.h"
#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_HCC_EFFS() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_HCC_EFFS)

    // Base Initialize, then the four information pages (built from the empty
    // lists until the first power-up). Raises 553 when the main area is not
    // 2,048 bytes or memory is short.
    void Initialize() override;
    // Logical block 0, last page: the information page per socket; any other
    // page: the image (40 outside the image or the window).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then the four pages whatever they answered; answers
    // the base's answer.
    int BadBlocksReadNotify() override;

private:
    static constexpr u32 kMainBytes = 2048;
    static constexpr u32 kUsedBytes = 2060;

    void BuildInfoPage(u32 d);

    u32 m_info_page_bytes;
    u8* m_table_page_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xA6, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", &BBMgr_Skip_HCC_EFFS::Construct)

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_info_page_bytes(m_dev_word_size * (m_page_size + m_spare_sz)),
      m_table_page_p{nullptr, nullptr, nullptr, nullptr} {}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    // Every position of the page is fixed for a 2,048-byte main area; on any
    // other page the file system would find nothing where it looks.
    if (m_mainarea_sz_bytes != kMainBytes || m_info_page_bytes < kUsedBytes) {
        BBMGR_RAISE(ERR_GENERAL, "HCC EFFS information page needs a 2048-byte main area.");
        return;
    }
    if (!HostBuffersGet(m_flashapi_p, m_table_page_p, m_info_page_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of HCC EFFS information page Failed.");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildInfoPage(d);
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk != 0 || page + 1 != m_pages_per_blk || !m_table_page_p[MAX_SOCKET_NUM - 1]) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_table_page_p[d];
}

int BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const int answer = BadBlockMgr::BadBlocksReadNotify();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildInfoPage(d);
    return answer;
}

void BBMgr_Skip_HCC_EFFS::BuildInfoPage(u32 d) {
    u8* p = m_table_page_p[d];
    if (!p) return;
    std::memset(p, 0xFF, m_info_page_bytes);
    static const u8 kHead[4] = {0x42, 0x23, 0x1A, 0xBB};
    static const u8 kTail[4] = {0x53, 0x74, 0x98, 0x78};
    std::memcpy(p, kHead, 4);
    std::memcpy(p + 2056, kTail, 4);

    // The list must end inside the main area; no socket that passed the
    // base checks comes near that.
    const u32 listed = ListedCount(d);
    const u32 n = listed < (kMainBytes - 10) / 2 ? listed : (kMainBytes - 10) / 2;
    p[8] = static_cast<u8>(n);
    p[9] = static_cast<u8>(n >> 8);
    for (u32 j = 0; j < n; ++j) {
        const u32 b = m_bad_blk_table[d][j].bad_blk;
        p[10 + 2 * j] = static_cast<u8>(b);
        p[11 + 2 * j] = static_cast<u8>(b >> 8);
    }

    const u32 crc = CalculateECC_Page63_CRC32(p + 8, kMainBytes - 8);
    for (u32 i = 0; i < 4; ++i) p[4 + i] = static_cast<u8>(crc >> (8 * i));
    CalculateECC_SpareArea(p + 2052, p, kMainBytes);
}
