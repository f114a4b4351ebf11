// BBMgr_FennickMPF_V2: the Fennick layout where partitions 5 and up may end
// their data inside their last data block. "QMP Partition N validpagecnt"
// counts the data pages of partition N over its data blocks; the pages of
// the last data block after that count are not programmed on any socket.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/shared/FennickMpfLayout.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_FennickMPF_V2 : public FennickMpfLayout {
public:
    BBMgr_FennickMPF_V2(BBMGR_CTOR_PARAMS) : FennickMpfLayout(BBMGR_CTOR_ARGS), m_part_valid_pages{}, m_used_parts(0) {}
    ~BBMgr_FennickMPF_V2() override { dbgprintf("BBMgr_FennickMPF_V2: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_FennickMPF_V2)

    // Null on every socket for the pages after the valid-page count in the
    // last data block of partitions 5 and up; otherwise the image's page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // A read gets every page, as programmed or not, but for a block the
    // socket being read has no block for: that reads as erased.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override {
        BadBlockMgr::PageDataGetRead(blk, page, data, window);
        UnmappedBlocks::ReadErased(m_skip_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
    }

protected:
    // The used partitions up to the first unused one, and the valid-page
    // counts of those from partition 5 on (each required).
    void ReadMemberOptions() override;

private:
    static constexpr u32 kFirstCounted = 5;

    u32 m_part_valid_pages[kPartitions];
    u32 m_used_parts;
};

BBMGR_REGISTER_SCHEME(0xDD, "Fennick Multiple Partition V2 style", "BBMgr_FennickMPF_V2",
                      &BBMgr_FennickMPF_V2::Construct)

void BBMgr_FennickMPF_V2::ReadMemberOptions() {
    m_used_parts = 0;
    while (m_used_parts < kPartitions && IsPartitionUsed(m_used_parts)) ++m_used_parts;
    for (u32 n = kFirstCounted; n <= m_used_parts; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", n);
        SFValueGetPrivate(name, &m_part_valid_pages[n - 1], static_cast<u16>(__LINE__), __FILE__);
    }
}

void BBMgr_FennickMPF_V2::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_GANG;
    for (u32 n = kFirstCounted; n <= m_used_parts; ++n) {
        const u32 i = n - 1;
        // A partition without data has no last data block; Start - 1 would
        // name the previous partition's block.
        if (m_part_length[i] == 0 || blk != m_part_start[i] + m_part_length[i] - 1) continue;
        // A count below the earlier blocks' pages wraps to a large value, so
        // the block is programmed in full.
        const u32 lastValid = m_part_valid_pages[i] - (m_part_length[i] - 1) * m_pages_per_blk;
        if (lastValid < page && page < m_pages_per_blk) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}
