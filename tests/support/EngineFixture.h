// A whole job on the real engine: a simulated programmer (board processor,
// NAND controller, one HY27U1G8F2B per present socket), a plat::Host with
// the job's options, image and sockets, and the algorithm object made by the
// device definition's AlgoCreate and handed the host as the hand-shake does.
// Host operations run in a programmer's order, each through Host::Call, so
// a raise ends that operation and is recorded in its CallResult.
//
//   enginetest::EngineJob job;
//   job.Options({{"Bad block handling type", 1}});
//   job.FactoryBad(0, {5, 6});
//   job.Run({"Initialize", "PowerUp", "IDCheck"});
//   EXPECT_EQ(job.Failed(), 0x0);
//
// Set-up calls (sockets, chips, options, image) are taken until the first
// operation runs; the programmer and the engine are built then. The engine
// is destroyed with TLAlgorithm::AlgorithmDestruct by Destroy() or the
// destructor. One job at a time: the module's host services keep the newest
// host, and the simulated controller owns the board bus.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/SimProgrammer.h"
#include "host/Host.h"
#include "include/DevParms.h"

class StdNand;
class TLAlgorithm;

namespace plat {
class SimBoard;
}

namespace enginetest {

constexpr std::uint32_t kBlocks = 1024;
constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kPageBytes = 2112;
constexpr std::uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;

class EngineJob {
public:
    // Four sockets with good chips, scheme 0 (None) selected, a program job,
    // no image. The sockets start unpowered: the engine's power-up powers them.
    EngineJob();
    // The same with a host of the test's own (a spy derived from plat::Host).
    explicit EngineJob(std::unique_ptr<plat::Host> host);
    ~EngineJob();
    EngineJob(const EngineJob&) = delete;
    EngineJob& operator=(const EngineJob&) = delete;

    // ---- set-up (before the first operation) ----
    EngineJob& Sockets(std::uint8_t dutMask);
    // DUT index dut is in the job but its socket holds no chip.
    EngineJob& EmptySocket(int dut);
    // The chip of DUT index dut (0..3), for any fault of NandChipConfig.
    plat::NandChipConfig& ChipConfig(int dut);
    EngineJob& FactoryBad(int dut, std::vector<std::uint32_t> blocks);
    // ID byte index (0 = maker) of DUT index dut reads value.
    EngineJob& WrongId(int dut, int index, std::uint8_t value);
    // DUT index dut reads its ID right only while the data lines idle high.
    EngineJob& IdNeedsIdleHigh(int dut);
    EngineJob& Variant(std::uint16_t version, std::uint8_t revision = 0);
    EngineJob& Seed(std::uint64_t seed);
    // Runs the engine on copies of the device definition's records, changed
    // by edit (address style, quirk bits, bus width, dies...), created with
    // StdNand::CreateObj as AlgoCreate does.
    EngineJob& Device(std::function<void(DEVPARMS&, StdNandParamsPins&)> edit);

    // ---- job (any time) ----
    EngineJob& Options(std::initializer_list<std::pair<const char*, std::uint32_t>> options);
    EngineJob& Option(const std::string& name, std::uint32_t value);
    EngineJob& RemoveOption(const std::string& name);
    EngineJob& JobType(std::uint32_t type);
    // The data source of the Program and Verify windows: 4 says the image
    // lies in the programmer's mass storage (a streaming controller streams
    // it); 0 by default.
    EngineJob& ImageSource(std::uint32_t dataSource);
    // The host pads an image to the whole device image (blank past its end)
    // and the windows cover all of it. So that a short image's job does not
    // program and verify the blank rest, only the image's blocks stay
    // selected for program, verify and blank check (selection list 1, set
    // right before each Initialize; the scheme's Initialize may select more,
    // its table blocks say), and Read's window covers them alone. WholeImage()
    // keeps the whole selection and Read's window whole, as a job of the
    // whole device has them: for tests about the blocks past the image's end.
    // The host's image copied, changed within the test's image and handed
    // back (blank past it) stays the test's image.
    EngineJob& Image(std::vector<std::uint8_t> image);
    // An image of blocks whole blocks in which every page is unique across
    // the chip: PatternPage(block, page) for each page.
    EngineJob& PatternImage(std::uint32_t blocks);
    EngineJob& WholeImage();
    // The pattern image's page (main then spare bytes) of logical block
    // `block`: its first four bytes name the page (block low byte, block
    // high byte, page, a check byte: PatternTag), the others mix block, page
    // and offset so that no two pages of the chip are alike. Spare byte 0 of
    // pages 0 and 1 (the factory mark position) stays 0xFF.
    static void PatternPage(std::uint32_t block, std::uint32_t page, std::uint8_t* out);
    // The block and page whose pattern page starts with these four bytes;
    // false when they are no pattern tag.
    static bool PatternTag(const std::uint8_t* bytes, std::uint32_t& block, std::uint32_t& page);

    // ---- running ----
    // Builds the programmer and the engine now (Run does it when needed).
    // False when AlgoCreate gave no object.
    bool Start();
    // Runs the operations in order ("Initialize", "PowerUp", "IDCheck",
    // "Erase", "BlankCheck", "Program", "Verify", "Read", "PowerDown").
    // Program, Verify and Read get a window over the whole image. Stops at
    // the first operation that raised when stopOnRaise is set.
    std::vector<plat::CallResult> Run(std::initializer_list<const char*> operations, bool stopOnRaise = true);
    plat::CallResult Call(const std::string& operation);
    // The engine's host calls of any other kind, at the host's boundary.
    plat::CallResult CallFn(const std::string& name, const std::function<std::uint32_t()>& fn);
    // "Read" of the blocks from begBlock on that the test's buffer holds,
    // into that buffer instead of the host's image.
    plat::CallResult ReadInto(std::vector<std::uint8_t>& buffer, std::uint32_t begBlock = 0);
    // The socket (DUT index) a Read takes its data from: the read-DUT field
    // of the controller's host register 6.
    static void SelectReadSocket(int dut);
    // Destroys the algorithm object (AlgorithmDestruct); the job's state
    // stays readable.
    void Destroy();

    // ---- observation ----
    plat::Host& Host() { return *m_host; }
    plat::SimProgrammer& Programmer();
    plat::NandChip* Chip(int dut);
    StdNand* Engine() { return m_engine; }
    TLAlgorithm* Algorithm() { return m_alg; }
    const plat::CallResult& Last() const { return m_last; }
    // DUTs the host failed (mask).
    std::uint8_t Failed() const { return m_host->FailedDuts(); }
    const std::vector<plat::FailReport>& FailReports() const { return m_host->FailReports(); }
    const std::vector<std::string>& EventLog() const { return m_host->EventLog(); }
    // Host trace lines that start with one of the prefixes, in order
    // ("SupplyASet", "PinLevelSet", "SocketPowerEnable", ...).
    std::vector<std::string> Trace(std::initializer_list<const char*> prefixes) const;
    // Debug-channel lines since the job started.
    std::vector<std::string> DebugLines() const;
    bool LogHas(const std::string& line) const;
    bool DebugHas(const std::string& line) const;
    // Memory balance: host allocations still held and object-pool entries
    // still live.
    std::size_t HostAllocations() const { return m_host->LiveAllocations(); }
    std::uint32_t PoolEntries() const;

private:
    plat::SimConfig m_cfg;
    std::uint8_t m_hostSockets = 0xF;
    std::unique_ptr<plat::SimBoard> m_board;
    std::unique_ptr<plat::SimProgrammer> m_prog;
    std::unique_ptr<plat::Host> m_host;
    TLAlgorithm* m_alg = nullptr;
    StdNand* m_engine = nullptr;
    bool m_started = false;
    std::function<void(DEVPARMS&, StdNandParamsPins&)> m_edit;
    DEVPARMS m_parms{};
    StdNandParamsPins m_params{};
    std::uint32_t ImageBlocks() const;

    plat::CallResult m_last;
    std::uint64_t m_imageBytes = 0;  // the test's image, before the host's blank rest
    bool m_wholeImage = false;
    std::uint32_t m_imageSource = 0;
};

}  // namespace enginetest
