#include "schemes/mtk/BBMgr_MTK_LDV.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

BBMGR_REGISTER_SCHEME(0xB2, "MTK LDV/RA4/NM7 Style", "BBMgr_MTK_LDV", &BBMgr_MTK_LDV::Construct)

namespace {

// Stands for an unused partition start, an absent FS start block, no U-Image index and, in
// FMD5MapBlocks, a table search without a hit.
constexpr u32 kNotUsed = 0xFFFFFFFFu;
// Must agree with the shift by 8 that derives m_region_num from the physical block count in
// ReadOptions.
constexpr u32 kRegionBlocks = 256;
// Added to the bad-block count of a region before it goes into the region header, so a region with
// 3 bad blocks stores 15.
constexpr u32 kHeaderBias = 12;
// Size of the ex-header record. It is a multiple of 4 because MakeBootHeaderPage XORs it word by
// word, 32 words in all.
constexpr u32 kExBytes = 128;
constexpr u32 kMaxRegions = 255;  // a region number is one byte of a record
// Blocks left free in front of partition 3. FMD5MapBlocks skips as many table entries,
// FMD4MapBlocks shifts the skip index by as many.
constexpr u32 kFreeBeforePart3 = 5;

// Bits of a partition's "Attribute" option. This one gives the partition a generated code block
// table in its first block as well as the "ENFB" tag.
constexpr u32 kAttrMapped = 0x01;
constexpr u32 kAttrReserved = 0x02;
constexpr u32 kAttrFs = 0x04;
// The partition's block value is also written at byte 8 of the list page.
constexpr u32 kAttrListAt8 = 0x08;
constexpr u32 kAttrUImage = 0x10;
// Keeps page 0 of the partition's first block as in the image and starts the block table on page
// 1. Read for format 1 alone.
constexpr u32 kAttrTableFromPage1 = 0x20;
constexpr u32 kAttrBImage = 0x80;

// The mapped bit wins when both bits are set; a null result means a row without a tag.
const char* TagOf(u32 attribute) {
    if (attribute & kAttrMapped) return "ENFB";
    if (attribute & kAttrReserved) return "RESB";
    return nullptr;
}

}  // namespace

BBMgr_MTK_LDV::BBMgr_MTK_LDV(BBMGR_CTOR_PARAMS) : BBMgr_MTK_LDV(BBMGR_CTOR_ARGS, "BBMgr_MTK_LDV", false) {}

// Shared by the public constructor and by schemes that pass their own name. m_FS_Start_L begins at
// the chip's block count, which puts the whole chip into the code area until an FS start is read.
BBMgr_MTK_LDV::BBMgr_MTK_LDV(BBMGR_CTOR_PARAMS, const char* name, bool quiet)
    : BBMgr_MTK_Family(BBMGR_CTOR_ARGS),
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionAttribute{},
      m_dwPartitionMaxblocks{},
      m_ECCVer(0),
      m_FMDVer(0),
      m_Feature(0),
      m_num_code_partitions(0),
      m_num_fs_partitions(0),
      m_map_table_offset(0),
      m_max_partitions(0),
      m_dwTableIndex{nullptr, nullptr, nullptr, nullptr},
      m_pattern_data(nullptr),
      m_ex_header_data{nullptr, nullptr, nullptr, nullptr},
      m_FS_Start_L(dev_blocks),
      m_FS_Start_P(0),
      m_FS_Phys_Num(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_first_blk(0),
      m_BadBlksInRegion{nullptr, nullptr, nullptr, nullptr},
      m_fs_present(0),
      m_ex_header0(0),
      m_ex_header1(0),
      m_ex_addr(0),
      m_remap_info{nullptr, nullptr, nullptr, nullptr},
      m_remap_cnt{0, 0, 0, 0},
      m_logical_remap_blk(nullptr),
      m_logical_remap_cnt(0),
      m_v306(false),
      m_UImage_idx(kNotUsed),
      m_name(name) {
    m_quiet = quiet;
    Trace("%s: ctor\n", m_name);
}

BBMgr_MTK_LDV::~BBMgr_MTK_LDV() {
    Trace("%s: dtor\n", m_name);
    HostBuffersRelease(m_flashapi_p, m_dwTableIndex);
    HostBuffersRelease(m_flashapi_p, m_remap_info);
    HostBufferRelease(m_flashapi_p, m_logical_remap_blk);
    HostBuffersRelease(m_flashapi_p, m_BadBlksInRegion);
    HostBufferRelease(m_flashapi_p, m_pattern_data);
    HostBuffersRelease(m_flashapi_p, m_ex_header_data);
}

// ---- options and selection ----

void BBMgr_MTK_LDV::Initialize() {
    // The options must be read before the buffers are requested: Fdm5(), Format(), m_fs_present
    // and the map table offset decide which buffers exist and what goes into them.
    BadBlockMgr::Initialize();
    Trace("BBMgr_MTK_LDV: Initialize\n");
    if (!m_flashapi_p) return;
    ReadOptions();

    GetSocketBuffers(m_mainarea_sz_bytes == 2048, 4);
    m_layout.storeValue = !Fdm5();
    m_spare_ver2 = m_ECCVer == 2;
    // One u32 per chip block and socket: the position in the image's block table that supplied the
    // logical block. FMD5MapBlocks fills it and BlockValue reads it.
    if (Fdm5() && !HostBuffersGet(m_flashapi_p, m_dwTableIndex, m_dev_blocks * 4, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
        return;
    }
    if (!Fdm5() && m_fs_present) {
        // The pattern page: the image page that ends at the map table; bytes
        // before the image's start read erased.
        if (!HostBufferGet(m_flashapi_p, m_pattern_data, m_page_sz_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
            return;
        }
        std::memset(m_pattern_data, 0xFF, m_page_sz_bytes);
        // Counts the bytes of the page that would lie in front of the image. With a page of 2112
        // bytes and an offset of 2048, before is 64: the first 64 bytes stay 0xFF and image bytes
        // 0..2047 follow. Adding before ahead of the subtraction keeps the unsigned source offset
        // from wrapping, here 2048 + 64 - 2112 = 0.
        const u32 before = m_map_table_offset < m_page_sz_bytes ? m_page_sz_bytes - m_map_table_offset : 0;
        ImageBytes(u64(m_map_table_offset) + before - m_page_sz_bytes, m_pattern_data + before,
                   m_page_sz_bytes - before);
        Trace("Make m_pattern_data : %4X\n", m_map_table_offset);
    }
    SelectBlocks();
    if (Format() == 1) {
        // With m_v306 buffer 0 is a scratch area shared by the sockets while a page is made.
        // Otherwise each socket keeps its own finished record, filled in BadBlocksReadNotify.
        const u32 buffers = m_v306 ? 1 : MAX_SOCKET_NUM;
        for (u32 d = 0; d < buffers; ++d) {
            if (!HostBufferGet(m_flashapi_p, m_ex_header_data[d], kExBytes, m_v306 ? 0xFF : 0x00)) {
                BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
                return;
            }
            std::memset(m_ex_header_data[d], m_v306 ? 0xFF : 0x00, kExBytes);
        }
        // Needs the code partition count and attributes from ReadOptions, and sets m_UImage_idx
        // for the list and space pages.
        CheckSpecialImages();
    }
    Trace("end of BBMgr_MTK_LDV: Initialize\n");
}

void BBMgr_MTK_LDV::ReadOptions() {
    // Absent options read 0: members keep nothing of an earlier job.
    auto opt = [this](const char* name) {
        u32 v = 0;
        if (!m_flashapi_p->SpecialFeatureGet(name, &v)) v = 0;
        return v;
    };
    m_FMDVer = opt("FMD Version");
    m_ECCVer = opt("ECC Version");
    m_Feature = opt("Feature set");
    m_map_table_offset = opt("Map Table Offset");
    Trace("m_Feature = 0x%4X\n", m_Feature);
    Trace("FMD Version = 0x%4X\n", m_FMDVer);
    if (Format() == 0) {
        BBMGR_RAISE(ERR_GENERAL, "Image Error: Feature set names no format.");
        return;
    }

    m_fs_present = 0;
    m_FS_Start_L = m_dev_blocks;
    m_FS_Start_P = 0;
    m_FS_Phys_Num = 0;
    m_region_num = 0;
    m_logical_blk_num = 0;
    m_ex_header0 = m_ex_header1 = 0;
    m_ex_addr = 0;
    m_UImage_idx = kNotUsed;
    if (Format() == 1) {
        const u32 ex = opt("Ex-Header Block");
        m_ex_header0 = static_cast<u16>(ex);
        m_ex_header1 = static_cast<u16>(ex >> 16);
        m_ex_addr = opt("Ex-Header Addr");
        Trace("m_ex_header0 = 0x%4X\n", m_ex_header0);
        Trace("m_ex_header1 = 0x%4X\n", m_ex_header1);
        Trace("m_ex_addr = 0x%4X\n", m_ex_addr);
        if (u64(m_ex_addr) + kExBytes > u64(m_pages_per_blk) * m_mainarea_sz_bytes) {
            BBMGR_RAISE(ERR_GENERAL, "Ex-Header Addr exceeds the block.");
            return;
        }
    } else {
        const u32 fs = opt("FielSystem Start Block");
        if (fs != kNotUsed) {
            m_FS_Start_L = fs;
            m_fs_present = 1;
            m_logical_blk_num = ImageWord(m_map_table_offset, Swapped());
            m_FS_Start_P = opt("FielSystem Start Physical Block");
            m_FS_Phys_Num = opt("FileSystem Physical number of Blocks");
            m_region_num = m_FS_Phys_Num >> 8;
        }
    }

    m_max_partitions = opt("Max Partitions");
    if (m_max_partitions == 0) {
        BBMGR_RAISE(ERR_GENERAL, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (m_max_partitions > 16) {
        BBMGR_RAISE(ERR_GENERAL, "Image Error: Number of Partitions exceeds 16.");
        return;
    }
    // Format 1 without an FS partition keeps every partition as code.
    m_num_code_partitions = m_max_partitions;
    bool fsFound = false;
    for (u32 p = 0; p < m_max_partitions; ++p) {
        char name[48];
        std::snprintf(name, sizeof name, "MTK Partition %u Start", p);
        m_dwPartitionStartBlock[p] = opt(name);
        std::snprintf(name, sizeof name, "MTK Partition %u Size", p);
        m_dwPartitionSize[p] = opt(name);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", p);
        m_dwPartitionAttribute[p] = opt(name);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", p);
        m_dwPartitionMaxblocks[p] = opt(name);
        if (m_dwPartitionStartBlock[p] > m_dev_blocks && m_dwPartitionStartBlock[p] != kNotUsed) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Address exceeds device size.");
            return;
        }
        if (Format() == 1 && !fsFound && (m_dwPartitionAttribute[p] & kAttrFs)) {
            fsFound = true;
            m_num_code_partitions = p;
            m_fs_present = 1;
        }
        Trace("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", p, m_dwPartitionMaxblocks[p],
              m_dwPartitionAttribute[p] & kAttrMapped);
    }
    for (u32 p = m_max_partitions; p < 16; ++p) {
        m_dwPartitionStartBlock[p] = kNotUsed;
        m_dwPartitionSize[p] = m_dwPartitionAttribute[p] = m_dwPartitionMaxblocks[p] = 0;
    }
    m_first_blk = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = m_max_partitions - m_num_code_partitions;
    Trace("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", m_max_partitions,
          m_num_code_partitions, m_num_fs_partitions);

    if (m_fs_present && Format() == 1 && Fdm5()) m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
    CodePartitionsCheck(m_num_code_partitions, m_dwPartitionStartBlock, m_dwPartitionSize, m_FS_Start_L);
    // The ex-header pages are written on the two blocks as code blocks (a
    // block 0 writes none unless partition 0 holds it).
    for (const u32 b : {u32(m_ex_header0), u32(m_ex_header1)}) {
        if (Format() == 1 && b != 0 &&
            !InPartitions(b, 0, m_num_code_partitions, m_dwPartitionStartBlock, m_dwPartitionSize)) {
            BBMGR_RAISE(ERR_GENERAL, "Ex-Header Block is not in a code partition.");
            return;
        }
    }
    if (m_fs_present && !Fdm5() && Format() != 1) {
        // Every region needs its blocks on the chip, and the data blocks and
        // region headers must lie below the blocks the engine walks.
        const u64 lastRegion = m_region_num ? u64(m_FS_Start_P) + u64(kRegionBlocks) * (m_region_num - 1) : 0;
        const u64 programmed = u64(m_FS_Start_L) + m_logical_blk_num + m_region_num;
        if ((m_region_num && lastRegion >= m_dev_blocks) || programmed > NumBlocksProgGet()) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Address exceeds device size.");
            return;
        }
    }
}

// Checks the code partitions in front of the last one. A U-Image there is accepted if m_v306 is
// set and the last partition is a B-Image; its index is then kept so that the list and space pages
// can treat it apart. If several qualify, the last index stays. A B-Image in front is refused with
// m_v306 and ignored without it.
void BBMgr_MTK_LDV::CheckSpecialImages() {
    const u32 cp = m_num_code_partitions;
    if (cp < 2) return;
    const bool lastIsB = (m_dwPartitionAttribute[cp - 1] & kAttrBImage) != 0;
    for (u32 j = 0; j + 1 < cp; ++j) {
        const u32 a = m_dwPartitionAttribute[j];
        if (m_v306 && (a & kAttrBImage)) {
            BBMGR_RAISE(ERR_GENERAL, "B-Image is not the last code image");
            return;
        }
        if (a & kAttrUImage) {
            if (m_v306 && lastIsB) {
                m_UImage_idx = j;
                continue;
            }
            BBMGR_RAISE(ERR_GENERAL, "U-Image is not the last code image");
            return;
        }
    }
}

// Commits the selection between steps unless m_v306 is set. The direct SectorSelectUpdate calls in
// SelectBlocks and MakeFSData are made in either case.
void BBMgr_MTK_LDV::EarlyUpdate() {
    if (!m_v306) m_flashapi_p->SectorSelectUpdate();
}

void BBMgr_MTK_LDV::SelectBlocks() {
    const u32 start0 = m_first_blk < m_dev_blocks ? m_first_blk : m_dev_blocks;
    for (u32 b = 0; b < start0; ++b) {
        Trace("header_blk = %d does not programmed\n", b);
        m_flashapi_p->SectorSelectSet(1, b, false);
    }
    EarlyUpdate();

    if (m_fs_present) {
        if (Fdm5()) {
            Trace("Make MakeFSData\n");
            MakeFSData();
        } else if (Format() != 1) {
            const u32 headers = m_FS_Start_L + m_logical_blk_num;
            for (u32 k = 0; k < m_region_num; ++k) {
                Trace("pattern block %d programmed\n", headers + k);
                m_flashapi_p->SectorSelectSet(1, headers + k, true);
            }
            EarlyUpdate();
            for (u32 b = headers + m_region_num; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
            EarlyUpdate();
        }
        Trace("Make m_dwReMapIndex\n");
        if (Fdm5()) {
            HostBuffersRelease(m_flashapi_p, m_remap_info);
            const u32 records = m_blk_bad_max ? m_blk_bad_max : 1;
            if (!HostBuffersGet(m_flashapi_p, m_remap_info, records * u32(sizeof(RemapInfo)), 0xFF)) {
                BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
                return;
            }
        } else if (Format() != 1) {
            HostBuffersRelease(m_flashapi_p, m_BadBlksInRegion);
            if (m_region_num && !HostBuffersGet(m_flashapi_p, m_BadBlksInRegion, m_region_num * 4, 0x00)) {
                BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
                return;
            }
        }
    }

    const u32 cp = m_num_code_partitions;
    for (u32 i = 0; i < cp; ++i) {
        const u32 start = m_dwPartitionStartBlock[i];
        if (start < m_dev_blocks) {
            Trace("m_dwPartitionStartBlock %d programmed\n", start);
            m_flashapi_p->SectorSelectSet(1, start, true);
        }
        const u64 end = u64(start) + m_dwPartitionSize[i];
        // The gap runs up to the next partition in use (one not used, Start
        // all ones, has no blocks) and never into the FS area.
        u64 next = m_FS_Start_L;
        for (u32 k = i + 1; k < cp && next == m_FS_Start_L; ++k) {
            if (m_dwPartitionStartBlock[k] < m_FS_Start_L) next = m_dwPartitionStartBlock[k];
        }
        if (end < next && end < m_dev_blocks) Trace("part_end = %d ~ next_st = %d does not programmed\n",
                                                    static_cast<unsigned>(end), static_cast<unsigned>(next));
        for (u64 b = end; b < next && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
        m_flashapi_p->SectorSelectUpdate();
    }
    if (m_v306) m_flashapi_p->SectorSelectUpdate();
}

// ---- FDM 5 regions ----

BBMgr_MTK_LDV::RegionDesc BBMgr_MTK_LDV::ReadRegion(u64 blockOfDesc) {
    // Decodes the 48-byte descriptor at the start of a block. r.at is an offset into the raw
    // image, so it counts spare bytes too, and RegionEntry builds on it. Swapped images have their
    // byte pairs exchanged before the little-endian words are read.
    RegionDesc r{};
    r.at = blockOfDesc * m_pages_per_blk * m_page_sz_bytes;
    u8 b[48];
    ImageBytes(r.at, b, sizeof b);
    if (Swapped()) SwapPairs(b, sizeof b);
    r.R0 = Le32(b);
    r.GroupNum = Le32(b + 4);
    r.PhysicalBlkNum = Le32(b + 8);
    r.DataBlknum = Le32(b + 12);
    r.RvdBlkStartAddr = Le32(b + 20);
    r.RvdBlkStartLogAddr = Le32(b + 24);
    r.mapping_table_size = Le32(b + 28);
    return r;
}

// Entries follow the descriptor directly. An entry holds a physical block in its upper 24 bits and
// a group in the low byte: 0x0001F403 is block 500 in group 3.
u32 BBMgr_MTK_LDV::RegionEntry(const RegionDesc& r, u32 i) { return ImageWord(r.at + 48 + 4 * u64(i), Swapped()); }

// Walks the FS regions and calls f with disk, disk start, offset in the disk, descriptor and
// region number; f returning false ends the whole walk. A region spans R0 leading blocks, one
// mapping table block and DataBlknum data blocks. With R0 = 2 and 240 data blocks the table is at
// offset 2, the data starts at 3 and the next region lies 243 further on. The step is at least 1,
// so a descriptor of zeros cannot stall the loop. Region numbers run on across disks.
template <class F>
void BBMgr_MTK_LDV::ForEachRegion(F f) {
    u32 region = 0;
    // In format 1 each FS partition is a disk of its own; otherwise the FS area is a single disk
    // of m_logical_blk_num blocks.
    const u32 disks = Format() == 1 ? m_num_fs_partitions : 1;
    Trace("disk_loop = %d\n", disks);
    for (u32 k = 0; k < disks; ++k) {
        u32 start = m_FS_Start_L;
        u32 blocks = m_logical_blk_num;
        if (Format() == 1) {
            start = m_dwPartitionStartBlock[m_num_code_partitions + k];
            blocks = m_dwPartitionSize[m_num_code_partitions + k];
        }
        if (start >= m_dev_blocks) continue;
        Trace("disk_start = %d, disk_num_blks = %d, \n", start, blocks);
        u64 idx = 0;
        while (idx < blocks && start + idx < m_dev_blocks) {
            if (region >= kMaxRegions) {
                BBMGR_RAISE(ERR_GENERAL, "Image Error: more than 255 FS regions.");
                return;
            }
            const RegionDesc r = ReadRegion(start + idx);
            if (!f(k, start, idx, r, region)) return;
            idx += u64(r.R0) + r.DataBlknum + 1;
            ++region;
        }
    }
}

void BBMgr_MTK_LDV::MakeFSData() {
    Trace("BBMgr_MTK_LDV: MakeFSData\n");
    m_region_num = 0;
    std::vector<u8> inRegion(m_dev_blocks, 0);
    ForEachRegion([this, &inRegion](u32, u32 start, u64 idx, const RegionDesc& r, u32) {
        for (u64 b = start + idx; b < start + idx + r.R0 && b < m_dev_blocks; ++b) {
            m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
        }
        EarlyUpdate();
        const u64 mt = start + idx + r.R0;
        if (mt < m_dev_blocks) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(mt), true);
        m_flashapi_p->SectorSelectUpdate();
        for (u64 b = start + idx; b <= mt + r.DataBlknum && b < m_dev_blocks; ++b) inRegion[b] = 1;
        ++m_region_num;
        Trace("logical_blk_idx = %d \n", static_cast<unsigned>(idx + r.R0 + r.DataBlknum + 1));
        return true;
    });
    Trace("m_region_num = %d \n", m_region_num);
    // Blocks of the FS area that no region holds (behind a disk's last
    // region, between disks) have no physical block: selected, they would
    // all go to the chip's last block.
    for (u32 b = m_FS_Start_L; b < m_dev_blocks; ++b) {
        if (!inRegion[b] && !InPartitions(b, 0, m_num_code_partitions, m_dwPartitionStartBlock, m_dwPartitionSize)) {
            m_flashapi_p->SectorSelectSet(1, b, false);
        }
    }
    EarlyUpdate();
    if (m_logical_remap_blk && m_logical_remap_cnt != m_region_num) {
        HostBufferRelease(m_flashapi_p, m_logical_remap_blk);
        m_logical_remap_cnt = 0;
    }
    if (m_region_num == 0) return;
    if (!HostBufferGet(m_flashapi_p, m_logical_remap_blk, m_region_num * u32(sizeof(LogicalRemapBlk)), 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK block maps Failed.");
        return;
    }
    m_logical_remap_cnt = m_region_num;
    std::memset(m_logical_remap_blk, 0xFF, m_region_num * sizeof(LogicalRemapBlk));
    ForEachRegion([this](u32, u32 start, u64 idx, const RegionDesc& r, u32 region) {
        if (region >= m_logical_remap_cnt) return false;
        const u64 mt = start + idx + r.R0;
        m_logical_remap_blk[region].log_blk_num = mt < kNotUsed ? static_cast<u32>(mt) : kNotUsed;
        m_logical_remap_blk[region].mapping_table_size = r.mapping_table_size;
        Trace("region_num = %d \n", region);
        Trace("m_logical_remap_blk[%d].log_blk_num = %d \n", region, m_logical_remap_blk[region].log_blk_num);
        Trace("m_logical_remap_blk[%d].mapping_table_size = %d \n", region, r.mapping_table_size);
        return true;
    });
}

// Reads entry j of the block table, which starts 4 bytes behind the count word, and returns false
// if the image has no such word. With 2048 main and 64 spare bytes and a table offset of 0, entry
// 511 has position 2048; one full page precedes it, so it is read at 2112, the start of the second
// page.
bool BBMgr_MTK_LDV::GetBlkDataInFile(u32 j, u32& word) {
    // Positions count main-area bytes; the image also holds each page's spare.
    const u64 pos = u64(m_map_table_offset) + 4 + 4 * u64(j);
    const u64 at = pos + (pos / m_mainarea_sz_bytes) * m_spare_sz_bytes;
    return ImageWordGet(at, Swapped(), word);
}

// Takes a 64-bit block so that Start + Size - 1 of an empty partition at block 0 wraps to a huge
// number and reads as unmapped instead of indexing the array.
u32 BBMgr_MTK_LDV::TableIndexOf(u32 d, u64 logical) const {
    if (!m_dwTableIndex[d] || logical >= m_dev_blocks) return kUnmapped;
    return m_dwTableIndex[d][logical];
}

// The number written into most generated tables: with Fdm5() the block's position in the image's
// block table, otherwise its physical block. Partition 0 is given no table position, so for Fdm5()
// its blocks must be read through MapOf.
u32 BBMgr_MTK_LDV::BlockValue(u32 d, u64 logical) const {
    return Fdm5() ? TableIndexOf(d, logical) : MapOf(d, logical);
}

int BBMgr_MTK_LDV::FMD5MapBlocks() {
    Trace("BBMgr_MTK_LDV: FMD5MapBlocks\n");
    const u16 active = ActiveDUTMaskGet();
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const bool isActive = (active >> d) & 1u;
        const u32 s = SocketNumChange(d + 1);
        char msg[120];
        auto fail = [&]() {
            if (isActive && !FailSocket(d, msg)) result = 1;
        };
        MapClear(d);
        if (!m_dwTableIndex[d]) continue;
        std::memset(m_dwTableIndex[d], 0xFF, u64(m_dev_blocks) * 4);

        const u32 start0 = m_dwPartitionStartBlock[0];
        const u64 end0 = u64(start0) + m_dwPartitionSize[0];
        for (u64 L = start0; L < end0 && L < m_dev_blocks; ++L) {
            MapSet(d, L, SkipFrom(d, L - start0, 0));
            Trace("m_dwBlockMap[%d][%d] = %d \n", d, static_cast<unsigned>(L), MapOf(d, L));
        }
        // The table continues after the entry of partition 0's last block;
        // the search is bounded by the chip's blocks and the image's end.
        const u32 last0 = MapOf(d, end0 - 1);
        u32 t = kNotUsed;
        u32 word = 0;
        for (u32 j = 0; j < m_dev_blocks && GetBlkDataInFile(j, word); ++j) {
            if (word == last0) {
                t = j + 1;
                break;
            }
        }
        if (t == kNotUsed) {
            std::snprintf(msg, sizeof msg, "Block %u is not in the block table, on DUT%u \n", last0, s);
            fail();
            continue;
        }
        Trace("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", t, m_dwPartitionStartBlock[1],
              m_FS_Start_L);
        for (u32 p = 1; p < m_num_code_partitions; ++p) {
            const u32 q = p - 1;
            if (p >= 2 && m_dwPartitionMaxblocks[q]) t = TableIndexOf(d, m_dwPartitionStartBlock[q]) + m_dwPartitionMaxblocks[q];
            if (u64(m_dwPartitionStartBlock[3]) == u64(m_dwPartitionStartBlock[q]) + m_dwPartitionSize[q]) {
                t += kFreeBeforePart3;
            }
            const u32 start = m_dwPartitionStartBlock[p];
            for (u64 L = start; L < u64(start) + m_dwPartitionSize[p] && L < m_dev_blocks; ++L) {
                u32 w = 0;
                for (;;) {
                    if (!GetBlkDataInFile(t, w)) {
                        BBMGR_RAISE(ERR_GENERAL, "Image Error: data beyond the end of the image.");
                        return 1;
                    }
                    if (!IsListedBad(d, w)) break;
                    ++t;
                }
                MapSet(d, L, w);
                m_dwTableIndex[d][L] = t;
                ++t;
            }
        }
        if (!m_fs_present || !m_remap_info[d]) continue;

        const u32 records = m_blk_bad_max ? m_blk_bad_max : 1;
        std::memset(m_remap_info[d], 0xFF, records * sizeof(RemapInfo));
        m_remap_cnt[d] = 0;
        bool failed = false;
        ForEachRegion([&](u32 disk, u32 start, u64 idx, const RegionDesc& r, u32 region) {
            Trace("Region.GroupNum = %d\n", r.GroupNum);
            Trace("PhysicalBlkNum = %d, DataBlknum = %d\n", r.PhysicalBlkNum, r.DataBlknum);
            Trace("RvdBlkStartLogAddr = %d, RvdBlkStartAddr = %d\n", r.RvdBlkStartLogAddr, r.RvdBlkStartAddr);
            Trace("Region.DataBlknum = %d\n", r.DataBlknum);
            u32 next[256];
            for (u32& n : next) n = r.RvdBlkStartAddr;
            const u64 mt = start + idx + r.R0;
            for (u32 i = 0; i < r.DataBlknum && mt + 1 + i < m_dev_blocks; ++i) {
                const u32 e = RegionEntry(r, i);
                u32 phys = e >> 8;
                const u32 g = e & 0xFFu;
                while (IsListedBad(d, phys)) {
                    // A region without groups has no reserve to replace from.
                    u32 k = next[g];
                    while (k < r.PhysicalBlkNum && (RegionEntry(r, k) & 0xFFu) != g) ++k;
                    if (r.GroupNum == 0 || k >= r.PhysicalBlkNum || m_remap_cnt[d] >= records) {
                        std::snprintf(msg, sizeof msg,
                                      "Found too many bad blocks on DUT%u, Can not replace FS data block \n", s);
                        failed = true;
                        return false;
                    }
                    next[g] = k;
                    phys = RegionEntry(r, k) >> 8;
                    const u32 ordinal = k / r.GroupNum;
                    m_remap_info[d][m_remap_cnt[d]++] = RemapInfo{static_cast<u8>(region), static_cast<u16>(i),
                                                                  static_cast<u8>(g), static_cast<u16>(ordinal + 1),
                                                                  static_cast<u16>(ordinal)};
                    ++next[g];
                }
                MapSet(d, mt + 1 + i, phys);
                if (i == 0 && disk == 0 && m_FS_Start_P > phys) {
                    std::snprintf(msg, sizeof msg, "FS Image start after %u, on DUT%u, currently %u \n", m_FS_Start_P, s,
                                  phys);
                    failed = true;
                    return false;
                }
            }
            for (long long k = static_cast<long long>(r.PhysicalBlkNum) - 1;; --k) {
                Trace("remap_idx = %lld  RvdBlkIdx[0]  = %d \n", k, next[0]);
                if (static_cast<long long>(next[0]) >= k) {
                    std::snprintf(msg, sizeof msg,
                                  "Found too many bad blocks on DUT%u, Can not allocate FS remap block \n", s);
                    failed = true;
                    return false;
                }
                const u32 e = RegionEntry(r, static_cast<u32>(k));
                if (IsListedBad(d, e >> 8) || (e & 0xFFu) != 0) continue;
                MapSet(d, mt, e >> 8);
                Trace("physical_blk = %d  \n", e >> 8);
                Trace("FS map block : m_dwBlockMap[%d][%d] = %d  \n", d, static_cast<unsigned>(mt), e >> 8);
                break;
            }
            return true;
        });
        if (failed) fail();
    }
    return result;
}

// Patches one page of a region's mapping table for one socket. The table has a u16 per data block,
// and its last 16 bytes hold the next free position per group. Index 1500 lies at byte 3000, which
// with 2048-byte pages is offset 952 of page 1. Fields outside this page are skipped, and blocks
// without a record keep the image's value.
void BBMgr_MTK_LDV::MakeMappingTablePage(u8* page, int dut, int pageNum, u8 region) {
    if (dut < 0 || dut >= MAX_SOCKET_NUM || !m_remap_info[dut] || region >= m_logical_remap_cnt) return;
    const u64 M = m_mainarea_sz_bytes;
    const u64 lo = u64(pageNum) * M;
    // Signed, so that a table shorter than 16 bytes gives a negative offset and its group
    // positions are not written. A size of 4096 gives 4080, which is offset 2032 of the second
    // 2048-byte page.
    const long long tail = static_cast<long long>(m_logical_remap_blk[region].mapping_table_size) - 16;
    for (u32 n = 0; n < m_remap_cnt[dut]; ++n) {
        const RemapInfo& rec = m_remap_info[dut][n];
        if (rec.region != region) continue;
        const u64 at = 2 * u64(rec.index);
        if (at >= lo && at + 2 <= lo + M) {
            Trace("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", dut, pageNum, rec.index,
                  rec.ordinal >> 8, rec.ordinal & 0xFF);
            PutLe16(page + (at - lo), rec.ordinal);
        }
        if (tail >= 0 && u64(tail) >= lo && u64(tail) < lo + M) {
            const u64 g = u64(tail) + 2 * u64(rec.group);
            if (g + 2 <= lo + M) PutLe16(page + (g - lo), rec.next);
        }
    }
}

// ---- FDM 4 maps ----

int BBMgr_MTK_LDV::FMD4MapBlocks() {
    Trace("BBMgr_MTK_LDV: FMD4MapBlocks\n");
    const u16 active = ActiveDUTMaskGet();
    const u32 cp = m_num_code_partitions < 16 ? m_num_code_partitions : 16;
    const u32* start = m_dwPartitionStartBlock;
    const u32 start0 = start[0];
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const bool isActive = (active >> d) & 1u;
        MapClear(d);
        auto skipRange = [&](u64 from, u64 to, u32 extra) {
            for (u64 L = from; L < to && L < m_dev_blocks; ++L) {
                if (L >= start0) MapSet(d, L, SkipFrom(d, L - start0 + extra, 0));
            }
        };
        if (Format() == 3) {
            skipRange(start0, m_FS_Start_L, 0);
        } else {
            const u32 first = Format() == 2 ? 2 : 4;
            u32 f = cp;
            for (u32 p = first; p < cp && f == cp; ++p) {
                if (m_dwPartitionMaxblocks[p]) f = p;
            }
            const u64 end = f < cp ? start[f] : m_FS_Start_L;
            if (Format() == 2) {
                skipRange(start0, end, 0);
            } else {
                const u64 s3 = cp > 3 && start[3] < end ? start[3] : end;
                skipRange(start0, s3, 0);
                skipRange(s3, end, kFreeBeforePart3);
            }
            PlaceSpanPartitions(d, f, cp, start, m_dwPartitionSize, m_dwPartitionMaxblocks);
        }
        if (!m_fs_present) continue;
        if (Format() == 1) {
            // FDM 4 has no FS layout of format 1: no socket can be served.
            // Format 1 gives no FS start block, so the start check below
            // would only name a start of 0 instead of the cause.
            if (isActive && !FailSocket(d, "Format 3 does not use FMD4x \n")) result = 1;
            continue;
        }
        // The last code block the job programs must lie below the FS start:
        // on it, it would share that block with region 0's header. (The gap
        // before the FS area is mapped but not programmed: it may reach
        // into the FS area.)
        if (!CodeBelowFsCheck(d, m_FS_Start_L, m_FS_Start_P)) {
            result = 1;
            continue;
        }
        if (!m_BadBlksInRegion[d]) continue;
        Trace("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", m_FS_Start_L, m_logical_blk_num,
              m_FS_Start_P);
        FsRegions fs;
        fs.physStart = m_FS_Start_P;
        fs.regions = m_region_num;
        fs.dataLogical = m_FS_Start_L;
        fs.dataCount = m_logical_blk_num;
        fs.headerLogical = m_FS_Start_L + m_logical_blk_num;
        fs.numbersAt = u64(m_map_table_offset) + 4;
        fs.swapNumbers = Swapped();
        fs.ldvTrace = true;
        if (!PlaceFsRegions(d, fs, m_BadBlksInRegion[d])) result = 1;
    }
    return result;
}

int BBMgr_MTK_LDV::BadBlocksReadNotify() {
    Trace("BBMgr_MTK_LDV: BadBlocksReadNotify\n");
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (m_fs_present && Format() != 1) result = FsAreaCheck(m_FS_Start_P, m_FS_Phys_Num, m_region_num, m_logical_blk_num);
    if (result != 0) return result;
    result = Fdm5() ? FMD5MapBlocks() : FMD4MapBlocks();
    if (result == 0) result = MapChecks();
    if (result != 0) return result;
    if (Format() == 1 && !m_v306) MakeExHeaderPage();
    return 0;
}

void BBMgr_MTK_LDV::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool unused = false;
        phys[d] = Translated(d, blk, unused);
        // Reported for the first socket alone, so that one unused block gives one line and not
        // four.
        if (unused && d == 0) Trace("unused %d blk has called\n", blk);
    }
}

// ---- ex-header data ----

void BBMgr_MTK_LDV::GetExtBlkData(u8* dst) {
    // Collects the 128 bytes from the image, in two pieces if they cross a page end, since the
    // spare area lies between the pages. With 2048-byte pages and address 4000 the record starts
    // in page 1 at offset 1952: 96 bytes come from there and 32 from the start of page 2.
    const u32 M = m_mainarea_sz_bytes;
    const u32 l = m_ex_addr / M;
    const u32 o = m_ex_addr - l * M;
    const u64 block = u64(m_ex_header0) * m_pages_per_blk * m_page_sz_bytes;
    const u32 head = M - o < kExBytes ? M - o : kExBytes;
    ImageBytes(block + u64(l) * m_page_sz_bytes + o, dst, head);
    if (head < kExBytes) ImageBytes(block + u64(l + 1) * m_page_sz_bytes, dst + head, kExBytes - head);
    if (Swapped()) SwapPairs(dst, kExBytes);
}

// Writes up to ten block values at 32..71 and the last block of partition 1 at 72. The list starts
// at logical block 0 if the record is in block 0, else at partition 1. With Start[1] = 4 and size
// 6 it covers blocks 4..9, and the four words left over keep what the caller's buffer held.
void BBMgr_MTK_LDV::MakeExHeaderPage(u8* data, int dut) {
    const u32 d = static_cast<u32>(dut);
    const u32 first = m_ex_header0 == 0 ? 0 : m_dwPartitionStartBlock[1];
    const u64 last = u64(m_dwPartitionStartBlock[1]) + m_dwPartitionSize[1] - 1;
    for (u32 i = 0; i < 10; ++i) {
        if (u64(first) + i <= last) PutLe32(data + 32 + 4 * i, BlockValue(d, u64(first) + i));
    }
    PutLe32(data + 72, BlockValue(d, last));
}

void BBMgr_MTK_LDV::MakeExHeaderPage() {
    // Starts again from the image bytes for every socket, so values from an earlier bad-block list
    // do not survive a second run.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_ex_header_data[d]) continue;
        GetExtBlkData(m_ex_header_data[d]);
        MakeExHeaderPage(m_ex_header_data[d], static_cast<int>(d));
    }
}

// ---- pages ----

void BBMgr_MTK_LDV::MakeBootHeaderPage(u8* page, int dut) {
    const u32 d = static_cast<u32>(dut);
    // In format 1 this becomes the XOR of the 32 words of the finished ex-header and is mixed into
    // the word at byte 24 of each record. It differs between sockets because the block values do.
    // MakeExHeaderPage must therefore have patched the record before the words are read.
    u32 x = 0;
    if (Format() == 1) {
        // A local copy keeps the shared scratch buffer of m_v306 out of this page; the record is
        // rebuilt from the image for each socket.
        u8 work[kExBytes];
        const u8* ex = m_ex_header_data[d];
        if (m_v306) {
            std::memset(work, 0xFF, sizeof work);
            GetExtBlkData(work);
            MakeExHeaderPage(work, dut);
            ex = work;
        }
        for (u32 i = 0; ex && i < kExBytes; i += 4) x ^= Le32(ex + i);
    }
    for (u32 r = 0; r < 8; ++r) {
        u8* rec = page + 64 * r;
        for (u32 j = 1; j <= 6; ++j) {
            const u64 L = u64(m_first_blk) + j;
            // Physical blocks are written here even with Fdm5(), as the blocks of partition 0 have
            // no table position. With m_first_blk = 0 and Start[1] = 4, slots 1..3 are filled and
            // slots 4..6 are 0.
            PutLe16(rec + 50 + 2 * (j - 1), L < m_dwPartitionStartBlock[1] ? MapOf(d, L) : 0);
        }
        if (Format() == 1) PutLe32(rec + 24, Le32(rec + 24) ^ x);
    }
}

void BBMgr_MTK_LDV::MakeListHeaderPage(u8* page, int) { WriteListHeader(page); }

void BBMgr_MTK_LDV::MakeListPage(u8* page, int dut) {
    const u32 d = static_cast<u32>(dut);
    const u32 cp = m_num_code_partitions;
    const u32 kFirst = Format() == 3 ? 1 : 2;
    u32 limit = cp;
    // Starts as the number of code partitions from kFirst on, then drops by one for a special last
    // partition and by one more for a U-Image in front. In format 1, 8 code partitions with both
    // leave 4. It is stored apart from the ten rows, so it can exceed them.
    u32 count = Format() == 3 ? cp - 1 : cp - 2;
    bool special = false;
    if (Format() == 1 && cp >= 1) {
        special = (m_dwPartitionAttribute[cp - 1] & (m_v306 ? kAttrBImage : kAttrUImage)) != 0;
        if (special) {
            limit = cp - 1;
            count = cp - 3;
        }
    }
    const bool uInFront = m_v306 && Format() == 1 && m_UImage_idx > 0 && m_UImage_idx < limit;
    if (uInFront) --count;
    ListRow rows[10];
    for (u32 n = 0; n < 10; ++n) {
        const u32 k = kFirst + n;
        const bool listed = k < limit;
        // In format 1 the first row is partition 2, which is listed with the value 0 instead of
        // its block.
        const u32 value = listed && !(Format() == 1 && n == 0) ? BlockValue(d, m_dwPartitionStartBlock[k]) : 0;
        rows[n] = ListRow{listed, value, TagOf(m_dwPartitionAttribute[k]), uInFront && k == m_UImage_idx};
    }
    WriteListPage(page, rows, count, 4);
    // Must follow WriteListPage so that the value at byte 8 is not overwritten. If several
    // partitions carry the attribute, the last one stays.
    for (u32 n = 0; n < 10; ++n) {
        const u32 k = kFirst + n;
        if (k < limit && !rows[n].keep && (m_dwPartitionAttribute[k] & kAttrListAt8)) {
            PutLe32(page + 8, BlockValue(d, m_dwPartitionStartBlock[k]));
        }
    }
}

// Writes first block, last block and end of span for each listed partition. A special last image
// leaves the rows and goes into the insert as a first and last pair: with m_v306 the B-Image at
// bytes 8..15 and a U-Image in front at 0..7, otherwise the U-Image at 0..7. Unused insert bytes
// are 0xFF.
void BBMgr_MTK_LDV::MakeSpacePage(u8* page, int dut) {
    const u32 d = static_cast<u32>(dut);
    const u32 cp = m_num_code_partitions;
    const u32* start = m_dwPartitionStartBlock;
    const u32 kFirst = Format() == 1 ? 3 : 2;
    u32 limit = cp;
    u32 count = Format() == 1 ? cp - 3 : cp - 2;
    u8 insert[16];
    std::memset(insert, 0xFF, sizeof insert);
    auto firstLast = [&](u32 p, u8* at) {
        PutLe32(at, BlockValue(d, start[p]));
        PutLe32(at + 4, BlockValue(d, u64(start[p]) + m_dwPartitionSize[p] - 1));
    };
    bool uInFront = false;
    if (Format() == 1 && cp >= 1) {
        const bool special = (m_dwPartitionAttribute[cp - 1] & (m_v306 ? kAttrBImage : kAttrUImage)) != 0;
        if (special) {
            limit = cp - 1;
            count = cp - 4;
            firstLast(cp - 1, insert + (m_v306 ? 8 : 0));
        }
        uInFront = m_v306 && m_UImage_idx > 0 && m_UImage_idx < limit;
        if (uInFront) {
            --count;
            firstLast(m_UImage_idx, insert);
        }
    }
    SpaceRow rows[14];
    for (u32 n = 0; n < 14; ++n) {
        const u32 k = kFirst + n;
        rows[n] = SpaceRow{false, 0, 0, 0};
        // Also guards the arrays: in format 1 the last row would be partition 16, and limit is at
        // most 16.
        if (k >= limit || (uInFront && k == m_UImage_idx)) continue;
        const u32 first = BlockValue(d, start[k]);
        const u32 last = BlockValue(d, u64(start[k]) + m_dwPartitionSize[k] - 1);
        // A partition with a maximum reserves its full span: first block 200 and maximum 30 end at
        // 229, wherever its last data block lies.
        const u32 span = m_dwPartitionMaxblocks[k] ? first + m_dwPartitionMaxblocks[k] - 1 : last;
        rows[n] = SpaceRow{true, first, last, span};
    }
    WriteSpacePage(page, rows, count, insert);
}

// Generates the block table in the first block of a mapped partition. The result is true as soon
// as blk is such a block, even when the page keeps its image content.
bool BBMgr_MTK_LDV::CodeTablePage(u32 blk, u32 page, const u8* image, DATA_MODE_E& mode, u8* data[4]) {
    const u32 from = Format() == 3 ? 2 : (Format() == 2 ? 3 : 4);
    for (u32 p = from; p < m_num_code_partitions && p < 16; ++p) {
        const u32 a = m_dwPartitionAttribute[p];
        if (m_dwPartitionStartBlock[p] != blk || !(a & kAttrMapped)) continue;
        const u32 n = m_mainarea_sz_bytes / 4;
        u64 lo = u64(page) * n;
        if (Format() == 1 && (a & kAttrTableFromPage1)) {
            if (page == 0) return true;
            // Page 0 belongs to the image here, so page 1 carries the entries that page 0 would
            // otherwise hold.
            lo = u64(page - 1) * n;
        }
        const u64 size = m_dwPartitionSize[p];
        if (lo > size) return true;
        // With 512 entries per page and a size of 700, page 0 takes 512 entries, page 1 takes 188,
        // and page 2 would begin at 1024 and is left alone. The rest of a partly filled page keeps
        // the image's bytes.
        const u32 count = lo + n < size ? n : static_cast<u32>(size - lo);
        GeneratePages(image, mode, data, Spare::Ordinary, Swapped(), [this, blk, lo, count](u32 d, u8* buf) {
            for (u32 i = 0; i < count; ++i) PutLe32(buf + 4 * i, BlockValue(d, u64(blk) + 1 + lo + i));
            return 0;
        });
        return true;
    }
    return false;
}

void BBMgr_MTK_LDV::ExHeaderPages(u32 page, const u8* image, DATA_MODE_E& mode, u8* data[4]) {
    const u32 M = m_mainarea_sz_bytes;
    const u32 l = m_ex_addr / M;
    const u32 o = m_ex_addr - l * M;
    const u32 head = M - o < kExBytes ? M - o : kExBytes;
    const u32 h = (m_ex_addr + kExBytes) / M;
    // With m_v306 the second page counts only if the record really crosses over. Otherwise h is
    // the page of the byte behind the record, so a record that ends exactly on a page end has the
    // following page generated as well, with no bytes copied into it.
    const bool carries = m_v306 ? page == l || (page == l + 1 && head < kExBytes) : page == l || page == h;
    if (!carries) return;
    if (m_v306) {
        // The image's own record of this block, patched where it lies.
        GeneratePages(image, mode, data, Spare::Ordinary, Swapped(), [this, page, l, o, head](u32 d, u8* buf) {
            // The record is split over two pages and patched in the scratch buffer, of which just
            // the half for this page is copied back. MakeExHeaderPage writes fixed offsets without
            // looking at the other bytes, so either half comes out right whichever page is asked
            // for first.
            u8* ex = m_ex_header_data[0];
            if (page == l) {
                if (head == kExBytes) {
                    MakeExHeaderPage(buf + o, static_cast<int>(d));
                } else if (ex) {
                    std::memcpy(ex, buf + o, head);
                    MakeExHeaderPage(ex, static_cast<int>(d));
                    std::memcpy(buf + o, ex, head);
                }
            } else if (ex) {
                std::memcpy(ex + head, buf, kExBytes - head);
                MakeExHeaderPage(ex, static_cast<int>(d));
                std::memcpy(buf, ex + head, kExBytes - head);
            }
            return 0;
        });
        return;
    }
    // The records were finished in BadBlocksReadNotify; here the part that falls on this page
    // replaces the image's bytes.
    GeneratePages(image, mode, data, Spare::Ordinary, Swapped(), [this, page, l, o, head](u32 d, u8* buf) {
        const u8* ex = m_ex_header_data[d];
        if (!ex) return 0;
        if (page == l) {
            std::memcpy(buf + o, ex, head);
        } else {
            std::memcpy(buf, ex + head, kExBytes - head);
        }
        return 0;
    });
}

// The base class supplies the image page, which serves as the template for the sockets' pages. The
// tests then run from the special to the general: boot header, ex-header blocks, list and space
// pages, code block tables, FS pages. A page that matches none goes out as the base class
// delivered it.
void BBMgr_MTK_LDV::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* image = data[0];
    if (!image || !m_page_buf[0]) return;
    const bool swap = Swapped();

    if (blk == m_first_blk && page == 0) {
        Trace("blk == 0 &&  page_num == 0\n");
        GeneratePages(image, mode, data, Spare::Ordinary, swap, [this](u32 d, u8* buf) {
            MakeBootHeaderPage(buf, static_cast<int>(d));
            return 0;
        });
        return;
    }
    if (blk < m_FS_Start_L) {
        const u32 f = Format();
        // Returns even for pages that do not carry the record, so an ex-header block gets neither
        // list pages nor a code block table.
        if (f == 1 && (blk == m_ex_header0 || blk == m_ex_header1)) {
            ExHeaderPages(page, image, mode, data);
            return;
        }
        const u32 records = f == 1 ? m_dwPartitionStartBlock[2] : m_dwPartitionStartBlock[1];
        if (f == 3 && blk == records && page == m_pages_per_blk - 1) {
            GeneratePages(image, mode, data, Spare::Ordinary, swap, [this](u32 d, u8* buf) {
                MakeListPage(buf, static_cast<int>(d));
                return 0;
            });
            return;
        }
        if (f != 3 && blk == records && page <= 2) {
            // Page 0 keeps a spare area of the image kind, unlike the two generated pages behind
            // it.
            const Spare kind = page == 0 ? Spare::Image : Spare::Ordinary;
            GeneratePages(image, mode, data, kind, swap, [this, page](u32 d, u8* buf) {
                if (page == 0) MakeListHeaderPage(buf, static_cast<int>(d));
                if (page == 1) MakeSpacePage(buf, static_cast<int>(d));
                if (page == 2) MakeListPage(buf, static_cast<int>(d));
                return 0;
            });
            return;
        }
        CodeTablePage(blk, page, image, mode, data);
        return;
    }
    if (!m_fs_present) return;
    if (Fdm5()) {
        for (u32 r = 0; r < m_logical_remap_cnt; ++r) {
            const LogicalRemapBlk& rb = m_logical_remap_blk[r];
            if (rb.log_blk_num != blk) continue;
            // Pages behind the end of the mapping table stay as in the image: a size of 4096 with
            // 2048-byte pages leaves pages 0 and 1 to be patched.
            if (u64(page) * m_mainarea_sz_bytes >= rb.mapping_table_size) return;
            Trace("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", blk, page, r);
            GeneratePages(image, mode, data, Spare::Table, swap, [this, page, r](u32 d, u8* buf) {
                MakeMappingTablePage(buf, static_cast<int>(d), static_cast<int>(page), static_cast<u8>(r));
                return 0;
            });
            return;
        }
        return;
    }
    const u32 headers = m_FS_Start_L + m_logical_blk_num;
    // Of a region header block just page 0 is generated. Testing blk against headers first keeps
    // the unsigned difference from wrapping.
    if (Format() == 1 || page != 0 || blk < headers || blk - headers >= m_region_num || !m_pattern_data) return;
    const u32 region = blk - headers;
    // The template is the stored pattern page and not the image page of this block. The biased
    // count goes in at two offsets and is also handed back to GeneratePages; a socket without
    // counts gets the bare 12.
    GeneratePages(m_pattern_data, mode, data, Spare::Table, swap, [this, region](u32 d, u8* buf) {
        const u32 v = (m_BadBlksInRegion[d] ? m_BadBlksInRegion[d][region] : 0) + kHeaderBias;
        PutLe32(buf + 64, v);
        PutLe32(buf + 320, v);
        return static_cast<int>(v);
    });
}
