// The module file and its key come from outside: the loader reads only a
// regular file, of a bounded size, and says what is wrong with any other,
// without blocking on a FIFO or reading a device without end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/ModuleLoader.h"

namespace {

namespace fs = std::filesystem;
using plat::ModuleLoader;
using plat::ModuleLoadError;

const std::string kModule = NANDALG_MODULE_FILE;
const std::string kKey = NANDALG_SIGN_KEY_FILE;

std::string InspectError(const std::string& module, const std::string& key) {
    try {
        ModuleLoader::Inspect(module, key);
    } catch (const ModuleLoadError& e) {
        return e.what();
    }
    return "";
}

TEST(ModuleFileChecks, OnlyARegularFileOfBoundedSizeIsReadAsModuleOrKey) {
    std::string pattern = (fs::temp_directory_path() / "lm-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string folder = (dir / "folder").string();
    const std::string fifo = (dir / "fifo").string();
    const std::string big = (dir / "big.lm").string();
    const std::string longKey = (dir / "long.key").string();
    fs::create_directories(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: its size is all that is read of it.
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, 300u << 20);
    std::ofstream(longKey) << std::string(5000, 'k');

    struct Case {
        std::string module, key, says;
    } cases[] = {
        {folder, kKey, "module " + folder + " refused: the file is a folder"},
        {fifo, kKey, "module " + fifo + " refused: the file is not a regular file (a FIFO)"},
        {"/dev/zero", kKey, "module /dev/zero refused: the file is not a regular file (a character device)"},
        {big, kKey, "module " + big + " refused: the file is 314572800 bytes, more than the 268435456 allowed"},
        {kModule, folder, "signing key " + folder + " is a folder"},
        {kModule, fifo, "signing key " + fifo + " is not a regular file (a FIFO)"},
        {kModule, "/dev/zero", "signing key /dev/zero is not a regular file (a character device)"},
        {kModule, longKey, "signing key " + longKey + " is 5000 bytes, more than the 4096 allowed"},
        {kModule, (dir / "none.key").string(),
         "signing key " + (dir / "none.key").string() + " cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_NE(InspectError(c.module, c.key).find(c.says), std::string::npos) << c.says;
    EXPECT_EQ(InspectError(kModule, kKey), "");
    fs::remove_all(dir);
}

}  // namespace
