/*
 * Opens a path and judges the open descriptor, then reads it while counting bytes, so that a
 * change in the file's length shows up. The constructor leaves either an open m_fd with an empty
 * m_error, or m_fd at -1 with the reason in m_error; Read and AtEnd answer false on the latter.
 * ReadAll runs the whole sequence: open, Read of Size() bytes, AtEnd. WriteTarget judges a path
 * without opening it.
 */
#include "host/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

std::string Errno(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

std::string RegularFile::KindOf(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
        default: return "not a file";
    }
}

RegularFile::RegularFile(const std::string& path, std::uint64_t maxBytes) {
    // Without O_NONBLOCK opening a FIFO waits for a writer; nothing but a
    // regular file is read from the descriptor.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_error = Errno("cannot be read", errno);
        return;
    }
    struct stat st {};
    // Asks the descriptor, not the path: type and size then belong to the file that will be read,
    // even if the path is replaced meanwhile.
    if (::fstat(m_fd, &st) != 0) {
        m_error = Errno("cannot be read", errno);
    } else if (S_ISDIR(st.st_mode)) {
        m_error = "is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        m_error = "is not a regular file (" + KindOf(static_cast<unsigned>(st.st_mode)) + ")";
    } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        m_error = "is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                  " allowed";
    }
    if (!m_error.empty()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool RegularFile::Read(void* dst, std::size_t n) {
    if (m_fd < 0) return false;
    auto* out = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
        const ssize_t got = ::read(m_fd, out, n);
        // A signal interrupted the call before any byte arrived, so the same request is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            m_error = Errno("cannot be read", errno);
            return false;
        }
        // End of file with bytes still owed: a file of 100 bytes cut to 60 gives "ends at byte
        // 60".
        if (got == 0) {
            m_error = "changed while it was read (it ends at byte " + std::to_string(m_pos) + ")";
            return false;
        }
        // read may deliver less than asked, so the loop goes on behind what has arrived.
        out += got;
        n -= static_cast<std::size_t>(got);
        m_pos += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Consumes the byte it finds without adding it to m_pos, so it belongs after the last Read.
bool RegularFile::AtEnd() {
    if (m_fd < 0) return false;
    std::uint8_t extra;
    ssize_t got;
    do {
        got = ::read(m_fd, &extra, 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = Errno("cannot be read", errno);
        return false;
    }
    if (got > 0) {
        m_error = "changed while it was read (it grew past " + std::to_string(m_size) + " bytes)";
        return false;
    }
    return true;
}

std::string RegularFile::ReadAll(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    out.clear();
    RegularFile f(path, maxBytes);
    if (!f.Error().empty()) return f.Error();
    out.resize(static_cast<std::size_t>(f.Size()));
    // An empty file skips Read but not AtEnd: a file that reports size 0 yet delivers bytes, as
    // many under /proc do, is refused.
    if ((!out.empty() && !f.Read(out.data(), out.size())) || !f.AtEnd()) {
        out.clear();
        return f.Error();
    }
    return "";
}

std::string RegularFile::WriteTarget(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(path.c_str(), &st) != 0) return "";
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    return "is not a regular file (" + KindOf(static_cast<unsigned>(st.st_mode)) + ")";
}

}  // namespace plat
