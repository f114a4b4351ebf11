// BBMgr_ZOR_VK9L3C: the plain skip layout of the ZOR file system on the
// VK9L3C, whose blocks 0 (MBBS) and 1 (IFBS) stay where the file system
// expects them: a socket with either bad is failed.
//
// Its mark table (host memory, 9 u16 codes, one per spare bus word; the
// list ends at entry 6, so entries 7 and 8 are never read):
//
//   entry   0   1   2..4   5   6    7   8
//   code    3   3   0      3   15   0   15
//
// Nothing is written on the chip beyond the image's own pages.
#include <cstdio>
#include <initializer_list>

#include "kernel/ose.h"
#include "schemes/skip/shared/GangSkipLayout.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_ZOR_VK9L3C : public GangSkipLayout {
public:
    BBMgr_ZOR_VK9L3C(BBMGR_CTOR_PARAMS) : GangSkipLayout(BBMGR_CTOR_ARGS), m_special_mark_p(nullptr) {}
    ~BBMgr_ZOR_VK9L3C() override {
        SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
        dbgprintf("BBMgr_ZOR_VK9L3C:\tdtor\n");
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_ZOR_VK9L3C)

    // Base Initialize, then the table (8- or 16-bit bus, 553 otherwise).
    void Initialize() override;
    // The base checks, then every socket whose block 0 or 1 is bad fails.
    // Answers nonzero when a fail report said that no socket is left.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

private:
    static constexpr u32 kEntries = 9;
    static constexpr u32 kEndEntry = 6;
    u16* m_special_mark_p;
};

BBMGR_REGISTER_SCHEME(0x92, "ZOR File System for VK9L3C", "BBMgr_ZOR_VK9L3C", &BBMgr_ZOR_VK9L3C::Construct)

void BBMgr_ZOR_VK9L3C::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_mark_p) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device\tdata width specified niether 16\tnor\t8!?");
        return;
    }
    using B = SpecialMarkTableBuilder;
    u16* t = B::Allocate(m_flashapi_p, kEntries);
    if (!t) return;
    for (u32 i : {0u, 1u, 5u}) B::Set(t, kEntries, i, B::kLowByte);
    B::Set(t, kEntries, kEndEntry, B::kEnd);
    m_special_mark_p = t;
}

int BBMgr_ZOR_VK9L3C::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    int result = 0;
    for (u32 d = 0; m_flashapi_p && d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = ListedCount(d);
        for (u32 i = 0; i < cnt; ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            if (b > 1) continue;
            char msg[48];
            std::snprintf(msg, sizeof msg, b == 0 ? "\tMBBS block of DUT%u\tis bad\n" : "\tIFBS block of DUT%u\tis bad\n",
                          d + 1);
            m_flashapi_p->EventLogPost(msg);
            if (m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0, 0) == 0)
                result = 1;
        }
    }
    return result;
}
