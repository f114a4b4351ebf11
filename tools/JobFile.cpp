#include "JobFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <set>

#include <nlohmann/json.hpp>

#include "host/Printable.h"
#include "host/RegularFile.h"

namespace nandjob {

namespace {

using nlohmann::json;

// A job file is a few hundred bytes; this leaves room for long lists.
constexpr std::uint64_t kMaxJobBytes = 16u << 20;
// The deepest job field lies five levels down (sockets.1.faults.bit-flip[0]).
constexpr std::size_t kMaxDepth = 32;
// Entries of one fault list: every program, erase and read of a chip looks
// through its lists.
constexpr std::size_t kMaxFaults = 1024;
// Options a job may set, and the length of an option's name: every option
// the module never read is compared with every one it did.
constexpr std::size_t kMaxOptions = 4096;
constexpr std::size_t kMaxOptionName = 256;
// A job is a handful of operations; each may walk the whole chip.
constexpr std::size_t kMaxOperations = 64;
// Keys and texts quoted in messages are cut to this many bytes.
constexpr std::size_t kQuoteBytes = 64;

std::string Quoted(const std::string& s) {
    return "\"" + (s.size() <= kQuoteBytes ? s : s.substr(0, kQuoteBytes) + "...") + "\"";
}

// Builds the document as nlohmann's own parser does, and refuses what that
// parser lets pass: a key given twice in one object (the parser keeps the
// last without a word), nesting deeper than any job field (so that nothing
// later walks a deep tree), and a number too large for a double, which is
// named by its field instead of the library's text.
class JobDocument {
public:
    JobDocument(json& root, const std::string& file) : m_root(root), m_file(file) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool v) { return Add(v); }
    bool number_integer(json::number_integer_t v) { return Add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Add(v); }
    bool string(json::string_t& v) { return Add(std::move(v)); }
    bool binary(json::binary_t& v) { return Add(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& k) {
        json& top = *m_stack.back();
        if (top.contains(k)) Fail("field " + Quoted(k) + " is given twice", false);
        m_keys.back() = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
        if (e.id == 406) Fail(Quoted(token) + " is too large a number");
        // nlohmann's message ends with the byte position; keep it on one line.
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        throw JobError("job " + m_file + ": not valid JSON: " + what);
    }

private:
    // Where the value being read goes, for messages: "sockets.1.faults"; of
    // the innermost object only its own path, before its next key is read.
    std::string Path(bool withKey) const {
        std::string path;
        for (std::size_t i = 0; i < m_stack.size(); ++i) {
            const bool inner = i + 1 == m_stack.size();
            if (m_stack[i]->is_array()) {
                // The element being read: the next one of the innermost list,
                // the last one added of the lists around it.
                path += "[" + std::to_string(m_stack[i]->size() - (inner ? 0 : 1)) + "]";
            } else if (!inner || withKey) {
                path += (path.empty() ? "" : ".") + (m_keys[i].size() <= kQuoteBytes ? m_keys[i] : Quoted(m_keys[i]));
            }
        }
        return path;
    }
    [[noreturn]] void Fail(const std::string& why, bool withKey = true) const {
        const std::string at = Path(withKey);
        throw JobError(plat::Printable("job " + m_file + ": " + (at.empty() ? "" : at + ": ") + why));
    }
    json* Put(json&& v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        json& top = *m_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[m_keys.back()];
        slot = std::move(v);
        return &slot;
    }
    bool Add(json&& v) {
        Put(std::move(v));
        return true;
    }
    bool Open(json&& container) {
        if (m_stack.size() >= kMaxDepth) Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        m_stack.push_back(Put(std::move(container)));
        m_keys.emplace_back();
        return true;
    }
    bool Close() {
        m_stack.pop_back();
        m_keys.pop_back();
        return true;
    }

    json& m_root;
    const std::string& m_file;
    std::vector<json*> m_stack;      // the open containers, outermost first
    std::vector<std::string> m_keys;  // per open container: the key being read
};

// Gives the part before the last slash: "a/b.json" gives "a", "/b.json" gives "/", and a bare
// "b.json" gives ".", which Resolve takes as nothing to prepend.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One field of the file being read: its dotted name for messages.
class Field {
public:
    // The file name and the value are held by reference, so the path and the parsed document must
    // outlive each Field made from them.
    Field(const std::string& file, const json& value, std::string name)
        : m_file(file), m_value(value), m_name(std::move(name)) {}

    [[noreturn]] void Fail(const std::string& why) const {
        throw JobError(plat::Printable("job " + m_file + ": " + (m_name.empty() ? "" : m_name + ": ") + why));
    }
    const json& Value() const { return m_value; }
    const std::string& Name() const { return m_name; }

    // The key must exist, because at() throws nlohmann's own exception rather than a JobError;
    // callers test Has first. Under the root the name is the bare key, without a leading dot.
    Field Member(const std::string& key) const {
        return Field(m_file, m_value.at(key), m_name.empty() ? key : m_name + "." + key);
    }
    Field Element(std::size_t i) const {
        return Field(m_file, m_value.at(i), m_name + "[" + std::to_string(i) + "]");
    }
    // Asking a value that is not an object gives false instead of an exception.
    bool Has(const std::string& key) const { return m_value.is_object() && m_value.contains(key); }

    void ExpectObject(std::initializer_list<const char*> allowed) const {
        if (!m_value.is_object()) Fail("expected an object, got " + Kind());
        for (const auto& kv : m_value.items()) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || kv.key() == a;
            if (!ok) {
                std::string list;
                for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
                Fail("unknown field " + Quoted(kv.key()) + " (known: " + list + ")");
            }
        }
    }
    void ExpectArray(std::size_t maxEntries = ~std::size_t(0)) const {
        if (!m_value.is_array()) Fail("expected a list, got " + Kind());
        if (m_value.size() > maxEntries)
            Fail(std::to_string(m_value.size()) + " entries is more than the " + std::to_string(maxEntries) + " allowed");
    }

    // A whole number (JSON number, or text in decimal or 0x-hexadecimal).
    std::uint64_t Number(std::uint64_t maxValue) const {
        std::uint64_t v = 0;
        if (m_value.is_number_unsigned()) {
            v = m_value.get<std::uint64_t>();
        } else if (m_value.is_number_integer()) {
            Fail("expected a number 0.." + std::to_string(maxValue) + ", got " + m_value.dump());
        } else if (m_value.is_number_float()) {
            // 1e3 is a whole number too; 2^64 and up is none of ours.
            const double d = m_value.get<double>();
            if (!(d >= 0 && d < 18446744073709551616.0) || std::floor(d) != d)
                Fail("expected a whole number 0.." + std::to_string(maxValue) + ", got " + m_value.dump());
            v = static_cast<std::uint64_t>(d);
        } else if (m_value.is_string()) {
            if (!JobFile::ParseNumber(m_value.get<std::string>(), ~std::uint64_t(0), v))
                Fail("expected a number, got " + Quoted(m_value.get<std::string>()));
        } else {
            Fail("expected a number, got " + Kind());
        }
        if (v > maxValue) Fail(std::to_string(v) + " is more than " + std::to_string(maxValue));
        return v;
    }
    std::uint32_t U32(std::uint32_t maxValue = 0xFFFFFFFFu) const {
        return static_cast<std::uint32_t>(Number(maxValue));
    }
    std::uint32_t Block() const {
        const std::uint64_t v = Number(~std::uint64_t(0));
        if (v >= kBlocks) Fail("block " + std::to_string(v) + " is outside 0.." + std::to_string(kBlocks - 1));
        return static_cast<std::uint32_t>(v);
    }
    // A number, or -1 for "any".
    int NumberOrAny(std::uint32_t maxValue) const {
        if (m_value.is_number_integer() && m_value.get<std::int64_t>() == -1) return -1;
        if (m_value.is_string() && m_value.get<std::string>() == "any") return -1;
        return static_cast<int>(Number(maxValue));
    }
    bool Bool() const {
        if (!m_value.is_boolean()) Fail("expected true or false, got " + Kind());
        return m_value.get<bool>();
    }
    std::string Text() const {
        if (!m_value.is_string()) Fail("expected a text, got " + Kind());
        const std::string s = m_value.get<std::string>();
        if (s.empty()) Fail("is empty");
        if (s.find('\0') != std::string::npos) Fail("holds a NUL character");
        return s;
    }

    // What the value is, for messages: "a list", "the number 1.5".
    std::string Kind() const {
        switch (m_value.type()) {
            case json::value_t::null: return "null";
            case json::value_t::object: return "an object";
            case json::value_t::array: return "a list";
            case json::value_t::string: return "a text";
            case json::value_t::boolean: return "true/false";
            // Numbers are shown with their value, which tells 1.5 or -3 apart from a wrong type.
            default: return "the number " + m_value.dump();
        }
    }

private:
    const std::string& m_file;
    const json& m_value;
    std::string m_name;
};

// Makes a path relative to the job's folder: "../img/a.bin" in a job under "jobs" becomes
// "img/a.bin". Absolute paths stay as they are. The clean-up works on the text alone, so symbolic
// links are not followed.
std::string Resolve(const std::string& dir, const std::string& path) {
    if (path.empty() || path[0] == '/' || dir == ".") return path;
    return std::filesystem::path(dir + "/" + path).lexically_normal().string();
}

void ReadImage(const Field& f, JobSpec& job) {
    if (f.Value().is_string()) {
        job.image.kind = ImageSpec::Kind::File;
        job.image.path = Resolve(job.dir, f.Text());
        job.image.field = "image";
        return;
    }
    if (!f.Value().is_object()) f.Fail("expected a file name or an object, got " + f.Kind());
    f.ExpectObject({"file", "main-only", "pattern-blocks"});
    if (f.Has("file") && f.Has("pattern-blocks")) f.Fail("give either \"file\" or \"pattern-blocks\", not both");
    if (f.Has("file")) {
        job.image.kind = ImageSpec::Kind::File;
        job.image.path = Resolve(job.dir, f.Member("file").Text());
        job.image.field = "image.file";
        if (f.Has("main-only")) job.image.mainOnly = f.Member("main-only").Bool();
    } else {
        if (f.Has("main-only")) f.Fail("\"main-only\" needs a \"file\"");
        job.image.kind = ImageSpec::Kind::Pattern;
        if (f.Has("pattern-blocks")) {
            const Field pb = f.Member("pattern-blocks");
            job.image.patternBlocks = pb.U32(kBlocks);
            if (job.image.patternBlocks == 0) pb.Fail("must be at least 1");
        }
    }
}

void ReadOptions(const Field& f, JobSpec& job) {
    if (!f.Value().is_object()) f.Fail("expected an object of option names and values");
    if (f.Value().size() > kMaxOptions)
        f.Fail(std::to_string(f.Value().size()) + " options is more than the " + std::to_string(kMaxOptions) +
               " allowed");
    for (const auto& kv : f.Value().items()) {
        OptionSpec spec;
        spec.name = kv.key();
        if (spec.name.empty()) f.Fail("an option without a name");
        if (spec.name.size() > kMaxOptionName)
            f.Fail("option " + Quoted(spec.name) + " has a name longer than " + std::to_string(kMaxOptionName) +
                   " bytes");
        const Field o = f.Member(kv.key());
        if (o.Value().is_string()) {
            spec.isText = true;
            spec.text = o.Value().get<std::string>();
        } else if (o.Value().is_boolean()) {
            spec.number = o.Value().get<bool>() ? 1 : 0;
        } else {
            spec.number = o.U32();
        }
        job.options.push_back(spec);
    }
}

void ReadOpFails(const Field& f, std::vector<plat::NandOpFailFault>& out) {
    f.ExpectArray(kMaxFaults);
    for (std::size_t i = 0; i < f.Value().size(); ++i) {
        const Field e = f.Element(i);
        e.ExpectObject({"block", "nth"});
        if (!e.Has("block")) e.Fail("needs a \"block\"");
        plat::NandOpFailFault fault;
        fault.block = e.Member("block").Block();
        if (e.Has("nth")) fault.nth = e.Member("nth").U32();
        if (fault.nth == 0) e.Member("nth").Fail("counts from 1");
        out.push_back(fault);
    }
}

void ReadFaults(const Field& f, plat::NandChipConfig& chip) {
    f.ExpectObject({"program-fail", "erase-fail", "bit-flip", "grow-bad", "stuck-busy", "wrong-id-byte",
                    "id-needs-idle-high"});
    if (f.Has("program-fail")) ReadOpFails(f.Member("program-fail"), chip.programFails);
    if (f.Has("erase-fail")) ReadOpFails(f.Member("erase-fail"), chip.eraseFails);
    if (f.Has("bit-flip")) {
        const Field list = f.Member("bit-flip");
        list.ExpectArray(kMaxFaults);
        for (std::size_t i = 0; i < list.Value().size(); ++i) {
            const Field e = list.Element(i);
            e.ExpectObject({"block", "page", "bits", "byte", "bit", "from-read"});
            plat::NandBitFlipFault flip;
            if (e.Has("block")) flip.block = e.Member("block").NumberOrAny(kBlocks - 1);
            if (e.Has("page")) flip.page = e.Member("page").NumberOrAny(kPagesPerBlock - 1);
            if (e.Has("bits")) flip.bits = e.Member("bits").U32(kPageBytes * 8);
            if (e.Has("byte")) flip.byte = e.Member("byte").NumberOrAny(kPageBytes - 1);
            if (e.Has("bit")) flip.bit = e.Member("bit").NumberOrAny(7);
            if (e.Has("from-read")) flip.fromRead = e.Member("from-read").Number(~std::uint64_t(0));
            if (flip.fromRead == 0) e.Member("from-read").Fail("counts from 1");
            chip.bitFlips.push_back(flip);
        }
    }
    if (f.Has("grow-bad")) {
        const Field list = f.Member("grow-bad");
        list.ExpectArray(kMaxFaults);
        for (std::size_t i = 0; i < list.Value().size(); ++i) {
            const Field e = list.Element(i);
            e.ExpectObject({"block", "after-ops", "shows-mark"});
            if (!e.Has("block")) e.Fail("needs a \"block\"");
            plat::NandGrowBadFault g;
            g.block = e.Member("block").Block();
            if (e.Has("after-ops")) g.afterOps = e.Member("after-ops").U32();
            if (g.afterOps == 0) e.Member("after-ops").Fail("counts from 1");
            if (e.Has("shows-mark")) g.showsMark = e.Member("shows-mark").Bool();
            chip.growBad.push_back(g);
        }
    }
    if (f.Has("stuck-busy")) {
        chip.stuckBusyFrom = f.Member("stuck-busy").Number(~std::uint64_t(0));
        if (chip.stuckBusyFrom == 0) f.Member("stuck-busy").Fail("counts from 1");
    }
    if (f.Has("wrong-id-byte")) {
        const Field w = f.Member("wrong-id-byte");
        w.ExpectObject({"index", "value"});
        if (!w.Has("index") || !w.Has("value")) w.Fail("needs \"index\" and \"value\"");
        chip.wrongIdIndex = static_cast<int>(w.Member("index").U32(static_cast<std::uint32_t>(chip.id.size() - 1)));
        chip.wrongIdValue = static_cast<std::uint8_t>(w.Member("value").U32(0xFF));
    }
    if (f.Has("id-needs-idle-high")) chip.idNeedsIdleHigh = f.Member("id-needs-idle-high").Bool();
}

void ReadBadBlockList(const Field& f, SocketSpec& s) {
    f.ExpectArray();
    for (std::size_t i = 0; i < f.Value().size(); ++i) s.badBlocks.push_back(f.Element(i).Block());
    std::sort(s.badBlocks.begin(), s.badBlocks.end());
    s.badBlocks.erase(std::unique(s.badBlocks.begin(), s.badBlocks.end()), s.badBlocks.end());
}

void ReadBadBlocks(const Field& f, SocketSpec& s) {
    if (!f.Value().is_object()) {
        ReadBadBlockList(f, s);
        return;
    }
    f.ExpectObject({"random", "seed", "blocks"});
    if (f.Has("random")) s.randomBad = f.Member("random").U32(kBlocks - 1);
    if (f.Has("seed")) s.randomSeed = f.Member("seed").Number(~std::uint64_t(0));
    if (f.Has("blocks")) ReadBadBlockList(f.Member("blocks"), s);
}

int SocketNumber(const Field& f, const std::string& text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '4') f.Fail("socket " + Quoted(text) + " is not 1..4");
    return text[0] - '0';
}

// A list names sockets with default settings; an object keyed by socket number also carries
// settings for each.
void ReadSockets(const Field& f, JobSpec& job) {
    std::set<int> seen;
    // The returned reference points into job.sockets and is good only until the next add, which
    // may move the vector's storage. The object loop finishes with it inside one pass.
    auto add = [&](const Field& at, int socket) -> SocketSpec& {
        if (!seen.insert(socket).second) at.Fail("socket " + std::to_string(socket) + " is given twice");
        SocketSpec s;
        s.socket = socket;
        job.sockets.push_back(s);
        return job.sockets.back();
    };
    if (f.Value().is_array()) {
        for (std::size_t i = 0; i < f.Value().size(); ++i) {
            const Field e = f.Element(i);
            const std::uint32_t n = e.U32(4);
            // U32(4) refuses 5 and above; zero needs its own test.
            if (n == 0) e.Fail("socket 0 is not 1..4");
            add(e, static_cast<int>(n));
        }
    } else {
        if (!f.Value().is_object()) f.Fail("expected a list of socket numbers or an object keyed by socket");
        for (const auto& kv : f.Value().items()) {
            const Field sf = f.Member(kv.key());
            SocketSpec& s = add(sf, SocketNumber(f, kv.key()));
            sf.ExpectObject({"empty", "bad-blocks", "faults"});
            if (sf.Has("empty")) s.empty = sf.Member("empty").Bool();
            if (sf.Has("bad-blocks")) ReadBadBlocks(sf.Member("bad-blocks"), s);
            if (sf.Has("faults")) ReadFaults(sf.Member("faults"), s.chip);
        }
    }
    if (job.sockets.empty()) f.Fail("no socket in the job");
    // Puts the sockets in ascending order whatever order the job used. JobRun::SelectReadSocket
    // relies on this to pick the lowest one.
    std::sort(job.sockets.begin(), job.sockets.end(),
              [](const SocketSpec& a, const SocketSpec& b) { return a.socket < b.socket; });
}

// Block numbers and [first, last] ranges.
void ReadSelectedBlocks(const Field& f, JobSpec& job) {
    f.ExpectArray();
    job.selectedBlocks.assign(kBlocks, false);
    for (std::size_t i = 0; i < f.Value().size(); ++i) {
        const Field e = f.Element(i);
        std::uint32_t first = 0, last = 0;
        if (e.Value().is_array()) {
            if (e.Value().size() != 2) e.Fail("expected a block or a range [first, last]");
            first = e.Element(0).Block();
            last = e.Element(1).Block();
            if (last < first) e.Fail("range ends before it starts");
        } else {
            first = last = e.Block();
        }
        for (std::uint32_t b = first; b <= last; ++b) job.selectedBlocks[b] = true;
    }
}

// Paths given here start from the job's folder and not from the current directory. Nothing is
// created yet; JobRun::WriteOutputs makes the folders.
void ReadOutputs(const Field& f, JobSpec& job) {
    f.ExpectObject({"dir", "dumps", "pictures", "read-image", "chips"});
    if (f.Has("dir")) job.outputs.dir = Resolve(job.dir, f.Member("dir").Text());
    if (f.Has("dumps")) job.outputs.dumps = f.Member("dumps").Bool();
    if (f.Has("pictures")) job.outputs.pictures = f.Member("pictures").Bool();
    if (f.Has("read-image")) job.outputs.readImage = Resolve(job.dir, f.Member("read-image").Text());
    if (f.Has("chips")) job.outputs.chipsDir = Resolve(job.dir, f.Member("chips").Text());
}

}  // namespace

bool JobFile::ParseNumber(const std::string& text, std::uint64_t maxValue, std::uint64_t& out) {
    // A bare "0x" is too short to count as hexadecimal and then fails on the x as a decimal digit.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t from = hex ? 2 : 0;
    // 16 hex digits fill 64 bits and the largest 64-bit value has 20 decimal digits. Leading zeros
    // count towards these lengths.
    if (text.size() <= from || text.size() - from > (hex ? 16u : 20u)) return false;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t v = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        // The character functions are undefined for negative values, which a plain char above 127
        // can have.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        // Tests for overflow before it happens. With v at 1844674407370955161, a digit of 5 gives
        // exactly the 64-bit maximum and passes, while for 6 the quotient is one lower and the
        // number is refused.
        if (v > (~std::uint64_t(0) - digit) / base) return false;
        v = v * base + digit;
    }
    if (v > maxValue) return false;
    // Written on success only; a failed call leaves out as it was.
    out = v;
    return true;
}

JobSpec JobFile::Load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const std::string why = plat::RegularFile::ReadAll(path, kMaxJobBytes, bytes);
    if (!why.empty()) throw JobError("job " + path + ": the file " + why);
    return Parse(std::string(bytes.begin(), bytes.end()), path);
}

JobSpec JobFile::Parse(const std::string& text, const std::string& path) {
    json doc;
    JobDocument builder(doc, path);
    json::sax_parse(text, &builder);
    JobSpec job;
    job.file = path;
    job.dir = FolderOf(path);
    const Field root(path, doc, "");
    root.ExpectObject({"scheme", "image", "options", "sockets", "seed", "work-space", "operations", "job-type",
                       "read-socket", "image-source", "controller", "outputs", "selected-blocks"});
    if (root.Has("options")) ReadOptions(root.Member("options"), job);
    if (root.Has("scheme")) {
        if (job.Option(kSchemeOption))
            root.Fail(std::string("\"scheme\" and options.\"") + kSchemeOption + "\" both choose the scheme");
        job.SetOption(kSchemeOption, root.Member("scheme").U32());
        job.schemeField = "scheme";
    } else if (job.Option(kSchemeOption)) {
        job.schemeField = std::string("options.\"") + kSchemeOption + "\"";
    }
    if (root.Has("image")) ReadImage(root.Member("image"), job);
    if (root.Has("sockets")) {
        ReadSockets(root.Member("sockets"), job);
    } else {
        for (int s = 1; s <= 4; ++s) {
            SocketSpec spec;
            spec.socket = s;
            job.sockets.push_back(spec);
        }
    }
    if (root.Has("seed")) job.seed = root.Member("seed").Number(~std::uint64_t(0));
    if (root.Has("work-space")) job.workSpace = root.Member("work-space").U32(1u << 30);
    if (root.Has("job-type")) job.jobType = root.Member("job-type").U32();
    if (root.Has("operations")) {
        const Field ops = root.Member("operations");
        ops.ExpectArray(kMaxOperations);
        if (ops.Value().empty()) ops.Fail("no operation");
        for (std::size_t i = 0; i < ops.Value().size(); ++i) {
            const Field op = ops.Element(i);
            const std::string name = op.Text();
            if (!KnownOperation(name))
                op.Fail("unknown operation " + Quoted(name) +
                        " (known: Initialize, PowerUp, IDCheck, Erase, BlankCheck, Program, Verify, Read, "
                        "PowerDown)");
            job.operations.push_back(name);
        }
    } else {
        job.operations = DefaultOperations();
    }
    if (root.Has("image-source")) {
        const Field src = root.Member("image-source");
        const std::string v = src.Text();
        if (v != "window" && v != "mass-storage") src.Fail("expected \"window\" or \"mass-storage\", got " + Quoted(v));
        job.massStorage = v == "mass-storage";
    }
    if (root.Has("read-socket")) {
        const Field rs = root.Member("read-socket");
        const int socket = static_cast<int>(rs.U32(4));
        bool withChip = false;
        for (const SocketSpec& s : job.sockets) withChip = withChip || (s.socket == socket && !s.empty);
        if (!withChip) rs.Fail("socket " + std::to_string(socket) + " is not a socket of the job with a chip");
        job.readSocket = socket;
    }
    if (root.Has("controller")) {
        const Field c = root.Member("controller");
        c.ExpectObject({"version", "revision"});
        if (c.Has("version")) job.variant.version = static_cast<std::uint16_t>(c.Member("version").U32(0xFFFF));
        if (c.Has("revision")) job.variant.revision = static_cast<std::uint8_t>(c.Member("revision").U32(0xFF));
    }
    if (root.Has("outputs")) ReadOutputs(root.Member("outputs"), job);
    if (root.Has("selected-blocks")) ReadSelectedBlocks(root.Member("selected-blocks"), job);
    if (!job.Option(kSchemeOption)) {
        job.SetOption(kSchemeOption, 0);
        job.schemeField = "scheme (none given: 0)";
    }
    return job;
}

}  // namespace nandjob
