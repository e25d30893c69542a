// The Game Timer's run stages on their own, on the simulated machine: for
// each state a game can be in, what a key or the ticks do (the state after,
// the change journalled, what is shown and beeped), and which BIOS keys the
// stages take in which state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "pc/Keys.h"
#include "timebase/CountingPhase.h"
#include "timers/GameStages.h"
#include "timers/GameTimer.h"
#include "timers/StageFixture.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using timers::GameAt;
using timers::GameStages;

constexpr timers::EventFigure kLeft = timers::EventFigure::Left;  // a game's changes keep the time left

// What arrives at the stages: a key the skeleton passes on (S, T or R, at
// the running clock's moment), or the ticks until they change the game.
enum class Input : uint8_t { S, T, R, Ticks };

class GameStagesTest : public stage_test::StageTest {
protected:
    GameStagesTest() { CountTicksForBeep(); }

    // body runs with a new game's stages in hand, its phase and clock
    // started as a run starts them.
    void WithStages(int firstQuarter, bool warning, const std::function<void(GameStages&)>& body) {
        const timers::RunHooks hooks{.tick = &timer.ClockHook(), .biosKeys = true};
        const timebase::PhaseSetup setup{Precision::Low, timebase::PhaseTicks::Timer,
                                         timebase::PhaseMasks::SystemTimerRunning};
        stage_test::InRun(m, context.timeBase, screen, setup, hooks,
                          [&](timebase::CountingPhase& phase, timers::HiddenPointer& pointer) {
                              timer.NewGame(firstQuarter, warning, "");
                              timer.DrawRunBars();
                              GameStages stages(timer, phase, pointer, GameAt::Ready);
                              body(stages);
                          });
    }

    // As the skeleton passes it: the first S starts the game, every other
    // key is the running game's; the ticks run (with the waits between)
    // until a refresh changes the game.
    void Apply(GameStages& stages, Input input) {
        const auto moment = context.timeBase.state.runningClock.load();
        switch (input) {
        case Input::S:
            if (stages.At() == GameAt::Ready) {
                stages.Started({timers::kChangeStart, moment, 0});
            } else {
                stages.Key({timers::kChangeStart, moment, 0});
            }
            break;
        case Input::T: stages.Key({timers::kChangeTimeout, moment, 0}); break;
        case Input::R: stages.Key({timers::kChangeRestart, moment, 0}); break;
        case Input::Ticks:
            while (!stages.Refresh()) {
                ASSERT_LT(m.Now(), Seconds(1000)) << "the ticks never changed the game";
                stages.Idle();
            }
            break;
        }
    }


    timers::GameTimer timer{context};
};

// ---- State x key or ticks ----

// The game a row starts from: its first quarter, the warning, the inputs
// that bring it to the row's state.
struct From {
    int firstQuarter;
    bool warning;
    std::vector<Input> before;
};
// What the input leaves: the state, the clock stopped, the change it adds
// to the journal (0: none), tones sounding, and a work-area text (row -1:
// none checked).
struct Then {
    GameAt at;
    bool clockStopped;
    uint8_t journalled;
    bool beeps;
};
struct StageCase {
    const char* name;
    From from;
    Input input;
    Then then;
    stage_test::Shown shown;
};

class GameStagesTable : public GameStagesTest, public ::testing::WithParamInterface<StageCase> {};

using enum Input;
using timers::kChangeEnd;
using timers::kChangeRestart;
using timers::kChangeStart;
using timers::kChangeTimeout;
using timers::kChangeWarning;

// Work-area places: the timeout and warning markers, the 1st quarter's
// Total Time (the 4th's below and right of it), the remaining time,
// the 2nd quarter's label.
constexpr int kMarkerRow = 15, kTimeoutColumn = 40, kWarningColumn = 37;
const StageCase kStageCases[] = {
    {"ReadySStartsTheFirstQuarter",
     {0, false, {}},
     S,
     {GameAt::Running, false, kChangeStart, false},
     {4, 14, "12:00:00.00"}},
    {"RunningTStopsTheClockForATimeout",
     {0, false, {S}},
     T,
     {GameAt::Running, true, kChangeTimeout, false},
     {kMarkerRow, kTimeoutColumn, " Timeout "}},
    {"TimeoutRRunsTheClockAgain",
     {0, false, {S, T}},
     R,
     {GameAt::Running, false, kChangeRestart, false},
     {kMarkerRow, kTimeoutColumn, "         "}},
    {"RunningTicksToZeroEndTheQuarter",
     {0, false, {S}},
     Ticks,
     {GameAt::Between, true, kChangeEnd, true},
     {6, 14, "00:15:00.00"}},
    {"BetweenSStartsTheNextQuarter",
     {0, false, {S, Ticks}},
     S,
     {GameAt::Running, false, kChangeStart, false},
     {3, 29, " 2nd Quarter "}},
    {"FourthQuarterZeroEndsTheGame",
     {3, false, {S}},
     Ticks,
     {GameAt::Over, true, kChangeEnd, true},
     {11, 42, "00:15:00.00"}},
    {"SecondQuarterWarningStopsTheClockAtTwoMinutes",
     {1, true, {S}},
     Ticks,
     {GameAt::Running, true, kChangeWarning, true},
     {kMarkerRow, kWarningColumn, " Two Min. Warning "}},
    // The clock runs on from 2:00.
    {"WarningStopRRunsTheClockAgain",
     {1, true, {S, Ticks}},
     R,
     {GameAt::Running, false, kChangeRestart, false},
     {16, 22, "01     59"}},
    {"FirstQuarterHasNoWarning",
     {0, true, {S}},
     Ticks,
     {GameAt::Between, true, kChangeEnd, true},
     {6, 14, "00:15:00.00"}},
    {"SecondQuarterWithoutWarningRunsToZero",
     {1, false, {S}},
     Ticks,
     {GameAt::Between, true, kChangeEnd, true},
     {6, 42, "00:15:00.00"}},
    {"TimeoutAfterTheWarningRestart",
     {3, true, {S, Ticks, R}},
     T,
     {GameAt::Running, true, kChangeTimeout, false},
     {kMarkerRow, kTimeoutColumn, " Timeout "}},
};

TEST_P(GameStagesTable, TakesTheInputInItsState) {
    const StageCase& c = GetParam();
    size_t tonesBefore = 0;
    uint8_t journalled = 0;
    GameAt after = GameAt::Ready;
    WithStages(c.from.firstQuarter, c.from.warning, [&](GameStages& stages) {
        for (const Input input : c.from.before) Apply(stages, input);
        // A beep the way to the state began is over.
        if (!c.from.before.empty()) stage_test::WaitsAfter(m, stages, Ms(500));
        tonesBefore = m.Tones().size();
        const size_t eventsBefore = stage_test::EventCount(stages.JournalState(), kLeft);
        Apply(stages, c.input);
        after = stages.At();
        if (stage_test::EventCount(stages.JournalState(), kLeft) > eventsBefore) {
            journalled = stage_test::LastEvent(stages.JournalState(), kLeft);
        }
        // A beep's first tone comes at the system timer's next tick (55 ms).
        stage_test::WaitsAfter(m, stages, Ms(150));
    });
    EXPECT_EQ(after, c.then.at);
    EXPECT_EQ(timer.Clock().timeout.load(), c.then.clockStopped);
    EXPECT_EQ(journalled, c.then.journalled);
    EXPECT_EQ(m.Tones().size() > tonesBefore, c.then.beeps);
    EXPECT_EQ(Work(c.shown.row, c.shown.column, static_cast<int>(std::string(c.shown.text).size())), c.shown.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameStagesTable, ::testing::ValuesIn(kStageCases), test_names::ByName{});

// ---- State x BIOS key ----

struct KeyCase {
    const char* name;
    std::vector<Input> before;
    uint16_t key;
    uint8_t taken;  // the posted key the stages make of it (kMailNone: ignored)
};

class GameStagesKeys : public GameStagesTest, public ::testing::WithParamInterface<KeyCase> {};

const KeyCase kKeyCases[] = {
    {"ReadyTakesS", {}, test_keys::kKeyLowerS, kChangeStart},
    {"ReadyTakesCapitalS", {}, 0x1F53, kChangeStart},
    {"ReadyIgnoresCtrlS", {}, test_keys::kKeyCtrlS, timebase::kMailNone},
    {"ReadyIgnoresT", {}, test_keys::kKeyLowerT, timebase::kMailNone},
    {"ReadyTakesEscape", {}, pc::keys::kEsc, timebase::kMailEscape},
    {"RunningTakesT", {S}, test_keys::kKeyLowerT, kChangeTimeout},
    {"RunningIgnoresR", {S}, test_keys::kKeyLowerR, timebase::kMailNone},
    {"RunningIgnoresS", {S}, test_keys::kKeyLowerS, timebase::kMailNone},
    {"RunningTakesEscape", {S}, pc::keys::kEsc, timebase::kMailEscape},
    {"TimeoutTakesR", {S, T}, test_keys::kKeyLowerR, kChangeRestart},
    {"TimeoutIgnoresT", {S, T}, test_keys::kKeyLowerT, timebase::kMailNone},
    {"BetweenTakesS", {S, Ticks}, test_keys::kKeyLowerS, kChangeStart},
    {"BetweenIgnoresT", {S, Ticks}, test_keys::kKeyLowerT, timebase::kMailNone},
    {"BetweenTakesEscape", {S, Ticks}, pc::keys::kEsc, timebase::kMailEscape},
};

TEST_P(GameStagesKeys, TakesOnlyTheKeysOfItsState) {
    const KeyCase& c = GetParam();
    // After the 1st quarter's zero (901 s) for the states between quarters.
    const bool between = !c.before.empty() && c.before.back() == Ticks;
    KeyAt(between ? Seconds(960) : Seconds(3), c.key);
    timebase::PostedKey taken{};
    TimeValue clockAtKey = 0;
    WithStages(0, false, [&](GameStages& stages) {
        for (const Input input : c.before) Apply(stages, input);
        while (!m.KeyWaiting()) context.timeBase.IdleStill();
        clockAtKey = context.timeBase.state.runningClock.load();
        // A later look still gives the key its own moment.
        m.IdleUntil(m.RawClock() + 50'000'000);
        taken = stages.NextKey();
    });
    EXPECT_EQ(taken.key, c.taken);
    if (c.taken == kChangeStart || c.taken == kChangeTimeout || c.taken == kChangeRestart) {
        EXPECT_EQ(taken.moment, clockAtKey);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GameStagesKeys, ::testing::ValuesIn(kKeyCases), test_names::ByName{});

}  // namespace
