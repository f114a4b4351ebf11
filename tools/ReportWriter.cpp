#include "ReportWriter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

namespace nandjob {

namespace {

using nlohmann::ordered_json;

std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, s < 10 ? "%.3f s" : "%.1f s", s);
    return b;
}

// Bit dut of dutMask says whether a report concerns that DUT. One report can cover several DUTs,
// and the earliest one recorded wins.
const plat::FailReport* FirstOf(const OperationOutcome& op, int dut) {
    for (const plat::FailReport& f : op.reports)
        if ((f.dutMask >> dut) & 1) return &f;
    return nullptr;
}

std::string BlockList(const std::vector<std::uint32_t>& blocks) {
    std::string s;
    for (std::uint32_t b : blocks) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

std::string ImageText(const JobSpec& job, std::uint32_t blocks) {
    if (job.image.kind == ImageSpec::Kind::Pattern)
        return "generated pattern of " + std::to_string(blocks) + " blocks";
    return job.image.path + (job.image.mainOnly ? " (main only, spare padded with 0xFF)" : "") + ", " +
           std::to_string(blocks) + " blocks";
}

}  // namespace

const char* ReportWriter::FailOpName(std::uint32_t op) {
    switch (op) {
        case 0: return "id-check";
        case 1: return "blank-check";
        case 2: return "erase";
        case 3: return "program";
        case 5: return "verify";
        case 6: return "read";
        case 7: return "bad-block-mark";
        case 22: return "none";
        default: return "operation";
    }
}

// Addresses hold the block above bit 12 and the page in the low 12 bits: a program failure at
// 0x5003 reads "program failure at block 5 page 3". Address 0 gets no location, so block 0 page 0
// is not spelled out.
std::string ReportWriter::DescribeFailure(const plat::FailReport& f) {
    std::string s = FailOpName(f.op);
    // Tested before the block and page split, because for the ID check this range carries a byte
    // index: 0xED05 is extra ID byte 5, not block 14 page 3333.
    if (f.op == 0 && f.address >= 0xED00 && f.address < 0xEE00) {
        s += " failure at extra ID byte " + std::to_string(f.address - 0xED00);
    } else if (f.address == 0) {
        s += " failure";
    } else if (f.op == 1) {
        // The step-by-step blank check adds the word index to the page.
        s += " failure at block " + std::to_string(f.address >> 12) + " (page + word index " +
             std::to_string(f.address & 0xFFF) + ")";
    } else {
        s += " failure at block " + std::to_string(f.address >> 12) + " page " + std::to_string(f.address & 0xFFF);
    }
    return s + ", value " + Hex(f.value);
}

// The order of the tests decides the text. A failure report comes first, so a socket that failed
// shows its failure even if the operation also raised. "out" means the DUT was already inactive
// when the operation began, and "raised" goes to the active sockets without a report of their own.
// Socket 1 is looked up as bit 3.
std::string ReportWriter::Cell(const OperationOutcome& op, int socket) {
    const int dut = DutIndexOfSocket(socket);
    if (!op.ran) return "not run";
    if (const plat::FailReport* f = FirstOf(op, dut)) {
        // A shorter form of DescribeFailure that fits a table column: the program failure at
        // 0x5003 with value 0xE0 becomes "FAIL program 5/3 0xE0". For a blank check "/+" marks
        // that the second number includes the word index.
        std::string s = std::string("FAIL ") + FailOpName(f->op);
        if (f->op == 0 && f->address >= 0xED00 && f->address < 0xEE00)
            s += " id[" + std::to_string(f->address - 0xED00) + "]";
        else if (f->address != 0)
            s += " " + std::to_string(f->address >> 12) + (f->op == 1 ? "/+" : "/") + std::to_string(f->address & 0xFFF);
        return s + " " + Hex(f->value);
    }
    if (!((op.activeBefore >> dut) & 1)) return "out";
    if (op.raised) return "raised";
    return "pass";
}

std::string ReportWriter::CheckCell(const SocketOutcome& s) {
    if (s.empty) return "empty";
    if (s.failed) return "out";
    return s.checkFailed() ? s.checkCell : "pass";
}

namespace {

// "100 laid, 4 padding" for a socket's logical blocks.
std::string LogicalSummary(const SocketOutcome& s) {
    std::size_t counts[kLogicalKinds] = {};
    for (LogicalKind k : s.logicalKinds) ++counts[static_cast<int>(k)];
    std::string text;
    for (int k = 0; k < kLogicalKinds; ++k)
        if (counts[k])
            text += (text.empty() ? "" : ", ") + std::to_string(counts[k]) + " " +
                    LogicalKindName(static_cast<LogicalKind>(k));
    return text;
}

// Ranges of a sorted list of blocks: "900-1023, 1030".
std::string Ranges(const std::vector<std::uint32_t>& blocks) {
    std::string s;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        s += (s.empty() ? "" : ", ") + std::to_string(blocks[i]) + (j > i ? "-" + std::to_string(blocks[j]) : "");
        i = j + 1;
    }
    return s;
}

}  // namespace

std::string ReportWriter::Text(const JobOutcome& o) {
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "Scheme 0x%02X (%u) \"%s\"; image: %s; seed %llu\n", o.schemeId, o.schemeId,
                  o.schemeName.c_str(), ImageText(o.job, o.imageBlocks).c_str(),
                  static_cast<unsigned long long>(o.job.seed));
    out << "\n" << line;

    std::vector<int> sockets;
    for (const SocketOutcome& s : o.sockets)
        if (s.inJob) sockets.push_back(s.socket);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {"operation"};
    for (int s : sockets) head.push_back("Skt" + std::to_string(s) + (o.sockets[s - 1].empty ? " (empty)" : ""));
    head.push_back("result");
    rows.push_back(head);
    for (const OperationOutcome& op : o.operations) {
        std::vector<std::string> row = {op.name};
        for (int s : sockets) row.push_back(Cell(op, s));
        if (!op.ran)
            row.push_back("not run: " + op.skipped);
        else if (op.raised)
            row.push_back("raised " + std::to_string(op.code));
        else if (op.name == "IDCheck")
            row.push_back(op.result == 1 ? "1 (pass)" : "0 (fail)");
        else
            row.push_back(std::to_string(op.result) + (op.result == 0 ? " (ok)" : " (failed)"));
        rows.push_back(row);
    }
    if (o.chipCheckRan) {
        std::vector<std::string> row = {"chip check"};
        bool failed = false;
        for (int s : sockets) {
            row.push_back(CheckCell(o.sockets[s - 1]));
            failed = failed || o.sockets[s - 1].checkFailed();
        }
        row.push_back(failed ? "failed" : "ok");
        rows.push_back(row);
    }
    std::vector<std::size_t> width(head.size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) text += std::string(width[i] - row[i].size() + 2, ' ');
        }
        out << "  " << text << "\n";
    }

    bool anyFailure = false;
    for (const OperationOutcome& op : o.operations)
        for (const plat::FailReport& f : op.reports) {
            if (!anyFailure) out << "\nFailures:\n";
            anyFailure = true;
            std::string who;
            for (int d = 0; d < 4; ++d)
                if ((f.dutMask >> d) & 1) who += (who.empty() ? "Skt" : ", Skt") + std::to_string(SocketOfDutIndex(d));
            out << "  " << op.name << ": " << (who.empty() ? "no socket" : who) << ": " << DescribeFailure(f) << "\n";
        }
    for (int s : sockets)
        for (const std::string& f : o.sockets[s - 1].checkFailures) {
            if (!anyFailure) out << "\nFailures:\n";
            anyFailure = true;
            out << "  chip check: Skt" << s << ": " << f << "\n";
        }
    if (!o.error.empty()) out << "\nThe job ended: " << o.error << "\n";
    if (o.readSocket && !o.readImageFile.empty()) {
        out << "\nRead: the image read from Skt" << o.readSocket << " is in " << o.readImageFile << "\n";
        if (!o.readOffChip.empty())
            out << "  logical blocks not on the chip (read as 0xFF): " << Ranges(o.readOffChip) << "\n";
    }

    out << "\nBad blocks:\n";
    for (int s : sockets) {
        const SocketOutcome& so = o.sockets[s - 1];
        out << "  Skt" << s << ": ";
        if (so.empty) {
            out << "no chip\n";
            continue;
        }
        if (o.scanned)
            out << so.badBlocks.size() << (so.badBlocks.empty() ? "" : " (" + BlockList(so.badBlocks) + ")");
        else
            out << "not scanned; the chip was made with " << so.factoryBad.size()
                << (so.factoryBad.empty() ? "" : " (" + BlockList(so.factoryBad) + ")");
        if (!so.generated.empty()) out << "; " << so.generated.size() << " generated pages";
        if (!so.logicalKinds.empty()) out << "; image blocks: " << LogicalSummary(so);
        out << "\n";
    }
    out << "\nEstimated time on the programmer: " << Seconds(o.estimatedSeconds);
    std::string parts;
    for (const OperationOutcome& op : o.operations)
        if (op.ran && op.seconds >= 0.0005)
            parts += (parts.empty() ? "" : ", ") + op.name + " " + Seconds(op.seconds) +
                     (op.path.empty() ? "" : " [" + op.path + "]");
    if (!parts.empty()) out << " (" << parts << ")";
    out << "\n";

    // A job with a whole table of options the scheme does not read would
    // bury the rest; report.json names every one.
    constexpr std::size_t kNamed = 10;
    for (std::size_t i = 0; i < o.unreadOptions.size() && i < kNamed; ++i) {
        const OptionWarning& w = o.unreadOptions[i];
        out << "warning: option \"" << w.name << "\" was never read by the module";
        if (!w.closest.empty()) out << "; did you mean \"" << w.closest << "\"?";
        out << "\n";
    }
    if (o.unreadOptions.size() > kNamed)
        out << "warning: " << o.unreadOptions.size() - kNamed
            << " more options were never read by the module (report.json's unread-options names them)\n";
    for (const std::string& p : o.problems) out << "warning: " << p << "\n";

    std::size_t passed = 0;
    std::string failed, others;
    for (int s : sockets) {
        const Verdict v = o.sockets[s - 1].verdict;
        if (v == Verdict::Passed)
            ++passed;
        else if (v == Verdict::Failed)
            failed += (failed.empty() ? "Skt" : ", Skt") + std::to_string(s);
        else
            others += (others.empty() ? "Skt" : ", Skt") + std::to_string(s) + " " + VerdictName(v);
    }
    if (!o.error.empty())
        out << "\nResult: the job could not run to its end; no socket passed ("
            << others + (!others.empty() && !failed.empty() ? "; " : "") + (failed.empty() ? "" : "failed: " + failed)
            << ")\n";
    else
        out << "\nResult: " << passed << " of " << sockets.size() << " sockets passed"
            << (failed.empty() ? "" : " (failed: " + failed + ")") << "\n";
    return out.str();
}

std::string ReportWriter::Json(const JobOutcome& o) {
    ordered_json j;
    j["format"] = "nandjob-report";
    j["version"] = 1;
    j["job"] = o.job.file;
    j["module"] = o.moduleFile;
    j["exit-status"] = o.ExitStatus();
    j["error"] = o.error.empty() ? ordered_json(nullptr) : ordered_json(o.error);
    j["scheme"] = {{"id", o.schemeId}, {"name", o.schemeName}, {"prog-blocks", o.progBlocks},
                   {"read-blocks", o.readBlocks}};
    ordered_json image;
    image["kind"] = o.job.image.kind == ImageSpec::Kind::Pattern ? "pattern" : "file";
    if (o.job.image.kind == ImageSpec::Kind::File) {
        image["file"] = o.job.image.path;
        image["main-only"] = o.job.image.mainOnly;
    }
    image["blocks"] = o.imageBlocks;
    j["image"] = image;
    j["seed"] = o.job.seed;
    j["scanned"] = o.scanned;
    j["read-socket"] = o.readSocket ? ordered_json(o.readSocket) : ordered_json(nullptr);
    if (o.readSocket && !o.readImageFile.empty())
        j["read"] = {{"socket", o.readSocket}, {"file", o.readImageFile}, {"blocks", std::min(o.readBlocks, 1024u)},
                     {"off-chip-blocks", o.readOffChip}};
    else
        j["read"] = nullptr;
    j["chip-check"] = {{"ran", o.chipCheckRan},
                       {"skipped", o.chipCheckRan ? ordered_json(nullptr) : ordered_json(o.chipCheckSkipped)}};
    ordered_json options = ordered_json::object();
    for (const OptionSpec& opt : o.job.options)
        options[opt.name] = opt.isText ? ordered_json(opt.text) : ordered_json(opt.number);
    j["options"] = options;

    ordered_json ops = ordered_json::array();
    for (const OperationOutcome& op : o.operations) {
        ordered_json e;
        e["name"] = op.name;
        e["ran"] = op.ran;
        if (!op.ran) e["skipped"] = op.skipped;
        e["result"] = op.result;
        e["raised"] = op.raised;
        if (op.raised) {
            e["code"] = op.code;
            e["text"] = op.text;
        }
        e["seconds"] = op.seconds;
        e["path"] = op.path.empty() ? ordered_json(nullptr) : ordered_json(op.path);
        ordered_json cells = ordered_json::object();
        for (const SocketOutcome& s : o.sockets)
            if (s.inJob) cells[std::to_string(s.socket)] = Cell(op, s.socket);
        e["sockets"] = cells;
        ordered_json reports = ordered_json::array();
        for (const plat::FailReport& f : op.reports) {
            ordered_json sk = ordered_json::array();
            for (int d = 0; d < 4; ++d)
                if ((f.dutMask >> d) & 1) sk.push_back(SocketOfDutIndex(d));
            reports.push_back({{"op", f.op},
                               {"op-name", FailOpName(f.op)},
                               {"sockets", sk},
                               {"address", f.address},
                               {"block", f.address >> 12},
                               {"page", f.address & 0xFFF},
                               {"value", f.value},
                               {"text", DescribeFailure(f)}});
        }
        e["fail-reports"] = reports;
        ops.push_back(e);
    }
    j["operations"] = ops;

    ordered_json sockets = ordered_json::object();
    for (const SocketOutcome& s : o.sockets) {
        if (!s.inJob) continue;
        ordered_json e;
        e["dut"] = 5 - s.socket;
        e["empty"] = s.empty;
        e["passed"] = s.verdict == Verdict::Passed;
        e["verdict"] = VerdictName(s.verdict);
        e["failed-by-module"] = s.failed;
        ordered_json check = ordered_json::array();
        for (const std::string& f : s.checkFailures) check.push_back(f);
        e["chip-check-failures"] = check;
        e["state-loaded"] = s.stateLoaded;
        e["factory-bad-blocks"] = s.factoryBad;
        e["bad-blocks"] = s.badBlocks;
        ordered_json map = ordered_json::array();
        for (std::int64_t p : s.logicalToPhysical) map.push_back(p < 0 ? -1 : p);
        e["block-map"] = map;
        ordered_json kinds = ordered_json::array();
        std::size_t kindCounts[kLogicalKinds] = {};
        for (LogicalKind k : s.logicalKinds) {
            kinds.push_back(LogicalKindName(k));
            ++kindCounts[static_cast<int>(k)];
        }
        e["logical-blocks"] = kinds;
        ordered_json kindTotals = ordered_json::object();
        for (int k = 0; k < kLogicalKinds; ++k) kindTotals[LogicalKindName(static_cast<LogicalKind>(k))] = kindCounts[k];
        e["logical"] = kindTotals;
        std::size_t counts[4] = {0, 0, 0, 0};
        for (const BlockInfo& b : s.blocks) ++counts[static_cast<int>(b.kind)];
        e["blocks"] = {{"image", counts[static_cast<int>(BlockKind::Image)]},
                       {"generated", counts[static_cast<int>(BlockKind::Generated)]},
                       {"bad", counts[static_cast<int>(BlockKind::Bad)]},
                       {"untouched", counts[static_cast<int>(BlockKind::Untouched)]}};
        ordered_json gen = ordered_json::array();
        for (const PageRef& p : s.generated) gen.push_back({{"block", p.block}, {"page", p.page}});
        e["generated-pages"] = gen;
        e["chip"] = s.chipReport;
        sockets[std::to_string(s.socket)] = e;
    }
    j["sockets"] = sockets;
    j["event-log"] = o.eventLog;
    ordered_json unread = ordered_json::array();
    for (const OptionWarning& w : o.unreadOptions)
        unread.push_back({{"name", w.name}, {"closest", w.closest.empty() ? ordered_json(nullptr) : ordered_json(w.closest)}});
    j["unread-options"] = unread;
    j["problems"] = o.problems;
    j["estimated-seconds"] = o.estimatedSeconds;
    j["simulator"] = o.simReport;
    j["files"] = o.files;
    // Event-log text comes from the module: never let one odd byte lose the report.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace nandjob
