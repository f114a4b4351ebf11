// BBMgr_Monahans_FX41_MIX: a 2 KB-page chip shared by a Monahans-managed
// front and a Datalight FlashFX Pro 4.1 area, each served by a scheme that
// this one builds through the registry and drives:
//
//   physical 0 .. N - 1          Monahans area (relocation table in block 0)
//   physical N .. D - R - 1      FlashFX 4.1 area, its block 0 at N
//   physical D - R .. D - 1      Monahans reserved area (replacements)
//
// N = "MONFX41_MIX: Monahans blocks" (6), R = "MON: Number of Reserved
// blocks" (N - 1; the Monahans scheme itself requires the option), D the
// device's blocks. Every bad block goes to the Monahans scheme, so its
// table lists the whole chip's; those of the FlashFX area go to the FlashFX
// scheme too, in its numbering. Page 0 of the two FlashFX block-map blocks
// carries the signature FF FF 8A 0C 13 0F BB BB at spare bytes 0..7.
#include <cstdio>
#include <string>

#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    BBMgr_Monahans_FX41_MIX(BBMGR_CTOR_PARAMS);
    ~BBMgr_Monahans_FX41_MIX() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans_FX41_MIX)

    // The options, then both schemes built (once) and initialized, and the
    // two block-map blocks selected at their physical place. 553 for a main
    // area other than 2,048 bytes, areas that leave the FlashFX scheme no
    // block, or a scheme that cannot be built.
    void Initialize() override;
    // Below N the Monahans scheme; the FlashFX area through the FlashFX
    // scheme, moved up by N; 553 at or past D - R.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // min(image, device, F + N), F the FlashFX scheme's program blocks.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of the block-map blocks from the FlashFX scheme, signed; every
    // other page from the Monahans scheme. 40 (no message) outside the
    // program range or the block.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Own list, the Monahans scheme's, and the FlashFX scheme's for its
    // area; the answer of the last.
    int ReportBadBlock(u16 dutMask, u32 blk) override;
    void NewDevicesNotify() override;
    // Own check, the Monahans scheme's, the FlashFX scheme's: the first
    // nonzero answer, else the last.
    int BadBlocksReadNotify() override;
    // 0 in the Monahans area (the controller's code), 15 above (the chips').
    int QueryExpOnChipECCState(int blk) override { return static_cast<u32>(blk) < m_monahans_blks ? 0 : 15; }

    // The registered scheme of number id, built with params; raises 553
    // when it is not registered or not built.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

private:
    BB_SCHEME_PARAMS Params(u32 devBlocks, u32 imageBlocks) const;
    // The FlashFX scheme's program blocks, F (0 before it is built).
    u32 FfxBlocks() const { return m_fx41_p ? m_fx41_p->NumBlocksProgGet() : 0; }
    // 553 with msg unless both schemes are there.
    bool Built();

    BadBlockMgr* m_monahans_p;
    BadBlockMgr* m_fx41_p;
    u32 m_monahans_blks;
    u32 m_reserved_blks;
};

BBMGR_REGISTER_SCHEME(0xEC, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", &BBMgr_Monahans_FX41_MIX::Construct)

namespace {

constexpr u32 kMonahansId = 0x6C;
constexpr u32 kFx41Id = 0xD2;
constexpr u8 kBmpSignature[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_monahans_p(nullptr), m_fx41_p(nullptr), m_monahans_blks(6), m_reserved_blks(5) {}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    if (m_monahans_p) m_monahans_p->DeleteObj();
    m_monahans_p = nullptr;
    if (m_fx41_p) m_fx41_p->DeleteObj();
    m_fx41_p = nullptr;
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    BBQueryFn query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        BBMGR_RAISE(ERR_GENERAL, msg);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) {
        BBMGR_RAISE(ERR_GENERAL, "Error, BBM not contructed");
        return nullptr;
    }
    if (m_flashapi_p) m_flashapi_p->EventLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* object = nullptr;
    if (!BBSchemeContruct(query, params, &object) || !object) {
        BBMGR_RAISE(ERR_GENERAL, "Error, BBM not contructed");
        return nullptr;
    }
    return object;
}

BadBlockMgr::BB_SCHEME_PARAMS BBMgr_Monahans_FX41_MIX::Params(u32 devBlocks, u32 imageBlocks) const {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = devBlocks;
    p.image_blocks = imageBlocks;
    p.pages_per_blk = m_pages_per_blk;
    p.blk_bad_max = m_blk_bad_max;
    p.mainarea_sz = m_page_size;
    p.spare_sz = m_spare_sz;
    p.flashapi_p = m_flashapi_p;
    p.data_width = static_cast<u8>(m_dev_width);
    p.die_avail_start = m_die_avail_start;
    p.die_data_start = m_die_data_start;
    p.die_avail_end = m_die_avail_end;
    p.die_data_end = m_die_data_end;
    p.dev_avail_size = m_dev_avail_size;
    return p;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) {
        BBMGR_RAISE(ERR_GENERAL, "Only 2048 page devices supportted by this BBM now");
        return;
    }
    m_monahans_blks = 6;
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("MONFX41_MIX: Monahans blocks", &m_monahans_blks);
    m_reserved_blks = m_monahans_blks - 1;
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("MON: Number of Reserved blocks", &m_reserved_blks);

    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  static_cast<int>(m_monahans_blks), static_cast<int>(m_reserved_blks));
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);

    // The FlashFX scheme's device is what the two areas leave: none of it,
    // or a count that wrapped, is no device.
    const u64 taken = u64(m_monahans_blks) + m_reserved_blks;
    if (taken >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Monahans blocks and reserved blocks exceed device size.");
        return;
    }
    const u32 ffxDev = m_dev_blocks - static_cast<u32>(taken);
    const u32 ffxImage = m_image_blocks > taken ? m_image_blocks - static_cast<u32>(taken) : 0;
    if (!m_monahans_p) {
        BB_SCHEME_PARAMS p = Params(m_dev_blocks, m_image_blocks);
        m_monahans_p = Construct(&p, kMonahansId);
    }
    if (!m_fx41_p) {
        BB_SCHEME_PARAMS p = Params(ffxDev, ffxImage);
        m_fx41_p = Construct(&p, kFx41Id);
    }

    if (!m_monahans_p) {
        BBMGR_RAISE(ERR_GENERAL, "Monahans not contructed");
        return;
    }
    m_monahans_p->Initialize();
    m_monahans_p->NewImageDataNotify();
    if (!m_fx41_p) {
        BBMGR_RAISE(ERR_GENERAL, "FX41 not contructed");
        return;
    }
    m_fx41_p->Initialize();
    m_fx41_p->NewImageDataNotify();
    // The host's scheme is this one, whichever initialized last.
    LM_Phapi::m_BBMgr_p = this;

    const u32 f = FfxBlocks();
    if (m_flashapi_p && f >= 2) {
        m_flashapi_p->SectorSelectSet(1, f + m_monahans_blks - 2, true);
        m_flashapi_p->SectorSelectSet(1, f + m_monahans_blks - 1, true);
        m_flashapi_p->SectorSelectUpdate();
    }
}

bool BBMgr_Monahans_FX41_MIX::Built() {
    if (!m_monahans_p) {
        BBMGR_RAISE(ERR_GENERAL, "Monahans not contructed");
        return false;
    }
    if (!m_fx41_p) {
        BBMGR_RAISE(ERR_GENERAL, "FX41 not contructed");
        return false;
    }
    return true;
}

u32 BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    const u64 room = u64(FfxBlocks()) + m_monahans_blks;
    u32 n = m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
    if (room < n) n = static_cast<u32>(room);
    return n;
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
    if (!Built()) return;
    const u32 n = m_monahans_blks;
    if (blk < n) {
        m_monahans_p->BlockNumTranslate(blk, phys);
        return;
    }
    if (u64(blk) + m_reserved_blks >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "BlockNumTranslate() blk over range!");
        return;
    }
    m_fx41_p->BlockNumTranslate(blk - n, phys);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] += n;
    if (u64(blk) + 2 >= u64(FfxBlocks()) + n) {
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(blk),
                  static_cast<int>(phys[0]));
    }
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!Built()) return;

    const u32 n = m_monahans_blks;
    const u64 bmpFirst = u64(FfxBlocks()) + n - 2;
    if (blk < bmpFirst || page != 0) {
        m_monahans_p->PageDataGet(blk, page, mode, data, window);
        return;
    }
    if (u64(blk) + m_reserved_blks >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "PageDataGet() block_num over range!");
        return;
    }
    m_fx41_p->PageDataGet(blk - n, 0, mode, data, window);
    // Written into the FlashFX scheme's own block-map buffers, past the main
    // area, as far as the spare area reaches.
    const u32 spare = m_page_sz_bytes - m_mainarea_sz_bytes;
    const u32 len = spare < sizeof kBmpSignature ? spare : sizeof kBmpSignature;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* p = mode == DATA_MODE_PER_DUT ? data[d] : data[0];
        if (!p) continue;
        for (u32 i = 0; i < len; ++i) p[m_mainarea_sz_bytes + i] = kBmpSignature[i];
    }
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 dutMask, u32 blk) {
    int result = BadBlockMgr::ReportBadBlock(dutMask, blk);
    if (result != 0 || !Built()) return result;
    result = m_monahans_p->ReportBadBlock(dutMask, blk);
    if (blk >= m_monahans_blks && u64(blk) + m_reserved_blks < m_dev_blocks) {
        result = m_fx41_p->ReportBadBlock(dutMask, blk - m_monahans_blks);
    }
    return result;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!Built()) return;
    m_monahans_p->NewDevicesNotify();
    m_fx41_p->NewDevicesNotify();
}

int BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !Built()) return result;
    result = m_monahans_p->BadBlocksReadNotify();
    if (result != 0) return result;
    return m_fx41_p->BadBlocksReadNotify();
}
