// The scheme registry: table order, listing, construction and its errors,
// the registry services and the pool placement of scheme objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "schemes/skip/BBMgr_Qualcomm.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

std::vector<BadBlockMgr::BBSchemeInfo> Table() {
    std::vector<BadBlockMgr::BBSchemeInfo> out;
    for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        EXPECT_TRUE(BadBlockMgr::BBSchemeAt(i, info)) << i;
        out.push_back(info);
    }
    return out;
}

int IndexOf(u32 id) {
    const auto t = Table();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].unique_id == id) return static_cast<int>(i);
    }
    return -1;
}

// Fake entries for the error paths: a query answering per a mode.
enum class Fake { NullName, NullCtor, FailsName, Raising };
template <Fake F>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out);

// A scheme whose constructor raises after the base is built.
class RaisingScheme : public BBMgr_Skip {
public:
    RaisingScheme(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        BBMGR_RAISE(ERR_GENERAL, "constructor refuses");
    }
    BBMGR_SCHEME_CONSTRUCT(RaisingScheme)
};

template <Fake F>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    static const u32 kIds[] = {0x7001, 0x7002, 0x7003, 0x7004};
    const char* name = F == Fake::NullName ? nullptr : "Fake";
    BadBlockMgr::BBSchemeCtr ctr = F == Fake::Raising ? &RaisingScheme::Construct : nullptr;
    if (F == Fake::FailsName && q == BadBlockMgr::BBQ_SCHEME_NAME) return false;
    return BadBlockMgr::AnswerQuery(q, out, name, "..\\Fake.cpp", kIds[static_cast<int>(F)], ctr);
}

bool CountingQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BadBlockMgr::AnswerQuery(q, out, "Listing filler scheme", "..\\BBMgr_Filler.cpp", 0x300,
                                    &BBMgr_Skip::Construct);
}

TEST(SchemeRegistry, BaseSchemesInTableOrder) {
    struct Row {
        u32 id;
        const char* name;
        const char* file;
    };
    const Row rows[] = {
        {0x00, "None", "..\\BBMgr_None.cpp"},
        {0x01, "Skip Bad Blocks", "..\\BBMgr_Skip.cpp"},
        {0x06, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm.cpp"},
        {0xB5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp"},
    };
    int last = -1;
    for (const Row& r : rows) {
        const int i = IndexOf(r.id);
        ASSERT_GE(i, 0) << r.name;
        EXPECT_GT(i, last) << r.name << " out of table order";
        last = i;
        BadBlockMgr::BBSchemeInfo info{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.file_name, r.file);
    }
    BadBlockMgr::BBSchemeInfo info{};
    EXPECT_FALSE(BadBlockMgr::BBSchemeAt(BadBlockMgr::NumBBSchemes(), info));
    EXPECT_FALSE(BadBlockMgr::BBSchemeAt(-1, info));
}

TEST(SchemeRegistry, ListingLinesAndCount) {
    SchemeDriver drv;
    plat::DebugChannel::Clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::NumBBSchemes());
    const auto lines = plat::DebugChannel::Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("    None                          \tID=0x 0  FileName=..\\BBMgr_None.cpp   "));
    EXPECT_TRUE(has("    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip.cpp   "));
    EXPECT_TRUE(has("    Skip with Atmel BBM Largepage \tID=0xB5  FileName=..\\BBMgr_Skip_Atmel_Largepage.cpp"));
}

// A full table: the listing goes out in several flushes, none of which cuts
// a line, and a 257th registration is refused.
TEST(SchemeRegistry, FullTableListsEveryEntryAndRefusesMore) {
    SchemeDriver drv;
    const int before = BadBlockMgr::NumBBSchemes();
    for (int i = before; i < BadBlockMgr::BBQ_MAX_ENTRIES; ++i) EXPECT_EQ(BadBlockMgr::AddBBScheme(CountingQuery), i + 1);
    plat::DebugChannel::Clear();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(CountingQuery), -1);
    EXPECT_EQ(BadBlockMgr::NumBBSchemes(), 256);
    EXPECT_EQ(plat::DebugChannel::Count("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256"), 1u);

    plat::DebugChannel::Clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    EXPECT_EQ(plat::DebugChannel::Unfinished(), "");
    const std::string filler = "    Listing filler scheme         \tID=0x300  FileName=..\\BBMgr_Filler.cpp ";
    EXPECT_EQ(plat::DebugChannel::Count(filler), static_cast<std::size_t>(256 - before));
    EXPECT_EQ(plat::DebugChannel::Lines().size(), 257u);
}

TEST(SchemeRegistry, NullEntryFailsTheListing) {
    SchemeDriver drv;
    BadBlockMgr::AddBBScheme(nullptr);
    const auto r = drv.host().Call("list", [] { return static_cast<u32>(BadBlockMgr::GetAllBBSchemes()); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_NE(r.text.find("assert failed: fpQuery!=NULL"), std::string::npos);
}

TEST(SchemeRegistry, ConstructErrors) {
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullName>);
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullCtor>);
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::FailsName>);
    struct Case {
        bool setOption;
        u32 value;
        const char* optName;
        const char* message;
    };
    const Case cases[] = {
        {false, 0, nullptr, "Missing parameter: Bad block handling type"},
        {false, 0, "My scheme option", "Missing parameter: My scheme option"},
        {true, 7, nullptr, "Unsupported Bad block handling type ID=0x 7"},
        {true, 0x1234, nullptr, "Unsupported Bad block handling type ID=0x1234"},
        {true, 0x7001, nullptr, "Error querying BadBlocking Scheme"},
        {true, 0x7003, nullptr, "Error querying BadBlocking Scheme"},
        {true, 0x7002, nullptr, "Error constructing BadBlocking Scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeDriver drv;
        if (c.setOption) drv.Option(c.optName ? c.optName : "Bad block handling type", c.value);
        const u32 live = LM_Phapi::PoolLiveCount();
        const auto step = drv.BuildWithOptionName(c.optName);
        EXPECT_FALSE(step.ok());
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), c.message);
        EXPECT_EQ(drv.scheme(), nullptr);
        EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
    }
}

TEST(SchemeRegistry, ConstructByOptionNameAndLogsTheDisplayName) {
    SchemeDriver drv;
    drv.Option("Scheme of this chip", 0x06);
    ASSERT_TRUE(drv.BuildWithOptionName("Scheme of this chip").ok());
    EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(drv.scheme()), nullptr);
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Qualcomm MSM6100 style"));

    ASSERT_TRUE(drv.Build(0xB5).ok());
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(drv.scheme()), nullptr);
    EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(drv.scheme()), nullptr);
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip with Atmel BBM Largepage"));
}

// A raise in a scheme constructor gives the pool slot back, so the next
// object lands where the failed one would have.
TEST(SchemeRegistry, RaisingConstructorReleasesItsPoolSlot) {
    BadBlockMgr::AddBBScheme(FakeQuery<Fake::Raising>);
    SchemeDriver drv;
    const u32 live = LM_Phapi::PoolLiveCount();
    const auto step = drv.Build(0x7004);
    EXPECT_EQ(step.message(), "constructor refuses");
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
    ASSERT_TRUE(drv.Build(0x01).ok());
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live + 1);
}

TEST(SchemeRegistry, CallbackNameAndConstructServices) {
    SchemeDriver drv;
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x06, &q));
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Qualcomm MSM6100 style");

    BadBlockMgr::BBQueryFn none = &CountingQuery;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &none));
    EXPECT_EQ(none, nullptr);
    void* untouched = &drv;
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &untouched));
    EXPECT_EQ(untouched, &drv);

    const u32 live = LM_Phapi::PoolLiveCount();
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &drv.host(), 8, 0, 0, 0, 0, 0};
    BadBlockMgr* built = nullptr;
    const auto r = drv.host().Call("build", [&] { return BadBlockMgr::BBSchemeContruct(q, &p, &built) ? 1u : 0u; });
    ASSERT_EQ(r.result, 1u);
    ASSERT_NE(dynamic_cast<BBMgr_Qualcomm*>(built), nullptr);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live + 1);

    BadBlockMgr::AddBBScheme(FakeQuery<Fake::NullCtor>);
    BadBlockMgr::BBQueryFn nullCtor = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7002, &nullCtor));
    BadBlockMgr* keep = built;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(nullCtor, &p, &keep));
    EXPECT_EQ(keep, built);

    // The destructor chain runs from the most derived class down.
    plat::DebugChannel::Clear();
    built->DeleteObj();
    EXPECT_EQ(plat::DebugChannel::Lines(),
              (std::vector<std::string>{"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
}

}  // namespace
