/*
 * Works out the date of each holiday row for a year and builds the list text. ComputeHolidays
 * drives it: it turns each row's rule into a Julian Day Number, derives day, month and weekday
 * from that, sorts the rows by day number, and then formats the title and lines. The rule helpers
 * share the table's scratch date, so a result left there must be read before the next helper runs.
 * Rows are sorted in place and keep that order, which CalendarCellAttr relies on when it stops at
 * the first row of a later month.
 */
#include "dates/Holidays.h"

#include <cstring>

#include "core/Layouts.h"
#include "core/WideArithmetic.h"

namespace dates {

namespace {

constexpr const char* kMonthAbbreviations[12] = {"Jan.", "Feb.", "Mar.", "Apr.", "May ", "Jun.",
                                                 "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec."};
// Sunday comes first here, unlike DateRecord.weekday, which counts from Monday.
constexpr const char* kWeekdayAbbreviations[7] = {"Sun.", "Mon.", "Tue.", "Wed.", "Thu.", "Fri.", "Sat."};

constexpr const char kTitleText[] = "             HOLIDAYS  XXXX";
constexpr size_t kTitleYearPosition = 23;
constexpr const char kOutOfRange[] = "Out of Range";

// Paschal full moons indexed by year mod 19: {day, month}.
constexpr uint8_t kPaschalFullMoon[19][2] = {{14, 4}, {3, 4},  {23, 3}, {11, 4}, {31, 3}, {18, 4}, {8, 4},
                                             {28, 3}, {16, 4}, {5, 4},  {25, 3}, {13, 4}, {2, 4},  {22, 3},
                                             {10, 4}, {30, 3}, {17, 4}, {7, 4},  {27, 3}};

constexpr uint32_t kSunday = 0;
constexpr uint32_t kMonday = 1;
constexpr uint32_t kThursday = 4;
constexpr uint32_t kSaturday = 6;
// An occurrence count, not a weekday, although it has the same value as kSaturday.
constexpr uint32_t kLast = 6;

HolidayRecord Row(const char* name, uint16_t rule, bool federal) {
    HolidayRecord row;
    const size_t length = std::strlen(name);
    row.nameLength = static_cast<uint16_t>(length);
    for (size_t i = 0; i < 24; ++i) row.name[i] = i < length ? name[i] : ' ';
    row.name[24] = '\0';
    row.rule = rule;
    // Readers compare the flag with kTrue16 exactly, so a plain 1 would count as not federal.
    row.federal = federal ? kTrue16 : 0;
    return row;
}

HolidayRecord Fixed(const char* name, uint32_t day, uint32_t month, bool federal) {
    HolidayRecord row = Row(name, kRuleFixed, federal);
    row.day = day;
    row.month = month;
    return row;
}

HolidayRecord Nth(const char* name, uint32_t count, uint32_t weekday, uint32_t month, bool federal) {
    HolidayRecord row = Row(name, kRuleNthWeekday, federal);
    row.count = count;
    row.targetWeekday = weekday;
    row.month = month;
    return row;
}

// Sunday-weekday of a day number.
uint32_t SundayWeekdayOf(uint32_t julianDay) { return (julianDay % 7 + 1) % 7; }

// Finds the target weekday strictly after or before the base date: when the base already falls on
// it, the result is a whole week away. With base 11 November and Saturday as target, 1996 (a
// Monday, s = 1, t = 6) gives b + 5, the 16th; 1995 (itself a Saturday) gives b + 7, the 18th.
uint32_t WeekdayFromDate(const HolidayRecord& row, uint32_t year) {
    const uint32_t b = JulianDayOf(row.baseDay, row.baseMonth, year);
    const uint32_t s = SundayWeekdayOf(b);
    const uint32_t t = row.targetWeekday;
    // The branches below find the nearest occurrence, so only counts 2 to 5 add weeks; other
    // counts behave as 1.
    const uint32_t extraWeeks = row.count >= 2 && row.count <= 5 ? 7 * (row.count - 1) : 0;
    uint32_t j;
    if (row.forward == kTrue16) {
        if (s == t) {
            j = b + 7;
        } else if (s < t) {
            j = b + (t - s);
        } else {
            j = b + 7 - s + t;
        }
        j += extraWeeks;
    } else {
        if (s == t) {
            j = b - 7;
        } else if (s < t) {
            j = b - 7 + (t - s);
        } else {
            j = b - (s - t);
        }
        j -= extraWeeks;
    }
    return j;
}

void Put(char* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) out[i] = text[i];
}

void BuildTitle(HolidayTitle& title, uint32_t year) {
    title[0] = '\xFF';
    title[1] = static_cast<char>(kFederalAttr);
    Put(title.data() + 2, kTitleText, kHolidayTitleWidth);
    // Overwrites the XXXX placeholder; the added 2 skips the marker and attribute bytes.
    Put(title.data() + 2 + kTitleYearPosition, YearText(year).c_str(), 4);
    title[2 + kHolidayTitleWidth] = '\0';
}

void BuildLine(HolidayLine& line, const HolidayRecord& row, uint32_t year) {
    const bool outOfRange = IsOutOfRange(row, year);
    const bool federal = row.federal == kTrue16;
    line[0] = '\xFF';
    // Out of range wins over federal for the attribute, while the asterisk in the last column
    // depends on the federal flag alone.
    line[1] = static_cast<char>(outOfRange ? kOutOfRangeAttr : federal ? kFederalAttr : kObservanceAttr);
    char* out = line.data() + 2;
    for (size_t i = 0; i < kHolidayLineWidth; ++i) out[i] = ' ';
    out[39] = federal ? '*' : ' ';
    Put(out, row.name, row.nameLength <= 25 ? row.nameLength : 25);
    if (outOfRange) {
        Put(out + 25, kOutOfRange, sizeof kOutOfRange - 1);
    } else {
        // FormatCount10 blanks leading zeros, so day 4 shows as " 4". Two digits never reach a
        // separator, so the default Separators serve for every country.
        const core::TextField day = core::FormatCount10(core::ToDigits32(row.day, 2), core::Separators{});
        Put(out + 25, day.Tail(2), 2);
        Put(out + 28, HolidayMonthAbbreviation(row.month), 4);
        Put(out + 35, HolidayWeekdayAbbreviation(row.holidayWeekday), 4);
    }
    line[2 + kHolidayLineWidth] = '\0';
}

}  // namespace

std::array<HolidayRecord, kHolidayCount> BuiltInHolidays() {
    HolidayRecord mardiGras = Row("Mardi Gras", kRuleDaysFromEaster, false);
    // For this rule baseDay is an offset in days, not a day of the month: Easter on 16 April 1995
    // less 47 days is 28 February.
    mardiGras.baseDay = 47;
    mardiGras.forward = 0;

    HolidayRecord grandparents = Row("Grandparent's Day", kRuleDaysFromWeekday, false);
    // The first Monday of September plus 6 days: in 1995, the 4th gives Sunday the 10th.
    grandparents.baseDay = 6;
    grandparents.forward = kTrue16;
    grandparents.count = 1;
    grandparents.targetWeekday = kMonday;
    grandparents.baseMonth = 9;

    HolidayRecord sadieHawkins = Row("Sadie Hawkins Day", kRuleWeekdayFromDate, false);
    sadieHawkins.count = 1;
    sadieHawkins.targetWeekday = kSaturday;
    sadieHawkins.forward = kTrue16;
    sadieHawkins.baseDay = 11;
    sadieHawkins.baseMonth = 11;

    return {
        Fixed("New Year's Day", 1, 1, true),
        Fixed("St. Valentine's Day", 14, 2, false),
        Nth("Washington's Birthday", 3, kMonday, 2, true),
        Nth("Mother's Day", 2, kSunday, 5, false),
        mardiGras,
        Nth("Memorial Day", kLast, kMonday, 5, true),
        Nth("Father's Day", 3, kSunday, 6, false),
        Fixed("Independence Day", 4, 7, true),
        Nth("Labor Day", 1, kMonday, 9, true),
        grandparents,
        Nth("Columbus Day", 2, kMonday, 10, true),
        Fixed("Veteran's Day", 11, 11, true),
        sadieHawkins,
        Row("Easter", kRuleEaster, false),
        Nth("Thanksgiving Day", 4, kThursday, 11, true),
        Fixed("Christmas", 25, 12, true),
    };
}

bool IsOutOfRange(const HolidayRecord& row, uint32_t year) {
    return (row.rule == kRuleEaster || row.rule == kRuleDaysFromEaster) &&
           (year < kFirstEasterYear || year > kLastEasterYear);
}

uint32_t NthWeekday(uint32_t n, uint32_t weekday, uint32_t month, uint32_t year, DateRecord& holidayDate) {
    if (n == kLast) {
        // Tries the fifth occurrence and falls back to the fourth if it runs past the month's end.
        // For the last Monday of May 1996, the fifth comes out as 34, so the fourth, the 27th, is
        // used. The first call must precede the test because it sets leapYear, and the second call
        // replaces the overshot date.
        uint32_t d = NthWeekday(5, weekday, month, year, holidayDate);
        if (d > DaysInMonth(month, holidayDate.leapYear)) d = NthWeekday(4, weekday, month, year, holidayDate);
        return d;
    }
    holidayDate.day = 1;
    holidayDate.month = month;
    holidayDate.year = year;
    ComputeLeapYear(holidayDate);
    DateToJulianDay(holidayDate);
    ComputeWeekday(holidayDate);
    const uint32_t f = SundayWeekday(holidayDate);
    // f is the weekday of the 1st; the second form applies when the target weekday has already
    // passed in that first week. Fourth Thursday of November 1995: f = 3, so 28 - 6 + 4 - 3 = 23.
    // First Monday of September 1995: f = 5, so 7 + 1 + 1 - 5 = 4.
    const uint32_t d = f <= weekday ? 7 * n - 6 + weekday - f : 7 * n + 1 + weekday - f;
    holidayDate.day = d;
    // Moves julianDay from the 1st to the found day, which ComputeHolidays reads; the weekday
    // field still belongs to the 1st.
    DateToJulianDay(holidayDate);
    return d;
}

uint32_t EasterJulianDay(uint32_t year) {
    const uint8_t* moon = kPaschalFullMoon[year % 19];
    const uint32_t fullMoon = JulianDayOf(moon[0], moon[1], year);
    const uint32_t s = SundayWeekdayOf(fullMoon);
    // Easter is the Sunday strictly after the full moon, so a full moon on a Sunday moves it a
    // whole week. For 1995, index 0 gives 14 April, a Friday (s = 5), and 2 days later is 16
    // April.
    return s == 0 ? fullMoon + 7 : fullMoon + 7 - s;
}

void SortHolidays(std::array<HolidayRecord, kHolidayCount>& rows) {
    // Gaps 8, 4, 2, 1. Within a gap, each pass after a swapping pass covers
    // g fewer comparisons; the phase ends after a pass without a swap or
    // after the pass of g comparisons.
    for (int gap = kHolidayCount / 2; gap >= 1; gap /= 2) {
        // A pass carries the largest row of each gap-spaced chain to its end, so the next can stop
        // one gap earlier. The last phase, with gap 1, is a full bubble sort and guarantees the
        // order.
        for (int comparisons = kHolidayCount - gap; comparisons >= gap; comparisons -= gap) {
            bool swapped = false;
            for (int i = 0; i < comparisons; ++i) {
                HolidayRecord& a = rows[static_cast<size_t>(i)];
                HolidayRecord& b = rows[static_cast<size_t>(i + gap)];
                if (a.holidayJulianDay > b.holidayJulianDay) {
                    const HolidayRecord held = a;
                    a = b;
                    b = held;
                    swapped = true;
                }
            }
            if (!swapped) break;
        }
    }
}

void ComputeHolidays(HolidayTable& table, uint32_t year) {
    DateRecord& date = table.holidayDate;
    date.year = year;
    BuildTitle(table.title, year);
    ComputeLeapYear(date);

    for (HolidayRecord& row : table.rows) {
        uint32_t j = 0;
        switch (row.rule) {
        case kRuleFixed: j = JulianDayOf(row.day, row.month, year); break;
        case kRuleNthWeekday:
            row.day = NthWeekday(row.count, row.targetWeekday, row.month, year, date);
            j = date.julianDay;
            break;
        case kRuleWeekdayFromDate: j = WeekdayFromDate(row, year); break;
        case kRuleDaysFromWeekday:
            NthWeekday(row.count, row.targetWeekday, row.baseMonth, year, date);
            j = row.forward == kTrue16 ? date.julianDay + row.baseDay : date.julianDay - row.baseDay;
            break;
        case kRuleEaster: j = EasterJulianDay(year); break;
        case kRuleDaysFromEaster:
            // Easter rows get a day number even in years outside the table's range, so they still
            // take part in the sort; BuildLine then prints the range text instead of the date.
            j = row.forward == kTrue16 ? EasterJulianDay(year) + row.baseDay : EasterJulianDay(year) - row.baseDay;
            break;
        default: j = row.holidayJulianDay; break;
        }
        row.holidayJulianDay = j;
        // Rules 0 and 1 already hold their day and month, which are also inputs for the next
        // evaluation. The others get theirs back from the day number.
        if (row.rule != kRuleFixed && row.rule != kRuleNthWeekday) {
            date.julianDay = j;
            JulianDayToDate(date);
            row.day = date.day;
            row.month = date.month;
            // JulianDayToDate writes the year too, so the evaluated year is put back.
            date.year = year;
        }
        row.holidayWeekday = SundayWeekdayOf(j);
    }

    // Sorting waits until every row has its new day number, and the lines follow it because each
    // is built from the row at the same index.
    SortHolidays(table.rows);
    for (size_t i = 0; i < table.rows.size(); ++i) BuildLine(table.lines[i], table.rows[i], year);
}

const char* HolidayMonthAbbreviation(uint32_t month) {
    // The blank fallback is four characters long because BuildLine copies exactly four.
    return month >= 1 && month <= 12 ? kMonthAbbreviations[month - 1] : "    ";
}

const char* HolidayWeekdayAbbreviation(uint32_t sundayWeekday) {
    return sundayWeekday <= 6 ? kWeekdayAbbreviations[sundayWeekday] : "    ";
}

}  // namespace dates
