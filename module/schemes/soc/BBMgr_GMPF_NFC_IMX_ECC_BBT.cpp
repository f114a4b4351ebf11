// BBMgr_GMPF_NFC_IMX_ECC_BBT: the earlier form of the i.MX35 multi-partition
// scheme, for NAND controllers with the i.MX NFC Hamming code. The image
// marks the table page itself: page 0 of the device's last block must start
// with 42 62 74 30 01 FF. Into that page each socket gets its own main table
// (no mirror), S = main-area bus words / 4 (512 on a 2,048-byte page):
//
//   0 .. S-1      map, linear (map byte b / 4 at page byte b / 4)
//   S .. S+5      42 62 74 30 01 FF
//   S+6 .. S+8    make_ecc_512byte of page bytes 0..511, low byte first
//   S+9 .. S+10   make_ecc_3byte of bytes S..S+2, low byte first
//   the rest      the image's bytes
//
// On a 16-bit bus the page is swapped in pairs before the codes are taken.
// The last used partition is always the table partition; all partitions
// are selected from their Start, and the table partition's data blocks take
// its good blocks from Start up, passing the one the table moved to.
#include <cstring>

#include "ecc/ImxNfcHamming.h"
#include "kernel/ose.h"
#include "schemes/soc/BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "schemes/shared/LinuxBbtPage.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_GMPF_NFC_IMX35_BBT {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(BBMGR_CTOR_PARAMS) : BBMgr_GMPF_NFC_IMX35_BBT(BBMGR_CTOR_ARGS) {
        // Quiet until the option says otherwise.
        m_debug_level = 0;
    }
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GMPF_NFC_IMX_ECC_BBT)

    // The base's Initialize; then, when the job programs the last block and
    // the host holds the image, its page 0 must be marked for the table: an
    // image that does not is refused (552 "Bbt0 Signature not found in
    // image.bin") before any chip is touched.
    void Initialize() override;
    // Page 0 of the last block: the image's marked page with the socket's
    // table; raises 552 "Bbt0 Signature not found in image.bin" when the
    // image does not mark it (an image streamed to the job is first seen
    // here).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;

protected:
    void ReadSchemeOptions() override;
    // "Debug Messages in Eventlog" at every use; an absent option keeps the
    // level last read.
    u32 DebugLevel() override {
        if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("Debug Messages in Eventlog", &m_debug_level);
        return m_debug_level;
    }
    bool OwnTablePartition() const override { return true; }
    bool SelectsTableFromEnd() const override { return false; }
    // The main copy only.
    u32 TableCopies() const override { return 1; }
    bool ChecksSpan() const override { return false; }
    bool OverlapCheckedOnStart() const override { return true; }
    bool PrintsLayout() override { return DebugLevel() != 0; }
    const char* PreProgFormat() const override { return "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d "; }
    void OwnBlockMarked(u32 d, u32 blk, int i) override;

private:
    u32 SignatureAt() const { return m_page_size / 4; }
};

BBMGR_REGISTER_SCHEME(0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT",
                      &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)

namespace {

using soc::LinuxBbtPage;

const char kTooLarge[] = "Bad block manager does not support creating tables larger than 1 page.";

}  // namespace

void BBMgr_GMPF_NFC_IMX_ECC_BBT::ReadSchemeOptions() {
    m_bbt_enabled = 0;
    Post("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::OwnBlockMarked(u32 d, u32 blk, int i) {
    const u32 level = DebugLevel();
    if (level == 0) return;
    Post("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", 4 - d, blk, i,
         level == 1 ? "Disabling" : "Enabling");
    SelectTableBlock(level != 1);
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (i == 0) Post("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, m_page_size);
    const u32 level = DebugLevel();
    if (i < 0 || i >= 4 || m_dev_blocks < 4 || !data) return 0;

    const u32 blk = m_dev_blocks - 4 + static_cast<u32>(i);
    const u32 s = SignatureAt();
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || !CopyReadPage(d, data[d])) continue;
        const u8* buf = m_page_buf_p[d];
        if (level > 1) {
            Post("%s- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", TraceName(), d, blk, i,
                 m_page_size, active, d, m_page_sz_bytes > 513 ? buf[512] : 0, m_page_sz_bytes > 513 ? buf[513] : 0);
        }
        if (s + LinuxBbtPage::kCheckedSigBytes > m_page_sz_bytes || !LinuxBbtPage::IsMainSignature(buf + s)) continue;
        if (level > 1) Post("BB-Signature found in device: %d  block: %d  index: %d", 4 - d, blk, i);
        // The map ends where the signature starts.
        const u32 mapBytes = s < m_mainarea_sz_bytes ? s : m_mainarea_sz_bytes;
        const auto r = LinuxBbtPage::ReadMap(buf, m_page_sz_bytes, LinuxBbtPage::LINEAR, mapBytes, m_dev_blocks, blk,
                                             m_bbt_dut_mask_p, static_cast<u8>(1u << d));
        if (r.own_block_bad) OwnBlockMarked(d, blk, i);
        m_bbt_found_blk[d] = blk;
        m_bbt_found_index = i;
    }
    return 1;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    BBMgr_GMPF_NFC_IMX35_BBT::Initialize();
    if (!m_flashapi_p || m_dev_blocks == 0 || !m_flashapi_p->SectorSelectGet(1, m_dev_blocks - 1)) return;
    u8 sig[LinuxBbtPage::kCheckedSigBytes];
    void* at = sig;
    const u64 offset = u64(m_dev_blocks - 1) * m_pages_per_blk * m_page_sz_bytes;
    if (m_flashapi_p->ImageBufGet(offset, &at, sizeof sig) < sizeof sig) return;
    if (!LinuxBbtPage::IsMainSignature(sig)) {
        Post("BB-TABLE not found in image.bin - %d", 0);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Bbt0 Signature not found in image.bin");
    }
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_GANG;
    if (page != 0 || m_dev_blocks == 0 || blk < m_dev_blocks - 1 || !data[0]) return;

    const u32 s = SignatureAt();
    // Both codes need bytes 0..511 and the eleven bytes from S.
    if (m_page_sz_bytes < 512 || s + 11 > m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, kTooLarge);
        return;
    }
    const u8* image = data[0];
    if (!LinuxBbtPage::IsMainSignature(image)) {
        Post("BB-TABLE not found in image.bin - %d", page);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Bbt0 Signature not found in image.bin");
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* buf = m_page_buf_p[d];
        if (!buf) continue;
        std::memcpy(buf, image, m_page_sz_bytes);
        std::memset(buf, 0xFF, s);
        LinuxBbtPage::WriteSignature(buf + s, LinuxBbtPage::MAIN, LinuxBbtPage::kCheckedSigBytes);
        const u32 count = ListedCount(d);
        if (LinuxBbtPage::MarkList(buf, m_page_sz_bytes, LinuxBbtPage::LINEAR, s, m_bad_blk_table[d], count,
                                   m_dev_blocks) != 0) {
            BBMGR_RAISE(ERR_GENERAL, kTooLarge);
            return;
        }
        if (m_dev_word_size * 8 == 16) SwapEndianBuff(buf, m_page_sz_bytes);
        const u32 main = make_ecc_512byte(buf);
        const u32 spare = make_ecc_3byte(buf + s);
        buf[s + 6] = static_cast<u8>(main);
        buf[s + 7] = static_cast<u8>(main >> 8);
        buf[s + 8] = static_cast<u8>(main >> 16);
        buf[s + 9] = static_cast<u8>(spare);
        buf[s + 10] = static_cast<u8>(spare >> 8);
        data[d] = buf;
    }
}
