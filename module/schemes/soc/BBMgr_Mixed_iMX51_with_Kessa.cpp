// BBMgr_Mixed_iMX51_with_Kessa: one image over an i.MX51 boot and partition
// area and a FlashFX Pro 3.3 area. Logical blocks F0..F1 (the FlashFX area,
// options "Kessa: Start block" and "Kessa: End block") take their pages from
// an embedded BBMgrDatalight_v33, all others from an embedded
// BBMgr_Skip_iMX51_2Kpage. Placement per socket (D blocks, M the bad-block
// limit):
//
//   logical 0            physical 0, also where block 0 is bad
//   1 .. D - M - 1       the skip rule from block 0 over the socket's list
//   D - M .. D - 3       1:1 (the i.MX51 reserve, never programmed)
//   D - 2, D - 1         the i.MX51 tables, on the socket's two highest good
//                        blocks as the i.MX51 scheme placed them
//
// Inside the FlashFX area its reserved blocks (the top blocks of its own
// bad-block limit) are not programmed from the image, except the FlashFX
// header block (D - 2), whose header lands on the second-highest good
// block; the highest stays free, as the FlashFX layout keeps it.
//
// A socket on which the i.MX51 area's logical block L ("Kessa: iMX51 Length
// in block") lies at or past F0 would overlap the FlashFX area and is
// failed. Each socket's bad blocks go to all three schemes: the composite
// keeps its own lists for the skip rule and hands every report on to both
// embedded schemes, which build their own tables from them.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/fs/BBMgr_Datalight_v33.h"
#include "schemes/soc/BBMgr_Skip_iMX51_2Kpage.h"

class BBMgr_Mixed_iMX51_with_Kessa : public BBMgr_Skip {
public:
    BBMgr_Mixed_iMX51_with_Kessa(BBMGR_CTOR_PARAMS);
    ~BBMgr_Mixed_iMX51_with_Kessa() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Mixed_iMX51_with_Kessa)

    // Both embedded schemes (the i.MX51 selection last), the composite's own
    // lists, the three options, then the FlashFX reserved area's deselection
    // over the FlashFX range; their raises pass through.
    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The FlashFX scheme's page inside its area, the i.MX51 scheme's outside.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Every report reaches the composite's lists and both embedded schemes.
    int ReportBadBlock(u16 dutMask, u32 blk) override;
    void NewDevicesNotify() override;
    // The FlashFX scheme's check and tables, then (when it answered 0) the
    // i.MX51 scheme's, then the overlap check; the FlashFX answer.
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override { m_ffx.NewImageDataNotify(); }
    bool NeedBBMStyleErase() override { return true; }

    // 43. Block 0 stays on block 0, the i.MX51 reserve (D - M .. D - 3) 1:1,
    // the two table blocks on the i.MX51 scheme's map; any other the skip
    // rule from startBlk over the composite's lists (40 when it runs past
    // the chip on a socket still active).
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;

    // Fails, with one ID-check report, the sockets on which the i.MX51
    // scheme's map puts its last logical block at or past the FlashFX start.
    void CheckReplaceExceed();

private:
    BBMgrDatalight_v33 m_ffx;
    BBMgr_Skip_iMX51_2Kpage m_imx51;
    u32 m_ffx_start;
    u32 m_ffx_end;
    u32 m_imx51_length;
};

BBMGR_REGISTER_SCHEME(0x102, "Mixed iMX51 with Kessa", "BBMgr_Mixed_iMX51_with_Kessa",
                      &BBMgr_Mixed_iMX51_with_Kessa::Construct)

BBMgr_Mixed_iMX51_with_Kessa::BBMgr_Mixed_iMX51_with_Kessa(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_ffx(BBMGR_CTOR_ARGS),
      m_imx51(BBMGR_CTOR_ARGS),
      m_ffx_start(17),
      m_ffx_end(7592),
      m_imx51_length(100) {
    // The skip rule places the FlashFX area's blocks, not the FlashFX
    // scheme's replacements.
    m_ffx.PlacedByEmbedderSet(true);
}

BBMgr_Mixed_iMX51_with_Kessa::~BBMgr_Mixed_iMX51_with_Kessa() {
    dbgprintf("BBMgr_Mixed_iMX51_with_Kessa: dtor\n");
}

void BBMgr_Mixed_iMX51_with_Kessa::Initialize() {
    m_ffx.Initialize();
    m_imx51.Initialize();
    // The composite's own lists, for the skip rule and the engine's reports.
    BadBlockMgr::Initialize();
    m_ffx_start = 17;
    m_ffx_end = 7592;
    m_imx51_length = 100;
    m_flashapi_p->SpecialFeatureGet("Kessa: Start block", &m_ffx_start);
    m_flashapi_p->SpecialFeatureGet("Kessa: End block", &m_ffx_end);
    m_flashapi_p->SpecialFeatureGet("Kessa: iMX51 Length in block", &m_imx51_length);
    char line[120];
    std::snprintf(line, sizeof line, "Kessa: iMX51 length = %u blocks, FFX area = blocks %u to %u", m_imx51_length,
                  m_ffx_start, m_ffx_end);
    m_flashapi_p->EventLogPost(line);
    // The i.MX51 selection, set last, takes in the FlashFX area's reserved
    // blocks again: they are the FlashFX replacements and header blocks,
    // whose image data is truncated (as the FlashFX scheme logged), and the
    // i.MX51 tables need the room above the data.
    m_ffx.ReservedAreaSelect(m_ffx_start, m_ffx_end);
    m_flashapi_p->SectorSelectUpdate();
}

void BBMgr_Mixed_iMX51_with_Kessa::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    const u32 dataEnd = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    if (blk == 0 || (blk >= dataEnd && blk + 2 < m_dev_blocks)) {
        // The i.MX51 reserve holds no data and is never programmed; 1:1 it
        // lets the engine's erase reach those blocks instead of skipping past
        // the chip's end on every socket with a bad block.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
        return;
    }
    if (blk + 2 >= m_dev_blocks && blk < m_dev_blocks) {
        // The two table blocks where the i.MX51 scheme built them: the
        // socket's two highest good blocks.
        m_imx51.BlockNumTranslate(blk, phys);
        return;
    }
    // A block past the chip raises only for a socket still in the job: one
    // failed for its bad blocks does not stop the others (the engine's
    // erase walks every block through here).
    BlockNumTranslate_Skip(blk, phys, startBlk);
}

void BBMgr_Mixed_iMX51_with_Kessa::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                               ImagePageInfo& window) {
    if (m_ffx_start <= blk && blk <= m_ffx_end) {
        m_ffx.PageDataGet(blk, page, mode, data, window);
    } else {
        m_imx51.PageDataGet(blk, page, mode, data, window);
    }
}

void BBMgr_Mixed_iMX51_with_Kessa::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    m_ffx.NewDevicesNotify();
    m_imx51.NewDevicesNotify();
}

int BBMgr_Mixed_iMX51_with_Kessa::ReportBadBlock(u16 dutMask, u32 blk) {
    BadBlockMgr::ReportBadBlock(dutMask, blk);
    m_ffx.ReportBadBlock(dutMask, blk);
    m_imx51.ReportBadBlock(dutMask, blk);
    return 0;
}

int BBMgr_Mixed_iMX51_with_Kessa::BadBlocksReadNotify() {
    const int r = m_ffx.BadBlocksReadNotify();
    if (r == 0) m_imx51.BadBlocksReadNotify();
    CheckReplaceExceed();
    return r;
}

void BBMgr_Mixed_iMX51_with_Kessa::CheckReplaceExceed() {
    u32 phys[4];
    m_imx51.BlockNumTranslate(m_imx51_length, phys);
    u8 mask = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (phys[d] >= m_ffx_start) mask = static_cast<u8>(mask | 1u << d);
    }
    if (mask) m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_IDCHECK, mask, 0, 0);
}
