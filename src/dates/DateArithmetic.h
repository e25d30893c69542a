// The date engine: Gregorian dates <-> Julian Day Numbers and everything
// derived from a date (weekday, day of year and of century, leap year, the
// year of the Julian Period and its three cycles), plus the shared date
// texts. Valid dates run from 1 January 1600 to 31 December 3267; the engine
// itself checks no ranges, its callers keep dates inside.
#pragma once

#include <cstdint>

#include "core/Layouts.h"

namespace dates {

// One date with its derived quantities: twelve 32-bit fields, copied whole.
// Only julianDay uses the high 16 bits.
struct DateRecord {
    uint32_t julianDay = 0;      // day number of the date's noon
    uint32_t periodYear = 0;     // year of the Julian Period, 6,313..7,980
    uint32_t lunarYear = 0;      // 1..19
    uint32_t solarYear = 0;      // 1..28
    uint32_t indictionYear = 0;  // 1..15
    uint32_t dayOfCentury = 0;   // 1..36,525, from 1 January of the year ending in 00
    uint32_t dayOfYear = 0;      // 1..366
    uint32_t weekday = 0;        // 0 = Monday .. 6 = Sunday
    uint32_t day = 0;            // 1..31
    uint32_t month = 0;          // 1..12
    uint32_t year = 0;           // 1,600..3,267
    uint32_t leapYear = 0;       // 0xFFFF for a leap year, else 0
    bool operator==(const DateRecord&) const = default;
};
static_assert(sizeof(DateRecord) == 48);

// Today's date, held complete by its owner (one instance in the program
// state, refilled by CompleteDateRecord from each Real Time Clock reading).
using CurrentDateRecord = DateRecord;

constexpr uint32_t FirstJulianDay = 2305448;  // 1 January 1600
constexpr uint32_t LastJulianDay = 2914672;   // 31 December 3267
constexpr uint32_t FirstYear = 1600;
constexpr uint32_t LastYear = 3267;
constexpr uint32_t kLeapFlag = 0xFFFF;

// Reads day, month, year; writes julianDay (Tantzen's algorithm).
void DateToJulianDay(DateRecord& date);
// Reads julianDay; writes day, month, year.
void JulianDayToDate(DateRecord& date);
// Reads year; writes periodYear, lunarYear, solarYear, indictionYear.
void ComputeCycles(DateRecord& date);
// Reads julianDay; writes weekday (0 = Monday).
void ComputeWeekday(DateRecord& date);
// Reads julianDay, year; writes dayOfYear.
void ComputeDayOfYear(DateRecord& date);
// Reads julianDay, year; writes dayOfCentury.
void ComputeDayOfCentury(DateRecord& date);
// Reads year; writes leapYear.
void ComputeLeapYear(DateRecord& date);
// Reads day, month, year; writes every other field.
void CompleteDateRecord(DateRecord& date);

// Conveniences over the operations above.
uint32_t JulianDayOf(uint32_t day, uint32_t month, uint32_t year);
DateRecord MakeDate(uint32_t day, uint32_t month, uint32_t year);  // complete
DateRecord DateFromJulianDay(uint32_t julianDay);                  // complete
bool IsLeap(const DateRecord& date);                               // tests the low half of leapYear
// Days of the month (February: 29 when leapYear is set).
uint32_t DaysInMonth(uint32_t month, uint32_t leapYear);
// 0 = Sunday .. 6 = Saturday, as the calendar and the holidays number them.
uint32_t SundayWeekday(const DateRecord& date);

// The cycle numbers shown after "of Cycle": periodYear divided by the
// cycle's length, rounded up.
struct CycleNumbers {
    uint32_t solarCycle = 0;
    uint32_t lunarCycle = 0;
    uint32_t indictionCycle = 0;
    bool operator==(const CycleNumbers&) const = default;
};
CycleNumbers ComputeCycleNumbers(const DateRecord& date);

// "JAN" .. "DEC" (month 1..12).
const char* MonthAbbreviation(uint32_t month);
// "MONDAY   " .. "SUNDAY   ", nine characters (weekday 0 = Monday).
const char* WeekdayName(uint32_t weekday);

// Two digits with a leading zero: "04".
core::FixedText<2> DayText(uint32_t day);
// Four digits with leading zeros: "1995".
core::FixedText<4> YearText(uint32_t year);
// The standard date display, day, month abbreviation, year: "04 JUL 1995".
// Day at offset 0, month at 3, year at 7.
constexpr size_t kStandardDateWidth = 11;
core::FixedText<kStandardDateWidth> StandardDateText(const DateRecord& date);
// The Julian Day Number grouped, last 9 characters: "2,449,903".
constexpr size_t kJulianDayTextWidth = 9;
core::FixedText<kJulianDayTextWidth> JulianDayText(uint32_t julianDay, const core::Separators& separators);

}  // namespace dates
