// The clock line, the hourly chime, midnight and the Time screen's gauges.
#include <set>
#include <utility>

#include "ShellFixture.h"
#include "dates/DateArithmetic.h"

namespace shell_test {
namespace {

using Cells = std::set<std::pair<int, int>>;  // (row, column) on the screen

// Blank (painted) cells of a gauge's rows in the given attribute; every
// other cell of the rows is either blank in another attribute or "\xB0".
Cells PaintedCells(pc::sim::SimMachine& m, int top, int left, int rows, int cells, uint8_t paint) {
    Cells painted;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cells; ++c) {
            const int row = top + 2 + r, column = left + 5 + c;
            const pc::Cell cell = m.At(row, column);
            if (cell.ch == ' ') {
                if (cell.attr == paint) painted.insert({row, column});
            } else {
                EXPECT_EQ(cell.ch, 0xB0) << row << "," << column;
            }
        }
    }
    return painted;
}

Cells Span(int row, int first, int last) {
    Cells cells;
    for (int c = first; c <= last; ++c) cells.insert({row, c});
    return cells;
}

// 10:45:07: hours 0..10, the whole upper minute row and 16 cells of the
// lower row from its right end, seconds 0..7.
TEST_F(ShellTest, GaugesAtTenFortyFiveAndSeven) {
    RunFor(Seconds(2));
    app->Clock().hours = 10;
    app->Clock().minutes = 45;
    app->Clock().seconds = 7;
    app->RedrawGauges();

    // Hours gauge at rows 4..8, columns 31..64; minutes 10..15 and seconds
    // 17..22, columns 31..70. Cell columns start at box column 5.
    EXPECT_EQ(PaintedCells(machine, 4, 31, 1, 24, 0x17), Span(6, 36, 46));
    Cells minutes = Span(12, 36, 65);
    const Cells lower = Span(13, 50, 65);
    minutes.insert(lower.begin(), lower.end());
    EXPECT_EQ(PaintedCells(machine, 10, 31, 2, 30, 0xE7), minutes);
    EXPECT_EQ(PaintedCells(machine, 17, 31, 2, 30, 0x47), Span(19, 36, 43));
    EXPECT_EQ(Text(4, 31, 10), "┌─ Hours ─");
    EXPECT_EQ(Text(10, 31, 12), "┌─ Minutes ─");
    EXPECT_EQ(Text(17, 31, 12), "┌─ Seconds ─");
    EXPECT_EQ(Attr(10, 34), 0x7E);
    EXPECT_EQ(Attr(17, 34), 0x74);
}

TEST_F(ShellTest, EachSecondPaintsOnlyItsOwnCellUntilTheRowRestarts) {
    machine.SetRtc(1995, 7, 4, 10, 44, 56);
    RunFor(Seconds(6));  // to 10:45:02, the second that has just begun
    // The gauges were drawn at 10:44:56 (seconds 0..56 in 47h); the
    // seconds row restarted at 0 and the update paints in 40h.
    const Cells seconds = PaintedCells(machine, 17, 31, 2, 30, 0x40);
    Cells expected = Span(19, 36, 38);  // seconds 0, 1 and 2
    EXPECT_EQ(seconds, expected);
    EXPECT_EQ(PaintedCells(machine, 17, 31, 2, 30, 0x47), Cells{});
    // Minute 45 joined the cells of 0..44; the minute rows restart only at 0.
    Cells minutes = Span(12, 36, 65);
    const Cells lower = Span(13, 50, 65);
    minutes.insert(lower.begin(), lower.end());
    EXPECT_EQ(PaintedCells(machine, 10, 31, 2, 30, 0xE7), minutes);
    EXPECT_EQ(app->beeps, 0);
}

TEST_F(ShellTest, TheChimeSoundsOnceOnTheHour) {
    machine.SetRtc(1995, 7, 4, 13, 59, 50);
    machine.Wait(Seconds(8)).Call([&] { EXPECT_EQ(app->beeps, 0); });
    machine.Wait(Seconds(4)).Call([&] {
        EXPECT_EQ(Text(1, 70, 7), "14:00:0");
        EXPECT_EQ(app->beeps, 1);
    });
    machine.Wait(Seconds(60)).Call([] {});
    ASSERT_FALSE(Run().has_value());
    EXPECT_EQ(app->beeps, 1);
}

TEST(Chime, ThreeTonesOnTheSpeaker) {
    pc::sim::SimMachine m;
    m.FileSystem().PutFile(kProgramPath, "program");
    m.SetRtc(1995, 7, 4, 13, 59, 55);
    shell::App program(m);
    m.Wait(Seconds(4)).Call([&] { EXPECT_TRUE(m.Tones().empty()); });
    m.Wait(Seconds(20)).Call([] {});
    EXPECT_FALSE(m.RunUntilScriptEnd([&] { program.Run(std::vector<std::string>{}); }));
    ASSERT_EQ(m.Tones().size(), 3u);
    EXPECT_EQ(m.Tones()[0].frequencyHz, 1'175u);
    EXPECT_EQ(m.Tones()[1].frequencyHz, 1'397u);
    EXPECT_EQ(m.Tones()[2].frequencyHz, 1'175u);
    EXPECT_EQ(program.Clock().hours, 14);
}

TEST_F(ShellTest, TheChimeFollowsTheClockLineOnOtherScreens) {
    // The About screen shows the clock line too; the change-only flag is set
    // once the menu has moved.
    machine.SetRtc(1995, 7, 4, 13, 59, 50);
    machine.Wait(Seconds(2)).Key(pc::keys::kUp).Wait(Ms(200)).Key(pc::keys::kUp);  // Quit, then About
    machine.Wait(Seconds(70)).Call([] {});
    ASSERT_FALSE(Run().has_value());
    EXPECT_EQ(app->Menu().selected, shell::kItemAbout);
    EXPECT_EQ(app->beeps, 1);
    EXPECT_TRUE(app->Clock().changeOnly);
}

TEST_F(ShellTest, MidnightRebuildsTheDateAndRestartsTheHours) {
    machine.SetRtc(1995, 12, 31, 23, 59, 57);
    machine.Wait(Seconds(2)).Call([&] {
        EXPECT_EQ(Text(1, 46, 32), "   SUNDAY 31 DEC 1995 ■ 23:59:58");
        EXPECT_EQ(PaintedCells(machine, 4, 31, 1, 24, 0x17).size(), 24u);
    });
    machine.Wait(Seconds(3)).Call([] {});
    ASSERT_FALSE(Run().has_value());
    EXPECT_EQ(Text(1, 46, 32), "   MONDAY 01 JAN 1996 ■ 00:00:02");
    EXPECT_EQ(app->CurrentDate(), dates::MakeDate(1, 1, 1996));
    EXPECT_EQ(PaintedCells(machine, 4, 31, 1, 24, 0x17), Span(6, 36, 36));
    EXPECT_EQ(app->beeps, 1);  // midnight is on the hour too
}

TEST_F(ShellTest, CountryTimeSeparatorInTheClockLine) {
    machine.SetCountry('.', ',', '.');
    machine.SetRtc(1995, 12, 31, 23, 59, 57);
    RunFor(Seconds(5));
    EXPECT_EQ(Text(1, 46, 32), "   MONDAY 01 JAN 1996 ■ 00.00.02");
    EXPECT_EQ(app->CurrentDate(), dates::MakeDate(1, 1, 1996));
}

TEST_F(ShellTest, FailingClockReadsAreRetriedOnTheNextPass) {
    machine.SetRtc(1995, 7, 4, 10, 0, 0);
    machine.Wait(Seconds(3)).Call([&] { machine.FailRtcReads(5); });
    machine.Wait(Ms(20)).Call([&] { EXPECT_EQ(Text(1, 70, 8), "10:00:02"); });
    RunFor(Seconds(2));
    EXPECT_EQ(Text(1, 70, 8), "10:00:05");
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// The running Life counter is the time from the birth moment to the clock
// line's reading, across midnight too.
TEST_F(ShellTest, TheClockUpdateKeepsARunningLifeCounterAtTheClockShown) {
    machine.SetRtc(1995, 7, 4, 23, 59, 58);
    machine.Wait(Seconds(1)).Call([&] {
        datescreens::DatesState& dates = app->DatesState();
        dates.life.birthJulianDay = dates::JulianDayOf(24, 6, 1995);
        dates.life.birthTime = datescreens::TimeOfDay{23, 59, 0};
        dates.life.lifeRunning = true;
    });
    RunFor(Seconds(3));  // to 00:00:02 on 5 July
    const datescreens::DatesState& dates = app->DatesState();
    EXPECT_EQ(Text(1, 70, 8), "00:00:02");
    EXPECT_EQ(dates.life.livedDays, 10u);
    EXPECT_EQ(dates.entry.entryHour, 0);
    EXPECT_EQ(dates.entry.entryMinute, 1);
    EXPECT_EQ(dates.entry.entrySecond, 2);
    EXPECT_TRUE(dates.life.lifeChanged);
}

}  // namespace
}  // namespace shell_test
