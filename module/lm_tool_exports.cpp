// Entries for the job runner (tools/nandjob): what the programmer's host
// reads through its own menus of the module (the scheme table, the device
// definition's records) and what a user wants to see of a job (the scheme's
// block map and the bad-block info), as plain C entries the host finds with
// dlsym. They only read; the translation entry may raise through the host
// like any scheme call, so the host calls it at its call boundary.
#include "BadBlockMgr.h"
#include "devices/HY27U1G8F2B.h"
#include "stdnand.h"

namespace {

// The engine behind the root view the hand-shake gave; null for any other
// object.
StdNand* EngineOf(TLAlgorithm* alg) { return alg ? dynamic_cast<StdNand*>(alg) : nullptr; }

}  // namespace

extern "C" {

// Entries in the scheme table.
int nandalg_tool_scheme_count() { return BadBlockMgr::NumBBSchemes(); }

// Entry index of the table (0 first): false outside the table or for an
// entry that does not answer its queries.
bool nandalg_tool_scheme_at(int index, u32* id, const char** name, const char** fileName) {
    BadBlockMgr::BBSchemeInfo info{};
    if (!BadBlockMgr::BBSchemeAt(index, info)) return false;
    if (id) *id = info.unique_id;
    if (name) *name = info.name;
    if (fileName) *fileName = info.file_name;
    return true;
}

// The engine's chip record (geometry, limits, pins), which the host views do
// not carry. Read only.
const StdNandParamsPins* nandalg_tool_engine_params() { return HY27U1G8F2B_RecordsGet().params; }

// Logical blocks the scheme programs and reads; false without an engine or
// before Initialize built the scheme.
bool nandalg_tool_scheme_blocks(TLAlgorithm* alg, u32* progBlocks, u32* readBlocks) {
    StdNand* e = EngineOf(alg);
    BadBlockMgr* s = e ? e->Scheme() : nullptr;
    if (!s) return false;
    if (progBlocks) *progBlocks = s->NumBlocksProgGet();
    if (readBlocks) *readBlocks = s->NumBlocksReadGet();
    return true;
}

// phys[d] = the physical block of logical block blk on DUT index d, as the
// scheme lays the image out. False without a scheme. Raises through the
// host as the scheme's translation does (a block beyond a chip).
bool nandalg_tool_block_translate(TLAlgorithm* alg, u32 blk, u32 phys[4]) {
    StdNand* e = EngineOf(alg);
    BadBlockMgr* s = e ? e->Scheme() : nullptr;
    if (!s || !phys) return false;
    s->BlockNumTranslate(blk, phys);
    return true;
}

// The page the scheme gives the engine's program pass for logical block blk,
// page page, over the image window: *words from NumWordsProgPerPageGet,
// *mode and data[0..3] from PageDataGet (DATA_MODE_E; null pages are not
// programmed). The data stays the scheme's or the window's; it is valid
// until the next call into the scheme. False without a scheme. Raises
// through the host as the scheme's page calls do.
bool nandalg_tool_page_data(TLAlgorithm* alg, u32 blk, u32 page, ImagePageInfo* window, u32* mode, u8* data[4],
                            u32* words) {
    StdNand* e = EngineOf(alg);
    BadBlockMgr* s = e ? e->Scheme() : nullptr;
    if (!s || !window || !mode || !data || !words) return false;
    *words = s->NumWordsProgPerPageGet(blk, page);
    BadBlockMgr::DATA_MODE_E m = BadBlockMgr::DATA_MODE_GANG;
    for (int d = 0; d < 4; ++d) data[d] = nullptr;
    s->PageDataGet(blk, page, m, data, *window);
    *mode = m;
    return true;
}

// The blocks the scheme has the engine program (and verify) before the
// image's blocks: *count of them; entry i answers its image block (at or
// past the engine's image blocks: a block of generated pages only) and sets
// phys[d], its physical block per DUT index. False without a scheme.
bool nandalg_tool_preprog_block(TLAlgorithm* alg, u32 i, u32* count, u32* blk, u32 phys[4]) {
    StdNand* e = EngineOf(alg);
    BadBlockMgr* s = e ? e->Scheme() : nullptr;
    if (!s || !count) return false;
    *count = s->GetNumBlocksPreProg();
    if (!blk || !phys || i >= *count) return true;
    for (int d = 0; d < 4; ++d) phys[d] = ~0u;
    *blk = s->GetPreProgBlock(i, phys);
    return true;
}

// The primary bad-block info of the last scan (one byte per device block,
// bit d = bad on DUT index d): *info points at it, the answer is the number
// of blocks. 0 without an engine or before the arrays exist.
u32 nandalg_tool_bad_block_info(TLAlgorithm* alg, const u8** info) {
    StdNand* e = EngineOf(alg);
    const u8* p = e ? e->PrimaryBadBlockInfo() : nullptr;
    if (info) *info = p;
    return p ? e->DevBlocks() : 0;
}

}  // extern "C"
