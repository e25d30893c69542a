// The sixteen built-in holidays and observances: their rules, evaluation for
// a year, the sort by date, and the text of the holiday list.
#pragma once

#include <array>
#include <cstdint>

#include "dates/DateArithmetic.h"

namespace dates {

// Rule codes.
enum HolidayRule : uint16_t {
    kRuleFixed = 0,            // day month Y
    kRuleNthWeekday = 1,       // count-th targetWeekday of month (6 = the last)
    kRuleWeekdayFromDate = 2,  // count-th targetWeekday after/before baseDay baseMonth Y
    kRuleDaysFromWeekday = 3,  // baseDay days after/before the count-th targetWeekday of baseMonth
    kRuleEaster = 5,           // Easter Sunday
    kRuleDaysFromEaster = 6,   // baseDay days after/before Easter Sunday
};

constexpr uint16_t kTrue16 = 0xFFFF;

struct HolidayRecord {
    uint16_t nameLength = 0;
    char name[25] = {};             // padded with blanks to 24, then a terminator
    uint32_t holidayJulianDay = 0;  // evaluated
    uint32_t day = 0;               // rule 0: fixed day; else evaluated
    uint32_t month = 0;             // rules 0, 1: month; else evaluated
    uint32_t holidayWeekday = 0;    // evaluated, 0 = Sunday
    uint16_t rule = 0;
    uint16_t federal = 0;        // 0xFFFF for a federal holiday
    uint32_t count = 0;          // rules 1..3: occurrence 1..5, 6 = last
    uint32_t targetWeekday = 0;  // rules 1..3: 0 = Sunday
    uint16_t forward = 0;        // rules 2, 3, 6: 0xFFFF after/add, 0 before/subtract
    uint32_t baseDay = 0;        // rule 2: base day; rules 3, 6: days added/subtracted
    uint32_t baseMonth = 0;      // rules 2, 3
};

constexpr int kHolidayCount = 16;
// The built-in table in its initial order.
std::array<HolidayRecord, kHolidayCount> BuiltInHolidays();

// Years whose Easter the full-moon table gives correctly.
constexpr uint32_t kFirstEasterYear = 1900;
constexpr uint32_t kLastEasterYear = 2199;
// Rules 5 and 6 cannot be evaluated outside 1900..2199 (the list shows
// "Out of Range"; the calendar passes over rule 6 rows).
bool IsOutOfRange(const HolidayRecord& row, uint32_t year);

// Attribute markers of the list lines.
constexpr uint8_t kFederalAttr = 0x74;
constexpr uint8_t kObservanceAttr = 0x71;
constexpr uint8_t kOutOfRangeAttr = 0x78;

// A list line: FFh, the attribute, 40 characters, NUL.
constexpr size_t kHolidayLineWidth = 40;
using HolidayLine = std::array<char, 2 + kHolidayLineWidth + 1>;
// The title: FFh 74h "             HOLIDAYS  XXXX", NUL.
constexpr size_t kHolidayTitleWidth = 27;
using HolidayTitle = std::array<char, 2 + kHolidayTitleWidth + 1>;

// The holiday table with its scratch date and list text. The rows stay in
// the order the last evaluation sorted them into.
struct HolidayTable {
    std::array<HolidayRecord, kHolidayCount> rows = BuiltInHolidays();
    DateRecord holidayDate{};  // year = the evaluated year; the rest is scratch
    HolidayTitle title{};
    std::array<HolidayLine, kHolidayCount> lines{};
};

// The day of the month of the n-th (1..5; 6 = the last) occurrence of
// weekday (0 = Sunday) in month of year; leaves that date's day number in
// holidayDate.julianDay (and sets its day, month, year and leapYear).
uint32_t NthWeekday(uint32_t n, uint32_t weekday, uint32_t month, uint32_t year, DateRecord& holidayDate);

// Easter Sunday of year from the Paschal full-moon table (no century
// correction: correct for 1900..2199 only).
uint32_t EasterJulianDay(uint32_t year);

// Evaluates all sixteen rows for year, sorts them by date (starting from
// their current order) and rebuilds the title and the list lines.
void ComputeHolidays(HolidayTable& table, uint32_t year);

// The gapped bubble sort by holidayJulianDay (equal days never swap within
// a pass).
void SortHolidays(std::array<HolidayRecord, kHolidayCount>& rows);

// "Jan." .. "Dec." ("May " has no full stop), "Sun." .. "Sat.".
const char* HolidayMonthAbbreviation(uint32_t month);
const char* HolidayWeekdayAbbreviation(uint32_t sundayWeekday);

}  // namespace dates
