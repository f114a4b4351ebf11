// One simulated HY27U1G8F2B in one socket: 1,024 blocks of 64 pages of
// 2,048 + 64 bytes on an 8-bit bus.
//
// Array and page register:
//
//   row address   = block << 6 | page      (16 bits: two row cycles; a third
//                                           row cycle is accepted and ignored)
//   column        = byte in the page, 0..2111 (two column cycles, 12 bits)
//   page bytes    0 .. 2047  main area
//                 2048 .. 2111 spare area; factory bad blocks carry a
//                              non-0xFF byte at 2048 of page 0 and/or page 1
//
// The bus side is one entry per kind of bus cycle (command, address, data in,
// data out); the controller calls them for each socket that takes a cycle.
// Reads of the array go to the page register and are clocked out of it; data
// in goes to the page register and reaches the array on the confirm command.
// Programming only clears bits (new = old AND data); erase sets the block to
// 0xFF. The chip is busy for a set number of status reads after a read,
// program, erase or reset; while busy it accepts only read status and reset.
//
// Faults are named modes, all off by default, each with a counter of the
// times it acted; random ones draw from the chip's seed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nand/PageStore.h"

namespace plat {

struct NandGeometry {
    static constexpr std::uint32_t kBlocks = 1024;
    static constexpr std::uint32_t kPagesPerBlock = 64;
    static constexpr std::uint32_t kMainBytes = 2048;
    static constexpr std::uint32_t kSpareBytes = 64;
    static constexpr std::uint32_t kPageBytes = kNandPageBytes;
};

// Commands this chip decodes.
enum NandCommand : std::uint8_t {
    kNandReadSetup = 0x00,
    kNandReadConfirm = 0x30,
    kNandProgramSetup = 0x80,
    kNandProgramConfirm = 0x10,
    kNandEraseSetup = 0x60,
    kNandEraseConfirm = 0xD0,
    kNandReadStatus = 0x70,
    kNandReadId = 0x90,
    kNandReset = 0xFF,
};

// Status register bits.
constexpr std::uint8_t kNandStatusFail = 0x01;
constexpr std::uint8_t kNandStatusReady = 0x40;        // bit 6, ready for commands
constexpr std::uint8_t kNandStatusArrayReady = 0x20;   // bit 5, array idle (same as bit 6 here)
constexpr std::uint8_t kNandStatusNotProtected = 0x80;

enum class NandFault {
    FactoryBadBlock,  // reads of the marks count as acting
    ProgramFail,
    EraseFail,
    BitFlip,
    GrowBad,
    StuckBusy,
    WrongIdByte,
    IdNeedsIdleHigh,
    EmptySocket,  // counted by the controller: cycles the socket missed
};
constexpr int kNandFaultKinds = 9;
const char* NandFaultName(NandFault f);

// The n-th program (or erase) of `block` fails with the status fail bit;
// the block's contents stay as they were. n counts from 1.
struct NandOpFailFault {
    std::uint32_t block = 0;
    std::uint32_t nth = 1;
};

// Bits flipped in the page register after an array read of a matching page
// (-1 = any). Each read from the fromRead-th matching read on flips `bits`
// distinct bits (at most the page's): at byte/bit when given, else at
// positions drawn from the seed. With a fixed byte and several bits,
// consecutive bits of that byte flip, going on into the next bytes past
// eight. Flips are transient: the array keeps its contents, the next read
// flips anew.
struct NandBitFlipFault {
    int block = -1;
    int page = -1;
    std::uint32_t bits = 1;
    int byte = -1;
    int bit = -1;
    std::uint64_t fromRead = 1;
};

// A block that goes bad during the job: from its afterOps-th program or erase
// on (counted together, from 1) every program and erase of it fails. With
// showsMark the failing operation also clears the mark byte of page 0 to 0x00,
// as a worn-out cell reads, so a later mark scan sees the block as bad.
struct NandGrowBadFault {
    std::uint32_t block = 0;
    std::uint32_t afterOps = 1;
    bool showsMark = false;
};

// Datasheet-typical timings for the time model.
struct NandTiming {
    double cycleNs = 25.0;     // tWC = tRC
    double readUs = 25.0;      // tR
    double programUs = 200.0;  // tPROG
    double eraseUs = 2000.0;   // tBERS
    double resetUs = 5.0;      // tRST from idle or read
};

struct NandChipConfig {
    NandChipConfig();  // out of line: keeps arrays of configs buildable with clang 14

    // Maker, device, 3rd (no cache program / single die: 0x00) and 4th byte
    // (2 KiB page, 128 KiB block, 64-byte spare, x8, 25 ns: 0x1D). Further
    // reads repeat the sequence.
    std::vector<std::uint8_t> id = {0xAD, 0xF1, 0x00, 0x1D};
    // Status reads that show busy after each operation.
    std::uint32_t readBusyPolls = 1;
    std::uint32_t programBusyPolls = 2;
    std::uint32_t eraseBusyPolls = 3;
    std::uint32_t resetBusyPolls = 1;
    NandTiming timing;

    std::vector<std::uint32_t> factoryBadBlocks;
    std::uint8_t factoryMarkValue = 0x00;
    std::uint8_t factoryMarkPages = 0x3;  // bit 0: page 0, bit 1: page 1
    std::vector<NandOpFailFault> programFails;
    std::vector<NandOpFailFault> eraseFails;
    std::vector<NandBitFlipFault> bitFlips;
    std::vector<NandGrowBadFault> growBad;
    // The stuckBusyFrom-th busy operation (read, program, erase or reset,
    // counted from 1) never ends, not even by a reset. 0 = off.
    std::uint64_t stuckBusyFrom = 0;
    // ID byte wrongIdIndex (0 = maker) reads wrongIdValue. -1 = off.
    int wrongIdIndex = -1;
    std::uint8_t wrongIdValue = 0x00;
    // The chip's ID output drives only low bits, as an open drain: the bus
    // reads ID AND the data-line idle level, so the ID is right only when
    // the lines idle high.
    bool idNeedsIdleHigh = false;
};

struct NandCounters {
    std::uint64_t busCycles = 0;
    std::uint64_t commands = 0;
    std::uint64_t addressCycles = 0;
    std::uint64_t dataIn = 0;
    std::uint64_t dataOut = 0;
    std::uint64_t arrayReads = 0;
    std::uint64_t programs = 0;  // confirmed programs, failed or protected ones included
    std::uint64_t erases = 0;
    std::uint64_t resets = 0;
    std::uint64_t doublePrograms = 0;  // a page programmed again without erase
    std::uint64_t protectedOps = 0;    // program/erase refused by write protect
    // Misuse the chip ignores, as silicon would.
    std::uint64_t unknownCommands = 0;
    std::uint64_t commandsWhileBusy = 0;
    std::uint64_t strayCycles = 0;     // address or data in no state that takes them
    std::uint64_t shortAddresses = 0;  // confirm after too few address cycles
    std::uint64_t columnOverruns = 0;  // data beyond the page's 2,112 bytes
};

class NandChip {
public:
    explicit NandChip(const NandChipConfig& config = {}, std::uint64_t seed = 1,
                      std::shared_ptr<PageStore> store = nullptr);

    // ---- bus cycles ----
    void Command(std::uint8_t cmd);
    void Address(std::uint8_t a);
    void DataIn(std::uint8_t d);
    void DataInBurst(const std::uint8_t* src, std::uint32_t n);
    // The byte this socket's data lines show in a read cycle; lineLevel is
    // the level the lines idle at (what an undriven line reads).
    std::uint8_t DataOut(std::uint8_t lineLevel);
    // n data-out cycles; the same effect as n DataOut calls.
    void DataOutBurst(std::uint8_t* dst, std::uint32_t n, std::uint8_t lineLevel);
    // The same n data-out cycles without a copy: the page register's next n
    // bytes, valid until the chip's next cycle. Null (and nothing clocked)
    // when they are not n plain page-register bytes; use DataOutBurst then.
    const std::uint8_t* DataOutSpan(std::uint32_t n);

    // ---- pins ----
    // Power off forgets the page register and any operation in progress;
    // the array keeps its contents.
    void SetPowered(bool on);
    bool Powered() const { return m_powered; }
    // Write-protect pin level: false (low) = protected.
    void SetWriteProtectPin(bool high) { m_wp_high = high; }

    // ---- inspection ----
    NandChipConfig& Config() { return m_config; }
    const NandChipConfig& Config() const { return m_config; }
    std::uint64_t Seed() const { return m_seed; }
    const NandCounters& Counters() const { return m_counters; }
    std::uint64_t FaultCount(NandFault f) const { return m_fault_counts[static_cast<int>(f)]; }
    void NoteFault(NandFault f, std::uint64_t n = 1) { m_fault_counts[static_cast<int>(f)] += n; }
    bool Busy() const { return m_busy_polls > 0 || m_stuck; }
    std::uint8_t Status() const;

    // The array's bytes of one page (what a read would load, before flips).
    // Out-of-range block or page gives an empty vector.
    std::vector<std::uint8_t> PageBytes(std::uint32_t block, std::uint32_t page) const;
    bool PageErased(std::uint32_t block, std::uint32_t page) const;
    // Programs of this page since its block was last erased.
    std::uint32_t PageProgramCount(std::uint32_t block, std::uint32_t page) const;
    // Writes a page directly into the array (a pre-programmed chip for tests).
    void SetPageBytes(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes);
    // Pages and blocks holding memory, and the bytes this chip's bookkeeping
    // costs (page contents are counted by the store).
    std::size_t StoredPages() const;
    std::size_t AllocatedBlocks() const;
    std::size_t FootprintBytes() const;
    PageStore& Store() { return *m_store; }

    // The array operation (read, program, erase, reset) that the cycles since
    // the last call started, as its duration in picoseconds of the chip's
    // timing; false when none started. The controller times the socket by it.
    bool TakeStartedOperation(std::uint64_t& ps) {
        if (!m_started) return false;
        m_started = false;
        ps = m_started_ps;
        return true;
    }

    // Time a real chip would have spent on the counted work.
    double EstimatedMicroseconds() const;
    double ArrayMicroseconds() const;  // reads, programs, erases, resets only
    // One line: counters, faults that acted, seed.
    std::string Report() const;

private:
    enum class Mode { Idle, IdAddress, ReadAddress, ProgramAddress, ProgramData, EraseAddress, Ignoring };
    enum class Output { Data, Status, Id };

    struct Block {
        std::array<NandPageRef, NandGeometry::kPagesPerBlock> pages;
        std::array<std::uint8_t, NandGeometry::kPagesPerBlock> programs{};
    };

    void LatchAddress();
    // The chip is busy for polls status reads; the operation takes us.
    void StartBusy(std::uint32_t polls, double us);
    void ArrayRead();
    void Program();
    void Erase();
    bool BlockFailsOp(std::uint32_t block, bool program);
    void ApplyFlips(std::uint32_t block, std::uint32_t page);
    Block& BlockFor(std::uint32_t block);
    const NandPageData* PageData(std::uint32_t block, std::uint32_t page) const;
    std::uint8_t IdByte(std::uint8_t lineLevel);

    NandChipConfig m_config;
    std::uint64_t m_seed;
    std::mt19937_64 m_rng;
    std::shared_ptr<PageStore> m_store;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<std::uint32_t> m_block_programs;  // per block, for fault triggers
    std::vector<std::uint32_t> m_block_erases;
    std::vector<std::uint32_t> m_block_ops;
    std::vector<bool> m_factory_bad;
    std::vector<std::uint64_t> m_flip_reads;  // matching reads per flip fault

    bool m_powered = true;
    bool m_wp_high = true;
    Mode m_mode = Mode::Idle;
    Output m_output = Output::Status;
    std::array<std::uint8_t, 5> m_addr{};
    std::uint32_t m_addr_count = 0;
    std::uint32_t m_column = 0;
    std::uint32_t m_latched_column = 0;
    std::uint32_t m_row = 0;
    // The page register. An array read lets it show the stored page itself
    // (m_reg_page) rather than a copy; the first change to it, or a clear,
    // takes its own bytes in m_page_reg.
    NandPageData m_page_reg;
    NandPageRef m_reg_page;
    const std::uint8_t* Register() const { return m_reg_page ? m_reg_page->data() : m_page_reg.data(); }
    std::uint8_t* RegisterForWrite();
    void RegisterClear();
    std::uint32_t m_id_index = 0;
    std::uint32_t m_busy_polls = 0;
    bool m_stuck = false;
    std::uint64_t m_busy_ops = 0;
    bool m_started = false;          // an operation started since TakeStartedOperation
    std::uint64_t m_started_ps = 0;  // and its duration
    bool m_fail = false;

    NandCounters m_counters;
    std::array<std::uint64_t, kNandFaultKinds> m_fault_counts{};
};

}  // namespace plat
