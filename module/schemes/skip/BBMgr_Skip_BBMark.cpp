// BBMgr_Skip_BBMark: the plain skip layout, with the factory mark looked for
// where the job's options say instead of at the engine's mark position.
//
// Its SpecialMarkTable (host memory, 32 u16 codes, one per spare bus word):
//
//   entry   0   1..4   5   offset   ...   31
//   8-bit   3   0      3   3              15
//   16-bit  c   0      c   c              15   c = 1, 3, 5 for masks 0, 1, 2
//
// On a 16-bit bus entries 1 to 4 are cleared after the offset is written, so
// an offset of 1 to 4 marks nothing there; an offset of 31 or more is left
// out (entry 31 keeps the end code). Nothing is written on the chip.
#include "BadBlockMgr.h"
#include "kernel/ose.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_Skip_BBMark : public BadBlockMgr {
public:
    BBMgr_Skip_BBMark(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS), m_special_mark_p(nullptr) {}
    ~BBMgr_Skip_BBMark() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_BBMark)

    // Base Initialize, then the table from the options, once per object.
    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    u32 NumBlocksProgGet() override { return SkipRoom(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }
    // 43. The skip translation of BBMgr_Skip: 40 beyond the chip on any DUT.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
        if (!SkipEveryDut(blk, phys, startBlk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }

private:
    static constexpr u32 kEntries = 32;
    u16* m_special_mark_p;
};

BBMGR_REGISTER_SCHEME(0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", &BBMgr_Skip_BBMark::Construct)

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() {
    SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
    dbgprintf("BBMgr_Skip_BBMark: dtor\n");
}

// The options are read and checked before the table is taken, so that a
// raise leaves no half-built table behind and a later Initialize tries again.
void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_mark_p) return;

    u32 offset = 0;
    u32 masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, static_cast<u16>(__LINE__), __FILE__);
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("Bad Block Mark Masks", &masks);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }

    using B = SpecialMarkTableBuilder;
    u16* t = B::Allocate(m_flashapi_p, kEntries);
    // The engine would fall back to its own mark position without a table
    // and miss the marks this scheme was chosen for.
    if (!t) {
        BBMGR_RAISE(ERR_GENERAL, "No enough memory for the special bad block mark table");
        return;
    }
    if (m_dev_word_size == 1) {
        B::Set(t, kEntries, 0, B::kLowByte);
        B::Set(t, kEntries, 5, B::kLowByte);
        B::Set(t, kEntries, offset, B::kLowByte);
    } else {
        // Any other masks value leaves the three entries unchecked.
        const u16 code = masks == 0 ? B::kWholeWord : masks == 1 ? B::kLowByte : masks == 2 ? B::kHighByte : B::kUnchecked;
        B::Set(t, kEntries, 0, code);
        B::Set(t, kEntries, 5, code);
        B::Set(t, kEntries, offset, code);
        for (u32 i = 1; i <= 4; ++i) B::Set(t, kEntries, i, B::kUnchecked);
    }
    m_special_mark_p = t;
}
