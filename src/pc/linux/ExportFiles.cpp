#include "pc/linux/ExportFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::linux_machine {

namespace {

// Writes every byte, across short writes and signals.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason, size_t largest) {
    bytes.clear();
    // Non-blocking, so that a FIFO at the path cannot hold the export.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file (a device, FIFO or socket)";
        return false;
    }
    const auto TooLarge = [&] {
        ::close(fd);
        bytes.clear();
        reason = "larger than any lap or split file (more than " + std::to_string(largest) + " bytes)";
        return false;
    };
    if (static_cast<uint64_t>(info.st_size) > largest) return TooLarge();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // At most one byte past the limit is read: a file that grows meanwhile
    // is refused the same way.
    bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t buffer[65'536];
    for (;;) {
        const size_t room = largest + 1 - bytes.size();
        const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > largest) return TooLarge();
    }
    ::close(fd);
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) != 0) return false;
    if (b.empty() ? ::fstat(STDOUT_FILENO, &second) != 0 : ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool WriteExportText(const std::string& path, std::string_view text, std::string& reason) {
    if (path.empty()) {
        if (!WriteAll(STDOUT_FILENO, text)) {
            reason = std::strerror(errno);
            return false;
        }
        return true;
    }
    // Written as it is (opened, truncated for a file, written, closed):
    // the failure is the call's own.
    auto writeInPlace = [&](int flags) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags);
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        const bool written = WriteAll(fd, text);
        int error = errno;
        const bool closed = ::close(fd) == 0;
        if (!closed && written) error = errno;
        if (!written || !closed) reason = std::strerror(error);
        return written && closed;
    };
    // A device or a pipe (-o /dev/null, a fifo) is written as it is.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return writeInPlace(0);
    // An existing file that cannot be opened for writing says why
    // (Permission denied) before anything is made beside it.
    if (exists) {
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            reason = std::strerror(errno);
            return false;
        }
        ::close(probe);
    }
    // A file is written beside the target under a temporary name and
    // renamed over it once whole, so a failure (a full disk) leaves no
    // partial output and an earlier file of that name as it was.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        // A writable file in a directory that takes no new file (one the
        // user may not write to, /proc) is written in place, as the shell's
        // > would; the error is then that of the write itself. A full disk
        // is reported as it is, and the earlier file kept.
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == ENOENT)) return writeInPlace(O_TRUNC);
        errno = error;
        reason = std::strerror(errno);
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = WriteAll(fd, text);
    int error = errno;
    // A full disk can show itself only when the file is closed.
    const bool closed = ::close(fd) == 0;
    if (!closed && written) error = errno;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written && closed) error = errno;
        ::unlink(temporary.c_str());
        reason = std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace pc::linux_machine
