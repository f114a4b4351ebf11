#include "mpf_jobs/JobCheck.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "BadBlockMgr.h"
#include "nand/NandChip.h"
#include "stdnand.h"

namespace mpfjobs {

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;
using enginetest::kPagesPerBlock;

constexpr std::uint32_t kGone = 0xFFFFFFFFu;

std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Page p of image block b as UniqueImage lays it out: a pseudo-random fill
// with the page's global number in bytes 4..6.
void FillPage(std::uint8_t* page, std::uint32_t b, std::uint32_t p) {
    const std::uint32_t n = b * kPagesPerBlock + p;
    std::uint32_t x = n * 2654435761u + 0x6D2B79F5u;
    for (std::uint32_t j = 0; j < kPageBytes; ++j) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        page[j] = static_cast<std::uint8_t>(x);
    }
    page[4] = static_cast<std::uint8_t>(n);
    page[5] = static_cast<std::uint8_t>(n >> 8);
    page[6] = static_cast<std::uint8_t>(n >> 16);
    if (p < 2) {
        for (std::uint32_t j = 0; j < 4; ++j) page[j] = 0xFF;
        for (std::uint32_t spare : {0u, 5u, 52u, 53u}) page[2048 + spare] = 0xFF;
    }
}

// The image page (logical block, page) whose bytes these are, when they are
// one of the image's pages (found by the global page number they carry).
bool Identify(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& image, std::uint32_t& L,
              std::uint32_t& pg) {
    if (bytes.size() != kPageBytes) return false;
    const std::uint32_t n = bytes[4] | (std::uint32_t(bytes[5]) << 8) | (std::uint32_t(bytes[6]) << 16);
    const std::size_t at = std::size_t(n) * kPageBytes;
    if (at + kPageBytes > image.size() || !std::equal(bytes.begin(), bytes.end(), image.begin() + at)) return false;
    L = n / kPagesPerBlock;
    pg = n % kPagesPerBlock;
    return true;
}

// What one chip holds of the image: per logical page the physical blocks
// where it was found at its own page index, and the owners of each block.
struct ChipContent {
    std::map<std::uint32_t, std::map<std::uint32_t, std::set<std::uint32_t>>> where;  // L -> page -> P
    std::map<std::uint32_t, std::set<std::uint32_t>> owners;                          // P -> L
    std::vector<std::string> problems;
};

ChipContent Scan(const plat::NandChip& chip, const std::vector<std::uint8_t>& image, const std::string& who) {
    ChipContent out;
    std::uint32_t twice = 0;
    for (std::uint32_t P = 0; P < kChipBlocks; ++P) {
        for (std::uint32_t pg = 0; pg < kPagesPerBlock; ++pg) {
            if (chip.PageProgramCount(P, pg) > 1 && twice++ < 8) {
                out.problems.push_back(who + ": block " + std::to_string(P) + " page " + std::to_string(pg) +
                                       " programmed " + std::to_string(chip.PageProgramCount(P, pg)) +
                                       " times without an erase");
            }
            if (chip.PageErased(P, pg)) continue;
            std::uint32_t L = 0, at = 0;
            if (!Identify(chip.PageBytes(P, pg), image, L, at)) continue;
            out.owners[P].insert(L);
            if (at == pg) out.where[L][pg].insert(P);
        }
    }
    for (const auto& o : out.owners) {
        if (o.second.size() < 2) continue;
        std::string line = who + ": block " + std::to_string(o.first) + " holds pages of logical blocks";
        for (std::uint32_t L : o.second) line += " " + std::to_string(L);
        out.problems.push_back(line);
    }
    return out;
}

// Factory bad blocks as chips often leave the factory: pages 0 and 1 all
// zeros, so that every mark position a scheme's table names shows the mark.
void MarkWholePages(EngineJob& job, const Case& c) {
    const std::vector<std::uint8_t> zeros(kPageBytes, 0x00);
    for (int d = 0; d < 4; ++d)
        for (std::uint32_t b : c.bad[static_cast<std::size_t>(d)])
            for (std::uint32_t pg = 0; pg < 2; ++pg) job.Chip(d)->SetPageBytes(b, pg, zeros.data());
}

bool Contains(const Blocks& list, std::uint32_t b) { return std::find(list.begin(), list.end(), b) != list.end(); }

void SetUp(EngineJob& job, const Case& c, std::uint8_t sockets) {
    job.Sockets(sockets);
    job.Option("Bad block handling type", c.scheme);
    for (const auto& o : c.options) job.Option(o.first, o.second);
}

// The programmed pages of one chip, to be laid on another.
struct Page {
    std::uint32_t block, page;
    std::vector<std::uint8_t> bytes;
};

std::vector<Page> ProgrammedPages(const plat::NandChip& chip) {
    std::vector<Page> out;
    for (std::uint32_t P = 0; P < kChipBlocks; ++P)
        for (std::uint32_t pg = 0; pg < kPagesPerBlock; ++pg)
            if (!chip.PageErased(P, pg)) out.push_back({P, pg, chip.PageBytes(P, pg)});
    return out;
}

// The chip of DUT index d read back in a one-socket job of its own: the
// runs of blocks that the scheme places on the chip, each through the
// engine's Read; every page the program job laid on the chip must come
// back. A block whose translation raises would end a user's Read of the
// whole range: that is a finding too.
void ReadBack(const Case& c, int d, std::vector<Page> pages, const ChipContent& content,
              std::vector<std::string>& out) {
    const std::string who = "read of DUT " + std::to_string(d);
    EngineJob job;
    SetUp(job, c, 0x1);
    job.FactoryBad(0, c.bad[static_cast<std::size_t>(d)]);
    job.Image(UniqueImage(c.fileBlocks));
    if (!job.Start()) {
        out.push_back(who + ": no engine");
        return;
    }
    for (Page& p : pages) {
        job.Chip(0)->SetPageBytes(p.block, p.page, p.bytes.data());
        std::vector<std::uint8_t>().swap(p.bytes);
    }
    for (const char* op : {"Initialize", "PowerUp", "IDCheck"}) {
        const plat::CallResult r = job.Call(op);
        if (r.raised) {
            out.push_back(who + ": " + op + " raised: " + r.text);
            return;
        }
    }
    StdNand* e = job.Engine();
    BadBlockMgr* s = e->Scheme();
    std::uint32_t end = 0;
    job.CallFn("NumBlocksReadGet", [&] { return end = s->NumBlocksReadGet(); });
    std::vector<bool> onChip(end, false);
    std::uint32_t raised = 0;
    for (std::uint32_t L = 0; L < end; ++L) {
        u32 phys[4] = {kGone, kGone, kGone, kGone};
        const plat::CallResult r = job.CallFn("BlockNumTranslate", [&] {
            s->BlockNumTranslate(L, phys);
            return 0u;
        });
        if (r.raised && raised++ == 0) {
            out.push_back(who + ": the translation of block " + std::to_string(L) + " raised: " + r.text);
        }
        onChip[L] = !r.raised && phys[0] < kChipBlocks;
    }
    if (raised > 1) out.push_back(who + ": " + std::to_string(raised) + " translations raised in all");
    for (std::uint32_t L = 0; L < end;) {
        if (!onChip[L]) {
            ++L;
            continue;
        }
        std::uint32_t n = 0;
        while (L + n < end && onChip[L + n]) ++n;
        ImagePageInfo w = job.Host().MakeWindow(L, n, 0);
        const plat::CallResult r = job.CallFn("Read", [e, w]() mutable { return e->Read(w); });
        if (r.raised || r.result != 0) {
            out.push_back(who + ": Read of blocks " + std::to_string(L) + ".." + std::to_string(L + n - 1) +
                          (r.raised ? " raised: " + r.text : " answered " + std::to_string(r.result)));
            return;
        }
        L += n;
    }
    if (job.Failed()) out.push_back(who + ": the read failed the socket");
    const std::vector<std::uint8_t>& read = job.Host().Image();
    std::uint32_t wrong = 0;
    std::uint8_t expect[kPageBytes];
    for (const auto& l : content.where) {
        for (const auto& pg : l.second) {
            FillPage(expect, l.first, pg.first);
            const std::size_t at = std::size_t(l.first) * kBlockBytes + std::size_t(pg.first) * kPageBytes;
            if (!std::equal(expect, expect + kPageBytes, read.begin() + at) && wrong++ < 8) {
                out.push_back(who + ": logical block " + std::to_string(l.first) + " page " +
                              std::to_string(pg.first) + " reads back other data");
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> UniqueImage(std::uint32_t fileBlocks) {
    std::vector<std::uint8_t> image(std::size_t(kChipBlocks) * kBlockBytes, 0xFF);
    for (std::uint32_t b = 0; b < fileBlocks && b < kChipBlocks; ++b)
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p)
            FillPage(image.data() + std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes, b, p);
    return image;
}

std::vector<std::string> Check(const Case& c) {
    std::vector<std::string> out;
    auto job = std::make_unique<EngineJob>();
    SetUp(*job, c, 0xF);
    for (int d = 0; d < 4; ++d) job->FactoryBad(d, c.bad[static_cast<std::size_t>(d)]);
    job->Image(UniqueImage(c.fileBlocks));
    if (!job->Start()) return {"no engine"};
    MarkWholePages(*job, c);
    for (const char* op : {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}) {
        const plat::CallResult r = job->Call(op);
        const bool expected = c.refusedAt && std::string(op) == c.refusedAt;
        if (expected && !(r.raised && r.text.find(c.refusal) != std::string::npos)) {
            out.push_back(std::string(op) + " should have raised \"" + c.refusal + "\"" +
                          (r.raised ? ", raised: " + r.text : ""));
        }
        if (r.raised || expected) {
            if (!expected) out.push_back(std::string(op) + " raised: " + r.text);
            return out;
        }
    }
    const std::uint8_t failed = job->Failed();
    if (failed != c.failed) {
        std::string line = "failed DUTs " + Hex(failed) + ", expected " + Hex(c.failed) + "; log:";
        for (const std::string& l : job->EventLog())
            if (l.find("kt") != std::string::npos || l.find("DUT") != std::string::npos) line += " [" + l + "]";
        out.push_back(line);
    }
    for (int d = 0; d < 4; ++d) {
        if (!((failed >> d) & 1)) continue;
        const plat::FailReport* f = job->Host().FirstFailure(d);
        if (!f) {
            out.push_back("DUT " + std::to_string(d) + " failed without a fail report");
        } else if (f->op != c.failOp) {
            out.push_back("DUT " + std::to_string(d) + " failed with operation " + std::to_string(f->op) +
                          ", expected " + std::to_string(c.failOp));
        }
    }

    // The blocks the scheme lays: the host's selection below its program
    // range (a block at or above it is never walked).
    std::uint32_t range = 0;
    job->CallFn("NumBlocksProgGet", [&] { return range = job->Engine()->Scheme()->NumBlocksProgGet(); });
    ChipContent readContent;
    std::vector<Page> readPages;
    for (int d = 0; d < 4; ++d) {
        if ((failed >> d) & 1) continue;
        const std::string who = "DUT " + std::to_string(d);
        ChipContent content = Scan(*job->Chip(d), job->Host().Image(), who);
        out.insert(out.end(), content.problems.begin(), content.problems.end());
        const auto wit = c.withheld.find(d);
        const Blocks none;
        const Blocks& withheld = wit == c.withheld.end() ? none : wit->second;
        std::uint32_t reported = 0;
        auto report = [&](const std::string& line) {
            if (reported++ < 12) out.push_back(who + ": " + line);
        };
        const std::uint32_t data = c.fileBlocks < range ? c.fileBlocks : range;
        for (std::uint32_t L = 0; L < data; ++L) {
            if (!job->Host().SectorSelected(1, L)) continue;
            std::set<std::uint32_t> blocks;
            std::uint32_t missing = 0;
            const auto found = content.where.find(L);
            for (std::uint32_t pg = 0; pg < kPagesPerBlock; ++pg) {
                const std::set<std::uint32_t>* at = nullptr;
                if (found != content.where.end()) {
                    const auto p = found->second.find(pg);
                    if (p != found->second.end()) at = &p->second;
                }
                if (!at) {
                    ++missing;
                    continue;
                }
                blocks.insert(at->begin(), at->end());
            }
            if (Contains(withheld, L)) {
                if (!blocks.empty()) report("withheld block " + std::to_string(L) + " is on the chip");
                continue;
            }
            if (Contains(c.rewritten, L)) continue;
            if (missing == kPagesPerBlock) {
                report("selected block " + std::to_string(L) + " is not on the chip");
            } else if (missing) {
                report("block " + std::to_string(L) + " lacks " + std::to_string(missing) + " of its pages");
            } else if (blocks.size() != 1) {
                report("block " + std::to_string(L) + " is on " + std::to_string(blocks.size()) + " blocks");
            }
        }
        if (c.generated) c.generated(d, c, *job->Chip(d), out);
        if (d == c.readDut) {
            readContent = std::move(content);
            readPages = ProgrammedPages(*job->Chip(d));
        }
    }
    // One engine at a time, and the program job's image and chips go
    // before the read job takes its own.
    job.reset();
    if (c.readDut >= 0) {
        if ((failed >> c.readDut) & 1) {
            out.push_back("the socket to read back failed");
        } else {
            ReadBack(c, c.readDut, std::move(readPages), readContent, out);
        }
    }
    return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << Hex(c.scheme) << " " << c.what; }

TEST_P(MpfJobSlow, HoldsOnTheChips) {
    const Case& c = GetParam();
    const std::vector<std::string> lines = Check(c);
    EXPECT_TRUE(lines.empty()) << Hex(c.scheme) << " " << c.what << Joined(lines);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::ostringstream s;
    s << std::hex << std::uppercase << info.param.scheme << "_" << info.param.what;
    std::string name = s.str();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

Options QmpPartitions(const std::vector<Part>& parts, const std::string& prefix) {
    Options o;
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const Part p = n <= parts.size() ? parts[n - 1] : Part{kUnused, kUnused, kUnused};
        const std::string base = prefix + " Partition " + std::to_string(n) + " ";
        o.emplace_back(base + "Start", p.start);
        o.emplace_back(base + "End", p.end);
        o.emplace_back(base + "Length", p.length);
    }
    return o;
}

Options SmpPartitions(const std::vector<Part>& parts) {
    Options o{{"SMP Partition Number", static_cast<std::uint32_t>(parts.size())}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "SMP Partition " + std::to_string(i + 1) + " ";
        o.emplace_back(base + "Start", parts[i].start * kPagesPerBlock);
        o.emplace_back(base + "End", parts[i].end * kPagesPerBlock);
        o.emplace_back(base + "Length", parts[i].length * kPagesPerBlock);
    }
    return o;
}

Options MbbsPartitions(const std::vector<Part>& parts) {
    Options o;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        o.emplace_back(base + "Start", parts[i].start);
        o.emplace_back(base + "Length", parts[i].length);
        o.emplace_back(base + "Size", parts[i].end - parts[i].start + 1);
    }
    return o;
}

Options Join(Options a, const Options& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Blocks Range(std::uint32_t from, std::uint32_t to) {
    Blocks out;
    for (std::uint32_t b = from; b <= to; ++b) out.push_back(b);
    return out;
}

}  // namespace mpfjobs
