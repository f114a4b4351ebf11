// The whole-chip job on four simulated sockets on each program and verify
// path: step by step through the ports (standard controller), the page state
// machine (accelerated controller 0xF110) and mass-storage streaming
// (streaming controller 0xF112, windows from mass storage). Each run erases,
// programs and verifies a full 1,024-block image with the scheme None in a
// fresh programmer; the program and verify wall times are set beside the
// step-by-step figure and beside a memcpy + memcmp of the same bytes (four
// sockets' worth) done in the same run. The baseline's destination memory is
// in place before its clock starts, and so is the chips' page store's room
// for one image: both figures time the moving of bytes, not the system's
// handing out of fresh memory.
//
// Beside the workstation's time stands the programmer's: the estimate of the
// program and the verify (docs/simulator.md, "Time model"), and the floor
// that the chip's timings and the path's transfers allow, page by page:
//
//   step by step   program  2,112 x port cycle + tPROG
//                  verify   tR + 2,112 x (compare-register write + port cycle)
//   state machine  program  2,112 x machine cycle + tPROG
//   and streaming  verify   tR + 2,112 x machine cycle
//
// with a port cycle the longer of a processor access and the chip's cycle
// time, and a machine cycle the state machine's (controller clocks).
//
//   bench_sm_path         aims: on the workstation the state machine at
//                         least 3x faster than step by step and within 3x of
//                         memcpy + memcmp; on the programmer's estimate at
//                         least 2x faster, each path within 10% of its floor
//   bench_sm_path PATH    only the path of that name ("state machine", ...),
//                         to profile one path alone
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "board/SimBoard.h"
#include "controller/NandController.h"
#include "controller/PageStateMachine.h"
#include "controller/ProgrammerClock.h"
#include "controller/SimProgrammer.h"
#include "host/Host.h"
#include "include/FlashAlg64.h"
#include "lm_alg.h"
#include "WholeChipBench.h"
#include "stdnand.h"

namespace {

using namespace wholechip;

struct PathRun {
    const char* name;
    plat::ControllerVariant variant;
    std::uint32_t dataSource;
    double programS = 0;
    double verifyS = 0;
    // The programmer's estimate of the program and the verify, of the whole
    // job, and the floor of the program and the verify.
    double estProgramS = 0;
    double estVerifyS = 0;
    double estimateS = 0;
    double floorProgramS = 0;
    double floorVerifyS = 0;
    double floorPageProgramUs = 0;
    double floorPageVerifyUs = 0;
    std::uint64_t accessPs = 0;  // a processor access at the wait states of the run
    unsigned waitStates = 0;
    bool ok = true;
    std::size_t simulatorErrors = 0;

    bool Ports() const { return variant.version == 0x0008; }
    double EstimateS() const { return estProgramS + estVerifyS; }
    double FloorS() const { return floorProgramS + floorVerifyS; }
};

// The floor of one path, page by page, from the chip's timings, the
// processor's access time and the machine's cycle.
void SetFloor(PathRun& p, const plat::NandTiming& t, std::uint64_t machineCyclePs) {
    const double pages = double(kBlocks) * kPagesPerBlock;
    p.accessPs = plat::BoardFpgaAccessPs();
    p.waitStates = plat::BoardFpgaWaitStates();
    const double accessUs = double(p.accessPs) / 1e6;
    const double portCycleUs = std::max(accessUs, t.cycleNs / 1000.0);
    const double machineCycleUs = double(machineCyclePs) / 1e6;
    if (p.Ports()) {
        p.floorPageProgramUs = kPageBytes * portCycleUs + t.programUs;
        p.floorPageVerifyUs = t.readUs + kPageBytes * (accessUs + portCycleUs);
    } else {
        p.floorPageProgramUs = kPageBytes * machineCycleUs + t.programUs;
        p.floorPageVerifyUs = t.readUs + kPageBytes * machineCycleUs;
    }
    p.floorProgramS = pages * p.floorPageProgramUs / 1e6;
    p.floorVerifyS = pages * p.floorPageVerifyUs / 1e6;
}

void Run(PathRun& p, const std::vector<std::uint8_t>& image) {
    plat::SimBoard board;
    plat::SimConfig cfg;
    cfg.startPowered = false;
    cfg.variant = p.variant;
    plat::SimProgrammer prog(cfg);
    prog.Store().Reserve(std::size_t(kBlocks) * kPagesPerBlock);
    plat::Host host;
    host.SetBoardLink(&prog.HostLink());
    host.SetImageGeometry(kPagesPerBlock, kPageBytes);
    host.SetSectorCount(kBlocks);
    host.SetJobType(1);
    host.SetSocketsPresent(0xF);
    host.SetOption("Bad block handling type", 0);
    host.SetImage(image);

    TLAlgorithm* alg = AlgoCreate();
    if (!alg) {
        p.ok = false;
        return;
    }
    StdNand* engine = static_cast<StdNand*>(alg);
    host.Call("ProgApiPtrSet", [&] {
        alg->ProgApiPtrSet(&host);
        return 0u;
    });
    auto call = [&](const char* name, const std::function<std::uint32_t()>& fn) {
        const plat::CallResult r = host.Call(name, fn);
        if (r.raised || r.result != 0) {
            std::printf("sm_path: %s, %s gave %u%s%s\n", p.name, name, r.result, r.raised ? ", raised: " : "",
                        r.text.c_str());
            p.ok = false;
        }
    };
    call("Initialize", [&] { alg->Initialize(); return 0u; });
    call("PowerUp", [&] { alg->PowerUp(); return 0u; });
    call("Erase", [&] { return engine->Erase(); });
    const double beforeProgram = prog.EstimatedSeconds();
    p.programS = Seconds([&] {
        host.SetCurOperation(3);
        ImagePageInfo w = host.MakeWindow(0, kBlocks, p.dataSource);
        call("Program", [&] { return engine->Program(w); });
    });
    const double beforeVerify = prog.EstimatedSeconds();
    p.verifyS = Seconds([&] {
        host.SetCurOperation(10);
        ImagePageInfo w = host.MakeWindow(0, kBlocks, p.dataSource);
        call("Verify", [&] { return engine->Verify(w); });
    });
    p.estProgramS = beforeVerify - beforeProgram;
    p.estVerifyS = prog.EstimatedSeconds() - beforeVerify;
    SetFloor(p, cfg.chips[0].timing, plat::ControllerClocksPs(prog.Controller().StateMachine().CycleClocks()));
    call("PowerDown", [&] { alg->PowerDown(); return 0u; });
    if (host.FailedDuts() != 0) p.ok = false;
    host.Call("AlgorithmDestruct", [&] {
        TLAlgorithm::AlgorithmDestruct(alg);
        return 0u;
    });
    p.estimateS = prog.EstimatedSeconds();
    p.simulatorErrors = prog.Controller().SimulatorErrors().size();
    for (int d = 0; d < kSockets && p.ok; ++d) {
        for (std::uint32_t b = 0; b < kBlocks && p.ok; b += 97) {
            const std::vector<std::uint8_t> page = prog.PageBytes(d, b, 5);
            p.ok = std::memcmp(page.data(), image.data() + b * kBlockBytes + 5 * kPageBytes, kPageBytes) == 0;
        }
    }
}

// The bytes a program and a verify move, by the processor alone: the image
// copied to each socket's memory and compared back.
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::uint8_t> image = MakeImage();
    PathRun runs[] = {
        {"step by step", {0x0008, 0}, 0},
        {"state machine", {0xF110, 6}, 0},
        {"streaming", {0xF112, 5}, IMAGE_SOURCE_MASS_STORAGE},
    };
    bool ok = true;
    for (PathRun& r : runs) {
        if (argc > 1 && std::strcmp(argv[1], r.name) != 0) continue;
        Run(r, image);
        ok = ok && r.ok && r.simulatorErrors == 0;
    }
    int mismatches = 0;
    const double baseS = CopyCompareSeconds(image, image.size(), mismatches);
    const double stdS = runs[0].programS + runs[0].verifyS;

    std::printf("sm_path: %u blocks x %d sockets, scheme None, program + verify\n", kBlocks, kSockets);
    for (const PathRun& r : runs) {
        const double s = r.programS + r.verifyS;
        std::printf("  %-14s program %.3f s  verify %.3f s  total %.3f s  x%.2f faster than step by step  "
                    "x%.2f of memcpy+memcmp  (whole job on the programmer %.3f s)%s\n",
                    r.name, r.programS, r.verifyS, s, s > 0 ? stdS / s : 0.0, baseS > 0 ? s / baseS : 0.0,
                    r.estimateS, r.ok && r.simulatorErrors == 0 ? "" : "  FAILED");
    }
    std::printf("  memcpy+memcmp  %.3f s for the same bytes (aims: state machine >= 3x step by step, <= 3x this)\n",
                baseS);

    // The programmer's time: the estimate beside its floor.
    const double stdEst = runs[0].EstimateS();
    std::printf("sm_path: the programmer's time (estimate), the same program + verify, and its floor\n");
    for (const PathRun& r : runs) {
        if (r.EstimateS() <= 0) continue;
        std::printf("  %-14s program %.3f s  verify %.3f s  total %.3f s  x%.2f faster than step by step  "
                    "floor %.3f s (%+.1f%%)\n",
                    r.name, r.estProgramS, r.estVerifyS, r.EstimateS(), stdEst > 0 ? stdEst / r.EstimateS() : 0.0,
                    r.FloorS(), r.FloorS() > 0 ? 100.0 * (r.EstimateS() / r.FloorS() - 1.0) : 0.0);
    }
    const plat::NandTiming t;
    std::printf("  floor per page (%u pages): tPROG %.0f us, tR %.0f us, chip cycle %.0f ns\n", kBlocks * kPagesPerBlock,
                t.programUs, t.readUs, t.cycleNs);
    for (const PathRun& r : runs) {
        if (r.EstimateS() <= 0) continue;
        if (r.Ports())
            std::printf("    %-14s program %u x %.0f ns port cycle + tPROG = %.1f us, verify tR + %u x (%.0f + %.0f) ns "
                        "= %.1f us  (access %.0f ns: %u + %u wait states at %.0f MHz)\n",
                        r.name, kPageBytes, (r.floorPageProgramUs - t.programUs) / kPageBytes * 1000,
                        r.floorPageProgramUs, kPageBytes, double(r.accessPs) / 1000,
                        (r.floorPageProgramUs - t.programUs) / kPageBytes * 1000, r.floorPageVerifyUs,
                        double(r.accessPs) / 1000, plat::kBoardClocksPerAccess, r.waitStates,
                        double(plat::kBoardBusClockHz) / 1e6);
        else
            std::printf("    %-14s program %u x %.2f ns machine cycle + tPROG = %.1f us, verify tR + %u x %.2f ns "
                        "= %.1f us  (controller clocks at %.0f MHz)\n",
                        r.name, kPageBytes, (r.floorPageProgramUs - t.programUs) / kPageBytes * 1000,
                        r.floorPageProgramUs, kPageBytes, (r.floorPageVerifyUs - t.readUs) / kPageBytes * 1000,
                        r.floorPageVerifyUs, double(plat::kControllerClockHz) / 1e6);
    }
    std::printf("  aims: state machine >= 2x step by step, every path within 10%% of its floor\n");
    return ok && mismatches == 0 ? 0 : 1;
}
