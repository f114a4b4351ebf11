/*
 * Builds a simulated programmer from a configuration: up to four chips that share one page store,
 * attached to one controller that is then mapped on the bus and registered for the socket pins.
 * Host calls reach that same controller through a link object that only forwards them. Callers
 * judge a stretch of work by taking a mark before it and asking afterwards which data path carried
 * it. The time estimate comes from the controller's clock, and the text report joins the
 * controller's counters with each socket's state.
 */
#include "controller/SimProgrammer.h"

#include <algorithm>
#include <cstdio>

#include "controller/MassStorageLoader.h"
#include "controller/PageStateMachine.h"
#include "host/Host.h"

namespace plat {

namespace {

class SocketPinsLink : public HostBoardLink {
public:
    explicit SocketPinsLink(NandController& ctrl) : m_pins(ctrl), m_ctrl(ctrl) {}
    void SupplySet(char which, std::uint16_t level) override {
        // Any letter other than A or B selects supply C.
        m_pins.SupplySet(which == 'A' ? Supply::A : which == 'B' ? Supply::B : Supply::C, level, false);
    }
    void PinLevelSet(std::uint32_t pin, std::uint32_t level) override { m_pins.PinLevelSet(pin, level); }
    void PinModeSet(std::uint32_t pin, std::uint32_t mode, std::uint32_t idle) override {
        m_pins.PinModeSet(pin, mode, idle);
    }
    void SocketPowerEnable(bool on) override { m_pins.SocketPowerEnable(on); }
    void NandPinsRegister(std::uint32_t we, std::uint32_t oe, std::uint32_t ale, std::uint32_t cle) override {
        m_pins.NandPinsRegister(16, we, oe, ale, cle);
    }
    void StreamPositioned(std::uint64_t position, const std::uint8_t* image, std::uint64_t bytes) override {
        m_ctrl.Loader().StreamPositioned(position, image, bytes);
    }

private:
    SocketPins& m_pins;
    NandController& m_ctrl;
};

}  // namespace

// Multiplying by dut + 1 keeps seed 0 with dut 0 from entering the mixing as 0, which the shifts
// and multiplications would leave at 0. The arithmetic wraps modulo 2^64, so a given pair yields
// the same chip seed on every run.
std::uint64_t SimProgrammer::ChipSeed(std::uint64_t seed, int dut) {
    // splitmix64 of (seed, dut): neighbouring seeds give unrelated chips.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(dut + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

SimProgrammer::SimProgrammer(const SimConfig& config)
    : m_config(config), m_store(std::make_shared<PageStore>()), m_controller(config.variant) {
    for (int d = 0; d < 4; ++d) {
        // Bit d of the mask fills socket d: 0x5 creates chips 0 and 2, which the report calls DUT1
        // and DUT3. The other pointers stay null.
        if (!(m_config.socketsPresent >> d & 1)) continue;
        m_chips[d] = std::make_unique<NandChip>(m_config.chips[d], ChipSeed(m_config.seed, d), m_store);
        m_controller.AttachChip(d, m_chips[d].get());
    }
    if (!m_config.startPowered) {
        m_controller.SupplySet(Supply::A, 0, false);
        m_controller.SocketPowerEnable(false);
        m_controller.PinLevelSet(12, 0);
    }
    m_controller.SetStrict(m_config.strict);
    m_controller.MapOnBus();
    SocketPinsAttach(&m_controller);
}

// The body runs before the members are destroyed, so the controller is detached while it and its
// chips still exist.
SimProgrammer::~SimProgrammer() { SocketPinsDetach(&m_controller); }

HostBoardLink& SimProgrammer::HostLink() {
    // Made on first use and kept for later calls. The link refers to m_controller, so it must not
    // be used after this object is gone.
    if (!m_host_link) m_host_link = std::make_unique<SocketPinsLink>(m_controller);
    return *m_host_link;
}

NandChip* SimProgrammer::Chip(int dut) { return dut >= 0 && dut <= 3 ? m_chips[dut].get() : nullptr; }

std::vector<std::uint8_t> SimProgrammer::PageBytes(int dut, std::uint32_t block, std::uint32_t page) {
    NandChip* c = Chip(dut);
    return c ? c->PageBytes(block, page) : std::vector<std::uint8_t>{};
}

const char* DataPathName(DataPath path) {
    switch (path) {
    case DataPath::StepByStep: return "step by step";
    case DataPath::StateMachine: return "state machine";
    case DataPath::Streaming: return "streaming";
    case DataPath::None: break;
    }
    return "";
}

double SimProgrammer::EstimatedSeconds() const { return m_controller.Clock().Seconds(); }

ProgrammerMark SimProgrammer::Mark() const {
    const NandController& c = m_controller;
    ProgrammerMark m;
    m.seconds = EstimatedSeconds();
    m.portData = c.PortDataCycles();
    m.machinePages = c.StateMachine().Starts();
    m.streamedPages = c.StateMachine().StreamedStarts();
    return m;
}

// The mark must be an earlier one from this programmer, since the unsigned differences would
// otherwise wrap.
DataPath SimProgrammer::PathSince(const ProgrammerMark& mark) const {
    const ProgrammerMark now = Mark();
    const std::uint64_t pages = now.machinePages - mark.machinePages;
    const std::uint64_t streamed = now.streamedPages - mark.streamedPages;
    // A single machine page outweighs any number of port data cycles. Streaming needs more than
    // half of the pages: 6 of 10 is streaming, 5 of 10 is state machine.
    if (pages > 0) return 2 * streamed > pages ? DataPath::Streaming : DataPath::StateMachine;
    return now.portData != mark.portData ? DataPath::StepByStep : DataPath::None;
}

std::string SimProgrammer::Report() const {
    char head[160];
    std::snprintf(head, sizeof head, "simulated programmer: seed=%llu controller=0x%04X rev %u est=%.3fs\n",
                  static_cast<unsigned long long>(m_config.seed), m_config.variant.version,
                  static_cast<unsigned>(m_config.variant.revision), EstimatedSeconds());
    std::string out = head;
    const NandController& c = m_controller;
    if (c.ProtocolErrors() || c.UnmodeledStarts()) {
        out += "  controller: cycles with CLE and ALE high=" + std::to_string(c.ProtocolErrors()) +
               " state-machine/loader starts not carried out=" + std::to_string(c.UnmodeledStarts()) + "\n";
    }
    for (int d = 0; d < 4; ++d) {
        out += "  DUT" + std::to_string(d + 1) + ": ";
        if (!m_chips[d]) {
            // With no chip to ask, the controller supplies the count for an empty socket.
            out += "empty, missed-cycles=" + std::to_string(m_controller.MissedCycles(d)) + "\n";
            continue;
        }
        out += m_chips[d]->Report() + "\n";
    }
    return out;
}

}  // namespace plat
