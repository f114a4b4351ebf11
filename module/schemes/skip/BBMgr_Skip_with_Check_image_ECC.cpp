// BBMgr_Skip_with_Check_image_ECC: logical block 0 stays on physical block 0
// of every chip, bad or not (the image's own code covers it); every other
// block skips the bad ones, a bad block 0 included. It replaces the base
// checks after the scan with its own two: too many bad blocks, and a bad
// block other than 0 in the required good area. Erase goes block by block
// through the translation.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_with_Check_image_ECC() override { dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_with_Check_image_ECC)

    using BBMgr_Skip::BlockNumTranslate;
    // Answers nonzero when a fail report said that no socket is left.
    int BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    // 43. Block 0 on physical block 0 everywhere; the others by the skip rule
    // (40 beyond the chip on any DUT).
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;
};

BBMGR_REGISTER_SCHEME(0xFE, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC",
                      &BBMgr_Skip_with_Check_image_ECC::Construct)

void BBMgr_Skip_with_Check_image_ECC::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (blk == 0) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(blk, phys, startBlk);
}

int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 s = SocketNumChange(d + 1);
        char msg[100];
        bool fail = false;
        if (m_bad_blk_cnt[d] > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%u, need:%u blocks", s, m_bad_blk_cnt[d] + 1);
            m_bad_blk_cnt[d] = m_blk_bad_max;
            fail = true;
        } else {
            const u32 cnt = ListedCount(d);
            for (u32 i = 0; i < cnt && !fail; ++i) {
                const u32 b = m_bad_blk_table[d][i].bad_blk;
                fail = b != 0 && b >= m_needed_good_blk_start &&
                       u64(b) < u64(m_needed_good_blk_start) + m_needed_good_blk_size;
            }
            if (fail) std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%u", s);
        }
        if (fail && !FailSocket(d, msg)) result = 1;
    }
    return result;
}
