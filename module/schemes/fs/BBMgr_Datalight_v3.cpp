// FlashFX Pro 3.0: 1:1 layout with replacement from the reserved area at
// the chip's top; the block-map page format is drawn in FfxBmpPage.h.
#include "schemes/fs/BBMgr_Datalight_v3.h"

#include <cstdio>
#include <vector>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

// Turns each socket's bad-block list into replacement blocks and two copies of a block-map page,
// and serves both to the engine as logical blocks. Initialize sizes the reserved area and gets the
// page buffers; after the bad-block scan BadBlocksReadNotify fills the map, the replacement
// numbers, m_bmp_block and the pages. Translation and PageDataGet then only read that state, so a
// new scan must rebuild it before they are used. The copies follow the image as logical blocks
// m_data_blocks and m_data_blocks + 1. TopWalkGenerate is a second builder that leaves its results
// in the same members, but numbers the map entries differently.
BBMGR_REGISTER_SCHEME(0x4C, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3", &BBMgrDatalight_v3::Construct)

namespace {

// A map that lives for one call and goes back to the host on any exit.
class HostMap {
public:
    // Holds null when there is no host interface or no memory, so the user must check get() before
    // writing. The size is in 32-bit entries, not bytes.
    HostMap(FlashProgAPI* api, u32 entries) : m_api(api) {
        m_p = api ? static_cast<u32*>(api->MemAlloc(entries * 4)) : nullptr;
    }
    ~HostMap() {
        if (m_p && m_api) m_api->MemFree(m_p);
    }
    // The object owns the host memory; a copy would free it twice.
    HostMap(const HostMap&) = delete;
    HostMap& operator=(const HostMap&) = delete;
    u32* get() const { return m_p; }

private:
    FlashProgAPI* m_api;
    u32* m_p;
};

}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v3(BBMGR_CTOR_ARGS, "BBMgrDatalight_v3: dtor\n") {}

// A chip size of 0 would wrap m_last_block to the largest u32, hence the choice of 0.
BBMgrDatalight_v3::BBMgrDatalight_v3(BBMGR_CTOR_PARAMS, const char* dtorLine)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_last_block(dev_blocks ? dev_blocks - 1 : 0), m_dtor_line(dtorLine) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    dbgprintf("%s", m_dtor_line);
    for (auto& copies : m_bmp_page_p) HostBuffersRelease(m_flashapi_p, copies);
    HostBufferRelease(m_flashapi_p, m_blank_page_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

void BBMgrDatalight_v3::Initialize() {
    // 24 blocks per 1,024, rounded down: 2,048 blocks reserve 48, 1,000 blocks reserve 23.
    // SetUpFfxArea derives the whole layout from this number, so it must be set before that call.
    m_blk_bad_max = m_dev_blocks * 24 / 1024;
    BadBlockMgr::Initialize();
    SetUpFfxArea();

    if (m_dev_width == 16 && !m_special_mark_p && m_flashapi_p) {
        // Spare words 0 and 2 carry the factory mark in their high bytes.
        if (HostBufferGet(m_flashapi_p, m_special_mark_p, 18, 0)) {
            static const u16 kCodes[9] = {3, 0, 3, 0, 0, 0, 15, 15, 15};
            for (u32 i = 0; i < 9; ++i) m_special_mark_p[i] = kCodes[i];
        }
    }

    // Counted in device words; the multiplication by the word size below makes it bytes. The
    // 64-bit type keeps the product from overflowing on chips of 4 GB and more.
    const u64 perPage = m_page_size + (m_spare_enabled == 1 ? m_spare_sz : 0);
    const u64 total = perPage * m_dev_word_size * m_data_blocks * m_pages_per_blk;
    char line[80];
    std::snprintf(line, sizeof line, "Max user data size = %llu bytes", static_cast<unsigned long long>(total));
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
}

void BBMgrDatalight_v3::SetUpFfxArea() {
    m_bmp_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    // The blank page and the map pages cover main and spare area together, because the copies are
    // programmed with their spare whatever the spare option says.
    bool ok = HostBufferGet(m_flashapi_p, m_blank_page_p, m_bmp_page_bytes, 0xFF);
    for (auto& copies : m_bmp_page_p) ok = ok && HostBuffersGet(m_flashapi_p, copies, m_bmp_page_bytes, 0xFF);
    if (!ok) {
        BBMGR_RAISE(ERR_GENERAL, "Malloc is not successful.");
        return;
    }

    if (m_blk_bad_max > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    // The reserved area ends at the chip's last block: with 1,024 blocks and 24 reserved it is
    // 1000..1023.
    m_rba_start = m_dev_blocks - m_blk_bad_max;
    m_rba_blocks = m_blk_bad_max;
    m_uba_start = 0;
    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    if (m_uba_start >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "UBA area exceeds device size.");
        return;
    }
    if (u64(m_rba_start) + m_rba_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    if (m_uba_start >= m_rba_start && m_rba_start + m_rba_blocks >= m_uba_start) {
        BBMGR_RAISE(ERR_GENERAL, "UBA start block is in RBA area.");
        return;
    }

    // An image no larger than the reserved area leaves no data block; the two
    // copies then come first.
    const u32 taken = m_uba_start < m_rba_start ? m_rba_blocks + m_uba_start : m_uba_start;
    // The image's last blocks, as many as the reserved area has, are not programmed as data. A
    // full image of 1,024 blocks with 24 reserved leaves data blocks 0..999, and the copies become
    // logical blocks 1000 and 1001.
    m_data_blocks = m_image_blocks > taken ? m_image_blocks - taken : 0;
    // Starting value until the map is built: the two top blocks, 1022 and 1023 on a chip of 1,024.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) m_bmp_block[d] = m_last_block > 0 ? m_last_block - 1 : 0;

    if (m_flashapi_p) {
        // Selects the two logical blocks of the copies in the program, verify and read list, since
        // they stand where the image's reserved part begins and may not be selected by the user's
        // choice.
        m_flashapi_p->SectorSelectSet(1, m_data_blocks, true);
        m_flashapi_p->SectorSelectSet(1, m_data_blocks + 1, true);
        m_flashapi_p->SectorSelectUpdate();
    }
}

void BBMgrDatalight_v3::BlockNumTranslate(u32 blk, u32 phys[4]) { TranslateFfx(blk, phys); }

void BBMgrDatalight_v3::TranslateFfx(u32 blk, u32 phys[4]) {
    // Must come before the range check: logical block 1000 of the example above would otherwise be
    // moved past the reserved area to 1024 and raise. The physical pair differs per socket, as it
    // depends on that socket's bad blocks.
    if (blk == m_data_blocks || blk == m_data_blocks + 1) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_bmp_block[d] + (blk - m_data_blocks);
        return;
    }
    u64 b = u64(blk) + m_uba_start;
    // Steps over the reserved area. Since that area reaches the chip's end, a block moved here
    // fails the next check instead of landing on a replacement block; the 64-bit sum cannot wrap.
    if (m_uba_start <= m_rba_start && b >= m_rba_start) b += m_rba_blocks;
    if (b >= m_dev_blocks) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, static_cast<u32>(b));
}

u32 BBMgrDatalight_v3::NumWordsProgPerPageGet(u32 blk, u32 page) {
    (void)page;
    // Without the spare option only the image's data blocks lose their spare words; the copies
    // keep theirs, which Build fills along with the main area.
    return m_page_size + (m_spare_enabled == 0 && blk < m_data_blocks ? 0 : m_spare_sz);
}

u32 BBMgrDatalight_v3::NumWordsReadPerPageGet(u32 blk, u32 page) {
    (void)blk;
    (void)page;
    return m_page_size + (m_spare_enabled ? m_spare_sz : 0);
}

void BBMgrDatalight_v3::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk < m_data_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    const u32 copy = blk - m_data_blocks;
    if (copy >= 2) {
        mode = DATA_MODE_GANG;
        BBMGR_RAISE(ERR_ASSERT, "assert failed: bmp_copy<2 && bmp_copy>=0");
        return;
    }
    // Only page 0 of a copy holds the map, and it differs per socket. The remaining pages are the
    // same 0xFF page for all sockets, so gang mode with data[0] is enough.
    if (page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_bmp_page_p[d][copy];
    } else {
        mode = DATA_MODE_GANG;
        data[0] = m_blank_page_p;
    }
}

int BBMgrDatalight_v3::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    // A nonzero answer of the base ends the job before any map is built.
    if (base != 0) return base;
    return BMPBufferGenerate();
}

// Entries a work map needs, which can be more than one page holds. TopWalkGenerate appends entries
// without a bound of its own, so its demand is covered by four entries per listed block plus four.
u32 BBMgrDatalight_v3::MapRoom() const {
    u32 room = FfxBmpPage::MapEntries(m_mainarea_sz_bytes);
    if (m_blk_bad_max > room) room = m_blk_bad_max;
    const u32 walk = 4 * m_bad_blk_alloc + 4;
    return walk > room ? walk : room;
}

bool BBMgrDatalight_v3::CheckListedCount(u32 d, u32 c, u32 spillNeed) {
    char msg[100];
    bool ok = true;
    // Two reserved blocks are kept for the copies: with 24 reserved, 22 listed blocks pass and 23
    // fail. The signed comparison keeps a reserved area of fewer than two blocks from wrapping to
    // a huge limit.
    const bool tooMany = c > m_blk_bad_max || s64(c) > s64(m_rba_blocks) - 2;
    if (tooMany || spillNeed > 0) {
        std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%u blocks on DUT%u \n",
                      tooMany ? c : spillNeed, d + 1);
        // A false answer means that no socket is left, not that this socket failed; callers turn
        // it into a result of 1.
        ok = FailSocket(d, msg) && ok;
    }
    // Two entries of the map hold the copies themselves.
    if (u64(c) + 2 > FfxBmpPage::MapEntries(m_mainarea_sz_bytes)) {
        std::snprintf(msg, sizeof msg, "Map table is too small for %u blocks on DUT%u \n", c, d + 1);
        ok = FailSocket(d, msg) && ok;
    }
    return ok;
}

FfxBmpPage::Header BBMgrDatalight_v3::V3Header() const {
    FfxBmpPage::Header h;
    h.area_blocks = m_dev_blocks - m_blk_bad_max;
    h.block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
    h.reserved_blocks = m_blk_bad_max;
    return h;
}

void BBMgrDatalight_v3::BuildCopies(u32 d, const FfxBmpPage::Header& h, const u32* map, u32 mapEntries) {
    for (u32 copy = 0; copy < 2; ++copy) {
        FfxBmpPage::Build(m_bmp_page_p[d][copy], m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size, copy, h,
                          map, mapEntries);
    }
}

int BBMgrDatalight_v3::BMPBufferGenerate() {
    const u32 room = MapRoom();
    HostMap map(m_flashapi_p, room);
    if (!map.get()) {
        BBMGR_RAISE(ERR_GENERAL, "Malloc is not successful.");
        return 1;
    }
    int result = 0;
    m_map_none_left = false;
    const FfxBmpPage::Header h = V3Header();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The whole room is reset for each socket, because BlockMapGenerate clears only the
        // entries that fit the page and the previous socket's values would remain behind them.
        for (u32 k = 0; k < room; ++k) map.get()[k] = FfxBmpPage::kFree;
        if (!CheckListedCount(d, ListedCount(d))) result = 1;
        const u32 top = BlockMapGenerate(static_cast<int>(d), map.get(), true);
        // BlockMapGenerate answers the upper block of the pair, while copy 0 lies on the lower
        // one.
        m_bmp_block[d] = top - 1;
        BuildCopies(d, h, map.get(), room);
    }
    return m_map_none_left ? 1 : result;
}

void BBMgrDatalight_v3::MapFailed(u32 d, const char* line) {
    // A socket already out of the operation is not failed a second time.
    if (!((ActiveDUTMaskGet() >> d) & 1u)) return;
    if (!FailSocket(d, line)) m_map_none_left = true;
}

int BBMgrDatalight_v3::TopWalkGenerate(const FfxBmpPage::Header& h, u32 bootBlocks, bool fromBoot) {
    const u32 room = MapRoom();
    std::vector<u32> map(room);
    std::vector<u32> list;
    const s64 last = m_last_block;
    const s64 rbaFirst = s64(m_dev_blocks) - m_blk_bad_max;
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 c = ListedCount(d);
        list.assign(c, 0);
        for (u32 i = 0; i < c; ++i) list[i] = m_bad_blk_table[d][i].bad_blk;
        std::fill(map.begin(), map.end(), FfxBmpPage::kFree);

        u32 k = 0;
        u32 used = 0;
        // Here map entries are appended in the order they are found, with k as the next free
        // index; the index does not tell the block's distance from the top as in BlockMapGenerate.
        const u32 top = FfxBmpPage::PlaceCopiesFromTop(list.data(), c, m_last_block, map.data(), k, used);
        m_bmp_block[d] = top - 1;
        s64 lowest = s64(top) - 1;

        // Boot-area blocks (x of them) take no candidate of the reserved area.
        s64 s = 0, x = 0;
        for (u32 j = 0; j < c && s64(list[j]) <= rbaFirst; ++j) {
            if (list[j] < bootBlocks) {
                ++x;
                continue;
            }
            // Walks the list downwards so that a run of bad candidates is passed in one sweep;
            // this needs the list in ascending order. With last 1023, used 2 and the list 100,
            // 1020, 1021, block 1021 matches first, then 1020 with s = 1, and block 100 gets 1019.
            for (u32 i = c; i-- > 0;) {
                if (s64(list[i]) == last - used - (j - x) - s) {
                    map[k++] = FfxBmpPage::kBad;
                    ++s;
                }
            }
            // j - x is the number of replacements already given, s the number of bad candidates
            // passed.
            const s64 r = last - used - (j - x) - s;
            if (r < lowest) lowest = r;
            m_bad_blk_table[d][j].replace_blk = static_cast<u32>(r < 0 ? 0 : r);
            if (s64(list[j]) < rbaFirst) {
                u32 e = FfxBmpPage::kReplaces + list[j];
                if (fromBoot) {
                    e = list[j] - bootBlocks;
                    InsertParityBit(e, 1, 31);
                }
                map[k++] = e;
            }
        }

        // Bad blocks near the top can use up the reserved area long before the
        // listed count says so; a copy or replacement below it would land on a
        // block the image is programmed into.
        const u32 spillNeed = lowest < s64(m_data_blocks) ? static_cast<u32>(last - lowest + 1) : 0;
        if (!CheckListedCount(d, c, spillNeed)) result = 1;
        BuildCopies(d, h, map.data(), room);
    }
    return result;
}

u32 BBMgrDatalight_v3::BlockMapGenerate(int dut, u32* map, bool fromTop) {
    const u32 d = static_cast<u32>(dut) < MAX_SOCKET_NUM ? static_cast<u32>(dut) : 0;
    const s64 last = m_last_block;
    const s64 R = m_blk_bad_max;
    const s64 rbaFirst = s64(m_dev_blocks) - R;
    for (u32 k = 0; k < FfxBmpPage::MapEntries(m_mainarea_sz_bytes); ++k) map[k] = FfxBmpPage::kFree;

    BadBlkTable* list = m_bad_blk_table[d];
    const u32 c = ListedCount(d);
    for (u32 i = c; i-- > 0 && s64(list[i].bad_blk) >= rbaFirst;) {
        if (list[i].bad_blk > m_last_block) continue;
        // A map index is the distance from the chip's last block: on a chip of 1,024, block 1021
        // has index 2.
        const u32 idx = static_cast<u32>(last - list[i].bad_blk);
        map[idx] = FfxBmpPage::kBad;
        char msg[64];
        std::snprintf(msg, sizeof msg, "RBA area bad blocks - Skt:%X Index:%X", d, idx);
        if (m_flashapi_p) m_flashapi_p->EventLogPost(msg);
    }

    s64 top = last;
    bool paired = false;
    // Takes the highest pair of adjacent good blocks. If only 1022 is bad, indexes 0 and 1 fail
    // and index 2 fits, so top is 1021 and the copies lie on 1020 and 1021. The bound leaves at
    // least one reserved block below the pair.
    for (s64 k = 0; k + 3 <= R; ++k) {
        if (map[k] == FfxBmpPage::kFree && map[k + 1] == FfxBmpPage::kFree) {
            map[k] = map[k + 1] = FfxBmpPage::kCopy;
            top = last - k;
            paired = true;
            break;
        }
    }
    // Without a good pair the copies would go onto the top two blocks, one
    // of them bad.
    if (!paired) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "No two adjacent good blocks for the block map on DUT%u \n", d + 1);
        MapFailed(d, msg);
    }

    // In the example above fromTop starts at 1023 and uses that good block above the pair;
    // otherwise the search starts below the pair, at 1019.
    s64 r = fromTop ? last : top - 2;
    for (u32 i = 0; i < c; ++i) {
        const u32 b = list[i].bad_blk;
        if (s64(b) >= rbaFirst) continue;
        while (r >= rbaFirst && map[last - r] != FfxBmpPage::kFree) --r;
        // The reserved area is used up: that socket cannot be served (one
        // the count checks have failed already, but for the composite's
        // FlashFX area), the others go on.
        if (r < rbaFirst) {
            MapFailed(d, "BlockMapGenerate found too many blocks!\n");
            return static_cast<u32>(top);
        }
        // Both sides must agree: replace_blk is kept in the bad-block list, the map entry is what
        // goes onto the chip.
        list[i].replace_blk = static_cast<u32>(r);
        map[last - r] = FfxBmpPage::kReplaces + b;
        --r;
    }
    return static_cast<u32>(top);
}

void BBMgrDatalight_v3::InsertParityBit(u16& value, int mode, int bit) {
    if (bit < 0 || bit > 15) {
        BBMGR_RAISE(ERR_GENERAL, "parity bit location invalid");
        return;
    }
    // The parity is worked out in 32 bits; the range check keeps the bit within the half that
    // survives the cast.
    value = static_cast<u16>(FfxBmpPage::WithParity(value, mode, bit));
}

void BBMgrDatalight_v3::InsertParityBit(u32& value, int mode, int bit) {
    if (bit < 0 || bit > 31) {
        BBMGR_RAISE(ERR_GENERAL, "parity bit location invalid");
        return;
    }
    value = FfxBmpPage::WithParity(value, mode, bit);
}
