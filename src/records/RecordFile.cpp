#include "records/RecordFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dosio/CurrentFile.h"
#include "pc/Keys.h"
#include "screen/ScopedChange.h"
#include "screen/Dialogs.h"

namespace records {

namespace {

using dosio::CallOutcome;

constexpr uint8_t kMessageBarAttr = 0x1E;
constexpr char kContinueBar[] =
    "  C\xFF\x1F"
    "ontinue  ";
constexpr uint8_t kMessageBarRow = 8, kMessageBarColumn = 12;
constexpr uint8_t kMessageTitleRow = 2, kMessageTextRow = 4, kMessageColumn = 2;
// Read-only, deny-all: Prt File's hold on the file it prints.
constexpr uint8_t kAccessReadDenyAll = 0x90;
constexpr uint16_t kErrorSharingViolation = 32;
constexpr uint16_t kErrorFileExists = 80;
// The files that can take the bytes after the last whole record: ".P1" to ".P9".
constexpr int kAsideFiles = 9;
constexpr size_t kAsidePath = 4'096;
// The dialog box with its shadow, each row rounded up to an even width.
constexpr size_t kWaitBoxCells =
    (screen::kDialogRight - screen::kDialogLeft + 4) * (screen::kDialogBottom - screen::kDialogTop + 2);

void ShowKeptBox(screen::Input& input, const char* fileName, std::span<const char* const> text,
                 const char* titleEnd = "Not Deleted") {
    const screen::WindowRecord box =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame);
    char title[32];
    std::snprintf(title, sizeof title, "%s %s", fileName, titleEnd);
    std::array<screen::BoxLine, 5> lines{};
    lines[0] = {title, kMessageTitleRow, static_cast<uint8_t>((34 - std::strlen(title)) / 2 + 1),
                screen::kDialogTitleAttr};
    size_t count = 1;
    for (const char* line : text) {
        if (count == lines.size()) break;
        lines[count] = {line, static_cast<uint8_t>(kMessageTextRow + count - 1), kMessageColumn};
        ++count;
    }
    const screen::CommandBar bar{.label = kContinueBar,
                                 .row = kMessageBarRow,
                                 .column = kMessageBarColumn,
                                 .colourAttr = kMessageBarAttr,
                                 .hotScan = pc::scan::kScanC};
    screen::ShowMessageBox(input, box, std::span(lines.data(), count), bar);
}

// A count without its leading blanks.
std::string CountText(uint32_t n, const core::Separators& separators) {
    const core::TextField count = core::FormatCount10(n, separators);
    const char* digits = count.c_str();
    while (*digits == ' ') ++digits;
    return digits;
}

}  // namespace

// ---- The under-way mark ----

UnderWayMark::UnderWayMark(screen::SharedFlags& flags) : flags_(flags) {
    if (!flags_.notPrinting.load() || !flags_.f6Permission) return;
    taken_ = true;
    f6_ = flags_.f6Permission;
    f7_ = flags_.f7Permission;
    flags_.f6Permission = false;
    flags_.f7Permission = false;
    flags_.notPrinting.store(false);
}

UnderWayMark::~UnderWayMark() {
    if (!taken_) return;
    flags_.f6Permission = f6_;
    flags_.f7Permission = f7_;
    flags_.notPrinting.store(true);
}

// ---- File ----

CallOutcome RecordFile::OpenWaiting(uint8_t access, uint16_t& handle) {
    CallOutcome outcome = dos_.OpenFile(spec_.path, access, handle, false);
    if (outcome != CallOutcome::Failed || dos_.LastErrorCode() != kErrorSharingViolation) return outcome;
    // Another copy holds the file (its Prt File): wait for it, and say why.
    pc::Machine& machine = dos_.Machine();
    const int64_t start = machine.RawClock();
    screen::Screen& screen = input_.GetScreen();
    std::array<pc::Cell, kWaitBoxCells> save{};
    const screen::WindowRecord box =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame, save.data());
    screen.OpenWindow(box, true, 0x00);
    screen.PutString(spec_.fileName, &box, 2, static_cast<uint8_t>((34 - std::strlen(spec_.fileName)) / 2 + 1),
                     screen::kDialogTitleAttr, screen::kDialogMono);
    screen.PutString("is in use by another copy of", &box, 4, 2, screen::kDialogAttr, screen::kDialogMono);
    screen.PutString("the program. Waiting for it", &box, 5, 2, screen::kDialogAttr, screen::kDialogMono);
    char limit[40];
    std::snprintf(limit, sizeof limit, "for up to %u seconds.", static_cast<unsigned>(kLockWaitSeconds));
    screen.PutString(limit, &box, 6, 2, screen::kDialogAttr, screen::kDialogMono);
    struct RestoreOnUnwind {
        screen::Screen& screen;
        const screen::WindowRecord& box;
        ~RestoreOnUnwind() { screen.RestoreArea(box, true); }
    } restore{screen, box};
    // A try every quarter of a second is soon enough and costs nothing.
    constexpr int64_t kTryEvery = 250'000'000;
    const int64_t giveUp = start + static_cast<int64_t>(kLockWaitSeconds) * 1'000'000'000;
    int64_t lastTry = start;
    while (machine.RawClock() < giveUp) {
        machine.IdleUntil(std::min(lastTry + kTryEvery, giveUp));
        if (machine.RawClock() - lastTry < kTryEvery) continue;
        lastTry = machine.RawClock();
        outcome = dos_.OpenFile(spec_.path, access, handle, false);
        if (outcome != CallOutcome::Failed || dos_.LastErrorCode() != kErrorSharingViolation) return outcome;
    }
    return outcome;
}

bool RecordFile::OpenForAppend(uint16_t& handle, LockWait wait) {
    const CallOutcome opened = wait == LockWait::Wait
                                   ? OpenWaiting(pc::kAccessReadWriteDenyAll, handle)
                                   : dos_.OpenFile(spec_.path, pc::kAccessReadWriteDenyAll, handle, false);
    switch (opened) {
    case CallOutcome::Ok: return true;
    case CallOutcome::Aborted: dos_.Abort();
    case CallOutcome::Cancelled: return false;
    case CallOutcome::Failed: break;
    }
    if (dos_.LastErrorCode() != dosio::kErrorFileNotFound) {
        // The file is there but cannot be opened (shared, denied): say so
        // rather than try to create it over.
        dos_.ReportDosError();
        return false;
    }
    if (!dos_.CheckDiskSpace(static_cast<uint32_t>(spec_.recordSize))) return false;
    return dos_.CreateNewFile(spec_.path, 0, handle) == CallOutcome::Ok;
}

bool RecordFile::SetPartialAside(uint16_t handle, uint32_t wholeEnd, uint32_t bytes) {
    std::vector<uint8_t> tail(bytes);
    uint32_t position = 0;
    uint16_t got = 0;
    if (dos_.MoveFilePointer(handle, static_cast<int32_t>(wholeEnd), pc::SeekOrigin::Start, position) !=
            CallOutcome::Ok ||
        dos_.ReadFile(handle, tail.data(), static_cast<uint16_t>(bytes), got) != CallOutcome::Ok || got != bytes) {
        return false;
    }
    for (int n = 1; n <= kAsideFiles; ++n) {
        char path[kAsidePath];
        char name[sizeof screen::SharedFlags{}.currentFileName];
        std::snprintf(path, sizeof path, "%s.P%d", spec_.path, n);
        std::snprintf(name, sizeof name, "%s.P%d", spec_.fileName, n);
        const dosio::CurrentFileScope scope(input_.Flags(), name);
        uint16_t aside = 0;
        const CallOutcome created = dos_.CreateNewFile(path, 0, aside, false);
        if (created == CallOutcome::Aborted) dos_.Abort();
        if (created == CallOutcome::Cancelled) return false;
        if (created == CallOutcome::Failed) {
            if (dos_.LastErrorCode() == kErrorFileExists) continue;
            dos_.ReportDosError();
            return false;
        }
        auto closeOnUnwind = screen::ScopedChange([&raw = dos_.Machine().Dos(), aside] { raw.Close(aside); });
        // On the disk before they leave the record file.
        bool kept = dos_.WriteFile(aside, tail.data(), static_cast<uint16_t>(bytes)) == CallOutcome::Ok &&
                    dos_.CommitFile(aside) == CallOutcome::Ok;
        closeOnUnwind.Keep();
        if (dos_.CloseFile(aside) != CallOutcome::Ok) kept = false;
        if (!kept) {
            dos_.DeleteFile(path);
            return false;
        }
        if (dos_.MoveFilePointer(handle, static_cast<int32_t>(wholeEnd), pc::SeekOrigin::Start, position) !=
                CallOutcome::Ok ||
            dos_.WriteFile(handle, nullptr, 0) != CallOutcome::Ok) {
            // Still in the record file as well: a copy, nothing lost.
            return false;
        }
        keptAside_ = KeptAsideBytes{bytes, name};
        return true;
    }
    // Nine such files already: the user has to look at them first.
    dos_.ReportError(dosio::kFnCreateNew, static_cast<uint8_t>(kErrorFileExists), 12, 3, 2);
    return false;
}

RecordFileOutcome RecordFile::Append(std::span<const uint8_t> record, LockWait wait) {
    keptAside_ = KeptAsideBytes{};
    if (record.size() != spec_.recordSize) return RecordFileOutcome::Failed;
    screen::SharedFlags& flags = input_.Flags();
    const UnderWayMark mark(flags);
    if (!mark.Taken()) return RecordFileOutcome::Refused;
    const dosio::CurrentFileScope name(flags, spec_.fileName);

    uint16_t handle = 0;
    if (!OpenForAppend(handle, wait)) return RecordFileOutcome::Failed;
    // An error screen of the write that nobody answers (the terminal has
    // gone) unwinds from here: the handle is closed on the way, unchecked.
    auto closeOnUnwind = screen::ScopedChange([&raw = dos_.Machine().Dos(), handle] { raw.Close(handle); });
    uint32_t end = 0;
    bool written = dos_.MoveFilePointer(handle, 0, pc::SeekOrigin::End, end) == CallOutcome::Ok;
    // A new record goes at the end of the last whole one.
    const auto partial =
        written && spec_.layout == RecordLayout::Fixed ? static_cast<uint32_t>(end % spec_.recordSize) : 0u;
    const uint32_t at = end - partial;
    if (partial != 0) written = SetPartialAside(handle, at, partial);
    // The checked write stores all of the record or, cut back, none of it;
    // the commit puts it on the disk before anyone is told it is filed.
    written =
        written && dos_.WriteFile(handle, record.data(), static_cast<uint16_t>(spec_.recordSize)) == CallOutcome::Ok;
    if (written && dos_.CommitFile(handle) != CallOutcome::Ok) {
        // Not known to be on the disk: taken back, as a failed write is.
        uint32_t position = 0;
        if (dos_.MoveFilePointer(handle, static_cast<int32_t>(at), pc::SeekOrigin::Start, position) ==
            CallOutcome::Ok) {
            (void)dos_.WriteFile(handle, nullptr, 0);
        }
        written = false;
    }
    closeOnUnwind.Keep();
    if (dos_.CloseFile(handle) != CallOutcome::Ok) written = false;
    if (keptAside_.bytes != 0 && wait == LockWait::Wait) TellKeptAside();
    return written ? RecordFileOutcome::Done : RecordFileOutcome::Failed;
}

// ---- Prt File ----

PrintFileResult RecordFile::PrintFile(std::span<uint8_t> buffer, const PrintRecord& print) {
    PrintFileResult result;
    if (buffer.size() < spec_.recordSize) {
        result.outcome = RecordFileOutcome::Failed;
        return result;
    }
    screen::SharedFlags& flags = input_.Flags();
    const UnderWayMark mark(flags);
    if (!mark.Taken()) return result;
    {
        const dosio::CurrentFileScope name(flags, spec_.fileName);
        printer_.OpenPrintProgress();
        result.outcome = RecordFileOutcome::Failed;
        uint16_t handle = 0;
        // Held deny-all from the first read to the deletion: no other copy
        // can add a record that the deletion would take unprinted, nor print
        // these records a second time.
        if (dos_.OpenFile(spec_.path, kAccessReadDenyAll, handle) == CallOutcome::Ok) {
            const auto size = static_cast<uint16_t>(spec_.recordSize);
            uint32_t recordNumber = 0;
            for (;;) {
                uint16_t bytesRead = 0;
                if (dos_.ReadFile(handle, buffer.data(), size, bytesRead) != CallOutcome::Ok) {
                    dos_.CloseFile(handle);
                    break;
                }
                if (bytesRead == size) {
                    ++recordNumber;
                    if (spec_.check != nullptr && !spec_.check(buffer.first(spec_.recordSize))) {
                        // Not a record the program wrote: named afterwards, never printed.
                        if (result.recordsDamaged++ == 0) result.firstDamaged = recordNumber;
                        continue;
                    }
                    if (!print(buffer.first(spec_.recordSize))) {
                        dos_.CloseFile(handle);
                        result.outcome = RecordFileOutcome::Stopped;
                        break;
                    }
                    ++result.recordsPrinted;
                    continue;
                }
                if (bytesRead == 0 && result.recordsDamaged == 0) {
                    // The end of the file: all of it has been printed. The
                    // file goes once the printer has taken the job, while it
                    // is still held.
                    if (printer_.FinishJob() && dos_.DeleteFile(spec_.path) == CallOutcome::Ok) {
                        result.outcome = RecordFileOutcome::Done;
                    }
                    dos_.CloseFile(handle);
                } else {
                    dos_.CloseFile(handle);
                    // A record cut short or damaged outside the program: keep
                    // the file, its bytes may still be recovered.
                    result.outcome = bytesRead != 0 ? RecordFileOutcome::PartialRecord : RecordFileOutcome::Damaged;
                    result.trailingBytes = bytesRead;
                }
                break;
            }
        }
        // A job that did not reach the end is not printed half (a spooled
        // printer drops it; the file is kept either way).
        if (result.outcome == RecordFileOutcome::PartialRecord || result.outcome == RecordFileOutcome::Damaged) {
            printer_.FinishJob();
        } else if (result.outcome != RecordFileOutcome::Done) {
            printer_.AbandonJob();
        }
        printer_.ClosePrintProgress();
    }
    if (result.recordsDamaged != 0 &&
        (result.outcome == RecordFileOutcome::PartialRecord || result.outcome == RecordFileOutcome::Damaged)) {
        TellDamagedRecords(result.recordsDamaged, result.firstDamaged);
    }
    if (result.outcome == RecordFileOutcome::PartialRecord) TellPartialRecord(result.trailingBytes);
    return result;
}

void RecordFile::TellPartialRecord(uint16_t bytes) {
    const std::string first = "The last " + CountText(bytes, separators_) + " bytes of the file";
    const char* const text[] = {first.c_str(), "are not a whole record. Every", "whole record has been printed;",
                                "the file is kept."};
    ShowKeptBox(input_, spec_.fileName, text);
}

void RecordFile::TellKeptAside() {
    const std::string first = "The last " + CountText(keptAside_.bytes, separators_) + " bytes of the file";
    const std::string third = "are kept in " + keptAside_.fileName + ", and";
    const char* const text[] = {first.c_str(), "were not a whole record; they", third.c_str(),
                                "records go after the whole ones."};
    ShowKeptBox(input_, spec_.fileName, text, "Partial Record");
}

void RecordFile::TellDamagedRecords(uint32_t count, uint32_t first) {
    // Record numbers up to 10 digits with separators: at most 31 columns.
    if (count == 1) {
        const std::string line = "Record " + CountText(first, separators_) + " is damaged and";
        const char* const text[] = {line.c_str(), "was not printed. Every other", "record has been printed; the",
                                    "file is kept."};
        ShowKeptBox(input_, spec_.fileName, text);
        return;
    }
    const std::string line1 = CountText(count, separators_) + " records are damaged,";
    const std::string line2 = "the first is record " + CountText(first, separators_) + ".";
    const char* const text[] = {line1.c_str(), line2.c_str(), "They were not printed; the", "file is kept."};
    ShowKeptBox(input_, spec_.fileName, text);
}

// ---- Report ----

RecordFileOutcome RecordFile::Report(const PrintHeldRecord& print) {
    screen::SharedFlags& flags = input_.Flags();
    const UnderWayMark mark(flags);
    if (!mark.Taken()) return RecordFileOutcome::Refused;
    const dosio::CurrentFileScope name(flags, spec_.reportName);
    printer_.OpenPrintProgress();
    const bool printed = print();
    if (printed) {
        printer_.FinishJob();
    } else {
        printer_.AbandonJob();
    }
    printer_.ClosePrintProgress();
    return printed ? RecordFileOutcome::Done : RecordFileOutcome::Stopped;
}

}  // namespace records
