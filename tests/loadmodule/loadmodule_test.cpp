// The signed module file, loaded as the programmer loads it: records and
// signature checked, the file mapped, the main process created from the
// configuration record, the hand-shake run for real, the algorithm called
// through its three views at the host's call boundary, and unloaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/SimBoard.h"
#include "host/ElfSections.h"
#include "host/Host.h"
#include "host/ModuleLoader.h"
#include "kernel/DebugChannel.h"
#include "kernel/Kernel.h"

namespace {

using plat::DebugChannel;
using plat::ElfSections;
using plat::Kernel;
using plat::ModuleLoader;
using plat::ModuleLoadError;
using Bytes = std::vector<std::uint8_t>;

const std::string kModule = NANDALG_MODULE_FILE;
const std::string kKey = NANDALG_SIGN_KEY_FILE;

// A failed read marks the test failed but goes on with an empty vector, so callers have no missing
// value to handle.
Bytes ReadAll(const std::string& path) {
    auto b = ElfSections::ReadFile(path);
    EXPECT_TRUE(b.has_value()) << path;
    return b ? *b : Bytes();
}

// A file of the test's own, removed with the object.
class TempFile {
public:
    // The process id keeps test runs side by side apart; within one process, two objects alive
    // together need different tags, or they would share and remove the same file.
    explicit TempFile(const std::string& tag)
        : m_path(::testing::TempDir() + "lm_" + std::to_string(::getpid()) + "_" + tag) {}
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The stream closes on return, so the bytes are written out before the caller passes the path
    // on. The returned reference is to m_path and lives no longer than this object.
    const std::string& Write(const Bytes& bytes) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_path;
    }
    const std::string& Write(const std::string& text) { return Write(Bytes(text.begin(), text.end())); }

private:
    std::string m_path;
};

// Where text first lies inside the named section of the file.
std::size_t OffsetIn(const Bytes& file, const std::string& section, const std::string& text) {
    ElfSections elf(file);
    const auto s = elf.Find(section);
    EXPECT_TRUE(s.has_value()) << section;
    if (!s) return 0;
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(s->fileOffset);
    // Searching stops at the section's end, so the same text elsewhere in the file is not taken.
    // If it is absent, the failure is recorded and the section's end comes back.
    const auto at = std::search(begin, begin + static_cast<std::ptrdiff_t>(s->size), text.begin(), text.end());
    EXPECT_NE(at, begin + static_cast<std::ptrdiff_t>(s->size)) << text;
    return static_cast<std::size_t>(at - file.begin());
}

// Lengths must match: the change is made in place, so the offsets and sizes held in the file stay
// true. A failed ASSERT leaves this helper only; the calling test goes on.
void Replace(Bytes& file, const std::string& section, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::memcpy(file.data() + OffsetIn(file, section, from), to.data(), to.size());
}

std::size_t DigitsOffset(const Bytes& file) { return OffsetIn(file, ".lm_signature", "Signature=") + 10; }

// Signs the bytes again with the build's key, as the signing step would, so
// that only the change made is wrong with them.
void Resign(Bytes& file) {
    // Signing comes after the last edit, since the signature is computed from the bytes as they
    // stand then. The key must still read "Signature=", or the digits cannot be found.
    const std::size_t at = DigitsOffset(file);
    const std::string digits = ModuleLoader::SignatureCompute(file, at, ModuleLoader::KeyRead(kKey));
    std::memcpy(file.data() + at, digits.data(), digits.size());
}

// Tries one load with a loader of its own and gives the refusal's text, or "" when the load went
// through. Another exception type is not caught and fails the test.
std::string LoadError(const std::string& module, const std::string& key, plat::Host& host) {
    ModuleLoader loader;
    try {
        loader.Load(module, key, &host);
    } catch (const ModuleLoadError& e) {
        EXPECT_FALSE(loader.Loaded());
        return e.what();
    }
    return "";
}

// Calls into the module's object (see NANDALG_CALLS_MODULE).
NANDALG_CALLS_MODULE u32 KindOf(TLAlgorithm* a) { return a->AlgoTypeGet(); }
NANDALG_CALLS_MODULE u32 ApiTypeOf(TLAlgorithm* a) { return a->APITypeGet(); }
NANDALG_CALLS_MODULE u32 MakerOf(TLAlgorithm* a) { return a->GetDevParms()->maker_id; }
NANDALG_CALLS_MODULE u32 SectorsOf(FlashAlg* a) { return a->GetNumSectors(); }
NANDALG_CALLS_MODULE u32 ProgramOf(FlashAlg* a) { return a->Program(); }
NANDALG_CALLS_MODULE u32 Function1Of(FlashAlg* a) { return a->Function1(nullptr, 0); }
NANDALG_CALLS_MODULE bool BasicQueryOf(AlgImagePaging* a, void** out) {
    return a->IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, out);
}
NANDALG_CALLS_MODULE void RecordsOf(Alg64* a) {
    a->GetDevSectorGroups();
    a->GetDevParms64();
}
// The whole object by the fixed offsets of the layout, as a host without
// dynamic_cast would find it.
NANDALG_CALLS_MODULE FlashAlg64* WholeOf(TLAlgorithm* root) {
    return static_cast<FlashAlg64*>(static_cast<FlashAlg*>(root));
}

class LoadModuleTest : public ::testing::Test {
protected:
    // The channel is shared by the tests in this process, and they check exact counts, so lines
    // from an earlier test must go first.
    void SetUp() override { DebugChannel::Clear(); }
    void TearDown() override { EXPECT_TRUE(Kernel::Reset()); }

    // Members are built in declaration order and destroyed in reverse, so the board must stay
    // above the host.
    plat::SimBoard m_board;  // registering the host reads the board's memory controller
    plat::Host m_host;
};

TEST_F(LoadModuleTest, LoadReadsBothRecordsAndHandsShakeWithTheMainProcessOfTheConfiguration) {
    ModuleLoader loader;
    loader.Load(kModule, kKey, &m_host);
    ASSERT_TRUE(loader.Loaded());

    const plat::LmConfigInfo& c = loader.Info().config;
    EXPECT_EQ(c.magic, 0x2BAD4ADAu);
    EXPECT_EQ(c.textAreaSize, 4096u);
    // Equals the eight lines below written as KEY=value with a newline each:
    // 25+60+54+24+27+26+30+24 = 270. The title line is not counted in it.
    EXPECT_EQ(c.textLength, 270u);
    EXPECT_EQ(c.title, "OSE load module");
    const plat::KeyLines expected = {
        {"OSE_LM_IDENTITY", "9B4E2F71"},
        {"OSE_LM_STACK_SIZES", "64,128,256,512,0x400,0x800,0x1000,0x2000"},
        {"OSE_LM_SIGNAL_SIZES", "8,16,32,64,128,0x100,0x400,0x1000"},
        {"OSE_LM_POOL_SIZE", "0x8000"},
        {"OSE_LM_SUPERVISOR_MODE", "YES"},
        {"OSE_LM_MAIN_NAME", "9B4E2F71"},
        {"OSE_LM_MAIN_STACK_SIZE", "0x1000"},
        {"OSE_LM_MAIN_PRIORITY", "20"},
    };
    EXPECT_EQ(c.lines, expected);

    const plat::LmSignatureInfo& s = loader.Info().signature;
    EXPECT_EQ(s.maker, "Velmora Corporation Algorithm");
    EXPECT_EQ(s.os, "OSE 4.3.1");
    // rfind(x, 0) == 0 asks whether the text starts with x; what follows is left open because it
    // depends on the compiler that built the module.
    EXPECT_TRUE(s.compiler.rfind("GCC ", 0) == 0 || s.compiler.rfind("Clang ", 0) == 0) << s.compiler;
    EXPECT_EQ(s.encryption, "1");
    EXPECT_EQ(s.signature.size(), 44u);
    EXPECT_NE(s.signature, std::string(44, '0'));

    plat::ProcessInfo main;
    // Taken while the process lives: its pid is needed after Unload, to show that the process is
    // gone. Name, stack size and priority must be those of the OSE_LM_MAIN_ lines.
    ASSERT_TRUE(Kernel::Info(loader.MainProcess(), &main));
    EXPECT_EQ(main.name, "9B4E2F71");
    EXPECT_EQ(main.stackSize, 0x1000u);
    EXPECT_EQ(main.priority, 20);
    EXPECT_EQ(main.state, plat::ProcessState::Running);

    TLAlgorithm* alg = loader.Algorithm();
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(KindOf(alg), 5u);
    EXPECT_EQ(ApiTypeOf(alg), 2u);
    EXPECT_EQ(DebugChannel::Count("LmAlgInit():  Received ptr to ProgAPI"), 1u);
    // Written after the answer went out, so it may come a little later.
    EXPECT_TRUE(DebugChannel::WaitFor("LmAlgInit():  Sent ptr to TLAlgorithm.", 5000));

    loader.Unload();
    EXPECT_FALSE(loader.Loaded());
    EXPECT_FALSE(Kernel::Alive(main.pid));
    // Counted without a wait, so the line must be there by the time Unload returns.
    EXPECT_EQ(DebugChannel::Count("TLAlg Destruct: manual delete from LM_Phapi buffer"), 1u);
}

TEST_F(LoadModuleTest, ViewsReachedFromTheRootAnswerAndDefaultsRaise33NamingTheirHeader) {
    ModuleLoader loader;
    loader.Load(kModule, kKey, &m_host);
    TLAlgorithm* root = loader.Algorithm();
    FlashAlg* flash = loader.FlashAlgView();
    AlgImagePaging* paging = loader.ImagePagingView();
    Alg64* alg64 = loader.View64();
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(paging, nullptr);
    ASSERT_NE(alg64, nullptr);
    // The same subobjects that the fixed offsets of the layout give.
    FlashAlg64* whole = WholeOf(root);
    EXPECT_EQ(paging, static_cast<AlgImagePaging*>(whole));
    EXPECT_EQ(alg64, static_cast<Alg64*>(whole));

    EXPECT_EQ(MakerOf(root), 0xADu);
    EXPECT_EQ(SectorsOf(flash), 1024u);

    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        const char* header;
    };
    // Both calls go through a FlashAlg pointer, but Function1 must name FlashAlg64: the default
    // that answers lies in the derived class. The " line " after the header in the check below
    // keeps include/FlashAlg from matching include/FlashAlg64.
    const std::vector<Case> cases = {
        {"Program", [&] { return ProgramOf(flash); }, "include/FlashAlg"},
        {"Function1", [&] { return Function1Of(flash); }, "include/FlashAlg64"},
    };
    for (const Case& c : cases) {
        const plat::CallResult r = m_host.Call(c.name, c.call);
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.code, 33u) << c.name;
        EXPECT_EQ(r.text.rfind(std::string("error 33 at ") + c.header + " line ", 0), 0u) << r.text;
    }

    // Starts as its own address, which is not null, so the null found afterwards proves that the
    // call wrote to it.
    void* out = &out;
    const plat::CallResult basic = m_host.Call("IsSupported", [&] { return BasicQueryOf(paging, &out) ? 1u : 0u; });
    EXPECT_FALSE(basic.raised) << basic.text;
    EXPECT_EQ(basic.result, 1u);
    EXPECT_EQ(out, nullptr);
    const plat::CallResult groups = m_host.Call("GetDevSectorGroups", [&] {
        RecordsOf(alg64);
        return 0u;
    });
    EXPECT_FALSE(groups.raised) << groups.text;
    loader.Unload();
}

TEST_F(LoadModuleTest, UnloadThenLoadAgainRunsAFreshHandShake) {
    ModuleLoader loader;
    loader.Load(kModule, kKey, &m_host);
    const PROCESS first = loader.MainProcess();
    loader.Unload();
    loader.Load(kModule, kKey, &m_host);
    EXPECT_NE(loader.MainProcess(), first);
    EXPECT_EQ(KindOf(loader.Algorithm()), 5u);
    loader.Unload();
    // One line from each load, as the channel is cleared in SetUp alone. Counted after the last
    // Unload, since the line may come after Load has returned.
    EXPECT_EQ(DebugChannel::Count("LmAlgInit():  Sent ptr to TLAlgorithm."), 2u);
}

TEST_F(LoadModuleTest, ChangedFileOrWrongKeyIsRefusedBeforeAnyCodeRuns) {
    Bytes file = ReadAll(kModule);
    ElfSections elf(file);
    const auto text = elf.Find(".text");
    ASSERT_TRUE(text.has_value());
    // One flipped bit in the middle of the code leaves the headers and both records as they were,
    // so the signature check is what must refuse the file.
    file[static_cast<std::size_t>(text->fileOffset + text->size / 2)] ^= 0x01;
    TempFile tampered("tampered");
    const std::string err = LoadError(tampered.Write(file), kKey, m_host);
    EXPECT_NE(err.find("signature does not match"), std::string::npos) << err;

    TempFile otherKey("key");
    const std::string keyErr = LoadError(kModule, otherKey.Write("0123456789ABCDEF\n"), m_host);
    EXPECT_NE(keyErr.find("signature does not match"), std::string::npos) << keyErr;

    TempFile emptyKey("emptykey");
    const std::string emptyErr = LoadError(kModule, emptyKey.Write(" \n"), m_host);
    EXPECT_NE(emptyErr.find("is empty"), std::string::npos) << emptyErr;

    // No main process and no hand-shake line: all three refusals came before the module ran.
    EXPECT_EQ(Kernel::FindByName("9B4E2F71"), 0u);
    EXPECT_EQ(DebugChannel::Count("LmAlgInit():  Received ptr to ProgAPI"), 0u);
}

TEST_F(LoadModuleTest, WrongRecordsAreRefusedNamingWhatIsWrong) {
    struct Case {
        const char* section;
        const char* from;
        const char* to;
        bool resign;
        const char* message;
    };
    const std::vector<Case> cases = {
        {".lm_config", "OSE load module", "OSE load modulX", true, "title is not"},
        {".lm_config", "OSE_LM_POOL_SIZE=", "OSE_LM_POOL_SIZF=", true,
         "line 4 is \"OSE_LM_POOL_SIZF\", expected OSE_LM_POOL_SIZE"},
        {".lm_config", "OSE_LM_MAIN_PRIORITY=20", "OSE_LM_MAIN_PRIORITY=2x", true,
         "OSE_LM_MAIN_PRIORITY has a bad value"},
        {".lm_config", "OSE_LM_MAIN_NAME=9B4E2F71", "OSE_LM_MAIN_NAME=9B4E2F72", true,
         "OSE_LM_MAIN_NAME is not the identity"},
        {".lm_config", "0x1000\nOSE_LM_MAIN_PRIORITY", "0x1000\tOSE_LM_MAIN_PRIORITY", true,
         "line OSE_LM_MAIN_PRIORITY is missing"},
        {".lm_signature", "Velmora", "Velmorb", true, "maker is not \"Velmora Corporation Algorithm\""},
        {".lm_signature", "OS=OSE 4.3.1", "OS=OSE 4.3.2", true, "OS is \"OSE 4.3.2\""},
        {".lm_signature", "Encryption=1", "Encryption=0", true, "Encryption is \"0\", expected 1"},
        {".lm_signature", "Builddate=", "Builddata=", true, "line 3 is \"Builddata\", expected Builddate"},
        {".lm_signature", "Signature=", "Signature:", false, "has no '='"},
        // The records' own bytes quoted in a refusal stay one printable line.
        {".lm_config", "OSE_LM_POOL_SIZE=", "OSE_LM_POOL_S\x1B[J=", true,
         "line 4 is \"OSE_LM_POOL_S\\x1B[J\", expected OSE_LM_POOL_SIZE"},
        {".lm_signature", "Compiler=", "Compiler\r", false, "line \"Compiler\\x0D"},
        {".lm_signature", "Velmora", "Velmora", false, ""},  // placeholder digits, below
    };
    for (const Case& c : cases) {
        Bytes file = ReadAll(kModule);
        Replace(file, c.section, c.from, c.to);
        if (std::string(c.message).empty()) std::memset(file.data() + DigitsOffset(file), '0', 44);
        if (c.resign) Resign(file);
        TempFile f("records");
        const std::string path = f.Write(file);
        const std::string err = LoadError(path, kKey, m_host);
        const std::string want = *c.message ? c.message : "signature does not match";
        EXPECT_NE(err.find(want), std::string::npos) << c.from << " -> " << c.to << ": " << err;
        EXPECT_EQ(err.rfind("module " + path + " refused: ", 0), 0u) << err;
        for (const unsigned char ch : err) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << c.to << ": " << err;
    }
    const Bytes clean = ReadAll(kModule);
    Bytes noSection = clean;
    Replace(noSection, ".shstrtab", ".lm_signature", ".lm_signaturX");
    TempFile f("nosection");
    const std::string err = LoadError(f.Write(noSection), kKey, m_host);
    EXPECT_NE(err.find("no signature record (section .lm_signature)"), std::string::npos) << err;
}

}  // namespace
