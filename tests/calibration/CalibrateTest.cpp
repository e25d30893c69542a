// Calibration on the simulated machine: the arithmetic of a calibration, the
// precision selector, and whole calibrations of each level through the
// Calibrate screen, the synchronization screen, the count, the stop entry
// and the result screen, down to the bytes of HX16.CAL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ContextStack.h"
#include "TestKeys.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/MainLayout.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "calibration/Calibrate.h"
#include "calibration/FakeShell.h"
#include "timebase/CalibrationFile.h"
#include "calibration/PrecisionSelector.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using calibration::CheckStop;
using calibration::ClockMoment;
using timebase::Precision;
using calibration::StopCheck;
namespace keys = pc::keys;

using test_keys::kKeyLowerS;
using test_keys::kKeyLowerC;
constexpr char kCalPath[] = "C:\\HX16\\HX16.CAL";

// ---- The arithmetic ----

TEST(CalibrationArithmetic, ElapsedSecondsBorrowAcrossTheClockDigits) {
    const uint32_t d = dates::JulianDayOf(4, 7, 1995);
    struct Case {
        ClockMoment start, stop;
        uint32_t seconds;
    };
    const Case cases[] = {
        {{d, 23, 59, 30}, {d + 1, 0, 0, 10}, 40},  // across midnight
        {{d, 10, 20, 30}, {d, 12, 5, 10}, 6'280},  // seconds and minutes borrowed
        {{d, 10, 20, 30}, {d, 11, 0, 10}, 2'380},  // a minute borrowed from minute 0
        {{d, 0, 0, 0}, {d + 1, 0, 0, 0}, 86'400},
        {{d, 12, 0, 0}, {d, 12, 0, 1}, 1},
        {{d, 23, 59, 59}, {d + 365, 23, 59, 58}, 31'535'999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calibration::ElapsedSeconds(c.start, c.stop), c.seconds) << c.seconds;
        EXPECT_EQ(CheckStop(c.start, c.stop, 1'000'000'000), StopCheck::Accepted) << c.seconds;
    }
}

TEST(CalibrationArithmetic, StopsThatCannotGiveFigures) {
    const uint32_t d = dates::JulianDayOf(4, 7, 1995);
    const ClockMoment start{d, 10, 20, 30};
    struct Case {
        const char* name;
        ClockMoment stop;
        uint64_t count;
        StopCheck want;
    };
    const Case cases[] = {
        {"equal", {d, 10, 20, 30}, 1'000, StopCheck::NotLater},
        {"a second before", {d, 10, 20, 29}, 1'000, StopCheck::NotLater},
        {"the day before, later time", {d - 1, 23, 0, 0}, 1'000, StopCheck::NotLater},
        {"no ticks counted", {d, 10, 20, 31}, 0, StopCheck::TooFewTicks},
        // 1 tick over 10,001 s is 0.0000 ticks per second; over 10,000 s 0.0001.
        {"rate below 0.0001", {d, 13, 7, 11}, 1, StopCheck::TooFewTicks},
        {"rate 0.0001", {d, 13, 7, 10}, 1, StopCheck::Accepted},
        // Beyond 2^32 - 1 seconds the 32-bit elapsed seconds would wrap.
        {"137 years", {d + 50'000, 10, 20, 30}, 1'000'000'000'000ULL, StopCheck::TooFewTicks},
        {"136 years", {d + 49'710, 10, 20, 30}, 1'000'000'000'000ULL, StopCheck::Accepted},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckStop(start, c.stop, c.count), c.want) << c.name;
}

TEST(CalibrationArithmetic, FiguresOfTheKnownRates) {
    struct Case {
        Precision level;
        uint64_t count;
        uint32_t seconds;
        uint64_t ticksPerSecond, secondsPerTick;
    };
    const Case cases[] = {
        {Precision::Low, 11'059'200, 86'400, 1'280'000, 78'125'000},
        {Precision::Medium, 353'894'400, 86'400, 40'960'000, 2'441'406},
        {Precision::Medium, 5'242'880, 1'280, 40'960'000, 2'441'406},
        {Precision::High, 4'320'000'000'000ULL, 86'400, 500'000'000'000ULL, 2'000'000},
        // Truncated, never rounded: 128.25 - 1/86,400 ticks per second.
        {Precision::Low, 11'080'799, 86'400, 1'282'499, 77'972'770},
    };
    for (const Case& c : cases) {
        const timebase::LevelCalibration f = calibration::CalibrationFigures(c.level, c.count, c.seconds, 2'449'903);
        EXPECT_EQ(f.ticksPerSecond, c.ticksPerSecond) << c.count;
        EXPECT_EQ(f.secondsPerTick, c.secondsPerTick) << c.count;
        EXPECT_EQ(f.calibrationDate, 2'449'903u);
    }
}

// ---- The precision selector ----

class SelectorTest : public ::testing::Test {
protected:
    SelectorTest() { screen.DetectVideo(info, false); }
    // Screen row 1: the item of a level starts at column 27 + 18 x level.
    static int ItemColumn(int level) { return 22 + 5 + 18 * level; }
    uint8_t AttrAt(int level, int offset = 2) { return m.At(1, ItemColumn(level) + offset).attr; }

    pc::sim::SimMachine m;
    screen::Screen screen{m};
    screen::SystemInfo info;
    Precision selected = Precision::High;
    calibration::PrecisionSelector selector{screen, selected};
};

TEST_F(SelectorTest, DrawsTheItemsWithLowSelected) {
    selector.Draw(calibration::SelectorForm::ThreeLevels);
    EXPECT_EQ(selected, Precision::Low);
    const std::string gap(6, ' ');
    EXPECT_EQ(m.Text(1, 27, 48), "    Low     " + gap + "   Medium   " + gap + "    High    ");
    EXPECT_EQ(AttrAt(0), 0xF1);
    EXPECT_EQ(AttrAt(1), 0x1F);
    EXPECT_EQ(AttrAt(2), 0x1F);
    EXPECT_EQ(m.At(1, 23).ch, ' ');
}

TEST_F(SelectorTest, ArrowsWrapOverTheFormsItems) {
    selector.Draw(calibration::SelectorForm::ThreeLevels);
    selector.SelectPrevious();
    EXPECT_EQ(selected, Precision::High);
    EXPECT_EQ(AttrAt(2), 0xF1);
    EXPECT_EQ(AttrAt(0), 0x1F);
    selector.SelectNext();
    EXPECT_EQ(selected, Precision::Low);

    selector.Draw(calibration::SelectorForm::LowAndMedium);
    EXPECT_EQ(m.Text(1, ItemColumn(2), 12), "            ");
    selector.SelectNext();
    selector.SelectNext();
    EXPECT_EQ(selected, Precision::Low);
    selector.SelectPrevious();
    EXPECT_EQ(selected, Precision::Medium);
    EXPECT_EQ(selector.ItemAt(1, static_cast<uint16_t>(ItemColumn(2))), -1);
    EXPECT_EQ(selector.ItemAt(1, static_cast<uint16_t>(ItemColumn(1) + 11)), 1);
    EXPECT_EQ(selector.ItemAt(1, static_cast<uint16_t>(ItemColumn(1) + 12)), -1);
    EXPECT_EQ(selector.ItemAt(2, static_cast<uint16_t>(ItemColumn(1))), -1);
}

TEST_F(SelectorTest, MarksAndTheirRemoval) {
    selector.Draw(calibration::SelectorForm::ThreeLevels);
    selector.Select(Precision::Medium);
    selector.Mark();
    const int c = ItemColumn(1);
    EXPECT_EQ(m.At(1, c).ch, 0x10);
    EXPECT_EQ(m.At(1, c).attr, 0xF4);
    EXPECT_EQ(m.At(1, c + 11).ch, 0x11);
    EXPECT_EQ(m.At(1, c + 11).attr, 0xF4);
    selector.RemoveMarks();
    EXPECT_EQ(m.At(1, c).ch, ' ');
    EXPECT_EQ(m.At(1, c).attr, 0xF1);
    EXPECT_EQ(m.At(1, c + 11).ch, ' ');
    EXPECT_EQ(m.Text(1, c, 12), "   Medium   ");
}

// ---- Whole calibrations ----

// The file as a test prepares it: Medium and High already calibrated, the
// keyboard answered "direct".
timebase::CalibrationRecord EarlierRecord() {
    timebase::CalibrationRecord r = timebase::CalibrationRecord::Defaults();
    r.SetLevel(Precision::Medium, {40'959'000, 2'441'465, dates::JulianDayOf(1, 1, 1995)});
    r.SetLevel(Precision::High, {123'456'789'012ULL, 8'100'000, dates::JulianDayOf(2, 2, 1995)});
    r.SetKeyboardAnswer(timebase::kKeyboardDirect);
    return r;
}

std::string Bytes(const timebase::CalibrationRecord& r) {
    const auto bytes = r.Serialize();
    return std::string(bytes.begin(), bytes.end());
}

// A simulated machine whose foreground can wake late: each Idle then runs
// on through further steps (ticks keep arriving) before it returns, as a
// busy Linux system may do.
class LateWakeMachine : public pc::sim::SimMachine {
public:
    int lateSteps = 0;
    void IdleFor(const TickNeed& need) override {
        SimMachine::IdleFor(need);
        for (int i = 0; i < lateSteps; ++i) SimMachine::IdleFor(need);
    }
};

class CalibrateScreenTest : public ::testing::Test, protected test_stack::ContextStack<LateWakeMachine> {
protected:
    CalibrateScreenTest() {
        // The count starts at the next second: 5 July 1995, 00:00:00.
        m.SetRtc(1995, 7, 4, 23, 59, 59);
        m.MutableFacts().cpuType = 4;
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        timebase::ReadRtcDate(m, clock, currentDate);
        record = EarlierRecord();
        m.FileSystem().PutFile(kCalPath, Bytes(record));
    }

    context::ScreenContext Context() {
        shell.leaves = [](const screen::InputEvent& e) { return e.mouseKind == screen::kMouseDown && e.column < 20; };
        return context::ScreenContext{m,   input,   editor,     clock,     currentDate,        tb,   record,
                                      dos, printer, separators, templates, {kCalPath, "", ""}, shell};
    }

    // Runs the Calibrate screen until it returns (true) or the script ends.
    bool Run() {
        calibrator = std::make_unique<calibration::Calibrator>(Context(), kOwnItem);
        return m.RunUntilScriptEnd([&] { ended = calibrator->CalibrateScreen(); });
    }

    // Begins a case at the script's next whole second, where the clock is
    // set to 4 July 1995 and the given time; the level is chosen within the
    // second after it, so the count starts at that second's boundary, the
    // returned instant.
    pc::Nanos BeginCase(int hours = 23, int minutes = 59, int seconds = 59) {
        m.Wait((Seconds(1) - m.ScriptCursor() % Seconds(1)) % Seconds(1));
        const pc::Nanos at = m.ScriptCursor();
        m.Call([this, hours, minutes, seconds] { m.SetRtc(1995, 7, 4, hours, minutes, seconds); });
        m.Wait(Seconds(1));
        return at + Seconds(1);
    }
    // From the Calibrate screen with the selection at Low: choose the level,
    // skip the synchronization, and press S at stopAt; `during` runs ten
    // milliseconds after the level began.
    void StartAndStop(Precision level, pc::Nanos start, pc::Nanos stopAt, std::function<void()> during = {}) {
        for (int i = 0; i < static_cast<int>(level); ++i) m.Wait(Ms(20)).Key(keys::kRight);
        m.Wait(Ms(20)).Key(keys::kEnter);
        m.Wait(Ms(20)).Key(kKeyLowerS);  // Skip
        // The clock start is the second just passed: the count runs from
        // its boundary whenever in that second the level began.
        ASSERT_LT(m.ScriptCursor(), start + Seconds(1));
        if (during) m.Wait(Ms(10)).Call(std::move(during));
        m.Wait(stopAt - m.ScriptCursor()).Key(kKeyLowerS);
    }
    // In the stop entry (today's date, 00:00:00): the day stepped up by
    // dayUp, the time of day, then Enter.
    void EnterStopTime(int hours, int minutes, int seconds, int dayUp = 0) {
        const int values[3] = {hours, minutes, seconds};
        m.Wait(Ms(50));
        for (int i = 0; i < dayUp; ++i) m.Wait(Ms(5)).Key(keys::kUp);
        m.Wait(Ms(5)).Key(keys::kRight).Key(keys::kRight);
        for (int value : values) {
            m.Wait(Ms(5)).Key(keys::kRight);
            for (int i = 0; i < value; ++i) m.Wait(Ms(5)).Key(keys::kUp);
        }
        m.Wait(Ms(5)).Key(keys::kEnter);
    }

    std::string Cp437(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    static std::string Trim(const std::string& s) {
        const size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
    }
    // Result screen (progress box at screen row 3, column 24).
    std::string ResultTicks() { return Trim(Cp437(13, 26, 19)); }
    std::string ResultSeconds() { return Cp437(13, 54, 11); }
    std::string StopDateShown() { return Cp437(10, 32, 13); }
    std::string StopTimeShown() { return Cp437(10, 55, 8); }
    // The information screen's row of a level (work area row 7 + level).
    std::string LevelRow(Precision level) { return Cp437(9 + static_cast<int>(level), 24, 54); }
    bool StopEntryShown() { return Cp437(8, 41, 18) == "Stop Date and Time"; }

    timebase::CalibrationRecord record;
    static constexpr uint16_t kOwnItem = screen::kItemCalibrate;
    std::unique_ptr<calibration::Calibrator> calibrator;
    screen::InputEvent ended;
};

TEST_F(CalibrateScreenTest, InformationScreenShowsEachLevelsFigures) {
    m.Call([&] {
        EXPECT_EQ(flags.helpTopic, calibration::kCalibrateHelpTopic);
        EXPECT_EQ(shell.clockLineOffs, 1);
        EXPECT_EQ(calibrator->Selected(), Precision::Low);
        EXPECT_EQ(Cp437(3, 24, 52), "Calibrate provides three levels of calibration: Low,");
        EXPECT_EQ(Cp437(7, 24, 52), "Calibration:   Ticks/Second  Seconds/Tick  Cal. Date");
        EXPECT_EQ(LevelRow(Precision::Low), "LOW:         Not Calibrated                           ");
        EXPECT_EQ(LevelRow(Precision::Medium), "MEDIUM:          4,095.9000   .0002441465  01 JAN 1995");
        EXPECT_EQ(LevelRow(Precision::High), "HIGH:       12,345,678.9012   .0000000810  02 FEB 1995");
        EXPECT_EQ(m.At(10, 24).attr, 0x1E);
        EXPECT_EQ(m.At(10, 50).attr, 0x1E);
        EXPECT_EQ(m.At(3, 24).attr, 0x1F);
    });
    m.Wait(Ms(10)).Key(keys::kDown);
    ASSERT_TRUE(Run());
    EXPECT_EQ(ended.key, keys::kDown);
}

TEST_F(CalibrateScreenTest, LeavesOnEscapeUpDownAndAnotherMenuItem) {
    struct Case {
        const char* name;
        std::function<void()> script;
        bool mouse;
        uint16_t key;
    };
    const Case cases[] = {
        {"Esc", [&] { m.Wait(Ms(10)).Key(keys::kEsc); }, false, keys::kEsc},
        {"Up", [&] { m.Wait(Ms(10)).Key(keys::kUp); }, false, keys::kUp},
        {"Down", [&] { m.Wait(Ms(10)).Key(keys::kDown); }, false, keys::kDown},
        {"menu press", [&] { m.Wait(Ms(10)).MousePress(8, 5); }, true, 0xFFFF},  // last: the button stays down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        ASSERT_TRUE(Run());
        EXPECT_EQ(ended.IsMouse(), c.mouse);
        EXPECT_EQ(ended.key, c.key);
    }
}

TEST_F(CalibrateScreenTest, MouseSelectsAndAReleaseOverTheSelectorStartsTheLevel) {
    // Press on High, release on High: High is marked and the clock screen opens.
    m.Wait(Ms(10)).Click(1, 22 + 41 + 3);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(calibrator->Selected(), Precision::High);
        EXPECT_EQ(m.At(1, 63).ch, 0x10);
        EXPECT_EQ(m.At(1, 74).ch, 0x11);
        EXPECT_EQ(Cp437(8, 37, 27), "Synchronize Real Time Clock");
    });
    m.Key(keys::kEsc);  // abandons: marks removed, the information is back
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(m.At(1, 63).ch, ' ');
        EXPECT_EQ(m.At(1, 64).attr, 0xF1);
        EXPECT_EQ(Cp437(7, 24, 12), "Calibration:");
        EXPECT_EQ(record, EarlierRecord());
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(tb.InstalledHook(), timebase::KeyboardHook::None);
}

// Low over a day, Medium over 1,280 seconds (the same rate exactly), High
// over a day at 50,000,000 loops a second: the figures on the result screen,
// in the record, on the information screen and in the file, where only the
// level's 20 bytes change.
TEST_F(CalibrateScreenTest, EachLevelGivesItsExactFigures) {
    struct Case {
        Precision level;
        int64_t seconds;
        int stopHours, stopMinutes, stopSeconds;
        const char* ticks;
        const char* perTick;
        uint64_t ticksPerSecond, secondsPerTick;
        size_t firstByte;
    };
    const Case cases[] = {
        {Precision::Low, 86'400, 0, 0, 0, "128.0000", ".0078125000", 1'280'000, 78'125'000, 0},
        {Precision::Medium, 1'280, 0, 21, 20, "4,096.0000", ".0002441406", 40'960'000, 2'441'406, 20},
        {Precision::High, 86'400, 0, 0, 0, "50,000,000.0000", ".0000000200", 500'000'000'000ULL, 2'000'000, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        m.SetIdleQuantum(Seconds(600));
        m.SetLoopRate(50'000'000);
        const std::string before = m.FileSystem().FileBytes(kCalPath);
        const pc::Nanos start = BeginCase();  // 05 JUL 1995 00:00:00
        // High: the loop starts from 1,000, which takes 20 microseconds.
        const pc::Nanos stopAt =
            start + Seconds(c.seconds) - (c.level == Precision::High ? 1'000 * 1'000'000'000LL / 50'000'000 : 0);
        StartAndStop(c.level, start, stopAt, [&] {
            // The progress screen: title and start.
            EXPECT_EQ(Trim(Cp437(4, 25, 50)), std::string(c.level == Precision::Low      ? "Low"
                                                          : c.level == Precision::Medium ? "Medium"
                                                                                         : "High") +
                                                  " Precision Calibration");
            EXPECT_EQ(Cp437(19, 26, 28), "Calibration in Progress \xC4\xC4\x10\x10");
            EXPECT_EQ(Cp437(19, 59, 10), "   Stop   ");
            EXPECT_EQ(m.ReadMasterMask(), c.level == Precision::High ? 0xFD : 0xF9);
            EXPECT_EQ(Cp437(7, 32, 13), "05  JUL  1995");
            EXPECT_EQ(Cp437(7, 55, 8), "00:00:00");
        });
        // High stops 20 microseconds before the clock's midnight: the entry
        // starts on the day before.
        EnterStopTime(c.stopHours, c.stopMinutes, c.stopSeconds, c.level == Precision::High ? 1 : 0);
        m.Wait(Ms(50)).Call([&] {
            EXPECT_EQ(calibrator->Work().count,
                      c.level == Precision::High
                          ? 4'320'000'000'000ULL
                          : static_cast<uint64_t>(c.seconds) * (c.level == Precision::Low ? 128 : 4'096));
            EXPECT_EQ(calibrator->Work().seconds, static_cast<uint32_t>(c.seconds));
            EXPECT_EQ(ResultTicks(), c.ticks);
            EXPECT_EQ(ResultSeconds(), c.perTick);
            EXPECT_EQ(m.At(13, 44).attr, 0x74);
            EXPECT_EQ(Cp437(20, 26, 21), "Calibration Complete.");
            EXPECT_EQ(Cp437(21, 26, 19), "  HX16.CAL Updated.");
            EXPECT_EQ(Cp437(20, 54, 12), "  Continue  ");
            EXPECT_EQ(Cp437(7, 32, 13), "05  JUL  1995");  // the start stays
        });
        m.Wait(Ms(10)).Key(kKeyLowerC);
        m.Wait(Ms(10)).Call([&] {
            const std::string row = LevelRow(c.level);
            EXPECT_EQ(Trim(row.substr(8, 19)), c.ticks);
            EXPECT_EQ(row.substr(30, 11), c.perTick);
            EXPECT_EQ(m.At(1, 27 + 18 * static_cast<int>(c.level)).ch, ' ');  // marks removed
        });
        EXPECT_FALSE(Run());

        const timebase::LevelCalibration& figures = record.Level(c.level);
        EXPECT_EQ(figures.ticksPerSecond, c.ticksPerSecond);
        EXPECT_EQ(figures.secondsPerTick, c.secondsPerTick);
        const auto stopDate = dates::DateFromJulianDay(figures.calibrationDate);
        EXPECT_EQ(LevelRow(c.level).substr(43), std::string(dates::DayText(stopDate.day).c_str()) + " " +
                                                    dates::MonthAbbreviation(stopDate.month) + " " +
                                                    dates::YearText(stopDate.year).c_str());
        const std::string after = m.FileSystem().FileBytes(kCalPath);
        ASSERT_EQ(after.size(), 64u);
        EXPECT_EQ(after, Bytes(record));
        for (size_t i = 0; i < 64; ++i) {
            if (i < c.firstByte || i >= c.firstByte + 20) {
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        // The machine is given back; the timers count with the new figures.
        EXPECT_EQ(m.ReadMasterMask(), tb.SavedMasterMask());
        EXPECT_EQ(m.ReadSlaveMask(), tb.SavedSlaveMask());
        EXPECT_FALSE(tb.RtcTicksRunning());
        EXPECT_EQ(tb.InstalledHook(), timebase::KeyboardHook::None);
        EXPECT_EQ(tb.LowIncrement(), record.SecondsPerTick(Precision::Low));
        EXPECT_EQ(tb.MediumIncrement(), record.SecondsPerTick(Precision::Medium));
    }
}

TEST_F(CalibrateScreenTest, ElapsedSecondsAcrossMidnightAndWithinADay) {
    struct Case {
        int startH, startM, startS;  // the count's start (the clock is set a second earlier)
        int64_t seconds;
        int stopH, stopM, stopS;
        const char* stopDate;
    };
    const Case cases[] = {
        {23, 59, 30, 40, 0, 0, 10, "05  JUL  1995"},
        {10, 20, 30, 6'280, 12, 5, 10, "04  JUL  1995"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const pc::Nanos start = BeginCase(c.startH, c.startM, c.startS - 1);
        StartAndStop(Precision::Low, start, start + Seconds(c.seconds));
        EnterStopTime(c.stopH, c.stopM, c.stopS);
        m.Wait(Ms(50)).Call([&] {
            EXPECT_EQ(calibrator->Work().seconds, static_cast<uint32_t>(c.seconds));
            EXPECT_EQ(calibrator->Work().count, static_cast<uint64_t>(c.seconds) * 128);
            EXPECT_EQ(ResultTicks(), "128.0000");
            EXPECT_EQ(StopDateShown(), c.stopDate);
            char time[9];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.stopH, c.stopM, c.stopS);
            EXPECT_EQ(StopTimeShown(), time);
        });
        m.Wait(Ms(10)).Key(keys::kEnter);
        EXPECT_FALSE(Run());
        EXPECT_EQ(record.TicksPerSecond(Precision::Low), 1'280'000u);
    }
}

// The count is the count at the S key, however late the foreground sees
// the stop.
TEST_F(CalibrateScreenTest, TicksAfterTheStopKeyAreNotCounted) {
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Medium, start, start + Seconds(100), [&] { m.lateSteps = 40; });
    m.Wait(Ms(1)).Call([&] { m.lateSteps = 0; });
    EnterStopTime(0, 1, 40);
    m.Wait(Ms(50)).Call([&] {
        EXPECT_EQ(calibrator->Work().count, 409'600u);
        EXPECT_EQ(ResultTicks(), "4,096.0000");
    });
    m.Key(keys::kEnter);
    EXPECT_FALSE(Run());
}

TEST_F(CalibrateScreenTest, ThePointerIsHiddenWhileALevelCountsAndShownForTheStopEntry) {
    screen.ShowPointer();  // as the shell shows it
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Low, start, start + Seconds(10), [&] { EXPECT_FALSE(PointerShown()); });
    m.Wait(Ms(20)).Call([&] {
        EXPECT_TRUE(StopEntryShown());
        EXPECT_TRUE(PointerShown());
    });
    EXPECT_FALSE(Run());
}

TEST_F(CalibrateScreenTest, SDuringTheStopEntryChangesNothing) {
    m.SetIdleQuantum(Seconds(600));
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Low, start, start + Seconds(3'600));
    m.Wait(Ms(50)).Key(keys::kRight).Key(keys::kRight).Key(keys::kRight).Key(keys::kUp);  // 01:00:00
    m.Wait(Ms(10)).Key(kKeyLowerS).Key(0x1F53);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_TRUE(StopEntryShown());
        EXPECT_EQ(calibrator->EntryState().entryHour, 1u);
        EXPECT_EQ(calibrator->EntryState().entryField, 3u);
        EXPECT_EQ(calibrator->Work().count, 460'800u);
        EXPECT_FALSE(calibrator->Work().stored);
    });
    m.Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] { EXPECT_EQ(calibrator->Work().seconds, 3'600u); });
    m.Key(keys::kEnter);
    EXPECT_FALSE(Run());
    EXPECT_EQ(record.TicksPerSecond(Precision::Low), 1'280'000u);
}

TEST(CalibrationArithmetic, NominalRatesOfTheLevels) {
    EXPECT_EQ(calibration::NominalTickRate(Precision::Low, 50'000'000), 1'280'000u);
    EXPECT_EQ(calibration::NominalTickRate(Precision::Medium, 50'000'000), 40'960'000u);
    EXPECT_EQ(calibration::NominalTickRate(Precision::High, 10'000'000), 100'000'000'000u);
    EXPECT_EQ(calibration::NominalTickRate(Precision::High, 0), 0u);
    EXPECT_EQ(calibration::NominalTickRate(Precision::High, UINT64_MAX / 1'000), 0u);
}

// A result more than 1% from the nominal rate comes from a mistyped stop.
TEST(CalibrationArithmetic, AResultFarFromNominalIsRefused) {
    const uint32_t d = dates::JulianDayOf(4, 7, 1995);
    const ClockMoment start{d, 12, 0, 0};
    const ClockMoment dayLater{d + 1, 12, 0, 0};
    constexpr uint64_t kLow = 1'280'000;
    struct Case {
        const char* name;
        ClockMoment stop;
        uint64_t count, nominal;
        StopCheck want;
    };
    const Case cases[] = {
        {"exact", dayLater, 11'059'200, kLow, StopCheck::Accepted},
        {"1% fast", dayLater, 11'169'792, kLow, StopCheck::Accepted},  // 129.2800
        {"over 1% fast", dayLater, 11'169'801, kLow, StopCheck::OffNominal},
        {"1% slow", dayLater, 10'948'608, kLow, StopCheck::Accepted},  // 126.7200
        {"over 1% slow", dayLater, 10'948'607, kLow, StopCheck::OffNominal},
        // S at 12:31, 23 entered as the hour.
        {"hour mistyped", {d, 23, 31, 0}, 31 * 60 * 128, kLow, StopCheck::OffNominal},
        {"no nominal rate", {d, 23, 31, 0}, 31 * 60 * 128, 0, StopCheck::Accepted},
        {"too few ticks first", dayLater, 0, kLow, StopCheck::TooFewTicks},
        {"not later first", start, 1'000, kLow, StopCheck::NotLater},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckStop(start, c.stop, c.count, c.nominal), c.want) << c.name;
}

TEST_F(CalibrateScreenTest, EscapeAndQuitKeepTheOldFigures) {
    struct Case {
        const char* name;
        uint16_t key;
    };
    const Case cases[] = {{"Esc", keys::kEsc}, {"Q", 0x1051}, {"q", 0x1071}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = m.FileSystem().FileBytes(kCalPath);
        const pc::Nanos start = BeginCase();
        StartAndStop(Precision::Medium, start, start + Seconds(30));
        m.Wait(Ms(50)).Key(c.key);
        m.Wait(Ms(10)).Call([&] {
            EXPECT_EQ(LevelRow(Precision::Medium), "MEDIUM:          4,095.9000   .0002441465  01 JAN 1995");
            EXPECT_EQ(m.At(1, 45).ch, ' ');  // the marks are removed
        });
        EXPECT_FALSE(Run());
        EXPECT_FALSE(calibrator->Work().stored);
        EXPECT_EQ(record, EarlierRecord());
        EXPECT_EQ(m.FileSystem().FileBytes(kCalPath), before);
        EXPECT_EQ(m.ReadMasterMask(), tb.SavedMasterMask());
        EXPECT_FALSE(tb.RtcTicksRunning());
    }
}

// A stop that is not later than the start opens a message box; the entry
// goes on with the count and the entered values kept, and nothing is stored
// until a later stop is entered.
TEST_F(CalibrateScreenTest, AStopNotLaterThanTheStartIsRefused) {
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Low, start, start + Seconds(10));  // 10 seconds from 05 JUL 1995 00:00:00
    m.Wait(Ms(50)).Key(keys::kDown);                           // 04 JUL
    m.Wait(Ms(10)).Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(Cp437(9, 37, 29), "Stop must be later than Start");
        EXPECT_EQ(Cp437(10, 43, 16), "Please Try Again");
        EXPECT_EQ(Cp437(14, 47, 6), "  Ok  ");
        EXPECT_EQ(m.At(9, 37).attr, 0xE4);
        EXPECT_EQ(m.At(7, 33).ch, 0xDA);
        EXPECT_FALSE(calibrator->Work().stored);
        EXPECT_EQ(record, EarlierRecord());
    });
    m.Key(keys::kEnter);  // closes the box
    m.Wait(Ms(10)).Call([&] {
        EXPECT_TRUE(StopEntryShown());
        EXPECT_EQ(Cp437(11, 44, 2), "04");
        EXPECT_EQ(calibrator->EntryState().entryField, 0u);
    });
    // The same moment as the start: refused too; Escape closes only the box.
    m.Key(keys::kUp).Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] { EXPECT_EQ(Cp437(9, 37, 29), "Stop must be later than Start"); });
    m.Key(keys::kEsc);
    m.Wait(Ms(10)).Call([&] { EXPECT_TRUE(StopEntryShown()); });
    // A click released on Ok closes it as well.
    m.Key(keys::kEnter);
    m.Wait(Ms(10)).Click(14, 49);
    m.Wait(Ms(10)).Call([&] { EXPECT_TRUE(StopEntryShown()); });
    EnterStopTime(0, 0, 10);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(calibrator->Work().seconds, 10u);
        EXPECT_EQ(ResultTicks(), "128.0000");
    });
    m.Key(keys::kEnter);
    EXPECT_FALSE(Run());
    EXPECT_EQ(record.TicksPerSecond(Precision::Low), 1'280'000u);
    EXPECT_EQ(record.CalibrationDate(Precision::Low), dates::JulianDayOf(5, 7, 1995));
}

// Ten seconds counted and twenty entered: each level's result is half its
// nominal rate. The box says so, the entry goes on with its values, nothing
// is stored, and Escape still abandons.
TEST_F(CalibrateScreenTest, AResultFarFromNominalIsRefusedAtEachLevel) {
    for (Precision level : {Precision::Low, Precision::Medium, Precision::High}) {
        SCOPED_TRACE(static_cast<int>(level));
        const std::string before = m.FileSystem().FileBytes(kCalPath);
        const pc::Nanos start = BeginCase();  // 05 JUL 1995 00:00:00
        StartAndStop(level, start, start + Seconds(10));
        EnterStopTime(0, 0, 20);
        m.Wait(Ms(10)).Call([&] {
            EXPECT_EQ(Cp437(9, 33, 36), "Rate differs from nominal by over 1%");
            EXPECT_EQ(Cp437(10, 38, 26), "Please Check the Stop Time");
            EXPECT_EQ(Cp437(14, 47, 6), "  Ok  ");
            EXPECT_EQ(m.At(7, 29).ch, 0xDA);  // the box's corners
            EXPECT_EQ(m.At(17, 72).ch, 0xD9);
            EXPECT_EQ(m.At(9, 33).attr, 0xE4);
            EXPECT_FALSE(calibrator->Work().stored);
        });
        m.Key(keys::kEsc);  // closes the box only
        m.Wait(Ms(10)).Call([&] {
            EXPECT_TRUE(StopEntryShown());
            EXPECT_EQ(m.At(7, 29).ch, ' ');  // what was under the box is back
            EXPECT_EQ(calibrator->EntryState().entrySecond, 20u);
        });
        m.Key(keys::kEsc);  // abandons the calibration
        EXPECT_FALSE(Run());
        EXPECT_FALSE(calibrator->Work().stored);
        EXPECT_EQ(record, EarlierRecord());
        EXPECT_EQ(m.FileSystem().FileBytes(kCalPath), before);
    }
}

TEST_F(CalibrateScreenTest, ACorrectedStopAfterTheBoxIsSaved) {
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Low, start, start + Seconds(10));
    EnterStopTime(1, 0, 10);  // an hour too late
    m.Wait(Ms(10)).Call([&] { EXPECT_EQ(Cp437(9, 33, 36), "Rate differs from nominal by over 1%"); });
    m.Key(keys::kEnter);  // Ok
    // Back in the seconds field with 01:00:10: step to the hours and take one off.
    m.Wait(Ms(10)).Key(keys::kLeft).Key(keys::kLeft).Key(keys::kDown).Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(calibrator->Work().seconds, 10u);
        EXPECT_EQ(ResultTicks(), "128.0000");
        EXPECT_TRUE(calibrator->Work().saved);
    });
    m.Key(keys::kEnter);
    EXPECT_FALSE(Run());
    EXPECT_EQ(record.TicksPerSecond(Precision::Low), 1'280'000u);
    EXPECT_EQ(m.FileSystem().FileBytes(kCalPath).substr(0, 8), Bytes(record).substr(0, 8));
}

TEST_F(CalibrateScreenTest, TooFewTicksForTheStopAreRefused) {
    // The level begun a millisecond into 05 JUL 1995 00:00:00 and S a
    // millisecond later: no tick since the start, and a stop a day later
    // gives no ticks per second.
    m.Wait(Ms(20)).Key(keys::kEnter).Wait(Seconds(1) - Ms(19)).Key(kKeyLowerS).Wait(Ms(1)).Key(kKeyLowerS);
    EnterStopTime(0, 0, 0, 1);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(calibrator->Work().count, 0u);
        EXPECT_EQ(Cp437(9, 37, 27), "Too few Ticks for this Stop");
        EXPECT_EQ(Cp437(10, 43, 16), "Please Try Again");
    });
    m.Key(keys::kEnter).Wait(Ms(10)).Key(keys::kEsc);
    EXPECT_FALSE(Run());
    EXPECT_FALSE(calibrator->Work().stored);
    EXPECT_EQ(record, EarlierRecord());
}

// A sleep during the count was not measured by the tick source: the result
// screen refuses the figures with a box that says why, and neither the
// record nor HX16.CAL changes.
TEST_F(CalibrateScreenTest, ACalibrationAcrossASuspendIsRefused) {
    const std::string before = m.FileSystem().FileBytes(kCalPath);
    std::string lowRow;
    m.Wait(Ms(5)).Call([&] { lowRow = LevelRow(Precision::Low); });
    const pc::Nanos start = BeginCase();
    // 60 s of the machine's clock, 30 s of them asleep: 00:01:30 by the RTC.
    m.Wait(Ms(20)).Key(keys::kEnter);
    m.Wait(Ms(20)).Key(kKeyLowerS);  // Skip
    m.Wait(start - m.ScriptCursor()).Wait(Seconds(20)).Suspend(Seconds(30));
    m.Wait(Seconds(40)).Key(kKeyLowerS);
    EnterStopTime(0, 1, 30);
    m.Wait(Ms(50)).Call([&] {
        EXPECT_EQ(Trim(Cp437(9, 30, 42)), "The computer slept for 30.0 s");
        EXPECT_EQ(Trim(Cp437(10, 30, 42)), "The tick source did not count that");
        EXPECT_EQ(Trim(Cp437(11, 30, 42)), "time: the calibration is refused");
        EXPECT_EQ(calibrator->Work().asleep, Seconds(30));
    });
    m.Wait(Ms(10)).Key(keys::kEnter);  // Ok
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(Cp437(20, 26, 20), "Calibration Refused.");
        EXPECT_EQ(Cp437(21, 26, 23), "  HX16.CAL not Updated.");
        EXPECT_EQ(ResultTicks(), "128.0000");  // the ticks missed asleep were counted too
    });
    m.Wait(Ms(10)).Key(kKeyLowerC);
    m.Wait(Ms(10)).Call([&] { EXPECT_EQ(LevelRow(Precision::Low), lowRow); });
    EXPECT_FALSE(Run());
    EXPECT_FALSE(calibrator->Work().stored);
    EXPECT_FALSE(calibrator->Work().saved);
    EXPECT_EQ(record, EarlierRecord());
    EXPECT_EQ(m.FileSystem().FileBytes(kCalPath), before);
}

TEST_F(CalibrateScreenTest, AFailedSaveKeepsTheFiguresAndSaysSo) {
    const std::string before = m.FileSystem().FileBytes(kCalPath);
    const pc::Nanos start = BeginCase();
    StartAndStop(Precision::Low, start, start + Seconds(10));
    m.Wait(Ms(10)).Call([&] { m.FileSystem().FailWithAccessDenied(pc::sim::SimCall::Open); });
    EnterStopTime(0, 0, 10);
    m.Wait(Ms(50)).Key(keys::kEnter);  // closes the error screen
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(Cp437(21, 26, 23), "  HX16.CAL not Updated.");
        EXPECT_FALSE(calibrator->Work().saved);
        EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
    });
    m.Key(keys::kEnter);
    EXPECT_FALSE(Run());
    EXPECT_EQ(record.TicksPerSecond(Precision::Low), 1'280'000u);
    EXPECT_EQ(m.FileSystem().FileBytes(kCalPath), before);
}

}  // namespace
