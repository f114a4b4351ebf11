// A test-only scheme: BBMgr_Skip that records the engine's calls of the
// bad-block hand-over and answers the questions a test sets in spy::Cfg()
// (new bad blocks, a special mark table, the blank-check filter, the erase
// style, the mark style, the program range).
//
// The include registers the scheme under kSpyId, selected with "Bad block
// handling type"; further sources of the same test program define
// SPY_SCHEME_NO_REGISTER before the include. Each test runs in its own
// process, so the settings start clean.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BadBlockMgr.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace spy {

constexpr u32 kSpyId = 0x7E5;

struct Config {
    u32 progBlocks = 0;  // 0: BBMgr_Skip's count
    int markBadResult = 2;
    std::vector<u32> newBad[4];
    int markPages = 1;
    std::vector<u16> table;  // special mark table; empty = none
    bool nullTable = false;  // HasSpecialBBmark true, GetSpecialBBmark null
    bool disturbBlankCheck = false;
    u8 blankDataDuts = 0xF;  // DUTs that get page data when disturbing
    bool needBBMErase = false;
    bool identity = false;   // phys = blk on every socket
    int queryStyle = 0;
    std::vector<u32> beyondChip;  // logical blocks translated to block 5000
    // Table style: the pages to read; the spare byte 0 each DUT delivered
    // for them is recorded, and the info marks tableBlock bad on the DUTs
    // whose byte was not 0xFF in any page read.
    std::vector<std::pair<int, int>> tablePages;
    std::vector<std::vector<u16>> tableMarks;
    u32 tableBlock = 0;
};

inline Config& Cfg() {
    static Config c;
    return c;
}
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> c;
    return c;
}

class SpyScheme : public BBMgr_Skip {
public:
    SpyScheme(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}
    BBMGR_SCHEME_CONSTRUCT(SpyScheme)
    using BBMgr_Skip::BlockNumTranslate;

    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        if (Cfg().identity)
            for (int d = 0; d < 4; ++d) phys[d] = blk;
        else
            BBMgr_Skip::BlockNumTranslate(blk, phys);
        for (u32 b : Cfg().beyondChip)
            if (b == blk) phys[1] = 5000;
    }
    u32 NumBlocksProgGet() override { return Cfg().progBlocks ? Cfg().progBlocks : BBMgr_Skip::NumBlocksProgGet(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int GetBlocksToMarkBad(int* counts, u32** lists, u8* markPage, int* numPages) override {
        Calls().push_back("GetBlocksToMarkBad");
        for (int d = 0; d < 4; ++d) {
            counts[d] = static_cast<int>(Cfg().newBad[d].size());
            lists[d] = Cfg().newBad[d].empty() ? nullptr : Cfg().newBad[d].data();
        }
        markPage[m_mainarea_sz_bytes] = 0x00;
        *numPages = Cfg().markPages;
        return Cfg().markBadResult;
    }
    void CleanUpGetBlocksToMarkBad(int*, u32**) override { Calls().push_back("CleanUpGetBlocksToMarkBad"); }
    void NewDevicesNotify() override {
        Calls().push_back("NewDevicesNotify");
        BBMgr_Skip::NewDevicesNotify();
    }
    int ReportBadBlock(u16 dutMask, u32 blk) override {
        char line[48];
        std::snprintf(line, sizeof line, "ReportBadBlock 0x%X %u", dutMask, blk);
        Calls().push_back(line);
        return BBMgr_Skip::ReportBadBlock(dutMask, blk);
    }
    int ReportBackBadBlock(u8* info) override {
        Calls().push_back("ReportBackBadBlock");
        return BBMgr_Skip::ReportBackBadBlock(info);
    }
    void PostBadBlockInfo() override {
        Calls().push_back("PostBadBlockInfo");
        BBMgr_Skip::PostBadBlockInfo();
    }
    int BadBlocksReadNotify() override {
        Calls().push_back("BadBlocksReadNotify");
        return BBMgr_Skip::BadBlocksReadNotify();
    }

    bool HasSpecialBBmark() override { return Cfg().nullTable || !Cfg().table.empty(); }
    u16* GetSpecialBBmark() override { return Cfg().table.empty() ? nullptr : Cfg().table.data(); }
    bool BBMDisturbBlankCheck() override { return Cfg().disturbBlankCheck; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        if (!Cfg().disturbBlankCheck) {
            BBMgr_Skip::PageDataGet(blk, page, mode, data, window);
            return;
        }
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) data[d] = (Cfg().blankDataDuts >> d) & 1 ? window.beg_data_p : nullptr;
    }
    bool NeedBBMStyleErase() override { return Cfg().needBBMErase; }
    int BB_QueryStyle() override { return Cfg().queryStyle; }
    int BB_TableGetNumPages() override { return static_cast<int>(Cfg().tablePages.size()); }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        blk = Cfg().tablePages[static_cast<std::size_t>(i)].first;
        page = Cfg().tablePages[static_cast<std::size_t>(i)].second;
        return 0;
    }
    int BB_TableAnalyzeResult(int, u16** data) override {
        std::vector<u16> marks;
        for (int d = 0; d < 4; ++d) marks.push_back(data[d][m_mainarea_sz]);
        Cfg().tableMarks.push_back(marks);
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* info) override {
        if (Cfg().tableMarks.empty()) return false;
        for (const std::vector<u16>& m : Cfg().tableMarks)
            for (int d = 0; d < 4; ++d)
                if ((m[static_cast<std::size_t>(d)] & 0xFF) != 0xFF) info[Cfg().tableBlock] |= static_cast<u8>(1u << d);
        // Bits 4-7 are no socket's: the engine drops them.
        info[Cfg().tableBlock + 1] = 0xF0;
        return true;
    }
};

}  // namespace spy

#ifndef SPY_SCHEME_NO_REGISTER
BBMGR_REGISTER_SCHEME(spy::kSpyId, "Spy", "SpyScheme", &spy::SpyScheme::Construct)

namespace spy {
// Fresh settings and an empty record for every test, also when several
// tests share one process.
class ResetPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        Cfg() = Config();
        Calls().clear();
    }
};
inline const bool kResetInstalled =
    (::testing::UnitTest::GetInstance()->listeners().Append(new ResetPerTest), true);
}  // namespace spy
#endif
