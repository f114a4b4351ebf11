// The two records the programmer reads from the module file before it runs
// any of the module's code. Each lies in a section of its own, built here
// byte by byte so that its bytes are the same on every build host.
//
// ".lm_config": the kernel's load-module configuration, 4,164 bytes,
// big-endian words:
//
//    0  u32       0x2BAD4ADA (record magic)
//    4  u32       4,096: size of the text area at 68
//    8  u32       length of the configuration text (270)
//   12  u32       0
//   16  u32       0
//   20  u32       the record's own address: 0 in the file, the loader's
//                 relocation fills it on the target
//   24  12 bytes  0
//   36  32 bytes  "OSE load module", NUL-padded
//   68  4,096     configuration text: eight "KEY=value" lines, each ended
//                 by LF, then NUL
//
// ".lm_signature": the algorithm signature record, 1,052 bytes:
//
//    0  40 bytes  maker line, NUL-padded
//   40  rest      "OS=...", "Compiler=...", "Builddate=...", "Encryption=1",
//                 "Signature=" + 44 upper-case hex digits (no LF), then NUL
//
// The 44 digits are '0' as built; the build's signing step writes the real
// ones into the file.

#include <cstddef>

#include "include/Types.h"

// The bytes of one record.
template <std::size_t N>
struct LmRecordBytes {
    unsigned char b[N];
};

namespace {

constexpr std::size_t kConfigBytes = 4164;
constexpr std::size_t kConfigTextOffset = 68;
constexpr std::size_t kConfigTextArea = 4096;
constexpr std::size_t kSignatureBytes = 1052;
constexpr std::size_t kMakerBytes = 40;
constexpr std::size_t kSignatureDigits = 44;

constexpr char kConfigText[] =
    "OSE_LM_IDENTITY=9B4E2F71\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=9B4E2F71\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
static_assert(sizeof(kConfigText) - 1 == 270, "the configuration text is 270 bytes");

#define LM_STR2(x) #x
#define LM_STR(x) LM_STR2(x)
#if defined(__clang__)
#define LM_COMPILER "Clang " LM_STR(__clang_major__) "." LM_STR(__clang_minor__) "." LM_STR(__clang_patchlevel__)
#elif defined(__GNUC__)
#define LM_COMPILER "GCC " LM_STR(__GNUC__) "." LM_STR(__GNUC_MINOR__) "." LM_STR(__GNUC_PATCHLEVEL__)
#else
#define LM_COMPILER "unknown"
#endif

template <std::size_t N>
using Bytes = LmRecordBytes<N>;

constexpr std::size_t Length(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <std::size_t N>
constexpr void PutU32(Bytes<N>& r, std::size_t at, u32 v) {
    r.b[at] = static_cast<unsigned char>(v >> 24);
    r.b[at + 1] = static_cast<unsigned char>(v >> 16);
    r.b[at + 2] = static_cast<unsigned char>(v >> 8);
    r.b[at + 3] = static_cast<unsigned char>(v);
}

// Answers the offset after the text.
template <std::size_t N>
constexpr std::size_t PutText(Bytes<N>& r, std::size_t at, const char* s) {
    for (std::size_t i = 0; s[i]; ++i) r.b[at++] = static_cast<unsigned char>(s[i]);
    return at;
}

template <std::size_t N>
constexpr std::size_t PutChar(Bytes<N>& r, std::size_t at, char c) {
    r.b[at] = static_cast<unsigned char>(c);
    return at + 1;
}

constexpr Bytes<kConfigBytes> BuildConfig() {
    Bytes<kConfigBytes> r{};
    PutU32(r, 0, 0x2BAD4ADAu);
    PutU32(r, 4, kConfigTextArea);
    PutU32(r, 8, static_cast<u32>(Length(kConfigText)));
    PutText(r, 36, "OSE load module");
    PutText(r, kConfigTextOffset, kConfigText);
    return r;
}

// __DATE__ is "Mmm dd yyyy" with the day padded by a blank; the record wants
// "Month d yyyy hh:mm:ss" with the month in full.
constexpr const char* MonthName(const char* date) {
    constexpr const char* kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
    for (const char* name : kNames)
        if (name[0] == date[0] && name[1] == date[1] && name[2] == date[2]) return name;
    return "Unknown";
}

template <std::size_t N>
constexpr std::size_t PutBuildDate(Bytes<N>& r, std::size_t at, const char* date, const char* time) {
    at = PutText(r, at, MonthName(date));
    at = PutChar(r, at, ' ');
    if (date[4] != ' ') at = PutChar(r, at, date[4]);
    at = PutChar(r, at, date[5]);
    at = PutChar(r, at, ' ');
    for (std::size_t i = 7; i < 11; ++i) at = PutChar(r, at, date[i]);
    at = PutChar(r, at, ' ');
    return PutText(r, at, time);
}

constexpr Bytes<kSignatureBytes> BuildSignature() {
    Bytes<kSignatureBytes> r{};
    PutText(r, 0, "Velmora Corporation Algorithm");
    std::size_t at = kMakerBytes;
    at = PutText(r, at, "OS=OSE 4.3.1\n");
    at = PutText(r, at, "Compiler=" LM_COMPILER "\n");
    at = PutText(r, at, "Builddate=");
    at = PutBuildDate(r, at, __DATE__, __TIME__);
    at = PutText(r, at, "\nEncryption=1\nSignature=");
    for (std::size_t i = 0; i < kSignatureDigits; ++i) at = PutChar(r, at, '0');
    return r;
}

constexpr Bytes<kConfigBytes> kConfig = BuildConfig();
constexpr Bytes<kSignatureBytes> kSignature = BuildSignature();
static_assert(Length(kConfigText) + kConfigTextOffset <= kConfigBytes, "the text fits its area");

}  // namespace

// Exported under plain names so that a loader can also find the copies it
// mapped.
extern "C" {
extern const LmRecordBytes<4164> lm_config_record;
extern const LmRecordBytes<1052> lm_signature_record;
__attribute__((section(".lm_config"), used)) const LmRecordBytes<4164> lm_config_record = kConfig;
__attribute__((section(".lm_signature"), used)) const LmRecordBytes<1052> lm_signature_record = kSignature;
}
