// Yorrel handset layout: three fixed partitions, each skipping its listed
// bad blocks, and a system block in pages 0..7 of block 0 per socket.
//
//   partition  physical      logical mapped
//   0          0..383        0 .. boot size - 1
//   1          384..1023     384 .. 384 + data 1 size - 1
//   2          1024..        1024 .. NumBlocksProgGet() - 1
//   (the unused tails of partitions 0 and 1 map nowhere and are deselected)
//
// System block as composed, 8 pages of 2,048 bytes, u32 little-endian, FF
// where nothing is said:
//   0x0000  "OKNFS_SYS_FAT_100S\0"       0x3E00  the same again
//   0x0200  3, 13, 11
//   0x0210, 0x02B4, 0x0358  partition records {0x00010001, start, length}
//           in sixteenths of a block: {16, 0x17F0}, {0x1800, 0x2800},
//           {0x4000, 0x4000}
//   0x0A00 + 0x800 k  list k of partition k: "OKNFS1S0", u32 count, from +12
//           the skipped bad blocks x 16 (507 at most); "OKNFS1S0" at +0x7F8
//
// As programmed, page p is four 528-byte sectors; sector s holds composed
// bytes 2048p + 512s .. + 511, then FF x 8 (pages 0 and 1: sector 0's bytes
// 512..515 carry composed page bytes 2000..2003, which sector 3 leaves FF);
// bytes 0..519 stored with every group of four reversed, bytes 520..527 the
// sector's Reed-Solomon code:
//
//   GF(2^10), x^10 + x^3 + 1, alpha = 2 (BinaryGaloisField)
//   g(x) = (x - alpha^0) ... (x - alpha^5)
//        = x^6 + a^966 x^5 + a^303 x^4 + a^603 x^3 + a^308 x^2 + a^976 x + a^15
//   message  the 520 stored bytes, first byte the highest power; a byte
//            is the symbol with its bit i at symbol bit 9 - i (bits 1, 0
//            zero)
//   parity   R0..R5 = message x^6 mod g(x), R0 the coefficient of x^5,
//            sent most significant bit first as 0000, then bits 0..9 of R0,
//            bits 0..9 of R1, ... R5 (64 bits, bytes 520..527)
#include <cstdio>
#include <cstring>
#include <string>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "ecc/BinaryGaloisField.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_YorrelW7K_Skip : public BadBlockMgr {
public:
    BBMgr_YorrelW7K_Skip(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_data1_start(0),
          m_data2_start(0),
          m_data2_end(0),
          m_boot_dmss_blocks(0),
          m_data1_blocks(0),
          m_data2_blocks(0),
          m_blk_map_p{},
          m_sys_src_p{},
          m_sys_image_p{},
          m_cur_sys_p(nullptr) {}
    ~BBMgr_YorrelW7K_Skip() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_YorrelW7K_Skip)

    // Sizes, their limits, the maps and the selection; raises 552 for pages
    // other than 2,048 + 64 bytes, fewer than 8 pages or 1,024 blocks.
    void Initialize() override;
    // phys[d] = the map of DUT d; an unused logical block that the job
    // programs raises 553 for a socket still active (all ones otherwise).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Pages 0..7 of block 0: each socket's system block; any other page:
    // the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base's checks; when they leave a socket, the maps and system
    // blocks of all four DUTs.
    int BadBlocksReadNotify() override;

    // The system blocks and maps of all four DUTs; an active socket whose
    // map overflows a partition fails (1 when the host then has no socket
    // left).
    int BMPBufferGenerate();
    void init_system_block(int dut);
    void fill_w7k_system_parameters(int dut);
    // The DUT's map; the reason when a partition's bad blocks push it past
    // the partition's range or fill a list (its blocks from there stay
    // unmapped), else null.
    const char* MapBlocks(int dut);
    void gen_nand_system_block_image(int dut);
    // Appends blk to list part; false when the list has no room left.
    bool add_bad_block(int part, int blk);
    int getLogicalPartion(int blk) const;
    static u32 SwapEndian(u32 v);

    // The sector code: out[0..519] = in[0..519] with each group of four
    // reversed, out[520..527] its parity.
    void shm_gen_ecc520(const u8* in, u8* out);
    void ecc_gen_ecc(const u8* in, u8* out);
    static int adjust_bit(int* v);
    static void cal_ecc8bit_code(int* out8, const int* parity6);
    static int gimulti(int k, int b);

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;
    static const char m_nand_nfs_id[9];
    static const char m_OKNFS_SYS_VER[19];

private:
    void DumpPage(u32 d, const u8* page) const;

    u32 m_data1_start;
    u32 m_data2_start;
    u32 m_data2_end;
    u32 m_boot_dmss_blocks;
    u32 m_data1_blocks;
    u32 m_data2_blocks;
    u32* m_blk_map_p[MAX_SOCKET_NUM];
    u8* m_sys_src_p[MAX_SOCKET_NUM];
    u8* m_sys_image_p[MAX_SOCKET_NUM];
    u8* m_cur_sys_p;
};

const char* const BBMgr_YorrelW7K_Skip::m_sBootDMSSSize = "Yorrel_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_YorrelW7K_Skip::m_sData1Size = "Yorrel_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_YorrelW7K_Skip::m_sData2Size = "Yorrel_Skip: Data 2 Size (in blocks)";
const char BBMgr_YorrelW7K_Skip::m_nand_nfs_id[9] = "OKNFS1S0";
const char BBMgr_YorrelW7K_Skip::m_OKNFS_SYS_VER[19] = "OKNFS_SYS_FAT_100S";

BBMGR_REGISTER_SCHEME(0x76, "Yorrel Bad Block Management", "BBMgr_YorrelW7K_Skip", &BBMgr_YorrelW7K_Skip::Construct)

namespace {

constexpr u32 kUnmapped = 0xFFFFFFFFu;
constexpr u32 kSysPages = 8;
constexpr u32 kSrcPage = 2048;
constexpr u32 kImagePage = 2112;
constexpr u32 kSector = 528;
constexpr u32 kSrcBytes = kSysPages * kSrcPage;
constexpr u32 kImageBytes = kSysPages * kImagePage;
constexpr u32 kBootEnd = 384;
constexpr u32 kData1End = 1024;
constexpr u32 kData2Max = 1023;
constexpr u32 kListAt = 0x0A00;
constexpr u32 kListStride = 0x800;
constexpr u32 kListClose = 0x7F8;
constexpr u32 kListRoom = (kListClose - 12) / 4;
constexpr int kParity = 6;
// alpha exponents of g(x)'s coefficients of x^5 .. x^0.
constexpr int kGenLog[kParity] = {966, 303, 603, 308, 976, 15};

const BinaryGaloisField& Field() {
    static const BinaryGaloisField field;
    return field;
}

void PutLe32(u8* at, u32 v) {
    for (u32 i = 0; i < 4; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

BBMgr_YorrelW7K_Skip::~BBMgr_YorrelW7K_Skip() {
    dbgprintf("BBMgr_YorrelW7K_Skip: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_sys_src_p);
    HostBuffersRelease(m_flashapi_p, m_sys_image_p);
    HostBuffersRelease(m_flashapi_p, m_blk_map_p);
}

void BBMgr_YorrelW7K_Skip::Initialize() {
    if (!m_flashapi_p) {
        BBMGR_RAISE(ERR_GENERAL, "No host for the Yorrel scheme.");
        return;
    }
    // An absent size maps nothing of its partition.
    m_boot_dmss_blocks = m_data1_blocks = m_data2_blocks = 0;
    m_flashapi_p->SpecialFeatureGet(m_sBootDMSSSize, &m_boot_dmss_blocks);
    m_flashapi_p->SpecialFeatureGet(m_sData1Size, &m_data1_blocks);
    m_flashapi_p->SpecialFeatureGet(m_sData2Size, &m_data2_blocks);
    if (m_boot_dmss_blocks > kBootEnd) {
        BBMGR_RAISE(ERR_GENERAL, "Too many bytes in Boot and DMSS Code");
        return;
    }
    // The program pass ends at NumBlocksProgGet(): on a chip smaller than
    // the handset's, a partition 1 reaching beyond would leave image blocks
    // unprogrammed.
    if (m_data1_blocks > kData1End - kBootEnd || u64(kBootEnd) + m_data1_blocks > NumBlocksProgGet()) {
        BBMGR_RAISE(ERR_GENERAL, "Data 1 Size too large");
        return;
    }
    if (m_data2_blocks > kData2Max) {
        BBMGR_RAISE(ERR_GENERAL, "Data 2 Size too large");
        return;
    }
    // The system block is served as 2,112-byte pages and the maps of the
    // first two partitions run to block 1,023.
    if (m_page_sz_bytes != kImagePage || m_pages_per_blk < kSysPages || m_dev_blocks < kData1End) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Yorrel layout needs 2,048 + 64-byte pages, 8 pages and 1,024 blocks");
        return;
    }
    m_data1_start = kBootEnd;
    m_data2_start = kData1End;
    m_data2_end = 2047;
    if (!HostBuffersGet(m_flashapi_p, m_blk_map_p, 4 * m_dev_blocks, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of Yorrel block map failed.");
        return;
    }

    // Blocks past the device are not the host's to select.
    auto deselect = [&](u32 from, u32 to) {
        for (u32 b = from; b < to && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    };
    deselect(m_boot_dmss_blocks, kBootEnd);
    deselect(kBootEnd + m_data1_blocks, kData1End);
    deselect(kData1End + m_data2_blocks, m_data2_end);
    m_flashapi_p->SectorSelectSet(1, 0, true);
    m_flashapi_p->SectorSelectUpdate();

    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

u32 BBMgr_YorrelW7K_Skip::NumBlocksProgGet() {
    const u32 usable = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < usable ? m_image_blocks : usable;
}

void BBMgr_YorrelW7K_Skip::BlockNumTranslate(u32 blk, u32 phys[4]) {
    u32 unused = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_blk_map_p[d] || blk >= m_dev_blocks) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        phys[d] = m_blk_map_p[d][blk];
        if (phys[d] == kUnmapped) unused |= 1u << d;
    }
    // A socket failed for its bad blocks keeps an unmapped tail, and a read
    // walks the unused tails of the partitions too: all ones, which the
    // engine never addresses. Only a block the job programs must have one.
    if ((unused & LM_Phapi::ActiveDUTMaskGet()) && m_flashapi_p && m_flashapi_p->SectorSelectGet(1, blk)) {
        BBMGR_RAISE(ERR_GENERAL, "A bad block (unused) padding sector is being translated.");
    }
}

int BBMgr_YorrelW7K_Skip::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return BMPBufferGenerate();
}

int BBMgr_YorrelW7K_Skip::BMPBufferGenerate() {
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int d = 0; d < static_cast<int>(MAX_SOCKET_NUM); ++d) {
        init_system_block(d);
        fill_w7k_system_parameters(d);
        const char* overflow = MapBlocks(d);
        gen_nand_system_block_image(d);
        // A socket whose bad blocks push a partition past its range cannot
        // be served; the others go on.
        if (overflow && ((active >> d) & 1) && !FailSocket(static_cast<u32>(d), overflow)) return 1;
    }
    return 0;
}

void BBMgr_YorrelW7K_Skip::init_system_block(int dut) {
    if (!HostBufferGet(m_flashapi_p, m_sys_src_p[dut], kSrcBytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_sys_image_p[dut], kImageBytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of Yorrel system block failed.");
        return;
    }
    std::memset(m_sys_src_p[dut], 0xFF, kSrcBytes);
    std::memset(m_sys_image_p[dut], 0xFF, kImageBytes);
}

void BBMgr_YorrelW7K_Skip::fill_w7k_system_parameters(int dut) {
    m_cur_sys_p = m_sys_src_p[dut];
    u8* s = m_cur_sys_p;
    std::memcpy(s, m_OKNFS_SYS_VER, sizeof m_OKNFS_SYS_VER);
    std::memcpy(s + 0x3E00, m_OKNFS_SYS_VER, sizeof m_OKNFS_SYS_VER);
    PutLe32(s + 0x200, 3);
    PutLe32(s + 0x204, 13);
    PutLe32(s + 0x208, 11);
    static const u32 kRecords[3][3] = {
        {0x00010001u, 16, 0x17F0}, {0x00010001u, 0x1800, 0x2800}, {0x00010001u, 0x4000, 0x4000}};
    static const u32 kRecordAt[3] = {0x210, 0x2B4, 0x358};
    for (u32 r = 0; r < 3; ++r) {
        for (u32 i = 0; i < 3; ++i) PutLe32(s + kRecordAt[r] + 4 * i, kRecords[r][i]);
    }
    for (u32 k = 0; k < 3; ++k) {
        u8* list = s + kListAt + kListStride * k;
        std::memcpy(list, m_nand_nfs_id, 8);
        PutLe32(list + 8, 0);
        std::memcpy(list + kListClose, m_nand_nfs_id, 8);
    }
}

int BBMgr_YorrelW7K_Skip::getLogicalPartion(int blk) const {
    if (blk >= static_cast<int>(m_data2_start)) return 2;
    if (blk >= static_cast<int>(m_data1_start)) return 1;
    return 0;
}

bool BBMgr_YorrelW7K_Skip::add_bad_block(int part, int blk) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", part, blk);
    u8* list = m_cur_sys_p + kListAt + kListStride * static_cast<u32>(part);
    const u32 count = u32(list[8]) | u32(list[9]) << 8 | u32(list[10]) << 16 | u32(list[11]) << 24;
    if (count >= kListRoom) return false;
    PutLe32(list + 12 + 4 * count, static_cast<u32>(blk) * 16);
    PutLe32(list + 8, count + 1);
    return true;
}

const char* BBMgr_YorrelW7K_Skip::MapBlocks(int dut) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", dut);
    u32* map = m_blk_map_p[dut];
    const BadBlkTable* list = m_bad_blk_table[dut];
    if (!map || !list) return nullptr;
    const u32 cnt = ListedCount(dut);
    auto listed = [&](u32 b) {
        for (u32 i = 0; i < cnt; ++i) {
            if (list[i].bad_blk == b) return true;
        }
        return false;
    };
    for (u32 l = 0; l < m_dev_blocks; ++l) map[l] = kUnmapped;
    // Skips the listed blocks from p on, recording each in its partition's
    // list; false when the mapped block passes end or a list is full.
    bool listFull = false;
    auto mapRange = [&](u32 first, u32 count, u32 end) {
        u32 p = first;
        for (u32 l = first; l < first + count; ++l) {
            while (p < m_dev_blocks && listed(p)) {
                if (!add_bad_block(getLogicalPartion(static_cast<int>(p)), static_cast<int>(p))) {
                    listFull = true;
                    return false;
                }
                ++p;
            }
            if (p >= end) return false;
            map[l] = p++;
        }
        return true;
    };
    const char* const kListFull = "Too many bad blocks for a system block list.";
    if (!mapRange(0, m_boot_dmss_blocks, kBootEnd) || !mapRange(kBootEnd, m_data1_blocks, kData1End)) {
        return listFull ? kListFull : "Device Block in block map exceeds device FS start.";
    }
    const u32 prog = NumBlocksProgGet();
    if (prog > kData1End && !mapRange(kData1End, prog - kData1End, m_dev_blocks)) {
        return listFull ? kListFull : "Device Block in block map exceeds device size.";
    }
    return nullptr;
}

u32 BBMgr_YorrelW7K_Skip::SwapEndian(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void BBMgr_YorrelW7K_Skip::gen_nand_system_block_image(int dut) {
    const u8* src = m_sys_src_p[dut];
    u8* image = m_sys_image_p[dut];
    if (!src || !image) return;
    u8 page[kImagePage];
    for (u32 p = 0; p < kSysPages; ++p) {
        std::memset(page, 0xFF, sizeof page);
        for (u32 s = 0; s < 4; ++s) std::memcpy(page + kSector * s, src + kSrcPage * p + 512 * s, 512);
        if (p < 2) {
            std::memcpy(page + 512, src + kSrcPage * p + 2000, 4);
            std::memset(page + 3 * kSector + 464, 0xFF, 4);
        }
        for (u32 s = 0; s < 4; ++s) shm_gen_ecc520(page + kSector * s, image + kImagePage * p + kSector * s);
    }
}

// ---- the sector code ----

int BBMgr_YorrelW7K_Skip::gimulti(int k, int b) {
    if (b == 0) return 0;
    const BinaryGaloisField& f = Field();
    return static_cast<int>(f.AlphaFromIndex(static_cast<u32>(k) + f.Log(static_cast<u32>(b))));
}

int BBMgr_YorrelW7K_Skip::adjust_bit(int* v) {
    int out = 0;
    for (int i = 0; i < 8; ++i) {
        if ((*v >> i) & 1) out |= 1 << (9 - i);
    }
    *v = out;
    return out;
}

void BBMgr_YorrelW7K_Skip::cal_ecc8bit_code(int* out8, const int* parity6) {
    u64 bits = 0;
    for (int r = 0; r < kParity; ++r) {
        for (int i = 0; i < 10; ++i) bits = (bits << 1) | static_cast<u64>((parity6[r] >> i) & 1);
    }
    for (int b = 0; b < 8; ++b) out8[b] = static_cast<int>((bits >> (56 - 8 * b)) & 0xFF);
}

void BBMgr_YorrelW7K_Skip::ecc_gen_ecc(const u8* in, u8* out) {
    for (u32 j = 0; j < 130; ++j) {
        for (u32 k = 0; k < 4; ++k) out[4 * j + k] = in[4 * j + 3 - k];
    }
    int r[kParity] = {0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 520; ++i) {
        int c = out[i];
        adjust_bit(&c);
        const int f = c ^ r[0];
        for (int j = 0; j < kParity - 1; ++j) r[j] = r[j + 1] ^ gimulti(kGenLog[j], f);
        r[kParity - 1] = gimulti(kGenLog[kParity - 1], f);
    }
    int code[8];
    cal_ecc8bit_code(code, r);
    for (u32 b = 0; b < 8; ++b) out[520 + b] = static_cast<u8>(code[b]);
}

void BBMgr_YorrelW7K_Skip::shm_gen_ecc520(const u8* in, u8* out) { ecc_gen_ecc(in, out); }

// ---- pages ----

void BBMgr_YorrelW7K_Skip::DumpPage(u32 d, const u8* page) const {
    dbgprintf("\n\n\n SKT num = %d\n\n", static_cast<int>(d));
    for (u32 at = 0; at < kImagePage; at += 16) {
        std::string line;
        char part[16];
        std::snprintf(part, sizeof part, "\n%08X :", at);
        line += part;
        for (u32 i = at; i < at + 16; ++i) {
            std::snprintf(part, sizeof part, "%02X ", page[i]);
            line += part;
        }
        dbgprintf("%s", line.c_str());
    }
    dbgprintf("\n");
}

void BBMgr_YorrelW7K_Skip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", blk, page);
    mode = DATA_MODE_GANG;
    const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (offset >= u64(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes || blk > NumBlocksProgGet() ||
        page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || page >= kSysPages) return;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_sys_image_p[d]) return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        data[d] = m_sys_image_p[d] + kImagePage * page;
        DumpPage(d, data[d]);
    }
}
