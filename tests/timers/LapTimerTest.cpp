// The Lap Timer on the simulated machine: lap moments exact to the tick,
// the lap list and the lap box, the stop, the 1,024th lap, long laps, the
// finished state's File, Prt File and Report, the busy mark, and the
// calibration errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "GoldenFile.h"
#include "TestKeys.h"
#include "calibration/FakeShell.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/MainLayout.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "records/LapRecord.h"
#include "timers/LapTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using core::TimeValue;
using timers::LapRunEnd;
namespace keys = pc::keys;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;
constexpr uint64_t kLowRate = 128, kMediumRate = 4'096;

using test_keys::kKeyL;
using test_keys::kKeyLowerL;
using test_keys::kKeyS;
using test_keys::kKeyD;
using test_keys::kKeyF;
using test_keys::kKeyI;
using test_keys::kKeyP;
using test_keys::kKeyR;
constexpr uint16_t kLapTimerItem = screen::kItemLapTimer;
constexpr const char* kLapPath = "C:\\HX16\\HX16.LAP";

// Ticks of a source at `rate` per second after the clock start at t = 1 s
// that a key at t sees.
uint64_t TicksSinceStart(Nanos t, uint64_t rate) {
    const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * rate - 1) / 1'000'000'000) + 1;
    return atOrBefore - (rate + 1);
}

// The time display layout from column 30 to 55: hours in seven columns
// (a lone 0 when none), minutes at 42, seconds at 49 (Low) or 48, then the
// decimal separator and the fraction.
std::string TimeRow(TimeValue t, bool low) {
    const uint64_t s = t / 10'000'000'000ULL;
    uint64_t fraction = t % 10'000'000'000ULL;
    const int digits = low ? 2 : 4;
    for (int i = digits; i < 10; ++i) fraction /= 10;
    char h[24], f[24];
    std::snprintf(h, sizeof h, "%7llu", static_cast<unsigned long long>(s / 3600));  // below 1,000 hours here
    std::snprintf(f, sizeof f, ".%0*llu", digits, static_cast<unsigned long long>(fraction));
    char m[3], sec[3];
    std::snprintf(m, sizeof m, "%02u", static_cast<unsigned>(s / 60 % 60));
    std::snprintf(sec, sizeof sec, "%02u", static_cast<unsigned>(s % 60));
    std::string row(26, ' ');
    row.replace(0, 7, h);
    row.replace(12, 2, m);
    row.replace(low ? 19 : 18, 2, sec);
    row.replace(low ? 21 : 20, std::string(f).size(), f);
    return row;
}

// The lap box's short form: hh:mm:ss.ff or hh:mm:ss.ffff (the hours' last two digits).
std::string ShortTime(TimeValue t, bool low) {
    const uint64_t s = t / 10'000'000'000ULL;
    uint64_t fraction = t % 10'000'000'000ULL;
    const int digits = low ? 2 : 4;
    for (int i = digits; i < 10; ++i) fraction /= 10;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%0*llu", static_cast<unsigned>(s / 3600 % 100),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60), digits,
                  static_cast<unsigned long long>(fraction));
    return text;
}

// A simulated machine whose foreground can be made late: each Idle then
// runs several steps of the timeline, so keys and ticks pile up before the
// program looks at them.

class LapTimerTest : public timer_test::TimerScreenTestOn<timer_test::LateMachine> {
protected:
    LapTimerTest() : TimerScreenTestOn(context::DataPaths{"", kLapPath, ""}) {
        calibration.SetLevel(Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        calibration.SetLevel(Precision::Medium, {40'960'000, kMediumIncrement, 2'449'900});
        printer.Configure("C:\\HX16\\HX16.PRN", false);
        biosKeyboard = m.GetVector(pc::kVecKeyboard);
    }

    // Skip on the synchronization screen, Escape in the event field: the
    // clock start is then the RTC second just passed, at t = 0.
    void SkipToStart() {
        m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(keys::kEsc);
        cursor = Ms(20);
    }
    bool Run(Precision level) {
        return m.RunUntilScriptEnd([&] { timer.Run(level); });
    }

    std::string Elapsed() { return Work(5, 30, 26); }
    std::string LapNumber(int line) { return Work(9 + line, 24, 5); }
    std::string LapTimeRow(int line) { return Work(9 + line, 30, 26); }
    // The lap box values (screen rows 13 and 16).
    std::string CurrentLap(bool low) { return m.RowText(13).substr(low ? 27 : 26, low ? 11 : 13); }
    std::string AverageLap(bool low) { return m.RowText(16).substr(low ? 27 : 26, low ? 11 : 13); }
    std::string Bar(int row, int column) { return m.RowText(19 + row).substr(static_cast<size_t>(22 + column), 12); }

    timers::LapTimer timer{context, kLapTimerItem};
    pc::InterruptHandler biosKeyboard;
};

struct LapCase {
    const char* name;
    Precision level;
    uint64_t rate;
    TimeValue increment;
};

class LapRun : public LapTimerTest, public ::testing::WithParamInterface<LapCase> {};

// Each lap is the elapsed time at its L key minus the one before, to the
// tick; the list shows the newest lap first; the stop shows the elapsed
// time at the last lap, not at S.
TEST_P(LapRun, LapsComeFromTheKeyMomentsAndTheListScrollsDown) {
    const LapCase& c = GetParam();
    const bool low = c.level == Precision::Low;
    const Nanos tS = Seconds(1) + Ms(250);
    const std::vector<Nanos> tL = {Seconds(3) + Ms(500), Seconds(5) + Ms(750) + 1, Seconds(6) + 7'812'500,
                                   Seconds(70) + Ms(123)};
    const Nanos tStop = Seconds(75);
    auto at = [&](Nanos t) { return (TicksSinceStart(t, c.rate) - TicksSinceStart(tS, c.rate)) * c.increment; };

    SkipToStart();
    KeyAt(tS, kKeyS);
    CallAt(tS + Ms(50), [&] {
        EXPECT_EQ(Work(3, 16, 11), "04 JUL 1995");
        EXPECT_EQ(Work(4, 16, 5), "12:00");
        EXPECT_EQ(Bar(1, 23), "    Lap     ");
    });
    for (size_t i = 0; i < tL.size(); ++i) KeyAt(tL[i], i % 2 == 0 ? kKeyL : kKeyLowerL);
    // While running: the current lap runs from the last lap.
    CallAt(Seconds(72), [&] {
        EXPECT_EQ(CurrentLap(low).substr(0, 5), "00:00");
        EXPECT_EQ(Elapsed().substr(12, 2), "01");
    });
    KeyAt(tStop, kKeyS);
    CallAt(tStop + Ms(50), [&] {
        EXPECT_EQ(Elapsed(), TimeRow(at(tL.back()), low));
        EXPECT_EQ(CurrentLap(low), ShortTime(0, low));
        EXPECT_EQ(AverageLap(low), ShortTime(at(tL.back()) / 4, low));
        EXPECT_EQ(Bar(1, 7), "  Report    ");
    });
    KeyAt(tStop + Ms(100), keys::kEsc);
    ASSERT_TRUE(Run(c.level));

    const records::LapRecord& record = timer.Record();
    EXPECT_EQ(record.Laps(), 4);
    EXPECT_EQ(record.fractionDigits, low ? 2 : 4);
    TimeValue before = 0;
    for (size_t i = 0; i < tL.size(); ++i) {
        EXPECT_EQ(record.table[i + 1], at(tL[i])) << "lap " << i + 1;
        // Newest first: lap 4 on the first line.
        const int line = static_cast<int>(tL.size() - 1 - i);
        EXPECT_EQ(LapNumber(line), "    " + std::to_string(i + 1));
        EXPECT_EQ(LapTimeRow(line), TimeRow(at(tL[i]) - before, low)) << "lap " << i + 1;
        before = at(tL[i]);
    }
    EXPECT_EQ(LapNumber(4), "     ");
    EXPECT_EQ(record.lapMoment, at(tL.back()));
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Finished);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
}

INSTANTIATE_TEST_SUITE_P(Levels, LapRun,
                         ::testing::Values(LapCase{"Low", Precision::Low, kLowRate, kLowIncrement},
                                           LapCase{"Medium", Precision::Medium, kMediumRate, kMediumIncrement}),
                         test_names::ByName{});

// At Medium the lap box shows the Medium form from the first frame: on the
// ready screen (both values), and after a stop without a lap (the average
// never redrawn by a lap). The whole screen, text and attributes.
TEST_F(LapTimerTest, MediumShowsItsOwnFormOnTheReadyScreenAndAfterAStopWithoutALap) {
    std::string ready, stopped;
    SkipToStart();
    CallAt(Ms(500), [&] { ready = m.Dump(); });
    KeyAt(Seconds(1) + Ms(250), kKeyS);
    KeyAt(Seconds(2) + Ms(500), kKeyS);
    CallAt(Seconds(2) + Ms(600), [&] { stopped = m.Dump(); });
    KeyAt(Seconds(3), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    HX_EXPECT_GOLDEN(ready, "lap_medium_ready.txt");
    HX_EXPECT_GOLDEN(stopped, "lap_medium_stopped_without_a_lap.txt");
}

TEST_F(LapTimerTest, StoppingWithoutALapKeepsTheElapsedTimeAndFileStillAppends) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(4), kKeyS);
    KeyAt(Seconds(4) + Ms(100), kKeyF);
    KeyAt(Seconds(5), kKeyR);
    KeyAt(Seconds(6), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    const TimeValue elapsed =
        (TicksSinceStart(Seconds(4), kLowRate) - TicksSinceStart(Seconds(1) + Ms(500), kLowRate)) * kLowIncrement;
    EXPECT_EQ(Elapsed(), TimeRow(elapsed, true));
    EXPECT_EQ(timer.Record().Laps(), 0);
    const records::LapRecordBytes bytes = records::SerializeLapRecord(timer.Record());
    EXPECT_EQ(m.FileSystem().FileBytes(kLapPath),
              std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The report of a record without laps prints nothing.
    EXPECT_EQ(m.PrinterDevice().Bytes(), "");
}

TEST_F(LapTimerTest, TheThousandAndTwentyFourthLapStopsTheTimer) {
    SkipToStart();
    const Nanos tS = Seconds(1) + Ms(100);
    KeyAt(tS, kKeyS);
    Nanos t = tS;
    for (int n = 1; n <= 1'025; ++n) {
        t += Ms(40);
        KeyAt(t, kKeyL);
        if (n == 1'000) {
            CallAt(t + Ms(20), [&] { EXPECT_EQ(LapNumber(0), "1,000"); });
        }
    }
    KeyAt(t + Ms(50), kKeyS);
    CallAt(t + Ms(100), [&] { EXPECT_EQ(Bar(1, 39), "  Prt File  "); });
    KeyAt(t + Ms(150), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    const records::LapRecord& record = timer.Record();
    EXPECT_EQ(record.counter, 1'025);
    EXPECT_EQ(record.Laps(), 1'024);
    EXPECT_EQ(LapNumber(0), "1,024");
    EXPECT_EQ(LapNumber(7), "1,017");
    // The elapsed time stopped at the 1,024th lap.
    const Nanos t1024 = tS + Ms(40) * 1'024;
    const TimeValue last = (TicksSinceStart(t1024, kLowRate) - TicksSinceStart(tS, kLowRate)) * kLowIncrement;
    EXPECT_EQ(record.lapMoment, last);
    EXPECT_EQ(record.table[1'024], last);
    EXPECT_EQ(Elapsed(), TimeRow(last, true));
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Finished);
}

TEST_F(LapTimerTest, ALapOverNinetyNineHoursShowsTwoHourDigitsInTheBoxAndFullHoursElsewhere) {
    m.SetIdleQuantum(Seconds(600));
    SkipToStart();
    const Nanos tS = Seconds(2);
    const Nanos tL = tS + Seconds((123 * 60 + 4) * 60 + 5);
    KeyAt(tS, kKeyS);
    KeyAt(tL, kKeyL);
    KeyAt(tL + Seconds(1), kKeyS);
    // Printing passes the input wait: back to short idles for it.
    CallAt(tL + Seconds(1) + Ms(500), [&] { m.SetIdleQuantum(Ms(10)); });
    KeyAt(tL + Seconds(2), kKeyR);
    KeyAt(tL + Seconds(400), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(LapTimeRow(0).substr(0, 7), "    123");
    EXPECT_EQ(AverageLap(true), "23:04:05.00");
    const std::string& printed = m.PrinterDevice().Bytes();
    EXPECT_NE(printed.find("    1         123:04:05.00"), std::string::npos);
}

// A lap and the stop typed before the foreground has seen the start count
// all the same, at their own moments.
TEST_F(LapTimerTest, KeysRightAfterTheStartAreNotLostWhenTheForegroundIsLate) {
    SkipToStart();
    const Nanos tS = Seconds(1) + Ms(300), tL = tS + Ms(30), tStop = tS + Ms(45);
    CallAt(tS - Ms(5), [&] { m.stepsPerIdle = 20; });
    KeyAt(tS, kKeyS);
    KeyAt(tL, kKeyL);
    KeyAt(tStop, kKeyS);
    CallAt(tStop + Ms(300), [&] { m.stepsPerIdle = 1; });
    KeyAt(Seconds(3), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    auto at = [&](Nanos t) { return (TicksSinceStart(t, kLowRate) - TicksSinceStart(tS, kLowRate)) * kLowIncrement; };
    EXPECT_EQ(timer.Record().Laps(), 1);
    EXPECT_EQ(timer.Record().table[1], at(tL));
    EXPECT_NE(at(tL), 0u);
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Finished);
}

// ---- The mailbox rule, over the Lap Timer's two hooks ----

struct LapFullMailboxCase {
    const char* name;
    bool running;  // the running hook (S pressed first), else the pre-start hook's
    uint16_t key;  // pressed with the mailbox full
};

class LapFullMailbox : public LapTimerTest, public ::testing::WithParamInterface<LapFullMailboxCase> {};

// A key that finds the mailbox full (the foreground has not yet taken 16
// posted keys) is dropped whole: the run goes on as if it never came, so the
// later S, L, S are a start (or the run's own), one lap and the stop.
TEST_P(LapFullMailbox, AKeyWithTheMailboxFullChangesNothing) {
    const LapFullMailboxCase& c = GetParam();
    SkipToStart();
    const Nanos tS = Seconds(1) + Ms(300), tFull = tS + Ms(200), tL = tS + Ms(400), tStop = tS + Ms(600);
    if (c.running) KeyAt(tS, kKeyS);
    std::vector<timebase::PostedKey> taken;
    // Within one Idle of the foreground, so it never looks meanwhile: the
    // mailbox filled, the key, then the mailbox emptied by the test itself.
    CallAt(tFull, [&] {
        m.stepsPerIdle = 3;
        for (std::size_t i = 0; i < timebase::TimeBase::kMailboxSlots; ++i) ASSERT_TRUE(tb.Post('x', i, 0));
    });
    KeyAt(tFull, c.key);
    CallAt(tFull, [&] {
        m.stepsPerIdle = 1;
        for (timebase::PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) taken.push_back(k);
    });
    const Nanos start = c.running ? tS : tFull + Ms(100);
    if (!c.running) KeyAt(start, kKeyS);
    KeyAt(tL, kKeyL);
    KeyAt(tStop, kKeyS);
    KeyAt(Seconds(3), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    ASSERT_EQ(taken.size(), timebase::TimeBase::kMailboxSlots);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].key, 'x');
        EXPECT_EQ(taken[i].moment, i);
    }
    EXPECT_EQ(timer.Record().Laps(), 1);
    EXPECT_EQ(timer.Record().table[1],
              (TicksSinceStart(tL, kLowRate) - TicksSinceStart(start, kLowRate)) * kLowIncrement);
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(EveryHook, LapFullMailbox,
                         ::testing::Values(LapFullMailboxCase{"PreStartS", false, kKeyS},
                                           LapFullMailboxCase{"RunningL", true, kKeyL},
                                           LapFullMailboxCase{"RunningS", true, kKeyS}),
                         test_names::ByName{});

TEST_F(LapTimerTest, EscapeWhileRunningDiscardsTheLaps) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(2), kKeyL);
    KeyAt(Seconds(3), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Discarded);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_FALSE(tb.RtcTicksRunning());
    // The divider is gone: the plain frame side.
    EXPECT_EQ(static_cast<uint8_t>(m.RowText(19)[22]), 0xBA);
}

TEST_F(LapTimerTest, PrtFileLeavesTheLastRecordReadForReport) {
    records::LapRecord filed;
    filed.counter = 3;
    filed.table[1] = 11'000'000'000ULL;
    filed.table[2] = 25'000'000'000ULL;
    filed.lapMoment = filed.table[2];
    const records::LapRecordBytes bytes = records::SerializeLapRecord(filed);
    m.FileSystem().PutFile(kLapPath, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(2), kKeyL);
    KeyAt(Seconds(3), kKeyS);
    KeyAt(Seconds(4), kKeyP);
    KeyAt(Seconds(300), kKeyR);
    KeyAt(Seconds(600), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_FALSE(m.FileSystem().Exists(kLapPath));
    EXPECT_EQ(timer.Record(), records::ParseLapRecord(bytes));
    const std::string& printed = m.PrinterDevice().Bytes();
    const size_t half = printed.size() / 2;
    EXPECT_EQ(printed.substr(0, half), printed.substr(half));
    EXPECT_NE(printed.find("00:00:01.10"), std::string::npos);
}

TEST_F(LapTimerTest, InfoEditsTheEventThatFileStores) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(2), kKeyS);
    KeyAt(Seconds(3), kKeyI);
    m.Wait(Ms(50)).Type("Heat 2").Key(keys::kEnter);
    cursor += Ms(50);
    KeyAt(Seconds(4), kKeyF);
    KeyAt(Seconds(5), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    const std::string file = m.FileSystem().FileBytes(kLapPath);
    ASSERT_EQ(file.size(), records::kLapRecordSize);
    EXPECT_EQ(file.substr(8'214, 2), std::string("\x06\x00", 2));
    EXPECT_EQ(file.substr(8'216, 8), "Heat 2  ");
    EXPECT_EQ(Bar(1, 7), "  Report    ");
}

TEST_F(LapTimerTest, DoAgainClearsTheLaps) {
    SkipToStart();
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(2), kKeyL);
    KeyAt(Seconds(3), kKeyS);
    KeyAt(Seconds(4), kKeyD);
    KeyAt(Seconds(4) + Ms(50), keys::kEsc);  // the event field
    CallAt(Seconds(5) + Ms(500), [&] {
        EXPECT_EQ(timer.Record().Laps(), 0);
        EXPECT_EQ(LapNumber(0), "     ");
        EXPECT_EQ(Bar(1, 7), "   Start    ");
    });
    KeyAt(Seconds(6), keys::kEsc);
    ASSERT_TRUE(Run(Precision::Low));
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Discarded);
}

struct EarlyLapCase {
    const char* name;
    Precision level;
    Nanos delay;   // from the last set-up key
    bool doAgain;  // the second run, through Do Again
};

class EarlyLapStart : public LapTimerTest, public ::testing::WithParamInterface<EarlyLapCase> {};

// The clock start is the RTC second just passed: S at any moment after the
// set-up (Escape in the event field) starts the timer, and the next S stops it.
TEST_P(EarlyLapStart, SRightAfterTheSetUpStartsTheTimer) {
    const EarlyLapCase& c = GetParam();
    const bool low = c.level == Precision::Low;
    const uint64_t rate = low ? kLowRate : kMediumRate;
    const TimeValue increment = low ? kLowIncrement : kMediumIncrement;
    SkipToStart();
    Nanos setUpEnd = Ms(20);
    if (c.doAgain) {
        KeyAt(Seconds(1) + Ms(500), kKeyS);
        KeyAt(Seconds(2), kKeyS);
        KeyAt(Seconds(3) + Ms(250), kKeyD);
        setUpEnd = Seconds(3) + Ms(300);
        KeyAt(setUpEnd, keys::kEsc);  // the event field
    }
    const Nanos tStart = setUpEnd + c.delay, tStop = tStart + Seconds(1) + Ms(1);
    KeyAt(tStart, kKeyS);
    KeyAt(tStop, kKeyS);
    // Both moments count from the clock start of this run's phase.
    const Nanos clockStart = c.doAgain ? Seconds(3) : 0;
    auto ticks = [&](Nanos t) {
        return static_cast<uint64_t>(((static_cast<__int128>(t - clockStart) + 1) * rate - 1) / 1'000'000'000);
    };
    CallAt(tStop + Ms(50), [&] {
        EXPECT_EQ(Elapsed(), TimeRow((ticks(tStop) - ticks(tStart)) * increment, low));
        EXPECT_EQ(Bar(1, 7), "  Report    ");
    });
    KeyAt(tStop + Ms(100), keys::kEsc);
    ASSERT_TRUE(Run(c.level));
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(AfterTheSetUp, EarlyLapStart,
                         ::testing::Values(EarlyLapCase{"Low100ms", Precision::Low, Ms(100), false},
                                           EarlyLapCase{"Low300ms", Precision::Low, Ms(300), false},
                                           EarlyLapCase{"Low600ms", Precision::Low, Ms(600), false},
                                           EarlyLapCase{"Medium100ms", Precision::Medium, Ms(100), false},
                                           EarlyLapCase{"Medium600ms", Precision::Medium, Ms(600), false},
                                           EarlyLapCase{"LowDoAgain100ms", Precision::Low, Ms(100), true},
                                           EarlyLapCase{"MediumDoAgain300ms", Precision::Medium, Ms(300), true}),
                         test_names::ByName{});

TEST_F(LapTimerTest, ALevelWithoutCalibrationReportsItsError) {
    calibration = timebase::CalibrationRecord::Defaults();
    std::string message;
    m.Wait(Ms(100)).Call([&] { message = m.RowText(14).substr(25, 40); });
    m.Key(keys::kEsc);
    ASSERT_TRUE(Run(Precision::Medium));
    EXPECT_EQ(message, "No Calibration Data for Medium Precision");
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::NoCalibration);
}

TEST_F(LapTimerTest, TheLapTimerIsBusyFromEnterUntilItIsBackOnItsMenu) {
    std::vector<bool> busy;
    m.Wait(Ms(50)).Call([&] { busy.push_back(shell.busy[kLapTimerItem]); });
    m.Key(keys::kEnter);  // Low
    m.Wait(Ms(50)).Call([&] { busy.push_back(shell.busy[kLapTimerItem]); });
    m.Key(keys::kEsc);  // the synchronization screen
    m.Wait(Ms(50)).Call([&] { busy.push_back(shell.busy[kLapTimerItem]); });
    m.Key(keys::kEsc);  // the menu
    screen::InputEvent end;
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { end = timer.Menu(); }));
    EXPECT_EQ(busy, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(end.key, keys::kEsc);
    EXPECT_EQ(timer.LastRunEnd(), LapRunEnd::Abandoned);
}

}  // namespace
