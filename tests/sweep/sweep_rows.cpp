// The sweep's rows, in the registry's table order. Option sets follow the
// schemes' own tests, scaled to this chip's 1,024 blocks: partition schemes
// get a table that covers the image (a small first partition, blocks 0-23
// with 20 data blocks, and the rest of the chip with a reserve of 20).
#include <algorithm>
#include <string>

#include "SweepRows.h"

namespace sweep {

namespace {

constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
constexpr std::uint32_t kPages = 64;
constexpr std::uint32_t kMainBlockBytes = 2048 * kPages;

// A row under construction.
class R {
public:
    R(std::uint32_t id, const char* slug) {
        m_row.id = id;
        m_row.slug = slug;
    }
    R& Opt(const std::string& name, std::uint32_t value) {
        m_row.options.push_back({name, value, nullptr});
        return *this;
    }
    R& Text(const std::string& name, const char* text) {
        m_row.options.push_back({name, 0, text});
        return *this;
    }
    R& Opts(const std::vector<sweep::Opt>& opts) {
        m_row.options.insert(m_row.options.end(), opts.begin(), opts.end());
        return *this;
    }
    R& Refuses(std::uint32_t code, const char* text, const char* op = "Initialize") {
        m_row.refuseCode = code;
        m_row.refuseText = text;
        m_row.refuseOp = op;
        return *this;
    }
    R& ErasedPages(std::uint32_t n) {
        m_row.erasedPages = n;
        return *this;
    }
    R& Mixed(const char* why) {
        m_row.mixedBlocks = why;
        return *this;
    }
    R& Limit(std::uint32_t n) {
        m_row.limit = n;
        return *this;
    }
    R& RandomIn(std::uint32_t from, std::uint32_t to, std::uint32_t step = 1) {
        m_row.randomFrom = from;
        m_row.randomTo = to;
        m_row.randomStep = step;
        return *this;
    }
    R& Bounds(std::vector<std::uint32_t> b, std::uint8_t fails = 0) {
        m_row.boundaries = std::move(b);
        m_row.boundaryFails = fails;
        return *this;
    }
    R& Block0(Socket s) {
        m_row.block0 = s;
        return *this;
    }
    R& LastBlock(Socket s) {
        m_row.lastBlock = s;
        return *this;
    }
    R& Short(std::uint32_t blocks) {
        m_row.shortBlocks = blocks;
        return *this;
    }
    R& Edit(void (*edit)(std::vector<std::uint8_t>&)) {
        m_row.imageEdit = edit;
        return *this;
    }
    R& ChipForm(void (*form)(const std::uint8_t*, std::uint8_t*)) {
        m_row.chipForm = form;
        return *this;
    }
    R& Exclude(std::uint32_t kinds, std::uint32_t from, std::uint32_t to, const char* why) {
        m_row.exclusions.push_back({kinds, from, to, why});
        return *this;
    }
    R& NoOverLimitFailure() {
        m_row.overLimitFails = false;
        return *this;
    }
    R& Known(std::uint32_t cases, const char* reason) {
        m_row.known.push_back({cases, reason});
        return *this;
    }
    operator Row() const { return m_row; }

private:
    Row m_row;
};

struct Part {
    std::uint32_t start, end, length;
};

// The sweep's partition table in blocks: 0-23 with 20 data blocks, 24-1023
// with 980.
const std::vector<Part> kTwoParts = {{0, 23, 20}, {24, 1023, 980}};
// The same with the last four blocks a partition of their own, for the
// schemes whose last partition holds a table: 0-23, 24-1019 (976 data
// blocks), 1020-1023 (4).
const std::vector<Part> kThreeParts = {{0, 23, 20}, {24, 1015, 972}, {1016, 1023, 2}};
// Two partitions below the chip's top four blocks, for the schemes that
// keep their tables there.
const std::vector<Part> kBelowTop = {{0, 23, 20}, {24, 1019, 976}};

// The QMP option set ("<prefix> Partition N Start/End/Length", N = 1..16).
std::vector<sweep::Opt> Qmp(const std::vector<Part>& parts = kTwoParts, const std::string& prefix = "QMP",
                            std::uint32_t first = 1, std::uint32_t count = 16) {
    std::vector<sweep::Opt> o;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string n = prefix + " Partition " + std::to_string(first + i) + " ";
        const bool used = i < parts.size();
        o.push_back({n + "Start", used ? parts[i].start : kUnused, nullptr});
        o.push_back({n + "End", used ? parts[i].end : kUnused, nullptr});
        o.push_back({n + "Length", used ? parts[i].length : 0, nullptr});
    }
    return o;
}

// The QMP option set with "QMP Partition N Attribute" for every partition.
std::vector<sweep::Opt> QmpAttr(std::uint32_t attribute, const std::vector<Part>& parts = kTwoParts) {
    std::vector<sweep::Opt> o = Qmp(parts);
    for (std::uint32_t n = 1; n <= 16; ++n) o.push_back({"QMP Partition " + std::to_string(n) + " Attribute", attribute, nullptr});
    return o;
}

// The SMP option set, in pages (unit 64) or bytes of main data (unit
// 131,072).
std::vector<sweep::Opt> Smp(const std::vector<Part>& parts = kTwoParts, std::uint32_t unit = kPages) {
    std::vector<sweep::Opt> o;
    o.push_back({"SMP Partition Number", static_cast<std::uint32_t>(parts.size()), nullptr});
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1) + " ";
        o.push_back({n + "Start", parts[i].start * unit, nullptr});
        o.push_back({n + "End", parts[i].end * unit + unit - 1, nullptr});
        o.push_back({n + "Length", parts[i].length * unit, nullptr});
    }
    return o;
}

// The reserves of the two-partition table, deselected by every scheme that
// leaves blocks without partition data out of the job.
R& TwoPartReserves(R& r) {
    return r.Exclude(Exclusion::Deselected, 20, 24, "reserve of partition 1 (blocks 20-23)")
        .Exclude(Exclusion::Deselected, 1004, 1024, "reserve of partition 2 (blocks 1004-1023)");
}

// A scheme of the two-partition table. The partitions' reserves are
// deselected; their unmapped blocks (a reserve block whose place a bad block
// took, past the chip's end in the last partition) read as erased.
R Partitioned(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts).Bounds({19, 20, 23, 24, 1003, 1004});
    TwoPartReserves(r);
    return r;
}

// The same on the three-partition table, the last partition (1016-1023,
// two blocks used) holding the scheme's table.
R ThreeParts(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts)
        .Bounds({19, 20, 23, 24, 995, 996, 1015, 1016, 1022})
        .Exclude(Exclusion::Deselected, 20, 24, "reserve of partition 1 (blocks 20-23)")
        .Exclude(Exclusion::Deselected, 996, 1024, "reserve of partition 2 (blocks 996-1015) and the table partition");
    return r;
}

// The two partitions below the top four blocks (kBelowTop); the bad-block
// table's two copies are logical blocks 1022 and 1023.
R BelowTop(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts)
        .RandomIn(1, 1020)
        .Bounds({19, 20, 23, 24, 999, 1000, 1019})
        .Exclude(Exclusion::Deselected, 20, 24, "reserve of partition 1 (blocks 20-23)")
        .Exclude(Exclusion::Deselected, 1000, 1024, "reserve of partition 2 (blocks 1000-1019) and the table blocks")
        .Exclude(Exclusion::Withheld, 1022, 1024, "the two table blocks: the scheme's table pages, not the image's");
    return r;
}

// The EFS schemes: boot data in image blocks 0-15 from block 0, the file
// system from image block 16 at chip block 26. The ten blocks of padding
// absorb the boot area's bad blocks; the file system's shift of ten leaves
// ten of the chip's 20 spare blocks to the file system's own. The random
// bad blocks lie in the file system past its start block, which the limit
// counts; the boundaries try the boot area, its padding and the start.
R Efs(std::uint32_t id, const char* slug, std::uint8_t boundaryFails = 0) {
    R r(id, slug);
    r.Opt("EFS: Boot/Code Partition Size", 16)
        .Opt("EFS: Image Start block", 16)
        .Opt("EFS: Device Start block", 26)
        .Limit(10)
        .RandomIn(27, 1024)
        .Bounds({15, 16, 25, 26}, boundaryFails);
    return r;
}

void PutLe32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

constexpr std::size_t kPageBytes = 2112;
constexpr std::size_t kBlockBytes = kPageBytes * kPages;

// The i.MX31 boot table block in image block 1,020: the signature and 16
// unused entries (kind 0xFF), as the scheme's own tests lay it out.
void Mx31TableBlock(std::vector<std::uint8_t>& image) {
    const std::size_t t = 1020 * kBlockBytes;
    if (image.size() < t + kPageBytes) return;
    const std::uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, image.begin() + static_cast<std::ptrdiff_t>(t));
    for (std::uint32_t j = 0; j < 16; ++j) {
        const std::size_t e = 96 + 48 * j > 512 ? 96 + 48 * j + 16 : 96 + 48 * j;
        PutLe32(image, t + e + 4, 0xFF);
        PutLe32(image, t + e + 8, 0x11111111u * j);
    }
}

// The table page's marker that the i.MX scheme wants in the image's last
// block: "Bbt0", 01, FF at page 0.
void BbtMarkerInLastBlock(std::vector<std::uint8_t>& image) {
    const std::size_t at = 1023 * kBlockBytes;
    if (image.size() < at + kPageBytes) return;
    const std::uint8_t marker[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::copy(marker, marker + 6, image.begin() + static_cast<std::ptrdiff_t>(at));
}

// FlashFX Pro 3.0 and its variants: the top 24 blocks are the reserved
// area, its two block-map copies logical blocks 1,000 and 1,001.
R Ffx30(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Limit(22).Bounds({999, 1000}).Exclude(Exclusion::Withheld, 1000, 1002, "the two block-map copies (logical 1000-1001)");
    return r;
}

// FlashFX Pro 3.3: the top 24 blocks are reserved and deselected except the
// header block, logical 1,022.
R Ffx33(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Limit(22)
        .Bounds({999, 1000, 1022})
        .Exclude(Exclusion::Deselected, 1000, 1024, "the reserved area (the top 24 blocks)")
        .Exclude(Exclusion::Withheld, 1022, 1023, "the header block (logical 1022)");
    return r;
}

// The MediaTek file-transfer partitions of the schemes' own tests: two code
// partitions in blocks 0-3 (the second mapped), the FS area from block 8
// with two data blocks (logical 8, 9), the region header (10) and the block
// number table (11). FDM 4.5 names the fourth option MRFlag and adds "Max
// blocks".
std::vector<sweep::Opt> MtkParts(bool fdm45) {
    // FDM 4.5 with Feature set 0 gets two more code partitions: block 4 with
    // a fixed span (Max blocks 2) and blocks 5-6 with CodeFlag 2, which the
    // layout leaves unmapped.
    const std::uint32_t parts[5][5] = {{0, 2, 1, 0, 0}, {2, 2, 1, 1, 0}, {4, 1, 1, 0, 2}, {5, 2, 2, 0, 0},
                                       {8, 256, 0, fdm45 ? 0u : 2u, 2}};
    std::vector<sweep::Opt> o;
    for (std::uint32_t i = 0, k = 0; i < 16; ++i, ++k) {
        if (!fdm45 && k == 2) k += 2;
        const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
        const bool used = k < 5;
        o.push_back({n + "Start", used ? parts[k][0] : kUnused, nullptr});
        o.push_back({n + "Size", used ? parts[k][1] : 0, nullptr});
        o.push_back({n + "CodeFlag", used ? parts[k][2] : 1, nullptr});
        o.push_back({n + (fdm45 ? "MRFlag" : "MFlag"), used ? parts[k][3] : 0, nullptr});
        if (fdm45) o.push_back({n + "Max blocks", used ? parts[k][4] : 0, nullptr});
    }
    return o;
}

// The block number table the MediaTek tests put into image block 11.
void MtkBlockNumberTable(std::vector<std::uint8_t>& image) {
    const std::size_t at = 11 * kBlockBytes;
    if (image.size() < at + kPageBytes) return;
    PutLe32(image, at, 0);
    PutLe32(image, at + 4, 1);
}

R Mtk(std::uint32_t id, const char* slug, bool fdm45) {
    R r(id, slug);
    r.Opts(MtkParts(fdm45))
        .Edit(MtkBlockNumberTable)
        .Bounds({2, 3, 8, 9})
        .Exclude(Exclusion::Withheld, 0, 1, "page 0 of block 0 carries the patched boot header")
        .Exclude(Exclusion::Withheld, 2, 3, "the mapped code partition's first pages carry its code block table")
        .Exclude(Exclusion::Deselected, 4, 8, "between the code partitions and the FS area")
        .Exclude(Exclusion::Withheld | Exclusion::Deselected, 10, 1024,
                 "the FS region header (10), the block number table (11) and the blocks past the FS data");
    return r;
}

// The Monahans relocation-table schemes: 16 reserved blocks at the top, the
// table in the last page of block 0.
R Monahans(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Opt("MON: Number of Reserved blocks", 16)
        .Limit(16)
        .Bounds({1007, 1008})
        .Exclude(Exclusion::Withheld, 0, 1, "the last page of block 0 carries the relocation table");
    return r;
}

std::vector<sweep::Opt> PocketMory() {
    const std::uint32_t parts[7][3] = {{1, 1, 1}, {2, 3, 1}, {4, 5, 0}, {6, 6, 1}, {7, 7, 1}, {8, 31, 0}, {32, 1023, 980}};
    std::vector<sweep::Opt> o;
    for (std::uint32_t n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1) + " ";
        o.push_back({base + "Start", parts[n][0], nullptr});
        o.push_back({base + "End", parts[n][1], nullptr});
        o.push_back({base + "Length", parts[n][2], nullptr});
        o.push_back({base + "Option", 0, nullptr});
    }
    return o;
}

// Icera: four header blocks (pages 0 and 1 generated), four boot-code
// copies of one block in 4-15, the file system's first partition from
// block 16 with 960 data blocks.
R Icera(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Opt("ICERA: Filesystem 1st Partition Blocks", 960)
        .RandomIn(4, 1024)
        .Bounds({7, 8, 15, 16, 975, 976})
        .Exclude(Exclusion::Withheld, 0, 4, "pages 0 and 1 of the header blocks carry the header and bitmap pages")
        .Exclude(Exclusion::Deselected, 8, 16, "the boot-code area's spare blocks")
        .Exclude(Exclusion::Deselected, 976, 1024, "the file system partition's spare blocks");
    return r;
}

// The table's place in page 63 of block 0 left erased, as the scheme's own
// engine test does, so that the read-back finds the table's end.
void SorwickTablePlace(std::vector<std::uint8_t>& image) {
    const std::size_t at = 63 * kPageBytes;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(at + 1024), image.begin() + static_cast<std::ptrdiff_t>(at + 2048), 0xFF);
}

// "ALG_MBBS: Partition i Start/Length/Size" from i = 0.
std::vector<sweep::Opt> Mbbs(const std::vector<Part>& parts) {
    std::vector<sweep::Opt> o;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        o.push_back({n + "Start", parts[i].start, nullptr});
        o.push_back({n + "Length", parts[i].end, nullptr});
        o.push_back({n + "Size", parts[i].length, nullptr});
    }
    return o;
}

void LdvMapTable(std::vector<std::uint8_t>& image);

// The MediaTek LDV format 3 of the schemes' own tests: code partitions from
// block 2, one FS region from logical and physical block 16 with two data
// blocks, the map table in page 1 of image block 15.
R Ldv(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Opt("FMD Version", 0x400)
        .Opt("ECC Version", 1)
        .Opt("Feature set", 3)
        .Opt("Map Table Offset", 15 * kBlockBytes + kPageBytes)
        .Opt("FielSystem Start Block", 16)
        .Opt("FielSystem Start Physical Block", 16)
        .Opt("FileSystem Physical number of Blocks", 256)
        .Opt("Ex-Header Block", 0)
        .Opt("Ex-Header Addr", 0)
        .Opt("Max Partitions", 6);
    const std::uint32_t parts[6][3] = {{2, 2, 0}, {4, 2, 0}, {6, 2, 0x09}, {8, 2, 0x02}, {10, 1, 0}, {11, 1, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        r.Opt(n + "Start", parts[i][0]).Opt(n + "Size", parts[i][1]).Opt(n + "Attribute", parts[i][2]).Opt(n + "Max Blks", 0);
    }
    r.Edit(LdvMapTable)
        .Bounds({16, 17})
        .Exclude(Exclusion::Deselected, 0, 2, "below the first code partition")
        .Exclude(Exclusion::Withheld, 2, 7, "the code partitions' first pages carry the list and space pages")
        .Exclude(Exclusion::Deselected, 12, 16, "between the code partitions and the FS area")
        .Exclude(Exclusion::Withheld, 18, 19, "the FS region header")
        .Exclude(Exclusion::Deselected, 19, 1024, "past the FS region's two data blocks");
    return r;
}

void LdvMapTable(std::vector<std::uint8_t>& image) {
    const std::size_t at = 15 * kBlockBytes + kPageBytes;
    if (image.size() < at + kPageBytes) return;
    PutLe32(image, at, 2);
    PutLe32(image, at + 4, 0);
    PutLe32(image, at + 8, 1);
}

// The MediaTek controller's page: four 528-byte sectors, sector s holding
// main bytes 512 s to 512 s + 511, then spare bytes 16 s to 16 s + 15.
void MtkSectors(const std::uint8_t* page, std::uint8_t* out) {
    for (std::uint32_t s = 0; s < 4; ++s) {
        std::copy(page + 512 * s, page + 512 * (s + 1), out + 528 * s);
        std::copy(page + 2048 + 16 * s, page + 2048 + 16 * (s + 1), out + 528 * s + 512);
    }
}

// An IM file laid out for this chip, as the scheme's own tests build it:
// the file's description in block 0, boot images at 1-2 and 5, code images
// at 10-12 and 13-15 (mapped), an FS image at 20-23 with its region header
// in block 20; every other block of the image as the pattern has it. The
// pattern keeps spare byte 0 of pages 0 and 1 erased, so the bad-block
// indicator a later job's scan reads in page 0 (spare bytes 0 and 1, a block
// bad only where both differ from 0xFF) is erased on every block.
void ImFile(std::vector<std::uint8_t>& image) {
    if (image.size() < 24 * kBlockBytes) return;
    std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kBlockBytes), 0xFF);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(20 * kBlockBytes),
              image.begin() + static_cast<std::ptrdiff_t>(21 * kBlockBytes), 0xFF);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        image[at] = static_cast<std::uint8_t>(v);
        image[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, 2048);
    put16(2, kPages * 2048 >> 10);
    image[8] = 8;
    image[9] = image[10] = image[11] = 0;
    put16(12, 0x500);
    put16(14, 3);
    PutLe32(image, 16, 1);
    PutLe32(image, 32, 64);
    PutLe32(image, 36, 256);
    PutLe32(image, 40, 1024);
    const std::uint32_t boot[2][4] = {{1, 2, 0, 4}, {5, 1, 0, 2}};
    const std::uint32_t images[3][4] = {{10, 3, 0, 0}, {13, 3, 0x01, 0}, {20, 4, 0x04, 0}};
    put16(44, 2);
    for (std::uint32_t i = 0; i < 2; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) PutLe32(image, 64 + 16 * i + 4 * k, boot[i][k]);
    put16(46, 3);
    for (std::uint32_t i = 0; i < 3; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) PutLe32(image, 256 + 16 * i + 4 * k, images[i][k]);
    PutLe32(image, 1024, 40);
    for (std::uint32_t b = 0; b < 40; ++b) PutLe32(image, 1028 + 4 * b, b);
    const std::size_t region = 20 * kBlockBytes;
    const std::uint32_t map[6] = {40 << 8 | 1, 41 << 8 | 1, 42 << 8 | 1, 43 << 8 | 1, 44 << 8, 45 << 8};
    const std::uint32_t f[8] = {1, 2, 6, 2, 0, 2, 0, 2048};
    for (std::uint32_t i = 0; i < 8; ++i) PutLe32(image, region + 4 * i, f[i]);
    for (std::uint32_t i = 0; i < 6; ++i) PutLe32(image, region + 48 + 4 * i, map[i]);
}

// The XSR areas of the GBBM schemes: the unlocked area from block 20, the
// RBA in the top 24 blocks, the image from block 0.
std::vector<sweep::Opt> XsrAreas() {
    return {{"Unlocked area: Start block", 20, nullptr},
            {"RBA area: Number of blocks", 24, nullptr},
            {"RBA area: Start block", 1000, nullptr},
            {"UBA area: Start block", 0, nullptr}};
}

// The KOV schemes: the boot area is blocks 0-511 with 480 data blocks and a
// reserve of 32 (the limit raised to take it).
R Kov(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Opt("BB: max allowed", 40)
        .Limit(32)
        .RandomIn(1, 512)
        .Bounds({479, 480, 511})
        .Exclude(Exclusion::Deselected, 480, 1024, "above the boot area's 480 data blocks");
    return r;
}

// GBBM v2.2 (TQX and ILVO): two partitions, the OKRU record, six control
// blocks after the image (logical 1000-1005); RBA size - 6 bad blocks.
R Gbbm22(std::uint32_t id, const char* slug) {
    R r(id, slug);
    r.Opts(XsrAreas())
        .Opt("NumOfPartEntry", 2)
        .Opt("Partition 1 ID", 1)
        .Opt("Partition 1 Attribute", 0x10)
        .Opt("Partition 1 Start", 0)
        .Opt("Partition 1 Length", 20)
        .Opt("Partition 2 ID", 2)
        .Opt("Partition 2 Attribute", 0x21)
        .Opt("Partition 2 Start", 20)
        .Opt("Partition 2 Length", 980)
        .Opt("OKRUID", 0x4F4B5255)
        .Opt("OKRUSize", 0x200)
        .Limit(18)
        .Bounds({19, 20, 999, 1000})
        .Exclude(Exclusion::Withheld, 1000, 1006, "the six control blocks (logical 1000-1005)");
    return r;
}

std::vector<Row> Build() {
    std::vector<Row> rows;
    const Socket kFails = Socket::Fails;
    const Socket kPasses = Socket::Passes;

    rows.push_back(R(0x00, "None").Limit(0).LastBlock(kFails));
    rows.push_back(R(0x01, "SkipBadBlocks"));
    // The table block is the first good block (block 0) and logical block
    // 1,004, the last of the program range; the image follows it.
    for (auto [id, slug] : {std::pair<std::uint32_t, const char*>{0x35, "BrellinMode4"}, {0x48, "BrellinMode5"}})
        rows.push_back(R(id, slug).Limit(19).Bounds({2, 1003}).Exclude(Exclusion::Withheld, 1004, 1005,
                                                                        "the table block (logical 1004)"));
    // The RBA is the last 20 blocks; a listed block inside it takes a
    // replacement too, so at the limit none may lie there.
    rows.push_back(R(0x0B, "FileSystemStyle")
                       .RandomIn(1, 1004)
                       .Bounds({2, 1003, 1004})
                       .Exclude(Exclusion::Withheld, 0, 1, "page 0 carries the replacement map behind the image's first 8 bytes"));
    rows.push_back(R(0x21, "SamsungGbbm2")
                       .Opts(XsrAreas())
                       .Opt("OS: Start block", 7)
                       .Opt("OS: Number of blocks", 9)
                       .Refuses(552, "Under development.", "PowerUp"));
    rows.push_back(R(0x1C, "SamsungGbbm2Upcb")
                       .Opts(XsrAreas())
                       .Opt("OS: Start block", 0)
                       .Opt("OS: Number of blocks", 0)
                       .Opt("LPCB location in image file", 0)
                       .Limit(21)
                       .Bounds({19, 20, 999, 1000})
                       .Exclude(Exclusion::Withheld, 1000, 1003,
                                "the three control blocks (logical 1000-1002) carry the control pages"));
    rows.push_back(R(0x27, "SkipQuenbyOne").Exclude(Exclusion::Withheld, 0, 1, "page 15 of block 0 carries the bad-block table"));
    rows.push_back(R(0x33, "Tarvelind2").Refuses(552, "Device too small for Tarvelind2 (2037 blocks needed)"));
    rows.push_back(R(0x3C, "SkipSpecialMark").Opt("Bad Block Marker Offset", 2));
    // The table (BBFI) block is logical 1,003 and takes the image's first
    // page (a read gives it back when it reaches that block); every other
    // image page moves one page back on the chip.
    rows.push_back(R(0x10, "SamsungWindowsCe")
                       .ErasedPages(3)
                       .Limit(19)
                       .RandomIn(1, 980)
                       .Bounds({982, 1023})
                       .Mixed("the image is shifted by one page: chip block b holds image pages (b, 1-63) and (b + 1, 0)")
                       .Exclude(Exclusion::Withheld, 1003, 1004, "the BBFI table block (logical 1003)"));
    rows.push_back(R(0x15, "ZoneSkip1000").Bounds({1000, 1001}));
    rows.push_back(R(0x36, "ZoneSkip1000v2").Bounds({999, 1000}));
    rows.push_back(R(0x41, "Tarvelind2Lang").Opt("Tarvelind2 - language cnt", 4).Refuses(552, "Device too small for Tarvelind2"));
    rows.push_back(Partitioned(0x42, "SkipPartition", Smp()));
    rows.push_back(R(0x06, "QualcommMsm6100"));
    rows.push_back(Partitioned(0x1A, "QualcommMpf", Qmp()));
    // A bad file-system start block (26: DUT 0, and DUT 2 as 25 + 1) fails the socket.
    rows.push_back(Efs(0x09, "QualcommEfs", 0x5));
    rows.push_back(R(0x58, "SkipMarisko").RandomIn(10, 1024).Bounds({10}, 0x2));
    rows.push_back(R(0x54, "SkipKvt").Exclude(Exclusion::Withheld, 1000, 1004,
                                                              "page 0 of the last four blocks (the KVT structure) is patched per socket"));
    // Boot code 0-99, tokens 100-199 (reserves 5 each, deselected), the OS
    // image from 200: 1,014 logical blocks leave the OS area ten spare blocks.
    rows.push_back(R(0x5D, "QuenbyMultiPartition")
                       .Opt("YMP: BootCode Parition MaxBB", 5)
                       .Opt("YMP: Tokens Parition MaxBB", 5)
                       .Opt("YMP: Tokens Parition Physical Block starts", 100)
                       .Opt("YMP: OS Image Parition Physical Block starts", 200)
                       .Limit(10)
                       .RandomIn(200, 1024)
                       .Bounds({94, 95, 99, 100, 194, 195, 199, 200})
                       .Exclude(Exclusion::Deselected, 95, 100, "the boot partition's reserve")
                       .Exclude(Exclusion::Deselected, 195, 200, "the tokens partition's reserve"));
    rows.push_back(R(0x5E, "SkipRequiredGood")
                       .Opt("Required good block area: Start block", 1)
                       .Opt("Required good block area: Number of blocks", 10)
                       .RandomIn(11, 1024)
                       .Bounds({11}, 0x2));
    rows.push_back(Partitioned(0x74, "GenericMpf", Qmp()));
    rows.push_back(Partitioned(0x72, "XLoaderSkip", Qmp()));
    rows.push_back(Partitioned(0x73, "QualcommMpf21", Qmp(kTwoParts, "QMP", 0, 2))
                       .Opt("QMP Max Partitions", 2)
                       .Opt("QMP Data Offset", 0));
    rows.push_back(R(0x62, "SkipMlc").Exclude(Exclusion::Withheld, 0, 1, "pages 2-5 of logical block 0 (the MLC boot loader's)"));
    rows.push_back(Gbbm22(0x5F, "Gbbm22Tqx"));
    rows.push_back(R(0x6B, "SkipPrivateArea").Opt("Blocks of Private Area", 900).Bounds({899, 900}));
    rows.push_back(Monahans(0x6C, "MonahansBbm"));
    rows.push_back(Gbbm22(0x70, "IlvoGbbm22"));
    // Partition 1 holds copies of the image's first block for the boot ROM.
    rows.push_back(Partitioned(0x78, "SkipPartitionOmapBoot", Smp())
                       .RandomIn(24, 1024)
                       .Bounds({25, 1003, 1004})
                       .Exclude(Exclusion::Withheld, 1, 24, "partition 1 holds copies of image block 0"));
    // System block 1, the table of contents 2-3, pairs 4-5, partition 4 at 6,
    // the context block 7, the reserved area 8-31, the data in 32-1011 and
    // the padding of partition 7 behind it.
    rows.push_back(R(0x6F, "SamsungPocketMory")
                       .Opts(PocketMory())
                       .RandomIn(32, 1024)
                       .Bounds({32, 33, 1023})
                       .Exclude(Exclusion::Deselected, 3, 6, "the table of contents' second block and the pairs partition (Length 0)")
                       .Exclude(Exclusion::Withheld, 7, 8, "page 0 of the context block carries the VFL context")
                       .Exclude(Exclusion::Deselected, 8, 32, "the reserved area")
                       .Exclude(Exclusion::Deselected, 1012, 1024, "the padding behind partition 7's 980 data blocks"));
    // The reserved area is the top 24 blocks; its two block-map copies are
    // logical blocks 1,000 and 1,001. At most 22 bad blocks per socket.
    rows.push_back(Ffx30(0x4C, "DatalightFfx30"));
    rows.push_back(Partitioned(0x69, "MarvellFileSystem", Qmp()));
    rows.push_back(Mtk(0x63, "MtkFileTrans", false));
    rows.push_back(Kov(0x7F, "KovNoMap"));
    rows.push_back(Partitioned(0x81, "NfcMpf", Qmp()));
    // The image's block 1,020 is the boot table block; its four per-socket
    // copies are logical blocks 1,020 to 1,023 on the top good blocks. An
    // image without the table is refused at Initialize: the short file ends
    // right behind it.
    rows.push_back(R(0x86, "SkipMx31")
                       .Edit(Mx31TableBlock)
                       .Short(1021)
                       .Exclude(Exclusion::Deselected, 1000, 1020, "the reserve below the boot table block")
                       .Exclude(Exclusion::Withheld, 1020, 1024, "the boot table block's four per-socket copies")
                       .Mixed("the table block's eight pages are copied over the first pages of logical blocks 1021-1023"));
    rows.push_back(R(0x17, "DunmoorNavigation"));
    rows.push_back(Efs(0x38, "QualcommMsm6280Efs"));
    for (auto [id, slug] : {std::pair<std::uint32_t, const char*>{0x8A, "SkipMlc2"}, {0xB0, "SkipMlc4"}, {0xBA, "SkipMlc5"}})
        rows.push_back(R(id, slug).Exclude(Exclusion::Withheld, 0, 1, "pages 4-9 of logical block 0 (the MLC boot loader's)"));
    // Meant for reading: bad blocks keep their place (1:1) and are left out;
    // no socket is ever failed.
    rows.push_back(R(0x8C, "ReadBack")
                       .Block0(kPasses)
                       .LastBlock(kPasses)
                       .NoOverLimitFailure()
                       .Exclude(Exclusion::Withheld, 0, 1024, "a bad block's pages are left out (1:1 layout)"));
    // X-Loader images at 0 (52 blocks and one spare) and 53 (56 and 56
    // spare), the FlashFX area from 165 with the reserved area at the top.
    rows.push_back(R(0x8D, "TiXLoaderFfx30")
                       .Limit(18)
                       .RandomIn(165, 1024)
                       .Bounds({108, 109, 164, 165, 999, 1000})
                       .Exclude(Exclusion::Deselected, 52, 53, "the first image's spare block")
                       .Exclude(Exclusion::Deselected, 109, 165, "the second image's spare blocks")
                       .Exclude(Exclusion::Withheld, 1004, 1006, "the two block-map copies (logical 1004-1005)"));
    rows.push_back(Ffx30(0x8E, "Ffx30MarvellEcc"));
    rows.push_back(Partitioned(0x95, "SkipPartitionNoOmapBoot", Smp())
                       .Exclude(Exclusion::Withheld, 20, 24,
                                "partition 1's reserve stays selected; where a bad block took a place it has no block"));
    rows.push_back(R(0x96, "CaldrinNavigation"));
    rows.push_back(Efs(0x2B, "QualcommSkipEfs"));
    rows.push_back(Icera(0x98, "Icera"));
    rows.push_back(Partitioned(0x88, "InfinionMpf", Qmp(kTwoParts, "IMP")));
    rows.push_back(Partitioned(0x99, "SkipMpfMlc", Qmp()));
    rows.push_back(R(0x8B, "SkipMlc3"));
    // Partition 1 skipped (0-999, 990 data blocks), partition 2 the table
    // partition (1000-1023, 4 blocks from the top).
    rows.push_back(R(0x9C, "MixedStyleMpf")
                       .Opt("QMP Partition 1 Start", 0)
                       .Opt("QMP Partition 1 End", 999)
                       .Opt("QMP Partition 1 Length", 990)
                       .Opt("QMP Partition 1 Style", 1)
                       .Opt("QMP Partition 2 Start", 1000)
                       .Opt("QMP Partition 2 End", 1023)
                       .Opt("QMP Partition 2 Length", 4)
                       .Opt("QMP Partition 2 Style", 2)
                       .Limit(10)
                       .RandomIn(1, 1000)
                       .Bounds({989, 990, 999})
                       .Exclude(Exclusion::Deselected, 990, 1020, "the reserve of partition 1 and the table partition's padding")
                       .Exclude(Exclusion::Withheld, 1020, 1024, "the table partition"));
    rows.push_back(Mtk(0x9D, "MtkFdm45", true).Opt("Version", 2).Opt("Feature set", 0));
    // Page 0 of the table partition's selected blocks carries the table.
    rows.push_back(ThreeParts(0xA0, "NfcGmpfLinuxBbt", Qmp(kThreeParts))
                       .Exclude(Exclusion::Withheld, 1016, 1018, "page 0 of the table partition's two blocks carries the table"));
    rows.push_back(R(0x4D, "Gbbm22Orv")
                       .Opts(XsrAreas())
                       .Opt("Partition Table Format start size", 0)
                       .Limit(18)
                       .Bounds({19, 20, 999, 1000})
                       .Exclude(Exclusion::Withheld, 1000, 1006, "the six control blocks (logical 1000-1005)"));
    rows.push_back(R(0xA6, "SkipHccEffs").Exclude(Exclusion::Withheld, 0, 1, "page 63 of block 0 carries the information page"));
    // The last partition ends below the chip's last block, where the scheme
    // writes its table.
    rows.push_back(ThreeParts(0xAD, "GmpfNfcImxEccBbt", Qmp({{0, 23, 20}, {24, 1011, 968}, {1012, 1019, 2}}))
                       .Bounds({19, 20, 23, 24, 991, 992, 1011, 1012})
                       .Exclude(Exclusion::Deselected, 992, 1024, "reserve of partition 2 (992-1011), the table partition's rest and above")
                       .Edit(BbtMarkerInLastBlock)
                       .Exclude(Exclusion::Withheld, 1023, 1024,
                                "page 0 of the device's last block: the socket's table over the image's marked page")
                       .Known(Bit(Case::ShortFile),
                              "0xAD: the image must mark the device's last block's page 0 for the table (\"Bbt0\"), "
                              "which a short file, blank there, does not: refused at Initialize, before any chip is "
                              "touched (552 \"Bbt0 Signature not found in image.bin\")"));
    rows.push_back(R(0xAE, "TrennicNand").Exclude(Exclusion::Withheld, 999, 1004, "the five table blocks (logical 999-1003)"));
    // Block 1 holds the IFBS: a socket where it or block 0 is bad fails.
    rows.push_back(R(0x92, "ZorVk9l3c").RandomIn(2, 1024).Bounds({1}, 0x3));
    rows.push_back(R(0xB5, "SkipAtmelLargepage"));
    rows.push_back(Partitioned(0x56, "BroadcomXorRemapping", Qmp()));
    rows.push_back(R(0xB1, "SkipMx51").Refuses(40, ""));
    rows.push_back(BelowTop(0xC5, "SkipImx512k", Smp(kBelowTop, kMainBlockBytes)));
    // The tables are blocks 1022 and 1023; a bad block in the table area fails the socket.
    rows.push_back(BelowTop(0xB8, "MpfUboot", Qmp(kBelowTop)).LastBlock(kFails).Bounds({19, 20, 23, 24, 999, 1000, 1018}));
    rows.push_back(R(0xB7, "SkipPartitionTable")
                       .Opt("SPWT:Table Partition Start Block", 64)
                       .Opt("SPWT:Table Partition Block Number", 936)
                       .Opt("SPWT:Free Block Numer", 24)
                       // The data starts at block 64 behind the map table:
                       // a short file reaches into it.
                       .Short(200)
                       .Limit(12)
                       // A pair with a bad block is lost whole: the limit is
                       // twelve pairs, so one bad block per pair.
                       .RandomIn(64, 1000, 2)
                       .Bounds({64, 65, 999})
                       .Exclude(Exclusion::Deselected, 0, 64, "partition 0 (below the table partition)")
                       .Exclude(Exclusion::Withheld, 64, 72, "the map table blocks, patched per socket"));
    rows.push_back(Partitioned(0xBE, "FennickMpf", Qmp()));
    rows.push_back(R(0xC0, "SkipMonahansEcc"));
    rows.push_back(Monahans(0xC9, "MonahansAtmelEcc"));
    rows.push_back(Ffx33(0xCE, "DatalightFfx33"));
    rows.push_back(R(0xCB, "CorvaneSkipType")
                       .Bounds({4, 7, 8})
                       .Exclude(Exclusion::Deselected, 1000, 1024, "past the file system's 996 blocks"));
    rows.push_back(Ffx33(0xD0, "Ffx33Bcm5892"));
    rows.push_back(R(0xD1, "Block0Only")
                       .Exclude(Exclusion::Deselected, 1, 1023, "the scheme programs block 0 only")
                       .Exclude(Exclusion::Withheld, 1023, 1024,
                                "the last block keeps the user's selection, withheld on a socket with a bad block (no "
                                "good block of its own)"));
    // Boot code in blocks 0-7 (six blocks and two spare), the XSR area 1:1
    // from block 8 with the RBA at the top.
    rows.push_back(R(0xAC, "XsrAdi")
                       .Opt("RBA area: Start block", 1000)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("Unlocked area: Start block", 40)
                       .Opt("Partition Table Format start size", 0)
                       .Opt("BootCode SizeBlock", 6)
                       .Limit(18)
                       .RandomIn(8, 1024)
                       .Bounds({7, 8, 39, 40, 999, 1000})
                       .Exclude(Exclusion::Deselected, 6, 8, "the boot area's two spare blocks")
                       .Exclude(Exclusion::Withheld, 1000, 1006, "the six control blocks (logical 1000-1005)"));
    rows.push_back(Ldv(0xB2, "MtkLdv"));
    // The RBA is 1002-1023, its last two good blocks the tables; the list
    // holds ten bad blocks.
    rows.push_back(R(0x94, "GvoNandTraining")
                       .Opt("Bad Block Table Size", 20)
                       .Opt("Bit Mask Table Size", 128)
                       .Limit(10)
                       .RandomIn(1, 1002)
                       .Bounds({1001, 1002, 1021})
                       .Exclude(Exclusion::Deselected, 1002, 1022, "the RBA")
                       .Exclude(Exclusion::Withheld, 1022, 1024, "the two table blocks"));
    rows.push_back(Ffx30(0xD2, "DatalightFfx41"));
    rows.push_back(Ffx30(0xD4, "Ffx41Omap"));
    // Partition 0 at block 0 (20 blocks of data), partition 1 at block 24
    // (976 blocks), packed one after the other in the image.
    rows.push_back(R(0xD5, "MtkMtdMp")
                       .Opt("Partition 0 Physical Start", 0)
                       .Opt("Partition 0 Data Size", 20 * kMainBlockBytes)
                       .Opt("Partition 1 Physical Start", 24 * kMainBlockBytes)
                       .Opt("Partition 1 Data Size", 976 * kMainBlockBytes)
                       .Bounds({19, 20, 23, 24})
                       .Exclude(Exclusion::Deselected, 996, 1024, "past the packed partitions' data"));
    // The reserved area is the top 22 blocks (1002-1023); its two lowest
    // are the map blocks, the rest are out of the job.
    rows.push_back(R(0xD6, "KaspoNuvrel")
                       .Exclude(Exclusion::Withheld, 1002, 1004,
                                "page 0 of the two map blocks (logical 1002 and 1003) carries the map sector")
                       .Exclude(Exclusion::Deselected, 1004, 1024, "the reserved blocks above the map blocks"));
    rows.push_back(Partitioned(0xD7, "SkipPartitionV21", Smp()));
    rows.push_back(Partitioned(0xD9, "SkipMpfOmap", Qmp()));
    rows.push_back(Kov(0xA9, "KovNoMapConfig"));
    // The main table and its mirror are page 0 of logical blocks 1023 and 1022.
    rows.push_back(ThreeParts(0xDC, "GmpfNfcImx35Bbt", Qmp(kThreeParts))
                       .Exclude(Exclusion::Withheld, 1022, 1024, "page 0 of the main table's and the mirror's blocks"));
    rows.push_back(Partitioned(0xDB, "QmpSpecialMark", Qmp()));
    // Partition 0 is laid 1:1 without skipping, and block 7 must be good.
    rows.push_back(Partitioned(0xB6, "PelquistV610", Qmp(kTwoParts, "QMP", 0, 2))
                       .Exclude(Exclusion::Withheld, 0, 20, "partition 0 is laid 1:1: a bad block's data is left out")
                       .Opt("QMP Max Partitions", 2)
                       .Opt("QMP Data Offset", 0));
    // The scheme's own header page 0 of block 0 carries 00 in the factory
    // mark's byte: its tests turn the engine's check of marks in the image
    // data off, and so does the row. A chip it programmed keeps its bad
    // blocks in the table page, which a job reads back with "bad block
    // detection" on (2: the factory marks of a new chip without a table);
    // the factory-mark scan would take block 0 for bad and fail the socket.
    rows.push_back(R(0xDE, "SorwickRba")
                       .Opt("Check BB Marker In DataFile", 0)
                       .Edit(SorwickTablePlace)
                       .Exclude(Exclusion::Withheld, 0, 1, "pages 0 and 63 of block 0 carry the header and the table")
                       .Opt("bad block detection", 2)
                       .Opt("Sor: Manufactory ID", 0xAD)
                       .Opt("Sor: Device ID", 0xF1)
                       .Opt("Sor: Number of Reserved blocks", 20));
    rows.push_back(Partitioned(0xDD, "FennickMpfV2", Qmp()));
    rows.push_back(R(0xE1, "BootRom")
                       .Opt("RBA area: Number of blocks", 20)
                       .Exclude(Exclusion::Withheld, 0, 1, "the last page of block 0 carries the relocation table"));
    // The two table copies take the two highest good blocks above the image.
    rows.push_back(R(0xE3, "SkipDraskBbt")
                       .Limit(18)
                       .Exclude(Exclusion::Deselected, 1004, 1024, "past the skipped image: the two table copies' area")
                       .Exclude(Exclusion::Withheld, 1022, 1024, "pages 0 and 1 of the two table copies carry the table"));
    rows.push_back(Monahans(0xE6, "MonahansInternalEcc"));
    rows.push_back(Monahans(0xE9, "MonahansInternalEccV2"));
    rows.push_back(Ldv(0xB9, "MtkLdvV306"));
    // Every page leaves in the controller's sector layout: byte 2048, where
    // the engine looks for a bad-block mark in the image data, holds sector
    // 3's main data (the check is off, as for 0xDE), and the chips and a Read
    // hold the pages in that form. The pages that describe a socket's layout
    // are the scheme's own. Bad blocks at boot image 0's second block, code
    // image 0's first (replaced from behind the image), a mapped block's map
    // entry (41: the region data patched) and the data block's (45), and one
    // below and above.
    rows.push_back(R(0xE8, "MtkLdvV310")
                       .Opt("Check BB Marker In DataFile", 0)
                       .Opt("bad block detection", 2)
                       .Edit(ImFile)
                       .ChipForm(MtkSectors)
                       .Bounds({2, 7, 41, 45})
                       .Exclude(Exclusion::Withheld, 0, 1, "block 0 holds the IM file's description")
                       .Exclude(Exclusion::Withheld, 1, 2, "page 1 of boot image 0's first block is the BRLYT page")
                       .Exclude(Exclusion::Deselected, 3, 5, "outside the IM file's images")
                       .Exclude(Exclusion::Deselected, 6, 10, "outside the IM file's images")
                       .Exclude(Exclusion::Withheld, 10, 11,
                                "pages 0, 2 and 3 of code image 0's first block are the CBR, list and space pages")
                       .Exclude(Exclusion::Withheld, 13, 14,
                                "page 0 of code image 1's first block is its mapping table")
                       .Exclude(Exclusion::Deselected, 16, 20, "outside the IM file's images")
                       .Exclude(Exclusion::Deselected, 20, 21, "the FS region's header block (the file's description)")
                       .Exclude(Exclusion::Withheld, 21, 22,
                                "the FS region's data block: the sockets' own pages once a mapped block is replaced "
                                "(the data patched, fresh codes for the sockets after it)")
                       .Exclude(Exclusion::Deselected, 24, 1024, "outside the IM file's images"));
    rows.push_back(R(0xEC, "MonahansFx41Mix")
                       .Opt("MON: Number of Reserved blocks", 16)
                       .Limit(16)
                       .Exclude(Exclusion::Withheld, 0, 1, "the last page of block 0 carries the relocation table")
                       .Exclude(Exclusion::Withheld, 985, 987, "the FlashFX 4.1 area's two block-map copies"));
    rows.push_back(Partitioned(0xED, "SkipMpfQvnr", QmpAttr(7))
                       .Exclude(Exclusion::Withheld, 0, 1, "block 0 carries the bad-block list and the status page"));
    rows.push_back(Partitioned(0xE7, "QmpBrcmEcc", Qmp()));
    // The mark block goes into block 1,023 even when it is bad there.
    // The mark block goes into the chip's last block, bad or not: a bad one
    // fails its program there (the LastBlock case), so the random draws
    // leave it out.
    rows.push_back(R(0xEE, "MtkAndroidWriter6516").Limit(19).RandomIn(1, 1023).LastBlock(kFails).Exclude(Exclusion::Withheld, 1004, 1005, "the mark block (logical 1004, in block 1023)"));
    rows.push_back(Icera(0xF0, "Icera4bitEcc"));
    rows.push_back(R(0xF2, "SkipReedSolomonEcc").Limit(19));
    // Group 1: partition 0 (blocks 0-3, 1:1), group 2: partition 1 (4-15,
    // pairs), group 3: partition 2 (16-1023, skipped).
    rows.push_back(R(0xF3, "MbbsMpf")
                       .Opts(Mbbs({{0, 4, 4}, {4, 8, 12}, {16, 980, 1008}}))
                       .RandomIn(16, 1024)
                       .Bounds({16, 17, 995, 996})
                       .Exclude(Exclusion::Deselected, 12, 16, "the second group's spare pairs")
                       .Exclude(Exclusion::Deselected, 996, 1024, "the skipped partition's spare blocks"));
    // Partitions 0-383 (boot, 360 used) and 384-1023 (data 1, 600 used);
    // data 2 starts at block 1,024, beyond this chip.
    rows.push_back(R(0x76, "YorrelBbm")
                       .Opt("Yorrel_Skip: Boot and DMSS Size (in blocks)", 360)
                       .Opt("Yorrel_Skip: Data 1 Size (in blocks)", 600)
                       .Opt("Yorrel_Skip: Data 2 Size (in blocks)", 0)
                       .Bounds({359, 360, 383, 384, 983, 984})
                       .Exclude(Exclusion::Withheld, 0, 1, "pages 0-7 of block 0 carry the system block")
                       .Exclude(Exclusion::Deselected, 360, 384, "the unused tail of partition 0")
                       .Exclude(Exclusion::Deselected, 984, 1024, "the unused tail of partition 1"));
    rows.push_back(BelowTop(0xF4, "SkipDraskBbtMpf", QmpAttr(0, kBelowTop)));
    // The RBA is 1002-1021 below the two table blocks 1022 and 1023; a bad
    // table block fails the socket.
    rows.push_back(R(0xDA, "Gralvik")
                       .RandomIn(1, 1002)
                       .LastBlock(kFails)
                       .Bounds({1001, 1002})
                       .Exclude(Exclusion::Deselected, 1002, 1022, "the RBA")
                       .Exclude(Exclusion::Withheld, 1022, 1024, "the two table blocks"));
    rows.push_back(R(0xF7, "SkipBbt").Bounds({2, 1003}).Exclude(Exclusion::Withheld, 1003, 1004, "the translation table block (logical 1003)"));
    rows.push_back(Monahans(0xF8, "MonahansBchEcc"));
    rows.push_back(R(0xFB, "SkipBch24Ec"));
    // The boot group (blocks 0-3), then one skipped partition (4-1003); the
    // two table blocks come from the reserved range at the top.
    rows.push_back(R(0xF9, "MbbsMpfBch4")
                       .Opts(Mbbs({{0, 3, 3}, {3, 980, 1001}}))
                       .RandomIn(3, 1004)
                       .Bounds({3, 4, 982, 983})
                       .Exclude(Exclusion::Deselected, 983, 1022, "the skipped partition's spare blocks")
                       .Exclude(Exclusion::Withheld, 0, 3, "the boot group: a bad block's data is left out")
                       .Exclude(Exclusion::Withheld, 1022, 1024, "the two table blocks"));
    rows.push_back(ThreeParts(0xEA, "MpfMecc", Qmp(kThreeParts))
                       .Exclude(Exclusion::Withheld, 1022, 1024, "page 0 of the main table's and the mirror's blocks"));
    // Logical block 0 stays on physical block 0 even when it is bad: the
    // scheme fails no socket for it, the verify of that block does.
    rows.push_back(R(0xFE, "SkipCheckImageEcc"));
    rows.push_back(ThreeParts(0x101, "MpfIecc", Qmp(kThreeParts)));
    // The i.MX51 boot partition in blocks 0-15 (10 data blocks), the
    // FlashFX Pro 3.3 area from block 16 to the chip's end, its reserve the
    // top 24 blocks, out of the job but for the header block 1022.
    rows.push_back(R(0x102, "MixedImx51Kessa")
                       .Opts(Smp({{0, 15, 10}, {16, 1023, 1008}}, kMainBlockBytes))
                       .Opt("Kessa: Start block", 16)
                       .Opt("Kessa: End block", 1023)
                       .Opt("Kessa: iMX51 Length in block", 10)
                       .Bounds({9, 10, 15, 16})
                       .Exclude(Exclusion::Deselected, 10, 16, "the reserve of the i.MX51 boot partition")
                       .Exclude(Exclusion::Deselected, 1000, 1022, "the FlashFX area's reserved blocks below the header block")
                       .Exclude(Exclusion::Withheld, 1022, 1023, "page 0 of the header block carries the FlashFX header")
                       .Exclude(Exclusion::Deselected, 1023, 1024, "the FlashFX area's highest reserved block"));
    (void)kPasses;
    (void)kFails;
    return rows;
}

}  // namespace

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = Build();
    return rows;
}

}  // namespace sweep
