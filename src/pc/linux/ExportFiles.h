// The plain file calls of `hx16 --export`: the file being exported, read
// a record at a time without changing it; the output, written as the
// export is made, through the named file as the shell's > writes it; and
// the progress line on a terminal. Failures come back as a reason text
// (strerror or a sentence), never as an exception.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/ExportStreams.h"

namespace pc::linux_machine {

// The file being exported: any size, opened read-only without blocking,
// and only a regular file (a device, FIFO or socket has no end to read).
class ExportInputFile final : public ExportInput {
public:
    ExportInputFile() = default;
    ExportInputFile(const ExportInputFile&) = delete;
    ExportInputFile& operator=(const ExportInputFile&) = delete;
    ~ExportInputFile() override;

    // False with the reason ("No such file or directory", "Is a directory", ...).
    bool Open(const std::string& path, std::string& reason);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, std::span<uint8_t> bytes, std::string& reason) override;

    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The export's output: standard output for an empty path, else the file
// at the path, created (its mode from the umask) or written through as it
// is (its mode, owner and links kept); a symbolic link is refused, and so
// is the file being exported. Writes go out in blocks as they come.
class ExportOutputFile final : public ExportOutput {
public:
    ExportOutputFile() = default;
    ExportOutputFile(const ExportOutputFile&) = delete;
    ExportOutputFile& operator=(const ExportOutputFile&) = delete;
    ~ExportOutputFile() override;

    // False with the reason. Nothing is changed at the path before the
    // export's first byte is due except that an existing file is emptied.
    bool Open(const std::string& path, const ExportInputFile& input, std::string& reason);
    bool Write(std::string_view text, std::string& reason) override;
    // Writes what is left and closes; false with the reason when any byte
    // did not reach the file.
    bool Close(std::string& reason);
    // After a failure: a file the export created is removed, a file it
    // wrote through is left empty, so no partial export looks like a whole one.
    void Abandon();

private:
    bool Flush(std::string& reason);

    std::string path_;
    int fd_ = -1;
    bool ownFd_ = false, regular_ = false, created_ = false;
    std::string buffer_;
};

// "hx16: exporting HX16.LAP: 512 of 1,100 records (46%)" on standard error,
// once an export has taken more than a second and only when standard error
// is a terminal and the export itself is not written to that screen (to
// standard output on a terminal); redrawn at most ten times a second, and
// cleared for a message and at the end.
class ExportProgress {
public:
    enum class Output : uint8_t { StandardOutput, File };
    ExportProgress(std::string fileName, Output output);
    // For tests: whether the line is shown at all, the clock (nanoseconds)
    // and where the bytes go.
    ExportProgress(std::string fileName, bool terminal, std::function<uint64_t()> nowNanos,
                   std::function<void(std::string_view)> write);

    void Advance(uint64_t done, uint64_t total);
    // Clears the line and writes the message (a whole line).
    void Message(std::string_view line);
    void Finish();

private:
    void Clear();

    std::string fileName_;
    bool terminal_ = false;
    std::function<uint64_t()> now_;
    std::function<void(std::string_view)> write_;
    uint64_t start_ = 0, lastDrawn_ = 0;
    size_t shown_ = 0;  // characters of the line on the terminal
};

}  // namespace pc::linux_machine
