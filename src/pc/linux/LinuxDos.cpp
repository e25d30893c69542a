#include "pc/linux/LinuxDos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "pc/BasicMachine.h"

namespace pc::linux_machine {

namespace {

// errno -> DOS extended error (code, class, action, locus).
//   code:   DOS's extended error number
//   class:  1 out of resource, 3 authorization, 7 application error,
//           8 not found, 10 locked, 12 already exists, 13 unknown
//   action: 2 delay then retry, 3 enter correct data, 4 abort with cleanup,
//           7 correct the error, then retry
//   locus:  1 unknown, 2 block device, 5 memory
// ENOENT gives 3 (Path Not Found) instead of 2 when a directory of the path
// is missing; a full disk on a write is not an error but a short write, as
// on DOS. Errors not listed give 31 (General Failure).
struct ErrnoEntry {
    int error;
    DosError dos;
};
constexpr ErrnoEntry kErrnoTable[] = {
    {ENOENT, {2, 8, 3, 2}},                                                          // File Not Found
    {ENOTDIR, {3, 8, 3, 2}},                                                         // Path Not Found
    {ENAMETOOLONG, {3, 8, 3, 2}},  {ELOOP, {3, 8, 3, 2}},   {EMFILE, {4, 1, 4, 1}},  // No Handles Available
    {ENFILE, {4, 1, 4, 1}},        {EACCES, {5, 3, 3, 2}},                           // Access Denied
    {EPERM, {5, 3, 3, 2}},         {EISDIR, {5, 3, 3, 2}},  {EBUSY, {5, 3, 3, 2}},
    {EBADF, {6, 7, 4, 1}},                                   // Invalid Handle
    {ENOMEM, {8, 1, 4, 5}},                                  // Insufficient Memory
    {EWOULDBLOCK, {32, 10, 2, 2}},                           // Sharing Violation: the file is locked by another open
    {ETXTBSY, {32, 10, 2, 2}},     {ENOSPC, {39, 1, 7, 2}},  // Disk Full
    {EDQUOT, {39, 1, 7, 2}},       {EFBIG, {39, 1, 7, 2}},  {EEXIST, {80, 12, 3, 2}},  // File Already Exists
    {EINVAL, {87, 7, 4, 1}},                                                           // Invalid Parameter
};
constexpr DosError kGeneralFailure{31, 13, 4, 1};
constexpr DosError kNoHandles{4, 1, 4, 1};
constexpr DosError kInvalidAccessCode{12, 7, 4, 1};
constexpr DosError kSeekError{25, 1, 4, 1};
constexpr DosError kWriteFault{29, 5, 7, 2};             // a deferred write error reported by close
constexpr DosError kFailedByCriticalError{83, 5, 7, 2};  // the user chose Cancel or Abort

// Device faults -> critical-error code (0..12), raised before the call fails.
//   EROFS 0 Disk Write Protected, ENOMEDIUM 2 Drive Not Ready,
//   EMEDIUMTYPE 7 Unknown Media Type, EIO 11 Read Fault / 10 Write Fault,
//   the rest 12 General Failure.
constexpr uint8_t kCriticalWriteProtected = 0, kCriticalNotReady = 2, kCriticalUnknownMedia = 7;
constexpr uint8_t kCriticalWriteFault = 10, kCriticalReadFault = 11, kCriticalGeneralFailure = 12;
constexpr int kOtherDeviceFaults[] = {ENXIO, ENODEV, ESTALE, EUCLEAN, EREMOTEIO, ETIMEDOUT, ENOTCONN};

constexpr uint8_t kAreaFat = 1, kAreaDirectory = 2, kAreaData = 3;

constexpr uint8_t kAccessMask = 0x07;
constexpr char kProgramFileLink[] = "/proc/self/exe";
constexpr uint8_t kShareMask = 0x70;

std::string Parent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

LinuxDos::LinuxDos(BasicMachine& machine, std::string dataDirectory)
    : machine_(machine), dataDirectory_(std::move(dataDirectory)) {
    fds_.fill(-1);
    locks_.fill(0);
}

LinuxDos::~LinuxDos() {
    for (int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
}

int LinuxDos::OpenHandles() const {
    int n = 0;
    for (int fd : fds_) n += fd >= 0 ? 1 : 0;
    return n;
}

bool LinuxDos::HeldExclusively(int fd) const {
    struct stat probe {};
    if (::fstat(fd, &probe) != 0) return false;
    for (int i = 0; i < kMaxHandles; ++i) {
        struct stat held {};
        if (fds_[i] >= 0 && locks_[i] == LOCK_EX && ::fstat(fds_[i], &held) == 0 && held.st_dev == probe.st_dev &&
            held.st_ino == probe.st_ino) {
            return true;
        }
    }
    return false;
}

int LinuxDos::Descriptor(uint16_t handle) const {
    if (handle < kFirstHandle || handle >= kFirstHandle + kMaxHandles) return -1;
    return fds_[handle - kFirstHandle];
}

DosResult LinuxDos::Fail(const DosError& error) {
    lastError_ = error;
    return DosResult{false, error.code};
}

DosResult LinuxDos::FailErrno(int error, Op op, const char* path) {
    if (error == ENOENT && (op == Op::Directory || (path != nullptr && !IsDirectory(Parent(path))))) {
        return Fail(DosError{3, 8, 3, 2});
    }
    if (error == EINVAL && op == Op::Seek) return Fail(kSeekError);
    if (error == EIO && (op == Op::Close || op == Op::Commit)) return Fail(kWriteFault);
    for (const ErrnoEntry& entry : kErrnoTable) {
        if (entry.error == error) return Fail(entry.dos);
    }
    return Fail(kGeneralFailure);
}

LinuxDos::Fault LinuxDos::DeviceFault(int error, Op op) {
    const bool write = op == Op::OpenWrite || op == Op::Create || op == Op::Write || op == Op::Delete;
    uint8_t code = kCriticalGeneralFailure;
    if (error == EROFS) {
        code = kCriticalWriteProtected;
    } else if (error == ENOMEDIUM) {
        code = kCriticalNotReady;
    } else if (error == EMEDIUMTYPE) {
        code = kCriticalUnknownMedia;
    } else if (error == EIO) {
        code = write ? kCriticalWriteFault : kCriticalReadFault;
    } else {
        bool listed = false;
        for (int fault : kOtherDeviceFaults) listed = listed || fault == error;
        if (!listed) return Fault::None;
    }
    uint8_t area = kAreaData;
    if (op == Op::Open || op == Op::OpenWrite || op == Op::Create || op == Op::Delete || op == Op::Directory) {
        area = kAreaDirectory;
    } else if (op == Op::FreeSpace) {
        area = kAreaFat;
    }
    CriticalErrorInfo info;
    info.errorInfo = static_cast<uint8_t>((write ? 0x01 : 0x00) | (area << 1));
    info.drive = machine_.CurrentDrive();
    info.errorCode = code;
    return machine_.RaiseCriticalError(info) == CriticalAction::Retry ? Fault::Retry : Fault::Failed;
}

DosResult LinuxDos::Open(const char* path, uint8_t access) {
    // Non-blocking, so that a FIFO or a device at the path cannot hold the
    // open; without following a final symbolic link, so that a link planted
    // at a data file's name cannot redirect a write.
    // The program's own file, which the start-up check reads, is named by
    // the kernel's link to the running executable: the one link followed.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (std::strcmp(path, kProgramFileLink) != 0) flags |= O_NOFOLLOW;
    switch (access & kAccessMask) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY; break;
    case 2: flags |= O_RDWR; break;
    default: return Fail(kInvalidAccessCode);
    }
    int lock = 0;
    switch ((access & kShareMask) >> 4) {
    case 0:                         // compatibility mode: exclusive against every other program
    case 1: lock = LOCK_EX; break;  // deny all
    case 2:                         // deny write
    case 3: lock = LOCK_SH; break;  // deny read
    case 4: lock = 0; break;        // deny none
    default: return Fail(kInvalidAccessCode);
    }
    const Op op = (access & kAccessMask) == 0 ? Op::Open : Op::OpenWrite;

    int slot = -1;
    for (int i = 0; i < kMaxHandles && slot < 0; ++i) {
        if (fds_[i] < 0) slot = i;
    }
    if (slot < 0) return Fail(kNoHandles);

    // A locked open can meet a file that the copy holding the lock has
    // deleted meanwhile: the lock then guards a file no longer at the path,
    // and the open is made again on what is there now.
    for (int attempt = 0;; ++attempt) {
        int fd = -1;
        for (;;) {
            fd = ::open(path, flags);
            if (fd >= 0) break;
            const int error = errno;
            if (error == EINTR) continue;
            // O_NOFOLLOW meets a link as ELOOP: refused as a device is.
            if (error == ELOOP) return FailErrno(EACCES, op, path);
            const Fault fault = DeviceFault(error, op);
            if (fault == Fault::Retry) continue;
            if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
            return FailErrno(error, op, path);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // A directory, FIFO, socket or device is not a data file.
            ::close(fd);
            return FailErrno(EACCES, op, path);
        }
        // Reads and writes of a regular file do not block; the descriptor
        // goes back to blocking so that they complete in full.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (lock != 0) {
            int rc;
            do {
                rc = ::flock(fd, lock | LOCK_NB);
            } while (rc != 0 && errno == EINTR);
            // A file system without locks (ENOLCK, EOPNOTSUPP) is used unlocked,
            // as DOS without SHARE ignores the sharing modes.
            if (rc != 0 && errno == EWOULDBLOCK) {
                ::close(fd);
                return FailErrno(EWOULDBLOCK, op, path);
            }
            struct stat atPath {};
            const bool current = ::fstat(fd, &st) == 0 && st.st_nlink > 0 &&
                                 ((flags & O_NOFOLLOW) != 0 ? ::lstat(path, &atPath) : ::stat(path, &atPath)) == 0 &&
                                 atPath.st_dev == st.st_dev && atPath.st_ino == st.st_ino;
            if (!current) {
                ::close(fd);
                if (attempt < kReopenAttempts) continue;
                return FailErrno(EWOULDBLOCK, op, path);
            }
        }
        fds_[slot] = fd;
        locks_[slot] = lock;
        return DosResult{true, static_cast<uint32_t>(kFirstHandle + slot)};
    }
}

int LinuxDos::CreateLocked(const char* path, mode_t mode) {
    const std::string own =
        std::string(path) + ".hx16-new-" + std::to_string(::getpid()) + "-" + std::to_string(++creations_);
    int fd = -1;
    do {
        fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kCreateByName;  // its errors are the name's to report
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    // link() gives the name only where none is: as exclusive as O_EXCL.
    int linked = ::link(own.c_str(), path);
    while (linked != 0 && errno == EINTR) linked = ::link(own.c_str(), path);
    const int error = linked == 0 ? 0 : errno;
    ::unlink(own.c_str());
    if (linked == 0) return fd;
    ::close(fd);
    if (error == EEXIST) return -EEXIST;
    return kCreateByName;
}

DosResult LinuxDos::CreateNew(const char* path, uint16_t attributes) {
    int slot = -1;
    for (int i = 0; i < kMaxHandles && slot < 0; ++i) {
        if (fds_[i] < 0) slot = i;
    }
    if (slot < 0) return Fail(kNoHandles);
    // Attribute bit 0: read-only.
    const mode_t mode = (attributes & 0x01) != 0 ? 0444 : 0666;
    // The new file is the program's alone while it writes the first record:
    // made under a name of its own and locked before it gets its name, so
    // that another copy finding the name finds it held (a journal's first
    // moment must not look like an empty one).
    int fd = CreateLocked(path, mode);
    if (fd == kCreateByName) {
        // No second name here (a file system without links): made by name,
        // and locked a moment later.
        for (;;) {
            fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (fd >= 0) break;
            const int error = errno;
            if (error == EINTR) continue;
            const Fault fault = DeviceFault(error, Op::Create);
            if (fault == Fault::Retry) continue;
            if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
            return FailErrno(error, Op::Create, path);
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
        }
    } else if (fd < 0) {
        return FailErrno(-fd, Op::Create, path);
    }
    // Its name reaches the disk with its first commit; where no entry is
    // free to remember it, at once.
    struct stat st {};
    Created* entry = nullptr;
    for (Created& c : created_) {
        if (entry == nullptr && c.directory.empty()) entry = &c;
    }
    if (::fstat(fd, &st) == 0 && entry != nullptr) {
        *entry = Created{st.st_dev, st.st_ino, Parent(path)};
    } else {
        (void)SyncDirectory(Parent(path));
    }
    fds_[slot] = fd;
    locks_[slot] = LOCK_EX;
    return DosResult{true, static_cast<uint32_t>(kFirstHandle + slot)};
}

DosResult LinuxDos::Read(uint16_t handle, void* buffer, uint16_t count) {
    const int fd = Descriptor(handle);
    if (fd < 0) return FailErrno(EBADF, Op::Read, nullptr);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(fd, bytes + total, count - total);
        if (n > 0) {
            total += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0) break;  // end of file
        const int error = errno;
        if (error == EINTR) continue;
        const Fault fault = DeviceFault(error, Op::Read);
        if (fault == Fault::Retry) continue;
        if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
        return FailErrno(error, Op::Read, nullptr);
    }
    return DosResult{true, total};
}

DosResult LinuxDos::Write(uint16_t handle, const void* buffer, uint16_t count) {
    const int fd = Descriptor(handle);
    if (fd < 0) return FailErrno(EBADF, Op::Write, nullptr);
    if (count == 0) {
        // DOS: a write of no bytes sets the file's length to the position.
        for (;;) {
            const off_t position = ::lseek(fd, 0, SEEK_CUR);
            if (position >= 0 && ::ftruncate(fd, position) == 0) return DosResult{true, 0};
            const int error = errno;
            if (error == EINTR) continue;
            const Fault fault = DeviceFault(error, Op::Write);
            if (fault == Fault::Retry) continue;
            if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
            return FailErrno(error, Op::Write, nullptr);
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd, bytes + total, count - total);
        if (n > 0) {
            total += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        // A full disk (or quota, or file size limit) ends the write short.
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) break;
        const Fault fault = DeviceFault(error, Op::Write);
        if (fault == Fault::Retry) continue;
        if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
        return FailErrno(error, Op::Write, nullptr);
    }
    return DosResult{true, total};
}

DosResult LinuxDos::Seek(uint16_t handle, int32_t offset, SeekOrigin origin) {
    const int fd = Descriptor(handle);
    if (fd < 0) return FailErrno(EBADF, Op::Seek, nullptr);
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current) whence = SEEK_CUR;
    if (origin == SeekOrigin::End) whence = SEEK_END;
    const off_t position = ::lseek(fd, offset, whence);
    if (position < 0) return FailErrno(errno, Op::Seek, nullptr);
    if (position > static_cast<off_t>(UINT32_MAX)) return Fail(kSeekError);
    return DosResult{true, static_cast<uint32_t>(position)};
}

DosResult LinuxDos::Close(uint16_t handle) {
    const int fd = Descriptor(handle);
    if (fd < 0) return FailErrno(EBADF, Op::Close, nullptr);
    fds_[handle - kFirstHandle] = -1;
    locks_[handle - kFirstHandle] = 0;
    // The descriptor is gone whatever close reports (EINTR included), so
    // the call is never repeated.
    if (::close(fd) != 0 && errno != EINTR) return FailErrno(errno, Op::Close, nullptr);
    return DosResult{true, 0};
}

bool LinuxDos::SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    // A file system that cannot sync a directory keeps its entries as it does.
    if (rc != 0 && error == EINVAL) return true;
    errno = error;
    return rc == 0;
}

DosResult LinuxDos::Commit(uint16_t handle) {
    const int fd = Descriptor(handle);
    if (fd < 0) return FailErrno(EBADF, Op::Commit, nullptr);
    // A failed flush is reported, never retried: the kernel may drop the
    // pages it could not write, and a second flush would then succeed for
    // data that is not on the disk. The caller takes its write back.
    for (;;) {
        if (::fdatasync(fd) == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        // A file that cannot be synchronized (not a disk's) is as committed as it can be.
        if (error == EINVAL) break;
        return FailErrno(error, Op::Commit, nullptr);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return DosResult{true, 0};
    for (Created& c : created_) {
        if (c.directory.empty() || c.device != st.st_dev || c.inode != st.st_ino) continue;
        if (!SyncDirectory(c.directory)) return FailErrno(errno, Op::Commit, nullptr);
        c = Created{};
    }
    return DosResult{true, 0};
}

DosResult LinuxDos::Delete(const char* path) {
    // A file another open has locked is in use: DOS refuses to delete it.
    // The one exception is a file this program holds exclusively itself
    // (Prt File deletes the file it has printed before it lets it go, so
    // that no other copy can add a record in between).
    const int probe = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (probe >= 0) {
        const bool locked = !HeldExclusively(probe) && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        if (locked) return FailErrno(EWOULDBLOCK, Op::Delete, path);
    }
    struct stat gone {};
    const bool known = ::lstat(path, &gone) == 0;
    for (;;) {
        if (::unlink(path) == 0) {
            // A name that is gone needs no sync.
            for (Created& c : created_) {
                if (known && c.device == gone.st_dev && c.inode == gone.st_ino) c = Created{};
            }
            return DosResult{true, 0};
        }
        const int error = errno;
        if (error == EINTR) continue;
        const Fault fault = DeviceFault(error, Op::Delete);
        if (fault == Fault::Retry) continue;
        if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
        return FailErrno(error, Op::Delete, path);
    }
}

std::string LinuxDos::PosixDirectory(const char* path) {
    std::string p = path != nullptr ? path : "";
    // A drive prefix ("C:") is dropped; backslashes are separators.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
    }
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
    return p;
}

DosResult LinuxDos::SetDirectory(const char* path) {
    const std::string directory = PosixDirectory(path);
    for (;;) {
        if (::chdir(directory.c_str()) == 0) return DosResult{true, 0};
        const int error = errno;
        if (error == EINTR) continue;
        const Fault fault = DeviceFault(error, Op::Directory);
        if (fault == Fault::Retry) continue;
        if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
        return FailErrno(error, Op::Directory, directory.c_str());
    }
}

DosResult LinuxDos::FreeDiskSpace() {
    const char* directory = dataDirectory_.empty() ? "." : dataDirectory_.c_str();
    for (;;) {
        struct statvfs vfs {};
        if (::statvfs(directory, &vfs) == 0) {
            const unsigned long long bytes =
                static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
            return DosResult{true, bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes)};
        }
        const int error = errno;
        if (error == EINTR) continue;
        const Fault fault = DeviceFault(error, Op::FreeSpace);
        if (fault == Fault::Retry) continue;
        if (fault == Fault::Failed) return Fail(kFailedByCriticalError);
        // The directory is gone: DOS's answer for a drive it cannot use.
        if (error == ENOENT || error == ENOTDIR) return Fail(DosError{15, 8, 3, 2});
        return FailErrno(error, Op::FreeSpace, nullptr);
    }
}

}  // namespace pc::linux_machine
