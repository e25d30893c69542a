// The Race Timer: the Medium Up Timer used for a race. One clock started
// with S, up to eight finish times taken with T while it runs (each the race
// clock's sum as the keyboard interrupt saw it at the T), and afterwards a
// name typed beside each finish time. Nothing is stored on disk.
#pragma once

#include <array>
#include <cstdint>

#include "context/ScreenContext.h"
#include "datescreens/DateEntry.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timers/EventTimerKeys.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr int kRaceEventNameWidth = 40;
constexpr int kFinisherNameWidth = 25;
constexpr int kFinishSlots = 8;

// What the Up Timer menu does after the race question.
enum class RaceChoice : uint8_t {
    Back,         // back to the menu: no data, Escape or Quit, or a race was run
    EventTimers,  // No: the Medium Event Timers from their set-up
};

// How the last race ended.
enum class RaceEnd : uint8_t {
    None,
    Discarded,  // Escape before the end of the race
    Finished,   // Escape after the race
};

// The Command Bars of a race, by index.
enum RaceBar : uint8_t {
    kRaceBarStart = 0,
    kRaceBarTime,
    kRaceBarStop,
    kRaceBarInfo,
    kRaceBarDoAgain,
    kRaceBarEscape,
    kRaceBars,
};

class RaceTimer {
public:
    RaceTimer(const context::ScreenContext& context, datescreens::DateEntry& entry);
    RaceTimer(const RaceTimer&) = delete;
    RaceTimer& operator=(const RaceTimer&) = delete;

    // The Medium choice of the Up Timer menu: the calibration check, the
    // synchronization screen and the question "Use Race Timer?"; Yes runs
    // the races.
    RaceChoice RaceQuestion();
    // Races until Escape (Do Again starts a new one without a new
    // synchronization or question).
    void RunRaceTimer();
    // The same, its first race the one the program's last copy left
    // running (or at its results).
    void ContinueRace(const ContinuedRun& run);

    // ---- Read-back for the tests ----
    RaceEnd LastRaceEnd() const { return lastEnd_; }
    int Races() const { return races_; }
    int Finishes() const { return kFinishSlots - remaining_; }
    const screen::FieldBuffer& EventName() const { return eventName_; }
    const screen::FieldBuffer& FinisherName(int k) const { return names_[static_cast<size_t>(k)]; }
    const std::array<screen::CommandBar, kRaceBars>& Bars() const { return bars_; }

private:
    void DrawRaceScreen();
    void Reset();
    void EventNameEntry();
    void FinisherNameEntry();
    // The races from the first (continued when a journal is given).
    void RunRaces(const RunJournalRecord* continued);
    // The start wait and the running race; false when Escape discarded it.
    // A continued race skips the wait: its clock goes on from the old start
    // and the keys it had taken are taken again.
    bool TimeRace(const RunJournalRecord* continued);
    // The start key, and each key after it; true once the race has ended.
    void StartKey(const timebase::PostedKey& key);
    bool RaceKey(const timebase::PostedKey& key);
    // The race's journal record, and a key taken into it.
    void BeginJournal(const timebase::PostedKey& first);
    void JournalKey(const timebase::PostedKey& key);
    // A continued race's tick action: the race clock's sum is the running
    // clock's advance since the start, as in an unbroken race.
    static void ContinuedTick(void* context, core::TimeValue increment);
    // Info, Do Again and Escape; true for Do Again.
    bool AfterRace();
    void SetBar(int index, bool enabled);

    context::ScreenContext context_;
    datescreens::DateEntry& entry_;
    screen::Screen& screen_;
    EventTimerState state_;
    EventTimerKeys keys_;
    TimerDisplay display_;
    screen::FieldBuffer eventName_{};
    std::array<screen::FieldBuffer, kFinishSlots> names_{};
    std::array<screen::CommandBar, kRaceBars> bars_{};
    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
    int nextRow_ = 0;
    int remaining_ = kFinishSlots;
    core::TimeValue lastFinish_ = 0;
    RaceEnd lastEnd_ = RaceEnd::None;
    int races_ = 0;
    RunJournal journal_;
    RunJournalRecord journalRecord_;
    int64_t sleptAtStart_ = 0;
    core::TimeValue startMoment_ = 0;
    std::atomic<core::TimeValue> continuedStart_{0};
    timebase::TickHook continuedTick_{&ContinuedTick, this};
};

}  // namespace timers
