// The High Precision timer: the Up Timer at the High level. One timer,
// started and stopped by S or by the serial stop line; nothing is shown
// while it counts, and afterwards the count, the calibrated seconds per
// tick, their product and the same time in hours, minutes and seconds.
//
// The count is the High counter's advance from the start signal to the stop
// signal, each read where the signal was stamped, plus the starting value.
#pragma once

#include <array>
#include <cstdint>

#include "context/ScreenContext.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"

namespace timers {

constexpr int kHighEventNameWidth = 40;

// The box of the High Precision timer (rows 3..22, columns 24..75).
constexpr int kHighBoxTop = 3, kHighBoxLeft = 24, kHighBoxBottom = 22, kHighBoxRight = 75;
constexpr uint8_t kHighBoxAttr = 0x71;

// The result bars, by index.
enum HighResultBar : uint8_t { kHighBarInfo = 0, kHighBarDoAgain, kHighBarEscape, kHighResultBars };

// How the last High Precision run ended.
enum class HighRunEnd : uint8_t {
    None,
    NoCalibration,  // error 253 was shown
    Finished,       // Escape after a run
};

class HighPrecisionTimer {
public:
    explicit HighPrecisionTimer(const context::ScreenContext& context);
    HighPrecisionTimer(const HighPrecisionTimer&) = delete;
    HighPrecisionTimer& operator=(const HighPrecisionTimer&) = delete;

    // The High choice of the Up Timer menu: runs until Escape after a run.
    void RunHighPrecision();
    // The same, its first run the one the program's last copy left counting
    // (or at its results): the count goes on with the counter's advance
    // since the start signal.
    void ContinueRun(const ContinuedRun& run);

    // ---- Read-back for the tests ----
    HighRunEnd LastRunEnd() const { return lastEnd_; }
    int Runs() const { return runs_; }  // counting phases started
    core::TickCount LastCount() const { return count_; }
    core::TimeValue LastTotal() const { return total_; }
    const screen::FieldBuffer& EventName() const { return name_; }

private:
    void DrawBox();
    void DrawValueBar(uint8_t row, uint8_t column, int width);
    void ClearBoxRows(uint8_t first, uint8_t last);
    // The name edited (edit), or shown as the entry leaves it.
    void EventNameEntry(bool edit = true);
    void RunsFrom(const RunJournalRecord* continued);
    // Armed, then counting; returns the count. A continued run waits for
    // the stop signal only, and counts from the old start signal's counter.
    core::TickCount TimeRun(const RunJournalRecord* continued);
    // The run's journal record: the start signal's counter, the count once stopped.
    RunJournalRecord JournalState(uint64_t startCounter, bool stopped, core::TickCount count) const;
    void ShowResults();
    // Info, Do Again and Escape; true for Do Again.
    bool AfterRun();

    context::ScreenContext context_;
    screen::Screen& screen_;
    screen::WindowRecord box_;
    screen::FieldBuffer name_{};
    std::array<screen::CommandBar, kHighResultBars> resultBars_{};
    std::array<pc::Cell, screen::SaveCells(kHighBoxTop + 16, kHighBoxLeft, kHighBoxTop + 19, kHighBoxRight, false)>
        barAreaSave_{};
    core::TickCount count_ = 0;
    // The time the computer slept between the two signals of the last run.
    int64_t asleep_ = 0;
    core::TimeValue total_ = 0;
    HighRunEnd lastEnd_ = HighRunEnd::None;
    int runs_ = 0;
    RunJournal journal_;
    int64_t sleptAtStart_ = 0;
    records::ClockStart startClock_{};
};

// The High choice of the Up Timer menu.
void RunHighPrecision(const context::ScreenContext& context);
// The same, a run of the last copy continued first.
void ContinueHighPrecision(const context::ScreenContext& context, const ContinuedRun& run);

}  // namespace timers
