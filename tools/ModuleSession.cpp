#include "ModuleSession.h"

#include <dlfcn.h>

#include <cstring>

#include <cstdio>

namespace nandjob {

namespace {

using SchemeCountFn = int (*)();
using SchemeAtFn = bool (*)(int, u32*, const char**, const char**);
using ParamsFn = const StdNandParamsPins* (*)();
using BlocksFn = bool (*)(TLAlgorithm*, u32*, u32*);
using TranslateFn = bool (*)(TLAlgorithm*, u32, u32*);
using BadInfoFn = u32 (*)(TLAlgorithm*, const u8**);
using PageDataFn = bool (*)(TLAlgorithm*, u32, u32, ImagePageInfo*, u32*, u8**, u32*);
using PreProgFn = bool (*)(TLAlgorithm*, u32, u32*, u32*, u32*);

const char* const kEntries[] = {"nandalg_tool_scheme_count",    "nandalg_tool_scheme_at",
                                "nandalg_tool_engine_params",   "nandalg_tool_scheme_blocks",
                                "nandalg_tool_block_translate", "nandalg_tool_bad_block_info",
                                "nandalg_tool_page_data",       "nandalg_tool_preprog_block"};

}  // namespace

ModuleSession::ModuleSession(const std::string& moduleFile, const std::string& keyFile, FlashProgAPI* host) {
    m_loader.Load(moduleFile, keyFile, host);
    // The loader maps a private copy of the checked file; the algorithm
    // object's type table lies in that mapping, which finds its handle.
    void* vtable = nullptr;
    // The first word of a polymorphic object is its vtable pointer; memcpy reads it without an
    // aliasing cast.
    std::memcpy(&vtable, static_cast<const void*>(m_loader.Algorithm()), sizeof vtable);
    Dl_info where{};
    // RTLD_NOLOAD only succeeds for an object already in the process, so this cannot map a second
    // copy with its own state. It does take a reference, which needs its own dlclose.
    if (dladdr(vtable, &where) != 0 && where.dli_fname)
        m_handle = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    std::string missing;
    for (const char* e : kEntries)
        if (!m_handle || !dlsym(m_handle, e)) missing += std::string(missing.empty() ? "" : ", ") + e;
    m_flash = m_loader.FlashAlgView();
    m_paging = m_loader.ImagePagingView();
    if (!m_flash || !m_paging) missing += std::string(missing.empty() ? "" : ", ") + "the FlashAlg64 views";
    if (!missing.empty()) {
        // A throwing constructor never runs the destructor, so the handle has to be released here,
        // and before the loader unloads.
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
        m_loader.Unload();
        throw plat::ModuleLoadError("module " + moduleFile + ": lacks what the job runner needs: " + missing);
    }
}

ModuleSession::~ModuleSession() {
    try {
        // An exception leaving a destructor would terminate the program, so it is printed instead;
        // call Unload directly to have it raised.
        Unload();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandjob: unloading the module: %s\n", e.what());
    }
}

void ModuleSession::Unload() {
    // Our reference goes first, so that the loader's unmapping really unmaps.
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
    m_flash = nullptr;
    m_paging = nullptr;
    m_loader.Unload();
}

void* ModuleSession::Entry(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

NANDALG_CALLS_MODULE std::vector<SchemeEntry> ModuleSession::Schemes() const {
    std::vector<SchemeEntry> out;
    auto count = reinterpret_cast<SchemeCountFn>(Entry("nandalg_tool_scheme_count"));
    auto at = reinterpret_cast<SchemeAtFn>(Entry("nandalg_tool_scheme_at"));
    if (!count || !at) return out;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        u32 id = 0;
        const char* name = nullptr;
        const char* file = nullptr;
        // An index the module refuses is left out, so positions in the result may differ from
        // table indexes.
        if (!at(i, &id, &name, &file)) continue;
        out.push_back({id, name ? name : "", file ? file : ""});
    }
    return out;
}

NANDALG_CALLS_MODULE const StdNandParamsPins* ModuleSession::EngineParams() const {
    auto fn = reinterpret_cast<ParamsFn>(Entry("nandalg_tool_engine_params"));
    return fn ? fn() : nullptr;
}

NANDALG_CALLS_MODULE bool ModuleSession::SchemeBlocks(std::uint32_t& prog, std::uint32_t& read) const {
    auto fn = reinterpret_cast<BlocksFn>(Entry("nandalg_tool_scheme_blocks"));
    return fn && Root() && fn(Root(), &prog, &read);
}

NANDALG_CALLS_MODULE bool ModuleSession::Translate(std::uint32_t blk, std::uint32_t phys[4]) const {
    auto fn = reinterpret_cast<TranslateFn>(Entry("nandalg_tool_block_translate"));
    return fn && Root() && fn(Root(), blk, phys);
}

NANDALG_CALLS_MODULE bool ModuleSession::PageData(std::uint32_t blk, std::uint32_t page, ImagePageInfo& window,
                                                  SchemePage& out) const {
    auto fn = reinterpret_cast<PageDataFn>(Entry("nandalg_tool_page_data"));
    u32 mode = 0;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    u32 words = 0;
    if (!fn || !Root() || !fn(Root(), blk, page, &window, &mode, data, &words)) return false;
    out.words = words;
    for (int d = 0; d < 4; ++d) out.data[d] = mode == 0 ? data[0] : data[d];
    return true;
}

NANDALG_CALLS_MODULE std::uint32_t ModuleSession::PreProgCount() const {
    auto fn = reinterpret_cast<PreProgFn>(Entry("nandalg_tool_preprog_block"));
    u32 count = 0;
    return fn && Root() && fn(Root(), 0, &count, nullptr, nullptr) ? count : 0;
}

NANDALG_CALLS_MODULE bool ModuleSession::PreProgBlock(std::uint32_t i, std::uint32_t& blk, std::uint32_t phys[4]) const {
    auto fn = reinterpret_cast<PreProgFn>(Entry("nandalg_tool_preprog_block"));
    u32 count = 0;
    return fn && Root() && fn(Root(), i, &count, &blk, phys) && i < count;
}

NANDALG_CALLS_MODULE std::vector<std::uint8_t> ModuleSession::BadBlockInfo() const {
    auto fn = reinterpret_cast<BadInfoFn>(Entry("nandalg_tool_bad_block_info"));
    const u8* info = nullptr;
    const u32 n = fn && Root() ? fn(Root(), &info) : 0;
    if (!info || n == 0) return {};
    // Copied, so the result does not depend on the module's buffer afterwards.
    return std::vector<std::uint8_t>(info, info + n);
}

}  // namespace nandjob
