// The synchronization screen's set state on the real Linux machine through a
// pseudo-terminal (beside the timers, whose runs it opens, so that it runs
// under ThreadSanitizer too): the shown time runs on with the clock, also once the
// screen has been left alone and the machine wakes only for what is due.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ScreenStack.h"
#include "DrainedPty.h"
#include "calibration/SynchronizeClock.h"
#include "datescreens/DateEntry.h"
#include "pc/linux/LinuxMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/RtcClock.h"

namespace {

using namespace std::chrono_literals;

// One look at the screen, taken in the foreground on every pass of the wait:
// the shown seconds, the clock's, and how long ago its second began.
struct Sample {
    int shown = -1;  // seconds of the day shown; -1 unreadable
    int clock = -1;
    pc::Nanos sinceSecond = 0;
};

int SecondsOfDay(const std::string& text) {
    // "hh mm ss" as entered, "hh:mm:ss" from the clock.
    if (text.size() != 8) return -1;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (text[i] < '0' || text[i] > '9') return -1;
    }
    const auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    return (two(0) * 60 + two(3)) * 60 + two(6);
}

class SamplingServices : public screen::Services {
public:
    explicit SamplingServices(pc::linux_machine::LinuxMachine& m) : m_(m) {}
    void UpdateClock() override {
        if (!sampling) return;
        Sample s;
        std::string shown;
        // The shown time: entry window row 8, column 14 (screen row 15, column 47).
        for (int c = 47; c < 55; ++c) shown.push_back(static_cast<char>(m_.Video()[15 * pc::kColumns + c].ch));
        s.shown = SecondsOfDay(shown);
        pc::RtcTimeBcd now;
        if (!m_.ReadRtcTime(now)) return;
        const auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
        s.clock = (bcd(now.hours) * 60 + bcd(now.minutes)) * 60 + bcd(now.seconds);
        s.sinceSecond = pc::kNanosPerSecond - m_.UntilNextRtcSecond();
        samples.push_back(s);
    }
    bool sampling = false;
    std::vector<Sample> samples;

private:
    pc::linux_machine::LinuxMachine& m_;
};

TEST(LinuxSynchronizeClock, TheSetStateShowsEachNewSecondAsItBegins) {
    DrainedPty pty;
    ASSERT_TRUE(pty.Open());
    test_stack::ScreenStack<pc::linux_machine::LinuxMachine, SamplingServices> stack(pty.MachineOptions());
    pc::linux_machine::LinuxMachine& m = stack.m;
    m.Start();
    stack.screen.DetectVideo(stack.info, false);
    screen::Input& input = stack.input;
    SamplingServices& services = stack.services;
    datescreens::DateEntryState state;
    datescreens::DateEntry entry{input, state};
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::ReadRtcDate(m, clock, currentDate);
    calibration::ClockSynchronizer sync{m, input, entry, clock, currentDate};

    // Enter sets 00:00:00 on today's date; 4.5 s later (the last 2.5 s of
    // them with the screen left alone) Enter ends the set state.
    std::thread keys([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\r"));
        std::this_thread::sleep_for(4500ms);
        EXPECT_TRUE(pty.Type("\r"));
    });
    services.sampling = true;
    const uint16_t key = sync.SynchronizeClock();
    keys.join();
    m.Stop();
    EXPECT_EQ(key & 0xFF, 0x0D);

    // Only the samples of the set state: from the first that reads the set clock.
    std::vector<Sample> set;
    for (const Sample& s : services.samples) {
        if (!set.empty() || (s.clock < 10 && s.shown == 0)) set.push_back(s);
    }
    ASSERT_GE(set.size(), 4u);
    int highest = 0;
    for (const Sample& s : set) {
        // Before the refresh of its own pass a sample may still show the
        // second before, and only just after that second ended.
        const bool current = s.shown == s.clock;
        const bool justEnded = s.shown == s.clock - 1 && s.sinceSecond < 50'000'000;
        EXPECT_TRUE(current || justEnded) << "shown " << s.shown << ", clock " << s.clock << ", "
                                          << s.sinceSecond / 1'000'000 << " ms into its second";
        highest = std::max(highest, s.shown);
    }
    EXPECT_GE(highest, 3);
}

}  // namespace
