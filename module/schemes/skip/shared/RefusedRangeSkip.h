// RefusedRangeSkip: the skip layout of large-page schemes that refuse a
// block range which must be good on every chip (BBMgr_Skip_Marisko with the
// fixed blocks 0 to 9, BBMgr_Skip_RGB with the range from two options).
//
// A bad block found inside the range fails that socket at once, while the
// scan is still reporting, and is not listed; blocks outside it are listed
// as the base class lists them. The mark table they build (m_spare_sz
// entries, end code last) is only handed out: HasSpecialBBmark answers
// false, so the engine reads the marks in its own way.
#pragma once

#include "BadBlockMgr.h"

class RefusedRangeSkip : public BadBlockMgr {
public:
    // Base Initialize, the large-page check (553), the range, then the table.
    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    u32 NumBlocksProgGet() override { return SkipRoom(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Fails the DUTs of dutMask on which blk lies in the refused range and
    // lists it on the others. Answers 1 when a fail report said that no
    // socket is left, else 0; raises 32 before Initialize.
    int ReportBadBlock(u16 dutMask, u32 blk) override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }
    // 43. The skip translation of BBMgr_Skip: 40 beyond the chip on any DUT.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
        if (!SkipEveryDut(blk, phys, startBlk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }

protected:
    // className names the scheme in its debug lines.
    RefusedRangeSkip(BBMGR_CTOR_PARAMS, const char* className);
    ~RefusedRangeSkip() override;

    // Sets m_refused_start and m_refused_count.
    virtual void RefusedRangeSet() = 0;
    // The codes of an 8-bit bus (the table has m_spare_sz entries, 64).
    virtual void NarrowMarksSet(u16* table) = 0;
    // Gives the table back to the host.
    void TableRelease();

    u32 m_refused_start;
    u32 m_refused_count;
    u16* m_special_mark_p;

private:
    const char* m_class_name;
};
