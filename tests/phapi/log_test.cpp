/*
 * Checks how event-log text is cut into lines and which of two sinks text and errors reach.
 * Register() is the switch: without it posts and errors land in the debug channel, with it they go
 * to the host, where an error is raised. fc_printf stays on the debug channel even then, unless a
 * host option sends it to the event log.
 */
#include <string>
#include <vector>

#include "PhapiFixture.h"

namespace phapi_test {
namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase; a failure then prints the case name.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Post2EvtLogTest : public PhapiTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Post2EvtLogTest, PostsEachLineInPiecesOfAtMost85) {
    Register();
    LM_Phapi::Post2EvtLog(GetParam().text.c_str());
    EXPECT_EQ(host.EventLog(), GetParam().lines);
}

const std::string k85(85, 'a');

// The break is chosen anew for what is left after a cut: an LF while there is one, a CR otherwise.
// So "a\rb\nc\rd" gives "a\rb" at the LF, and the rest "c\rd" then falls into "c" and "d".
INSTANTIATE_TEST_SUITE_P(
    Cases, Post2EvtLogTest,
    ::testing::Values(
        SplitCase{"RunOfBreaksBetweenTwoLines", "first\n\r\n\nsecond", {"first", "second"}},
        SplitCase{"CrLfIsCutAtTheLf", "first\r\nsecond", {"first\r", "second"}},
        SplitCase{"NoLfCutsAtEachCr", "a\rb\r\rc", {"a", "b", "c"}},
        SplitCase{"CrCutsOnlyOnceNoLfIsLeft", "a\rb\nc\rd", {"a\rb", "c", "d"}},
        SplitCase{"LongLineInPieces", std::string(200, 'x'), {std::string(85, 'x'), std::string(85, 'x'),
                                                               std::string(30, 'x')}},
        SplitCase{"Exactly85IsOnePiece", k85, {k85}},
        SplitCase{"Then86IsTwo", k85 + "b\nc", {k85, "b", "c"}},
        SplitCase{"OnlyBreaksPostNothing", "\n\r\n\r", {}},
        SplitCase{"EmptyPostsNothing", "", {}},
        SplitCase{"LeadingAndTrailingBreaks", "\nline\n", {"line"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(PhapiTest, Post2EvtLogWithoutAHostGoesToTheDebugChannel) {
    LM_Phapi::Post2EvtLog("one\ntwo");
    EXPECT_TRUE(host.EventLog().empty());
    EXPECT_TRUE(DebugHas("one"));
    EXPECT_TRUE(DebugHas("two"));
}

TEST_F(PhapiTest, FcPrintfIsBoundedAndWritesTheDebugChannelByDefault) {
    Register();
    const std::string longText(2000, 'z');
    fc_printf("%s\n", longText.c_str());
    // 999 of the 2000 characters arrive; the closing newline is cut off with the rest, so the text
    // stays an unfinished line.
    EXPECT_EQ(plat::DebugChannel::Unfinished(), std::string(999, 'z'));
    // The leading newline ends that run of z, so the value starts a line of its own.
    fc_printf("\nvalue %d\n", 42);
    EXPECT_TRUE(DebugHas("value 42"));
    EXPECT_TRUE(host.EventLog().empty());
}

TEST_F(PhapiTest, FcPrintfGoesToTheEventLogWhenTheOptionIsSet) {
    host.SetOption("Debug Messages in Eventlog", 1);
    Register();
    fc_printf("dbg %s=%u\nnext", "x", 7u);
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"dbg x=7", "next"}));
}

TEST_F(PhapiTest, FcPrintfBeforeInitializationUsesTheDebugChannel) {
    host.SetOption("Debug Messages in Eventlog", 1);
    fc_printf("early\n");
    EXPECT_TRUE(DebugHas("early"));
}

TEST_F(PhapiTest, ExceptionThrowWithoutAHostWritesTheDebugChannelAndReturns) {
    LM_Phapi::ExceptionThrow(553, 12, "mod.cpp", "bad option");
    // A null message drops the colon and the text, not the report.
    LM_Phapi::ExceptionThrow(39, 13, "mod.cpp", nullptr);
    ExcErrorMsg(40, 14, "other.cpp", nullptr);
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Error at mod.cpp line 12: bad option",
                                                      "Error at mod.cpp line 13", "Error at other.cpp line 14"}));
}

TEST_F(PhapiTest, ExcErrorMsgRaisesThroughTheHostWithTheSameValues) {
    Register();
    const Raise r = RaiseOf([] { ExcErrorMsg(552, 321, "schemes/x.cpp", "cannot combine"); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 552u);
    EXPECT_EQ(r.file, "schemes/x.cpp");
    EXPECT_EQ(r.message, "cannot combine");
    EXPECT_TRUE(DebugLines().empty());
}

}  // namespace
}  // namespace phapi_test
