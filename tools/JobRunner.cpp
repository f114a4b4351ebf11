#include "JobRunner.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>

#include "BlockMap.h"
#include "BlockMapSvg.h"
#include "ChipState.h"
#include "ImageBuilder.h"
#include "JobFile.h"
#include "ModuleSession.h"
#include "OptionHints.h"
#include "ProgressLine.h"
#include "ReportWriter.h"
#include "ToolHost.h"
#include "board/SimBoard.h"
#include "controller/AddressMap.h"
#include "controller/SimProgrammer.h"

namespace nandjob {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kCurProgram = 3;
constexpr std::uint32_t kCurVerifyInProgramJob = 10;
constexpr std::uint32_t kCurVerify = 13;

std::string StatePath(const std::string& dir, int socket) {
    return dir + "/skt" + std::to_string(socket) + ".nandchip";
}

// The listed factory bad blocks plus `random` more, drawn from the seed.
// Block 0 is never drawn: the maker guarantees it good.
std::vector<std::uint32_t> FactoryBad(const JobSpec& job, const SocketSpec& s) {
    std::set<std::uint32_t> bad(s.badBlocks.begin(), s.badBlocks.end());
    if (s.randomBad) {
        std::set<std::uint32_t> candidates;
        for (std::uint32_t b = 1; b < kBlocks; ++b)
            if (!bad.count(b)) candidates.insert(b);
        if (candidates.size() < s.randomBad)
            throw JobError("job " + job.file + ": sockets." + std::to_string(s.socket) + ".bad-blocks: " +
                           std::to_string(s.randomBad) + " random bad blocks do not fit beside the listed ones");
        const std::uint64_t seed = s.randomSeed ? *s.randomSeed : job.seed;
        std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(s.socket));
        std::vector<std::uint32_t> pool(candidates.begin(), candidates.end());
        for (std::uint32_t i = 0; i < s.randomBad; ++i) {
            std::uniform_int_distribution<std::size_t> pick(i, pool.size() - 1);
            std::swap(pool[i], pool[pick(rng)]);
            bad.insert(pool[i]);
        }
    }
    return std::vector<std::uint32_t>(bad.begin(), bad.end());
}

std::uint8_t DutMask(const std::vector<SocketSpec>& sockets, bool withChipOnly) {
    std::uint8_t mask = 0;
    for (const SocketSpec& s : sockets)
        if (!withChipOnly || !s.empty) mask = static_cast<std::uint8_t>(mask | 1u << DutIndexOfSocket(s.socket));
    return mask;
}

std::uint32_t SchemeNumber(const JobSpec& job) {
    const OptionSpec* o = job.Option(kSchemeOption);
    if (!o) return 0;
    if (!o->isText) return o->number;
    std::uint64_t v = 0;
    if (!JobFile::ParseNumber(o->text, 0xFFFFFFFFu, v))
        throw JobError("job " + job.file + ": options.\"" + kSchemeOption + "\": \"" + o->text +
                       "\" is not a scheme number");
    return static_cast<std::uint32_t>(v);
}

void MakeDir(const std::string& dir, const char* what) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) throw JobError(std::string(what) + " " + dir + ": cannot be made");
}

void WriteText(const std::string& path, const std::string& text, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw JobError(std::string(what) + " " + path + ": cannot be written");
}

// One job's programmer, host and module, alive together; members go in the
// reverse order: the module first, the bus last.
class JobRun {
public:
    JobRun(const JobSpec& job, const RunSettings& settings, JobOutcome& out)
        : m_job(job), m_settings(settings), m_out(out), m_progress(settings.progress) {}

    void Go();

private:
    void BuildProgrammer();
    void SetUpHost();
    void RunOperations();
    void SelectReadSocket();
    NANDALG_CALLS_MODULE std::uint32_t Invoke(const std::string& op, ImagePageInfo& window);
    std::uint32_t ProgressTotal(const std::string& op) const;
    void Gather();
    void WriteOutputs();

    const JobSpec& m_job;
    const RunSettings& m_settings;
    JobOutcome& m_out;
    ProgressLine m_progress;
    std::vector<std::uint8_t> m_image;
    std::vector<std::uint8_t> m_read;
    std::array<std::unique_ptr<ChipState>, 4> m_loaded;  // by DUT index
    std::unique_ptr<plat::SimBoard> m_board;
    std::unique_ptr<plat::SimProgrammer> m_prog;
    std::unique_ptr<ToolHost> m_host;
    std::unique_ptr<ModuleSession> m_module;
    std::vector<std::uint8_t> m_badInfo;
};

void JobRun::Go() {
    m_out.job = m_job;
    for (int s = 1; s <= 4; ++s) m_out.sockets[static_cast<std::size_t>(s - 1)].socket = s;
    m_out.moduleFile = m_settings.moduleFile;
    if (m_job.Runs("Read") && m_job.outputs.readImage.empty() && m_job.outputs.dir.empty())
        throw JobError("job " + m_job.file + ": operations: Read needs outputs.read-image or --out DIR");
    if (m_job.readSocket) {
        bool withChip = false;
        for (const SocketSpec& s : m_job.sockets) withChip = withChip || (s.socket == *m_job.readSocket && !s.empty);
        if (!withChip)
            throw JobError("job " + m_job.file + ": read-socket: socket " + std::to_string(*m_job.readSocket) +
                           " is not a socket of the job with a chip");
    }
    try {
        m_image = ImageBuilder::Build(m_job.image);
    } catch (const JobError& e) {
        throw JobError("job " + m_job.file + ": " + e.what());
    }
    m_out.imageBlocks = static_cast<std::uint32_t>((m_image.size() + kBlockBytes - 1) / kBlockBytes);
    m_out.schemeId = SchemeNumber(m_job);
    BuildProgrammer();
    SetUpHost();
    m_module = std::make_unique<ModuleSession>(m_settings.moduleFile, m_settings.keyFile, m_host.get());
    bool known = false;
    for (const SchemeEntry& e : m_module->Schemes())
        if (e.id == m_out.schemeId) {
            known = true;
            m_out.schemeName = e.name;
            break;
        }
    if (!known) {
        char num[32];
        std::snprintf(num, sizeof num, "0x%02X (%u)", m_out.schemeId, m_out.schemeId);
        throw JobError("job " + m_job.file + ": " + m_job.schemeField + ": scheme " + num +
                       " is not registered in the module (nandjob schemes lists them)");
    }
    RunOperations();
    Gather();
    m_module->Unload();
    m_module.reset();
    // Only now has the module given back all it took from the host.
    m_host->EndJob();
    for (const std::string& p : m_host->Problems()) m_out.problems.push_back("host: " + p);
    for (int d = 0; d < 4; ++d) {
        SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
        const plat::NandChip* chip = m_prog->Chip(d);
        if (!s.inJob || !chip) continue;
        BlockMap::Build(*chip, d, m_badInfo, m_host->Image(), s);
        s.chipReport = chip->Report();
    }
    m_out.estimatedSeconds = m_prog->EstimatedSeconds();
    m_out.simReport = m_prog->Report();
    WriteOutputs();
}

void JobRun::BuildProgrammer() {
    plat::SimConfig cfg;
    cfg.variant = m_job.variant;
    cfg.seed = m_job.seed;
    cfg.startPowered = false;
    cfg.socketsPresent = DutMask(m_job.sockets, true);
    for (const SocketSpec& s : m_job.sockets) {
        const int d = DutIndexOfSocket(s.socket);
        SocketOutcome& so = m_out.sockets[static_cast<std::size_t>(s.socket - 1)];
        so.inJob = true;
        so.empty = s.empty;
        if (s.empty) continue;
        plat::NandChipConfig& chip = cfg.chips[static_cast<std::size_t>(d)];
        chip = s.chip;
        chip.factoryBadBlocks = FactoryBad(m_job, s);
        const std::string state = m_job.outputs.chipsDir.empty() ? "" : StatePath(m_job.outputs.chipsDir, s.socket);
        if (!state.empty() && fs::exists(state)) {
            m_loaded[static_cast<std::size_t>(d)] = std::make_unique<ChipState>(ChipState::Load(state));
            const std::vector<std::uint32_t>& saved = m_loaded[static_cast<std::size_t>(d)]->factoryBad;
            if ((!s.badBlocks.empty() || s.randomBad) && saved != chip.factoryBadBlocks)
                m_out.problems.push_back("socket " + std::to_string(s.socket) + ": the chip from " + state +
                                         " keeps its own factory bad blocks; the job's bad-blocks are not used");
            chip.factoryBadBlocks = saved;
            so.stateLoaded = true;
        }
        so.factoryBad = chip.factoryBadBlocks;
    }
    m_board = std::make_unique<plat::SimBoard>();
    m_prog = std::make_unique<plat::SimProgrammer>(cfg);
    for (int d = 0; d < 4; ++d)
        if (m_loaded[static_cast<std::size_t>(d)] && m_prog->Chip(d))
            m_loaded[static_cast<std::size_t>(d)]->ApplyTo(*m_prog->Chip(d));
}

void JobRun::SetUpHost() {
    m_host = std::make_unique<ToolHost>(&m_progress);
    ToolHost& h = *m_host;
    h.SetBoardLink(&m_prog->HostLink());
    h.SetImageGeometry(kPagesPerBlock, kPageBytes);
    h.SetSectorCount(kBlocks);
    for (std::uint32_t b = 0; b < m_job.selectedBlocks.size(); ++b)
        if (!m_job.selectedBlocks[b]) h.SetSectorSelected(1, b, false);
    h.SetJobType(m_job.jobType ? *m_job.jobType : (m_job.Runs("Program") ? 1u : 2u));
    h.SetSocketsPresent(DutMask(m_job.sockets, false));
    if (m_job.workSpace) h.SetWorkSpaceSize(*m_job.workSpace);
    for (const OptionSpec& o : m_job.options) {
        if (o.isText)
            h.SetOptionText(o.name, o.text);
        else
            h.SetOption(o.name, o.number);
    }
    // The host holds the only copy: a whole-chip image is 138 MB.
    h.SetImage(std::move(m_image));
    h.SetEventSink([this](const std::string& line) {
        m_progress.Clear();
        if (m_settings.onEvent) m_settings.onEvent(line);
    });
}

std::uint32_t JobRun::ProgressTotal(const std::string& op) const {
    std::uint32_t prog = 0, read = 0;
    if (!m_module->SchemeBlocks(prog, read)) return 0;
    // The windows cover the host's whole image, blank past the file; the
    // passes walk the selected blocks of it.
    const auto window = static_cast<std::uint32_t>(m_host->Image().size() / kBlockBytes);
    auto selected = [this](std::uint32_t end) {
        std::uint32_t n = 0;
        for (std::uint32_t b = 0; b < end; ++b) n += m_host->SectorSelected(1, b) ? 1 : 0;
        return n;
    };
    if (op == "Program") return selected(std::min(prog, window));
    if (op == "Verify") {
        const std::uint32_t cur = m_host->CurOperationGet()[0];
        return selected(std::min(cur == kCurVerify ? read : prog, window));
    }
    if (op == "Read") return read;
    if (op == "Erase" || op == "BlankCheck") return prog;
    return 0;
}

NANDALG_CALLS_MODULE std::uint32_t JobRun::Invoke(const std::string& op, ImagePageInfo& window) {
    TLAlgorithm* root = m_module->Root();
    FlashAlg* flash = m_module->Flash();
    AlgImagePaging* paging = m_module->Paging();
    if (op == "Initialize" || op == "PowerUp" || op == "PowerDown") {
        if (op == "Initialize") root->Initialize();
        if (op == "PowerUp") root->PowerUp();
        if (op == "PowerDown") root->PowerDown();
        return 0;
    }
    if (op == "IDCheck") return flash->IDCheck() ? 1u : 0u;
    if (op == "Erase") return flash->Erase();
    if (op == "BlankCheck") return flash->BlankCheck();
    if (op == "Program") return paging->Program(window);
    if (op == "Verify") return paging->Verify(window);
    return paging->Read(window);
}

// The programmer reads one socket: the host names it in the controller's
// socket control register (bits 8-9: DUT index), as its read-socket choice.
void JobRun::SelectReadSocket() {
    int socket = m_job.readSocket ? *m_job.readSocket : 0;
    const std::uint8_t left = static_cast<std::uint8_t>(m_host->SocketsPresent() & ~m_host->FailedDuts());
    for (const SocketSpec& s : m_job.sockets)
        if (!socket && !s.empty && ((left >> DutIndexOfSocket(s.socket)) & 1)) socket = s.socket;
    if (!socket) return;
    const std::uint32_t reg = plat::HostRegAddr(6);
    plat::BusDevice* dev = plat::BusResolve(reg);
    const std::uint32_t v = dev->Read(reg, 2);
    dev->Write(reg, (v & ~0x300u) | std::uint32_t(DutIndexOfSocket(socket)) << 8, 2);
    m_out.readSocket = socket;
}

void JobRun::RunOperations() {
    ToolHost& h = *m_host;
    bool programmed = false;
    for (const std::string& op : m_job.operations) {
        OperationOutcome r;
        r.name = op;
        const std::uint8_t left = static_cast<std::uint8_t>(h.SocketsPresent() & ~h.FailedDuts());
        r.activeBefore = left;
        if (!m_out.error.empty()) {
            r.skipped = "the job ended with a raise";
        } else if (left == 0 && op != "PowerDown") {
            r.skipped = "no socket left";
        }
        if (!r.skipped.empty()) {
            m_out.operations.push_back(r);
            continue;
        }
        if (op == "Program") h.SetCurOperation(kCurProgram);
        if (op == "Verify") h.SetCurOperation(programmed && h.JobTypeGet() == 1 ? kCurVerifyInProgramJob : kCurVerify);
        std::vector<std::uint8_t> saved;
        std::size_t readBytes = 0;
        if (op == "Read") {
            std::uint32_t prog = 0, read = 0;
            if (!m_module->SchemeBlocks(prog, read)) read = kBlocks;
            SelectReadSocket();
            readBytes = std::size_t(std::min(read, kBlocks)) * kBlockBytes;
            // The host's image buffer takes what is read; the program image
            // waits beside it (moved, not copied: each is the whole chip).
            saved = h.TakeImage();
            h.SetImage(std::vector<std::uint8_t>(readBytes, 0xFF));
        }
        const std::size_t reportsBefore = h.FailReports().size();
        const double before = m_prog->EstimatedSeconds();
        m_progress.Start(op, ProgressTotal(op));
        const std::uint32_t blocks =
            static_cast<std::uint32_t>((h.Image().size() + kBlockBytes - 1) / kBlockBytes);
        const bool streamable = m_job.massStorage && (op == "Program" || op == "Verify");
        ImagePageInfo window = h.MakeWindow(0, blocks, streamable ? u32(IMAGE_SOURCE_MASS_STORAGE) : 0u);
        const plat::CallResult c = h.Call(op, [this, &op, &window] { return Invoke(op, window); });
        m_progress.Clear();
        r.ran = true;
        r.raised = c.raised;
        r.result = c.result;
        r.code = c.code;
        r.text = c.text;
        r.seconds = m_prog->EstimatedSeconds() - before;
        r.reports.assign(h.FailReports().begin() + static_cast<std::ptrdiff_t>(reportsBefore), h.FailReports().end());
        if (op == "Read") {
            m_read = h.TakeImage();
            m_read.resize(readBytes);  // the scheme's read range
            h.SetImage(std::move(saved));
        }
        if (op == "Program") programmed = true;
        // What the last power-up's scan found. Before a scan the engine's
        // array holds no answer, and later operations may drop it.
        if (op == "PowerUp" && !c.raised) {
            m_badInfo = m_module->BadBlockInfo();
            m_out.scanned = !m_badInfo.empty();
        }
        if (c.raised) m_out.error = op + " raised " + c.text;
        m_out.operations.push_back(r);
    }
}

void JobRun::Gather() {
    ToolHost& h = *m_host;
    std::uint32_t prog = 0, read = 0;
    if (m_module->SchemeBlocks(prog, read)) {
        m_out.progBlocks = prog;
        m_out.readBlocks = read;
    }
    // The scheme's layout of the image's blocks, as far as it answers.
    const std::uint32_t mapped = std::min(m_out.progBlocks, m_out.imageBlocks);
    for (SocketOutcome& s : m_out.sockets)
        if (s.inJob) s.logicalToPhysical.assign(mapped, -1);
    for (std::uint32_t l = 0; l < mapped; ++l) {
        u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
        bool ok = false;
        const plat::CallResult c =
            h.Call("BlockNumTranslate", [this, l, &phys, &ok] { return (ok = m_module->Translate(l, phys)) ? 1u : 0u; });
        if (c.raised || !ok) {
            if (c.raised) m_out.problems.push_back("the block map stops at logical block " + std::to_string(l) + ": " + c.text);
            break;
        }
        for (int d = 0; d < 4; ++d) {
            SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
            if (s.inJob && phys[d] < kBlocks) s.logicalToPhysical[l] = phys[d];
        }
    }
    for (int d = 0; d < 4; ++d) {
        SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
        s.failed = s.inJob && ((h.FailedDuts() >> d) & 1);
    }
    m_out.eventLog = h.EventLog();
    const std::vector<std::string>& asked = h.OptionsAsked();
    for (const OptionSpec& o : m_job.options)
        if (std::find(asked.begin(), asked.end(), o.name) == asked.end())
            m_out.unreadOptions.push_back({o.name, OptionHints::Closest(o.name, asked)});
}

void JobRun::WriteOutputs() {
    const OutputSpec& o = m_job.outputs;
    if (!m_read.empty()) {
        const std::string path = o.readImage.empty() ? o.dir + "/read.bin" : o.readImage;
        m_out.readImageFile = path;
        if (o.readImage.empty()) MakeDir(o.dir, "output folder");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_read.data()), static_cast<std::streamsize>(m_read.size()));
        if (!out) throw JobError("read image " + path + ": cannot be written");
        m_out.files.push_back(path);
    }
    if (!o.chipsDir.empty()) {
        MakeDir(o.chipsDir, "chip state folder");
        for (int d = 0; d < 4; ++d) {
            const plat::NandChip* chip = m_prog->Chip(d);
            const int socket = SocketOfDutIndex(d);
            if (!chip || !m_out.sockets[static_cast<std::size_t>(socket - 1)].inJob) continue;
            const std::string path = StatePath(o.chipsDir, socket);
            ChipState::Of(*chip).Save(path);
            m_out.files.push_back(path);
        }
    }
    if (o.dir.empty()) return;
    MakeDir(o.dir, "output folder");
    for (int d = 0; d < 4; ++d) {
        const plat::NandChip* chip = m_prog->Chip(d);
        const int socket = SocketOfDutIndex(d);
        const SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(socket - 1)];
        if (!chip || !s.inJob) continue;
        const std::string base = o.dir + "/skt" + std::to_string(socket);
        if (o.dumps) {
            ChipState::RawDump(*chip, base + ".dump");
            m_out.files.push_back(base + ".dump");
        }
        if (o.pictures) {
            WriteText(base + "-blocks.svg", BlockMapSvg::Render(m_out, s), "block map");
            m_out.files.push_back(base + "-blocks.svg");
        }
    }
    const std::string report = o.dir + "/report.json";
    m_out.files.push_back(report);
    WriteText(report, ReportWriter::Json(m_out), "report");
}

}  // namespace

JobRunner::JobRunner(JobSpec job, RunSettings settings) : m_job(std::move(job)), m_settings(std::move(settings)) {}

JobOutcome JobRunner::Run() {
    JobOutcome out;
    JobRun run(m_job, m_settings, out);
    run.Go();
    return out;
}

}  // namespace nandjob
