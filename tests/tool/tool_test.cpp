// nandjob as a user runs it: a process, its output, its exit status, its files.
//
// The cross build for the original target has no nandjob (and no JSON
// library in its sysroot); there the job runner's tests are skipped.
#include <gtest/gtest.h>

#ifndef NANDJOB_EXE
// Uses the same suite name as the fixture in the other branch. GoogleTest does not allow TEST and
// TEST_F to share a suite name, which works here because just one of the two branches is compiled.
TEST(ToolTest, NeedsTheJobRunner) { GTEST_SKIP() << "this build has no nandjob (built without the module loader)"; }
#else

#include <cstring>
#include <unistd.h>
#include <vector>

#include "ToolRun.h"

namespace tooltest {
namespace {

// The first line of the generated pattern's page: which logical block and
// page the bytes came from.
std::string PatternLine(unsigned blk, unsigned page) {
    char b[40];
    std::snprintf(b, sizeof b, "blk %04u page %02u line 00", blk, page);
    return b;
}

// Block and page are positions in the given bytes: physical ones for a chip dump, logical ones for
// a read image. substr throws when the offset lies past the end, so the callers assert the size
// first.
std::string PageStart(const std::string& bytes, std::size_t block, std::size_t page) {
    return bytes.substr(block * kBlockBytes + page * kPageBytes, 24);
}

TEST_F(ToolTest, DemoJobPassesAndWritesReportDumpsAndPictures) {
    const fs::path out = Dir() / "demo";
    const ToolResult r = Run({"run", Example("demo.json"), "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Not a terminal: no progress line, only plain lines.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find('\033'), std::string::npos);
    EXPECT_NE(r.out.find("log: Bad blocking scheme = Skip Bad Blocks"), std::string::npos) << r.out;
    EXPECT_EQ(Row(r.out, "Program"), (Cells{"Program", "pass", "pass", "pass", "pass", "0 (ok)"}));
    EXPECT_NE(r.out.find("Skt1: 2 (7, 300)"), std::string::npos);
    EXPECT_NE(r.out.find("Estimated time on the programmer: "), std::string::npos);
    EXPECT_NE(r.out.find("Result: 4 of 4 sockets passed"), std::string::npos);

    const json rep = Report(out);
    EXPECT_EQ(rep["exit-status"], 0);
    EXPECT_EQ(rep["scheme"]["id"], 1);
    EXPECT_GT(rep["estimated-seconds"].get<double>(), 0.0);
    const json& s1 = rep["sockets"]["1"];
    // Sockets and DUTs count in opposite directions: socket 1 is DUT index 3, which is DUT 4 when
    // counted from 1.
    EXPECT_EQ(s1["dut"], 4);
    EXPECT_EQ(s1["bad-blocks"], json({7, 300}));
    // Skip Bad Blocks: logical 7 goes to block 8 past the bad block 7.
    EXPECT_EQ(s1["block-map"][6], 6);
    EXPECT_EQ(s1["block-map"][7], 8);
    // The 100 image blocks fill physical blocks 0 to 100 with bad block 7 left out, so logical 99
    // ends up in block 100. Bad block 300 lies beyond the image and shifts nothing, though it
    // still counts among the bad ones.
    EXPECT_EQ(s1["blocks"]["image"], 100);
    EXPECT_EQ(s1["blocks"]["bad"], 2);
    EXPECT_EQ(rep["sockets"]["2"]["bad-blocks"].size(), 4u);
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_TRUE(rep["sockets"][s]["passed"].get<bool>()) << s;

    // The raw dump is the whole chip, main + spare per page.
    const std::string dump = ReadAll(out / "skt1.dump");
    // Has to be an ASSERT, since the offsets taken below reach into block 101 and would throw on a
    // short dump.
    ASSERT_EQ(dump.size(), 1024 * kBlockBytes);
    EXPECT_EQ(PageStart(dump, 8, 0), PatternLine(7, 0));
    EXPECT_EQ(PageStart(dump, 100, 63), PatternLine(99, 63));
    // Block 101 is the first one after the shifted image, so it must still read as erased.
    EXPECT_EQ(dump.substr(101 * kBlockBytes, 16), std::string(16, '\xFF'));

    const std::string svg = ReadAll(out / "skt1-blocks.svg");
    std::size_t cells = 0;
    // Each hit moves the search on by one character, so the loop counts every drawn block; the
    // picture must show all 1024 of the chip, not just those in use.
    for (std::size_t at = svg.find("class=\"blk "); at != std::string::npos; at = svg.find("class=\"blk ", at + 1)) ++cells;
    EXPECT_EQ(cells, 1024u);
    EXPECT_NE(svg.find("<title>block 8: image, logical block 7, 64 image pages</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>block 7: bad (made bad at the factory)</title>"), std::string::npos);
}

TEST_F(ToolTest, FlagsOverrideSchemeSocketsAndSeed) {
    // The output folder is given as a relative name. Run changes into Dir() before it starts the
    // tool, so the report is found under Dir() / "o".
    const ToolResult r =
        Run({"run", Example("demo.json"), "--scheme", "0x06", "--sockets", "2,4", "--seed", "9", "--out", "o", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The header row shows that the table has columns for the chosen sockets only, in place of the
    // job's four.
    EXPECT_EQ(Row(r.out, "operation"), (Cells{"operation", "Skt2", "Skt4", "result"}));
    const json rep = Report(Dir() / "o");
    EXPECT_EQ(rep["scheme"]["name"], "Qualcomm MSM6100 style");
    EXPECT_EQ(rep["seed"], 9);
    EXPECT_EQ(rep["sockets"].size(), 2u);
    // Socket 2 keeps the job's four random bad blocks, drawn from the new seed.
    const json& bad = rep["sockets"]["2"]["factory-bad-blocks"];
    EXPECT_EQ(bad.size(), 4u);
    EXPECT_NE(bad, json({204, 250, 572, 689}));
    // No block went bad during the run, so the list the module found must equal the list the chip
    // was made with.
    EXPECT_EQ(rep["sockets"]["2"]["bad-blocks"], bad);
    EXPECT_FALSE(fs::exists(Dir() / "o" / "skt1.dump"));
}

// The example jobs of the README run as it says (their chip folder moved
// into the test's own folder).
TEST_F(ToolTest, ExampleJobsRunAsTheReadmeSays) {
    // The runs share one chips folder, so the order of this table matters: program.json stands
    // before verify.json, which needs chips that already hold an image. Status 1 for faults.json
    // means that a socket failed, not that the job was refused.
    const struct {
        const char* job;
        int status;
    } examples[] = {{"faults.json", 1}, {"accelerated.json", 0}, {"program.json", 0}, {"verify.json", 0}};
    for (const auto& e : examples) {
        const ToolResult r = Run({"run", Example(e.job), "--chips", "chips", "-q"});
        EXPECT_EQ(r.status, e.status) << e.job << "\n" << r.out << r.err;
    }
}

// Nested objects 3,000 deep where a list belongs, and lists 40 deep.
std::string DeepBadBlocks() {
    std::string s = "{\"sockets\": {\"1\": {\"bad-blocks\": ";
    for (int i = 0; i < 3000; ++i) s += "{\"blocks\": ";
    s += "[1]" + std::string(3000, '}') + "}}}";
    return s;
}

// n copies of item, parted by commas.
std::string Repeat(const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s;
}

// n options "o0": 0, "o1": 1, ...
std::string ManyOptions(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ", \"o" : "\"o") + std::to_string(i) + "\": " + std::to_string(i);
    return s;
}

std::string DeepLists() { return "{\"operations\": " + std::string(40, '[') + std::string(40, ']') + "}"; }

TEST_F(ToolTest, BadJobFilesStopWithOneLineNamingFileAndField) {
    struct Case {
        std::string text;
        std::string says;
    } cases[] = {
        {"{\"scheme\": 1,", "not valid JSON"},
        {"{\"sockts\": [1]}", "unknown field \"sockts\""},
        {"{\"sockets\": {\"1\": {\"bad-blocks\": [5, 2000]}}}", "sockets.1.bad-blocks[1]: block 2000 is outside 0..1023"},
        {"{\"sockets\": {\"5\": {}}}", "sockets: socket \"5\" is not 1..4"},
        {"{\"operations\": [\"Initialize\", \"Programm\"]}", "operations[1]: unknown operation \"Programm\""},
        {"{\"options\": {\"Verify Level\": -1}}", "options.Verify Level: expected a number"},
        {"{\"sockets\": {\"1\": {\"faults\": {\"program-fail\": [{\"nth\": 1}]}}}}", "sockets.1.faults.program-fail[0]: needs a \"block\""},
        // The file's own text in the line keeps it one printable line.
        {"{\"sockts\\r\\n\": [1]}", "unknown field \"sockts\\x0D\\x0A\""},
        {"{\"sockets\": {\"1\\u001b[2J\": {}}}", "sockets: socket \"1\\x1B[2J\" is not 1..4"},
        {"{\"sockets\": {\"1\": {\"bad-blocks\": {\"blocks\": {\"blocks\": [1]}}}}}",
         "sockets.1.bad-blocks.blocks: expected a list, got an object"},
        {DeepBadBlocks(), "nested deeper than 32 levels"},
        {DeepLists(), "operations[0][0][0]"},
        {"{\"seed\": 1e4001}", "seed: \"1e4001\" is too large a number"},
        {"{\"sockets\": {\"2\": {\"faults\": {\"bit-flip\": [{}, {\"bits\": -1e999}]}}}}",
         "sockets.2.faults.bit-flip[1].bits: \"-1e999\" is too large a number"},
        {"{\"seed\": 1.5}", "seed: expected a whole number 0..18446744073709551615, got 1.5"},
        {"{\"seed\": 1, \"sockets\": [1], \"seed\": 2}", "field \"seed\" is given twice"},
        {"{\"sockets\": {\"3\": {\"empty\": false, \"empty\": true}}}", "sockets.3: field \"empty\" is given twice"},
        {"{\"image\": [\"a.bin\"]}", "image: expected a file name or an object, got a list"},
        {"{\"image\": \"a\\u0000b.bin\"}", "image: holds a NUL character"},
        {"{\"operations\": [" + Repeat("\"Erase\"", 65) + "]}", "operations: 65 entries is more than the 64 allowed"},
        {"{\"sockets\": {\"1\": {\"faults\": {\"erase-fail\": [" + Repeat("{\"block\": 1}", 1025) + "]}}}}",
         "sockets.1.faults.erase-fail: 1025 entries is more than the 1024 allowed"},
        {"{\"options\": {\"" + std::string(257, 'o') + "\": 1}}", "options: option \"" + std::string(64, 'o') +
                                                                   "...\" has a name longer than 256 bytes"},
        {"{\"options\": {" + ManyOptions(4097) + "}}", "options: 4097 options is more than the 4096 allowed"},
        {"{\"selected-blocks\": [3, 1024]}", "selected-blocks[1]: block 1024 is outside 0..1023"},
        {"{\"selected-blocks\": [[9, 2]]}", "selected-blocks[0]: range ends before it starts"},
        {"{\"selected-blocks\": [[1, 2, 3]]}", "selected-blocks[0]: expected a block or a range [first, last]"},
    };
    for (const Case& c : cases) {
        const std::string job = WriteJob("bad.json", c.text);
        const std::string shown = c.text.substr(0, 120);
        const ToolResult r = Run({"run", job});
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_TRUE(r.out.empty()) << shown << ": " << r.out;
        EXPECT_NE(r.err.find("nandjob: job " + job + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(ToolTest, MissingOrMisshapenImageStopsTheJob) {
    const std::string job = WriteJob("img.json", "{\"image\": {\"file\": \"nothere.bin\"}, \"sockets\": [1]}");
    ToolResult r = Run({"run", job});
    EXPECT_EQ(r.status, 2);
    // A name from the job file is reported with its full path, while the one given by flag further
    // down is reported as it was typed.
    EXPECT_NE(r.err.find("job " + job + ": image.file: " + (Dir() / "nothere.bin").string() + " cannot be read"),
              std::string::npos)
        << r.err;

    // 3000 bytes are one page of 2112 and 888 left over. The temporary stream closes at the end of
    // the statement, so the file is complete before the tool starts.
    std::ofstream(Dir() / "odd.bin") << std::string(3000, '\0');
    // The same job still names the missing file. That the complaint is now about odd.bin shows
    // that the flag takes the place of the job's own image.
    r = Run({"run", job, "--image", "odd.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--image: odd.bin: 3000 bytes is not a whole number of 2112-byte pages"), std::string::npos)
        << r.err;
}

TEST_F(ToolTest, MainOnlyImageIsPaddedWithAnErasedSpare) {
    std::string main(2 * 64 * 2048, '\0');
    // Every main area is filled with its page number counted through the image. Two blocks of 64
    // pages give 0 to 127, which fits a char without wrapping.
    for (std::size_t i = 0; i < main.size(); ++i) main[i] = static_cast<char>(i / 2048);
    std::ofstream(Dir() / "main.bin", std::ios::binary) << main;
    const std::string job = WriteJob("main.json", "{\"image\": {\"file\": \"main.bin\", \"main-only\": true}, "
                                                  "\"sockets\": [1], \"scheme\": 0}");
    const ToolResult r = Run({"run", job, "--out", "out", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dump = ReadAll(Dir() / "out" / "skt1.dump");
    ASSERT_EQ(dump.size(), 1024 * kBlockBytes);
    // Scheme 0 places blocks 1:1, so physical block 1, page 5 holds image page 64 + 5 = 69.
    EXPECT_EQ(dump.substr(1 * kBlockBytes + 5 * kPageBytes, 2048), std::string(2048, static_cast<char>(69)));
    EXPECT_EQ(dump.substr(1 * kBlockBytes + 5 * kPageBytes + 2048, 64), std::string(64, '\xFF'));
}

// The host's image is the whole chip; the job's selection says which of its
// blocks are programmed and verified.
TEST_F(ToolTest, SelectedBlocksAreWhatTheJobPrograms) {
    const std::string job = WriteJob(
        "sel.json", "{\"sockets\": [1], \"scheme\": 0, \"image\": {\"pattern-blocks\": 12}, \"selected-blocks\": "
                    "[[0, 3], 10], \"outputs\": {\"dir\": \"o\", \"pictures\": false}}");
    const ToolResult r = Run({"run", job, "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json rep = Report(Dir() / "o");
    EXPECT_EQ(rep["sockets"]["1"]["blocks"]["image"], 5);
    const std::string dump = ReadAll(Dir() / "o" / "skt1.dump");
    ASSERT_EQ(dump.size(), 1024 * kBlockBytes);
    EXPECT_EQ(PageStart(dump, 3, 63), PatternLine(3, 63));
    EXPECT_EQ(PageStart(dump, 10, 0), PatternLine(10, 0));
    for (std::size_t b : {4u, 9u, 11u}) EXPECT_EQ(PageStart(dump, b, 0), std::string(24, '\xFF')) << b;
}

// 0x07 is a number the scheme table never gives out.
TEST_F(ToolTest, UnknownSchemeStopsBeforeAnyOperation) {
    // The demo job runs with its own scheme, so the refusal comes from the flag alone, and the
    // message names the flag instead of the job file.
    const ToolResult r = Run({"run", Example("demo.json"), "--scheme", "0x07", "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("--scheme: scheme 0x07 (7) is not registered"), std::string::npos) << r.err;
}

// Unlike an unknown field of the job file, an unknown option does not stop the job: it ends with
// status 0 and a warning. The suggestion is drawn from options the module asked for, so the
// operations listed here must be enough to make it read "Verify Level".
TEST_F(ToolTest, MisspeltOptionIsNamedWithTheClosestOptionTheModuleRead) {
    const std::string job = WriteJob(
        "opt.json", "{\"sockets\": [1], \"image\": {\"pattern-blocks\": 2}, \"options\": {\"Verify Levle\": 2}, "
                    "\"operations\": [\"Initialize\", \"PowerUp\", \"PowerDown\"], \"outputs\": {\"dir\": \"o\", "
                    "\"dumps\": false, \"pictures\": false}}");
    const ToolResult r = Run({"run", job, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("warning: option \"Verify Levle\" was never read by the module; did you mean \"Verify "
                         "Level\"?"),
              std::string::npos)
        << r.out;
    const json rep = Report(Dir() / "o");
    // Guards the index in the next line; an empty list would have no element 0.
    ASSERT_EQ(rep["unread-options"].size(), 1u);
    EXPECT_EQ(rep["unread-options"][0]["closest"], "Verify Level");
    EXPECT_FALSE(fs::exists(Dir() / "o" / "skt1.dump"));
}

TEST_F(ToolTest, FailedSocketGivesStatusOneAndTheFailureInTheTable) {
    const std::string job = WriteJob(
        "fail.json", "{\"scheme\": 1, \"image\": {\"pattern-blocks\": 4}, \"sockets\": {\"1\": {}, \"2\": "
                     "{\"faults\": {\"program-fail\": [{\"block\": 1}]}}, \"3\": {\"empty\": true}}, \"outputs\": "
                     "{\"dir\": \"o\", \"dumps\": false}}");
    const ToolResult r = Run({"run", job, "-q"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The empty socket's ID reads wrong in the power-up's ID loop already.
    const Cells powerUp = Row(r.out, "PowerUp");
    ASSERT_EQ(powerUp.size(), 5u) << r.out;
    EXPECT_EQ(powerUp[3].rfind("FAIL id-check 0x", 0), 0u) << powerUp[3];
    const Cells program = Row(r.out, "Program");
    ASSERT_EQ(program.size(), 5u) << r.out;
    EXPECT_EQ(program[1], "pass");
    EXPECT_EQ(program[2].rfind("FAIL program 1/0 0x", 0), 0u) << program[2];
    EXPECT_EQ(program[3], "out");
    EXPECT_NE(r.out.find("Program: Skt2: program failure at block 1 page 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Result: 1 of 3 sockets passed (failed: Skt2, Skt3)"), std::string::npos) << r.out;
    const json rep = Report(Dir() / "o");
    EXPECT_EQ(rep["exit-status"], 1);
    EXPECT_TRUE(rep["sockets"]["1"]["passed"].get<bool>());
    EXPECT_FALSE(rep["sockets"]["2"]["passed"].get<bool>());
    // Failed at its block 1: only logical block 0 is on its chip.
    EXPECT_EQ(rep["sockets"]["2"]["logical"]["laid"], 1);
    EXPECT_EQ(rep["sockets"]["2"]["logical"]["absent"], 3);
    EXPECT_EQ(rep["sockets"]["1"]["logical"]["laid"], 4);
    EXPECT_TRUE(rep["sockets"]["3"]["empty"].get<bool>());
    const json& programOp = rep["operations"][5];
    ASSERT_EQ(programOp["name"], "Program");
    ASSERT_EQ(programOp["fail-reports"].size(), 1u);
    EXPECT_EQ(programOp["fail-reports"][0]["sockets"], json({2}));
    EXPECT_EQ(programOp["fail-reports"][0]["block"], 1);
}

TEST_F(ToolTest, RaiseEndsTheJobWithStatusTwoAndOneLine) {
    // The engine refuses this option outside a program job with a raise.
    const std::string job = WriteJob(
        "raise.json", "{\"sockets\": [1], \"options\": {\"Fill00 to Initial BB\": 1}, \"operations\": "
                      "[\"Initialize\", \"PowerUp\", \"Verify\", \"PowerDown\"], \"outputs\": {\"dir\": \"o\", "
                      "\"dumps\": false, \"pictures\": false}}");
    const ToolResult r = Run({"run", job, "-q"});
    // A raise gives 2, where a failed socket gives 1: the job could not be carried out, which says
    // nothing about the chips.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("nandjob: job " + job + ": Initialize raised error 553 at ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("can only be used in Program Job"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Operations after the raise keep their row in the table and their entry in the report, marked
    // as not run.
    EXPECT_EQ(Row(r.out, "PowerUp"), (Cells{"PowerUp", "not run", "not run: the job ended with a raise"}));
    // Bad blocks are found during PowerUp, which was never reached, so the socket has no list to
    // show, not even an empty one.
    EXPECT_NE(r.out.find("Skt1: not scanned"), std::string::npos) << r.out;
    const json rep = Report(Dir() / "o");
    EXPECT_EQ(rep["exit-status"], 2);
    EXPECT_EQ(rep["operations"][0]["code"], 553);
    EXPECT_FALSE(rep["operations"][1]["ran"].get<bool>());
}

// On a terminal the running operation's progress is kept on one line; the
// pseudo-terminal of script(1) stands in for the user's.
TEST_F(ToolTest, ProgressLineOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    const std::string job = WriteJob(
        "p.json", "{\"sockets\": [1], \"image\": {\"pattern-blocks\": 40}, \"selected-blocks\": [[0, 39]]}");
    const std::string cmd = "cd " + Quote(Dir().string()) + " && script -qec " +
                            Quote(Quote(NANDJOB_EXE) + " run p.json -q") + " /dev/null >pty.txt 2>&1 </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string pty = ReadAll(Dir() / "pty.txt");
    EXPECT_NE(pty.find("\r\033[KProgram    block 40 of 40"), std::string::npos) << pty.substr(0, 600);
    EXPECT_NE(pty.find("\r\033[KErase      block 1024 of 1024"), std::string::npos);
    EXPECT_EQ(pty.find("Initialize block"), std::string::npos);
}

// The later runs depend on the chips folder that the first one leaves. With block 2 bad on socket
// 1, logical blocks 0 and 1 stay in place and 2 to 11 go to physical 3 to 12.
TEST_F(ToolTest, ChipsSavedByOneRunAreVerifiedAndReadByTheNext) {
    const std::string prog = WriteJob(
        "prog.json", "{\"scheme\": 1, \"image\": {\"pattern-blocks\": 12}, \"sockets\": {\"1\": {\"bad-blocks\": "
                     "[2]}, \"3\": {\"bad-blocks\": {\"random\": 3, \"seed\": 5}}}}");
    const std::string verify = WriteJob(
        "verify.json", "{\"scheme\": 1, \"image\": {\"pattern-blocks\": 12}, \"sockets\": [1, 3], \"operations\": "
                       "[\"Initialize\", \"PowerUp\", \"IDCheck\", \"Verify\", \"PowerDown\"], \"outputs\": "
                       "{\"dir\": \"v\", \"dumps\": false, \"pictures\": false}}");
    ToolResult r = Run({"run", prog, "--chips", "chips", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(Dir() / "chips" / "skt1.nandchip"));

    // Fresh chips do not hold the image: the verify needs the saved ones.
    r = Run({"run", verify, "-q"});
    EXPECT_EQ(r.status, 1) << r.out;

    r = Run({"run", verify, "--chips", "chips", "-q"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const json rep = Report(Dir() / "v");
    EXPECT_TRUE(rep["sockets"]["1"]["state-loaded"].get<bool>());
    // The verify job names no bad blocks, so this list and the three random ones of socket 3 can
    // only come from the saved chips.
    EXPECT_EQ(rep["sockets"]["1"]["bad-blocks"], json({2}));
    EXPECT_EQ(rep["sockets"]["3"]["bad-blocks"].size(), 3u);
    EXPECT_EQ(rep["sockets"]["1"]["block-map"][2], 3);

    // Laid out 1:1, the same chips no longer verify, and from block 2 on
    // what they hold is not the image's data for the block mapped there.
    r = Run({"run", verify, "--chips", "chips", "--scheme", "0", "--out", "n", "-q"});
    EXPECT_EQ(r.status, 1) << r.out;
    // Blocks 0 and 1 lie before the bad block and match under both layouts, so 2/0 is the first
    // page that can differ.
    EXPECT_NE(r.out.find("FAIL verify 2/0"), std::string::npos) << r.out;
    // Report returns a temporary, so the part for the socket is copied; a reference into it would
    // dangle.
    const json one = Report(Dir() / "n")["sockets"]["1"];
    EXPECT_EQ(one["block-map"][3], 3);
    // Of the 12 programmed blocks, 0 and 1 hold their own image data. The ten in 3 to 12 hold data
    // of the block one below, so they no longer count as image.
    EXPECT_EQ(one["blocks"]["image"], 2);
    EXPECT_EQ(one["blocks"]["generated"], 10);
    ASSERT_FALSE(one["generated-pages"].empty());
    // The list starts at block 3 because bad block 2 was skipped and received no image page.
    EXPECT_EQ(one["generated-pages"][0], json({{"block", 3}, {"page", 0}}));

    const std::string read = WriteJob(
        "read.json", "{\"scheme\": 1, \"sockets\": [1, 3], \"read-socket\": 1, \"operations\": [\"Initialize\", "
                     "\"PowerUp\", \"Read\", \"PowerDown\"], \"outputs\": {\"read-image\": \"read.bin\"}}");
    r = Run({"run", read, "--chips", "chips", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string image = ReadAll(Dir() / "read.bin");
    // The read job has no image to fix the length, so only a lower bound is checked; it also keeps
    // the offsets below in range.
    ASSERT_GE(image.size(), 12 * kBlockBytes);
    // Reading through scheme 1 undoes the shift: what lies in physical block 3 comes back as block
    // 2 of the file.
    EXPECT_EQ(PageStart(image, 2, 0), PatternLine(2, 0));
    EXPECT_EQ(PageStart(image, 11, 63), PatternLine(11, 63));
}

TEST_F(ToolTest, CorruptChipStateIsRefusedWithItsFileName) {
    // An ofstream does not create missing folders, so without this line no file would be written
    // and the tool would find no state to refuse.
    fs::create_directories(Dir() / "chips");
    std::ofstream(Dir() / "chips" / "skt1.nandchip") << "NANDCHIP\x00\x00";
    const std::string job = WriteJob("j.json", "{\"sockets\": [1]}");
    const ToolResult r = Run({"run", job, "--chips", "chips"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("chip state chips/skt1.nandchip: the file ends early"), std::string::npos) << r.err;
}

TEST_F(ToolTest, SchemesAndDeviceListWhatTheModuleHolds) {
    ToolResult r = Run({"schemes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first column counts table positions from 1, so scheme 0 stands in row "1". The number
    // follows in hex and in decimal, then the quoted name and the file it registers under.
    EXPECT_EQ(Row(r.out, "1"), (Cells{"1", "0x00", "0", "\"None\"", "..\\BBMgr_None.cpp"})) << r.out;
    EXPECT_EQ(Row(r.out, "2"), (Cells{"2", "0x01", "1", "\"Skip Bad Blocks\"", "..\\BBMgr_Skip.cpp"}));
    r = Run({"device"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("maker / device ID  0xAD / 0xF1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1024 (image 1024), 64 pages per block"), std::string::npos);
    // Addresses count main and spare bytes together: the last block starts at 1023 * 135168 =
    // 0x083DF000 and ends one byte below 1024 * 135168 = 0x08400000.
    EXPECT_NE(r.out.find("1023  0x083DF000 .. 0x083FFFFF"), std::string::npos);
}

TEST_F(ToolTest, ModuleWithAWrongKeyIsRefusedBeforeAnyOperation) {
    std::ofstream(Dir() / "wrong.key") << "not the signing key\n";
    // The key option stands before the subcommand. The demo job itself is good, so the refusal can
    // only come from the key.
    const ToolResult r = Run({"--key", "wrong.key", "run", Example("demo.json"), "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("refused: signature does not match"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(ToolTest, HelpShowsExamples) {
    const ToolResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("nandjob run examples/demo.json --out out/demo"), std::string::npos) << r.out;
    // With the job file left out, just the message prefix on stderr is checked, not the exit
    // status.
    EXPECT_NE(Run({"run"}).err.find("nandjob: "), std::string::npos);
}

// The block map opens in a real browser: headless Chromium parses the SVG
// (no parser error) and renders it to a picture.
// The estimate per operation names the path each one took; the controller
// with the page state machine programs and verifies faster on the
// programmer than the ports do.
TEST_F(ToolTest, EstimateNamesThePathOfEachOperation) {
    struct Case {
        const char* name;
        const char* controller;  // the job's controller and image source
        const char* blankCheck;
        const char* programVerify;
    };
    const Case cases[] = {
        {"standard", R"("controller": {"version": 8})", "step by step", "step by step"},
        {"accelerated", R"("controller": {"version": "0xF110", "revision": 6})", "state machine", "state machine"},
        {"streaming", R"("controller": {"version": "0xF112", "revision": 5}, "image-source": "mass-storage")",
         "state machine", "streaming"},
    };
    double stepProgram = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = WriteJob(std::string(c.name) + ".json", std::string(R"({"image": {"pattern-blocks": 4}, )") +
                                                                          c.controller + R"(, "outputs": {"dumps": false}})");
        const fs::path out = Dir() / c.name;
        const ToolResult r = Run({"run", job, "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const json rep = Report(out);
        double sum = 0;
        double program = 0;
        for (const json& op : rep["operations"]) {
            const std::string name = op["name"];
            SCOPED_TRACE(name);
            sum += op["seconds"].get<double>();
            if (name == "BlankCheck")
                EXPECT_EQ(op["path"], c.blankCheck);
            else if (name == "Program" || name == "Verify")
                EXPECT_EQ(op["path"], c.programVerify);
            else
                EXPECT_TRUE(op["path"].is_null());
            if (name == "Program") program = op["seconds"].get<double>();
        }
        // The whole job: the operations, then the module's unload, which
        // puts the controller's defaults back.
        const double whole = rep["estimated-seconds"].get<double>();
        EXPECT_LE(sum, whole);
        EXPECT_LT(whole - sum, 1e-3);
        EXPECT_NE(r.out.find(std::string("[") + c.programVerify + "]"), std::string::npos) << r.out;
        if (stepProgram == 0)
            stepProgram = program;
        else
            EXPECT_LT(program * 1.3, stepProgram);
    }
}

// The block map opens in a real browser: headless Chromium parses the SVG
// (no parser error) and renders it to a picture.
TEST_F(ToolTest, BlockMapOpensInChromium) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed (Debian package chromium); see docs/report-format.md";
    const std::string job =
        WriteJob("pic.json", "{\"scheme\": 1, \"image\": {\"pattern-blocks\": 3}, \"sockets\": {\"2\": {\"bad-blocks\": "
                             "[1]}}, \"outputs\": {\"dir\": \"o\", \"dumps\": false}}");
    // The picture is an output of this run, so there is nothing to open unless the job succeeded.
    ASSERT_EQ(Run({"run", job, "-q"}).status, 0);
    const fs::path svg = Dir() / "o" / "skt2-blocks.svg";
    // No network from the browser; its sandbox cannot start as root, so it
    // is turned off only then.
    const std::string chromium = std::string("chromium --headless --disable-gpu --disable-quic --no-first-run "
                                             "--disable-background-networking --disable-component-update "
                                             "--disable-sync ") +
                                 (geteuid() == 0 ? "--no-sandbox " : "") +
                                 "--user-data-dir=" + Quote((Dir() / "profile").string()) + " ";
    const std::string dom = (Dir() / "dom.txt").string();
    // The dumped DOM is the document as the browser parsed it. Chromium puts a parsererror element
    // into it when the XML is malformed and may still exit with 0, so the text has to be searched
    // as well.
    ASSERT_EQ(std::system((chromium + "--dump-dom " + Quote("file://" + svg.string()) + " >" + Quote(dom) +
                           " 2>/dev/null")
                              .c_str()),
              0);
    const std::string text = ReadAll(dom);
    EXPECT_NE(text.find("<svg"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find("parsererror"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("block 1: bad (made bad at the factory)"), std::string::npos);
    const fs::path png = Dir() / "map.png";
    ASSERT_EQ(std::system((chromium + "--window-size=640,680 --screenshot=" + Quote(png.string()) + " " +
                           Quote("file://" + svg.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string pic = ReadAll(png);
    // The size check rules out an empty or cut-off picture. The letters are compared from position
    // 1 because a PNG file starts with the byte 0x89 in front of them.
    ASSERT_GT(pic.size(), 1000u);
    EXPECT_EQ(pic.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace tooltest

#endif  // NANDJOB_EXE
