/*
 * Implements a bad-block scheme whose answers come from one process-wide settings object, and
 * registers its factory so that the engine can pick it by number. A test fills the settings, the
 * engine asks for translations, counts and page buffers, and the overrides look the answers up at
 * the time of the call. Pages to program inside the image are fetched by the base class first;
 * per-socket copies are then made from that result.
 */
#include "ProbeScheme.h"

namespace programtest {

ProbeSettings& Probe() {
    static ProbeSettings settings;
    return settings;
}

class ProbeScheme : public BadBlockMgr {
public:
    ProbeScheme(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

    BBMGR_SCHEME_CONSTRUCT(ProbeScheme)

    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = Probe().translate ? Probe().translate(d, blk) : blk;
    }
    u32 NumBlocksProgGet() override { return Probe().progBlocks; }
    u32 NumBlocksReadGet() override { return Probe().readBlocks; }
    int BadBlocksReadNotify() override { return 0; }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        const u32 mask = Probe().perDutMask ? Probe().perDutMask(blk, page) : 0;
        if (blk >= m_image_blocks) {
            // A pre-programmed block beyond the image: its one-block window.
            mode = DATA_MODE_GANG;
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = window.beg_data_p + page * m_page_sz_bytes;
            return;
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        if (mask == 0) return;
        mode = DATA_MODE_PER_DUT;
        // The base call has left the image page in data[0]. The copies live in m_pages so that the
        // pointers stay valid after the return, until the next per-socket page replaces them.
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            m_pages[d] = PerDutPage(d, std::vector<u8>(data[0], data[0] + m_page_sz_bytes));
        }
        // Mask 0x5 serves indices 0 and 2 and leaves 1 and 3 null. Mask 0x10 is nonzero but names
        // no socket, so four nulls go out in per-DUT mode.
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = ((mask >> d) & 1) ? m_pages[d].data() : nullptr;
    }
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override {
        if (Probe().noRead && Probe().noRead(blk, page)) {
            data = nullptr;
            return;
        }
        BadBlockMgr::PageDataGetRead(blk, page, data, window);
    }
    void NewImageDataNotify() override { ++m_notified; }

    int ErrorBitsAllowedPerSector(int) override { return Probe().errorBitsPerSector; }
    int TotallyErrorBitsAllowedInBlock(int) override { return Probe().errorBitsInBlock; }
    int QueryExpOnChipECCState(int) override { return Probe().onChipEcc; }
    u32 GetNumBlocksPreProg() override { return static_cast<u32>(Probe().preProg.size()); }
    u32 GetPreProgBlock(u32 i, u32 phys[4]) override {
        if (i >= Probe().preProg.size()) return 0xFFFFFFFFu;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = Probe().preProg[i].second;
        return Probe().preProg[i].first;
    }

    static int Notified() { return m_notified; }

private:
    std::array<std::vector<u8>, MAX_SOCKET_NUM> m_pages;
    // Shared by all scheme objects and not reset between them, so tests compare differences.
    static int m_notified;
};

int ProbeScheme::m_notified = 0;

int NewImageDataNotifications() { return ProbeScheme::Notified(); }

}  // namespace programtest

BBMGR_REGISTER_SCHEME(programtest::kProbeSchemeId, "Probe", "ProbeScheme", &programtest::ProbeScheme::Construct)
