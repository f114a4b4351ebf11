// A whole-chip job on four simulated sockets, step by step: erase, program
// and verify of a full 1,024-block image with the scheme None. Reports the
// wall time of those three operations, the peak memory of the process, the
// time a real programmer would take by the programmer's time model
// (docs/simulator.md), and the ratio
// of the wall time to a memcpy + memcmp of the same bytes (four sockets'
// worth) done in the same run.
//
//   bench_whole_chip            aims: ratio <= 10; peak memory <= image +
//                               four chips' programmed data + 64 MiB
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/SimBoard.h"
#include "controller/SimProgrammer.h"
#include "host/Host.h"
#include "include/FlashAlg64.h"
#include "lm_alg.h"
#include "WholeChipBench.h"
#include "stdnand.h"

namespace {

using namespace wholechip;

double PeakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main() {
    plat::SimBoard board;
    plat::SimConfig cfg;
    cfg.startPowered = false;
    plat::SimProgrammer prog(cfg);
    plat::Host host;
    host.SetBoardLink(&prog.HostLink());
    host.SetImageGeometry(kPagesPerBlock, kPageBytes);
    host.SetSectorCount(kBlocks);
    host.SetJobType(1);
    host.SetSocketsPresent(0xF);
    host.SetOption("Bad block handling type", 0);
    host.SetImage(MakeImage());
    const double imageMiB = static_cast<double>(host.Image().size()) / (1024.0 * 1024.0);

    TLAlgorithm* alg = AlgoCreate();
    if (!alg) {
        std::printf("whole_chip: no algorithm object\n");
        return 1;
    }
    StdNand* engine = static_cast<StdNand*>(alg);
    host.Call("ProgApiPtrSet", [&] {
        alg->ProgApiPtrSet(&host);
        return 0u;
    });

    bool ok = true;
    auto run = [&](const char* name, const std::function<std::uint32_t()>& fn, std::uint32_t want) {
        const plat::CallResult r = host.Call(name, fn);
        if (r.raised || r.result != want) {
            std::printf("whole_chip: %s gave %u%s%s\n", name, r.result, r.raised ? ", raised: " : "",
                        r.text.c_str());
            ok = false;
        }
    };
    run("Initialize", [&] { alg->Initialize(); return 0u; }, 0);
    run("PowerUp", [&] { alg->PowerUp(); return 0u; }, 0);

    double eraseS = 0, programS = 0, verifyS = 0;
    eraseS = Seconds([&] { run("Erase", [&] { return engine->Erase(); }, ALG_OK); });
    programS = Seconds([&] {
        host.SetCurOperation(3);
        ImagePageInfo w = host.MakeWindow(0, kBlocks);
        run("Program", [&] { return engine->Program(w); }, ALG_OK);
    });
    verifyS = Seconds([&] {
        host.SetCurOperation(10);
        ImagePageInfo w = host.MakeWindow(0, kBlocks);
        run("Verify", [&] { return engine->Verify(w); }, ALG_OK);
    });
    run("PowerDown", [&] { alg->PowerDown(); return 0u; }, 0);
    if (host.FailedDuts() != 0) {
        std::printf("whole_chip: sockets failed: 0x%X\n", host.FailedDuts());
        ok = false;
    }
    host.Call("AlgorithmDestruct", [&] {
        TLAlgorithm::AlgorithmDestruct(alg);
        return 0u;
    });

    const double peak = PeakMiB();
    int mismatches = 0;
    const double baseS = CopyCompareSeconds(host.Image(), host.Image().size(), mismatches);
    int cachedMismatches = 0;
    const double cachedS = CopyCompareSeconds(host.Image(), kBlockBytes, cachedMismatches);
    mismatches += cachedMismatches;
    const double jobS = eraseS + programS + verifyS;
    const double chipsMiB = imageMiB * kSockets;
    const double budgetMiB = imageMiB + chipsMiB + 64.0;

    std::printf("whole_chip: %u blocks x %d sockets, step by step, scheme None\n", kBlocks, kSockets);
    std::printf("  wall time     erase %.3f s  program %.3f s  verify %.3f s  total %.3f s\n", eraseS, programS,
                verifyS, jobS);
    std::printf("  programmer    %.3f s estimated by the programmer's time model\n", prog.EstimatedSeconds());
    std::printf("  memcpy+memcmp %.3f s for the same %.0f MiB (x%d sockets) into memory: ratio %.2f (aim <= 10)\n",
                baseS, imageMiB, kSockets, baseS > 0 ? jobS / baseS : 0.0);
    std::printf("                %.3f s through a one-block buffer in the cache: ratio %.2f\n", cachedS,
                cachedS > 0 ? jobS / cachedS : 0.0);
    std::printf("  peak memory   %.1f MiB (aim <= %.1f = image %.1f + chips %.1f + 64)\n", peak, budgetMiB, imageMiB,
                chipsMiB);
    std::printf("%s", prog.Report().c_str());
    return ok && mismatches == 0 ? 0 : 1;
}
