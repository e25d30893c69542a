// The checked DOS calls: one wrapper that remembers the function, performs
// it and folds a critical error's Cancel or Abort into its outcome, and the
// file operations built on it, which show the Extended Error Reporting
// System for DOS errors and end the program on Abort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dosio/CriticalError.h"
#include "dosio/ErrorScreen.h"
#include "dosio/ProgramExit.h"
#include "pc/Machine.h"
#include "screen/Input.h"

namespace dosio {

enum class CallOutcome : uint8_t {
    Ok,         // the call succeeded; its results are valid
    Failed,     // DOS reported an error (LastErrorCode)
    Cancelled,  // a critical error happened and the user chose Cancel
    Aborted,    // a critical error happened and the user chose Abort
};

// Function words: AH function in the high byte, AL subfunction in the low.
constexpr uint16_t kFnFreeDiskSpace = 0x3600;
constexpr uint16_t kFnSetDirectory = 0x3B00;
constexpr uint16_t kFnOpen = 0x3D00;  // | access byte
constexpr uint16_t kFnClose = 0x3E00;
constexpr uint16_t kFnRead = 0x3F00;
constexpr uint16_t kFnWrite = 0x4000;
constexpr uint16_t kFnDelete = 0x4100;
constexpr uint16_t kFnMoveFilePointer = 0x4200;  // | origin
constexpr uint16_t kFnCreateNew = 0x5B00;
constexpr uint16_t kFnCommit = 0x6800;

// DOS error codes the callers test.
constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorDiskFull = 39;
constexpr uint16_t kErrorInsufficientSpace = 249;
// CheckDiskSpace passes when this much is free, whatever the record needs.
constexpr uint32_t kAmpleDiskSpace = 65'536;

class DosIo {
public:
    // exit: where Abort goes (FatalExit). The critical-error handler is
    // created here; install it with CriticalErrors().Install().
    DosIo(pc::Machine& machine, screen::Input& input, ExitHandler& exit);
    DosIo(const DosIo&) = delete;
    DosIo& operator=(const DosIo&) = delete;

    // ---- The wrapper ----
    // Records function as the last function, performs call (returning
    // pc::DosResult) and returns Ok or Failed from its result, overridden by
    // Cancelled or Aborted when a critical error during the call ended in
    // Cancel or Abort (the last choice counts); the choice is then cleared.
    template <class Call>
    [[nodiscard]] CallOutcome DosCall(uint16_t function, Call&& call) {
        lastFunction_ = function;
        criticalChoice_ = kChoiceRetry;
        const pc::DosResult result = call();
        return Finish(result);
    }
    uint16_t LastFunction() const { return lastFunction_; }
    // The DOS error code of the last call that came back Failed.
    uint16_t LastErrorCode() const { return lastErrorCode_; }
    // The value the last call returned (handle, count, position, free bytes).
    uint32_t LastValue() const { return lastValue_; }

    // Critical-error choice, written by the critical-error handler.
    static constexpr uint16_t kChoiceRetry = 0;
    static constexpr uint16_t kChoiceCancel = 1;
    static constexpr uint16_t kChoiceAbort = 2;
    void SetCriticalChoice(uint16_t choice) { criticalChoice_ = choice; }

    // ---- Checked operations ----
    // With report on (the default) Aborted runs FatalExit and does not
    // return, Failed shows the EERS for DOS's extended error, Cancelled
    // returns without a screen. With report off the raw outcome comes back
    // and nothing is shown or ended. The outcome of a call that reads,
    // writes, opens or finds something must be looked at; CloseFile,
    // DeleteFile and SetDirectory show their own failure, so a caller that
    // is only cleaning up may leave their outcome.
    [[nodiscard]] CallOutcome OpenFile(const char* path, uint8_t access, uint16_t& handle, bool report = true);
    [[nodiscard]] CallOutcome CreateNewFile(const char* path, uint16_t attributes, uint16_t& handle,
                                            bool report = true);
    [[nodiscard]] CallOutcome ReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytesRead);
    // All count bytes or Failed. A short write is undone (the file is cut
    // back to its length before the write) and reported as "Disk Full"; a
    // write that fails or meets Cancel/Abort is cut back the same way, so a
    // record file never keeps a partial record.
    [[nodiscard]] CallOutcome WriteFile(uint16_t handle, const void* buffer, uint16_t count);
    [[nodiscard]] CallOutcome MoveFilePointer(uint16_t handle, int32_t offset, pc::SeekOrigin origin,
                                              uint32_t& position);
    // Returns once what was written is on the disk (and a new file's name
    // with it): the step before the program may say a thing is saved.
    [[nodiscard]] CallOutcome CommitFile(uint16_t handle);
    CallOutcome CloseFile(uint16_t handle);
    CallOutcome DeleteFile(const char* path);
    CallOutcome SetDirectory(const char* path);
    // Free bytes on the drive that was current at start-up. Cancelled comes
    // back as Failed.
    [[nodiscard]] CallOutcome FreeDiskSpace(uint32_t& freeBytes);
    // Success when at least 65,536 bytes or at least bytesNeeded are free on
    // the start-up drive; otherwise reports code 249 and returns false. A
    // failure of FreeDiskSpace itself is false too (already reported).
    [[nodiscard]] bool CheckDiskSpace(uint32_t bytesNeeded);

    // ---- Reports ----
    // DOS's extended error for the function (none: the last function).
    void ReportDosError(std::optional<uint16_t> function = std::nullopt);
    // An error the program detected itself.
    void ReportError(std::optional<uint16_t> function, uint8_t code, uint8_t errorClass, uint8_t action, uint8_t locus);

    // The abort continuation: closes every file still open through these
    // calls, then FatalExit. Callers that meet Aborted with reporting off
    // end the program through this.
    [[noreturn]] void Abort();

    ExtendedErrorScreen& ErrorScreen() { return errorScreen_; }
    CriticalErrorHandler& CriticalErrors() { return critical_; }
    pc::Machine& Machine() { return machine_; }
    ExitHandler& Exit() { return exit_; }

private:
    CallOutcome Finish(const pc::DosResult& result);
    // Aborted: FatalExit; Failed: the EERS (when report); the outcome otherwise.
    CallOutcome Checked(CallOutcome outcome, uint16_t function, bool report);
    void Show(uint16_t function, const pc::DosError& error);
    // Cuts the file back to length and puts the file pointer at position.
    void UndoWrite(uint16_t handle, uint32_t length, uint32_t position);

    void Track(uint16_t handle);
    void Untrack(uint16_t handle);

    pc::Machine& machine_;
    ExitHandler& exit_;
    uint16_t lastFunction_ = 0;
    uint16_t criticalChoice_ = kChoiceRetry;
    uint16_t lastErrorCode_ = 0;
    uint32_t lastValue_ = 0;
    // Handles opened or created here and not closed yet (0: free slot).
    static constexpr size_t kTrackedHandles = 8;
    std::array<uint16_t, kTrackedHandles> open_{};
    ExtendedErrorScreen errorScreen_;
    CriticalErrorHandler critical_;
};

}  // namespace dosio
