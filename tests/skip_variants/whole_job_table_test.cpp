// Every skip scheme of this group (and the base schemes) in two whole jobs on
// the real engine, checked on the chips: nothing programmed twice, no two
// image blocks on one block, the image blocks each scheme lays whole on every
// socket that passed, and only the sockets the scheme cannot serve failed,
// each with its report; no job ends with a raise.
//
//   edges  the whole file; DUT index 0 ten bad blocks spread over the chip,
//          1 a bad block 0, 2 the limit of 20 with the last block, 3 one over
//   short  an 8-block file in the whole device image (0xFF behind it); DUT
//          index 0 bad block 5, 1 the last block, 2 the limit at the front
//          (blocks 1 to 20), 3 none
//
// Tarvelind2 (0x33, 0x41) refuses this chip (it needs 2,037 blocks or more)
// and is tested with the scheme driver on larger geometries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "skip_variants/WholeJobInvariants.h"
#include "support/EngineFixture.h"

namespace {

using jobinv::Blocks;

std::vector<u32> Every(u32 from, u32 step, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(from + i * step);
    return v;
}

std::vector<std::vector<u32>> EdgesBad() {
    std::vector<u32> limit = Every(50, 50, 19);
    limit.push_back(1023);
    return {{37, 118, 204, 333, 402, 517, 640, 777, 860, 951}, {0}, limit, Every(10, 45, 21)};
}

std::vector<std::vector<u32>> ShortBad() { return {{5}, {1023}, Blocks(1, 20), {}}; }

struct Row {
    u32 id;
    std::vector<std::pair<std::string, u32>> options;
    std::vector<u32> marks;  // spare bytes the scheme reads marks at, besides byte 0
    u32 laidFrom;            // the first image block that lies whole
    u32 laid;                // image blocks laid of the whole file
    u8 edgesFailed, shortFailed;
    u32 edgesOp, shortOp;  // the failed sockets' operation (0: several)
};

void PrintTo(const Row& r, std::ostream* os) { *os << std::hex << r.id; }

const std::pair<std::string, u32> kRgbStart = {"Required good block area: Start block", 0};
const std::pair<std::string, u32> kRgbSize = {"Required good block area: Number of blocks", 10};

const Row kRows[] = {
    // Plain skip layouts: block 0 bad and one over the limit fail.
    {0x01, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x06, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0xB5, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0xFB, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x17, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x96, {}, {5}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x3C, {{"Bad Block Marker Offset", 2}}, {2, 5}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x54, {}, {53}, 0, 1000, 0xA, 0x0, 6, 6},  // the last four blocks carry the patched structure
    {0x6B, {{"Blocks of Private Area", 1004}}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    {0x8B, {}, {}, 0, 1004, 0xA, 0x0, 6, 6},
    // Pages of block 0 withheld or generated.
    {0x62, {}, {}, 1, 1004, 0xA, 0x0, 6, 6},
    {0x8A, {}, {}, 1, 1004, 0xA, 0x0, 6, 6},
    {0xB0, {}, {}, 1, 1004, 0xA, 0x0, 6, 6},
    {0xBA, {}, {}, 1, 1004, 0xA, 0x0, 6, 6},
    {0xA6, {}, {}, 1, 1004, 0xA, 0x0, 6, 6},
    // More than two bad blocks among blocks 0 to 3 fail a socket.
    {0x27, {}, {}, 1, 1004, 0xA, 0x4, 6, 6},
    // Refused blocks 0 to 9, blocks 0 and 1 of the file system.
    {0x58, {}, {}, 0, 1004, 0xA, 0x5, 6, 6},
    {0x5E, {kRgbStart, kRgbSize}, {}, 0, 1004, 0xA, 0x5, 6, 6},
    {0x92, {}, {1, 5}, 0, 1004, 0xA, 0x4, 6, 6},
    // Block 0 stays on block 0 even when bad: that socket's program fails.
    {0xFE, {}, {}, 0, 1004, 0xA, 0x0, 0, 6},
    // Block 0 only (the last block where a socket has a good block for it).
    {0xD1, {}, {}, 0, 1, 0xA, 0x0, 6, 6},
    // Zones, the KOV boot area.
    {0x15, {}, {}, 0, 1001, 0xA, 0x0, 6, 6},
    {0x36, {}, {}, 0, 1000, 0xA, 0x0, 6, 6},
    {0x7F, {}, {}, 0, 480, 0xA, 0x0, 6, 6},
    {0xA9, {}, {}, 0, 480, 0xA, 0x0, 6, 6},
    // One block more than the limit leaves room for: the limit itself fails.
    {0x35, {}, {}, 0, 1004, 0xE, 0x4, 6, 6},
    {0x48, {}, {}, 0, 1004, 0xE, 0x4, 6, 6},
    {0xF2, {}, {}, 0, 1005, 0xE, 0x4, 6, 6},
    // The mark block in the last block: the limit fails, and a bad last block
    // fails its program.
    {0xEE, {}, {}, 0, 1004, 0xE, 0x6, 0, 0},
    // The table replaces the image's last program block.
    {0xF7, {}, {}, 0, 1003, 0xA, 0x0, 6, 6},
    // No bad-block handling: the erase of a bad block fails.
    {0x00, {}, {}, 0, 1024, 0xF, 0x7, 2, 2},
    // Read-back: a block bad on any socket is left out on every socket.
    {0x8C, {}, {}, 0, 0, 0x0, 0x0, 6, 6},
};

class SkipGroupWholeJob : public ::testing::TestWithParam<Row> {};

TEST_P(SkipGroupWholeJob, WholeChipEdgesAndShortFile) {
    const Row& r = GetParam();
    for (bool shortFile : {false, true}) {
        jobinv::JobCase c = {shortFile ? "short" : "edges",
                             r.id,
                             r.options,
                             shortFile ? ShortBad() : EdgesBad(),
                             shortFile ? 8u : 1024u,
                             shortFile ? r.shortFailed : r.edgesFailed,
                             shortFile ? (r.laid < 8 ? r.laid : 8) : r.laid,
                             nullptr,
                             shortFile ? r.shortOp : r.edgesOp};
        c.marks = r.marks;
        c.laidFrom = r.laidFrom;
        enginetest::EngineJob job;
        jobinv::RunJobCase(job, c);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipGroupWholeJob, ::testing::ValuesIn(kRows), [](const auto& info) {
    char name[16];
    std::snprintf(name, sizeof name, "id%02X", static_cast<unsigned>(info.param.id));
    return std::string(name);
});

}  // namespace
