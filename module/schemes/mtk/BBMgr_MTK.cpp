#include "schemes/mtk/BBMgr_MTK.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

BBMGR_REGISTER_SCHEME(0x63, "MTK File Trans format", "BBMgr_MTK", &BBMgr_MTK::Construct)

namespace {

// As a start block this marks a partition as unused and exempts it from the device-size check.
constexpr u32 kNotUsed = 0xFFFFFFFFu;
// SetUpAreas derives the region count with a shift by 8, so this value and that shift have to
// change together.
constexpr u32 kRegionBlocks = 256;
constexpr u32 kHeaderBias = 12;  // the region header counts the reserve too

// Silences the debug lines for a scope, a raise included.
class QuietScope {
public:
    QuietScope(bool& flag, bool quiet) : m_flag(flag), m_old(flag) { m_flag = quiet; }
    ~QuietScope() { m_flag = m_old; }
    // A copy would put the flag back a second time when it is destroyed, so copying is ruled out.
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

}  // namespace

BBMgr_MTK::BBMgr_MTK(BBMGR_CTOR_PARAMS) : BBMgr_MTK(BBMGR_CTOR_ARGS, "BBMgr_MTK") {}

// The name is kept as a pointer and printed again in the destructor, so the caller's string must
// outlive the object. m_FS_Start begins at the block count, which means no file-system area until
// SetUpAreas finds one.
BBMgr_MTK::BBMgr_MTK(BBMGR_CTOR_PARAMS, const char* name)
    : BBMgr_MTK_Family(BBMGR_CTOR_ARGS),
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionCodeFlag{},
      m_dwPartitionMFlag{},
      m_dwPartitionMaxblocks{},
      m_BadBlksInRegion{nullptr, nullptr, nullptr, nullptr},
      m_Codepart_num(0),
      m_FS_Start(dev_blocks),
      m_region_num(0),
      m_logical_blk_num(0),
      m_fs_present(0),
      m_directory(true),
      m_resb_tag(false),
      m_directory_count(2),
      m_name(name) {
    dbgprintf("%s: ctor\n", m_name);
}

BBMgr_MTK::~BBMgr_MTK() {
    dbgprintf("%s: dtor\n", m_name);
    HostBuffersRelease(m_flashapi_p, m_BadBlksInRegion);
}

// The MFlag array doubles as the data count: for the FS partition its value is taken as the number
// of logical data blocks, not as a flag.
void BBMgr_MTK::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(false);
    SetUpAreas(m_dwPartitionMFlag, true);
}

// With fifth set the flag is read under the name MRFlag but still stored in m_dwPartitionMFlag,
// and Max blocks is read as well. The sixteen partitions are read whether used or not, unless a
// start block beyond the device stops the loop.
void BBMgr_MTK::ReadPartitions(bool fifth) {
    for (u32 i = 0; i < 16; ++i) {
        char name[48];
        const u32 n = i + 1;
        std::snprintf(name, sizeof name, "MTK Partition %u Start", n);
        SFValueGetPrivate(name, &m_dwPartitionStartBlock[i], __LINE__, __FILE__);
        std::snprintf(name, sizeof name, "MTK Partition %u Size", n);
        SFValueGetPrivate(name, &m_dwPartitionSize[i], __LINE__, __FILE__);
        std::snprintf(name, sizeof name, "MTK Partition %u CodeFlag", n);
        SFValueGetPrivate(name, &m_dwPartitionCodeFlag[i], __LINE__, __FILE__);
        std::snprintf(name, sizeof name, fifth ? "MTK Partition %u MRFlag" : "MTK Partition %u MFlag", n);
        SFValueGetPrivate(name, &m_dwPartitionMFlag[i], __LINE__, __FILE__);
        if (fifth) {
            std::snprintf(name, sizeof name, "MTK Partition %u Max blocks", n);
            SFValueGetPrivate(name, &m_dwPartitionMaxblocks[i], __LINE__, __FILE__);
        }
        if (m_dwPartitionStartBlock[i] > m_dev_blocks && m_dwPartitionStartBlock[i] != kNotUsed) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_MTK::SetUpAreas(const u32 dataCount[16], bool trace) {
    const QuietScope quiet(m_quiet, !trace);
    u32 fs = 16;
    for (u32 i = 0; i < 16 && fs == 16; ++i) {
        if (m_dwPartitionCodeFlag[i] == 0) fs = i;
    }
    m_fs_present = 0;
    m_FS_Start = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    if (fs < 16) {
        // The partitions in front of the FS partition are the code
        // partitions, whether the FS partition is used or not.
        m_Codepart_num = fs;
        if (m_dwPartitionStartBlock[fs] != kNotUsed) {
            m_FS_Start = m_dwPartitionStartBlock[fs];
            m_fs_present = 1;
            m_region_num = m_dwPartitionSize[fs] >> 8;
            m_logical_blk_num = dataCount[fs];
        }
    } else {
        // No FS partition: the used partitions in front are code partitions.
        m_Codepart_num = 0;
        while (m_Codepart_num < 16 && m_dwPartitionStartBlock[m_Codepart_num] != kNotUsed) ++m_Codepart_num;
    }
    Trace("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", m_region_num, m_logical_blk_num,
          m_Codepart_num);
    CodePartitionsCheck(m_Codepart_num, m_dwPartitionStartBlock, m_dwPartitionSize, m_FS_Start);
    if (m_fs_present) {
        // Every region needs its blocks on the chip, and every logical block
        // that is programmed (the data blocks and the region headers) must
        // lie below the blocks the engine walks.
        const u64 lastRegion = m_region_num ? u64(m_FS_Start) + u64(kRegionBlocks) * (m_region_num - 1) : 0;
        const u64 programmed = u64(m_FS_Start) + m_logical_blk_num + m_region_num;
        if ((m_region_num && lastRegion >= m_dev_blocks) || programmed > NumBlocksProgGet()) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Address exceeds device size.");
            return;
        }
    }

    GetSocketBuffers(m_mainarea_sz == 2048, 2);
    if (!m_flashapi_p) return;
    HostBuffersRelease(m_flashapi_p, m_BadBlksInRegion);
    if (m_fs_present && m_region_num &&
        !HostBuffersGet(m_flashapi_p, m_BadBlksInRegion, m_region_num * 4, 0x00)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
        return;
    }

    for (u32 j = 0; j < m_Codepart_num; ++j) {
        if (m_dwPartitionStartBlock[j] < m_dev_blocks) m_flashapi_p->SectorSelectSet(1, m_dwPartitionStartBlock[j], true);
    }
    if (m_fs_present) {
        const u32 headers = m_FS_Start + m_logical_blk_num;
        for (u32 k = 0; k < m_region_num; ++k) m_flashapi_p->SectorSelectSet(1, headers + k, true);
        if (m_Codepart_num > 0) {
            const u32 last = m_Codepart_num - 1;
            const u64 gap = u64(m_dwPartitionStartBlock[last]) + m_dwPartitionSize[last];
            for (u64 b = gap; b < m_FS_Start; ++b) {
                Trace("nBlk = %d, m_FS_Start = %d\n", static_cast<unsigned>(b), m_FS_Start);
                m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
            }
        }
        for (u32 b = headers + m_region_num; b < m_dev_blocks; ++b) {
            Trace("nBlk = %d, m_dev_blocks = %d\n", b, m_dev_blocks);
            m_flashapi_p->SectorSelectSet(1, b, false);
        }
        m_flashapi_p->SectorSelectUpdate();
    }
}

int BBMgr_MTK::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (m_fs_present) result = FsAreaCheck(m_FS_Start, u64(kRegionBlocks) * m_region_num, m_region_num, m_logical_blk_num);
    if (result == 0) result = MapBlocks();
    if (result == 0) result = MapChecks();
    return result;
}

int BBMgr_MTK::MapBlocks() {
    const u64 blockBytes = u64(m_pages_per_blk) * m_page_sz_bytes;
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        MapClear(d);
        MapCodeArea(d);
        if (!m_fs_present || !m_BadBlksInRegion[d]) continue;
        if (!CodeBelowFsCheck(d, m_FS_Start, m_FS_Start)) {
            result = 1;
            continue;
        }
        FsRegions fs;
        fs.physStart = m_FS_Start;
        fs.regions = m_region_num;
        fs.dataLogical = m_FS_Start;
        fs.dataCount = m_logical_blk_num;
        fs.headerLogical = m_FS_Start + m_logical_blk_num;
        fs.numbersAt = blockBytes * (u64(m_FS_Start) + m_logical_blk_num + m_region_num);
        fs.swapNumbers = false;
        fs.ldvTrace = false;
        if (!PlaceFsRegions(d, fs, m_BadBlksInRegion[d])) result = 1;
    }
    return result;
}

void BBMgr_MTK::MapCodeArea(u32 d) {
    // Without a file system m_FS_Start is the block count, so this covers the whole chip.
    for (u32 L = 0; L < m_FS_Start; ++L) MapSet(d, L, SkipFrom(d, L, 0));
}

void BBMgr_MTK::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool unused = false;
        phys[d] = Translated(d, blk, unused);
        if (unused) Trace("unused %d blk in %d has called\n", blk, d);
    }
}

// The base fetches the image page first; the cases below are then tried in order and the first
// match ends the call, so a page is rewritten at most once. GeneratePages gets a callback with the
// socket index because the numbers come from that socket's own map and may differ between sockets.
void BBMgr_MTK::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* image = data[0];
    // Without an image page or a socket buffer the base's answer stands unchanged.
    if (!image || !m_page_buf[0]) return;

    if (blk == 0 && page == 0) {
        GeneratePages(image, mode, data, Spare::Ordinary, false, [this](u32 d, u8* buf) {
            BootHeaderPage(d, buf);
            return 0;
        });
        return;
    }
    if (blk < m_FS_Start) {
        // The directory goes into the last page of the start block of the second partition, which
        // has index 1.
        if (m_directory && blk == m_dwPartitionStartBlock[1] && page == m_pages_per_blk - 1) {
            GeneratePages(image, mode, data, Spare::Ordinary, false, [this](u32 d, u8* buf) {
                DirectoryPage(d, buf);
                return 0;
            });
            return;
        }
        for (u32 p = 0; p < m_Codepart_num && p < 16; ++p) {
            if (m_dwPartitionStartBlock[p] != blk || m_dwPartitionMFlag[p] != 1 || m_dwPartitionCodeFlag[p] != 1) {
                continue;
            }
            // Each entry takes 4 bytes, so a 2048-byte page holds 512. For a partition of 600
            // blocks page 0 gets 512 entries, page 1 starts at 512 and gets the remaining 88, and
            // page 2 is left as it came from the image.
            const u32 n = m_mainarea_sz / 4;
            const u64 lo = u64(page) * n;
            const u64 size = m_dwPartitionSize[p];
            if (lo > size) return;
            const u32 count = lo + n < size ? n : static_cast<u32>(size - lo);
            GeneratePages(image, mode, data, Spare::Ordinary, false, [this, blk, lo, count](u32 d, u8* buf) {
                // The list begins with the block after the one that carries it: entry 0 of page 0
                // is the physical block of logical blk + 1.
                for (u32 i = 0; i < count; ++i) PutLe32(buf + 4 * i, MapOf(d, u64(blk) + 1 + lo + i));
                return 0;
            });
            return;
        }
        return;
    }
    const u32 headers = m_FS_Start + m_logical_blk_num;
    // Only page 0 of a header block is changed. The test for blk below headers comes before the
    // subtraction, which would wrap otherwise.
    if (!m_fs_present || page != 0 || blk < headers || blk - headers >= m_region_num) return;
    const u32 region = blk - headers;
    GeneratePages(image, mode, data, Spare::Table, false, [this, region](u32 d, u8* buf) {
        const u32 bad = m_BadBlksInRegion[d] ? m_BadBlksInRegion[d][region] : 0;
        // With 3 bad blocks in the region the value is 15; it is written at bytes 64 and 320 and
        // also returned to GeneratePages.
        const u32 v = bad + kHeaderBias;
        Trace("m_BadBlksInRegion[%d][%d] = %d (%d)\n", d, region, bad, v);
        PutLe32(buf + 64, v);
        PutLe32(buf + 320, v);
        return static_cast<int>(v);
    });
}

// Writes the same six 16-bit block numbers into eight 64-byte records, at bytes 50 to 61 of each.
// Logical blocks outside partition 1 become 0: with a size of 4 the record lists the places of
// blocks 1 to 3, then three zeros.
void BBMgr_MTK::BootHeaderPage(u32 d, u8* page) {
    for (u32 r = 0; r < 8; ++r) {
        for (u32 k = 1; k <= 6; ++k) {
            const u32 v = m_dwPartitionSize[0] > k ? MapOf(d, k) : 0;
            PutLe16(page + 64 * r + 50 + 2 * (k - 1), v);
        }
    }
}

// Row k - 1 describes partition index k, so the first partition is not listed and the count passed
// on is one less than the code partitions. With 5 code partitions rows 0 to 3 are marked as used
// and the count is 4. A flag of 2 yields a tag only when m_resb_tag is set.
void BBMgr_MTK::DirectoryPage(u32 d, u8* page) {
    ListRow rows[10];
    for (u32 k = 1; k <= 10; ++k) {
        const u32 flag = m_dwPartitionMFlag[k];
        const char* tag = flag == 1 ? "ENFB" : (m_resb_tag && flag == 2 ? "RESB" : nullptr);
        rows[k - 1] = ListRow{k < m_Codepart_num, MapOf(d, m_dwPartitionStartBlock[k]), tag, false};
    }
    WriteListPage(page, rows, m_Codepart_num - 1, m_directory_count);
}
