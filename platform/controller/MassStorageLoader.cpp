/*
 * Simulates the loader that feeds the page RAM ring from a host image. Positioning the stream
 * preloads half the ring and sets the write address behind it; control writes with the start bit
 * then load further sectors from the running cursor. Copying marks sectors as loaded and reads
 * clear those marks, which is how a read of stale data is caught. The busy count falls with
 * control reads, not with time, so polling is what ends a load.
 */
#include "controller/MassStorageLoader.h"

#include <cstdio>
#include <string>

#include "controller/AddressMap.h"
#include "controller/NandController.h"
#include "controller/PageStateMachine.h"
#include "controller/RamLanes.h"

namespace plat {

namespace {

constexpr std::uint32_t kBusy = 0x400;
constexpr std::uint32_t kErrNoStream = 0x800;
constexpr std::uint32_t kErrOverrun = 0x1000;
constexpr std::uint32_t kErrWhileBusy = 0x2000;
constexpr std::uint32_t kErrors = kErrNoStream | kErrOverrun | kErrWhileBusy;
constexpr std::uint32_t kUpperHalf = 0x4000;
constexpr std::uint32_t kStart = 0x20000;
constexpr std::uint32_t kWrap = 0x800000;
constexpr std::uint32_t kPreloadSectors = 16;

constexpr std::uint32_t kPageRamOff = kZephraBram - kCtrlRamBase;

}  // namespace

MassStorageLoader::MassStorageLoader(NandController& ctrl) : m_ctrl(ctrl) {}

std::uint32_t MassStorageLoader::ControlRead() {
    // The count drops before the value is formed: a count of 1 already reads as idle, and 2 reads
    // busy once.
    if (m_busy) --m_busy;
    return ControlPeek();
}

void MassStorageLoader::ControlWrite(std::uint32_t value) {
    // Busy and the error bits are status; the start bit is a strobe.
    const std::uint32_t errors = m_ctrl_reg & kErrors;
    m_ctrl_reg = (value & ~(kBusy | kErrors | kStart)) | errors;
    if (!(value & kStart)) return;
    if (m_busy) {
        m_ctrl_reg |= kErrWhileBusy;
        return;
    }
    if (!m_stream) {
        // No stream behind the loader: the load ends at once with its error
        // rather than with unloaded data.
        ++m_ctrl.m_unloaded_starts;
        m_ctrl_reg |= kErrNoStream;
        return;
    }
    // The count field holds sectors minus one: 0 loads one sector and 7 loads eight.
    Load(((m_ctrl_reg >> 24) & 0x3F) + 1, (m_ctrl_reg & kWrap) != 0);
}

// The ring offset must be a sector start below the ring size, since nothing here wraps.
void MassStorageLoader::CopySector(std::uint32_t ring) {
    std::uint32_t* words = &m_ctrl.m_ram[(kPageRamOff + ring) / 4];
    std::uint8_t bytes[kSectorBytes];
    const std::uint8_t* src = bytes;
    // With a 1000-byte image and the cursor at 512, the slow path takes 488 image bytes and fills
    // the other 24 with 0xFF.
    if (m_cursor + kSectorBytes <= m_image_bytes) {
        src = m_image + m_cursor;
    } else {
        // Past the end of the image the stream reads erased.
        for (std::uint32_t i = 0; i < kSectorBytes; ++i)
            bytes[i] = m_cursor + i < m_image_bytes ? m_image[m_cursor + i] : 0xFFu;
    }
    RamBytesToWords(src, kSectorBytes / 4, words);
    m_cursor += kSectorBytes;
    m_loaded[ring / kSectorBytes] = true;
}

void MassStorageLoader::Load(std::uint32_t sectors, bool wrap) {
    // Ending exactly at the ring's end is allowed: from 0x4600 one sector fits and two overrun. A
    // refused load copies nothing and does not become busy.
    if (!wrap && m_write + sectors * kSectorBytes > kRingBytes) {
        m_ctrl_reg |= kErrOverrun;
        return;
    }
    ++m_loads;
    m_last_load_at = m_write;
    m_last_load_len = sectors * kSectorBytes;
    // The sectors land where the ring stands; a write address inside a
    // sector starts that sector there.
    for (std::uint32_t s = 0; s < sectors; ++s) {
        const std::uint32_t ring = m_write - m_write % kSectorBytes;
        m_ctrl.m_sm->NoteRamWrite(kPageRamOff + ring, kSectorBytes, "the mass-storage loader");
        CopySector(ring);
        m_write = (ring + kSectorBytes) % kRingBytes;
    }
    m_sectors += sectors;
    m_addr_reg = 2 * m_write;
    m_busy = m_busy_reads;
}

// The image is referenced, not copied, so it must outlive the loads. A null image counts as empty:
// the preload is then all 0xFF, yet the stream is present.
void MassStorageLoader::StreamPositioned(std::uint64_t position, const std::uint8_t* image, std::uint64_t bytes) {
    m_image = image;
    m_image_bytes = image ? bytes : 0;
    m_stream = true;
    m_cursor = position;
    // Into the other half than last time: both halves see use.
    m_half ^= 1;
    // This has to precede the copies, which set the marks again for the sectors they fill.
    m_loaded.fill(false);
    const std::uint32_t base = m_half ? 0x2000u : 0u;
    for (std::uint32_t s = 0; s < kPreloadSectors; ++s) CopySector(base + s * kSectorBytes);
    // Half 0 leaves the write address at 0x2000 and the upper half at 0x4000, where 0x800 bytes
    // remain before the wrap.
    m_write = (base + kPreloadSectors * kSectorBytes) % kRingBytes;
    m_addr_reg = 2 * m_write;
    m_ctrl_reg = m_half ? (m_ctrl_reg | kUpperHalf) : (m_ctrl_reg & ~kUpperHalf);
    ++m_preloads;
}

bool MassStorageLoader::Writing(std::uint32_t ring, std::uint32_t n) const {
    if (!m_busy || m_last_load_len == 0) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t pos = (ring + i) % kRingBytes;
        // Measures the distance forward from the load's start around the ring. For a load of 0x400
        // bytes at 0x4600, position 0x100 is 0x300 along and so inside.
        if ((pos + kRingBytes - m_last_load_at) % kRingBytes < m_last_load_len) return true;
    }
    return false;
}

void MassStorageLoader::NoteRingRead(std::uint32_t ring, std::uint32_t n, const char* who) {
    if (!m_stream) return;
    ring %= kRingBytes;
    // Walks sector by sector. A read of 0x200 bytes at 0x100 uses up sector 0, but stops halfway
    // through sector 1, which stays loaded.
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t pos = (ring + i) % kRingBytes;
        const std::uint32_t sector = pos / kSectorBytes;
        if (!m_loaded[sector]) {
            char text[128];
            std::snprintf(text, sizeof text, "page RAM byte 0x%X read by %s before it was loaded",
                          static_cast<unsigned>(pos), who);
            m_ctrl.SimulatorFault(text);
            return;
        }
        // Bytes of this sector in the read.
        const std::uint32_t left = kSectorBytes - pos % kSectorBytes;
        const std::uint32_t take = left < n - i ? left : n - i;
        // A read that reaches a sector's last byte has consumed it.
        if (take == left) m_loaded[sector] = false;
        i += take;
    }
}

void MassStorageLoader::NoteRingWrite(std::uint32_t ring, std::uint32_t n) {
    // A single written byte marks its whole sector as loaded.
    for (std::uint32_t i = 0; i < n; ++i) m_loaded[((ring + i) % kRingBytes) / kSectorBytes] = true;
}

}  // namespace plat
