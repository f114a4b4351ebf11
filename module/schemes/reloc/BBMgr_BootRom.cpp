// BBMgr_BootRom: the relocation table for targets that boot from the chip
// through the boot ROM: the NrTablePage in the last page of block 0 always
// carries the boot ROM's BCH code at spare bytes 32..61, and the reserved
// area is the RBA of the options, its replacements counted down from its
// end (the default) or up from its start.
//
// Options: "RBA area: Number of blocks" (R, required), "Reserved block
// direction" (1 downward, any other value upward), "RBA area: Start block"
// (S; E = S + R when that lies inside the chip). The top R blocks of the
// chip leave the selection wherever S puts the area.
#include "kernel/ose.h"
#include "schemes/reloc/shared/NrTableScheme.h"

class BBMgr_BootRom : public NrTableScheme {
public:
    BBMgr_BootRom(BBMGR_CTOR_PARAMS);

    BBMGR_SCHEME_CONSTRUCT(BBMgr_BootRom)

    // Base Initialize, then the options above; 553 for a spare area other
    // than 64 bytes, R absent or above the device, a table that would run
    // into the BCH parity, or no host memory.
    void Initialize() override;

protected:
    NrTablePage::Area TableArea() const override {
        return NrTablePage::Area{m_next_reserved_blk, m_reserved_blks, m_rba_start, m_dir_down};
    }
    void TableSpareCode(u8* page) override { BootRomCode(page); }
    // The boot ROM cannot read a table of another bus word: 553.
    void TableNotWritten() override { BBMGR_RAISE(ERR_GENERAL, "Not Supportted A\n"); }

private:
    u32 m_rba_start;
    bool m_dir_down;
};

BBMGR_REGISTER_SCHEME(0xE1, "Boot Rom", "BBMgr_BootRom", &BBMgr_BootRom::Construct)

BBMgr_BootRom::BBMgr_BootRom(BBMGR_CTOR_PARAMS)
    : NrTableScheme(BBMGR_CTOR_ARGS, "BBMgr_BootRom"), m_rba_start(0), m_dir_down(true) {
    m_reserved_blks = static_cast<u32>(u64(m_dev_blocks) * 2 / 100);
    m_rba_start = m_dev_blocks - m_reserved_blks;
    m_update_ecc = true;
}

void BBMgr_BootRom::Initialize() {
    InitializeLine();
    BadBlockMgr::Initialize();
    RequireLargePage();

    if (!OptionGet(m_spec_func_RBA_size, m_reserved_blks)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'RBA area: Number of blocks'");
        return;
    }
    if (m_reserved_blks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "the value of 'RBA area: Number of blocks' is over range!");
        return;
    }
    // The parity is written after the table: a table reaching spare byte 32
    // would lose its tail to it.
    if (NrTablePage::RegionBytes(m_reserved_blks) > u64(m_page_size) * m_dev_word_size + 32) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough space for the BB table\n");
        return;
    }
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blks));

    u32 value = 1;
    m_dir_down = !OptionGet("Reserved block direction", value) || value == 1;
    m_rba_start = m_dev_blocks - m_reserved_blks;
    m_next_reserved_blk = m_dev_blocks;
    if (OptionGet(m_spec_func_RBA_start, m_rba_start) && u64(m_rba_start) + m_reserved_blks < m_dev_blocks) {
        m_next_reserved_blk = m_rba_start + m_reserved_blks;
    }

    DeselectReserved();
    AllocateTables();
}
