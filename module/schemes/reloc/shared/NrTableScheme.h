// NrTableScheme: what the relocation-table schemes share (the Monahans
// family and the boot-ROM scheme). Logical blocks keep their numbers except
// the listed bad blocks of a socket, which go to their replacements in a
// reserved area; the last page of block 0 carries each socket's NrTablePage
// with the scheme's spare-area code; the top R blocks of the chip leave the
// user's selection.
//
// A derived scheme reads its options in Initialize (then calls
// DeselectReserved and AllocateTables), answers TableArea, and codes the
// table page in TableSpareCode.
#pragma once

#include "BadBlockMgr.h"
#include "schemes/reloc/shared/NrTablePage.h"

class NrTableScheme : public BadBlockMgr {
public:
    // className names the scheme in its debug lines ("<name>: dtor").
    NrTableScheme(BBMGR_CTOR_PARAMS, const char* className);
    // Frees the per-socket arrays, then "<className>: dtor".
    ~NrTableScheme() override;

    // Slot 43 with startBlk 0.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // min(image blocks, device blocks - R).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // 40 (no message) outside NumBlocksProgGet or the block. Block 0's last
    // page: each socket's table merged with the image's page and coded
    // (when m_update_ecc); pages LeftErased answers for: null on every
    // socket; any other page the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks (a nonzero answer comes back at once), then per
    // socket: more listed bad blocks than R fails it ("Found too many bad
    // blocks"); so does a replacement past the chip or on a block the job
    // programs from the image (ReservedReplacement.h); else its table page.
    // Nonzero when a fail report left no socket.
    int BadBlocksReadNotify() override;

    // 43. phys[d] = the replacement of blk when DUT index d lists it (its
    // first entry), else blk. 40 (no message) when the block of a socket
    // still in the job lies at or past the chip's end. startBlk is not used.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk);

protected:
    // E, R, S and the direction of the replacements.
    virtual NrTablePage::Area TableArea() const;
    // The spare-area code of a socket's table page, over the merged page.
    virtual void TableSpareCode(u8* page) = 0;
    // Pages of block 0 that stay erased on every socket.
    virtual bool LeftErased(u32 page) const {
        (void)page;
        return false;
    }
    // A bus word size the table cannot be written for.
    virtual void TableNotWritten();

    // The numeric option name into value; false when absent (value kept).
    bool OptionGet(const char* name, u32& value) const {
        return m_flashapi_p && m_flashapi_p->SpecialFeatureGet(name, &value);
    }
    // "<className>::Initialize () m_dev_word_size = #%dByte" to the debug
    // channel.
    void InitializeLine() const;
    // Raises 553 with msg unless the spare area holds 64 bytes.
    void RequireLargePage();
    // Removes the top R blocks of the chip from list 1, puts block 0 (the
    // table's) in, and applies it.
    void DeselectReserved();
    // R replacement words and one page per socket, from the host (553 "No
    // Enough memory allocated\n" when it has none). Earlier arrays are
    // given back first: R may have changed.
    void AllocateTables();
    // The boot ROM's BCH code of page bytes 0..2079 at spare bytes 32..61.
    void BootRomCode(u8* page) const;

    u32 m_reserved_blks;
    u32 m_next_reserved_blk;
    bool m_update_ecc;
    u32* m_replace_blk_p[MAX_SOCKET_NUM];
    u8* m_table_page_p[MAX_SOCKET_NUM];
    // Entries behind each socket's last table (0: none built), the bound
    // of every lookup into m_replace_blk_p.
    u32 m_table_entries[MAX_SOCKET_NUM];
    const char* m_class_name;

private:
    void ReleaseTables();
};
