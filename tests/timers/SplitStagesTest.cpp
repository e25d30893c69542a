// The Split Timer's run stages on their own, on the simulated machine: for
// each state of a run (ready, Event No. 1 or 2 running, the switch table
// one short of full) what S, C or H does (the run over or not, the
// switches recorded and left, the counter, what the journal keeps, the
// counter box shown), and which BIOS keys the stages take in which state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "pc/Keys.h"
#include "timebase/CountingPhase.h"
#include "timers/SplitStages.h"
#include "timers/SplitTimer.h"
#include "timers/StageFixture.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using timers::SplitStages;


// What arrives at the stages: S, C or H as the skeleton passes them on (the
// first S starts the run), each after a little more than a tick.
enum class Input : uint8_t { S, C, H };

class SplitStagesTest : public stage_test::StageTest {
protected:
    // body runs with a new run's stages in hand, its phase and clock
    // started as the run starts them.
    void WithStages(const std::function<void(SplitStages&)>& body) {
        timer.SetUp();
        const timebase::PhaseSetup setup{Precision::Low, timebase::PhaseTicks::Timer,
                                         timebase::PhaseMasks::SystemTimerRunning};
        stage_test::InRun(m, context.timeBase, screen, setup, {.tick = &timer.TickHook(), .biosKeys = true},
                          [&](timebase::CountingPhase& phase, timers::HiddenPointer& pointer) {
                              SplitStages stages(timer, phase, pointer, false, false);
                              body(stages);
                          });
    }

    void Apply(SplitStages& stages, Input input) {
        // Each change a tick or more after the last: every segment has a length.
        stage_test::WaitsAfter(m, stages, Ms(10));
        const TimeValue now = context.timeBase.state.runningClock.load();
        const auto key = static_cast<uint8_t>(input == Input::S ? 'S' : input == Input::C ? 'C' : 'H');
        if (!started_ && input == Input::S) {
            stages.Started({key, now, 0});
            started_ = true;
        } else {
            stages.Key({key, now, 0});
        }
    }

    timers::SplitTimer timer{context};

private:
    bool started_ = false;
};

// ---- State x key ----

// The run a row starts from: the inputs that bring it to the row's state,
// then switches more S keys.
struct From {
    std::vector<Input> before;
    int switches = 0;
};
// What the input leaves: the run over, the switch table's next entry, the
// switches left, the counter and the ended segments' total count, the
// journal's halted flag and counter, and the counter box (three columns).
struct Then {
    bool over;
    uint16_t nextEntry;
    uint16_t switchesLeft;
    uint16_t counter;
    uint32_t totalCount;
    uint64_t journalHalted, journalCounter;
    const char* counterBox;
};
struct StageCase {
    const char* name;
    From from;
    Input input;
    Then then;
};

class SplitStagesTable : public SplitStagesTest, public ::testing::WithParamInterface<StageCase> {};

using enum Input;
constexpr uint16_t kAll = records::kMaxSegments;

const StageCase kStageCases[] = {
    {"ReadySStartsEventOne", {}, S, {false, 1, kAll, 1, 0, 0, 1, "   "}},
    {"EventOneSSwitchesToEventTwo", {{S}}, S, {false, 2, kAll - 1, 1, 0, 0, 1, "  1"}},
    {"EventOneCCountsNothing", {{S}}, C, {false, 1, kAll, 1, 0, 0, 1, "   "}},
    {"EventTwoCCounts", {{S, S}}, C, {false, 2, kAll - 1, 2, 0, 0, 2, "  2"}},
    {"EventTwoSSwitchesBackAndTheCounterStartsAgain", {{S, S, C}}, S, {false, 3, kAll - 2, 1, 2, 0, 1, "   "}},
    {"EventOneHHalts", {{S}}, H, {true, 2, kAll - 1, 1, 0, 1, 1, "   "}},
    {"EventTwoHHaltsWithItsCount", {{S, S, C, C}}, H, {true, 3, kAll - 2, 1, 3, 1, 1, "   "}},
    // The 1,024th switch fills the table: the run halts.
    {"LastSwitchHalts", {{S}, kAll - 1}, S, {true, kAll + 1, 0, 1, kAll / 2, 1, 1, "   "}},
};

TEST_P(SplitStagesTable, TakesTheKeyInItsState) {
    const StageCase& c = GetParam();
    bool over = false;
    timers::RunJournalRecord journal;
    WithStages([&](SplitStages& stages) {
        for (const Input input : c.from.before) Apply(stages, input);
        for (int i = 0; i < c.from.switches; ++i) Apply(stages, S);
        ASSERT_FALSE(stages.Over());
        Apply(stages, c.input);
        over = stages.Over();
        journal = stages.JournalState();
    });
    EXPECT_EQ(over, c.then.over);
    EXPECT_EQ(timer.Record().nextEntryIndex, c.then.nextEntry);
    EXPECT_EQ(timer.SwitchesLeft(), c.then.switchesLeft);
    EXPECT_EQ(timer.Counter(), c.then.counter);
    EXPECT_EQ(timer.Record().totalCount, c.then.totalCount);
    EXPECT_EQ(journal.Figure("HALTED"), c.then.journalHalted);
    EXPECT_EQ(journal.Figure("COUNTER"), c.then.journalCounter);
    EXPECT_EQ(Work(12, 49, 3), c.then.counterBox);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitStagesTable, ::testing::ValuesIn(kStageCases), test_names::ByName{});

// ---- State x BIOS key ----

struct KeyCase {
    const char* name;
    bool started;
    uint16_t key;
    uint8_t taken;  // the posted key the stages make of it (kMailNone: passed over)
};

class SplitStagesKeys : public SplitStagesTest, public ::testing::WithParamInterface<KeyCase> {};

const KeyCase kKeyCases[] = {
    {"ReadyTakesS", false, test_keys::kKeyLowerS, 'S'},
    {"ReadyTakesCapitalS", false, test_keys::kKeyS, 'S'},
    {"ReadyPassesOverC", false, test_keys::kKeyLowerC, timebase::kMailNone},
    {"ReadyPassesOverH", false, test_keys::kKeyH, timebase::kMailNone},
    {"ReadyTakesEscape", false, pc::keys::kEsc, timebase::kMailEscape},
    {"RunningTakesS", true, test_keys::kKeyS, 'S'},
    {"RunningTakesC", true, test_keys::kKeyLowerC, 'C'},
    {"RunningTakesH", true, test_keys::kKeyLowerH, 'H'},
    {"RunningPassesOverX", true, test_keys::kKeyX, timebase::kMailNone},
    {"RunningTakesEscape", true, pc::keys::kEsc, timebase::kMailEscape},
};

TEST_P(SplitStagesKeys, TakesOnlyTheKeysOfItsState) {
    const KeyCase& c = GetParam();
    KeyAt(Seconds(3), c.key);
    timebase::PostedKey taken{};
    TimeValue clockAtKey = 0;
    WithStages([&](SplitStages& stages) {
        if (c.started) Apply(stages, S);
        while (!m.KeyWaiting()) context.timeBase.IdleStill();
        clockAtKey = context.timeBase.state.runningClock.load();
        // A later look still gives the key its own moment.
        m.IdleUntil(m.RawClock() + 50'000'000);
        taken = stages.NextKey();
    });
    EXPECT_EQ(taken.key, c.taken);
    if (c.taken != timebase::kMailNone) {
        EXPECT_EQ(taken.moment, clockAtKey);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitStagesKeys, ::testing::ValuesIn(kKeyCases), test_names::ByName{});

}  // namespace
