/*
 * Checks the chips themselves after the module's program pass, apart from the module's own
 * verdict. It first looks for pages programmed more than once, then asks the scheme again for each
 * page it gives and compares the answer with the chip. Findings are gathered per DUT and turned
 * into the socket's check cell and failure lines at the end. On the way it records in pagesGiven
 * which image pages the scheme handed out, which BlockMap later uses to classify the logical
 * blocks. Calls for translations and page data go through the host, so that a raise there ends one
 * block's check and becomes a problem line.
 */
#include "ChipCheck.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nandjob {

namespace {

// What one socket's check found: a count per kind and the first instance.
struct Findings {
    // Counts pages, not programs: a page programmed three times adds one. The place in firstTwice
    // means something just when this is not 0.
    std::uint64_t twice = 0;
    PageRef firstTwice{0, 0};
    std::uint64_t missing = 0;
    std::string firstMissing;
    std::string firstMissingAt;  // "block/page"
};

// Holds the state of a single check. It keeps references to all it is given, so those must outlive
// it.
class Checker {
public:
    Checker(const ModuleSession& module, ToolHost& host, plat::SimProgrammer& prog, const ChipCheckInput& in,
            JobOutcome& out)
        : m_module(module), m_host(host), m_prog(prog), m_in(in), m_out(out) {
        for (int d = 0; d < 4; ++d) {
            const SocketOutcome& s = Socket(d);
            // Decided once, before any failure is written. A checked DUT surely has a chip, which
            // the later steps rely on when they use the pointer without a test.
            m_checked[d] = s.inJob && !s.empty && !s.failed && m_prog.Chip(d) != nullptr;
        }
    }

    void Run() {
        // Only of a socket the pass kept to its end: a failed one's chip
        // tells for itself what it got.
        for (int d = 0; d < 4; ++d)
            if (m_checked[d]) Socket(d).pagesGiven.assign(kBlocks, 0);
        // A socket not checked keeps its pagesGiven as it was; if that is empty, Block marks
        // nothing in it.
        DoublePrograms();
        SchemePages();
        for (int d = 0; d < 4; ++d) {
            SocketOutcome& s = Socket(d);
            const Findings& f = m_found[d];
            // The cell has room for one finding and double programs go first; the failure lines
            // below report both.
            if (f.twice) s.checkCell = "FAIL twice " + std::to_string(f.firstTwice.block) + "/" + std::to_string(f.firstTwice.page);
            else if (f.missing) s.checkCell = "FAIL missing " + f.firstMissingAt;
            if (f.twice)
                s.checkFailures.push_back(std::to_string(f.twice) + " page" + (f.twice == 1 ? "" : "s") +
                                          " programmed twice without an erase, the first block " +
                                          std::to_string(f.firstTwice.block) + " page " +
                                          std::to_string(f.firstTwice.page));
            if (f.missing)
                s.checkFailures.push_back(std::to_string(f.missing) + " page" + (f.missing == 1 ? "" : "s") +
                                          " the scheme gave not on the chip as given, the first " + f.firstMissing);
        }
    }

private:
    // Takes a DUT index from 0 to 3; sockets are numbered from 1, the array from 0.
    SocketOutcome& Socket(int d) { return m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)]; }

    // Each block's byte in badInfo has one bit per DUT: 0x05 means bad on DUT indexes 0 and 2. A
    // list that is too short or empty leaves the decision to the factory's blocks.
    bool Bad(int d, std::uint32_t block) {
        const SocketOutcome& s = Socket(d);
        if (block < m_in.badInfo.size() && ((m_in.badInfo[block] >> d) & 1)) return true;
        return std::binary_search(s.factoryBad.begin(), s.factoryBad.end(), block);
    }

    void DoublePrograms() {
        for (int d = 0; d < 4; ++d) {
            if (!m_checked[d]) continue;
            const plat::NandChip& chip = *m_prog.Chip(d);
            for (std::uint32_t b = 0; b < kBlocks; ++b) {
                if (Bad(d, b)) continue;
                for (std::uint32_t p = 0; p < kPagesPerBlock; ++p)
                    if (chip.PageProgramCount(b, p) > 1 && m_found[d].twice++ == 0) m_found[d].firstTwice = {b, p};
            }
        }
    }

    // The pages of logical block blk (as the pass names it to the scheme)
    // against the chips' blocks phys, within one call into the scheme.
    // image: blk is an image block (its pages count as given to the socket).
    void Block(std::uint32_t blk, const std::uint32_t phys[4], ImagePageInfo& window, const char* pass, bool image) {
        // One call covers the whole block. After a raise the remaining pages go unchecked, while
        // marks and findings made so far stay.
        const plat::CallResult c = m_host.Call("PageDataGet", [&] {
            for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
                SchemePage page;
                if (!m_module.PageData(blk, p, window, page)) return 0u;
                for (int d = 0; d < 4; ++d) {
                    // No data means that the scheme gives this DUT no such page: nothing is
                    // expected of the chip, and the page does not count as given.
                    if (!page.data[d]) continue;
                    std::vector<std::uint64_t>& given = Socket(d).pagesGiven;
                    // Marked before the comparison and whatever its result, because it records
                    // what was given, not what the chip holds. Page 5 sets bit 5, which fits 64
                    // pages into one word.
                    if (image && blk < given.size()) given[blk] |= std::uint64_t(1) << p;
                    Expect(d, phys[d], p, blk, page, page.data[d], window, pass);
                }
            }
            return 1u;
        });
        if (c.raised) Problem(std::string("the check of ") + pass + " " + std::to_string(blk) + " stopped: " + c.text);
    }

    void Expect(int d, std::uint32_t block, std::uint32_t p, std::uint32_t blk, const SchemePage& page,
                const std::uint8_t* data, const ImagePageInfo& window, const char* pass) {
        // A translation that left its entry at ~0u is dropped here too, as it is no block of the
        // chip.
        if (!m_checked[d] || block >= kBlocks || Bad(d, block)) return;
        const std::vector<std::uint8_t> have = m_prog.Chip(d)->PageBytes(block, p);
        const std::size_t n = std::min<std::size_t>(page.words, kPageBytes);
        bool same = std::memcmp(have.data(), data, n) == 0;
        // Whatever the scheme's data does not cover must still read as erased; a stray byte behind
        // it counts as a mismatch.
        for (std::size_t i = n; same && i < kPageBytes; ++i) same = have[i] == 0xFF;
        if (same) return;
        Findings& f = m_found[d];
        // Later mismatches are still counted, but just the first is described.
        if (f.missing++ != 0) return;
        // The address the window has for this page. If the scheme returned this very pointer, the
        // page is the image's own; any other buffer is called generated, even with equal bytes.
        // The test against beg_block keeps the unsigned subtraction from wrapping.
        const std::uint8_t* own =
            window.beg_data_p && blk >= window.beg_block
                ? window.beg_data_p + (std::uint64_t(blk - window.beg_block) * kPagesPerBlock + p) * kPageBytes
                : nullptr;
        const bool erased = m_prog.Chip(d)->PageErased(block, p);
        f.firstMissingAt = std::to_string(block) + "/" + std::to_string(p);
        f.firstMissing = "block " + std::to_string(block) + " page " + std::to_string(p) + " (" +
                         (data == own ? "the image's page" : "a generated page") + " of " + pass + " " +
                         std::to_string(blk) + "; the chip's page " + (erased ? "is erased" : "holds other data") +
                         ")";
    }

    void SchemePages() {
        // Kept so that the host is back at its own operation when the check is done.
        const std::uint32_t cur = m_host.CurOperationGet()[0];
        m_host.SetCurOperation(3);  // as the program pass asks
        std::uint32_t prog = 0, read = 0;
        m_module.SchemeBlocks(prog, read);
        // Neither past what the scheme programs nor past the window: with 1024 blocks to program
        // and a window of 4 from block 0, the loop ends at 4.
        const std::uint32_t end = std::min(prog, m_in.window.beg_block + m_in.window.num_blocks);
        ImagePageInfo window = m_in.window;
        for (std::uint32_t l = m_in.window.beg_block; l < end && l < m_in.selected.size(); ++l) {
            if (!m_in.selected[l]) continue;
            std::uint32_t phys[4] = {~0u, ~0u, ~0u, ~0u};
            bool ok = false;
            const plat::CallResult c = m_host.Call("BlockNumTranslate", [&] {
                ok = m_module.Translate(l, phys);
                return ok ? 1u : 0u;
            });
            if (c.raised) Problem("the check of logical block " + std::to_string(l) + " stopped: " + c.text);
            // A translation that merely returns false is passed over without a problem line; a
            // raise has been reported above.
            if (ok && !c.raised) Block(l, phys, window, "logical block", true);
        }
        // Blocks the scheme has programmed first, each over a window of its
        // own block as the engine makes it: an image block (erased where the
        // image ends), or one of generated pages only, asked for as the
        // chip's last block over an erased block. One the job deselected is
        // left out; one the scheme deselected is not.
        const std::uint32_t n = m_module.PreProgCount();
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t blk = 0, phys[4] = {~0u, ~0u, ~0u, ~0u};
            if (!m_module.PreProgBlock(i, blk, phys)) break;
            const bool image = blk < m_in.imageBlocks;
            if (image && (blk >= m_in.jobSelected.size() || !m_in.jobSelected[blk])) continue;
            if (!image) blk = kBlocks - 1;
            // The scheme's pages may point into this window, so it has to stay unchanged until
            // Block returns.
            ImagePageInfo own = OneBlockWindow(blk, image);
            Block(blk, phys, own, "pre-programmed block", image);
        }
        m_host.SetCurOperation(cur);
    }

    // Builds the window over m_block, which the next call overwrites; a window is therefore good
    // for one block at a time.
    ImagePageInfo OneBlockWindow(std::uint32_t blk, bool fromImage) {
        m_block.assign(static_cast<std::size_t>(kBlockBytes), 0xFF);
        const std::vector<std::uint8_t>& image = m_host.Image();
        const std::uint64_t at = std::uint64_t(blk) * kBlockBytes;
        // Copies what the image has of the block and leaves the rest 0xFF. With an image of two
        // and a half blocks, block 2 gets its first half from the image; block 3 stays erased.
        if (fromImage && at < image.size())
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(at + kBlockBytes, image.size())),
                      m_block.begin());
        ImagePageInfo w{};
        w.beg_data_p = m_block.data();
        // Points at the last byte, not one past it.
        w.end_data_p = m_block.data() + m_block.size() - 1;
        // The block's byte offset in the image, split into two 32-bit halves.
        w.beg_offset_lo = static_cast<u32>(at);
        w.beg_offset_hi = static_cast<u32>(at >> 32);
        w.beg_block = blk;
        w.num_blocks = 1;
        w.ms_position = ~u64(0);
        return w;
    }

    void Problem(const std::string& line) {
        // The limit of three holds for the whole check, not per socket, so a scheme that raises on
        // every block cannot flood the report.
        if (m_problems++ < 3) m_out.problems.push_back("chip check: " + line);
    }

    const ModuleSession& m_module;
    ToolHost& m_host;
    plat::SimProgrammer& m_prog;
    const ChipCheckInput& m_in;
    JobOutcome& m_out;
    std::array<bool, 4> m_checked{};
    std::array<Findings, 4> m_found;
    int m_problems = 0;
    std::vector<std::uint8_t> m_block;  // the one-block window of a pre-programmed block
};

}  // namespace

void ChipCheck::Run(const ModuleSession& module, ToolHost& host, plat::SimProgrammer& prog, const ChipCheckInput& in,
                    JobOutcome& out) {
    Checker(module, host, prog, in, out).Run();
}

}  // namespace nandjob
