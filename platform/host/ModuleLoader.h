// Loads the algorithm module as the programmer does: it reads and checks the
// module file's two records and its signature before any of the module's
// code runs, maps the file, creates the module's main process from the
// configuration record and runs the hand-shake; unloading sends the destruct
// request, stops the process and unmaps the file.
//
// Every refusal is a ModuleLoadError with one message that names what is
// wrong. Nothing is left half-loaded: a failed Load undoes what it did.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FlashAlg64.h"
#include "kernel/ose.h"

// Marks host code that calls into the module's objects. The host carries no
// type information of the module's classes, which the sanitizer's dynamic
// type check would need; the module checks its own side.
#if defined(__GNUC__) || defined(__clang__)
#define NANDALG_CALLS_MODULE __attribute__((no_sanitize("vptr")))
#else
#define NANDALG_CALLS_MODULE
#endif

namespace plat {

class ModuleLoadError : public std::runtime_error {
public:
    explicit ModuleLoadError(const std::string& what) : std::runtime_error(what) {}
};

using KeyLines = std::vector<std::pair<std::string, std::string>>;

// The load-module configuration record as read from the file.
struct LmConfigInfo {
    std::uint32_t magic = 0;
    std::uint32_t textAreaSize = 0;
    std::uint32_t textLength = 0;
    std::uint32_t selfAddress = 0;  // as in the file (the target's loader relocates it)
    std::string title;              // "OSE load module"
    KeyLines lines;                 // the eight lines in file order
    std::string identity;
    std::string mainName;
    std::uint32_t mainStackSize = 0;
    std::uint32_t mainPriority = 0;
};

// The algorithm signature record as read from the file.
struct LmSignatureInfo {
    std::string maker;
    KeyLines lines;  // the five key lines in file order
    std::string os;
    std::string compiler;
    std::string builddate;
    std::string encryption;
    std::string signature;                // the 44 digits
    std::uint64_t digitsFileOffset = 0;   // where they lie in the file
};

struct ModuleInfo {
    std::string path;
    LmConfigInfo config;
    LmSignatureInfo signature;
};

class ModuleLoader {
public:
    static constexpr std::size_t kConfigBytes = 4164;
    static constexpr std::size_t kSignatureBytes = 1052;
    static constexpr std::size_t kSignatureDigits = 44;
    static constexpr const char* kConfigSection = ".lm_config";
    static constexpr const char* kSignatureSection = ".lm_signature";
    static constexpr const char* kEntryName = "lm_alg_main";
    static constexpr unsigned kDefaultTimeoutMs = 5000;

    // ---- checks without running the module ----
    // The module file's bytes: a regular file of at most 256 MiB. Raises
    // ModuleLoadError naming the file and what is wrong with it (a folder,
    // a FIFO, too large, unreadable).
    static std::vector<std::uint8_t> ModuleFileRead(const std::string& moduleFile);
    // Both records and the signature, checked with the key in keyFile.
    static ModuleInfo Inspect(const std::string& moduleFile, const std::string& keyFile);
    // The same checks on the file's bytes read already.
    static ModuleInfo Inspect(const std::string& moduleFile, const std::vector<std::uint8_t>& file,
                              const std::string& keyFile);
    // Record checks on the section bytes. Raise ModuleLoadError.
    static LmConfigInfo ParseConfig(const std::vector<std::uint8_t>& record);
    static LmSignatureInfo ParseSignature(const std::vector<std::uint8_t>& record);
    // Finds and checks the signature record of a module file; its
    // digitsFileOffset is set. Raises ModuleLoadError.
    static LmSignatureInfo SignatureRecordOf(const std::vector<std::uint8_t>& file);
    // HMAC-SHA-256 with key over the file with the 44 digits at
    // digitsOffset read as '0', cut to its first 22 bytes, as 44 upper-case
    // hex digits.
    static std::string SignatureCompute(const std::vector<std::uint8_t>& file, std::uint64_t digitsOffset,
                                        const std::string& key);
    // The key: the file's bytes without trailing blanks and line ends.
    // Raises ModuleLoadError when it is not a regular file of at most 4096
    // bytes, is unreadable or is empty.
    static std::string KeyRead(const std::string& keyFile);

    // ---- loading ----
    ModuleLoader() = default;
    // Unloads; a failure there goes to the debug channel.
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    void SetTimeouts(unsigned handshakeMs, unsigned unloadMs) {
        m_handshake_ms = handshakeMs;
        m_unload_ms = unloadMs;
    }
    // Inspect, map, create and start the main process, and hand host over
    // in the hand-shake. What is mapped is the very bytes that were checked,
    // not the file as it may be by then. Raises ModuleLoadError (also when
    // already loaded).
    void Load(const std::string& moduleFile, const std::string& keyFile, FlashProgAPI* host);
    // Destruct request, then stop and unmap. Raises ModuleLoadError when the
    // module did not answer or its process would not end; the file stays
    // mapped only in the latter case, since code of it may still run.
    void Unload();

    bool Loaded() const { return m_handle != nullptr; }
    const ModuleInfo& Info() const { return m_info; }
    PROCESS MainProcess() const { return m_main; }
    // The root view the module handed over; null when not loaded.
    TLAlgorithm* Algorithm() const { return m_alg; }
    // The other views, reached from the root as dynamic_cast would, with the
    // module's own type information (the host carries none of the module's
    // classes). Null when not loaded or the object lacks the view.
    FlashAlg* FlashAlgView() const;
    AlgImagePaging* ImagePagingView() const;
    Alg64* View64() const;

private:
    void* CastFromRoot(const char* typeInfoSymbol) const;
    // Stops the process and unmaps; answers what went wrong, empty when
    // nothing did.
    std::string TearDown();

    ModuleInfo m_info;
    void* m_handle = nullptr;
    PROCESS m_main = 0;
    TLAlgorithm* m_alg = nullptr;
    unsigned m_handshake_ms = kDefaultTimeoutMs;
    unsigned m_unload_ms = kDefaultTimeoutMs;
};

}  // namespace plat
