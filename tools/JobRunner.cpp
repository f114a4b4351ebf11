/*
 * Runs one job from start to end on a simulated programmer: it checks the output paths, builds the
 * image, the chips and the host, loads the module, runs the operations in the job's order, then
 * gathers results, judges the sockets and writes the files. Go sets this order, and the steps hand
 * over through the members of JobRun and the JobOutcome that they fill. A raise inside an
 * operation is recorded in the outcome's error, and the run still goes on to its report; a
 * JobError thrown here leaves Run without an outcome. The scheme can be questioned only while the
 * module is loaded, so Gather does that before Go unloads it.
 */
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
#include "ChipCheck.h"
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
#include "host/Printable.h"
#include "host/RegularFile.h"

namespace nandjob {

namespace {

namespace fs = std::filesystem;

// Codes given to the host as the current operation before Program and Verify. ProgressTotal reads
// the code back to choose between the program range and the read range of a Verify.
constexpr std::uint32_t kCurProgram = 3;
constexpr std::uint32_t kCurVerifyInProgramJob = 10;
constexpr std::uint32_t kCurVerify = 13;

// For folder "chips" and socket 2 this gives "chips/skt2.nandchip". The target check, the loading
// and the saving share it, so a state saved by one job is found by the next.
std::string StatePath(const std::string& dir, int socket) {
    return dir + "/skt" + std::to_string(socket) + ".nandchip";
}

// The listed factory bad blocks plus `random` more, drawn from the seed.
// Block 0 is never drawn: the maker guarantees it good.
std::vector<std::uint32_t> FactoryBad(const JobSpec& job, const SocketSpec& s) {
    // The set drops blocks listed twice and yields the result in ascending order.
    std::set<std::uint32_t> bad(s.badBlocks.begin(), s.badBlocks.end());
    if (s.randomBad) {
        std::set<std::uint32_t> candidates;
        for (std::uint32_t b = 1; b < kBlocks; ++b)
            if (!bad.count(b)) candidates.insert(b);
        // The draw below needs at least randomBad candidates; with fewer, the lower bound i would
        // pass the end of the pool.
        if (candidates.size() < s.randomBad)
            throw JobError("job " + job.file + ": sockets." + std::to_string(s.socket) + ".bad-blocks: " +
                           std::to_string(s.randomBad) + " random bad blocks do not fit beside the listed ones");
        // The socket's own seed goes before the job's. The socket number is added to the product
        // so that sockets sharing one seed start their generators differently; the unsigned
        // multiplication wraps by definition.
        const std::uint64_t seed = s.randomSeed ? *s.randomSeed : job.seed;
        std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(s.socket));
        std::vector<std::uint32_t> pool(candidates.begin(), candidates.end());
        // A partial shuffle: step i swaps a random entry from position i onward into place i, so
        // no block is drawn twice. With pool 1, 2, 3, 4 and a first pick of index 2, the pool
        // becomes 3, 2, 1, 4; block 3 is bad and the next step chooses among 2, 1 and 4.
        for (std::uint32_t i = 0; i < s.randomBad; ++i) {
            std::uniform_int_distribution<std::size_t> pick(i, pool.size() - 1);
            std::swap(pool[i], pool[pick(rng)]);
            bad.insert(pool[i]);
        }
    }
    return std::vector<std::uint32_t>(bad.begin(), bad.end());
}

// One bit per socket of the job, at its DUT index. With sockets 1 and 3 in the job and socket 3
// empty, withChipOnly gives the bit of socket 1 alone; without it both bits are set.
std::uint8_t DutMask(const std::vector<SocketSpec>& sockets, bool withChipOnly) {
    std::uint8_t mask = 0;
    for (const SocketSpec& s : sockets)
        if (!withChipOnly || !s.empty) mask = static_cast<std::uint8_t>(mask | 1u << DutIndexOfSocket(s.socket));
    return mask;
}

// A job without the scheme option means scheme 0. The option may be a number or a text such as
// "0x10", which gives 16; a text that is no number up to 32 bits ends the job.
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
    // create_directories reports no error for a folder that is there already, so success is judged
    // by the error code and by what the path now is.
    if (ec || !fs::is_directory(dir)) throw JobError(std::string(what) + " " + dir + ": cannot be made");
}

void WriteText(const std::string& path, const std::string& text, const char* what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw JobError(std::string(what) + " " + path + ": cannot be written");
}

// A folder the job writes into: absent (it is made at the end) or a folder.
void CheckFolder(const std::string& dir, const std::string& what) {
    // With the error code given, a status that cannot be read does not throw. It counts as absent
    // here, and making the folder later reports the trouble.
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (!fs::exists(st) || fs::is_directory(st)) return;
    throw JobError(what + " " + dir + " is not a folder (it is " +
                   (fs::is_regular_file(st) ? std::string("a regular file") : std::string("another kind of file")) +
                   ")");
}

// A file the job writes: absent or a regular file, in a folder that is there
// or will be made.
void CheckTarget(const std::string& path, const std::string& what) {
    // WriteTarget answers with the reason why the path cannot be written, or an empty text when it
    // can; the reason completes the message.
    const std::string why = plat::RegularFile::WriteTarget(path);
    if (!why.empty()) throw JobError(what + " " + path + " " + why);
}

// What a raise code stands for, for a raise that came without a text.
const char* RaiseMeaning(std::uint32_t code) {
    switch (code) {
        case 31: return "the module's object pool is exhausted";
        case 32: return "an assertion failed";
        case 33: return "not supported";
        case 37: return "controller board";
        case 39: return "an argument out of range";
        case 40: return "a block or page outside the scheme's range";
        case 41: return "user data larger than the space left";
        case 545: return "the work space is too small";
        case 552: return "settings, device, data or hardware that cannot be combined";
        case 553: return "missing or bad options, resources or consistency";
        case 689: return "a mass-storage seek failed";
        default: return "no meaning known";
    }
}

// The operations for which RaiseText adds how far the engine got in the block window. For the
// others a raise is told without a block position.
bool WalksBlocks(const std::string& op) {
    return op == "Erase" || op == "BlankCheck" || op == "Program" || op == "Verify" || op == "Read";
}

// One job's programmer, host and module, alive together; members go in the
// reverse order: the module first, the bus last.
class JobRun {
public:
    JobRun(const JobSpec& job, const RunSettings& settings, JobOutcome& out)
        : m_job(job), m_settings(settings), m_out(out), m_progress(settings.progress) {}

    void Go();

private:
    void CheckOutputs() const;
    void BuildProgrammer();
    void SetUpHost();
    void RunOperations();
    void SelectReadSocket();
    NANDALG_CALLS_MODULE std::uint32_t Invoke(const std::string& op, ImagePageInfo& window);
    std::uint32_t ProgressTotal(const std::string& op) const;
    std::string RaiseText(const std::string& op, const plat::CallResult& c, const ImagePageInfo& window,
                          std::uint64_t polls);
    // The read image, its first bytes bytes (the scheme's read range).
    void WriteReadImage(std::size_t bytes);
    std::vector<bool> Selection() const;
    void Gather();
    void Verdicts();
    void WriteOutputs();

    // These three are references to objects that JobRunner::Run and its JobRunner hold; they must
    // outlive this run.
    const JobSpec& m_job;
    const RunSettings& m_settings;
    JobOutcome& m_out;
    ProgressLine m_progress;
    // Holds the image only between ImageBuilder and SetUpHost, which moves it into the host. After
    // that, read it through m_host->Image().
    std::vector<std::uint8_t> m_image;
    std::unique_ptr<plat::SimBoard> m_board;
    std::unique_ptr<plat::SimProgrammer> m_prog;
    std::unique_ptr<ToolHost> m_host;
    std::unique_ptr<ModuleSession> m_module;
    // What the latest PowerUp that did not raise found; it is kept here because the block maps are
    // built after the module is gone.
    std::vector<std::uint8_t> m_badInfo;
    std::vector<bool> m_jobSelected;  // the host's block selection before the first operation
    bool m_readRan = false;
    bool m_quietEvents = false;  // the runner's own calls into the scheme post nothing to the user
    // The last Program and what the chips must hold after it: unset when
    // none ran, it raised, or an Erase followed it.
    bool m_checkChips = false;
    ChipCheckInput m_check;
    std::vector<std::uint32_t> m_preProgrammed;  // image blocks the scheme has programmed first
};

// Goes through the output paths before the chips are built, so that an unusable target ends the
// job before any operation has run and not when its results are due.
void JobRun::CheckOutputs() const {
    const OutputSpec& o = m_job.outputs;
    if (!o.dir.empty()) {
        CheckFolder(o.dir, "output folder");
        CheckTarget(o.dir + "/report.json", "report");
        for (const SocketSpec& s : m_job.sockets) {
            const std::string base = o.dir + "/skt" + std::to_string(s.socket);
            if (o.dumps) CheckTarget(base + ".dump", "chip dump");
            if (o.pictures) CheckTarget(base + "-blocks.svg", "block map");
        }
    }
    if (!o.chipsDir.empty()) {
        CheckFolder(o.chipsDir, "chip state folder");
        for (const SocketSpec& s : m_job.sockets) CheckTarget(StatePath(o.chipsDir, s.socket), "chip state");
    }
    if (m_job.Runs("Read")) {
        // The default name needs an output folder; Go has already refused a Read that has neither
        // a folder nor a file name.
        const std::string path = o.readImage.empty() ? o.dir + "/read.bin" : o.readImage;
        CheckTarget(path, "read image");
        // The folder of a file named by the job is not made for it, so it must exist. A bare name
        // such as "out.bin" has an empty parent path and goes to the current folder.
        if (!o.readImage.empty()) {
            const fs::path folder = fs::path(path).parent_path();
            std::error_code ec;
            if (!folder.empty() && !fs::is_directory(folder, ec))
                throw JobError("read image " + path + ": its folder " + folder.string() + " is not there");
        }
    }
}

// The order of the steps is part of the contract: the host links to the programmer, the module is
// given the host, and Gather still needs all three.
void JobRun::Go() {
    m_out.job = m_job;
    for (int s = 1; s <= 4; ++s) m_out.sockets[static_cast<std::size_t>(s - 1)].socket = s;
    m_out.moduleFile = m_settings.moduleFile;
    if (m_job.Runs("Read") && m_job.outputs.readImage.empty() && m_job.outputs.dir.empty())
        throw JobError("job " + m_job.file + ": operations: Read needs outputs.read-image or --out DIR");
    CheckOutputs();
    // An explicit read-socket must be a socket of this job with a chip in it. This is checked even
    // when the job runs no Read.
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
        // The builder's message lacks the job file's name, so it is put in front here.
        throw JobError("job " + m_job.file + ": " + e.what());
    }
    // Rounds up, so an image one byte longer than a block counts as 2 blocks. It must be computed
    // before SetUpHost, which moves the image away.
    m_out.imageBlocks = static_cast<std::uint32_t>((m_image.size() + kBlockBytes - 1) / kBlockBytes);
    m_out.schemeId = SchemeNumber(m_job);
    BuildProgrammer();
    SetUpHost();
    m_module = std::make_unique<ModuleSession>(m_settings.moduleFile, m_settings.keyFile, m_host.get());
    bool known = false;
    // The registered schemes are known only from the loaded module, so an unknown scheme number is
    // found here, still before the first operation.
    for (const SchemeEntry& e : m_module->Schemes())
        if (e.id == m_out.schemeId) {
            known = true;
            m_out.schemeName = e.name;
            break;
        }
    if (!known) {
        // The longest text, "0xFFFFFFFF (4294967295)", takes 23 characters and its terminator, so
        // it fits.
        char num[32];
        std::snprintf(num, sizeof num, "0x%02X (%u)", m_out.schemeId, m_out.schemeId);
        throw JobError("job " + m_job.file + ": " + m_job.schemeField + ": scheme " + num +
                       " is not registered in the module (nandjob schemes lists them)");
    }
    RunOperations();
    // Gather calls the scheme's translation and reads engine data, so it must stay ahead of
    // Unload.
    Gather();
    m_module->Unload();
    m_module.reset();
    // Only now has the module given back all it took from the host.
    m_host->EndJob();
    // Read after EndJob, so that anything it adds to the list is taken along.
    for (const std::string& p : m_host->Problems()) m_out.problems.push_back("host: " + p);
    // Pairs the selection before the first operation with the one left now. The difference tells
    // blocks the job itself left out from those deselected while it ran.
    BlockMap::Selection selection{m_jobSelected, Selection()};
    // The blocks the scheme programs first are out of the selection until
    // the power-down puts them back; they are no padding.
    for (std::uint32_t b : m_preProgrammed)
        if (b < selection.now.size() && m_jobSelected[b]) selection.now[b] = true;
    // The chips belong to the programmer and the image to the host, both still alive after the
    // module is gone. Empty sockets have no chip and keep an empty block map.
    for (int d = 0; d < 4; ++d) {
        SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
        const plat::NandChip* chip = m_prog->Chip(d);
        if (!s.inJob || !chip) continue;
        BlockMap::Build(*chip, d, m_badInfo, m_host->Image(), selection, s);
        s.chipReport = chip->Report();
    }
    // The outcome must be complete before WriteOutputs, which renders the report from it:
    // verdicts, estimated time and simulator report are therefore stored first.
    Verdicts();
    m_out.estimatedSeconds = m_prog->EstimatedSeconds();
    m_out.simReport = m_prog->Report();
    WriteOutputs();
}

// Describes the chips in a configuration first and then builds the programmer from it. Saved page
// contents can go in only afterwards, when the chips exist.
void JobRun::BuildProgrammer() {
    plat::SimConfig cfg;
    cfg.variant = m_job.variant;
    cfg.seed = m_job.seed;
    cfg.startPowered = false;
    cfg.socketsPresent = DutMask(m_job.sockets, true);
    // A saved chip's factory bad blocks are read first (the chip is made
    // with them); its pages go straight onto the built chip, one at a time.
    std::array<std::unique_ptr<ChipStateReader>, 4> saved;  // by DUT index
    for (const SocketSpec& s : m_job.sockets) {
        const int d = DutIndexOfSocket(s.socket);
        SocketOutcome& so = m_out.sockets[static_cast<std::size_t>(s.socket - 1)];
        so.inJob = true;
        so.empty = s.empty;
        if (s.empty) continue;
        plat::NandChipConfig& chip = cfg.chips[static_cast<std::size_t>(d)];
        // The copied chip settings come first, since the next line replaces their list of factory
        // bad blocks.
        chip = s.chip;
        chip.factoryBadBlocks = FactoryBad(m_job, s);
        const std::string state = m_job.outputs.chipsDir.empty() ? "" : StatePath(m_job.outputs.chipsDir, s.socket);
        std::error_code ec;
        // symlink_status does not follow a link, so a dangling link also counts as present and
        // goes to the reader instead of being taken for a new chip.
        if (!state.empty() && fs::exists(fs::symlink_status(state, ec))) {
            auto& reader = saved[static_cast<std::size_t>(d)];
            reader = std::make_unique<ChipStateReader>(state);
            // A problem is noted only when the job asks for bad blocks and they differ from the
            // saved ones. Repeating a job whose drawn blocks match its saved chip therefore stays
            // quiet.
            if ((!s.badBlocks.empty() || s.randomBad) && reader->FactoryBad() != chip.factoryBadBlocks)
                m_out.problems.push_back("socket " + std::to_string(s.socket) + ": the chip from " + state +
                                         " keeps its own factory bad blocks; the job's bad-blocks are not used");
            // The saved list replaces the job's: the pages loaded below belong to a chip with
            // these bad blocks.
            chip.factoryBadBlocks = reader->FactoryBad();
            so.stateLoaded = true;
        }
        so.factoryBad = chip.factoryBadBlocks;
    }
    m_board = std::make_unique<plat::SimBoard>();
    m_prog = std::make_unique<plat::SimProgrammer>(cfg);
    for (int d = 0; d < 4; ++d) {
        auto& reader = saved[static_cast<std::size_t>(d)];
        plat::NandChip* chip = m_prog->Chip(d);
        if (!reader || !chip) continue;
        // A row counts pages across the whole chip. With 64 pages to a block, row 130 goes to
        // block 2, page 2.
        reader->ReadPages([chip](std::uint32_t row, const std::uint8_t* bytes) {
            chip->SetPageBytes(row / kPagesPerBlock, row % kPagesPerBlock, bytes);
        });
        // Asked for after the pages are read, so that warnings from reading them are included.
        for (const std::string& w : reader->Warnings())
            m_out.problems.push_back("socket " + std::to_string(SocketOfDutIndex(d)) + ": " + w);
        reader.reset();
    }
}

// Gives the host all that the module can ask it for, so it must be finished before ModuleSession
// is made. The programmer must already exist, because its host link is handed over here.
void JobRun::SetUpHost() {
    m_host = std::make_unique<ToolHost>(&m_progress);
    ToolHost& h = *m_host;
    h.SetBoardLink(&m_prog->HostLink());
    h.SetImageGeometry(kPagesPerBlock, kPageBytes);
    h.SetSectorCount(kBlocks);
    // Only deselected blocks are passed on; blocks beyond the end of the job's list keep the
    // host's own setting.
    for (std::uint32_t b = 0; b < m_job.selectedBlocks.size(); ++b)
        if (!m_job.selectedBlocks[b]) h.SetSectorSelected(1, b, false);
    // Without an explicit type, a job with Program gets 1 and any other job gets 2. RunOperations
    // looks at this type again when it picks the code for Verify.
    h.SetJobType(m_job.jobType ? *m_job.jobType : (m_job.Runs("Program") ? 1u : 2u));
    // Unlike the programmer's mask, this one includes the job's empty sockets, so the host counts
    // them as present although no chip is there.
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
    // The progress line is cleared before an event is passed on, so the two do not run together on
    // the screen. The sink captures this, which holds because the host is a member of the run.
    h.SetEventSink([this](const std::string& line) {
        if (m_quietEvents) return;
        m_progress.Clear();
        if (m_settings.onEvent) m_settings.onEvent(line);
    });
    // Must be taken after the job's deselections above and before an operation can change the
    // selection; Go and the chip check compare against it.
    m_jobSelected = Selection();
}

std::vector<bool> JobRun::Selection() const {
    std::vector<bool> sel(kBlocks);
    for (std::uint32_t b = 0; b < kBlocks; ++b) sel[b] = m_host->SectorSelected(1, b);
    return sel;
}

// The number of blocks the progress line counts up to, or 0 when the scheme does not tell its
// ranges or the operation does not walk blocks.
std::uint32_t JobRun::ProgressTotal(const std::string& op) const {
    std::uint32_t prog = 0, read = 0;
    if (!m_module->SchemeBlocks(prog, read)) return 0;
    // The windows cover the host's whole image, blank past the file; the
    // passes walk the selected blocks of it.
    const auto window = static_cast<std::uint32_t>(m_host->Image().size() / kBlockBytes);
    // Counts the selected blocks below end, as the host has them at this moment. If the scheme
    // programs 1000 blocks, the window has 1024 and 24 of the first 1000 are deselected, Program
    // gets 976.
    auto selected = [this](std::uint32_t end) {
        std::uint32_t n = 0;
        for (std::uint32_t b = 0; b < end; ++b) n += m_host->SectorSelected(1, b) ? 1 : 0;
        return n;
    };
    if (op == "Program") return selected(std::min(prog, window));
    if (op == "Verify") {
        // Only a standalone Verify covers the read range; one that belongs to a program job stops
        // at the program range. RunOperations must have set the current operation before this is
        // called.
        const std::uint32_t cur = m_host->CurOperationGet()[0];
        return selected(std::min(cur == kCurVerify ? read : prog, window));
    }
    if (op == "Read") return read;
    if (op == "Erase" || op == "BlankCheck") return prog;
    return 0;
}

// Called inside the host's Call, whose result tells whether the module raised. The operations
// without a result of their own give 0.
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
    // Here 1 means that the check passed, unlike the result codes of the operations below.
    if (op == "IDCheck") return flash->IDCheck() ? 1u : 0u;
    if (op == "Erase") return flash->Erase();
    if (op == "BlankCheck") return flash->BlankCheck();
    if (op == "Program") return paging->Program(window);
    if (op == "Verify") return paging->Verify(window);
    // Any name not handled above ends here, so a new operation needs its own branch before this
    // line.
    return paging->Read(window);
}

// The programmer reads one socket: the host names it in the controller's
// socket control register (bits 8-9: DUT index), as its read-socket choice.
void JobRun::SelectReadSocket() {
    // The job's choice comes first. Otherwise it is the first socket, in the job's order, that has
    // a chip and has not failed; with none, the register and readSocket stay as they are.
    int socket = m_job.readSocket ? *m_job.readSocket : 0;
    const std::uint8_t left = static_cast<std::uint8_t>(m_host->SocketsPresent() & ~m_host->FailedDuts());
    for (const SocketSpec& s : m_job.sockets)
        if (!socket && !s.empty && ((left >> DutIndexOfSocket(s.socket)) & 1)) socket = s.socket;
    if (!socket) return;
    const std::uint32_t reg = plat::HostRegAddr(6);
    plat::BusDevice* dev = plat::BusResolve(reg);
    const std::uint32_t v = dev->Read(reg, 2);
    // Replaces bits 8 and 9 and keeps the others. For DUT index 2 a register value of 0x0155
    // becomes 0x0255.
    dev->Write(reg, (v & ~0x300u) | std::uint32_t(DutIndexOfSocket(socket)) << 8, 2);
    m_out.readSocket = socket;
}

// Each operation gets an entry in the outcome, whether it ran or was skipped, so the report shows
// the whole list of the job.
void JobRun::RunOperations() {
    ToolHost& h = *m_host;
    bool programmed = false;
    for (const std::string& op : m_job.operations) {
        OperationOutcome r;
        r.name = op;
        // Computed anew for every operation, because an earlier one may have failed sockets. The
        // mask is kept in activeBefore, from which Verdicts tells which sockets an operation
        // worked on.
        const std::uint8_t left = static_cast<std::uint8_t>(h.SocketsPresent() & ~h.FailedDuts());
        r.activeBefore = left;
        // After a raise nothing more runs, not even PowerDown. When merely no socket is left,
        // PowerDown still runs.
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
            // When the scheme does not tell its read range, the whole chip is taken.
            if (!m_module->SchemeBlocks(prog, read)) read = kBlocks;
            SelectReadSocket();
            readBytes = std::size_t(std::min(read, kBlocks)) * kBlockBytes;
            // The host's image buffer takes what is read; the program image
            // waits beside it (moved, not copied: each is the whole chip).
            saved = h.TakeImage();
            h.SetImage(std::vector<std::uint8_t>(readBytes, 0xFF));
        }
        // Fail reports, time and abort polls keep counting over the whole job. These marks, taken
        // before the call, let the operation be charged with its own share.
        const std::size_t reportsBefore = h.FailReports().size();
        const plat::ProgrammerMark before = m_prog->Mark();
        const std::uint64_t pollsBefore = h.AbortPolls();
        m_progress.Start(op, ProgressTotal(op));
        // Taken from the image the host holds now. For Read that is the buffer set above, so the
        // window spans the read range and not the program image.
        const std::uint32_t blocks =
            static_cast<std::uint32_t>((h.Image().size() + kBlockBytes - 1) / kBlockBytes);
        // Program and Verify are the operations that take data from the image, so only they can
        // have it marked as coming from mass storage.
        const bool streamable = m_job.massStorage && (op == "Program" || op == "Verify");
        ImagePageInfo window = h.MakeWindow(0, blocks, streamable ? u32(IMAGE_SOURCE_MASS_STORAGE) : 0u);
        // RaiseText asks the host for its last raise; one left over from an earlier call must not
        // be taken for this call's.
        h.ForgetRaise();
        const plat::CallResult c = h.Call(op, [this, &op, &window] { return Invoke(op, window); });
        m_progress.Clear();
        r.ran = true;
        r.raised = c.raised;
        r.result = c.result;
        r.code = c.code;
        r.text = c.raised ? RaiseText(op, c, window, h.AbortPolls() - pollsBefore) : c.text;
        r.seconds = m_prog->EstimatedSeconds() - before.seconds;
        if (op == "Program" || op == "Verify" || op == "BlankCheck" || op == "Read")
            r.path = plat::DataPathName(m_prog->PathSince(before));
        // The list grows over the job; the reports past the old size were made during this
        // operation.
        r.reports.assign(h.FailReports().begin() + static_cast<std::ptrdiff_t>(reportsBefore), h.FailReports().end());
        if (op == "Read") {
            m_readRan = true;
            // Written before the program image goes back into the host, since that replaces the
            // buffer. This also happens when Read raised.
            WriteReadImage(readBytes);  // the scheme's read range, not the host's padding
            h.SetImage(std::move(saved));
        }
        if (op == "Program") {
            programmed = true;
            // The window and selection stored below are those in force after this Program; a later
            // Program replaces them and a raise cancels the check.
            m_checkChips = !c.raised;
            m_check.window = window;
            m_check.selected = Selection();
        }
        // The chip no longer holds what was programmed, so comparing it with the image would
        // report pages missing.
        if (op == "Erase") m_checkChips = false;
        // What the last power-up's scan found. Before a scan the engine's
        // array holds no answer, and later operations may drop it.
        if (op == "PowerUp" && !c.raised) {
            m_badInfo = m_module->BadBlockInfo();
            m_out.scanned = !m_badInfo.empty();
        }
        // Sets the error that makes the loop skip the remaining operations and that later decides
        // exit status and verdicts.
        if (c.raised) m_out.error = op + " raised " + r.text;
        m_out.operations.push_back(r);
    }
}

// The raise's text as the host gives it; one that came without a text of
// its own says what its code stands for and where the engine was.
std::string JobRun::RaiseText(const std::string& op, const plat::CallResult& c, const ImagePageInfo& window,
                              std::uint64_t polls) {
    // Copied first, because the translation call further down goes through the host too and could
    // replace its last raise.
    const ToolHost::Raise raise = m_host->LastRaise();
    // The host's own text is used unless the last raise matches this call's code and has no text.
    if (raise.code == 0 || raise.code != c.code || !raise.text.empty()) {
        // Many of the module's texts end with a line feed: the runner's
        // line is one line.
        std::string text = c.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return plat::Printable(text);
    }
    std::string text = "error " + std::to_string(raise.code) + " at " + raise.file + " line " +
                       std::to_string(raise.line) + " (no text; " + std::to_string(raise.code) + ": " +
                       RaiseMeaning(raise.code) + ")";
    if (!WalksBlocks(op)) return text;
    // Block numbers are inclusive: a window from block 0 with 1024 blocks reads "0..1023".
    const std::string range = "of the window " + std::to_string(window.beg_block) + ".." +
                              std::to_string(window.beg_block + window.num_blocks - 1);
    // The abort polls made during the operation serve as a count of the blocks taken up.
    if (polls == 0) return text + ", before the engine took up any block " + range;
    // Read walks every block of the window in turn; the other passes step
    // over blocks that are not selected, and only count them.
    if (op != "Read")
        return text + ", after the engine took up " + std::to_string(polls) + " block" + (polls == 1 ? "" : "s") + " " +
               range;
    // The last poll belongs to the block in work: with a window from block 0, 5 polls mean logical
    // block 4.
    const std::uint32_t blk = window.beg_block + static_cast<std::uint32_t>(polls - 1);
    text += ", on logical block " + std::to_string(blk) + " " + range;
    const int socket = m_out.readSocket;
    if (!socket) return text;
    // All ones stands for no block, so an entry that the translation leaves alone is shown as
    // outside the chip.
    u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
    bool ok = false;
    const plat::CallResult t =
        m_host->Call("BlockNumTranslate", [this, blk, &phys, &ok] { return (ok = m_module->Translate(blk, phys)) ? 1u : 0u; });
    if (t.raised) return text + ", whose translation raises too";
    if (!ok) return text;
    const u32 p = phys[DutIndexOfSocket(socket)];
    char where[64];
    // Both formats take the one unsigned value: block 17 gives "block 17", and all ones gives
    // "0xFFFFFFFF, outside the chip".
    std::snprintf(where, sizeof where, p < kBlocks ? "block %u" : "0x%X, outside the chip", static_cast<unsigned>(p));
    return text + ", which the scheme puts on " + where + " of Skt" + std::to_string(socket);
}

// The image Read filled goes to its file at once: the host holds the job's
// image again for what follows.
void JobRun::WriteReadImage(std::size_t bytes) {
    const OutputSpec& o = m_job.outputs;
    const std::string path = o.readImage.empty() ? o.dir + "/read.bin" : o.readImage;
    if (o.readImage.empty()) MakeDir(o.dir, "output folder");
    const std::vector<std::uint8_t>& read = m_host->Image();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The smaller of the two sizes keeps the write inside the buffer.
    out.write(reinterpret_cast<const char*>(read.data()), static_cast<std::streamsize>(std::min(bytes, read.size())));
    if (!out) throw JobError("read image " + path + ": cannot be written");
    m_out.readImageFile = path;
    m_out.files.push_back(path);
}

// Collects first what the job itself left in the host and only then calls the scheme, so that the
// log, the failed sockets and the list of options asked for are not mixed with traces of the
// runner's own calls.
void JobRun::Gather() {
    ToolHost& h = *m_host;
    std::uint32_t prog = 0, read = 0;
    // Without an answer both ranges stay 0, and no logical block is mapped below.
    if (m_module->SchemeBlocks(prog, read)) {
        m_out.progBlocks = prog;
        m_out.readBlocks = read;
    }
    for (int d = 0; d < 4; ++d) {
        SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
        s.failed = s.inJob && ((h.FailedDuts() >> d) & 1);
    }
    m_out.eventLog = h.EventLog();
    const std::vector<std::string>& asked = h.OptionsAsked();
    // An option the module did not ask for is reported with the closest name it did ask for, which
    // helps to find a misspelt one.
    for (const OptionSpec& o : m_job.options)
        if (std::find(asked.begin(), asked.end(), o.name) == asked.end())
            m_out.unreadOptions.push_back({o.name, OptionHints::Closest(o.name, asked)});

    // From here on the runner calls the scheme itself: what it posts or
    // reports then is none of the job's.
    m_quietEvents = true;
    // The scheme's layout of the image's blocks, as far as it answers, and
    // of the read range after a Read.
    const std::uint32_t mapped = std::min(m_out.progBlocks, m_out.imageBlocks);
    const std::uint32_t readSpan = m_readRan && m_out.readSocket ? std::min(m_out.readBlocks, kBlocks) : 0;
    for (SocketOutcome& s : m_out.sockets)
        if (s.inJob) s.logicalToPhysical.assign(mapped, -1);
    std::vector<bool> untranslated(mapped, false);
    std::uint32_t raises = 0;
    std::string firstRaise;
    // One loop serves two ranges. With 10 mapped blocks and a read span of 1000, blocks 0 to 9
    // fill the sockets' maps, while 10 to 999 are looked at only for the read socket.
    for (std::uint32_t l = 0; l < std::max(mapped, readSpan); ++l) {
        u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
        bool ok = false;
        const plat::CallResult c =
            h.Call("BlockNumTranslate", [this, l, &phys, &ok] { return (ok = m_module->Translate(l, phys)) ? 1u : 0u; });
        // A translation that answers no without raising ends the loop; mapped blocks from here on
        // keep -1, which means off the chip.
        if (!c.raised && !ok) break;
        if (c.raised) {
            // Blocks outside the selection are not the scheme's to place.
            if ((l < readSpan || h.SectorSelected(1, l)) && raises++ == 0)
                firstRaise = "logical block " + std::to_string(l) + ": " + c.text;
            if (l < mapped) untranslated[l] = true;
            continue;
        }
        // All ones is past the last block as well, so this one comparison catches both forms of
        // off-chip.
        if (l < readSpan && phys[DutIndexOfSocket(m_out.readSocket)] >= kBlocks) m_out.readOffChip.push_back(l);
        if (l >= mapped) continue;
        for (int d = 0; d < 4; ++d) {
            SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(SocketOfDutIndex(d) - 1)];
            if (s.inJob) s.logicalToPhysical[l] = phys[d] < kBlocks ? std::int64_t(phys[d]) : kOffChip;
        }
    }
    // Applied after the loop, so that a block whose translation raised is told apart from one that
    // is merely off the chip.
    for (SocketOutcome& s : m_out.sockets)
        for (std::uint32_t l = 0; s.inJob && l < mapped; ++l)
            if (untranslated[l]) s.logicalToPhysical[l] = kUntranslated;
    if (raises)
        m_out.problems.push_back("the scheme's translation raised for " + std::to_string(raises) +
                                 " logical block" + (raises == 1 ? "" : "s") + ", the first " + firstRaise);

    // Remembered for Go, which puts these blocks back into the selection before it builds the
    // block maps.
    for (std::uint32_t i = 0, n = m_module->PreProgCount(); i < n; ++i) {
        std::uint32_t blk = 0, phys[4];
        if (m_module->PreProgBlock(i, blk, phys)) m_preProgrammed.push_back(blk);
    }
    if (m_checkChips && m_out.error.empty()) {
        std::uint32_t imageBlocks = kBlocks;
        // Without engine parameters the image is taken to span the whole chip.
        if (const StdNandParamsPins* e = m_module->EngineParams()) imageBlocks = e->image_blocks;
        m_check.jobSelected = m_jobSelected;
        m_check.badInfo = m_badInfo;
        m_check.imageBlocks = imageBlocks;
        ChipCheck::Run(*m_module, h, *m_prog, m_check, m_out);
        m_out.chipCheckRan = true;
    } else {
        m_out.chipCheckSkipped = !m_out.error.empty() ? "the job ended with a raise"
                                 : m_job.Runs("Program") && m_job.Runs("Erase") && !m_checkChips
                                     ? "an Erase followed the last Program"
                                     : "no Program ran";
    }
    m_quietEvents = false;
}

// A socket passes only when the job ran to its end, the module kept it and
// the chip check found its chip as the scheme gave it.
void JobRun::Verdicts() {
    // Being failed comes before the job's raise: a socket that the module or the chip check failed
    // stays Failed even if the job ended early.
    for (int socket = 1; socket <= 4; ++socket) {
        SocketOutcome& s = m_out.sockets[static_cast<std::size_t>(socket - 1)];
        if (!s.inJob) continue;
        const int d = DutIndexOfSocket(socket);
        if (s.failed || s.checkFailed()) {
            s.verdict = Verdict::Failed;
        } else if (!m_out.error.empty()) {
            // The operation that raised counts too, since its ran flag is set. A raise in
            // Initialize gives NotRun, while one in PowerUp gives Unknown for the sockets active
            // then.
            bool touched = false;
            for (const OperationOutcome& op : m_out.operations)
                touched = touched || (op.ran && op.name != "Initialize" && ((op.activeBefore >> d) & 1));
            s.verdict = touched ? Verdict::Unknown : Verdict::NotRun;
        } else {
            s.verdict = Verdict::Passed;
        }
    }
    // A program job that laid nothing of a non-blank image passes the
    // module's checks; say so.
    bool programmed = false;
    for (const OperationOutcome& op : m_out.operations) programmed = programmed || (op.name == "Program" && op.ran && !op.raised);
    if (!programmed) return;
    const std::vector<std::uint8_t>& image = m_host->Image();
    // An image of nothing but 0xFF has nothing to lay, so no note is due.
    if (std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xFF; })) return;
    const SocketOutcome* first = nullptr;
    for (const SocketOutcome& s : m_out.sockets) {
        if (!s.inJob || s.verdict != Verdict::Passed) continue;
        // One laid block on one passed socket is enough to drop the note; otherwise the first
        // passed socket serves as its example.
        for (LogicalKind k : s.logicalKinds)
            if (k == LogicalKind::Laid || k == LogicalKind::Partial) return;
        if (!first) first = &s;
    }
    if (!first) return;
    // Indexed by the enum's value, so kLogicalKinds must grow with LogicalKind.
    std::size_t counts[kLogicalKinds] = {};
    for (LogicalKind k : first->logicalKinds) ++counts[static_cast<int>(k)];
    std::string kinds;
    // Lists the kinds that occur, in the enum's order, such as "24 blank, 1000 padding".
    for (int k = 0; k < kLogicalKinds; ++k)
        if (counts[k])
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + LogicalKindName(static_cast<LogicalKind>(k));
    m_out.problems.push_back("Program laid no block of the image on any socket: the scheme programs " +
                             std::to_string(m_out.progBlocks) + " logical blocks" +
                             (kinds.empty() ? "" : " (on Skt" + std::to_string(first->socket) + ": " + kinds + ")") +
                             "; does it need options of its own?");
}

// Also reached after a raise, so the chips are saved as the job left them, and the next job with
// the same chip folder starts from that state.
void JobRun::WriteOutputs() {
    const OutputSpec& o = m_job.outputs;
    if (!o.chipsDir.empty()) {
        MakeDir(o.chipsDir, "chip state folder");
        for (int d = 0; d < 4; ++d) {
            const plat::NandChip* chip = m_prog->Chip(d);
            const int socket = SocketOfDutIndex(d);
            if (!chip || !m_out.sockets[static_cast<std::size_t>(socket - 1)].inJob) continue;
            const std::string path = StatePath(o.chipsDir, socket);
            ChipState::Save(*chip, path);
            m_out.files.push_back(path);
        }
    }
    // Without an output folder the chip states above are the only files written here.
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
    // Entered in the list before the report is rendered, so the report names itself among the
    // files.
    m_out.files.push_back(report);
    WriteText(report, ReportWriter::Json(m_out), "report");
}

}  // namespace

JobRunner::JobRunner(JobSpec job, RunSettings settings) : m_job(std::move(job)), m_settings(std::move(settings)) {}

// The outcome is declared before the run that refers to it, so it is destroyed later than the run,
// and the module and host are torn down while it still exists.
JobOutcome JobRunner::Run() {
    JobOutcome out;
    JobRun run(m_job, m_settings, out);
    run.Go();
    return out;
}

}  // namespace nandjob
