// The streaming variant's mass-storage loader: it copies the image from the
// host's mass-storage stream in 512-byte sectors into the 0x4800-byte page
// RAM, which the page state machine and the processor's window (0xFA824000)
// read as a ring.
//
//   control 0xFA800218   0x400 busy, 0x800 no stream, 0x1000 overrun (a load
//                        past the end of the RAM without address wrap),
//                        0x2000 load while busy; 0x4000 the half of the
//                        stream's pre-load; 0x20000 start a load (strobe);
//                        0x800000 address wrap; bits 24-29 sectors per load
//                        minus 1; bits 30-31 routing (stored)
//   write address B + 0x250   twice the ring byte address of the next load
//   page RAM             ring offset o at B + 0x18000 + o and 0xFA824000 + o
//
// The host positions the stream (query and seek of StreamCtl). Each time the
// loader pre-loads 16 sectors from that position into the other half of the
// page RAM (ring 0 or 0x2000), sets 0x4000 to that half, and goes on loading
// behind them (write address at the end of the half, stream cursor 16
// sectors on). A load copies the next n sectors from the cursor; bytes past
// the end of the image load as 0xFF. The loader shows busy for a set number
// of control reads after a load.
//
// Strict check: a sector of the page RAM read (by the state machine or the
// window) before it was loaded since the last pre-load. A sector counts as
// loaded until the reads have passed its last byte.
#pragma once

#include <array>
#include <cstdint>

namespace plat {

class NandController;

class MassStorageLoader {
public:
    static constexpr std::uint32_t kRingBytes = 0x4800;
    static constexpr std::uint32_t kSectorBytes = 512;
    static constexpr std::uint32_t kSectors = kRingBytes / kSectorBytes;

    explicit MassStorageLoader(NandController& ctrl);

    std::uint32_t ControlRead();
    std::uint32_t ControlPeek() const { return m_ctrl_reg | (m_busy ? 0x400u : 0u); }
    void ControlWrite(std::uint32_t value);
    // Reads back what was written until a load moves the address on.
    std::uint32_t AddressRead() const { return m_addr_reg; }
    void AddressWrite(std::uint32_t value) {
        m_addr_reg = value;
        m_write = (value / 2) % kRingBytes;
    }
    bool Busy() const { return m_busy > 0; }

    // The host's stream stands at position of an image of bytes bytes.
    void StreamPositioned(std::uint64_t position, const std::uint8_t* image, std::uint64_t bytes);
    void SetBusyReads(std::uint32_t reads) { m_busy_reads = reads; }

    // Strict-check hooks: ring bytes [ring, ring + n) read by who, written by
    // the processor.
    void NoteRingRead(std::uint32_t ring, std::uint32_t n, const char* who);
    void NoteRingWrite(std::uint32_t ring, std::uint32_t n);
    // Whether the loader is writing ring bytes [ring, ring + n) right now.
    bool Writing(std::uint32_t ring, std::uint32_t n) const;

    // Inspection: pre-loads, loads, sectors loaded by loads, stream cursor.
    std::uint64_t Preloads() const { return m_preloads; }
    std::uint64_t Loads() const { return m_loads; }
    std::uint64_t SectorsLoaded() const { return m_sectors; }
    std::uint64_t Cursor() const { return m_cursor; }

private:
    void Load(std::uint32_t sectors, bool wrap);
    void CopySector(std::uint32_t ring);

    NandController& m_ctrl;
    const std::uint8_t* m_image = nullptr;
    std::uint64_t m_image_bytes = 0;
    bool m_stream = false;
    std::uint64_t m_cursor = 0;
    std::uint32_t m_ctrl_reg = 0;
    std::uint32_t m_write = 0;
    std::uint32_t m_addr_reg = 0;
    std::uint32_t m_busy = 0;
    std::uint32_t m_busy_reads = 1;
    std::uint32_t m_last_load_at = 0;
    std::uint32_t m_last_load_len = 0;
    int m_half = 1;  // the first pre-load goes to half 0
    std::array<bool, kSectors> m_loaded{};
    std::uint64_t m_preloads = 0;
    std::uint64_t m_loads = 0;
    std::uint64_t m_sectors = 0;
};

}  // namespace plat
