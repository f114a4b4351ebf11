// nandjob under careless and hostile input: files that are no regular files,
// saved chips that are not as the runner writes them, output targets that
// are in the way. Every refusal is one line naming the file, before any
// operation runs; nothing blocks or reads without end.
#include <gtest/gtest.h>

#ifdef NANDJOB_EXE

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ToolRun.h"

namespace tooltest {
namespace {

// The page a factory bad block is made with: erased but for the mark.
std::string MarkPage() {
    std::string page(kPageBytes, '\xFF');
    page[2048] = '\0';
    return page;
}

std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(ToolTest, FilesThatAreNoRegularFilesAreRefusedWithOneLineNamingThem) {
    fs::create_directories(Dir() / "folder");
    fs::create_directories(Dir() / "chips-dir" / "skt1.nandchip");
    fs::create_directories(Dir() / "chips-fifo");
    fs::create_directories(Dir() / "chips-zero");
    ASSERT_EQ(mkfifo((Dir() / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Dir() / "chips-fifo" / "skt1.nandchip").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Dir() / "chips-zero" / "skt1.nandchip");
    std::ofstream(Dir() / "plain.txt") << "x";
    const std::string job = WriteJob("j.json", "{\"sockets\": [1], \"image\": {\"pattern-blocks\": 2}}");
    const std::string fifoJob = WriteJob("fi.json", "{\"sockets\": [1], \"image\": \"fifo\"}");
    const std::string readJob = WriteJob(
        "r.json", "{\"sockets\": [1], \"operations\": [\"Initialize\", \"PowerUp\", \"Read\"], \"outputs\": "
                  "{\"read-image\": \"folder\"}}");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"run", job, "--image", "folder"}, "--image: folder is a folder"},
        {{"run", fifoJob}, "image: " + (Dir() / "fifo").string() + " is not a regular file (a FIFO)"},
        {{"run", job, "--chips", "chips-dir"}, "chip state chips-dir/skt1.nandchip is a folder"},
        {{"run", job, "--chips", "chips-fifo"}, "chip state chips-fifo/skt1.nandchip is not a regular file (a FIFO)"},
        {{"run", job, "--chips", "chips-zero"},
         "chip state chips-zero/skt1.nandchip is not a regular file (a character device)"},
        {{"run", "folder"}, "job folder: the file is a folder"},
        {{"run", "fifo"}, "job fifo: the file is not a regular file (a FIFO)"},
        {{"--module", "folder", "run", job}, "module folder refused: the file is a folder"},
        {{"--module", "fifo", "run", job}, "module fifo refused: the file is not a regular file (a FIFO)"},
        {{"--key", "/dev/zero", "run", job}, "signing key /dev/zero is not a regular file (a character device)"},
        {{"run", job, "--out", "plain.txt"}, "output folder plain.txt is not a folder (it is a regular file)"},
        {{"run", job, "--chips", "plain.txt"}, "chip state folder plain.txt is not a folder"},
        {{"run", readJob}, "read image " + (Dir() / "folder").string() + " is a folder"},
    };
    for (const Case& c : cases) {
        std::string cmd;
        for (const std::string& a : c.args) cmd += a + " ";
        ToolResult r;
        switch (c.args.size()) {
            case 2: r = Run({c.args[0], c.args[1]}); break;
            case 4: r = Run({c.args[0], c.args[1], c.args[2], c.args[3]}); break;
            default: FAIL() << cmd;
        }
        EXPECT_EQ(r.status, 2) << cmd << r.err;
        EXPECT_TRUE(r.out.empty()) << cmd << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << cmd << "\n" << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << cmd << r.err;
    }
}

TEST_F(ToolTest, EmptyOrOutOfRangeCommandLineValuesAreRefused) {
    const std::string job = WriteJob("j.json", "{\"sockets\": [1], \"operations\": [\"Initialize\"]}");
    const struct {
        const char* flag;
        const char* value;
        const char* says;
    } cases[] = {
        {"--image", "", "--image: is empty"},
        {"--sockets", "", "--sockets: is empty"},
        {"--out", "", "--out: is empty"},
        {"--sockets", "5", "--sockets: socket \"5\" is not 1..4"},
        {"--sockets", "1,0", "--sockets: socket \"0\" is not 1..4"},
        {"--seed", "-1", "--seed: \"-1\" is not a number 0..18446744073709551615"},
    };
    for (const auto& c : cases) {
        const ToolResult r = Run({"run", job, c.flag, c.value});
        EXPECT_EQ(r.status, 2) << c.flag << " " << c.value;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err, std::string("nandjob: ") + c.says + "\n");
    }
    const ToolResult r = Run({"--module", "", "schemes"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nandjob: --module: is empty\n");
}

TEST_F(ToolTest, SavedChipNotAsTheRunnerWritesItLoadsWithAWarningForEach) {
    std::string data(kPageBytes, '\x5A');
    fs::create_directories(Dir() / "chips");
    // Block 9 twice, block 0, and block 9 holding a page of data besides
    // its marks; block 7 holds only its marks.
    std::ofstream(Dir() / "chips" / "skt1.nandchip", std::ios::binary)
        << ChipStateFile({7, 9, 9, 0}, {{7 * 64, MarkPage()}, {7 * 64 + 1, MarkPage()}, {9 * 64 + 5, data}});
    const std::string job = WriteJob(
        "v.json", "{\"sockets\": [1], \"operations\": [\"Initialize\", \"PowerUp\", \"PowerDown\"], \"outputs\": "
                  "{\"dir\": \"o\", \"dumps\": false, \"pictures\": false}}");
    const ToolResult r = Run({"run", job, "--chips", "chips", "-q"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string at = "warning: socket 1: chip state chips/skt1.nandchip: ";
    EXPECT_NE(r.out.find(at + "factory bad blocks listed twice: 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(at + "lists block 0 as factory bad, which a maker guarantees good\n"), std::string::npos);
    EXPECT_NE(r.out.find(at + "factory bad blocks that hold data besides their marks: 9\n"), std::string::npos);
    const json rep = Report(Dir() / "o");
    EXPECT_EQ(rep["sockets"]["1"]["factory-bad-blocks"], json({0, 7, 9}));
    EXPECT_EQ(rep["problems"].size(), 3u) << rep["problems"];
}

}  // namespace
}  // namespace tooltest

#endif  // NANDJOB_EXE
