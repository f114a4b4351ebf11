/*
 * Sets up a bad-block relocation table from the job's options and fills the spare bytes of its
 * page. Initialize checks the reserved count before it allocates tables. Variants override
 * TableSpareCode, choosing between SixByteCode and InternalEccRoom, which both cover the sectors
 * CodedSectors allows.
 */
#include "schemes/reloc/BBMgr_Monahans.h"

#include "ecc/ECC_Monahans_6BYTE.h"
#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x6C, "Monahans BBM", "BBMgr_Monahans", &BBMgr_Monahans::Construct)

BBMgr_Monahans::BBMgr_Monahans(BBMGR_CTOR_PARAMS, const char* className)
    : NrTableScheme(BBMGR_CTOR_ARGS, className), m_force_ff(false) {}

void BBMgr_Monahans::Initialize() {
    InitializeLine();
    BadBlockMgr::Initialize();
    ReadCodeOptions();
    RequireLargePage();

    m_reserved_blks = 16;
    if (!OptionGet("MON: Number of Reserved blocks", m_reserved_blks)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'MON: Number of Reserved blocks'");
        return;
    }
    if (m_reserved_blks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "the value of 'MON: Number of Reserved blocks' is over range!");
        return;
    }
    // A table that exactly fills the main area is refused too.
    if (NrTablePage::RegionBytes(m_reserved_blks) >= u64(m_page_size) * m_dev_word_size) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough space for the BB table\n");
        return;
    }
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blks));

    u32 value = 0;
    m_update_ecc = false;
    if (OptionGet(m_spec_func_spare_area_type, value) && value != 0) {
        m_update_ecc = true;
        dbgprintf("Need to Update ECC field\n");
    }
    value = 0;
    m_force_ff = OptionGet("MON: Force filling FF to reserved bad block tables", value) && value == 1;
    m_next_reserved_blk = m_dev_blocks;
    OptionGet("MON: Next Block of Reserved Area", m_next_reserved_blk);

    DeselectReserved();
    AllocateTables();
}

// With 64 pages per block this holds for pages 40 to 62, not 63. Adding in 64 bits avoids the wrap
// that P - 24 would give on small blocks.
bool BBMgr_Monahans::LeftErased(u32 page) const {
    return m_force_ff && u64(page) + 24 >= m_pages_per_blk && u64(page) + 2 <= m_pages_per_blk;
}

// Four is the cap because 40 + 6 * 4 = 64 ends the spare area exactly.
u32 BBMgr_Monahans::CodedSectors() const {
    const u32 s = m_page_size * m_dev_word_size / 512;
    return s < 4 ? s : 4;
}

void BBMgr_Monahans::TableSpareCode(u8* page) { SixByteCode(page); }

void BBMgr_Monahans::SixByteCode(u8* page) const {
    const u32 m = m_page_size * m_dev_word_size;
    for (u32 s = 0; s < CodedSectors(); ++s) {
        u8 e[6];
        ECC_Monahans_6BYTE(page + 512 * s, e, static_cast<u8>(m_dev_word_size));
        u8* at = page + m + 40 + 6 * s;
        // k ^ 1 reads e in the order 1, 0, 3, 2, 5, 4.
        for (u32 k = 0; k < 6; ++k) at[k] = m_dev_word_size == 2 ? e[k ^ 1] : e[k];
    }
}

void BBMgr_Monahans::InternalEccRoom(u8* page) const {
    const u32 m = m_page_size * m_dev_word_size;
    for (u32 s = 0; s < CodedSectors(); ++s) {
        // Sector 3 clears spare bytes 56 to 63.
        for (u32 k = 8; k < 16; ++k) page[m + 16 * s + k] = 0xFF;
    }
}
