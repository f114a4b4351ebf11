// The load module as the job runner holds it: loaded and handed the host by
// plat::ModuleLoader exactly as the programmer does (records, signature,
// mapping, main process, hand-shake), plus the module's tool entries
// (module/lm_tool_exports.cpp) found in the very mapping the loader made.
//
// Every call that runs module code is marked NANDALG_CALLS_MODULE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "host/ModuleLoader.h"

namespace nandjob {

struct SchemeEntry {
    std::uint32_t id = 0;
    std::string name;
    std::string fileName;
};

// A page as the scheme gives it to the program pass: per DUT index the
// bytes (null: not programmed on that socket), of which the first `words`
// bus words are sent (this chip's bus is 8 bits wide: bytes).
struct SchemePage {
    const std::uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    std::uint32_t words = 0;
};

class ModuleSession {
public:
    // Loads moduleFile checked with keyFile and hands it host. Raises
    // plat::ModuleLoadError naming the file and what is wrong, also when the
    // module lacks the tool entries.
    ModuleSession(const std::string& moduleFile, const std::string& keyFile, FlashProgAPI* host);
    // Unloads; a failure there goes to the debug channel.
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Unloads now; raises plat::ModuleLoadError when the module did not go.
    void Unload();

    plat::ModuleLoader& Loader() { return m_loader; }
    TLAlgorithm* Root() const { return m_loader.Algorithm(); }
    FlashAlg* Flash() const { return m_flash; }
    AlgImagePaging* Paging() const { return m_paging; }

    // The scheme table in table order.
    std::vector<SchemeEntry> Schemes() const;
    // The engine's chip record (geometry, limits, pins).
    const StdNandParamsPins* EngineParams() const;
    // Logical blocks the job's scheme programs and reads; false before the
    // scheme exists.
    bool SchemeBlocks(std::uint32_t& prog, std::uint32_t& read) const;
    // Scheme translation of logical block blk; raises through the host as the
    // scheme does, so call it at the host's call boundary.
    bool Translate(std::uint32_t blk, std::uint32_t phys[4]) const;
    // The page the scheme gives the program pass for logical block blk,
    // page page, over window; the bytes are valid until the next call into
    // the scheme. Raises through the host as the scheme does: call it at the
    // host's call boundary. False without a scheme.
    bool PageData(std::uint32_t blk, std::uint32_t page, ImagePageInfo& window, SchemePage& out) const;
    // The blocks the scheme has programmed before the image's: how many, and
    // entry i's image block and physical blocks (false past the last).
    std::uint32_t PreProgCount() const;
    bool PreProgBlock(std::uint32_t i, std::uint32_t& blk, std::uint32_t phys[4]) const;
    // The last scan's bad-block info (bit d = bad on DUT index d); empty
    // before the engine has one.
    std::vector<std::uint8_t> BadBlockInfo() const;

private:
    void* Entry(const char* name) const;

    plat::ModuleLoader m_loader;
    void* m_handle = nullptr;
    FlashAlg* m_flash = nullptr;
    AlgImagePaging* m_paging = nullptr;
};

}  // namespace nandjob
