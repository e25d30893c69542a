/*
 * Reads the file being exported, writes the export and shows how far it has got. The input must be
 * opened first, because the output's Open compares its device and inode with the input's to refuse
 * writing over it. Output text gathers in a buffer that is written out in blocks; Close writes
 * what is left, and Abandon removes or empties a file whose export failed. The progress line goes
 * to standard error and is redrawn in place, so other messages pass through Message, which wipes
 * it first.
 */
#include "pc/linux/ExportFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace pc::linux_machine {

namespace {

// Writes every byte, across short writes and signals.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is still that of the failed write; Flush turns it into its reason.
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Output is handed to the kernel in blocks of about this size.
constexpr size_t kOutputBlock = 64 * 1024;

}  // namespace

// ---- The input ----

ExportInputFile::~ExportInputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ExportInputFile::Open(const std::string& path, std::string& reason) {
    // Non-blocking, so that a FIFO at the path cannot hold the export.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file checked is the one that is read.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file (a device, FIFO or socket)";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    size_ = static_cast<uint64_t>(info.st_size);
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

// Reads at a given position without moving the descriptor's own, and succeeds only with the whole
// span filled. If 100 bytes are asked for at 1000 and 60 arrive, the next call asks for 40 at
// 1060.
bool ExportInputFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes, std::string& reason) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        // At least one byte was asked for, so 0 means the end of the file.
        if (n == 0) {
            reason = "the file was cut short while it was being exported";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// ---- The output ----

ExportOutputFile::~ExportOutputFile() {
    if (ownFd_ && fd_ >= 0) ::close(fd_);
}

bool ExportOutputFile::Open(const std::string& path, const ExportInputFile& input, std::string& reason) {
    path_ = path;
    if (path.empty()) {
        fd_ = STDOUT_FILENO;
    } else {
        // A link is refused rather than followed or replaced: the user names
        // the file itself.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            reason = "is a symbolic link; name the file itself";
            return false;
        }
        // The input itself is refused before it is opened for writing (a
        // read-only input would otherwise say only "Permission denied").
        if (::stat(path.c_str(), &link) == 0 && link.st_dev == input.Device() && link.st_ino == input.Inode()) {
            reason = "is the file being exported; write the export elsewhere";
            return false;
        }
        // O_EXCL makes this succeed only if the call itself created the file, which created_
        // records for Abandon. An existing file fails with EEXIST and is opened by the second
        // call.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        created_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            reason = errno == ELOOP ? "is a symbolic link; name the file itself" : std::strerror(errno);
            return false;
        }
        ownFd_ = true;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Repeated on the open descriptor: this also covers standard output redirected to the input,
    // and a path that changed since the check above. It must come before the truncation, which
    // would empty the input.
    if (info.st_dev == input.Device() && info.st_ino == input.Inode()) {
        reason = "is the file being exported; write the export elsewhere";
        return false;
    }
    regular_ = S_ISREG(info.st_mode);
    // Emptied as > empties it: the same file, its mode and links kept.
    // Standard output is left as the shell opened it (>> appends).
    if (ownFd_ && regular_ && info.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool ExportOutputFile::Flush(std::string& reason) {
    if (!WriteAll(fd_, buffer_)) {
        reason = std::strerror(errno);
        return false;
    }
    buffer_.clear();
    return true;
}

bool ExportOutputFile::Write(std::string_view text, std::string& reason) {
    buffer_ += text;
    // Text is never split to fit a block: 10 bytes added to 65,530 make 65,540, and all of them go
    // out in one flush.
    return buffer_.size() < kOutputBlock || Flush(reason);
}

bool ExportOutputFile::Close(std::string& reason) {
    if (!Flush(reason)) return false;
    if (!ownFd_) return true;
    // A full disk can show itself only when the file is closed.
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the number again and Abandon
    // knows to reopen the path.
    fd_ = -1;
    if (::close(fd) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

// Leaves no partial export behind: a file that Open created is deleted, one that was there before
// is kept but emptied. Standard output, devices and FIFOs are left alone.
void ExportOutputFile::Abandon() {
    buffer_.clear();
    if (!ownFd_ || !regular_) return;
    if (created_) {
        ::unlink(path_.c_str());
        return;
    }
    // Closed already when the close itself failed: opened again, never
    // through a link.
    const int fd = fd_ >= 0 ? fd_ : ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    [[maybe_unused]] const int ignored = ::ftruncate(fd, 0);
    // Only a descriptor reopened here is closed; fd_ is left to the destructor.
    if (fd != fd_) ::close(fd);
}

// ---- The progress line ----

namespace {

uint64_t MonotonicNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec);
}

std::string Grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 has six left
        // before the 2 and three before the 5, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

constexpr uint64_t kProgressAfterNanos = 1'000'000'000ULL;
constexpr uint64_t kProgressEveryNanos = 100'000'000ULL;

}  // namespace

ExportProgress::ExportProgress(std::string fileName, Output output)
    : ExportProgress(std::move(fileName),
                     ::isatty(STDERR_FILENO) == 1 && (output == Output::File || ::isatty(STDOUT_FILENO) != 1),
                     MonotonicNanos, [](std::string_view text) { WriteAll(STDERR_FILENO, text); }) {}

ExportProgress::ExportProgress(std::string fileName, bool terminal, std::function<uint64_t()> nowNanos,
                               std::function<void(std::string_view)> write)
    : fileName_(std::move(fileName)), terminal_(terminal), now_(std::move(nowNanos)), write_(std::move(write)) {
    start_ = now_();
}

void ExportProgress::Advance(uint64_t done, uint64_t total) {
    if (!terminal_ || total == 0) return;
    const uint64_t now = now_();
    // With no line on screen lastDrawn_ is not consulted, so the first draw, or one after Clear,
    // waits only for the initial second to pass.
    if (now - start_ <= kProgressAfterNanos || (shown_ > 0 && now - lastDrawn_ < kProgressEveryNanos)) return;
    lastDrawn_ = now;
    const std::string line = "hx16: exporting " + fileName_ + ": " + Grouped(done) + " of " + Grouped(total) +
                             " records (" + std::to_string(done * 100 / total) + "%)";
    // Drawn over the last one; blanks cover a longer line before it.
    std::string text(1, '\r');
    // A 40-character line over one of 50 is preceded by 50 blanks and a return, so no tail of the
    // old line remains.
    if (line.size() < shown_) {
        text.append(shown_, ' ');
        text += '\r';
    }
    text += line;
    shown_ = line.size();
    write_(text);
}

void ExportProgress::Clear() {
    // Nothing is written unless a line is showing, so redirected standard error gets no returns or
    // blanks.
    if (shown_ == 0) return;
    std::string text(1, '\r');
    text.append(shown_, ' ');
    text += '\r';
    write_(text);
    shown_ = 0;
}

void ExportProgress::Message(std::string_view line) {
    Clear();
    // Written whether or not standard error is a terminal; only the progress line depends on that.
    write_(line);
}

void ExportProgress::Finish() { Clear(); }

}  // namespace pc::linux_machine
