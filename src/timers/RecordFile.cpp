/*
 * Appends fixed-size records to a file, prints such a file and deletes it once its end is reached
 * and the job accepted, and prints a report of a record the caller holds. Append, PrintFile and
 * Report each take an UnderWayMark first and give up without it, so none starts while another is
 * under way. The mark and the current file name are scoped objects, undone on every way out. Path,
 * names and record size come from spec_.
 */
#include "timers/RecordFile.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "dosio/CurrentFile.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"

namespace timers {

namespace {

using dosio::CallOutcome;

constexpr uint8_t kMessageBarAttr = 0x1E;
constexpr char kContinueBar[] = "  C\xFF\x1F" "ontinue  ";
constexpr uint8_t kMessageBarRow = 8, kMessageBarColumn = 12;
constexpr uint8_t kMessageTitleRow = 2, kMessageTextRow = 4, kMessageColumn = 2;

}  // namespace

// ---- The under-way mark ----

UnderWayMark::UnderWayMark(screen::SharedFlags& flags) : flags_(flags) {
    // Refuses while something prints or F6 is not permitted, leaving taken_ unset so that the
    // destructor changes nothing. A mark that is taken clears both flags, so a second one made
    // during its life is refused.
    if (!flags_.notPrinting.load() || !flags_.f6Permission) return;
    taken_ = true;
    f6_ = flags_.f6Permission;
    f7_ = flags_.f7Permission;
    flags_.f6Permission = false;
    flags_.f7Permission = false;
    flags_.notPrinting.store(false);
}

UnderWayMark::~UnderWayMark() {
    // F7 gets its saved value back, as it may have been off before. notPrinting is set last, so
    // whoever sees it true finds the permissions already restored.
    if (!taken_) return;
    flags_.f6Permission = f6_;
    flags_.f7Permission = f7_;
    flags_.notPrinting.store(true);
}

// ---- File ----

bool RecordFile::OpenForAppend(uint16_t& handle) {
    // On true the caller owns the handle and must close it; on false there is none to close. Deny
    // all keeps other openers out between the caller's seek to the end and its write.
    switch (dos_.OpenFile(spec_.path, pc::kAccessReadWriteDenyAll, handle, false)) {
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
    // A new file receives a single record from the caller, so room for one is enough.
    if (!dos_.CheckDiskSpace(static_cast<uint32_t>(spec_.recordSize))) return false;
    return dos_.CreateNewFile(spec_.path, 0, handle) == CallOutcome::Ok;
}

RecordFileOutcome RecordFile::Append(std::span<const uint8_t> record) {
    // PrintFile walks the file in steps of recordSize, so one record of another length would shift
    // all those after it.
    if (record.size() != spec_.recordSize) return RecordFileOutcome::Failed;
    screen::SharedFlags& flags = input_.Flags();
    const UnderWayMark mark(flags);
    if (!mark.Taken()) return RecordFileOutcome::Refused;
    const dosio::CurrentFileScope name(flags, spec_.fileName);

    uint16_t handle = 0;
    if (!OpenForAppend(handle)) return RecordFileOutcome::Failed;
    // An error screen of the write that nobody answers (the terminal has
    // gone) unwinds from here: the handle is closed on the way, unchecked.
    struct CloseOnUnwind {
        pc::DosServices& dos;
        uint16_t handle;
        bool armed = true;
        ~CloseOnUnwind() {
            if (armed) dos.Close(handle);
        }
    } closeOnUnwind{dos_.Machine().Dos(), handle};
    uint32_t position = 0;
    // The checked write stores all of the record or, cut back, none of it.
    bool written = dos_.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position) == CallOutcome::Ok &&
                   dos_.WriteFile(handle, record.data(), static_cast<uint16_t>(spec_.recordSize)) == CallOutcome::Ok;
    // CloseFile does the closing from here; a guard still armed would close the handle a second
    // time on return.
    closeOnUnwind.armed = false;
    // Runs even when the seek or the write failed, and a failed close turns a good write into
    // Failed.
    if (dos_.CloseFile(handle) != CallOutcome::Ok) written = false;
    return written ? RecordFileOutcome::Done : RecordFileOutcome::Failed;
}

// ---- Prt File ----

PrintFileResult RecordFile::PrintFile(std::span<uint8_t> buffer, const PrintRecord& print) {
    PrintFileResult result;
    // Each read goes to the start of this one buffer, so it must hold a whole record, and print
    // has to finish with the bytes before it returns.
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
        // Stands unless a later step replaces it: a failed open or read leaves the loop or skips
        // it without setting an outcome.
        result.outcome = RecordFileOutcome::Failed;
        uint16_t handle = 0;
        if (dos_.OpenFile(spec_.path, pc::kAccessReadDenyWrite, handle) == CallOutcome::Ok) {
            const auto size = static_cast<uint16_t>(spec_.recordSize);
            for (;;) {
                uint16_t bytesRead = 0;
                if (dos_.ReadFile(handle, buffer.data(), size, bytesRead) != CallOutcome::Ok) {
                    dos_.CloseFile(handle);
                    break;
                }
                // Only a full read is a record; a shorter one marks the end. With records of 100
                // bytes, a file of 250 reads 100, 100 and 50: two are printed and 50 becomes
                // trailingBytes.
                if (bytesRead == size) {
                    if (!print(buffer.first(spec_.recordSize))) {
                        dos_.CloseFile(handle);
                        result.outcome = RecordFileOutcome::Stopped;
                        break;
                    }
                    ++result.recordsPrinted;
                    continue;
                }
                // Closed here for both endings, ahead of the DeleteFile below.
                dos_.CloseFile(handle);
                if (bytesRead == 0) {
                    // The end of the file: all of it has been printed. The
                    // file goes only once the printer has taken the job.
                    if (printer_.FinishJob() && dos_.DeleteFile(spec_.path) == CallOutcome::Ok) {
                        result.outcome = RecordFileOutcome::Done;
                    }
                } else {
                    // A record cut short outside the program: keep the file,
                    // its bytes may still be recovered.
                    result.outcome = RecordFileOutcome::PartialRecord;
                    result.trailingBytes = bytesRead;
                }
                break;
            }
        }
        // A job that did not reach the end is not printed half (a spooled
        // printer drops it; the file is kept either way).
        if (result.outcome == RecordFileOutcome::PartialRecord) {
            // The whole records were all printed, so their job goes out although the file stays.
            printer_.FinishJob();
        } else if (result.outcome != RecordFileOutcome::Done) {
            printer_.AbandonJob();
        }
        printer_.ClosePrintProgress();
    }
    // Shown once the progress display is closed and the file name scope has ended. The mark is
    // still held, so no other print can start while the box waits.
    if (result.outcome == RecordFileOutcome::PartialRecord) TellPartialRecord(result.trailingBytes);
    return result;
}

void RecordFile::TellPartialRecord(uint16_t bytes) {
    const screen::WindowRecord box =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame);
    // At most 31 characters fit, which also keeps 34 minus the length above zero in the centring
    // below.
    char title[32];
    std::snprintf(title, sizeof title, "%s Not Deleted", spec_.fileName);
    const core::TextField count = core::FormatCount10(bytes, separators_);
    // Steps over leading blanks so that the number sits in the sentence without a gap; digits
    // points into count, which must stay alive until first is built.
    const char* digits = count.c_str();
    while (*digits == ' ') ++digits;
    char first[64];
    std::snprintf(first, sizeof first, "The last %s bytes of the file", digits);
    // The title is centred by its length: 20 characters give (34 - 20) / 2 + 1 = column 8.
    const screen::BoxLine lines[] = {
        {title, kMessageTitleRow, static_cast<uint8_t>((34 - std::strlen(title)) / 2 + 1), screen::kDialogTitleAttr},
        {first, kMessageTextRow, kMessageColumn},
        {"are not a whole record. Every", static_cast<uint8_t>(kMessageTextRow + 1), kMessageColumn},
        {"whole record has been printed;", static_cast<uint8_t>(kMessageTextRow + 2), kMessageColumn},
        {"the file is kept.", static_cast<uint8_t>(kMessageTextRow + 3), kMessageColumn},
    };
    screen::CommandBar bar;
    bar.label = kContinueBar;
    bar.row = kMessageBarRow;
    bar.column = kMessageBarColumn;
    bar.colourAttr = kMessageBarAttr;
    bar.hotScan = pc::scan::kScanC;
    screen::ShowMessageBox(input_, box, lines, bar);
}

// ---- Report ----

RecordFileOutcome RecordFile::Report(const PrintHeldRecord& print) {
    // Opens no record file: print supplies the content and spec_ just the name shown. Done means
    // that print returned true; false abandons the job and gives Stopped.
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

}  // namespace timers
