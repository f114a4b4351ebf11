// BBMgr_Skip_RGB: the skip layout on large-page chips whose required good
// blocks (two job options) must all be good: a bad one there fails the
// socket during the scan.
//
// Its mark table (host memory, 64 u16 codes, one per spare bus word; only
// handed out, the engine reads the marks its own way):
//
//   8-bit   entry 5 = 3, 63 = 15
//   16-bit  entry 0 = 1, 63 = 15
#include "kernel/ose.h"
#include "schemes/skip/shared/RefusedRangeSkip.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_Skip_RGB : public RefusedRangeSkip {
public:
    BBMgr_Skip_RGB(BBMGR_CTOR_PARAMS) : RefusedRangeSkip(BBMGR_CTOR_ARGS, "BBMgr_Skip_RGB") {}
    ~BBMgr_Skip_RGB() override {
        TableRelease();
        dbgprintf("BBMgr_Skip_RGB: dtor\n");
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_RGB)

protected:
    void RefusedRangeSet() override;
    void NarrowMarksSet(u16* table) override {
        SpecialMarkTableBuilder::Set(table, m_spare_sz, 5, SpecialMarkTableBuilder::kLowByte);
    }
};

BBMGR_REGISTER_SCHEME(0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", &BBMgr_Skip_RGB::Construct)

void BBMgr_Skip_RGB::RefusedRangeSet() {
    if (!m_flashapi_p || !m_flashapi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &m_refused_start)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Required good block area: Start block'");
        return;
    }
    if (!m_flashapi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &m_refused_count)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Required good block area: Number of blocks'");
        return;
    }
    dbgprintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n", m_refused_start, m_refused_count);
}
