// Checks and stand-ins that the scheme tests of every group share: a
// scheme's registry entry, a host that runs out of memory on cue, a whole
// job on the engine that must run without a raise, land the image's pages
// and leave nothing behind, and, in the scheme driver, the debug lines of a
// scheme's destruction and the pages a pass generated.
//
//   schemekit::ExpectRegistered(0x09, "Qualcomm MSM6100 EFS style",
//                               schemekit::SourceFile("BBMgr_QualcommEFS"));
//   schemekit::ExpectInitializeShortOfMemory(0x54, 112, 1, "Allocation of KVT Failed.");
//
//   enginetest::EngineJob job;
//   job.Options({{"Bad block handling type", 0x09}}).PatternImage(4);
//   ASSERT_TRUE(schemekit::RanWholeJob(job));
//   schemekit::ExpectNothingLeft(job);
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "include/Types.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"

namespace schemekit {

// "..\<source>.cpp": the file name under which the scheme of that source
// registers itself.
std::string SourceFile(const std::string& source);

// Scheme id stands exactly once in the registry's table, with display name
// and file name; the query callback found by its number answers the same
// name and file name. Failures are reported against the caller's test.
void ExpectRegistered(u32 id, const std::string& name, const std::string& file);

// Refuses the nth allocation of exactly `bytes` bytes (counting from 1);
// every other allocation, and every other service, as plat::Host.
class ShortOfMemoryHost : public plat::Host {
public:
    ShortOfMemoryHost(u32 bytes, int nth) : m_bytes(bytes), m_left(nth) {}
    void* MemAlloc(u32 bytes) override;

private:
    u32 m_bytes;
    int m_left;
};

// Selects scheme on a whole job whose host is a ShortOfMemoryHost(bytes,
// nth), runs "Initialize" and checks that it raised with message in its
// text, then that destroying the engine leaves no host allocation and no
// pool entry. Returns the Initialize result for checks of its own (its
// code, say).
plat::CallResult ExpectInitializeShortOfMemory(u32 scheme, u32 bytes, int nth, const std::string& message);

// Runs operations in order on job. Success when none raised; otherwise a
// failure naming the first operation that raised and its text (the later
// ones are not run).
::testing::AssertionResult RanClean(enginetest::EngineJob& job, std::initializer_list<const char*> operations);
// RanClean with a whole program job: "Initialize", "PowerUp", "IDCheck",
// "Erase", "Program", "Verify", "PowerDown".
::testing::AssertionResult RanWholeJob(enginetest::EngineJob& job);

// Page `page` of chip block phys on DUT index dut holds, spare area
// included, page `page` of image block logical. False also when the chip
// has no such page or the image no such block.
bool HoldsImagePage(enginetest::EngineJob& job, int dut, u32 phys, u32 logical, u32 page);

// Destroys the engine and checks that no host allocation and no pool entry
// is left.
void ExpectNothingLeft(enginetest::EngineJob& job);

// Destroys the driver's scheme (by building scheme 0, which destroys the
// old one first) and returns the debug lines written from then on; the
// debug channel is cleared before.
std::vector<std::string> DestroySchemeLines(schemetest::SchemeDriver& drv);

// The page that DUT index dut got for (logical, page) in a driver pass when
// it was not its own image page; null when there is none.
const schemetest::PageRecord* OtherPage(const schemetest::ProgramPass& pass, u32 dut, u32 logical, u32 page);

// The special mark table as the engine would read it, up to and with the end
// code 15 (at most limit entries); empty without a table.
std::vector<u16> MarkTable(const schemetest::SchemeDriver& drv, u32 limit = 512);
// A table of n entries: 0 but for the listed (entry, code) pairs and the end
// code at n - 1.
std::vector<u16> Table(u32 n, const std::vector<std::pair<u32, u16>>& codes);

// One case of a scheme's special mark table: the page geometry (on the
// Small driver geometry), the three mark options and the table it must make.
struct MarkTableCase {
    const char* what;
    u32 main_words;
    u32 spare_words;
    u8 width;
    u32 valid, offset, masks;
    std::vector<u16> table;
};

// For each case: a driver with the case's geometry, setUp(drv) giving the
// scheme's own options, the mark options "Special BB Mark Valid", "Bad
// Block Marker Offset" and "Bad Block Mark Masks"; the scheme builds and its
// table is the case's.
template <class SetUp>
void ExpectMarkTables(u32 scheme, const std::vector<MarkTableCase>& cases, SetUp setUp) {
    for (const MarkTableCase& c : cases) {
        SCOPED_TRACE(c.what);
        schemetest::Geometry g = schemetest::Geometry::Small();
        g.main_words = c.main_words;
        g.spare_words = c.spare_words;
        g.width = c.width;
        schemetest::SchemeDriver drv(g);
        setUp(drv);
        drv.Option("Special BB Mark Valid", c.valid).Option("Bad Block Marker Offset", c.offset);
        drv.Option("Bad Block Mark Masks", c.masks);
        ASSERT_TRUE(drv.Build(scheme).ok());
        EXPECT_TRUE(drv.scheme()->HasSpecialBBmark());
        EXPECT_EQ(MarkTable(drv), c.table);
    }
}

// What a case of a scheme's options must give: code 0, Initialize passes;
// otherwise Initialize, or with atPowerUp the power-up after an Initialize
// that passes, raises code with message.
struct OptionOutcome {
    bool atPowerUp;
    u32 code;
    std::string message;
};

// Builds scheme on drv (its options set) and checks the outcome; the host
// saw no misuse on the way.
void ExpectOptionOutcome(schemetest::SchemeDriver& drv, u32 scheme, const OptionOutcome& want);

}  // namespace schemekit
