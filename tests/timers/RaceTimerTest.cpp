// The Race Timer on the simulated machine: the question and its answers,
// finish times exact to the tick, the ways a race ends, and the names
// typed after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CaseNames.h"
#include "TestKeys.h"
#include "timers/RaceTimer.h"
#include "timers/TimerScreenFixture.h"
#include "timers/UpTimer.h"

namespace {

using namespace timer_test;
using core::TimeValue;
using timebase::Precision;
using timers::RaceChoice;
using timers::RaceEnd;
namespace keys = pc::keys;

constexpr TimeValue kMediumIncrement = 2'441'406;
constexpr uint64_t kMediumRate = 4'096;
using test_keys::kKeyD;
using test_keys::kKeyN;
using test_keys::kKeyS;
using test_keys::kKeyT;
using test_keys::kKeyY;
using test_keys::kKeyLowerI;
using test_keys::kKeyLowerQ;

// Medium ticks after the clock start at t = 1 s that an event at t sees.
uint64_t TicksSinceStart(Nanos t) {
    const auto atOrBefore =
        static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * kMediumRate - 1) / 1'000'000'000) + 1;
    return atOrBefore - (kMediumRate + 1);
}
// The race clock's sum at an event at t, after S at tS.
TimeValue RaceSum(Nanos tS, Nanos t) { return (TicksSinceStart(t) - TicksSinceStart(tS)) * kMediumIncrement; }

// A finish time under a minute in the finish-time text.
std::string FinishText(TimeValue t) {
    char text[64];
    std::snprintf(text, sizeof text, "     00:00:%02llu.%04llu", static_cast<unsigned long long>(t / 10'000'000'000ULL),
                  static_cast<unsigned long long>(t % 10'000'000'000ULL / 1'000'000));
    return text;
}
// The Elapsed Time row (columns 30..54) for a time under a minute.
std::string ElapsedRow(TimeValue t) {
    char text[64];
    std::snprintf(text, sizeof text, "      0     00    %02llu.%04llu",
                  static_cast<unsigned long long>(t / 10'000'000'000ULL),
                  static_cast<unsigned long long>(t % 10'000'000'000ULL / 1'000'000));
    return text;
}

class RaceTimerTest : public TimerScreenTest {
protected:
    RaceTimerTest() {
        calibration.SetLevel(Precision::Medium, {40'960'000, kMediumIncrement, 2'449'900});
        m.FileSystem().PutFile("C:\\HX16\\HX16.CAL", std::string(64, '\0'));
    }
    // Skip on the synchronization screen, Yes, no event name: the clock
    // start is the RTC second at t = 1 s.
    void IntoRace() {
        KeyAt(Ms(10), kKeyS);
        KeyAt(Ms(20), kKeyY);
        KeyAt(Ms(30), keys::kEsc);
    }
    bool Run() {
        return m.RunUntilScriptEnd([&] { choice = race.RaceQuestion(); });
    }
    std::string Finish(int k) { return Work(9 + k, 7, 18); }
    std::string Elapsed() { return Work(6, 30, 25); }
    bool Enabled(int bar) const { return race.Bars()[static_cast<size_t>(bar)].enabled; }

    datescreens::DateEntryState entryState;
    datescreens::DateEntry entry{input, entryState};
    timers::RaceTimer race{context, entry};
    RaceChoice choice = RaceChoice::EventTimers;
};

TEST_F(RaceTimerTest, EightFinishesEndTheRaceAndTheElapsedRowShowsTheEighth) {
    const Nanos tS = Seconds(1) + Ms(200);
    Nanos tT[8];
    IntoRace();
    KeyAt(tS, kKeyS);
    CallAt(tS + Ms(5), [&] {
        EXPECT_FALSE(Enabled(timers::kRaceBarStart));
        EXPECT_TRUE(Enabled(timers::kRaceBarTime));
        EXPECT_TRUE(Enabled(timers::kRaceBarStop));
    });
    for (int k = 0; k < 8; ++k) {
        tT[k] = tS + Ms(250) * (k + 1) + Ms(k);
        KeyAt(tT[k], kKeyT);
    }
    CallAt(tT[7] + Ms(20), [&] {
        EXPECT_TRUE(Enabled(timers::kRaceBarInfo));
        EXPECT_TRUE(Enabled(timers::kRaceBarDoAgain));
        EXPECT_FALSE(Enabled(timers::kRaceBarTime));
        EXPECT_FALSE(tb.RtcTicksRunning());
    });
    KeyAt(tT[7] + Ms(500), kKeyT);  // the race is over: nothing more to time
    KeyAt(tT[7] + Ms(600), keys::kEsc);
    ASSERT_TRUE(Run());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Finish(k), FinishText(RaceSum(tS, tT[k]))) << "finish " << k + 1;
    EXPECT_EQ(Elapsed(), ElapsedRow(RaceSum(tS, tT[7])));
    EXPECT_EQ(Work(4, 14, 11), "04 JUL 1995");
    EXPECT_EQ(Work(5, 14, 13), "12:00:01.1999");  // the start stamp: the clock start plus the moment at S
    EXPECT_EQ(race.Finishes(), 8);
    EXPECT_EQ(race.LastRaceEnd(), RaceEnd::Finished);
    EXPECT_EQ(choice, RaceChoice::Back);
}

TEST_F(RaceTimerTest, StopWithoutAFinishLeavesTheElapsedRowAsLastRefreshed) {
    const Nanos tS = Seconds(1) + Ms(100), tStop = Seconds(2) + Ms(377);
    std::string before;
    IntoRace();
    KeyAt(tS, kKeyS);
    CallAt(tStop, [&] { before = Elapsed(); });
    KeyAt(tStop, kKeyS);
    CallAt(tStop + Ms(300), [&] { EXPECT_TRUE(Enabled(timers::kRaceBarInfo)); });
    KeyAt(tStop + Ms(400), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(before, ElapsedRow(RaceSum(tS, tStop)));
    EXPECT_EQ(Elapsed(), before);
    EXPECT_EQ(Finish(0), std::string(18, ' '));
    EXPECT_EQ(race.Finishes(), 0);
    EXPECT_EQ(race.LastRaceEnd(), RaceEnd::Finished);
}

TEST_F(RaceTimerTest, EscapeAbandonsTheRaceAndRemovesTheDivider) {
    IntoRace();
    KeyAt(Seconds(1) + Ms(100), kKeyS);
    KeyAt(Seconds(1) + Ms(300), kKeyT);
    KeyAt(Seconds(1) + Ms(400), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(race.LastRaceEnd(), RaceEnd::Discarded);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);  // the plain frame side again
    EXPECT_FALSE(tb.RtcTicksRunning());
    EXPECT_TRUE(m.ScriptDone());
}

// Escape or Q on the synchronization screen, and Escape or Q on the
// question, all return to the menu without a race.
struct LeaveCase {
    const char* name;
    uint16_t syncKey, questionKey;
    bool questionShown;
};
class RaceLeave : public RaceTimerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(RaceLeave, ReturnsToTheMenuWithoutARace) {
    const LeaveCase& c = GetParam();
    bool questionShown = false;
    KeyAt(Ms(10), c.syncKey);
    CallAt(Ms(15), [&] { questionShown = ScreenShows("Use Race Timer?"); });
    if (c.questionKey != 0) KeyAt(Ms(20), c.questionKey);
    ASSERT_TRUE(Run());
    EXPECT_EQ(choice, RaceChoice::Back);
    EXPECT_EQ(questionShown, c.questionShown);
    EXPECT_EQ(race.Races(), 0);
    // Leaving the synchronization screen returns at once, before the check.
    EXPECT_EQ(m.ScriptDone(), c.questionShown);
}

INSTANTIATE_TEST_SUITE_P(Keys, RaceLeave,
                         ::testing::Values(LeaveCase{"QuitOnSync", kKeyLowerQ, 0, false},
                                           LeaveCase{"EscapeOnSync", keys::kEsc, 0, false},
                                           LeaveCase{"EscapeOnQuestion", kKeyS, keys::kEsc, true},
                                           LeaveCase{"QuitOnQuestion", kKeyS, kKeyLowerQ, true}),
                         test_names::ByName{});

TEST_F(RaceTimerTest, NoMediumCalibrationShowsError252BeforeTheSynchronizationScreen) {
    calibration.SetLevel(Precision::Medium, {});
    bool sawSync = false;
    std::string message;
    CallAt(Ms(10), [&] {
        sawSync = ScreenShows("Synchronize");
        message = m.RowText(14).substr(25, 46);
    });
    KeyAt(Ms(20), keys::kEnter);
    ASSERT_TRUE(Run());
    EXPECT_FALSE(sawSync);
    EXPECT_EQ(message, "No Calibration Data for Medium Precision Timer");
    EXPECT_EQ(choice, RaceChoice::Back);
}

TEST_F(RaceTimerTest, DoAgainAsksForANewEventNameWithoutSynchronizationOrQuestion) {
    KeyAt(Ms(10), kKeyS);
    KeyAt(Ms(20), kKeyY);
    TypeAt(Ms(30), "Heat 1");
    KeyAt(Ms(100), keys::kEnter);
    KeyAt(Seconds(1) + Ms(100), kKeyS);
    KeyAt(Seconds(1) + Ms(300), kKeyT);
    KeyAt(Seconds(1) + Ms(400), kKeyS);
    KeyAt(Seconds(1) + Ms(500), kKeyD);
    CallAt(Seconds(1) + Ms(510), [&] {
        EXPECT_FALSE(ScreenShows("Synchronize"));
        EXPECT_FALSE(ScreenShows("Use Race Timer?"));
        EXPECT_EQ(Work(3, 14, 40), std::string(40, ' '));  // a blank name being edited
        EXPECT_EQ(Finish(0), std::string(18, ' '));
        EXPECT_EQ(flags.helpTopic, screen::kHelpTopicDataEntry);
    });
    TypeAt(Seconds(1) + Ms(520), "Heat 2");
    KeyAt(Seconds(1) + Ms(600), keys::kEnter);
    KeyAt(Seconds(3) + Ms(100), kKeyS);
    KeyAt(Seconds(3) + Ms(200), kKeyS);
    KeyAt(Seconds(3) + Ms(300), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(race.Races(), 2);
    EXPECT_EQ(race.EventName().Text(), "Heat 2");
    EXPECT_EQ(Work(5, 14, 8), "12:00:03");  // the second race's own clock start
}

TEST_F(RaceTimerTest, InfoNamesTheEventAndTheFinishers) {
    IntoRace();
    KeyAt(Seconds(1) + Ms(100), kKeyS);
    KeyAt(Seconds(1) + Ms(300), kKeyT);
    KeyAt(Seconds(1) + Ms(400), kKeyT);
    KeyAt(Seconds(1) + Ms(500), kKeyS);
    KeyAt(Seconds(1) + Ms(600), kKeyLowerI);
    TypeAt(Seconds(1) + Ms(610), "Final");
    KeyAt(Seconds(1) + Ms(700), keys::kEnter);
    TypeAt(Seconds(1) + Ms(710), "Ann");
    KeyAt(Seconds(1) + Ms(800), keys::kEnter);
    TypeAt(Seconds(1) + Ms(810), "Bob");
    KeyAt(Seconds(1) + Ms(900), keys::kUp);    // back to the first name
    KeyAt(Seconds(1) + Ms(910), keys::kUp);    // stays on the first
    KeyAt(Seconds(1) + Ms(920), keys::kDown);  // second
    KeyAt(Seconds(1) + Ms(930), keys::kDown);  // third
    TypeAt(Seconds(1) + Ms(940), "Cy");
    KeyAt(Seconds(2), keys::kEsc);
    CallAt(Seconds(2) + Ms(10), [&] {
        EXPECT_EQ(m.RowText(22).substr(22 + 7, 10), "   Info   ");  // the bars are back
        EXPECT_TRUE(Enabled(timers::kRaceBarDoAgain));
    });
    KeyAt(Seconds(2) + Ms(20), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(race.EventName().Text(), "Final");
    EXPECT_EQ(race.FinisherName(0).Text(), "Ann");
    EXPECT_EQ(race.FinisherName(1).Text(), "Bob");
    EXPECT_EQ(race.FinisherName(2).Text(), "Cy");
    EXPECT_EQ(Work(9, 30, 3), "Ann");
    EXPECT_EQ(Work(11, 30, 2), "Cy");
    EXPECT_EQ(Work(3, 14, 5), "Final");
}

TEST_F(RaceTimerTest, NoOnTheQuestionRunsTheMediumEventTimersFromTheMenu) {
    timers::UpTimer timer{context, 2};
    KeyAt(Ms(10), keys::kRight);
    KeyAt(Ms(20), keys::kEnter);  // Medium
    KeyAt(Ms(30), kKeyS);         // Skip
    KeyAt(Ms(40), kKeyN);
    KeyAt(Ms(50), keys::kEsc);  // no names
    CallAt(Ms(60), [&] {
        EXPECT_EQ(Work(1, 22, 13), "Event Timer 1");
        EXPECT_EQ(Work(10, 22, 13), "Event Timer 2");
        EXPECT_FALSE(timer.Display().RaceFlag());
    });
    KeyAt(Seconds(2), keys::kEsc);  // discard in the start wait
    KeyAt(Seconds(2) + Ms(10), keys::kEsc);
    screen::InputEvent ending{};
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { ending = timer.UpTimerMenu(); }));
    EXPECT_EQ(ending.key, keys::kEsc);
    EXPECT_EQ(timer.Runs(), 1);
    EXPECT_EQ(timer.LastRunEnd(), timers::RunEnd::Discarded);
}

}  // namespace
