// BBMgr_Skip_With_ReedSolomonECC: the skip layout with one more logical
// block in the program and read range than BBMgr_Skip; it writes nothing of
// its own.
#include <cstdio>

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;
    using BBMgr_Skip::BBMgr_Skip;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_With_ReedSolomonECC)

    // min(image, device - limit + 1): one block more than BBMgr_Skip, but
    // never a block the image does not have.
    u32 NumBlocksProgGet() override;
    // The base checks, then every socket whose good blocks cannot hold the
    // extra block is failed. Nonzero when no socket is left.
    int BadBlocksReadNotify() override;
    // 43. The skip translation from startBlk; 40 when the block lies beyond
    // the chip on an active socket (a socket failed for its bad blocks has
    // no room for the extra block and is not programmed).
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;
};

BBMGR_REGISTER_SCHEME(0xF2, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC",
                      &BBMgr_Skip_With_ReedSolomonECC::Construct)

u32 BBMgr_Skip_With_ReedSolomonECC::NumBlocksProgGet() {
    const u32 room = m_dev_blocks >= m_blk_bad_max ? m_dev_blocks - m_blk_bad_max + 1 : 0;
    return m_image_blocks < room ? m_image_blocks : room;
}

void BBMgr_Skip_With_ReedSolomonECC::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    BlockNumTranslate_Skip(blk, phys, startBlk);
}

int BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    int answer = BadBlockMgr::BadBlocksReadNotify();
    const u32 n = NumBlocksProgGet();
    if (n == 0 || answer != 0) return answer;
    // With as many bad blocks as the limit the extra block lands beyond the
    // chip: the socket cannot take the image.
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1u) || SkipTranslate(d, n - 1, 0) < m_dev_blocks) continue;
        char msg[100];
        std::snprintf(msg, sizeof msg, "No good block left for logical block %u on Skt%u", n - 1,
                      SocketNumChange(d + 1));
        if (!FailSocket(d, msg)) answer = 1;
    }
    return answer;
}
