// The Calibrate function of the main menu: the information screen with the
// figures of the three precision levels, and one calibration of a level.
//
// A calibration counts the level's ticks from a synchronised Real Time Clock
// second until the user presses S at a moment whose date and time the user
// knows from an outside reference, and then divides the ticks by the seconds
// between the start and the stop date and time the user enters. Ticks per
// second, seconds per tick and the stop date go into the calibration record
// and HX16.CAL.
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <cstdint>
#include <functional>
#include <optional>

#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CalibrationFile.h"
#include "timebase/CountingPhase.h"
#include "core/Layouts.h"
#include "calibration/PrecisionSelector.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "calibration/JournalFiles.h"
#include "context/ScreenContext.h"

namespace calibration {

using core::Separators;
using core::TickCount;
using core::TickRate;
using core::TimeValue;
using timebase::CalibrationRecord;
using timebase::LevelCalibration;
using timebase::Precision;
using timebase::RtcClock;
using timebase::TimeBase;

constexpr uint16_t kCalibrateHelpTopic = 13;

// ---- The arithmetic of one calibration (pure) ----

// A date (day number) and a time of day.
struct ClockMoment {
    uint32_t day = 0;
    uint32_t hours = 0, minutes = 0, seconds = 0;
    bool operator==(const ClockMoment&) const = default;
};

// Whether an entered stop can give figures. NotLater: the stop is the start
// or before it. TooFewTicks: the stop is so far after the start that the
// ticks per second would come out as zero (no ticks counted at all, or more
// than 10,000 seconds per tick), or the seconds between them do not fit in
// 32 bits (about 136 years). OffNominal: the ticks per second lie more than
// 1% from nominal, the level's nominal rate as a TickRate (0: none known,
// not checked); a tick source is within a few hundred ppm of its nominal
// rate, so such a result comes from a mistyped stop.
enum class StopCheck : uint8_t { Accepted, NotLater, TooFewTicks, OffNominal };
StopCheck CheckStop(const ClockMoment& start, const ClockMoment& stop, TickCount count, TickRate nominal = 0);

// A level's nominal TickRate: 128 ticks a second at Low, 4,096 at Medium,
// and at High the counter's nominal rate as the machine reports it
// (highCountsPerSecond; 0 = the counter has none).
TickRate NominalTickRate(Precision level, uint64_t highCountsPerSecond);

// The seconds from start to stop in unsigned 32-bit arithmetic, borrowing
// a minute and an hour as the clock's digits require. Exact for a stop that
// CheckStop accepts.
uint32_t ElapsedSeconds(const ClockMoment& start, const ClockMoment& stop);

// A level's new figures: ticks per second = (count x 10,000) div seconds;
// seconds per tick = 10^14 div that (Low, Medium: a TimeValue) or 10^18 div
// that (High: a FineTimeValue); the calibration date is the stop day.
LevelCalibration CalibrationFigures(Precision level, TickCount count, uint32_t seconds, uint32_t stopDay);

// ---- The screens ----

// What one calibration measured and worked out, kept for the caller to look at.
struct CalibrationWork {
    TickCount count = 0;
    ClockMoment start{};
    ClockMoment stop{};
    uint32_t seconds = 0;
    LevelCalibration figures{};
    bool stored = false;  // the figures went into the record
    bool saved = false;   // and HX16.CAL was written
    int64_t asleep = 0;   // ns the computer slept while counting: the figures are refused
};

struct ContinuedCalibration;

// The progress box, which the result screen puts back.
constexpr int kProgressTop = 3, kProgressLeft = 24, kProgressBottom = 22, kProgressRight = 75;
constexpr size_t kProgressSaveCells =
    screen::SaveCells(kProgressTop, kProgressLeft, kProgressBottom, kProgressRight, true);
// The stop-entry message box lies over the entry window; the box for a
// result far from nominal has the same rows, wider for its text.
constexpr int kWideMessageLeft = datescreens::kEntryLeft - 4, kWideMessageRight = datescreens::kEntryRight + 4;

class Calibrator {
public:
    Calibrator(const context::ScreenContext& context, uint16_t ownItem);
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    // The Calibrate function: returns the event that ended it (Esc, Up,
    // Down, or a press on another left-menu item). With a journal, the
    // calibration it describes goes on counting first.
    screen::InputEvent CalibrateScreen(const ContinuedCalibration* resume = nullptr);
    // One complete calibration of the level, from the clock start to the
    // Continue bar. Escape or Quit in the stop entry leaves the record as it
    // was.
    void CalibrateLevel(Precision level);

    // The calibration of a journal found at start-up, counting on from its
    // start as if the program had never stopped: the progress screen, S,
    // and the rest as CalibrateLevel.
    void ContinueLevel(const ContinuedCalibration& continued);

    const CalibrationWork& Work() const { return work_; }
    Precision Selected() const { return selected_; }
    datescreens::DateEntryState& EntryState() { return entryState_; }

private:
    // The calibration's key action at Low and Medium: the stop hook's S,
    // which also takes the level's count at the key, so that ticks that
    // arrive before the foreground sees the stop are not counted.
    static void StopKey(void* context, uint8_t scanCode);
    // The stop key of a count at level: the phase's built-in S at High,
    // StopKey (armed, no count taken yet) at Low and Medium.
    void HookStopKey(timebase::CountingPhase& phase, Precision level);
    // Low or Medium once S stopped the count: the count StopKey took, or the
    // count now where S came before the clock start zeroed the count (it
    // only grows from the start on, so the smaller is the count at S or at
    // the start).
    TickCount CountAtStop(Precision level) const;

    // The journal of the calibration now counting, written at its start;
    // removed by FinishLevel when the user ends it.
    void StartJournal(Precision level, uint64_t startCounter);
    // From the end of the count: the stop entry, the figures, HX16.CAL and
    // the Continue bar.
    void FinishLevel(Precision level);

    void DrawInformation();
    void DrawLevelRow(Precision level);
    void DrawProgress(Precision level);
    void DrawDateTime(const ClockMoment& moment, uint8_t row);
    // The stop date and time entry; false when the user abandoned it.
    bool EnterStop(Precision level);
    void ShowStopMessage(StopCheck check);
    void ShowResult(Precision level);
    void ShowResultWith(Precision level, std::span<const char* const> text);
    // The result screen of a calibration that spanned a suspend: the figures
    // are shown, a box says why they are refused, nothing is stored or saved.
    void RefuseAfterSuspend(Precision level);
    void WaitForContinue();

    context::ScreenContext context_;
    uint16_t ownItem_;
    // The entry state and the selected precision are the screen's own: every
    // call starts at today's date and at Low, so nothing is carried over.
    datescreens::DateEntryState entryState_;
    datescreens::DateEntry entry_;
    Precision selected_ = Precision::Low;
    screen::Screen& screen_;
    PrecisionSelector selector_;
    screen::WindowRecord workArea_;
    screen::WindowRecord progressBox_;
    screen::WindowRecord messageBox_;
    screen::WindowRecord wideMessageBox_;
    std::array<pc::Cell, kProgressSaveCells> progressSave_{};
    CalibrationWork work_{};
    // The level being counted, and the count at the first S (all ones until
    // then); writer of stopCount_: StopKey.
    Precision countingLevel_ = Precision::Low;
    std::atomic<TickCount> stopCount_{kNoStopCount};
    const timebase::KeyHook stopKey_{&Calibrator::StopKey, this};
    // The journal of the calibration counting, held open until it ends.
    HeldJournal journal_;
    static constexpr TickCount kNoStopCount = ~TickCount{0};
};

// The Calibrate function of the main menu: returns the event that ended it.
// With a journal (chosen at start-up) its calibration goes on counting first.
screen::InputEvent CalibrateScreen(const context::ScreenContext& context, uint16_t ownItem,
                                   const ContinuedCalibration* resume = nullptr);

}  // namespace calibration
