// BBMgr_SAMSUNG_Pocketmory: images for the PocketMory file system, whose
// virtual flash layer (VFL) splits each bank of the chip into seven
// partitions (S, E, L = start, end, data length of partition n + 1, block
// numbers within a bank):
//
//   1  1:1, block 0 of the bank is its system block
//   2  table of contents: its first block goes onto the first good block
//   3  used in good pairs only (bank 0)
//   4  bad blocks replaced from partition 6
//   5  VFL context: one block, the first usable of up to four candidates
//   6  reserved (replacement) area
//   7  bad blocks replaced from partition 6; E[6] + 1 blocks make a bank
//
// One or two bits of partition 1's Option make two or four banks; 0x000F0000
// pairs the blocks of two planes (a = 2).
//
// VFL context record (one per socket and bank, 2,012 bytes, little-endian),
// written into page 0 of the bank's context block, the rest of the main area
// 00:
//
//   0     u32      bank
//   4     u16[65]  context blocks: S[6] / a + i for i < 10, then FFFF
//   134   u16      0
//   136   u32      FFFFFFFF
//   140   u32      index of the context candidate, (i + 3) mod 4
//   144   u16      bad blocks counted in partitions 4 to 7
//   146   u16 u16  0 0
//   150   u16      bad units (the count, halved rounded up when a = 2)
//   152   u16[800] replacement list, entry j for reserved block S[5] + j:
//                  FFFF when that block is bad, else the bad block of
//                  partitions 4 and 7 it replaces (in ascending order, over
//                  the good reserved blocks only), 0 when it is free
//   1752  u8[256]  one bit per 8 blocks, most significant first; 0 where one
//                  of the 8 is bad in partition 4 or 7
//   2008  u8[4]    per context candidate: 0 usable, 1 bad
//
// Page 126 of the system block carries the four candidate flags at main
// bytes 0..3. Both generated pages get the spare area of the target's
// driver, with a 7-byte BCH code C per 512 bytes (columns: 2 KiB / 4 KiB
// main areas; other sizes get bytes 0..3 only):
//
//   0..3          0..3      FF 00 FF FF
//   4..7          4..7      FF
//   8             8         FF (flag page) or 00 (context page)
//   9..15         9..23     FF
//   16+8j..22+8j  24+8j..   C(main sector j), then 00
//   48..54        88..94    C(spare 4..47 / 4..87, padded with FF to 512)
//   55            95        00
//   56..63        96..103   copy of 48..55 / 88..95
//                 104..127  FF
//
// C is the remainder of D(x) x^53 by g(x) = 0x3CF650C4FC8BFD: (x + 1) times
// the minimal polynomials of alpha, alpha^3, alpha^5, alpha^7 in GF(2^13)
// over x^13 + x^4 + x^3 + x + 1, a 4-bit-correcting BCH code with an overall
// parity bit. The data bits go in byte order, most significant first; the
// 53-bit remainder is stored the same way, left-aligned in 7 bytes.
//
// Image pages that are entirely FF (spare included) are not programmed. The
// reserved area (partition 6, [S[5], S[6]) of each bank) belongs to the VFL:
// its blocks hold the replacements or stay free for it, so the image's own
// blocks there are out of the job, and a Read gives them back erased.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "BadBlockMgr.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    BBMgr_SAMSUNG_Pocketmory(BBMGR_CTOR_PARAMS);
    ~BBMgr_SAMSUNG_Pocketmory() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SAMSUNG_Pocketmory)

    // The 28 partition options, the banks, the selection (pads and reserved
    // areas out, context blocks and system blocks in), the buffers. Raises
    // 553 for a missing option, an end past the device or past its bank, a
    // context partition of more than 8 blocks, pages too small for the
    // context record, or no memory.
    void Initialize() override;
    // phys[d] = the socket's map entry; a block that no bank maps (past the
    // banks' logical blocks) translates to itself, and its pages are
    // withheld. A block of a reserved area has no physical block (all ones):
    // no image block lies there. 40 for a block past the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blocks; }
    u32 NumBlocksReadGet() override { return m_image_blocks; }
    // Each bank's flag page and context page per socket; image pages that
    // are all FF come back null; every other page is the image's. A block
    // that no bank maps, or of a reserved area, gets no page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then a bad system block fails its socket; when no
    // fail report answered 0, the context records and the maps are built.
    // Nonzero only when the host has no socket left.
    int BadBlocksReadNotify() override;

    void MapBlocks();
    void MakeVFLCxtLs();
    // The spare area after the main area of page; type 0 = flag page, 1 =
    // context page.
    void MakeSpareData(u8* page, u8* spare, u8 type);
    // out[0..6] = C of data[0..n-1].
    static void enc_reg(int n, const u8* data, u8* out);
    // The 7 bytes of f(x) x^53 mod g(x), left-aligned, for feedback byte f.
    static void enc_mult(u8 f, u8* o0, u8* o1, u8* o2, u8* o3, u8* o4, u8* o5, u8* o6);
    // 1 when blk is not listed bad for DUT index dut, 0 when it is.
    u32 CheckInitialBad(u32 blk, u32 dut);

    static constexpr u32 kParts = 7;
    static constexpr u32 kCxtBytes = 2012;
    static constexpr u32 kFlagPage = 126;

private:
    u32 BankPhysBlocks() const { return m_dwTotBankNum ? m_dev_blocks / m_dwTotBankNum : 0; }
    u32 BankLogBlocks() const { return m_part_end[6] + 1; }
    // Stores P[bank log start + logical] = bank phys start + physical when
    // both lie inside the bank; options may name blocks past a partition.
    void MapSet(u32 d, u32 k, u64 logical, u64 physical);
    void FailDut(u32 d, const char* format);
    // True when logical block blk lies in a bank's reserved area.
    bool InReservedArea(u64 blk) const;
    void FillContextPage(u32 d, u32 k);
    void FillFlagPage(u32 d, u32 k);
    // Little-endian stores into the context record.
    static void PutLE16(u8* p, u32 v);
    static void PutLE32(u8* p, u32 v);

    u32 m_dwPad[kParts];
    u32* m_blk_map[MAX_SOCKET_NUM];
    u8* m_out_page[MAX_SOCKET_NUM];
    u8* m_blank_page;
    u32 m_part_start[kParts];
    u32 m_part_end[kParts];
    u32 m_part_length[kParts];
    u32 m_part_option[kParts];
    u8* m_vfl_cxt[MAX_SOCKET_NUM][4];
    u32 m_bank_phys_start[4];
    u32 m_bank_log_start[4];
    u32 m_dwTotBankNum;
    const char* m_start_names[kParts];
    const char* m_end_names[kParts];
    const char* m_length_names[kParts];
    const char* m_option_names[kParts];
};

BBMGR_REGISTER_SCHEME(0x6F, "Samsung PocketMory Filesystem", "BBMgr_SAM_PocketMory",
                      &BBMgr_SAMSUNG_Pocketmory::Construct)

namespace {

const char* const kStartNames[] = {"PocketMory 1 Start", "PocketMory 2 Start", "PocketMory 3 Start",
                                   "PocketMory 4 Start", "PocketMory 5 Start", "PocketMory 6 Start",
                                   "PocketMory 7 Start"};
const char* const kEndNames[] = {"PocketMory 1 End", "PocketMory 2 End", "PocketMory 3 End", "PocketMory 4 End",
                                 "PocketMory 5 End", "PocketMory 6 End", "PocketMory 7 End"};
const char* const kLengthNames[] = {"PocketMory 1 Length", "PocketMory 2 Length", "PocketMory 3 Length",
                                    "PocketMory 4 Length", "PocketMory 5 Length", "PocketMory 6 Length",
                                    "PocketMory 7 Length"};
const char* const kOptionNames[] = {"PocketMory 1 Option", "PocketMory 2 Option", "PocketMory 3 Option",
                                    "PocketMory 4 Option", "PocketMory 5 Option", "PocketMory 6 Option",
                                    "PocketMory 7 Option"};

// Record offsets.
constexpr u32 kCxtBank = 0;
constexpr u32 kCxtBlocks = 4;
constexpr u32 kCxtIndex = 140;
constexpr u32 kBadCnt = 144;
constexpr u32 kBadUnits = 150;
constexpr u32 kReplList = 152;
constexpr u32 kReplEntries = 800;
constexpr u32 kBitmap = 1752;
constexpr u32 kBitmapBytes = 256;
constexpr u32 kCxtFlags = 2008;

constexpr u32 kUnmapped = 0xFFFFFFFFu;

// g(x) without its x^53 term, and the remainder of f(x) x^53 for every
// feedback byte, as 53-bit values.
constexpr u64 kGenerator = 0x3CF650C4FC8BFDull;
constexpr u64 kMask53 = (u64(1) << 53) - 1;

struct FeedbackTable {
    u64 v[256];
};

constexpr FeedbackTable MakeFeedbackTable() {
    FeedbackTable t{};
    for (u32 f = 0; f < 256; ++f) {
        u64 r = 0;
        for (int k = 7; k >= 0; --k) {
            const u64 fb = ((r >> 52) & 1u) ^ ((f >> k) & 1u);
            r = (r << 1) & kMask53;
            if (fb) r ^= kGenerator & kMask53;
        }
        t.v[f] = r;
    }
    return t;
}

constexpr FeedbackTable kFeedback = MakeFeedbackTable();

u32 GetLE16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }

}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_dwPad{},
      m_blk_map{},
      m_out_page{},
      m_blank_page(nullptr),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_option{},
      m_vfl_cxt{},
      m_bank_phys_start{},
      m_bank_log_start{},
      m_dwTotBankNum(1),
      m_start_names{},
      m_end_names{},
      m_length_names{},
      m_option_names{} {
    for (u32 i = 0; i < kParts; ++i) {
        m_start_names[i] = kStartNames[i];
        m_end_names[i] = kEndNames[i];
        m_length_names[i] = kLengthNames[i];
        m_option_names[i] = kOptionNames[i];
    }
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_blk_map);
    for (auto& perDut : m_vfl_cxt) HostBuffersRelease(m_flashapi_p, perDut);
    for (u8*& p : m_out_page) {
        delete[] p;
        p = nullptr;
    }
    delete[] m_blank_page;
    m_blank_page = nullptr;
}

void BBMgr_SAMSUNG_Pocketmory::PutLE16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void BBMgr_SAMSUNG_Pocketmory::PutLE32(u8* p, u32 v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

u32 BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 blk, u32 dut) {
    if (dut >= MAX_SOCKET_NUM || !m_bad_blk_table[dut]) return 1;
    const u32 n = ListedCount(dut);
    for (u32 i = 0; i < n; ++i) {
        if (m_bad_blk_table[dut][i].bad_blk == blk) return 0;
    }
    return 1;
}

// ---- options, selection, buffers ----

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();

    for (u32 i = 0; i < kParts; ++i) {
        SFValueGetPrivate(m_start_names[i], &m_part_start[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_end_names[i], &m_part_end[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_length_names[i], &m_part_length[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_option_names[i], &m_part_option[i], static_cast<u16>(__LINE__), __FILE__);
        if (m_part_end[i] > m_dev_blocks && m_part_end[i] != 0xFFFFFFFFu) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
    }

    const u32 opt = m_part_option[0];
    m_dwTotBankNum = ((opt & 0x0F000000u) ? 2u : 1u) * ((opt & 0xF0000000u) ? 2u : 1u);
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));

    // The map has one entry per device block, so the logical banks must fit
    // into their physical ones; the context candidates have four flags.
    if (u64(m_part_end[6]) + 1 > BankPhysBlocks()) {
        BBMGR_RAISE(ERR_GENERAL, "PocketMory 7 End exceeds the size of a bank.");
        return;
    }
    if (m_part_start[5] < m_part_start[4] || m_part_start[5] - m_part_start[4] > 8) {
        BBMGR_RAISE(ERR_GENERAL, "PocketMory 5 must span 0 to 8 blocks.");
        return;
    }
    if (m_page_size * m_dev_word_size < kCxtBytes) {
        BBMGR_RAISE(ERR_GENERAL, "Page main area too small for the VFL context.");
        return;
    }

    for (u32 k = 0; k < 4; ++k) {
        const bool used = k < m_dwTotBankNum;
        m_bank_phys_start[k] = used ? k * BankPhysBlocks() : 0;
        m_bank_log_start[k] = used ? k * BankLogBlocks() : 0;
    }

    if (m_flashapi_p) {
        const u32* S = m_part_start;
        const u32* E = m_part_end;
        const u32* L = m_part_length;
        for (int p = kParts - 1; p >= 0; --p) {
            for (u32 k = 0; k < m_dwTotBankNum; ++k) {
                const u64 base = m_bank_log_start[k];
                u64 from = 0;
                u64 to = 0;  // exclusive
                if (p == 6) {
                    m_dwPad[p] = E[6] - (S[6] + L[6]) + 1;
                    from = base + u64(S[6]) + L[6];
                    to = base + u64(E[6]) + 1;
                } else {
                    const u64 prevEnd = p == 0 ? 0 : u64(S[p - 1]) + L[p - 1];
                    m_dwPad[p] = p == 0 ? S[0] : S[p] - (S[p - 1] + L[p - 1]);
                    to = base + S[p];
                    // A partition whose data runs into the next leaves no pad.
                    from = prevEnd <= S[p] ? base + prevEnd : to;
                }
                dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(k),
                          static_cast<int>(m_bank_log_start[k]), p, static_cast<int>(m_dwPad[p]));
                if (to > m_dev_blocks) to = m_dev_blocks;
                for (u64 b = from; b < to; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
                // The reserved area is the VFL's, whatever its Length says:
                // its blocks are handed out as replacements, and one
                // programmed from the image as well would hold two logical
                // blocks. (Partition 7's pad is its tail, so no pad covers
                // the gap after the reserved area's data.)
                if (p == 5) {
                    for (u64 b = base + S[5]; b < base + S[6] && b < m_dev_blocks; ++b)
                        m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
                }
                const u64 cxt = base + S[4];
                if (cxt < m_dev_blocks) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(cxt), true);
            }
            // Every bank's system block carries its flag page, so partition
            // 1's pad must not take it out (block 0 alone left the system
            // blocks of banks 1 to 3 unwritten).
            for (u32 k = 0; k < m_dwTotBankNum; ++k) {
                if (m_bank_log_start[k] < m_dev_blocks) m_flashapi_p->SectorSelectSet(1, m_bank_log_start[k], true);
            }
        }
        m_flashapi_p->SectorSelectUpdate();
    }

    bool ok = HostBuffersGet(m_flashapi_p, m_blk_map, m_dev_blocks * 4u, 0xFF);
    for (u32 d = 0; ok && d < MAX_SOCKET_NUM; ++d) {
        for (u32 k = 0; ok && k < m_dwTotBankNum; ++k) ok = HostBufferGet(m_flashapi_p, m_vfl_cxt[d][k], kCxtBytes, 0xFF);
        if (ok && !m_out_page[d]) {
            m_out_page[d] = new (std::nothrow) u8[m_page_sz_bytes];
            if (m_out_page[d]) std::memset(m_out_page[d], 0xFF, m_page_sz_bytes);
            ok = m_out_page[d] != nullptr;
        }
    }
    if (ok && !m_blank_page) {
        m_blank_page = new (std::nothrow) u8[m_page_sz_bytes];
        if (m_blank_page) std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
        ok = m_blank_page != nullptr;
    }
    if (!ok) BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
}

// ---- bad blocks and maps ----

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            const u32 sys = m_bank_phys_start[k];
            if (CheckInitialBad(sys, d)) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "System block is bad, %d bad block in socket %d \n", static_cast<int>(sys),
                          static_cast<int>(SocketNumChange(d + 1)));
            if (!FailSocket(d, msg)) result = 1;
        }
    }
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_SAMSUNG_Pocketmory::FailDut(u32 d, const char* format) {
    char msg[100];
    std::snprintf(msg, sizeof msg, format, static_cast<int>(SocketNumChange(d + 1)));
    FailSocket(d, msg);
}

void BBMgr_SAMSUNG_Pocketmory::MapSet(u32 d, u32 k, u64 logical, u64 physical) {
    if (logical >= BankLogBlocks() || physical >= BankPhysBlocks()) return;
    m_blk_map[d][m_bank_log_start[k] + logical] = static_cast<u32>(m_bank_phys_start[k] + physical);
}

void BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    const u32* S = m_part_start;
    const u32* E = m_part_end;
    const u32* L = m_part_length;

    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* P = m_blk_map[d];
        if (!P) continue;
        const u32 n = ListedCount(d);
        const BadBlkTable* list = m_bad_blk_table[d];
        auto bad = [&](u64 b) { return b > 0xFFFFFFFFu ? false : CheckInitialBad(static_cast<u32>(b), d) == 0; };

        for (u32 b = 0; b < m_dev_blocks; ++b) P[b] = kUnmapped;
        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            for (u32 j = 0; j < BankPhysBlocks(); ++j) P[m_bank_log_start[k] + j] = m_bank_phys_start[k] + j;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            if (InReservedArea(b)) P[b] = kUnmapped;
        }

        bool failed = false;
        auto fail = [&](const char* format) {
            FailDut(d, format);
            failed = true;
        };
        u32 c = 0;
        for (u32 i = 0; i < n; ++i) c += (S[1] <= list[i].bad_blk && list[i].bad_blk <= E[1]) ? 1 : 0;
        if (s64(E[1]) - S[1] - L[1] + 1 < s64(c)) fail("Not enough blocks in TOC on DUT%d \n");

        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            c = 0;
            for (u32 i = 0; i < n; ++i) {
                const u32 b = list[i].bad_blk;
                c += ((S[3] <= b && b <= E[3]) || (S[6] <= b && b <= E[6])) ? 1 : 0;
            }
            if (s64(E[5]) - S[5] < s64(c)) fail("Not enough blocks in VFS reserved area on DUT%d \n");
        }

        // Only the TOC's first block moves: a TOC of more blocks whose first
        // one lands on a later one, or whose later ones are bad, would put
        // two image blocks on one block or one on a bad block.
        bool tocClash = false;
        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            u32 r = S[1];
            while (bad(u64(m_bank_phys_start[k]) + r) && r < E[1]) ++r;
            MapSet(d, k, S[1], r);
            for (u64 b = u64(S[1]) + 1; b < u64(S[1]) + L[1]; ++b)
                tocClash = tocClash || b == r || bad(u64(m_bank_phys_start[k]) + b);
        }
        if (tocClash && !failed) fail("Not enough blocks in TOC on DUT%d \n");

        // Partition 3, bank 0: good pairs packed from its start. Data blocks
        // left without a good pair would stay on themselves, on a bad block
        // or on one a pair already took.
        u64 next = S[2];
        for (u64 b = S[2]; b <= u64(S[2]) + L[2] && b + 1 < BankPhysBlocks(); b += 2) {
            if (bad(b) || bad(b + 1)) continue;
            MapSet(d, 0, next, b);
            MapSet(d, 0, next + 1, b + 1);
            next += 2;
        }
        if (next < u64(S[2]) + L[2] && !failed) fail("Not enough good block pairs in partition 3 on DUT%d \n");

        // A data block of partition 4 or 7 that is bad and has no entry in
        // the list (the good reserved blocks ran out) would be programmed
        // onto the bad block itself.
        bool unreplaced = false;
        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            const u8* cxt = m_vfl_cxt[d][k];
            if (!cxt) continue;
            for (u32 part : {3u, 6u}) {
                for (u64 b = S[part]; b <= u64(S[part]) + L[part] && b < BankLogBlocks(); b += 2) {
                    for (u64 blk = b; blk <= b + 1; ++blk) {
                        u64 ph = m_bank_phys_start[k] + blk;
                        const bool data = blk < u64(S[part]) + L[part];
                        // The list holds block numbers within the bank, so the
                        // block is looked up by that number. Taking it modulo
                        // half the device (or half of half with two planes)
                        // is the same only when a bank is that size; on one
                        // bank it left a bad block of the upper half on itself
                        // while the record names its replacement, or gave it
                        // the replacement of another block.
                        if (bad(ph)) {
                            const u32 x = static_cast<u32>(blk & 0xFFFFu);
                            bool replaced = false;
                            for (u32 i = 0; i < kReplEntries && !replaced; ++i) {
                                if (GetLE16(cxt + kReplList + 2 * i) != x) continue;
                                ph = m_bank_phys_start[k] + u64(S[5]) + i;
                                replaced = true;
                            }
                            unreplaced = unreplaced || (data && !replaced);
                        }
                        MapSet(d, k, blk, ph - m_bank_phys_start[k]);
                    }
                }
            }
        }
        if (unreplaced && !failed) fail("Not enough blocks in VFS reserved area on DUT%d \n");

        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            u8* cxt = m_vfl_cxt[d][k];
            if (!cxt) continue;
            // A candidate's flag covers two blocks and only the later one's
            // state survives; a listed bad candidate is passed over as well,
            // so the context never lands on a bad block.
            for (u32 i = 0; i < 4; ++i) {
                if (cxt[kCxtFlags + i] != 0 || bad(u64(m_bank_phys_start[k]) + S[4] + i)) continue;
                PutLE32(cxt + kCxtIndex, (i + 3) % 4);
                MapSet(d, k, S[4], u64(S[4]) + i);
                break;
            }
        }
    }
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    const u32* S = m_part_start;
    const u32 a = (m_part_option[0] & 0x000F0000u) ? 2u : 1u;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 k = 0; k < m_dwTotBankNum; ++k) {
            u8* r = m_vfl_cxt[d][k];
            if (!r) continue;
            const u64 phys0 = m_bank_phys_start[k];
            auto bad = [&](u64 b) { return phys0 + b <= 0xFFFFFFFFu && CheckInitialBad(static_cast<u32>(phys0 + b), d) == 0; };

            PutLE32(r + kCxtBank, k);
            for (u32 i = 0; i < 65; ++i) PutLE16(r + kCxtBlocks + 2 * i, i < 10 ? S[6] / a + i : 0xFFFFu);
            PutLE16(r + 134, 0);
            PutLE32(r + 136, 0xFFFFFFFFu);
            PutLE32(r + kCxtIndex, 3);
            PutLE16(r + 146, 0);
            PutLE16(r + 148, 0);
            std::memset(r + kBitmap, 0xFF, kBitmapBytes);
            std::memset(r + kReplList, 0, 2 * kReplEntries);

            u32 badCnt = 0;
            u32 n = 0;
            // Block numbers are the bank's own: partition 7 ends with the
            // bank (to the device's end would list the next banks' bad
            // blocks in this bank's record, on its reserved blocks).
            const u64 end = BankPhysBlocks();
            for (u64 b = S[5]; b < S[6] && b < end; ++b) {
                const bool isBad = bad(b);
                badCnt += isBad ? 1 : 0;
                if (b - S[5] < kReplEntries) PutLE16(r + kReplList + 2 * (b - S[5]), isBad ? 0xFFFFu : 0);
            }
            // A bad block takes the next entry whose reserved block is good:
            // the entry of a bad reserved block keeps its FFFF, so that no
            // data lands on it while good ones are left. Past the reserved
            // area there is no block to replace with: those bad blocks stay
            // unlisted (MapBlocks fails the socket).
            const u64 reserved = S[6] > S[5] ? u64(S[6]) - S[5] : 0;
            const u64 entries = reserved < kReplEntries ? reserved : kReplEntries;
            auto listBad = [&](u64 from, u64 to) {
                for (u64 b = from; b < to && b < end; ++b) {
                    if (!bad(b)) continue;
                    ++badCnt;
                    while (n < entries && GetLE16(r + kReplList + 2 * n) == 0xFFFFu) ++n;
                    if (n < entries) PutLE16(r + kReplList + 2 * n++, static_cast<u32>(b));
                    if ((b >> 6) < kBitmapBytes) r[kBitmap + (b >> 6)] &= static_cast<u8>(~(0x80u >> ((b >> 3) & 7)));
                }
            };
            listBad(S[3], S[4]);
            for (u64 b = S[4]; b < S[5]; b += a) {
                const bool isBad = bad(b);
                r[kCxtFlags + (b - S[4]) / 2] = isBad ? 1 : 0;
                badCnt += isBad ? 1 : 0;
            }
            listBad(S[6], end);
            PutLE16(r + kBadCnt, badCnt);
            PutLE16(r + kBadUnits, a == 2 ? (badCnt + 1) / 2 : badCnt);
        }
    }
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_blk_map, blk, m_dev_blocks, phys);
    if (blk >= m_dev_blocks) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (InReservedArea(blk)) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = kUnmapped;
    }
}

// ---- generated pages ----

void BBMgr_SAMSUNG_Pocketmory::FillFlagPage(u32 d, u32 k) {
    u8* page = m_out_page[d];
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memcpy(page, m_vfl_cxt[d][k] + kCxtFlags, 4);
    MakeSpareData(page, page + m_mainarea_sz_bytes, 0);
}

void BBMgr_SAMSUNG_Pocketmory::FillContextPage(u32 d, u32 k) {
    u8* page = m_out_page[d];
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memset(page, 0, m_mainarea_sz_bytes);
    std::memcpy(page, m_vfl_cxt[d][k], kCxtBytes);
    MakeSpareData(page, page + m_mainarea_sz_bytes, 1);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    for (u32 k = 0; k < m_dwTotBankNum; ++k) {
        const bool flag = blk == m_bank_log_start[k] && page == kFlagPage;
        const bool cxt = u64(blk) == u64(m_bank_log_start[k]) + m_part_start[4] && page == 0;
        if (!flag && !cxt) continue;
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!m_out_page[d] || !m_vfl_cxt[d][k]) {
                data[d] = nullptr;
                continue;
            }
            if (flag) {
                FillFlagPage(d, k);
            } else {
                FillContextPage(d, k);
            }
            data[d] = m_out_page[d];
        }
    }
    if (mode == DATA_MODE_GANG && data[0] && m_blank_page &&
        std::memcmp(data[0], m_blank_page, m_page_sz_bytes) == 0) {
        data[0] = nullptr;
    }
    UnmappedBlocks::Withhold(m_blk_map, blk, m_dev_blocks, mode, data);
}

bool BBMgr_SAMSUNG_Pocketmory::InReservedArea(u64 blk) const {
    for (u32 k = 0; k < m_dwTotBankNum; ++k) {
        const u64 first = u64(m_bank_log_start[k]) + m_part_start[5];
        const u64 end = u64(m_bank_log_start[k]) + m_part_start[6];
        if (blk >= first && blk < end) return true;
    }
    return false;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(u8* page, u8* spare, u8 type) {
    const u32 main = m_page_size * m_dev_word_size;
    const u32 spareBytes = m_spare_sz_bytes;
    const u32 sectors = main == 2048 ? 4 : main == 4096 ? 8 : 0;
    const u32 codeStart = sectors == 8 ? 24 : 16;
    const u32 need = sectors == 8 ? 128 : sectors == 4 ? 64 : 4;
    if (spareBytes < need && spareBytes < 4) return;

    static const u8 kHead[4] = {0xFF, 0x00, 0xFF, 0xFF};
    std::memcpy(spare, kHead, 4);
    if (sectors == 0 || spareBytes < need) return;

    std::memset(spare + 4, 0xFF, codeStart - 4);
    spare[8] = type ? 0x00 : 0xFF;
    for (u32 j = 0; j < sectors; ++j) {
        enc_reg(512, page + 512 * j, spare + codeStart + 8 * j);
        spare[codeStart + 8 * j + 7] = 0x00;
    }
    const u32 own = codeStart + 8 * sectors;  // 48 or 88
    u8 block[512];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare + 4, own - 4);
    enc_reg(512, block, spare + own);
    spare[own + 7] = 0x00;
    std::memcpy(spare + own + 8, spare + own, 8);
    if (need > own + 16) std::memset(spare + own + 16, 0xFF, need - (own + 16));
}

void BBMgr_SAMSUNG_Pocketmory::enc_mult(u8 f, u8* o0, u8* o1, u8* o2, u8* o3, u8* o4, u8* o5, u8* o6) {
    const u64 v = kFeedback.v[f] << 3;
    *o0 = static_cast<u8>(v >> 48);
    *o1 = static_cast<u8>(v >> 40);
    *o2 = static_cast<u8>(v >> 32);
    *o3 = static_cast<u8>(v >> 24);
    *o4 = static_cast<u8>(v >> 16);
    *o5 = static_cast<u8>(v >> 8);
    *o6 = static_cast<u8>(v);
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int n, const u8* data, u8* out) {
    u8 r[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        u8 m[7];
        enc_mult(static_cast<u8>(r[0] ^ data[i]), &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6]);
        r[0] = r[1] ^ m[0];
        r[1] = r[2] ^ m[1];
        r[2] = r[3] ^ m[2];
        r[3] = r[4] ^ m[3];
        r[4] = r[5] ^ m[4];
        r[5] = (r[6] & 0xF8) ^ m[5];
        r[6] = m[6];
    }
    std::memcpy(out, r, 7);
}
