// BBMgr_SkipMPF_V21: the SMP layout on up to 28 partitions with a special
// range of logical blocks laid out in pairs of adjacent good blocks, for
// data that a reader fetches two blocks at a time.
//
// "SWP: Special Range Start Block" .. "SWP: Special Range End Block" (logical
// blocks, defaults 509 .. 3708, an even count) is paired only inside a
// partition that contains it whole; every other block skips bad blocks one
// at a time as in the plain scheme.
#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpPartitionScheme.h"

class BBMgr_SkipMPF_V21 : public SmpPartitionScheme<28> {
public:
    BBMgr_SkipMPF_V21(BBMGR_CTOR_PARAMS);
    ~BBMgr_SkipMPF_V21() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF_V21)

    // Raises 553 for a special range of an odd number of blocks, before any
    // partition option is read.
    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

private:
    static constexpr u32 kDefaultRangeStart = 509;
    static constexpr u32 kDefaultRangeEnd = 3708;

    const SmpSkipMap::PairRange* PairsIn(u32 i) const override;

    u32 m_range_start;
    u32 m_range_end;
    SmpSkipMap::PairRange m_pairs;
};

BBMGR_REGISTER_SCHEME(0xD7, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21",
                      &BBMgr_SkipMPF_V21::Construct)

BBMgr_SkipMPF_V21::BBMgr_SkipMPF_V21(BBMGR_CTOR_PARAMS)
    : SmpPartitionScheme<28>(BBMGR_CTOR_ARGS),
      m_range_start(kDefaultRangeStart),
      m_range_end(kDefaultRangeEnd),
      m_pairs{kDefaultRangeStart, kDefaultRangeEnd} {}

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }

void BBMgr_SkipMPF_V21::Initialize() {
    BadBlockMgr::Initialize();
    // Every Initialize starts from the defaults: an option taken away between
    // two jobs must not leave the last job's range.
    m_range_start = kDefaultRangeStart;
    m_range_end = kDefaultRangeEnd;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("SWP: Special Range Start Block", &m_range_start);
        m_flashapi_p->SpecialFeatureGet("SWP: Special Range End Block", &m_range_end);
    }
    m_pairs = SmpSkipMap::PairRange{m_range_start, m_range_end};
    if (((u64(m_range_end) - m_range_start + 1) & 1u) != 0) {
        BBMGR_RAISE(ERR_GENERAL, "The special Range must have even number of blocks!");
        return;
    }
    InitializePlainLayout();
}

const SmpSkipMap::PairRange* BBMgr_SkipMPF_V21::PairsIn(u32 i) const {
    const bool whole = i < Count() && m_part_start[i] <= m_range_start && m_range_end <= m_part_end[i] &&
                       m_range_start <= m_range_end;
    return whole ? &m_pairs : nullptr;
}
