/*
 * Builds the whole SVG as one string from a finished block map. Render works out the pixel layout
 * first, then writes title, row labels, cells and legend in that order. Text that comes from the
 * job passes through Escape on its way into the markup. It only reads the outcome, so the block
 * map must be filled beforehand; with s.blocks empty, the labels and a legend of zero counts still
 * appear.
 */
#include "BlockMapSvg.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace nandjob {

namespace {

constexpr int kColumns = 32;
constexpr int kCell = 16;
constexpr int kGap = 2;
constexpr int kLeft = 48;
constexpr int kTop = 56;

const char* Colour(BlockKind k) {
    switch (k) {
        case BlockKind::Image: return "#3a9d5d";
        case BlockKind::Generated: return "#2f6fd6";
        case BlockKind::Bad: return "#d93a3a";
        default: return "#e4e4e4";
    }
}

// Works byte by byte, so UTF-8 sequences pass through unchanged. The unsigned cast matters where
// char is signed: bytes from 0x80 up would otherwise be negative and be dropped as control bytes.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control bytes are not allowed in XML text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

}  // namespace

std::string BlockMapSvg::Render(const JobOutcome& job, const SocketOutcome& s) {
    // Rounds up so that a partly filled last row still gets space. With 1024 blocks there are 32
    // rows, gridW is 576, the picture is 640 wide, and the legend starts at y 648.
    const int rows = (static_cast<int>(kBlocks) + kColumns - 1) / kColumns;
    const int gridW = kColumns * (kCell + kGap);
    const int width = kLeft + gridW + 16;
    const int legendTop = kTop + rows * (kCell + kGap) + 16;
    const int height = legendTop + 48;
    std::size_t counts[4] = {0, 0, 0, 0};
    // The kind's numeric value is the index, so every BlockKind must lie in 0 to 3; a further kind
    // needs a larger array.
    for (const BlockInfo& b : s.blocks) ++counts[static_cast<int>(b.kind)];

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n";
    char title[256];
    // snprintf cuts an overlong title to 255 characters. Escaping comes afterwards, so the cut
    // can't split an entity. Socket and DUT numbers run in opposite directions: socket 1 shows DUT
    // 4.
    std::snprintf(title, sizeof title, "Skt%d (DUT %d): scheme 0x%02X %s, %s", s.socket, 5 - s.socket, job.schemeId,
                  job.schemeName.c_str(), s.failed ? "FAILED" : "passed");
    o << "<title>" << Escape(title) << "</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" << Escape(title) << "</text>\n"
      << "<text x=\"" << kLeft << "\" y=\"44\" font-size=\"12\" fill=\"#555\">" << Escape(job.job.file)
      << ": one cell per block, 32 blocks per row</text>\n";
    for (int r = 0; r < rows; ++r)
        o << "<text x=\"" << kLeft - 6 << "\" y=\"" << kTop + r * (kCell + kGap) + kCell - 4
          << "\" font-size=\"10\" text-anchor=\"end\" fill=\"#555\">" << r * kColumns << "</text>\n";
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        const BlockInfo& info = s.blocks[b];
        // Block 33 falls in column 1 of row 1, so its cell is at x 66, y 74.
        const int x = kLeft + static_cast<int>(b % kColumns) * (kCell + kGap);
        const int y = kTop + static_cast<int>(b / kColumns) * (kCell + kGap);
        std::string tip = "block " + std::to_string(b) + ": " + BlockKindName(info.kind);
        if (info.kind == BlockKind::Bad) {
            // Needs factoryBad sorted. A block that is in this list and was also found by the scan
            // is shown as factory bad.
            const bool factory = std::binary_search(s.factoryBad.begin(), s.factoryBad.end(), b);
            tip += factory ? " (made bad at the factory)" : " (found bad by the scan)";
        } else {
            if (info.logical >= 0) tip += ", logical block " + std::to_string(info.logical);
            if (info.imagePages) tip += ", " + std::to_string(info.imagePages) + " image pages";
            if (info.generatedPages) tip += ", " + std::to_string(info.generatedPages) + " other programmed pages";
        }
        o << "<rect class=\"blk " << BlockKindName(info.kind) << "\" x=\"" << x << "\" y=\"" << y << "\" width=\""
          << kCell << "\" height=\"" << kCell << "\" fill=\"" << Colour(info.kind) << "\"><title>" << Escape(tip)
          << "</title></rect>\n";
    }
    const BlockKind kinds[] = {BlockKind::Image, BlockKind::Generated, BlockKind::Bad, BlockKind::Untouched};
    const char* labels[] = {"image data", "generated (tables, maps, fill)", "bad", "untouched"};
    // Fills a grid two wide: entry 3 lands at x 336, y 670. kinds and labels pair up by index, so
    // they must be reordered together.
    for (int i = 0; i < 4; ++i) {
        const std::string label =
            std::string(labels[i]) + " (" + std::to_string(counts[static_cast<int>(kinds[i])]) + ")";
        const int x = kLeft + (i % 2) * (gridW / 2);
        const int y = legendTop + (i / 2) * 22;
        o << "<g class=\"legend\"><rect x=\"" << x << "\" y=\"" << y << "\" width=\"14\" height=\"14\" fill=\""
          << Colour(kinds[i]) << "\" stroke=\"#888\"/><text x=\"" << x + 20 << "\" y=\"" << y + 12
          << "\" font-size=\"12\">" << Escape(label) << "</text></g>\n";
    }
    o << "</svg>\n";
    return o.str();
}

}  // namespace nandjob
