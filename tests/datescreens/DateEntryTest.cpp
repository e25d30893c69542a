// Date and time entry: the stepping rules, the field selection, and the
// entry loop driven by keys and by the panel's Command Bars on the
// simulated machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ScreenStack.h"
#include "TestKeys.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace {

using dates::DateRecord;
using dates::MakeDate;
using pc::sim::Ms;
namespace keys = pc::keys;

using test_keys::kKeyS;
using test_keys::kKeyLowerQ;
constexpr uint16_t kAltQ = 0x1000;

// ---- The stepping rules ----

struct MonthCase {
    uint32_t day, month, year;
    uint16_t key;
    uint32_t wantDay, wantMonth;
    uint16_t wantMaxDay;
};

TEST(DateStepping, MonthStepClampsTheDayToTheNewMonth) {
    const MonthCase cases[] = {
        {31, 1, 2001, keys::kUp, 28, 2, 28},                                           // 31 January -> 28 February
        {31, 1, 2000, keys::kUp, 29, 2, 29},                                           // leap year
        {31, 3, 1900, keys::kDown, 28, 2, 28},                                         // 1900 is not a leap year
        {31, 3, 2000, keys::kUp, 30, 4, 30},    {15, 12, 1995, keys::kUp, 15, 1, 31},  // wraps, the year stays
        {15, 1, 1995, keys::kDown, 15, 12, 31},
    };
    for (const MonthCase& c : cases) {
        DateRecord date = MakeDate(c.day, c.month, c.year);
        uint16_t maxDay = datescreens::MaxDayOf(date);
        datescreens::StepMonth(date, maxDay, c.key);
        EXPECT_EQ(date.day, c.wantDay) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(date.month, c.wantMonth);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(maxDay, c.wantMaxDay);
    }
}

TEST(DateStepping, StepBackToJanuaryKeepsTheClampedDay) {
    DateRecord date = MakeDate(31, 1, 2001);
    uint16_t maxDay = datescreens::MaxDayOf(date);
    datescreens::StepMonth(date, maxDay, keys::kUp);
    datescreens::StepMonth(date, maxDay, keys::kDown);
    EXPECT_EQ(date.day, 28u);
    EXPECT_EQ(date.month, 1u);
    EXPECT_EQ(maxDay, 31);
}

struct YearCase {
    uint32_t day, month, year;
    uint16_t key;
    bool clockRange;
    uint32_t wantDay, wantYear;
    uint16_t wantMaxDay;
};

TEST(DateStepping, YearStepWrapsAndKeepsFebruaryValid) {
    const YearCase cases[] = {
        {29, 2, 2000, keys::kUp, false, 28, 2001, 28},    // 29 February 2000 -> 28 February 2001
        {28, 2, 2003, keys::kUp, false, 28, 2004, 29},    // February grows again
        {29, 2, 1600, keys::kDown, false, 28, 3267, 28},  // wraps below 1600
        {31, 12, 3267, keys::kUp, false, 31, 1600, 31},   // wraps above 3267
        {10, 6, 2099, keys::kUp, false, 10, 2100, 30},    // no clock range: 2100 is fine
        {10, 6, 2099, keys::kUp, true, 10, 1980, 30},     // clock range wraps to 1980
        {29, 2, 1980, keys::kDown, true, 28, 2099, 28},   // and back to 2099
        {10, 6, 1980, keys::kDown, false, 10, 1979, 30},
    };
    for (const YearCase& c : cases) {
        DateRecord date = MakeDate(c.day, c.month, c.year);
        uint16_t maxDay = datescreens::MaxDayOf(date);
        datescreens::StepYear(date, maxDay, c.key, c.clockRange);
        EXPECT_EQ(date.year, c.wantYear) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(date.day, c.wantDay) << c.year;
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(maxDay, c.wantMaxDay) << c.year;
        EXPECT_EQ(date.leapYear, dates::MakeDate(1, 1, c.wantYear).leapYear);
    }
}

TEST(DateStepping, DayWrapsWithinItsMonth) {
    DateRecord date = MakeDate(1, 2, 2000);
    datescreens::StepDay(date, 29, keys::kDown);
    EXPECT_EQ(date.day, 29u);
    EXPECT_EQ(date.month, 2u);
    date = MakeDate(31, 12, 1999);
    datescreens::StepDay(date, 31, keys::kUp);
    EXPECT_EQ(date.day, 1u);
    EXPECT_EQ(date.month, 12u);
    EXPECT_EQ(date.year, 1999u);
    // Any key other than Up steps down.
    datescreens::StepDay(date, 31, keys::kEnter);
    EXPECT_EQ(date.day, 31u);
}

TEST(DateStepping, TimeValuesAndFieldsWrap) {
    uint16_t hour = 0;
    datescreens::StepTimeValue(hour, 23, keys::kDown);
    EXPECT_EQ(hour, 23);
    datescreens::StepTimeValue(hour, 23, keys::kUp);
    EXPECT_EQ(hour, 0);
    uint16_t minute = 59;
    datescreens::StepTimeValue(minute, 59, keys::kUp);
    EXPECT_EQ(minute, 0);

    EXPECT_EQ(datescreens::MoveField(2, 2, keys::kRight), 0);
    EXPECT_EQ(datescreens::MoveField(5, 5, keys::kRight), 0);
    EXPECT_EQ(datescreens::MoveField(0, 2, keys::kLeft), 2);
    EXPECT_EQ(datescreens::MoveField(0, 5, keys::kLeft), 5);
    EXPECT_EQ(datescreens::MoveField(datescreens::kNoField, 5, keys::kRight), 0);
    EXPECT_EQ(datescreens::MoveField(datescreens::kNoField, 5, keys::kLeft), 5);
}

// ---- The entry on the simulated machine ----

class DateEntryScreen : public ::testing::Test, protected test_stack::ScreenStack<> {
protected:
    DateEntryScreen() {
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        state.workDate = MakeDate(31, 1, 2000);
        state.secondDate = state.workDate;
    }

    // Opens the entry window and the panel with the given mask.
    void Open(const datescreens::PanelMask& mask) {
        entry.OpenEntryWindow();
        entry.SetPanelMask(mask);
        entry.DrawDateCommandBars();
    }

    // Runs body until it returns; the script must not end first.
    uint16_t Run(const std::function<uint16_t()>& body) {
        uint16_t key = 0;
        EXPECT_TRUE(m.RunUntilScriptEnd([&] { key = body(); })) << "the entry did not end";
        return key;
    }

    // Screen position of a panel bar's first label cell.
    static int BarRow(int bar) { return 19 + (bar < 4 ? 1 : 3); }
    static int BarColumn(int bar) { return 22 + 3 + 14 * (bar % 4); }

    std::string Cp437(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }

    datescreens::DateEntryState state;
    datescreens::DateEntry entry{input, state};
};

TEST_F(DateEntryScreen, KeysStepTheHighlightedFieldAndRedraw) {
    Open(datescreens::kEntryMask);
    // Month up: 31 January 2000 -> 29 February; then to the hour, down to 23.
    m.Key(keys::kRight).Key(keys::kUp).Key(keys::kRight).Key(keys::kRight).Key(keys::kDown).Key(keys::kEnter);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEnter);
    EXPECT_EQ(state.workDate.day, 29u);
    EXPECT_EQ(state.workDate.month, 2u);
    EXPECT_EQ(state.entryHour, 23);
    EXPECT_EQ(state.entryField, 3);
    // Date group at window row 4, time group at row 8 (window at row 7, column 33).
    EXPECT_EQ(Cp437(11, 44, 11), "29  FEB  20");
    EXPECT_EQ(Cp437(15, 47, 8), "23 00 00");
    EXPECT_EQ(m.At(11, 48).attr, 0x1E);  // month no longer highlighted
    EXPECT_EQ(m.At(15, 47).attr, 0x1F);  // hour highlighted
    EXPECT_EQ(m.At(15, 50).attr, 0x1E);
}

TEST_F(DateEntryScreen, RightArrowOnTheLastFieldWrapsToTheFirst) {
    Open(datescreens::kEntryMask);
    for (int i = 0; i < 6; ++i) m.Key(keys::kRight);
    m.Key(keys::kUp).Key(keys::kLeft).Key(keys::kUp).Key(keys::kEnter);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEnter);
    EXPECT_EQ(state.workDate.day, 1u);  // field 0 again: 31 -> 1
    EXPECT_EQ(state.entrySecond, 1);    // Left from 0 is the second (field 5)
    EXPECT_EQ(state.entryField, 5);
}

TEST_F(DateEntryScreen, EndingKeysOfTheEntries) {
    Open(datescreens::kEntryMask);
    // Alt-Q (no character) and PgUp are ignored; lower-case q ends.
    m.Key(kAltQ).Key(keys::kPgUp).Key(kKeyLowerQ);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), kKeyLowerQ);
    // S ends the date-and-time entry and nothing is reset by Continue.
    state.entryHour = 7;
    m.Key(kKeyS);
    EXPECT_EQ(Run([&] { return entry.ContinueDateTimeEntry(); }), kKeyS);
    EXPECT_EQ(state.entryHour, 7);
    // The one-date loop ignores S.
    m.Key(kKeyS).Key(keys::kEsc);
    const datescreens::EntryLayout oneDate{datescreens::EntryKind::OneDate, datescreens::kDateInfoRow};
    EXPECT_EQ(Run([&] { return entry.BeginDateEntry(oneDate); }), keys::kEsc);
}

TEST_F(DateEntryScreen, SecondDateStepsWithItsOwnLastDay) {
    state.secondDate = MakeDate(31, 3, 2001);
    Open(datescreens::kEntryMask);
    // Fields 4 (month of the second date): March -> February clamps to 28.
    for (int i = 0; i < 4; ++i) m.Key(keys::kRight);
    m.Key(keys::kDown).Key(keys::kEnter);
    const datescreens::EntryLayout twoDates{datescreens::EntryKind::TwoDates, datescreens::kFirstDateRow};
    EXPECT_EQ(Run([&] { return entry.BeginDateEntry(twoDates); }), keys::kEnter);
    EXPECT_EQ(state.secondDate.day, 28u);
    EXPECT_EQ(state.secondDate.month, 2u);
    EXPECT_EQ(state.maxDay2, 28);
    EXPECT_EQ(state.workDate.day, 31u);  // the first date untouched
    EXPECT_EQ(state.maxDay, 31);
}

TEST_F(DateEntryScreen, PanelLabelsAndStatesFollowTheMaskAndModes) {
    Open(datescreens::kClockMask);
    EXPECT_EQ(Cp437(20, 25, 10), "   \x11\x11\xC4\xC4   ");
    EXPECT_EQ(Cp437(20, 67, 10), "   Quit   ");
    EXPECT_EQ(Cp437(22, 53, 10), " Do Again ");
    EXPECT_EQ(Cp437(22, 67, 10), "   Skip   ");
    // Enabled bars have a black shadow, disabled ones dark grey.
    EXPECT_EQ(m.At(21, 26).attr, 0x10);  // under bar 0
    EXPECT_EQ(m.At(23, 54).attr, 0x18);  // under bar 6 (Do Again, disabled)
    EXPECT_EQ(m.At(23, 68).attr, 0x10);  // under bar 7 (Skip, enabled)
    EXPECT_EQ(m.At(20, 70).attr, 0x74);  // the Q of Quit is marked
    EXPECT_EQ(m.At(20, 71).attr, 0x71);

    state.calendarMode = true;
    entry.SetPanelMask(datescreens::kResultMask);
    entry.DrawDateCommandBars();
    EXPECT_EQ(Cp437(22, 67, 10), " Calendar ");
    EXPECT_EQ(m.At(21, 26).attr, 0x18);
    EXPECT_EQ(m.At(23, 54).attr, 0x10);

    state.daysMode = true;
    entry.DrawDateCommandBars();
    EXPECT_EQ(Cp437(22, 53, 10), "   PgUp   ");
    EXPECT_EQ(Cp437(22, 67, 10), "   PgDn   ");
}

TEST_F(DateEntryScreen, ClickOnADisabledBarDoesNothing) {
    Open(datescreens::kEntryMask);
    std::string before;
    m.Call([&] { before = m.Dump(); });
    // Skip (bar 7) and Do Again (bar 6) are disabled in the entry mask.
    m.Wait(Ms(10)).Click(BarRow(7), BarColumn(7) + 4).Wait(Ms(100));
    m.Click(BarRow(6), BarColumn(6)).Wait(Ms(100));
    m.Call([&] { EXPECT_EQ(m.Dump(), before); });
    m.Key(keys::kEsc);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEsc);
}

TEST_F(DateEntryScreen, ReleaseOnQuitActsAsEscape) {
    Open(datescreens::kEntryMask);
    m.Wait(Ms(10)).Click(BarRow(3), BarColumn(3) + 9);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEsc);
}

TEST_F(DateEntryScreen, PressDrawsTheBarPressedAndReleaseOutsideFiresNothing) {
    Open(datescreens::kEntryMask);
    m.Wait(Ms(10)).MousePress(BarRow(2), BarColumn(2));
    m.Wait(Ms(100)).Call([&] { EXPECT_EQ(m.At(21, 63).attr, 0x18); });  // Enter bar pressed
    m.MouseMove(10, 10).Wait(Ms(100)).Call([&] { EXPECT_EQ(m.At(21, 63).attr, 0x10); });
    m.MouseRelease(10, 10).Wait(Ms(100)).Key(keys::kEsc);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEsc);
}

TEST_F(DateEntryScreen, HeldIncreaseBarKeepsStepping) {
    Open(datescreens::kEntryMask);
    state.workDate = MakeDate(1, 7, 1995);
    m.Wait(Ms(10)).MousePress(BarRow(4), BarColumn(4) + 2).Wait(Ms(1500)).MouseRelease(BarRow(4), BarColumn(4) + 2);
    m.Wait(Ms(100)).Key(keys::kEnter);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEnter);
    EXPECT_GT(state.workDate.day, 5u);  // many steps while held, not one per click
    EXPECT_EQ(state.workDate.month, 7u);

    // A quick click steps once.
    state.workDate = MakeDate(1, 7, 1995);
    m.Wait(Ms(10)).Click(BarRow(4), BarColumn(4)).Wait(Ms(100)).Key(keys::kEnter);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEnter);
    EXPECT_EQ(state.workDate.day, 2u);
}

TEST_F(DateEntryScreen, HeldEnterBarAcceptsOnceOnRelease) {
    Open(datescreens::kEntryMask);
    const pc::Nanos releaseAt = Ms(10) + Ms(1500);
    m.Wait(Ms(10)).MousePress(BarRow(2), BarColumn(2) + 5).Wait(Ms(1500)).MouseRelease(BarRow(2), BarColumn(2) + 5);
    m.Wait(Ms(100)).Key(keys::kEsc);
    EXPECT_EQ(Run([&] { return entry.DateTimeEntry(); }), keys::kEnter);
    EXPECT_GE(m.Now(), releaseAt);  // nothing fired while the button was held
    EXPECT_FALSE(m.ScriptDone());   // the Esc after it is still unread
    EXPECT_EQ(state.workDate.day, 31u);
}

}  // namespace
