// The Game Timer: a football game clock at Low precision. Four quarters of
// 15 minutes, each with its own area (start, stop and wall-clock total
// time); the starting quarter is chosen, T and R stop and restart the clock
// for timeouts, and an optional two-minute warning stops it at 2:00 in the
// 2nd and 4th quarters. The system timer keeps running during the game, so
// the clock line keeps time; keys come through the BIOS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/ScreenContext.h"
#include "datescreens/DateEntry.h"
#include "print/Beep.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/CountDown.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr uint16_t kGameTimerHelpTopic = 29;
constexpr int kGameTextWidth = 46;
constexpr int kQuarters = 4;
constexpr TimeValue kQuarterTime = 15 * 60 * kUnitsPerSecond;

// The game clock's Time Remaining row: two digits of minutes, two of
// seconds, and the decimal separator with the hundredths, truncated.
struct GameClockTexts {
    char minutes[3] = {}, seconds[3] = {}, fraction[4] = {};
};
GameClockTexts GameClockOf(TimeValue t, const core::Separators& separators);

// The Command Bars of a run, by index.
enum GameTimerBar : uint8_t {
    kGameStart = 0,
    kGameTimeout,
    kGameRestart,
    kGameInfo,
    kGameDoAgain,
    kGameEscape,
    kGameTimerBars,
};

// How the last Game Timer ended.
enum class GameRunEnd : uint8_t {
    None,           // not run yet
    NoCalibration,  // error 251 was shown
    Abandoned,      // Escape or Quit on the synchronization screen or the warning question
    SelectionQuit,  // Escape while the starting quarter was chosen
    Discarded,      // Escape before the game was over
    Finished,       // Escape after the game was over
};

// Where a game stands: before its first start, a quarter under way with
// its clock running or stopped (a timeout, the warning), between quarters,
// over.
enum class GameAt : uint8_t { Ready, Running, Stopped, Between, Over };

// The changes a game's journal keeps, each with its moment and the time
// left: a quarter's start and end, a timeout, a restart, the warning stop.
// The first two are also the keys the run's stages take.
constexpr uint8_t kChangeStart = timebase::kMailS, kChangeTimeout = timebase::kMailT;
constexpr uint8_t kChangeRestart = 'R', kChangeWarning = 'W', kChangeEnd = 'E';

// One quarter's moments (running-clock values).
struct QuarterTimes {
    bool started = false, stopped = false;
    TimeValue start = 0, stop = 0;
};

class GameTimer {
public:
    explicit GameTimer(const context::ScreenContext& context);
    GameTimer(const GameTimer&) = delete;
    GameTimer& operator=(const GameTimer&) = delete;

    // From the calibration check to the Escape that leaves the Game Timer
    // (Do Again goes back to the warning question).
    void RunGameTimer();
    // A game the program's last copy left running goes on, as if the program
    // had never stopped (Do Again then asks the warning question).
    void ContinueRun(const ContinuedRun& run);
    // A new game's set-up: its first quarter (0..3) current, the warning
    // on or off, its text, its screen drawn with the full quarter left.
    void NewGame(int firstQuarter, bool warning, std::string_view text);
    // The bars a game starts with: Start and Escape.
    void DrawRunBars();

    // ---- Read-back for the tests ----
    GameRunEnd LastRunEnd() const { return lastEnd_; }
    int Runs() const { return runs_; }  // timing phases started
    const GameClock& Clock() const { return clock_; }
    const timebase::TickHook& ClockHook() const { return clockHook_; }  // the game clock's tick action
    int Quarter() const { return quarter_; }
    const QuarterTimes& Times(int quarter) const { return times_[static_cast<size_t>(quarter)]; }
    TimeValue GameStart() const { return gameStart_; }
    bool GameStartKnown() const { return gameStartKnown_; }
    const screen::FieldBuffer& GameText() const { return text_; }
    const std::array<screen::CommandBar, kGameTimerBars>& Bars() const { return bars_; }

private:
    friend class GameStages;  // the run's stages (GameStages.h)
    enum class RunResult : uint8_t { Escaped, GameOver };

    void DrawTopBar();
    // False for Escape or Quit.
    bool AskWarning();
    void DrawGameScreen();
    void GameTextEntry();
    // False for Escape.
    bool SelectQuarter();
    void DrawQuarterLabel(int quarter, bool current);
    // From the warning question (or a continued game) to the Escape that
    // leaves the Game Timer.
    void GamesFrom(const RunJournalRecord* continued);
    // A continued game goes on from its old clock start, its screen as its
    // last change left it.
    RunResult Run(const RunJournalRecord* continued);
    // S in the ready state or between quarters.
    // A quarter starts at moment (the running clock at its start key).
    void StartQuarter(timebase::TimeBase& tb, TimeValue moment);
    // The quarter's start on the screen and in its times.
    void ShowQuarterStart(TimeValue moment);
    // Zero at stop (the running clock then): the quarter's stop and total;
    // false after the 4th quarter.
    bool EndQuarter(timebase::TimeBase& tb, TimeValue stop);
    // The stop and total on the screen, the next quarter made current;
    // false after the 4th quarter.
    bool ShowQuarterEnd(TimeValue stop);
    // The warning stop at moment (the running clock then).
    void WarningStop(timebase::TimeBase& tb, TimeValue moment);
    void ShowWarningStop();
    // A continued game's screen and state, its changes taken again in their
    // order; the clock is left stopped.
    GameAt RestoreGame(const RunJournalRecord& continued);
    // A continued quarter whose clock ran: what its ticks did while no
    // program ran (the warning stop or the zero, shown and beeped now), or
    // the clock running on with the time they have left.
    GameAt CatchUp(timebase::TimeBase& tb);
    // The running clock at the tick that brings the running quarter to zero.
    TimeValue ZeroMoment(TimeValue increment) const;
    // The game's journal state: begun at its first start, each change
    // added (the run skeleton writes it).
    void BeginJournal(TimeValue moment);
    void JournalChange(uint8_t change, TimeValue moment, TimeValue left);
    // Stops the clock and waits out a tick that may still be subtracting,
    // so that the remaining time can be set.
    void StopClockForStore(timebase::TimeBase& tb);
    // A timeout at moment (its key's): the clock stops, with the time left
    // as it stood then.
    void StopClockAt(timebase::TimeBase& tb, TimeValue moment);
    void GameOver();
    // Info, Do Again and Escape; true for Do Again.
    bool Finished();
    void ShowRemaining(TimeValue t);
    void ShowTimeout(bool on);
    // The marker and the bars of a timeout (on) or of the clock running.
    void DrawTimeout(bool on);
    void ClearMarker();
    void SetBar(int index, bool enabled);
    void DrawBars();
    // The screen clock between key polls.
    void ServeClock();

    context::ScreenContext context_;
    screen::Screen& screen_;
    datescreens::DateEntryState entryState_;
    datescreens::DateEntry dateEntry_;
    print::BeepPlayer beep_;

    int quarter_ = 0;
    TimeValue gameStart_ = 0;
    bool gameStartKnown_ = false;  // the game was started in the 1st quarter
    // The moment the clock last began to run, and the time left then.
    TimeValue runFrom_ = 0, runFromRemaining_ = 0;
    std::array<QuarterTimes, kQuarters> times_{};
    bool warningHandled_ = false;
    screen::FieldBuffer text_{};
    std::array<screen::CommandBar, kGameTimerBars> bars_{};

    // Interrupt-context state of a run: the game handler's.
    GameClock clock_;
    timebase::TickHook clockHook_{};

    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
    std::array<pc::Cell, screen::SaveCells(7, 33, 17, 68, true)> questionSave_{};
    GameRunEnd lastEnd_ = GameRunEnd::None;
    int runs_ = 0;
    RunJournal journal_;
    RunJournalRecord journalRecord_;
    int64_t sleptAtStart_ = 0;
};

}  // namespace timers
