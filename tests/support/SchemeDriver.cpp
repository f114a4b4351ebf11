/*
 * Drives a bad block scheme directly, making the calls an engine would make against a plat::Host
 * and recording what the scheme answers. Build constructs and initializes the scheme, PowerUp
 * tells it about bad blocks, and Program and Read then walk its blocks page by page and sort each
 * page by where its data came from. The scheme calls run inside Host::Call, so a raise ends only
 * that step and is kept in its Step. The steps share m_scheme; without one they raise "no scheme".
 */
#include "support/SchemeDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "LM_Phapi.h"
#include "board/Bus.h"
#include "board/RegisterFile.h"
#include "board/SimBoard.h"
#include "controller/AddressMap.h"

namespace schemetest {

namespace {

constexpr const char* kDriverFile = "SchemeDriver";

// Page data may lie in the host's window or in a buffer elsewhere. Ordering or subtracting
// pointers into unrelated arrays is not defined by the language, so Walk compares integers.
std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

std::string Step::message() const {
    if (!call.raised) return "";
    // Cuts at the first separator only: "a: b: c" gives "b: c", and a text without one is returned
    // whole.
    const std::size_t at = call.text.find(": ");
    return at == std::string::npos ? call.text : call.text.substr(at + 2);
}

SchemeDriver::SchemeDriver(const Geometry& g)
    : m_geo(g),
      m_board(std::make_unique<plat::SimBoard>()),
      m_regs(std::make_unique<plat::RegisterFile>(plat::kHostRegBase, 4 * plat::kHostRegCount)),
      m_host(std::make_unique<plat::Host>()) {
    m_host->SetImageGeometry(m_geo.pages_per_blk, m_geo.PageBytes());
    // Takes the larger count, so that the sector list covers both the device's blocks and the
    // image's.
    m_host->SetSectorCount(std::max(m_geo.blocks, m_geo.ImageBlocks()));
    m_host->SetImageBlocks(m_geo.ImageBlocks());
    m_host->SetSocketsPresent(0xF);
    LM_Phapi::LMRegisterAPI(m_host.get());
}

SchemeDriver::~SchemeDriver() { Destroy(); }

// Runs from the destructor and before every new construction, so a driver holds at most one
// scheme. The pointer is cleared first, so a raise in DeleteObj cannot lead to a second delete.
void SchemeDriver::Destroy() {
    if (!m_scheme) return;
    BadBlockMgr* s = m_scheme;
    m_scheme = nullptr;
    m_host->Call("DeleteObj", [s] {
        s->DeleteObj();
        return 0u;
    });
}

// ---- set-up ----

SchemeDriver& SchemeDriver::Option(const std::string& name, u32 value) {
    m_host->SetOption(name, value);
    return *this;
}

SchemeDriver& SchemeDriver::OptionText(const std::string& name, const std::string& text) {
    m_host->SetOptionText(name, text);
    return *this;
}

SchemeDriver& SchemeDriver::Sockets(u8 dutMask) {
    m_host->SetSocketsPresent(dutMask);
    return *this;
}

// Adds to the blocks given earlier; a dut outside 0..3 is ignored. Duplicates do no harm, because
// PowerUp only sets a bit per block. The list is read at the next PowerUp.
SchemeDriver& SchemeDriver::Bad(int dut, const std::vector<u32>& blocks) {
    if (dut >= 0 && dut < 4) m_bad[dut].insert(m_bad[dut].end(), blocks.begin(), blocks.end());
    return *this;
}

SchemeDriver& SchemeDriver::BadOnAll(const std::vector<u32>& blocks) {
    for (int d = 0; d < 4; ++d) Bad(d, blocks);
    return *this;
}

SchemeDriver& SchemeDriver::BadRun(int dut, u32 from, u32 n) {
    std::vector<u32> blocks;
    for (u32 i = 0; i < n; ++i) blocks.push_back(from + i);
    return Bad(dut, blocks);
}

u8 SchemeDriver::PatternByte(u32 imagePage, u32 j) {
    // The page number leads each page (high byte first), so that every page
    // of the image differs from every other.
    if (j < 4) return static_cast<u8>(imagePage >> (24 - 8 * j));
    return static_cast<u8>(j * 7 + imagePage * 13 + 1);
}

SchemeDriver& SchemeDriver::PatternImage() {
    const u32 pageBytes = m_geo.PageBytes();
    const u32 pages = m_geo.ImageBlocks() * m_geo.pages_per_blk;
    std::vector<u8> image(std::size_t(pages) * pageBytes);
    for (u32 n = 0; n < pages; ++n) {
        for (u32 j = 0; j < pageBytes; ++j) image[std::size_t(n) * pageBytes + j] = PatternByte(n, j);
    }
    return Image(std::move(image));
}

SchemeDriver& SchemeDriver::Image(std::vector<u8> image) {
    m_host->SetImage(std::move(image));
    return *this;
}

SchemeDriver& SchemeDriver::ImageAsGiven(std::vector<u8> image) {
    m_host->SetImageAsGiven(std::move(image));
    return *this;
}

// ---- the engine's order ----

Step SchemeDriver::Build(u32 number) {
    m_host->SetOption("Bad block handling type", number);
    return Construction(nullptr);
}

// Unlike Build, this leaves the "Bad block handling type" option alone, so the options the scheme
// needs must be set beforehand.
Step SchemeDriver::BuildWithOptionName(const char* optName) { return Construction(optName); }

Step SchemeDriver::Construction(const char* optName) {
    Destroy();
    // Reset here so that a failed construction does not leave the previous scheme's offset behind.
    m_mark_offset = 0;
    Step s;
    s.call = m_host->Call("Initialize", [this, optName] {
        BadBlockMgr::GetAllBBSchemes();
        // Value-initialized, so a field not set below is zero and not garbage.
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = m_geo.blocks;
        p.image_blocks = m_geo.ImageBlocks();
        p.pages_per_blk = m_geo.pages_per_blk;
        p.blk_bad_max = m_geo.bad_max;
        p.mainarea_sz = m_geo.main_words;
        p.spare_sz = m_geo.spare_words;
        p.flashapi_p = m_host.get();
        p.data_width = m_geo.width;
        p.die_avail_start = m_geo.die_avail_start;
        p.die_data_start = m_geo.die_data_start;
        p.die_avail_end = m_geo.die_avail_end;
        p.die_data_end = m_geo.die_data_end;
        p.dev_avail_size = m_geo.dev_avail_size;
        // Stored in the member before Initialize runs: if that raises, the object is still known
        // and Destroy can delete it.
        m_scheme = BadBlockMgr::Construct(&p, optName);
        if (!m_scheme) {
            m_host->ExcErrorMsg(ERR_GENERAL, __LINE__, kDriverFile, "Initialization failed");
            return 0u;
        }
        m_mark_offset = m_scheme->GetBadBlockMarkOffset();
        m_scheme->Initialize();
        m_scheme->NewImageDataNotify();
        return 0u;
    });
    return s;
}

// Collects the bad blocks in m_info, one byte per block with bit d for DUT d, then reports them to
// the scheme. Block 5 bad on DUTs 0 and 2 gives m_info[5] = 0x05. The table is rebuilt each time,
// and blocks of inactive DUTs or beyond the device are left out.
Step SchemeDriver::PowerUp() {
    Step s;
    const u16 active = ActiveDUTMaskGet();
    m_info.assign(m_geo.blocks, 0);
    for (u32 d = 0; d < 4; ++d) {
        if (!((active >> d) & 1)) continue;
        for (u32 b : m_bad[d]) {
            if (b < m_geo.blocks) m_info[b] = static_cast<u8>(m_info[b] | (1u << d));
        }
    }
    s.call = m_host->Call("PowerUp", [this] {
        if (!m_scheme) {
            m_host->ExcErrorMsg(ERR_GENERAL, __LINE__, kDriverFile, "no scheme");
            return 0u;
        }
        m_marks = MarkRequest{};
        // Filled with 0xFF first, so bytes the scheme does not write read as blank.
        m_marks.mark_page.assign(m_geo.PageBytes(), 0xFF);
        m_mark_counts = {};
        m_mark_lists = {};
        m_marks.answer =
            m_scheme->GetBlocksToMarkBad(m_mark_counts.data(), m_mark_lists.data(), m_marks.mark_page.data(),
                                         &m_marks.pages);
        // The lists are used only for these two answers; for any other, m_marks.blocks stays
        // empty.
        if (m_marks.answer == 0 || m_marks.answer == 1) {
            for (u32 d = 0; d < 4; ++d) {
                for (int i = 0; m_mark_lists[d] && i < m_mark_counts[d]; ++i) {
                    const u32 b = m_mark_lists[d][i];
                    m_marks.blocks[d].push_back(b);
                    // Blocks the scheme wants marked count as bad from here on, so the loop below
                    // reports them along with the given ones. A number beyond the device is still
                    // recorded in m_marks but gets no entry here.
                    if (b < m_geo.blocks) m_info[b] = static_cast<u8>(m_info[b] | (1u << d));
                }
            }
        }
        m_scheme->NewDevicesNotify();
        // Reports in ascending order, each block once with the bits of all its DUTs together. The
        // first refusal ends the power-up, and the notifications after the loop are not sent.
        for (u32 b = 0; b < m_geo.blocks; ++b) {
            if (m_info[b] && m_scheme->ReportBadBlock(m_info[b], b) != 0) {
                m_host->ExcErrorMsg(ERR_GENERAL, __LINE__, kDriverFile, "Unknown error calling ReportBadBlock");
                return 0u;
            }
        }
        m_scheme->ReportBackBadBlock(m_info.data());
        m_scheme->PostBadBlockInfo();
        if (m_scheme->BadBlocksReadNotify() != 0) {
            m_host->ExcErrorMsg(ERR_GENERAL, __LINE__, kDriverFile,
                                "unexpected number or position of bad blocks see eventlog");
        }
        return 0u;
    });
    return s;
}

Step SchemeDriver::PowerDown() {
    return Run("PowerDown", [this](BadBlockMgr& s) {
        // Hands back the counts and lists that GetBlocksToMarkBad filled. The next PowerUp clears
        // these arrays, so this has to come before it.
        s.CleanUpGetBlocksToMarkBad(m_mark_counts.data(), m_mark_lists.data());
    });
}

Step SchemeDriver::Run(const std::string& name, const std::function<void(BadBlockMgr&)>& fn) {
    Step s;
    s.call = m_host->Call(name, [this, &fn] {
        if (!m_scheme) {
            m_host->ExcErrorMsg(ERR_GENERAL, __LINE__, kDriverFile, "no scheme");
            return 0u;
        }
        fn(*m_scheme);
        return 0u;
    });
    return s;
}

Step SchemeDriver::TranslateStep(u32 blk, std::array<u32, 4>& phys) {
    phys.fill(kNoBlock);
    return Run("BlockNumTranslate", [&](BadBlockMgr& s) {
        // The scheme writes to a local array that is copied only once the call returns, so a raise
        // halfway leaves phys at kNoBlock throughout.
        u32 out[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        s.BlockNumTranslate(blk, out);
        std::copy(out, out + 4, phys.begin());
    });
}

std::array<u32, 4> SchemeDriver::Translate(u32 blk) {
    std::array<u32, 4> phys;
    if (!TranslateStep(blk, phys).ok()) phys.fill(kNoBlock);
    return phys;
}

ProgramPass SchemeDriver::Program(u32 beg, u32 n) { return Walk(false, beg, n); }

ProgramPass SchemeDriver::Read(u32 beg, u32 n) { return Walk(true, beg, n); }

// Serves both directions: the scheme is asked for each page's data pointer, and the pass counts
// per DUT whether it was the page's own image page, another image page, data from elsewhere or
// none.
ProgramPass SchemeDriver::Walk(bool read, u32 beg, u32 n) {
    ProgramPass pass;
    const u32 pageBytes = m_geo.PageBytes();
    pass.step = Run(read ? "Read" : "Program", [&](BadBlockMgr& s) {
        pass.blocks = read ? s.NumBlocksReadGet() : s.NumBlocksProgGet();
        // The sum is taken in 64 bits, so a huge n means "to the end" and does not wrap: with 100
        // blocks, beg 10 and n 0xFFFFFFFF, end is 100.
        const u32 end = static_cast<u32>(std::min<u64>(pass.blocks, u64(beg) + n));
        if (beg >= end) return;
        // Indexed by the logical block itself, not from beg, so the size is end. Blocks before beg
        // and deselected ones keep kNoBlock.
        for (auto& v : pass.phys) v.assign(end, kNoBlock);
        ImagePageInfo window = m_host->MakeWindow(beg, end - beg);
        // The end pointer is inclusive, hence the + 1; a window without data counts as 0 bytes.
        const u64 windowBytes = window.beg_data_p ? Addr(window.end_data_p) - Addr(window.beg_data_p) + 1 : 0;
        const u16 active = ActiveDUTMaskGet();

        for (u32 blk = beg; blk < end; ++blk) {
            if (!m_host->SectorSelected(1, blk)) continue;
            u32 phys[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
            s.BlockNumTranslate(blk, phys);
            bool wrote[4] = {false, false, false, false};
            for (u32 page = 0; page < m_geo.pages_per_blk; ++page) {
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                u32 words;
                if (read) {
                    words = s.NumWordsReadPerPageGet(blk, page);
                    u8* one = nullptr;
                    s.PageDataGetRead(blk, page, one, window);
                    // A read has one data pointer per page, so each active DUT is counted with the
                    // same one.
                    std::fill(data, data + 4, one);
                } else {
                    words = s.NumWordsProgPerPageGet(blk, page);
                    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                    s.PageDataGet(blk, page, mode, data, window);
                    // In gang mode only data[0] is used, for all four DUTs; in another mode each
                    // DUT keeps its own pointer, which may be null.
                    if (mode == BadBlockMgr::DATA_MODE_GANG) std::fill(data + 1, data + 4, data[0]);
                }
                const u64 ownPage = u64(blk) * m_geo.pages_per_blk + page;
                for (u32 d = 0; d < 4; ++d) {
                    if (!((active >> d) & 1)) continue;
                    if (!data[d]) {
                        ++pass.skipped_pages[d];
                        continue;
                    }
                    wrote[d] = true;
                    PageRecord rec{d, blk, page, phys[d], words, kNoBlock, {}};
                    // Unsigned, so a pointer below the window wraps to a huge number. The value
                    // counts only when inWindow holds, which checks the lower bound itself.
                    const u64 at = Addr(data[d]) - Addr(window.beg_data_p);
                    const bool inWindow = window.beg_data_p && Addr(data[d]) >= Addr(window.beg_data_p) &&
                                          at + pageBytes <= windowBytes;
                    const u64 imageOffset = u64(window.beg_offset_lo) + at;
                    if (inWindow && imageOffset % pageBytes == 0) {
                        rec.image_page = static_cast<u32>(imageOffset / pageBytes);
                        // With 64 pages of 2112 bytes, block 1 page 2 is image page 66, at offset
                        // 139392. Data from there is the page's own; data from offset 135168 is
                        // page 64 and counts as moved.
                        if (rec.image_page == ownPage) {
                            ++pass.image_pages[d];
                            continue;
                        }
                        ++pass.moved_pages[d];
                    } else {
                        ++pass.generated_pages[d];
                        // Copied now, because the scheme may reuse its buffer for the next page.
                        // The pointer must have a full page of bytes behind it.
                        if (pass.others.size() < ProgramPass::kKeptPages) rec.bytes.assign(data[d], data[d] + pageBytes);
                    }
                    // The cap limits only the records kept; the counters go on and stay complete.
                    if (pass.others.size() < ProgramPass::kKeptPages) pass.others.push_back(std::move(rec));
                }
            }
            for (u32 d = 0; d < 4; ++d) {
                if (!((active >> d) & 1)) continue;
                // The translation is recorded even when every page was skipped, while
                // blocks_written rises once per block that had data for this DUT.
                pass.phys[d][blk] = phys[d];
                if (wrote[d]) ++pass.blocks_written[d];
            }
        }
        // A read may have changed the image, so the scheme is told before anything uses it again.
        // An empty range returns earlier, without this call.
        if (read) s.NewImageDataNotify();
    });
    return pass;
}

// ---- observation ----

bool SchemeDriver::LogHas(const std::string& line) const {
    const auto& log = m_host->EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::vector<std::string> SchemeDriver::LogAbout(u32 dut) const {
    // Socket numbers run against DUT indexes: dut 0 is "Skt4" and "DUT1", dut 3 is "Skt1" and
    // "DUT4".
    const std::string socket = std::to_string(4 - dut);
    const std::vector<std::string> names = {"Skt" + socket, "SKT" + socket, "DUT" + std::to_string(dut + 1)};
    std::vector<std::string> out;
    for (const auto& line : m_host->EventLog()) {
        for (const auto& name : names) {
            const std::size_t at = line.find(name);
            // "Skt1" must not match "Skt12": the number ends where a digit does.
            if (at != std::string::npos &&
                (at + name.size() == line.size() || !std::isdigit(static_cast<unsigned char>(line[at + name.size()])))) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

std::vector<u32> SchemeDriver::Listed(u32 dut) {
    std::vector<u32> out;
    Run("GetBadBlockTable", [&](BadBlockMgr& s) {
        u32* table = nullptr;
        const u32 n = s.GetBadBlockTable(dut, &table);
        // Copied out, so the result does not depend on how long the scheme keeps its table. No
        // table, or a raise before this point, gives an empty list.
        if (table) out.assign(table, table + n);
    });
    return out;
}

}  // namespace schemetest
