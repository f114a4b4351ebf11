// The bad-block schemes' readers of outside bytes, driven as the engine
// drives a scheme: construction with the input's options and image (the
// image structures a scheme parses: partition tables, boot and file
// headers), the power-up scan with the input's bytes as what the chips
// answer (table pages a scheme reads back, mark pages it compares), the
// hand-over of the bad blocks, a program pass, a read pass and power-down.
// Every page a scheme hands over is read in full, as the engine programs
// it, and every page it names for a read is written in full; the
// sanitizers catch what lies outside. So that a run stays short, the passes
// walk the image's blocks and a few beyond them, and the last blocks below
// the scheme's count, where schemes keep their tables. A raise is the scheme's refusal and
// ends the run. The input's format is in SchemeInput.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "LM_Phapi.h"
#include "SchemeInput.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using fuzzing::SchemeInput;
using schemetest::SchemeDriver;

// What the chips answer at power-up: chunk k of the bytes after the image,
// one page of bus words each (wrapping; erased when there are none).
class ChipAnswers {
public:
    explicit ChipAnswers(const SchemeInput& in)
        : m_bytes(in.payload.begin() + in.imageBytes, in.payload.end()), m_words(SchemeInput::kPageBytes) {}

    void Page(std::uint64_t k, u16* out) const {
        const std::size_t chunks = m_bytes.size() / m_words;
        if (chunks == 0) {
            std::fill(out, out + m_words, static_cast<u16>(0xFF));
            return;
        }
        const u8* p = m_bytes.data() + (k % chunks) * m_words;
        std::copy(p, p + m_words, out);
    }
    const u8* Bytes(std::uint64_t k, std::size_t n) const {
        if (m_bytes.empty()) return nullptr;
        return m_bytes.size() >= n ? m_bytes.data() + (k % (m_bytes.size() / n)) * n : nullptr;
    }

private:
    std::vector<u8> m_bytes;
    std::uint32_t m_words;
};

constexpr std::uint32_t kBlocks = SchemeInput::kBlocks;
constexpr std::uint32_t kPages = SchemeInput::kPagesPerBlock;
constexpr std::uint32_t kPageBytes = SchemeInput::kPageBytes;

// The blocks a pass walks below end: the image's, a few past them, and the
// last ones.
std::vector<std::uint32_t> PassBlocks(const SchemeInput& in, std::uint32_t end) {
    const std::uint32_t imageBlocks = (in.imageBytes / kPageBytes + kPages) / kPages;
    std::vector<std::uint32_t> out;
    for (std::uint32_t b = 0; b < end; ++b)
        if (b < imageBlocks + 4 || b + 16 >= end) out.push_back(b);
    return out;
}

std::uint32_t OptionValue(const SchemeInput& in, const char* name) {
    std::uint32_t v = 0;
    for (const auto& [n, value] : in.options)
        if (n == name) v = value;
    return v;
}

// The engine's scan with the scheme's own mark style. True: info holds the
// scheme's bad blocks; false with ok set: the engine's own mark scan stands
// (the input's bad lists); ok false: the power-up fails here.
bool StyledScan(BadBlockMgr& s, const SchemeInput& in, int style, std::vector<u8>& info, bool& ok) {
    const std::uint32_t words = kPageBytes;
    const ChipAnswers chips(in);
    const u16 active = ActiveDUTMaskGet() & 0xF;
    std::vector<u16> bufs[4];
    for (auto& b : bufs) b.assign(words, 0);
    u16* pages[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    std::uint64_t chunk = 0;
    if (style == BadBlockMgr::BBMARK_TABLE) {
        const std::uint64_t maxPages = std::uint64_t(kPages) * kBlocks;
        for (std::uint32_t i = 0; i < maxPages; ++i) {
            const int num = s.BB_TableGetNumPages();
            if (num <= 0 || i >= static_cast<std::uint32_t>(num)) break;
            int blk = 0;
            int page = 0;
            s.BB_TableQueryPage(static_cast<int>(i), blk, page);
            if (blk < 0 || static_cast<std::uint32_t>(blk) >= kBlocks || page < 0 ||
                static_cast<std::uint32_t>(page) >= kPages)
                continue;
            for (int d = 0; d < 4; ++d) chips.Page(in.tablesPerDut ? chunk + d : chunk, pages[d]);
            chunk += in.tablesPerDut ? 4 : 1;
            if (s.BB_TableAnalyzeResult(static_cast<int>(i), pages) == 0) break;
        }
    } else if (style == BadBlockMgr::BBMARK_PAGECHECK) {
        std::vector<u16> cmpData(words), cmpMask(words), result(words);
        bool stop = false;
        for (std::uint32_t b = 0; b < kBlocks && !stop; ++b) {
            for (int j = 0; j < static_cast<int>(kPages) && j < s.BB_MarkGetNumPages(static_cast<int>(b));
                 ++j) {
                int page = 0;
                s.BB_MarkQueryPage(j, static_cast<int>(b), page, cmpData.data(), cmpMask.data());
                if (page < 0 || static_cast<std::uint32_t>(page) >= kPages) continue;
                // Per word, the sockets whose word matched the compare data.
                chips.Page(chunk++, result.data());
                for (u16& r : result) r &= 0xF;
                const int r = s.BB_MarkAnalyzePageResult(j, static_cast<int>(b), result.data());
                if ((static_cast<std::uint32_t>(r) >> 8) & active) {
                    stop = true;
                    break;
                }
            }
        }
    }
    if (s.BB_GetBadBlockInfo(info.data())) {
        for (u8& i : info) i &= 0xF;
        return true;
    }
    ok = OptionValue(in, "bad block detection") >= 2;
    return false;
}

// Reads every byte of a page the scheme hands over, as the engine does.
void Take(const u8* p, std::uint32_t bytes, std::vector<u8>& sink) {
    if (p) std::memcpy(sink.data(), p, bytes);
}

void ProgramPass(BadBlockMgr& s, SchemeDriver& drv, const SchemeInput& in) {
    const std::uint32_t pageBytes = kPageBytes;
    std::vector<u8> sink(pageBytes);
    const std::uint32_t end = std::min(s.NumBlocksProgGet(), kBlocks);
    ImagePageInfo window = drv.host().MakeWindow(0, end);
    u32 phys[4];
    const u32 pre = std::min<u32>(s.GetNumBlocksPreProg(), kBlocks);
    for (u32 i = 0; i < pre; ++i) s.GetPreProgBlock(i, phys);
    for (std::uint32_t blk : PassBlocks(in, end)) {
        if (!drv.host().SectorSelected(1, blk)) continue;
        s.BlockNumTranslate(blk, phys);
        for (std::uint32_t page = 0; page < kPages; ++page) {
            (void)s.NumWordsProgPerPageGet(blk, page);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            s.PageDataGet(blk, page, mode, data, window);
            const int n = mode == BadBlockMgr::DATA_MODE_GANG ? 1 : 4;
            for (int d = 0; d < n; ++d) Take(data[d], pageBytes, sink);
        }
    }
}

void ReadPass(BadBlockMgr& s, SchemeDriver& drv, const SchemeInput& in, const ChipAnswers& chips) {
    const std::uint32_t pageBytes = kPageBytes;
    const std::uint32_t end = std::min(s.NumBlocksReadGet(), kBlocks);
    ImagePageInfo window = drv.host().MakeWindow(0, end);
    std::uint64_t k = 0;
    for (std::uint32_t blk : PassBlocks(in, end)) {
        if (!drv.host().SectorSelected(1, blk)) continue;
        u32 phys[4];
        s.BlockNumTranslate(blk, phys);
        for (std::uint32_t page = 0; page < kPages; ++page) {
            (void)s.NumWordsReadPerPageGet(blk, page);
            u8* dst = nullptr;
            s.PageDataGetRead(blk, page, dst, window);
            if (!dst) continue;
            const u8* from = chips.Bytes(k++, pageBytes);
            if (from) {
                std::memcpy(dst, from, pageBytes);
            } else {
                std::memset(dst, 0xFF, pageBytes);
            }
        }
    }
    s.NewImageDataNotify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SchemeInput in;
    if (!SchemeInput::Parse(data, size, in)) return -1;
    plat::DebugChannel::Clear();

    SchemeDriver drv(schemetest::Geometry{});
    drv.Sockets(static_cast<u8>(in.sockets));
    for (const auto& [name, value] : in.options) drv.Option(name, value);
    for (const auto& [name, text] : in.texts) drv.OptionText(name, text);
    if (in.workSpace) drv.host().SetWorkSpaceSize(in.workSpace);
    const std::uint32_t pageBytes = kPageBytes;
    std::vector<u8> image(in.payload.begin(), in.payload.begin() + in.imageBytes);
    image.resize((image.size() + pageBytes - 1) / pageBytes * pageBytes, 0xFF);
    // Not padded to the whole device image: the walk covers the image and
    // a few blocks past it, and padding every input would cost 138 MB.
    drv.ImageAsGiven(std::move(image));

    if (!drv.Build(in.scheme).ok()) return 0;
    const bool detection = OptionValue(in, "bad block detection") != 0;
    int style = BadBlockMgr::BBMARK_DEFAULT;
    if (detection && !drv.Run("BB_QueryStyle", [&](BadBlockMgr& s) { style = s.BB_QueryStyle(); }).ok()) return 0;
    if (style < BadBlockMgr::BBMARK_DEFAULT || style > BadBlockMgr::BBMARK_TABLE) return 0;

    std::vector<u8> info(kBlocks, 0);
    bool fromScheme = false;
    bool ok = true;
    const bool scanned = drv.Run("PowerUp scan", [&](BadBlockMgr& s) {
                              s.BB_InitialHandleBBMark();
                              if (style != BadBlockMgr::BBMARK_DEFAULT) fromScheme = StyledScan(s, in, style, info, ok);
                          }).ok();
    if (!scanned || !ok) return 0;
    if (fromScheme) {
        for (std::uint32_t b = 0; b < kBlocks; ++b)
            for (int d = 0; d < 4; ++d)
                if (info[b] >> d & 1) drv.Bad(d, {b});
    } else {
        for (int d = 0; d < 4; ++d) drv.Bad(d, in.bad[d]);
    }
    if (!drv.PowerUp().ok()) return 0;
    drv.host().SetCurOperation(3);
    if (!drv.Run("Program", [&](BadBlockMgr& s) { ProgramPass(s, drv, in); }).ok()) return 0;
    const ChipAnswers chips(in);
    if (!drv.Run("Read", [&](BadBlockMgr& s) { ReadPass(s, drv, in, chips); }).ok()) return 0;
    drv.PowerDown();
    return 0;
}
