// What nandjob calls passed: only a socket of a job that ran to its end,
// that the module kept, and whose chip holds what the scheme gave. And what
// the report says of every logical block: laid, or why not.
#include <gtest/gtest.h>

#ifdef NANDJOB_EXE

#include <cstdint>
#include <utility>
#include <vector>

#include "ToolRun.h"

namespace tooltest {
namespace {

// A saved chip without bad blocks whose page `row` holds zeros in its main
// area (as an earlier job would have left it).
std::string ChipWithZerosAt(std::uint32_t row) {
    std::string page(kPageBytes, '\xFF');
    std::fill(page.begin(), page.begin() + 2048, '\0');
    return ChipStateFile({}, {{row, page}});
}

const char* const kNoFiles = "\"outputs\": {\"dir\": \"o\", \"dumps\": false, \"pictures\": false}";

TEST_F(ToolTest, JobThatEndsWithARaiseLeavesNoSocketPassed) {
    struct Case {
        const char* name;
        std::string job;
        std::vector<std::pair<std::string, std::string>> verdicts;  // socket, verdict
        std::string err;  // in the one line on stderr
    } cases[] = {
        // The engine refuses the option in Initialize: no chip was touched.
        {"initialize",
         std::string("{\"sockets\": [1, 3], \"options\": {\"Fill00 to Initial BB\": 1}, \"operations\": "
                     "[\"Initialize\", \"PowerUp\", \"Verify\", \"PowerDown\"], ") +
             kNoFiles + "}",
         {{"1", "not run"}, {"3", "not run"}},
         "Initialize raised error 553 at "},
        // Skip_MX31 finds no table block in the image and raises 40 without
        // a text: the runner's line says what the code means.
        // The image carries a bad-block mark: the engine refuses it in the
        // Program, after the power-up and the erase touched the chip.
        {"marked",
         std::string("{\"image\": \"marked.bin\", \"sockets\": [2], \"operations\": [\"Initialize\", "
                     "\"PowerUp\", \"Erase\", \"Program\", \"PowerDown\"], ") +
             kNoFiles + "}",
         {{"2", "unknown"}},
         "Program raised error 553 at stdnand_scan.cpp line "},
        {"notext",
         std::string("{\"scheme\": \"0x86\", \"sockets\": [2], \"operations\": [\"Initialize\", \"PowerUp\", "
                     "\"Read\", \"PowerDown\"], ") +
             kNoFiles + "}",
         {{"2", "not run"}},
         "Initialize raised error 40 at ..\\BBMgr_Skip_MX31.cpp line 80 (no text; 40: a block or page outside the "
         "scheme's range)"},
    };
    std::string marked(64 * kPageBytes, '\xFF');
    marked[2048] = '\0';  // spare byte 0 of page 0: a bad-block mark
    WriteJob("marked.bin", marked);
    for (const Case& c : cases) {
        const std::string job = WriteJob(std::string(c.name) + ".json", c.job);
        const ToolResult r = Run({"run", job, "-q"});
        EXPECT_EQ(r.status, 2) << c.name << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.out.find("Result: the job could not run to its end; no socket passed"), std::string::npos)
            << c.name << r.out;
        const json rep = Report(Dir() / "o");
        for (const auto& v : c.verdicts) {
            EXPECT_FALSE(rep["sockets"][v.first]["passed"].get<bool>()) << c.name << " Skt" << v.first;
            EXPECT_EQ(rep["sockets"][v.first]["verdict"], v.second) << c.name << " Skt" << v.first;
        }
        fs::remove_all(Dir() / "o");
    }
}

// The module passes these sockets; their chips do not hold what the scheme
// gave, and the runner's check of the chips fails them.
TEST_F(ToolTest, ChipCheckFailsSocketsWhoseChipsDoNotHoldWhatTheSchemeGave) {
    struct Case {
        const char* name;
        std::string job;
        std::string chip1, chip2;  // saved chips of sockets 1 and 2 ("": fresh)
        Cells cells;               // the chip check's row
        std::string failure;       // on socket 2
    } cases[] = {
        // Program twice without an erase between.
        {"twice",
         std::string("{\"scheme\": 1, \"image\": {\"pattern-blocks\": 2}, \"selected-blocks\": [[0, 1]], "
                     "\"sockets\": [1, 2], \"operations\": "
                     "[\"Initialize\", \"PowerUp\", \"Erase\", \"Program\", \"Program\", \"PowerDown\"], ") +
             kNoFiles + "}",
         "", "",
         {"chip check", "FAIL twice 0/0", "FAIL twice 0/0", "failed"},
         "128 pages programmed twice without an erase, the first block 0 page 0"},
        // A used chip programmed without an erase and no verify: the image's
        // page of logical block 3 is not what the chip holds.
        {"image page",
         std::string("{\"scheme\": 1, \"image\": {\"pattern-blocks\": 4}, \"sockets\": [1, 2], \"operations\": "
                     "[\"Initialize\", \"PowerUp\", \"Program\", \"PowerDown\"], ") +
             kNoFiles + "}",
         "", ChipWithZerosAt(3 * 64),
         {"chip check", "pass", "FAIL missing 3/0", "failed"},
         "1 page the scheme gave not on the chip as given, the first block 3 page 0 (the image's page of logical "
         "block 3; the chip's page holds other data)"},
        // The file-system style scheme writes its block map over page 0 of
        // block 0.
        {"generated page",
         std::string("{\"scheme\": \"0x0B\", \"image\": {\"pattern-blocks\": 4}, \"sockets\": [1, 2], "
                     "\"operations\": [\"Initialize\", \"PowerUp\", \"Program\", \"PowerDown\"], ") +
             kNoFiles + "}",
         "", ChipWithZerosAt(0),
         {"chip check", "pass", "FAIL missing 0/0", "failed"},
         "(a generated page of logical block 0; the chip's page holds other data)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Dir() / "chips");
        fs::create_directories(Dir() / "chips");
        if (!c.chip1.empty()) std::ofstream(Dir() / "chips" / "skt1.nandchip", std::ios::binary) << c.chip1;
        if (!c.chip2.empty()) std::ofstream(Dir() / "chips" / "skt2.nandchip", std::ios::binary) << c.chip2;
        const std::string job = WriteJob("check.json", c.job);
        const ToolResult r = Run({"run", job, "--chips", "chips", "-q"});
        EXPECT_EQ(r.status, 1) << c.name << r.out << r.err;
        for (const char* op : {"Program", "PowerDown"})
            EXPECT_EQ(Row(r.out, op), (Cells{op, "pass", "pass", "0 (ok)"})) << c.name << r.out;
        EXPECT_EQ(Row(r.out, "chip check"), c.cells) << c.name << r.out;
        EXPECT_NE(r.out.find("chip check: Skt2: "), std::string::npos) << c.name << r.out;
        const json rep = Report(Dir() / "o");
        EXPECT_EQ(rep["exit-status"], 1);
        EXPECT_TRUE(rep["chip-check"]["ran"].get<bool>());
        const json& s2 = rep["sockets"]["2"];
        EXPECT_FALSE(s2["passed"].get<bool>()) << c.name;
        EXPECT_EQ(s2["verdict"], "failed");
        EXPECT_FALSE(s2["failed-by-module"].get<bool>());
        ASSERT_EQ(s2["chip-check-failures"].size(), 1u) << c.name << s2["chip-check-failures"];
        EXPECT_NE(s2["chip-check-failures"][0].get<std::string>().find(c.failure), std::string::npos)
            << c.name << ": " << s2["chip-check-failures"][0];
        fs::remove_all(Dir() / "o");
    }
}

// Mixed style Multiple Partition without partition options leaves every
// block out of its layout: the module passes a job that laid nothing.
TEST_F(ToolTest, ProgramJobThatLaysNoBlockOfTheImageSaysSo) {
    const std::string job = WriteJob(
        "none.json", std::string("{\"scheme\": \"0x9C\", \"image\": {\"pattern-blocks\": 8}, \"sockets\": [1, 4], ") +
                         kNoFiles + "}");
    const ToolResult r = Run({"run", job, "-q"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string line = "Program laid no block of the image on any socket: the scheme programs 1024 logical blocks "
                             "(on Skt1: 8 padding); does it need options of its own?";
    EXPECT_NE(r.out.find("warning: " + line + "\n"), std::string::npos) << r.out;
    const json rep = Report(Dir() / "o");
    EXPECT_NE(std::find(rep["problems"].begin(), rep["problems"].end(), json(line)), rep["problems"].end())
        << rep["problems"];
    EXPECT_EQ(rep["sockets"]["4"]["logical"]["padding"], 8);
    EXPECT_EQ(rep["sockets"]["4"]["logical"]["laid"], 0);
}

// The EFS style lays the boot partition (image blocks 0 to 899) and leaves
// 900 on out of its layout: translated to no block of the chip, which a
// read of the chip reads as erased.
TEST_F(ToolTest, ReportSaysWhatBecameOfEachLogicalBlockAndWhichBlocksAReadFoundOffTheChip) {
    const std::string prog = WriteJob(
        "prog.json", "{\"scheme\": 9, \"image\": {\"pattern-blocks\": 1024}, \"sockets\": {\"1\": {\"bad-blocks\": "
                     "[10]}}, \"outputs\": {\"dir\": \"p\", \"dumps\": false}}");
    ToolResult r = Run({"run", prog, "--chips", "chips", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Skt1: 1 (10); image blocks: 900 laid, 104 padding\n"), std::string::npos) << r.out;
    const json s1 = Report(Dir() / "p")["sockets"]["1"];
    ASSERT_EQ(s1["logical-blocks"].size(), 1004u);
    EXPECT_EQ(s1["logical-blocks"][899], "laid");
    EXPECT_EQ(s1["logical-blocks"][900], "padding");
    EXPECT_EQ(s1["block-map"][899], 900);
    EXPECT_EQ(s1["block-map"][900], -1);
    EXPECT_EQ(s1["logical"]["laid"], 900);
    EXPECT_EQ(s1["logical"]["padding"], 104);
    const std::string svg = ReadAll(Dir() / "p" / "skt1-blocks.svg");
    std::size_t cells = 0;
    for (std::size_t at = svg.find("class=\"lblk "); at != std::string::npos; at = svg.find("class=\"lblk ", at + 1))
        ++cells;
    EXPECT_EQ(cells, 1004u);
    EXPECT_NE(svg.find("<title>logical block 950: padding (left out by the layout)</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>logical block 10: laid (chip block 11)</title>"), std::string::npos);

    const std::string read = WriteJob(
        "read.json", "{\"scheme\": 9, \"sockets\": [1], \"operations\": [\"Initialize\", \"PowerUp\", \"Read\", "
                     "\"PowerDown\"], \"outputs\": {\"dir\": \"r\", \"dumps\": false, \"pictures\": false}}");
    r = Run({"run", read, "--chips", "chips", "-q"});
    EXPECT_NE(r.out.find("logical blocks not on the chip (read as 0xFF): 900-1003\n"), std::string::npos) << r.out;
    const json rep = Report(Dir() / "r");
    std::vector<int> off;
    for (int b = 900; b < 1004; ++b) off.push_back(b);
    EXPECT_EQ(rep["read"]["socket"], 1);
    EXPECT_EQ(rep["read"]["off-chip-blocks"], json(off));
    EXPECT_EQ(rep["read"]["file"], (Dir() / "r" / "read.bin").string());
}

}  // namespace
}  // namespace tooltest

#endif  // NANDJOB_EXE
