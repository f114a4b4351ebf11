// Reading files that come from outside (a module, a key, a job, an image, a
// saved chip): only a regular file is read. A folder, a FIFO, a device or a
// socket is named as such and never read, so that no path can block the
// reader (a FIFO without a writer) or feed it without end (/dev/zero); the
// file's size is checked against the caller's bound before any byte is read.
//
// Errors are one short phrase for a message that names the file:
// "is a folder", "is not a regular file (a FIFO)", "cannot be read: No
// such file or directory", "is 5000 bytes, more than the 4096
// allowed", "changed while it was read".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class RegularFile {
public:
    // Opens path for reading when it is a regular file of at most maxBytes
    // bytes; Error() tells otherwise.
    RegularFile(const std::string& path, std::uint64_t maxBytes);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Empty while the file is open and every read so far succeeded.
    const std::string& Error() const { return m_error; }
    // The file's size when it was opened.
    std::uint64_t Size() const { return m_size; }
    // Bytes read so far.
    std::uint64_t Position() const { return m_pos; }
    // Reads the next n bytes into dst. False, with Error() set, on a read
    // error or when the file ends before n more bytes (it was cut short
    // while read); dst is then undefined.
    bool Read(void* dst, std::size_t n);
    // True when the file holds no byte beyond Position() (reads one byte
    // ahead; a file grown while read answers false with Error() set).
    bool AtEnd();

    // The whole file into out; the error, or empty when out holds it.
    static std::string ReadAll(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);
    // What stands in the way of creating or replacing path as a regular
    // file: empty when it does not exist or is a regular file, else the
    // phrase ("is a folder", "is not a regular file (a FIFO)").
    static std::string WriteTarget(const std::string& path);
    // "a folder", "a FIFO", "a character device", ... for a file mode.
    static std::string KindOf(unsigned mode);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
    std::string m_error;
};

}  // namespace plat
