// The Down Timer on the simulated machine: the count-down entry, the start
// keys and the Command Bars by set state, the zero of each timer to the tick
// (and its beep, which must not hold up the other timer), the game clock
// with its timeouts, Do Again, the calibration errors and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "context/ScreenContext.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/DownTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using core::TimeValue;
using timers::DownRunEnd;
namespace keys = pc::keys;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;
constexpr Nanos kLowTick = 7'812'500;
// A second boundary after the set-up keys (the clock start itself is the
// boundary at t = 0; the ticks fall on the same grid).
constexpr Nanos kClockStart = Seconds(1);

using test_keys::kKey1;
using test_keys::kKey2;
using test_keys::kKeyB;
using test_keys::kKeyLowerD;
using test_keys::kKeyLowerR;
using test_keys::kKeyLowerS;
using test_keys::kKeyLowerT;
using test_keys::kKeyLowerN;
using test_keys::kKeyLowerQ;
using test_keys::kKeyLowerY;

// The screen time of a Low tick k after the clock start.
constexpr Nanos LowTickAt(int64_t k) { return kClockStart + k * kLowTick; }
// Ticks after the clock start that a key at t sees (t after the start).
int64_t LowTicksSeen(Nanos t) { return (t - kClockStart) / kLowTick; }

// A simulated machine that looks at the screen each time the foreground
// idles, before time moves on: a test learns the instant of the step after
// which something was drawn.
class WatchedMachine : public pc::sim::SimMachine {
public:
    std::function<void()> beforeStep;
    // Steps of the timeline each Idle runs (read before each step, so a
    // step may change it for the rest of that Idle).
    int stepsPerIdle = 1;
    void IdleFor(const TickNeed& need) override {
        if (beforeStep) beforeStep();
        for (int i = 0; i < stepsPerIdle; ++i) SimMachine::IdleFor(need);
    }
};

class DownTimerTest : public timer_test::TimerScreenTestOn<WatchedMachine> {
protected:
    DownTimerTest() : TimerScreenTestOn(context::DataPaths{}) {
        calibration.SetLevel(Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        calibration.SetLevel(Precision::Medium, {40'960'000, kMediumIncrement, 2'449'900});
        biosKeyboard = m.GetVector(pc::kVecKeyboard);
        CountTicksForBeep();
    }

    void Keys(std::initializer_list<uint16_t> list) {
        for (const uint16_t key : list) Key(key);
    }
    // Skip on the synchronization screen, No (or Yes) at Low, Escape in the
    // first event text.
    void ToEntry(Precision level, bool game = false) {
        Key(kKeyLowerS);
        if (level == Precision::Low) Key(game ? kKeyLowerY : kKeyLowerN);
        Key(keys::kEsc);
    }
    // Sets timer 1 to s1 seconds and timer 2 to s2 (below a minute) from the
    // first field, then Enter: the clock start follows at 1 s.
    void SetSeconds(int s1, int s2) {
        Key(keys::kRight);
        Key(keys::kRight);
        for (int i = 0; i < s1; ++i) Key(keys::kUp);
        Keys({keys::kRight, keys::kRight, keys::kRight});
        for (int i = 0; i < s2; ++i) Key(keys::kUp);
        Key(keys::kEnter);
        ASSERT_LT(cursor, kClockStart);
    }
    bool Run(Precision level) {
        return m.RunUntilScriptEnd([&] { timer.RunDownTimer(level); });
    }

    // A Time Remaining row from column 30 to 54.
    std::string Remaining(int t) { return Work(t == 0 ? 7 : 16, 30, 25); }
    static std::string Row(const std::string& hours7, const std::string& minutes, const std::string& rest, bool low) {
        std::string row(25, ' ');
        row.replace(0, 7, hours7);
        row.replace(12, 2, minutes);
        row.replace(low ? 19 : 18, rest.size(), rest);
        return row;
    }
    bool Enabled(int bar) const { return timer.Bars()[static_cast<size_t>(bar)].enabled; }
    // The instant a timer's row first showed zero (with its full stop, told
    // from a remaining time of 0 by the country's decimal comma).
    void WatchZeros(bool low) {
        m.SetCountry('.', ',', ':');
        separators = core::Separators{'.', ',', ':'};
        const std::string zero = Row("      0", "00", low ? "00.00" : "00.0000", low);
        m.beforeStep = [this, zero] {
            for (int t = 0; t < 2; ++t) {
                if (zeroAt[t] < 0 && Remaining(t) == zero) zeroAt[t] = m.Now();
            }
        };
    }

    timers::DownTimer timer{context, 3};
    pc::InterruptHandler biosKeyboard;
    Nanos zeroAt[2] = {-1, -1};
};

// ---- The count-down entry ----

TEST_F(DownTimerTest, TheEntryWrapsItsFieldsAndRefusesEnterWhileNothingIsSet) {
    ToEntry(Precision::Medium);
    std::string shown[3];
    Key(keys::kDown);  // hours 0 - 1
    CallAt(cursor + Ms(5), [&] {
        EXPECT_EQ(timer.Entry().settings[0].hours, timers::kMaxCountDownHours);
        shown[0] = m.RowText(11).substr(33 + 11, 7);  // box row 4, columns 11..17
        // The panel's second row, nothing left of the event entry's Esc bar.
        std::string row = m.RowText(22).substr(22);
        EXPECT_NE(row.find("PgUp"), std::string::npos);
        for (const char* label : {"PgUp", "PgDn"}) row.erase(row.find(label), 4);
        EXPECT_EQ(
            std::count_if(row.begin(), row.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }),
            0)
            << row;
    });
    Key(keys::kUp);  // 512,408 + 1
    CallAt(cursor + Ms(5), [&] {
        EXPECT_EQ(timer.Entry().settings[0].hours, 0u);
        shown[1] = m.RowText(11).substr(33 + 11, 7);
    });
    Key(keys::kEnter);  // nothing set: the entry goes on
    Key(keys::kLeft);   // before the first field: timer 2's seconds
    Key(keys::kDown);
    CallAt(cursor + Ms(5), [&] {
        EXPECT_EQ(timer.Entry().field, 5);
        EXPECT_EQ(timer.Entry().settings[1].seconds, 59u);
        EXPECT_EQ(timer.Runs(), 0);
        shown[2] = m.RowText(15).substr(33 + 22, 2);  // box row 8, column 22
    });
    Key(keys::kRight);  // past the last field: timer 1's hours
    Key(keys::kUp);
    Key(keys::kEnter);
    CallAt(Seconds(1) + Ms(100), [&] {
        EXPECT_EQ(timer.Runs(), 1);
        // 1:00:00 and 0:00:59: both set, both shown as the count-down times.
        EXPECT_TRUE(Enabled(timers::kDownBoth));
        EXPECT_EQ(Work(6, 30, 25), Row("      1", "00", "00.0000", false));
        EXPECT_EQ(Work(15, 30, 25), Row("      0", "00", "59.0000", false));
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(shown[0], "512,408");
    EXPECT_EQ(shown[1], "     00");
    EXPECT_EQ(shown[2], "59");
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Discarded);
}

// ---- Zero ----

// 0:00:01 at Low with an increment of exactly 1/128 s: the remaining time
// is 0 after 128 ticks, one tick before the zero, so the row still reads
// ,01 (rounded up, with the country's decimal separator); the 129th tick
// borrows: zero (always with a full stop) at that tick's refresh, with the
// beep.
TEST_F(DownTimerTest, OneSecondAtLowShowsZeroAtThe129thTick) {
    const Nanos tStart = kClockStart + Ms(100) + 1;
    const int64_t n = LowTicksSeen(tStart);
    WatchZeros(true);
    ToEntry(Precision::Low);
    SetSeconds(1, 0);
    KeyAt(tStart, kKey1);
    CallAt(LowTickAt(n + 128) + 1, [&] {
        EXPECT_EQ(Remaining(0), Row("      0", "00", "00,01", true));
        EXPECT_TRUE(m.Tones().empty());
        EXPECT_EQ(timer.Ticks().slots[0].remaining.load(), 0u);
    });
    CallAt(LowTickAt(n + 129) + Ms(500), [&] {
        EXPECT_TRUE(Enabled(timers::kDownInfo));
        EXPECT_EQ(m.Tones().size(), 3u);
        EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
        EXPECT_FALSE(tb.RtcTicksRunning());
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(zeroAt[0], LowTickAt(n + 129));
    ASSERT_FALSE(m.Tones().empty());
    EXPECT_LT(m.Tones()[0].start - zeroAt[0], Ms(60));  // at the next system timer tick
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Finished);
}

struct NeverEarlyCase {
    const char* name;
    Precision level;
    uint16_t key;  // 2 or B
};

class DownNeverEarly : public DownTimerTest, public ::testing::WithParamInterface<NeverEarlyCase> {};

// A 4 s count-down reads zero no sooner than 4 s after its start key, even
// when the key comes just before a tick (the first tick counts at once) and
// the last tick to count is below the digits shown.
TEST_P(DownNeverEarly, FourSecondsNeverReadZeroBeforeFourSecondsHavePassed) {
    const NeverEarlyCase& c = GetParam();
    const bool low = c.level == Precision::Low;
    ToEntry(c.level);
    SetSeconds(4, 4);
    const Nanos tKey = LowTickAt(20) - 1;
    KeyAt(tKey, c.key);
    m.SetCountry('.', ',', ':');
    separators = core::Separators{'.', ',', ':'};
    Nanos firstZeroDigits = -1;
    const std::string remainingZero = Row("      0", "00", low ? "00,00" : "00,0000", low);
    const std::string zero = Row("      0", "00", low ? "00.00" : "00.0000", low);
    m.beforeStep = [&] {
        if (firstZeroDigits >= 0 || m.Now() <= tKey) return;
        if (Remaining(1) == remainingZero || Remaining(1) == zero) firstZeroDigits = m.Now();
    };
    CallAt(tKey + Seconds(5), [] {});
    Key(keys::kEsc);
    ASSERT_TRUE(Run(c.level));
    ASSERT_GE(firstZeroDigits, 0);
    EXPECT_GE(firstZeroDigits - tKey, Seconds(4));
    EXPECT_LT(firstZeroDigits - tKey, Seconds(4) + Ms(20));
}

INSTANTIATE_TEST_SUITE_P(Keys, DownNeverEarly,
                         ::testing::Values(NeverEarlyCase{"LowTwo", Precision::Low, kKey2},
                                           NeverEarlyCase{"LowBoth", Precision::Low, kKeyB},
                                           NeverEarlyCase{"MediumTwo", Precision::Medium, kKey2}),
                         test_names::ByName{});

struct TwoZerosCase {
    const char* name;
    int seconds1, seconds2;
    Nanos key1At, key2At;    // key2At 0: B at key1At
    int64_t ticks1, ticks2;  // from the start key(s) to each zero
};

class DownTwoZeros : public DownTimerTest, public ::testing::WithParamInterface<TwoZerosCase> {};

// Each zero is shown at the refresh after the tick that borrowed, to the
// tick; the first timer's beep (several system timer ticks long) does not
// hold up the second timer's zero.
TEST_P(DownTwoZeros, EachZeroAtItsOwnTickWhateverTheOtherBeep) {
    const TwoZerosCase& c = GetParam();
    ToEntry(Precision::Low);
    SetSeconds(c.seconds1, c.seconds2);
    WatchZeros(true);
    if (c.key2At == 0) {
        KeyAt(c.key1At, kKeyB);
    } else {
        KeyAt(c.key1At, kKey1);
        KeyAt(c.key2At, kKey2);
    }
    const Nanos last = c.key2At == 0 ? c.key1At : c.key2At;
    CallAt(last + Seconds(c.seconds2 + 1), [] {});
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    const Nanos zero1 = LowTickAt(LowTicksSeen(c.key1At) + c.ticks1);
    const Nanos zero2 = LowTickAt(LowTicksSeen(c.key2At == 0 ? c.key1At : c.key2At) + c.ticks2);
    EXPECT_EQ(zeroAt[0], zero1);
    EXPECT_EQ(zeroAt[1], zero2);
    EXPECT_EQ(m.Tones().size(), 6u);  // a beep for each
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(Starts, DownTwoZeros,
                         ::testing::Values(TwoZerosCase{"BothOneSecondApart", 1, 2, kClockStart + Ms(250), 0, 129, 257},
                                           TwoZerosCase{"SecondDuringTheFirstBeep", 1, 1, kClockStart + Ms(250),
                                                        kClockStart + Ms(330), 129, 129}),
                         test_names::ByName{});

// ---- Start keys by set state ----

TEST_F(DownTimerTest, WithOnlyTimerTwoSetOneAndBothAreInactiveAndIgnored) {
    ToEntry(Precision::Medium);
    SetSeconds(0, 5);
    CallAt(kClockStart + Ms(50), [&] {
        EXPECT_FALSE(Enabled(timers::kDownStart1));
        EXPECT_FALSE(Enabled(timers::kDownBoth));
        EXPECT_TRUE(Enabled(timers::kDownStart2));
    });
    KeyAt(kClockStart + Ms(100), kKey1);
    KeyAt(kClockStart + Ms(200), kKeyB);
    CallAt(kClockStart + Ms(300), [&] {
        EXPECT_FALSE(timer.Ticks().slots[0].counting.load());
        EXPECT_FALSE(timer.Ticks().slots[0].reachedZero.load());  // it never counted
        EXPECT_FALSE(timer.Ticks().slots[1].counting.load());
        EXPECT_EQ(Work(4, 16, 13), std::string(13, ' '));  // no start stamp
        EXPECT_EQ(Work(13, 16, 13), std::string(13, ' '));
        EXPECT_TRUE(Enabled(timers::kDownStart2));
    });
    KeyAt(kClockStart + Ms(400), kKey2);
    CallAt(kClockStart + Ms(500), [&] {
        EXPECT_TRUE(timer.Ticks().slots[1].counting.load());
        EXPECT_FALSE(Enabled(timers::kDownStart2));
        EXPECT_EQ(Work(13, 16, 13), "12:00:01.3999");  // 1,638 Medium ticks after the start
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Discarded);
}

// ---- The mailbox rule, over the Down Timer's two hooks ----

struct FullMailboxCase {
    const char* name;
    bool running;  // the running hook (timer 2 started first), else the start wait's
    uint16_t key;  // pressed with the mailbox full
};

class DownFullMailbox : public DownTimerTest, public ::testing::WithParamInterface<FullMailboxCase> {};

// A start key that finds the mailbox full (the foreground has not yet taken
// 16 posted keys) is dropped whole: no timer starts counting, nothing is
// posted, and the posted keys are all still there in order.
TEST_P(DownFullMailbox, AKeyWithTheMailboxFullStartsNothing) {
    const FullMailboxCase& c = GetParam();
    ToEntry(Precision::Low);
    SetSeconds(4, 4);
    if (c.running) KeyAt(kClockStart + Ms(100), kKey2);
    const Nanos t = kClockStart + Ms(300);
    std::vector<timebase::PostedKey> taken;
    bool before[2] = {};
    // Within one Idle of the foreground, so it never looks meanwhile: the
    // mailbox filled, the key, then the mailbox emptied by the test itself.
    CallAt(t, [&] {
        m.stepsPerIdle = 3;
        before[0] = timer.Ticks().slots[0].counting.load();
        before[1] = timer.Ticks().slots[1].counting.load();
        for (std::size_t i = 0; i < timebase::TimeBase::kMailboxSlots; ++i) ASSERT_TRUE(tb.Post('x', i, 0));
    });
    KeyAt(t, c.key);
    CallAt(t, [&] {
        m.stepsPerIdle = 1;
        for (timebase::PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) taken.push_back(k);
    });
    CallAt(t + Ms(500), [&] {
        EXPECT_EQ(timer.Ticks().slots[0].counting.load(), before[0]);
        EXPECT_EQ(timer.Ticks().slots[1].counting.load(), before[1]);
        EXPECT_EQ(timer.Ticks().slots[0].remaining.load(), 4 * 10'000'000'000ull);
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    ASSERT_EQ(taken.size(), timebase::TimeBase::kMailboxSlots);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].key, 'x');
        EXPECT_EQ(taken[i].moment, i);
    }
    EXPECT_EQ(before[1], c.running);
}

INSTANTIATE_TEST_SUITE_P(EveryHook, DownFullMailbox,
                         ::testing::Values(FullMailboxCase{"StartWaitOne", false, kKey1},
                                           FullMailboxCase{"StartWaitTwo", false, kKey2},
                                           FullMailboxCase{"StartWaitBoth", false, kKeyB},
                                           FullMailboxCase{"RunningOne", true, kKey1}),
                         test_names::ByName{});

// Timer 1 started alone with timer 2 set: the run ends at timer 1's zero,
// and timer 2 (never started) can no longer start; a 1 pressed after timer
// 1's zero while timer 2 runs changes nothing.
TEST_F(DownTimerTest, TheRunEndsWhenEveryStartedTimerReachedZero) {
    ToEntry(Precision::Low);
    SetSeconds(1, 9);
    KeyAt(kClockStart + Ms(100), kKey1);
    CallAt(kClockStart + Ms(1800), [&] {
        EXPECT_FALSE(Enabled(timers::kDownStart2));
        EXPECT_TRUE(Enabled(timers::kDownInfo));
        EXPECT_TRUE(Enabled(timers::kDownDoAgain));
        EXPECT_FALSE(tb.RtcTicksRunning());
    });
    Key(kKey2);  // now an ordinary key of the finished state
    CallAt(kClockStart + Ms(1900), [&] { EXPECT_EQ(Work(13, 16, 11), std::string(11, ' ')); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Finished);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);  // the divider is gone
}

TEST_F(DownTimerTest, OneAfterTimerOnesZeroChangesNothingWhileTimerTwoRuns) {
    ToEntry(Precision::Low);
    SetSeconds(1, 3);
    KeyAt(kClockStart + Ms(100), kKeyB);
    std::string stamp, zero;
    CallAt(kClockStart + Ms(1500), [&] {
        stamp = Work(4, 16, 11);
        zero = Remaining(0);
        EXPECT_TRUE(timer.Ticks().slots[0].reachedZero.load());
    });
    KeyAt(kClockStart + Ms(1600), kKey1);
    CallAt(kClockStart + Ms(1700), [&] {
        EXPECT_FALSE(timer.Ticks().slots[0].counting.load());
        EXPECT_EQ(Work(4, 16, 11), stamp);
        EXPECT_EQ(Remaining(0), zero);
        EXPECT_TRUE(timer.Ticks().slots[1].counting.load());
        EXPECT_FALSE(Enabled(timers::kDownInfo));
        EXPECT_EQ(m.Tones().size(), 3u);
    });
    CallAt(kClockStart + Ms(3600), [&] { EXPECT_TRUE(Enabled(timers::kDownInfo)); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(Remaining(0), zero);
}

TEST_F(DownTimerTest, EscapeDuringARunPutsTheMachineBack) {
    const uint8_t master = m.ReadMasterMask(), slave = m.ReadSlaveMask();
    ToEntry(Precision::Medium);
    SetSeconds(5, 0);
    KeyAt(kClockStart + Ms(100), kKey1);
    KeyAt(kClockStart + Ms(200), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Discarded);
    EXPECT_FALSE(Enabled(timers::kDownInfo));
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_EQ(m.ReadMasterMask(), master);
    EXPECT_EQ(m.ReadSlaveMask(), slave);
    EXPECT_FALSE(tb.RtcTicksRunning());
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);
}

// ---- Game mode ----

// A timeout stops the clock with its marker; Restart runs on from the time
// left at the timeout, and the start stamp stays the one of Start.
TEST_F(DownTimerTest, TimeoutThenRestartResumesFromTheRemainingTime) {
    ToEntry(Precision::Low, true);
    SetSeconds(3, 0);
    const Nanos tS = kClockStart + Ms(100) + 1, tT = kClockStart + Ms(1100) + 1;
    const Nanos tR = kClockStart + Ms(5100) + 1;
    CallAt(kClockStart + Ms(50), [&] {
        EXPECT_TRUE(Enabled(timers::kDownStart1));
        EXPECT_FALSE(Enabled(timers::kDownStart2));
        EXPECT_EQ(m.RowText(20).substr(22 + 7, 10), "  Start   ");
    });
    KeyAt(tS, kKeyLowerS);
    std::string stamp, atTimeout;
    KeyAt(tT, kKeyLowerT);
    CallAt(tT + Ms(100), [&] {
        stamp = Work(4, 16, 11);
        atTimeout = Remaining(0);
        EXPECT_EQ(Work(7, 19, 9), " Timeout ");
        EXPECT_TRUE(Enabled(timers::kDownBoth));  // Restart
        EXPECT_FALSE(Enabled(timers::kDownStart2));
    });
    KeyAt(tT + Ms(200), kKeyLowerT);  // T in a timeout: ignored
    KeyAt(tR - Ms(1), kKeyLowerS);    // S once started: ignored
    CallAt(tR - 1, [&] {
        EXPECT_EQ(Remaining(0), atTimeout);
        EXPECT_EQ(timer.Game().remaining.load(),
                  3 * 10'000'000'000ULL - static_cast<TimeValue>(LowTicksSeen(tT) - LowTicksSeen(tS)) * kLowIncrement);
    });
    KeyAt(tR, kKeyLowerR);
    CallAt(tR + Ms(100), [&] {
        EXPECT_EQ(Work(7, 19, 11), std::string(11, ' '));
        EXPECT_EQ(Work(8, 19, 11), std::string(11, ' '));
        EXPECT_TRUE(Enabled(timers::kDownStart2));
        EXPECT_FALSE(Enabled(timers::kDownBoth));
        EXPECT_EQ(Work(4, 16, 11), stamp);
    });
    KeyAt(tR + Ms(200), kKeyLowerT);  // a second timeout
    KeyAt(tR + Ms(300), kKeyLowerR);
    WatchZeros(true);
    CallAt(tR + Seconds(3), [] {});
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(stamp, "12:00:01.09");  // 12 ticks after the start
    // 3 s of counting: 384 ticks and the borrowing one, stopped for 4 s and 0.1 s.
    const int64_t counted = (LowTicksSeen(tT) - LowTicksSeen(tS)) + (LowTicksSeen(tR + Ms(200)) - LowTicksSeen(tR));
    const Nanos zero = LowTickAt(LowTicksSeen(tR + Ms(300)) + (385 - counted));
    EXPECT_EQ(zeroAt[0], zero);
    EXPECT_EQ(m.Tones().size(), 3u);
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Finished);
}

struct DoAgainCase {
    const char* name;
    bool game;
};

class DownDoAgain : public DownTimerTest, public ::testing::WithParamInterface<DoAgainCase> {};

TEST_P(DownDoAgain, KeepsTheModeAndAsksNothingAgain) {
    const bool game = GetParam().game;
    ToEntry(Precision::Low, game);
    SetSeconds(1, 0);
    KeyAt(kClockStart + Ms(100), game ? kKeyLowerS : kKey1);
    KeyAt(kClockStart + Ms(2000), kKeyLowerD);
    CallAt(kClockStart + Ms(2050), [&] {
        EXPECT_EQ(timer.GameMode(), game);
        EXPECT_EQ(Remaining(0), std::string(25, ' '));  // a fresh set-up
    });
    Key(keys::kEsc);  // the first event text: straight to the count-down entry
    Keys({keys::kRight, keys::kRight, keys::kUp, keys::kEnter});
    CallAt(cursor + Seconds(1) + Ms(50), [&] {
        EXPECT_EQ(timer.Runs(), 2);
        EXPECT_EQ(m.RowText(20).substr(22 + 7, 10), game ? "  Start   " : "  1 Start ");
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Discarded);
}

INSTANTIATE_TEST_SUITE_P(Modes, DownDoAgain, ::testing::Values(DoAgainCase{"Normal", false}, DoAgainCase{"Game", true}),
                         test_names::ByName{});

// ---- Leaving early, errors ----

struct LeaveCase {
    const char* name;
    Precision level;
    std::vector<uint16_t> keys;
    DownRunEnd end;
};

class DownLeave : public DownTimerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(DownLeave, EscapeOrQuitBeforeTheRunReturnsWithoutTiming) {
    for (const uint16_t key : GetParam().keys) Key(key);
    ASSERT_TRUE(Run(GetParam().level));
    EXPECT_EQ(timer.LastRunEnd(), GetParam().end);
    EXPECT_EQ(timer.Runs(), 0);
    EXPECT_NE(m.At(19, 22).ch, 0xCC);  // no divider left behind
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DownLeave,
    ::testing::Values(
        LeaveCase{"Synchronization", Precision::Low, {kKeyLowerQ}, DownRunEnd::Abandoned},
        LeaveCase{"GameQuestion", Precision::Low, {kKeyLowerS, keys::kEsc}, DownRunEnd::Abandoned},
        LeaveCase{"Entry", Precision::Medium, {kKeyLowerS, keys::kEsc, keys::kUp, kKeyLowerQ}, DownRunEnd::EntryQuit}),
    test_names::ByName{});

struct DownCalibrationErrorCase {
    Precision level;
    const char* message;
};

class DownCalibrationError : public DownTimerTest, public ::testing::WithParamInterface<DownCalibrationErrorCase> {};

TEST_P(DownCalibrationError, ALevelWithoutCalibrationShowsItsErrorAndNoSynchronizationScreen) {
    const DownCalibrationErrorCase& c = GetParam();
    calibration.SetLevel(c.level, {});
    bool sawSync = false;
    std::string message;
    m.Wait(Ms(10)).Call([&] {
        for (int row = 0; row < 25; ++row) {
            if (m.RowText(row).find("Synchronize") != std::string::npos) sawSync = true;
        }
        message = m.RowText(14).substr(25, 50);  // box row 7, column 23
    });
    m.Key(keys::kEnter);
    ASSERT_TRUE(Run(c.level));
    EXPECT_FALSE(sawSync);
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::NoCalibration);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DownCalibrationError,
    ::testing::Values(DownCalibrationErrorCase{Precision::Low, "No Calibration Data for Low Precision Timer"},
                      DownCalibrationErrorCase{Precision::Medium, "No Calibration Data for Medium Precision Timer"}));

}  // namespace

namespace {

// A count-down that passes zero while the computer sleeps shows zero at the
// wake-up, beeps once, and the results say the computer slept.
TEST_F(DownTimerTest, ZeroPassedWhileAsleepShowsAtTheWakeUpAndBeepsOnce) {
    ToEntry(Precision::Low);
    SetSeconds(5, 0);
    const Nanos start = kClockStart + Ms(100);
    KeyAt(start, kKey1);
    m.Wait(start + Seconds(2) - cursor).Suspend(Seconds(10));
    cursor = start + Seconds(2);
    CallAt(cursor + Ms(50), [&] { EXPECT_EQ(Remaining(0), Row("      0", "00", "00.00", true)); });
    CallAt(cursor + Ms(900), [&] {
        EXPECT_EQ(m.Tones().size(), 3u);  // one beep
        EXPECT_EQ(m.Text(9, 26, 48), "The computer slept for 10.0 s during this timing");
    });
    Key(keys::kEnter);  // Ok
    CallAt(cursor + Seconds(2), [&] { EXPECT_EQ(m.Tones().size(), 3u); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), DownRunEnd::Finished);
}

}  // namespace
