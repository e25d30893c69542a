// The Down Timer's count-down stages on their own, on the simulated
// machine: for each state of a run (waiting for a start, one or both timers
// counting, one at zero) what a start key or the ticks do (the run over or
// not, the event journalled, the beep, the Command Bars, the zero shown).
// The keys come through the run's own key actions, as in a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "timebase/CountingPhase.h"
#include "timers/DownRunStages.h"
#include "timers/DownTimer.h"
#include "timers/StageFixture.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using timers::DownRunStages;

constexpr timers::EventFigure kNone = timers::EventFigure::None;

// What arrives: the key 1, 2 or B (typed; its key action posts what it
// takes), or the ticks until a refresh shows a zero.
enum class Input : uint8_t { K1, K2, KB, Ticks };

// The moments keys are typed at: one each 100 ms from 1.5 s, and 5 s later
// after each zero waited for (timer 1 counts 2 s, timer 2 20 s).
constexpr Nanos kFirstKey = Ms(1500), kKeyGap = Ms(100), kAfterZero = Seconds(5);
constexpr uint32_t kSeconds1 = 2, kSeconds2 = 20;
// A beep's first tone comes at the system timer's next tick (55 ms).
constexpr Nanos kBeepWindow = Ms(150);

class DownRunStagesTest : public stage_test::StageTest {
protected:
    DownRunStagesTest() { CountTicksForBeep(); }

    // Types the inputs' keys at their moments; body runs with the stages of
    // a run set up with the timers given (set or not), its phase and clock
    // started as the run starts them.
    void WithStages(bool set1, bool set2, const std::vector<Input>& inputs,
                    const std::function<void(DownRunStages&)>& body) {
        Nanos t = kFirstKey;
        for (const Input input : inputs) {
            if (input == Input::Ticks) {
                t += kAfterZero;
                continue;
            }
            KeyAt(t, input == Input::K1 ? test_keys::kKey1 : input == Input::K2 ? test_keys::kKey2 : test_keys::kKeyB);
            t += kKeyGap;
            keyMoments_.push_back(t);
        }
        timer.SetUpRun(Precision::Low, false,
                       {timers::CountDownSetting{0, 0, set1 ? kSeconds1 : 0}, {0, 0, set2 ? kSeconds2 : 0}});
        const timebase::PhaseSetup setup{Precision::Low, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level};
        stage_test::InRun(m, context.timeBase, screen, setup,
                          {.tick = &timer.CountDownHook(), .key = &timer.StartWaitHook()},
                          [&](timebase::CountingPhase& phase, timers::HiddenPointer&) {
                              DownRunStages stages(timer, phase, Precision::Low);
                              body(stages);
                          });
    }

    // As the skeleton passes it: a key waited for until just after it was
    // typed (a key its key action did not post never comes), the start wait's
    // keys through IsStartKey and Started; the ticks with the waits between.
    void Apply(DownRunStages& stages, Input input) {
        timebase::TimeBase& tb = context.timeBase;
        if (input == Input::Ticks) {
            while (!stages.Refresh()) {
                ASSERT_FALSE(stages.Over()) << "over without a zero";
                ASSERT_LT(m.Now(), Seconds(60)) << "the ticks never brought a zero";
                stages.Idle();
            }
            return;
        }
        const Nanos until = keyMoments_.at(nextKey_++);
        stage_test::PassKey(stages, started_, stage_test::TakePostedKey(m, tb, stages, started_, until));
    }
    bool Enabled(int bar) const { return timer.Bars()[static_cast<size_t>(bar)].enabled; }

    timers::DownTimer timer{context, 0};

private:
    std::vector<Nanos> keyMoments_;
    size_t nextKey_ = 0;
    bool started_ = false;
};

// ---- State x key or ticks ----

// The run a row starts from: the timers set, the inputs that bring it to
// the row's state.
struct From {
    bool set1, set2;
    std::vector<Input> before;
};
// What the input leaves: the run over, the event it adds to the journal
// (0: none), tones sounding, the 1, 2 and Both bars, and the zero on a
// timer's row (0: none checked).
struct Then {
    bool over;
    uint8_t journalled;
    bool beeps;
    std::array<bool, 3> bars;
    int zeroShown;
};
struct StageCase {
    const char* name;
    From from;
    Input input;
    Then then;
};

class DownRunStagesTable : public DownRunStagesTest, public ::testing::WithParamInterface<StageCase> {};

using enum Input;
using timebase::kMail1;
using timebase::kMail2;
using timebase::kMailB;
using timers::kZeroEvent;

const StageCase kStageCases[] = {
    {"Waiting1Starts1", {true, true, {}}, K1, {false, kMail1, false, {false, true, false}, 0}},
    {"Waiting2Starts2", {true, true, {}}, K2, {false, kMail2, false, {true, false, false}, 0}},
    {"WaitingBStartsBoth", {true, true, {}}, KB, {false, kMailB, false, {false, false, false}, 0}},
    // Before any start nothing counts: Over holds, though the skeleton asks
    // it only once a start key was taken.
    {"WaitingBNeedsBothSet", {true, false, {}}, KB, {true, 0, false, {true, false, false}, 0}},
    {"Waiting2UnsetStartsNothing", {true, false, {}}, K2, {true, 0, false, {true, false, false}, 0}},
    {"Running1Then2Starts2", {true, true, {K1}}, K2, {false, kMail2, false, {false, false, false}, 0}},
    {"Running1Again1StartsNothing", {true, true, {K1}}, K1, {false, 0, false, {false, true, false}, 0}},
    // After the first start B is not taken at all.
    {"Running1BStartsNothing", {true, true, {K1}}, KB, {false, 0, false, {false, true, false}, 0}},
    // The run ends when nothing counts, timer 2 never started.
    {"Only1RunningZeroEndsTheRun", {true, true, {K1}}, Ticks, {true, kZeroEvent[0], true, {false, true, false}, 1}},
    {"BothRunningFirstZeroGoesOn",
     {true, true, {K1, K2}},
     Ticks,
     {false, kZeroEvent[0], true, {false, false, false}, 1}},
    {"OneAtZeroSecondZeroEnds",
     {true, true, {KB, Ticks}},
     Ticks,
     {true, kZeroEvent[1], true, {false, false, false}, 2}},
    {"OneAtZero1StartsNothing", {true, true, {K1, K2, Ticks}}, K1, {false, 0, false, {false, false, false}, 0}},
};

TEST_P(DownRunStagesTable, TakesTheInputInItsState) {
    const StageCase& c = GetParam();
    std::vector<Input> inputs = c.from.before;
    inputs.push_back(c.input);
    Nanos actedAt = 0;
    uint8_t journalled = 0;
    bool over = false;
    WithStages(c.from.set1, c.from.set2, inputs, [&](DownRunStages& stages) {
        for (const Input input : c.from.before) Apply(stages, input);
        const size_t eventsBefore = stage_test::EventCount(stages.JournalState(), kNone);
        Apply(stages, c.input);
        actedAt = m.Now();
        over = stages.Over();
        if (stage_test::EventCount(stages.JournalState(), kNone) > eventsBefore) {
            journalled = stage_test::LastEvent(stages.JournalState(), kNone);
        }
        stage_test::WaitsAfter(m, stages, kBeepWindow);
    });
    EXPECT_EQ(over, c.then.over);
    EXPECT_EQ(journalled, c.then.journalled);
    // The input's own beep: a tone after it was taken.
    EXPECT_EQ(std::any_of(m.Tones().begin(), m.Tones().end(),
                          [&](const pc::sim::ToneRecord& tone) { return tone.start >= actedAt; }),
              c.then.beeps);
    EXPECT_EQ(Enabled(timers::kDownStart1), c.then.bars[0]);
    EXPECT_EQ(Enabled(timers::kDownStart2), c.then.bars[1]);
    EXPECT_EQ(Enabled(timers::kDownBoth), c.then.bars[2]);
    if (c.then.zeroShown != 0) {
        EXPECT_EQ(Work(c.then.zeroShown == 1 ? 7 : 16, 49, 5), "00.00");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownRunStagesTable, ::testing::ValuesIn(kStageCases), test_names::ByName{});

}  // namespace
