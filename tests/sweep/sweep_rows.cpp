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
    R& RandomIn(std::uint32_t from, std::uint32_t to) {
        m_row.randomFrom = from;
        m_row.randomTo = to;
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

// Fault classes of the cases that fail today, each being mended elsewhere.
const char* const kShortImage =
    "host: the window ends with a short image file (being mended: pad it with 0xFF to the device's 1,024 blocks)";
const char* const kOverLimitRaises =
    "a socket over the limit raises 40 and ends the job of every socket (should fail that socket only)";
const char* const kReadUnmapped =
    "engine Read: a block the layout leaves without a physical block fails the socket (should read as erased)";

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
// deselected, and their unmapped blocks (a reserve block whose place a bad
// block took, past the chip's end in the last partition) fail a Read of the
// whole device.
R Partitioned(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts).Bounds({19, 20, 23, 24, 1003, 1004});
    TwoPartReserves(r);
    r.Known(Bit(Case::FullImage), kReadUnmapped);
    return r;
}

// The same on the three-partition table, the last partition (1016-1023,
// two blocks used) holding the scheme's table.
R ThreeParts(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts)
        .Bounds({19, 20, 23, 24, 995, 996, 1015, 1016, 1022})
        .Exclude(Exclusion::Deselected, 20, 24, "reserve of partition 1 (blocks 20-23)")
        .Exclude(Exclusion::Deselected, 996, 1024, "reserve of partition 2 (blocks 996-1015) and the table partition")
        .Known(Bit(Case::FullImage), kReadUnmapped);
    return r;
}

// The two partitions below the top four blocks (kBelowTop).
R BelowTop(std::uint32_t id, const char* slug, const std::vector<sweep::Opt>& opts) {
    R r(id, slug);
    r.Opts(opts)
        .RandomIn(1, 1020)
        .Bounds({19, 20, 23, 24, 999, 1000, 1019})
        .Exclude(Exclusion::Deselected, 20, 24, "reserve of partition 1 (blocks 20-23)")
        .Exclude(Exclusion::Deselected, 1000, 1024, "reserve of partition 2 (blocks 1000-1019) and the table blocks")
        .Known(Bit(Case::FullImage), kReadUnmapped);
    return r;
}

// The EFS schemes: boot data in image blocks 0-15 from block 0, the file
// system from image block 16 at chip block 26. The ten blocks of padding
// absorb the boot area's bad blocks; the file system's shift of ten leaves
// ten of the chip's 20 spare blocks to the file system's own.
R Efs(std::uint32_t id, const char* slug, std::uint8_t boundaryFails = 0) {
    R r(id, slug);
    r.Opt("EFS: Boot/Code Partition Size", 16)
        .Opt("EFS: Image Start block", 16)
        .Opt("EFS: Device Start block", 26)
        .Limit(10)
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
                       .Opt("Unlocked area: Start block", 20)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("RBA area: Start block", 1000)
                       .Opt("UBA area: Start block", 0)
                       .Opt("OS: Start block", 7)
                       .Opt("OS: Number of blocks", 9)
                       .Refuses(552, "Under development.", "Program"));
    rows.push_back(R(0x1C, "SamsungGbbm2Upcb")
                       .Opt("Unlocked area: Start block", 20)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("RBA area: Start block", 1000)
                       .Opt("UBA area: Start block", 0)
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
    // page; every other image page moves one page back on the chip.
    rows.push_back(R(0x10, "SamsungWindowsCe")
                       
                       .ErasedPages(3)
                       .Limit(19)
                       .RandomIn(1, 980)
                       .Bounds({982, 1023})
                       .Mixed("the image is shifted by one page: chip block b holds image pages (b, 1-63) and (b + 1, 0)")
                       .Exclude(Exclusion::Withheld, 0, 1, "the image's first page is copied to page 0 of the table block")
                       .Exclude(Exclusion::Withheld, 1003, 1004, "the BBFI table block (logical 1003)")
                       .Known(kAllCases & ~Bit(Case::ShortUnpadded),
                              "read-back: Read does not undo the layout's one-page shift (base PageDataGetRead)")
                       .Known(Bit(Case::ShortUnpadded), kShortImage));
    rows.push_back(R(0x15, "ZoneSkip1000").Bounds({1000, 1001}));
    rows.push_back(R(0x36, "ZoneSkip1000v2").Bounds({999, 1000}));
    rows.push_back(R(0x41, "Tarvelind2Lang").Opt("Tarvelind2 - language cnt", 4).Refuses(552, "Device too small for Tarvelind2"));
    rows.push_back(Partitioned(0x42, "SkipPartition", Smp()).Known(Bit(Case::Boundaries) | Bit(Case::ShortUnpadded), kReadUnmapped));
    rows.push_back(R(0x06, "QualcommMsm6100"));
    rows.push_back(Partitioned(0x1A, "QualcommMpf", Qmp()));
    // A bad file-system start block (26: DUT 0, and DUT 2 as 25 + 1) fails the socket.
    rows.push_back(Efs(0x09, "QualcommEfs", 0x5));
    rows.push_back(R(0x58, "SkipMarisko").RandomIn(10, 1024).Bounds({10}, 0x2));
    rows.push_back(R(0x54, "SkipKvt").Exclude(Exclusion::Withheld, 1000, 1004,
                                                              "page 0 of the last four blocks (the KVT structure) is patched per socket"));
    rows.push_back(R(0x5D, "QuenbyMultiPartition")
                       .Opt("YMP: BootCode Parition MaxBB", 5)
                       .Opt("YMP: Tokens Parition MaxBB", 5)
                       .Opt("YMP: Tokens Parition Physical Block starts", 100)
                       .Opt("YMP: OS Image Parition Physical Block starts", 200)
                       .Bounds({94, 95, 99, 100, 194, 195, 199, 200}));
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
    rows.push_back(R(0x5F, "Gbbm22Tqx")
                       .Opt("Unlocked area: Start block", 20)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("RBA area: Start block", 1000)
                       .Opt("UBA area: Start block", 0)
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
                       .Bounds({19, 20, 999, 1000}));
    rows.push_back(R(0x6B, "SkipPrivateArea").Opt("Blocks of Private Area", 900).Bounds({899, 900}));
    rows.push_back(R(0x6C, "MonahansBbm").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(R(0x70, "IlvoGbbm22")
                       .Opt("Unlocked area: Start block", 20)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("RBA area: Start block", 1000)
                       .Opt("UBA area: Start block", 0)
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
                       .Bounds({19, 20, 999, 1000}));
    // Partition 1 holds copies of the image's first block for the boot ROM.
    rows.push_back(Partitioned(0x78, "SkipPartitionOmapBoot", Smp())
                       .RandomIn(24, 1024)
                       .Bounds({25, 1003, 1004})
                       .Exclude(Exclusion::Withheld, 1, 24, "partition 1 holds copies of image block 0"));
    rows.push_back(R(0x6F, "SamsungPocketMory"));
    rows.push_back(R(0x4C, "DatalightFfx30"));
    rows.push_back(Partitioned(0x69, "MarvellFileSystem", Qmp()));
    rows.push_back(R(0x63, "MtkFileTrans"));
    // The boot area is blocks 0-511 with 480 data blocks and a reserve of 32.
    rows.push_back(R(0x7F, "KovNoMap")
                       .Opt("BB: max allowed", 40)
                       .Limit(32)
                       .RandomIn(1, 512)
                       .Bounds({479, 480, 511})
                       .Exclude(Exclusion::Deselected, 480, 1024, "above the boot area's 480 data blocks")
                       .Known(Bit(Case::OverLimit), kOverLimitRaises));
    rows.push_back(Partitioned(0x81, "NfcMpf", Qmp()));
    // The image's block 1,020 is the boot table block; its four per-socket
    // copies are logical blocks 1,020 to 1,023 on the top good blocks.
    rows.push_back(R(0x86, "SkipMx31")
                       .Edit(Mx31TableBlock)
                       .Exclude(Exclusion::Deselected, 1000, 1020, "the reserve below the boot table block")
                       .Exclude(Exclusion::Withheld, 1020, 1024, "the boot table block's four per-socket copies")
                       .Mixed("the table block's eight pages are copied over the first pages of logical blocks 1021-1023")
                       .Known(kAllCases & ~Bit(Case::ShortUnpadded), kReadUnmapped)
                       .Known(Bit(Case::ShortUnpadded), kShortImage));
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
    rows.push_back(R(0x8D, "TiXLoaderFfx30"));
    rows.push_back(R(0x8E, "Ffx30MarvellEcc"));
    rows.push_back(Partitioned(0x95, "SkipPartitionNoOmapBoot", Smp())
                       .Exclude(Exclusion::Withheld, 20, 24,
                                "partition 1's reserve stays selected; where a bad block took a place it has no block"));
    rows.push_back(R(0x96, "CaldrinNavigation"));
    rows.push_back(Efs(0x2B, "QualcommSkipEfs"));
    rows.push_back(R(0x98, "Icera"));
    rows.push_back(Partitioned(0x88, "InfinionMpf", Qmp(kTwoParts, "IMP")));
    rows.push_back(Partitioned(0x99, "SkipMpfMlc", Qmp()));
    rows.push_back(R(0x8B, "SkipMlc3"));
    rows.push_back(R(0x9C, "MixedStyleMpf"));
    rows.push_back(R(0x9D, "MtkFdm45"));
    rows.push_back(ThreeParts(0xA0, "NfcGmpfLinuxBbt", Qmp(kThreeParts)));
    rows.push_back(R(0x4D, "Gbbm22Orv"));
    rows.push_back(R(0xA6, "SkipHccEffs").Exclude(Exclusion::Withheld, 0, 1, "page 63 of block 0 carries the information page"));
    rows.push_back(ThreeParts(0xAD, "GmpfNfcImxEccBbt", Qmp(kThreeParts))
                       .Edit(BbtMarkerInLastBlock)
                       .Known(kAllCases & ~Bit(Case::FullImage),
                              "0xAD: the BB-table block (the device's last block) is left unselected when the last "
                              "partition's data does not reach it: the table is never written and the job passes"));
    rows.push_back(R(0xAE, "TrennicNand"));
    rows.push_back(R(0x92, "ZorVk9l3c"));
    rows.push_back(R(0xB5, "SkipAtmelLargepage"));
    rows.push_back(Partitioned(0x56, "BroadcomXorRemapping", Qmp()));
    rows.push_back(R(0xB1, "SkipMx51").Refuses(40, ""));
    rows.push_back(BelowTop(0xC5, "SkipImx512k", Smp(kBelowTop, kMainBlockBytes)));
    // The tables are blocks 1022 and 1023; a bad block in the table area fails the socket.
    rows.push_back(BelowTop(0xB8, "MpfUboot", Qmp(kBelowTop)).LastBlock(kFails).Bounds({19, 20, 23, 24, 999, 1000, 1018}));
    rows.push_back(R(0xB7, "SkipPartitionTable"));
    rows.push_back(Partitioned(0xBE, "FennickMpf", Qmp()));
    rows.push_back(R(0xC0, "SkipMonahansEcc"));
    rows.push_back(R(0xC9, "MonahansAtmelEcc").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(R(0xCE, "DatalightFfx33"));
    rows.push_back(R(0xCB, "CorvaneSkipType"));
    rows.push_back(R(0xD0, "Ffx33Bcm5892"));
    rows.push_back(R(0xD1, "Block0Only")
                       .Exclude(Exclusion::Deselected, 1, 1023, "the scheme programs block 0 only")
                       .Known(kAllCases & ~Bit(Case::ShortUnpadded), "0xD1: the last block keeps the user's selection and its translation passes "
                                         "the chip's end with any bad block (raises 40, every socket stops)"));
    rows.push_back(R(0xAC, "XsrAdi")
                       .Opt("RBA area: Start block", 1000)
                       .Opt("RBA area: Number of blocks", 24)
                       .Opt("Unlocked area: Start block", 40)
                       .Opt("Partition Table Format start size", 0)
                       .Opt("BootCode SizeBlock", 6));
    rows.push_back(R(0xB2, "MtkLdv"));
    rows.push_back(R(0x94, "GvoNandTraining").Opt("Bad Block Table Size", 20).Opt("Bit Mask Table Size", 128));
    rows.push_back(R(0xD2, "DatalightFfx41"));
    rows.push_back(R(0xD4, "Ffx41Omap"));
    rows.push_back(R(0xD5, "MtkMtdMp"));
    rows.push_back(R(0xD6, "KaspoNuvrel"));
    rows.push_back(Partitioned(0xD7, "SkipPartitionV21", Smp()).Known(Bit(Case::Boundaries) | Bit(Case::AtLimit), kReadUnmapped));
    rows.push_back(Partitioned(0xD9, "SkipMpfOmap", Qmp()));
    rows.push_back(R(0xA9, "KovNoMapConfig")
                       .Opt("BB: max allowed", 40)
                       .Limit(32)
                       .RandomIn(1, 512)
                       .Bounds({479, 480, 511})
                       .Exclude(Exclusion::Deselected, 480, 1024, "above the boot area's 480 data blocks")
                       .Known(Bit(Case::OverLimit), kOverLimitRaises));
    rows.push_back(ThreeParts(0xDC, "GmpfNfcImx35Bbt", Qmp(kThreeParts)).Known(Bit(Case::ShortUnpadded), kShortImage));
    rows.push_back(Partitioned(0xDB, "QmpSpecialMark", Qmp()));
    // Partition 0 is laid 1:1 without skipping, and block 7 must be good.
    rows.push_back(Partitioned(0xB6, "PelquistV610", Qmp(kTwoParts, "QMP", 0, 2))
                       .Exclude(Exclusion::Withheld, 0, 20, "partition 0 is laid 1:1: a bad block's data is left out")
                       .Opt("QMP Max Partitions", 2)
                       .Opt("QMP Data Offset", 0));
    rows.push_back(R(0xDE, "SorwickRba")
                       .Opt("Sor: Manufactory ID", 0xAD)
                       .Opt("Sor: Device ID", 0xF1)
                       .Opt("Sor: Number of Reserved blocks", 20));
    rows.push_back(Partitioned(0xDD, "FennickMpfV2", Qmp()));
    rows.push_back(R(0xE1, "BootRom").Opt("RBA area: Number of blocks", 20));
    // The two table copies take the two highest good blocks above the image.
    rows.push_back(R(0xE3, "SkipDraskBbt")
                       .Limit(18)
                       .Exclude(Exclusion::Deselected, 1004, 1024, "past the skipped image: the two table copies' area")
                       .Known(Bit(Case::FullImage), kReadUnmapped));
    rows.push_back(R(0xE6, "MonahansInternalEcc").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(R(0xE9, "MonahansInternalEccV2").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(R(0xB9, "MtkLdvV306"));
    rows.push_back(R(0xE8, "MtkLdvV310"));
    rows.push_back(R(0xEC, "MonahansFx41Mix").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(Partitioned(0xED, "SkipMpfQvnr", QmpAttr(7))
                       .Exclude(Exclusion::Withheld, 0, 1, "block 0 carries the bad-block list and the status page"));
    rows.push_back(Partitioned(0xE7, "QmpBrcmEcc", Qmp()));
    // The mark block goes into block 1,023 even when it is bad there.
    rows.push_back(R(0xEE, "MtkAndroidWriter6516").Limit(19).LastBlock(kFails).Exclude(Exclusion::Withheld, 1004, 1005, "the mark block (logical 1004, in block 1023)"));
    rows.push_back(R(0xF0, "Icera4bitEcc"));
    rows.push_back(R(0xF2, "SkipReedSolomonEcc").Limit(19));
    rows.push_back(R(0xF3, "MbbsMpf"));
    // Partitions 0-383 (boot, 360 used) and 384-1023 (data 1, 600 used);
    // data 2 starts at block 1,024, beyond this chip.
    rows.push_back(R(0x76, "YorrelBbm")
                       .Opt("Yorrel_Skip: Boot and DMSS Size (in blocks)", 360)
                       .Opt("Yorrel_Skip: Data 1 Size (in blocks)", 600)
                       .Opt("Yorrel_Skip: Data 2 Size (in blocks)", 0)
                       .Bounds({359, 360, 383, 384, 983, 984})
                       .Exclude(Exclusion::Withheld, 0, 1, "pages 0-7 of block 0 carry the system block")
                       .Exclude(Exclusion::Deselected, 360, 384, "the unused tail of partition 0")
                       .Exclude(Exclusion::Deselected, 984, 1024, "the unused tail of partition 1")
                       .Known(Bit(Case::FullImage), "0x76: Read translates the deselected tail blocks, and their "
                                                    "translation raises 553 (\"padding sector\"), ending the read"));
    rows.push_back(BelowTop(0xF4, "SkipDraskBbtMpf", QmpAttr(0, kBelowTop))
                       .Known(kAllCases & ~Bit(Case::Block0) & ~Bit(Case::LastBlock) & ~Bit(Case::FullImage),
                              "0xF4: a good socket is failed for a clash of the table blocks with logical blocks "
                              "that are not selected"));
    rows.push_back(R(0xDA, "Gralvik"));
    rows.push_back(R(0xF7, "SkipBbt").Bounds({2, 1003}).Exclude(Exclusion::Withheld, 1003, 1004, "the translation table block (logical 1003)"));
    rows.push_back(R(0xF8, "MonahansBchEcc").Opt("MON: Number of Reserved blocks", 16).Limit(16));
    rows.push_back(R(0xFB, "SkipBch24Ec"));
    rows.push_back(R(0xF9, "MbbsMpfBch4"));
    rows.push_back(ThreeParts(0xEA, "MpfMecc", Qmp(kThreeParts)).Known(Bit(Case::ShortUnpadded), kShortImage));
    // Logical block 0 stays on physical block 0 even when it is bad: the
    // scheme fails no socket for it, the verify of that block does.
    rows.push_back(R(0xFE, "SkipCheckImageEcc"));
    rows.push_back(ThreeParts(0x101, "MpfIecc", Qmp(kThreeParts)));
    // The i.MX51 boot partition in blocks 0-15 (10 data blocks), the
    // FlashFX Pro 3.3 area from block 16 to the chip's end.
    rows.push_back(R(0x102, "MixedImx51Kessa")
                       .Opts(Smp({{0, 15, 10}, {16, 1023, 1008}}, kMainBlockBytes))
                       .Opt("Kessa: Start block", 16)
                       .Opt("Kessa: End block", 1023)
                       .Opt("Kessa: iMX51 Length in block", 10)
                       .Bounds({9, 10, 15, 16})
                       .Exclude(Exclusion::Deselected, 10, 16, "the reserve of the i.MX51 boot partition")
                       .Known(kAllCases & ~Bit(Case::ShortUnpadded),
                              "0x102: the FlashFX area's reserved blocks (1000-1023) stay selected and are programmed "
                              "1:1 from the image while replacements are handed out from them: two logical blocks on "
                              "one physical block (double programs; a whole image fails every socket)"));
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
