/*
 * Moves a simulated chip's contents between memory and disk. Of takes a snapshot that Save writes
 * out; Load rebuilds the snapshot from the file, checking as it reads, and ApplyTo puts its pages
 * into a chip. Save and Load must handle the fields in the same order, since nothing in the file
 * marks where a field begins. RawDump stands apart: it goes straight from chip to file, and
 * nothing here reads its output back.
 */
#include "ChipState.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "JobFile.h"
#include "JobSpec.h"

namespace nandjob {

namespace {

constexpr char kMagic[8] = {'N', 'A', 'N', 'D', 'C', 'H', 'I', 'P'};
constexpr std::uint32_t kVersion = 1;

// Shifting out the bytes makes the file the same on any host: 2112 (0x840) is stored as 00 00 08
// 40.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Reads the file's bytes in order; every read past the end is an error.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& b, const std::string& path) : m_b(b), m_path(path) {}
    [[noreturn]] void Fail(const std::string& why) const {
        throw JobError("chip state " + m_path + ": " + why);
    }
    const std::uint8_t* Take(std::size_t n) {
        // m_at never passes the size, so this subtraction can't wrap, whereas m_at + n could
        // overflow for a huge n.
        if (m_b.size() - m_at < n) Fail("the file ends early (at byte " + std::to_string(m_b.size()) + ")");
        const std::uint8_t* p = m_b.data() + m_at;
        m_at += n;
        return p;
    }
    std::uint32_t U32() {
        const std::uint8_t* p = Take(4);
        // Each byte is widened before its shift; a plain uint8_t would become a signed int, and a
        // top byte of 0x80 or more would not fit.
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    bool AtEnd() const { return m_at == m_b.size(); }

private:
    // Both members are references, so the byte vector and the path must outlive the Reader.
    const std::vector<std::uint8_t>& m_b;
    const std::string& m_path;
    std::size_t m_at = 0;
};

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw JobError(std::string(what) + " " + path + ": cannot be written");
}

}  // namespace

ChipState ChipState::Of(const plat::NandChip& chip) {
    ChipState s;
    s.factoryBad = chip.Config().factoryBadBlocks;
    // unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(s.factoryBad.begin(), s.factoryBad.end());
    s.factoryBad.erase(std::unique(s.factoryBad.begin(), s.factoryBad.end()), s.factoryBad.end());
    // Rows come out ascending, with the page in the low six bits: block 3, page 5 is row 197.
    // Erased pages are left out, which keeps the state of a mostly empty chip small.
    for (std::uint32_t b = 0; b < kBlocks; ++b)
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p)
            if (!chip.PageErased(b, p)) s.pages.push_back({b << 6 | p, chip.PageBytes(b, p)});
    return s;
}

void ChipState::Save(const std::string& path) const {
    std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
    PutU32(out, kVersion);
    PutU32(out, kBlocks);
    PutU32(out, kPagesPerBlock);
    PutU32(out, kPageBytes);
    PutU32(out, static_cast<std::uint32_t>(factoryBad.size()));
    for (std::uint32_t b : factoryBad) PutU32(out, b);
    PutU32(out, static_cast<std::uint32_t>(pages.size()));
    for (const Page& p : pages) {
        PutU32(out, p.row);
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    WriteAll(path, out, "chip state");
}

ChipState ChipState::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JobError("chip state " + path + ": cannot be read");
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader r(bytes, path);
    if (std::memcmp(r.Take(sizeof kMagic), kMagic, sizeof kMagic) != 0) r.Fail("not a chip state file");
    if (r.U32() != kVersion) r.Fail("unknown format version");
    // The || operators run left to right, so the three numbers are read in file order. A mismatch
    // skips the remaining reads, which is harmless because Fail throws.
    if (r.U32() != kBlocks || r.U32() != kPagesPerBlock || r.U32() != kPageBytes)
        r.Fail("the geometry is not this chip's (1024 blocks of 64 pages of 2112 bytes)");
    ChipState s;
    const std::uint32_t nBad = r.U32();
    // Checking the count before the loop reports a damaged count as such, rather than as a later
    // bad entry or an early end.
    if (nBad > kBlocks) r.Fail(std::to_string(nBad) + " factory bad blocks is more than the chip has");
    for (std::uint32_t i = 0; i < nBad; ++i) {
        const std::uint32_t b = r.U32();
        if (b >= kBlocks) r.Fail("factory bad block " + std::to_string(b) + " is outside the chip");
        s.factoryBad.push_back(b);
    }
    const std::uint32_t nPages = r.U32();
    if (nPages > kBlocks * kPagesPerBlock) r.Fail(std::to_string(nPages) + " pages is more than the chip has");
    for (std::uint32_t i = 0; i < nPages; ++i) {
        const std::uint32_t row = r.U32();
        // Valid rows are 0 to 65,535, so the block number that ApplyTo derives from one stays
        // below 1024.
        if (row >= kBlocks * kPagesPerBlock) r.Fail("page row " + std::to_string(row) + " is outside the chip");
        const std::uint8_t* data = r.Take(kPageBytes);
        s.pages.push_back({row, std::vector<std::uint8_t>(data, data + kPageBytes)});
    }
    // Leftover bytes mean that the counts and the contents disagree, so the file is rejected as a
    // whole.
    if (!r.AtEnd()) r.Fail("bytes after the last page");
    return s;
}

void ChipState::ApplyTo(plat::NandChip& chip) const {
    // Undoes the packing: row 197 gives block 3, page 5. Pages that are not listed aren't touched,
    // so the chip matches the snapshot only if those were erased before.
    for (const Page& p : pages) chip.SetPageBytes(p.row >> 6, p.row & 63, p.bytes.data());
}

void ChipState::RawDump(const plat::NandChip& chip, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // One block's buffer serves the whole dump. Every page slot is rewritten on each pass, with
    // 0xFF for erased pages, so nothing carries over from the block before.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockBytes));
    // Testing out here ends the loop after a failed open or write instead of going through the
    // remaining blocks.
    for (std::uint32_t b = 0; out && b < kBlocks; ++b) {
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            std::uint8_t* dst = block.data() + std::size_t(p) * kPageBytes;
            if (chip.PageErased(b, p)) {
                std::memset(dst, 0xFF, kPageBytes);
            } else {
                const std::vector<std::uint8_t> page = chip.PageBytes(b, p);
                std::memcpy(dst, page.data(), kPageBytes);
            }
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    if (!out) throw JobError("chip dump " + path + ": cannot be written");
}

}  // namespace nandjob
