/*
 * Serves DOS file calls from maps in memory. Each call first passes Enter, which counts the
 * attempt and plays any fault queued for that kind of call; only then are handles, access and
 * sharing checked and the disk touched. Files, their durable copies and the marks of uncommitted
 * creations live in a Disk that several machines may hold, while handles, faults, free space and
 * the last error belong to each machine. Write changes only the live bytes, and Commit copies them
 * to the durable ones. Failures go through Fail, so ExtendedError describes the latest failure,
 * and a later success does not clear it.
 */
#include "pc/sim/SimDos.h"

#include <algorithm>
#include <cstring>

#include "pc/BasicMachine.h"

namespace pc::sim {

namespace {

// An access byte holds the sharing mode in bits 4 to 6 and the access in bits 0 to 2: 0x22 is deny
// write with read and write access.
constexpr uint8_t kShareMask = 0x70;
constexpr uint8_t kShareCompatibility = 0x00, kShareDenyAll = 0x10, kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kAccessRead = 0x00;

// Access 2 passes both this test and Reads; 0 only reads and 1 only writes.
bool Writes(uint8_t access) { return (access & kAccessMask) != kAccessRead; }
bool Reads(uint8_t access) { return (access & kAccessMask) != 0x01; }

// Whether an open with `access` may coexist with an open holding `held`.
bool Compatible(uint8_t held, uint8_t access) {
    // Tells whether the sharing mode in share forbids the access in other. Compatibility mode
    // counts as deny all here, so even two compatibility opens exclude each other.
    const auto excludes = [](uint8_t share, uint8_t other) {
        switch (share & kShareMask) {
        case kShareCompatibility:
        case kShareDenyAll: return true;
        case kShareDenyWrite: return Writes(other);
        case kShareDenyRead: return Reads(other);
        default: return false;  // deny none
        }
    };
    // Each side must tolerate the other, so the order of opening does not matter. Held 0x20 with a
    // new 0x40 passes, as both only read; held 0x42 with a new 0x20 fails, because the new open
    // denies the writing already going on.
    return !excludes(held, access) && !excludes(access, held);
}

}  // namespace

// The disk lists its machines by plain pointer so that SharingAllows can look through their
// handles. The destructor and ShareDiskWith must take the pointer out again, or the list would
// point at a dead or departed machine.
SimDos::SimDos(BasicMachine& machine) : machine_(machine), disk_(std::make_shared<Disk>()) {
    disk_->users.push_back(this);
}

SimDos::~SimDos() { std::erase(disk_->users, this); }

void SimDos::ShareDiskWith(SimDos& other) {
    // Must come before disk_ is replaced: afterwards the old list is out of reach, and the old
    // disk is freed if this was its last holder.
    std::erase(disk_->users, this);
    disk_ = other.disk_;
    disk_->users.push_back(this);
}

std::string SimDos::FileBytes(const std::string& path) const {
    auto it = disk_->files.find(path);
    // A missing file reads as empty here; Exists tells the two apart.
    return it == disk_->files.end() ? std::string() : it->second.bytes;
}

std::optional<std::string> SimDos::DurableBytes(const std::string& path) const {
    // Tested first because CreateNew already puts an empty entry in durable, which must not count
    // until a commit.
    if (disk_->created.count(path) != 0) return std::nullopt;
    auto it = disk_->durable.find(path);
    if (it == disk_->durable.end()) return std::nullopt;
    return it->second;
}

// Faults of one kind of call queue up and play in the order added, plain errors and critical ones
// alike.
void SimDos::FailNext(SimCall call, DosError error, int times) {
    faults_[static_cast<size_t>(call)].push_back(Fault{false, error, {}, times});
}

void SimDos::CriticalNext(SimCall call, CriticalErrorInfo info, int times) {
    faults_[static_cast<size_t>(call)].push_back(Fault{true, {}, info, times});
}

void SimDos::WriteProtected(SimCall call, int times) {
    // The area goes into the information word: a write gives 1 + (3 << 1) = 7, any other call 1 +
    // (2 << 1) = 5.
    const uint8_t area = call == SimCall::Write ? kAreaData : kAreaDirectory;
    CriticalNext(call, CriticalErrorInfo{CriticalDiskInfo(true, area), 2, kCriticalWriteProtected}, times);
}

void SimDos::GeneralFailure(SimCall call, int times) {
    // Only the calls that change the disk set the write bit in the information word.
    const bool write = call == SimCall::Write || call == SimCall::CreateNew || call == SimCall::Delete;
    CriticalNext(call, CriticalErrorInfo{CriticalDiskInfo(write, kAreaData), 2, kCriticalGeneralFailure}, times);
}

void SimDos::DriveNotReady(SimCall call, int times) {
    const bool write = call == SimCall::Write || call == SimCall::CreateNew || call == SimCall::Delete;
    CriticalNext(call, CriticalErrorInfo{CriticalDiskInfo(write, kAreaDirectory), 2, kCriticalDriveNotReady}, times);
}

// Free space and the attempt counts stay as they are, so this does not undo DiskFull.
void SimDos::ClearFaults() {
    for (auto& queue : faults_) queue.clear();
    shortWrites_.clear();
    partialFaults_.clear();
}

DosResult SimDos::Fail(const DosError& error) {
    lastError_ = error;
    return DosResult{false, error.code};
}

DosResult SimDos::Fail(uint16_t code, uint8_t errorClass, uint8_t action, uint8_t locus) {
    return Fail(DosError{code, errorClass, action, locus});
}

// Each round of the loop is one attempt. With a critical fault queued for 2 times and a handler
// that answers Retry, the call goes ahead on the third round and Attempts has grown by 3.
bool SimDos::Enter(SimCall call, DosResult& result) {
    std::deque<Fault>& queue = faults_[static_cast<size_t>(call)];
    for (;;) {
        ++attempts_[static_cast<size_t>(call)];
        if (queue.empty()) return true;
        Fault& fault = queue.front();
        // Copied because pop_front destroys the queued fault that the reference names.
        const Fault now = fault;
        if (--fault.times <= 0) queue.pop_front();
        // A plain error fails the call at once; the critical-error handler is not asked.
        if (!now.critical) {
            result = Fail(now.error);
            return false;
        }
        // The device fault: the handler decides whether DOS tries again.
        if (machine_.RaiseCriticalError(now.info) != CriticalAction::Retry) {
            result = Fail(sim_errors::kFailedByCriticalError);
            return false;
        }
    }
}

bool SimDos::SharingAllows(const std::string& path, uint8_t access) const {
    // This machine's own handles are searched too, so a second open of a file by the same machine
    // can also be refused.
    for (const SimDos* user : disk_->users) {
        for (const auto& [number, handle] : user->handles_) {
            if (handle.path == path && !Compatible(handle.access, access)) return false;
        }
    }
    return true;
}

// Looks at this machine's handles alone. Delete asks this first, since the machine's own deny-all
// handle would otherwise make SharingAllows refuse.
bool SimDos::HeldExclusively(const std::string& path) const {
    for (const auto& [number, handle] : handles_) {
        if (handle.path == path && (handle.access & kShareMask) == kShareDenyAll) return true;
    }
    return false;
}

// The pointer stays good while other handles come and go, since map entries do not move, but not
// once this handle is closed.
SimDos::Handle* SimDos::Find(uint16_t handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

uint16_t SimDos::NewHandle(const std::string& path, uint8_t access) {
    const uint16_t handle = nextHandle_++;
    handles_[handle] = Handle{path, 0, access};
    return handle;
}

DosResult SimDos::Open(const char* path, uint8_t access) {
    DosResult result;
    if (!Enter(SimCall::Open, result)) return result;
    // Existence is tested before sharing, so a missing file reports that it was not found.
    if (Files().count(path) == 0) return Fail(sim_errors::kFileNotFound);
    if (!SharingAllows(path, access)) return Fail(sim_errors::kSharingViolation);
    return DosResult{true, NewHandle(path, access)};
}

DosResult SimDos::CreateNew(const char* path, uint16_t /*attributes*/) {
    DosResult result;
    if (!Enter(SimCall::CreateNew, result)) return result;
    if (Files().count(path) != 0) return Fail(sim_errors::kFileExists);
    Files()[path] = File{};
    disk_->created.insert(path);
    // The empty entry and the created mark go together: the mark hides the entry from DurableBytes
    // until Commit removes it.
    disk_->durable[path] = std::string();
    // Created files are open for reading and writing in compatibility mode.
    return DosResult{true, NewHandle(path, 0x02)};
}

DosResult SimDos::Read(uint16_t handle, void* buffer, uint16_t count) {
    DosResult result;
    if (!Enter(SimCall::Read, result)) return result;
    Handle* h = Find(handle);
    if (h == nullptr) return Fail(sim_errors::kInvalidHandle);
    if (!Reads(h->access)) return Fail(sim_errors::kAccessDenied);
    const std::string& bytes = Files()[h->path].bytes;
    const uint32_t position = h->position;
    // The test keeps the unsigned subtraction from wrapping when a seek went past the end. At
    // position 8 of 10 bytes, a read of 5 gets 2; at or past the end it succeeds with 0.
    const uint32_t available = position < bytes.size() ? static_cast<uint32_t>(bytes.size()) - position : 0;
    const uint32_t n = std::min<uint32_t>(count, available);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    h->position += n;
    return DosResult{true, n};
}

DosResult SimDos::Write(uint16_t handle, const void* buffer, uint16_t count) {
    DosResult result;
    if (!Enter(SimCall::Write, result)) return result;
    Handle* h = Find(handle);
    if (h == nullptr) return Fail(sim_errors::kInvalidHandle);
    if (!Writes(h->access)) return Fail(sim_errors::kAccessDenied);
    std::string& bytes = Files()[h->path].bytes;
    const uint32_t position = h->position;
    // Handled before the partial and short write queues, so a truncation uses up neither.
    if (count == 0) {
        // Truncates (or extends) the file at the position, as DOS does.
        const auto old = static_cast<uint32_t>(bytes.size());
        // Cutting a 300-byte file at position 100 gives 200 bytes back.
        if (position < old) freeSpace_ += old - position;
        bytes.resize(position);
        return DosResult{true, 0};
    }
    // The write is done as two inner writes around the device fault. With 100 bytes asked and a
    // fault after 40, Retry stores the other 60 and reports 100. The fault is taken off the queue
    // first, or the inner write would meet it again. The inner writes pass Enter too, so each adds
    // to the attempts.
    if (!partialFaults_.empty()) {
        const PartialFault fault = partialFaults_.front();
        partialFaults_.pop_front();
        const uint16_t first = std::min(fault.bytes, count);
        const DosResult part = Write(handle, buffer, first);
        // When the first part fails or comes up short, that result stands and the device fault is
        // not raised.
        if (!part.ok || part.value < first) return part;
        if (machine_.RaiseCriticalError(fault.info) != CriticalAction::Retry) {
            // The first part stays in the file and the position stays moved past it, though the
            // call reports failure.
            return Fail(sim_errors::kFailedByCriticalError);
        }
        const DosResult rest =
            Write(handle, static_cast<const uint8_t*>(buffer) + first, static_cast<uint16_t>(count - first));
        if (!rest.ok) return rest;
        return DosResult{true, first + rest.value};
    }
    uint32_t n = count;
    if (!shortWrites_.empty()) {
        n = std::min<uint32_t>(n, shortWrites_.front());
        shortWrites_.pop_front();
    }
    // Only growth of the file takes space.
    const auto size = static_cast<uint32_t>(bytes.size());
    // Bytes inside the file cost nothing, so they can be rewritten on a full disk. At position 90
    // of 100 bytes, with 30 to write and 5 free, 10 overwrite and 5 grow the file: 15 are written.
    const uint32_t overwrite = position < size ? std::min(n, size - position) : 0;
    const uint32_t growth = std::min(n - overwrite, freeSpace_);
    n = overwrite + growth;
    if (bytes.size() < position + n) bytes.resize(position + n);
    std::memcpy(bytes.data() + position, buffer, n);
    freeSpace_ -= growth;
    h->position += n;
    // A short write is still a success; the caller learns of it only by comparing the value with
    // count.
    return DosResult{true, n};
}

DosResult SimDos::Seek(uint16_t handle, int32_t offset, SeekOrigin origin) {
    DosResult result;
    if (!Enter(SimCall::Seek, result)) return result;
    Handle* h = Find(handle);
    if (h == nullptr) return Fail(sim_errors::kInvalidHandle);
    // 64 bits hold any 32-bit position plus a signed offset, so a target before the start shows as
    // negative instead of wrapping.
    const auto size = static_cast<int64_t>(Files()[h->path].bytes.size());
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = h->position;
    if (origin == SeekOrigin::End) base = size;
    const int64_t target = base + offset;
    // The position has not been touched yet, so a refused seek leaves it where it was. A target
    // past the end is accepted and does not change the file.
    if (target < 0) return Fail(25, 1, 4, 1);
    h->position = static_cast<uint32_t>(target);
    return DosResult{true, static_cast<uint32_t>(target)};
}

DosResult SimDos::Close(uint16_t handle) {
    DosResult result;
    if (!Enter(SimCall::Close, result)) {
        // DOS gives the handle up even when the close met an error.
        handles_.erase(handle);
        return result;
    }
    // A second close of the same handle finds nothing to erase and fails. Closing does not commit:
    // the durable bytes stay as they were.
    if (handles_.erase(handle) == 0) return Fail(sim_errors::kInvalidHandle);
    return DosResult{true, 0};
}

DosResult SimDos::Commit(uint16_t handle) {
    DosResult result;
    if (!Enter(SimCall::Commit, result)) return result;
    Handle* h = Find(handle);
    if (h == nullptr) return Fail(sim_errors::kInvalidHandle);
    const std::string& bytes = Files()[h->path].bytes;
    disk_->durable[h->path] = bytes;
    // erase tells whether the creation was still pending, so the first commit after CreateNew logs
    // true and later ones false.
    const bool directory = disk_->created.erase(h->path) != 0;
    // The log keeps its own copy of the bytes, so later writes do not alter what a test reads
    // back.
    commits_.push_back(SimCommit{h->path, bytes, directory});
    return DosResult{true, 0};
}

DosResult SimDos::Delete(const char* path) {
    DosResult result;
    if (!Enter(SimCall::Delete, result)) return result;
    auto it = Files().find(path);
    if (it == Files().end()) return Fail(sim_errors::kFileNotFound);
    // A file this machine holds deny-all is its own to delete (Prt File
    // deletes what it printed before it lets the file go).
    if (!HeldExclusively(path) && !SharingAllows(path, kShareDenyAll | 0x02)) {
        return Fail(sim_errors::kSharingViolation);
    }
    // The size must be taken before the erase, which ends the iterator's use.
    freeSpace_ += static_cast<uint32_t>(it->second.bytes.size());
    Files().erase(it);
    // The durable copy goes at once; a deletion needs no commit to last.
    disk_->durable.erase(path);
    disk_->created.erase(path);
    return DosResult{true, 0};
}

DosResult SimDos::SetDirectory(const char* path) {
    DosResult result;
    if (!Enter(SimCall::SetDirectory, result)) return result;
    // Any path is accepted without a look at the files, and a call failed by Enter keeps the
    // former directory.
    directory_ = path;
    return DosResult{true, 0};
}

DosResult SimDos::FreeDiskSpace() {
    DosResult result;
    if (!Enter(SimCall::FreeDiskSpace, result)) return result;
    // The free byte count itself is the result's value, the same count that Write draws on and
    // Delete adds to.
    return DosResult{true, freeSpace_};
}

}  // namespace pc::sim
