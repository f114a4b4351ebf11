// Runs the built nandjob (NANDJOB_EXE) as a user would: a process with arguments, in a
// folder of its own, with its stdout, stderr and exit status kept.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tooltest {

namespace fs = std::filesystem;
using nlohmann::json;

// The image's and the chip's page and block, spare included.
constexpr std::size_t kPageBytes = 2112;
constexpr std::size_t kBlockBytes = 64 * kPageBytes;

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The cells of the output line that starts with first (cells are parted by
// two or more blanks, as the tool's tables are); empty when there is none.
inline std::vector<std::string> Row(const std::string& out, const std::string& first) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::size_t at = line.find_first_not_of(' ');
        while (at != std::string::npos) {
            std::size_t end = line.find("  ", at);
            cells.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        if (!cells.empty() && cells[0] == first) return cells;
    }
    return {};
}

using Cells = std::vector<std::string>;

// A saved chip (skt<N>.nandchip) laid out as tools/ChipState.h describes it:
// its factory bad blocks and its pages (row, 2,112 bytes).
inline std::string ChipStateFile(const std::vector<std::uint32_t>& bad,
                                 const std::vector<std::pair<std::uint32_t, std::string>>& pages) {
    std::string s = "NANDCHIP";
    const auto put = [&s](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    };
    for (std::uint32_t v : {1u, 1024u, 64u, 2112u}) put(v);
    put(static_cast<std::uint32_t>(bad.size()));
    for (std::uint32_t b : bad) put(b);
    put(static_cast<std::uint32_t>(pages.size()));
    for (const auto& p : pages) {
        put(p.first);
        s += p.second;
    }
    return s;
}

// A scratch folder per test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "nandjob-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    const std::filesystem::path& Dir() const { return m_dir; }

    std::string WriteJob(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = m_dir / name;
        std::ofstream(p) << text;
        return p.string();
    }

    static std::string Example(const std::string& name) { return std::string(NANDJOB_EXAMPLES) + "/" + name; }

    // nandjob with the arguments (each quoted), run in Dir(). A run that
    // hangs (a file that blocks its reader) is ended after two minutes and
    // gives status 124.
    ToolResult Run(std::initializer_list<std::string> args) const {
        ToolResult r;
        std::string cmd = "cd " + Quote(m_dir.string()) + " && timeout 120 " + Quote(NANDJOB_EXE);
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote((m_dir / "stdout.txt").string()) + " 2>" + Quote((m_dir / "stderr.txt").string()) +
               " </dev/null";
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadAll(m_dir / "stdout.txt");
        r.err = ReadAll(m_dir / "stderr.txt");
        return r;
    }

    nlohmann::json Report(const std::filesystem::path& outDir) const {
        return nlohmann::json::parse(ReadAll(outDir / "report.json"));
    }

private:
    std::filesystem::path m_dir;
};

}  // namespace tooltest
