// Bus bytes per second through the gang data port into four simulated chips:
// NANDHardwareAPI::DataWriteBuff8 (program data) and DataCompareBuff8 (the
// verify compare, plain and counting bit errors), each beside a plain memcpy of the same bytes in the same
// run. Only the data bursts are timed; commands, addresses and status polls
// around them are not.
//
//   bench_gang_port [pages]     (default 2048 pages = 32 blocks)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "board/SimBoard.h"
#include "controller/SimProgrammer.h"
#include "host/Host.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kPageBytes = 2112;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sends five address cycles: two zero column cycles, then three row cycles, low byte first. Row
// 0x1234 goes out as 0x34, 0x12, 0x00. Each array holds the same byte four times, one per socket,
// so all chips open the same page.
void Address(NANDHardwareAPI& api, u32 row) {
    const u16 zero[4] = {0, 0, 0, 0};
    api.AddrWriteSet(zero);
    api.AddrWriteSet(zero);
    for (int shift = 0; shift <= 16; shift += 8) {
        const u16 b = static_cast<u16>((row >> shift) & 0xFF);
        const u16 cyc[4] = {b, b, b, b};
        api.AddrWriteSet(cyc);
    }
}

// Status bit 6 (0x40) is the ready bit. The compare register expects it set and the mask 0xFFBF
// hides the other bits, so a zero from GangRead means that all sockets are ready. Gives up after
// 1000 polls. The mask stays changed on return, so a caller that compares data next must load its
// own.
bool WaitReady(NANDHardwareAPI& api, plat::Host& host) {
    api.CommandWrite(0x70);
    RegWrite16(host.CompareAddrGet(), 0x40);
    RegWrite16(host.CompareMaskAddrGet(), static_cast<u16>(~0x40u));
    for (int i = 0; i < 1000; ++i) {
        if (api.GangRead() == 0) return true;
    }
    return false;
}

// A memcpy the optimiser cannot drop: the destination is read afterwards.
double MemcpySeconds(const std::vector<u8>& src, u32 pages, std::vector<u8>& dst) {
    const auto t0 = Clock::now();
    // The destination walks through 64 page slots, so dst must hold at least 64 pages; page 64
    // lands in slot 0 again.
    for (u32 p = 0; p < pages; ++p) std::memcpy(dst.data() + (p % 64) * kPageBytes, src.data(), kPageBytes);
    const auto t1 = Clock::now();
    volatile u8 sink = dst[(pages % 64) * kPageBytes / 2];
    (void)sink;
    return Seconds(t1 - t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Base 0 also accepts hexadecimal such as 0x800. Text that is not a number gives 0 and is
    // refused by the range test.
    const u32 pages = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 0)) : 2048u;
    if (pages == 0 || pages > 1024u * 64u) {
        std::fprintf(stderr, "pages: 1 .. 65536\n");
        return 2;
    }

    plat::SimBoard board;
    plat::SimProgrammer prog;
    plat::Host host;
    host.SetSocketsPresent(0xF);
    LM_Phapi::LMRegisterAPI(&host);
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    if (!api || api->Initialize(&host, true) != 0) {
        std::fprintf(stderr, "controller access did not start\n");
        return 1;
    }
    api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);

    std::vector<u8> page(kPageBytes);
    // The factor 31 is odd, so the pattern runs through 256 different values before it repeats.
    for (u32 i = 0; i < kPageBytes; ++i) page[i] = static_cast<u8>(i * 31 + 7);

    Clock::duration writeTime{};
    for (u32 p = 0; p < pages; ++p) {
        api->CommandWrite(0x80);
        Address(*api, p);
        const auto t0 = Clock::now();
        api->DataWriteBuff8(page.data(), kPageBytes);
        writeTime += Clock::now() - t0;
        // 0x10 ends the data input opened by 0x80 and starts programming. The chips are busy from
        // here, so the next page may only start after WaitReady.
        api->CommandWrite(0x10);
        if (!WaitReady(*api, host)) {
            std::fprintf(stderr, "chips stay busy after page %u\n", p);
            return 1;
        }
    }

    Clock::duration compareTime{};
    Clock::duration countTime{};
    u16 flags = 0;
    // Every page is read twice: with 2048 pages, p = 2048 addresses page 0 again, this time for
    // the counting compare.
    for (u32 p = 0; p < 2 * pages; ++p) {
        api->CommandWrite(0x00);
        Address(*api, p % pages);
        api->CommandWrite(0x30);
        if (!WaitReady(*api, host)) return 1;
        // After the status polls the chips still output status; a second 0x00 switches them back
        // to page data.
        api->CommandWrite(0x00);
        // Replaces the mask left by WaitReady, so that the low eight bits take part in the
        // compare.
        RegWrite16(host.CompareMaskAddrGet(), 0xFF00);
        // First pass the plain compare, second pass the one that counts bit
        // errors (verify with an allowance).
        const auto t0 = Clock::now();
        if (p < pages) {
            // Flags are only ever added, so one mismatch on any page of either pass ends in exit
            // code 1.
            flags = static_cast<u16>(flags | api->DataCompareBuff8(page.data(), kPageBytes));
            compareTime += Clock::now() - t0;
        } else {
            u32 out[4] = {0, 0, 0, 0};
            flags = static_cast<u16>(flags | api->DataCompareBuff8(page.data(), kPageBytes, 2, out));
            countTime += Clock::now() - t0;
        }
    }

    std::vector<u8> dst(64 * kPageBytes);
    const double copySeconds = MemcpySeconds(page, pages, dst);

    // A page counts once, not once per socket: 2048 pages give 4,325,376 bytes.
    const double bytes = static_cast<double>(pages) * kPageBytes;
    const double w = Seconds(writeTime), c = Seconds(compareTime), k = Seconds(countTime);
    std::printf("gang port, %u pages of %u bytes on 4 sockets (%.1f MB of bus bytes per pass)\n", pages, kPageBytes,
                bytes / 1e6);
    std::printf("  memcpy            %9.1f MB/s\n", bytes / copySeconds / 1e6);
    std::printf("  DataWriteBuff8    %9.1f MB/s   ratio to memcpy %.1fx\n", bytes / w / 1e6, w / copySeconds);
    std::printf("  DataCompareBuff8  %9.1f MB/s   ratio to memcpy %.1fx   (mismatch flags 0x%X)\n", bytes / c / 1e6,
                c / copySeconds, flags);
    std::printf("  counting compare  %9.1f MB/s   ratio to memcpy %.1fx\n", bytes / k / 1e6, k / copySeconds);
    std::printf("  estimated time on the programmer: %.3f s\n", prog.EstimatedSeconds());

    NANDHardwareAPI::DeleteObj(api);
    return flags == 0 ? 0 : 1;
}
