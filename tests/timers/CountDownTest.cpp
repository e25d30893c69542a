// Counting down: the conversion of a setting, the wrapping steps of the
// entry, the count-down tick action with its borrow, and the game clock's
// tick action (timeouts, the pause key, the two-minute warning).
#include <gtest/gtest.h>

#include "pc/sim/SimMachine.h"
#include "timers/CountDown.h"

namespace {

using core::TimeValue;
using timers::CountDownSetting;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kSecond = 10'000'000'000ULL;

struct ConversionCase {
    CountDownSetting setting;
    bool set;
    TimeValue time;
};

TEST(CountDownTime, TheSecondsTotalTimesTenToTheTen) {
    const ConversionCase cases[] = {
        {{0, 0, 0}, false, 0},
        {{0, 0, 1}, true, kSecond},
        {{0, 1, 0}, true, 60 * kSecond},
        {{65'536, 0, 0}, true, 65'536ULL * 3600 * kSecond},  // hours beyond 16 bits count
        {{512'408, 59, 59}, true, 1'844'672'399ULL * kSecond},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.setting.hours);
        EXPECT_EQ(c.setting.IsSet(), c.set);
        EXPECT_EQ(timers::CountDownTime(c.setting), c.time);
    }
}

struct StepCase {
    uint32_t value, last;
    bool up;
    uint32_t result;
};

TEST(CountDownSteps, HoursAndMinutesWrapAtTheirEnds) {
    const StepCase cases[] = {
        {512'408, 512'408, true, 0}, {0, 512'408, false, 512'408}, {41, 512'408, true, 42},
        {59, 59, true, 0},           {0, 59, false, 59},           {30, 59, false, 29},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(timers::StepCountDownField(c.value, c.last, c.up), c.result);
    }
}

// 0:00:01 at Low with an increment of exactly 1/128 s: zero after 128 ticks,
// the borrow at the 129th; a timer that does not count is left alone.
TEST(CountDownTicks, OneSecondIsExactlyZeroAfter128TicksAndBorrowsAtThe129th) {
    timers::CountDownTicks ticks;
    ticks.Reset();
    ticks.slots[0].remaining.store(kSecond);
    ticks.slots[0].counting.store(true);
    ticks.slots[1].remaining.store(2 * kSecond);
    for (int i = 0; i < 128; ++i) ticks.OnTick(kLowIncrement);
    EXPECT_EQ(ticks.slots[0].remaining.load(), 0u);
    EXPECT_FALSE(ticks.slots[0].reachedZero.load());
    EXPECT_TRUE(ticks.slots[0].counting.load());
    EXPECT_TRUE(ticks.refresh.exchange(false));

    ticks.OnTick(kLowIncrement);
    EXPECT_TRUE(ticks.slots[0].reachedZero.load());
    EXPECT_FALSE(ticks.slots[0].counting.load());
    EXPECT_TRUE(ticks.refresh.exchange(false));
    const TimeValue wrapped = ticks.slots[0].remaining.load();
    EXPECT_EQ(wrapped, ~TimeValue{0} - kLowIncrement + 1);

    ticks.OnTick(kLowIncrement);  // nothing counts any more
    EXPECT_EQ(ticks.slots[0].remaining.load(), wrapped);
    EXPECT_FALSE(ticks.refresh.load());
    EXPECT_EQ(ticks.slots[1].remaining.load(), 2 * kSecond);
    EXPECT_FALSE(ticks.slots[1].reachedZero.load());
}

class GameClockTest : public ::testing::Test {
protected:
    pc::sim::SimMachine m;
    timers::GameClock game{m};
};

TEST_F(GameClockTest, CountsOnlyOutsideTimeoutsAndKeepsThePauseKeyFromHolding) {
    game.Reset(kSecond);
    m.SetPaused(true);
    game.OnTick(kLowIncrement);
    EXPECT_FALSE(m.KeyboardPaused());
    EXPECT_EQ(game.remaining.load(), kSecond);  // stopped from the start
    EXPECT_FALSE(game.refresh.load());

    game.timeout.store(false);
    for (int i = 0; i < 64; ++i) game.OnTick(kLowIncrement);
    EXPECT_EQ(game.remaining.load(), kSecond / 2);
    EXPECT_TRUE(game.refresh.exchange(false));
    game.timeout.store(true);
    for (int i = 0; i < 500; ++i) game.OnTick(kLowIncrement);
    EXPECT_EQ(game.remaining.load(), kSecond / 2);  // a timeout holds the time
    game.timeout.store(false);
    for (int i = 0; i < 64; ++i) game.OnTick(kLowIncrement);
    EXPECT_EQ(game.remaining.load(), 0u);
    EXPECT_FALSE(game.reachedZero.load());
    game.OnTick(kLowIncrement);
    EXPECT_TRUE(game.reachedZero.load());
}

struct WarningCase {
    const char* name;
    bool enabled;
    uint8_t quarter;
    TimeValue remaining;
    bool timeout;
    bool raised;
};

// The warning on the first tick at most two minutes from zero, in the 2nd
// and 4th quarters only, also while the clock is stopped.
TEST_F(GameClockTest, TheTwoMinuteWarningComesInTheSecondAndFourthQuartersOnly) {
    const WarningCase cases[] = {
        {"2nd at 2:00", true, 1, timers::kTwoMinutes, true, true},
        {"4th running past 2:00", true, 3, timers::kTwoMinutes + kLowIncrement / 2, false, true},
        {"4th above 2:00", true, 3, timers::kTwoMinutes + kLowIncrement, true, false},
        {"1st", true, 0, timers::kTwoMinutes, true, false},
        {"3rd", true, 2, kSecond, false, false},
        {"not enabled", false, 1, kSecond, false, false},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        game.Reset(c.remaining);
        game.warningEnabled.store(c.enabled);
        game.quarter.store(c.quarter);
        game.timeout.store(c.timeout);
        game.OnTick(kLowIncrement);
        EXPECT_EQ(game.warningRaised.load(), c.raised);
    }
}

TEST_F(GameClockTest, NoWarningOnceTheTimeHasPassedZero) {
    game.Reset(kLowIncrement / 2);
    game.warningEnabled.store(true);
    game.quarter.store(1);
    game.timeout.store(false);
    game.OnTick(kLowIncrement);
    EXPECT_TRUE(game.reachedZero.load());
    EXPECT_FALSE(game.warningRaised.load());
}

}  // namespace
