// What a job file asks for, after parsing and the command line's overrides:
// the image, the options, the sockets with their chips, the operations and
// the outputs. docs/job-format.md is the user's description of the file.
//
// Sockets are numbered as the programmer's event log prints them ("Skt1" to
// "Skt4"); the simulated programmer counts DUT indexes, DUT index = 4 - socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/NandController.h"
#include "nand/NandChip.h"

namespace nandjob {

constexpr std::uint32_t kBlocks = 1024;
constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kSpareBytes = 64;
constexpr std::uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr std::uint64_t kBlockBytes = std::uint64_t(kPagesPerBlock) * kPageBytes;
constexpr const char* kSchemeOption = "Bad block handling type";

inline int DutIndexOfSocket(int socket) { return 4 - socket; }
inline int SocketOfDutIndex(int dut) { return 4 - dut; }

struct ImageSpec {
    enum class Kind { Pattern, File };
    Kind kind = Kind::Pattern;
    std::string path;             // File: as given (resolved against the job's folder)
    bool mainOnly = false;        // File of 2,048-byte pages: spare padded with 0xFF
    std::uint32_t patternBlocks = 64;
    std::string field = "image";  // where it was given, for messages ("image.file", "--image")
};

struct OptionSpec {
    std::string name;
    bool isText = false;
    std::uint32_t number = 0;
    std::string text;
};

struct SocketSpec {
    int socket = 1;               // 1..4
    bool empty = false;           // in the job, but no chip in the socket
    std::vector<std::uint32_t> badBlocks;
    std::uint32_t randomBad = 0;  // further factory bad blocks drawn from randomSeed
    std::optional<std::uint64_t> randomSeed;
    plat::NandChipConfig chip;    // faults; factoryBadBlocks is filled by the runner
};

struct OutputSpec {
    std::string dir;              // --out: report, dumps, pictures ("" = none)
    bool dumps = true;
    bool pictures = true;
    std::string readImage;        // where Read writes the image it read
    std::string chipsDir;         // --chips: chip state loaded before, saved after
};

struct JobSpec {
    std::string file;             // the job file as named
    std::string dir;              // its folder: relative paths start there
    ImageSpec image;
    std::vector<OptionSpec> options;  // in file order; the scheme number among them
    std::string schemeField;          // where the scheme number came from, for messages
    std::vector<SocketSpec> sockets;  // present sockets, ascending
    std::uint64_t seed = 1;
    std::optional<std::uint32_t> workSpace;
    std::vector<std::string> operations;
    bool massStorage = false;              // Program and Verify windows say the image can be streamed
    std::optional<int> readSocket;         // the socket Read reads; default: the first with a chip
    std::optional<std::uint32_t> jobType;  // default: 1 (program job) when Program is run
    plat::ControllerVariant variant;
    OutputSpec outputs;
    // The blocks the host selects for program, verify and blank check, one
    // flag per block; empty: all of them.
    std::vector<bool> selectedBlocks;

    // The option's entry, or null.
    const OptionSpec* Option(const std::string& name) const;
    OptionSpec& SetOption(const std::string& name, std::uint32_t number);
    bool Runs(const std::string& operation) const;
};

// The programmer's program job, in its order.
const std::vector<std::string>& DefaultOperations();
// The operations a job may name.
bool KnownOperation(const std::string& name);

}  // namespace nandjob
