// The sweep's table: one row per registered scheme number, with the job
// options that make the scheme lay an image on this chip (or the refusal it
// must give here), its bad-block limit, the blocks where its layout changes
// (partition ends, reserved and replacement areas, table blocks) and what it
// leaves out of the image on purpose. Each row runs as a handful of whole
// jobs (sweep_test.cpp); a case that fails today for a fault being mended
// elsewhere is marked with the fault class and reported as skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One job option: a number, or a text when `text` is set.
struct Opt {
    std::string name;
    std::uint32_t value = 0;
    const char* text = nullptr;
};

// The cases every row runs.
enum class Case : std::uint32_t {
    Random,         // seeded random factory bad blocks within the limit, 48 data blocks in a whole image
    Block0,         // block 0 bad on DUT index 1
    LastBlock,      // block 1023 bad on DUT index 2
    Boundaries,     // the row's boundaries bad on DUT 0, one below on DUT 1, one above on DUT 2
    AtLimit,        // the limit on every socket
    OverLimit,      // one over the limit on DUT index 3 only
    FullImage,      // random bad blocks within the limit, an image of the whole device
    ShortFile,      // random bad blocks within the limit, a short image file (the host pads it)
};
constexpr int kCases = 8;
const char* CaseName(Case c);
constexpr std::uint32_t Bit(Case c) { return 1u << static_cast<std::uint32_t>(c); }
constexpr std::uint32_t kAllCases = (1u << kCases) - 1;

// What a socket with a case's special bad block comes to.
enum class Socket { Passes, Fails };

// Logical blocks a layout leaves off a socket on purpose, named so that the
// read-back and the image check leave them out openly: blocks the scheme
// deselects (padding), blocks whose page the scheme withholds on a socket
// (no physical block there), blocks it lays on no socket at all.
struct Exclusion {
    enum Kind : std::uint32_t { Deselected = 1, Withheld = 2, Unlaid = 4, NotRead = 8 };
    std::uint32_t kinds;
    std::uint32_t from = 0;
    std::uint32_t to = kNone;  // exclusive
    const char* why = "";
};

// A case that fails today, with the fault class (one line).
struct Known {
    std::uint32_t cases;
    const char* reason;
};

struct Row {
    std::uint32_t id = 0;
    std::string slug;  // test name part: the scheme's display name, shortened
    std::vector<Opt> options;
    // Refusal on this chip: the program job's operation refuseOp raises
    // code with text in its message, every operation before it runs clean.
    std::uint32_t refuseCode = 0;
    std::string refuseText;
    std::string refuseOp = "Initialize";
    // Bad blocks per socket that a socket passes with.
    std::uint32_t limit = 20;
    // Random bad blocks are drawn from [randomFrom, randomTo), every
    // randomStep blocks from randomFrom (2: one per pair of blocks, for a
    // layout that loses a pair whole and counts its limit in pairs).
    std::uint32_t randomFrom = 1;
    std::uint32_t randomTo = 1024;
    std::uint32_t randomStep = 1;
    std::vector<std::uint32_t> boundaries;
    // Sockets failed in the Boundaries case by design (DUT mask).
    std::uint8_t boundaryFails = 0;
    // One over the limit on a socket fails that socket.
    bool overLimitFails = true;
    Socket block0 = Socket::Fails;
    Socket lastBlock = Socket::Passes;
    // Data blocks of the short image.
    std::uint32_t shortBlocks = 48;
    // Spare bytes that mark a factory bad block for this scheme (pages 0
    // and 1), beyond those its mark position and special mark table name;
    // the image's mark pages keep them all erased, so that the engine's
    // check of the marks in the image data passes.
    std::vector<std::uint32_t> markBytes;
    // The pages of every image block whose imageErased bytes are kept erased
    // (from page 0): the mark pages, or more for a layout that shifts pages.
    std::uint32_t erasedPages = 2;
    // A layout that by design lays pages of two logical blocks on one
    // physical block: why ((b) is then listed, not failed).
    const char* mixedBlocks = nullptr;
    // Structures of the image the scheme parses, written over the pattern.
    void (*imageEdit)(std::vector<std::uint8_t>& image) = nullptr;
    // A scheme that writes every image page in its controller's own form
    // (the page's bytes rearranged): one image page (main and spare area)
    // as the scheme hands it over and the chip holds it. The checks look for
    // the image's pages in that form on the chips and in the read-back,
    // which gives the pages as the chip holds them.
    void (*chipForm)(const std::uint8_t* page, std::uint8_t* out) = nullptr;
    std::vector<Exclusion> exclusions;
    std::vector<Known> known;
};

const std::vector<Row>& Rows();

}  // namespace sweep
