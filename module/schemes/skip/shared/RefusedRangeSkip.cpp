#include "schemes/skip/shared/RefusedRangeSkip.h"

#include "kernel/ose.h"
#include "schemes/shared/MarkTableBuilder.h"

RefusedRangeSkip::RefusedRangeSkip(BBMGR_CTOR_PARAMS, const char* className)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_refused_start(0),
      m_refused_count(0),
      m_special_mark_p(nullptr),
      m_class_name(className) {}

RefusedRangeSkip::~RefusedRangeSkip() { TableRelease(); }

void RefusedRangeSkip::TableRelease() { SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p); }

void RefusedRangeSkip::Initialize() {
    BadBlockMgr::Initialize();
    if (m_spare_sz != 64) {
        BBMGR_RAISE(ERR_GENERAL, "Only Large page devices supportted by this BBM now");
        return;
    }
    RefusedRangeSet();
    // A second Initialize sets the range again but keeps the table it already has.
    if (m_special_mark_p) return;

    using B = SpecialMarkTableBuilder;
    // The width is checked before the table is taken: a raise leaves none.
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    u16* t = B::Allocate(m_flashapi_p, m_spare_sz);
    if (!t) return;
    if (m_dev_word_size == 1) {
        NarrowMarksSet(t);
    } else {
        B::Set(t, m_spare_sz, 0, B::kWholeWord);
    }
    m_special_mark_p = t;
}

int RefusedRangeSkip::ReportBadBlock(u16 dutMask, u32 blk) {
    if (!m_initialized) {
        BBMGR_RAISE(ERR_ASSERT, "not intialized");
        return 0;
    }
    // Wide sums: a range that ends beyond 2^32 blocks must not wrap.
    const bool refused = blk >= m_refused_start && u64(blk) < u64(m_refused_start) + m_refused_count;
    // With start 0 and count 10, block 9 is refused and block 10 goes to the base class; a count
    // of 0 refuses nothing.
    if (!refused) return BadBlockMgr::ReportBadBlock(dutMask, blk);

    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((dutMask >> d) & 1)) continue;
        dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n", m_class_name,
                  blk, m_refused_start, m_refused_start + m_refused_count - 1);
        // Block 3 is reported with 0x3800; an answer of 0 for one socket is enough to make the
        // result 1.
        if (m_flashapi_p &&
            m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), (blk << 12) + 0x800, 0) == 0)
            result = 1;
    }
    return result;
}
