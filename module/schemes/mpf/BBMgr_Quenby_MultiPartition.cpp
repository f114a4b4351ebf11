// BBMgr_QuenbyMP: three fixed partitions, boot code from block 0, tokens
// from block T and the OS image from block O to the chip's end, whose data
// is skipped over bad blocks counted from the partition's own start, so a
// bad block never moves another partition's data. The top blocks of the boot
// and tokens partitions are their reserve: deselected, and parked on one
// spare block shared by all sockets when asked for anyway. Every translation
// is computed from the bad-block lists; nothing is cached.
#include <cstdio>

#include "BadBlockMgr.h"
#include "kernel/ose.h"
#include "schemes/mpf/shared/CorvaneEfsSkipWalk.h"

class BBMgr_QuenbyMP : public BadBlockMgr {
public:
    BBMgr_QuenbyMP(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_dwBootCodeMaxBB(0),
          m_dwTokensMaxBB(0),
          m_dwTokensPhyStartBlock(0),
          m_dwOSImagePhyStartBlock(0) {
        dbgprintf("BBMgr_QuenbyMP: contruct\n");
    }
    ~BBMgr_QuenbyMP() override { dbgprintf("BBMgr_QuenbyMP: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QuenbyMP)

    // Base Initialize; the four required options and their checks (553);
    // the two reserves deselected.
    void Initialize() override;
    // A reserve block goes to the parking block (553 when that falls inside
    // the programmed blocks); any other to the good block of its partition.
    // Raises 40 for a block beyond the chip on an active socket.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // min(image, device - limit + both reserves).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The base check, then the boot and tokens reserves per socket, and the
    // OS partition's room: its spare blocks are only what the limit leaves
    // (device - limit + reserves programmed blocks), so a socket whose OS
    // bad blocks push its last block past the chip fails as well. Nonzero
    // when a fail report said that no socket is left.
    int BadBlocksReadNotify() override;

private:
    bool InReserve(u32 blk) const;
    // The last programmed OS block of active DUT index d lies past the chip
    // (a socket the base check failed is left as it is).
    bool OsOverflows(u32 d);
    bool ListedOnAny(u32 blk) const;
    void Deselect(u32 from, u32 to);

    u32 m_dwBootCodeMaxBB;
    u32 m_dwTokensMaxBB;
    u32 m_dwTokensPhyStartBlock;
    u32 m_dwOSImagePhyStartBlock;
};

BBMGR_REGISTER_SCHEME(0x5D, "Quenby MultiPartition", "BBMgr_Quenby_MultiPartition", &BBMgr_QuenbyMP::Construct)

void BBMgr_QuenbyMP::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_flashapi_p) return;
    struct Required {
        const char* name;
        u32* member;
        const char* missing;
    };
    const Required options[] = {
        {"YMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'YMP: BootCode Parition MaxBB'"},
        {"YMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'YMP: Tokens Parition MaxBB'"},
        {"YMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
         "Missed YMP: Tokens Parition Physical Block starts'"},
        {"YMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
         "Missed YMP: OS Image Parition Physical Block starts'"},
    };
    for (const Required& o : options) {
        if (!m_flashapi_p->SpecialFeatureGet(o.name, o.member)) {
            BBMGR_RAISE(ERR_GENERAL, o.missing);
            return;
        }
    }
    const u32 T = m_dwTokensPhyStartBlock;
    const u32 O = m_dwOSImagePhyStartBlock;
    if (m_dwBootCodeMaxBB > T) {
        BBMGR_RAISE(ERR_GENERAL, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        return;
    }
    if (m_dwTokensMaxBB >= O - T) {
        BBMGR_RAISE(ERR_GENERAL, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        return;
    }
    Deselect(T - m_dwBootCodeMaxBB, T);
    if (m_dwTokensMaxBB <= O) Deselect(O - m_dwTokensMaxBB, O);
    m_flashapi_p->SectorSelectUpdate();
    dbgprintf("BBMgr_QuenbyMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
              static_cast<int>(m_dwTokensMaxBB), static_cast<int>(T), static_cast<int>(O));
}

// Blocks beyond the chip have no selection to take away.
void BBMgr_QuenbyMP::Deselect(u32 from, u32 to) {
    if (to > m_dev_blocks) to = m_dev_blocks;
    for (u32 b = from; b < to; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
}

bool BBMgr_QuenbyMP::InReserve(u32 blk) const {
    const u32 T = m_dwTokensPhyStartBlock;
    const u32 O = m_dwOSImagePhyStartBlock;
    if (T - m_dwBootCodeMaxBB <= blk && blk < T) return true;
    return m_dwTokensMaxBB <= O && O - m_dwTokensMaxBB <= blk && blk < O;
}

bool BBMgr_QuenbyMP::OsOverflows(u32 d) {
    const u32 n = NumBlocksProgGet();
    const u32 O = m_dwOSImagePhyStartBlock;
    return n > O && ((ActiveDUTMaskGet() >> d) & 1u) && SkipTranslate(d, n - 1, O) >= m_dev_blocks;
}

bool BBMgr_QuenbyMP::ListedOnAny(u32 blk) const {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
        for (u32 i = 0; i < cnt; ++i)
            if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    }
    return false;
}

u32 BBMgr_QuenbyMP::NumBlocksProgGet() {
    // In 64 bits: reserves larger than the limit must not wrap the count.
    const u64 plus = u64(m_dev_blocks) + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    const u64 room = plus > m_blk_bad_max ? plus - m_blk_bad_max : 0;
    return room < m_image_blocks ? static_cast<u32>(room) : m_image_blocks;
}

void BBMgr_QuenbyMP::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (InReserve(blk)) {
        // The parking block: the top block that is good on every socket.
        u32 x = m_dev_blocks ? m_dev_blocks - 1 : 0;
        while (x > 0 && ListedOnAny(x)) --x;
        if (NumBlocksProgGet() > x || ListedOnAny(x)) {
            BBMGR_RAISE(ERR_GENERAL, "Too many BadBlocks ERROR: Please use another chip to load!");
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = x;
        return;
    }
    const u32 T = m_dwTokensPhyStartBlock;
    const u32 O = m_dwOSImagePhyStartBlock;
    const u32 lo = blk < T ? 0 : (blk < O ? T : O);
    // The skip over the lists, raising 40 only for an active socket: a
    // socket already failed (its list capped at the limit, most of it in the
    // OS partition) is not programmed and must not stop the job of the
    // others; the engine leaves its block beyond the chip unaddressed.
    BlockNumTranslate_Skip(blk, phys, lo);
}

int BBMgr_QuenbyMP::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    const u32 T = m_dwTokensPhyStartBlock;
    const u32 O = m_dwOSImagePhyStartBlock;
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
        u32 boot = 0;
        u32 tokens = 0;
        for (u32 i = 0; i < cnt; ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            if (b <= T)
                ++boot;
            else if (b <= O)
                ++tokens;
        }
        char msg[96];
        if (boot > m_dwBootCodeMaxBB) {
            std::snprintf(msg, sizeof msg, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          static_cast<int>(boot), static_cast<int>(d));
        } else if (tokens > m_dwTokensMaxBB) {
            std::snprintf(msg, sizeof msg, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          static_cast<int>(m_dwTokensMaxBB), static_cast<int>(d));
        } else if (OsOverflows(d)) {
            u32 os = 0;
            for (u32 i = 0; i < cnt; ++i) os += m_bad_blk_table[d][i].bad_blk >= O ? 1 : 0;
            std::snprintf(msg, sizeof msg, "There are too many bad blocks#%d in OS image partition on DUT%d \n",
                          static_cast<int>(os), static_cast<int>(d));
        } else {
            continue;
        }
        if (!FailSocket(d, msg)) result = 1;
    }
    return result;
}
