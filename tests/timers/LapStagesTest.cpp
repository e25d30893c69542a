// The Lap Timer's run stages on their own, on the simulated machine: for
// each state of a run (ready, running with its laps, one lap short of the
// table) what S or L does (the run over or not, the laps taken, what the
// journal keeps, the first line of the lap list). The keys come through
// the run's own key actions, as in a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "timebase/CountingPhase.h"
#include "timers/LapStages.h"
#include "timers/LapTimer.h"
#include "timers/StageFixture.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::Nanos;
using pc::sim::Ms;
using timebase::Precision;
using timers::LapStages;


// The key S or L, typed; its key action posts what it takes.
enum class Input : uint8_t { S, L };

// The moments keys are typed at: one each 100 ms from 1.5 s.
constexpr Nanos kFirstKey = Ms(1500), kKeyGap = Ms(100);

class LapStagesTest : public stage_test::StageTest {
protected:
    // Types the inputs' keys at their moments; body runs with a new run's
    // stages in hand, its phase and clock started as the run starts them.
    void WithStages(const std::vector<Input>& inputs, const std::function<void(LapStages&)>& body) {
        Nanos t = kFirstKey;
        for (const Input input : inputs) {
            KeyAt(t, input == Input::S ? test_keys::kKeyLowerS : test_keys::kKeyLowerL);
            t += kKeyGap;
        }
        timer.SetUp(Precision::Low);
        const timebase::PhaseSetup setup{Precision::Low, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level};
        stage_test::InRun(m, context.timeBase, screen, setup, {.tick = &timer.TickHook(), .key = &timer.PreStartHook()},
                          [&](timebase::CountingPhase& phase, timers::HiddenPointer& pointer) {
                              LapStages stages(timer, phase, Precision::Low, pointer, false, 0);
                              body(stages);
                          });
    }

    // The next key, waited for until just after it was typed (a key its key
    // action did not post never comes).
    void Apply(LapStages& stages) {
        const Nanos until = kFirstKey + kKeyGap * static_cast<Nanos>(++keys_);
        stage_test::PassKey(stages, started_, stage_test::TakePostedKey(m, context.timeBase, stages, started_, until));
    }

    timers::LapTimer timer{context, 0};

private:
    int keys_ = 0;
    bool started_ = false;
};

// ---- State x key ----

// The run a row starts from: the inputs that bring it to the row's state,
// then laps more L keys.
struct From {
    std::vector<Input> before;
    int laps = 0;
};
// What the key leaves: the run over, the record's counter (laps + 1), the
// journal's stopped flag, and the lap list's first line (lap number, 5
// columns; blank when none).
struct Then {
    bool over;
    uint16_t counter;
    uint64_t journalStopped;
    const char* firstLap;
};
struct StageCase {
    const char* name;
    From from;
    Input input;
    Then then;
};

class LapStagesTable : public LapStagesTest, public ::testing::WithParamInterface<StageCase> {};

using enum Input;
constexpr uint16_t kAll = records::kMaxLaps;

const StageCase kStageCases[] = {
    {"ReadySStartsTheRun", {}, S, {false, 1, 0, "     "}},
    // Before the start its key action takes only S.
    {"ReadyLIsNotTaken", {}, L, {false, 1, 0, "     "}},
    {"RunningLTakesALap", {{S}}, L, {false, 2, 0, "    1"}},
    {"RunningSStops", {{S}}, S, {true, 1, 1, "     "}},
    {"RunningSAfterLapsStops", {{S, L, L}}, S, {true, 3, 1, "    2"}},
    // The 1,024th lap fills the table: the run stops.
    {"LastLapStops", {{S}, kAll - 1}, L, {true, kAll + 1, 1, "1,024"}},
};

TEST_P(LapStagesTable, TakesTheKeyInItsState) {
    const StageCase& c = GetParam();
    std::vector<Input> inputs = c.from.before;
    inputs.insert(inputs.end(), static_cast<size_t>(c.from.laps), L);
    inputs.push_back(c.input);
    bool over = false;
    timers::RunJournalRecord journal;
    WithStages(inputs, [&](LapStages& stages) {
        for (size_t i = 0; i + 1 < inputs.size(); ++i) Apply(stages);
        ASSERT_FALSE(stages.Over());
        Apply(stages);
        over = stages.Over();
        journal = stages.JournalState();
    });
    EXPECT_EQ(over, c.then.over);
    EXPECT_EQ(timer.Record().counter, c.then.counter);
    EXPECT_EQ(journal.Figure("STOPPED"), c.then.journalStopped);
    EXPECT_EQ(Work(9, 24, 5), c.then.firstLap);
}

INSTANTIATE_TEST_SUITE_P(Cases, LapStagesTable, ::testing::ValuesIn(kStageCases), test_names::ByName{});

}  // namespace
