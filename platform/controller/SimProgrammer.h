// A whole simulated programmer for tests and the job runner: the NAND
// controller mapped on the board bus, the socket pins attached for the host,
// and one HY27U1G8F2B per present socket, all chips sharing one page store.
//
//     plat::SimConfig cfg;
//     cfg.socketsPresent = 0x5;                        // DUTs 1 and 3
//     cfg.chips[2].factoryBadBlocks = {7, 300};
//     plat::SimProgrammer prog(cfg);
//     host.SetBoardLink(&prog.HostLink());            // supplies, pins, power
//     ... run the job ...
//     prog.Chip(2)->PageBytes(7, 0);  prog.Report();
//
// Chip d's random faults draw from a seed derived from cfg.seed and d; the
// report names cfg.seed, so a run can be repeated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/NandController.h"
#include "nand/NandChip.h"

namespace plat {

class HostBoardLink;

// What moved the page data over a stretch of a job: the processor through the
// controller's ports (the step-by-step path), the page state machine from the
// page buffers the processor filled, or the state machine from the
// mass-storage stream. None: no page data moved.
enum class DataPath { None, StepByStep, StateMachine, Streaming };
// "step by step", "state machine", "streaming"; "" for None.
const char* DataPathName(DataPath path);

// A point of a job, to measure the stretch after it.
struct ProgrammerMark {
    double seconds = 0;
    std::uint64_t portData = 0;
    std::uint64_t machinePages = 0;
    std::uint64_t streamedPages = 0;
};

struct SimConfig {
    ControllerVariant variant;
    std::uint8_t socketsPresent = 0xF;  // DUT mask; an absent socket is empty
    std::uint64_t seed = 1;
    std::array<NandChipConfig, 4> chips;  // by DUT index
    // Sockets start powered with write protect released, as after a job's
    // power-up; false starts them unpowered until the host's sequence runs.
    bool startPowered = true;
    // Uses a real controller would punish raise plat::SimulatorError as they
    // happen (they are always listed in NandController::SimulatorErrors).
    bool strict = false;
};

class SimProgrammer {
public:
    explicit SimProgrammer(const SimConfig& config = {});
    ~SimProgrammer();
    SimProgrammer(const SimProgrammer&) = delete;
    SimProgrammer& operator=(const SimProgrammer&) = delete;

    NandController& Controller() { return m_controller; }
    // What a plat::Host drives on the sockets (Host::SetBoardLink), passed
    // on to the controller's socket pins.
    HostBoardLink& HostLink();
    // dut index 0..3; null for an empty socket or an index out of range.
    NandChip* Chip(int dut);
    const SimConfig& Config() const { return m_config; }
    std::uint64_t Seed() const { return m_config.seed; }
    PageStore& Store() { return *m_store; }

    // The array bytes of one page of one socket (empty when there is no such
    // socket, block or page).
    std::vector<std::uint8_t> PageBytes(int dut, std::uint32_t block, std::uint32_t page);

    // The time a real programmer would have taken so far: the end of the
    // programmer's clock (controller/ProgrammerClock.h), the board
    // processor's accesses to the controller at their chip select's wait
    // states, the state machine's pages at the controller's clock, and the
    // chips' array operations, side by side where they overlap.
    double EstimatedSeconds() const;
    ProgrammerMark Mark() const;
    // The path that moved most of the page data since the mark: a stretch in
    // which the state machine ran pages is the state machine's (streaming
    // when most of them came from the stream), one in which only the
    // processor moved data through the ports is step by step.
    DataPath PathSince(const ProgrammerMark& mark) const;
    // Seed, variant, estimate, and one line per socket with its counters and
    // the faults that acted.
    std::string Report() const;

    static std::uint64_t ChipSeed(std::uint64_t seed, int dut);

private:
    SimConfig m_config;
    std::shared_ptr<PageStore> m_store;
    std::array<std::unique_ptr<NandChip>, 4> m_chips;
    NandController m_controller;
    std::unique_ptr<HostBoardLink> m_host_link;
};

}  // namespace plat
