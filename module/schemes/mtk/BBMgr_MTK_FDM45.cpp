// BBMgr_MTK_FDM45: the file-transfer layout of BBMgr_MTK for FDM 4.5 targets.
// A fifth option per partition ("Max blocks": the FS data count of the FS
// partition, a fixed physical span for a code partition), "Version" 2 for the
// second MediaTek spare layout, and bit 0 of "Feature set":
//
//   set     the code layout of BBMgr_MTK (the directory tags "ENFB" for
//           MRFlag 1 and "RESB" for 2, its count a u32)
//   clear   the CodeFlag-1 run of partitions from index 2 on may have spans;
//           pages 0..2 of Start[1] are the FOTA list header, space page
//           (partitions 2..15, physical blocks) and list page (partitions
//           2..11), both counts cp - 2; no code directory. From the first
//           partition of the run with a span on, only the run's partitions
//           have blocks: the rest of the code area (gaps, the partitions
//           after the run) is taken out of the selection.
#include "kernel/ose.h"
#include "schemes/mtk/BBMgr_MTK.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
public:
    BBMgr_MTK_FDM45(BBMGR_CTOR_PARAMS) : BBMgr_MTK(BBMGR_CTOR_ARGS, "BBMgr_MTK_FDM45"), m_Version(0), m_Feature(0) {
        m_resb_tag = true;
        m_directory_count = 4;
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_FDM45)

    // The 80 partition options, "Version" and "Feature set" (all required),
    // then as BBMgr_MTK, without debug lines; with spans, the code blocks
    // that no partition of the run places are deselected.
    void Initialize() override;
    // The record pages when bit 0 of "Feature set" is clear; else as
    // BBMgr_MTK.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    // With spans: partitions f .. e - 1 of the run placed on their own
    // physical starts; the rest of the code area from Start[f] on unmapped.
    void MapCodeArea(u32 d) override;

private:
    bool Spans() const { return (m_Feature & 1u) == 0; }
    // The partitions f .. e - 1 of the run from index 2 that are placed on
    // spans of their own; false when the code area is mapped from block 0.
    bool SpanRun(u32& f, u32& e) const;
    void SpacePage(u32 d, u8* page);
    void ListPage(u32 d, u8* page);

    u32 m_Version;
    u32 m_Feature;
};

BBMGR_REGISTER_SCHEME(0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", &BBMgr_MTK_FDM45::Construct)

void BBMgr_MTK_FDM45::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(true);
    SFValueGetPrivate("Version", &m_Version, __LINE__, __FILE__);
    SFValueGetPrivate("Feature set", &m_Feature, __LINE__, __FILE__);
    m_spare_ver2 = m_Version == 2;
    m_directory = !Spans();
    SetUpAreas(m_dwPartitionMaxblocks, false);
    u32 f = 0;
    u32 e = 0;
    if (!m_flashapi_p || !SpanRun(f, e)) return;
    // A selected block left without a physical block would go to the chip's
    // last block, on top of every other such block.
    for (u64 L = m_dwPartitionStartBlock[f]; L < m_FS_Start && L < m_dev_blocks; ++L) {
        if (!InPartitions(L, f, e, m_dwPartitionStartBlock, m_dwPartitionSize)) {
            m_flashapi_p->SectorSelectSet(1, static_cast<u32>(L), false);
        }
    }
    m_flashapi_p->SectorSelectUpdate();
}

bool BBMgr_MTK_FDM45::SpanRun(u32& f, u32& e) const {
    if (!Spans()) return false;
    e = 2;
    if (m_dwPartitionCodeFlag[2] == 1) {
        e = 3;
        while (e < 16 && m_dwPartitionCodeFlag[e] == 1) ++e;
    }
    f = e;
    for (u32 p = 2; p < e && f == e; ++p) {
        if (m_dwPartitionMaxblocks[p]) f = p;
    }
    return f < e;
}

void BBMgr_MTK_FDM45::MapCodeArea(u32 d) {
    BBMgr_MTK::MapCodeArea(d);
    u32 f = 0;
    u32 e = 0;
    if (!SpanRun(f, e)) return;
    for (u64 L = m_dwPartitionStartBlock[f]; L < m_FS_Start; ++L) MapUnset(d, L);
    PlaceSpanPartitions(d, f, e, m_dwPartitionStartBlock, m_dwPartitionSize, m_dwPartitionMaxblocks);
}

void BBMgr_MTK_FDM45::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const bool record = Spans() && !(blk == 0 && page == 0) && blk < m_FS_Start &&
                        blk == m_dwPartitionStartBlock[1] && page <= 2;
    if (!record) {
        BBMgr_MTK::PageDataGet(blk, page, mode, data, window);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* image = data[0];
    if (!image || !m_page_buf[0]) return;
    const Spare kind = page == 0 ? Spare::Image : Spare::Ordinary;
    GeneratePages(image, mode, data, kind, false, [this, page](u32 d, u8* buf) {
        if (page == 0) WriteListHeader(buf);
        if (page == 1) SpacePage(d, buf);
        if (page == 2) ListPage(d, buf);
        return 0;
    });
}

void BBMgr_MTK_FDM45::SpacePage(u32 d, u8* page) {
    SpaceRow rows[14];
    for (u32 n = 0; n < 14; ++n) {
        const u32 p = 2 + n;
        rows[n] = SpaceRow{false, 0, 0, 0};
        if (p >= m_Codepart_num) continue;
        const u32 first = MapOf(d, m_dwPartitionStartBlock[p]);
        const u32 last = MapOf(d, u64(m_dwPartitionStartBlock[p]) + m_dwPartitionSize[p] - 1);
        const u32 span = m_dwPartitionMaxblocks[p] ? first + m_dwPartitionMaxblocks[p] - 1 : last;
        rows[n] = SpaceRow{true, first, last, span};
    }
    u8 insert[16];
    for (u8& b : insert) b = 0xFF;
    WriteSpacePage(page, rows, m_Codepart_num - 2, insert);
}

void BBMgr_MTK_FDM45::ListPage(u32 d, u8* page) {
    ListRow rows[10];
    for (u32 n = 0; n < 10; ++n) {
        const u32 k = 2 + n;
        const u32 flag = m_dwPartitionMFlag[k];
        const char* tag = flag == 1 ? "ENFB" : (flag == 2 ? "RESB" : nullptr);
        rows[n] = ListRow{k < m_Codepart_num, MapOf(d, m_dwPartitionStartBlock[k]), tag, false};
    }
    WriteListPage(page, rows, m_Codepart_num - 2, 4);
}
