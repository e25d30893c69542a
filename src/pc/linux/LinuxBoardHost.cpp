/*
 * Gives the board its view of the machine: data files from one directory, clocks, the boot's id,
 * an HTTP server and a wait for stop signals. File reads go through one helper that opens, checks
 * and reads a single descriptor, and the scan of the directory marks as held the files that
 * /proc/locks lists by device and inode. The constructor blocks the stop signals, and the wait
 * later takes them from the pending set, so an instance must exist before other threads start.
 * Once a signal is taken, the server is stopped and the stop is remembered.
 */
#include "pc/linux/LinuxBoardHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "pc/linux/BootClock.h"

namespace pc::linux_machine {

namespace {

using FileId = std::tuple<unsigned, unsigned, unsigned long>;  // major, minor, inode

// The files some process holds a lock on, from /proc/locks: "1: FLOCK
// ADVISORY WRITE 1234 08:01:5678 0 EOF" (the device in hexadecimal).
std::set<FileId> LockedFiles() {
    std::set<FileId> locked;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word, device;
        // The fields after the number: kind, mode, access, pid, device:inode
        // (a blocked request carries "->" before them).
        std::vector<std::string> fields;
        while (words >> word) fields.push_back(word);
        // Field 0 is the lock's number, so the kind is normally field 1. In the sample above the
        // device is then field 5; a blocked request shifts it to field 6.
        size_t at = 1;
        if (at < fields.size() && fields[at] == "->") ++at;
        if (fields.size() < at + 5) continue;
        device = fields[at + 4];
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // The inode is decimal, unlike the device: 08:01:5678 becomes major 8, minor 1, inode
        // 5678.
        if (std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3) locked.emplace(major, minor, inode);
    }
    return locked;
}

// A regular file of the directory, opened read-only without following a
// final link and without blocking, read whole up to maxBytes.
bool ReadRegular(const std::string& path, size_t maxBytes, std::string& bytes, struct stat& info, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The check is made on the open descriptor, so it holds for the very file read below even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[16384];
    while (bytes.size() < maxBytes) {
        // With maxBytes 20000 the first read asks for 16384 bytes and, if that is filled, the next
        // for 3616. A longer file is cut there and still counts as read.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

LinuxBoardHost::LinuxBoardHost(std::string directory) : directory_(std::move(directory)) {
    // Threads inherit this mask from their creator. In a thread that left these signals unblocked,
    // their default action would end the process before WaitForStop could take them.
    const sigset_t stop = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A viewer that goes away mid-write is the server's business, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
}

bool LinuxBoardHost::ReadableDirectory(const std::string& directory, std::string& problem) {
    // "/data//" is checked and reported as "/data"; a lone "/" stays as it is.
    std::string shown = directory;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    struct stat info {};
    if (::stat(shown.c_str(), &info) != 0) {
        problem = shown + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = shown + ": not a directory";
        return false;
    }
    DIR* listed = ::opendir(shown.c_str());
    // Listing needs read permission, but opening a file inside by name needs search permission
    // too, hence the X_OK test.
    if (listed == nullptr || ::access(shown.c_str(), R_OK | X_OK) != 0) {
        problem = shown + ": " + std::strerror(errno);
        if (listed != nullptr) ::closedir(listed);
        return false;
    }
    ::closedir(listed);
    return true;
}

std::vector<DataFileRead> LinuxBoardHost::ReadDataFiles(const std::function<bool(std::string_view)>& wanted,
                                                        size_t maxBytes) {
    std::vector<DataFileRead> files;
    DIR* listed = ::opendir(directory_.c_str());
    // A directory that can't be opened gives the same empty result as one with no wanted files.
    if (listed == nullptr) return files;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listed)) {
        const std::string_view name = entry->d_name;
        if (name.find('/') == std::string_view::npos && wanted(name)) names.emplace_back(name);
    }
    ::closedir(listed);
    if (names.empty()) return files;
    const std::set<FileId> locked = LockedFiles();
    for (const std::string& name : names) {
        DataFileRead file;
        file.name = name;
        struct stat info {};
        std::string reason;
        // A file that has vanished, is not regular or fails to read is left out, and the reason is
        // dropped.
        if (!ReadRegular(directory_ + name, maxBytes, file.bytes, info, reason)) continue;
        file.held = locked.contains(FileId{major(info.st_dev), minor(info.st_dev), info.st_ino});
        files.push_back(std::move(file));
    }
    return files;
}

std::optional<std::string> LinuxBoardHost::ReadDataFile(std::string_view name, size_t maxBytes, std::string& reason) {
    // The name is appended to the directory, so a slash could lead out of it. ".." passes this
    // test but is refused by ReadRegular as not a regular file.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        reason = "not a data file's name";
        return std::nullopt;
    }
    std::string bytes;
    struct stat info {};
    if (!ReadRegular(directory_ + std::string(name), maxBytes, bytes, info, reason)) return std::nullopt;
    return bytes;
}

int64_t LinuxBoardHost::RawClock() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::string LinuxBoardHost::BootId() { return ReadBootId(); }

int64_t LinuxBoardHost::SleptSinceBoot() { return SleptSinceBootNanos(); }

bool LinuxBoardHost::Listen(const std::string& address, uint16_t port,
                            std::function<HttpResponse(const HttpRequest&)> answer, std::string& problem) {
    return server_.Start(address, port, std::move(answer), problem);
}

bool LinuxBoardHost::WaitForStop(int64_t timeoutNs) {
    // After the first stop signal every later call returns true at once, without waiting.
    if (stopped_) return true;
    const sigset_t stop = StopSignals();
    // 1,500,000,000 ns splits into 1 s and 500,000,000 ns; a timeout of 0 only polls.
    const timespec wait{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
    const int taken = ::sigtimedwait(&stop, nullptr, &wait);
    // A timeout and an interruption by some other handled signal both give -1, so false can come
    // back before the full time has passed.
    if (taken > 0) {
        stopped_ = true;
        server_.Stop();
    }
    return stopped_;
}

}  // namespace pc::linux_machine
