/*
 * Runs a bad-block scheme through a whole engine job on four sockets and checks the chips against
 * the scheme's own answers. MakePlan draws the bad blocks from a fixed seed, and BuildImage fills
 * the image with pages that can be recognised by their content. After Verify and before PowerDown,
 * Walker asks the scheme again for its pages, compares them with the chips and records their
 * places in a Layout. CheckChip, CheckLaid and CheckReadBack depend on that Layout, so they run
 * only when no operation raised. Violations gather in a Report under the tags (a) to (e), while
 * RunRefusal covers schemes that must raise instead.
 */
#include "SweepJob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "BadBlockMgr.h"
#include "board/Bus.h"
#include "controller/AddressMap.h"
#include "include/FlashAlg.h"
#include "nand/NandChip.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace sweep {

const char* CaseName(Case c) {
    switch (c) {
        case Case::Random: return "Random";
        case Case::Block0: return "BadBlock0";
        case Case::LastBlock: return "BadLastBlock";
        case Case::Boundaries: return "Boundaries";
        case Case::AtLimit: return "AtLimit";
        case Case::OverLimit: return "OverLimitOneSocket";
        case Case::FullImage: return "FullImage";
        case Case::ShortFile: return "ShortFile";
    }
    return "?";
}

namespace {


using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kBlocks;
using enginetest::kPageBytes;
using enginetest::kPagesPerBlock;
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kChipPages = kBlocks * kPagesPerBlock;

std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// Violations by invariant, at most a few lines of each kind (the
// invariant and what follows "kind" in Add) and a count of the rest.
class Report {
public:
    // Lines are limited per key, which is the invariant and the kind joined, so a flood of one
    // kind can't hide another under the same invariant. The fifth "(d)" line of kind " stray" is
    // counted but not kept, while the first " differs" line still gets in.
    void Add(const std::string& invariant, const std::string& line, const std::string& kind = "") {
        const std::string key = invariant + kind;
        if (++m_counts[key] <= kLines) m_lines.push_back(invariant + " " + line);
    }
    // The first three characters of a key are taken as its tag, so an invariant has to be three
    // characters long, like "(d)". Ten stray pages give four full lines and then "(d) ... and 6
    // more like (d) stray".
    std::vector<std::string> Lines() const {
        std::vector<std::string> out = m_lines;
        for (const auto& c : m_counts)
            if (c.second > kLines)
                out.push_back(c.first.substr(0, 3) + " ... and " + std::to_string(c.second - kLines) + " more like " +
                              c.first);
        return out;
    }

private:
    static constexpr std::uint32_t kLines = 4;
    std::vector<std::string> m_lines;
    std::map<std::string, std::uint32_t> m_counts;
};

bool AllErased(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t v) { return v == 0xFF; });
}

// An erased page with at most a spare area's worth of other bytes (the
// codes a scheme computes over an empty page): no table of its own.
bool NearlyErased(const std::uint8_t* p, std::size_t n) {
    return std::count_if(p, p + n, [](std::uint8_t v) { return v != 0xFF; }) <= 64;
}

// n distinct blocks of [from, to) outside `taken`, drawn from rng.
std::vector<std::uint32_t> Draw(std::mt19937& rng, std::uint32_t from, std::uint32_t to, std::uint32_t step,
                                std::uint32_t n, std::set<std::uint32_t> taken) {
    // The result starts with the blocks already taken and gets n more. A caller that passes {0}
    // with n = 1 therefore receives two blocks, block 0 among them.
    std::vector<std::uint32_t> out(taken.begin(), taken.end());
    std::uint32_t room = 0;
    // The loop below draws again whenever it hits a taken block, so it would never end if n were
    // larger than the number of free candidates. Counting the free ones first and cutting n down
    // to that number guarantees an end.
    for (std::uint32_t b = from; b < to; b += step) room += taken.count(b) ? 0 : 1;
    n = std::min(n, room);
    // Rounded up so that the slots match the candidates counted above: from 0 to 10 in steps of 4
    // gives (10 + 3) / 4 = 3 slots, the blocks 0, 4 and 8. An empty range gives 0 slots, but n is
    // then 0 too and the modulo is never reached.
    const std::uint32_t slots = (to - from + step - 1) / step;
    while (n > 0) {
        const std::uint32_t b = from + step * static_cast<std::uint32_t>(rng() % slots);
        if (taken.insert(b).second) {
            out.push_back(b);
            --n;
        }
    }
    // CheckChip looks blocks up in this list with a binary search, so the order matters beyond the
    // printed notes.
    std::sort(out.begin(), out.end());
    return out;
}

std::string List(const std::vector<std::uint32_t>& v) {
    std::string s;
    for (std::uint32_t b : v) s += (s.empty() ? "" : ",") + std::to_string(b);
    return s.empty() ? "none" : s;
}

// ---- the layout the scheme gave, walked on the engine's scheme object ----

struct Layout {
    // RunCase sets windowBlocks before the job runs and selected just before Program; Walker fills
    // in the rest. The walk indexes selected by block number, so it can't run before that vector
    // has been sized.
    std::uint32_t prog = 0, read = 0, windowBlocks = 0;
    std::vector<bool> selected;  // host selection when the program pass starts
    // Per DUT index: image page -> chip row (block * 64 + page) it was laid on.
    std::array<std::vector<std::uint32_t>, 4> where;
    // Image page -> the highest logical block that carried it (a layout may
    // lay an image page on a logical block of its own, a table block).
    std::vector<std::uint32_t> laidOn;
    // Per DUT index and chip row: the scheme gave data for it on a programmed block.
    std::array<std::vector<std::uint8_t>, 4> given;
    // Per DUT index: the contents of the pages given on programmed blocks,
    // and the generated pages of blocks left unselected (hash, what).
    std::array<std::set<std::uint64_t>, 4> programmedPages;
    // These pages are held back instead of reported at once, because a block walked later may
    // still give the socket the same content.
    std::array<std::vector<std::pair<std::uint64_t, std::string>>, 4> unselectedPages;
};

// Xors each byte in and multiplies, in the manner of FNV-1a; the unsigned product wraps at 64
// bits, which the method relies on. The values are compared only with others from this function,
// and equal hashes are taken as equal pages.
std::uint64_t PageHash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Puts the program pass's questions to the scheme a second time and holds the answers against the
// finished chips. The job, image, layout and report are kept by reference and must outlive the
// walker. passed has bit d set for DUT index d, and sockets without their bit are left out.
class Walker {
public:
    Walker(EngineJob& job, const std::vector<std::uint8_t>& image, std::uint8_t passed, Layout& layout, Report& rep)
        : m_job(job), m_image(image), m_passed(passed), m_layout(layout), m_rep(rep) {}

    void Run() {
        BadBlockMgr* s = m_job.Engine() ? m_job.Engine()->Scheme() : nullptr;
        if (!s) {
            m_rep.Add("(d)", "no scheme to walk");
            return;
        }
        m_layout.prog = s->NumBlocksProgGet();
        m_layout.read = s->NumBlocksReadGet();
        for (int d = 0; d < 4; ++d) {
            // where has an entry for each whole image page, while given covers all rows of the
            // chip, since a scheme may also program blocks that carry no image page.
            m_layout.where[d].assign(m_image.size() / kPageBytes, kNone);
            m_layout.given[d].assign(kChipPages, 0);
        }
        m_layout.laidOn.assign(m_image.size() / kPageBytes, kNone);
        // The walk asks as the program pass does; the jobs after it see the
        // host's operation as the job left it.
        struct RestoreOperation {
            plat::Host& host;
            std::uint32_t op;
            ~RestoreOperation() { host.SetCurOperation(op); }
        } restore{m_job.Host(), m_job.Host().CurOperationGet()[0]};
        // The old operation was read when restore was constructed, so this call has to come after
        // it. The destructor puts it back on the early returns below as well.
        m_job.Host().SetCurOperation(3);
        ImagePageInfo window = m_job.Host().MakeWindow(0, m_layout.windowBlocks);

        // The blocks programmed before the main pass, on the physical blocks
        // the scheme names for them; the engine then leaves them out of the
        // main pass.
        std::set<std::uint32_t> preProgrammed;
        const std::uint32_t n = s->GetNumBlocksPreProg();
        std::vector<std::uint8_t> blank(kBlockBytes, 0xFF);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Preset for each entry, so a socket the scheme doesn't answer for keeps kNone and not
            // the physical block of the entry before.
            u32 phys[4] = {kNone, kNone, kNone, kNone};
            std::uint32_t j = kNone;
            if (!Boundary("GetPreProgBlock", [&] { j = s->GetPreProgBlock(i, phys); })) return;
            if (j < kBlocks) {
                // The engine skips an entry the host has not selected: the
                // scheme's own pages of it are then written nowhere.
                const bool sel = j < m_layout.selected.size() && m_layout.selected[j];
                if (sel) preProgrammed.insert(j);
                for (int d = 0; d < 4 && !sel; ++d)
                    if (((m_passed >> d) & 1) && phys[d] < kBlocks)
                        m_rep.Add("(d)", "DUT " + std::to_string(d) + ": the block the scheme programs first (logical " +
                                             std::to_string(j) + ", physical " + std::to_string(phys[d]) +
                                             ") is not selected, so it is never written",
                                  " pre-programmed");
                // A raise is fatal to the walk only for a selected block. For an unselected one it
                // is neither reported nor a reason to stop, and the loop goes on with the next
                // entry.
                if (!Boundary("pre-programmed block " + std::to_string(j), [&] { Block(*s, j, phys, window, sel); },
                              !sel) &&
                    sel)
                    return;
            } else {
                // An answer at or past kBlocks stands for a block without image data. It gets a
                // window of its own over one block of 0xFF, placed at the chip's last block.
                // Because this window doesn't start at the host's image, Block gives its pages no
                // image page number.
                ImagePageInfo w{};
                w.beg_data_p = blank.data();
                w.end_data_p = blank.data() + blank.size() - 1;
                w.beg_block = kBlocks - 1;
                w.num_blocks = 1;
                w.beg_offset_lo = (kBlocks - 1) * kBlockBytes;
                w.ms_position = ~u64(0);
                if (!Boundary("pre-programmed blank block", [&] { Block(*s, kBlocks - 1, phys, w, true); })) return;
            }
        }
        const std::uint32_t end = std::min(m_layout.prog, m_layout.windowBlocks);
        // The held-back pages can be judged only when the main loop is over, since any later block
        // may have supplied the same content. Doing it in a destructor covers the loop's early
        // return too.
        struct Flush {
            Walker& w;
            ~Flush() {
                for (int d = 0; d < 4; ++d)
                    for (const auto& u : w.m_layout.unselectedPages[d])
                        if (!w.m_layout.programmedPages[d].count(u.first)) w.m_rep.Add("(d)", u.second, " unselected");
            }
        } flush{*this};
        for (std::uint32_t blk = 0; blk < end; ++blk) {
            if (preProgrammed.count(blk)) continue;
            u32 phys[4] = {kNone, kNone, kNone, kNone};
            const bool sel = m_layout.selected[blk];
            // A block left out of the selection may have no translation at
            // all: a raise there ends only that block's walk.
            if (!Boundary("block " + std::to_string(blk), [&] {
                    // The translation must come first: Block compares against the chip pages at
                    // the physical blocks found here.
                    s->BlockNumTranslate(blk, phys);
                    Block(*s, blk, phys, window, sel);
                }, !sel) && sel)
                return;
        }
    }

private:
    // Runs fn inside the job's call, so that a raise comes back as a result and doesn't leave the
    // walker. Returns false after a raise even when quiet is set; quiet only keeps it out of the
    // report, and the caller decides whether to go on.
    template <class F>
    bool Boundary(const std::string& what, F fn, bool quiet = false) {
        const plat::CallResult r = m_job.CallFn("walk", [&] {
            fn();
            return 0u;
        });
        if (r.raised && !quiet) m_rep.Add("(d)", "walking the scheme's pages raised at " + what + ": " + r.text);
        return !r.raised;
    }

    // One logical block: what the scheme gives for each page on each passed
    // socket, against the chip.
    void Block(BadBlockMgr& s, std::uint32_t blk, const u32 phys[4], ImagePageInfo& w, bool programmed) {
        // end_data_p points at the last byte, not behind it, hence the + 1. Both values are taken
        // before the page loop because PageDataGet is handed w itself. A null window gets size 0,
        // and no pointer counts as lying in it.
        const std::uint8_t* wBegin = w.beg_data_p;
        const std::size_t wBytes = wBegin ? std::size_t(w.end_data_p - w.beg_data_p) + 1 : 0;
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            const std::uint32_t words = s.NumWordsProgPerPageGet(blk, p);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            s.PageDataGet(blk, p, mode, data, w);
            for (int d = 0; d < 4; ++d) {
                if (!((m_passed >> d) & 1)) continue;
                // In gang mode one buffer serves all the sockets and stands in data[0]; in per-DUT
                // mode each socket has its own entry. A null pointer, or a mode other than these
                // two, means no data for the page, and the socket is skipped.
                const u8* ptr = mode == BadBlockMgr::DATA_MODE_GANG ? data[0]
                                : mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[d]
                                                                         : nullptr;
                if (!ptr) continue;
                const bool inWindow = wBegin && ptr >= wBegin && ptr < wBegin + wBytes;
                std::uint32_t imagePage = kNone;
                // A pointer becomes an image page number only when the window starts at the
                // image's first byte and the pointer sits on a page boundary. An offset of 3 *
                // kPageBytes gives image page 3, while a pointer into the middle of a page stays
                // without a number.
                if (inWindow && w.beg_data_p == m_job.Host().Image().data() && (ptr - wBegin) % kPageBytes == 0)
                    imagePage = static_cast<std::uint32_t>((ptr - wBegin) / kPageBytes);
                // A page of the scheme's own buffer that is an image page's
                // copy (main area equal) is image data too.
                bool copy = false;
                std::uint32_t tb = 0, tp = 0;
                if (imagePage == kNone && EngineJob::PatternTag(ptr, tb, tp)) {
                    const std::size_t at = (std::size_t(tb) * kPagesPerBlock + tp) * kPageBytes;
                    // The tag alone doesn't settle it. The page it names must lie wholly in the
                    // image and its main area must be equal, so leftover or altered data with a
                    // readable tag still counts as generated. Spare bytes aren't compared and may
                    // differ.
                    if (at + kPageBytes <= m_image.size() && std::equal(ptr, ptr + kMainBytes, m_image.begin() + at)) {
                        imagePage = tb * kPagesPerBlock + tp;
                        copy = true;
                    }
                }
                const auto what = [&] {
                    return "DUT " + std::to_string(d) + ": logical block " + std::to_string(blk) + " page " +
                           std::to_string(p) + " (" +
                           (imagePage != kNone
                                ? "image page " + std::to_string(imagePage / 64) + "/" + std::to_string(imagePage % 64)
                                : std::string("generated")) +
                           ")";
                };
                if (phys[d] >= kBlocks) {
                    // The continue also guards what follows: a block number off the chip would
                    // index past the end of given and ask the chip for a page it doesn't have.
                    if (programmed) m_rep.Add("(d)", what() + " translates to " + Hex(phys[d]) + ", off the chip", " off-chip");
                    continue;
                }
                const std::vector<std::uint8_t> chip = m_job.Chip(d)->PageBytes(phys[d], p);
                // A word is taken as one byte here. The scheme may program less than a page, and
                // the bytes behind its last word must then read 0xFF: with 2048 words, the chip is
                // checked for erased bytes from byte 2048 on.
                const std::uint32_t n = std::min<std::uint32_t>(words, kPageBytes);
                std::uint32_t diff = kNone;
                // The whole-page comparison comes first because matching pages are the usual case;
                // the byte loop runs only after a mismatch, to find the first differing byte for
                // the message.
                if (std::memcmp(chip.data(), ptr, n) != 0 || !AllErased(chip.data() + n, kPageBytes - n))
                    for (std::uint32_t k = 0; k < kPageBytes && diff == kNone; ++k)
                        if (chip[k] != (k < n ? ptr[k] : 0xFF)) diff = k;
                const std::uint32_t row = phys[d] * kPagesPerBlock + p;
                if (programmed) {
                    // Only the scheme's own pages are looked for among them.
                    if (!inWindow && !copy) m_layout.programmedPages[d].insert(PageHash(ptr, n));
                    // Set for generated pages as well as image pages, and also when the content
                    // differs. CheckChip uses it to tell pages the scheme asked for from those it
                    // never gave.
                    m_layout.given[d][row] = 1;
                    if (imagePage != kNone) {
                        // An image page laid twice on a socket keeps the row of the later one. Row
                        // numbers count pages through the whole chip, so page 3 of physical block
                        // 7 is 7 * 64 + 3 = 451.
                        m_layout.where[d][imagePage] = row;
                        std::uint32_t& on = m_layout.laidOn[imagePage];
                        // The highest carrier is kept, not the latest, because blocks programmed
                        // ahead of the main pass come out of order. RunCase uses it to decide how
                        // far the read has to go.
                        if (on == kNone || on < blk) on = blk;
                    }
                    if (diff != kNone)
                        m_rep.Add("(d)", what() + ": physical block " + std::to_string(phys[d]) + " differs at byte " +
                                             std::to_string(diff) + " (chip " + Hex(chip[diff]) + ", scheme " +
                                             Hex(diff < n ? ptr[diff] : 0xFF) + ")",
                                 " differs");
                } else if (!inWindow && !copy && !NearlyErased(ptr, n) && diff != kNone) {
                    // A generated page of an unselected block is missing only
                    // when the socket got it on no programmed block either.
                    m_layout.unselectedPages[d].push_back(
                        {PageHash(ptr, n), what() + ": the block is not selected, so the scheme's page for physical block " +
                                               std::to_string(phys[d]) + " was never programmed"});
                }
            }
        }
    }

    EngineJob& m_job;
    const std::vector<std::uint8_t>& m_image;
    std::uint8_t m_passed;
    Layout& m_layout;
    Report& m_rep;
};

// ---- checks on the chips ----

// (a), (b) and the pages nobody asked for, on one passed socket.
void CheckChip(const Row& row, EngineJob& job, int d, const std::vector<std::uint8_t>& image,
               const std::vector<std::uint8_t>& badInfo, const std::vector<std::uint32_t>& factoryBad,
               const Layout& layout, Report& rep, std::uint32_t& mixed) {
    const plat::NandChip& chip = *job.Chip(d);
    const std::string dut = "DUT " + std::to_string(d) + ": ";
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        // A block counts as bad when the plan made it so or when the engine's info byte has the
        // socket's bit set. The binary search needs factoryBad in ascending order. badInfo is
        // empty when the engine had none to give, which the size check allows for.
        const bool bad = std::binary_search(factoryBad.begin(), factoryBad.end(), b) ||
                         (b < badInfo.size() && ((badInfo[b] >> d) & 1));
        std::set<std::uint32_t> logical;
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            // Checked ahead of the skip for bad blocks, so a page programmed twice is reported on
            // those as well.
            const std::uint32_t programs = chip.PageProgramCount(b, p);
            if (programs > 1)
                rep.Add("(a)", dut + "block " + std::to_string(b) + " page " + std::to_string(p) + " programmed " +
                                   std::to_string(programs) + " times without an erase");
            if (bad || chip.PageErased(b, p)) continue;
            const std::vector<std::uint8_t> page = chip.PageBytes(b, p);
            std::uint32_t lb = 0, lp = 0;
            const bool tagged = EngineJob::PatternTag(page.data(), lb, lp);
            const std::size_t at = (std::size_t(lb) * kPagesPerBlock + lp) * kPageBytes;
            const bool isImage = tagged && at + kPageBytes <= image.size() &&
                                 std::equal(page.begin(), page.begin() + kMainBytes, image.begin() + at);
            // Collects the image blocks whose pages share this physical block. Pages of image
            // blocks 5 and 6 together make a set of two, which is a violation unless the row gives
            // a reason in mixedBlocks; then the block is only counted for the notes.
            if (isImage) logical.insert(lb);
            if (!layout.given[d][b * kPagesPerBlock + p])
                rep.Add("(d)", dut + "block " + std::to_string(b) + " page " + std::to_string(p) +
                                   " is programmed but the scheme gave no page for it" +
                                   (isImage ? " (it holds image page " + std::to_string(lb) + "/" +
                                                  std::to_string(lp) + ")"
                                            : ""),
                        " stray");
        }
        if (logical.size() > 1) {
            std::vector<std::uint32_t> v(logical.begin(), logical.end());
            if (row.mixedBlocks)
                ++mixed;
            else
                rep.Add("(b)", dut + "physical block " + std::to_string(b) + " holds pages of logical blocks " + List(v));
        }
    }
}

// A block that lies past the image, or holds nothing but 0xFF, has no data. The last block may be
// cut short, and then just the bytes that exist are looked at.
bool BlockHasData(const std::vector<std::uint8_t>& image, std::uint32_t blk) {
    const std::size_t at = std::size_t(blk) * kBlockBytes;
    if (at >= image.size()) return false;
    const std::size_t n = std::min<std::size_t>(kBlockBytes, image.size() - at);
    return !AllErased(image.data() + at, n);
}

// kind is tested as a bit, so one exclusion can serve several kinds. Its range leaves out the end:
// from 10 to 12 covers blocks 10 and 11. When ranges overlap, the first in the row wins and gives
// the reason.
const Exclusion* Excluded(const Row& row, std::uint32_t kind, std::uint32_t blk) {
    for (const Exclusion& e : row.exclusions)
        if ((e.kinds & kind) && blk >= e.from && blk < e.to) return &e;
    return nullptr;
}

// Ranges of blocks per reason, for the test's output.
class Notes {
public:
    // A block extends the last range only when it follows directly on it, so blocks have to arrive
    // in ascending order for a given socket and reason. Blocks 4, 5, 6 and 9 are stored as [4, 7)
    // and [9, 10) and printed as "4-6,9".
    void Add(int d, std::uint32_t blk, const std::string& why) {
        auto& v = m_ranges[std::make_pair(d, why)];
        if (!v.empty() && v.back().second == blk) {
            v.back().second = blk + 1;
        } else {
            v.push_back({blk, blk + 1});
        }
    }
    void Flush(std::vector<std::string>& out) const {
        for (const auto& e : m_ranges) {
            std::string s = "DUT " + std::to_string(e.first.first) + ": image blocks ";
            bool first = true;
            for (const auto& r : e.second) {
                s += (first ? "" : ",") + std::to_string(r.first) +
                     (r.second > r.first + 1 ? "-" + std::to_string(r.second - 1) : "");
                first = false;
            }
            out.push_back(s + " left out: " + e.first.second);
        }
    }

private:
    std::map<std::pair<int, std::string>, std::vector<std::pair<std::uint32_t, std::uint32_t>>> m_ranges;
};

// (c), first half: every image block with data is laid on the socket, or
// named.
void CheckLaid(const Row& row, int d, const std::vector<std::uint8_t>& image, const Layout& layout, Notes& notes,
               Report& rep) {
    const std::uint32_t blocks = std::min<std::uint32_t>(layout.windowBlocks, kBlocks);
    for (std::uint32_t blk = 0; blk < blocks; ++blk) {
        if (!BlockHasData(image, blk)) continue;
        // Data past the program range is the scheme's stated limit and becomes a note, not a
        // violation. It is tested before the selection, which says nothing useful about such a
        // block.
        if (blk >= layout.prog) {
            notes.Add(d, blk, "past the scheme's program range (" + std::to_string(layout.prog) + " blocks)");
            continue;
        }
        const bool selected = layout.selected[blk];
        std::uint32_t missing = 0, first = kNone;
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            const std::uint32_t x = blk * kPagesPerBlock + p;
            // An erased image page needs no place on the chip, since leaving it out gives the same
            // content. Only a page with data and without a row counts as missing.
            if (layout.where[d][x] != kNone || AllErased(image.data() + std::size_t(x) * kPageBytes, kPageBytes))
                continue;
            ++missing;
            if (first == kNone) first = p;
        }
        if (!missing) continue;
        const std::uint32_t kind = selected ? Exclusion::Withheld : Exclusion::Deselected;
        if (const Exclusion* e = Excluded(row, kind, blk)) {
            notes.Add(d, blk, std::string(selected ? "withheld: " : "deselected: ") + e->why);
            continue;
        }
        rep.Add("(c)", "DUT " + std::to_string(d) + ": image block " + std::to_string(blk) + " holds data but " +
                           std::to_string(missing) + " of its pages (from page " + std::to_string(first) +
                           ") were laid nowhere on the chip (" +
                           (selected ? "selected, no data given" : "not selected") + ")",
                " unlaid");
    }
}

// (c), second half: a Read of each passed socket gives back every image
// page laid there.
void CheckReadBack(const Row& row, EngineJob& job, std::uint8_t passed, const std::vector<std::uint8_t>& image,
                   std::uint32_t readBlocks, const Layout& layout, Report& rep) {
    // Continues on the same job after its PowerDown, without a new Initialize, so the scheme has
    // to find its way from what is on the chips. A raise here leaves nothing to read with and ends
    // the check.
    for (const char* op : {"PowerUp", "IDCheck"}) {
        const plat::CallResult r = job.Call(op);
        if (r.raised) {
            rep.Add("(c)", std::string("the read job's ") + op + " raised: " + r.text);
            return;
        }
    }
    for (int d = 0; d < 4; ++d) {
        // The failed sockets are asked for anew on each turn, because a Read of an earlier socket
        // may have added one since passed was computed.
        if (!((passed >> d) & 1) || ((job.Failed() >> d) & 1)) continue;
        EngineJob::SelectReadSocket(d);
        const std::size_t logBefore = job.EventLog().size();
        // This replaces the host's image, so the comparison below works on the copy the caller
        // passes in. The buffer starts as 0xFF, and a page the Read doesn't deliver shows up as a
        // difference instead of matching old data.
        job.Image(std::vector<std::uint8_t>(std::size_t(readBlocks) * kBlockBytes, 0xFF));
        const plat::CallResult r = job.Call("Read");
        const std::string dut = "DUT " + std::to_string(d) + ": ";
        if (r.raised || r.result != 0) {
            std::string why;
            for (std::size_t i = logBefore; i < job.EventLog().size(); ++i) why += " | " + job.EventLog()[i];
            rep.Add("(c)", dut + "Read " + (r.raised ? "raised: " + r.text : "answered " + std::to_string(r.result)) + why);
            continue;
        }
        if ((job.Failed() >> d) & 1) {
            std::string why;
            for (std::size_t i = logBefore; i < job.EventLog().size(); ++i)
                if (job.EventLog()[i].find("Skt" + std::to_string(4 - d)) != std::string::npos) why = job.EventLog()[i];
            rep.Add("(c)", dut + "the Read failed the socket" + (why.empty() ? "" : ": " + why), " Read");
        }
        const std::vector<std::uint8_t>& read = job.Host().Image();
        // Pages that were laid nowhere are passed over, as CheckLaid has dealt with them. Only the
        // main area is compared; the spare area may come back in another form.
        for (std::uint32_t x = 0; x < readBlocks * kPagesPerBlock; ++x) {
            if (layout.where[d][x] == kNone) continue;
            if (Excluded(row, Exclusion::NotRead, x / kPagesPerBlock)) continue;
            const std::size_t at = std::size_t(x) * kPageBytes;
            const auto diff = std::mismatch(read.begin() + at, read.begin() + at + kMainBytes, image.begin() + at);
            if (diff.first != read.begin() + at + kMainBytes)
                rep.Add("(c)",
                        dut + "the read-back of image page " + std::to_string(x / 64) + "/" + std::to_string(x % 64) +
                            " differs at byte " + std::to_string(diff.first - (read.begin() + at)) + " (read " +
                            Hex(*diff.first) + ", image " + Hex(*diff.second) + ")",
                        " read-back");
        }
    }
    const plat::CallResult down = job.Call("PowerDown");
    if (down.raised) rep.Add("(c)", "the read job's PowerDown raised: " + down.text);
}

std::vector<std::uint8_t> BuildImage(const Row& row, const Plan& plan, const std::set<std::uint32_t>& marks) {
    std::vector<std::uint8_t> image(std::size_t(plan.dataBlocks) * kBlockBytes);
    for (std::uint32_t x = 0; x < plan.dataBlocks * kPagesPerBlock; ++x)
        EngineJob::PatternPage(x / kPagesPerBlock, x % kPagesPerBlock, image.data() + std::size_t(x) * kPageBytes);
    // Bytes at the mark positions are blanked in the first pages of each block, so that image data
    // there can't make a good block look bad. With erasedPages = 2 and marks {0, 5}, bytes 2048
    // and 2053 of pages 0 and 1 become 0xFF. The padding and the row's own edit come afterwards,
    // so the edit sees the image at its full length.
    for (std::size_t at = 0; at < image.size(); at += kBlockBytes)
        for (std::uint32_t p = 0; p < row.erasedPages; ++p)
            for (std::uint32_t k : marks) image[at + p * kPageBytes + kMainBytes + k] = 0xFF;
    if (plan.padded) image.resize(std::size_t(kBlocks) * kBlockBytes, 0xFF);
    if (row.imageEdit) row.imageEdit(image);
    return image;
}

void SetOptions(EngineJob& job, const Row& row);

// The spare bytes that mark a bad block for this scheme: the chip's factory
// byte 0, the position the scheme gives the engine, the words its special
// mark table compares, and the row's own. Found on a job of its own that
// runs only Initialize, before the case's image and chips are made.
std::set<std::uint32_t> MarkBytes(const Row& row) {
    std::set<std::uint32_t> bytes(row.markBytes.begin(), row.markBytes.end());
    bytes.insert(0);
    EngineJob probe;
    SetOptions(probe, row);
    std::vector<std::uint8_t> image(kBlockBytes);
    for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) EngineJob::PatternPage(0, p, image.data() + p * kPageBytes);
    probe.Image(image);
    // The result is not looked at. If there is no scheme afterwards, the set holds just the row's
    // own bytes and byte 0, and the case's own Initialize will show the raise.
    probe.Call("Initialize");
    BadBlockMgr* s = probe.Engine() ? probe.Engine()->Scheme() : nullptr;
    if (s) {
        const std::uint32_t offset = s->GetBadBlockMarkOffset();
        if (offset) bytes.insert(offset);
        if (s->HasSpecialBBmark()) {
            const u16* t = s->GetSpecialBBmark();
            // The index of an entry is the spare byte it speaks for, and code 15 ends the table. A
            // table 0, 3, 0, 15 adds byte 1 alone. The bound of 64 stops the scan when no end code
            // is found.
            for (std::uint32_t k = 0; t && k < 64 && t[k] != 15; ++k)
                if (t[k] >= 1 && t[k] <= 6) bytes.insert(k);
        }
    }
    return bytes;
}

// The probe, the case and the refusal all set their options through this function, so the marks
// found by the probe belong to the same configuration that is tested later.
void SetOptions(EngineJob& job, const Row& row) {
    job.Option("Bad block handling type", row.id);
    for (const Opt& o : row.options) {
        if (o.text)
            job.Host().SetOptionText(o.name, o.text);
        else
            job.Option(o.name, o.value);
    }
}

}  // namespace

Plan MakePlan(const Row& row, Case c) {
    Plan plan;
    plan.dataBlocks = c == Case::FullImage ? kBlocks : row.shortBlocks;
    plan.padded = c != Case::ShortFile;
    // The seed depends on the row and the case alone, so a failing plan comes out the same on the
    // next run. The numbers are drawn in sequence, which means that an added or reordered draw
    // changes all the draws after it.
    std::mt19937 rng(row.id * 131u + static_cast<std::uint32_t>(c));
    const std::uint32_t limit = row.limit;
    const std::uint32_t few = std::min<std::uint32_t>(2, limit);
    auto draw = [&](std::uint32_t n, std::set<std::uint32_t> taken = {}) {
        return Draw(rng, row.randomFrom, row.randomTo, row.randomStep, n, std::move(taken));
    };
    switch (c) {
        case Case::Random:
        case Case::FullImage:
        case Case::ShortFile: {
            // With a limit of 20 the sockets get 10 blocks, 1 block, a random count from 0 to 20,
            // and 19 blocks. A limit of 0 gives 0 for all four, and the last entry is guarded so
            // that it doesn't wrap.
            const std::uint32_t counts[4] = {limit / 2, std::min<std::uint32_t>(1, limit),
                                             static_cast<std::uint32_t>(rng() % (limit + 1)), limit ? limit - 1 : 0};
            for (int d = 0; d < 4; ++d) plan.bad[d] = draw(counts[d]);
            break;
        }
        case Case::Block0:
            // Block 0 is handed to DUT index 1 as already taken, so it is part of the result and
            // one draw fewer is needed to reach the same count. It is there even with a limit of
            // 0. The mask 0x2 is the bit of that socket.
            for (int d = 0; d < 4; ++d) plan.bad[d] = d == 1 ? draw(few ? few - 1 : 0, {0}) : draw(few);
            if (row.block0 == Socket::Fails) plan.expectFailed = 0x2;
            break;
        case Case::LastBlock:
            for (int d = 0; d < 4; ++d) plan.bad[d] = d == 2 ? draw(few ? few - 1 : 0, {kBlocks - 1}) : draw(few);
            if (row.lastBlock == Socket::Fails) plan.expectFailed = 0x4;
            break;
        case Case::Boundaries:
            for (int d = 0; d < 3; ++d) {
                std::set<std::uint32_t> at;
                for (std::uint32_t b : row.boundaries) {
                    // One socket gets the boundary itself, one the block below and one the block
                    // above: 1000, 999 and 1001. The sum is signed, so the block below boundary 0
                    // becomes -1 and is dropped instead of wrapping to a huge number.
                    const std::int64_t v = std::int64_t(b) + (d == 0 ? 0 : d == 1 ? -1 : 1);
                    if (v >= 0 && v < kBlocks && at.size() < limit) at.insert(static_cast<std::uint32_t>(v));
                }
                plan.bad[d] = at.empty() ? draw(few) : std::vector<std::uint32_t>(at.begin(), at.end());
            }
            plan.bad[3] = draw(few);
            plan.expectFailed = row.boundaryFails;
            break;
        case Case::AtLimit:
            for (int d = 0; d < 4; ++d) plan.bad[d] = draw(limit);
            break;
        case Case::OverLimit:
            // DUT index 3 goes one over the limit while the others stay at half, so that a failure
            // can be pinned to bit 3 (0x8). Draw may return fewer when the row's range is too
            // small.
            for (int d = 0; d < 4; ++d) plan.bad[d] = d == 3 ? draw(limit + 1) : draw(limit / 2);
            if (row.overLimitFails) plan.expectFailed = 0x8;
            break;
    }
    return plan;
}

Findings RunCase(const Row& row, Case c) {
    Findings f;
    Report rep;
    const Plan plan = MakePlan(row, c);
    const std::set<std::uint32_t> marks = MarkBytes(row);
    std::vector<std::uint8_t> image = BuildImage(row, plan, marks);

    EngineJob job;
    SetOptions(job, row);
    for (int d = 0; d < 4; ++d)
        if (!plan.bad[d].empty()) job.FactoryBad(d, plan.bad[d]);
    job.Image(image);
    if (!job.Start()) {
        f.problems.push_back("no algorithm object");
        return f;
    }
    // A short file: the host hands the engine the whole device image, the
    // file at its start and blank (0xFF) behind it, as a programmer's image
    // buffer is. Every check below sees that image, as the engine does.
    if (!plan.padded) {
        const std::size_t file = image.size();
        image.resize(std::size_t(kBlocks) * kBlockBytes, 0xFF);
        const std::vector<std::uint8_t>& host = job.Host().Image();
        // The sizes must agree before the contents are compared, because the comparison runs over
        // the host's length and would read past the end of a shorter image.
        if (host.size() != image.size()) {
            rep.Add("(c)", "the host's image of a " + std::to_string(file / kBlockBytes) + "-block file holds " +
                               std::to_string(host.size()) + " bytes, not the device's " + std::to_string(kBlocks) +
                               " blocks");
        } else {
            const auto diff = std::mismatch(host.begin(), host.end(), image.begin());
            if (diff.first != host.end())
                rep.Add("(c)", "the host's image differs from the file padded with 0xFF at byte " +
                                   std::to_string(diff.first - host.begin()) + " (" +
                                   (std::size_t(diff.first - host.begin()) < file ? "in the file" : "in the padding") +
                                   ")");
        }
    }
    // The image as the chips hold it, for a scheme that lays its pages in
    // its controller's form; the image itself for every other.
    std::vector<std::uint8_t> formed;
    if (row.chipForm) {
        formed.resize(image.size());
        for (std::size_t at = 0; at + kPageBytes <= image.size(); at += kPageBytes)
            row.chipForm(image.data() + at, formed.data() + at);
    }
    // The walk, the chip check and the read-back compare against this form. CheckLaid and the
    // search for the last block with data use the plain image, since they ask which pages hold
    // data.
    const std::vector<std::uint8_t>& onChip = row.chipForm ? formed : image;
    // The scheme's own mark beside the chip's factory byte.
    if (marks.size() > 1) {
        // marks contains byte 0 in any case, so more than one entry means the scheme looks
        // somewhere else too. The mark page replaces pages 0 and 1 of the planned bad blocks, and
        // this has to be done before PowerUp, when the engine collects its bad-block info.
        std::vector<std::uint8_t> mark(kPageBytes, 0xFF);
        for (std::uint32_t k : marks) mark[kMainBytes + k] = 0x00;
        for (int d = 0; d < 4; ++d)
            for (std::uint32_t b : plan.bad[d])
                for (std::uint32_t p = 0; p < 2; ++p) job.Chip(d)->SetPageBytes(b, p, mark.data());
    }
    for (int d = 0; d < 4; ++d) f.notes.push_back("DUT " + std::to_string(d) + " bad blocks: " + List(plan.bad[d]));

    Layout layout;
    // Rounded up, so an image that ends inside a block still counts that block.
    layout.windowBlocks = static_cast<std::uint32_t>((job.Host().Image().size() + kBlockBytes - 1) / kBlockBytes);
    std::vector<std::uint8_t> badInfo;
    bool ran = true;
    // The walk of the scheme's pages comes after Verify: the power-down's
    // scan may read tables back into the scheme's buffers.
    bool walked = false;
    const auto walk = [&]() {
        if (walked) return;
        walked = true;
        // Sockets that have failed by now are masked out, since their chips may have been left
        // half programmed. If DUT index 1 failed, 0xF & ~0x2 leaves 0xD.
        Walker(job, onChip, static_cast<std::uint8_t>(0xF & ~job.Failed()), layout, rep).Run();
    };
    for (const char* op : {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}) {
        const std::string name(op);
        if (name == "PowerDown") walk();
        // The selection the program pass walks: the scheme may change it up
        // to the bad-block scan (its table blocks past the image).
        if (name == "Program") {
            layout.selected.resize(kBlocks);
            for (std::uint32_t b = 0; b < kBlocks; ++b) layout.selected[b] = job.Host().SectorSelected(1, b);
        }
        const plat::CallResult r = job.Call(op);
        if (r.raised) {
            rep.Add("(e)", std::string(op) + " raised, ending the job of every socket: " + r.text);
            // The checks further down need a complete job and a filled layout, so they are skipped
            // after a raise; the failed sockets and the memory left behind are still checked.
            ran = false;
            break;
        }
        // Copied at this point because the array belongs to the engine, while CheckChip wants it
        // after the job is over.
        if (name == "PowerUp" && job.Engine()->PrimaryBadBlockInfo())
            badInfo.assign(job.Engine()->PrimaryBadBlockInfo(), job.Engine()->PrimaryBadBlockInfo() + kBlocks);
        if (name == "IDCheck" && r.result != 1) rep.Add("(e)", "IDCheck answered " + std::to_string(r.result));
    }

    // (e) the sockets that fail, and their reports.
    const std::uint8_t failed = job.Failed();
    // Compared for equality, so a socket that should have failed and didn't is reported just like
    // one that failed unexpectedly. failed is read before the read-back, which may add sockets of
    // its own.
    if (failed != plan.expectFailed)
        rep.Add("(e)", "failed sockets " + Hex(failed) + ", expected " + Hex(plan.expectFailed));
    for (int d = 0; d < 4; ++d) {
        if (!((failed >> d) & 1)) continue;
        const plat::FailReport* r = job.Host().FirstFailure(d);
        const std::set<std::uint32_t> ops = {AlgorithmTypes::DEV_OP_IDCHECK, AlgorithmTypes::DEV_OP_BLANKCHECK,
                                             AlgorithmTypes::DEV_OP_ERASE,   AlgorithmTypes::DEV_OP_PROGRAM,
                                             AlgorithmTypes::DEV_OP_VERIFY,  AlgorithmTypes::DEV_OP_READ,
                                             AlgorithmTypes::DEV_OP_BBMARK};
        if (!r || !ops.count(r->op)) rep.Add("(e)", "DUT " + std::to_string(d) + " failed without a report naming its operation");
    }
    // The address carries the page in its low 12 bits and the block above them: 0x5003 is printed
    // as block 5 page 3.
    for (const plat::FailReport& r : job.FailReports())
        f.notes.push_back("fail report: operation " + std::to_string(r.op) + ", sockets " + Hex(r.dutMask) +
                          ", block " + std::to_string(r.address >> 12) + " page " + std::to_string(r.address & 0xFFF) +
                          ", value " + Hex(r.value));
    // The event log: the lines that name a socket, or all of it with
    // NANDALG_SWEEP_LOG set.
    const bool wholeLog = std::getenv("NANDALG_SWEEP_LOG") != nullptr;
    for (const std::string& line : job.EventLog())
        if (wholeLog || line.find("Skt") != std::string::npos || line.find("SKT") != std::string::npos ||
            line.find("DUT") != std::string::npos)
            f.notes.push_back("log: " + line);

    if (ran) {
        const std::uint8_t passed = static_cast<std::uint8_t>(0xF & ~failed);
        Notes notes;
        std::uint32_t mixed = 0;
        for (int d = 0; d < 4; ++d) {
            if (!((passed >> d) & 1)) continue;
            CheckChip(row, job, d, onChip, badInfo, plan.bad[d], layout, rep, mixed);
            CheckLaid(row, d, image, layout, notes, rep);
        }
        notes.Flush(f.notes);
        if (mixed)
            f.notes.push_back(std::to_string(mixed) + " physical blocks hold pages of two logical blocks: " +
                              row.mixedBlocks);
        f.notes.push_back("scheme: " + std::to_string(layout.prog) + " blocks programmed, " +
                          std::to_string(layout.read) + " read");
        // One past the last block with data, so empty blocks in between are included. Data in
        // blocks 0 and 3 gives 4.
        std::uint32_t data = 0;
        for (std::uint32_t b = 0; b < layout.windowBlocks; ++b)
            if (BlockHasData(image, b)) data = b + 1;
        // The read reaches every logical block that carries a page of the
        // image's data blocks.
        std::uint32_t extent = data;
        // A page of the image may sit on a logical block far behind the data. With 4 data blocks
        // and one of their pages on logical block 1000, the read has to cover 1001 blocks to bring
        // it back.
        for (std::uint32_t x = 0; x < data * kPagesPerBlock && x < layout.laidOn.size(); ++x)
            if (layout.laidOn[x] != kNone && layout.laidOn[x] >= extent) extent = layout.laidOn[x] + 1;
        // The read can't go beyond what the scheme reads or what the window holds. Within that, a
        // full image is read to the end, and the other cases stop at extent to save time.
        const std::uint32_t readBlocks = std::min({layout.read, layout.windowBlocks, c == Case::FullImage ? kBlocks : extent});
        CheckReadBack(row, job, passed, onChip, readBlocks, layout, rep);
    }
    // Destroyed explicitly, because allocations still held by a living engine would be counted as
    // left behind.
    job.Destroy();
    if (job.HostAllocations() || job.PoolEntries())
        rep.Add("(e)", "the job left " + std::to_string(job.HostAllocations()) + " host allocations and " +
                           std::to_string(job.PoolEntries()) + " pool entries");
    f.problems = rep.Lines();
    return f;
}

Findings RunRefusal(const Row& row) {
    Findings f;
    EngineJob job;
    SetOptions(job, row);
    const Plan plan = MakePlan(row, Case::Random);
    // No probe job is run here, so byte 0 is the only mark position blanked in the image.
    job.Image(BuildImage(row, plan, {0}));
    plat::CallResult r;
    for (const char* op : {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}) {
        r = job.Call(op);
        if (r.raised || row.refuseOp == op) break;
    }
    if (!r.raised) {
        f.problems.push_back("the scheme was not refused on this chip");
    } else {
        // The operation, the code and the text are checked separately, so that one run shows all
        // the points in which the raise differs from the expected one.
        if (r.operation != row.refuseOp) f.problems.push_back(r.operation + " raised, expected " + row.refuseOp);
        if (r.code != row.refuseCode)
            f.problems.push_back(r.operation + " raised " + std::to_string(r.code) + ", expected " +
                                 std::to_string(row.refuseCode) + ": " + r.text);
        if (r.text.find(row.refuseText) == std::string::npos)
            f.problems.push_back(r.operation + " raised \"" + r.text + "\", expected \"" + row.refuseText + "\"");
    }
    job.Destroy();
    if (job.HostAllocations() || job.PoolEntries()) f.problems.push_back("the refused job left memory behind");
    return f;
}

}  // namespace sweep
