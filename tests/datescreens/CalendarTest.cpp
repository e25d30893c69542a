// The calendar and the holiday list: the grid and its colours, the month
// and year keys with their wrapping, the holiday list with its own year,
// the Command Bars with the mouse, and the exact restoration of the screen
// the calendar was opened from.
#include <gtest/gtest.h>

#include <string>

#include "TestKeys.h"
#include "DatesFixture.h"
#include "dates/Holidays.h"

namespace datestest {
namespace {

namespace keys = pc::keys;
using dates::MakeDate;

using test_keys::kKeyH;
using test_keys::kKeyLowerH;
using test_keys::kKeyQ;
using test_keys::kKeyC;

constexpr uint8_t kRed = 0x74, kYellow = 0x7E, kBlack = 0x70;

// The calendar window's top left corner on the screen.
constexpr int kTop = 2, kLeft = 30;

class CalendarScreen : public DatesFixture {
protected:
    // A grid line as shown, in UTF-8.
    std::string GridLine(int row) { return m.Text(kTop + row, kLeft, 43); }
    std::string Title() { return Cp437(kTop + 1, kLeft + 26, 15); }
    // The screen position of a day cell: its week row and weekday column.
    uint8_t DayAttr(int week, int column) { return m.At(kTop + 5 + 2 * week, kLeft + 4 + 6 * column).attr; }
    std::string DayText(int week, int column) { return Cp437(kTop + 5 + 2 * week, kLeft + 3 + 6 * column, 2); }
};

TEST_F(CalendarScreen, July1995GridAndColours) {
    m.Call([&] {
        const char* expected[17] = {
            "┌─────────────────────────────────────────┐", "│ Horologix ■ 16               JULY  1995 │",
            "├─────┬─────┬─────┬─────┬─────┬─────┬─────┤", "│ SUN │ MON │ TUE │ WED │ THU │ FRI │ SAT │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│     │     │     │     │     │     │   1 │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│   2 │   3 │   4 │   5 │   6 │   7 │   8 │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│   9 │  10 │  11 │  12 │  13 │  14 │  15 │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│  16 │  17 │  18 │  19 │  20 │  21 │  22 │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│  23 │  24 │  25 │  26 │  27 │  28 │  29 │",
            "├─────┼─────┼─────┼─────┼─────┼─────┼─────┤", "│  30 │  31 │     │     │     │     │     │",
            "├─────┴─────┴─────┴─────┴─────┴─────┴─────┤",
        };
        for (int row = 0; row < 17; ++row) EXPECT_EQ(GridLine(row), expected[row]) << "row " << row;
        EXPECT_EQ(GridLine(17), "│    < MONTH ▄   Holidays ▄    < YEAR  ▄  │");
        EXPECT_EQ(GridLine(18), "│   ▀▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀▀  │");
        EXPECT_EQ(GridLine(19), "│    MONTH > ▄     Quit   ▄    YEAR >  ▄  │");
        EXPECT_EQ(GridLine(21), "└─────────────────────────────────────────┘");

        EXPECT_EQ(m.At(kTop + 3, kLeft + 2).attr, kRed);       // SUN
        EXPECT_EQ(m.At(kTop + 3, kLeft + 8).attr, 0x71);       // MON
        EXPECT_EQ(m.At(kTop + 1, kLeft + 26 + 5).attr, kRed);  // JULY
        EXPECT_EQ(m.At(kTop + 1, kLeft + 37).attr, kRed);      // 1995
        EXPECT_EQ(m.At(kTop + 17, kLeft + 17).attr, 0x1E);     // the H of Holidays
        EXPECT_EQ(m.At(kTop + 17, kLeft + 18).attr, 0x1F);
        EXPECT_EQ(m.At(kTop + 18, kLeft + 4).attr, 0x70);  // black shadow on grey
        // Day 1 at column 39 of row 5; 4 July and the Sundays red, the rest black.
        EXPECT_EQ(DayText(0, 6), " 1");
        for (int day = 1; day <= 31; ++day) {
            const int position = 5 + day;
            const int week = position / 7, column = position % 7;
            const uint8_t want = (column == 0 || day == 4) ? kRed : kBlack;
            EXPECT_EQ(DayAttr(week, column), want) << "July " << day;
        }
        EXPECT_EQ(m.At(kTop + 5, kLeft + 4).attr, 0x71);  // an empty cell
        EXPECT_EQ(flags.helpTopic, datescreens::kHelpTopicCalendar);
    });
    m.Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(4, 7, 1995)); });
    EXPECT_EQ(flags.helpTopic, 0);
    EXPECT_TRUE(state.calendar.holidaysStale);
}

TEST_F(CalendarScreen, February2015FillsExactlyFourWeeks) {
    m.Call([&] {
        EXPECT_EQ(Title(), " FEBRUARY  2015");
        EXPECT_EQ(GridLine(5), "│   1 │   2 │   3 │   4 │   5 │   6 │   7 │");
        EXPECT_EQ(GridLine(11), "│  22 │  23 │  24 │  25 │  26 │  27 │  28 │");
        EXPECT_EQ(GridLine(13), "│     │     │     │     │     │     │     │");
        EXPECT_EQ(GridLine(15), "│     │     │     │     │     │     │     │");
        for (int day = 1; day <= 28; ++day) {
            const int week = (day - 1) / 7, column = (day - 1) % 7;
            uint8_t want = kBlack;
            if (column == 0 || day == 16) want = kRed;   // Sundays, Washington's Birthday
            if (day == 14 || day == 17) want = kYellow;  // St. Valentine's Day, Mardi Gras
            EXPECT_EQ(DayAttr(week, column), want) << "February " << day;
        }
    });
    m.Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(10, 2, 2015)); });
}

TEST_F(CalendarScreen, MonthKeysWrapWithinTheYearAndYearKeysWrapTheRange) {
    m.Key(keys::kUp);
    m.Call([&] { EXPECT_EQ(Title(), "  JANUARY  1999"); });
    m.Key(keys::kDown);
    m.Call([&] { EXPECT_EQ(Title(), " DECEMBER  1999"); });
    m.Key(static_cast<uint16_t>(keys::kDown | 0xE0));  // a grey arrow key
    m.Call([&] { EXPECT_EQ(Title(), " NOVEMBER  1999"); });
    m.Key(0x1E61).Key(keys::kLeft);  // ignored
    m.Call([&] { EXPECT_EQ(Title(), " NOVEMBER  1999"); });
    m.Key(keys::kPgDn);
    m.Call([&] { EXPECT_EQ(Title(), " NOVEMBER  1998"); });
    m.Key(kKeyQ);
    Run([&] { dates.Calendar(MakeDate(31, 12, 1999)); });
}

TEST_F(CalendarScreen, PastTheLastYearShowsTheFirstWithItsOwnHolidays) {
    m.Call([&] { EXPECT_EQ(std::string(state.holidays.title.data() + 2).substr(23), "3267"); });
    m.Key(keys::kPgUp);
    m.Call([&] {
        EXPECT_EQ(Title(), " FEBRUARY  1600");
        EXPECT_EQ(std::string(state.holidays.title.data() + 2).substr(23), "1600");
        // 1 February 1600 is a Tuesday. Washington's Birthday is the 21st,
        // St. Valentine's Day a Monday; Mardi Gras (the 15th by the
        // full-moon table) is not coloured before 1900.
        EXPECT_EQ(DayText(0, 2), " 1");
        EXPECT_EQ(DayAttr(3, 1), kRed);     // 21
        EXPECT_EQ(DayAttr(2, 1), kYellow);  // 14
        EXPECT_EQ(DayAttr(2, 2), kBlack);   // 15
    });
    m.Key(keys::kPgDn);
    m.Call([&] { EXPECT_EQ(Title(), " FEBRUARY  3267"); });
    m.Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(28, 2, 3267)); });
}

struct ListLine {
    const char* name;
    const char* date;  // day, month, weekday as listed
    bool federal;
};

TEST_F(CalendarScreen, HolidayList1995AndItsYearSteppingRecomputeOnClose) {
    const ListLine expected[16] = {
        {"New Year's Day", " 1 Jan.   Sun.", true},
        {"St. Valentine's Day", "14 Feb.   Tue.", false},
        {"Washington's Birthday", "20 Feb.   Mon.", true},
        {"Mardi Gras", "28 Feb.   Tue.", false},
        {"Easter", "16 Apr.   Sun.", false},
        {"Mother's Day", "14 May    Sun.", false},
        {"Memorial Day", "29 May    Mon.", true},
        {"Father's Day", "18 Jun.   Sun.", false},
        {"Independence Day", " 4 Jul.   Tue.", true},
        {"Labor Day", " 4 Sep.   Mon.", true},
        {"Grandparent's Day", "10 Sep.   Sun.", false},
        {"Columbus Day", " 9 Oct.   Mon.", true},
        {"Veteran's Day", "11 Nov.   Sat.", true},
        {"Sadie Hawkins Day", "18 Nov.   Sat.", false},
        {"Thanksgiving Day", "23 Nov.   Thu.", true},
        {"Christmas", "25 Dec.   Mon.", true},
    };
    std::string calendar;
    m.Call([&] { calendar = m.Dump(); });
    m.Key(kKeyLowerH);
    m.Call([&] {
        EXPECT_EQ(Cp437(3, 31, 27), "             HOLIDAYS  1995");
        EXPECT_EQ(m.At(3, 44).attr, kRed);
        EXPECT_EQ(m.At(2, 29).ch, 0xDA);  // the list window's frame
        for (int i = 0; i < 16; ++i) {
            std::string line = expected[i].name;
            line.resize(25, ' ');
            line += expected[i].date;
            line += expected[i].federal ? "*" : " ";
            EXPECT_EQ(Cp437(4 + i, 31, 40), line) << "line " << i;
            EXPECT_EQ(m.At(4 + i, 31).attr, expected[i].federal ? kRed : 0x71) << expected[i].name;
        }
        EXPECT_EQ(Cp437(21, 32, 10), "  < YEAR  ");
        EXPECT_EQ(Cp437(21, 46, 10), "   Quit   ");
        EXPECT_EQ(Cp437(21, 60, 10), "  YEAR >  ");
    });
    // The list steps its own year; the calendar's stays.
    m.Key(keys::kPgUp);
    m.Call([&] {
        EXPECT_EQ(Cp437(3, 31, 27), "             HOLIDAYS  1996");
        EXPECT_EQ(state.calendar.calendarDate.year, 1995u);
    });
    m.Key(keys::kEsc);
    m.Call([&] {
        EXPECT_EQ(m.Dump(), calendar);
        EXPECT_EQ(std::string(state.holidays.title.data() + 2).substr(23), "1995");
    });
    // The colours still follow 1995 after Up: 28 February is Mardi Gras.
    m.Key(keys::kDown).Key(keys::kDown).Key(keys::kDown).Key(keys::kDown).Key(keys::kDown);
    m.Call([&] {
        EXPECT_EQ(Title(), " FEBRUARY  1995");
        EXPECT_EQ(DayAttr(4, 2), kYellow);  // 28, a Tuesday
        EXPECT_EQ(DayAttr(3, 1), kRed);     // 20, Washington's Birthday
    });
    m.Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(4, 7, 1995)); });
}

TEST_F(CalendarScreen, EasterRowsOutOfRangeIn1899AreGrey) {
    m.Key(kKeyH);
    m.Call([&] {
        EXPECT_EQ(Cp437(3, 31, 27), "             HOLIDAYS  1899");
        int outOfRange = 0;
        for (int i = 0; i < 16; ++i) {
            const std::string line = Cp437(4 + i, 31, 40);
            const bool easterRow = line.starts_with("Easter ") || line.starts_with("Mardi Gras ");
            if (easterRow) {
                ++outOfRange;
                EXPECT_EQ(line.substr(25), "Out of Range   ");
                EXPECT_EQ(m.At(4 + i, 31).attr, 0x78);
            } else {
                EXPECT_NE(m.At(4 + i, 31).attr, 0x78) << line;
                EXPECT_EQ(line.substr(25, 2) == "  ", false) << line;
            }
        }
        EXPECT_EQ(outOfRange, 2);
    });
    // 1900 is evaluated.
    m.Key(keys::kPgUp);
    m.Call([&] {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m.At(4 + i, 31).attr == 0x78, false) << i;
    });
    m.Key(kKeyQ).Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(1, 1, 1899)); });
}

TEST_F(CalendarScreen, MonochromeMarksObservedDaysBright) {
    screen.DetectVideo(info, true);
    m.Call([&] {
        EXPECT_EQ(DayAttr(1, 0), 0x0F);                    // Sunday 2 July
        EXPECT_EQ(DayAttr(1, 2), 0x0F);                    // 4 July
        EXPECT_EQ(DayAttr(1, 1), 0x07);                    // 3 July
        EXPECT_EQ(m.At(kTop + 1, kLeft + 31).attr, 0x0F);  // the month name
    });
    m.Key(keys::kEsc);
    Run([&] { dates.Calendar(MakeDate(4, 7, 1995)); });
}

TEST_F(CalendarScreen, BarsWorkWithTheMouse) {
    // Hold YEAR > (window row 19, columns 29..38): several years.
    m.Wait(Ms(10)).MousePress(kTop + 19, kLeft + 31).Wait(Ms(1500)).MouseRelease(kTop + 19, kLeft + 31);
    m.Wait(Ms(50)).Call([&] {
        EXPECT_GT(state.calendar.calendarDate.year, 1998u);
        EXPECT_EQ(state.calendar.calendarDate.month, 7u);
    });
    // A click on < MONTH steps once.
    m.Click(kTop + 17, kLeft + 5).Wait(Ms(50));
    m.Call([&] { EXPECT_EQ(state.calendar.calendarDate.month, 6u); });
    // Pressing Holidays shows it pressed; releasing opens the list; its Quit bar closes it.
    m.MousePress(kTop + 17, kLeft + 18).Wait(Ms(50));
    m.Call([&] { EXPECT_EQ(m.At(kTop + 18, kLeft + 18).attr, 0x78); });
    m.MouseRelease(kTop + 17, kLeft + 18).Wait(Ms(50));
    m.Call([&] { EXPECT_EQ(Cp437(3, 44, 8), "HOLIDAYS"); });
    m.Click(21, 48).Wait(Ms(50));
    m.Call([&] { EXPECT_EQ(Cp437(3, 44, 8), "16      "); });
    // The calendar's Quit bar closes it.
    m.Click(kTop + 19, kLeft + 20);
    Run([&] { dates.Calendar(MakeDate(4, 7, 1995)); });
}

TEST_F(CalendarScreen, QuittingRestoresExactlyTheScreenItWasOpenedFrom) {
    // From a Date Information result, and from the Dates screen itself.
    std::string before;
    m.Key(0x1749).Key(keys::kUp).Key(keys::kEnter);
    m.Call([&] { before = m.Dump(); });
    m.Key(kKeyC);
    m.Call([&] {
        EXPECT_EQ(Title(), "     JULY  1995");
        EXPECT_NE(m.Dump(), before);
        // The work area around the calendar is cleared.
        EXPECT_EQ(Cp437(10, 23, 7), "       ");
        EXPECT_EQ(m.At(10, 23).attr, 0x17);
    });
    m.Key(keys::kPgUp).Key(kKeyH).Key(keys::kEsc).Key(keys::kEsc);
    m.Call([&] {
        EXPECT_EQ(m.Dump(), before);
        EXPECT_EQ(flags.helpTopic, datescreens::kHelpTopicDates);
    });
    m.Key(keys::kEsc);
    m.Call([&] { before = m.Dump(); });
    m.Key(kKeyC).Key(keys::kUp).Key(keys::kEsc);
    m.Call([&] { EXPECT_EQ(m.Dump(), before); });
    m.Key(keys::kEsc);
    Run([&] { dates.DatesScreen(); });
}

}  // namespace
}  // namespace datestest
