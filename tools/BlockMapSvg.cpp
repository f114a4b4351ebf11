/*
 * Draws one socket's outcome as an SVG text: a title, the grid of physical blocks with its legend
 * and, if the block map has entries, a second grid and legend for the logical blocks. All vertical
 * positions are computed first, from the top down, because the height stands in the opening tag
 * before anything is drawn. The drawing then follows the same order and the same offsets, so a
 * change to one part's size has to be made in both places. It reads what BlockMap::Build left in
 * the outcome and changes nothing.
 */
#include "BlockMapSvg.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace nandjob {

namespace {

// Cells stand kCell + kGap = 18 units apart; the row labels are written into the left margin
// kLeft. The subtitle states 32 blocks per row as fixed text, so it has to change along with
// kColumns.
constexpr int kColumns = 32;
constexpr int kCell = 16;
constexpr int kGap = 2;
constexpr int kLeft = 48;
constexpr int kTop = 56;

// Untouched blocks take the default grey.
const char* Colour(BlockKind k) {
    switch (k) {
        case BlockKind::Image: return "#3a9d5d";
        case BlockKind::Generated: return "#2f6fd6";
        case BlockKind::Bad: return "#d93a3a";
        default: return "#e4e4e4";
    }
}

const char* LogicalColour(LogicalKind k) {
    switch (k) {
        case LogicalKind::Laid: return "#3a9d5d";
        case LogicalKind::Partial: return "#9bcf53";
        case LogicalKind::Withheld: return "#f0a030";
        case LogicalKind::Absent: return "#e4e4e4";
        case LogicalKind::Blank: return "#fafafa";
        case LogicalKind::Padding: return "#c9b8e8";
        case LogicalKind::Deselected: return "#a8a8a8";
        case LogicalKind::OffChip: return "#8e44ad";
        default: return "#333333";
    }
}

// The wording for people, used in tooltips and the legend; the cell's class attribute takes
// LogicalKindName instead.
const char* LogicalMeaning(LogicalKind k) {
    switch (k) {
        case LogicalKind::Laid: return "laid";
        case LogicalKind::Partial: return "laid in part";
        case LogicalKind::Withheld: return "withheld (the scheme gave no page)";
        case LogicalKind::Absent: return "not on the chip's block";
        case LogicalKind::Blank: return "blank in the image";
        case LogicalKind::Padding: return "padding (left out by the layout)";
        case LogicalKind::Deselected: return "deselected by the job";
        case LogicalKind::OffChip: return "not on the chip";
        default: return "translation raised";
    }
}

// Makes text fit for both element content and double-quoted attributes. The cast to unsigned
// matters where char is signed: bytes from 0x80 up, as in UTF-8 file names, would otherwise be
// negative and be dropped as control bytes.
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
    const int rows = (static_cast<int>(kBlocks) + kColumns - 1) / kColumns;
    // With the constants above the grid is 32 * 18 = 576 wide, and the picture 48 + 576 + 16 =
    // 640.
    const int gridW = kColumns * (kCell + kGap);
    const int width = kLeft + gridW + 16;
    const int legendTop = kTop + rows * (kCell + kGap) + 16;
    // Below the chip: one cell per logical block of the block map.
    const int logical = static_cast<int>(s.logicalKinds.size());
    // Rounds up so that a last row that is not full still gets its space: 1004 logical blocks take
    // 1035 / 32 = 32 rows, the last with 12 cells.
    const int logicalRows = (logical + kColumns - 1) / kColumns;
    // The 48 leaves room for the chip legend's two lines of 22 each, the 12 for the text of this
    // title.
    const int logicalTitle = legendTop + 48 + 12;
    const int logicalTop = logicalTitle + 16;
    const int logicalLegend = logicalTop + logicalRows * (kCell + kGap) + 16;
    // The second legend has two entries per line, rounded up, so nine kinds would take five lines.
    // Without logical blocks the picture ends below the first legend.
    const int height = logical ? logicalLegend + (kLogicalKinds + 1) / 2 * 22 + 8 : legendTop + 48;
    // Indexed by the value of the kind, so a BlockKind with a value above 3 would need a larger
    // array here and an entry in the legend.
    std::size_t counts[4] = {0, 0, 0, 0};
    for (const BlockInfo& b : s.blocks) ++counts[static_cast<int>(b.kind)];

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n";
    char title[256];
    // A long scheme name is cut at 255 characters. Escaping comes after this, so the cut cannot
    // split an entity such as &amp;. Socket and DUT numbers run in opposite directions: Skt1 is
    // DUT 4.
    std::snprintf(title, sizeof title, "Skt%d (DUT %d): scheme 0x%02X %s, %s", s.socket, 5 - s.socket, job.schemeId,
                  job.schemeName.c_str(), s.verdict == Verdict::Failed ? "FAILED" : VerdictName(s.verdict));
    o << "<title>" << Escape(title) << "</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" << Escape(title) << "</text>\n"
      << "<text x=\"" << kLeft << "\" y=\"44\" font-size=\"12\" fill=\"#555\">" << Escape(job.job.file)
      << ": one cell per block, 32 blocks per row</text>\n";
    // Each label is the number of the row's first block; it is anchored at its end, so numbers of
    // any length line up beside the grid.
    for (int r = 0; r < rows; ++r)
        o << "<text x=\"" << kLeft - 6 << "\" y=\"" << kTop + r * (kCell + kGap) + kCell - 4
          << "\" font-size=\"10\" text-anchor=\"end\" fill=\"#555\">" << r * kColumns << "</text>\n";
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        const BlockInfo& info = s.blocks[b];
        // Block 33 is in column 1 of row 1, which gives x = 48 + 18 = 66 and y = 56 + 18 = 74.
        const int x = kLeft + static_cast<int>(b % kColumns) * (kCell + kGap);
        const int y = kTop + static_cast<int>(b / kColumns) * (kCell + kGap);
        std::string tip = "block " + std::to_string(b) + ": " + BlockKindName(info.kind);
        if (info.kind == BlockKind::Bad) {
            // A block that is bad on both counts is shown as a factory one. The search relies on
            // factoryBad being sorted.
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
    // The legend has an order of its own; labels must follow kinds entry by entry, while the
    // counts are looked up by kind.
    const BlockKind kinds[] = {BlockKind::Image, BlockKind::Generated, BlockKind::Bad, BlockKind::Untouched};
    const char* labels[] = {"image data", "generated (tables, maps, fill)", "bad", "untouched"};
    for (int i = 0; i < 4; ++i) {
        const std::string label =
            std::string(labels[i]) + " (" + std::to_string(counts[static_cast<int>(kinds[i])]) + ")";
        // Entries fill the lines from left to right: entry 3 goes to the right half, x = 48 + 288
        // = 336, on the second line.
        const int x = kLeft + (i % 2) * (gridW / 2);
        const int y = legendTop + (i / 2) * 22;
        o << "<g class=\"legend\"><rect x=\"" << x << "\" y=\"" << y << "\" width=\"14\" height=\"14\" fill=\""
          << Colour(kinds[i]) << "\" stroke=\"#888\"/><text x=\"" << x + 20 << "\" y=\"" << y + 12
          << "\" font-size=\"12\">" << Escape(label) << "</text></g>\n";
    }
    // The same condition as for the height above: the two must agree, or this part would fall
    // outside the picture.
    if (logical) {
        std::size_t kindCounts[kLogicalKinds] = {};
        for (LogicalKind k : s.logicalKinds) ++kindCounts[static_cast<int>(k)];
        o << "<text x=\"" << kLeft << "\" y=\"" << logicalTitle
          << "\" font-size=\"12\" fill=\"#555\">the image's logical blocks 0.." << logical - 1
          << ": what became of each on this socket</text>\n";
        for (int r = 0; r < logicalRows; ++r)
            o << "<text x=\"" << kLeft - 6 << "\" y=\"" << logicalTop + r * (kCell + kGap) + kCell - 4
              << "\" font-size=\"10\" text-anchor=\"end\" fill=\"#555\">" << r * kColumns << "</text>\n";
        for (int l = 0; l < logical; ++l) {
            const LogicalKind k = s.logicalKinds[static_cast<std::size_t>(l)];
            // Relies on logicalToPhysical being as long as logicalKinds, which holds after
            // BlockMap::Build, as it adds one kind per entry.
            const std::int64_t phys = s.logicalToPhysical[static_cast<std::size_t>(l)];
            std::string tip = "logical block " + std::to_string(l) + ": " + LogicalMeaning(k);
            // A block left out by the job or the layout names no chip block even if it has a
            // translation, since nothing was to be laid there. On a chip whose block 10 is bad,
            // logical block 10 can read "laid (chip block 11)".
            if (phys >= 0 && k != LogicalKind::Padding && k != LogicalKind::Deselected)
                tip += " (chip block " + std::to_string(phys) + ")";
            const int x = kLeft + (l % kColumns) * (kCell + kGap);
            const int y = logicalTop + (l / kColumns) * (kCell + kGap);
            // The class differs from the chip grid's "blk", so the two grids can be told apart in
            // the file. The outline keeps the nearly white cells of blank blocks visible on the
            // white ground.
            o << "<rect class=\"lblk " << LogicalKindName(k) << "\" x=\"" << x << "\" y=\"" << y << "\" width=\"" << kCell
              << "\" height=\"" << kCell << "\" fill=\"" << LogicalColour(k) << "\" stroke=\"#ddd\"><title>"
              << Escape(tip) << "</title></rect>\n";
        }
        // Lists every kind, those with a count of 0 too, and relies on the kinds being numbered
        // from 0 without gaps.
        for (int k = 0; k < kLogicalKinds; ++k) {
            const LogicalKind kind = static_cast<LogicalKind>(k);
            const std::string label = std::string(LogicalMeaning(kind)) + " (" + std::to_string(kindCounts[k]) + ")";
            const int x = kLeft + (k % 2) * (gridW / 2);
            const int y = logicalLegend + (k / 2) * 22;
            o << "<g class=\"legend\"><rect x=\"" << x << "\" y=\"" << y << "\" width=\"14\" height=\"14\" fill=\""
              << LogicalColour(kind) << "\" stroke=\"#888\"/><text x=\"" << x + 20 << "\" y=\"" << y + 12
              << "\" font-size=\"12\">" << Escape(label) << "</text></g>\n";
        }
    }
    o << "</svg>\n";
    return o.str();
}

}  // namespace nandjob
