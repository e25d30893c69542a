// DOS file services on POSIX.
//
// Handles are the machine's own small numbers (from 5, as DOS hands them
// out), each naming one open file descriptor, so a stray handle can never
// close the terminal. Sharing modes become advisory flock locks: deny-all
// (and compatibility mode) takes an exclusive lock, deny-write and deny-read
// a shared one, each without waiting, so a second copy of the program meets
// "Sharing Violation" instead of a file being written by two. errno becomes
// DOS's extended error through the table in LinuxDos.cpp. Only regular
// files are opened: the open never blocks and never follows a final
// symbolic link, and a link, FIFO, directory or device at the path is
// refused as "Access Denied", as DOS refuses to open a device as a data
// file. Creation is exclusive (a link at the name is "File Already
// Exists"). Device faults (EIO, EROFS, no medium, ...) raise the critical
// error first, and Retry repeats the system call. Commit is fdatasync, and
// for a file this program created since its last commit, an fsync of its
// directory as well, so that the name survives a power cut with the data; a
// flush that fails is reported as Write Fault (or Disk Full), not retried.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

#include "pc/Machine.h"

namespace pc {
class BasicMachine;
}

namespace pc::linux_machine {

class LinuxDos : public DosServices {
public:
    // dataDirectory: the directory whose file system FreeDiskSpace measures.
    LinuxDos(BasicMachine& machine, std::string dataDirectory);
    ~LinuxDos() override;
    LinuxDos(const LinuxDos&) = delete;
    LinuxDos& operator=(const LinuxDos&) = delete;

    [[nodiscard]] DosResult Open(const char* path, uint8_t access) override;
    [[nodiscard]] DosResult CreateNew(const char* path, uint16_t attributes) override;
    [[nodiscard]] DosResult Read(uint16_t handle, void* buffer, uint16_t count) override;
    [[nodiscard]] DosResult Write(uint16_t handle, const void* buffer, uint16_t count) override;
    [[nodiscard]] DosResult Seek(uint16_t handle, int32_t offset, SeekOrigin origin) override;
    [[nodiscard]] DosResult Close(uint16_t handle) override;
    [[nodiscard]] DosResult Commit(uint16_t handle) override;
    [[nodiscard]] DosResult Delete(const char* path) override;
    // Takes the directory as the program keeps it: with or without a drive
    // prefix ("C:\"), backslashes or slashes, with or without the leading
    // separator; it always names an absolute path.
    [[nodiscard]] DosResult SetDirectory(const char* path) override;
    [[nodiscard]] DosResult FreeDiskSpace() override;
    DosError ExtendedError() override { return lastError_; }

    // The POSIX path SetDirectory changes to for a program path.
    static std::string PosixDirectory(const char* path);
    // Open handles (for tests).
    int OpenHandles() const;

    static constexpr uint16_t kFirstHandle = 5;
    static constexpr int kMaxHandles = 15;  // DOS's FILES=20 less the five standard handles

private:
    // What a call was doing, for the errno table and the critical error.
    enum class Op : uint8_t { Open, OpenWrite, Create, Read, Write, Seek, Close, Commit, Delete, Directory, FreeSpace };
    DosResult Fail(const DosError& error);
    DosResult FailErrno(int error, Op op, const char* path);
    // None: not a device fault. Otherwise the critical error has been raised:
    // Retry repeats the system call, Failed fails it with error 83.
    enum class Fault : uint8_t { None, Retry, Failed };
    Fault DeviceFault(int error, Op op);
    int Descriptor(uint16_t handle) const;  // -1 when the handle is not open
    // Whether one of this program's handles holds the file fd is open on
    // with an exclusive lock.
    bool HeldExclusively(int fd) const;
    static constexpr int kReopenAttempts = 8;
    // Flushes the directory's entries: false with errno set.
    static bool SyncDirectory(const std::string& directory);

    // A file created here whose directory entry no commit has synced yet,
    // known by its inode, so that a close and a reopen in between (the run
    // journal does that) do not lose it.
    struct Created {
        dev_t device = 0;
        ino_t inode = 0;
        std::string directory;  // empty: a free entry
    };
    static constexpr int kCreatedKept = 8;

    BasicMachine& machine_;
    std::string dataDirectory_;
    // Creates path exclusively through a name of its own, locked before
    // the name appears: the descriptor, -errno (the name exists), or
    // kCreateByName where that cannot be done here.
    int CreateLocked(const char* path, mode_t mode);
    static constexpr int kCreateByName = -100'000;
    uint64_t creations_ = 0;
    std::array<int, kMaxHandles> fds_{};    // -1: free
    std::array<int, kMaxHandles> locks_{};  // the flock held on each (0: none)
    std::array<Created, kCreatedKept> created_{};
    DosError lastError_{};
};

}  // namespace pc::linux_machine
