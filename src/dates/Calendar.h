// The monthly calendar's data and its pure rules: the month shown, the
// stale-holidays flag, the colour of a day cell and the stepping of the
// month and year. The screens themselves are drawn by datescreens::Dates.
#pragma once

#include <cstdint>

#include "dates/DateArithmetic.h"
#include "dates/Holidays.h"

namespace dates {

// Day cell colours (light grey background).
constexpr uint8_t kCalendarRed = 0x74;     // Sundays, 1 April, federal holidays
constexpr uint8_t kCalendarYellow = 0x7E;  // other observed days
constexpr uint8_t kCalendarBlack = 0x70;   // every other day

struct CalendarState {
    // The month shown: day is always 1; month, year, julianDay, weekday and
    // leapYear are kept current.
    DateRecord calendarDate{};
    // The holiday rows must be evaluated again for calendarDate's year
    // before the next drawing (set at start, on every year change and
    // whenever the calendar is left).
    bool holidaysStale = true;
};

// "  JANUARY" .. " DECEMBER", nine characters, right-aligned.
const char* CalendarMonthName(uint32_t month);

// The colour of day `day` of `month` in `year`, drawn in grid column
// `column` (0 = Sunday). The holiday rows must be sorted and evaluated for
// `year`. Rows relative to Easter (rule 6) are passed over outside the
// years the Easter table serves.
uint8_t CalendarCellAttr(const HolidayTable& holidays, uint32_t day, uint32_t month, uint32_t year, uint32_t column);

// Month - 1 (Down) or + 1 (Up), wrapping within the same year.
void StepCalendarMonth(DateRecord& date, bool up);
// Year - 1 (PgDn) or + 1 (PgUp), 1600 and 3267 wrapping round.
void StepCalendarYear(DateRecord& date, bool up);

}  // namespace dates
