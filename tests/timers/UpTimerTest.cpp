// The Up Timer on the simulated machine: stamps and elapsed times exact to
// the tick, the start and stop keys of the two Event Timers, the end of a
// run and what follows it, the calibration errors, and the shared layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/TimerShared.h"
#include "calibration/FakeShell.h"
#include "timers/UpTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using timers::TimerPhase;
using core::TimeValue;
using timers::RunEnd;
namespace keys = pc::keys;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;
constexpr uint64_t kLowRate = 128, kMediumRate = 4'096;

using test_keys::kKey1;
using test_keys::kKey2;
using test_keys::kKeyB;
using test_keys::kKeyD;
using test_keys::kKeyLowerI;
using test_keys::kKeyS;

// Ticks of a source at `rate` per second after t = 1 s that a key at t sees
// (tick k falls at floor(k x 10^9 / rate) ns; the tick on the boundary adds
// nothing): the stamps below count from 12:00:01, as the keys are late.
uint64_t TicksSinceStart(Nanos t, uint64_t rate) {
    const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * rate - 1) / 1'000'000'000) + 1;
    return atOrBefore - (rate + 1);
}

// "hh:mm:ss.f..." of a moment after a clock start at 12:00:01 (no carries).
std::string NoonStamp(TimeValue moment, int digits) {
    const uint64_t seconds = moment / 10'000'000'000ULL + 1;
    uint64_t fraction = moment % 10'000'000'000ULL;
    for (int i = digits; i < 10; ++i) fraction /= 10;
    char text[32];
    std::snprintf(text, sizeof text, "12:%02llu:%02llu.%0*llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), digits, static_cast<unsigned long long>(fraction));
    return text;
}

// The Elapsed Time row from column 30 to 54 as it must read: hours in seven
// characters, minutes at 42, seconds at 49 (Low) or 48, then the fraction.
std::string ElapsedRow(const std::string& hours7, const std::string& minutes, const std::string& seconds,
                       const std::string& fraction, bool low) {
    std::string row(25, ' ');
    row.replace(0, 7, hours7);
    row.replace(12, 2, minutes);
    row.replace(low ? 19 : 18, 2, seconds);
    row.replace(low ? 21 : 20, fraction.size(), fraction);
    return row;
}

std::string ElapsedOf(TimeValue t, bool low) {
    const uint64_t s = t / 10'000'000'000ULL;
    uint64_t fraction = t % 10'000'000'000ULL;
    const int digits = low ? 2 : 4;
    for (int i = digits; i < 10; ++i) fraction /= 10;
    char h[24], m[24], sec[24], f[24];
    std::snprintf(h, sizeof h, "%7llu", static_cast<unsigned long long>(s / 3600));  // below 1,000 hours here
    std::snprintf(m, sizeof m, "%02llu", static_cast<unsigned long long>(s / 60 % 60));
    std::snprintf(sec, sizeof sec, "%02llu", static_cast<unsigned long long>(s % 60));
    std::snprintf(f, sizeof f, ".%0*llu", digits, static_cast<unsigned long long>(fraction));
    return ElapsedRow(h, m, sec, f, low);
}

// Left-menu items other than Up Timer (row 8) leave the menu.
testing_support::FakeShell LeftMenuShell() {
    testing_support::FakeShell shell;
    shell.leaves = [](const screen::InputEvent& e) {
        return e.mouseKind == screen::kMouseDown && e.column >= 3 && e.column <= 16 && (e.row == 4 || e.row == 6);
    };
    return shell;
}
constexpr uint16_t kUpTimerItem = 2;

class UpTimerTest : public timer_test::TimerScreenTestOn<timer_test::LateMachine> {
protected:
    UpTimerTest() : TimerScreenTestOn(context::DataPaths{}) {
        shell = LeftMenuShell();
        calibration.SetLevel(Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        calibration.SetLevel(Precision::Medium, {40'960'000, kMediumIncrement, 2'449'900});
        biosKeyboard = m.GetVector(pc::kVecKeyboard);
    }

    // Skip on the synchronization screen, Escape in the first event name:
    // the clock start is then the RTC second just passed, at t = 0.
    void SkipToStart() {
        m.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        cursor = Ms(20);
    }
    // The computer sleeps for length at the absolute virtual time t (the
    // machine's clock stands still meanwhile).
    void SuspendAt(Nanos t, Nanos length) {
        m.Wait(t - cursor).Suspend(length);
        cursor = t;
    }

    // Runs one RunUpTimer; false when the script ended before it returned.
    bool Run(Precision level) {
        return m.RunUntilScriptEnd([&] { timer.RunUpTimer(level); });
    }

    std::string Start1Date() { return Work(3, 16, 11); }
    std::string Start1Time(int n) { return Work(4, 16, n); }
    std::string Stop1Date() { return Work(5, 16, 11); }
    std::string Stop1Time(int n) { return Work(6, 16, n); }
    std::string Start2Date() { return Work(12, 16, 11); }
    std::string Start2Time(int n) { return Work(13, 16, n); }
    std::string Stop2Date() { return Work(14, 16, 11); }
    std::string Stop2Time(int n) { return Work(15, 16, n); }
    std::string Elapsed1() { return Work(7, 30, 25); }
    std::string Elapsed2() { return Work(16, 30, 25); }
    bool Enabled(int bar) const { return timer.Bars()[static_cast<size_t>(bar)].enabled; }

    timers::UpTimer timer{context, kUpTimerItem};
    pc::InterruptHandler biosKeyboard;
};

// ---- Starting and stopping ----

TEST_F(UpTimerTest, BothStartsBothTimersWithOneStampAndEachStopsOnItsOwn) {
    const Nanos tB = Seconds(1) + Ms(250), t1 = Seconds(2) + Ms(100), t2 = Seconds(3) + Ms(333);
    SkipToStart();
    KeyAt(tB, kKeyB);
    CallAt(tB + Ms(50), [&] {
        EXPECT_TRUE(timer.State().counting1.load());
        EXPECT_TRUE(timer.State().counting2.load());
        EXPECT_FALSE(Enabled(timers::kBarBoth));
        EXPECT_FALSE(Enabled(timers::kBarStart1));
        EXPECT_TRUE(Enabled(timers::kBarStop1));
        EXPECT_TRUE(Enabled(timers::kBarStop2));
        EXPECT_EQ(tb.InstalledKeyAction(), &timer.Keys().Hook(timers::EventKeyStage::UpRunning));
    });
    KeyAt(t1, kKey1);
    CallAt(t1 + Ms(50), [&] {
        EXPECT_EQ(timer.State().phase1.load(), TimerPhase::Stopped);
        EXPECT_TRUE(timer.State().running2.load());
        EXPECT_FALSE(Enabled(timers::kBarStop1));
        EXPECT_TRUE(Enabled(timers::kBarStop2));
    });
    KeyAt(t2, kKey2);
    CallAt(t2 + Ms(50), [&] { EXPECT_TRUE(Enabled(timers::kBarInfo)); });
    KeyAt(t2 + Ms(100), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));

    const TimeValue start = TicksSinceStart(tB, kLowRate) * kLowIncrement;
    const TimeValue stop1 = TicksSinceStart(t1, kLowRate) * kLowIncrement;
    const TimeValue stop2 = TicksSinceStart(t2, kLowRate) * kLowIncrement;
    EXPECT_EQ(Start1Date(), "04 JUL 1995");
    EXPECT_EQ(Start2Date(), "04 JUL 1995");
    EXPECT_EQ(Start1Time(11), NoonStamp(start, 2));
    EXPECT_EQ(Start2Time(11), NoonStamp(start, 2));
    EXPECT_EQ(Stop1Time(11), NoonStamp(stop1, 2));
    EXPECT_EQ(Stop2Time(11), NoonStamp(stop2, 2));
    EXPECT_EQ(Elapsed1(), ElapsedOf(stop1 - start, true));
    EXPECT_EQ(Elapsed2(), ElapsedOf(stop2 - start, true));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Finished);
}

// ---- No start key lost after the set-up ----

struct EarlyStartCase {
    const char* name;
    Precision level;
    Nanos delay;  // from the last set-up key (Escape in the event name at 20 ms)
};

class EarlyStart : public UpTimerTest, public ::testing::WithParamInterface<EarlyStartCase> {};

// The clock start is the RTC second just passed, so a start key at any
// moment after the set-up hands over starts the timer with its own moment.
TEST_P(EarlyStart, AStartKeyRightAfterTheSetUpStartsTheTimerWithItsMoment) {
    const EarlyStartCase& c = GetParam();
    const bool low = c.level == Precision::Low;
    const uint64_t rate = low ? kLowRate : kMediumRate;
    const TimeValue increment = low ? kLowIncrement : kMediumIncrement;
    const Nanos tStart = Ms(20) + c.delay, tStop = tStart + Seconds(1);
    SkipToStart();
    KeyAt(tStart, kKey1);
    KeyAt(tStop, kKey1);
    KeyAt(tStop + Ms(100), keys::kEsc);
    ASSERT_TRUE(Run(c.level));

    // The start second is 12:00:00, its boundary t = 0.
    auto moment = [&](Nanos t) {
        const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * rate - 1) / 1'000'000'000) + 1;
        return (atOrBefore - 1) * increment;
    };
    auto stamp = [&](TimeValue m) {
        const int digits = low ? 2 : 4;
        uint64_t fraction = m % 10'000'000'000ULL;
        for (int i = digits; i < 10; ++i) fraction /= 10;
        char text[64];
        std::snprintf(text, sizeof text, "12:00:%02llu.%0*llu", static_cast<unsigned long long>(m / 10'000'000'000ULL),
                      digits, static_cast<unsigned long long>(fraction));
        return std::string(text);
    };
    const size_t width = low ? 11 : 13;
    EXPECT_EQ(Start1Time(static_cast<int>(width)), stamp(moment(tStart)));
    EXPECT_EQ(Stop1Time(static_cast<int>(width)), stamp(moment(tStop)));
    EXPECT_EQ(Elapsed1(), ElapsedOf(moment(tStop) - moment(tStart), low));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(AfterTheSetUp, EarlyStart,
                         ::testing::Values(EarlyStartCase{"Low100ms", Precision::Low, Ms(100)},
                                           EarlyStartCase{"Low300ms", Precision::Low, Ms(300)},
                                           EarlyStartCase{"Low600ms", Precision::Low, Ms(600)},
                                           EarlyStartCase{"Low900ms", Precision::Low, Ms(900) + 1},
                                           EarlyStartCase{"Medium1ms", Precision::Medium, Ms(1)},
                                           EarlyStartCase{"Medium300ms", Precision::Medium, Ms(300)},
                                           EarlyStartCase{"Medium900ms", Precision::Medium, Ms(900)}),
                         test_names::ByName{});

struct StaggeredCase {
    const char* name;
    Precision level;
    uint64_t rate;
    TimeValue increment;
    int digits;
    bool twoFirst;  // timer 2 starts first, through the timer keyboard hook
};

class Staggered : public UpTimerTest, public ::testing::WithParamInterface<StaggeredCase> {};

// One timer starts, the other later; both stop; every stamp is the clock
// start plus the running clock at its key, every elapsed time that timer's
// own sum, to the tick.
TEST_P(Staggered, StopStampsComeFromTheClockStartAndEachElapsedFromItsOwnSum) {
    const StaggeredCase& c = GetParam();
    const uint16_t first = c.twoFirst ? kKey2 : kKey1, second = c.twoFirst ? kKey1 : kKey2;
    const Nanos tFirst = Seconds(1) + Ms(200), tSecond = Seconds(2) + 7'812'500;  // on a tick deadline
    const Nanos tStopFirst = Seconds(3) + Ms(500) + 1, tStopSecond = Seconds(64) + 7'812'500 - 1;
    SkipToStart();
    KeyAt(tFirst, first);
    KeyAt(tSecond, second);
    KeyAt(tStopFirst, first);
    KeyAt(tStopSecond, second);
    KeyAt(tStopSecond + Ms(20), keys::kEsc);
    ASSERT_TRUE(Run(c.level));

    auto at = [&](Nanos t) { return TicksSinceStart(t, c.rate) * c.increment; };
    const int n = 9 + c.digits;
    const std::string startFirst = NoonStamp(at(tFirst), c.digits), startSecond = NoonStamp(at(tSecond), c.digits);
    const std::string stopFirst = NoonStamp(at(tStopFirst), c.digits);
    const std::string stopSecond = NoonStamp(at(tStopSecond), c.digits);
    const bool low = c.level == Precision::Low;
    const std::string elapsedFirst = ElapsedOf(at(tStopFirst) - at(tFirst), low);
    const std::string elapsedSecond = ElapsedOf(at(tStopSecond) - at(tSecond), low);
    EXPECT_EQ(c.twoFirst ? Start2Time(n) : Start1Time(n), startFirst);
    EXPECT_EQ(c.twoFirst ? Start1Time(n) : Start2Time(n), startSecond);
    EXPECT_EQ(c.twoFirst ? Stop2Time(n) : Stop1Time(n), stopFirst);
    EXPECT_EQ(c.twoFirst ? Stop1Time(n) : Stop2Time(n), stopSecond);
    EXPECT_EQ(c.twoFirst ? Elapsed2() : Elapsed1(), elapsedFirst);
    EXPECT_EQ(c.twoFirst ? Elapsed1() : Elapsed2(), elapsedSecond);
    EXPECT_EQ(Stop1Date(), "04 JUL 1995");
    EXPECT_EQ(Stop2Date(), "04 JUL 1995");
    // The elapsed times are the handlers' sums at the stop keys.
    EXPECT_EQ(c.twoFirst ? timer.State().snapshot2.load() : timer.State().snapshot1.load(),
              at(tStopFirst) - at(tFirst));
    EXPECT_EQ(c.twoFirst ? timer.State().snapshot1.load() : timer.State().snapshot2.load(),
              at(tStopSecond) - at(tSecond));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Staggered,
    ::testing::Values(StaggeredCase{"Low", Precision::Low, kLowRate, kLowIncrement, 2, false},
                      StaggeredCase{"Medium", Precision::Medium, kMediumRate, kMediumIncrement, 4, false},
                      StaggeredCase{"MediumTwoFirst", Precision::Medium, kMediumRate, kMediumIncrement, 4, true}),
    test_names::ByName{});

// The foreground sees each key only after later ticks, and sometimes after
// the next key too (a start and its stop both stamped by the timer keyboard
// hook before the running hook went in): the stamps are still the moments
// taken at the keys and the elapsed times the sums at the stop keys.
TEST_F(UpTimerTest, ALateForegroundShowsTheMomentsTakenAtTheKeys) {
    const Nanos t1 = Seconds(1) + Ms(200), t1Stop = t1 + Ms(1), t2 = Seconds(2) + Ms(100);
    const Nanos t2Stop = Seconds(2) + Ms(900);
    SkipToStart();
    // From just before the start key, the foreground's next look comes only
    // after both keys and the ticks between them.
    CallAt(t1 - 1, [&] { m.stepsPerIdle = 8; });
    KeyAt(t1, kKey1);
    KeyAt(t1Stop, kKey1);
    KeyAt(t2, kKey2);  // the run has ended: this is not a start any more
    CallAt(t2 + Ms(50), [&] {
        EXPECT_TRUE(Enabled(timers::kBarInfo));
        EXPECT_EQ(timer.State().phase2.load(), TimerPhase::NotStarted);
        m.stepsPerIdle = 1;
    });
    KeyAt(t2Stop, keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    auto at = [](Nanos t) { return TicksSinceStart(t, kMediumRate) * kMediumIncrement; };
    ASSERT_NE(at(t1Stop), at(t1));
    EXPECT_EQ(Start1Time(13), NoonStamp(at(t1), 4));
    EXPECT_EQ(Stop1Time(13), NoonStamp(at(t1Stop), 4));
    EXPECT_EQ(Elapsed1(), ElapsedOf(at(t1Stop) - at(t1), false));
    EXPECT_EQ(Start2Time(13), std::string(13, ' '));
}

// 1 and then B reach the timer keyboard hook before the foreground has put
// the running hook in: B stops timer 1 and starts timer 2 at its moment, and
// the screen shows just that.
TEST_F(UpTimerTest, ALateForegroundFollowsABothKeyTypedRightAfterTheStart) {
    const Nanos t1 = Seconds(1) + Ms(300), tB = t1 + Ms(2), t2 = Seconds(2) + Ms(13);
    SkipToStart();
    CallAt(t1 - 1, [&] { m.stepsPerIdle = 8; });
    KeyAt(t1, kKey1);
    KeyAt(tB, kKeyB);
    CallAt(tB + Ms(100), [&] {
        m.stepsPerIdle = 1;
        EXPECT_EQ(timer.State().phase1.load(), TimerPhase::Stopped);
        EXPECT_TRUE(timer.State().running2.load());
        EXPECT_TRUE(timer.State().counting2.load());
        EXPECT_FALSE(timer.State().counting1.load());
        EXPECT_TRUE(Enabled(timers::kBarStop2));
    });
    KeyAt(t2, kKey2);
    KeyAt(t2 + Ms(200), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    auto at = [](Nanos t) { return TicksSinceStart(t, kMediumRate) * kMediumIncrement; };
    EXPECT_EQ(Start1Time(13), NoonStamp(at(t1), 4));
    EXPECT_EQ(Stop1Time(13), NoonStamp(at(tB), 4));
    EXPECT_EQ(Start2Time(13), NoonStamp(at(tB), 4));
    EXPECT_EQ(Stop2Time(13), NoonStamp(at(t2), 4));
    EXPECT_EQ(Elapsed1(), ElapsedOf(at(tB) - at(t1), false));
    EXPECT_EQ(Elapsed2(), ElapsedOf(at(t2) - at(tB), false));
    EXPECT_EQ(timer.State().snapshot2.load(), at(t2) - at(tB));
}

TEST_F(UpTimerTest, AStopAfterMidnightShowsTheNextDaysDate) {
    // The clock start is 23:59:59 on 31 December 1995.
    m.SetRtc(1995, 12, 31, 23, 59, 58);
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKey1);  // 0.5 s after the start
    KeyAt(Seconds(3) + Ms(500), kKey1);  // 2.5 s after the start
    KeyAt(Seconds(3) + Ms(600), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(Start1Date(), "31 DEC 1995");
    EXPECT_EQ(Start1Time(11), "23:59:59.50");
    EXPECT_EQ(Stop1Date(), "01 JAN 1996");
    EXPECT_EQ(Stop1Time(11), "00:00:01.50");
    EXPECT_EQ(Elapsed1(), ElapsedRow("      0", "00", "02", ".00", true));
}

TEST_F(UpTimerTest, OneAfterTimerOneStoppedChangesNothingWhileTimerTwoRuns) {
    std::string stopped[3];
    SkipToStart();
    KeyAt(Seconds(1) + Ms(100), kKeyB);
    KeyAt(Seconds(1) + Ms(600), kKey1);
    CallAt(Seconds(1) + Ms(700), [&] {
        stopped[0] = Stop1Date();
        stopped[1] = Stop1Time(11);
        stopped[2] = Elapsed1();
    });
    KeyAt(Seconds(2), kKey1);
    std::string elapsed2Before;
    CallAt(Seconds(2) + Ms(100), [&] { elapsed2Before = Elapsed2(); });
    KeyAt(Seconds(3), kKey1);  // and once more
    CallAt(Seconds(3) + Ms(300), [&] {
        EXPECT_EQ(Stop1Date(), stopped[0]);
        EXPECT_EQ(Stop1Time(11), stopped[1]);
        EXPECT_EQ(Elapsed1(), stopped[2]);
        EXPECT_EQ(timer.State().phase1.load(), TimerPhase::Stopped);
        EXPECT_FALSE(Enabled(timers::kBarStart1));
        EXPECT_FALSE(Enabled(timers::kBarStop1));
        EXPECT_TRUE(timer.State().running2.load());
        EXPECT_NE(Elapsed2(), elapsed2Before);  // timer 2 goes on counting
        EXPECT_FALSE(Enabled(timers::kBarInfo));
    });
    KeyAt(Seconds(4), kKey2);
    KeyAt(Seconds(4) + Ms(50), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(Elapsed1(), stopped[2]);
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Finished);
}

TEST_F(UpTimerTest, OneTimerAloneEndsTheRunAndTheOtherStartBarIsDisabled) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(100), kKey2);
    KeyAt(Seconds(1) + Ms(400), kKey2);
    CallAt(Seconds(1) + Ms(450), [&] {
        EXPECT_FALSE(Enabled(timers::kBarStart1));
        EXPECT_FALSE(Enabled(timers::kBarStart2));
        EXPECT_TRUE(Enabled(timers::kBarInfo));
        EXPECT_TRUE(Enabled(timers::kBarDoAgain));
        EXPECT_TRUE(Enabled(timers::kBarEscape));
        EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);  // the run has given the machine back
        EXPECT_FALSE(tb.RtcTicksRunning());
        EXPECT_EQ(Start1Time(11), std::string(11, ' '));
    });
    // A click on the Escape bar (Command Bar area row 1, columns 45..54).
    m.Wait(Ms(100)).Click(20, 22 + 50);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Finished);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);  // the divider is gone
}

// ---- A suspend ----

struct SuspendCase {
    const char* name;
    Nanos suspendAt, length;
    bool inTiming;
};

class Suspended : public UpTimerTest, public ::testing::WithParamInterface<SuspendCase> {};

// A sleep during a run is counted in the elapsed time and the stop stamp, to
// the tick, and a box says how long it was once the run ends; a sleep before
// the start key moves the start stamp but is not part of the timing.
TEST_P(Suspended, ASleepIsCountedAndReportedOnlyWhenItFallsInTheTiming) {
    const SuspendCase& c = GetParam();
    const Nanos tStart = Seconds(1) + Ms(250), tStop = Seconds(4) + Ms(777);
    SkipToStart();
    if (c.length > 0 && c.suspendAt < tStart) SuspendAt(c.suspendAt, c.length);
    KeyAt(tStart, kKey1);
    if (c.length > 0 && c.suspendAt > tStart) SuspendAt(c.suspendAt, c.length);
    KeyAt(tStop, kKey1);
    auto at = [&](Nanos t) { return TicksSinceStart(t, kMediumRate) * kMediumIncrement; };
    const TimeValue start = at(tStart + (c.suspendAt < tStart ? c.length : 0));
    const TimeValue stop = at(tStop + c.length);
    CallAt(tStop + Ms(50), [&] {
        const bool boxShown = m.RowText(9).find("The computer slept") != std::string::npos;
        EXPECT_EQ(boxShown, c.inTiming);
        if (c.inTiming) {
            EXPECT_EQ(m.Text(9, 26, 48), "The computer slept for 10.0 s during this timing");
            EXPECT_EQ(m.Text(10, 29, 41), "That time was counted without calibration");
            EXPECT_EQ(m.Text(14, 47, 6), "  Ok  ");
        }
    });
    if (c.inTiming) KeyAt(tStop + Ms(100), keys::kEsc);  // the box's Esc
    CallAt(tStop + Ms(150), [&] {
        EXPECT_EQ(m.RowText(9).find("The computer slept"), std::string::npos);
        EXPECT_EQ(Start1Time(13), NoonStamp(start, 4));
        EXPECT_EQ(Stop1Time(13), NoonStamp(stop, 4));
        EXPECT_EQ(Elapsed1(), ElapsedOf(stop - start, false));
    });
    KeyAt(tStop + Ms(200), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(UpTimer, Suspended,
                         ::testing::Values(SuspendCase{"NoSuspend", 0, 0, false},
                                           SuspendCase{"WhileRunning", Seconds(3) + Ms(250), Seconds(10), true},
                                           SuspendCase{"BeforeTheStartKey", Seconds(1) + Ms(100), Seconds(10), false}),
                         test_names::ByName{});

TEST_F(UpTimerTest, EscapeDuringARunDiscardsItWithoutInfo) {
    const uint8_t master = m.ReadMasterMask(), slave = m.ReadSlaveMask();
    SkipToStart();
    KeyAt(Seconds(1) + Ms(100), kKey1);
    CallAt(Seconds(1) + Ms(200), [&] { EXPECT_EQ(m.At(19, 22).ch, 0xCC); });
    KeyAt(Seconds(1) + Ms(300), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));  // back at once, no Info / Do Again wait
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Discarded);
    EXPECT_FALSE(Enabled(timers::kBarInfo));
    EXPECT_FALSE(Enabled(timers::kBarDoAgain));
    EXPECT_EQ(Stop1Time(11), std::string(11, ' '));
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);
    EXPECT_EQ(m.At(19, 79).ch, 0xBA);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_EQ(m.ReadMasterMask(), master);
    EXPECT_EQ(m.ReadSlaveMask(), slave);
    EXPECT_FALSE(tb.RtcTicksRunning());
}

TEST_F(UpTimerTest, EscapeInTheStartWaitDiscardsTheRun) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(300), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Discarded);
    EXPECT_EQ(timer.Runs(), 1);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
}

TEST_F(UpTimerTest, QuitOnTheSynchronizationScreenAbandonsTheRun) {
    m.Wait(Ms(10)).Key(0x1071);  // q
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Abandoned);
    EXPECT_EQ(timer.Runs(), 0);
}

// ---- Errors ----

struct CalibrationErrorCase {
    Precision level;
    const char* message;
};

class CalibrationError : public UpTimerTest, public ::testing::WithParamInterface<CalibrationErrorCase> {};

TEST_P(CalibrationError, ALevelWithoutCalibrationShowsItsErrorAndNoSynchronizationScreen) {
    const CalibrationErrorCase& c = GetParam();
    calibration.SetLevel(c.level, {});
    bool sawSync = false;
    std::string message, function;
    m.Wait(Ms(10)).Call([&] {
        for (int row = 0; row < 25; ++row) {
            if (m.RowText(row).find("Synchronize") != std::string::npos) sawSync = true;
        }
        message = m.RowText(14).substr(25, 50);  // box row 7, column 23
        function = m.RowText(10).substr(25, 15);
    });
    m.Key(keys::kEnter);
    ASSERT_TRUE(Run(c.level));
    EXPECT_FALSE(sawSync);
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(function, "3FH - Read File");
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::NoCalibration);
    EXPECT_EQ(timer.Runs(), 0);
    EXPECT_TRUE(m.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CalibrationError,
    ::testing::Values(CalibrationErrorCase{Precision::Low, "No Calibration Data for Low Precision Timer"},
                      CalibrationErrorCase{Precision::Medium, "No Calibration Data for Medium Precision Timer"}));

// ---- After the run ----

TEST_F(UpTimerTest, InfoEditsTheNamesAndDoAgainSetsUpAFreshRun) {
    flags.helpTopic = timers::kUpTimerHelpTopic;
    SkipToStart();
    KeyAt(Seconds(1) + Ms(100), kKeyB);
    KeyAt(Seconds(1) + Ms(200), kKeyB);  // B is not a stop key once running
    KeyAt(Seconds(1) + Ms(300), kKey1);
    KeyAt(Seconds(1) + Ms(400), kKey2);
    KeyAt(Seconds(1) + Ms(500), kKeyLowerI);
    m.Wait(Ms(10)).Type("Heat 1", Ms(5)).Key(keys::kEnter);
    m.Wait(Ms(10)).Type("Heat 2", Ms(5)).Key(keys::kUp);  // back to the first field
    m.Wait(Ms(10)).Type("A", Ms(5)).Key(keys::kDown);
    m.Wait(Ms(10)).Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(timer.EventName(0).Text(), "Heat 1A");
        EXPECT_EQ(timer.EventName(1).Text(), "Heat 2");
        EXPECT_EQ(Work(2, 16, 7), "Heat 1A");
        EXPECT_EQ(m.RowText(22).substr(22 + 31, 10), "   Info   ");  // the bars are back
        EXPECT_EQ(flags.helpTopic, timers::kUpTimerHelpTopic);       // put back after the entry
    });
    m.Wait(Ms(10)).Key(kKeyD);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(timer.EventName(0).Text(), "");  // blank at set-up
        EXPECT_EQ(Elapsed1(), std::string(25, ' '));
        EXPECT_EQ(flags.helpTopic, screen::kHelpTopicDataEntry);
    });
    m.Wait(Ms(10)).Key(keys::kEsc);  // leaves the name entry
    m.Wait(Seconds(2)).Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.Runs(), 2);
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Discarded);
}

// ---- The menu ----

TEST_F(UpTimerTest, MenuShowsTheIntroductionAndHighWithoutCalibrationShowsError253) {
    tb.SetStopLine(timebase::ChooseStopLine(pc::MouseInfo{true, 4, 2}));  // a mouse on IRQ 4
    std::string title, first, irq, message;
    uint8_t irqAttr = 0;
    m.Wait(Ms(10)).Call([&] {
        title = Work(1, 25, 8);
        first = Work(3, 2, 54);
        irq = Work(15, 2, 53);
        irqAttr = m.At(17, 24).attr;
    });
    m.Key(keys::kRight).Key(keys::kRight).Wait(Ms(10)).Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        message = m.RowText(14).substr(25, 50);
        EXPECT_EQ(m.At(1, 22 + 41).ch, 0x10);  // High marked
    });
    m.Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(m.At(1, 22 + 41).ch, ' ');          // marks removed
        EXPECT_EQ(timer.Selected(), Precision::Low);  // the menu was drawn again
    });
    m.Key(keys::kEsc);
    screen::InputEvent ending{};
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { ending = timer.UpTimerMenu(); }));
    EXPECT_EQ(ending.key, keys::kEsc);
    EXPECT_EQ(title, "UP TIMER");
    EXPECT_EQ(first, "The Up Timer, or Elapsed Timer, measures time in three");
    EXPECT_EQ(irq, "The High Precision Timer's Hardware INT Hook is IRQ3.");
    EXPECT_EQ(irqAttr, 0x1E);
    EXPECT_EQ(message.substr(0, 44), "No Calibration Data for High Precision Timer");
    EXPECT_EQ(flags.helpTopic, timers::kUpTimerHelpTopic);
    EXPECT_EQ(timer.Runs(), 0);
}

TEST_F(UpTimerTest, MenuEndsOnAPressOnAnotherLeftMenuItemAndRunsLowOnEnter) {
    m.Wait(Ms(10)).Key(keys::kEnter);    // Low
    m.Wait(Ms(10)).Key(kKeyS);           // Skip
    m.Wait(Ms(10)).Key(keys::kEsc);      // no names
    m.Wait(Seconds(2)).Key(keys::kEsc);  // discard in the start wait
    m.Wait(Ms(10)).MousePress(6, 5);     // Calibrate
    screen::InputEvent ending{};
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { ending = timer.UpTimerMenu(); }));
    EXPECT_TRUE(ending.IsMouse());
    EXPECT_EQ(ending.row, 6);
    EXPECT_EQ(timer.Runs(), 1);
    EXPECT_EQ(timer.LastRunEnd(), RunEnd::Discarded);
}

// ---- The shared layouts ----

class SharedLayouts : public UpTimerTest {
protected:
    timers::TimerDisplay display{screen, tb, timer.State(), separators};
};

TEST_F(SharedLayouts, ElapsedRowsAtLowAndMedium) {
    const TimeValue hms = (1'234ULL * 3600 + 5 * 60 + 6) * 10'000'000'000ULL + 7'891'234'567ULL;
    struct Case {
        const char* name;
        TimeValue t;
        int digits;
        core::Separators separators;
        std::string want;
    };
    const core::Separators us{}, european{'.', ',', ':'};
    const Case cases[] = {
        {"zero, Low", 0, 2, us, ElapsedRow("      0", "00", "00", ".00", true)},
        {"zero, Medium", 0, 4, us, ElapsedRow("      0", "00", "00", ".0000", false)},
        {"thousands of hours, Low", hms, 2, us, ElapsedRow("  1,234", "05", "06", ".78", true)},
        {"thousands of hours, Medium", hms, 4, us, ElapsedRow("  1,234", "05", "06", ".7891", false)},
        {"the country's separators", hms, 4, european, ElapsedRow("  1.234", "05", "06", ",7891", false)},
        {"the largest value", ~0ULL, 4, us, ElapsedRow("512,409", "33", "27", ".3709", false)},
        {"under an hour, truncated", 59 * 10'000'000'000ULL + 9'999'999'999ULL, 2, us,
         ElapsedRow("      0", "00", "59", ".99", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        separators = c.separators;
        tb.SetFractionDigits(static_cast<uint8_t>(c.digits));
        screen.ClearWindow(timers::kWorkArea);
        display.ShowElapsed1(c.t);
        display.ShowElapsed2(c.t);
        EXPECT_EQ(Elapsed1(), c.want);
        EXPECT_EQ(Elapsed2(), c.want);
        EXPECT_EQ(m.At(2 + 7, 22 + 36).attr, timers::kValueAttr);
    }
}

TEST_F(SharedLayouts, RaceFlagMovesTimerOnesStartAndTheElapsedRowsUp) {
    tb.SetFractionDigits(4);
    display.SetRaceFlag(true);
    timer.State().running1.store(true);
    display.ShowStamp(0);
    display.ShowElapsed1(10'000'000'000ULL);
    display.ShowElapsed2(10'000'000'000ULL);
    EXPECT_EQ(Work(3, 16, 11), std::string(11, ' '));
    EXPECT_EQ(timer.State().phase1.load(), TimerPhase::Started);
    EXPECT_NE(Work(4, 14, 11), std::string(11, ' '));
    EXPECT_EQ(Work(6, 48, 2), "01");
    EXPECT_EQ(Work(15, 48, 2), "01");
    EXPECT_EQ(Elapsed1(), std::string(25, ' '));
}

TEST(MakeStamp, CarriesSecondsMinutesHoursDaysMonthsAndYears) {
    struct Case {
        const char* name;
        records::ClockStart start;
        TimeValue moment;
        int digits;
        const char* date;
        const char* time;
    };
    const uint32_t dec31 = dates::JulianDayOf(31, 12, 1999);
    const uint32_t feb28 = dates::JulianDayOf(28, 2, 2000);
    constexpr TimeValue kSecond = 10'000'000'000ULL;
    const Case cases[] = {
        {"no carry", {dec31, 10, 20, 30}, 5 * kSecond + 1'234'567'890, 4, "31 DEC 1999", "10:20:35.1234"},
        {"seconds carry", {dec31, 10, 20, 30}, 45 * kSecond, 2, "31 DEC 1999", "10:21:15.00"},
        {"minutes carry", {dec31, 10, 59, 30}, 45 * kSecond, 2, "31 DEC 1999", "11:00:15.00"},
        {"into the new year",
         {dec31, 23, 59, 59},
         kSecond + 5'000'000'000ULL,
         10,
         "01 JAN 2000",
         "00:00:00.5000000000"},
        {"into a leap day", {feb28, 23, 0, 0}, 3'600 * kSecond, 2, "29 FEB 2000", "00:00:00.00"},
        {"many days later", {feb28, 12, 0, 0}, 24ULL * 3'600 * 366 * kSecond, 2, "28 FEB 2001", "12:00:00.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const records::StampTexts stamp = records::MakeStamp(c.start, c.moment, c.digits, core::Separators{});
        EXPECT_STREQ(stamp.date.c_str(), c.date);
        EXPECT_STREQ(stamp.time.c_str(), c.time);
    }
}

TEST(IntervalText, HoursMinutesSecondsAndTheFraction) {
    constexpr TimeValue kSecond = 10'000'000'000ULL;
    struct Case {
        const char* name;
        TimeValue from, to;
        int digits;
        bool hours;
        const char* want;
    };
    const Case cases[] = {
        {"hours", kSecond, (12'345ULL * 3600 + 61) * kSecond + kSecond + 123'456'789, 4, true, "12,345:01:01.0123"},
        {"one hour", 0, 3'600 * kSecond, 2, true, "     1:00:00.00"},
        {"six-digit hours keep their last five", 0, (123'456ULL * 3600) * kSecond, 2, true, "23,456:00:00.00"},
        {"ten digits", 0, 9'999'999'999ULL, 10, false, "XXXXXX:00:00.9999999999"},
        {"no hours keeps what was there", 10 * kSecond, 70 * kSecond + 990'000'000, 2, false, "XXXXXX:01:00.09"},
        {"wraps", 2 * kSecond, kSecond, 2, true, "12,409:33:26.37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::IntervalTextField field;
        for (size_t i = 0; i < records::kIntervalHoursWidth; ++i) field.text[i] = 'X';
        EXPECT_EQ(records::IntervalText(c.from, c.to, c.digits, core::Separators{}, field), c.hours);
        EXPECT_STREQ(field.c_str(), c.want);
        EXPECT_EQ(field.length, 13u + static_cast<size_t>(c.digits));
    }
}

}  // namespace
