// The Life display: the time-lived computation, the once-a-second advance,
// the name and birth entry with the future-moment check, and the counter
// running across midnight and while the calendar is shown.
#include <gtest/gtest.h>

#include <string>

#include "TestKeys.h"
#include "DatesFixture.h"

namespace datestest {
namespace {

namespace keys = pc::keys;
using datescreens::LivedTime;
using datescreens::TimeOfDay;

using test_keys::kKeyD;
using test_keys::kKeyC;
using test_keys::kKeyLowerQ;

// ---- The computation ----

struct LivedCase {
    uint32_t birthDay;
    TimeOfDay birth;
    uint32_t today;
    TimeOfDay now;
    LivedTime want;
};

TEST(LivedTime, BorrowsAcrossSecondsMinutesHoursAndDays) {
    const LivedCase cases[] = {
        {2449903, {8, 15, 0}, 2449903, {8, 15, 0}, {0, 0, 0, 0}},        // born this very second
        {2449902, {23, 59, 59}, 2449903, {0, 0, 0}, {0, 0, 0, 1}},       // one second across midnight
        {2449893, {10, 30, 40}, 2449903, {9, 20, 10}, {9, 22, 49, 30}},  // a day less than the difference
        {2449893, {10, 30, 40}, 2449903, {10, 30, 40}, {10, 0, 0, 0}},
        {2449893, {0, 0, 59}, 2449903, {0, 0, 0}, {9, 23, 59, 1}},  // every borrow at once
        {2305448, {0, 0, 0}, 2914672, {23, 59, 59}, {609224, 23, 59, 59}},
    };
    for (const LivedCase& c : cases) {
        EXPECT_EQ(datescreens::ComputeLivedTime(c.birthDay, c.birth, c.today, c.now), c.want)
            << c.birth.hours << ":" << c.birth.minutes << ":" << c.birth.seconds << " -> " << c.now.hours << ":"
            << c.now.minutes << ":" << c.now.seconds;
    }
}

// The counter is worked out from the birth moment at each reading, so a
// reading that skips seconds (or a day) still shows the exact time lived.
TEST(LivedTime, EachReadingShowsTheTimeFromTheBirthMomentOnlyWhileRunning) {
    datescreens::LifeState life;
    datescreens::DateEntryState entry;
    life.birthJulianDay = 2415080;  // 1 March 1900
    life.birthTime = TimeOfDay{12, 34, 56};
    constexpr uint32_t kToday = 2461400;
    const auto counter = [&] {
        return LivedTime{life.livedDays, entry.entryHour, entry.entryMinute, entry.entrySecond};
    };

    datescreens::AdvanceLife(life, entry, kToday, TimeOfDay{23, 50, 27});  // not running: nothing counted
    EXPECT_EQ(counter(), LivedTime{});
    EXPECT_FALSE(life.lifeChanged);

    life.lifeRunning = true;
    struct Step {
        uint32_t today;
        TimeOfDay reading;
        LivedTime want;
        bool changed;
    };
    const Step steps[] = {
        {kToday, {23, 50, 27}, {46320, 11, 15, 31}, true},
        {kToday, {23, 50, 27}, {46320, 11, 15, 31}, false},  // the same reading again
        {kToday, {23, 50, 29}, {46320, 11, 15, 33}, true},   // a second skipped: still exact
        {kToday + 1, {0, 0, 2}, {46320, 11, 25, 6}, true},   // midnight skipped
        {kToday + 1, {0, 0, 3}, {46320, 11, 25, 7}, true},
        {2415080, {12, 0, 0}, {0, 0, 0, 0}, true},  // a clock set before the birth: nothing lived
    };
    for (const Step& step : steps) {
        life.lifeChanged = false;
        datescreens::AdvanceLife(life, entry, step.today, step.reading);
        EXPECT_EQ(counter(), step.want) << step.reading.hours << ":" << step.reading.minutes << ":"
                                        << step.reading.seconds;
        EXPECT_EQ(life.lifeChanged, step.changed);
    }
}

// ---- The screen ----

class LifeScreen : public DatesFixture {
protected:
    void SetClock(int hours, int minutes, int seconds) {
        m.SetRtc(1995, 7, 4, hours, minutes, seconds);
        clock.UpdateClock();
    }
    // The counter as shown: days, hours, minutes, seconds.
    std::string Counter() { return At(13, 30, 9) + "|" + At(14, 37, 2) + ":" + At(15, 37, 2) + ":" + At(16, 37, 2); }
};

TEST_F(LifeScreen, BornNowShowsZeroThenCountsEachSecond) {
    SetClock(8, 15, 0);
    flags.helpTopic = datescreens::kHelpTopicDates;
    m.Call([&] {
        EXPECT_EQ(At(1, 26, 4), "Life");
        EXPECT_EQ(At(3, 23, 5), "Name:");
        EXPECT_EQ(Cp437(22, 36, 29), "  Escape to Quit Data Entry  ");
        EXPECT_EQ(m.At(22, 38).attr, 0x74);  // "Esc" in red
        EXPECT_EQ(flags.helpTopic, screen::kHelpTopicDataEntry);
    });
    m.Type("Ada Lovelace").Key(keys::kDown).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(flags.helpTopic, datescreens::kHelpTopicDates);
        EXPECT_EQ(Cp437(8, 49, 4), "Life");
        EXPECT_EQ(Cp437(10, 47, 8), "Birthday");
        EXPECT_EQ(Cp437(14, 44, 13), "Time of Birth");
        EXPECT_EQ(Cp437(15, 47, 8), "00 00 00");
        EXPECT_EQ(Cp437(22, 67, 10), " Calendar ");
    });
    Keys(keys::kRight, 3);
    Keys(keys::kUp, 8);
    m.Key(keys::kRight);
    Keys(keys::kUp, 15);
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(3, 30, 12), "Ada Lovelace");
        EXPECT_EQ(At(4, 19, 24), "Birthday:  04 JUL 1995  ");
        EXPECT_EQ(At(5, 14, 24), "Time of Birth:  08 15 00");
        EXPECT_EQ(At(6, 30, 9), "2,449,903");
        EXPECT_EQ(At(8, 30, 11), "04 JUL 1995");
        EXPECT_EQ(At(9, 15, 23), "Current Time:  08:15:00");
        EXPECT_EQ(At(10, 30, 9), "2,449,903");
        EXPECT_EQ(At(11, 30, 9), "        0");
        EXPECT_EQ(At(13, 9, 36), "You have lived for:          0  Days");
        EXPECT_EQ(Counter(), "        0|00:00:00");
        EXPECT_EQ(At(16, 41, 7), "Seconds");
        EXPECT_TRUE(state.life.lifeRunning);
    });
    m.Wait(Ms(1100)).Call([&] {
        EXPECT_EQ(Counter(), "        0|00:00:01");
        EXPECT_EQ(At(9, 30, 8), "08:15:01");
    });
    m.Wait(Seconds(60)).Call([&] { EXPECT_EQ(Counter(), "        0|00:01:01"); });
    m.Key(keys::kEsc);
    Run([&] { dates.Life(); });
    EXPECT_FALSE(state.life.lifeRunning);
}

TEST_F(LifeScreen, AFutureMomentIsRefusedAndTheValuesKept) {
    m.Key(keys::kEnter);  // no name
    // Tomorrow.
    m.Key(keys::kUp);
    std::string entryScreen;
    m.Call([&] { entryScreen = m.Dump(); });
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(Cp437(9, 37, 28), "Future Date/Time not Allowed");
        EXPECT_EQ(Cp437(10, 43, 16), "Please Try Again");
        EXPECT_EQ(Cp437(14, 47, 6), "  Ok  ");
        EXPECT_EQ(m.At(9, 37).attr, 0xE4);
        EXPECT_EQ(m.At(14, 49).attr, 0x1E);  // O
        EXPECT_EQ(m.At(14, 50).attr, 0x1F);
        EXPECT_EQ(m.At(7, 33).ch, 0xDA);
        EXPECT_FALSE(state.life.lifeRunning);
    });
    // Other keys leave the box up; Enter closes it and the entry is back as it was.
    m.Key(0x1E61).Key(keys::kEnter);
    m.Call([&] { EXPECT_EQ(m.Dump(), entryScreen); });

    // Today with a birth time one second ahead of the clock (12:00:00).
    m.Key(keys::kDown);
    Keys(keys::kRight, 3);
    Keys(keys::kUp, 12);
    Keys(keys::kRight, 2);  // the second
    m.Key(keys::kUp).Key(keys::kEnter);
    m.Call([&] { EXPECT_EQ(Cp437(9, 37, 28), "Future Date/Time not Allowed"); });
    m.Wait(Ms(10)).Click(14, 49).Wait(Ms(10));
    m.Call([&] {
        EXPECT_EQ(Cp437(11, 44, 13), "04  JUL  1995");
        EXPECT_EQ(Cp437(15, 47, 8), "12 00 01");
    });
    // Equal to now is accepted.
    m.Key(keys::kDown).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_TRUE(state.life.lifeRunning);
        EXPECT_EQ(Counter(), "        0|00:00:00");
    });
    m.Key(keys::kEsc);
    Run([&] { dates.Life(); });
}

TEST_F(LifeScreen, CounterRunsAcrossMidnight) {
    SetClock(23, 59, 58);
    // Born yesterday at 00:00:02.
    m.Key(keys::kEnter).Key(keys::kDown);
    Keys(keys::kLeft, 1);  // the second field
    m.Key(keys::kUp).Key(keys::kUp).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(4, 30, 11), "03 JUL 1995");
        EXPECT_EQ(At(5, 30, 8), "00 00 02");
        EXPECT_EQ(At(11, 30, 9), "        1");
        EXPECT_EQ(Counter(), "        1|23:59:56");
    });
    // After midnight the date and the days between them move on at once...
    m.Wait(Ms(3500)).Call([&] {
        EXPECT_EQ(At(8, 30, 11), "05 JUL 1995");
        EXPECT_EQ(At(9, 30, 8), "00:00:01");
        EXPECT_EQ(At(10, 30, 9), "2,449,904");
        EXPECT_EQ(At(11, 30, 9), "        2");
        EXPECT_EQ(Counter(), "        1|23:59:59");
    });
    // ... the lived days at the time of day of the birth.
    m.Wait(Seconds(1)).Call([&] { EXPECT_EQ(Counter(), "        2|00:00:00"); });
    m.Key(keys::kEsc);
    Run([&] { dates.Life(); });
}

TEST_F(LifeScreen, CounterKeepsRunningUnderTheCalendar) {
    m.Key(keys::kEnter);
    Keys(keys::kLeft, 3);  // the hour
    Keys(keys::kUp, 11);
    m.Key(keys::kEnter);
    m.Call([&] { EXPECT_EQ(Counter(), "        0|01:00:00"); });
    m.Key(kKeyC);
    m.Wait(Ms(2500)).Call([&] {
        EXPECT_EQ(Cp437(3, 56, 15), "     JULY  1995");
        EXPECT_EQ(state.entry.entrySecond, 2);
    });
    m.Key(keys::kEsc).Wait(Ms(100));
    m.Call([&] { EXPECT_EQ(Counter(), "        0|01:00:02"); });
    m.Key(keys::kEsc);
    Run([&] { dates.Life(); });
}

TEST_F(LifeScreen, EscapeEndsOnlyTheNameDoAgainKeepsTheBirthdayQLeaves) {
    m.Type("Bob").Key(keys::kEsc);
    m.Call([&] { EXPECT_EQ(Cp437(8, 49, 4), "Life"); });  // the entry window is open
    m.Key(keys::kDown);
    Keys(keys::kRight, 3);
    m.Key(keys::kUp).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(3, 30, 3), "Bob");
        EXPECT_EQ(At(5, 30, 8), "01 00 00");
    });
    m.Key(kKeyD);
    m.Call([&] {
        EXPECT_FALSE(state.life.lifeRunning);
        EXPECT_EQ(At(3, 30, 3), "   ");  // the name is cleared
        EXPECT_EQ(At(13, 30, 9), Join("", 9, ""));
    });
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(Cp437(11, 44, 13), "03  JUL  1995");  // the birthday kept
        EXPECT_EQ(Cp437(15, 47, 8), "00 00 00");        // the time of birth not
    });
    m.Key(kKeyLowerQ);
    Run([&] { dates.Life(); });
    EXPECT_FALSE(state.life.lifeRunning);
}

}  // namespace
}  // namespace datestest
