// nandjob: the programmer's host as a command-line tool. It loads the signed
// load module as the programmer does and runs jobs on simulated chips in up
// to four sockets; see the README and docs/job-format.md.
//
// Exit status: 0 every socket of the job passed, 1 a socket failed, 2 the
// job could not run (bad arguments or job file, missing image, unknown
// scheme, a module that will not load, a raise in an operation).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "JobFile.h"
#include "JobRunner.h"
#include "ModuleSession.h"
#include "ReportWriter.h"
#include "board/SimBoard.h"
#include "host/Host.h"
#include "kernel/DebugChannel.h"

#ifndef NANDALG_DEFAULT_MODULE
// Used only when the build has not defined the macro; --module replaces it at run time.
#define NANDALG_DEFAULT_MODULE "nandalg.lm"
#endif
#ifndef NANDALG_DEFAULT_KEY
#define NANDALG_DEFAULT_KEY "nandalg.key"
#endif

namespace {

using namespace nandjob;

// The status of a finished job comes from JobOutcome::ExitStatus(), and RunJob compares it with
// kExitCannotRun, so these numbers and that method's have to agree.
constexpr int kExitFailed = 1;
constexpr int kExitCannotRun = 2;

// The initial values double as the defaults shown in the help, because main captures them when it
// registers the options.
struct Common {
    std::string module = NANDALG_DEFAULT_MODULE;
    std::string key = NANDALG_DEFAULT_KEY;
};

struct RunArgs {
    std::string job;
    std::string scheme;
    std::string image;
    bool mainOnly = false;
    std::string sockets;
    std::string seed;
    std::string out;
    std::string chips;
    bool quiet = false;
    // The value flags given on the command line, by name.
    std::vector<std::pair<std::string, const std::string*>> given;
};

// Returns the status as well as printing, so that callers can write "return Fail(...)".
int Fail(const std::string& line) {
    std::cerr << "nandjob: " << line << "\n";
    return kExitCannotRun;
}

// The limit is inclusive and appears in the error: with a maxValue of 4, a rejected "5" gives "5"
// is not a number 0..4. It throws instead of falling back to a default, so a mistyped flag stops
// the job before it starts.
std::uint64_t FlagNumber(const char* flag, const std::string& text, std::uint64_t maxValue) {
    std::uint64_t v = 0;
    if (!JobFile::ParseNumber(text, maxValue, v))
        throw JobError(std::string(flag) + ": \"" + text + "\" is not a number 0.." + std::to_string(maxValue));
    return v;
}

// The command line's overrides of the job file.
void ApplyFlags(const RunArgs& a, JobSpec& job) {
    if (!a.scheme.empty()) {
        job.SetOption(kSchemeOption, static_cast<std::uint32_t>(FlagNumber("--scheme", a.scheme, 0xFFFFFFFFu)));
        job.schemeField = "--scheme";
    }
    if (!a.image.empty()) {
        job.image.kind = ImageSpec::Kind::File;
        job.image.path = a.image;
        job.image.mainOnly = a.mainOnly;
        job.image.field = "--image";
    } else if (a.mainOnly) {
        if (job.image.kind != ImageSpec::Kind::File) throw JobError("--main-only: the job has no image file");
        job.image.mainOnly = true;
    }
    if (!a.seed.empty()) job.seed = FlagNumber("--seed", a.seed, ~std::uint64_t(0));
    if (!a.sockets.empty()) {
        std::vector<SocketSpec> chosen;
        std::stringstream list(a.sockets);
        std::string item;
        while (std::getline(list, item, ',')) {
            std::uint64_t n = 0;
            if (!JobFile::ParseNumber(item, 4, n) || n == 0)
                throw JobError("--sockets: socket \"" + item + "\" is not 1..4");
            const int s = static_cast<int>(n);
            for (const SocketSpec& c : chosen)
                if (c.socket == s) throw JobError("--sockets: socket " + item + " is given twice");
            SocketSpec spec;
            spec.socket = s;
            for (const SocketSpec& j : job.sockets)
                if (j.socket == s) spec = j;
            chosen.push_back(spec);
        }
        if (chosen.empty()) throw JobError("--sockets: no socket");
        std::sort(chosen.begin(), chosen.end(), [](const SocketSpec& x, const SocketSpec& y) { return x.socket < y.socket; });
        job.sockets = chosen;
    }
    if (!a.out.empty()) job.outputs.dir = a.out;
    if (!a.chips.empty()) job.outputs.chipsDir = a.chips;
}

int RunJob(const Common& c, const RunArgs& a) {
    // A flag given with an empty value is a mistake, not the flag left out.
    for (const auto& flag : a.given)
        if (flag.second->empty()) throw JobError(flag.first + ": is empty");
    JobSpec job = JobFile::Load(a.job);
    ApplyFlags(a, job);
    RunSettings settings;
    settings.moduleFile = c.module;
    settings.keyFile = c.key;
    settings.progress = isatty(STDERR_FILENO) != 0;
    if (!a.quiet)
        settings.onEvent = [](const std::string& line) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            std::cout << "log: " << text << "\n" << std::flush;
        };
    JobRunner runner(job, settings);
    const JobOutcome outcome = runner.Run();
    std::cout << ReportWriter::Text(outcome);
    if (!job.outputs.dir.empty()) {
        std::cout << "\nOutputs in " << job.outputs.dir << ": report.json";
        if (job.outputs.dumps) std::cout << ", skt<N>.dump (raw chips)";
        if (job.outputs.pictures) std::cout << ", skt<N>-blocks.svg (block maps)";
        std::cout << "\n";
    }
    if (!job.outputs.chipsDir.empty()) std::cout << "Chip state saved in " << job.outputs.chipsDir << "\n";
    std::cout << std::flush;
    const int status = outcome.ExitStatus();
    if (status == kExitCannotRun) return Fail("job " + job.file + ": " + outcome.error);
    return status;
}

// The "#" column is the position in the table counted from 1, while --scheme takes the id shown in
// hex and decimal. A first entry with id 0 is listed as 1, 0x00, 0.
int ListSchemes(const Common& c) {
    // Keep this order of declarations: locals are destroyed in reverse, so the session goes first,
    // while the host it points to and the board still exist.
    plat::SimBoard board;  // the hand-shake's start-up reads the board's registers
    plat::Host host;
    ModuleSession module(c.module, c.key, &host);
    const std::vector<SchemeEntry> schemes = module.Schemes();
    std::printf("%-4s %-6s %-5s %-38s  %s\n", "#", "hex", "dec", "name", "source");
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const SchemeEntry& e = schemes[i];
        // The quotes are added before formatting so that the 38-column padding counts them. The
        // temporary string lives until printf returns, which keeps its c_str() valid.
        std::printf("%-4zu 0x%02X   %-5u %-38s  %s\n", i + 1, e.id, e.id, ("\"" + e.name + "\"").c_str(),
                    e.fileName.c_str());
    }
    std::printf("%zu schemes; the option \"%s\" (or --scheme) selects one by its number\n", schemes.size(),
                kSchemeOption);
    return 0;
}

// The records are read through pointers obtained from the session, so it has to stay alive until
// the last line is printed. The engine record, pin table, sector groups and sector table are
// optional, and a null one just drops its section.
NANDALG_CALLS_MODULE int ShowDevice(const Common& c, bool allSectors) {
    plat::SimBoard board;  // the hand-shake's start-up reads the board's registers
    plat::Host host;
    ModuleSession module(c.module, c.key, &host);
    TLAlgorithm* root = module.Root();
    const DEVPARMS* p = root->GetDevParms();
    const DEVPINS* pins = root->GetDevPins();
    const DEVSECTORS* sectors = module.Flash()->GetDevSectors();
    const u32 numSectors = module.Flash()->GetNumSectors();
    const StdNandParamsPins* e = module.EngineParams();
    std::printf("Algorithm kind %u, host interface type %u\n", root->AlgoTypeGet(), root->APITypeGet());
    // Has to come before the pin table too, because that table's length is in this record.
    if (!p) return Fail("module " + c.module + ": the algorithm hands no device record");
    std::printf("Device record\n");
    std::printf("  device type        %u\n", p->dev_type);
    std::printf("  maker / device ID  0x%02X / 0x%02X\n", p->maker_id, p->device_id);
    std::printf("  data width         %u bits\n", p->data_width);
    std::printf("  device bytes       %u (0x%08X), spare included\n", p->device_bytes, p->device_bytes);
    std::printf("  sectors (blocks)   %u\n", p->num_sectors);
    // Supplies are held in hundredths of a volt: 330 prints as 3.30 V.
    std::printf("  supplies A/B/C     %.2f V / %.2f V / %.2f V\n", p->supply_a / 100.0, p->supply_b / 100.0,
                p->supply_c / 100.0);
    std::printf("  poll counts        erase %u, program %u\n", p->erase_poll_count, p->prog_poll_count);
    // Bit 15 says that the low 15 bits are an offset into the spare area: 0x8005 prints offset 5,
    // while 0x0005 has the bit clear and prints as spec 0x5.
    if (p->bbmark_spec & 0x8000u)
        std::printf("  bad-block mark     spare offset %u\n", p->bbmark_spec & 0x7FFFu);
    else
        std::printf("  bad-block mark     spec 0x%X\n", p->bbmark_spec);
    std::printf("  option bits        0x%08X 0x%08X 0x%08X\n", p->option_bits1, p->option_bits2, p->option_bits3);
    if (e) {
        std::printf("Engine chip record\n");
        std::printf("  blocks             %u (image %u), %u pages per block\n", e->dev_blocks, e->image_blocks,
                    e->pages_per_blk);
        std::printf("  page               %u main + %u spare bus words\n", e->mainarea_sz, e->spare_sz);
        std::printf("  bad blocks allowed %u per socket\n", e->blk_bad_max);
        std::printf("  address style      %u\n", e->ale_style);
        std::printf("  time-outs          read %u, reset %u polls\n", e->read_timeout, e->reset_timeout);
        std::printf("  pins               WE %u, OE %u, ALE %u, CLE %u, CE %u, SE %u\n", e->pin_we, e->pin_oe,
                    e->pin_ale, e->pin_cle, e->pin_ce, e->pin_se);
        std::printf("  scheme option      \"%s\"\n", e->bbm_option_name ? e->bbm_option_name : kSchemeOption);
    }
    if (pins) {
        std::printf("Pin table (%u entries; unused entries left out)\n", p->num_pins);
        // Prints the table index rather than a running count, so gaps show where unused entries
        // were left out.
        for (u32 i = 0; i < p->num_pins; ++i)
            if (pins[i].pin_name != PIN_UNUSED)
                std::printf("  entry %2u  pin %-6u kind %u\n", i, pins[i].pin_name, pins[i].pin_kind);
    }
    if (Alg64* v64 = module.Loader().View64()) {
        if (const DEVSECTORGROUPS* g = v64->GetDevSectorGroups()) {
            std::printf("Sector groups\n");
            // The table ends at an entry whose size and count are both zero; one with only one of
            // them zero is still printed. The limit of 64 bounds the walk if no such entry turns
            // up.
            for (u32 i = 0; i < 64 && (g[i].sector_bytes || g[i].sector_count); ++i)
                std::printf("  from 0x%08X%08X: %u sectors of %u bytes\n", g[i].start_hi, g[i].start_lo,
                            g[i].sector_count, g[i].sector_bytes);
        }
    }
    if (sectors) {
        std::printf("Sector table (%u sectors, first and last image byte of each block)\n", numSectors);
        for (u32 i = 0; i < numSectors; ++i) {
            // Keeps the first and last three entries: of 1024 sectors, 0 to 2 and 1021 to 1023 are
            // printed, with the dots once at 3. Adding 3 to i, not subtracting it from the
            // unsigned numSectors, avoids wrap-around in tables of fewer than three; up to six
            // sectors print in full.
            if (!allSectors && i >= 3 && i + 3 < numSectors) {
                if (i == 3) std::printf("  ... (--sectors lists them all)\n");
                continue;
            }
            std::printf("  %4u  0x%08X .. 0x%08X\n", i, sectors[i].first_addr, sectors[i].last_addr);
        }
    }
    return 0;
}

int LoadOnly(const Common& c, bool debug) {
    plat::SimBoard board;  // the hand-shake's start-up reads the board's registers
    plat::Host host;
    ModuleSession module(c.module, c.key, &host);
    // A reference into the loader, so everything taken from it is printed before Unload().
    const plat::ModuleInfo& info = module.Loader().Info();
    std::printf("Module %s\n", info.path.c_str());
    std::printf("Configuration record (\"%s\")\n", info.config.title.c_str());
    for (const auto& kv : info.config.lines) std::printf("  %s %s\n", kv.first.c_str(), kv.second.c_str());
    std::printf("Signature record (%s)\n", info.signature.maker.c_str());
    for (const auto& kv : info.signature.lines) std::printf("  %s=%s\n", kv.first.c_str(), kv.second.c_str());
    std::printf("Signature matches the key %s\n", c.key.c_str());
    std::printf("Main process \"%s\" answered the hand-shake; algorithm kind %u\n", info.config.mainName.c_str(),
                module.Root()->AlgoTypeGet());
    // Unloads explicitly, not through the destructor, so that the line below is printed after the
    // fact and the debug output read next includes anything written during the unload.
    module.Unload();
    std::printf("Unloaded\n");
    if (debug)
        for (const std::string& line : plat::DebugChannel::Lines()) std::printf("debug: %s\n", line.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"nandjob: runs NAND programming jobs with the HY27U1G8F2B load module on a simulated "
                 "programmer of up to four sockets, as the programmer's host would."};
    app.require_subcommand(1);
    Common common;
    app.add_option("--module", common.module, "The signed load module")->capture_default_str();
    app.add_option("--key", common.key, "The key its signature is checked with")->capture_default_str();
    app.footer(
        "Examples:\n"
        "  nandjob schemes                                   the scheme table\n"
        "  nandjob device                                    the chip records the module hands the host\n"
        "  nandjob run examples/demo.json --out out/demo     a job; report, dumps and block maps in out/demo\n"
        "  nandjob run examples/demo.json --scheme 0 --sockets 1,3 --seed 7\n"
        "  nandjob run examples/program.json --chips state   program and keep the chips in state/\n"
        "  nandjob run examples/verify.json --chips state    verify what the earlier run programmed\n"
        "\n"
        "Exit status: 0 every socket passed, 1 a socket failed, 2 the job could not run.\n"
        "Job files: docs/job-format.md; report.json: docs/report-format.md.");

    CLI::App* schemes = app.add_subcommand("schemes", "List the registered bad-block schemes in table order");
    CLI::App* device = app.add_subcommand("device", "Show the device records the module hands the host");
    bool allSectors = false;
    device->add_flag("--sectors", allSectors, "List every sector entry");
    CLI::App* load = app.add_subcommand("load", "Load the module, check it, run the hand-shake and unload");
    bool debug = false;
    load->add_flag("--debug", debug, "Print the module's debug channel");

    RunArgs ra;
    CLI::App* run = app.add_subcommand("run", "Run a job file");
    run->add_option("job", ra.job, "The job file (JSON)")->required();
    run->add_option("--scheme", ra.scheme, "Scheme number (decimal or 0x..), replaces the job's");
    run->add_option("--image", ra.image, "Image file of 2112-byte pages, replaces the job's");
    run->add_flag("--main-only", ra.mainOnly, "The image file has 2048-byte pages: pad each with a 0xFF spare");
    run->add_option("--sockets", ra.sockets, "Sockets in the job, e.g. 1,2,4 (the job's chips are kept)");
    run->add_option("--seed", ra.seed, "Seed of the random bad blocks and faults");
    run->add_option("--out", ra.out, "Folder for report.json, chip dumps and block-map pictures");
    run->add_option("--chips", ra.chips, "Folder of chip state: loaded before the job when present, saved after");
    run->add_flag("--quiet,-q", ra.quiet, "Do not print the event log while the job runs");
    const std::pair<const char*, const std::string*> valueFlags[] = {
        {"--scheme", &ra.scheme}, {"--image", &ra.image}, {"--sockets", &ra.sockets},
        {"--seed", &ra.seed},     {"--out", &ra.out},     {"--chips", &ra.chips}};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string what = e.what();
        for (char& ch : what)
            if (ch == '\n') ch = ' ';
        return Fail(what + " (nandjob --help shows the usage)");
    }
    for (const auto& f : valueFlags)
        if (run->count(f.first)) ra.given.emplace_back(f.first, f.second);
    const std::pair<const char*, const std::string*> fileFlags[] = {{"--module", &common.module},
                                                                    {"--key", &common.key}};
    for (const auto& f : fileFlags)
        if (app.count(f.first) && f.second->empty()) return Fail(std::string(f.first) + ": is empty");
    try {
        if (*schemes) return ListSchemes(common);
        if (*device) return ShowDevice(common, allSectors);
        if (*load) return LoadOnly(common, debug);
        return RunJob(common, ra);
    } catch (const std::exception& e) {
        std::string what = e.what();
        for (char& ch : what)
            if (ch == '\n') ch = ' ';
        return Fail(what);
    }
    return kExitFailed;
}
