// BBMgr_GBBM2: the Samsung XSR layout with GBBM 2 bad-block management, and
// the base of the other GBBM schemes of this folder (both unlocked control
// blocks, GBBM v2.2 for TQX images, ILVO).
//
//   logical   0 .. N-1           image block b on chip block UBA start + b,
//                                a listed one replaced from the RBA
//             N, N+1, ..         the control blocks of each socket, in the
//                                order ControlBlock(k, d) gives them
//
// N = image blocks - RBA blocks - UBA start. The control pages are built per
// socket after every bad-block scan (PCBBufferGenerate) into page buffers
// the scheme owns; XsrPcbPage.h pictures them. On a 16-bit bus whose image
// stores its words low byte first (job parameter 8 = 0) every page buffer is
// stored with the two bytes of each word swapped.
#pragma once

#include "BadBlockMgr.h"
#include "schemes/fs/shared/XsrPcbPage.h"
#include "schemes/fs/shared/XsrScheme.h"

class BBMgr_GBBM2 : public XsrScheme {
public:
    BBMgr_GBBM2(BBMGR_CTOR_PARAMS);
    ~BBMgr_GBBM2() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GBBM2)

    void Initialize() override;
    // Image block b on UBA start + b (or the socket's replacement).
    // Read and the stand-alone verify stop before the control blocks.
    u32 NumBlocksReadGet() override { return m_image_blk_num; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    int PCBBufferGenerate() override;
    // Control and replacement blocks of every socket; nonzero when a socket
    // failure left no socket. Raises "RBA table overflow".
    virtual int CalculateReplacementBlks();

    static const char* const m_OS_startblk_str;
    static const char* const m_OS_numblks_str;

protected:
    // For the derived schemes: their destructor line and number of control
    // blocks.
    BBMgr_GBBM2(BBMGR_CTOR_PARAMS, const char* dtorLine, u32 controlBlocks);

    u32 ControlBlock(u32 k, u32 d) const override;
    // Read after the areas' lines are posted: the options a variant adds.
    virtual void SchemeOptionsRead() {}
    // The spare of a 512-word page on a 16-bit bus (GBBM 2 leaves it 0xFF).
    virtual void WordBusSmallSpare(u8* page, u32 index) {
        (void)page;
        (void)index;
    }
    // Gets the page buffers of every socket (0xFF); raises when the host has
    // no memory.
    virtual void PageBuffersGet();

    // Control and replacement blocks of every socket with that many bottom
    // and top control blocks, handed to StoreControlBlocks; nonzero when a
    // socket failure left no socket.
    int AssignControlBlocks(u32 bottoms, u32 tops);
    virtual void StoreControlBlocks(u32 d, const u32* bottom, const u32* top);

    // Selects the control blocks (logical N onwards) in both lists and
    // applies the selection.
    virtual void SelectControlBlocks();

    // The option reads and checks of Initialize: the unlocked start and the
    // RBA size with the bad-block limit; the RBA and UBA starts with their
    // lines; the seven area checks and N.
    void ReadLimitOptions();
    void ReadAreaOptions();
    void CheckAreas();
    // Raises for page sizes the layout has no spare area for; false then.
    bool PageSizeSupported();
    // Whether the scheme has control pages of 2,048 words (GBBM 2 has none).
    virtual bool LargePagesServed() const { return false; }

    // Entries of DUT d's list, bounded by the allocation.
    // Fails DUT d with line; false when no socket is left.
    bool FailDut(u32 d, const char* line) { return FailSocket(d, line); }
    // Fills the n page buffers with 0xFF; false when one is missing.
    bool PagesCleared(u8* const* pages, u32 n);
    // False, with the socket failed ("Map table is too small") and result
    // set to 1 when no socket is left, for more than limit listed blocks.
    bool MapFits(u32 d, u32 cnt, u32 limit, int& result);
    // Whether the page buffers are stored with their word bytes swapped.
    bool Swapped() const;
    void SwapPage(u8* page);
    // Spare areas by index: 0 ULOCKPCH, 1 XSRPARTI, 2 LOCKPCHD, 3 unlocked
    // map, 4 locked map, 5 second ULOCKPCH, 6 OKRU.
    void SetSpareAreaValues(u8* page, u8* spare, u8 index);
    void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index);
    // The spare of page buffer `index` by the page geometry; raises for
    // the geometries the layout does not have.
    void SpareBySize(u8* page, u8 index);
    u8* SpareOf(u8* page) const { return page + m_page_size * m_dev_word_size; }
    u32 MainBytes() const { return m_page_size * m_dev_word_size; }
    // Raises ERR_BLOCK_RANGE for a page or block past the layout.
    bool PageInRange(u32 blk, u32 page);
    void GangBlank(DATA_MODE_E& mode, u8* data[4]);
    void PerDut(DATA_MODE_E& mode, u8* data[4], u8* const* pages);
    // A blank sector opened by the map's magic, as the map page stores it.
    void PutEmptyMapSector(u8* out, u32 j, const u8* map);
    // Page 1 of a large-page map block into out: S = M M E E, C = M x 4.
    void PutMapPage(u8* out, const u8* map);

    u32 m_first_LPCB_blk[MAX_SOCKET_NUM];
    u32 m_first_UPCB_blk[MAX_SOCKET_NUM];
    u32 m_second_UPCB_blk[MAX_SOCKET_NUM];
    u32 m_pcb_page_bytes;
    u8* m_ulockpch_page[MAX_SOCKET_NUM];
    u8* m_lockpchd_page[MAX_SOCKET_NUM];
    u8* m_unlocked_map_page[MAX_SOCKET_NUM];
    u8* m_locked_map_page[MAX_SOCKET_NUM];
    u8* m_blank_page;
    u8* m_out_page[MAX_SOCKET_NUM];
    const char* m_unlocked_start_str;

private:
    const char* m_dtor_line;
    u8 m_special_pages;  // page indices SetSpareAreaValuesLargeDW takes
};
