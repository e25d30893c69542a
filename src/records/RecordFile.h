// A file of fixed-size records that a timer appends its record to and
// prints in full: File, Prt File and Report over a description of the
// record (its size, its file, its names and its report). The lap file and
// the split file are two such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/Layouts.h"
#include "dosio/DosCalls.h"
#include "print/Printer.h"
#include "screen/Input.h"
#include "screen/Services.h"

namespace records {

// Whether bytes read from the file are a record the program could have
// written (the export's checks); a damaged one is not printed.
using RecordCheck = bool (*)(std::span<const uint8_t> record);

// Fixed: every record is recordSize bytes, so a new one goes at the end of
// the last whole one. Lines: a text file of lines of any length (the note),
// each appended at the end as it stands.
enum class RecordLayout : uint8_t { Fixed, Lines };

struct RecordFileSpec {
    size_t recordSize = 0;
    const char* path = "";        // the file's full path
    const char* fileName = "";    // progress box and error screens during File and Prt File ("HX16.LAP")
    const char* reportName = "";  // progress box during Report ("  LAPS")
    RecordCheck check = nullptr;  // none: every whole record is printed
    RecordLayout layout = RecordLayout::Fixed;
};

// Bytes after the last whole record that File moved out of the way into a
// file of their own beside the record file ("HX16.LAP.P1" to "HX16.LAP.P9").
struct KeptAsideBytes {
    uint32_t bytes = 0;    // 0: none were there
    std::string fileName;  // as the user sees it
};

// How long File waits for a file another copy of the program holds (its
// Prt File) before it gives up, in seconds.
constexpr uint32_t kLockWaitSeconds = 30;

// Decodes one whole record read from the file into the timer's record and
// prints its report; false when the print was stopped or cancelled.
using PrintRecord = std::function<bool(std::span<const uint8_t> record)>;
// Prints the report of the record the timer holds; false as above.
using PrintHeldRecord = std::function<bool()>;

enum class RecordFileOutcome : uint8_t {
    Refused,        // another print or file operation is under way: nothing done
    Done,           // File: appended; Report: printed; Prt File: all printed, file deleted
    Failed,         // a DOS error (already shown); nothing more done
    Stopped,        // printing stopped or cancelled; the file is kept
    PartialRecord,  // Prt File: every whole record printed; a partial one at the end, file kept
    Damaged,        // Prt File: every sound record printed; damaged ones named, file kept
};

struct PrintFileResult {
    RecordFileOutcome outcome = RecordFileOutcome::Refused;
    uint32_t recordsPrinted = 0;
    uint16_t trailingBytes = 0;   // PartialRecord: bytes after the last whole record
    uint32_t recordsDamaged = 0;  // whole records that failed the check (not printed)
    uint32_t firstDamaged = 0;    // the first of them, counted from 1
};

// The mark that a print or file operation is under way, shared by File,
// Prt File and Report (and the other print jobs): while it is held no other
// print job, F6, F7 or F8 starts.
class UnderWayMark {
public:
    explicit UnderWayMark(screen::SharedFlags& flags);
    ~UnderWayMark();
    UnderWayMark(const UnderWayMark&) = delete;
    UnderWayMark& operator=(const UnderWayMark&) = delete;
    // False when another operation held the mark: the caller does nothing.
    bool Taken() const { return taken_; }

private:
    screen::SharedFlags& flags_;
    bool taken_ = false;
    bool f6_ = true, f7_ = true;
};

// The three operations on one record file.
class RecordFile {
public:
    RecordFile(const RecordFileSpec& spec, dosio::DosIo& dos, print::Printer& printer, screen::Input& input,
               const core::Separators& separators)
        : spec_(spec), dos_(dos), printer_(printer), input_(input), separators_(separators) {}

    // File: appends the record (exactly spec.recordSize bytes, else Failed
    // and nothing done) to the file, creating
    // it after the disk-space check when it does not exist, and commits it:
    // Done means the record is on the disk. A failed write or commit
    // leaves the file as it was. A file another copy holds is waited for,
    // with a box that says so, up to kLockWaitSeconds (LockWait::Wait), or
    // not at all (NoWait: nobody is there to see the box).
    // A file that ends in part of a record (cut short outside the program)
    // has those bytes moved into a new file beside it first, committed
    // before they leave the record file, so the new record starts at a
    // record boundary and nothing is lost; a box names that file (Wait), or
    // KeptAside does (NoWait). Where they cannot be kept aside the record
    // is not filed and the file is left as it was.
    enum class LockWait : uint8_t { Wait, NoWait };
    RecordFileOutcome Append(std::span<const uint8_t> record, LockWait wait = LockWait::Wait);
    // What the last Append moved aside.
    const KeptAsideBytes& KeptAside() const { return keptAside_; }
    // Prt File: prints every whole record in file order through print (the
    // buffer, at least spec.recordSize bytes, receives each record as read),
    // then deletes the file. The file is held deny-all from the first read
    // until it is deleted, so that no other copy of the program adds a record
    // in between or prints the same ones. A partial record at the end is not
    // printed; the user is told how many bytes it holds and the file is kept.
    // A whole record that fails spec.check is not printed either: the user
    // is told which, and the file is kept.
    PrintFileResult PrintFile(std::span<uint8_t> buffer, const PrintRecord& print);
    // Report: prints the held record under the progress box.
    RecordFileOutcome Report(const PrintHeldRecord& print);

private:
    bool OpenForAppend(uint16_t& handle, LockWait wait);
    // Opens the file deny-all, waiting for another copy's hold on it to end
    // for up to kLockWaitSeconds; the outcome of the last attempt.
    dosio::CallOutcome OpenWaiting(uint8_t access, uint16_t& handle);
    // Moves the bytes from wholeEnd to the end of the open file into a new
    // file beside it, committed, then cuts the file at wholeEnd.
    bool SetPartialAside(uint16_t handle, uint32_t wholeEnd, uint32_t bytes);
    void TellPartialRecord(uint16_t bytes);
    void TellKeptAside();
    void TellDamagedRecords(uint32_t count, uint32_t first);

    RecordFileSpec spec_;
    dosio::DosIo& dos_;
    print::Printer& printer_;
    screen::Input& input_;
    const core::Separators& separators_;
    KeptAsideBytes keptAside_;
};

}  // namespace records
