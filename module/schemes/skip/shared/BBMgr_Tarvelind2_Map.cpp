#include "schemes/skip/shared/BBMgr_Tarvelind2_Map.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/UnmappedBlocks.h"

const char* const BBMgr_Tarvelind2_Map::m_spec_func_lang_cnt = "Tarvelind2 - language cnt";

namespace {

// A region is split at offset 68: two good pairs and a skip run lie below it, a second skip run
// from 68 to 397.
constexpr u32 kRegionBlocks = 398;
constexpr u32 kRegionData = 68;
constexpr u32 kSignatureBytes = 10;
constexpr u32 kMgmtBytes = 256;  // signature, slots and the two ECC words
// Region blocks kept as templates, by index k: S(m) + kRegionKept[k].
constexpr u32 kRegionKept[6] = {0, 1, 2, 3, 68, 69};

u32 GetBE32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

void PutBE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Folds the word onto bit 0 by XOR, so the result is 1 for an odd number of set bits: 0x0B has
// three and gives 1.
u32 Parity(u32 v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1;
}

}  // namespace

// m_full_page_bytes is the sum of two members that the class declares, and therefore initializes,
// before it; keep that declaration order.
BBMgr_Tarvelind2_Map::BBMgr_Tarvelind2_Map(bool withQuads, BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_mgmt_page_p{nullptr, nullptr, nullptr, nullptr},
      m_area_blk{},
      m_lang_blk{},
      m_lang_cnt(0),
      m_workspace_p(nullptr),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_full_page_bytes(m_main_bytes + m_spare_bytes),
      m_quads(withQuads) {}

// The pages came from the host's MemAlloc and go back through MemFree; the work space was only
// borrowed and is not released here.
BBMgr_Tarvelind2_Map::~BBMgr_Tarvelind2_Map() {
    for (auto& page : m_mgmt_page_p) {
        if (page && m_flashapi_p) m_flashapi_p->MemFree(page);
        page = nullptr;
    }
}

// ---- ECC ----

// Line parities LP(2k) / LP(2k + 1) over the bytes whose index has bit k
// clear / set, column parities over the XOR of all bytes.
u32 BBMgr_Tarvelind2_Map::tools_calculate_ecc(const u8* buf, u8 len) {
    if (!buf) return 0;
    // Seven index bits number 128 bytes and two number 4 bytes; other lengths do not fit this
    // choice.
    const u32 bits = len > 4 ? 7 : 2;
    u32 line = 0;
    u8 x = 0;
    for (u32 i = 0; i < len; ++i) {
        x = static_cast<u8>(x ^ buf[i]);
        // A byte of even parity would flip its line parities an even number of times, so it can be
        // left out.
        if (!Parity(buf[i])) continue;
        for (u32 k = 0; k < bits; ++k) line ^= 1u << (2 * k + ((i >> k) & 1));
    }
    static const u8 kColumns[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    u32 column = 0;
    for (u32 j = 0; j < 6; ++j) column |= Parity(x & kColumns[j]) << j;
    return column << 16 | line;
}

// ---- management page ----

void BBMgr_Tarvelind2_Map::Store_Address_Into_Managment_Block(int dut, u32 slot, u32 block) {
    u8* page = m_mgmt_page_p[dut];
    if (!page) return;
    // Each slot range has its own base, so the ECC words at 124 and 252 are stepped over: slot 26
    // lies at 114, slot 100 at 128, slot 200 at 256. Slots 28 and 131 would already run into an
    // ECC word.
    const u64 at = slot < 100 ? 10 + 4 * u64(slot) : slot < 200 ? 128 + 4 * u64(slot - 100) : 256 + 4 * u64(slot - 200);
    // A long bad-block list can run past the page end; entries that do not fit are dropped
    // silently.
    if (at + 4 <= m_full_page_bytes) PutBE32(page + at, block * AddressUnit());
}

void BBMgr_Tarvelind2_Map::Store_ECC_Into_Managment_Block(int dut, u32 which, u32 ecc) {
    u8* page = m_mgmt_page_p[dut];
    if (page) PutBE32(page + (which == 0 ? 124 : 252), ecc);
}

bool BBMgr_Tarvelind2_Map::IsBad(int dut, u32 b) const {
    const u32 cnt = ListedCount(dut);
    for (u32 i = 0; i < cnt; ++i) {
        if (m_bad_blk_table[dut][i].bad_blk == b) return true;
    }
    return false;
}

// Ends because the list is finite, but knows no upper limit: the result may lie past the area or
// the chip.
u32 BBMgr_Tarvelind2_Map::Search_Valid_Block(int dut, u32 b) const {
    while (IsBad(dut, b)) ++b;
    return b;
}

// Finds the first start at or after b with w good blocks in a row. With w = 3, b = 70 and blocks
// 70 and 71 bad, the window 70 to 72 is rejected and 72 is tried next. Like Search_Valid_Block, it
// has no upper limit.
u32 BBMgr_Tarvelind2_Map::Assign_Dynamic_Region(int dut, u32 b, u32 w) const {
    const u32 cnt = ListedCount(dut);
    u32 s = b;
    for (;;) {
        bool hit = false;
        u32 highest = 0;
        for (u32 i = 0; i < cnt; ++i) {
            const u32 bad = m_bad_blk_table[dut][i].bad_blk;
            if (bad >= s && u64(bad) < u64(s) + w && (!hit || bad > highest)) {
                highest = bad;
                hit = true;
            }
        }
        if (!hit) return s;
        // Any start up to the highest bad block would still include that block in its window, so
        // the search can jump past it. The list need not be sorted for this.
        s = highest + 1;
    }
}

u32 BBMgr_Tarvelind2_Map::RegionStart(u32 m) const {
    // On a 2048-block chip the three-region layout starts at 524, 922 and 1320 and ends at 1718,
    // leaving 330 blocks behind it; with quads the last region ends at the chip's end.
    return m_quads ? m_dev_blocks - kRegionBlocks * (m_lang_cnt - m) : m_dev_blocks - 1524 + kRegionBlocks * m;
}

// Adds the socket-dependent slots to the fixed ones from NewDevicesNotify. Each run found is also
// kept in m_area_blk or m_lang_blk, so that TranslateOne sends the data exactly where the page
// says it is.
void BBMgr_Tarvelind2_Map::BuildManagementPage(int d) {
    u8* page = m_mgmt_page_p[d];
    if (!page) return;
    Store_Address_Into_Managment_Block(d, 0, Search_Valid_Block(d, 1));
    u32 slot;
    u32 pair;
    if (!m_quads) {
        Store_Address_Into_Managment_Block(d, 20, Search_Valid_Block(d, 193));
        Store_Address_Into_Managment_Block(d, 22, Search_Valid_Block(d, 449));
        slot = 2;
        pair = 65;
    } else {
        const u32 e = Search_Valid_Block(d, 65);
        m_area_blk[d][0] = e;
        Store_Address_Into_Managment_Block(d, 2, e);
        Store_Address_Into_Managment_Block(d, 23, Search_Valid_Block(d, 129));
        Store_Address_Into_Managment_Block(d, 25, Search_Valid_Block(d, 385));
        slot = 3;
        // Block e is taken by the single logical block 65, so the pairs start behind it.
        pair = e + 1;
    }
    const u32 first = m_quads ? 1 : 0;
    // Each search starts behind the previous pair, so no two pairs overlap. Two slots per pair
    // hold its start and the block after its end: with block 66 bad and the search starting at 65,
    // the first pair is 67 and 68 and the slots name 67 and 69.
    for (u32 k = 0; k < 7; ++k) {
        pair = Assign_Dynamic_Region(d, pair, 2);
        m_area_blk[d][first + k] = pair;
        Store_Address_Into_Managment_Block(d, slot++, pair);
        Store_Address_Into_Managment_Block(d, slot++, pair + 2);
        pair += 2;
    }
    if (!m_quads) {
        const u32 f = Assign_Dynamic_Region(d, pair, 3);
        m_area_blk[d][7] = f;
        Store_Address_Into_Managment_Block(d, 16, f);
        Store_Address_Into_Managment_Block(d, 17, f + 3);
        Store_Address_Into_Managment_Block(d, 18, f + 3);
    } else {
        // The second quad is searched from behind the first, which keeps them apart.
        const u32 q1 = Assign_Dynamic_Region(d, pair, 4);
        const u32 q2 = Assign_Dynamic_Region(d, q1 + 4, 4);
        m_area_blk[d][8] = q1;
        m_area_blk[d][9] = q2;
        Store_Address_Into_Managment_Block(d, 17, q1);
        Store_Address_Into_Managment_Block(d, 18, q1 + 4);
        Store_Address_Into_Managment_Block(d, 19, q2);
        Store_Address_Into_Managment_Block(d, 20, q2 + 4);
        Store_Address_Into_Managment_Block(d, 21, q2 + 4);
    }
    // The ECC covers its own four bytes, so they must read 0xFF during the calculation; a word
    // left from an earlier build would change the result. All slots below 128 have to be written
    // before this.
    std::memset(page + 124, 0xFF, 4);
    Store_ECC_Into_Managment_Block(d, 0, tools_calculate_ecc(page, 128));

    for (u32 m = 0; m < Regions(); ++m) {
        const u32 s = RegionStart(m);
        const u32 x1 = Assign_Dynamic_Region(d, s, 2);
        const u32 x2 = Assign_Dynamic_Region(d, x1 + 2, 2);
        m_lang_blk[d][2 * m] = x1;
        m_lang_blk[d][2 * m + 1] = x2;
        const u32 g1 = Search_Valid_Block(d, s + kRegionData);
        // Slots 2 and 5 of a region hold its nominal split and the block after its end, unmoved by
        // bad blocks; the other four hold searched positions.
        const u32 values[6] = {x1, x2, s + kRegionData, g1, Search_Valid_Block(d, g1 + 1), s + kRegionBlocks};
        for (u32 i = 0; i < 6; ++i) Store_Address_Into_Managment_Block(d, 100 + 6 * m + i, values[i]);
    }
    std::memset(page + 252, 0xFF, 4);
    Store_ECC_Into_Managment_Block(d, 1, tools_calculate_ecc(page + 128, 128));

    // The list starts at byte 256, outside both ECC ranges, so it can follow them.
    const u32 cnt = ListedCount(d);
    for (u32 j = 0; j < cnt; ++j) Store_Address_Into_Managment_Block(d, 200 + j, m_bad_blk_table[d][j].bad_blk);
}

// ---- work space ----

BBMgr_Tarvelind2_Map::AddressBlock BBMgr_Tarvelind2_Map::AddressBlockAt(u32 i) const {
    // Each entry pairs with the next: addresses first, then their ECC companion. Copies are
    // interleaved, so with quads block 80 of socket d is in slot 2 + 2d and block 81 in 3 + 2d.
    if (!m_quads) return i == 0 ? AddressBlock{79, 90, 92} : AddressBlock{80, 91, 93};
    static const AddressBlock kQuads[4] = {{80, 0, 2}, {81, 1, 3}, {84, 10, 12}, {85, 11, 13}};
    return kQuads[i < 4 ? i : 3];
}

// An image that ends early leaves the rest of the template erased.
void BBMgr_Tarvelind2_Map::ReadTemplate(u32 block, u32 slot) {
    void* at = Slot(slot);
    const u64 bytes = BlockBytes();
    const u32 got = m_flashapi_p->ImageBufGet(u64(block) * bytes, &at, static_cast<u32>(bytes));
    if (got < bytes) std::memset(Slot(slot) + got, 0xFF, static_cast<std::size_t>(bytes - got));
}

// A region owns 30 slots: six templates, then six copies for each of four sockets. Region 1,
// offset 68 (k = 4), socket 2 without quads gives 30 + 18 + 4 = slot 52.
bool BBMgr_Tarvelind2_Map::CopySlotOf(u32 blk, u32 d, u32& slot) const {
    for (u32 i = 0; i < NumAddressBlocks(); ++i) {
        const AddressBlock a = AddressBlockAt(i);
        if (a.block == blk) {
            slot = a.copy_slot + 2 * d;
            return true;
        }
    }
    const u32 s0 = RegionStart(0);
    // Must precede the unsigned subtraction, which would wrap for a block below the first region.
    if (blk < s0) return false;
    const u32 m = (blk - s0) / kRegionBlocks;
    const u32 c = (blk - s0) % kRegionBlocks;
    if (m >= Regions()) return false;
    for (u32 k = 0; k < 6; ++k) {
        if (kRegionKept[k] == c) {
            slot = RegionSlotBase() + 30 * m + 6 * (d + 1) + k;
            return true;
        }
    }
    return false;
}

void BBMgr_Tarvelind2_Map::Initialize() {
    if (!m_flashapi_p) {
        BBMGR_RAISE(ERR_GENERAL, "Initialize without a host interface");
        return;
    }
    for (auto& page : m_mgmt_page_p) {
        // A page from an earlier Initialize is reused.
        if (page) continue;
        page = static_cast<u8*>(m_flashapi_p->MemAlloc(m_full_page_bytes));
        if (!page) {
            BBMGR_RAISE(ERR_GENERAL, "No enough memory m_mgmt_page_p");
            return;
        }
    }
    if (m_quads) {
        SFValueGetPrivate(m_spec_func_lang_cnt, &m_lang_cnt, static_cast<u16>(__LINE__), __FILE__);
        if (m_lang_cnt != 4 && m_lang_cnt != 5) {
            BBMGR_RAISE(ERR_GENERAL, "Parameter out of range: Tarvelind2 - language cnt ");
            // Zero regions makes BlockNumTranslate refuse every block, so a rejected count cannot
            // lead to a layout.
            m_lang_cnt = 0;
            return;
        }
    }
    // The areas must lie in order on the chip, and a page must hold the
    // management block's 256 bytes.
    const u64 least = m_quads ? 449 + u64(kRegionBlocks) * m_lang_cnt : 2037;
    // 2037 is 1524 + 513, so region 0 starts no lower than block 513; the quad formula does the
    // same for block 449. A zero address unit would be a divisor in PatchAddresses.
    if (m_dev_blocks < least || m_full_page_bytes < kMgmtBytes || AddressUnit() == 0) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "Device too small for Tarvelind2 (%u blocks needed)", static_cast<u32>(least));
        BBMGR_RAISE(ERR_INCOMPATIBLE, msg);
        return;
    }

    void* space = nullptr;
    const u32 size = m_flashapi_p->WorkSpaceGet(&space);
    // The need is 100 slots without quads, 140 for four languages and 170 for five, each one full
    // block with spare.
    const u64 need = u64(Slots()) * BlockBytes();
    if (!space || size < need) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "Workspace too small: %llu bytes needed", static_cast<unsigned long long>(need));
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, msg);
        return;
    }
    // Set only once the size is known to suffice; the later steps take a null pointer to mean that
    // there are no copies.
    m_workspace_p = static_cast<u8*>(space);

    const auto readRegions = [this] {
        for (u32 m = 0; m < Regions(); ++m) {
            for (u32 k = 0; k < 6; ++k) ReadTemplate(RegionStart(m) + kRegionKept[k], RegionSlotBase() + 30 * m + k);
        }
    };
    if (!m_quads) readRegions();
    for (u32 i = 0; i < NumAddressBlocks(); ++i) ReadTemplate(AddressBlockAt(i).block, AddressBlockAt(i).template_slot);
    if (m_quads) readRegions();

    // Page 0 of block 65 comes from this class, not from the image, so the block is selected
    // explicitly.
    m_flashapi_p->SectorSelectSet(1, 65, true);
    m_flashapi_p->SectorSelectUpdate();
    BadBlockMgr::Initialize();
}

void BBMgr_Tarvelind2_Map::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* page = m_mgmt_page_p[d];
        if (!page) continue;
        // Clears the slots and bad-block list of the previous chip, which the new one may not
        // overwrite.
        std::memset(page, 0xFF, m_full_page_bytes);
        std::memcpy(page, "Tarvelind2", kSignatureBytes);
        Store_Address_Into_Managment_Block(d, 1, 65);
        if (!m_quads) {
            // These are nominal area bounds, equal on every socket; BuildManagementPage adds the
            // first good block found from 193 and 449 in slots 20 and 22.
            const u32 fixed[][2] = {{19, 193}, {21, 449}, {23, 513}, {24, m_dev_blocks - 330}, {25, m_dev_blocks}};
            for (const auto& f : fixed) Store_Address_Into_Managment_Block(d, f[0], f[1]);
        } else {
            const u32 fixed[][2] = {{22, 129}, {24, 385}, {26, 449}};
            for (const auto& f : fixed) Store_Address_Into_Managment_Block(d, f[0], f[1]);
        }
    }
    // Patching writes only the words that move, so without a fresh copy a socket would keep
    // addresses moved for the previous chip.
    if (!m_workspace_p) return;
    const std::size_t bytes = static_cast<std::size_t>(BlockBytes());
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 i = 0; i < NumAddressBlocks(); ++i) {
            const AddressBlock a = AddressBlockAt(i);
            std::memcpy(Slot(a.copy_slot + 2 * d), Slot(a.template_slot), bytes);
        }
        for (u32 m = 0; m < Regions(); ++m) {
            const u32 base = RegionSlotBase() + 30 * m;
            for (u32 k = 0; k < 6; ++k) std::memcpy(Slot(base + 6 * (d + 1) + k), Slot(base + k), bytes);
        }
    }
}

// ---- patching ----

template <class Target>
void BBMgr_Tarvelind2_Map::PatchAddresses(u32 tmpl, u32 copySlot0, u32 copyStride, u32 eccSlot0, Target target) {
    // Reads the template and writes only copies, so one socket's move never feeds into another's.
    const u8* from = Slot(tmpl);
    const u32 unit = AddressUnit();
    const u64 bytes = BlockBytes() & ~u64(3);
    for (u64 at = 0; at < bytes; at += 4) {
        const u32 v = GetBE32(from + at);
        // An erased word is no address and stays erased.
        if (v == 0xFFFFFFFFu) continue;
        const u32 c = v / unit;
        u32 to[4];
        if (!target(c, to)) continue;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // An address that does not move keeps the image's word and the image's ECC.
            if (to[d] == c) continue;
            u8 word[4];
            // The offset inside the block survives, and unsigned wrap makes downward moves work
            // too. With unit 0x40000, 0x010C0800 lies in block 67; a move to 69 gives 0x01140800.
            PutBE32(word, v + unit * (to[d] - c));
            std::memcpy(Slot(copySlot0 + copyStride * d) + at, word, 4);
            PutBE32(Slot(eccSlot0 + copyStride * d) + at, tools_calculate_ecc(word, 4));
        }
    }
}

int BBMgr_Tarvelind2_Map::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    // Has to come first: the patching below reads the block positions stored here.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) BuildManagementPage(d);
    if (!m_workspace_p) return 0;

    // An address into a block beyond the chip points nowhere this scheme
    // moves: it stays as the image has it.
    const auto translated = [this](u32 c, u32 to[4]) {
        if (c >= m_dev_blocks) return false;
        BlockNumTranslate(c, to);
        return true;
    };
    for (u32 m = 0; m < Regions(); ++m) {
        const u32 base = RegionSlotBase() + 30 * m;
        // Address blocks S(m), S(m) + 1, S(m) + 68 with their ECC companions
        // S(m) + 2, S(m) + 3, S(m) + 69 (template indexes k).
        static const u32 kAddress[3][2] = {{0, 2}, {1, 3}, {4, 5}};
        // Region 0 without quads, first pair: template slot 0, copies in 6, 12, 18 and 24, ECC
        // companions in 8, 14, 20 and 26.
        for (const auto& k : kAddress) PatchAddresses(base + k[0], base + 6 + k[0], 6, base + 6 + k[1], translated);
    }
    const auto into = [this](u32 area) {
        return [this, area](u32 c, u32 to[4]) {
            (void)c;
            // Whatever block the image names, the address goes to the third block of the triple or
            // quad, with its offset inside the block kept.
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) to[d] = m_area_blk[d][area] + 2;
            return true;
        };
    };
    if (!m_quads) {
        PatchAddresses(90, 92, 2, 93, into(7));
    } else {
        PatchAddresses(0, 2, 2, 3, into(8));
        PatchAddresses(10, 12, 2, 13, into(9));
    }
    return 0;
}

// ---- program ----

u64 BBMgr_Tarvelind2_Map::SkipAtMost(u32 d, u32 v, u32 s, u32 x, bool* shared) const {
    const u64 p = SkipTranslate(d, v, s);
    if (p > x && shared) *shared = true;
    return p > x ? x : p;
}

u64 BBMgr_Tarvelind2_Map::TranslateOne(u32 d, u32 b, bool* shared) const {
    const u32* area = m_area_blk[d];
    const u32 s0 = RegionStart(0);
    bool unused = false;
    if (!shared) shared = &unused;
    *shared = false;
    if (b == 0) return SkipTranslate(d, 0, 0);
    if (b <= 64) return SkipAtMost(d, b, 1, 64, shared);
    if (!m_quads) {
        if (b <= 78) return area[(b - 65) / 2] + (b % 2 == 0 ? 1 : 0);
        if (b <= 81) return u64(area[7]) + (b - 79);
        if (b <= 192) {
            *shared = b < 192;
            return 192;
        }
        if (b <= 448) return SkipAtMost(d, b, 193, 448, shared);
        if (b <= 512) return SkipAtMost(d, b, 449, 512, shared);
        if (b < s0) return SkipAtMost(d, b, 513, s0 - 1, shared);
        if (b >= m_dev_blocks - 330) return SkipAtMost(d, b, m_dev_blocks - 330, m_dev_blocks - 1, shared);
    } else {
        if (b == 65) return area[0];
        if (b <= 79) {
            const u32 j = b - 65;
            return u64(area[1 + (j + 1) / 2 - 1]) + (j % 2 == 0 ? 1 : 0);
        }
        if (b <= 83) return u64(area[8]) + (b - 80);
        if (b <= 87) return u64(area[9]) + (b - 84);
        if (b <= 128) {
            *shared = b < 128;
            return 128;
        }
        if (b <= 384) return SkipAtMost(d, b, 129, 384, shared);
        if (b <= 448) return SkipAtMost(d, b, 385, 448, shared);
        if (b < s0) return SkipAtMost(d, b, 449, s0 - 1, shared);
    }
    const u32 m = (b - s0) / kRegionBlocks;
    const u32 c = (b - s0) % kRegionBlocks;
    if (m >= Regions()) return ~u64(0);
    const u32 s = RegionStart(m);
    const u32 x1 = m_lang_blk[d][2 * m];
    const u32 x2 = m_lang_blk[d][2 * m + 1];
    if (c < 2) return u64(x1) + c;
    if (c < 4) return u64(x2) + (c - 2);
    if (c < kRegionData) return SkipAtMost(d, x2 + c - 2, x2 + 2, s + kRegionData - 1, shared);
    return SkipAtMost(d, b, s + kRegionData, s + kRegionBlocks - 1, shared);
}

// The at-most rule comes first: an area that runs out of good blocks maps
// its last logical blocks onto its own last block, so only a result that
// is still beyond the chip is an error.
void BBMgr_Tarvelind2_Map::BlockNumTranslate(u32 blk, u32 phys[4]) {
    bool beyond = blk >= m_dev_blocks || Regions() == 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Once one socket is beyond the chip, the remaining ones get all ones without being
        // translated.
        const u64 p = beyond ? ~u64(0) : TranslateOne(d, blk);
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        if (p >= m_dev_blocks) beyond = true;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

void BBMgr_Tarvelind2_Map::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if ((blk == 0 || blk == 65) && page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_mgmt_page_p[d];
        return;
    }
    u32 slot = 0;
    if (m_workspace_p && Regions() > 0 && CopySlotOf(blk, 0, slot)) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            CopySlotOf(blk, d, slot);
            data[d] = Slot(slot) + u64(page) * m_page_sz_bytes;
        }
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // A blank page of a block that shares its block is not programmed there
    // (the block's own logical block has it); one with data still is, and
    // the verify finds the clash.
    if (!data[0] || !IsBlank(data[0])) return;
    u32 sharing = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool shared = false;
        TranslateOne(d, blk, &shared);
        if (shared) sharing |= 1u << d;
    }
    UnmappedBlocks::WithholdFrom(sharing, mode, data);
}

bool BBMgr_Tarvelind2_Map::IsBlank(const u8* page) const {
    for (u32 i = 0; i < m_page_sz_bytes; ++i)
        if (page[i] != 0xFF) return false;
    return true;
}
