// The Real Time Clock synchronization screen on the simulated machine: what
// reaches the clock, in which order, what the screen shows in its set state,
// and the keys its callers act on.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ScreenStack.h"
#include "TestKeys.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/RtcClock.h"
#include "calibration/SynchronizeClock.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
namespace keys = pc::keys;

using test_keys::kKeyS;
using test_keys::kKeyQ;
using test_keys::kKeyLowerQ;
using test_keys::kKeyD;

// A simulated machine that also records every clock set, in order.
class RecordingMachine : public pc::sim::SimMachine {
public:
    std::vector<std::string> sets;
    void SetRtcTime(const pc::RtcTimeBcd& time) override {
        sets.push_back(Hex("time", {time.hours, time.minutes, time.seconds}));
        SimMachine::SetRtcTime(time);
    }
    void SetRtcDate(const pc::RtcDateBcd& date) override {
        sets.push_back(Hex("date", {date.century, date.year, date.month, date.day}));
        SimMachine::SetRtcDate(date);
    }

private:
    static std::string Hex(const char* what, std::initializer_list<uint8_t> bytes) {
        std::string out = what;
        for (uint8_t b : bytes) {
            char text[4];
            std::snprintf(text, sizeof text, " %02X", b);
            out += text;
        }
        return out;
    }
};

class SyncScreen : public ::testing::Test, protected test_stack::ScreenStack<RecordingMachine> {
protected:
    SyncScreen() {
        m.SetRtc(1995, 12, 23, 14, 5, 9);
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        timebase::ReadRtcDate(m, clock, currentDate);
        timebase::ReadRtcTime(m, clock);
        flags.helpTopic = 3;
    }

    uint16_t Run() {
        uint16_t key = 0;
        EXPECT_TRUE(m.RunUntilScriptEnd([&] { key = sync.SynchronizeClock(); })) << "the screen did not end";
        return key;
    }

    std::string Cp437(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    // The shown time: entry window row 8, column 14.
    std::string ShownTime() { return Cp437(15, 47, 8); }
    // The shown date: entry window row 4, columns 11..23.
    std::string ShownDate() { return Cp437(11, 44, 13); }

    // Panel bar positions (screen row, first label column).
    static int BarRow(int bar) { return 19 + (bar < 4 ? 1 : 3); }
    static int BarColumn(int bar) { return 22 + 3 + 14 * (bar % 4); }

    datescreens::DateEntryState state;
    datescreens::DateEntry entry{input, state};
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    calibration::ClockSynchronizer sync{m, input, entry, clock, currentDate};
};

TEST_F(SyncScreen, EnteringStateShowsTheClockDateAndTheClockPanel) {
    m.Call([&] {
        EXPECT_EQ(Cp437(8, 37, 27), "Synchronize Real Time Clock");
        EXPECT_EQ(Cp437(10, 49, 4), "Date");
        EXPECT_EQ(Cp437(14, 49, 4), "Time");
        EXPECT_EQ(ShownDate(), "23  DEC  1995");
        EXPECT_EQ(ShownTime(), "00 00 00");
        EXPECT_EQ(Cp437(22, 67, 10), "   Skip   ");
        EXPECT_EQ(m.At(23, 54).attr, 0x18);  // Do Again disabled
        EXPECT_EQ(m.At(23, 68).attr, 0x10);  // Skip enabled
        EXPECT_EQ(m.At(19, 22).ch, 0xCC);    // the divider
        EXPECT_EQ(flags.helpTopic, calibration::kSyncHelpTopic);
        EXPECT_FALSE(flags.f7Permission);
        EXPECT_TRUE(state.clockDateRange);
    });
    m.Key(kKeyS);
    EXPECT_EQ(Run(), kKeyS);
    // Everything put back.
    EXPECT_EQ(flags.helpTopic, 3);
    EXPECT_TRUE(flags.f7Permission);
    EXPECT_TRUE(flags.lapSplitPrintingAllowed);
    EXPECT_FALSE(state.clockDateRange);
    EXPECT_EQ(m.At(19, 22).ch, 0xBA);
    EXPECT_EQ(m.At(19, 79).ch, 0xBA);
    EXPECT_EQ(m.At(11, 44).ch, ' ');  // the entry window is gone
}

TEST_F(SyncScreen, SkipAndQuitLeaveTheClockAlone) {
    struct Case {
        const char* name;
        std::function<void(RecordingMachine&)> script;
        uint16_t want;
        bool abandons;
    };
    const Case cases[] = {
        {"Skip", [](RecordingMachine& s) { s.Key(keys::kUp).Key(kKeyS); }, kKeyS, false},
        {"Skip bar", [](RecordingMachine& s) { s.Wait(Ms(10)).Click(BarRow(7), BarColumn(7) + 3); }, kKeyS, false},
        {"Esc", [](RecordingMachine& s) { s.Key(keys::kUp).Key(keys::kEsc); }, keys::kEsc, true},
        {"Q", [](RecordingMachine& s) { s.Key(kKeyQ); }, kKeyQ, true},
        {"q", [](RecordingMachine& s) { s.Key(kKeyLowerQ); }, kKeyLowerQ, true},
        {"Quit bar", [](RecordingMachine& s) { s.Wait(Ms(10)).Click(BarRow(3), BarColumn(3)); }, keys::kEsc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(m);
        const uint16_t key = Run();
        EXPECT_EQ(key, c.want);
        EXPECT_EQ(calibration::SyncAbandons(key), c.abandons);
        EXPECT_TRUE(m.sets.empty());
        EXPECT_TRUE(m.ScriptDone());
    }
    pc::RtcTimeBcd time;
    ASSERT_TRUE(m.ReadRtcTime(time));
    EXPECT_EQ(time.hours, 0x14);
    EXPECT_EQ(time.minutes, 0x05);
}

TEST_F(SyncScreen, EnterSetsTheTimeThenTheDate) {
    // 24 December 1995, 23:59:59.
    m.Key(keys::kUp);
    m.Key(keys::kRight).Key(keys::kRight).Key(keys::kRight).Key(keys::kDown);
    m.Key(keys::kRight).Key(keys::kDown).Key(keys::kRight).Key(keys::kDown).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(state.entryField, datescreens::kNoField);
        EXPECT_EQ(m.At(11, 44).attr, 0x1E);  // no field highlighted
        EXPECT_EQ(m.At(21, 63).attr, 0x10);  // Enter, Quit and Do Again enabled
        EXPECT_EQ(m.At(21, 77).attr, 0x10);
        EXPECT_EQ(m.At(23, 63).attr, 0x10);
        EXPECT_EQ(m.At(21, 35).attr, 0x18);  // the arrows disabled
        EXPECT_EQ(m.At(23, 77).attr, 0x18);  // and Skip
    });
    m.Key(keys::kEnter);
    EXPECT_EQ(Run(), keys::kEnter);
    EXPECT_FALSE(calibration::SyncAbandons(keys::kEnter));
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[0], "time 23 59 59");
    EXPECT_EQ(m.sets[1], "date 19 95 12 24");
    // The current date and the clock text follow the clock.
    EXPECT_EQ(currentDate.day, 24u);
    EXPECT_EQ(currentDate.weekday, 6u);  // Sunday
    EXPECT_EQ(std::string(clock.Text()).substr(0, 21), "   SUNDAY 24 DEC 1995");
}

TEST_F(SyncScreen, YearRangeOfTheClockWraps) {
    m.SetRtc(2099, 6, 10, 8, 0, 0);
    timebase::ReadRtcDate(m, clock, currentDate);
    m.Key(keys::kRight).Key(keys::kRight).Key(keys::kUp).Key(keys::kEnter).Key(keys::kEsc);
    EXPECT_EQ(Run(), keys::kEsc);
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[1], "date 19 80 06 10");
    EXPECT_FALSE(state.clockDateRange);
    EXPECT_EQ(currentDate.year, 1980u);
}

// Enter sets 01:00:00 at 0 s, so the clock's seconds begin at 1 s, 2 s, ...:
// each is shown by the first tick after it, whatever the number of polls.
TEST_F(SyncScreen, SetStateShowsEachNewSecondWithinATick) {
    m.Key(keys::kRight).Key(keys::kRight).Key(keys::kRight).Key(keys::kUp).Key(keys::kEnter);
    m.Wait(Ms(990)).Call([&] { EXPECT_EQ(ShownTime(), "01 00 00"); });  // the entered time until then
    for (int second = 1; second <= 5; ++second) {
        const std::string want = "01:00:0" + std::to_string(second);
        m.Wait(Ms(10) + Ms(60)).Call([&, want] {
            EXPECT_EQ(ShownTime(), want);  // straight from the clock, with its separators
            EXPECT_EQ(ShownDate(), "23  DEC  1995");
        });
        m.Wait(Ms(930)).Call([&, want] { EXPECT_EQ(ShownTime(), want); });
    }
    m.Key(keys::kEsc);
    EXPECT_EQ(Run(), keys::kEsc);
    EXPECT_EQ(m.sets.size(), 2u);
}

TEST_F(SyncScreen, ShownSecondsComeFromTheClockNotTheEntry) {
    m.Key(keys::kRight).Key(keys::kRight).Key(keys::kRight).Key(keys::kUp).Key(keys::kEnter);
    m.Wait(Seconds(12)).Call([&] {
        const std::string shown = ShownTime();
        ASSERT_EQ(shown.substr(0, 6), "01:00:") << shown;
        const int shownSeconds = (shown[6] - '0') * 10 + (shown[7] - '0');
        pc::RtcTimeBcd now;
        ASSERT_TRUE(m.ReadRtcTime(now));
        const int clockSeconds = (now.seconds >> 4) * 10 + (now.seconds & 0x0F);
        // At least one refresh has passed, and the shown time is never ahead of the clock.
        EXPECT_GE(shownSeconds, 5) << shown;
        EXPECT_LE(shownSeconds, clockSeconds) << shown;
    });
    m.Key(keys::kEnter);
    EXPECT_EQ(Run(), keys::kEnter);
}

TEST_F(SyncScreen, DoAgainReturnsToEntering) {
    m.Key(keys::kEnter);  // set 00:00:00 on 23 December 1995
    m.Wait(Ms(10)).Click(BarRow(6), BarColumn(6) + 1).Wait(Ms(100));
    m.Call([&] {
        EXPECT_EQ(ShownTime(), "00 00 00");
        EXPECT_EQ(state.entryField, 0);
        EXPECT_EQ(m.At(23, 68).attr, 0x10);  // Skip enabled again
        EXPECT_EQ(m.At(23, 54).attr, 0x18);  // Do Again disabled
    });
    m.Key(keys::kRight).Key(keys::kRight).Key(keys::kRight).Key(keys::kUp).Key(keys::kUp).Key(keys::kEnter);
    m.Key(kKeyD).Key(kKeyS);
    EXPECT_EQ(Run(), kKeyS);
    ASSERT_EQ(m.sets.size(), 4u);
    EXPECT_EQ(m.sets[0], "time 00 00 00");
    EXPECT_EQ(m.sets[2], "time 02 00 00");
    EXPECT_EQ(m.sets[3], "date 19 95 12 23");
}

}  // namespace
