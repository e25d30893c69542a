// An in-memory DOS file system for the simulated machine, with faults that a
// test can inject at a named call.
//
// Files are kept by their full path exactly as the program spells it. Opens
// follow DOS sharing: a deny-all open excludes every other open of the file
// and a deny-write open excludes opens for writing, so a second open gets
// "Sharing Violation". Writes use the free space: a write larger than what is
// free completes short, as DOS does on a full disk. Two simulated machines
// can share one disk (ShareDiskWith), as two copies of the program share a
// data directory: each keeps its own handles and faults, and the sharing
// rules hold across both. The disk also keeps what a power cut would leave:
// a file's bytes as of its last commit, and no file at all whose creation no
// commit has reached; each commit is logged for tests of its order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace pc {
class BasicMachine;
}

namespace pc::sim {

// The calls a fault can be attached to.
enum class SimCall : uint8_t { Open, CreateNew, Read, Write, Seek, Close, Delete, SetDirectory, FreeDiskSpace, Commit };
constexpr size_t kSimCallKinds = 10;

// One commit that went through: the file, its bytes then, and whether it
// also made the file's creation durable.
struct SimCommit {
    std::string path;
    std::string bytes;
    bool directory = false;
};

// Extended errors the simulated DOS reports.
namespace sim_errors {
constexpr DosError kFileNotFound{2, 8, 3, 2};
constexpr DosError kPathNotFound{3, 8, 3, 2};
constexpr DosError kAccessDenied{5, 3, 3, 2};
constexpr DosError kInvalidHandle{6, 7, 4, 1};
constexpr DosError kInvalidDrive{15, 8, 3, 2};
constexpr DosError kSharingViolation{32, 10, 2, 2};
constexpr DosError kDiskFull{39, 1, 7, 2};
constexpr DosError kFileExists{80, 12, 3, 2};
constexpr DosError kFailedByCriticalError{83, 5, 7, 2};
}  // namespace sim_errors

// Critical-error information words (INT 24h AH) for disk errors.
constexpr uint8_t CriticalDiskInfo(bool write, uint8_t area) {
    return static_cast<uint8_t>((write ? 0x01 : 0x00) | ((area & 0x03) << 1));
}
constexpr uint8_t kAreaDos = 0, kAreaFat = 1, kAreaDirectory = 2, kAreaData = 3;
constexpr uint8_t kCriticalWriteProtected = 0;
constexpr uint8_t kCriticalDriveNotReady = 2;
constexpr uint8_t kCriticalGeneralFailure = 12;

class SimDos : public DosServices {
public:
    explicit SimDos(BasicMachine& machine);
    ~SimDos() override;
    SimDos(const SimDos&) = delete;
    SimDos& operator=(const SimDos&) = delete;

    // ---- Test set-up and read-back ----
    // A file that was on the disk before: durable as it stands.
    void PutFile(const std::string& path, const std::string& bytes) {
        Files()[path].bytes = bytes;
        disk_->durable[path] = bytes;
        disk_->created.erase(path);
    }
    bool Exists(const std::string& path) const { return disk_->files.count(path) != 0; }
    std::string FileBytes(const std::string& path) const;
    void RemoveFile(const std::string& path) {
        Files().erase(path);
        disk_->durable.erase(path);
        disk_->created.erase(path);
    }
    // Every file of another simulated disk (no handles, no faults).
    void CopyFilesFrom(const SimDos& other) {
        Files() = other.disk_->files;
        disk_->durable = other.disk_->durable;
        disk_->created = other.disk_->created;
    }
    // From now on this machine uses the other's disk (its own files are
    // dropped): the files and every open of both are one.
    void ShareDiskWith(SimDos& other);
    void SetFreeSpace(uint32_t bytes) { freeSpace_ = bytes; }
    uint32_t FreeSpace() const { return freeSpace_; }
    int OpenHandles() const { return static_cast<int>(handles_.size()); }
    // The directory the last successful SetDirectory named.
    const std::string& Directory() const { return directory_; }
    // What a power cut now would leave of the file: its bytes as of its
    // last commit; none when its creation was never committed (or it was
    // deleted).
    std::optional<std::string> DurableBytes(const std::string& path) const;
    // The commits this machine made, in order.
    const std::vector<SimCommit>& Commits() const { return commits_; }
    // Attempts of a call so far, each retry counted.
    int Attempts(SimCall call) const { return attempts_[static_cast<size_t>(call)]; }

    // ---- Faults ----
    // The next `times` calls of this kind fail with the extended error.
    void FailNext(SimCall call, DosError error, int times = 1);
    void FailWithMissingFile(SimCall call) { FailNext(call, sim_errors::kFileNotFound); }
    void FailWithAccessDenied(SimCall call) { FailNext(call, sim_errors::kAccessDenied); }
    void FailWithSharingViolation(SimCall call) { FailNext(call, sim_errors::kSharingViolation); }
    // The next write stores only this many bytes and reports them (a short write).
    void ShortWrite(uint16_t bytes) { shortWrites_.push_back(bytes); }
    // No free space left: writes complete with 0 bytes.
    void DiskFull() { freeSpace_ = 0; }
    // The next `times` attempts of this kind meet a device fault: the
    // critical error is raised; Retry makes another attempt, Fail fails the
    // call with extended error 83. Once the attempts are used up the call
    // goes through.
    void CriticalNext(SimCall call, CriticalErrorInfo info, int times = 1);
    // The next write stores this many bytes and then meets the device
    // fault, as a disk failing part way through a write: Retry writes the
    // rest, Fail leaves the bytes already written and fails the call.
    void PartialWriteFault(uint16_t bytes, CriticalErrorInfo info) { partialFaults_.push_back({bytes, info}); }
    // A write-protected disk for the next `times` attempts (code 0).
    void WriteProtected(SimCall call, int times = 1);
    // A general failure (code 12) that clears after `times` attempts.
    void GeneralFailure(SimCall call, int times = 1);
    // A drive that is not ready (code 2).
    void DriveNotReady(SimCall call, int times = 1);
    void ClearFaults();

    // ---- DosServices ----
    [[nodiscard]] DosResult Open(const char* path, uint8_t access) override;
    [[nodiscard]] DosResult CreateNew(const char* path, uint16_t attributes) override;
    [[nodiscard]] DosResult Read(uint16_t handle, void* buffer, uint16_t count) override;
    [[nodiscard]] DosResult Write(uint16_t handle, const void* buffer, uint16_t count) override;
    [[nodiscard]] DosResult Seek(uint16_t handle, int32_t offset, SeekOrigin origin) override;
    [[nodiscard]] DosResult Close(uint16_t handle) override;
    [[nodiscard]] DosResult Commit(uint16_t handle) override;
    [[nodiscard]] DosResult Delete(const char* path) override;
    [[nodiscard]] DosResult SetDirectory(const char* path) override;
    [[nodiscard]] DosResult FreeDiskSpace() override;
    DosError ExtendedError() override { return lastError_; }

protected:
    struct File {
        std::string bytes;
    };
    // One disk and the machines using it.
    struct Disk {
        std::map<std::string, File> files;
        std::vector<const SimDos*> users;
        std::map<std::string, std::string> durable;  // as of each file's last commit
        std::set<std::string> created;               // created, no commit since
    };
    std::map<std::string, File>& Files() { return disk_->files; }
    struct Handle {
        std::string path;
        uint32_t position = 0;
        uint8_t access = 0;
    };
    struct Fault {
        bool critical = false;
        DosError error{};
        CriticalErrorInfo info{};
        int times = 0;
    };
    DosResult Fail(const DosError& error);
    DosResult Fail(uint16_t code, uint8_t errorClass, uint8_t action, uint8_t locus);
    // Runs the faults of one call: true when the call goes ahead, false with
    // result set when a fault failed it.
    bool Enter(SimCall call, DosResult& result);
    bool SharingAllows(const std::string& path, uint8_t access) const;
    bool HeldExclusively(const std::string& path) const;
    Handle* Find(uint16_t handle);
    uint16_t NewHandle(const std::string& path, uint8_t access);

    BasicMachine& machine_;
    std::shared_ptr<Disk> disk_;
    std::map<uint16_t, Handle> handles_;
    uint16_t nextHandle_ = 5;
    uint32_t freeSpace_ = 10'000'000;
    DosError lastError_{};
    std::vector<SimCommit> commits_;
    std::string directory_;
    std::array<std::deque<Fault>, kSimCallKinds> faults_{};
    std::array<int, kSimCallKinds> attempts_{};
    std::deque<uint16_t> shortWrites_;
    struct PartialFault {
        uint16_t bytes = 0;
        CriticalErrorInfo info{};
    };
    std::deque<PartialFault> partialFaults_;
};

}  // namespace pc::sim
