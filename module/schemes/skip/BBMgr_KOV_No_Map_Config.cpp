// BBMgrKOV_No_Map_Config: the KOV boot-area layout in which only the bad
// blocks inside the boot area count, against an allowance the job may set.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_KOV_No_Map_Family.h"

class BBMgrKOV_No_Map_Config : public BBMgr_KOV_No_Map_Family {
public:
    BBMgrKOV_No_Map_Config(BBMGR_CTOR_PARAMS)
        : BBMgr_KOV_No_Map_Family(BBMGR_CTOR_ARGS), m_allowed_bad(m_reserve_blocks) {}
    ~BBMgrKOV_No_Map_Config() override { dbgprintf("BBMgrKOV_No_Map_Config: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgrKOV_No_Map_Config)

protected:
    void ReadOptions() override {
        if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("# of Allowable Bad Blocks in Boot Area", &m_allowed_bad);
    }
    bool TooManyBad(u32 d, u32 count, char* msg, std::size_t len) override {
        u32 inArea = 0;
        for (u32 i = 0; i < count; ++i) inArea += m_bad_blk_table[d][i].bad_blk < m_area_blocks ? 1 : 0;
        if (inArea <= m_allowed_bad) return false;
        std::snprintf(msg, len, "Too many bad blocks in Boot Storage Area of SKT%u (%u bad blks)",
                      SocketNumChange(d + 1), inArea);
        return true;
    }

private:
    // Bad blocks allowed inside the boot area; the pool's size unless the
    // job says otherwise.
    u32 m_allowed_bad;
};

BBMGR_REGISTER_SCHEME(0xA9, "KOV No Map Config style", "BBMgr_KOV_No_Map_Config",
                      &BBMgrKOV_No_Map_Config::Construct)
