// The holiday table: rule evaluation, Easter, the sort with its tie order,
// and the list lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "dates/Holidays.h"

namespace dates {
namespace {

// Cuts off the blanks that pad the name field, so that names compare with plain literals.
std::string Name(const HolidayRecord& row) { return std::string(row.name, row.nameLength); }

// Rows are looked up by name because each evaluation sorts them by date, so a holiday has no fixed
// position. Returns -1 when the name is absent.
int IndexOf(const HolidayTable& table, const char* name) {
    for (int i = 0; i < kHolidayCount; ++i) {
        if (Name(table.rows[static_cast<size_t>(i)]) == name) return i;
    }
    return -1;
}

// A missing name fails the test but does not stop it, so the index is raised to 0; -1 cast to
// size_t would read far outside the rows. The reference names a position, not a holiday: after
// another ComputeHolidays a different row may stand there.
const HolidayRecord& Row(const HolidayTable& table, const char* name) {
    const int i = IndexOf(table, name);
    EXPECT_GE(i, 0) << name;
    return table.rows[static_cast<size_t>(std::max(i, 0))];
}

// Skips the two bytes in front of the text, 0xFF and the colour, and reads up to the terminating
// null.
std::string LineText(const HolidayLine& line) { return std::string(line.data() + 2); }

// A list line built by hand: name in 25 columns, day, month, weekday, flag.
std::string Expected(const char* name, const char* day, const char* month, const char* weekday, bool federal) {
    // The pieces add up to 25 + 2 + 1 + 4 + 3 + 4 + 1 = 40 characters. The month and weekday texts
    // must be four characters wide, which is why the callers pass "May " with a blank.
    std::string line(name);
    line.resize(25, ' ');
    line += day;
    line += " ";
    line += month;
    line += "   ";
    line += weekday;
    line += federal ? "*" : " ";
    return line;
}

// This order is not by date: Mother's Day stands before Mardi Gras. It still matters after
// sorting, because it is where a new table starts and so decides ties.
TEST(Holidays, BuiltInTableInItsInitialOrder) {
    const auto rows = BuiltInHolidays();
    const char* names[] = {
        "New Year's Day", "St. Valentine's Day", "Washington's Birthday", "Mother's Day", "Mardi Gras",
        "Memorial Day",   "Father's Day",        "Independence Day",      "Labor Day",    "Grandparent's Day",
        "Columbus Day",   "Veteran's Day",       "Sadie Hawkins Day",     "Easter",       "Thanksgiving Day",
        "Christmas"};
    const bool federal[] = {true, false, true, false, false, true,  false, true,
                            true, false, true, true,  false, false, true,  true};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Name(rows[i]), names[i]) << i;
        EXPECT_EQ(rows[i].federal, federal[i] ? 0xFFFF : 0) << i;
        // The name is padded with blanks to 24 characters, then terminated.
        EXPECT_EQ(std::string(rows[i].name, 24).substr(rows[i].nameLength), std::string(24 - rows[i].nameLength, ' '));
        // The name field thus takes 25 bytes, the last one for the terminator.
        EXPECT_EQ(rows[i].name[24], '\0');
    }
}

TEST(Holidays, Year1995InDateOrderWithItsListLines) {
    HolidayTable table;
    ComputeHolidays(table, 1995);
    struct Line {
        const char* name;
        const char* day;
        const char* month;
        const char* weekday;
        bool federal;
    };
    const Line expected[] = {
        {"New Year's Day", " 1", "Jan.", "Sun.", true},
        {"St. Valentine's Day", "14", "Feb.", "Tue.", false},
        {"Washington's Birthday", "20", "Feb.", "Mon.", true},
        {"Mardi Gras", "28", "Feb.", "Tue.", false},
        {"Easter", "16", "Apr.", "Sun.", false},
        {"Mother's Day", "14", "May ", "Sun.", false},
        {"Memorial Day", "29", "May ", "Mon.", true},
        {"Father's Day", "18", "Jun.", "Sun.", false},
        {"Independence Day", " 4", "Jul.", "Tue.", true},
        {"Labor Day", " 4", "Sep.", "Mon.", true},
        {"Grandparent's Day", "10", "Sep.", "Sun.", false},
        {"Columbus Day", " 9", "Oct.", "Mon.", true},
        {"Veteran's Day", "11", "Nov.", "Sat.", true},
        {"Sadie Hawkins Day", "18", "Nov.", "Sat.", false},
        {"Thanksgiving Day", "23", "Nov.", "Thu.", true},
        {"Christmas", "25", "Dec.", "Mon.", true},
    };
    for (size_t i = 0; i < 16; ++i) {
        const Line& e = expected[i];
        EXPECT_EQ(Name(table.rows[i]), e.name) << i;
        const HolidayLine& line = table.lines[i];
        // A line is 0xFF, the colour, 40 characters of text at 2 to 41, and the null at 42.
        // Federal holidays get 0x74 and other dated rows 0x71.
        EXPECT_EQ(static_cast<uint8_t>(line[0]), 0xFF) << i;
        EXPECT_EQ(static_cast<uint8_t>(line[1]), e.federal ? 0x74 : 0x71) << i;
        EXPECT_EQ(LineText(line), Expected(e.name, e.day, e.month, e.weekday, e.federal)) << i;
        EXPECT_EQ(line[42], '\0');
    }
    EXPECT_EQ(Row(table, "Independence Day").holidayJulianDay, 2449903U);
    // The holiday rows count weekdays from Sunday, so this Tuesday is 2, where the weekday field
    // of a DateRecord would hold 1.
    EXPECT_EQ(Row(table, "Independence Day").holidayWeekday, 2U);  // Tuesday, Sunday-based
    EXPECT_EQ(Row(table, "Easter").day, 16U);
    EXPECT_EQ(Row(table, "Easter").month, 4U);
    EXPECT_EQ(std::string(table.title.data()),
              "\xFF\x74"
              "             HOLIDAYS  1995");
}

// Mardi Gras is 47 days before Easter. From 23 April 2000 that leads to 7 March, and from 31 March
// 2024 back across 29 February to 13 February.
TEST(Holidays, EasterAndMardiGras2000And2024) {
    HolidayTable table;
    ComputeHolidays(table, 2000);
    EXPECT_EQ(Row(table, "Easter").holidayJulianDay, JulianDayOf(23, 4, 2000));
    EXPECT_EQ(Row(table, "Mardi Gras").holidayJulianDay, JulianDayOf(7, 3, 2000));
    EXPECT_EQ(Row(table, "Mardi Gras").day, 7U);
    EXPECT_EQ(Row(table, "Mardi Gras").month, 3U);

    ComputeHolidays(table, 2024);
    EXPECT_EQ(Row(table, "Easter").holidayJulianDay, JulianDayOf(31, 3, 2024));
    EXPECT_EQ(Row(table, "Mardi Gras").holidayJulianDay, JulianDayOf(13, 2, 2024));
    // In 1995 these two stood the other way round, so the sort really has to move rows between
    // years.
    EXPECT_LT(IndexOf(table, "Mardi Gras"), IndexOf(table, "St. Valentine's Day"));
    EXPECT_EQ(LineText(table.lines[static_cast<size_t>(IndexOf(table, "Mardi Gras"))]),
              Expected("Mardi Gras", "13", "Feb.", "Tue.", false));
    EXPECT_EQ(std::string(table.title.data() + 2), "             HOLIDAYS  2024");
}

TEST(Holidays, EasterRowsOutOfRangeBefore1900AndAfter2199) {
    for (uint32_t year : {1899U, 2200U, 1600U, 3267U}) {
        HolidayTable table;
        ComputeHolidays(table, year);
        for (size_t i = 0; i < 16; ++i) {
            const HolidayRecord& row = table.rows[i];
            const bool easterRow = row.rule == kRuleEaster || row.rule == kRuleDaysFromEaster;
            // Only the two rules that depend on Easter are limited to certain years; the rows with
            // other rules must keep their dates in every year tried here.
            EXPECT_EQ(IsOutOfRange(row, year), easterRow) << year << " " << Name(row);
            if (easterRow) {
                EXPECT_EQ(static_cast<uint8_t>(table.lines[i][1]), 0x78) << year;
                std::string expected = Name(row);
                // The message starts in the day column and is filled with blanks to the usual 40
                // characters, so no federal mark follows it.
                expected.resize(25, ' ');
                expected += "Out of Range";
                expected.resize(40, ' ');
                EXPECT_EQ(LineText(table.lines[i]), expected) << year;
            } else {
                // Builds the two-character day with a leading blank, not a zero: 4 becomes " 4"
                // and 14 becomes "14".
                const char day[3] = {row.day < 10 ? ' ' : static_cast<char>('0' + row.day / 10),
                                     static_cast<char>('0' + row.day % 10), '\0'};
                EXPECT_EQ(LineText(table.lines[i]).substr(25, 2), std::string(day)) << year << " " << Name(row);
            }
        }
    }
    // The first and last years of the Easter table count as inside the range.
    for (uint32_t year : {1900U, 2199U}) {
        HolidayTable table;
        ComputeHolidays(table, year);
        for (const HolidayLine& line : table.lines) {
            EXPECT_NE(static_cast<uint8_t>(line[1]), 0x78) << year;
            EXPECT_EQ(LineText(line).find("Out of Range"), std::string::npos) << year;
        }
    }
}

TEST(Holidays, LastMondayOfMayWithAndWithoutAFifthMonday) {
    // In May 1995 and May 2000 the Mondays are 1, 8, 15, 22 and 29, so the fifth is the last. In
    // May 2024 they are 6, 13, 20 and 27, and the fourth has to be taken.
    const std::pair<uint32_t, uint32_t> cases[] = {{1995, 29}, {2000, 29}, {2024, 27}};
    for (const auto& [year, day] : cases) {
        HolidayTable table;
        ComputeHolidays(table, year);
        EXPECT_EQ(Row(table, "Memorial Day").day, day) << year;
        EXPECT_EQ(Row(table, "Memorial Day").holidayJulianDay, JulianDayOf(day, 5, year)) << year;
    }
}

TEST(Holidays, SadieHawkinsIsStrictlyAfterASaturdayBase) {
    HolidayTable table;
    ComputeHolidays(table, 1995);  // 11 November 1995 is a Saturday
    // The base day is itself a Saturday and does not count, so the result is a full week later.
    // From Monday 11 November 1996 the next Saturday is only five days on.
    EXPECT_EQ(Row(table, "Sadie Hawkins Day").day, 18U);
    ComputeHolidays(table, 1996);  // 11 November 1996 is a Monday
    EXPECT_EQ(Row(table, "Sadie Hawkins Day").day, 16U);
}

// The arguments are the count, the weekday with Sunday as 0, the month, the year and a scratch
// date. A count of 6 asks for the last such weekday. Besides the returned day of the month, the
// scratch date is left holding the day number of the result, not that of the 1st.
TEST(NthWeekday, DayOfMonthAndDayNumberLeftInTheScratchDate) {
    DateRecord scratch;
    EXPECT_EQ(NthWeekday(1, 0, 7, 1995, scratch), 2U);  // first Sunday of July 1995
    EXPECT_EQ(scratch.julianDay, JulianDayOf(2, 7, 1995));
    EXPECT_EQ(NthWeekday(1, 6, 7, 1995, scratch), 1U);  // the 1st itself is a Saturday
    EXPECT_EQ(NthWeekday(5, 6, 7, 1995, scratch), 29U);
    // The last Sunday of February: 29 in 2004 (leap), 23 in 2003.
    EXPECT_EQ(NthWeekday(6, 0, 2, 2004, scratch), 29U);
    EXPECT_EQ(scratch.julianDay, JulianDayOf(29, 2, 2004));
    EXPECT_EQ(NthWeekday(6, 0, 2, 2003, scratch), 23U);
    EXPECT_EQ(scratch.julianDay, JulianDayOf(23, 2, 2003));
    // February 2015 starts on a Sunday: its fifth Sunday does not exist.
    EXPECT_EQ(NthWeekday(6, 0, 2, 2015, scratch), 22U);
}

TEST(Holidays, RulesOutsideTheBuiltInTable) {
    // Backward forms of rules 2 and 3 and a forward rule 6, in rows put
    // over the first six of the table.
    HolidayTable table;
    // These references are good for filling in the rules only. ComputeHolidays sorts the rows,
    // after which each reference shows whatever row has come to that position.
    HolidayRecord& sundayBefore = table.rows[0];
    sundayBefore.rule = kRuleWeekdayFromDate;
    sundayBefore.count = 2;
    sundayBefore.targetWeekday = 0;
    // Zero counts backwards from the base date; kTrue16, used for the row after Easter below,
    // counts forwards.
    sundayBefore.forward = 0;
    sundayBefore.baseDay = 11;
    sundayBefore.baseMonth = 11;
    HolidayRecord& saturdayBefore = table.rows[1];
    // Copies the whole row, so the fields not set again, such as the backward direction and the
    // base date, come from the first row. That row must be complete before this point.
    saturdayBefore = sundayBefore;
    saturdayBefore.count = 1;
    saturdayBefore.targetWeekday = 6;
    HolidayRecord& mondayBefore = table.rows[2];
    mondayBefore = sundayBefore;
    mondayBefore.count = 1;
    mondayBefore.targetWeekday = 1;
    mondayBefore.baseDay = 14;  // Tuesday 14 November 1995
    HolidayRecord& beforeLabor = table.rows[3];
    // Takes the first Monday of September and then moves by baseDay days. For this rule baseDay is
    // a distance and not a day of the month: 4 September less 3 days is 1 September.
    beforeLabor.rule = kRuleDaysFromWeekday;
    beforeLabor.count = 1;
    beforeLabor.targetWeekday = 1;
    beforeLabor.baseMonth = 9;
    beforeLabor.baseDay = 3;
    beforeLabor.forward = 0;
    HolidayRecord& pentecost = table.rows[4];
    pentecost.rule = kRuleDaysFromEaster;
    // Again a distance: 16 April plus 49 days is 4 June.
    pentecost.baseDay = 49;
    pentecost.forward = kTrue16;
    HolidayRecord& fridayBefore = table.rows[5];
    fridayBefore = mondayBefore;
    fridayBefore.targetWeekday = 5;
    // Clears the month so that the months checked below can come only from the evaluation and not
    // from earlier contents of the row.
    for (size_t i = 0; i < 6; ++i) table.rows[i].month = 0;
    ComputeHolidays(table, 1995);
    // Searches by date, because the sort has moved the rows and the changed rows still carry their
    // old names. Day number, day and month must agree within one row.
    const auto has = [&](uint32_t day, uint32_t month) {
        for (const HolidayRecord& row : table.rows) {
            if (row.holidayJulianDay == JulianDayOf(day, month, 1995) && row.day == day && row.month == month) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(29, 10));  // 2nd Sunday before Saturday 11 November: 5 Nov, then a week earlier
    EXPECT_TRUE(has(4, 11));   // 1st Saturday strictly before Saturday 11 November
    EXPECT_TRUE(has(13, 11));  // 1st Monday before Tuesday 14 November
    EXPECT_TRUE(has(10, 11));  // 1st Friday before Tuesday 14 November
    EXPECT_TRUE(has(1, 9));    // 3 days before Labor Day (4 September)
    EXPECT_TRUE(has(4, 6));    // 49 days after Easter (16 April)
}

// An independent Easter: the anonymous Gregorian computus.
uint32_t ComputusJulianDay(uint32_t year) {
    // For 1995, a = 0, b = 19 and c = 95 lead to h = 24, l = 1 and m = 0. Then 24 + 1 + 114 = 139
    // gives month 139 / 31 = 4 and day 139 % 31 + 1 = 16, which is 16 April.
    const uint32_t a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const uint32_t f = (b + 8) / 25, g = (b - f + 1) / 3;
    const uint32_t h = (19 * a + b - d - g + 15) % 30;
    const uint32_t i = c / 4, k = c % 4;
    // The 32 keeps the unsigned sum from going below zero, as h is at most 29 and k at most 3.
    const uint32_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    const uint32_t m = (a + 11 * h + 22 * l) / 451;
    const uint32_t month = (h + l - 7 * m + 114) / 31;
    const uint32_t day = (h + l - 7 * m + 114) % 31 + 1;
    return JulianDayOf(day, month, year);
}

TEST(Easter, FullMoonTableMatchesTheComputusFrom1900To2199) {
    for (uint32_t year = kFirstEasterYear; year <= kLastEasterYear; ++year) {
        ASSERT_EQ(EasterJulianDay(year), ComputusJulianDay(year)) << year;
    }
    // Outside the range the uncorrected table is still evaluated (and
    // drifts from the true Easter).
    uint32_t differing = 0;
    // Each comparison adds 1 for a year that differs. One difference is enough to show why these
    // years must be marked out of range.
    for (uint32_t year = 1600; year < 1900; ++year) differing += EasterJulianDay(year) != ComputusJulianDay(year);
    EXPECT_GT(differing, 0U);
}

// Sunday-based weekday by Sakamoto's method, independent of day numbers.
uint32_t PlainWeekday(uint32_t day, uint32_t month, uint32_t year) {
    static const uint32_t t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day comes at the end of the
    // counted year. For 4 July 1995 the sum is 1995 + 498 - 19 + 4 + 5 + 4 = 2487, and 2487 % 7 =
    // 2 is Tuesday.
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

uint32_t PlainMonthLength(uint32_t month, uint32_t year) {
    static const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The n-th weekday (6 = the last) of a month found by scanning its days.
uint32_t PlainNth(uint32_t n, uint32_t weekday, uint32_t month, uint32_t year) {
    // No weekday occurs more than five times in a month, so a count of 6 never matches and the
    // loop ends with the last one found. For the Mondays of May 2024 that is 27.
    uint32_t found = 0, last = 0;
    for (uint32_t day = 1; day <= PlainMonthLength(month, year); ++day) {
        if (PlainWeekday(day, month, year) == weekday) {
            last = day;
            if (++found == n) return day;
        }
    }
    return last;
}

TEST(Holidays, EveryYearAgreesWithAPlainScanAndStaysSorted) {
    HolidayTable table;  // evaluated year after year, as the list steps
    for (uint32_t year = FirstYear; year <= LastYear; ++year) {
        ComputeHolidays(table, year);
        for (size_t i = 1; i < 16; ++i) {
            ASSERT_LE(table.rows[i - 1].holidayJulianDay, table.rows[i].holidayJulianDay) << year;
        }
        // Compares the day number, the day and month, and the weekday of a row separately, since
        // the row stores each of them and one could be wrong alone.
        const auto at = [&](const char* name, uint32_t day, uint32_t month) {
            const HolidayRecord& row = Row(table, name);
            EXPECT_EQ(row.holidayJulianDay, JulianDayOf(day, month, year)) << year << " " << name;
            EXPECT_EQ(row.day, day) << year << " " << name;
            EXPECT_EQ(row.month, month) << year << " " << name;
            EXPECT_EQ(row.holidayWeekday, PlainWeekday(day, month, year)) << year << " " << name;
        };
        at("New Year's Day", 1, 1);
        at("St. Valentine's Day", 14, 2);
        at("Washington's Birthday", PlainNth(3, 1, 2, year), 2);
        at("Mother's Day", PlainNth(2, 0, 5, year), 5);
        at("Memorial Day", PlainNth(6, 1, 5, year), 5);
        at("Father's Day", PlainNth(3, 0, 6, year), 6);
        at("Independence Day", 4, 7);
        at("Labor Day", PlainNth(1, 1, 9, year), 9);
        // Six days after Labor Day, which is a Monday, so always a Sunday. Labor Day is the 7th at
        // the latest, which keeps the result in September.
        at("Grandparent's Day", PlainNth(1, 1, 9, year) + 6, 9);
        at("Columbus Day", PlainNth(2, 1, 10, year), 10);
        at("Veteran's Day", 11, 11);
        const uint32_t base = PlainWeekday(11, 11, year);
        // Counts from 11 November to the next Saturday: a Saturday base adds 7, a Monday base adds
        // 6 - 1 = 5.
        at("Sadie Hawkins Day", 11 + (base == 6 ? 7 : 6 - base), 11);
        at("Thanksgiving Day", PlainNth(4, 4, 11, year), 11);
        at("Christmas", 25, 12);
        // Easter is checked only for being a Sunday and for its distance to Mardi Gras, because
        // outside 1900 to 2199 the table drifts from the true date. Both must hold in every year
        // of the range.
        EXPECT_EQ(Row(table, "Easter").holidayWeekday, 0U) << year;
        EXPECT_EQ(Row(table, "Mardi Gras").holidayJulianDay + 47, Row(table, "Easter").holidayJulianDay) << year;
        // The lambda's checks do not stop the test, so the loop ends at the first bad year instead
        // of repeating one fault for all later years.
        if (HasFailure()) return;
    }
}

TEST(Holidays, MardiGrasFallsOnStValentinesDayIn48Years) {
    uint32_t ties = 0;
    for (uint32_t year = FirstYear; year <= LastYear; ++year) {
        // Easter less 47 days is 14 February when Easter falls on 2 April in a common year or 1
        // April in a leap year. The count covers the whole range, including the years where the
        // list shows no Easter date.
        ties += EasterJulianDay(year) - 47 == JulianDayOf(14, 2, year);
    }
    EXPECT_EQ(ties, 48U);
}

TEST(Holidays, TieKeepsTheOrderOfThePreviousEvaluation) {
    // 1956: Easter 1 April of a leap year, so Mardi Gras is 14 February.
    HolidayTable fresh;
    ComputeHolidays(fresh, 1956);
    EXPECT_EQ(Row(fresh, "Mardi Gras").holidayJulianDay, Row(fresh, "St. Valentine's Day").holidayJulianDay);
    // From the built-in order St. Valentine's Day stays first.
    EXPECT_EQ(IndexOf(fresh, "St. Valentine's Day"), 1);
    EXPECT_EQ(IndexOf(fresh, "Mardi Gras"), 2);

    // After 2024, where Mardi Gras (13 February) sorted first, it stays first.
    HolidayTable stepped;
    ComputeHolidays(stepped, 2024);
    // The rows are sorted from where 2024 left them and not from the built-in order. The same year
    // can therefore list the two holidays differently, depending on the year shown before.
    ComputeHolidays(stepped, 1956);
    EXPECT_EQ(IndexOf(stepped, "Mardi Gras"), 1);
    EXPECT_EQ(IndexOf(stepped, "St. Valentine's Day"), 2);
    EXPECT_EQ(LineText(stepped.lines[1]), Expected("Mardi Gras", "14", "Feb.", "Tue.", false));
    EXPECT_EQ(LineText(stepped.lines[2]), Expected("St. Valentine's Day", "14", "Feb.", "Tue.", false));

    // Stepping on to 1961 (also a tie) keeps each table's order again.
    ComputeHolidays(fresh, 1961);
    ComputeHolidays(stepped, 1961);
    EXPECT_LT(IndexOf(fresh, "St. Valentine's Day"), IndexOf(fresh, "Mardi Gras"));
    EXPECT_LT(IndexOf(stepped, "Mardi Gras"), IndexOf(stepped, "St. Valentine's Day"));
}

TEST(HolidaySort, SortsAnyOrder) {
    std::array<HolidayRecord, kHolidayCount> rows{};
    // The days run from 100 down to 85, the exact reverse of the wanted order.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].holidayJulianDay = static_cast<uint32_t>(100 - i);
    SortHolidays(rows);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].holidayJulianDay, 85U + i);
}

TEST(HolidaySort, SortedRowsWithEqualDaysStayAsTheyAre) {
    std::array<HolidayRecord, kHolidayCount> rows{};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].holidayJulianDay = static_cast<uint32_t>(10 + i);
        // The count serves as a tag for the starting position, which lets the test tell rows with
        // equal days apart.
        rows[i].count = static_cast<uint32_t>(i);
    }
    // Rows 2 and 3 now both hold day 12. The rows are still in ascending order, so the sort has no
    // reason to move any of them.
    rows[3].holidayJulianDay = rows[2].holidayJulianDay;
    SortHolidays(rows);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].count, i);
}

TEST(HolidaySort, GappedPassesCanReorderEqualDays) {
    // Equal days A (position 0) and B (position 1): the gap-8 pass moves A
    // behind B, and no later pass swaps equal days, so B ends first -- the
    // order depends on where the rows stood, unlike a stable sort.
    std::array<HolidayRecord, kHolidayCount> rows{};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].holidayJulianDay = static_cast<uint32_t>(10 + i);
        rows[i].count = static_cast<uint32_t>(i);
    }
    rows[0].holidayJulianDay = 5;
    rows[1].holidayJulianDay = 5;
    // The smallest day stands exactly eight places after A, so the first pass exchanges the two
    // and A lands at position 8. The later passes bring A forward past the larger days but stop it
    // behind B, which gives the order 8, 1, 0 checked below.
    rows[8].holidayJulianDay = 1;
    SortHolidays(rows);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].holidayJulianDay, rows[i].holidayJulianDay);
    EXPECT_EQ(rows[0].count, 8U);
    EXPECT_EQ(rows[1].count, 1U);  // B
    EXPECT_EQ(rows[2].count, 0U);  // A
}

}  // namespace
}  // namespace dates
