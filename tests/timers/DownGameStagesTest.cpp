// The Down Timer's game clock stages on their own, on the simulated
// machine: for each state of the clock (not started, running, in a
// timeout, at zero) what a key, the ticks or the end do (the state after,
// the event journalled, what is shown, the beep), and which BIOS keys the
// stages take in which state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "pc/Keys.h"
#include "timebase/CountingPhase.h"
#include "timers/DownGameStages.h"
#include "timers/DownTimer.h"
#include "timers/StageFixture.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::sim::Seconds;
using timebase::Precision;
using timers::DownGameStages;

constexpr timers::EventFigure kNone = timers::EventFigure::None;
constexpr uint32_t kClockSeconds = 10;

// What arrives at the stages: S, T or R as the skeleton passes them on, the
// ticks until a refresh changes the run, or the run's end.
enum class Input : uint8_t { S, T, R, Ticks, End };

class DownGameStagesTest : public stage_test::StageTest {
protected:
    DownGameStagesTest() { CountTicksForBeep(); }

    // body runs with the stages of a game clock set to kClockSeconds, its
    // phase and clock started as the run starts them (a continued clock:
    // started, its zero heard before).
    void WithStages(bool started, bool zeroHeard, const std::function<void(DownGameStages&)>& body) {
        const timebase::PhaseSetup setup{Precision::Low, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level};
        stage_test::InRun(m, context.timeBase, screen, setup, {.tick = &timer.GameHook()},
                          [&](timebase::CountingPhase& phase, timers::HiddenPointer&) {
                              timer.SetUpRun(Precision::Low, true, {timers::CountDownSetting{0, 0, kClockSeconds}, {}});
                              DownGameStages stages(timer, phase, started, zeroHeard);
                              body(stages);
                          });
    }

    void Apply(DownGameStages& stages, Input input) {
        const TimeValue now = context.timeBase.state.runningClock.load();
        switch (input) {
        case Input::S: stages.Started({timebase::kMailS, now, 0}); break;
        case Input::T: stages.Key({timebase::kMailT, now, 0}); break;
        case Input::R: stages.Key({timers::kMailR, now, 0}); break;
        case Input::Ticks:
            while (!stages.Refresh()) {
                ASSERT_FALSE(stages.Over()) << "over without a change";
                ASSERT_LT(m.Now(), Seconds(60)) << "the ticks never changed the run";
                stages.Idle();
            }
            break;
        case Input::End: stages.Ended(); break;
        }
    }
    bool Enabled(int bar) const { return timer.Bars()[static_cast<size_t>(bar)].enabled; }

    timers::DownTimer timer{context, 0};
};

// ---- State x key, ticks or end ----

// The clock a row starts from: fresh (the inputs bring it to the row's
// state) or continued.
struct From {
    bool started = false, zeroHeard = false;
    std::vector<Input> before;
};
// What the input leaves: the run over, the clock stopped, the event it adds
// to the journal (0: none), tones sounding, the bar that takes the next key
// (S, T or R), and a work-area text.
struct Then {
    bool over;
    bool clockStopped;
    uint8_t journalled;
    bool beeps;
    int barOn;
};
struct StageCase {
    const char* name;
    From from;
    Input input;
    Then then;
    stage_test::Shown shown;
};

class DownGameStagesTable : public DownGameStagesTest, public ::testing::WithParamInterface<StageCase> {};

using enum Input;
using timers::kDownBoth;     // Restart
using timers::kDownDoAgain;  // after the end
using timers::kDownStart1;   // Start
using timers::kDownStart2;   // Timeout

// Work-area places: the timeout marker, the remaining time's seconds (at Low).
constexpr int kMarkerRow = 7, kMarkerColumn = 19;
const StageCase kStageCases[] = {
    {"ReadySStartsTheClock",
     {},
     S,
     {false, false, timebase::kMailS, false, kDownStart2},
     {kMarkerRow, kMarkerColumn, "         "}},
    {"RunningTStopsTheClock",
     {false, false, {S}},
     T,
     {false, true, timebase::kMailT, false, kDownBoth},
     {kMarkerRow, kMarkerColumn, " Timeout "}},
    {"TimeoutRRunsTheClockAgain",
     {false, false, {S, T}},
     R,
     {false, false, timers::kMailR, false, kDownStart2},
     {kMarkerRow, kMarkerColumn, "         "}},
    {"RunningTicksToZeroEndTheRun",
     {false, false, {S}},
     Ticks,
     {true, false, timers::kZeroEvent[0], false, kDownStart2},
     {-1, 0, ""}},
    {"ZeroEndShowsZeroAndBeeps",
     {false, false, {S, Ticks}},
     End,
     {true, true, 0, true, kDownDoAgain},
     {7, 49, "00.00"}},
    {"RestartedClockTicksToZero",
     {false, false, {S, T, R}},
     Ticks,
     {true, false, timers::kZeroEvent[0], false, kDownStart2},
     {-1, 0, ""}},
    // A continued clock whose zero was shown: over at once, no beep again.
    {"ContinuedZeroEndsWithoutABeep", {true, true, {}}, End, {true, true, 0, false, kDownDoAgain}, {7, 49, "00.00"}},
};

TEST_P(DownGameStagesTable, TakesTheInputInItsState) {
    const StageCase& c = GetParam();
    size_t tonesBefore = 0;
    uint8_t journalled = 0;
    bool over = false;
    WithStages(c.from.started, c.from.zeroHeard, [&](DownGameStages& stages) {
        for (const Input input : c.from.before) Apply(stages, input);
        tonesBefore = m.Tones().size();
        const size_t eventsBefore = stage_test::EventCount(stages.JournalState(), kNone);
        Apply(stages, c.input);
        over = stages.Over();
        if (stage_test::EventCount(stages.JournalState(), kNone) > eventsBefore) {
            journalled = stage_test::LastEvent(stages.JournalState(), kNone);
        }
    });
    EXPECT_EQ(over, c.then.over);
    EXPECT_EQ(timer.Game().timeout.load(), c.then.clockStopped);
    EXPECT_EQ(journalled, c.then.journalled);
    EXPECT_EQ(m.Tones().size() > tonesBefore, c.then.beeps);
    EXPECT_TRUE(Enabled(c.then.barOn));
    if (c.shown.row >= 0) {
        EXPECT_EQ(Work(c.shown.row, c.shown.column, static_cast<int>(std::string(c.shown.text).size())), c.shown.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownGameStagesTable, ::testing::ValuesIn(kStageCases), test_names::ByName{});

// ---- State x BIOS key ----

struct KeyCase {
    const char* name;
    std::vector<Input> before;
    uint16_t key;
    uint8_t taken;  // the posted key the stages make of it (kMailNone: ignored)
};

class DownGameStagesKeys : public DownGameStagesTest, public ::testing::WithParamInterface<KeyCase> {};

const KeyCase kKeyCases[] = {
    {"ReadyTakesS", {}, test_keys::kKeyLowerS, timebase::kMailS},
    {"ReadyIgnoresCtrlS", {}, test_keys::kKeyCtrlS, timebase::kMailNone},
    {"ReadyIgnoresT", {}, test_keys::kKeyLowerT, timebase::kMailNone},
    {"ReadyTakesEscape", {}, pc::keys::kEsc, timebase::kMailEscape},
    {"RunningTakesT", {S}, test_keys::kKeyLowerT, timebase::kMailT},
    {"RunningIgnoresR", {S}, test_keys::kKeyLowerR, timebase::kMailNone},
    {"RunningIgnoresS", {S}, test_keys::kKeyLowerS, timebase::kMailNone},
    {"TimeoutTakesR", {S, T}, test_keys::kKeyLowerR, timers::kMailR},
    {"TimeoutIgnoresT", {S, T}, test_keys::kKeyLowerT, timebase::kMailNone},
    {"TimeoutTakesEscape", {S, T}, pc::keys::kEsc, timebase::kMailEscape},
};

TEST_P(DownGameStagesKeys, TakesOnlyTheKeysOfItsState) {
    const KeyCase& c = GetParam();
    KeyAt(Seconds(3), c.key);
    timebase::PostedKey taken{};
    WithStages(false, false, [&](DownGameStages& stages) {
        for (const Input input : c.before) Apply(stages, input);
        while (!m.KeyWaiting()) context.timeBase.IdleStill();
        taken = stages.NextKey();
    });
    EXPECT_EQ(taken.key, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownGameStagesKeys, ::testing::ValuesIn(kKeyCases), test_names::ByName{});

}  // namespace
