// BBMgr_MTK_LDV_V310: programs an IM file, an image that a MediaTek tool
// has already laid out for the chip, around each socket's bad blocks.
//
// The IM file describes itself (fields little-endian, read from the main
// areas of the image's first pages):
//
//   header (48 bytes at 0)  pageSize, blockSize (KiB), ioWidth, FeatureSet,
//                           FDMVer 0x500, ECCVer 3, IMEXVer 1, offsets of the
//                           boot image table, image table, control info,
//                           B boot images, C image entries
//   tImage (16 bytes)       first logical block, block count, attribute,
//                           reserve (the positions of the image's area,
//                           its blocks and their spares; 0 = none)
//   control info            size, then size physical blocks (phyBlkIdx) the
//                           images after boot image 0 may use, in order
//   FS region (raw, at the region's first block)
//                           H header blocks, T tags, M map entries, K mapped
//                           blocks, S first index searched, size data bytes;
//                           M map entries (block << 8 | tag) behind it
//
// Per socket the scheme builds the physical block of every logical block:
//
//   logical 0               the highest good block: the remark page (the
//                           text and the indicator the next job looks for)
//   boot image 0            blocks from 0 upward past bad ones
//   other boot, code images phyBlkIdx entries past bad ones (code image 0
//                           replaces a bad block from the entries behind it);
//                           an image pushed past its area fails the socket
//   FS regions              mapped blocks from the region's own map, bad ones
//                           replaced by a later entry of the same tag (the
//                           region data patched to match); data blocks from
//                           the map's tag-0 entries, top down
//
// Every page leaves in the controller's sector layout (528-byte sectors:
// 512 main bytes, then 16 spare bytes). The pages that describe the physical
// layout (BRLYT, CBR, list, space, mapping tables, patched FS data) are
// patched per socket and get fresh 4-bit BCH codes; the rest keep the
// image's codes.
//
// On a chip it programmed before, the scheme finds the bad blocks itself
// (with "bad block detection"): page 0's indicator at byte 512 (sector 0's
// first spare byte) neither 0xFFFF nor the remark value, or a factory mark
// in spare byte 0 (page byte 2048) of page 0 or 1 on a page that is erased
// apart from it. A bad block is never programmed, so it keeps what the
// factory left; a page this scheme programmed carries sector 3's main data
// at byte 2048, which is no mark. The remark block, found from the top,
// must be the highest good block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "LM_Phapi.h"
#include "ecc/Sector528Bch4.h"
#include "kernel/ose.h"
#include "schemes/shared/UnmappedBlocks.h"
#include "schemes/skip/BBMgr_Qualcomm.h"

namespace {

// Marks an entry without a value in m_RemapTable and m_BlockIndex. The builders also write it to
// pages as it stands, where it reads as all ones, the same as erased flash.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kHeaderBytes = 48;
constexpr u32 kRecordBytes = 16;
constexpr u32 kSectorBytes = 528;
constexpr u32 kSectorMain = 512;
constexpr u32 kSectorSpare = 16;
// Byte offset of the indicator in the raw page. With 528-byte sectors this is the first spare byte
// of sector 0, right behind its 512 main bytes.
constexpr u32 kBiOffset = 512;
constexpr u32 kMaxMapEntries = 0x10000;  // far more than a chip has blocks

// Attribute bits of a tImage record. kAttrMapped or kAttrRotate gives a code image behind the
// first one a mapping table in its first block; kAttrMapPage1 moves that table from page 0 to page
// 1.
constexpr u32 kAttrMapped = 0x01;
constexpr u32 kAttrFs = 0x04;
constexpr u32 kAttrU = 0x10;
constexpr u32 kAttrMapPage1 = 0x20;
constexpr u32 kAttrRotate = 0x40;
constexpr u32 kAttrB = 0x80;

const char kRemarkPattern[] = "REMARKED BLOCK";

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u32 Le16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }

// The field order is that of the 16-byte record in the file, because ReadRecords fills the struct
// by position.
struct ImageRec {
    u32 first = 0, count = 0, attr = 0, reserve = 0;
};

// Pages of one image in a socket's layout, in cursor positions x pages.
struct RemapRec {
    // Positions are cursor times pages per block. last is the last page in use, inclusive. end
    // also covers the reserve, and it is exclusive for boot images but inclusive for code images,
    // so the two kinds must not share arithmetic on it.
    u32 start = 0, end = 0, last = 0;
};

// One FS region as InitFSData reads it. Its logical blocks lie in the order header, data, mapped:
// with start 100, H 1, D 1 and K 200, the data block is 101, the mapped blocks are 102..301 and
// the next region starts at 302.
struct FsRegion {
    u32 start = 0;      // logical block of its header
    u32 header = 0;     // H
    u32 tags = 0;       // T
    u32 entries = 0;    // M
    u32 mapped = 0;     // K
    // Replacement searches start at this map index for each tag. The index reached for tag 0 is
    // also the floor for the data blocks, which are taken from the map's end downward.
    u32 search = 0;     // S
    u32 size = 0;       // data bytes
    u32 dataStart = 0;  // start + H
    u32 dataBlocks = 0; // D
    std::vector<u32> map;
    // Whole raw pages, spare bytes included. Each socket has its own copy because its bad blocks
    // decide which replacement ordinals are patched in.
    std::vector<u8> data[MAX_SOCKET_NUM];  // the region's data pages, per socket
};

}  // namespace

class BBMgr_MTK_LDV_V310 : public BBMgr_Qualcomm {
public:
    BBMgr_MTK_LDV_V310(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_LDV_V310() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_LDV_V310)

    // Reads and checks the IM file, selects the blocks that carry data and
    // takes the tables; raises 553 with the IM file's fault.
    void Initialize() override;
    // phys[d] = the socket's remap entry; a block without one (written to
    // the debug channel) goes to the chip's last block.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's place of the page; a block without a remap entry on the
    // socket being read (one the file's images leave out, parked on the
    // chip's last block) reads as erased and nothing of the chip is read.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    void NewDevicesNotify() override;
    // Builds every socket's remap tables; 1 only when no socket is left.
    int BadBlocksReadNotify() override;

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    // Three checks per block: 0 page 0 against erased (its indicator at byte
    // 512 against 0xFFFF, its factory mark byte and every other byte against
    // 0xFF), 1 page 0's indicator against the remark value, 2 page 1 against
    // erased.
    int BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) override;
    // The DUTs whose indicator differs from the check's value, or whose
    // factory mark shows on a page erased apart from it; never stops.
    int BB_MarkAnalyzePageResult(int j, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override {
        (void)blk;
        return 3;
    }
    // True with the bad blocks of chips this scheme programmed before (the
    // remark block found on every active socket): those whose indicator is
    // neither erased nor the remark value, and those that keep a factory
    // mark (a factory bad block takes no program, so it keeps its mark and
    // erased indicator); false on a fresh chip.
    bool BB_GetBadBlockInfo(u8* info) override;

    // The image's bytes from offset: main areas only or raw; on a 16-bit bus
    // with swap16 the bytes of each word exchanged, so that the buffer
    // holds the file's own byte order. (The target's 32-bit reversal is
    // left out: fields are read little-endian from those bytes.)
    void GetImageData(u32 offset, u8* buf, u32 size, bool mainOnly, bool swap32, bool swap16);

private:
    // Counts raw pages, spare included. The widening to 64 bits comes before the multiplication,
    // so large chips do not wrap.
    u64 BlockOffset(u32 blk) const { return u64(blk) * m_pages_per_blk * m_page_sz_bytes; }
    std::vector<u8> Read(u64 offset, u32 size, bool mainOnly);
    std::vector<ImageRec> ReadRecords(u32 offset, u32 count);
    void InitCodeData();
    void InitFSData();
    void DisableBlocks(u32 from, u32 to);
    void EnableBlocks(u32 from, u32 to);
    // Raises "IM File Error." for an image whose blocks reach past the blocks
    // the engine walks.
    void CheckImage(const ImageRec& r);

    // Builders: 1 when done, else the fail report's answer.
    // Fails DUT index d (when in the job) after the event-log line, if any.
    u32 Fail(u32 d, const char* line = nullptr);
    u32 NotEnough(u32 d);
    // An image with a reserve owns that many cursor positions from its
    // record's start: its blocks must end within them (the next image
    // starts behind them). True when the record's last used page lies
    // beyond the area (end exclusive for boot records, inclusive for code
    // records).
    static bool BadBlockOverNum(const ImageRec& r, const RemapRec& rec, bool endInclusive);
    u32 MakeLastGoodBlockTable(u32 d);
    u32 MakeBootRemapTable(u32 d);
    u32 MakeCodeRemapTable(u32 d);
    u32 MakeFSRemapTable(u32 d);
    // The file's lists keep the images apart only while they do not meet:
    // fails the socket ("Blocks overlap at block %u on SKT %d") when two
    // selected logical blocks the engine walks share a physical block (an
    // image pushed by bad blocks onto a block an FS map names, a block named
    // twice).
    u32 OverlapCheck(u32 d);
    bool Flagged(u32 d, u32 blk) const { return blk >= m_dev_blocks || m_BadFlag[d][blk] != 0; }
    bool CtrlFlagged(u32 d, u32 c) const { return c >= m_phyBlkIdx.size() || Flagged(d, m_phyBlkIdx[c]); }
    void Place(u32 d, u32 logical, u32 phys, u32 cursor);

    // Pages.
    void Put32(u8* page, u32 offset, u32 value) const;
    u32 Get32(const u8* page, u32 offset) const;
    void MakeBRLYTPage(u32 d, u8* page);
    void MakeCBRPage(u32 d, u8* page);
    void MakeListPage(u32 d, u8* page);
    void MakeSpacePage(u32 d, u8* page);
    bool MakeMappingTablePage(u32 d, const ImageRec& r, u32 p, u8* page);
    const u8* FsDataPage(u32 d, u32 blk, u32 page);
    void ConvertFormat(u8* dst, const u8* src) const;
    void CodeSectors(u8* page) const;
    void MakeRemarkPage(u8* page, u32 pageNo) const;

    std::vector<u8> m_BiCheck[2];
    std::vector<u8> m_MarkCheck;  // DUTs whose factory mark shows, per block
    u8 m_BiCheckFailed;
    std::string m_RemarkPattern;
    // Expected indicator per check: erased, then remark. The second can be replaced by a special
    // feature in Initialize, and MakeRemarkPage writes the same value that the check looks for.
    u16 m_GoodBi[2];
    // Physical block per logical block, kNone where nothing was placed.
    std::vector<u32> m_RemapTable[MAX_SOCKET_NUM];
    // Cursor per logical block: the position in m_phyBlkIdx, or the physical block itself for boot
    // image 0. Mapping-table pages carry these values, not the physical numbers.
    std::vector<u32> m_BlockIndex[MAX_SOCKET_NUM];
    // Nonzero for the socket's bad blocks and also for its remark block, which must not be given
    // to an image.
    std::vector<u8> m_BadFlag[MAX_SOCKET_NUM];
    // PageDataGet hands out pointers into this buffer and m_GangPage, so their contents hold until
    // its next call.
    std::vector<u8> m_SectorPage[MAX_SOCKET_NUM];
    std::vector<u8> m_WorkPage;
    std::vector<u8> m_GangPage;
    std::vector<u8> m_ImHeader;
    std::vector<ImageRec> m_BootImages;
    std::vector<ImageRec> m_Images;
    // Number of images in front of the first one with kAttrFs; the images from there on are
    // treated as FS images.
    u32 m_codeImageCnt;
    int m_UImageIndex;
    u32 m_fsImageCnt;
    std::vector<u32> m_phyBlkIdx;
    std::vector<RemapRec> m_BootRemap[MAX_SOCKET_NUM];
    std::vector<RemapRec> m_CodeRemap[MAX_SOCKET_NUM];
    // The two boot values count pages, while the three code area values below count blocks.
    // m_BootAreaEnd is exclusive, m_CodeAreaEnd inclusive.
    u32 m_BootSecondStart[MAX_SOCKET_NUM];
    u32 m_BootAreaEnd[MAX_SOCKET_NUM];
    u32 m_CodeAreaPrev[MAX_SOCKET_NUM];
    u32 m_CodeAreaStart[MAX_SOCKET_NUM];
    u32 m_CodeAreaEnd[MAX_SOCKET_NUM];
    std::vector<std::vector<FsRegion>> m_FSRegions;  // per FS image
    // Data bytes per logical block, set for the data blocks of a patched region. Where it is 0,
    // FsDataPage answers null and the image's own page is used.
    std::vector<u32> m_FSDataBytes[MAX_SOCKET_NUM];
    bool m_read;
};

BBMGR_REGISTER_SCHEME(0xE8, "MTK LDV/RA4/NM7 Style V310", "BBMgr_MTK_LDV_V310", &BBMgr_MTK_LDV_V310::Construct)

BBMgr_MTK_LDV_V310::BBMgr_MTK_LDV_V310(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_BiCheckFailed(0),
      m_GoodBi{0xFFFF, 0x1234},
      m_codeImageCnt(0),
      m_UImageIndex(-1),
      m_fsImageCnt(0),
      m_BootSecondStart{},
      m_BootAreaEnd{},
      m_CodeAreaPrev{},
      m_CodeAreaStart{},
      m_CodeAreaEnd{},
      m_read(false) {}

BBMgr_MTK_LDV_V310::~BBMgr_MTK_LDV_V310() { dbgprintf("BBMgr_MTK_LDV_V310: dtor\n"); }

// ---------------------------------------------------------------- the IM file

void BBMgr_MTK_LDV_V310::GetImageData(u32 offset, u8* buf, u32 size, bool mainOnly, bool swap32, bool swap16) {
    (void)swap32;
    // Copies size bytes from the image into buf. offset is a raw position even with mainOnly; only
    // size then counts main bytes. With 2048 + 64 byte pages, offset 2040 and size 16 give bytes
    // 2040..2047, a jump over the spare area, then 2112..2119.
    const u64 imageBytes = BlockOffset(m_dev_blocks);
    if (offset >= imageBytes || !buf || size == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset),
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buf)), static_cast<int>(size));
        BBMGR_RAISE(ERR_GENERAL, "Invalid parameter for GetImageData.\n");
        return;
    }
    u64 pos = offset;
    u32 got = 0;
    while (got < size) {
        u32 n = size - got;
        if (mainOnly) {
            // A position inside a spare area moves to the next page's start without storing
            // anything; otherwise the piece is cut at the end of the main area.
            const u64 inPage = pos % m_page_sz_bytes;
            if (inPage >= m_mainarea_sz_bytes) {
                pos += m_page_sz_bytes - inPage;
                continue;
            }
            if (n > m_mainarea_sz_bytes - inPage) n = static_cast<u32>(m_mainarea_sz_bytes - inPage);
        }
        void* at = buf + got;
        // A read that yields less than asked is an error, so a caller never works on a partly
        // filled buffer unnoticed.
        if (!m_flashapi_p || m_flashapi_p->ImageBufGet(pos, &at, n) < n) {
            BBMGR_RAISE(ERR_GENERAL, "Size unmatch.\n");
            return;
        }
        got += n;
        pos += n;
    }
    // Done after the gathering, over pairs counted from the buffer's start. The offset must
    // therefore be even for the pairs to be bus words; an odd last byte stays as it is.
    if (swap16 && m_dev_width == 16)
        for (u32 i = 0; i + 1 < size; i += 2) std::swap(buf[i], buf[i + 1]);
}

std::vector<u8> BBMgr_MTK_LDV_V310::Read(u64 offset, u32 size, bool mainOnly) {
    // GetImageData takes a 32-bit offset, so a larger one is refused here instead of being cut to
    // a wrong position.
    if (offset > 0xFFFFFFFFu) {
        BBMGR_RAISE(ERR_GENERAL, "IM File Error.\n");
        return {};
    }
    std::vector<u8> v(size ? size : 1);
    // A size of 0 passes a null buffer, which GetImageData raises for as an invalid parameter.
    GetImageData(static_cast<u32>(offset), size ? v.data() : nullptr, size, mainOnly, true, true);
    v.resize(size);
    return v;
}

std::vector<ImageRec> BBMgr_MTK_LDV_V310::ReadRecords(u32 offset, u32 count) {
    const std::vector<u8> raw = Read(offset, count * kRecordBytes, true);
    std::vector<ImageRec> out(count);
    for (u32 i = 0; i < count; ++i) {
        const u8* r = &raw[i * kRecordBytes];
        out[i] = ImageRec{Le32(r), Le32(r + 4), Le32(r + 8), Le32(r + 12)};
    }
    return out;
}

void BBMgr_MTK_LDV_V310::CheckImage(const ImageRec& r) {
    // The engine walks the blocks below NumBlocksProgGet: an image block
    // beyond would stay selected and never be programmed.
    const u32 end = NumBlocksProgGet();
    if (r.first > m_dev_blocks || (r.count && (r.first > end || r.count > end - r.first)))
        BBMGR_RAISE(ERR_GENERAL, "IM File Error.\n");
}

// Takes the half-open range from..to and stops at the chip's end, so callers need not clip it.
void BBMgr_MTK_LDV_V310::DisableBlocks(u32 from, u32 to) {
    for (u32 b = from; m_flashapi_p && b < to && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
}

void BBMgr_MTK_LDV_V310::EnableBlocks(u32 from, u32 to) {
    for (u32 b = from; m_flashapi_p && b < to && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
}

void BBMgr_MTK_LDV_V310::Initialize() {
    BadBlockMgr::Initialize();
    for (auto& c : m_BiCheck)
        if (c.empty()) c.assign(m_dev_blocks, 0);
    if (m_MarkCheck.empty()) m_MarkCheck.assign(m_dev_blocks, 0);
    DisableBlocks(0, NumBlocksProgGet());

    m_ImHeader = Read(0, kHeaderBytes, true);
    const u8* h = m_ImHeader.data();
    const u32 feature = u32(h[9]) | u32(h[10]) << 8 | u32(h[11]) << 16;
    const u32 fdm = Le16(h + 12), ecc = Le16(h + 14), imex = Le32(h + 16);
    if (feature != 0 || fdm != 0x500 || ecc != 3 || imex != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", feature, fdm,
                  ecc, imex);
        BBMGR_RAISE(ERR_GENERAL, "IM File is not supported");
        return;
    }
    const u32 pageSize = Le16(h), blockSize = Le16(h + 2), ioWidth = h[8];
    if (blockSize != ((m_pages_per_blk * m_mainarea_sz_bytes) >> 10) || pageSize != m_mainarea_sz_bytes ||
        ioWidth != m_dev_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockSize, pageSize,
                  ioWidth);
        BBMGR_RAISE(ERR_GENERAL, "IM File is unmatch with device");
        return;
    }

    m_BootImages = ReadRecords(Le32(h + 32), Le16(h + 44));
    m_Images = ReadRecords(Le32(h + 36), Le16(h + 46));
    for (const ImageRec& r : m_BootImages) CheckImage(r);
    for (const ImageRec& r : m_Images) CheckImage(r);
    m_codeImageCnt = 0;
    while (m_codeImageCnt < m_Images.size() && !(m_Images[m_codeImageCnt].attr & kAttrFs)) ++m_codeImageCnt;
    m_fsImageCnt = static_cast<u32>(m_Images.size()) - m_codeImageCnt;

    const u32 ctrlOff = Le32(h + 40);
    const u32 ctrlSize = Le32(Read(ctrlOff, 4, true).data());
    // Each entry names a block: a list longer than the chip is no IM file.
    if (ctrlSize > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "IM File Error.\n");
        return;
    }
    {
        const std::vector<u8> raw = Read(u64(ctrlOff) + 4, 4 * ctrlSize, true);
        m_phyBlkIdx.assign(ctrlSize, 0);
        for (u32 i = 0; i < ctrlSize; ++i) m_phyBlkIdx[i] = Le32(&raw[4 * i]);
    }

    if (m_codeImageCnt) InitCodeData();
    if (m_fsImageCnt) InitFSData();

    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_RemapTable[d].assign(m_dev_blocks, kNone);
        m_BlockIndex[d].assign(m_dev_blocks, kNone);
        m_SectorPage[d].assign(m_page_sz_bytes, 0xFF);
        m_BadFlag[d].assign(m_dev_blocks, 0);
        m_BootRemap[d].assign(m_BootImages.size(), RemapRec{});
        m_CodeRemap[d].assign(m_codeImageCnt ? m_codeImageCnt : 1, RemapRec{});
        if (m_FSDataBytes[d].empty()) m_FSDataBytes[d].assign(m_dev_blocks, 0);
    }

    for (const ImageRec& r : m_BootImages) EnableBlocks(r.first, r.first + r.count);
    for (u32 i = 0; i < m_codeImageCnt; ++i) EnableBlocks(m_Images[i].first, m_Images[i].first + m_Images[i].count);
    if (m_flashapi_p) {
        if (m_flashapi_p->SectorSelectGet(1, 0)) {
            BBMGR_RAISE(ERR_GENERAL, "DummyBlk shouldn't be programmed!");
            return;
        }
        m_flashapi_p->SectorSelectSet(1, 0, true);
        m_flashapi_p->SectorSelectUpdate();
    }
    m_WorkPage.assign(m_page_sz_bytes, 0xFF);
    m_GangPage.assign(m_page_sz_bytes, 0xFF);

    if (m_RemarkPattern.empty() && m_flashapi_p) {
        char* text = nullptr;
        if (m_flashapi_p->SpecialFeatureStrGet("MTK: Rmark pattern", &text) && text) {
            m_RemarkPattern = text;
            dbgprintf("MTK: Rmark pattern: %s\n", text);
        } else {
            m_RemarkPattern = kRemarkPattern;
        }
        u32 bi = 0;
        if (m_flashapi_p->SpecialFeatureGet("MTK: Rmark pattern BI", &bi)) {
            dbgprintf("MTK: Rmark pattern BI: 0x%X\n", bi);
            m_GoodBi[1] = static_cast<u16>(bi);
        }
    }
    m_read = true;
}

// Checks the order of the special code images: one with kAttrB must be the last, and one with
// kAttrU is accepted only if the last has kAttrB. m_UImageIndex stays -1 without a U image;
// MakeSpacePage tests for that.
void BBMgr_MTK_LDV_V310::InitCodeData() {
    m_UImageIndex = -1;
    const u32 last = m_codeImageCnt - 1;
    for (u32 i = 0; i < m_codeImageCnt; ++i) {
        const u32 a = m_Images[i].attr;
        if ((a & kAttrB) && i != last) {
            BBMGR_RAISE(ERR_GENERAL, "B-Image is not the last code image");
            return;
        }
        if (a & kAttrU) {
            if (!(m_Images[last].attr & kAttrB)) {
                BBMGR_RAISE(ERR_GENERAL, "U-Image is not the last code image");
                return;
            }
            m_UImageIndex = static_cast<int>(i);
        }
    }
}

// Walks the regions of each FS image from its first block to its end, each region starting where
// the one before stops. It selects their data and mapped blocks and keeps their maps for
// MakeFSRemapTable.
void BBMgr_MTK_LDV_V310::InitFSData() {
    const u32 blockData = m_pages_per_blk * m_mainarea_sz_bytes;
    m_FSRegions.assign(m_fsImageCnt, {});
    for (u32 f = 0; f < m_fsImageCnt; ++f) {
        const ImageRec& img = m_Images[m_codeImageCnt + f];
        const u64 imageEnd = u64(img.first) + img.count;
        u64 start = img.first;
        do {
            const std::vector<u8> h = Read(BlockOffset(static_cast<u32>(start)), kHeaderBytes, false);
            FsRegion r;
            r.start = static_cast<u32>(start);
            r.header = Le32(&h[0]);
            r.tags = Le32(&h[4]);
            r.entries = Le32(&h[8]);
            r.mapped = Le32(&h[12]);
            r.search = Le32(&h[20]);
            r.size = Le32(&h[28]);
            // Rounded up to whole blocks: 200000 data bytes at 131072 per block give 2. The sum is
            // made in 64 bits so that a size near the 32-bit limit cannot wrap.
            r.dataBlocks = static_cast<u32>((u64(r.size) + blockData - 1) / blockData);
            const u64 end = start + u64(r.header) + r.dataBlocks + r.mapped;
            // A region must move the walk on, have a tag to count by and map
            // no more blocks than its map names.
            if (end > imageEnd || end <= start || r.tags == 0 || r.mapped > r.entries ||
                r.entries > kMaxMapEntries) {
                BBMGR_RAISE(ERR_GENERAL, "IM File Error.\n");
                return;
            }
            r.dataStart = static_cast<u32>(start + r.header);
            // Selection begins behind the header blocks, so the region's H header blocks stay
            // unselected.
            EnableBlocks(r.dataStart, static_cast<u32>(end));
            // Read raw, so a long map runs on through the spare areas as well.
            const std::vector<u8> map = Read(BlockOffset(r.start) + kHeaderBytes, 4 * r.entries, false);
            r.map.resize(r.entries);
            for (u32 k = 0; k < r.entries; ++k) r.map[k] = Le32(&map[4 * k]);
            // The buffers hold whole raw pages, because the data is later read with its spare
            // areas and handed out page by page.
            const u64 pages = (u64(r.size) + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            for (auto& buf : r.data) buf.assign(static_cast<std::size_t>(pages * m_page_sz_bytes), 0xFF);
            m_FSRegions[f].push_back(std::move(r));
            start = end;
        } while (start < imageEnd);
    }
}

// Empties what belongs to the previous chips but keeps the sizes. Without the clearing of
// m_BadFlag, old bad blocks and the old remark block would be avoided on the new chips too.
void BBMgr_MTK_LDV_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::fill(m_RemapTable[d].begin(), m_RemapTable[d].end(), kNone);
        std::fill(m_BlockIndex[d].begin(), m_BlockIndex[d].end(), kNone);
        std::fill(m_SectorPage[d].begin(), m_SectorPage[d].end(), 0xFF);
        std::fill(m_BadFlag[d].begin(), m_BadFlag[d].end(), 0);
    }
}

// ---------------------------------------------------------------- remap tables

int BBMgr_MTK_LDV_V310::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_read) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = ListedCount(d);
        for (u32 i = 0; i < cnt; ++i)
            if (m_bad_blk_table[d][i].bad_blk < m_dev_blocks) m_BadFlag[d][m_bad_blk_table[d][i].bad_blk] = 1;
        for (u32 (BBMgr_MTK_LDV_V310::*make)(u32) :
             {&BBMgr_MTK_LDV_V310::MakeLastGoodBlockTable, &BBMgr_MTK_LDV_V310::MakeBootRemapTable,
              &BBMgr_MTK_LDV_V310::MakeCodeRemapTable, &BBMgr_MTK_LDV_V310::MakeFSRemapTable,
              &BBMgr_MTK_LDV_V310::OverlapCheck}) {
            if ((this->*make)(d) == 0) return 1;
        }
    }
    return 0;
}

u32 BBMgr_MTK_LDV_V310::Fail(u32 d, const char* line) {
    // A socket out of the job has nothing to fail (an image too large for
    // its reserve comes out the same on every socket).
    if (!m_flashapi_p || !((ActiveDUTMaskGet() >> d) & 1u)) return 1;
    if (line) m_flashapi_p->EventLogPost(line);
    return m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0, 1);
}

u32 BBMgr_MTK_LDV_V310::NotEnough(u32 d) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(d + 1)));
    return Fail(d, msg);
}

bool BBMgr_MTK_LDV_V310::BadBlockOverNum(const ImageRec& r, const RemapRec& rec, bool endInclusive) {
    if (r.reserve == 0) return false;
    return endInclusive ? rec.last > rec.end : rec.last >= rec.end;
}

// A logical block beyond the chip is dropped silently. FS blocks pass kNone as cursor, since their
// place comes from the region's map and not from m_phyBlkIdx.
void BBMgr_MTK_LDV_V310::Place(u32 d, u32 logical, u32 phys, u32 cursor) {
    if (logical >= m_dev_blocks) return;
    m_RemapTable[d][logical] = phys;
    m_BlockIndex[d][logical] = cursor;
}

// Searches from the top down: with block 4095 bad and 4094 good, logical 0 goes to 4094. Setting
// the flag keeps the later builders off that block.
u32 BBMgr_MTK_LDV_V310::MakeLastGoodBlockTable(u32 d) {
    for (u32 b = m_dev_blocks; b-- > 0;) {
        if (m_BadFlag[d][b]) continue;
        m_RemapTable[d][0] = b;
        m_BadFlag[d][b] = 1;
        return 1;
    }
    return Fail(d);
}

u32 BBMgr_MTK_LDV_V310::MakeBootRemapTable(u32 d) {
    const u32 ppb = m_pages_per_blk;
    u32 c = 0;
    for (u32 i = 0; i < m_BootImages.size(); ++i) {
        const ImageRec& r = m_BootImages[i];
        for (u32 L = r.first; L < r.first + r.count; ++L) {
            if (i == 0) {
                while (c < m_dev_blocks && Flagged(d, c)) ++c;
                if (c >= m_dev_blocks) return NotEnough(d);
                Place(d, L, c, c);
            } else {
                while (c < m_phyBlkIdx.size() && CtrlFlagged(d, c)) ++c;
                if (c >= m_phyBlkIdx.size()) return NotEnough(d);
                Place(d, L, m_phyBlkIdx[c], c);
            }
            ++c;
        }
        if (i == 0 && !m_phyBlkIdx.empty() && r.count) {
            const u32 lastPhys = m_RemapTable[d][r.first + r.count - 1];
            for (u32 k = 0; k < m_phyBlkIdx.size(); ++k) {
                if (m_phyBlkIdx[k] == lastPhys) {
                    c = k + 1;
                    break;
                }
            }
        }
        RemapRec& rec = m_BootRemap[d][i];
        const u32 firstIndex = i == 0 ? r.first : (r.count ? m_BlockIndex[d][r.first] : c);
        rec.start = firstIndex * ppb;
        rec.last = c * ppb - 1;
        rec.end = r.reserve ? rec.start + r.reserve * ppb : c * ppb;
        // The bad blocks among the positions the image took pushed it past
        // its area, onto the next image's first blocks.
        if (BadBlockOverNum(r, rec, false)) return NotEnough(d);
        c = rec.end / ppb;
    }
    const auto& recs = m_BootRemap[d];
    m_BootAreaEnd[d] = recs.empty() ? 0 : recs.back().end;
    // With one boot image there is no second copy: it would start where the
    // boot area ends.
    m_BootSecondStart[d] = recs.size() > 1 ? recs[1].start : m_BootAreaEnd[d];
    return 1;
}

u32 BBMgr_MTK_LDV_V310::MakeCodeRemapTable(u32 d) {
    const u32 ppb = m_pages_per_blk;
    u32 c = m_BootAreaEnd[d] / ppb;
    m_CodeAreaPrev[d] = c - 1;
    m_CodeAreaStart[d] = c;
    if (m_codeImageCnt == 0) return 1;
    const u32 n = static_cast<u32>(m_phyBlkIdx.size());
    for (u32 j = 0; j < m_codeImageCnt; ++j) {
        const ImageRec& r = m_Images[j];
        u32 s = c + m_Images[0].count;
        for (u32 L = r.first; L < r.first + r.count; ++L) {
            if (j == 0) {
                if (CtrlFlagged(d, c)) {
                    while (s < n && CtrlFlagged(d, s)) ++s;
                    if (s >= n) return NotEnough(d);
                    Place(d, L, m_phyBlkIdx[s], c);
                    ++s;
                } else {
                    Place(d, L, m_phyBlkIdx[c], c);
                }
            } else {
                while (c < n && CtrlFlagged(d, c)) ++c;
                if (c >= n) return NotEnough(d);
                Place(d, L, m_phyBlkIdx[c], c);
            }
            ++c;
        }
        if ((r.attr & kAttrRotate) && r.count > 1) {
            for (u32 L = r.first + 1; L < r.first + r.count; ++L) {
                std::swap(m_RemapTable[d][L], m_RemapTable[d][r.first]);
                std::swap(m_BlockIndex[d][L], m_BlockIndex[d][r.first]);
            }
        }
        RemapRec& rec = m_CodeRemap[d][j];
        if (j == 0) {
            rec.start = m_CodeAreaStart[d] * ppb;
            c = s;
        } else {
            rec.start = m_CodeRemap[d][j - 1].end + 1;
        }
        rec.last = c * ppb - 1;
        rec.end = r.reserve ? rec.start + r.reserve * ppb - 1 : c * ppb - 1;
        if (BadBlockOverNum(r, rec, true)) return NotEnough(d);
        c = (rec.end + 1) / ppb;
    }
    m_CodeAreaEnd[d] =
        m_Images[0].reserve ? m_CodeAreaStart[d] + m_Images[0].reserve - 1 : m_CodeRemap[d][0].end / ppb;
    return 1;
}

// Places the mapped blocks first and the data blocks second, because the data blocks may only use
// tag-0 entries that the replacements have left over.
u32 BBMgr_MTK_LDV_V310::MakeFSRemapTable(u32 d) {
    dbgprintf("BBMgr_MTK_LDV_V310::MakeFSRemapTable() dut %d Start...\n", static_cast<int>(d));
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "Unsupported data width.\n");
        return 0;
    }
    const u32 blockData = m_pages_per_blk * m_mainarea_sz_bytes;
    for (auto& regions : m_FSRegions) {
        for (FsRegion& r : regions) {
            // Next map index to search per tag. It only moves forward, so one entry cannot replace
            // two blocks.
            std::vector<u32> counters(r.tags, r.search);
            std::vector<u8>& data = r.data[d];
            // Read again for every build, so patches made for an earlier chip do not carry over.
            // No bytes are exchanged, so the buffer keeps the image's order.
            if (!data.empty())
                GetImageData(static_cast<u32>(BlockOffset(r.dataStart)), data.data(), static_cast<u32>(data.size()),
                             false, false, false);
            // Data byte x of the region on the even address at or below it.
            auto patch = [&](u64 x, u32 value) {
                // Steps over the spare areas: with 2048 + 64 byte pages, data byte 4100 is byte 4
                // of page 2, at raw position 4228.
                const u64 at = (x / m_mainarea_sz_bytes) * m_page_sz_bytes + (x % m_mainarea_sz_bytes);
                const u64 even = at & ~u64(1);
                if (x >= r.size || even + 1 >= data.size()) return;
                const u8 lo = static_cast<u8>(value), hi = static_cast<u8>(value >> 8);
                // On a 16-bit bus the buffer holds each word with its bytes exchanged, so the high
                // byte goes first there; on an 8-bit bus the low byte does.
                data[even] = m_dev_word_size == 2 ? hi : lo;
                data[even + 1] = m_dev_word_size == 2 ? lo : hi;
            };
            bool patched = false;
            for (u32 k = 0; k < r.mapped; ++k) {
                const u32 entry = r.map[k];
                const u32 blk = entry >> 8, tag = entry & 0xFF;
                // Mapped blocks follow the region's data blocks in logical order, so k counts from
                // behind them.
                const u32 logical = r.dataStart + r.dataBlocks + k;
                if (!Flagged(d, blk)) {
                    Place(d, logical, blk, kNone);
                    continue;
                }
                // A tag outside the region's range starts at the end of the map, finds nothing and
                // is reported as not enough blocks.
                u32 n = tag < r.tags ? counters[tag] : r.entries;
                while (n < r.entries && ((r.map[n] & 0xFF) != tag || Flagged(d, r.map[n] >> 8))) ++n;
                if (n >= r.entries) return NotEnough(d);
                Place(d, logical, r.map[n] >> 8, kNone);
                // The ordinal is the map index divided by the number of tags: with 2 tags, entry 9
                // is ordinal 4. It is stored as 16 bits at position 2k of the region data.
                patch(2 * u64(k), n / r.tags);
                // The last 16 data bytes hold the next ordinal per tag, 5 in that example. A tag
                // above 7 would lie beyond the region's size, and patch ignores it.
                if (r.size >= 16) patch(u64(r.size) - 16 + 2 * u64(tag), n / r.tags + 1);
                counters[tag] = n + 1;
                patched = true;
            }
            if (patched) {
                for (u32 i = 0; i < r.dataBlocks && r.dataStart + i < m_dev_blocks; ++i) {
                    // The last block holds just the rest: 200000 bytes at 131072 per block are
                    // stored as 131072 and 68928. These numbers make FsDataPage give out the
                    // patched copy.
                    const u64 left = u64(r.size) - u64(i) * blockData;
                    m_FSDataBytes[d][r.dataStart + i] = static_cast<u32>(left < blockData ? left : blockData);
                }
            }
            u32 top = r.entries;
            for (u32 i = 0; i < r.dataBlocks; ++i) {
                bool found = false;
                // The floor is the index behind the last tag-0 replacement, so the downward walk
                // cannot hand out a block already used as one. InitFSData has refused regions
                // without tags, so element 0 exists.
                while (top > counters[0] && top > 0) {
                    const u32 e = r.map[--top];
                    if ((e & 0xFF) == 0 && !Flagged(d, e >> 8)) {
                        Place(d, r.dataStart + i, e >> 8, kNone);
                        found = true;
                        break;
                    }
                }
                if (!found) return NotEnough(d);
            }
        }
    }
    return 1;
}

u32 BBMgr_MTK_LDV_V310::OverlapCheck(u32 d) {
    if (!m_flashapi_p || !((ActiveDUTMaskGet() >> d) & 1u)) return 1;
    std::vector<u8> used(m_dev_blocks, 0);
    const u32 end = NumBlocksProgGet();
    for (u32 L = 0; L < end && L < m_RemapTable[d].size(); ++L) {
        const u32 phys = m_RemapTable[d][L];
        if (phys >= m_dev_blocks || !m_flashapi_p->SectorSelectGet(1, L)) continue;
        if (!used[phys]) {
            used[phys] = 1;
            continue;
        }
        char msg[64];
        std::snprintf(msg, sizeof msg, "Blocks overlap at block %u on SKT %d \n", phys,
                      static_cast<int>(SocketNumChange(d + 1)));
        return Fail(d, msg);
    }
    return 1;
}

void BBMgr_MTK_LDV_V310::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The size test also covers a table that is still empty, which then counts as unmapped.
        const u32 p = blk < m_RemapTable[d].size() ? m_RemapTable[d][blk] : kNone;
        if (p == kNone) {
            dbgprintf("unused %d blk has called\n", static_cast<int>(blk));
            phys[d] = m_dev_blocks ? m_dev_blocks - 1 : 0;
        } else {
            phys[d] = p;
        }
    }
}

void BBMgr_MTK_LDV_V310::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BBMgr_Qualcomm::PageDataGetRead(blk, page, data, window);
    const u32 d = UnmappedBlocks::ReadDut();
    if (blk >= m_RemapTable[d].size() || m_RemapTable[d][blk] == kNone)
        UnmappedBlocks::ReadErasedFrom(1u << d, m_page_sz_bytes, data);
}

// ---------------------------------------------------------------- pages

void BBMgr_MTK_LDV_V310::Put32(u8* page, u32 offset, u32 value) const {
    // A word that would cross the end of the main area is dropped without a message. The sum is
    // made in 64 bits so that a huge offset cannot wrap into range.
    if (u64(offset) + 4 > m_mainarea_sz_bytes) return;
    u8 b[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
               static_cast<u8>(value >> 24)};
    // The engine's page holds each 16-bit bus word with its bytes exchanged
    // against the target's order (as the codes and the header reads take it).
    if (m_dev_width == 16) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    std::memcpy(page + offset, b, 4);
}

u32 BBMgr_MTK_LDV_V310::Get32(const u8* page, u32 offset) const {
    // Reverses Put32, byte exchange included. A word outside the main area reads as 0 and so adds
    // nothing to a sum.
    if (u64(offset) + 4 > m_mainarea_sz_bytes) return 0;
    u8 b[4];
    std::memcpy(b, page + offset, 4);
    if (m_dev_width == 16) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    return Le32(b);
}

// Patches page positions into the image's own page. Rows are 20 bytes long and start with boot
// image 1, whose values go to bytes 28 and 32; the fields of image 0 stay as the image has them.
void BBMgr_MTK_LDV_V310::MakeBRLYTPage(u32 d, u8* page) {
    Put32(page, 12, m_BootSecondStart[d]);
    Put32(page, 16, m_BootAreaEnd[d]);
    for (u32 i = 1; i < m_BootRemap[d].size() && 20 * u64(i) + 16 <= m_mainarea_sz_bytes; ++i) {
        Put32(page, 20 * i + 8, m_BootRemap[d][i].start);
        Put32(page, 20 * i + 12, m_BootRemap[d][i].end);
    }
}

void BBMgr_MTK_LDV_V310::MakeCBRPage(u32 d, u8* page) { Put32(page, 64, m_CodeAreaStart[d]); }

// The three area values are blocks, the rows below them pages with an inclusive end. Rows are 16
// bytes long, so image 1 writes bytes 52 and 56. A last image with kAttrB gets no row, and one
// with kAttrU keeps the image's own.
void BBMgr_MTK_LDV_V310::MakeListPage(u32 d, u8* page) {
    Put32(page, 20, m_CodeAreaPrev[d]);
    Put32(page, 24, m_CodeAreaStart[d]);
    Put32(page, 28, m_CodeAreaEnd[d]);
    u32 n = m_codeImageCnt;
    if (n && (m_Images[n - 1].attr & kAttrB)) --n;
    for (u32 i = 1; i < n && 16 * u64(i) + 44 <= m_mainarea_sz_bytes; ++i) {
        if (m_Images[i].attr & kAttrU) continue;
        Put32(page, 16 * i + 36, m_CodeRemap[d][i].start);
        Put32(page, 16 * i + 40, m_CodeRemap[d][i].end);
    }
}

void BBMgr_MTK_LDV_V310::MakeSpacePage(u32 d, u8* page) {
    const u32 ppb = m_pages_per_blk;
    // Words 32..35 are reset first, so an absent U or B image leaves all ones in its pair instead
    // of the image's values.
    for (u32 w = 32; w <= 35; ++w) Put32(page, 4 * w, kNone);
    if (m_UImageIndex >= 0 && static_cast<u32>(m_UImageIndex) < m_CodeRemap[d].size()) {
        const RemapRec& u = m_CodeRemap[d][static_cast<u32>(m_UImageIndex)];
        Put32(page, 4 * 32, u.start / ppb);
        Put32(page, 4 * 33, u.last / ppb);
    }
    if (m_codeImageCnt && (m_Images[m_codeImageCnt - 1].attr & kAttrB)) {
        const RemapRec& b = m_CodeRemap[d][m_codeImageCnt - 1];
        Put32(page, 4 * 34, b.start / ppb);
        Put32(page, 4 * 35, b.last / ppb);
    }
    for (u32 e = 0; e < 20; ++e) {
        const u32 i = e + 1;
        if (i >= m_codeImageCnt || (m_Images[i].attr & (kAttrU | kAttrB))) continue;
        // Three words per image from word 2 on, jumping over the special words: the tenth row ends
        // at word 31, the eleventh starts at 36 and the twentieth ends at 65.
        const u32 base = e < 10 ? 2 + 3 * e : 6 + 3 * e;
        const RemapRec& r = m_CodeRemap[d][i];
        Put32(page, 4 * base, r.start / ppb);
        Put32(page, 4 * (base + 1), r.last / ppb);
        // Last block of the span including the reserve: first block 20 with reserve 6 gives 25.
        // Without a reserve it repeats the last block in use.
        Put32(page, 4 * (base + 2), m_Images[i].reserve ? r.start / ppb + m_Images[i].reserve - 1 : r.last / ppb);
    }
    // Must follow all other changes to the page, since word 67 holds the sum of words 0..66 modulo
    // 2^32.
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Get32(page, 4 * w);
    Put32(page, 4 * 67, sum);
}

// Entry k is the cursor of logical block first + 1 + k, so the block that carries the table is not
// listed. With 2048 main bytes a page holds 512 entries and page 1 begins with logical block first
// + 513. False means the table has ended before this page, and the image's page stays.
bool BBMgr_MTK_LDV_V310::MakeMappingTablePage(u32 d, const ImageRec& r, u32 p, u8* page) {
    const u32 n = m_mainarea_sz_bytes / 4;
    const u64 from = u64(p) * n;
    if (from >= r.count) return false;
    const u64 to = from + n < r.count ? from + n : r.count;
    for (u64 k = from; k < to; ++k) {
        const u64 logical = u64(r.first) + 1 + k;
        Put32(page, static_cast<u32>(4 * (k - from)),
              logical < m_dev_blocks ? m_BlockIndex[d][static_cast<u32>(logical)] : kNone);
    }
    return true;
}

// Returns the socket's patched raw page, or null when the image's own page is to be used: the
// region was not patched or the page lies behind its data. 68928 bytes in a block cover 34 pages
// of 2048.
const u8* BBMgr_MTK_LDV_V310::FsDataPage(u32 d, u32 blk, u32 page) {
    if (blk >= m_dev_blocks || m_FSDataBytes[d].empty()) return nullptr;
    const u32 bytes = m_FSDataBytes[d][blk];
    if (bytes == 0 || page >= (bytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) return nullptr;
    for (u32 f = 0; f < m_FSRegions.size(); ++f) {
        for (u32 g = 0; g < m_FSRegions[f].size(); ++g) {
            const FsRegion& r = m_FSRegions[f][g];
            if (blk < r.dataStart || blk - r.dataStart >= r.dataBlocks) continue;
            dbgprintf("PageDataGet disk %d region %d\n", static_cast<int>(f), static_cast<int>(g));
            const u64 at = (u64(blk - r.dataStart) * m_pages_per_blk + page) * m_page_sz_bytes;
            if (at + m_page_sz_bytes > r.data[d].size()) break;
            return &r.data[d][static_cast<std::size_t>(at)];
        }
    }
    // Reached when a block has data bytes recorded but no region supplies the page, which means
    // the tables disagree.
    BBMGR_RAISE(ERR_GENERAL, "Algo logic error!.\n");
    return nullptr;
}

// Turns main area plus spare area into sectors. For a 2048 + 64 byte page, sector 1 takes main
// bytes 512..1023 to 528 and spare bytes 2064..2079 to 1040.
void BBMgr_MTK_LDV_V310::ConvertFormat(u8* dst, const u8* src) const {
    // The whole page is copied first, so bytes that no full sector covers still hold the image's
    // values. The buffers must not overlap.
    std::memcpy(dst, src, m_page_sz_bytes);
    const u32 sectors = m_page_sz_bytes / kSectorBytes;
    for (u32 i = 0; i < sectors; ++i) {
        if (kSectorMain * (i + 1) > m_mainarea_sz_bytes || kSectorSpare * (i + 1) > m_spare_sz_bytes) break;
        std::memcpy(dst + kSectorBytes * i, src + kSectorMain * i, kSectorMain);
        std::memcpy(dst + kSectorBytes * i + kSectorMain, src + m_mainarea_sz_bytes + kSectorSpare * i, kSectorSpare);
    }
}

// Expects a page already in sector layout, so it runs after ConvertFormat. On a 16-bit bus the
// codes are computed over the target's byte order, hence the exchange before and after.
void BBMgr_MTK_LDV_V310::CodeSectors(u8* page) const {
    const bool wide = m_dev_width == 16;
    if (wide)
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(page[i], page[i + 1]);
    for (u32 at = 0; at + kSectorBytes <= m_page_sz_bytes; at += kSectorBytes) make_ecc_512_4bit_v31(page + at);
    if (wide)
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(page[i], page[i + 1]);
}

void BBMgr_MTK_LDV_V310::MakeRemarkPage(u8* page, u32 pageNo) const {
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (pageNo != 0) return;
    const std::size_t n = std::min<std::size_t>(m_RemarkPattern.size(), m_page_sz_bytes);
    std::memcpy(page, m_RemarkPattern.data(), n);
    // Written after the text, so a text longer than 512 bytes cannot hide the indicator. The page
    // does not go through ConvertFormat; the offset is already that of the page as programmed.
    if (kBiOffset + 2 <= m_page_sz_bytes) {
        page[kBiOffset] = static_cast<u8>(m_GoodBi[1]);
        page[kBiOffset + 1] = static_cast<u8>(m_GoodBi[1] >> 8);
    }
    if (m_dev_width == 16)
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(page[i], page[i + 1]);
}

void BBMgr_MTK_LDV_V310::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Until the setup is complete, the page stays as the base class delivered it.
    if (!m_read || m_WorkPage.size() != m_page_sz_bytes) return;
    // The remark page is the same for all sockets, so it goes out once in gang mode, without
    // sector conversion or codes.
    if (blk == 0) {
        MakeRemarkPage(m_GangPage.data(), page);
        mode = DATA_MODE_GANG;
        data[0] = m_GangPage.data();
        for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        return;
    }
    const u8* image = data[0];
    if (!image) return;

    bool generatedAny = false;
    bool fsSeen = false;
    bool gangMade = false;
    u8* out[MAX_SOCKET_NUM] = {};
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Each socket starts from a fresh copy, since the page builders patch in place and would
        // otherwise leave one socket's values in the next one's page.
        std::memcpy(m_WorkPage.data(), image, m_page_sz_bytes);
        const u8* src = m_WorkPage.data();
        bool generated = false;
        const ImageRec* boot0 = m_BootImages.empty() ? nullptr : &m_BootImages[0];
        const ImageRec* code0 = m_Images.empty() ? nullptr : &m_Images[0];
        if (boot0 && boot0->count && blk == boot0->first && page == 1) {
            MakeBRLYTPage(d, m_WorkPage.data());
            generated = true;
        } else if (code0 && code0->count && blk == code0->first) {
            if (page == 0) MakeCBRPage(d, m_WorkPage.data());
            if (page == 2) MakeListPage(d, m_WorkPage.data());
            if (page == 3) MakeSpacePage(d, m_WorkPage.data());
            generated = page == 0 || page == 2 || page == 3;
        } else {
            bool mapped = false;
            for (u32 j = 1; j < m_codeImageCnt && !mapped; ++j) {
                const ImageRec& r = m_Images[j];
                // Only the first block of an image carries its mapping table; its other blocks
                // fall through to the FS lookup, which has no data for them.
                if (!(r.attr & (kAttrMapped | kAttrRotate)) || r.first != blk) continue;
                mapped = true;
                // Page 0 stays the image's own here, and table page 0 goes to page 1.
                if (r.attr & kAttrMapPage1) {
                    if (page > 0) generated = MakeMappingTablePage(d, r, page - 1, m_WorkPage.data());
                } else {
                    generated = MakeMappingTablePage(d, r, page, m_WorkPage.data());
                }
            }
            if (!mapped) {
                if (const u8* fs = FsDataPage(d, blk, page)) {
                    src = fs;
                    generated = true;
                    fsSeen = true;
                }
            }
        }
        if (generated || (fsSeen && !generated)) {
            // Pages of the socket's own layout (and, once region data has
            // been given out in this call, every later socket's page) carry
            // codes made for exactly their bytes.
            ConvertFormat(m_SectorPage[d].data(), src);
            CodeSectors(m_SectorPage[d].data());
            out[d] = m_SectorPage[d].data();
            generatedAny = generatedAny || generated;
        } else {
            // Sockets without changes share one converted page that keeps the image's codes, so
            // the conversion runs at most once per call.
            if (!gangMade) {
                ConvertFormat(m_GangPage.data(), image);
                gangMade = true;
            }
            out[d] = m_GangPage.data();
        }
    }
    // One patched socket is enough to switch to a pointer per DUT; unchanged sockets then point to
    // the shared page. Otherwise all sockets take the page in data[0].
    if (generatedAny) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = out[d];
    } else {
        mode = DATA_MODE_GANG;
        data[0] = out[0];
        for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    }
}

// ---------------------------------------------------------------- indicator check

int BBMgr_MTK_LDV_V310::BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) {
    (void)blk;
    page = j == 2 ? 1 : 0;
    const u16 good = m_GoodBi[j == 1 ? 1 : 0];
    // The engine's arrays hold one word per bus word of the page; a page
    // that ends before the indicator has none to compare.
    if (kBiOffset + 2 > m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "Parament Error");
        return 0;
    }
    for (u32 w = 0; w < m_page_sz; ++w) {
        cmpData[w] = 0xFFFF;
        cmpMask[w] = 0xFFFF;
    }
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "Unsupported data width");
        return 1;
    }
    // Pages 0 and 1 against erased, a byte per word on an 8-bit bus, the
    // whole word on a 16-bit one: the factory mark (spare word 0) counts only
    // on a page that is erased apart from it. The indicator's erased value
    // is 0xFFFF, so check 0 needs nothing more.
    if (j != 1) {
        for (u32 w = 0; w < m_page_sz; ++w) cmpMask[w] = m_dev_word_size == 1 ? 0xFF00 : 0;
        return 1;
    }
    if (m_dev_word_size == 1) {
        cmpData[kBiOffset] = good & 0xFF;
        cmpData[kBiOffset + 1] = good >> 8;
        cmpMask[kBiOffset] = 0xFF00;
        cmpMask[kBiOffset + 1] = 0xFF00;
    } else {
        cmpData[kBiOffset / 2] = good;
        cmpMask[kBiOffset / 2] = 0;
    }
    return 1;
}

int BBMgr_MTK_LDV_V310::BB_MarkAnalyzePageResult(int j, int blk, u16* result) {
    if (blk < 0 || static_cast<u32>(blk) >= m_dev_blocks || m_BiCheck[0].size() != m_dev_blocks ||
        m_MarkCheck.size() != m_dev_blocks || kBiOffset + 2 > m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "Parament Error");
        return 0;
    }
    const u32 b = static_cast<u32>(blk);
    u8 mark = 0;
    if (j != 1 && m_spare_sz > 0) {
        u16 rest = 0;
        for (u32 w = 0; w < m_page_sz; ++w)
            if (w != m_mainarea_sz) rest = static_cast<u16>(rest | result[w]);
        mark = static_cast<u8>(result[m_mainarea_sz] & ~rest & 0xFF);
    }
    if (j == 0) m_MarkCheck[b] = mark;
    if (j == 2) {
        m_MarkCheck[b] = static_cast<u8>(m_MarkCheck[b] | mark);
        return mark;
    }
    u16 r = 0;
    if (m_dev_word_size == 1)
        r = static_cast<u16>(result[kBiOffset] & result[kBiOffset + 1]);
    else if (m_dev_word_size == 2)
        r = result[kBiOffset / 2];
    else
        BBMGR_RAISE(ERR_GENERAL, "Unsupported data width");
    m_BiCheck[j == 1 ? 1 : 0][b] = static_cast<u8>(r);
    return (r | mark) & 0xFF;
}

bool BBMgr_MTK_LDV_V310::BB_GetBadBlockInfo(u8* info) {
    if (!info || m_BiCheck[0].size() != m_dev_blocks || m_BiCheck[1].size() != m_dev_blocks ||
        m_MarkCheck.size() != m_dev_blocks)
        return false;
    bool failed = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM && !failed; ++d) {
        const u32 socket = SocketNumChange(d + 1);
        if (!m_flashapi_p || m_flashapi_p->SocketStateGet(socket) != 1) {
            dbgprintf("Socket %d is not active !\n", static_cast<int>(socket));
            continue;
        }
        const u8 bit = static_cast<u8>(1u << d);
        bool found = false;
        for (u32 b = m_dev_blocks; b-- > 0 && !found && !failed;) {
            const bool notErased = m_BiCheck[0][b] & bit, notRemark = m_BiCheck[1][b] & bit;
            if ((notErased && notRemark) || (m_MarkCheck[b] & bit)) continue;
            if (!notRemark) {
                m_BiCheck[0][b] = static_cast<u8>(m_BiCheck[0][b] & ~bit);
                found = true;
            } else {
                failed = true;
            }
        }
        if (!found && !failed) {
            char msg[100];
            std::snprintf(msg, sizeof msg,
                          "BBMgr_MTK_LDV_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                          static_cast<int>(socket));
            m_flashapi_p->EventLogPost(msg);
            failed = true;
        }
    }
    m_BiCheckFailed = failed ? 1 : 0;
    if (failed) return false;
    for (u32 b = 0; b < m_dev_blocks; ++b) info[b] = static_cast<u8>(m_BiCheck[0][b] | m_MarkCheck[b]);
    return true;
}
