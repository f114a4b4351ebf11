/*
 * Checks schemes at three levels: the registry's static table, a whole job on the engine, and
 * single steps on the scheme driver. The job checks take an EngineJob the caller has set up, run
 * its operations by name and read the raise from the returned CallResult. They then compare chip
 * pages with the host's image, or destroy the engine to count what is left. The driver checks
 * build a scheme first and then read its mark table, a recorded pass or the debug channel.
 * Mismatches go to the running gtest test or come back as a value for the caller to assert on.
 */
#include "support/SchemeTestKit.h"

#include <algorithm>
#include <memory>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "nand/NandChip.h"

namespace schemekit {

std::string SourceFile(const std::string& source) { return "..\\" + source + ".cpp"; }

void ExpectRegistered(u32 id, const std::string& name, const std::string& file) {
    SCOPED_TRACE(::testing::Message() << "scheme 0x" << std::hex << id << " (" << name << ")");
    // The loop goes through the whole table instead of stopping at the first match, so an id that
    // was registered twice gives 2 here and fails the check for 1.
    int found = 0;
    for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info)) << "table index " << i;
        if (info.unique_id != id) continue;
        ++found;
        EXPECT_STREQ(info.name, name.c_str());
        EXPECT_STREQ(info.file_name, file.c_str());
    }
    EXPECT_EQ(found, 1);

    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
    const char* answered = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &answered));
    EXPECT_STREQ(answered, name.c_str());
    void* answeredFile = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BBQ_FILE_NAME, &answeredFile));
    EXPECT_STREQ(static_cast<const char*>(answeredFile), file.c_str());
}

void* ShortOfMemoryHost::MemAlloc(u32 bytes) {
    // The count goes down only when the size matches, because && skips the decrement otherwise.
    // With nth = 2, the first match leaves 1 and passes, the second reaches 0 and gets null. Later
    // matches go below zero and pass again, so a single request is refused.
    if (bytes == m_bytes && --m_left == 0) return nullptr;
    return plat::Host::MemAlloc(bytes);
}

plat::CallResult ExpectInitializeShortOfMemory(u32 scheme, u32 bytes, int nth, const std::string& message) {
    SCOPED_TRACE(::testing::Message() << "scheme 0x" << std::hex << scheme << std::dec << ", allocation " << nth
                                      << " of " << bytes << " bytes refused: " << message);
    enginetest::EngineJob job(std::make_unique<ShortOfMemoryHost>(bytes, nth));
    job.Options({{"Bad block handling type", scheme}});
    const plat::CallResult result = job.Call("Initialize");
    EXPECT_TRUE(result.raised);
    EXPECT_NE(result.text.find(message), std::string::npos) << result.text;
    ExpectNothingLeft(job);
    return result;
}

::testing::AssertionResult RanClean(enginetest::EngineJob& job, std::initializer_list<const char*> operations) {
    for (const char* op : operations) {
        const plat::CallResult r = job.Call(op);
        if (r.raised) return ::testing::AssertionFailure() << op << ": " << r.text;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RanWholeJob(enginetest::EngineJob& job) {
    return RanClean(job, {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"});
}

bool HoldsImagePage(enginetest::EngineJob& job, int dut, u32 phys, u32 logical, u32 page) {
    using enginetest::kBlockBytes;
    using enginetest::kPageBytes;
    const std::vector<u8>& image = job.Host().Image();
    const std::size_t at = std::size_t(logical) * kBlockBytes + std::size_t(page) * kPageBytes;
    // The page number needs its own check: page kPagesPerBlock of one block has the same offset as
    // page 0 of the next, so the size check alone would accept it.
    if (page >= enginetest::kPagesPerBlock || at + kPageBytes > image.size()) return false;
    const plat::NandChip* chip = job.Chip(dut);
    if (!chip) return false;
    const std::vector<u8> bytes = chip->PageBytes(phys, page);
    return bytes.size() == kPageBytes && std::equal(bytes.begin(), bytes.end(), image.begin() + at);
}

void ExpectNothingLeft(enginetest::EngineJob& job) {
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_EQ(job.PoolEntries(), 0u);
}

std::vector<std::string> DestroySchemeLines(schemetest::SchemeDriver& drv) {
    plat::DebugChannel::Clear();
    drv.Build(0x00);
    return plat::DebugChannel::Lines();
}

const schemetest::PageRecord* OtherPage(const schemetest::ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    for (const auto& r : pass.others) {
        if (r.dut == dut && r.logical == logical && r.page == page) return &r;
    }
    return nullptr;
}

std::vector<u16> MarkTable(const schemetest::SchemeDriver& drv, u32 limit) {
    std::vector<u16> out;
    const u16* t = drv.scheme() ? drv.scheme()->GetSpecialBBmark() : nullptr;
    // The end code is pushed before the loop stops, so a table 0, 3, 15 comes back with three
    // entries. limit bounds the read when no 15 turns up.
    for (u32 i = 0; t && i < limit; ++i) {
        out.push_back(t[i]);
        if (t[i] == 15) break;
    }
    return out;
}

std::vector<u16> Table(u32 n, const std::vector<std::pair<u32, u16>>& codes) {
    std::vector<u16> t(n, 0);
    // The end code goes in before the listed codes, so a pair for entry n - 1 replaces it. n must
    // be at least 1 and each listed entry below n.
    t[n - 1] = 15;
    for (const auto& c : codes) t[c.first] = c.second;
    return t;
}

void ExpectOptionOutcome(schemetest::SchemeDriver& drv, u32 scheme, const OptionOutcome& want) {
    const auto built = drv.Build(scheme);
    // A raise that is due at power-up needs a scheme that was built, so Build has to pass in that
    // case as well as when no raise is wanted.
    if (want.code == 0 || want.atPowerUp) {
        ASSERT_TRUE(built.ok()) << built.message();
        if (want.code == 0) return;
    }
    const auto failed = want.atPowerUp ? drv.PowerUp() : built;
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.call.code, want.code);
    EXPECT_EQ(failed.message(), want.message);
    EXPECT_TRUE(drv.host().Problems().empty());
}

}  // namespace schemekit
