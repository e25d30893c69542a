// The Down Timer: its menu with Low and Medium, and a run of one or two
// count-down timers, each set in whole seconds and started by its own key
// (or both at once with B), counting down to zero where it shows zero and
// beeps. At Low, Down Timer 1 can instead run as a game clock with timeouts.
// Starts are stamped inside the keyboard interrupt; the foreground only draws.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "calibration/PrecisionSelector.h"
#include "context/ScreenContext.h"
#include "datescreens/DateEntry.h"
#include "print/Beep.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/CountDown.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr uint16_t kDownTimerHelpTopic = 23;
constexpr int kDownEventWidth = 38;

// The Command Bars of a run, by index; in game mode the first three are
// Start, Timeout and Restart.
enum DownTimerBar : uint8_t {
    kDownStart1 = 0,  // game mode: Start
    kDownStart2,      // game mode: Timeout
    kDownBoth,        // game mode: Restart
    kDownInfo,
    kDownDoAgain,
    kDownEscape,
    kDownTimerBars,
};

// How the last run ended.
enum class DownRunEnd : uint8_t {
    None,           // no run yet
    NoCalibration,  // error 251 or 252 was shown
    Abandoned,      // Escape or Quit on the synchronization screen or the game question
    EntryQuit,      // Escape or Quit in the count-down entry
    Discarded,      // Escape before the end of the run
    Finished,       // Escape after the end of the run
};

// The count-down entry's fields: timer 1 hours, minutes, seconds, then
// timer 2's (game mode: timer 1's only).
struct CountDownEntryState {
    std::array<CountDownSetting, 2> settings{};
    int field = 0;
};
// Right (next) and Left (previous) with wrapping over fieldCount fields;
// Up and Down step the selected field. Other keys change nothing.
void CountDownEntryKey(CountDownEntryState& entry, uint16_t key, int fieldCount);

// A journal's events besides the start keys (kMail1, kMail2, kMailB): a
// timer's zero shown.
constexpr uint8_t kZeroEvent[2] = {0xF1, 0xF2};
// The game clock's restart in its journal (its start and timeout are kMailS and kMailT).
constexpr uint8_t kMailR = 'R';

class DownTimer {
public:
    DownTimer(const context::ScreenContext& context, uint16_t ownItem);
    DownTimer(const DownTimer&) = delete;
    DownTimer& operator=(const DownTimer&) = delete;

    // The menu function: returns the event that ended it (Esc, Up, Down, or
    // a press on another left-menu item).
    screen::InputEvent DownTimerMenu();
    // One Down Timer at Low or Medium, from the calibration check to the
    // Escape that leaves it (Do Again repeats the set-up).
    void RunDownTimer(timebase::Precision level);
    // The menu function entered with a count-down run the program's last
    // copy left running: the run goes on first, then the menu.
    screen::InputEvent ContinueMenu(const ContinuedRun& run);
    // The runs from a continued one on (its Do Again repeats the set-up).
    void ContinueRun(const ContinuedRun& run);
    // A run's set-up as the entries would leave it, without them: the level,
    // game mode or not, the count-down times (no event texts), the screen
    // and bars drawn for the start.
    void SetUpRun(timebase::Precision level, bool gameMode, const std::array<CountDownSetting, 2>& settings);

    // ---- Read-back for the tests ----
    DownRunEnd LastRunEnd() const { return lastEnd_; }
    int Runs() const { return runs_; }  // timing phases started
    bool GameMode() const { return gameMode_; }
    const std::array<screen::CommandBar, kDownTimerBars>& Bars() const { return bars_; }
    const screen::FieldBuffer& EventText(int timer) const { return texts_[static_cast<size_t>(timer)]; }
    const CountDownEntryState& Entry() const { return entry_; }
    const CountDownTicks& Ticks() const { return ticks_; }
    const GameClock& Game() const { return game_; }
    const timebase::TickHook& GameHook() const { return gameHook_; }  // the game clock's tick action
    // A fresh count-down run's tick action and its start wait's key action.
    const timebase::TickHook& CountDownHook() const { return countDownHook_; }
    const timebase::KeyHook& StartWaitHook() const { return startWaitHook_; }
    // A timer's start moment, stamped by the key action.
    TimeValue StartMoment(int timer) const { return (timer == 0 ? view_.startMoment : view_.startMoment2).load(); }

private:
    friend class DownGameStages;  // the game clock's run stages (DownGameStages.h)
    friend class DownRunStages;   // the count-downs' run stages (DownRunStages.h)
    enum class RunResult : uint8_t { Escaped, Finished };

    void DrawMenu();
    void DrawTimerScreen();
    // The texts edited (edit), or shown as the entry leaves them.
    void EventEntry(bool edit = true);
    // False for Escape or Quit.
    bool CountDownEntry();
    void DrawEntryField(int field);
    // The set-up, the runs and their results, from the first run (continued
    // when a journal is given).
    void RunsFrom(timebase::Precision level, const RunJournalRecord* continued);
    // The timer screen drawn, every timer stopped and cleared.
    void NewRunScreen();
    // A continued run's set-up: its texts and count-down times as they were.
    void RestoreSetUp(const RunJournalRecord& continued);
    // Texts and count-down times taken as given, shown as the entries leave them.
    void TakeSetUp(const std::array<std::string, 2>& texts, const std::array<CountDownSetting, 2>& settings);
    void PrepareRun();
    // One or two count-downs; a continued run skips the start wait: its
    // clock goes on from the old start and its starts and zeros are taken
    // again, in their order.
    RunResult RunNormal(timebase::Precision level, const RunJournalRecord* continued);
    // Which timers a key would start now.
    std::array<bool, 2> StartsOf(const timebase::PostedKey& key) const;
    // The run's journal: its clock start, texts, times and every start key
    // and zero shown so far.
    void BeginJournal(timebase::Precision level, const timebase::PostedKey& first);
    void JournalEvent(uint8_t event, TimeValue moment);
    // A timer's zero shown: the row, the beep unless it was heard before.
    void TimerAtZero(int timer, bool beep);
    // A continued run's tick action: each counting timer's remaining time is
    // its setting less the running clock's advance since its start, which is
    // what an unbroken run's ticks have subtracted by then.
    static void ContinuedTick(void* context, TimeValue increment);
    // The game clock; a continued one goes on from the old clock start with
    // its start, timeouts and restarts taken again.
    RunResult RunGame(const RunJournalRecord* continued);
    // The game clock's journal state (the run skeleton writes it): its
    // start, each timeout (the time left, as the stopped clock holds it) and
    // restart (the running clock at it).
    void JournalGame(uint8_t event, TimeValue figure, bool begin);
    // The game clock started at moment, stopped for a timeout, run again.
    void GameStart(TimeValue moment);
    void GameTimeout();
    void GameRestart();
    // Info, Do Again and Escape; true for Do Again.
    bool Finished();
    // A start key the foreground took from the mailbox.
    void StartKey(const timebase::PostedKey& key, timebase::CountingPhase& phase);
    // A count-down's row: the time rounded up to the last digit shown.
    void ShowRemaining(int timer, TimeValue t);
    // The time from a tick to the zero, for a remaining time the tick left.
    TimeValue UntilZero(TimeValue remaining) const;
    void ShowZero(int timer);
    void SetBar(int index, bool enabled);
    void DrawBars();

    // The key actions (keyboard interrupt).
    static void StartWaitKey(void* context, uint8_t scan);
    static void RunningKey(void* context, uint8_t scan);
    void OnKey(uint8_t scan, bool bothKey);
    bool StartInHook(int timer);

    context::ScreenContext context_;
    uint16_t ownItem_;
    screen::Screen& screen_;
    timebase::Precision selected_ = timebase::Precision::Low;
    calibration::PrecisionSelector selector_;
    datescreens::DateEntryState entryState_;
    datescreens::DateEntry dateEntry_;
    // The foreground's view of the two timers (running, phase) and their
    // start moments (written by the key actions), as the display reads them.
    EventTimerState view_;
    TimerDisplay display_;
    print::BeepPlayer beep_;

    bool gameMode_ = false;
    timebase::Precision level_ = timebase::Precision::Low;
    CountDownEntryState entry_;
    std::array<bool, 2> set_{};
    std::array<screen::FieldBuffer, 2> texts_{};
    std::array<screen::CommandBar, kDownTimerBars> bars_{};

    // Interrupt-context state of a run.
    CountDownTicks ticks_;
    GameClock game_;
    timebase::TickHook countDownHook_{};
    timebase::TickHook gameHook_{};
    timebase::KeyHook startWaitHook_{};
    timebase::KeyHook runningHook_{};
    // Whether each timer is set and whether its start key has started it in
    // this run; set_ is copied here before the phase (read by the key
    // actions), started written by the key actions.
    std::array<std::atomic<bool>, 2> setForHook_{};
    std::array<std::atomic<bool>, 2> startedInHook_{};

    static constexpr size_t kDisplayCells = screen::SaveCells(2, 22, 19, 79, false);
    std::array<pc::Cell, kDisplayCells> displaySave_{};
    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
    std::array<pc::Cell, screen::SaveCells(7, 33, 17, 68, true)> questionSave_{};
    DownRunEnd lastEnd_ = DownRunEnd::None;
    int runs_ = 0;
    RunJournal journal_;
    RunJournalRecord journalRecord_;
    int64_t sleptAtStart_ = 0;
    // Each timer's count-down time in this run (read by the continued tick action).
    std::array<std::atomic<TimeValue>, 2> setTimes_{};
    timebase::TickHook continuedTick_{&ContinuedTick, this};
};

// The menu function for the shell's function table.
screen::InputEvent DownTimerMenu(const context::ScreenContext& context, uint16_t ownItem);
// The same, a count-down run of the last copy continued first.
screen::InputEvent ContinueDownTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run);

}  // namespace timers
