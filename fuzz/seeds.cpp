// Writes the binary seeds of the fuzz corpora into a folder:
//   chipstate/  chip states saved by ChipState::Save (an empty chip, one
//               with factory bad blocks and programmed pages)
//   module/     module files (small ELF files in all four kinds with both
//               records, signed with the harness's key) and bare records
//   scheme/     one input per registered scheme: its options found by
//               building it until it asks for nothing new, a few bad
//               blocks, a patterned image; for a scheme that reads its own
//               table pages at power-up, also an input whose chip answers
//               are the table pages the scheme itself generated.
//
//   fuzz_seeds OUT_DIR
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChipState.h"
#include "JobSpec.h"
#include "SchemeInput.h"
#include "host/ModuleLoader.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzzing::SchemeInput;

void Write(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes Tagged(std::uint8_t tag, const Bytes& b) {
    Bytes out{tag};
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// ---- chip states ----

void ChipStates(const std::string& dir) {
    const plat::NandChip empty;
    nandjob::ChipState::Save(empty, dir + "/empty.nandchip");
    plat::NandChipConfig cfg;
    cfg.factoryBadBlocks = {3, 700};
    plat::NandChip chip(cfg);
    for (std::uint32_t row : {0u, 65u, 1023u * 64 + 63}) {
        Bytes page(nandjob::kPageBytes, 0xFF);
        for (std::size_t i = 0; i < 16; ++i) page[i] = static_cast<std::uint8_t>(row + i);
        chip.SetPageBytes(row >> 6, row & 63, page.data());
    }
    nandjob::ChipState::Save(chip, dir + "/programmed.nandchip");
}

// ---- module files ----

}  // namespace

// The module's own records, as the build puts them into its file.
template <std::size_t N>
struct LmRecordBytes {
    unsigned char b[N];
};
extern "C" const LmRecordBytes<4164> lm_config_record;
extern "C" const LmRecordBytes<1052> lm_signature_record;

namespace {

Bytes ConfigRecord() { return Bytes(lm_config_record.b, lm_config_record.b + sizeof lm_config_record.b); }

Bytes SignatureRecord() {
    return Bytes(lm_signature_record.b, lm_signature_record.b + sizeof lm_signature_record.b);
}

// Header, the sections' contents, the name table, the section table:
// [0] null, .text, .lm_config, .lm_signature, .shstrtab.
Bytes Elf(bool is64, bool big) {
    const unsigned w = is64 ? 8 : 4;
    const std::size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
    Bytes b(ehsize, 0);
    auto put = [&](std::size_t at, std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> 8 * (big ? n - 1 - i : i));
    };
    struct Sec {
        std::uint32_t name, type;
        std::uint64_t offset, size;
    };
    std::vector<Sec> table{{0, 0, 0, 0}};
    Bytes names{0};
    auto add = [&](const std::string& name, std::uint32_t type, const Bytes& data) {
        const auto at = static_cast<std::uint32_t>(names.size());
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
        table.push_back({at, type, b.size(), data.size()});
        b.insert(b.end(), data.begin(), data.end());
    };
    add(".text", 1, Bytes(16, 0x90));
    add(".lm_config", 1, ConfigRecord());
    add(".lm_signature", 1, SignatureRecord());
    add(".bss", 8, Bytes());
    table.back().size = 64;
    const auto strName = static_cast<std::uint32_t>(names.size());
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);
    table.push_back({strName, 3, b.size(), names.size()});
    b.insert(b.end(), names.begin(), names.end());
    const std::uint64_t shoff = b.size();
    for (const Sec& s : table) {
        const std::size_t e = b.size();
        b.resize(e + shentsize, 0);
        put(e, s.name, 4);
        put(e + 4, s.type, 4);
        put(e + (is64 ? 0x18 : 0x10), s.offset, w);
        put(e + (is64 ? 0x20 : 0x14), s.size, w);
    }
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', std::uint8_t(is64 ? 2 : 1), std::uint8_t(big ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), b.begin());
    put(is64 ? 0x28 : 0x20, shoff, w);
    put(is64 ? 0x3A : 0x2E, shentsize, 2);
    put(is64 ? 0x3C : 0x30, table.size(), 2);
    put(is64 ? 0x3E : 0x32, table.size() - 1, 2);
    // Signed as the build signs: the digits computed over the file with
    // them read as '0', written in place.
    const plat::LmSignatureInfo sig = plat::ModuleLoader::SignatureRecordOf(b);
    const std::string digits = plat::ModuleLoader::SignatureCompute(b, sig.digitsFileOffset, "fuzz-key");
    std::memcpy(b.data() + sig.digitsFileOffset, digits.data(), digits.size());
    return b;
}

void Modules(const std::string& dir) {
    for (bool is64 : {false, true})
        for (bool big : {false, true})
            Write(dir + "/elf" + (is64 ? "64" : "32") + (big ? "be" : "le") + ".bin", Tagged(0, Elf(is64, big)));
    Write(dir + "/config.bin", Tagged(1, ConfigRecord()));
    Write(dir + "/signature.bin", Tagged(2, SignatureRecord()));
}

// ---- scheme inputs ----

struct Outcome {
    bool built = false, poweredUp = false, programmed = false;
    std::vector<std::string> asked;
};

void SetUp(schemetest::SchemeDriver& drv, const SchemeInput& in) {
    drv.Sockets(static_cast<std::uint8_t>(in.sockets));
    for (const auto& [name, value] : in.options) drv.Option(name, value);
    for (const auto& [name, text] : in.texts) drv.OptionText(name, text);
    if (in.workSpace) drv.host().SetWorkSpaceSize(in.workSpace);
    drv.ImageAsGiven(Bytes(in.payload.begin(), in.payload.begin() + in.imageBytes));
    for (int d = 0; d < 4; ++d) drv.Bad(d, in.bad[d]);
}

Outcome Try(const SchemeInput& in) {
    plat::DebugChannel::Clear();
    schemetest::SchemeDriver drv(schemetest::Geometry{});
    SetUp(drv, in);
    Outcome o;
    o.built = drv.Build(in.scheme).ok();
    o.poweredUp = o.built && drv.PowerUp().ok();
    o.programmed = o.poweredUp && drv.Program(0, 8).step.ok();
    o.asked = drv.host().OptionsAsked();
    return o;
}

bool Has(const SchemeInput& in, const std::string& name) {
    for (const auto& o : in.options)
        if (o.first == name) return true;
    for (const auto& t : in.texts)
        if (t.first == name) return true;
    return false;
}

// Sets every option the scheme asks for (1 each) until the whole pass runs
// or it asks for nothing new.
Outcome Discover(SchemeInput& in) {
    Outcome o;
    for (int round = 0; round < 40; ++round) {
        o = Try(in);
        if (o.programmed) break;
        bool added = false;
        for (const std::string& name : o.asked) {
            if (name == "Bad block handling type" || Has(in, name)) continue;
            in.options.emplace_back(name, 1);
            added = true;
            break;
        }
        if (!added) break;
    }
    return o;
}

SchemeInput Base(std::uint32_t id) {
    SchemeInput in;
    in.scheme = id;
    const std::uint32_t imagePages = 4;
    in.payload.resize(std::size_t(imagePages) * SchemeInput::kPageBytes);
    for (std::uint32_t n = 0; n < imagePages; ++n)
        for (std::uint32_t j = 0; j < SchemeInput::kPageBytes; ++j)
            in.payload[std::size_t(n) * SchemeInput::kPageBytes + j] = schemetest::SchemeDriver::PatternByte(n, j);
    in.imageBytes = static_cast<std::uint32_t>(in.payload.size());
    in.bad[0] = {5, 6};
    in.bad[2] = {9};
    return in;
}

// The table pages the scheme reads at power-up, as it generated them in a
// program pass (DUT index 0's pages at the places it asks for).
bool WithOwnTables(SchemeInput& in) {
    in.options.emplace_back("bad block detection", 2);
    plat::DebugChannel::Clear();
    schemetest::SchemeDriver drv(schemetest::Geometry{});
    SetUp(drv, in);
    if (!drv.Build(in.scheme).ok()) return false;
    int style = 0;
    std::vector<std::pair<int, int>> places;
    drv.Run("scan", [&](BadBlockMgr& s) {
        style = s.BB_QueryStyle();
        s.BB_InitialHandleBBMark();
        if (style != BadBlockMgr::BBMARK_TABLE) return;
        for (int i = 0; i < std::min(s.BB_TableGetNumPages(), 64); ++i) {
            int blk = 0, page = 0;
            s.BB_TableQueryPage(i, blk, page);
            places.emplace_back(blk, page);
        }
    });
    if (style == BadBlockMgr::BBMARK_DEFAULT) return false;
    if (!drv.PowerUp().ok()) return false;
    const schemetest::ProgramPass pass = drv.Program();
    const std::uint32_t pageBytes = SchemeInput::kPageBytes;
    for (const auto& [blk, page] : places) {
        Bytes chunk(pageBytes, 0xFF);
        for (const schemetest::PageRecord& r : pass.others)
            if (r.dut == 0 && r.phys == static_cast<std::uint32_t>(blk) && r.page == static_cast<std::uint32_t>(page) &&
                r.bytes.size() == pageBytes)
                chunk = r.bytes;
        in.payload.insert(in.payload.end(), chunk.begin(), chunk.end());
    }
    return true;
}

// An MTK IM file (0xE8) whose structures lie in the main area of its first
// page: the header, a boot table, an image table and the control list.
SchemeInput ImFile() {
    SchemeInput in;
    in.scheme = 0xE8;
    in.payload.assign(SchemeInput::kPageBytes, 0xFF);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) in.payload[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, SchemeInput::kMainWords, 2);
    put(2, SchemeInput::kPagesPerBlock * SchemeInput::kMainWords >> 10, 2);
    put(8, 8, 4);
    put(12, 0x500, 2);
    put(14, 3, 2);
    put(16, 1, 4);
    put(32, 64, 4);
    put(36, 256, 4);
    put(40, 1024, 4);
    put(44, 1, 2);  // boot images: blocks 1..2
    put(64, 1, 4), put(68, 2, 4), put(72, 0, 4), put(76, 4, 4);
    put(46, 2, 2);  // code images: block 3, block 4 mapped
    put(256, 3, 4), put(260, 1, 4), put(264, 0, 4), put(268, 0, 4);
    put(272, 4, 4), put(276, 1, 4), put(280, 1, 4), put(284, 0, 4);
    put(1024, 8, 4);
    for (std::uint32_t b = 0; b < 8; ++b) put(1028 + 4 * b, b, 4);
    in.imageBytes = static_cast<std::uint32_t>(in.payload.size());
    in.bad[0] = {2};
    return in;
}

void Schemes(const std::string& dir) {
    SchemeInput imFile = ImFile();
    Discover(imFile);
    Write(dir + "/imfile.in", imFile.Serialize());
    BadBlockMgr::GetAllBBSchemes();
    std::set<std::uint32_t> done;
    for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        if (!BadBlockMgr::BBSchemeAt(i, info) || !done.insert(info.unique_id).second) continue;
        char name[32];
        std::snprintf(name, sizeof name, "%s/%03X", dir.c_str(), info.unique_id);
        SchemeInput in = Base(info.unique_id);
        Discover(in);
        Write(std::string(name) + ".in", in.Serialize());
        SchemeInput tables = in;
        if (WithOwnTables(tables)) Write(std::string(name) + "-tables.in", tables.Serialize());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    for (const char* sub : {"", "/chipstate", "/module", "/scheme"}) mkdir((out + sub).c_str(), 0755);
    ChipStates(out + "/chipstate");
    Modules(out + "/module");
    Schemes(out + "/scheme");
    return 0;
}
