#include "ChipState.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "JobFile.h"
#include "JobSpec.h"
#include "host/RegularFile.h"

namespace nandjob {

namespace {

constexpr char kMagic[8] = {'N', 'A', 'N', 'D', 'C', 'H', 'I', 'P'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kRows = kBlocks * kPagesPerBlock;
constexpr std::size_t kHeaderBytes = sizeof kMagic + 5 * 4;
// Blocks named one by one in a warning; the rest are counted.
constexpr std::size_t kListed = 10;

void PutU32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    PutU32(b, v);
    out.insert(out.end(), b, b + 4);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::string BlockList(const std::vector<std::uint32_t>& blocks) {
    std::string s;
    for (std::size_t i = 0; i < blocks.size() && i < kListed; ++i) s += (i ? ", " : "") + std::to_string(blocks[i]);
    if (blocks.size() > kListed) s += " and " + std::to_string(blocks.size() - kListed) + " more";
    return s;
}

// A page as the chip is made with it in a factory bad block: erased but
// for the mark byte.
bool IsFactoryMarkPage(std::uint32_t page, const std::uint8_t* bytes) {
    const plat::NandChipConfig made;
    if (page >= 8 || !((made.factoryMarkPages >> page) & 1)) return false;
    for (std::uint32_t i = 0; i < kPageBytes; ++i)
        if (bytes[i] != (i == kMainBytes ? made.factoryMarkValue : 0xFF)) return false;
    return true;
}

}  // namespace

class ChipStateReader::Source {
public:
    virtual ~Source() = default;
    // The next n bytes (valid until the next call); null when fewer are
    // left or the read failed.
    virtual const std::uint8_t* Take(std::size_t n) = 0;
    // True when no byte is left.
    virtual bool AtEnd() = 0;
    // What went wrong with the last Take or AtEnd.
    virtual std::string Error() const = 0;
};

namespace {

class MemorySource : public ChipStateReader::Source {
public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    const std::uint8_t* Take(std::size_t n) override {
        if (m_size - m_at < n) return nullptr;
        const std::uint8_t* p = m_bytes + m_at;
        m_at += n;
        return p;
    }
    bool AtEnd() override { return m_at == m_size; }
    std::string Error() const override { return "the file ends early (at byte " + std::to_string(m_size) + ")"; }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class FileSource : public ChipStateReader::Source {
public:
    FileSource(const std::string& path, std::uint64_t maxBytes) : m_file(path, maxBytes) {}
    std::string Opened() const { return m_file.Error(); }
    const std::uint8_t* Take(std::size_t n) override {
        if (m_file.Size() - m_file.Position() < n) {
            m_error = "the file ends early (at byte " + std::to_string(m_file.Size()) + ")";
            return nullptr;
        }
        m_buf.resize(n);
        if (!m_file.Read(m_buf.data(), n)) {
            m_error = m_file.Error();
            return nullptr;
        }
        return m_buf.data();
    }
    bool AtEnd() override {
        if (m_file.Position() < m_file.Size()) {
            m_error = "bytes after the last page";
            return false;
        }
        if (!m_file.AtEnd()) {
            m_error = m_file.Error();
            return false;
        }
        return true;
    }
    std::string Error() const override { return m_error; }

private:
    plat::RegularFile m_file;
    std::vector<std::uint8_t> m_buf;
    std::string m_error;
};

}  // namespace

std::uint64_t ChipStateReader::MaxBytes() {
    return kHeaderBytes + 4 + 4ull * kBlocks + 4 + std::uint64_t(kRows) * (4 + kPageBytes);
}

ChipStateReader::ChipStateReader(const std::string& path) : m_name(path) {
    auto file = std::make_unique<FileSource>(path, MaxBytes());
    if (!file->Opened().empty()) throw JobError("chip state " + path + " " + file->Opened());
    m_src = std::move(file);
    ReadHeader();
}

ChipStateReader::ChipStateReader(const std::uint8_t* bytes, std::size_t size, const std::string& name)
    : m_name(name), m_src(std::make_unique<MemorySource>(bytes, size)) {
    ReadHeader();
}

ChipStateReader::~ChipStateReader() = default;

void ChipStateReader::Fail(const std::string& why) const { throw JobError("chip state " + m_name + ": " + why); }

const std::uint8_t* ChipStateReader::Take(std::size_t n) {
    const std::uint8_t* p = m_src->Take(n);
    if (!p) Fail(m_src->Error());
    return p;
}

void ChipStateReader::ReadHeader() {
    if (std::memcmp(Take(sizeof kMagic), kMagic, sizeof kMagic) != 0) Fail("not a chip state file");
    if (GetU32(Take(4)) != kVersion) Fail("unknown format version");
    const std::uint8_t* geometry = Take(12);
    if (GetU32(geometry) != kBlocks || GetU32(geometry + 4) != kPagesPerBlock || GetU32(geometry + 8) != kPageBytes)
        Fail("the geometry is not this chip's (1024 blocks of 64 pages of 2112 bytes)");
    const std::uint32_t nBad = GetU32(Take(4));
    if (nBad > kBlocks) Fail(std::to_string(nBad) + " factory bad blocks is more than the chip has");
    std::vector<bool> seen(kBlocks, false);
    std::vector<std::uint32_t> twice;
    for (std::uint32_t i = 0; i < nBad; ++i) {
        const std::uint32_t b = GetU32(Take(4));
        if (b >= kBlocks) Fail("factory bad block " + std::to_string(b) + " is outside the chip");
        if (seen[b]) {
            twice.push_back(b);
            continue;
        }
        seen[b] = true;
        m_bad.push_back(b);
    }
    std::sort(m_bad.begin(), m_bad.end());
    const std::string at = "chip state " + m_name + ": ";
    if (!twice.empty())
        m_warnings.push_back(at + "factory bad blocks listed twice: " + BlockList(twice));
    if (seen[0]) m_warnings.push_back(at + "lists block 0 as factory bad, which a maker guarantees good");
}

void ChipStateReader::ReadPages(const std::function<void(std::uint32_t, const std::uint8_t*)>& onPage) {
    const std::uint32_t nPages = GetU32(Take(4));
    if (nPages > kRows) Fail(std::to_string(nPages) + " pages is more than the chip has");
    std::vector<bool> bad(kBlocks, false);
    for (std::uint32_t b : m_bad) bad[b] = true;
    std::vector<bool> seen(kRows, false);
    std::vector<std::uint32_t> twice, badWithData;
    for (std::uint32_t i = 0; i < nPages; ++i) {
        const std::uint32_t row = GetU32(Take(4));
        if (row >= kRows) Fail("page row " + std::to_string(row) + " is outside the chip");
        const std::uint8_t* data = Take(kPageBytes);
        const std::uint32_t block = row / kPagesPerBlock;
        if (seen[row]) twice.push_back(row);
        seen[row] = true;
        if (bad[block] && !IsFactoryMarkPage(row % kPagesPerBlock, data) &&
            (badWithData.empty() || badWithData.back() != block))
            badWithData.push_back(block);
        onPage(row, data);
    }
    if (!m_src->AtEnd()) Fail(m_src->Error());
    const std::string at = "chip state " + m_name + ": ";
    if (!twice.empty()) m_warnings.push_back(at + "page rows given twice (the last one is kept): " + BlockList(twice));
    if (!badWithData.empty()) {
        std::sort(badWithData.begin(), badWithData.end());
        badWithData.erase(std::unique(badWithData.begin(), badWithData.end()), badWithData.end());
        m_warnings.push_back(at + "factory bad blocks that hold data besides their marks: " + BlockList(badWithData));
    }
}

void ChipState::Save(const plat::NandChip& chip, const std::string& path) {
    std::vector<std::uint32_t> bad = chip.Config().factoryBadBlocks;
    std::sort(bad.begin(), bad.end());
    bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
    std::uint32_t pages = 0;
    for (std::uint32_t b = 0; b < kBlocks; ++b)
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) pages += chip.PageErased(b, p) ? 0 : 1;

    std::vector<std::uint8_t> head(kMagic, kMagic + sizeof kMagic);
    PutU32(head, kVersion);
    PutU32(head, kBlocks);
    PutU32(head, kPagesPerBlock);
    PutU32(head, kPageBytes);
    PutU32(head, static_cast<std::uint32_t>(bad.size()));
    for (std::uint32_t b : bad) PutU32(head, b);
    PutU32(head, pages);

    // Written beside the old state and put in its place when whole: a run
    // that stops half-way leaves the last good state.
    const std::string part = path + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    std::uint8_t record[4 + kPageBytes];
    for (std::uint32_t b = 0; out && b < kBlocks; ++b)
        for (std::uint32_t p = 0; out && p < kPagesPerBlock; ++p) {
            if (chip.PageErased(b, p)) continue;
            PutU32(record, b << 6 | p);
            const std::vector<std::uint8_t> bytes = chip.PageBytes(b, p);
            std::memcpy(record + 4, bytes.data(), kPageBytes);
            out.write(reinterpret_cast<const char*>(record), sizeof record);
        }
    out.close();
    std::error_code ec;
    if (!out.fail()) std::filesystem::rename(part, path, ec);
    if (out.fail() || ec) {
        std::filesystem::remove(part, ec);
        throw JobError("chip state " + path + ": cannot be written");
    }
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
