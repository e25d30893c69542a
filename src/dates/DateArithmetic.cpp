/*
 * Converts between calendar dates and Julian Day Numbers, derives the other date fields from them
 * and lays out the date texts. The conversions count years from March, which puts the leap day at
 * the end of the year. CompleteDateRecord runs the steps in dependency order: the day number comes
 * first, because the weekday, day of year and day of century are taken from it. Nothing is kept
 * between calls; results go into the caller's record or a returned value.
 */
#include "dates/DateArithmetic.h"

#include "core/WideArithmetic.h"

namespace dates {

namespace {

constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr const char* kMonthAbbreviations[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr const char* kWeekdayNames[7] = {"MONDAY   ", "TUESDAY  ", "WEDNESDAY", "THURSDAY ",
                                          "FRIDAY   ", "SATURDAY ", "SUNDAY   "};

// The cycle year: the remainder with 0 replaced by the cycle's length.
uint32_t CycleYear(uint32_t periodYear, uint32_t length) {
    const uint32_t r = periodYear % length;
    return r == 0 ? length : r;
}

// Rounds up to match CycleYear, so an exact multiple still belongs to the cycle it ends: period
// year 6,720 with length 15 is year 15 of cycle 448, and 6,721 is year 1 of cycle 449.
uint32_t CycleNumber(uint32_t periodYear, uint32_t length) {
    return periodYear / length + (periodYear % length == 0 ? 0 : 1);
}

// Day number of 31 December of year y.
uint32_t LastDayOfYear(uint32_t y) {
    DateRecord scratch;
    scratch.day = 31;
    scratch.month = 12;
    scratch.year = y;
    DateToJulianDay(scratch);
    return scratch.julianDay;
}

}  // namespace

void DateToJulianDay(DateRecord& date) {
    uint32_t m;
    uint32_t y;
    // Months are renumbered from March = 0, so January and February become months 10 and 11 of the
    // year before.
    if (date.month > 2) {
        m = date.month - 3;
        y = date.year;
    } else {
        m = date.month + 9;
        y = date.year - 1;
    }
    const uint32_t century = y / 100;
    const uint32_t rest = y % 100;
    // 146,097 is the days in 400 years, 1,461 the days in four, and (153m + 2) / 5 the days before
    // month m (0, 31, 61, ...). For 4 July 1995, m = 4, century = 19 and rest = 95: 693,960 +
    // 34,698 + 122 + 4 + 1,721,119 = 2,449,903.
    date.julianDay = (146097U * century) / 4 + (1461U * rest) / 4 + (153U * m + 2) / 5 + date.day + 1721119U;
}

void JulianDayToDate(DateRecord& date) {
    // Undoes DateToJulianDay one term at a time. The value is 4 x (julianDay - 1,721,119) - 1, so
    // a day number below 1,721,120 would wrap. For 2,449,903, t is 2,915,135, which gives century
    // 19 and d = 34,823.
    const uint32_t t = 4U * date.julianDay - 6884477U;
    const core::Quotient32 byCentury = core::Divide64By32(t, 146097U);
    const uint32_t century = byCentury.quotient;
    uint32_t d = byCentury.remainder / 4;
    const uint32_t u = 4 * d + 3;
    const uint32_t rest = u / 1461;
    // From here d is the day within the March-based year, counted from 1. In the example u =
    // 139,295 gives rest 95 and d = 126, then v = 627 gives m = 4 and day 4.
    d = (u % 1461) / 4 + 1;
    const uint32_t v = 5 * d - 3;
    const uint32_t m = v / 153;
    date.day = (v % 153) / 5 + 1;
    date.month = m < 10 ? m + 3 : m - 9;
    // Months 10 and 11 are January and February, which belong to the next calendar year.
    date.year = 100 * century + rest + (m >= 10 ? 1 : 0);
}

void ComputeCycles(DateRecord& date) {
    date.periodYear = date.year + 4713;
    date.indictionYear = CycleYear(date.periodYear, 15);
    date.solarYear = CycleYear(date.periodYear, 28);
    date.lunarYear = CycleYear(date.periodYear, 19);
}

void ComputeWeekday(DateRecord& date) { date.weekday = core::Divide64By32(date.julianDay, 7).remainder; }

// Counting from the last day of the previous year makes 1 January day 1: for 4 July 1995,
// 2,449,903 - 2,449,718 = 185.
void ComputeDayOfYear(DateRecord& date) { date.dayOfYear = date.julianDay - LastDayOfYear(date.year - 1); }

void ComputeDayOfCentury(DateRecord& date) {
    // The base is 31 December before the year ending in 00, so 1995 counts from the end of 1899.
    date.dayOfCentury = date.julianDay - LastDayOfYear(date.year - date.year % 100 - 1);
}

void ComputeLeapYear(DateRecord& date) {
    const uint32_t r = date.year % 100;
    // Century years are tested by their century number: 2000 is leap because 20 divides by 4, 1900
    // is not because 19 doesn't.
    const bool leap = r != 0 ? r % 4 == 0 : (date.year / 100) % 4 == 0;
    date.leapYear = leap ? kLeapFlag : 0;
}

void CompleteDateRecord(DateRecord& date) {
    DateToJulianDay(date);
    ComputeCycles(date);
    ComputeWeekday(date);
    ComputeDayOfYear(date);
    ComputeDayOfCentury(date);
    ComputeLeapYear(date);
}

uint32_t JulianDayOf(uint32_t day, uint32_t month, uint32_t year) {
    DateRecord date;
    date.day = day;
    date.month = month;
    date.year = year;
    DateToJulianDay(date);
    return date.julianDay;
}

DateRecord MakeDate(uint32_t day, uint32_t month, uint32_t year) {
    DateRecord date;
    date.day = day;
    date.month = month;
    date.year = year;
    CompleteDateRecord(date);
    return date;
}

DateRecord DateFromJulianDay(uint32_t julianDay) {
    DateRecord date;
    date.julianDay = julianDay;
    JulianDayToDate(date);
    // Needs the day, month and year just written; it also recomputes julianDay from them.
    CompleteDateRecord(date);
    return date;
}

bool IsLeap(const DateRecord& date) { return (date.leapYear & 0xFFFF) == kLeapFlag; }

uint32_t DaysInMonth(uint32_t month, uint32_t leapYear) {
    // The range check also guards the table index below; a month outside 1..12 has 0 days.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && (leapYear & 0xFFFF) == kLeapFlag) return 29;
    return kMonthDays[month - 1];
}

// Shifts the Monday-based number by one, so Sunday goes from 6 to 0.
uint32_t SundayWeekday(const DateRecord& date) { return (date.weekday + 1) % 7; }

CycleNumbers ComputeCycleNumbers(const DateRecord& date) {
    return CycleNumbers{CycleNumber(date.periodYear, 28), CycleNumber(date.periodYear, 19),
                        CycleNumber(date.periodYear, 15)};
}

const char* MonthAbbreviation(uint32_t month) {
    return month >= 1 && month <= 12 ? kMonthAbbreviations[month - 1] : "   ";
}

const char* WeekdayName(uint32_t weekday) { return weekday <= 6 ? kWeekdayNames[weekday] : "         "; }

core::FixedText<2> DayText(uint32_t day) {
    core::FixedText<2> text;
    const core::TextField two = core::FormatTwoDigits(day);
    text.text[0] = two.Tail(2)[0];
    text.text[1] = two.Tail(2)[1];
    text.text[2] = '\0';
    return text;
}

core::FixedText<4> YearText(uint32_t year) {
    core::FixedText<4> text;
    const core::TextField padded = core::FormatPadded13(year);
    for (size_t i = 0; i < 4; ++i) text.text[i] = padded.Tail(4)[i];
    text.text[4] = '\0';
    return text;
}

core::FixedText<kStandardDateWidth> StandardDateText(const DateRecord& date) {
    core::FixedText<kStandardDateWidth> text;
    const auto day = DayText(date.day);
    // An invalid month yields three blanks, so the three characters read below exist for every
    // month value.
    const char* month = MonthAbbreviation(date.month);
    const auto year = YearText(date.year);
    char* out = text.text.data();
    out[0] = day[0];
    out[1] = day[1];
    out[2] = ' ';
    out[3] = month[0];
    out[4] = month[1];
    out[5] = month[2];
    out[6] = ' ';
    for (size_t i = 0; i < 4; ++i) out[7 + i] = year[i];
    out[11] = '\0';
    return text;
}

core::FixedText<kJulianDayTextWidth> JulianDayText(uint32_t julianDay, const core::Separators& separators) {
    core::FixedText<kJulianDayTextWidth> text;
    const core::TextField grouped = core::FormatCount10(core::ToDigits32(julianDay, 10), separators);
    // Nine characters hold seven digits and two separators, enough for every day number up to
    // LastJulianDay; a longer number would lose its leading characters.
    for (size_t i = 0; i < kJulianDayTextWidth; ++i) text.text[i] = grouped.Tail(kJulianDayTextWidth)[i];
    text.text[kJulianDayTextWidth] = '\0';
    return text;
}

}  // namespace dates
