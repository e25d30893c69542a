// The journal of a calibration that is counting: a few lines of text beside
// HX16.CAL, written at the clock start and removed when the calibration ends
// as the user chose. A program that ended without that (the terminal went
// away) finds it at its next start and offers to go on counting.
//
// Each calibration has a journal of its own, HX16.J01 to HX16.J99, created
// exclusively, so that copies of the program on one data directory never
// share one; HX16.JNL, the one name of earlier versions, is read but never
// written. A copy deletes only the journal it wrote, or one the user chose
// Discard for (calibration/JournalFiles.h).
//
// The count is fixed by what the journal holds: at Low and Medium the ticks
// come at exact deadlines from the start tick on the raw clock, so the
// ticks between the old start and a new one are known; at High the count
// is the High counter's advance from its value at the start. Neither holds
// across a reboot, so the boot's id must match.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calibration/Calibrate.h"
#include "calibration/JournalFiles.h"
#include "context/ScreenContext.h"
#include "pc/Machine.h"

namespace calibration {

struct CalibrationJournal {
    Precision level = Precision::Low;
    int64_t startRaw = 0;       // the raw clock at the start tick
    std::string bootId;         // the boot it was written in
    ClockMoment start{};        // the start date and time on the RTC
    TickCount startCount = 0;   // the count at the start
    uint64_t startCounter = 0;  // High: the High counter at the start
    int64_t slept = 0;          // Machine::SleptSinceBoot at the start

    bool operator==(const CalibrationJournal&) const = default;
};

// The journal's text, its last line the CHECK of the lines before it.
std::string FormatJournal(const CalibrationJournal& journal);
// Nothing when the text is not a whole journal of this form, its check
// included (the form of earlier versions, which had none, is read too).
std::optional<CalibrationJournal> ParseJournal(std::string_view text);
// What a calibration that could keep no journal leaves in its file.
extern const std::string_view kCalibrationJournalNotKept;

// The ticks of the level's schedule between two starts (in the time base).
using timebase::ScheduleTicksBetween;

// ---- The calibration's journal ----

// Written and removed without a screen: they happen while a counting phase
// holds the keyboard, where nobody could answer one, and a journal that is
// not there only means the calibration cannot be continued.
//
// The journal stays open, locked, while its calibration counts, so that
// another program on the same data directory leaves it alone; the lock goes
// with the process.
HeldJournal WriteJournal(pc::Machine& machine, const char* base, const CalibrationJournal& journal);

// A journal found at start-up that the user continues, held.
struct ContinuedCalibration {
    CalibrationJournal journal;
    HeldJournal held;
};

// At start-up: every journal found (HX16.JNL, HX16.J01 to HX16.J99) that no
// running copy holds is offered in turn ("... is still counting.", Continue
// / Discard) when it is of this boot and the computer has not slept since
// (the tick source stood still meanwhile); otherwise a box says why it
// cannot be continued (Discard / Keep). Only Discard removes one; a journal
// kept is offered again at the next start. The first continued ends the
// offers (the rest wait for the next start), or nothing.
std::optional<ContinuedCalibration> OfferJournal(const context::ScreenContext& context);

}  // namespace calibration
