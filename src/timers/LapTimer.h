// The Lap Timer: its menu with Low and Medium precision, and a run that
// times an event of up to 1,024 consecutive laps. S starts, L ends a lap
// (and starts the next), S stops; the lap moments and the stop are taken
// inside the keyboard interrupt. After the stop the laps can be printed
// (Report), appended to the lap file (File), or the whole lap file printed
// (Prt File).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "calibration/PrecisionSelector.h"
#include "context/ScreenContext.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "records/LapRecord.h"
#include "records/RecordFile.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr uint16_t kLapTimerHelpTopic = 26;

// The lap file's description for the record-file operations.
records::RecordFileSpec LapFileSpec(const context::ScreenContext& context);

// F8 on the Lap Timer's menu: prints every record of the lap file into a
// record of its own (the next run sets up a fresh one).
void PrintLapFile(const context::ScreenContext& context);

// How the last run ended.
enum class LapRunEnd : uint8_t {
    None,           // no run yet
    NoCalibration,  // error 251 or 252 was shown
    Abandoned,      // Escape or Quit on the synchronization screen
    Discarded,      // Escape before the stop: the laps are lost
    Finished,       // Escape after the stop
};

// The Command Bars: one table per column of bars (before the start and
// running share labels; after the stop has its own).
enum LapBar : uint8_t {
    kLapBarTop1 = 0,
    kLapBarTop2,
    kLapBarTop3,
    kLapBarInfo,
    kLapBarDoAgain,
    kLapBarEscape,
    kLapBars
};

// A lap in a run's mailbox (its start and stop are kMailS).
constexpr uint8_t kMailL = 'L';

class LapTimer {
public:
    LapTimer(const context::ScreenContext& context, uint16_t ownItem);
    LapTimer(const LapTimer&) = delete;
    LapTimer& operator=(const LapTimer&) = delete;

    // The menu function: returns the event that ended it (Esc, Up, Down, or
    // a press on another left-menu item).
    screen::InputEvent Menu();
    // One run at Low or Medium, from the calibration check to the Escape
    // after the run (Do Again repeats the set-up).
    void Run(timebase::Precision level);
    // The menu function entered with a run the program's last copy left
    // running: the run goes on first (or its results, once stopped), then
    // the menu.
    screen::InputEvent ContinueMenu(const ContinuedRun& run);

    // The run screen at a level, the record cleared with its fraction digits.
    void SetUp(timebase::Precision level);

    // ---- Read-back for the tests ----
    const records::LapRecord& Record() const { return record_; }
    // A fresh run's tick action and its key action before the start.
    const timebase::TickHook& TickHook() const { return tickHook_; }
    const timebase::KeyHook& PreStartHook() const { return preStartHook_; }
    LapRunEnd LastRunEnd() const { return lastEnd_; }

private:
    friend class LapStages;  // the run's stages (LapStages.h)

    // ---- Interrupt context ----
    static void PreStartKey(void* self, uint8_t scan);
    static void RunningKey(void* self, uint8_t scan);
    static void Tick(void* self, TimeValue increment);
    // A continued run's tick action: the elapsed time is the running
    // clock's advance since the start key, as in an unbroken run.
    static void ContinuedTick(void* self, TimeValue increment);

    // ---- Foreground ----
    void DrawMenu();
    void EventEntry();
    // The set-up, the runs and their results, from the first run (continued
    // when a journal is given).
    void RunsFrom(timebase::Precision level, const RunJournalRecord* continued);
    // Ready and running; false when Escape discarded the run. A continued
    // run goes on from its journal: its clock from the old start, its laps
    // and its start stamp as they were.
    bool TimeRun(timebase::Precision level, const RunJournalRecord* continued);
    // Puts back the run a journal holds, filed or not; false when its
    // record is not whole.
    bool RestoreRun(const RunJournalRecord& continued);
    // The run as its journal keeps it: the clock start, the record (so far),
    // the stop, and whether its results are filed (FILED).
    RunJournalRecord JournalState(timebase::Precision level, bool stopped, TimeValue stoppedAt,
                                  const records::LapRecord& record) const;
    // At the results: the journal keeps the run as its screen shows it and
    // whether it is filed, for a run continued from there.
    void JournalResults(timebase::Precision level);
    void RecordLap(TimeValue lapMoment);
    // The terminal went away (signal: what ended it, 0 for the terminal
    // closed): the journal keeps the run, with the laps taken meanwhile;
    // where no journal could be kept, the laps are filed if they are not.
    void RescueRun(timebase::Precision level, int signal);
    // Report, File, Prt File, Info, Do Again, Escape; true for Do Again.
    bool Finished(timebase::Precision level);
    void DrawLabels();
    void DrawLapBox();
    void ShowLapBoxValue(uint8_t row, TimeValue t);
    void ShowTime(uint8_t row, TimeValue t);
    void ShowLapList();
    void ShowStartStamp(TimeValue startMoment);
    // The elapsed time and the current lap's in its box.
    void ShowElapsed(TimeValue elapsed, TimeValue currentLap);
    // The run's bars once it has started: Lap and Stop.
    void DrawRunningBars();
    records::RecordFile LapFile();

    context::ScreenContext context_;
    uint16_t ownItem_;
    screen::Screen& screen_;
    timebase::Precision selected_ = timebase::Precision::Low;
    calibration::PrecisionSelector selector_;
    records::LapRecord record_;
    LapRunEnd lastEnd_ = LapRunEnd::None;
    // From the start of a run until its laps are filed, left (Escape, Do
    // Again) or replaced by Prt File: what a hang-up files. Foreground only.
    bool unfiled_ = false;
    // At the results: the run's own record as the screen shows it (record_
    // is the lap file's last once Prt File replaced it), and its stop.
    records::LapRecord shown_;
    TimeValue stoppedAt_ = 0;

    // Shared with the interrupt context, one writer each.
    // Advanced while counting; writer: the tick action.
    std::atomic<TimeValue> elapsed_{0};
    // Set by S before the start, cleared by S while running and by the
    // 1,024th lap; writer: the key actions.
    std::atomic<bool> counting_{false};
    // Set by S before the start; writer: the key actions.
    std::atomic<bool> started_{false};
    // The elapsed time at the start of the lap now running (the current lap
    // is elapsed - lapStart); writer: the key actions.
    std::atomic<TimeValue> lapStart_{0};
    // Laps taken by the running key action; writer: the key actions.
    std::atomic<uint16_t> lapsTaken_{0};
    // Set on a tick while counting, cleared by the foreground; writers: the
    // tick action (set) and the foreground (exchange).
    std::atomic<bool> refresh_{false};

    // The run's journal and, for a continued run, its start key's moment
    // (read by ContinuedTick, written before the run counts).
    RunJournal journal_;
    int64_t sleptAtStart_ = 0;
    TimeValue startMoment_ = 0;
    std::atomic<TimeValue> continuedStart_{0};
    timebase::TickHook continuedTickHook_;

    timebase::KeyHook preStartHook_;
    timebase::KeyHook runningHook_;
    timebase::TickHook tickHook_;

    std::array<screen::CommandBar, kLapBars> runBars_{};
    std::array<screen::CommandBar, kLapBars> finishedBars_{};
    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
};

// The menu function for the shell.
screen::InputEvent LapTimerMenu(const context::ScreenContext& context, uint16_t ownItem);
// The same, a run of the last copy continued first.
screen::InputEvent ContinueLapTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run);

}  // namespace timers
