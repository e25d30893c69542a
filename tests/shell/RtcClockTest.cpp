// The Real Time Clock readings: weekday rule, clock text, change-only flag.
#include <gtest/gtest.h>

#include <string>

#include "dates/DateArithmetic.h"
#include "pc/sim/SimMachine.h"
#include "timebase/RtcClock.h"

namespace {

using pc::sim::SimMachine;
using timebase::RtcClock;
using timebase::RtcTimeRead;

// Both ends of the range are century years: 1900 has no 29 February and 2000 has one, so the leap
// year rule is tested both ways.
TEST(ZellerWeekday, AgreesWithTheDateEngineForEveryDayOfTwoCenturies) {
    for (uint32_t jd = dates::JulianDayOf(1, 1, 1900); jd <= dates::JulianDayOf(31, 12, 2099); ++jd) {
        const dates::DateRecord d = dates::DateFromJulianDay(jd);
        // Engine: 0 = Monday; Zeller: 0 = Saturday.
        ASSERT_EQ(timebase::ZellerWeekday(d.day, d.month, d.year), (d.weekday + 2) % 7) << jd;
    }
}

TEST(RtcClock, DateAndTimeBuildTheClockText) {
    SimMachine machine;
    machine.SetRtc(1995, 12, 23, 14, 5, 9);
    RtcClock clock;
    dates::DateRecord current{};
    // The two readings fill different parts of one text, so both are needed before it can be
    // compared as a whole.
    ASSERT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Changed);
    ASSERT_TRUE(timebase::ReadRtcDate(machine, clock, current));
    EXPECT_EQ(std::string(clock.Text()), std::string(" SATURDAY 23 DEC 1995 \xFE 14:05:09"));
    EXPECT_EQ(clock.hours, 14);
    EXPECT_EQ(clock.minutes, 5);
    EXPECT_EQ(clock.seconds, 9);
    EXPECT_EQ(current, dates::MakeDate(23, 12, 1995));
}

TEST(RtcClock, CountryTimeSeparator) {
    SimMachine machine;
    machine.SetRtc(2000, 1, 1, 0, 0, 7);
    RtcClock clock;
    // Set before the first reading, as the separator goes into the text that the reading builds.
    clock.SetTimeSeparator('.');
    dates::DateRecord current{};
    timebase::ReadRtcTime(machine, clock);
    timebase::ReadRtcDate(machine, clock, current);
    EXPECT_EQ(std::string(clock.Text()), std::string(" SATURDAY 01 JAN 2000 \xFE 00.00.07"));
}

TEST(RtcClock, ChangeOnlyComparesTheUnitsDigitOfTheSeconds) {
    SimMachine machine;
    machine.SetRtc(1995, 7, 4, 12, 0, 9);
    RtcClock clock;
    // This first reading, with the flag still off, stores the 9 that the later ones are compared
    // with.
    ASSERT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Changed);
    clock.changeOnly = true;
    EXPECT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Unchanged);

    // Ten seconds later the units digit is the same again: still unchanged.
    machine.SetRtc(1995, 7, 4, 12, 0, 19);
    EXPECT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Unchanged);
    // An unchanged reading leaves the stored time as it was, so the clock goes on showing 9 while
    // the hardware is at 19.
    EXPECT_EQ(clock.seconds, 9);
    EXPECT_EQ(std::string(clock.TimeText()), "12:00:09");

    // The units digit goes from 9 to 0, so the time is taken over whole, tens digit included.
    machine.SetRtc(1995, 7, 4, 12, 0, 20);
    EXPECT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Changed);
    EXPECT_EQ(std::string(clock.TimeText()), "12:00:20");

    // Without the flag every reading rewrites the text.
    clock.changeOnly = false;
    EXPECT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Changed);
}

TEST(RtcClock, FailedReadsChangeNothing) {
    SimMachine machine;
    machine.SetRtc(1995, 7, 4, 12, 0, 9);
    RtcClock clock;
    dates::DateRecord current{};
    timebase::ReadRtcTime(machine, clock);
    timebase::ReadRtcDate(machine, clock, current);
    const std::string before = clock.Text();
    const dates::DateRecord dateBefore = current;

    machine.SetRtc(1996, 8, 5, 13, 1, 10);
    // One failure for each of the two readings below. The hardware clock has moved on in all its
    // fields, so a partly stored reading would show.
    machine.FailRtcReads(2);
    EXPECT_EQ(timebase::ReadRtcTime(machine, clock), RtcTimeRead::Failed);
    EXPECT_FALSE(timebase::ReadRtcDate(machine, clock, current));
    EXPECT_EQ(std::string(clock.Text()), before);
    EXPECT_EQ(clock.seconds, 9);
    EXPECT_EQ(current, dateBefore);
}

}  // namespace
