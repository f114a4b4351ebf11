/*
 * Builds a simulated programmer with the NAND engine on top and runs engine operations through the
 * host, so that a raise ends up in a result. Set-up calls change the simulator's configuration,
 * the host or settings kept for later; the first operation goes through Start, which turns them
 * into a board, a programmer and an algorithm object. Call picks an operation by name, prepares
 * its selection or window and passes a lambda to CallFn, which keeps the last result. Destroy
 * drops the algorithm object while the host still lives, and the destructor takes down the rest in
 * a fixed order.
 */
#include "support/EngineFixture.h"

#include <algorithm>

#include "LM_Phapi.h"
#include "board/Bus.h"
#include "board/SimBoard.h"
#include "controller/AddressMap.h"
#include "devices/HY27U1G8F2B.h"
#include "kernel/DebugChannel.h"
#include "lm_alg.h"
#include "stdnand.h"

namespace enginetest {

namespace {

// rfind from position 0 can match only at the start, so a long line is not searched further.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

EngineJob::EngineJob() : EngineJob(std::make_unique<plat::Host>()) {}

EngineJob::EngineJob(std::unique_ptr<plat::Host> host) : m_host(std::move(host)) {
    m_cfg.startPowered = false;
    m_host->SetImageGeometry(kPagesPerBlock, kPageBytes);
    m_host->SetSectorCount(kBlocks);
    m_host->SetJobType(1);
    m_host->SetOption("Bad block handling type", 0);
}

// Destroy comes first because it runs the engine's destruction through m_host.
EngineJob::~EngineJob() {
    Destroy();
    // The bus and the pin entry go before the host that points at them.
    if (m_host) m_host->SetBoardLink(nullptr);
    // By declaration order m_host would die before m_prog and m_board; the explicit resets take
    // these two down while the host still exists.
    m_prog.reset();
    m_board.reset();
    // Clears the registration only while it is this job's host; one registered later by somebody
    // else stays.
    if (LM_Phapi::HostApi() == m_host.get()) LM_Phapi::LMRegisterAPI(nullptr);
}

// Sets both views of the sockets: what the simulator holds and what the host reports. It
// overwrites an earlier EmptySocket, so call that afterwards: Sockets(0x3) then EmptySocket(1)
// leaves a chip in socket 0 only, while the host still reports 0x3.
EngineJob& EngineJob::Sockets(std::uint8_t dutMask) {
    m_cfg.socketsPresent = dutMask & 0xF;
    m_hostSockets = dutMask & 0xF;
    return *this;
}

EngineJob& EngineJob::EmptySocket(int dut) {
    m_cfg.socketsPresent = static_cast<std::uint8_t>(m_cfg.socketsPresent & ~(1u << dut));
    return *this;
}

// A negative dut becomes a huge index in the cast, so at() rejects it like any other index out of
// range.
plat::NandChipConfig& EngineJob::ChipConfig(int dut) { return m_cfg.chips.at(static_cast<std::size_t>(dut)); }

EngineJob& EngineJob::FactoryBad(int dut, std::vector<std::uint32_t> blocks) {
    ChipConfig(dut).factoryBadBlocks = std::move(blocks);
    return *this;
}

EngineJob& EngineJob::WrongId(int dut, int index, std::uint8_t value) {
    ChipConfig(dut).wrongIdIndex = index;
    ChipConfig(dut).wrongIdValue = value;
    return *this;
}

EngineJob& EngineJob::IdNeedsIdleHigh(int dut) {
    ChipConfig(dut).idNeedsIdleHigh = true;
    return *this;
}

EngineJob& EngineJob::Variant(std::uint16_t version, std::uint8_t revision) {
    m_cfg.variant.version = version;
    m_cfg.variant.revision = revision;
    return *this;
}

EngineJob& EngineJob::Seed(std::uint64_t seed) {
    m_cfg.seed = seed;
    return *this;
}

// The edit is only stored here; Start runs it once, on the job's own copies of the records.
EngineJob& EngineJob::Device(std::function<void(DEVPARMS&, StdNandParamsPins&)> edit) {
    m_edit = std::move(edit);
    return *this;
}

EngineJob& EngineJob::Options(std::initializer_list<std::pair<const char*, std::uint32_t>> options) {
    for (const auto& o : options) m_host->SetOption(o.first, o.second);
    return *this;
}

EngineJob& EngineJob::Option(const std::string& name, std::uint32_t value) {
    m_host->SetOption(name, value);
    return *this;
}

EngineJob& EngineJob::RemoveOption(const std::string& name) {
    m_host->RemoveOption(name);
    return *this;
}

EngineJob& EngineJob::JobType(std::uint32_t type) {
    m_host->SetJobType(type);
    return *this;
}

EngineJob& EngineJob::Image(std::vector<std::uint8_t> image) {
    // The host's whole image copied, changed within the test's image and
    // handed back: still the test's image with the blank rest behind it.
    const bool blankRest = m_imageBytes && m_imageBytes < image.size() &&
                           image.size() == m_host->WholeImageBytes() &&
                           std::all_of(image.begin() + static_cast<std::ptrdiff_t>(m_imageBytes), image.end(),
                                       [](std::uint8_t b) { return b == 0xFF; });
    // The size must be taken before the move below, which may leave the vector empty.
    if (!blankRest) m_imageBytes = image.size();
    m_host->SetImage(std::move(image));
    return *this;
}

std::uint32_t EngineJob::ImageBlocks() const {
    // Rounds up, so a partly filled last block counts: 135168 bytes are one block, 135169 are two,
    // and no image gives 0.
    return static_cast<std::uint32_t>((m_imageBytes + kBlockBytes - 1) / kBlockBytes);
}

EngineJob& EngineJob::ImageSource(std::uint32_t dataSource) {
    m_imageSource = dataSource;
    return *this;
}

EngineJob& EngineJob::WholeImage() {
    m_wholeImage = true;
    return *this;
}

namespace {

// One 32-bit hash per four bytes of a page: a multiply-xorshift mix of the
// page's index on the chip and the word's offset.
std::uint32_t PatternWord(std::uint32_t imagePage, std::uint32_t word) {
    // A page has 528 words, so the word index fits the low 10 bits and each page and word pair
    // gives its own input. Multiplying by an odd constant and xoring with a right shift can both
    // be undone modulo 2^32, so different inputs also give different results.
    std::uint32_t h = (imagePage << 10 | word) * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Block 5, page 3 gives 0xA5 ^ 0x05 ^ 0x00 ^ 0x03 = 0xA3, so that page starts with 05 00 03 A3.
// The constant keeps four zero bytes from passing as the tag of block 0, page 0.
std::uint8_t TagCheck(std::uint32_t block, std::uint32_t page) {
    return static_cast<std::uint8_t>(0xA5 ^ (block & 0xFF) ^ (block >> 8) ^ page);
}

}  // namespace

void EngineJob::PatternPage(std::uint32_t block, std::uint32_t page, std::uint8_t* out) {
    const std::uint32_t imagePage = block * kPagesPerBlock + page;
    for (std::uint32_t w = 0; w < kPageBytes / 4; ++w) {
        const std::uint32_t h = PatternWord(imagePage, w);
        for (std::uint32_t k = 0; k < 4; ++k) out[w * 4 + k] = static_cast<std::uint8_t>(h >> (8 * k));
    }
    // The tag replaces the first hash word, so it has to be written after the fill loop.
    out[0] = static_cast<std::uint8_t>(block & 0xFF);
    out[1] = static_cast<std::uint8_t>(block >> 8);
    out[2] = static_cast<std::uint8_t>(page);
    out[3] = TagCheck(block, page);
    if (page < 2) out[2048] = 0xFF;
}

bool EngineJob::PatternTag(const std::uint8_t* bytes, std::uint32_t& block, std::uint32_t& page) {
    const std::uint32_t b = bytes[0] | std::uint32_t(bytes[1]) << 8;
    // Erased bytes fail at the range check, since 0xFFFF is no block below 1024. The outputs are
    // written only after all checks pass, so the caller's values survive a false.
    if (b >= kBlocks || bytes[2] >= kPagesPerBlock || bytes[3] != TagCheck(b, bytes[2])) return false;
    block = b;
    page = bytes[2];
    return true;
}

EngineJob& EngineJob::PatternImage(std::uint32_t blocks) {
    std::vector<std::uint8_t> image(std::size_t(blocks) * kBlockBytes);
    for (std::uint32_t b = 0; b < blocks; ++b)
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p)
            PatternPage(b, p, image.data() + std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes);
    return Image(std::move(image));
}

bool EngineJob::Start() {
    // Building is tried once. After a failed creation, or after Destroy, later calls return false
    // and do not build a second engine.
    if (m_started) return m_alg != nullptr;
    m_started = true;
    // These two are static services shared by all jobs in the process, so what an earlier job left
    // must go before this one starts.
    plat::DebugChannel::Clear();
    LM_Phapi::SocketFailStatusClear();
    m_board = std::make_unique<plat::SimBoard>();
    m_prog = std::make_unique<plat::SimProgrammer>(m_cfg);
    m_host->SetBoardLink(&m_prog->HostLink());
    m_host->SetSocketsPresent(m_hostSockets);

    // As the module's main process does: create first, then the host's
    // pointer through the root view.
    if (m_edit) {
        const HY27U1G8F2B_Records rec = HY27U1G8F2B_RecordsGet();
        // The engine gets pointers to these members, not to the definition's records: the edit
        // cannot leak into other jobs, and the copies live as long as the job. Pins and sectors
        // are still the definition's own.
        m_parms = *rec.parms;
        m_params = *rec.params;
        m_edit(m_parms, m_params);
        m_host->SetImageBlocks(m_params.image_blocks);
        m_alg = StdNand::CreateObj(&m_parms, rec.pins, rec.sectors, &m_params, 0, 0, 0, 0, 0, false);
    } else {
        m_alg = AlgoCreate();
    }
    if (!m_alg) return false;
    // The cast is unchecked, so both ways of creating the object must yield a StdNand.
    m_engine = static_cast<StdNand*>(m_alg);
    m_host->Call("ProgApiPtrSet", [this] {
        m_alg->ProgApiPtrSet(m_host.get());
        return 0u;
    });
    return true;
}

plat::CallResult EngineJob::CallFn(const std::string& name, const std::function<std::uint32_t()>& fn) {
    // Without an engine the caller gets a result that looks like a raise, and fn never runs.
    if (!Start()) {
        m_last = plat::CallResult{};
        m_last.operation = name;
        m_last.raised = true;
        m_last.text = "no algorithm object";
        return m_last;
    }
    m_last = m_host->Call(name, fn);
    return m_last;
}

plat::CallResult EngineJob::ReadInto(std::vector<std::uint8_t>& buffer, std::uint32_t begBlock) {
    return CallFn("Read", [this, &buffer, begBlock] {
        ImagePageInfo w = m_host->MakeWindow(begBlock, static_cast<std::uint32_t>(buffer.size() / kBlockBytes));
        // The end pointer is inclusive: a two-block buffer of 270336 bytes ends at offset 270335.
        // The block count above rounds down, so the buffer should hold whole blocks, and at least
        // one.
        w.beg_data_p = buffer.data();
        w.end_data_p = buffer.data() + buffer.size() - 1;
        return m_engine->Read(w);
    });
}

void EngineJob::SelectReadSocket(int dut) {
    const std::uint32_t reg = plat::HostRegAddr(6);
    plat::BusDevice* dev = plat::BusResolve(reg);
    // Replaces bits 8 and 9 and keeps the others: dut 2 clears 0x300 and sets 0x200. The
    // programmer must already be built, as its device answers at this address.
    dev->Write(reg, (dev->Read(reg, 2) & ~0x300u) | std::uint32_t(dut) << 8, 2);
}

plat::CallResult EngineJob::Call(const std::string& op) {
    // CallFn finds the same failed start and returns its error result; the lambda is only a
    // placeholder.
    if (!Start()) return CallFn(op, [] { return 0u; });
    StdNand* e = m_engine;
    TLAlgorithm* root = m_alg;
    auto window = [this](std::uint32_t dataSource) {
        const std::uint32_t blocks =
            static_cast<std::uint32_t>((m_host->Image().size() + kBlockBytes - 1) / kBlockBytes);
        return m_host->MakeWindow(0, blocks, dataSource);
    };
    if (op == "Initialize") {
        if (!m_wholeImage && m_imageBytes) {
            // A 3-block image clears blocks 3 to 1023 and leaves 0 to 2 as they were.
            for (std::uint32_t b = ImageBlocks(); b < kBlocks; ++b) m_host->SetSectorSelected(1, b, false);
        }
        return CallFn(op, [root] { root->Initialize(); return 0u; });
    }
    if (op == "PowerUp") return CallFn(op, [root] { root->PowerUp(); return 0u; });
    if (op == "PowerDown") return CallFn(op, [root] { root->PowerDown(); return 0u; });
    if (op == "IDCheck") return CallFn(op, [e] { return e->IDCheck() ? 1u : 0u; });
    if (op == "Erase") return CallFn(op, [e] { return e->Erase(); });
    if (op == "BlankCheck") return CallFn(op, [e] { return e->BlankCheck(); });
    if (op == "Program") {
        m_host->SetCurOperation(3);
        ImagePageInfo w = window(m_imageSource);
        // The lambda owns a copy of the window and is mutable, so the engine may change it during
        // the operation.
        return CallFn(op, [e, w]() mutable { return e->Program(w); });
    }
    if (op == "Verify") {
        m_host->SetCurOperation(m_host->JobTypeGet() == 1 ? 10 : 13);
        ImagePageInfo w = window(m_imageSource);
        return CallFn(op, [e, w]() mutable { return e->Verify(w); });
    }
    if (op == "Read") {
        // Read walks every block of its window, selected or not: it reads the
        // image's blocks, or the whole image.
        ImagePageInfo w = window(0);
        if (!m_wholeImage && m_imageBytes) w = m_host->MakeWindow(0, ImageBlocks());
        return CallFn(op, [e, w]() mutable { return e->Read(w); });
    }
    // An unknown name counts as raised, so a misspelt operation stops Run by default and is not
    // passed over silently.
    plat::CallResult r;
    r.operation = op;
    r.raised = true;
    r.text = "unknown operation " + op;
    m_last = r;
    return r;
}

std::vector<plat::CallResult> EngineJob::Run(std::initializer_list<const char*> operations, bool stopOnRaise) {
    std::vector<plat::CallResult> results;
    for (const char* op : operations) {
        // The raising operation's result is stored before the loop stops, so it is the last
        // element.
        results.push_back(Call(op));
        if (stopOnRaise && results.back().raised) break;
    }
    return results;
}

void EngineJob::Destroy() {
    if (!m_alg) return;
    TLAlgorithm* alg = m_alg;
    // Both pointers are cleared before the call, so a second Destroy, such as the destructor's,
    // does nothing even if this one raises.
    m_alg = nullptr;
    m_engine = nullptr;
    m_host->Call("AlgorithmDestruct", [alg] {
        TLAlgorithm::AlgorithmDestruct(alg);
        return 0u;
    });
}

// Starts the job as a side effect, so set-up must be finished before this or Chip is used. The
// programmer is there even when creating the algorithm object failed, because Start builds it
// first.
plat::SimProgrammer& EngineJob::Programmer() {
    Start();
    return *m_prog;
}

plat::NandChip* EngineJob::Chip(int dut) { return Programmer().Chip(dut); }

std::vector<std::string> EngineJob::Trace(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& line : m_host->Trace())
        for (const char* p : prefixes)
            if (StartsWith(line, p)) {
                out.push_back(line);
                // Keeps a line from being listed twice when several prefixes match it.
                break;
            }
    return out;
}

std::vector<std::string> EngineJob::DebugLines() const { return plat::DebugChannel::Lines(); }

bool EngineJob::LogHas(const std::string& line) const {
    for (const std::string& l : EventLog())
        if (l == line) return true;
    return false;
}

bool EngineJob::DebugHas(const std::string& line) const { return plat::DebugChannel::Count(line) > 0; }

std::uint32_t EngineJob::PoolEntries() const { return LM_Phapi::PoolLiveCount(); }

}  // namespace enginetest
