#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/SimBoard.h"
#include "host/Host.h"
#include "host/HostError.h"
#include "include/FlashAlg64.h"
#include "kernel/DebugChannel.h"

namespace {

// A host whose raise returns, so that a default's result can be seen; every
// raise is recorded.
class RecordingHost : public plat::Host {
public:
    // One recorded raise. The file name is copied into a string, so the record does not depend on
    // the caller's pointer; of the message only its absence is kept.
    struct Raise {
        u32 code;
        u16 line;
        std::string file;
        bool nullMessage;
    };
    // A null file is stored as an empty string, because building a std::string from a null pointer
    // is undefined.
    void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) override {
        raises.push_back({code, line, file ? file : "", text == nullptr});
    }
    // Grows with each raise and is not reset here; the tests clear it after attaching the host, so
    // that it then holds only what their own calls raised.
    std::vector<Raise> raises;
};

class Root : public TLAlgorithm {
public:
    using TLAlgorithm::TLAlgorithm;
    // Sets only the flag in the kind word; the object itself does not move into pool memory.
    void MarkPooled() { m_algo_type |= ALGO_TYPE_POOL_BIT; }
    ProgAPI* Api() const { return m_prog_api_p; }
    // Three socket and gang pairs, then the compare and compare mask addresses. The Initialize
    // tests compare the vector by position, so this order must match theirs.
    std::vector<u32> Addresses() const {
        return {m_SktBase,     m_GangSktBase,  m_SktBase2,    m_GangSktBase2,
                m_SktBase3,    m_GangSktBase3, m_CompareAddr, m_CompareMaskAddr};
    }
};

class Flash : public FlashAlg {
public:
    using FlashAlg::FlashAlg;
    // The flash-typed pointer that FlashAlg keeps, as opposed to the root's m_prog_api_p.
    FlashProgAPI* FlashApi() const { return m_FlashProgApi_p; }
};

// Stands in for the engine: kind 5, answered without the pool bit.
class Engine : public FlashAlg64 {
public:
    Engine(DEVPARMS* parms, int* destroyed, bool pooled, u32 kind = ALGO_TYPE_STDNAND)
        : FlashAlg64(parms, nullptr, nullptr), m_destroyed(destroyed) {
        m_algo_type = kind | (pooled ? ALGO_TYPE_POOL_BIT : 0);
    }
    ~Engine() override { ++*m_destroyed; }
    u32 AlgoTypeGet() override { return m_algo_type & 0xFFFF; }
    u32 StoredKind() const { return m_algo_type; }

private:
    int* m_destroyed;
};

class FrameworkTest : public ::testing::Test {
protected:
    // The three supply values differ from one another, so a trace entry shows which field of the
    // record it came from.
    void SetUp() override {
        plat::DebugChannel::Clear();
        parms.num_sectors = 1024;
        parms.supply_a = 330;
        parms.supply_b = 800;
        parms.supply_c = 300;
    }

    DEVPARMS parms{};
    DEVSECTORS sectors[2]{};
    plat::SimBoard board;
};

// The two-argument root constructor gives kind 1 and interface 1, and the four-argument one stores
// what it is told. The count of 3 covers the Flash object too, as its root part logs its own
// construction.
TEST_F(FrameworkTest, ConstructorsStoreKindsAndRecords) {
    Root plain(&parms, nullptr);
    Root kinds(&parms, nullptr, AlgorithmTypes::ALGO_TYPE_STDNAND, PROG_API_FLASHPROGAPI);
    Flash flash(&parms, nullptr, sectors);
    EXPECT_EQ(plain.AlgoTypeGet(), 1u);
    EXPECT_EQ(plain.APITypeGet(), 1u);
    EXPECT_EQ(kinds.AlgoTypeGet(), 5u);
    EXPECT_EQ(kinds.APITypeGet(), 2u);
    EXPECT_EQ(flash.AlgoTypeGet(), 2u);
    EXPECT_EQ(flash.APITypeGet(), 2u);
    EXPECT_EQ(flash.GetDevParms(), &parms);
    EXPECT_EQ(flash.GetDevSectors(), sectors);
    EXPECT_EQ(flash.GetNumSectors(), 1024u);
    EXPECT_EQ(plat::DebugChannel::Count("TLAlgorithm Constructed"), 3u);
    // The root view answers the kind word as stored.
    plain.MarkPooled();
    // Kind 1 with the pool bit set; unlike Engine, the root does not mask it off.
    EXPECT_EQ(plain.AlgoTypeGet(), 0x80000001u);
}

// The same object answers 5 through the root pointer, by way of the override, while the stored
// word still carries the bit that AlgorithmDestruct needs.
TEST_F(FrameworkTest, EngineAnswersItsKindWithoutThePoolBit) {
    int destroyed = 0;
    Engine engine(&parms, &destroyed, true);
    TLAlgorithm* root = &engine;
    EXPECT_EQ(root->AlgoTypeGet(), 5u);
    EXPECT_EQ(engine.StoredKind(), 0x80000005u);
}

TEST_F(FrameworkTest, RootInitializeBeforeTheHostWritesNothing) {
    Root root(&parms, nullptr);
    plat::DebugChannel::Clear();
    root.Initialize();
    EXPECT_EQ(root.Addresses(), std::vector<u32>(8, 0));
    EXPECT_TRUE(plat::DebugChannel::Lines().empty());
}

// The host offers one socket and one gang address, so all three pairs must end up with the same
// two values.
TEST_F(FrameworkTest, RootInitializeCopiesThePortsIntoEveryPair) {
    plat::Host host;
    Root root(&parms, nullptr);
    root.ProgApiPtrSet(&host);
    root.Initialize();
    const u32 s = host.SktBaseAddrGet(), g = host.GangSktBaseAddrGet();
    EXPECT_EQ(root.Addresses(), (std::vector<u32>{s, g, s, g, s, g, host.CompareAddrGet(), host.CompareMaskAddrGet()}));
    EXPECT_TRUE(plat::DebugChannel::Count("TLAlgorithm Initialized") == 1);
}

// The plain root comes first: its null check on HostApi only means something before the Flash
// object registers the same host.
TEST_F(FrameworkTest, OnlyAFlashInterfaceIsRegisteredWithTheHostServices) {
    plat::Host host;
    Root plain(&parms, nullptr);
    plain.ProgApiPtrSet(&host);
    EXPECT_EQ(plain.Api(), &host);
    EXPECT_EQ(LM_Phapi::HostApi(), nullptr);

    Flash flash(&parms, nullptr, sectors);
    flash.ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::HostApi(), &host);
    EXPECT_TRUE(LM_Phapi::IsInitialized());
    EXPECT_EQ(flash.FlashApi(), &host);
}

// Power-down uses the same order as power-up, A, B, C, and sets each supply to 0.
TEST_F(FrameworkTest, RootPowersTheSuppliesInOrder) {
    plat::Host host;
    Root root(&parms, nullptr);
    root.ProgApiPtrSet(&host);
    root.PowerUp();
    root.PowerDown();
    EXPECT_EQ(host.Trace(), (std::vector<std::string>{"SupplyASet 330 1", "SupplyBSet 800 1", "SupplyCSet 300 1",
                                                      "SupplyASet 0 1", "SupplyBSet 0 1", "SupplyCSet 0 1"}));
}

// Two separate preconditions of the root's power calls: a host to drive, and a device record to
// take the voltages from. Without a host the raise lands in the debug channel.
TEST_F(FrameworkTest, RootPowerWithoutHostOrRecordIsReported) {
    Root noHost(&parms, nullptr);
    noHost.PowerUp();
    noHost.PowerDown();
    const auto lines = plat::DebugChannel::Lines();
    ASSERT_EQ(lines.size(), 3u);  // the construction, two raises
    EXPECT_NE(lines[1].find(": no host interface"), std::string::npos);
    EXPECT_NE(lines[2].find(": no host interface"), std::string::npos);

    plat::Host host;
    Root noRecord(nullptr, nullptr, AlgorithmTypes::ALGO_TYPE_TLALG, PROG_API_FLASHPROGAPI);
    noRecord.ProgApiPtrSet(&host);
    // Host::Call turns the raise into a result code that can be checked. The empty trace
    // afterwards shows that no supply was touched before the missing record was noticed.
    const plat::CallResult r = host.Call("PowerUp", [&] {
        noRecord.PowerUp();
        return 0u;
    });
    EXPECT_EQ(r.code, ERR_GENERAL);
    EXPECT_TRUE(host.Trace().empty());
}

// One operation with the answer and the header name its default must give.
struct DefaultCase {
    const char* name;
    std::function<u32(Engine&)> call;
    u32 result;
    const char* header;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

// Going through FlashAlg& picks the Program, Verify and Read without arguments, not the window
// versions of AlgImagePaging, while the call still dispatches virtually.
u32 Root_(Engine& e, const std::function<u32(FlashAlg&)>& f) { return f(e); }

// At namespace scope because the table's lambdas capture nothing, yet need an object to pass by
// reference.
ImagePageInfo g_window{};

// PowerUp and PowerDown return nothing, so their lambdas answer 77, which proves that control came
// back after the raise. Program, Verify and Read without arguments are expected to name
// include/FlashAlg, the other rows include/FlashAlg64.
const DefaultCase kDefaults[] = {
    {"PowerUp", [](Engine& e) { return Root_(e, [](FlashAlg& f) { f.PowerUp(); return 77u; }); }, 77, "include/FlashAlg64"},
    {"PowerDown", [](Engine& e) { return Root_(e, [](FlashAlg& f) { f.PowerDown(); return 77u; }); }, 77, "include/FlashAlg64"},
    {"IDCheck", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return u32(f.IDCheck()); }); }, 0, "include/FlashAlg64"},
    {"BlankCheck", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.BlankCheck(); }); }, 2, "include/FlashAlg64"},
    {"Erase", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Erase(); }); }, 2, "include/FlashAlg64"},
    {"Program", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Program(); }); }, 2, "include/FlashAlg"},
    {"Protect", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Protect(); }); }, 2, "include/FlashAlg64"},
    {"Verify", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Verify(); }); }, 2, "include/FlashAlg"},
    {"Read", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Read(); }); }, 2, "include/FlashAlg"},
    {"Function1", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Function1(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"Function2", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Function2(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"Function3", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Function3(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"Op1", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Op1(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"Op2", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Op2(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"Op3", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.Op3(nullptr, 1); }); }, 0, "include/FlashAlg64"},
    {"EraseBlock", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.EraseBlock(3); }); }, 0, "include/FlashAlg64"},
    {"ProgramBlock", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.ProgramBlock(3); }); }, 0, "include/FlashAlg64"},
    {"ProtectBlock", [](Engine& e) { return Root_(e, [](FlashAlg& f) { return f.ProtectBlock(3); }); }, 0, "include/FlashAlg64"},
    {"WindowProgram", [](Engine& e) { return static_cast<AlgImagePaging&>(e).Program(g_window); }, 2, "include/FlashAlg64"},
    {"WindowVerify", [](Engine& e) { return static_cast<AlgImagePaging&>(e).Verify(g_window); }, 2, "include/FlashAlg64"},
    {"WindowVerifySecProt", [](Engine& e) { return static_cast<AlgImagePaging&>(e).VerifySecProt(); }, 2, "include/FlashAlg64"},
    {"WindowRead", [](Engine& e) { return static_cast<AlgImagePaging&>(e).Read(g_window); }, 2, "include/FlashAlg64"},
    {"WindowReadSecProt", [](Engine& e) { return e.ReadSecProt(); }, 2, "include/FlashAlg64"},
};

class DefaultTest : public FrameworkTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultTest, RaisesNotSupportedWithItsHeaderAndAnswersItsResult) {
    RecordingHost host;
    int destroyed = 0;
    Engine engine(&parms, &destroyed, false);
    static_cast<TLAlgorithm&>(engine).ProgApiPtrSet(&host);
    // Drops anything recorded while attaching, so the count of one below belongs to the operation
    // alone.
    host.raises.clear();
    EXPECT_EQ(GetParam().call(engine), GetParam().result);
    ASSERT_EQ(host.raises.size(), 1u);
    EXPECT_EQ(host.raises[0].code, ERR_NOT_SUPPORTED);
    EXPECT_EQ(host.raises[0].file, GetParam().header);
    EXPECT_TRUE(host.raises[0].nullMessage);
    EXPECT_GT(host.raises[0].line, 0u);
}

// Test names must be unique and made of letters, digits and underscores, so each name in the table
// has to follow that.
INSTANTIATE_TEST_SUITE_P(FlashAlg64Defaults, DefaultTest, ::testing::ValuesIn(kDefaults),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

TEST_F(FrameworkTest, FlashAlgDefaultsNameTheirOwnHeader) {
    RecordingHost host;
    Flash flash(&parms, nullptr, sectors);
    flash.ProgApiPtrSet(&host);
    host.raises.clear();
    const std::vector<std::function<u32()>> calls = {
        [&] { flash.PowerUp(); return 0u; }, [&] { flash.PowerDown(); return 0u; },
        [&] { return u32(flash.IDCheck()); }, [&] { return flash.BlankCheck(); },
        [&] { return flash.Erase(); }, [&] { return flash.Program(); },
        [&] { return flash.Protect(); }, [&] { return flash.Verify(); },
        [&] { return flash.Read(); }, [&] { return flash.Function1(nullptr, 0); },
        [&] { return flash.Op3(nullptr, 0); }, [&] { return flash.ProtectBlock(0); }};
    // Matched to calls by index, so both lists must change together. The first two zeros come from
    // the lambdas themselves, since the power calls return nothing.
    const u32 results[] = {0, 0, 0, 2, 2, 2, 2, 2, 2, 0, 0, 0};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), results[i]) << i;
    ASSERT_EQ(host.raises.size(), calls.size());
    for (const auto& r : host.raises) {
        EXPECT_EQ(r.code, ERR_NOT_SUPPORTED);
        EXPECT_EQ(r.file, "include/FlashAlg");
        EXPECT_TRUE(r.nullMessage);
    }
}

// With the real host the raise does not return to the default, so the call ends as raised instead
// of answering 2.
TEST_F(FrameworkTest, DefaultThroughTheHostEndsTheCall) {
    plat::Host host;
    int destroyed = 0;
    Engine engine(&parms, &destroyed, false);
    static_cast<TLAlgorithm&>(engine).ProgApiPtrSet(&host);
    const plat::CallResult r = host.Call("Erase", [&] { return engine.Erase(); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, ERR_NOT_SUPPORTED);
    // Comparing rfind at position 0 with 0 is a starts-with test; the line number is left open so
    // that edits to the header do not break it.
    EXPECT_EQ(r.text.rfind("error 33 at include/FlashAlg64 line ", 0), 0u);
}

TEST_F(FrameworkTest, DefaultWithoutAHostUsesTheModulesRaise) {
    int destroyed = 0;
    Engine engine(&parms, &destroyed, false);
    plat::DebugChannel::Clear();
    EXPECT_EQ(engine.BlankCheck(), 2u);
    const auto lines = plat::DebugChannel::Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error at include/FlashAlg64 line ", 0), 0u);
    // A raise with a message puts it after a colon, as in ": no host interface"; the defaults pass
    // none.
    EXPECT_EQ(lines[0].find(':'), std::string::npos);
}

TEST_F(FrameworkTest, ImagePagingBasicQueryOnly) {
    int destroyed = 0;
    Engine engine(&parms, &destroyed, false);
    AlgImagePaging& view = engine;
    EXPECT_TRUE(view.IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, nullptr));
    // Starts as a non-null pointer so that the reset to null can be seen, for the refused query
    // and again for the supported one.
    void* out = &destroyed;
    EXPECT_FALSE(view.IsSupported(AlgorithmTypes::ALG_SUPPORT_ZEPHRA, &out));
    EXPECT_EQ(out, nullptr);
    out = &destroyed;
    EXPECT_TRUE(view.IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, &out));
    EXPECT_EQ(out, nullptr);
    Alg64& wide = engine;
    EXPECT_EQ(wide.GetDevSectorGroups(), nullptr);
    EXPECT_EQ(wide.GetDevParms64(), nullptr);
}

// The root view lies at an offset inside the engine, so AlgorithmDestruct must release the block
// by its true start, not by the pointer it was given. A live count of 0 shows that it did.
TEST_F(FrameworkTest, DestructOfAPooledEngineReleasesItsPoolBlock) {
    int destroyed = 0;
    void* place = LM_Phapi::AlignedBufGet(sizeof(Engine));
    ASSERT_NE(place, nullptr);
    // Placement new: the test never deletes this object, because AlgorithmDestruct both runs the
    // destructor and returns the memory.
    TLAlgorithm* root = new (place) Engine(&parms, &destroyed, true);
    EXPECT_NE(static_cast<void*>(root), place);  // the root view is not the first part
    plat::DebugChannel::Clear();
    TLAlgorithm::AlgorithmDestruct(root);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    EXPECT_EQ(plat::DebugChannel::Lines(),
              (std::vector<std::string>{"TLAlg Destruct: manual delete from LM_Phapi buffer"}));
}

// Without the pool bit the object must come from plain new, as AlgorithmDestruct deletes it
// through the root pointer.
TEST_F(FrameworkTest, DestructOfAHeapEngineDeletesIt) {
    int destroyed = 0;
    TLAlgorithm* root = new Engine(&parms, &destroyed, false);
    TLAlgorithm::AlgorithmDestruct(root);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(plat::DebugChannel::Count("TLAlg Destruct: manual delete from LM_Phapi buffer"), 0u);
}

// Kinds other than the engine's, and an engine-kind object without the
// image-paging view, are left alone: their destructor does not run and a
// pooled one keeps its pool block; the test destroys them afterwards itself,
// which the counters do see.
template <class Base>
class Counted : public Base {
public:
    template <class... A>
    explicit Counted(int* destroyed, A... a) : Base(a...), m_destroyed(destroyed) {}
    ~Counted() { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST_F(FrameworkTest, DestructLeavesOtherKindsAndNull) {
    TLAlgorithm::AlgorithmDestruct(nullptr);
    int destroyed[5] = {0, 0, 0, 0, 0};
    auto plain = std::make_unique<Counted<Root>>(&destroyed[0], &parms, nullptr);
    auto flash = std::make_unique<Counted<Flash>>(&destroyed[1], &parms, nullptr, sectors);
    auto rootOnly = std::make_unique<Counted<Root>>(&destroyed[2], &parms, nullptr, AlgorithmTypes::ALGO_TYPE_STDNAND,
                                                    PROG_API_FLASHPROGAPI);
    // An image-paging object of the wrong kind, on the heap and in the pool.
    auto paging = std::make_unique<Engine>(&parms, &destroyed[3], false, AlgorithmTypes::ALGO_TYPE_FLASHALG);
    void* place = LM_Phapi::AlignedBufGet(sizeof(Engine));
    ASSERT_NE(place, nullptr);
    Engine* pooled = new (place) Engine(&parms, &destroyed[4], true, AlgorithmTypes::ALGO_TYPE_FLASHALG);

    plat::DebugChannel::Clear();
    for (TLAlgorithm* p : std::vector<TLAlgorithm*>{plain.get(), flash.get(), rootOnly.get(), paging.get(), pooled})
        TLAlgorithm::AlgorithmDestruct(p);
    EXPECT_EQ(std::vector<int>(destroyed, destroyed + 5), std::vector<int>(5, 0));
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 1u);
    EXPECT_EQ(plat::DebugChannel::Lines(),
              (std::vector<std::string>{"TLAlg Destruct: object without image-paging view not destroyed"}));
    EXPECT_EQ(paging->AlgoTypeGet(), 2u);  // still a live object

    plain.reset();
    flash.reset();
    rootOnly.reset();
    paging.reset();
    pooled->~Engine();
    LM_Phapi::AlignedBufFree(place);
    EXPECT_EQ(std::vector<int>(destroyed, destroyed + 5), std::vector<int>(5, 1));
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
}

}  // namespace
