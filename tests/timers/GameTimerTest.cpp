// The Game Timer on the simulated machine: the two-minute warning (2nd and
// 4th quarters only, once, then down from exactly 2:00), timeouts in a
// quarter's wall-clock total, the total game time or "Not Available", Do
// Again, the calibration error, Escape with the system timer left running;
// and the Game/Split menu around it.
#include <gtest/gtest.h>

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
#include "screen/MainLayout.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "calibration/FakeShell.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/GameSplitMenu.h"
#include "timers/GameTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using timers::GameRunEnd;
namespace keys = pc::keys;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr Nanos kLowTick = 7'812'500;
constexpr Nanos kClockStart = Seconds(1);  // the RTC second after the set-up keys
constexpr int64_t kTicksPerSecond = 128;
constexpr int64_t kQuarterTicks = 15 * 60 * kTicksPerSecond;
// The warning comes at the tick that leaves 2:00, 13 minutes into play.
constexpr int64_t kWarningTicks = 13 * 60 * kTicksPerSecond;

using test_keys::kKeyLowerD;
using test_keys::kKeyLowerI;
using test_keys::kKeyLowerR;
using test_keys::kKeyLowerS;
using test_keys::kKeyLowerT;
using test_keys::kKeyLowerN;
using test_keys::kKeyLowerY;

// The screen time of Low tick k after the clock start.
constexpr Nanos LowTickAt(int64_t k) { return kClockStart + k * kLowTick; }

class GameTimerTest : public timer_test::TimerScreenTestOn<timer_test::LateMachine> {
protected:
    GameTimerTest() : TimerScreenTestOn(context::DataPaths{}) {
        calibration.SetLevel(Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        CountTicksForBeep();
    }

    // A key just after tick k: it sees k ticks.
    void KeyAfterTick(int64_t k, uint16_t key) { KeyAt(LowTickAt(k) + 1, key); }
    // Skip on the synchronization screen, the warning answer, a game text,
    // the starting quarter (Right or Left steps), Enter: the clock start
    // follows at 1 s.
    void SetUp(bool warning, std::initializer_list<uint16_t> selection, const char* text = "") {
        Key(kKeyLowerS);
        Key(warning ? kKeyLowerY : kKeyLowerN);
        if (text[0] != '\0') {
            m.Wait(Ms(10)).Type(text, Ms(5));
            cursor += Ms(10) + Ms(5) * static_cast<Nanos>(std::string(text).size());
        }
        Key(keys::kEnter);
        for (const uint16_t key : selection) Key(key);
        Key(keys::kEnter);
        ASSERT_LT(cursor, kClockStart);
    }
    bool Run() {
        return m.RunUntilScriptEnd([&] { timer.RunGameTimer(); });
    }

    // Minutes, seconds and hundredths on the remaining-time row.
    std::string Remaining() { return Work(16, 22, 12); }
    static std::string RemainingText(const char* minutes, const char* secondsAndFraction) {
        return std::string(minutes) + "     " + secondsAndFraction;
    }
    // A quarter's Start, Stop and Total Time values (row 0, 1, 2).
    std::string QuarterValue(int quarter, int line) {
        return Work(4 + (quarter / 2) * 5 + line, 14 + (quarter % 2) * 28, 11);
    }
    bool Enabled(int bar) const { return timer.Bars()[static_cast<size_t>(bar)].enabled; }
    bool WarningMarker() { return Work(15, 37, 18) == " Two Min. Warning "; }

    timers::GameTimer timer{context};
};

// ---- Keys at their own moments ----

// The foreground is late (each idle runs 60 steps of the timeline): S is
// taken long after it was pressed, yet the quarter starts at the key's own
// tick, and the clock has counted down from there.
TEST_F(GameTimerTest, AStartTakenLateStartsTheQuarterAtTheKeysMoment) {
    SetUp(false, {});
    const int64_t n = 150;
    CallAt(LowTickAt(n) - Ms(5), [&] { m.stepsPerIdle = 60; });
    KeyAfterTick(n, kKeyLowerS);
    CallAt(LowTickAt(n + 128) + 1, [&] { m.stepsPerIdle = 1; });
    TimeValue remaining = 0;
    CallAt(LowTickAt(n + 256) + 1, [&] { remaining = timer.Clock().remaining.load(); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    // The clock start is the RTC second at t = 0, 128 ticks before tick 0 here.
    EXPECT_EQ(timer.Times(0).start, static_cast<TimeValue>(kTicksPerSecond + n) * kLowIncrement);
    EXPECT_EQ(timer.GameStart(), static_cast<TimeValue>(kTicksPerSecond + n) * kLowIncrement);
    EXPECT_EQ(remaining, timers::kQuarterTime - 256 * kLowIncrement);
}

// A timeout's restart taken late: the clock runs again from R's own tick.
TEST_F(GameTimerTest, ARestartTakenLateRunsTheClockFromTheKeysMoment) {
    SetUp(false, {});
    const int64_t n = 150;
    KeyAfterTick(n, kKeyLowerS);
    KeyAfterTick(n + 100, kKeyLowerT);
    CallAt(LowTickAt(n + 300) - Ms(5), [&] { m.stepsPerIdle = 60; });
    KeyAfterTick(n + 300, kKeyLowerR);
    CallAt(LowTickAt(n + 428) + 1, [&] { m.stepsPerIdle = 1; });
    TimeValue remaining = 0;
    CallAt(LowTickAt(n + 556) + 1, [&] { remaining = timer.Clock().remaining.load(); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    // 100 ticks before the timeout and 256 since the restart.
    EXPECT_EQ(remaining, timers::kQuarterTime - 356 * kLowIncrement);
}

// A timeout taken late: the clock stops at T's own tick, the ticks after it
// given back.
TEST_F(GameTimerTest, ATimeoutTakenLateStopsTheClockAtTheKeysMoment) {
    SetUp(false, {});
    const int64_t n = 150;
    KeyAfterTick(n, kKeyLowerS);
    CallAt(LowTickAt(n + 100) - Ms(5), [&] { m.stepsPerIdle = 60; });
    KeyAfterTick(n + 100, kKeyLowerT);
    CallAt(LowTickAt(n + 228) + 1, [&] { m.stepsPerIdle = 1; });
    TimeValue remaining = 0;
    bool timeout = false;
    CallAt(LowTickAt(n + 400) + 1, [&] {
        remaining = timer.Clock().remaining.load();
        timeout = timer.Clock().timeout.load();
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(timeout);
    EXPECT_EQ(remaining, timers::kQuarterTime - 100 * kLowIncrement);
}

// ---- The two-minute warning ----

// Started in the 2nd quarter with the warning: the clock stops at exactly
// 2:00 with the marker and a beep, R runs it down from 2:00, and no second
// warning comes in that quarter; the 3rd quarter has none; the 4th has its
// own. A game not started in the 1st quarter has no total game time.
TEST_F(GameTimerTest, TheWarningStopsTheClockOnceAtTwoMinutesInThe2ndAnd4thQuarters) {
    SetUp(true, {keys::kRight});
    int64_t k = 10;
    KeyAfterTick(k, kKeyLowerS);
    CallAt(LowTickAt(k + kWarningTicks - 2) + 1, [&] {
        EXPECT_EQ(Remaining(), RemainingText("02", "00.01"));
        EXPECT_FALSE(timer.Clock().timeout.load());
        EXPECT_FALSE(WarningMarker());
    });
    CallAt(LowTickAt(k + kWarningTicks) + Ms(500), [&] {
        EXPECT_EQ(Remaining(), RemainingText("02", "00.00"));
        EXPECT_EQ(timer.Clock().remaining.load(), timers::kTwoMinutes);
        EXPECT_TRUE(timer.Clock().timeout.load());
        EXPECT_TRUE(WarningMarker());
        EXPECT_TRUE(Enabled(timers::kGameRestart));
        EXPECT_FALSE(Enabled(timers::kGameTimeout));
        EXPECT_EQ(m.Tones().size(), 3u);
    });
    // Stopped, the clock does not move.
    const int64_t restart = k + kWarningTicks + 10 * kTicksPerSecond;
    CallAt(LowTickAt(restart), [&] { EXPECT_EQ(Remaining(), RemainingText("02", "00.00")); });
    KeyAfterTick(restart, kKeyLowerR);
    CallAt(LowTickAt(restart + kTicksPerSecond) + Ms(1), [&] {
        EXPECT_EQ(Remaining(), RemainingText("01", "59.00"));
        EXPECT_EQ(Work(15, 37, 19), std::string(19, ' '));
        EXPECT_FALSE(timer.Clock().timeout.load());
    });
    // The quarter ends at the tick after 2:00 of play from the restart.
    const int64_t end2 = restart + 120 * kTicksPerSecond + 1;
    CallAt(LowTickAt(end2) + Ms(500), [&] {
        EXPECT_TRUE(timer.Times(1).stopped);
        EXPECT_EQ(timer.Quarter(), 2);
        EXPECT_EQ(m.Tones().size(), 6u);  // the warning's beep and the quarter's: no second warning
        EXPECT_EQ(Remaining(), RemainingText("15", "00.00"));
        EXPECT_TRUE(Enabled(timers::kGameStart));
        EXPECT_EQ(Work(8, 1, 13), " 3rd Quarter ");
        EXPECT_EQ(m.At(2 + 8, 22 + 1).attr, 0xF1);  // now the current one
        EXPECT_NE(m.At(2 + 3, 22 + 29).attr, 0xF1);
    });
    // The 3rd quarter: no warning at 2:00.
    const int64_t start3 = end2 + 5 * kTicksPerSecond;
    KeyAfterTick(start3, kKeyLowerS);
    CallAt(LowTickAt(start3 + kWarningTicks) + Ms(100), [&] {
        EXPECT_FALSE(timer.Clock().timeout.load());
        EXPECT_FALSE(WarningMarker());
        EXPECT_EQ(Remaining(), RemainingText("01", "59.90"));
    });
    const int64_t end3 = start3 + kQuarterTicks + 1;
    const int64_t start4 = end3 + 5 * kTicksPerSecond;
    KeyAfterTick(start4, kKeyLowerS);
    CallAt(LowTickAt(start4 + kWarningTicks) + Ms(500), [&] {
        EXPECT_TRUE(WarningMarker());
        EXPECT_EQ(Remaining(), RemainingText("02", "00.00"));
        EXPECT_EQ(m.Tones().size(), 12u);
    });
    const int64_t restart4 = start4 + kWarningTicks + kTicksPerSecond;
    KeyAfterTick(restart4, kKeyLowerR);
    CallAt(LowTickAt(restart4 + 120 * kTicksPerSecond + 1) + Ms(500), [&] {
        EXPECT_EQ(Work(15, 38, 15), "Total Game Time");
        EXPECT_EQ(Work(16, 39, 13), "Not Available");
        EXPECT_EQ(Remaining(), RemainingText("00", "00.00"));
        EXPECT_TRUE(Enabled(timers::kGameDoAgain));
        EXPECT_FALSE(tb.RtcTicksRunning());
        EXPECT_EQ(m.Tones().size(), 15u);
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Finished);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);  // the divider is gone
}

TEST_F(GameTimerTest, WithoutTheWarningThe2ndQuarterRunsThroughTwoMinutes) {
    SetUp(false, {keys::kRight});
    KeyAfterTick(10, kKeyLowerS);
    CallAt(LowTickAt(10 + kWarningTicks + kTicksPerSecond) + Ms(1), [&] {
        EXPECT_FALSE(WarningMarker());
        EXPECT_EQ(Remaining(), RemainingText("01", "59.00"));
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Discarded);
}

// Between quarters the pointer shows (the common input wait serves the
// bars) and the waits need no frame; the pointer hides again once S starts
// the next quarter at its own moment.
TEST_F(GameTimerTest, BetweenQuartersThePointerShowsUntilSStartsTheNextQuarter) {
    screen.ShowPointer();  // as the shell shows it
    SetUp(false, {});
    KeyAfterTick(10, kKeyLowerS);
    const int64_t end = 10 + kQuarterTicks + 1;
    const auto pointerShown = [&] {
        pc::FrameState frame;
        m.CaptureFrame(frame);
        return frame.pointerVisible;
    };
    CallAt(LowTickAt(end - 100), [&] { EXPECT_FALSE(pointerShown()); });
    CallAt(LowTickAt(end) + Ms(500), [&] {
        EXPECT_TRUE(pointerShown());
        EXPECT_EQ(timer.Quarter(), 1);
        EXPECT_TRUE(Enabled(timers::kGameStart));
    });
    // Once the quarter's beep is over nothing on the screen moves: every
    // wait there is one that needs no frame.
    uint64_t framedIdles = 0;
    CallAt(LowTickAt(end) + Ms(1'500), [&] { framedIdles = m.Idles() - m.StillIdles(); });
    CallAt(LowTickAt(end) + Ms(2'900), [&] { EXPECT_EQ(m.Idles() - m.StillIdles(), framedIdles); });
    const int64_t start2 = end + 3 * kTicksPerSecond;
    KeyAfterTick(start2, kKeyLowerS);
    CallAt(LowTickAt(start2) + Ms(500), [&] {
        EXPECT_FALSE(pointerShown());
        EXPECT_EQ(timer.Times(1).start, static_cast<TimeValue>(kTicksPerSecond + start2) * kLowIncrement);
        EXPECT_FALSE(Enabled(timers::kGameStart));
        EXPECT_TRUE(Enabled(timers::kGameTimeout));
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Discarded);
    EXPECT_TRUE(pointerShown());  // back for the menu
}

// ---- Quarter totals and the game's ----

// A quarter's Total Time is its wall-clock time: the 15:00 of play (its
// count-down ends at the tick after the last) and its timeouts.
TEST_F(GameTimerTest, AQuartersTotalIncludesItsTimeoutsWhileItsPlayIsFifteenMinutes) {
    SetUp(false, {keys::kLeft});  // from the 1st quarter back to the 4th
    const int64_t start = 10, timeout = start + 60 * kTicksPerSecond, restart = timeout + 30 * kTicksPerSecond;
    KeyAfterTick(start, kKeyLowerS);
    CallAt(LowTickAt(start) + Ms(5), [&] {
        EXPECT_EQ(timer.Quarter(), 3);
        EXPECT_EQ(QuarterValue(3, 0), "12:00:01.07");  // the clock start plus 10 ticks
    });
    KeyAfterTick(timeout, kKeyLowerT);
    CallAt(LowTickAt(timeout) + Ms(5), [&] {
        EXPECT_EQ(Work(15, 40, 9), " Timeout ");
        EXPECT_TRUE(Enabled(timers::kGameRestart));
        EXPECT_EQ(Remaining(), RemainingText("14", "00.00"));
    });
    KeyAfterTick(timeout + 100, kKeyLowerT);  // T in a timeout: ignored
    KeyAfterTick(timeout + 200, kKeyLowerS);  // S once started: ignored
    CallAt(LowTickAt(restart), [&] {
        EXPECT_EQ(Remaining(), RemainingText("14", "00.00"));
        EXPECT_TRUE(timer.Clock().timeout.load());
    });
    KeyAfterTick(restart, kKeyLowerR);
    KeyAfterTick(restart + 100, kKeyLowerR);  // R while running: ignored
    CallAt(LowTickAt(restart + 101) + 1, [&] { EXPECT_EQ(Work(15, 37, 19), std::string(19, ' ')); });
    const int64_t end = restart + (kQuarterTicks - 60 * kTicksPerSecond) + 1;
    CallAt(LowTickAt(end) - 1, [&] { EXPECT_FALSE(timer.Times(3).stopped); });
    CallAt(LowTickAt(end) + Ms(300), [&] {
        EXPECT_TRUE(timer.Times(3).stopped);
        EXPECT_EQ(timer.Times(3).stop - timer.Times(3).start,
                  static_cast<TimeValue>(kQuarterTicks + 30 * kTicksPerSecond + 1) * kLowIncrement);
        EXPECT_EQ(QuarterValue(3, 2), "00:15:30.00");
        EXPECT_EQ(QuarterValue(3, 1), "12:15:31.08");
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Finished);
}

struct GameTotalCase {
    const char* name;
    int firstQuarter;           // 0..3
    const char* totalGameTime;  // from (16, 39), 16 characters
};

class GameTotal : public GameTimerTest, public ::testing::WithParamInterface<GameTotalCase> {};

// Each quarter is started 10 s after the previous one ends: the total game
// time runs from the 1st quarter's start to the last stop, the breaks
// included (and each quarter's one tick past its 15:00); a game started
// later has none.
TEST_P(GameTotal, TheTotalGameTimeRunsFromTheFirstQuartersStart) {
    const GameTotalCase& c = GetParam();
    if (c.firstQuarter == 0) {
        SetUp(false, {});
    } else {
        SetUp(false, {keys::kRight, keys::kRight});
    }
    int64_t k = 10;
    for (int q = c.firstQuarter; q < timers::kQuarters; ++q) {
        KeyAfterTick(k, kKeyLowerS);
        k += kQuarterTicks + 1 + 10 * kTicksPerSecond;
    }
    CallAt(LowTickAt(k), [&] {
        EXPECT_EQ(Work(16, 39, 16), c.totalGameTime);
        for (int q = c.firstQuarter; q < timers::kQuarters; ++q) EXPECT_EQ(QuarterValue(q, 2), "00:15:00.00") << q;
        for (int q = 0; q < c.firstQuarter; ++q) EXPECT_EQ(QuarterValue(q, 2), std::string(11, ' ')) << q;
    });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Finished);
}

INSTANTIATE_TEST_SUITE_P(Starts, GameTotal,
                         ::testing::Values(GameTotalCase{"FirstQuarter", 0, "      1:00:30.03"},
                                           GameTotalCase{"ThirdQuarter", 2, "Not Available   "}),
                         test_names::ByName{});

// ---- After the game ----

// Info edits the game text with the bars put back; Do Again asks the
// warning question again and starts over with a blank game text.
TEST_F(GameTimerTest, DoAgainAsksTheWarningQuestionAgainAndClearsTheGameText) {
    SetUp(false, {keys::kLeft}, "ARMY NAVY");
    CallAt(kClockStart - Ms(10), [&] { EXPECT_EQ(timer.GameText().Text().substr(0, 9), "ARMY NAVY"); });
    KeyAfterTick(10, kKeyLowerS);
    CallAt(LowTickAt(10 + kQuarterTicks + 1) + Ms(500), [&] { EXPECT_TRUE(Enabled(timers::kGameInfo)); });
    Key(kKeyLowerI);
    m.Wait(Ms(10)).Type("!", 0);
    cursor += Ms(10);
    Key(keys::kEnter);
    CallAt(cursor + Ms(10), [&] {
        EXPECT_EQ(timer.GameText().Text().substr(0, 10), "ARMY NAVY!");
        EXPECT_EQ(m.RowText(22).substr(22 + 23, 10), " Do Again ");  // the bars are back
        EXPECT_TRUE(Enabled(timers::kGameDoAgain));
    });
    Key(kKeyLowerD);
    CallAt(cursor + Ms(10), [&] {
        EXPECT_NE(m.RowText(7 + 2).find("Use Two Minute Warning"), std::string::npos);
        EXPECT_NE(m.RowText(7 + 3).find("in 2nd and 4th Quarters?"), std::string::npos);
        EXPECT_EQ(m.At(19, 22).ch, 0xBA);  // no divider under the question
    });
    Key(kKeyLowerY);
    CallAt(cursor + Ms(10), [&] {
        EXPECT_EQ(timer.GameText().length, 0);
        EXPECT_EQ(Work(13, 8, 9), std::string(9, ' '));
        EXPECT_EQ(Work(4 + 5, 42, 11), std::string(11, ' '));  // the 4th quarter's start is gone
        EXPECT_TRUE(timer.Clock().warningEnabled.load());
        EXPECT_EQ(timer.Quarter(), 0);
    });
    Key(keys::kEsc);  // the game text
    Key(keys::kEsc);  // the quarter selection
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.Runs(), 1);
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::SelectionQuit);
}

// ---- The machine during the game, errors, Escape ----

// The system timer stays unmasked during the game (the screen clock keeps
// time); Escape puts the masks and the RTC back.
TEST_F(GameTimerTest, TheSystemTimerRunsDuringTheGameAndEscapePutsTheMachineBack) {
    const uint8_t master = m.ReadMasterMask(), slave = m.ReadSlaveMask();
    const pc::InterruptHandler keyboard = m.GetVector(pc::kVecKeyboard);
    SetUp(true, {});
    uint16_t ticksBefore = 0;
    CallAt(kClockStart + Ms(100), [&] {
        EXPECT_EQ(m.ReadMasterMask() & 0x01, 0);  // IRQ 0 open
        EXPECT_EQ(m.ReadMasterMask() & 0x02, 0);  // the keyboard
        EXPECT_TRUE(tb.RtcTicksRunning());
        EXPECT_EQ(m.GetVector(pc::kVecKeyboard), keyboard);  // keys through the BIOS
        ticksBefore = flags.generalTickCount.load();
    });
    KeyAfterTick(20, kKeyLowerS);
    CallAt(kClockStart + Seconds(2),
           [&] { EXPECT_GE(static_cast<uint16_t>(flags.generalTickCount.load() - ticksBefore), 30); });
    Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::Discarded);
    EXPECT_EQ(m.ReadMasterMask(), master);
    EXPECT_EQ(m.ReadSlaveMask(), slave);
    EXPECT_FALSE(tb.RtcTicksRunning());
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);
}

TEST_F(GameTimerTest, WithoutLowCalibrationError251AndNoSynchronization) {
    calibration.SetLevel(Precision::Low, {});
    bool sawSync = false;
    std::string message;
    m.Wait(Ms(10)).Call([&] {
        for (int row = 0; row < 25; ++row) {
            if (m.RowText(row).find("Synchronize") != std::string::npos) sawSync = true;
        }
        message = m.RowText(14).substr(25, 50);
    });
    m.Key(keys::kEnter);
    ASSERT_TRUE(Run());
    EXPECT_FALSE(sawSync);
    EXPECT_EQ(message.substr(0, 43), "No Calibration Data for Low Precision Timer");
    EXPECT_EQ(timer.LastRunEnd(), GameRunEnd::NoCalibration);
    EXPECT_EQ(m.RowText(1).substr(24, 20), "Computer Chronograph");
}

struct LeaveCase {
    const char* name;
    std::vector<uint16_t> keys;
    GameRunEnd end;
};

class GameLeave : public GameTimerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(GameLeave, EscapeOrQuitBeforeTheRunTimesNothing) {
    for (const uint16_t key : GetParam().keys) Key(key);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), GetParam().end);
    EXPECT_EQ(timer.Runs(), 0);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GameLeave,
    ::testing::Values(
        LeaveCase{"WarningQuestionEscape", {kKeyLowerS, keys::kEsc}, GameRunEnd::Abandoned},
        LeaveCase{"WarningQuestionQuit", {kKeyLowerS, 0x1071}, GameRunEnd::Abandoned},
        LeaveCase{"QuarterSelection", {kKeyLowerS, kKeyLowerN, keys::kEnter, keys::kEsc}, GameRunEnd::SelectionQuit}),
    test_names::ByName{});

// ---- The Game/Split menu ----

class GameSplitMenuTest : public GameTimerTest {
protected:
    std::string TopBar(int column, int length) {
        return m.RowText(1).substr(static_cast<size_t>(22 + column), static_cast<size_t>(length));
    }
    screen::InputEvent RunMenu(timers::SplitRunner split) {
        screen::InputEvent event{};
        EXPECT_TRUE(
            m.RunUntilScriptEnd([&] { event = timers::GameSplitMenu(context, screen::kItemGameSplit, split); }));
        return event;
    }
};

int splitRuns = 0;
bool busyDuringSplit = false;
bool markedDuringSplit = false;
testing_support::FakeShell* splitShell = nullptr;
pc::sim::SimMachine* splitMachine = nullptr;

// Right selects Split; Enter runs it with its label marked and the item
// busy for F8, then the menu is back unmarked and the item free.
TEST_F(GameSplitMenuTest, SplitRunsTheGivenSplitTimerMarkedAndBusy) {
    splitRuns = 0;
    splitShell = &shell;
    splitMachine = &m;
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(TopBar(11, 13), "    Game     ");
        EXPECT_EQ(m.At(1, 22 + 11).attr, 0xF1);
        EXPECT_EQ(Work(1, 22, 10), "GAME TIMER");
        EXPECT_EQ(Work(10, 21, 11), "SPLIT TIMER");
        EXPECT_EQ(flags.helpTopic, timers::kGameSplitHelpTopic);
    });
    cursor = Ms(10);
    Key(keys::kRight);
    Key(keys::kEnter);
    Key(keys::kLeft);
    CallAt(cursor + Ms(10), [&] {
        EXPECT_EQ(splitRuns, 1);
        EXPECT_TRUE(busyDuringSplit);
        EXPECT_TRUE(markedDuringSplit);
        EXPECT_FALSE(shell.busy[screen::kItemGameSplit]);
        EXPECT_EQ(m.At(1, 22 + 34).ch, ' ');  // the marks are gone
        EXPECT_EQ(m.At(1, 22 + 46).ch, ' ');
        EXPECT_EQ(m.At(1, 22 + 11).attr, 0xF1);  // Left: Game again
        EXPECT_NE(m.At(1, 22 + 34).attr, 0xF1);
    });
    Key(keys::kUp);
    const screen::InputEvent event = RunMenu([](const context::ScreenContext&) {
        ++splitRuns;
        busyDuringSplit = splitShell->busy[screen::kItemGameSplit];
        // Marked for the duration.
        markedDuringSplit = splitMachine->At(1, 22 + 34).ch == 0x10 && splitMachine->At(1, 22 + 46).ch == 0x11;
    });
    EXPECT_EQ(event.key, keys::kUp);
}

// The introduction keeps one blank column before the frame, as at its left.
TEST_F(GameSplitMenuTest, TheIntroductionKeepsTheMarginBeforeTheFrame) {
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(Work(3, 2, 20), "The Game Timer keeps");
        for (int row = 1; row <= 21; ++row) EXPECT_EQ(Work(row, 56, 1), " ") << "row " << row;
    });
    cursor = Ms(10);
    Key(keys::kEsc);
    EXPECT_EQ(RunMenu(nullptr).key, keys::kEsc);
}

// Game: the Game Timer's top bar and warning question, with the item busy;
// back on the menu, the top bar holds Game and Split again.
TEST_F(GameSplitMenuTest, GameRunsTheGameTimerAndTheTopBarComesBack) {
    cursor = 0;
    Key(keys::kEnter);
    Key(kKeyLowerS);  // skip the synchronization
    CallAt(cursor + Ms(10), [&] {
        EXPECT_EQ(TopBar(2, 20), "Computer Chronograph");
        EXPECT_NE(m.RowText(7 + 2).find("Use Two Minute Warning"), std::string::npos);
        EXPECT_TRUE(shell.busy[screen::kItemGameSplit]);
    });
    Key(keys::kEsc);
    CallAt(cursor + Ms(10), [&] {
        EXPECT_FALSE(shell.busy[screen::kItemGameSplit]);
        EXPECT_EQ(TopBar(11, 13), "    Game     ");
        EXPECT_EQ(TopBar(34, 13), "    Split    ");
        EXPECT_EQ(Work(1, 22, 10), "GAME TIMER");
    });
    Key(keys::kDown);
    EXPECT_EQ(RunMenu(nullptr).key, keys::kDown);
}

}  // namespace
