/*
 * Simulates a NAND flash chip at the level of its bus cycles. Command sets the mode, Address
 * collects cycles, and LatchAddress turns them into column and row; the confirm commands then run
 * ArrayRead, Program or Erase, which move pages between the page register and m_blocks. DataIn
 * fills the register, and DataOut delivers status, ID or register bytes as m_output says. The
 * array changes at once on the confirm, and the busy state only follows it. Configured faults are
 * applied inside these operations and counted, as is misuse of the bus, for Report.
 */
#include "nand/NandChip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// Has to agree with kPagesPerBlock: the block comes from this shift and the page from a modulo, so
// 64 pages per block are assumed.
constexpr std::uint32_t kRowBlockShift = 6;
constexpr std::uint32_t kColumnMask = 0x0FFF;  // A0-A11
constexpr std::uint32_t kBadMarkByte = NandGeometry::kMainBytes;

}  // namespace

// The names appear in Report's output. Without a default case the compiler can warn when a new
// enumerator has no name here.
const char* NandFaultName(NandFault f) {
    switch (f) {
    case NandFault::FactoryBadBlock: return "factory-bad-block";
    case NandFault::ProgramFail: return "program-fail";
    case NandFault::EraseFail: return "erase-fail";
    case NandFault::BitFlip: return "bit-flip";
    case NandFault::GrowBad: return "grow-bad";
    case NandFault::StuckBusy: return "stuck-busy";
    case NandFault::WrongIdByte: return "wrong-id-byte";
    case NandFault::IdNeedsIdleHigh: return "id-needs-idle-high";
    case NandFault::EmptySocket: return "empty-socket";
    }
    return "?";
}

NandChipConfig::NandChipConfig() = default;

// A null store gives the chip a page store of its own; passing one lets several chips share it.
// The seed feeds m_rng, so the same seed and the same sequence of operations draw the same bit
// flips.
NandChip::NandChip(const NandChipConfig& config, std::uint64_t seed, std::shared_ptr<PageStore> store)
    : m_config(config),
      m_seed(seed),
      m_rng(seed),
      m_store(store ? std::move(store) : std::make_shared<PageStore>()),
      m_blocks(NandGeometry::kBlocks),
      m_block_programs(NandGeometry::kBlocks, 0),
      m_block_erases(NandGeometry::kBlocks, 0),
      m_block_ops(NandGeometry::kBlocks, 0),
      m_factory_bad(NandGeometry::kBlocks, false),
      m_flip_reads(config.bitFlips.size(), 0) {
    // IdByte takes its index modulo the ID length, so an empty ID becomes one byte of 0xFF.
    if (m_config.id.empty()) m_config.id.push_back(0xFF);
    RegisterClear();
    NandPageData marked;
    marked.fill(0xFF);
    marked[kBadMarkByte] = m_config.factoryMarkValue;
    for (std::uint32_t b : m_config.factoryBadBlocks) {
        // Blocks outside the chip are skipped, as BlockFor does not check its index.
        if (b >= NandGeometry::kBlocks) continue;
        m_factory_bad[b] = true;
        // Bit p of factoryMarkPages selects page p: 1 marks page 0, 2 marks page 1, 3 marks both.
        // The mark is stored directly, so it does not count as a program.
        for (std::uint32_t p = 0; p < 2; ++p)
            if (m_config.factoryMarkPages & (1u << p)) BlockFor(b).pages[p] = m_store->Intern(marked.data());
    }
}

// Copy on write: after an array read the register is only a reference to the stored page. Code
// that changes register bytes must go through here, or it would alter the page in the array too.
// Once copied, further calls return the same private buffer.
std::uint8_t* NandChip::RegisterForWrite() {
    if (m_reg_page) {
        m_page_reg = *m_reg_page;
        m_reg_page.reset();
    }
    return m_page_reg.data();
}

// The reference has to go as well as the bytes, because RegisterForWrite would otherwise copy the
// old page over the 0xFF fill.
void NandChip::RegisterClear() {
    m_reg_page.reset();
    m_page_reg.fill(0xFF);
}

// Blocks are allocated on first write, so a null slot stands for an erased block. The caller must
// pass a block within the chip.
NandChip::Block& NandChip::BlockFor(std::uint32_t block) {
    auto& slot = m_blocks[block];
    if (!slot) slot = std::make_unique<Block>();
    return *slot;
}

// Null has three causes: an address outside the chip, a block never written since its erase, or a
// page without data in an allocated block.
const NandPageData* NandChip::PageData(std::uint32_t block, std::uint32_t page) const {
    if (block >= NandGeometry::kBlocks || page >= NandGeometry::kPagesPerBlock) return nullptr;
    const auto& slot = m_blocks[block];
    return slot ? slot->pages[page].get() : nullptr;
}

// The fail bit reports the last program or erase and may already be set while the chip is still
// busy.
std::uint8_t NandChip::Status() const {
    std::uint8_t s = m_wp_high ? kNandStatusNotProtected : 0;
    if (!Busy()) s |= kNandStatusReady | kNandStatusArrayReady;
    if (m_fail) s |= kNandStatusFail;
    return s;
}

// Counts reads, programs, erases and resets alike, starting at 1: stuckBusyFrom = 3 hangs the chip
// on its third such operation, and 0 turns the fault off. The fault is noted once, when the chip
// first gets stuck.
void NandChip::StartBusy(std::uint32_t polls, double us) {
    ++m_busy_ops;
    // Microseconds to whole picoseconds, rounded to the nearest: 0.025 us becomes 25000.
    m_started_ps = us > 0 ? static_cast<std::uint64_t>(us * 1e6 + 0.5) : 0;
    m_started = true;
    if (m_config.stuckBusyFrom != 0 && m_busy_ops >= m_config.stuckBusyFrom) {
        if (!m_stuck) NoteFault(NandFault::StuckBusy);
        m_stuck = true;
    }
    m_busy_polls = polls;
}

void NandChip::Command(std::uint8_t cmd) {
    ++m_counters.busCycles;
    ++m_counters.commands;
    // A busy chip takes only status and reset. Another command is counted and dropped, with mode
    // and output left as they were.
    if (Busy() && cmd != kNandReadStatus && cmd != kNandReset) {
        ++m_counters.commandsWhileBusy;
        return;
    }
    switch (cmd) {
    case kNandReset:
        ++m_counters.resets;
        m_mode = Mode::Idle;
        m_output = Output::Status;
        m_fail = false;
        // Replaces what was left of the running operation's polls. A reset cannot undo that
        // operation, whose effect on the array is already in place, and it does not clear m_stuck.
        StartBusy(m_config.resetBusyPolls, m_config.timing.resetUs);
        break;
    case kNandReadStatus:
        // A read address without its confirm still sets the column: the
        // small-page style "0x00 + address" leaves the chip ready to output.
        if (m_mode == Mode::ReadAddress && m_addr_count > 0) LatchAddress();
        // The program modes survive a status read, so loading data can go on afterwards; other
        // sequences are abandoned.
        if (m_mode != Mode::ProgramData && m_mode != Mode::ProgramAddress) m_mode = Mode::Idle;
        m_output = Output::Status;
        break;
    case kNandReadId:
        m_mode = Mode::IdAddress;
        break;
    case kNandReadSetup:
        // Also returns the output from status to data, from the column where
        // data output stopped.
        m_mode = Mode::ReadAddress;
        m_addr_count = 0;
        m_output = Output::Data;
        break;
    case kNandReadConfirm:
        if (m_mode != Mode::ReadAddress) {
            ++m_counters.unknownCommands;
            break;
        }
        // With no address cycles since the setup, the row and column latched before are read
        // again.
        if (m_addr_count > 0) LatchAddress();
        m_mode = Mode::Idle;
        ArrayRead();
        break;
    case kNandProgramSetup:
        m_mode = Mode::ProgramAddress;
        m_addr_count = 0;
        // Bytes that are not loaded stay 0xFF, which leaves the array unchanged when Program
        // combines them with AND.
        RegisterClear();
        break;
    case kNandProgramConfirm:
        // Still in ProgramAddress means that no data byte came, since the first one latches the
        // address and moves on to ProgramData.
        if (m_mode == Mode::ProgramAddress) {
            if (m_addr_count > 0)
                LatchAddress();
            else
                ++m_counters.shortAddresses;  // programs the row latched before, as the chip would
        }
        if (m_mode != Mode::ProgramData && m_mode != Mode::ProgramAddress) {
            ++m_counters.unknownCommands;
            break;
        }
        m_mode = Mode::Idle;
        Program();
        break;
    case kNandEraseSetup:
        m_mode = Mode::EraseAddress;
        m_addr_count = 0;
        break;
    case kNandEraseConfirm:
        if (m_mode != Mode::EraseAddress) {
            ++m_counters.unknownCommands;
            break;
        }
        // Must come before the mode changes: LatchAddress reads the cycles as a bare row only in
        // EraseAddress.
        LatchAddress();
        m_mode = Mode::Idle;
        Erase();
        break;
    default:
        // 0x50 (small-page spare read) and every other code: this chip has
        // no such command and ignores it with its address cycles.
        ++m_counters.unknownCommands;
        m_mode = Mode::Ignoring;
        break;
    }
}

void NandChip::Address(std::uint8_t a) {
    ++m_counters.busCycles;
    ++m_counters.addressCycles;
    if (Busy()) {
        ++m_counters.strayCycles;
        return;
    }
    switch (m_mode) {
    // One address cycle of any value starts ID output from byte 0.
    case Mode::IdAddress:
        m_output = Output::Id;
        m_id_index = 0;
        m_mode = Mode::Idle;
        break;
    case Mode::ReadAddress:
    case Mode::ProgramAddress:
    case Mode::EraseAddress:
        // Surplus cycles are counted but not stored, so they cannot write past m_addr.
        if (m_addr_count < m_addr.size()) m_addr[m_addr_count] = a;
        ++m_addr_count;
        break;
    default:
        ++m_counters.strayCycles;
        break;
    }
}

// Cycles that were not sent count as zero. For a read or program, 00 08 45 01 gives column 0x800
// and row 0x0145, which is block 5, page 5. An erase has no column cycles: 45 01 gives the same
// row at once.
void NandChip::LatchAddress() {
    std::uint32_t n = std::min<std::uint32_t>(m_addr_count, 5);
    std::array<std::uint8_t, 5> a{};
    std::copy(m_addr.begin(), m_addr.begin() + n, a.begin());
    if (m_mode == Mode::EraseAddress) {
        // Row cycles only: the page bits are don't-care for an erase.
        if (n < 2) ++m_counters.shortAddresses;
        m_row = static_cast<std::uint32_t>(a[0] | (a[1] << 8));
    } else {
        if (n < 4) ++m_counters.shortAddresses;
        m_latched_column = static_cast<std::uint32_t>(a[0] | (a[1] << 8)) & kColumnMask;
        // m_column moves with the data, while m_latched_column keeps the start for ArrayRead to
        // return to.
        m_column = m_latched_column;
        m_row = static_cast<std::uint32_t>(a[2] | (a[3] << 8));
    }
    m_addr_count = 0;
}

void NandChip::DataIn(std::uint8_t d) {
    ++m_counters.busCycles;
    ++m_counters.dataIn;
    if (Busy()) {
        ++m_counters.strayCycles;
        return;
    }
    if (m_mode == Mode::ProgramAddress) {
        // The first data byte closes the address phase, as the bus has no separate signal for its
        // end.
        LatchAddress();
        m_mode = Mode::ProgramData;
    }
    if (m_mode != Mode::ProgramData) {
        ++m_counters.strayCycles;
        return;
    }
    if (m_column < NandGeometry::kPageBytes)
        RegisterForWrite()[m_column] = d;
    else
        ++m_counters.columnOverruns;
    // Moves on past the page end too, so surplus bytes are dropped and counted and do not wrap to
    // column 0.
    ++m_column;
}

// Has the same effect as n calls of DataIn, with a single copy. Busy or wrong modes take the slow
// path, so that each byte is counted as a stray.
void NandChip::DataInBurst(const std::uint8_t* src, std::uint32_t n) {
    if (n == 0) return;
    if (Busy() || (m_mode != Mode::ProgramData && m_mode != Mode::ProgramAddress)) {
        for (std::uint32_t i = 0; i < n; ++i) DataIn(src[i]);
        return;
    }
    if (m_mode == Mode::ProgramAddress) {
        LatchAddress();
        m_mode = Mode::ProgramData;
    }
    m_counters.busCycles += n;
    m_counters.dataIn += n;
    std::uint32_t room = m_column < NandGeometry::kPageBytes ? NandGeometry::kPageBytes - m_column : 0;
    // With room for 10 bytes and n = 16, 10 are copied and 6 count as overruns; the column still
    // moves by 16.
    std::uint32_t k = std::min(n, room);
    if (k) std::memcpy(RegisterForWrite() + m_column, src, k);
    m_counters.columnOverruns += n - k;
    m_column += n;
}

std::uint8_t NandChip::IdByte(std::uint8_t lineLevel) {
    if (m_config.id.empty()) return lineLevel;  // a chip without ID bytes drives nothing
    // The ID repeats when read past its end. As the wrong-byte test uses the wrapped index, a
    // four-byte ID with wrongIdIndex = 1 is wrong at reads 1, 5, 9 and so on.
    std::uint32_t i = m_id_index++ % m_config.id.size();
    std::uint8_t v = m_config.id[i];
    if (m_config.wrongIdIndex >= 0 && i == static_cast<std::uint32_t>(m_config.wrongIdIndex)) {
        v = m_config.wrongIdValue;
        NoteFault(NandFault::WrongIdByte);
    }
    if (m_config.idNeedsIdleHigh) {
        // The chip can only pull lines low here: an ID byte 0xF1 on lines at 0x0F is seen as 0x01.
        // The fault is noted only when a bit was really lost.
        std::uint8_t seen = static_cast<std::uint8_t>(v & lineLevel);
        if (seen != v) NoteFault(NandFault::IdNeedsIdleHigh);
        v = seen;
    }
    return v;
}

std::uint8_t NandChip::DataOut(std::uint8_t lineLevel) {
    ++m_counters.busCycles;
    ++m_counters.dataOut;
    switch (m_output) {
    case Output::Status: {
        // Taken before the count goes down, so this poll still reports the state it found. A stuck
        // chip does not count down.
        std::uint8_t s = Status();
        if (m_busy_polls > 0 && !m_stuck) --m_busy_polls;
        return s;
    }
    case Output::Id:
        return IdByte(lineLevel);
    case Output::Data:
        break;
    }
    // Past the page end the chip delivers 0xFF, and the column keeps counting.
    if (m_column >= NandGeometry::kPageBytes) {
        ++m_counters.columnOverruns;
        ++m_column;
        return 0xFF;
    }
    return Register()[m_column++];
}

void NandChip::DataOutBurst(std::uint8_t* dst, std::uint32_t n, std::uint8_t lineLevel) {
    // Status and ID bytes can differ from one read to the next, so they go through DataOut one by
    // one.
    if (m_output != Output::Data || m_column >= NandGeometry::kPageBytes) {
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = DataOut(lineLevel);
        return;
    }
    std::uint32_t k = std::min(n, NandGeometry::kPageBytes - m_column);
    std::memcpy(dst, Register() + m_column, k);
    m_column += k;
    m_counters.busCycles += k;
    m_counters.dataOut += k;
    // The bytes beyond the page end get their 0xFF and their overrun count from DataOut.
    for (std::uint32_t i = k; i < n; ++i) dst[i] = DataOut(lineLevel);
}

// Lends n register bytes without a copy and moves the column as if they had been read. On null
// neither column nor counters have changed, so the caller can still use DataOutBurst. The pointer
// must not be used after an operation that changes the register.
const std::uint8_t* NandChip::DataOutSpan(std::uint32_t n) {
    if (m_output != Output::Data || m_column > NandGeometry::kPageBytes || n > NandGeometry::kPageBytes - m_column)
        return nullptr;
    const std::uint8_t* p = Register() + m_column;
    m_column += n;
    m_counters.busCycles += n;
    m_counters.dataOut += n;
    return p;
}

// Takes a reference to the stored page, or 0xFF when there is none. Flips come after that because
// they work on the register. A factory-bad block is noted but still delivers its data.
void NandChip::ArrayRead() {
    ++m_counters.arrayReads;
    std::uint32_t block = (m_row >> kRowBlockShift) % NandGeometry::kBlocks;
    std::uint32_t page = m_row % NandGeometry::kPagesPerBlock;
    const auto& slot = m_blocks[block];
    if (slot && slot->pages[page])
        m_reg_page = slot->pages[page];
    else
        RegisterClear();
    if (m_factory_bad[block]) NoteFault(NandFault::FactoryBadBlock);
    ApplyFlips(block, page);
    // Data output starts at the addressed column again, even when the same row is read a second
    // time.
    m_column = m_latched_column;
    m_output = Output::Data;
    StartBusy(m_config.readBusyPolls, m_config.timing.readUs);
}

void NandChip::ApplyFlips(std::uint32_t block, std::uint32_t page) {
    constexpr std::uint32_t kPageBits = NandGeometry::kPageBytes * 8;
    for (std::size_t i = 0; i < m_config.bitFlips.size(); ++i) {
        const NandBitFlipFault& f = m_config.bitFlips[i];
        // A negative block or page matches any.
        if (f.block >= 0 && static_cast<std::uint32_t>(f.block) != block) continue;
        if (f.page >= 0 && static_cast<std::uint32_t>(f.page) != page) continue;
        if (i >= m_flip_reads.size()) m_flip_reads.resize(m_config.bitFlips.size(), 0);
        // Counts matching reads separately for each fault: fromRead = 3 spares the first two and
        // hits the third and all later ones.
        if (++m_flip_reads[i] < f.fromRead) continue;
        // K distinct bits, as a bit drawn twice would flip back. With a given
        // byte the k-th flip lies in byte + k / 8 (more than eight go on into
        // the bytes after it), at bit + k or at a drawn bit not flipped yet;
        // a given bit alone moves on by one each time every byte has it.
        const std::uint32_t bits = std::min(f.bits, kPageBits);
        // A single flip cannot repeat, so it needs no map. For more, the cap at kPageBits
        // guarantees that the search below finds a free bit.
        std::vector<bool> taken(bits > 1 ? kPageBits : 0, false);
        // Makes the private copy, so flips are read errors only and the stored page stays intact.
        std::uint8_t* reg = RegisterForWrite();
        for (std::uint32_t k = 0; k < bits; ++k) {
            std::uint32_t pos = 0;
            for (;;) {
                // With byte 10, bit 6 and 10 flips, k = 0 to 7 cover byte 10 in the order 6, 7, 0
                // to 5; k = 8 and 9 hit bits 6 and 7 of byte 11.
                const std::uint32_t byte =
                    f.byte >= 0 ? (static_cast<std::uint32_t>(f.byte) + k / 8) % NandGeometry::kPageBytes
                                : static_cast<std::uint32_t>(m_rng() % NandGeometry::kPageBytes);
                const std::uint32_t bit =
                    f.bit >= 0 ? (static_cast<std::uint32_t>(f.bit) + (f.byte >= 0 ? k : k / NandGeometry::kPageBytes)) % 8
                               : static_cast<std::uint32_t>(m_rng() % 8);
                pos = byte * 8 + bit;
                if (taken.empty() || !taken[pos]) break;
            }
            if (!taken.empty()) taken[pos] = true;
            reg[pos / 8] ^= static_cast<std::uint8_t>(1u << (pos % 8));
            NoteFault(NandFault::BitFlip);
        }
    }
}

// Must run exactly once per program or erase, since it advances the counters that the faults are
// matched against. It does not stop at the first hit, so every fault that applies is noted.
bool NandChip::BlockFailsOp(std::uint32_t block, bool program) {
    std::uint32_t nth = program ? ++m_block_programs[block] : ++m_block_erases[block];
    std::uint32_t ops = ++m_block_ops[block];
    bool fail = false;
    if (m_factory_bad[block]) {
        NoteFault(NandFault::FactoryBadBlock);
        fail = true;
    }
    for (const auto& f : program ? m_config.programFails : m_config.eraseFails) {
        // Hits only the nth program or erase of the block, counted from 1; the next one succeeds
        // unless another fault applies.
        if (f.block == block && f.nth == nth) {
            NoteFault(program ? NandFault::ProgramFail : NandFault::EraseFail);
            fail = true;
        }
    }
    for (const auto& g : m_config.growBad) {
        // afterOps counts programs and erases together: with 3, the third operation and all later
        // ones fail.
        if (g.block != block || ops < g.afterOps) continue;
        NoteFault(NandFault::GrowBad);
        fail = true;
        if (g.showsMark) {
            // Page 0 keeps its other bytes and only gets the mark. The callers return on failure
            // before they touch the block, so a failed erase does not wipe the mark.
            const NandPageData* old = PageData(block, 0);
            NandPageData worn;
            if (old)
                worn = *old;
            else
                worn.fill(0xFF);
            worn[kBadMarkByte] = 0x00;
            BlockFor(block).pages[0] = m_store->Intern(worn.data());
        }
    }
    return fail;
}

void NandChip::Program() {
    ++m_counters.programs;
    // Cleared before the protection test, so a protected program does not show the failure of an
    // earlier one.
    m_fail = false;
    // With write protect active nothing is stored and no busy time starts; the status shows it by
    // the missing not-protected bit, not by the fail bit.
    if (!m_wp_high) {
        ++m_counters.protectedOps;
        return;
    }
    std::uint32_t block = (m_row >> kRowBlockShift) % NandGeometry::kBlocks;
    std::uint32_t page = m_row % NandGeometry::kPagesPerBlock;
    StartBusy(m_config.programBusyPolls, m_config.timing.programUs);
    if (BlockFailsOp(block, true)) {
        m_fail = true;
        return;
    }
    Block& b = BlockFor(block);
    if (b.programs[page] > 0) ++m_counters.doublePrograms;
    // Stops at 255, as a wrap to 0 would make the page look unprogrammed.
    if (b.programs[page] < 0xFF) ++b.programs[page];
    if (const NandPageData* old = b.pages[page].get()) {
        // Programming can only turn ones into zeros: 0xF0 in the array with 0x3C in the register
        // leaves 0x30. Merging goes to a new buffer because the old page may be shared.
        NandPageData merged;
        const std::uint8_t* reg = Register();
        for (std::uint32_t i = 0; i < NandGeometry::kPageBytes; ++i)
            merged[i] = static_cast<std::uint8_t>((*old)[i] & reg[i]);
        b.pages[page] = m_store->Intern(merged.data());
    } else {
        b.pages[page] = m_store->Intern(Register());
    }
}

void NandChip::Erase() {
    ++m_counters.erases;
    m_fail = false;
    if (!m_wp_high) {
        ++m_counters.protectedOps;
        return;
    }
    std::uint32_t block = (m_row >> kRowBlockShift) % NandGeometry::kBlocks;
    StartBusy(m_config.eraseBusyPolls, m_config.timing.eraseUs);
    if (BlockFailsOp(block, false)) {
        m_fail = true;
        return;
    }
    // Drops pages and their program counts together, so each page may be programmed afresh. The
    // per-block operation counts that drive the faults live outside Block and go on.
    m_blocks[block].reset();
}

void NandChip::SetPowered(bool on) {
    // Repeating the present level must not disturb a running sequence.
    if (on == m_powered) return;
    m_powered = on;
    m_mode = Mode::Idle;
    m_output = Output::Status;
    m_addr_count = 0;
    m_column = 0;
    m_busy_polls = 0;
    m_started = false;
    m_fail = false;
    RegisterClear();
    // A stuck chip stays stuck: the fault is in the part, not its state.
}

// Outside the chip the result is empty; a page without data gives a full page of 0xFF.
std::vector<std::uint8_t> NandChip::PageBytes(std::uint32_t block, std::uint32_t page) const {
    if (block >= NandGeometry::kBlocks || page >= NandGeometry::kPagesPerBlock) return {};
    const NandPageData* data = PageData(block, page);
    if (!data) return std::vector<std::uint8_t>(NandGeometry::kPageBytes, 0xFF);
    return std::vector<std::uint8_t>(data->begin(), data->end());
}

// An address outside the chip also answers true, as PageData gives null for it.
bool NandChip::PageErased(std::uint32_t block, std::uint32_t page) const {
    return PageData(block, page) == nullptr;
}

std::uint32_t NandChip::PageProgramCount(std::uint32_t block, std::uint32_t page) const {
    if (block >= NandGeometry::kBlocks || page >= NandGeometry::kPagesPerBlock) return 0;
    const auto& slot = m_blocks[block];
    return slot ? slot->programs[page] : 0;
}

// Replaces the page outright, without the AND of a program, and touches no counter, fault or busy
// state. bytes must hold a whole page.
void NandChip::SetPageBytes(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes) {
    if (block >= NandGeometry::kBlocks || page >= NandGeometry::kPagesPerBlock) return;
    BlockFor(block).pages[page] = m_store->Intern(bytes);
}

// Counts places in the array, so pages that share one stored copy count separately.
std::size_t NandChip::StoredPages() const {
    std::size_t n = 0;
    for (const auto& b : m_blocks)
        if (b)
            for (const auto& p : b->pages)
                if (p) ++n;
    return n;
}

std::size_t NandChip::AllocatedBlocks() const {
    return static_cast<std::size_t>(std::count_if(m_blocks.begin(), m_blocks.end(),
                                                  [](const std::unique_ptr<Block>& b) { return b != nullptr; }));
}

// Leaves out the page contents, which belong to the store and may be shared with other chips. The
// flags of m_factory_bad take one bit per block.
std::size_t NandChip::FootprintBytes() const {
    return sizeof(*this) + m_blocks.capacity() * sizeof(m_blocks[0]) + AllocatedBlocks() * sizeof(Block) +
           3 * NandGeometry::kBlocks * sizeof(std::uint32_t) + NandGeometry::kBlocks / 8 +
           m_config.id.capacity() + m_flip_reads.capacity() * sizeof(std::uint64_t);
}

double NandChip::ArrayMicroseconds() const {
    const NandTiming& t = m_config.timing;
    return m_counters.arrayReads * t.readUs + m_counters.programs * t.programUs + m_counters.erases * t.eraseUs +
           m_counters.resets * t.resetUs;
}

double NandChip::EstimatedMicroseconds() const {
    // Bus cycles are in nanoseconds: 2,000,000 cycles of 25 ns add 50,000 us.
    return ArrayMicroseconds() + m_counters.busCycles * m_config.timing.cycleNs / 1000.0;
}

std::string NandChip::Report() const {
    char text[512];
    // snprintf answers the length it needed, not the one it wrote, so text must stay larger than
    // the longest line when fields are added.
    int len = std::snprintf(text, sizeof text,
                            "seed=%llu cycles=%llu reads=%llu programs=%llu erases=%llu resets=%llu "
                            "double-programs=%llu protected=%llu est=%.3fs",
                            static_cast<unsigned long long>(m_seed),
                            static_cast<unsigned long long>(m_counters.busCycles),
                            static_cast<unsigned long long>(m_counters.arrayReads),
                            static_cast<unsigned long long>(m_counters.programs),
                            static_cast<unsigned long long>(m_counters.erases),
                            static_cast<unsigned long long>(m_counters.resets),
                            static_cast<unsigned long long>(m_counters.doublePrograms),
                            static_cast<unsigned long long>(m_counters.protectedOps),
                            EstimatedMicroseconds() / 1e6);
    std::string out(text, len > 0 ? static_cast<std::size_t>(len) : 0);
    const NandCounters& c = m_counters;
    std::uint64_t misuse = c.unknownCommands + c.commandsWhileBusy + c.strayCycles + c.shortAddresses + c.columnOverruns;
    // The misuse part appears only when at least one of its counters is not zero.
    if (misuse) {
        len = std::snprintf(text, sizeof text,
                            " misuse: unknown-commands=%llu commands-while-busy=%llu stray-cycles=%llu "
                            "short-addresses=%llu column-overruns=%llu",
                            static_cast<unsigned long long>(c.unknownCommands),
                            static_cast<unsigned long long>(c.commandsWhileBusy),
                            static_cast<unsigned long long>(c.strayCycles),
                            static_cast<unsigned long long>(c.shortAddresses),
                            static_cast<unsigned long long>(c.columnOverruns));
        out.append(text, len > 0 ? static_cast<std::size_t>(len) : 0);
    }
    // Relies on the NandFault values running from 0 to kNandFaultKinds - 1 without gaps, as they
    // index m_fault_counts.
    for (int k = 0; k < kNandFaultKinds; ++k) {
        if (m_fault_counts[k] == 0) continue;
        out += ' ';
        out += NandFaultName(static_cast<NandFault>(k));
        out += '=';
        out += std::to_string(m_fault_counts[k]);
    }
    return out;
}

}  // namespace plat
