// The calendar's day cell colours: Sundays, 1 April and federal holidays
// red, other observed days yellow, the rows relative to Easter only where
// the Easter table serves.
#include <gtest/gtest.h>

#include <cstdint>

#include "dates/Calendar.h"
#include "dates/DateArithmetic.h"
#include "dates/Holidays.h"

namespace dates {
namespace {

constexpr uint8_t kRed = 0x74, kYellow = 0x7E, kBlack = 0x70;

TEST(CalendarCell, ColourRules) {
    dates::HolidayTable table;
    for (const uint32_t year : {1600u, 1899u, 1995u, 2000u, 2024u, 2200u, 3267u}) {
        dates::ComputeHolidays(table, year);
        const dates::DateRecord april1 = MakeDate(1, 4, year);
        const dates::DateRecord feb14 = MakeDate(14, 2, year);
        EXPECT_EQ(dates::CalendarCellAttr(table, 1, 4, year, dates::SundayWeekday(april1)), kRed) << year;
        const uint32_t column = dates::SundayWeekday(feb14);
        EXPECT_EQ(dates::CalendarCellAttr(table, 14, 2, year, column), column == 0 ? kRed : kYellow) << year;
        // Mardi Gras is coloured only where the Easter table serves.
        for (const dates::HolidayRecord& row : table.rows) {
            if (row.rule != dates::kRuleDaysFromEaster || (row.day == 14 && row.month == 2)) continue;
            const uint8_t attr = dates::CalendarCellAttr(table, row.day, row.month, year, 2);
            EXPECT_EQ(attr, year >= 1900 && year <= 2199 ? kYellow : kBlack) << year;
        }
    }
    // An ordinary day and a federal holiday on a weekday.
    dates::ComputeHolidays(table, 1995);
    EXPECT_EQ(dates::CalendarCellAttr(table, 5, 7, 1995, 3), kBlack);
    EXPECT_EQ(dates::CalendarCellAttr(table, 25, 12, 1995, 1), kRed);
    EXPECT_EQ(dates::CalendarCellAttr(table, 31, 12, 1995, 0), kRed);  // a Sunday
}

}  // namespace
}  // namespace dates
