// The sample timer on the simulated machine: the elapsed time exact to the
// tick, the journal kept from the start key to the end, the machine given
// back after the run and after Escape.
#include <gtest/gtest.h>

#include "TestKeys.h"
#include "pc/Keys.h"
#include "timers/DemoTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;

constexpr char kRunPath[] = "C:\\HX16\\HX16.R01";
constexpr core::TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr core::TimeValue kMediumIncrement = 2'441'406;

class DemoTimerTest : public timer_test::TimerScreenTest {
protected:
    DemoTimerTest() : TimerScreenTestOn(context::DataPaths{.runJournal = kRunPath}) {
        calibration.SetLevel(Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        calibration.SetLevel(Precision::Medium, {40'960'000, kMediumIncrement, 2'449'900});
        biosKeyboard = m.GetVector(pc::kVecKeyboard);
    }
    bool JournalKept() { return m.FileSystem().Exists(kRunPath); }
    std::string Elapsed() { return Work(7, 30, 25); }

    timers::DemoTimer timer{context};
    pc::InterruptHandler biosKeyboard;
};

// The clock starts on the RTC second at t = 0; Low ticks fall at k/128 s.
// Keys 1 ms after ticks 160 (1.25 s) and 448 (3.5 s): 288 ticks, 2.25 s.
TEST_F(DemoTimerTest, OneStartsOneStopsAndTheElapsedTimeIsTheTicksBetween) {
    KeyAt(Seconds(1) + Ms(251), test_keys::kKey1);
    CallAt(Seconds(2), [&] { EXPECT_TRUE(JournalKept()); });
    KeyAt(Seconds(3) + Ms(501), test_keys::kKey1);
    timers::RunOutcome outcome{};
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { outcome = timer.TimeRun(Precision::Low); }));
    EXPECT_EQ(outcome, timers::RunOutcome::Ended);
    EXPECT_EQ(Elapsed(), "      0     00     02.25 ");
    EXPECT_FALSE(JournalKept());
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_FALSE(tb.RtcTicksRunning());
}

TEST_F(DemoTimerTest, EscapeDropsTheRunAndItsJournal) {
    KeyAt(Seconds(1), test_keys::kKey1);
    CallAt(Seconds(2), [&] { EXPECT_TRUE(JournalKept()); });
    KeyAt(Seconds(2) + Ms(10), pc::keys::kEsc);
    timers::RunOutcome outcome{};
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { outcome = timer.TimeRun(Precision::Medium); }));
    EXPECT_EQ(outcome, timers::RunOutcome::Discarded);
    EXPECT_FALSE(JournalKept());
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_FALSE(tb.RtcTicksRunning());
}

}  // namespace
