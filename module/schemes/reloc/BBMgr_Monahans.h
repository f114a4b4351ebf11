// BBMgr_Monahans: the relocation-table scheme of the Monahans targets, and
// the base of its variants, which differ only in the spare-area code of the
// table page and in their on-chip-ECC answer.
//
// Options: "MON: Number of Reserved blocks" (R, required), "Spare area"
// (nonzero: code the table page), "MON: Force filling FF to reserved bad
// block tables" (1: pages P - 24 .. P - 2 of block 0 stay erased), "MON:
// Next Block of Reserved Area" (E, default the device's block count).
#pragma once

#include "schemes/reloc/shared/NrTableScheme.h"

class BBMgr_Monahans : public NrTableScheme {
public:
    BBMgr_Monahans(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, "BBMgr_Monahans") {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans)

    // Base Initialize, the variant's own options, then the options above;
    // 553 for a spare area other than 64 bytes, R absent or above the
    // device, a table that does not fit the main area, or no host memory.
    void Initialize() override;

protected:
    BBMgr_Monahans(BBMGR_CTOR_PARAMS, const char* className);

    // Options of a variant, read right after the base Initialize.
    virtual void ReadCodeOptions() {}
    // The six-byte Hamming code of each sector.
    void TableSpareCode(u8* page) override;
    bool LeftErased(u32 page) const override;

    // Sectors of the main area whose code the 64-byte spare area holds.
    u32 CodedSectors() const;
    // The controller's six-byte code of sector m at spare bytes 40 + 6m ..
    // 45 + 6m (pairs exchanged on a 16-bit bus).
    void SixByteCode(u8* page) const;
    // Spare bytes 16m + 8 .. 16m + 15 erased, where a chip's internal ECC
    // writes its own code.
    void InternalEccRoom(u8* page) const;

    bool m_force_ff;
};
