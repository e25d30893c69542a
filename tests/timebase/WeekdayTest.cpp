// The clock line's weekday rule (Zeller's congruence) and the names it indexes.
#include <gtest/gtest.h>

#include "timebase/RtcClock.h"

namespace {

TEST(ZellerWeekday, KnownDates) {
    struct Case {
        uint32_t day, month, year;
        uint16_t weekday;  // 0 = Saturday
        const char* name;
    };
    const Case cases[] = {
        {1, 1, 2000, 0, " SATURDAY"},                                   // January counts as month 13 of 1999
        {1, 3, 2000, 4, "WEDNESDAY"},   {29, 2, 2000, 3, "  TUESDAY"},  // leap day
        {23, 12, 1995, 0, " SATURDAY"}, {4, 7, 1995, 3, "  TUESDAY"},  {1, 1, 1900, 2, "   MONDAY"},
        {1, 1, 2100, 6, "   FRIDAY"},   {28, 2, 1600, 2, "   MONDAY"},  // the century rolls back to 15
        {1, 1, 1600, 0, " SATURDAY"},  // the year before goes back a century (K = 99, J - 1)
        {31, 12, 2099, 5, " THURSDAY"},
    };
    for (const Case& c : cases) {
        const uint16_t weekday = timebase::ZellerWeekday(c.day, c.month, c.year);
        EXPECT_EQ(weekday, c.weekday) << c.day << "." << c.month << "." << c.year;
        EXPECT_STREQ(timebase::ClockWeekdayName(weekday), c.name) << c.day << "." << c.month << "." << c.year;
    }
}

}  // namespace
