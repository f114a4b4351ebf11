#include "host/ModuleLoader.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/ElfSections.h"
#include "host/Printable.h"
#include "host/RegularFile.h"
#include "kernel/Kernel.h"
#include "kernel/LmHandShake.h"

namespace plat {

namespace {

constexpr std::uint32_t kConfigMagic = 0x2BAD4ADAu;
constexpr std::size_t kConfigTextOffset = 68;
constexpr std::size_t kConfigTextArea = 4096;
constexpr std::size_t kConfigTitleOffset = 36;
constexpr std::size_t kConfigTitleBytes = 32;
constexpr std::size_t kMakerBytes = 40;
constexpr std::size_t kMaxKeyBytes = 4096;
// A load module is a few MiB; the loader reads it whole and keeps a copy.
constexpr std::uint64_t kMaxModuleBytes = 256ull << 20;
constexpr const char* kMaker = "Velmora Corporation Algorithm";
constexpr const char* kConfigTitle = "OSE load module";
constexpr const char* kConfigKeys[] = {
    "OSE_LM_IDENTITY",        "OSE_LM_STACK_SIZES", "OSE_LM_SIGNAL_SIZES",    "OSE_LM_POOL_SIZE",
    "OSE_LM_SUPERVISOR_MODE", "OSE_LM_MAIN_NAME",   "OSE_LM_MAIN_STACK_SIZE", "OSE_LM_MAIN_PRIORITY",
};
constexpr const char* kSignatureKeys[] = {"OS", "Compiler", "Builddate", "Encryption", "Signature"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The records' own text is quoted in refusals: kept printable.
[[noreturn]] void Refuse(const std::string& why) { throw ModuleLoadError(Printable(why)); }

// Reads the most significant byte first whatever the host's byte order, so 00 00 10 00 gives 4096.
// There is no bounds check here; callers check the record's size first.
std::uint32_t BigU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

bool AllZero(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (b[i] != 0) return false;
    return true;
}

// A NUL-padded text field: the text, then only NUL to the field's end.
bool PaddedText(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t bytes, const std::string& text) {
    // A text as long as the field is refused too, since at least one NUL must close it: the
    // 32-byte title holds at most 31 characters.
    if (text.size() >= bytes) return false;
    return std::memcmp(b.data() + at, text.data(), text.size()) == 0 && AllZero(b, at + text.size(), at + bytes);
}

// A whole decimal or 0x-hexadecimal number.
bool ParseNumber(const std::string& s, std::uint32_t* out) {
    // Ten characters hold the largest value in either form, 4294967295 or 0xFFFFFFFF. Longer input
    // is refused even when leading zeros make its value small.
    if (s.empty() || s.size() > 10) return false;
    // A bare "0x" does not count as hexadecimal and then fails because x is no decimal digit.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    std::uint64_t v = 0;
    for (std::size_t i = hex ? 2 : 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        // v has 64 bits and is checked after each digit, so 4294967296 is seen as too large
        // instead of wrapping to 0.
        if (v > 0xFFFFFFFFu) return false;
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Eight ascending sizes, as the kernel's pools take them.
bool ParseSizeList(const std::string& s) {
    // Starting at 0 forces the first size to be nonzero; each later one must exceed the one
    // before, so equal neighbours are refused.
    std::uint32_t last = 0;
    std::size_t count = 0, from = 0;
    for (;;) {
        const std::size_t comma = s.find(',', from);
        std::uint32_t v;
        // An empty item, as in "32,,64" or after a trailing comma, fails in ParseNumber. v is
        // compared only once ParseNumber has set it.
        if (!ParseNumber(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v) ||
            v <= last)
            return false;
        last = v;
        ++count;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return count == 8;
}

// Exactly n digits. Signatures are held to upper case because they are compared as text with what
// Hex writes; the identity may use either case.
bool IsHexDigits(const std::string& s, std::size_t n, bool upperOnly) {
    if (s.size() != n) return false;
    for (char c : s) {
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'F';
        const bool lower = c >= 'a' && c <= 'f';
        if (!digit && !upper && !(lower && !upperOnly)) return false;
    }
    return true;
}

// "Month d yyyy hh:mm:ss" with the month in full and the day unpadded.
bool IsBuildDate(const std::string& s) {
    const std::size_t sp1 = s.find(' ');
    if (sp1 == std::string::npos) return false;
    bool month = false;
    for (const char* m : kMonths) month = month || s.compare(0, sp1, m) == 0;
    if (!month) return false;
    const std::string rest = s.substr(sp1 + 1);
    const std::size_t sp2 = rest.find(' ');
    // The day has one or two digits and no leading 0: "March 5" passes, "March 05" does not.
    if (sp2 == std::string::npos || sp2 < 1 || sp2 > 2 || rest[0] == '0') return false;
    const std::string tail = rest.substr(sp2 + 1);  // "yyyy hh:mm:ss"
    if (tail.size() != 13 || tail[4] != ' ' || tail[7] != ':' || tail[10] != ':') return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // tail begins at sp2 + 1, so its separators at 4, 7 and 10 lie at sp2 + 5, sp2 + 8 and sp2
        // + 11 here. Every other character must be a digit.
        if (i == sp2 || i == sp2 + 5 || i == sp2 + 8 || i == sp2 + 11) continue;
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    }
    return true;
}

// Splits "KEY=value" lines; the keys must be the expected ones in order.
KeyLines SplitKeyLines(const std::string& text, const char* const* keys, std::size_t nKeys, bool lastEndsWithLf,
                       const char* what) {
    // Each line is matched by its position, so a missing, repeated, swapped or extra key is
    // refused at the first line that differs. lastEndsWithLf tells how the text closes: the
    // configuration text ends with LF, while the signature text ends right at its last value,
    // which ParseSignature relies on to locate the digits.
    KeyLines lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t lf = text.find('\n', from);
        const bool hasLf = lf != std::string::npos;
        if (!hasLf) lf = text.size();
        const std::string line = text.substr(from, lf - from);
        // Only the first '=' splits the line, so a value may contain more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) Refuse(std::string(what) + ": line \"" + line + "\" has no '='");
        const std::size_t i = lines.size();
        if (i >= nKeys) Refuse(std::string(what) + ": unexpected line \"" + line + "\"");
        if (line.compare(0, eq, keys[i]) != 0 || eq != std::strlen(keys[i]))
            Refuse(std::string(what) + ": line " + std::to_string(i + 1) + " is \"" + line.substr(0, eq) +
                   "\", expected " + keys[i]);
        const bool last = i + 1 == nKeys;
        if (!hasLf && (!last || lastEndsWithLf))
            Refuse(std::string(what) + ": line " + keys[i] + " is not ended by LF");
        if (hasLf && last && !lastEndsWithLf) Refuse(std::string(what) + ": text after the " + keys[i] + " line");
        lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        // Without an LF, lf is text.size(), so from moves past the end and the loop stops.
        from = lf + 1;
    }
    // Extra lines were refused above, so the count can only be short here, and keys[lines.size()]
    // is the first key that is absent.
    if (lines.size() != nKeys) Refuse(std::string(what) + ": line " + keys[lines.size()] + " is missing");
    return lines;
}

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(kDigits[p[i] >> 4]);
        s.push_back(kDigits[p[i] & 15]);
    }
    return s;
}

// Maps a private copy of the checked bytes, so that a file changed after
// its check is never what runs.
void* MapChecked(const std::vector<std::uint8_t>& bytes, const std::string& prefix) {
    const int fd = memfd_create("nandalg.lm", MFD_CLOEXEC);
    if (fd < 0) throw ModuleLoadError(prefix + "cannot be mapped: no memory file (" + std::strerror(errno) + ")");
    std::size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from done until the whole
    // file is copied.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            throw ModuleLoadError(prefix + "cannot be mapped: copy failed");
        }
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW resolves the module's symbols here, so an unresolved function fails the load and
    // not some later call; RTLD_LOCAL keeps its symbols out of the lookup for other libraries. The
    // module's constructors run inside dlopen, so the checks must be finished before this point.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Fetched right after the failed dlopen, since another dl call could replace the text.
    const char* err = handle ? nullptr : dlerror();
    close(fd);  // the mapping keeps what it needs
    if (!handle) throw ModuleLoadError(prefix + "cannot be mapped: " + (err ? err : "unknown error"));
    return handle;
}

}  // namespace

LmConfigInfo ModuleLoader::ParseConfig(const std::vector<std::uint8_t>& r) {
    const char* what = "configuration record";
    // Must come first: BigU32 and AllZero index the record without bounds checks.
    if (r.size() != kConfigBytes)
        Refuse(std::string(what) + ": " + std::to_string(r.size()) + " bytes, expected " +
               std::to_string(kConfigBytes));
    LmConfigInfo c;
    c.magic = BigU32(r, 0);
    c.textAreaSize = BigU32(r, 4);
    c.textLength = BigU32(r, 8);
    c.selfAddress = BigU32(r, 20);
    if (c.magic != kConfigMagic) Refuse(std::string(what) + ": wrong magic");
    if (c.textAreaSize != kConfigTextArea) Refuse(std::string(what) + ": text area size is not 4096");
    // The length stays below the area's size, so at least one NUL follows the text.
    if (c.textLength == 0 || c.textLength >= kConfigTextArea) Refuse(std::string(what) + ": bad text length");
    if (BigU32(r, 12) != 0 || BigU32(r, 16) != 0 || !AllZero(r, 24, kConfigTitleOffset))
        Refuse(std::string(what) + ": reserved words not 0");
    if (!PaddedText(r, kConfigTitleOffset, kConfigTitleBytes, kConfigTitle))
        Refuse(std::string(what) + ": title is not \"OSE load module\"");
    // The length must fit exactly: no NUL before textEnd and only NUL from there on. A length of
    // 300 puts the text at bytes 68 to 367, and byte 368 must be 0.
    const std::size_t textEnd = kConfigTextOffset + c.textLength;
    for (std::size_t i = kConfigTextOffset; i < textEnd; ++i)
        if (r[i] == 0) Refuse(std::string(what) + ": text shorter than its length");
    if (!AllZero(r, textEnd, kConfigBytes)) Refuse(std::string(what) + ": text longer than its length");
    const std::string text(r.begin() + kConfigTextOffset, r.begin() + static_cast<std::ptrdiff_t>(textEnd));
    c.title = kConfigTitle;
    c.lines = SplitKeyLines(text, kConfigKeys, 8, true, what);

    auto value = [&](std::size_t i) -> const std::string& { return c.lines[i].second; };
    // Refuse throws, so the code after a bad(i) call can rely on the value.
    auto bad = [&](std::size_t i) {
        Refuse(std::string(what) + ": " + kConfigKeys[i] + " has a bad value \"" + value(i) + "\"");
    };
    std::uint32_t n;
    if (!IsHexDigits(value(0), 8, false)) bad(0);
    if (!ParseSizeList(value(1))) bad(1);
    if (!ParseSizeList(value(2))) bad(2);
    // The pool size is checked, but it is kept only as text in lines.
    if (!ParseNumber(value(3), &n) || n == 0) bad(3);
    if (value(4) != "YES" && value(4) != "NO") bad(4);
    if (value(5).empty()) bad(5);
    if (!ParseNumber(value(6), &c.mainStackSize) || c.mainStackSize == 0) bad(6);
    // Load casts this number to OSPRIORITY, so the range 0 to 31 is enforced here.
    if (!ParseNumber(value(7), &c.mainPriority) || c.mainPriority > 31) bad(7);
    c.identity = value(0);
    c.mainName = value(5);
    // Compared as text, so the same hexadecimal number in another letter case is refused.
    if (c.mainName != c.identity) Refuse(std::string(what) + ": OSE_LM_MAIN_NAME is not the identity");
    return c;
}

LmSignatureInfo ModuleLoader::ParseSignature(const std::vector<std::uint8_t>& r) {
    const char* what = "signature record";
    if (r.size() != kSignatureBytes)
        Refuse(std::string(what) + ": " + std::to_string(r.size()) + " bytes, expected " +
               std::to_string(kSignatureBytes));
    if (!PaddedText(r, 0, kMakerBytes, kMaker)) Refuse(std::string(what) + ": maker is not \"" + kMaker + "\"");
    // The text runs up to the first NUL. A record filled to its end without one is refused, and so
    // is anything but NUL behind the text.
    std::size_t end = kMakerBytes;
    while (end < r.size() && r[end] != 0) ++end;
    if (end == r.size()) Refuse(std::string(what) + ": no NUL after the key lines");
    if (!AllZero(r, end, r.size())) Refuse(std::string(what) + ": bytes after the key lines");
    const std::string text(r.begin() + kMakerBytes, r.begin() + static_cast<std::ptrdiff_t>(end));

    LmSignatureInfo s;
    s.maker = kMaker;
    s.lines = SplitKeyLines(text, kSignatureKeys, 5, false, what);
    s.os = s.lines[0].second;
    s.compiler = s.lines[1].second;
    s.builddate = s.lines[2].second;
    s.encryption = s.lines[3].second;
    s.signature = s.lines[4].second;
    if (s.os != "OSE 4.3.1") Refuse(std::string(what) + ": OS is \"" + s.os + "\", expected \"OSE 4.3.1\"");
    if (s.compiler.empty()) Refuse(std::string(what) + ": no compiler named");
    if (!IsBuildDate(s.builddate)) Refuse(std::string(what) + ": Builddate \"" + s.builddate + "\" is malformed");
    if (s.encryption != "1") Refuse(std::string(what) + ": Encryption is \"" + s.encryption + "\", expected 1");
    if (!IsHexDigits(s.signature, kSignatureDigits, true))
        Refuse(std::string(what) + ": Signature is not 44 upper-case hexadecimal digits");
    // The digits close the text.
    s.digitsFileOffset = end - kSignatureDigits;
    return s;
}

LmSignatureInfo ModuleLoader::SignatureRecordOf(const std::vector<std::uint8_t>& file) {
    ElfSections elf(file);
    if (!elf.Error().empty()) Refuse(elf.Error());
    const auto sec = elf.Find(kSignatureSection);
    const auto bytes = elf.Contents(kSignatureSection);
    if (!sec || !bytes) Refuse(std::string("no signature record (section ") + kSignatureSection + ")");
    LmSignatureInfo s = ParseSignature(*bytes);
    // Turns the record offset into a file offset: 156 in a section at file offset 12288 gives
    // 12444.
    s.digitsFileOffset += sec->fileOffset;
    return s;
}

std::string ModuleLoader::SignatureCompute(const std::vector<std::uint8_t>& file, std::uint64_t digitsOffset,
                                           const std::string& key) {
    // Tested in this order so that the subtraction cannot wrap when the offset lies past the end.
    if (digitsOffset > file.size() || file.size() - digitsOffset < kSignatureDigits)
        Refuse("signature digits outside the file");
    // The digits cannot cover themselves, so they are set to '0' in a copy, and the result does
    // not depend on what the field holds. All other bytes of the file count, the rest of both
    // records included.
    std::vector<std::uint8_t> blanked(file);
    std::memset(blanked.data() + digitsOffset, '0', kSignatureDigits);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // Hex reads 22 bytes of mac below, so a shorter result is refused along with a failed call.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), blanked.data(), blanked.size(), mac, &macLen) ||
        macLen < kSignatureDigits / 2)
        Refuse("signature: HMAC-SHA-256 failed");
    return Hex(mac, kSignatureDigits / 2);
}

std::string ModuleLoader::KeyRead(const std::string& keyFile) {
    std::vector<std::uint8_t> bytes;
    const std::string why = RegularFile::ReadAll(keyFile, kMaxKeyBytes, bytes);
    if (!why.empty()) Refuse("signing key " + keyFile + " " + why);
    std::string key(bytes.begin(), bytes.end());
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    if (key.empty()) Refuse("signing key " + keyFile + " is empty");
    return key;
}

std::vector<std::uint8_t> ModuleLoader::ModuleFileRead(const std::string& moduleFile) {
    std::vector<std::uint8_t> bytes;
    const std::string why = RegularFile::ReadAll(moduleFile, kMaxModuleBytes, bytes);
    if (!why.empty()) throw ModuleLoadError("module " + moduleFile + " refused: the file " + why);
    return bytes;
}

ModuleInfo ModuleLoader::Inspect(const std::string& moduleFile, const std::string& keyFile) {
    return Inspect(moduleFile, ModuleFileRead(moduleFile), keyFile);
}

ModuleInfo ModuleLoader::Inspect(const std::string& moduleFile, const std::vector<std::uint8_t>& file,
                                 const std::string& keyFile) {
    // One handler puts the module's path before every ModuleLoadError raised below, KeyRead's
    // included. The key is read first, so an unusable key is reported before any problem of the
    // module.
    try {
        const std::string key = KeyRead(keyFile);
        ElfSections elf(file);
        if (!elf.Error().empty()) Refuse(elf.Error());
        const auto config = elf.Contents(kConfigSection);
        if (!config) Refuse(std::string("no configuration record (section ") + kConfigSection + ")");
        ModuleInfo info;
        info.path = moduleFile;
        info.config = ParseConfig(*config);
        info.signature = SignatureRecordOf(file);
        const std::string expected = SignatureCompute(file, info.signature.digitsFileOffset, key);
        // Both strings have 44 characters by now, as ParseSignature refuses any other length.
        // CRYPTO_memcmp takes the same time wherever they differ, so the timing does not tell how
        // many digits matched.
        if (CRYPTO_memcmp(expected.data(), info.signature.signature.data(), kSignatureDigits) != 0)
            Refuse("signature does not match (wrong key, or the file was changed after signing)");
        return info;
    } catch (const ModuleLoadError& e) {
        throw ModuleLoadError("module " + moduleFile + " refused: " + e.what());
    }
}

ModuleLoader::~ModuleLoader() {
    // Unload can throw, and an exception leaving a destructor would end the program, so the
    // failure is logged instead.
    try {
        Unload();
    } catch (const std::exception& e) {
        dbgprintf("host: unloading the module: %s\n", e.what());
    }
}

void ModuleLoader::Load(const std::string& moduleFile, const std::string& keyFile, FlashProgAPI* host) {
    if (m_handle) throw ModuleLoadError("module " + moduleFile + " refused: a module is already loaded");
    const std::vector<std::uint8_t> bytes = ModuleFileRead(moduleFile);
    ModuleInfo info = Inspect(moduleFile, bytes, keyFile);
    const std::string prefix = "module " + moduleFile + ": ";

    void* handle = MapChecked(bytes, prefix);
    m_handle = handle;
    m_info = std::move(info);
    try {
        void* entry = dlsym(handle, kEntryName);
        if (!entry) Refuse(prefix + "has no entry " + kEntryName);
        const LmConfigInfo& c = m_info.config;
        m_main = Kernel::CreateProcess(c.mainName, reinterpret_cast<OSENTRYPOINT*>(entry), c.mainStackSize,
                                       static_cast<OSPRIORITY>(c.mainPriority));
        Kernel::Start(m_main);
        TLAlgorithm* alg = LmHandShake::Exchange(m_main, host, m_handshake_ms);
        if (!alg) Refuse(prefix + "answered the hand-shake without an algorithm object");
        m_alg = alg;
    } catch (const std::exception& e) {
        const std::string why = dynamic_cast<const ModuleLoadError*>(&e) ? e.what() : prefix + e.what();
        const std::string teardown = TearDown();
        throw ModuleLoadError(teardown.empty() ? why : why + "; " + teardown);
    }
}

void ModuleLoader::Unload() {
    // Makes a second call do nothing, as well as the destructor after an explicit Unload.
    if (!m_handle) return;
    std::string why;
    if (m_alg) {
        // A hand-shake failure is only noted, because the process must still be stopped and the
        // file unmapped.
        try {
            LmHandShake::Destruct(m_main, m_unload_ms);
        } catch (const LmHandShakeError& e) {
            why = e.what();
        }
    }
    const std::string teardown = TearDown();
    if (!teardown.empty()) why = why.empty() ? teardown : why + "; " + teardown;
    // Thrown last, when the members are already reset, so Loaded() is false even after an error.
    // m_info is kept, which is why its path can still be named.
    if (!why.empty()) throw ModuleLoadError("module " + m_info.path + ": " + why);
}

std::string ModuleLoader::TearDown() {
    std::string why;
    m_alg = nullptr;
    // The process must have ended before dlclose takes its code away. With m_main at 0 no process
    // was created, and only the unmapping is left.
    if (m_main && !Kernel::StopAndJoin(m_main, m_unload_ms)) {
        // Its code may still run: the file stays mapped for good.
        why = "the main process would not stop; the module stays mapped";
    } else if (m_handle && dlclose(m_handle) != 0) {
        const char* err = dlerror();
        why = std::string("cannot be unmapped: ") + (err ? err : "unknown error");
    }
    // Reset on each path, even when the file stays mapped: Loaded() turns false and a further Load
    // is accepted.
    m_handle = nullptr;
    m_main = 0;
    return why;
}

// Takes both type_info objects from the module through dlsym. The symbols follow the Itanium C++
// mangling, _ZTI then the name's length and the name, so TLAlgorithm with its 11 letters becomes
// _ZTI11TLAlgorithm.
void* ModuleLoader::CastFromRoot(const char* typeInfoSymbol) const {
    if (!m_handle || !m_alg) return nullptr;
    const auto* src = static_cast<const abi::__class_type_info*>(dlsym(m_handle, "_ZTI11TLAlgorithm"));
    const auto* dst = static_cast<const abi::__class_type_info*>(dlsym(m_handle, typeInfoSymbol));
    if (!src || !dst) return nullptr;
    // The hint -1 tells the runtime nothing about how the two types are related, so it searches
    // the object's real class. The result may differ from m_alg, as a base can lie at another
    // offset, and is null when the object has no such base.
    return abi::__dynamic_cast(m_alg, src, dst, -1);
}

// CastFromRoot's pointer already addresses the FlashAlg part, so static_cast only restores the
// type and shifts nothing. The other two views work the same way.
FlashAlg* ModuleLoader::FlashAlgView() const { return static_cast<FlashAlg*>(CastFromRoot("_ZTI8FlashAlg")); }

AlgImagePaging* ModuleLoader::ImagePagingView() const {
    return static_cast<AlgImagePaging*>(CastFromRoot("_ZTI14AlgImagePaging"));
}

Alg64* ModuleLoader::View64() const { return static_cast<Alg64*>(CastFromRoot("_ZTI5Alg64")); }

}  // namespace plat
