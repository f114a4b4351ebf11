#include "schemes/mpf/BBMgr_GenericMPF.h"

#include <cstdio>

#include "kernel/ose.h"
#include "schemes/skip/shared/HostBuffer.h"
#include "schemes/skip/shared/SpecialMarkTableBuilder.h"

BBMGR_REGISTER_SCHEME(0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", &BBMgr_GenericMPF::Construct)

namespace {

#define QMP_NAMES(field)                                                                               \
    {                                                                                                  \
        "QMP Partition 1 " field, "QMP Partition 2 " field, "QMP Partition 3 " field,                  \
            "QMP Partition 4 " field, "QMP Partition 5 " field, "QMP Partition 6 " field,              \
            "QMP Partition 7 " field, "QMP Partition 8 " field, "QMP Partition 9 " field,              \
            "QMP Partition 10 " field, "QMP Partition 11 " field, "QMP Partition 12 " field,           \
            "QMP Partition 13 " field, "QMP Partition 14 " field, "QMP Partition 15 " field,           \
            "QMP Partition 16 " field                                                                  \
    }
const char* const kStartNames[BBMgr_GenericMPF::kParts] = QMP_NAMES("Start");
const char* const kEndNames[BBMgr_GenericMPF::kParts] = QMP_NAMES("End");
const char* const kLengthNames[BBMgr_GenericMPF::kParts] = QMP_NAMES("Length");
#undef QMP_NAMES

constexpr u32 kNotMapped = 0xFFFFFFFFu;
constexpr u32 kMarkEntries = 9;

}  // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_cnt{},
      m_special_mark_p(nullptr),
      m_skip_map_p{nullptr, nullptr, nullptr, nullptr},
      m_length_names{},
      m_start_names{},
      m_end_names{} {}

BBMgr_GenericMPF::~BBMgr_GenericMPF() {
    dbgprintf("BBMgr_GenericMPF: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_skip_map_p);
    SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    for (u32 i = 0; i < kParts; ++i) {
        m_start_names[i] = kStartNames[i];
        m_end_names[i] = kEndNames[i];
        m_length_names[i] = kLengthNames[i];
    }
    for (u32 i = 0; i < kParts; ++i) {
        SFValueGetPrivate(m_start_names[i], &m_part_start[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_end_names[i], &m_part_end[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_length_names[i], &m_part_length[i], static_cast<u16>(__LINE__), __FILE__);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] > m_dev_blocks && m_part_end[i] != 0xFFFFFFFFu) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
    }

    if (m_flashapi_p) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    for (u32 i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 start = m_part_start[i];
        if (static_cast<s32>(start) < 0 || start > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Start Address is invalid value.");
            return;
        }
        // Summed wide: a Length that wraps Start + Length round to a small
        // number would otherwise select from Start to the end of the u32 range.
        const u64 dataEnd = u64(start) + m_part_length[i];
        if (static_cast<s32>(start + m_part_length[i]) < 0 || dataEnd > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
        if (m_flashapi_p) {
            for (u32 b = start; b < dataEnd; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
        }
    }
    // The simulated host needs no update call, but a real one may not apply
    // the selection without it.
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();

    // Without its maps the scheme would translate to nowhere on every socket.
    if (!HostBuffersGet(m_flashapi_p, m_skip_map_p, m_dev_blocks * 4u, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No enough memory for the partition block maps");
        return;
    }

    if (m_special_mark_p) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    using B = SpecialMarkTableBuilder;
    u16* t = B::Allocate(m_flashapi_p, kMarkEntries);
    if (!t) return;  // the engine then uses its own mark check (as without the table)
    const u16 code = m_dev_word_size == 1 ? B::kLowByte : B::kWholeWord;
    B::Set(t, kMarkEntries, 0, code);
    B::Set(t, kMarkEntries, 5, code);
    // Entries 7 and 8 are never reached: the end code moves up to entry 6.
    B::Set(t, kMarkEntries, 6, B::kEnd);
    m_special_mark_p = t;
}

void BBMgr_GenericMPF::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = m_skip_map_p[d] && blk < m_dev_blocks ? m_skip_map_p[d][blk] : kNotMapped;
    }
}

int BBMgr_GenericMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_GenericMPF::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_skip_map_p[d];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kNotMapped;
        for (u32& c : m_part_bad_cnt[d]) c = 0;
        const BadBlkTable* list = m_bad_blk_table[d];
        const u32 listed = m_bad_blk_cnt[d] < m_bad_blk_alloc ? m_bad_blk_cnt[d] : m_bad_blk_alloc;

        for (u32 j = 0; j < kParts; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const u32 start = m_part_start[j];
            const u32 end = m_part_end[j];
            for (u32 k = 0; k < listed; ++k) {
                if (list[k].bad_blk >= start && list[k].bad_blk <= end) ++m_part_bad_cnt[d][j];
            }
            if (m_part_bad_cnt[d][j] > m_part_size[j] - m_part_length[j]) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(j),
                              static_cast<int>(SocketNumChange(d + 1)));
                FailSocket(d, msg);
            }
            if (end >= m_dev_blocks) {
                ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: endPart<m_dev_blocks");
                return;
            }
            if (static_cast<s32>(start) < 0) {
                ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: logBlock>=0");
                return;
            }
            u32 k = 0;
            while (k < listed && list[k].bad_blk < start) ++k;
            u32 p = start;
            for (u32 L = start; L <= end; ++L) {
                while (k < listed && list[k].bad_blk == p) {
                    ++p;
                    ++k;
                }
                map[L] = p++;
            }
        }
    }
}
