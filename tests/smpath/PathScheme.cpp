/*
 * Gives the path tests a 1:1 block layout whose odd cases are steered from outside the scheme
 * object. The settings are function-local statics handed out by reference; the scheme reads them
 * at each call, so a change takes effect at once and stays until ResetPathSettings runs. Page data
 * comes from the base class first and is then replaced for the listed pages.
 */
#include "PathScheme.h"

#include <array>
#include <cstring>

#include "BadBlockMgr.h"

namespace smpathtest {

std::vector<PathPage>& PathPages() {
    static std::vector<PathPage> pages;
    return pages;
}

std::vector<std::uint32_t>& PreProgrammedBlocks() {
    static std::vector<std::uint32_t> blocks;
    return blocks;
}

std::uint32_t& ProgBlocks() {
    static std::uint32_t blocks = 0;
    return blocks;
}

int& BlockBudget() {
    static int bits = -1;
    return bits;
}

PathWords& PageWords() {
    static PathWords words;
    return words;
}

void ResetPathSettings() {
    PathPages().clear();
    PreProgrammedBlocks().clear();
    ProgBlocks() = 0;
    BlockBudget() = -1;
    PageWords() = {};
}

std::vector<std::uint8_t> PerDutPage(int d, std::vector<std::uint8_t> page) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Each socket gets its own pattern, 0x21, 0x42, 0x63 or 0x84, so data that reaches the
        // wrong socket does not match.
        if (i != 2048) page[i] = static_cast<std::uint8_t>(page[i] ^ (0x21 * (d + 1)));
    }
    return page;
}

class PathScheme : public BadBlockMgr {
public:
    PathScheme(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

    BBMGR_SCHEME_CONSTRUCT(PathScheme)

    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
    }
    // A limit set here leaves NumBlocksReadGet at the full image.
    u32 NumBlocksProgGet() override { return ProgBlocks() ? ProgBlocks() : m_image_blocks; }
    u32 GetNumBlocksPreProg() override { return static_cast<u32>(PreProgrammedBlocks().size()); }
    u32 GetPreProgBlock(u32 i, u32 phys[4]) override {
        // Past the end, phys is left unwritten.
        if (i >= PreProgrammedBlocks().size()) return 0xFFFFFFFFu;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = PreProgrammedBlocks()[i];
        return PreProgrammedBlocks()[i];
    }
    u32 NumBlocksReadGet() override { return m_image_blocks; }
    int BadBlocksReadNotify() override { return 0; }
    int TotallyErrorBitsAllowedInBlock(int) override { return BlockBudget(); }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        const PathWords& w = PageWords();
        return (blk == w.block && page == w.page) ? w.words : BadBlockMgr::NumWordsProgPerPageGet(blk, page);
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        const PathPage* special = nullptr;
        // If a page is listed twice, the last entry wins.
        for (const PathPage& p : PathPages())
            if (p.block == blk && p.page == page) special = &p;
        if (window.data_source == IMAGE_SOURCE_ENGINE_PAGE) {
            // The engine's one-page window of a page served per socket: the
            // scheme puts the page it serves there.
            mode = DATA_MODE_PER_DUT;
            // This is DUT index 0's copy of the last page served per socket, whatever blk and page
            // say; before the first such page the window stays as it is.
            if (window.beg_data_p && !m_pages[0].empty())
                std::memcpy(window.beg_data_p, m_pages[0].data(), m_pages[0].size());
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = window.beg_data_p;
            return;
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        if (!special) return;
        if (special->dutMask == 0) {
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_DUT;
        // The image is copied before data[] is redirected, and data[0] must not be null here.
        const std::vector<u8> image(data[0], data[0] + m_page_sz_bytes);
        // All four copies are built, even for sockets outside the mask: with dutMask 0x2 only
        // data[1] is set, yet the engine-page branch above still needs m_pages[0].
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) m_pages[d] = PerDutPage(d, image);
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = ((special->dutMask >> d) & 1) ? m_pages[d].data() : nullptr;
    }

private:
    // Backs the pointers handed out in data[], so they hold only until the next page served per
    // socket.
    std::array<std::vector<u8>, MAX_SOCKET_NUM> m_pages;
};

}  // namespace smpathtest

BBMGR_REGISTER_SCHEME(smpathtest::kPathSchemeId, "Path", "PathScheme", &smpathtest::PathScheme::Construct)
