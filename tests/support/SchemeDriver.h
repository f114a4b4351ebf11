// A stand-in for the engine's side of a bad-block scheme: builds a scheme by
// its number through BadBlockMgr::Construct with any geometry, hands it the
// bad blocks of up to four sockets in the engine's order, and walks program
// and read passes over an image window, recording where every logical block
// and page lands on each socket.
//
//   SchemeDriver drv(Geometry::Small());
//   drv.Bad(0, {5, 6}).PatternImage();
//   ASSERT_TRUE(drv.Build(0x01).ok());
//   ASSERT_TRUE(drv.PowerUp().ok());
//   EXPECT_EQ(drv.Translate(5)[0], 7u);
//   ProgramPass pass = drv.Program();
//
// Every step runs at the host's call boundary (plat::Host::Call), so a raise
// ends the step and is reported in its CallResult instead of the test. One
// driver at a time: the module's host services keep the newest host.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "host/Host.h"

namespace plat {
class RegisterFile;
class SimBoard;
}

namespace schemetest {

constexpr u32 kNoBlock = 0xFFFFFFFFu;

struct Geometry {
    u32 blocks = 1024;
    u32 image_blocks = 0;  // 0: as many as blocks
    u32 pages_per_blk = 64;
    u32 main_words = 2048;
    u32 spare_words = 64;
    u8 width = 8;
    u32 bad_max = 20;
    // The device definition's user-data limits (UserDataSizeCheck only).
    u32 die_avail_start = 0;
    u32 die_data_start = 0;
    u32 die_avail_end = 0;
    u32 die_data_end = 0;
    u32 dev_avail_size = 0;

    // The chip's own block count with tiny pages, so that a whole-image pass
    // stays small: 1,024 blocks of 2 pages of 16 + 4 bytes.
    static Geometry Small() {
        Geometry g;
        g.pages_per_blk = 2;
        g.main_words = 16;
        g.spare_words = 4;
        return g;
    }
    u32 ImageBlocks() const { return image_blocks ? image_blocks : blocks; }
    u32 PageBytes() const { return (main_words + spare_words) * (width / 8u); }
};

// The outcome of one driver step.
struct Step {
    plat::CallResult call;
    bool ok() const { return !call.raised; }
    // The raise's message ("" when none).
    std::string message() const;
};

// One page as a socket got it in a pass.
struct PageRecord {
    u32 dut;
    u32 logical;
    u32 page;
    u32 phys;
    u32 words;              // NumWordsProgPerPageGet / NumWordsReadPerPageGet
    u32 image_page;         // image page the data points at, kNoBlock if none
    std::vector<u8> bytes;  // the page's bytes when it is not an image page
};

struct ProgramPass {
    Step step;
    u32 blocks = 0;  // NumBlocksProgGet (NumBlocksReadGet for a read pass)
    // [dut][logical block] = physical block, kNoBlock where not walked.
    std::array<std::vector<u32>, 4> phys;
    // Logical blocks with at least one page on the socket.
    std::array<u32, 4> blocks_written{};
    std::array<u32, 4> image_pages{};      // pages that are the image's own page
    std::array<u32, 4> moved_pages{};      // image pages of another position
    std::array<u32, 4> generated_pages{};  // data outside the image window
    std::array<u32, 4> skipped_pages{};    // null data
    // Pages that are not their own image page, in pass order (bytes kept for
    // the first kKeptPages of them; the counts above are complete).
    std::vector<PageRecord> others;
    static constexpr std::size_t kKeptPages = 512;
};

// What GetBlocksToMarkBad answered at the last power-up.
struct MarkRequest {
    int answer = 2;
    std::array<std::vector<u32>, 4> blocks;
    int pages = 0;
    std::vector<u8> mark_page;
};

class SchemeDriver {
public:
    explicit SchemeDriver(const Geometry& g = Geometry{});
    ~SchemeDriver();
    SchemeDriver(const SchemeDriver&) = delete;
    SchemeDriver& operator=(const SchemeDriver&) = delete;

    // ---- set-up ----
    SchemeDriver& Option(const std::string& name, u32 value);
    SchemeDriver& OptionText(const std::string& name, const std::string& text);
    // Sockets present and active (DUT mask, default all four).
    SchemeDriver& Sockets(u8 dutMask);
    // Initial bad blocks of DUT index dut (added to what is there).
    SchemeDriver& Bad(int dut, const std::vector<u32>& blocks);
    SchemeDriver& BadOnAll(const std::vector<u32>& blocks);
    // The first n blocks from `from` on, skipping none: n bad blocks.
    SchemeDriver& BadRun(int dut, u32 from, u32 n);
    // The image: byte j of image page n is PatternByte(n, j).
    SchemeDriver& PatternImage();
    // The image as the host hands it: padded with 0xFF to the geometry's
    // image blocks.
    SchemeDriver& Image(std::vector<u8> image);
    // The image exactly as given, not padded (a window cut short at its end):
    // cheap for a scheme walked over the image's blocks only.
    SchemeDriver& ImageAsGiven(std::vector<u8> image);
    static u8 PatternByte(u32 imagePage, u32 j);

    // ---- the engine's order ----
    // Sets "Bad block handling type" to number (unless keepOption), then
    // GetAllBBSchemes, Construct, GetBadBlockMarkOffset, Initialize,
    // NewImageDataNotify. The scheme is kept even when a later step raised.
    Step Build(u32 number);
    Step BuildWithOptionName(const char* optName);
    // GetBlocksToMarkBad, NewDevicesNotify, ReportBadBlock ascending,
    // ReportBackBadBlock, PostBadBlockInfo, BadBlocksReadNotify; nonzero
    // answers raise 553 as the engine does.
    Step PowerUp();
    Step PowerDown();
    // BlockNumTranslate of one block (all kNoBlock when it raised).
    std::array<u32, 4> Translate(u32 blk);
    Step TranslateStep(u32 blk, std::array<u32, 4>& phys);
    // Program pass over logical blocks [beg, beg + n) below NumBlocksProgGet
    // that the host selected, with a window over the same blocks.
    ProgramPass Program(u32 beg = 0, u32 n = kNoBlock);
    // Read pass: NumWordsReadPerPageGet, PageDataGetRead, and
    // NewImageDataNotify after it.
    ProgramPass Read(u32 beg = 0, u32 n = kNoBlock);
    // Runs fn at the call boundary (for operations the driver has no step for).
    Step Run(const std::string& name, const std::function<void(BadBlockMgr&)>& fn);

    // ---- observation ----
    BadBlockMgr* scheme() const { return m_scheme; }
    plat::Host& host() { return *m_host; }
    const Geometry& geometry() const { return m_geo; }
    const std::vector<std::string>& EventLog() const { return m_host->EventLog(); }
    bool LogHas(const std::string& line) const;
    // DUT indices failed through DeviceFailReport (mask).
    u8 FailedDuts() const { return m_host->FailedDuts(); }
    const std::vector<plat::FailReport>& FailReports() const { return m_host->FailReports(); }
    // The first fail report naming DUT index dut, or null.
    const plat::FailReport* FirstFailure(u32 dut) const { return m_host->FirstFailure(static_cast<int>(dut)); }
    // Event-log lines that name DUT index dut's socket: "Skt%d" or "SKT%d"
    // with the host's socket number 4 - dut, or "DUT%d" with dut + 1.
    std::vector<std::string> LogAbout(u32 dut) const;
    u32 MarkOffset() const { return m_mark_offset; }
    const MarkRequest& Marks() const { return m_marks; }
    // The bad-block info byte of block b as handed over (bit d = DUT index d).
    u8 Info(u32 b) const { return b < m_info.size() ? m_info[b] : 0; }
    // A listed copy of DUT index dut's bad blocks (GetBadBlockTable).
    std::vector<u32> Listed(u32 dut);

private:
    ProgramPass Walk(bool read, u32 beg, u32 n);
    void Destroy();
    Step Construction(const char* optName);

    Geometry m_geo;
    std::unique_ptr<plat::SimBoard> m_board;
    // The controller's host registers: the host writes the active-socket
    // mask into register 6 and the module reads it back.
    std::unique_ptr<plat::RegisterFile> m_regs;
    std::unique_ptr<plat::Host> m_host;
    std::array<std::vector<u32>, 4> m_bad;
    std::vector<u8> m_info;
    BadBlockMgr* m_scheme = nullptr;
    u32 m_mark_offset = 0;
    MarkRequest m_marks;
    std::array<int, 4> m_mark_counts{};
    std::array<u32*, 4> m_mark_lists{};
};

}  // namespace schemetest
