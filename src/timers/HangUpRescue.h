// What a timer keeps when the terminal goes away (a window closed, a lost
// connection, SIGHUP or SIGTERM) while it holds a record not yet filed.
//
// The machine's Idle throws pc::TerminalClosed; the shell then runs the exit
// sequence. A timer runs the part of its run that holds unfiled data inside
// RescueOnHangUp: on the way out, once its counting phase has been ended by
// unwinding, the rescue brings the run's journal up to date, so that the
// next start continues the run. Only a run that could keep no journal is
// filed there: the rescue appends the record with the checked file calls and
// leaves a note, naming what ended the program, that the next start shows once. Nobody is there to answer a
// file error: its screen's wait throws TerminalClosed again, which ends the
// rescue with the file as the checked calls left it (a whole record or none).
#pragma once

#include <span>
#include <string_view>

#include "context/ScreenContext.h"
#include "pc/Machine.h"
#include "records/RecordFile.h"

namespace timers {

// Runs run(); when the terminal goes away during it, runs rescue(signal)
// (the signal that ended the program, 0 for the terminal closed) and lets
// the TerminalClosed go on to the shell.
template <typename Run, typename Rescue>
void RescueOnHangUp(Run&& run, Rescue&& rescue) {
    try {
        run();
    } catch (const pc::TerminalClosed& closed) {
        try {
            rescue(closed.signal);
        } catch (const pc::TerminalClosed&) {
            // A screen of the rescue waited for a user who is gone.
        }
        throw;
    }
}

// What was saved, for the note: "lap timing" or "split timing", the
// record's start date ("23 DEC 2026") and start time ("14:03:27."), and the
// signal that ended the program (0: the terminal closed).
struct SavedRun {
    std::string_view what;
    std::string_view startDate;
    std::string_view startTime;
    int signal = 0;
};

// Appends the record to the file the RecordFileSpec names through RecordFile::Append and, when
// it is there, notes the run in the saved-note file. True when appended.
bool FileRescuedRecord(const context::ScreenContext& context, const records::RecordFileSpec& spec,
                       std::span<const uint8_t> record, const SavedRun& run);

// The note's line for a run saved to fileName: "The lap timing of 23 DEC
// 2026 14:03 was saved to HX16.LAP when SIGTERM ended the program.".
std::string SavedNoteLine(const SavedRun& run, std::string_view fileName);

// At start-up: one message box for each run the note names ("... was saved
// to HX16.LAP" / "when the terminal closed."; a note of an earlier version,
// which ends at the file's name, with that second line), then the note is
// removed, so each is told once. Nothing when there is no note.
void ShowSavedNotes(const context::ScreenContext& context);

}  // namespace timers
