#include "soc_jobs/SocJobKit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "BadBlockMgr.h"
#include "nand/NandChip.h"
#include "stdnand.h"

namespace socjobs {

namespace {

using enginetest::kBlockBytes;
using enginetest::kBlocks;
using enginetest::kPageBytes;
using enginetest::kPagesPerBlock;

constexpr std::uint32_t kMainBytes = 2048;

std::size_t Offset(std::uint32_t blk, std::uint32_t page) {
    return std::size_t(blk) * kBlockBytes + std::size_t(page) * kPageBytes;
}

std::string Where(int dut, std::uint32_t logical, std::uint32_t page) {
    return "DUT " + std::to_string(dut) + " logical " + std::to_string(logical) + " page " + std::to_string(page);
}

}  // namespace

Bytes TaggedImage(std::uint32_t fileBlocks, std::uint32_t blocks) {
    Bytes image(std::size_t(blocks) * kBlockBytes, 0xFF);
    for (std::uint32_t b = 0; b < fileBlocks && b < blocks; ++b) {
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            std::uint8_t* page = image.data() + Offset(b, p);
            const std::uint32_t spareFrom = p < 2 ? kMainBytes : kPageBytes;
            for (std::uint32_t j = 0; j < spareFrom; ++j) {
                page[j] = static_cast<std::uint8_t>(j * 13 + b * 7 + p * 29 + (j >> 8) + (b >> 8) * 3);
            }
            page[0] = 'T';
            page[1] = static_cast<std::uint8_t>(b >> 8);
            page[2] = static_cast<std::uint8_t>(b);
            page[3] = static_cast<std::uint8_t>(p);
        }
    }
    return image;
}

Bytes ImagePage(const Bytes& image, std::uint32_t blk, std::uint32_t page) {
    const std::size_t at = Offset(blk, page);
    if (at + kPageBytes > image.size()) return {};
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + kPageBytes));
}

void PutBytes(Bytes& image, std::uint32_t blk, std::uint32_t page, const Bytes& bytes, std::uint32_t at) {
    const std::size_t o = Offset(blk, page) + at;
    if (o + bytes.size() <= image.size()) std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(o));
}

void QmpPartitions(enginetest::EngineJob& job, const std::vector<Part>& parts) {
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const Part p = n <= parts.size() ? parts[n - 1] : Part{kUnused, kUnused, 0};
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        job.Option(base + "Start", p.start).Option(base + "End", p.end).Option(base + "Length", p.length);
    }
}

std::string Outcome::Describe() const {
    std::ostringstream s;
    s << "failed DUT mask 0x" << std::hex << int(failed) << std::dec << "\n";
    for (const auto& c : calls) {
        if (c.raised) s << "  " << c.operation << " raised: " << c.text << "\n";
    }
    const std::size_t shown = std::min<std::size_t>(problems.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) s << "  " << problems[i] << "\n";
    if (problems.size() > shown) s << "  ... " << problems.size() - shown << " more\n";
    return s.str();
}

std::vector<bool> ProgramSelection(enginetest::EngineJob& job) {
    std::vector<bool> sel(kBlocks);
    for (std::uint32_t b = 0; b < kBlocks; ++b) sel[b] = job.Host().SectorSelected(1, b);
    return sel;
}

::testing::AssertionResult Sound(const Outcome& o, bool tablesWritten) {
    if (o.problems.empty() && (!tablesWritten || o.unprogrammed_generated.empty())) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << o.Describe();
    if (tablesWritten && !o.unprogrammed_generated.empty()) {
        r << "  pages of the scheme's own in blocks never programmed:";
        for (std::uint32_t b : o.unprogrammed_generated) r << " " << b;
        r << "\n";
    }
    return r;
}

void CheckChips(enginetest::EngineJob& job, const std::vector<bool>& selection, Outcome& out) {
    BadBlockMgr* scheme = job.Engine() ? job.Engine()->Scheme() : nullptr;
    if (!scheme) {
        out.problems.push_back("no scheme to replay");
        return;
    }
    plat::Host& host = job.Host();
    const Bytes& image = host.Image();
    const std::uint8_t failed = job.Failed();
    const std::uint8_t present = host.SocketsPresent();
    auto passed = [&](int d) { return ((present >> d) & 1) && !((failed >> d) & 1) && job.Chip(d); };

    for (int d = 0; d < 4; ++d) {
        if (passed(d) && job.Chip(d)->Counters().doublePrograms != 0) {
            out.problems.push_back("(a) DUT " + std::to_string(d) + ": " +
                                   std::to_string(job.Chip(d)->Counters().doublePrograms) +
                                   " pages programmed twice without an erase");
        }
    }

    // owner[d][phys] = the logical block whose pages went there.
    std::vector<std::map<std::uint32_t, std::uint32_t>> owner(4);
    const std::uint32_t blocks = static_cast<std::uint32_t>((image.size() + kBlockBytes - 1) / kBlockBytes);
    ImagePageInfo window = host.MakeWindow(0, blocks);
    std::uint32_t n = 0;
    job.CallFn("replay NumBlocksProgGet", [&] { return n = scheme->NumBlocksProgGet(); });

    for (std::uint32_t L = 0; L < n; ++L) {
        const bool selected = L < selection.size() ? selection[L] : host.SectorSelected(1, L);
        std::vector<std::string> found;
        std::vector<std::uint32_t> unwritten;
        const plat::CallResult r = job.CallFn("replay", [&]() -> std::uint32_t {
            u32 phys[4] = {kUnused, kUnused, kUnused, kUnused};
            if (selected) scheme->BlockNumTranslate(L, phys);
            for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                scheme->PageDataGet(L, p, mode, data, window);
                for (int d = 0; d < 4; ++d) {
                    if (!passed(d)) continue;
                    const u8* given = mode == BadBlockMgr::DATA_MODE_GANG ? data[0] : data[d];
                    if (!given) continue;
                    const bool fromImage = given >= image.data() && given < image.data() + image.size();
                    if (!selected) {
                        if (!fromImage) unwritten.push_back(L);
                        continue;
                    }
                    if (fromImage && given != image.data() + Offset(L, p)) {
                        found.push_back("(b) " + Where(d, L, p) + ": another image page");
                    } else if (fromImage && d == 0) {
                        out.dut0_image_pages.push_back(L * kPagesPerBlock + p);
                    }
                    if (phys[d] >= kBlocks) {
                        found.push_back("(c) " + Where(d, L, p) + ": a page for a block off the chip (" + std::to_string(phys[d]) + ")");
                        continue;
                    }
                    auto it = owner[d].find(phys[d]);
                    if (it == owner[d].end()) {
                        owner[d][phys[d]] = L;
                    } else if (it->second != L) {
                        found.push_back("(b) " + Where(d, L, p) + ": physical block " + std::to_string(phys[d]) +
                                        " also holds logical " + std::to_string(it->second));
                    }
                    const Bytes chip = job.Chip(d)->PageBytes(phys[d], p);
                    if (chip.size() != kPageBytes || std::memcmp(chip.data(), given, kPageBytes) != 0) {
                        found.push_back("(c) " + Where(d, L, p) + ": physical block " + std::to_string(phys[d]) +
                                        " does not hold the page the scheme gives");
                    }
                }
            }
            return 0;
        });
        if (r.raised && selected) out.problems.push_back("replay of logical " + std::to_string(L) + " raised: " + r.text);
        out.problems.insert(out.problems.end(), found.begin(), found.end());
        if (!unwritten.empty()) out.unprogrammed_generated.push_back(L);
    }
}

Outcome RunChecked(enginetest::EngineJob& job) {
    Outcome out;
    auto clean = [&out] {
        return std::none_of(out.calls.begin(), out.calls.end(), [](const plat::CallResult& c) { return c.raised; });
    };
    out.calls = job.Run({"Initialize", "PowerUp", "IDCheck"}, true);
    // The engine takes the blocks it programs first out of the selection
    // while it runs: the selection the program pass starts from counts.
    const std::vector<bool> selection = ProgramSelection(job);
    if (clean()) {
        for (const auto& c : job.Run({"Erase", "Program", "Verify"}, true)) out.calls.push_back(c);
    }
    if (clean()) CheckChips(job, selection, out);
    out.calls.push_back(job.Call("PowerDown"));
    for (const auto& c : out.calls) {
        if (c.raised) out.problems.push_back("(e) " + c.operation + " raised: " + c.text);
    }
    out.failed = job.Failed();
    for (int d = 0; d < 4; ++d) {
        if (const plat::FailReport* f = job.Host().FirstFailure(d)) out.fail_op[d] = f->op;
    }
    return out;
}

std::vector<std::string> ReadBack(enginetest::EngineJob& job, const Outcome& programmed) {
    std::vector<std::string> problems;
    const Bytes image = job.Host().Image();
    job.Image(Bytes(image.size(), 0x00));
    for (const auto& c : job.Run({"PowerUp", "Read", "PowerDown"}, true)) {
        if (c.raised) problems.push_back(c.operation + " raised: " + c.text);
        if (c.operation == "Read" && !c.raised && c.result != 0) problems.push_back("Read answered " + std::to_string(c.result));
    }
    const Bytes& read = job.Host().Image();
    for (std::uint32_t at : programmed.dut0_image_pages) {
        const std::size_t o = Offset(at / kPagesPerBlock, at % kPagesPerBlock);
        if (o + kPageBytes > read.size() || std::memcmp(&read[o], &image[o], kPageBytes) != 0) {
            problems.push_back("logical " + std::to_string(at / kPagesPerBlock) + " page " +
                               std::to_string(at % kPagesPerBlock) + " reads back otherwise");
            if (problems.size() > 12) break;
        }
    }
    job.Image(image);
    return problems;
}

void RunCases(const std::vector<JobCase>& cases) {
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::EngineJob job;
        Bytes image = TaggedImage(c.fileBlocks);
        job.Option("Bad block handling type", c.scheme);
        if (c.setup) c.setup(job, image);
        for (std::size_t d = 0; d < c.bad.size() && d < 4; ++d) job.FactoryBad(static_cast<int>(d), c.bad[d]);
        job.Image(std::move(image));
        const Outcome o = RunChecked(job);
        EXPECT_TRUE(Sound(o, c.allTables));
        EXPECT_EQ(o.failed, c.failed) << o.Describe();
        for (int d = 0; d < 4; ++d) {
            if ((c.failed >> d) & 1) {
                EXPECT_EQ(o.fail_op[d], c.failOp) << "DUT " << d;
            }
        }
    }
}

}  // namespace socjobs
