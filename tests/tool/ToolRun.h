// Runs the built nandjob (NANDJOB_EXE) as a user would: a process with arguments, in a
// folder of its own, with its stdout, stderr and exit status kept.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tooltest {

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

    // nandjob with the arguments (each quoted), run in Dir().
    ToolResult Run(std::initializer_list<std::string> args) const {
        ToolResult r;
        std::string cmd = "cd " + Quote(m_dir.string()) + " && " + Quote(NANDJOB_EXE);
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
