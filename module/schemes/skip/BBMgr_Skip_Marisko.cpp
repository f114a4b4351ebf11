// BBMgr_Skip_Marisko: the skip layout on large-page chips whose blocks 0 to
// 9 must be good: a bad one there fails the socket during the scan.
//
// Its mark table (host memory, 64 u16 codes, one per spare bus word; only
// handed out, the engine reads the marks its own way):
//
//   8-bit   entries 5, 21, 37, 53 = 4 (one per 512-byte sector), 63 = 15
//   16-bit  entry 0 = 1, 63 = 15
#include <initializer_list>

#include "kernel/ose.h"
#include "schemes/skip/shared/RefusedRangeSkip.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_Skip_Marisko : public RefusedRangeSkip {
public:
    BBMgr_Skip_Marisko(BBMGR_CTOR_PARAMS) : RefusedRangeSkip(BBMGR_CTOR_ARGS, "BBMgr_Skip_Marisko") {}
    ~BBMgr_Skip_Marisko() override {
        TableRelease();
        dbgprintf("BBMgr_Skip_Marisko: dtor\n");
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_Marisko)

protected:
    void RefusedRangeSet() override {
        m_refused_start = 0;
        m_refused_count = 10;
    }
    void NarrowMarksSet(u16* table) override {
        for (u32 i : {5u, 21u, 37u, 53u})
            SpecialMarkTableBuilder::Set(table, m_spare_sz, i, SpecialMarkTableBuilder::kLowByteOr);
    }
};

BBMGR_REGISTER_SCHEME(0x58, "Skip_Marisko", "BBMgr_Skip_Marisko", &BBMgr_Skip_Marisko::Construct)
