// BBMgrKOV_No_Map: the KOV boot-area layout; a socket with more listed bad
// blocks than the reserve pool holds fails.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_KOV_No_Map_Family.h"

class BBMgrKOV_No_Map : public BBMgr_KOV_No_Map_Family {
public:
    using BBMgr_KOV_No_Map_Family::BBMgr_KOV_No_Map_Family;
    ~BBMgrKOV_No_Map() override { dbgprintf("BBMgrKOV_No_Map: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgrKOV_No_Map)

protected:
    // Every listed block counts, inside the boot area or not.
    bool TooManyBad(u32 d, u32 count, char* msg, std::size_t len) override {
        if (count <= m_reserve_blocks) return false;
        std::snprintf(msg, len, "Too many bad blocks in SKT%u (%u bad blks)", SocketNumChange(d + 1), count);
        return true;
    }
};

BBMGR_REGISTER_SCHEME(0x7F, "KOV No Map style", "BBMgr_KOV_No_Map", &BBMgrKOV_No_Map::Construct)
