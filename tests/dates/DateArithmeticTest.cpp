// The date engine: conversions, derived fields, cycles and date texts,
// cross-checked against a plain day-by-day walk over the whole range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dates/DateArithmetic.h"

namespace dates {
namespace {

// One expected date: day, month and year are the input, and the other fields are what the engine
// must derive from them. The weekday here counts from Monday, unlike the Sunday-based result of
// SundayWeekday.
struct DateCase {
    uint32_t day, month, year;
    uint32_t julianDay;
    uint32_t weekday;  // 0 = Monday
    uint32_t dayOfYear;
    // Restarts at 1 on 1 January of each year divisible by 100. So 31 December 1999 is 36,524 (100
    // x 365 plus 24 leap days) and the next day is 1 again.
    uint32_t dayOfCentury;
    bool leap;
    // The calendar year plus 4713, so 1995 gives 6708. The solar, lunar and indiction numbers
    // tested below follow from it.
    uint32_t periodYear;
};

class DateCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateCases, CompleteDateRecordFillsEveryField) {
    const DateCase& c = GetParam();
    const DateRecord date = MakeDate(c.day, c.month, c.year);
    EXPECT_EQ(date.julianDay, c.julianDay);
    EXPECT_EQ(date.weekday, c.weekday);
    EXPECT_EQ(date.dayOfYear, c.dayOfYear);
    EXPECT_EQ(date.dayOfCentury, c.dayOfCentury);
    EXPECT_EQ(IsLeap(date), c.leap);
    // The flag is stored as sixteen set bits, not as 1, so the raw value is checked besides
    // IsLeap.
    EXPECT_EQ(date.leapYear, c.leap ? 0xFFFFU : 0U);
    EXPECT_EQ(date.periodYear, c.periodYear);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.year, c.year);

    // The way back starts from a new record holding nothing but the day number, so day, month and
    // year cannot be left over from the forward conversion.
    DateRecord back;
    back.julianDay = c.julianDay;
    JulianDayToDate(back);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.year, c.year);
}

INSTANTIATE_TEST_SUITE_P(Examples, DateCases,
                         ::testing::Values(DateCase{1, 1, 1600, 2305448, 5, 1, 1, true, 6313},  // a Saturday
                                           DateCase{31, 12, 3267, 2914672, 5, 365, 24837, false,
                                                    7980},  // 3200..3267: 68 years, 17 leap
                                           DateCase{4, 7, 1995, 2449903, 1, 185, 34883, false, 6708},  // a Tuesday
                                           DateCase{1, 1, 1995, 2449719, 6, 1, 34699, false, 6708},
                                           DateCase{29, 2, 2000, 2451604, 1, 60, 60, true, 6713},
                                           DateCase{1, 1, 2000, 2451545, 5, 1, 1, true, 6713},
                                           DateCase{31, 12, 1999, 2451544, 4, 365, 36524, false, 6712},
                                           DateCase{1, 1, 1900, 2415021, 0, 1, 1, false, 6613},
                                           DateCase{31, 12, 2099, 2488069, 3, 365, 36525, false, 6812},
                                           DateCase{31, 12, 1600, 2305813, 6, 366, 366, true, 6313}));

// The last year is period year 7,980 = 28 x 19 x 15, where all three cycles end together. Each
// year within its cycle must then show the full length, not a remainder of 0, and the cycle
// numbers are the exact quotients 285, 420 and 532.
TEST(DateArithmetic, LastDayOfTheRangeCycles) {
    const DateRecord last = MakeDate(31, 12, 3267);
    EXPECT_EQ(last.julianDay, LastJulianDay);
    EXPECT_EQ(last.solarYear, 28U);
    EXPECT_EQ(last.lunarYear, 19U);
    EXPECT_EQ(last.indictionYear, 15U);
    EXPECT_EQ(ComputeCycleNumbers(last), (CycleNumbers{285, 420, 532}));
    EXPECT_EQ(MakeDate(1, 1, 1600).julianDay, FirstJulianDay);
}

// Period year 6,708 is 239 x 28 + 16, 353 x 19 + 1 and 447 x 15 + 3. The remainders are the years
// within the cycles, and each quotient plus one is the number of the cycle under way.
TEST(DateArithmetic, CyclesOf1995) {
    const DateRecord date = MakeDate(4, 7, 1995);
    EXPECT_EQ(date.periodYear, 6708U);
    EXPECT_EQ(date.solarYear, 16U);
    EXPECT_EQ(date.lunarYear, 1U);
    EXPECT_EQ(date.indictionYear, 3U);
    EXPECT_EQ(ComputeCycleNumbers(date), (CycleNumbers{240, 354, 448}));
}

TEST(DateArithmetic, CycleNumberRoundsUpOnlyWhenTheYearIsNotTheLast) {
    DateRecord date = MakeDate(1, 1, 1600);  // period year 6,313
    EXPECT_EQ(date.solarYear, 6313U % 28);
    // 6,313 = 225 x 28 + 13, so year 13 belongs to cycle 226. Adding one is right only while there
    // is a remainder; the next case has none.
    EXPECT_EQ(ComputeCycleNumbers(date).solarCycle, 6313U / 28 + 1);
    // Period year 6,328 = 226 x 28: solar year 28 of cycle 226.
    date = MakeDate(1, 1, 1615);
    EXPECT_EQ(date.solarYear, 28U);
    EXPECT_EQ(ComputeCycleNumbers(date).solarCycle, 226U);
}

TEST(DateArithmetic, LeapYears) {
    // Years divisible by 400 stand beside ordinary leap years here, and the next loop holds
    // century years that are not leap. Only the year is set, as ComputeLeapYear needs no complete
    // date.
    for (uint32_t year : {1600U, 1996U, 2000U, 2004U, 2400U, 3264U}) {
        DateRecord date;
        date.year = year;
        ComputeLeapYear(date);
        EXPECT_EQ(date.leapYear, kLeapFlag) << year;
    }
    for (uint32_t year : {1700U, 1800U, 1900U, 1995U, 2100U, 3267U}) {
        DateRecord date;
        date.year = year;
        ComputeLeapYear(date);
        EXPECT_EQ(date.leapYear, 0U) << year;
    }
    // DaysInMonth takes the leap flag and not the year, so the flag comes from a completed record
    // of that year.
    EXPECT_EQ(DaysInMonth(2, MakeDate(1, 1, 1900).leapYear), 28U);
    EXPECT_EQ(DaysInMonth(2, MakeDate(1, 1, 2000).leapYear), 29U);
    // 1 March 1900 directly follows 28 February 1900.
    EXPECT_EQ(JulianDayOf(1, 3, 1900), JulianDayOf(28, 2, 1900) + 1);
    EXPECT_EQ(JulianDayOf(1, 3, 2000), JulianDayOf(29, 2, 2000) + 1);
}

TEST(DateArithmetic, WeekdaysTheClockNeeds) {
    // The days the Real Time Clock reading is checked against.
    EXPECT_EQ(MakeDate(1, 1, 2000).weekday, 5U);    // Saturday
    EXPECT_EQ(MakeDate(1, 3, 2000).weekday, 2U);    // Wednesday
    EXPECT_EQ(MakeDate(23, 12, 1995).weekday, 5U);  // Saturday
    // SundayWeekday renumbers the same day with Sunday as 0 and Saturday as 6, while the weekday
    // field above has Saturday as 5.
    EXPECT_EQ(SundayWeekday(MakeDate(2, 7, 1995)), 0U);
    EXPECT_EQ(SundayWeekday(MakeDate(1, 7, 1995)), 6U);
}

TEST(DateArithmetic, PlusMinusDaysAndDaysBetween) {
    const DateRecord date = MakeDate(4, 7, 1995);
    // 4 July is day 185 of 1995, and 185 + 180 = 365 is the last day of the year.
    const DateRecord later = DateFromJulianDay(date.julianDay + 180);
    EXPECT_EQ(std::string(StandardDateText(later).c_str()), "31 DEC 1995");
    // The date's own day number is 2,449,903, so the difference is 0 and the result is exactly the
    // first day of the range.
    const DateRecord earlier = DateFromJulianDay(date.julianDay - 2449903 + FirstJulianDay);
    EXPECT_EQ(std::string(StandardDateText(earlier).c_str()), "01 JAN 1600");
    EXPECT_EQ(LastJulianDay - FirstJulianDay, 609224U);
}

// An independent calendar: a day counter walked from 1 January 1600 with the
// month lengths and the leap rule written out plainly.
bool PlainLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

TEST(DateArithmetic, WholeRangeAgreesWithADayByDayWalk) {
    static const uint32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t counter = 0;  // days since 1 January 1600
    uint32_t dayOfCentury = 0;
    uint32_t mismatches = 0;
    for (uint32_t year = FirstYear; year <= LastYear; ++year) {
        // Must come before the days of the year are counted, so that 1 January of a century year
        // becomes day 1.
        if (year % 100 == 0) dayOfCentury = 0;
        uint32_t dayOfYear = 0;
        for (uint32_t month = 1; month <= 12; ++month) {
            const uint32_t length = kLengths[month - 1] + (month == 2 && PlainLeap(year) ? 1 : 0);
            for (uint32_t day = 1; day <= length; ++day) {
                ++dayOfYear;
                ++dayOfCentury;
                // A new record for each day keeps a field that was not filled from passing with
                // yesterday's value.
                DateRecord date;
                date.day = day;
                date.month = month;
                date.year = year;
                CompleteDateRecord(date);
                const bool ok = date.julianDay == FirstJulianDay + counter &&
                                date.weekday == (5 + counter) % 7 &&  // 1 January 1600 was a Saturday
                                date.dayOfYear == dayOfYear && date.dayOfCentury == dayOfCentury &&
                                IsLeap(date) == PlainLeap(year) && date.periodYear == year + 4713;
                // Every mismatch is counted but only the first five are printed, since a
                // systematic error would otherwise give hundreds of thousands of messages.
                if (!ok && ++mismatches <= 5) {
                    ADD_FAILURE() << day << "." << month << "." << year << " jd " << date.julianDay;
                }
                ++counter;
            }
        }
    }
    EXPECT_EQ(mismatches, 0U);
    // The counter has already moved past the last day, hence the minus one.
    EXPECT_EQ(FirstJulianDay + counter - 1, LastJulianDay);
}

TEST(DateArithmetic, EveryDayNumberRoundTrips) {
    uint32_t mismatches = 0;
    for (uint32_t jd = FirstJulianDay; jd <= LastJulianDay; ++jd) {
        DateRecord date;
        date.julianDay = jd;
        JulianDayToDate(date);
        // Kept before DateToJulianDay overwrites the field, to prove that JulianDayToDate leaves
        // the day number it was given unchanged.
        const uint32_t converted = date.julianDay;
        DateToJulianDay(date);
        if ((date.julianDay != jd || converted != jd) && ++mismatches <= 5) ADD_FAILURE() << jd;
    }
    EXPECT_EQ(mismatches, 0U);
}

TEST(DateTexts, StandardDateAndNames) {
    EXPECT_EQ(std::string(StandardDateText(MakeDate(4, 7, 1995)).c_str()), "04 JUL 1995");
    EXPECT_EQ(std::string(StandardDateText(MakeDate(1, 1, 1600)).c_str()), "01 JAN 1600");
    EXPECT_EQ(std::string(StandardDateText(MakeDate(31, 12, 3267)).c_str()), "31 DEC 3267");
    EXPECT_EQ(std::string(DayText(4).c_str()), "04");
    EXPECT_EQ(std::string(YearText(1995).c_str()), "1995");
    const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Months are looked up from 1 but weekdays from 0. The weekday names are padded with blanks to
    // the nine characters of WEDNESDAY.
    for (uint32_t m = 1; m <= 12; ++m) EXPECT_STREQ(MonthAbbreviation(m), months[m - 1]);
    const char* weekdays[] = {"MONDAY   ", "TUESDAY  ", "WEDNESDAY", "THURSDAY ",
                              "FRIDAY   ", "SATURDAY ", "SUNDAY   "};
    for (uint32_t w = 0; w <= 6; ++w) EXPECT_STREQ(WeekdayName(w), weekdays[w]);
    EXPECT_STREQ(WeekdayName(MakeDate(4, 7, 1995).weekday), "TUESDAY  ");
}

TEST(DateTexts, JulianDayGrouped) {
    // Default separators group with commas; in the next case the first separator given, the full
    // stop, takes their place.
    EXPECT_EQ(std::string(JulianDayText(2449903, core::Separators{}).c_str()), "2,449,903");
    EXPECT_EQ(std::string(JulianDayText(FirstJulianDay, core::Separators{'.', ',', ':'}).c_str()), "2.305.448");
}

}  // namespace
}  // namespace dates
