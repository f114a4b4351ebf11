// BBMgr_Caldrin_Nav_Skip: the plain skip layout of the Caldrin navigation
// products on 8-bit large-page chips, whose factory mark the engine looks
// for in spare byte 5.
//
// Its mark table (host memory, 64 u16 codes, one per spare byte):
//
//   entry   0..4   5   6..62   63
//   code    0      3   0       15
//
// Nothing is written on the chip beyond the image's own pages.
#include "kernel/ose.h"
#include "schemes/skip/shared/GangSkipLayout.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_Caldrin_Nav_Skip : public GangSkipLayout {
public:
    BBMgr_Caldrin_Nav_Skip(BBMGR_CTOR_PARAMS) : GangSkipLayout(BBMGR_CTOR_ARGS), m_special_mark_p(nullptr) {}
    ~BBMgr_Caldrin_Nav_Skip() override {
        SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
        dbgprintf("BBMgr_Caldrin_Nav_Skip: dtor\n");
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Caldrin_Nav_Skip)

    // The table first (8-bit bus only, 553 otherwise), then base Initialize.
    void Initialize() override;
    // Without a table (the host had no memory) the engine reads the marks
    // in its own way.
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

private:
    static constexpr u32 kEntries = 64;
    u16* m_special_mark_p;
};

BBMGR_REGISTER_SCHEME(0x96, "Caldrin Navigation large blocks", "BBMgr_Caldrin_Nav_Skip",
                      &BBMgr_Caldrin_Nav_Skip::Construct)

void BBMgr_Caldrin_Nav_Skip::Initialize() {
    if (!m_special_mark_p) {
        // The width is checked before the table is taken: a raise leaves none.
        if (m_dev_word_size != 1) {
            BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
            return;
        }
        m_special_mark_p = SpecialMarkTableBuilder::Allocate(m_flashapi_p, kEntries);
        SpecialMarkTableBuilder::Set(m_special_mark_p, kEntries, 5, SpecialMarkTableBuilder::kLowByte);
    }
    BadBlockMgr::Initialize();
}
