// Samsung GBBM 2 with both unlocked control blocks: the GBBM 2 layout, but
// on pages of 2,048 main bytes both UPCBs carry a header naming the other,
// and the control pages are merged into pages of the image:
//
//   first and second UPCB  0: the image's page with S0 = S1 = ULOCKPCH and
//                             C0 = C1 its chunk (the second UPCB's header
//                             names the first UPCB at bytes 10..11)
//                          1: S = Mu Mu E E, C = Mu x 4       2..: blank
//   LPCB                   0: the image's page of logical N + 2, or of the
//                             device's last block ("LPCB location in image
//                             file" 1 or 2), with S0 = S1 = LOCKPCHD and
//                             C0 = C1 its chunk
//                          1: S = Ml Ml E E, C = Ml x 4       2..: blank
//
// 512-word pages are as GBBM 2, with the spare forms written on a 16-bit
// bus too. Read covers the control blocks; they are selected for
// programming as in GBBM 2.
#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/fs/BBMgr_GBBM2.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    BBMgr_GBBM2_UPCB(BBMGR_CTOR_PARAMS)
        : BBMgr_GBBM2(BBMGR_CTOR_ARGS, "BBMgr_GBBM2_UPCB: dtor\n", 3), m_LPCB_Location(0), m_extra_page(nullptr) {}
    ~BBMgr_GBBM2_UPCB() override { HostBufferRelease(m_flashapi_p, m_extra_page); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GBBM2_UPCB)

    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // With the LPCB at the device's last block, its pages are read to that
    // block's place in the image; a place outside the window raises
    // ERR_BLOCK_RANGE, as any page outside it does.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // The image's page (blk, page) for every socket, from the window when it
    // lies there, else copied from the host's image into a page of the
    // scheme's own; ERR_BLOCK_RANGE past the image or when the host gives
    // less than a page.
    virtual void PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window);

    static const char* const m_LPCB_location_str;

protected:
    void SchemeOptionsRead() override;
    bool LargePagesServed() const override { return true; }
    void WordBusSmallSpare(u8* page, u32 index) override {
        if (m_spare_sz * m_dev_word_size >= XsrPcbPage::kChunkBytes)
            SetSpareAreaValues(page, SpareOf(page), static_cast<u8>(index));
    }

private:
    // The image page of (blk, page) in the window, or null; raises past the
    // image.
    u8* ImagePage(u32 blk, u32 page, ImagePageInfo& window);
    void ComposeHeaderPage(u32 k, u8* image);
    void ComposeMapPage(u32 k);

    u32 m_LPCB_Location;
    u8* m_extra_page;
};

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

BBMGR_REGISTER_SCHEME(0x1C, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", &BBMgr_GBBM2_UPCB::Construct)

void BBMgr_GBBM2_UPCB::SchemeOptionsRead() {
    SFValueGetPrivate(m_LPCB_location_str, &m_LPCB_Location, static_cast<u16>(__LINE__), __FILE__);
    switch (m_LPCB_Location) {
        case 0: m_flashapi_p->EventLogPost("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: m_flashapi_p->EventLogPost("m_LPCB_Location=1, Last block of device image"); break;
        case 2: m_flashapi_p->EventLogPost("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default: {
            char line[100];
            std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %u is larger than 2", m_LPCB_Location);
            m_flashapi_p->EventLogPost(line);
            m_LPCB_Location = 0;
        }
    }
}

u8* BBMgr_GBBM2_UPCB::ImagePage(u32 blk, u32 page, ImagePageInfo& window) {
    const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
    const u64 imageBytes = u64(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= imageBytes || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return nullptr;
    }
    return WindowAt(offset, window);
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_GANG;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    u8* p = ImagePage(blk, page, window);
    if (!p) {
        if (!HostBufferGet(m_flashapi_p, m_extra_page, m_page_sz_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of PCB page buffers failed.");
            return;
        }
        void* at = m_extra_page;
        const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
        if (m_flashapi_p->ImageBufGet(offset, &at, m_page_sz_bytes) < m_page_sz_bytes) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        p = m_extra_page;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    if (m_LPCB_Location == 1 && blk == m_image_blk_num + 2) {
        data = ImagePage(m_dev_blocks - 1, page, window);
        if (!data) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
}

void BBMgr_GBBM2_UPCB::ComposeHeaderPage(u32 k, u8* image) {
    const u32 main = MainBytes();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* out = m_out_page[d];
        const u8* head = k == 2 ? m_lockpchd_page[d] : m_ulockpch_page[d];
        std::memcpy(out, image, m_pcb_page_bytes);
        for (u32 j = 0; j < 2; ++j) {
            XsrPcbPage::PutSector(out, j, head, main);
            XsrPcbPage::PutChunk(out, j, head, main, m_pcb_page_bytes);
        }
        if (k == 1) {
            // The second UPCB names the first one; bytes 10 and 11 are one
            // bus word, so a swapped page holds them the other way round.
            const u8 lo = static_cast<u8>(m_first_UPCB_blk[d]);
            const u8 hi = static_cast<u8>(m_first_UPCB_blk[d] >> 8);
            const bool swapped = Swapped();
            for (u32 j = 0; j < 2 && u64(j + 1) * XsrPcbPage::kSectorBytes <= main; ++j) {
                u8* s = out + j * XsrPcbPage::kSectorBytes;
                s[10] = swapped ? hi : lo;
                s[11] = swapped ? lo : hi;
            }
        }
    }
}

void BBMgr_GBBM2_UPCB::ComposeMapPage(u32 k) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        PutMapPage(m_out_page[d], k == 2 ? m_locked_map_page[d] : m_unlocked_map_page[d]);
    }
}

void BBMgr_GBBM2_UPCB::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (!PageInRange(blk, page)) return;
    if (blk < m_image_blk_num || m_page_size == 512) {
        BBMgr_GBBM2::PageDataGet(blk, page, mode, data, window);
        return;
    }
    if (m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
        return;
    }
    if (m_page_size != 1024 && m_page_size != 2048) {
        dbgprintf("m_page_size = %d\n", m_page_size);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
        return;
    }
    const u32 k = blk - m_image_blk_num;
    if (page >= 2) {
        GangBlank(mode, data);
        return;
    }
    if (page == 1) {
        ComposeMapPage(k);
        PerDut(mode, data, m_out_page);
        return;
    }
    u8* image[4] = {nullptr, nullptr, nullptr, nullptr};
    DATA_MODE_E m;
    if (k == 2 && m_LPCB_Location != 0) {
        PageDataGetExtra(m_dev_blocks - 1, 0, m, image, window);
    } else {
        BadBlockMgr::PageDataGet(blk, 0, m, image, window);
    }
    if (!image[0]) return;
    ComposeHeaderPage(k, image[0]);
    PerDut(mode, data, m_out_page);
}
