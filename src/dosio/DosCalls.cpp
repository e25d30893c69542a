// The DOS call wrapper and the checked file operations.
#include "dosio/DosCalls.h"

#include <algorithm>

namespace dosio {

namespace {

// The program's own report of a short write.
constexpr uint8_t kDiskFullClass = 1, kDiskFullAction = 7, kDiskFullLocus = 2;
constexpr uint8_t kSpaceClass = 1, kSpaceAction = 7, kSpaceLocus = 2;

}  // namespace

DosIo::DosIo(pc::Machine& machine, screen::Input& input, ExitHandler& exit)
    : machine_(machine), exit_(exit), errorScreen_(input), critical_(input, criticalChoice_) {}

// On failure result.value is the DOS error code, so it goes into both lastValue_ and
// lastErrorCode_. The choice is tested after the result and overrides it: a failed call with
// choice 1 comes back Cancelled, and with choice 2 Aborted.
CallOutcome DosIo::Finish(const pc::DosResult& result) {
    lastValue_ = result.value;
    CallOutcome outcome = result.ok ? CallOutcome::Ok : CallOutcome::Failed;
    if (!result.ok) lastErrorCode_ = static_cast<uint16_t>(result.value);
    if (criticalChoice_ == kChoiceCancel) outcome = CallOutcome::Cancelled;
    if (criticalChoice_ == kChoiceAbort) outcome = CallOutcome::Aborted;
    criticalChoice_ = kChoiceRetry;
    return outcome;
}

void DosIo::Track(uint16_t handle) {
    auto slot = std::find(open_.begin(), open_.end(), uint16_t{0});
    if (slot != open_.end()) *slot = handle;
}

void DosIo::Untrack(uint16_t handle) {
    auto slot = std::find(open_.begin(), open_.end(), handle);
    if (slot != open_.end()) *slot = 0;
}

void DosIo::Abort() {
    // Close quietly: the program is ending, and a critical error here would
    // only bring up another screen.
    for (uint16_t& handle : open_) {
        // Closes go straight to DOS: through CloseFile, an Abort chosen here would run Checked and
        // enter this method again.
        if (handle != 0) machine_.Dos().Close(handle);
        handle = 0;
    }
    criticalChoice_ = kChoiceRetry;
    exit_.FatalExit();
    throw ProgramExit{2};  // an exit handler must not return
}

// With report off even Aborted is handed back, and the caller must call Abort itself. Cancelled
// passes through without a screen. The extended error is fetched before another DOS call can
// replace it.
CallOutcome DosIo::Checked(CallOutcome outcome, uint16_t function, bool report) {
    if (!report) return outcome;
    if (outcome == CallOutcome::Aborted) Abort();
    if (outcome == CallOutcome::Failed) Show(function, machine_.Dos().ExtendedError());
    return outcome;
}

void DosIo::Show(uint16_t function, const pc::DosError& error) {
    // The screen takes a one-byte code. A larger one becomes 0 instead of losing its high byte,
    // since 0x0127 would otherwise turn into 39, Disk Full.
    const auto code = static_cast<uint8_t>(error.code > 0xFF ? 0 : error.code);
    errorScreen_.Show(function, code, error.errorClass, error.action, error.locus);
}

void DosIo::ReportDosError(std::optional<uint16_t> function) {
    Show(function.value_or(lastFunction_), machine_.Dos().ExtendedError());
}

void DosIo::ReportError(std::optional<uint16_t> function, uint8_t code, uint8_t errorClass, uint8_t action,
                        uint8_t locus) {
    errorScreen_.Show(function.value_or(lastFunction_), code, errorClass, action, locus);
}

CallOutcome DosIo::OpenFile(const char* path, uint8_t access, uint16_t& handle, bool report) {
    // Access 2 makes the function word 0x3D02. The caller's handle changes only on Ok.
    const auto function = static_cast<uint16_t>(kFnOpen | access);
    const CallOutcome outcome = DosCall(function, [&] { return machine_.Dos().Open(path, access); });
    if (outcome == CallOutcome::Ok) {
        handle = static_cast<uint16_t>(lastValue_);
        Track(handle);
    }
    return Checked(outcome, function, report);
}

// DOS function 5BH fails if the name exists, so an existing file is left as it is.
CallOutcome DosIo::CreateNewFile(const char* path, uint16_t attributes, uint16_t& handle, bool report) {
    const CallOutcome outcome = DosCall(kFnCreateNew, [&] { return machine_.Dos().CreateNew(path, attributes); });
    if (outcome == CallOutcome::Ok) {
        handle = static_cast<uint16_t>(lastValue_);
        Track(handle);
    }
    return Checked(outcome, kFnCreateNew, report);
}

CallOutcome DosIo::ReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytesRead) {
    const CallOutcome outcome = DosCall(kFnRead, [&] { return machine_.Dos().Read(handle, buffer, count); });
    // Fewer bytes than count is still Ok, as at the end of the file, so callers must check
    // bytesRead.
    bytesRead = outcome == CallOutcome::Ok ? static_cast<uint16_t>(lastValue_) : 0;
    return Checked(outcome, kFnRead, true);
}

CallOutcome DosIo::WriteFile(uint16_t handle, const void* buffer, uint16_t count) {
    pc::DosServices& dos = machine_.Dos();
    // Where the write starts and how long the file is before it, so that a
    // write that does not complete can be taken back.
    const pc::DosResult start = dos.Seek(handle, 0, pc::SeekOrigin::Current);
    // A failed first seek is copied into end, so neither is ok; the write then goes ahead, but
    // without an undo.
    const pc::DosResult end = start.ok ? dos.Seek(handle, 0, pc::SeekOrigin::End) : start;
    // Measuring the length moved the pointer to the end, so it must go back before the write.
    if (start.ok && end.ok) dos.Seek(handle, static_cast<int32_t>(start.value), pc::SeekOrigin::Start);

    const CallOutcome outcome = DosCall(kFnWrite, [&] { return dos.Write(handle, buffer, count); });
    if (outcome == CallOutcome::Ok && lastValue_ >= count) return CallOutcome::Ok;

    // Saved before the undo, whose own DOS calls can replace the extended error and
    // lastErrorCode_.
    const pc::DosError error = dos.ExtendedError();
    const uint16_t code = lastErrorCode_;
    bool undoAborted = false;
    if (start.ok && end.ok) {
        // Cut the file back to its old length and put the pointer back.
        const pc::DosResult now = dos.Seek(handle, 0, pc::SeekOrigin::End);
        // Only growth is cut off. With a 1,000-byte file and 300 bytes to append, of which 200
        // were written, the end is now 1,200 and goes back to 1,000.
        if (now.ok && now.value > end.value) {
            const CallOutcome undo = DosCall(kFnWrite, [&] {
                dos.Seek(handle, static_cast<int32_t>(end.value), pc::SeekOrigin::Start);
                // In DOS, writing zero bytes sets the file's length to the pointer's position.
                return dos.Write(handle, nullptr, 0);
            });
            undoAborted = undo == CallOutcome::Aborted;
        }
        dos.Seek(handle, static_cast<int32_t>(start.value), pc::SeekOrigin::Start);
    }

    // An Abort from either the write or the undo waits until here, so the file is cut back before
    // the program ends.
    if (outcome == CallOutcome::Aborted || undoAborted) Abort();
    if (outcome == CallOutcome::Cancelled) return CallOutcome::Cancelled;
    if (outcome == CallOutcome::Failed) {
        lastErrorCode_ = code;
        Show(kFnWrite, error);
        return CallOutcome::Failed;
    }
    // Reached when DOS accepted the call but wrote too little; that is no error to DOS, so code 39
    // is set here for LastErrorCode as well as for the screen.
    lastErrorCode_ = kErrorDiskFull;
    ReportError(kFnWrite, static_cast<uint8_t>(kErrorDiskFull), kDiskFullClass, kDiskFullAction, kDiskFullLocus);
    return CallOutcome::Failed;
}

CallOutcome DosIo::MoveFilePointer(uint16_t handle, int32_t offset, pc::SeekOrigin origin, uint32_t& position) {
    const auto function = static_cast<uint16_t>(kFnMoveFilePointer | static_cast<uint8_t>(origin));
    const CallOutcome outcome = DosCall(function, [&] { return machine_.Dos().Seek(handle, offset, origin); });
    if (outcome == CallOutcome::Ok) position = lastValue_;
    return Checked(outcome, function, true);
}

CallOutcome DosIo::CommitFile(uint16_t handle) {
    const CallOutcome outcome = DosCall(kFnCommit, [&] { return machine_.Dos().Commit(handle); });
    return Checked(outcome, kFnCommit, true);
}

// The handle leaves the table before Checked, which may run Abort, so it is not closed twice.
CallOutcome DosIo::CloseFile(uint16_t handle) {
    const CallOutcome outcome = DosCall(kFnClose, [&] { return machine_.Dos().Close(handle); });
    // A handle is gone after its close, whatever the close reported.
    Untrack(handle);
    return Checked(outcome, kFnClose, true);
}

CallOutcome DosIo::DeleteFile(const char* path) {
    const CallOutcome outcome = DosCall(kFnDelete, [&] { return machine_.Dos().Delete(path); });
    return Checked(outcome, kFnDelete, true);
}

CallOutcome DosIo::SetDirectory(const char* path) {
    const CallOutcome outcome = DosCall(kFnSetDirectory, [&] { return machine_.Dos().SetDirectory(path); });
    return Checked(outcome, kFnSetDirectory, true);
}

CallOutcome DosIo::FreeDiskSpace(uint32_t& freeBytes) {
    const CallOutcome outcome = DosCall(kFnFreeDiskSpace, [&] { return machine_.Dos().FreeDiskSpace(); });
    if (outcome == CallOutcome::Ok) {
        freeBytes = lastValue_;
        return CallOutcome::Ok;
    }
    // Cancelled turns into Failed here without a screen; the user has already answered the
    // critical error box.
    if (outcome == CallOutcome::Cancelled) return CallOutcome::Failed;
    return Checked(outcome, kFnFreeDiskSpace, true);
}

bool DosIo::CheckDiskSpace(uint32_t bytesNeeded) {
    uint32_t freeBytes = 0;
    if (FreeDiskSpace(freeBytes) != CallOutcome::Ok) return false;
    // 70,000 bytes free pass even if 100,000 are needed, but 20,000 free against 30,000 needed do
    // not.
    if (freeBytes >= kAmpleDiskSpace || freeBytes >= bytesNeeded) return true;
    // No function is given, so the screen names the last one, FreeDiskSpace's 0x3600.
    ReportError(std::nullopt, static_cast<uint8_t>(kErrorInsufficientSpace), kSpaceClass, kSpaceAction, kSpaceLocus);
    return false;
}

}  // namespace dosio
