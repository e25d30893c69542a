// The monthly calendar's pure rules that Calendar.h declares: the month
// names, the colour of a day cell and the stepping of the month and year.
// The calendar screen that draws them is in datescreens/CalendarScreen.cpp.
#include "dates/Calendar.h"

namespace dates {

namespace {

constexpr const char* kMonthNames[12] = {"  JANUARY", " FEBRUARY", "    MARCH", "    APRIL", "      MAY", "     JUNE",
                                         "     JULY", "   AUGUST", "SEPTEMBER", "  OCTOBER", " NOVEMBER", " DECEMBER"};

}  // namespace

const char* CalendarMonthName(uint32_t month) { return kMonthNames[(month - 1) % 12]; }

uint8_t CalendarCellAttr(const HolidayTable& holidays, uint32_t day, uint32_t month, uint32_t year, uint32_t column) {
    if (column == 0) return kCalendarRed;
    const bool easterOutOfRange = year < kFirstEasterYear || year > kLastEasterYear;
    for (const HolidayRecord& row : holidays.rows) {
        if (row.month > month) return kCalendarBlack;
        if (row.rule == kRuleDaysFromEaster && easterOutOfRange) continue;
        if (day == 1 && month == 4) return kCalendarRed;
        if (row.day == day && row.month == month) return row.federal == kTrue16 ? kCalendarRed : kCalendarYellow;
    }
    return kCalendarBlack;
}

void StepCalendarMonth(DateRecord& date, bool up) {
    if (up) {
        date.month = date.month >= 12 ? 1 : date.month + 1;
    } else {
        date.month = date.month <= 1 ? 12 : date.month - 1;
    }
}

void StepCalendarYear(DateRecord& date, bool up) {
    if (up) {
        date.year = date.year >= LastYear ? FirstYear : date.year + 1;
    } else {
        date.year = date.year <= FirstYear ? LastYear : date.year - 1;
    }
}

}  // namespace dates
