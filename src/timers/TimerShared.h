// What the timers share: the boxes of the main screen they draw in, the
// divider above the Command Bar area, the start and stop stamps of the Event
// Timers (the clock start plus a moment, with the midnight and month carries),
// the elapsed-time rows and the interval text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "screen/Input.h"
#include "screen/MainLayout.h"
#include "screen/ScopedChange.h"
#include "screen/Screen.h"
#include "core/Layouts.h"
#include "timebase/TickSources.h"
#include "timers/EventTimerKeys.h"
#include "core/WideArithmetic.h"
#include "records/Stamps.h"

namespace timers {

using core::TimeValue;

// The pointer hidden for a run (shown again as the run ends, or at Restore).
using HiddenPointer = decltype(screen::HidePointerFor(std::declval<screen::Screen&>()));

// The main screen's work area, Command Bar area and divider row; every
// timer position below is relative to the work area.
using screen::kCommandBarArea;
using screen::kCommandBarAreaCells;
using screen::kDividerRow;
using screen::kWorkArea;

// Values the timers show: yellow on blue.
constexpr uint8_t kValueAttr = 0x1E;
constexpr uint8_t kValueMono = 0x07;
// Texts and headings in the window attribute.
constexpr uint8_t kTextMono = 0x0F;

// A fixed text of a timer screen and where it goes.
struct Label {
    const char* text;
    uint8_t row, column;
};
// Each label in window, moved down by rowOffset and right by columnOffset.
void DrawLabels(screen::Screen& screen, std::span<const Label> labels, uint8_t rowOffset, uint8_t attr, uint8_t mono,
                const screen::WindowRecord* window = &kWorkArea, uint8_t columnOffset = 0);

// A Command Bar of a timer: its label (the Hot Key marked), its position and
// its Hot Key.
struct BarSpec {
    const char* label;
    uint8_t row, column, hotScan;
    bool letter;
};
// Fills bars from specs (as many as both hold), drawn in window with
// colourAttr.
void MakeBars(std::span<const BarSpec> specs, std::span<screen::CommandBar> bars, const screen::WindowRecord* window,
              uint8_t colourAttr, bool enabled = false);
// Sets the bar's state and draws it: active with its shadow (00h, mono F0h),
// or inactive (08h, mono 0Fh).
void DrawBar(screen::Screen& screen, screen::CommandBar& bar, bool enabled);
// Every bar again in the state it has.
void DrawBars(screen::Screen& screen, std::span<screen::CommandBar> bars);

// The bars after a run: the numbers of Escape, Info and Do Again.
struct AfterRunBars {
    int escape, info, doAgain;
};
// Waits on panel until Escape (false) or Do Again (true); info runs each time
// Info fires.
template <class Info>
bool WaitAfterRun(screen::Input& input, screen::CommandBarPanel& panel, AfterRunBars bars, Info&& info) {
    for (;;) {
        const int fired = panel.Handle(input.WaitInput(screen::WaitMode::Wait));
        if (fired == bars.escape) return false;
        if (fired == bars.doAgain) return true;
        if (fired == bars.info) info();
    }
}

// The work area after WaitAfterRun: Do Again (again) clears it for the next
// set-up, Escape takes the divider away. Returns again.
bool LeaveAfterRun(screen::Screen& screen, bool again);

// The program's own errors for a level without calibration data.
constexpr uint8_t kNoLowCalibration = 251;
constexpr uint8_t kNoMediumCalibration = 252;
constexpr uint8_t kNoHighCalibration = 253;
constexpr uint8_t kNoCalibrationClass = 1, kNoCalibrationAction = 7, kNoCalibrationLocus = 2;
constexpr uint16_t kNoCalibrationFunction = 0x3F00;
// Reports the error of a level that has no calibration data.
void ReportNoCalibration(dosio::DosIo& dos, timebase::Precision level);

// The divider on work-area row kDividerRow, joined to the right panel's
// double frame, drawn while a timer owns the screen.
void DrawDivider(screen::Screen& screen);
// The plain frame sides again.
void RemoveDivider(screen::Screen& screen);

// The clock start of the run in the time base.
records::ClockStart ClockStartOf(const timebase::TimeBase& timeBase);

// Positions of the Event Timers' stamps and elapsed rows (work area).
namespace positions {
constexpr uint8_t kStampColumn = 16;
constexpr uint8_t kStart1Row = 3, kStop1Row = 5;
constexpr uint8_t kRaceStart1Row = 4, kRaceStampColumn = 14;
constexpr uint8_t kStart2Row = 12, kStop2Row = 14;
constexpr uint8_t kElapsed1Row = 7, kRaceElapsed1Row = 6;
constexpr uint8_t kElapsed2Row = 16, kRaceElapsed2Row = 15;
constexpr uint8_t kHoursColumn = 30;  // seven characters, right-aligned at 36
constexpr uint8_t kZeroHoursColumn = 36;
constexpr uint8_t kMinutesColumn = 42;
constexpr uint8_t kLowSecondsColumn = 49, kSecondsColumn = 48;
constexpr uint8_t kLowFractionColumn = 51, kFractionColumn = 50;
}  // namespace positions

// A time value on a timer's time row (work area): hours right-aligned in
// columns 30..36 with the thousands separator (a lone 0 in 36 when there are
// none), minutes at 42, seconds at 49 (2 fraction digits) or 48 (4), then
// the decimal separator and the fraction digits (2, else 4), truncated.
void ShowTimeRow(screen::Screen& screen, uint8_t row, TimeValue t, int fractionDigits,
                 const core::Separators& separators);
// The texts of that row: the seven hours characters (a lone 0 last when
// there are none), the two of the minutes and of the seconds, and the
// decimal separator with the fraction digits.
struct TimeRowTexts {
    std::string hours, minutes, seconds, fraction;
};
TimeRowTexts TimeRow(TimeValue t, int fractionDigits, const core::Separators& separators);

// The Event Timers' stamps and elapsed rows, over their state (running
// states and phases) and the time base (the clock start and the fraction
// digits).
class TimerDisplay {
public:
    TimerDisplay(screen::Screen& screen, timebase::TimeBase& timeBase, EventTimerState& state,
                 const core::Separators& separators)
        : screen_(screen), timeBase_(timeBase), state_(state), separators_(separators) {}

    // Builds the stamp of the clock start plus moment and draws it for each
    // timer whose running state changed: a timer now running that has not
    // started gets its start stamp and becomes started; a timer no longer
    // running that has started gets its stop stamp and becomes stopped.
    void ShowStamp(TimeValue moment);
    // t on Event Timer 1's or Event Timer 2's Elapsed Time row: hours,
    // minutes, seconds, the decimal separator and 2 fraction digits at Low
    // (fraction digits 2), 4 otherwise.
    void ShowElapsed1(TimeValue t);
    void ShowElapsed2(TimeValue t);

    // Set while the Race Timer runs: moves Event Timer 1's start stamp and
    // both elapsed rows up.
    bool RaceFlag() const { return raceFlag_; }
    void SetRaceFlag(bool on) { raceFlag_ = on; }

private:
    void ShowElapsed(uint8_t row, TimeValue t);
    void DrawStamp(const records::StampTexts& stamp, uint8_t row, uint8_t column);

    screen::Screen& screen_;
    timebase::TimeBase& timeBase_;
    EventTimerState& state_;
    const core::Separators& separators_;
    bool raceFlag_ = false;
};

// The notice of a timing that spanned a suspend: "The computer slept for
// 12.3 s during this timing" / "That time was counted without calibration",
// in a message box with an Ok bar, over whatever the screen shows. Does
// nothing when asleepNanos is 0, so a timer calls it once, unconditionally,
// as its results appear, with its phase's AsleepSinceStart (less what slept
// before the timing itself started).
void ShowSuspendNotice(screen::Input& input, int64_t asleepNanos, const core::Separators& separators);

}  // namespace timers
