// Helpers of the MediaTek scheme tests: a chip geometry with short blocks,
// an image whose fields the tests set, the partition options, and the
// spare-area codes a generated page must carry.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ecc/MtkSpareCodes.h"
#include "include/Types.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace mtktest {

constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;
constexpr u32 kPage = kMain + kSpare;
constexpr u32 kPages = 4;
constexpr u32 kBlockBytes = kPages * kPage;
constexpr u32 kNotUsed = 0xFFFFFFFFu;

// The chip's 1,024 blocks of 2,048 + 64-byte pages, four pages a block.
inline schemetest::Geometry Chip(u32 imageBlocks, u32 badMax = 20) {
    schemetest::Geometry g;
    g.pages_per_blk = kPages;
    g.image_blocks = imageBlocks;
    g.bad_max = badMax;
    return g;
}

// An image of whole blocks in the driver's pattern, with fields to set.
class ImageBuilder {
public:
    explicit ImageBuilder(u32 blocks, u32 pageBytes = kPage, u32 pages = kPages)
        : m_page(pageBytes), m_pages(pages), m_bytes(std::size_t(blocks) * pages * pageBytes) {
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            m_bytes[i] = schemetest::SchemeDriver::PatternByte(static_cast<u32>(i / pageBytes),
                                                               static_cast<u32>(i % pageBytes));
        }
    }
    // Spare byte 0 (the factory mark position) of pages 0 and 1 of every
    // block reads good, as the engine wants of an image.
    ImageBuilder& GoodMarks() {
        for (std::size_t b = 0; b * m_pages * m_page < m_bytes.size(); ++b)
            for (u32 p = 0; p < 2; ++p) m_bytes[At(static_cast<u32>(b), p, kMain)] = 0xFF;
        return *this;
    }
    std::size_t At(u32 block, u32 page, u32 byte) const {
        return (std::size_t(block) * m_pages + page) * m_page + byte;
    }
    ImageBuilder& Le32(std::size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<u8>(v >> (8 * i));
        return *this;
    }
    ImageBuilder& Le32(u32 block, u32 page, u32 byte, u32 v) { return Le32(At(block, page, byte), v); }
    const std::vector<u8>& bytes() const { return m_bytes; }
    std::vector<u8> Page(u32 block, u32 page) const {
        const std::size_t at = At(block, page, 0);
        return std::vector<u8>(m_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               m_bytes.begin() + static_cast<std::ptrdiff_t>(at + m_page));
    }

private:
    u32 m_page;
    u32 m_pages;
    std::vector<u8> m_bytes;
};

// The partition options of the file-transfer schemes (16 partitions; the
// ones not given are not used). fifth adds "Max blocks" and names the
// fourth option "MRFlag".
struct Part {
    u32 start;
    u32 size;
    u32 code;
    u32 flag;
    u32 maxBlocks = 0;
};

template <class Job>
void Partitions(Job& job, const std::vector<Part>& parts, bool fifth = false) {
    for (u32 i = 0; i < 16; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kNotUsed, 0, 1, 0};
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        job.Option(n + "Start", p.start).Option(n + "Size", p.size).Option(n + "CodeFlag", p.code);
        job.Option(n + (fifth ? "MRFlag" : "MFlag"), p.flag);
        if (fifth) job.Option(n + "Max blocks", p.maxBlocks);
    }
}

// The options of the LDV schemes (partitions numbered from 0).
struct LdvPart {
    u32 start;
    u32 size;
    u32 attr = 0;
    u32 maxBlks = 0;
};
struct LdvOptions {
    u32 fmd = 0x400;
    u32 ecc = 1;
    u32 feature = 3;
    u32 mapOffset = 0;
    u32 fsStart = kNotUsed;
    u32 fsPhys = 0;
    u32 fsPhysNum = 0;
    u32 exBlock = 0;
    u32 exAddr = 0;
    std::vector<LdvPart> parts;
};

template <class Job>
void Ldv(Job& job, const LdvOptions& o) {
    job.Option("FMD Version", o.fmd).Option("ECC Version", o.ecc).Option("Feature set", o.feature);
    job.Option("Map Table Offset", o.mapOffset);
    job.Option("FielSystem Start Block", o.fsStart).Option("FielSystem Start Physical Block", o.fsPhys);
    job.Option("FileSystem Physical number of Blocks", o.fsPhysNum);
    job.Option("Ex-Header Block", o.exBlock).Option("Ex-Header Addr", o.exAddr);
    job.Option("Max Partitions", static_cast<u32>(o.parts.size()));
    for (u32 i = 0; i < o.parts.size(); ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        const LdvPart& p = o.parts[i];
        job.Option(n + "Start", p.start).Option(n + "Size", p.size).Option(n + "Attribute", p.attr);
        job.Option(n + "Max Blks", p.maxBlks);
    }
}

inline u32 Le32(const std::vector<u8>& v, std::size_t at) {
    return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}
inline u32 Le16(const std::vector<u8>& v, std::size_t at) { return u32(v[at]) | u32(v[at + 1]) << 8; }
inline std::vector<u8> Bytes(const std::vector<u8>& v, std::size_t from, std::size_t n) {
    return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(from),
                           v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Index of the first byte in [from, to) that is not value, or to when all are.
inline std::size_t FirstOtherThan(const std::vector<u8>& v, u8 value, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < v.size(); ++i) {
        if (v[i] != value) return i;
    }
    return to;
}

// The list header page made of an image page: the text at 0..30, the rest
// (spare area included) the image's.
inline std::vector<u8> ListHeader(std::vector<u8> imagePage) {
    const std::string text = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
    std::copy(text.begin(), text.end(), imagePage.begin());
    return imagePage;
}

// A space page's u32 at 268 is the sum of its u32 words at 0..267.
inline bool SpaceSumOk(const std::vector<u8>& page) {
    u32 sum = 0;
    for (u32 i = 0; i < 268; i += 4) sum += Le32(page, i);
    return Le32(page, 268) == sum;
}

// The XOR of the 32 LE words of a 128-byte ex-header record that lies in
// the last 28 bytes of one page and the first 100 of the next.
inline u32 StraddlingRecordXor(const std::vector<u8>& head, const std::vector<u8>& tail) {
    std::vector<u8> record = Bytes(head, kMain - 28, 28);
    const std::vector<u8> rest = Bytes(tail, 0, 100);
    record.insert(record.end(), rest.begin(), rest.end());
    u32 x = 0;
    for (u32 i = 0; i < 128; i += 4) x ^= Le32(record, i);
    return x;
}

// The spare area of a large ordinary page in the first layout: the 4-byte
// code of sector i at 44 + 4i, then the 16-bit sum of the words before the
// last two bytes.
inline bool OrdinarySpareOk(const std::vector<u8>& page) {
    std::vector<u8> spare(page.begin() + kMain, page.end());
    for (u32 i = 0; i < 4; ++i) {
        u8 ecc[4];
        GetECCVal(page.data() + 512 * i, ecc);
        if (Bytes(spare, 44 + 4 * i, 4) != std::vector<u8>(ecc, ecc + 4)) return false;
    }
    u32 sum = 0;
    for (u32 k = 0; k < kSpare - 2; k += 2) sum += Le16(spare, k);
    return Le16(spare, kSpare - 2) == (sum & 0xFFFF);
}

inline bool DebugHas(const std::string& line) {
    for (const auto& l : plat::DebugChannel::Lines())
        if (l == line) return true;
    return false;
}

}  // namespace mtktest
