// The Up Timer: its menu with the three precision levels, and a run of one
// or two Event Timers at Low or Medium precision, each started and stopped
// on its own with 1 and 2 (or both started at once with B). Starts and stops
// are stamped inside the keyboard interrupt; the foreground only draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CalibrationFile.h"
#include "core/Layouts.h"
#include "calibration/PrecisionSelector.h"
#include "context/ScreenContext.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/EventTimerKeys.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr uint16_t kUpTimerHelpTopic = 19;
constexpr int kEventNameWidth = 38;

// How the last run ended.
enum class RunEnd : uint8_t {
    None,           // no run yet
    NoCalibration,  // error 251 or 252 was shown
    Abandoned,      // Escape or Quit on the synchronization screen
    Discarded,      // Escape before the end of the run
    Finished,       // Escape after the end of the run
};

// The Command Bars of a run, by index.
enum UpTimerBar : uint8_t {
    kBarStart1 = 0,
    kBarStart2,
    kBarBoth,
    kBarEscape,
    kBarStop1,
    kBarStop2,
    kBarInfo,
    kBarDoAgain,
    kUpTimerBars,
};

class UpTimer {
public:
    UpTimer(const context::ScreenContext& context, uint16_t ownItem);
    UpTimer(const UpTimer&) = delete;
    UpTimer& operator=(const UpTimer&) = delete;

    // The menu function: returns the event that ended it (Esc, Up, Down, or
    // a press on another left-menu item).
    screen::InputEvent UpTimerMenu();
    // The menu function entered with a run the program's last copy left
    // running: the run goes on first, then the menu.
    screen::InputEvent ContinueMenu(const ContinuedRun& run);
    // One run of the Event Timers at Low or Medium, from the calibration
    // check to the Escape after the run (Do Again repeats the set-up).
    void RunUpTimer(timebase::Precision level);
    // The same from the set-up step, once the calibration is checked and
    // the clock synchronized (the race question's No at Medium).
    void RunFromSetUp(timebase::Precision level);
    // The same, its first run the one a journal continues.
    void ContinueRun(const ContinuedRun& run);

    // ---- Read-back for the tests ----
    RunEnd LastRunEnd() const { return lastEnd_; }
    int Runs() const { return runs_; }  // timing phases started
    const screen::FieldBuffer& EventName(int timer) const { return names_[static_cast<size_t>(timer)]; }
    const std::array<screen::CommandBar, kUpTimerBars>& Bars() const { return bars_; }
    TimerDisplay& Display() { return display_; }
    EventTimerState& State() { return state_; }
    const EventTimerKeys& Keys() const { return keys_; }
    timebase::Precision Selected() const { return selected_; }

private:
    void DrawMenu();
    void DrawPanels();
    // The names edited (edit), or shown as the entry leaves them.
    void EventNameEntry(bool edit = true);
    // The set-up, the runs and their results, from the first run (continued
    // when a journal is given).
    void RunsFrom(timebase::Precision level, const RunJournalRecord* continued);
    // The start wait and the running loop; false when Escape discarded the
    // run. A continued run skips the start wait: its clock goes on from the
    // old start and the keys it had taken are taken again.
    bool TimeRun(timebase::Precision level, const RunJournalRecord* continued);
    // The first start key, and every key after it.
    void StartKey(const timebase::PostedKey& key);
    void RunningKey(const timebase::PostedKey& key);
    // The run's journal: its clock start, names and the keys taken so far
    // (written by the run skeleton).
    void BeginJournal(timebase::Precision level, const timebase::PostedKey& first);
    void JournalKey(const timebase::PostedKey& key);
    // A continued run's tick action: each counting timer's sum is the
    // running clock's advance since its start (the moment its key action
    // stored), as it is in an unbroken run.
    static void ContinuedTick(void* context, TimeValue increment);
    // Info, Do Again and Escape; true for Do Again.
    bool AfterRun();
    void DiscardRun();
    // A start or stop key of one timer (0 or 1) in the running loop.
    void TimerKey(int timer, const timebase::PostedKey& key);
    void SetBar(int index, bool enabled);
    void DrawBars();

    context::ScreenContext context_;
    uint16_t ownItem_;
    // The date entry state and the selected precision are the screen's own
    // for the call (the selector starts at Low every time).
    datescreens::DateEntryState entryState_;
    datescreens::DateEntry entry_;
    timebase::Precision selected_ = timebase::Precision::Low;
    EventTimerState state_;
    EventTimerKeys keys_;
    screen::Screen& screen_;
    calibration::PrecisionSelector selector_;
    TimerDisplay display_;
    std::array<screen::FieldBuffer, 2> names_{};
    std::array<screen::CommandBar, kUpTimerBars> bars_{};
    // Each timer's start moment as the foreground saw it posted.
    std::array<TimeValue, 2> startMoments_{};
    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
    RunEnd lastEnd_ = RunEnd::None;
    int runs_ = 0;
    RunJournal journal_;
    RunJournalRecord journalRecord_;
    int64_t sleptAtStart_ = 0;
    timebase::TickHook continuedTick_{&ContinuedTick, this};
};

// The Up Timer function of the main menu: returns the event that ended it.
screen::InputEvent UpTimerMenu(const context::ScreenContext& context, uint16_t ownItem);
// The same, a run of the last copy continued first.
screen::InputEvent ContinueUpTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run);

}  // namespace timers
