// The journal of a calibration that is counting: a few lines of text beside
// HX16.CAL, written at the clock start and removed when the calibration ends
// as the user chose. A program that ended without that (the terminal went
// away) finds it at its next start and offers to go on counting.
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
#include "calibration/ScreenContext.h"
#include "pc/Machine.h"

namespace calibration {

struct CalibrationJournal {
    Precision level = Precision::Low;
    int64_t startRaw = 0;      // the raw clock at the start tick
    std::string bootId;        // the boot it was written in
    ClockMoment start{};       // the start date and time on the RTC
    TickCount startCount = 0;  // the count at the start
    uint64_t startCounter = 0; // High: the High counter at the start
    int64_t slept = 0;         // Machine::SleptSinceBoot at the start

    bool operator==(const CalibrationJournal&) const = default;
};

std::string FormatJournal(const CalibrationJournal& journal);
// Nothing when the text is not a whole journal of this form.
std::optional<CalibrationJournal> ParseJournal(std::string_view text);

// The ticks of the level's schedule between two starts (in the time base).
using timebase::ScheduleTicksBetween;

// Written and removed without a screen: they happen while a counting phase
// holds the keyboard, where nobody could answer one, and a journal that is
// not there only means the calibration cannot be continued.
//
// The journal stays open, locked, while its calibration counts, so that
// another program on the same data directory leaves it alone (and a second
// calibration there keeps none); the lock goes with the process.
using JournalHandle = std::optional<uint16_t>;
JournalHandle WriteJournal(pc::Machine& machine, const char* path, const CalibrationJournal& journal);
// The journal of a calibration continued, held the same way.
JournalHandle HoldJournal(pc::Machine& machine, const char* path);
// Closes a held journal, then removes the file.
void RemoveJournal(pc::Machine& machine, const char* path, JournalHandle& held);

// At start-up: a journal found is offered ("... is still counting.",
// Continue / Discard) when it is of this boot and the computer has not
// slept since (the tick source stood still meanwhile), otherwise the user
// is told it cannot be continued and it is removed; Discard removes it too. The
// journal to continue with, or nothing.
std::optional<CalibrationJournal> OfferJournal(const ScreenContext& context);

// Where a journal's box stands (screen rows and columns, in the dialog
// colours) and where its lines and bars go in it.
struct JournalBoxLayout {
    int top = 0, left = 0, bottom = 0, right = 0;
    uint8_t textColumn = 0, firstRow = 0, barRow = 0;
    uint8_t continueColumn = 0, discardColumn = 0, okColumn = 0;
};

// The box with its lines, one a row from the first, and an Ok bar: a
// journal that cannot be continued, until Ok, Enter or Escape.
void SayInJournalBox(screen::Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines);

// The box with its lines and the Continue and Discard bars: true for
// Continue (or Enter), false for Discard (or Escape). The keys typed before
// the bars appear are flushed; the area under the box is restored.
bool AskInJournalBox(screen::Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines);

}  // namespace calibration
